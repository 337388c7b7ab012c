// The event scheduler: timers (overflow carry, cascade, prescaler), the interrupt latch,
// halt and stop with their wake rules, the DMA stall and the slice cut. Code runs through the
// real run function; timers, DMA and interrupts are set up through their registers.
#include <gtest/gtest.h>

#include "TestMachine.h"
#include "bus/GBAcore.h"
#include "bus/IoRegisters.h"
#include "cpu/ARM.h"
#include "cpu/Scheduler.h"
#include "host/Machine.h"

using namespace cpu;

namespace {

constexpr uint32_t kCode = 0x03000000;
constexpr int32_t kLine = kLineCycles;

constexpr uint32_t kBranchSelf = 0xEAFFFFFE;  // b .
constexpr uint32_t kAddR0 = 0xE2800001;       // add r0, r0, #1
constexpr uint32_t kBranchBack = 0xEAFFFFFD;  // b to the instruction before

class Scheduler : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // r0 counts loop iterations of 4 cycles (add 1 + b 3, IWRAM).
    PutWords(kCode, {kAddR0, kBranchBack});
    PutWords(0x18, {kBranchSelf});  // IRQ vector: stay there
    JumpArm(kCode);
    ArmRegs[0] = 0;
  }
  void TearDown() override {
    host::SetVblankHooks({});
    MachineTest::TearDown();
  }

  // Starts timer n through TMnCNT_L and TMnCNT_H: the count starts at the reload.
  static void StartTimer(uint32_t n, uint32_t reload, uint32_t control) {
    bus::WriteMem16(0x04000100 + 4 * n, reload);
    bus::WriteMem16(0x04000102 + 4 * n, control | 0x80);
  }

  // Cycles charged by the last RunCpu call.
  static int32_t Charged(int32_t budget) { return budget - SliceBudget; }

  // IE and IME through their registers; `iff` as requests the hardware already raised.
  static void RequestIrq(uint32_t ie, uint32_t iff, uint32_t ime) {
    bus::RaiseIrq(iff);
    bus::WriteMem16(0x04000200, ie);
    bus::WriteMem16(0x04000208, ime);
  }
};

// --- timers ---

TEST_F(Scheduler, TimerOverflowKeepsTheCyclesBeyondIt) {
  StartTimer(0, 0xFFFE, 0x40);  // prescaler 1, IRQ: 2 cycles to the overflow
  bus::WriteMem16(0x04000100, 0xFF00);
  IrqLatch = 1;  // a 5-cycle slice, longer than the 2 cycles to the overflow
  RunCpu(5);
  EXPECT_EQ(bus::RegTmCntL[0], 0xFF03u);
  EXPECT_EQ(bus::IoImage16(0x100), 0xFF03u);
  EXPECT_EQ(Timers[0].Countdown, 0x10000 - 0xFF03);
  EXPECT_EQ(bus::RegIf, 0x0008u);
}

TEST_F(Scheduler, CountUpTimerCountsOnlyOverflowsAndSetsNoSlice) {
  StartTimer(0, 0xFF00, 0x00);  // overflows every 256 cycles
  // Started at 0xFFFF its countdown is 1 cycle, which means nothing for a count-up timer.
  StartTimer(1, 0xFFFF, 0x04 | 0x40);
  bus::WriteMem16(0x04000104, 0);  // reload 0 after the first overflow
  const int32_t budget = 10000;
  RunCpu(budget);
  const int32_t t = Charged(budget);
  const uint32_t into_period = bus::RegTmCntL[0] - 0xFF00;
  ASSERT_EQ((t - static_cast<int32_t>(into_period)) % 256, 0) << "timer 0 lost cycles";
  const uint32_t overflows = static_cast<uint32_t>(t - into_period) / 256;
  EXPECT_EQ(bus::RegTmCntL[1], overflows - 1);  // the first one wrapped it to the reload
  EXPECT_EQ(bus::IoImage16(0x104), bus::RegTmCntL[1]);
  EXPECT_EQ(bus::RegIf, 0x0010u);
  EXPECT_GT(SliceLength, 1) << "the count-up timer's countdown bounded the slice";
  EXPECT_EQ(ArmRegs[0], static_cast<uint32_t>(t / 4));
}

TEST_F(Scheduler, PrescaledTimerNeverOutrunsItsTick) {
  StartTimer(2, 0xFFF0, 0x01);  // 64 cycles per tick, reloads every 16 ticks
  const int32_t budget = 64 * 100;
  RunCpu(budget);
  const int32_t t = Charged(budget);
  EXPECT_EQ(bus::RegTmCntL[2], 0xFFF0u + static_cast<uint32_t>(t / 64) % 16) << t;
  EXPECT_EQ(Timers[2].Countdown, 64 - t % 64);
}

TEST_F(Scheduler, PrescalerRestartedInsideASliceTicksOnceThenStartsAFreshPeriod) {
  // The control write came late in a 300-cycle slice that is charged whole.
  StartTimer(3, 0, 0x01);
  SliceLength = 300;
  RunEventCheck(3);
  EXPECT_EQ(bus::RegTmCntL[3], 1u);
  EXPECT_EQ(Timers[3].Countdown, 64);
  EXPECT_GE(SliceLength, 1);
}

// A control write made when the overflow has already fallen (the last instruction of a
// slice, or an event such as an H-blank DMA) runs that overflow at the write, with its IRQ
// and its tick of a count-up neighbour, whatever the write then does to the timer.
TEST_F(Scheduler, ControlWriteAfterTheOverflowRunsIt) {
  struct Case {
    const char* fault;
    uint32_t control;  // the write
  } const cases[] = {
      {"a stop must not lose the overflow", 0x0040},
      {"a new prescaler must not drop it", 0x00C1},
      {"a rewrite of the same setting", 0x00C0},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    StartTimer(1, 0xFFFF, 0x44);  // counts timer 0's overflows, IRQ on: the next overflows it
    StartTimer(0, 0xFFF0, 0x40);  // 16 cycles to the overflow, IRQ on
    bus::WriteMem16(0x04000202, 0xFFFF);  // clear IF
    CpuInRun = true;                      // 20 cycles of the running slice, not charged yet
    SliceLength = 20;
    SliceCountdown = 0;
    bus::WriteMem16(0x04000102, c.control);
    CpuInRun = false;
    EXPECT_EQ(bus::RegIf & 0x18, 0x18u) << c.fault;
    EXPECT_EQ(bus::RegTmCntL[0], 0xFFF4u) << c.fault << ": 4 cycles past the reload";
    EXPECT_EQ(bus::RegTmCntL[1], 0xFFFFu) << c.fault << ": the neighbour went on from its reload";
  }
}

// --- timer reads ---

// Timer 0 started from code (control in r5, stop value in r7), then `first` one-cycle
// instructions, the instruction `middle`, `second` more, and a read of TM0CNT_L into r3.
void PlaceTimerProgram(uint32_t first, uint32_t middle, uint32_t second) {
  constexpr uint32_t kNop = 0xE1A00000;
  uint32_t at = kCode;
  auto put = [&](uint32_t word) {
    bus::Store32(bus::IwramBuffer + (at & 0x7FFF), word);
    at += 4;
  };
  put(0xE3A00301);  // mov r0, #0x04000000
  put(0xE2806C01);  // add r6, r0, #0x100
  put(0xE1C650B2);  // strh r5, [r6, #2]: TM0CNT_H
  for (uint32_t i = 0; i < first; ++i) put(kNop);
  put(middle);
  for (uint32_t i = 0; i < second; ++i) put(kNop);
  put(0xE1D630B0);  // ldrh r3, [r6]
  put(kBranchSelf);
}
constexpr uint32_t kReadIntoR2 = 0xE1D620B0;  // ldrh r2, [r6]
constexpr uint32_t kStopWithR7 = 0xE1C670B2;  // strh r7, [r6, #2]

// A read gives the count as it stands at that moment of the slice, not as of the last event
// check: the cycles since the start (or since the last tick) by the prescaler. The start
// write ends its slice; counting begins at the event check after it.
TEST_F(Scheduler, TimerReadGivesTheCountOfThatMoment) {
  struct Case {
    const char* fault;
    uint32_t control, first, second;
    uint32_t r2, r3;  // the two reads
  } const cases[] = {
      {"prescaler 1: one per cycle", 0x80, 100, 300, 100, 403},
      {"prescaler 1 across slices and line events", 0x80, 2000, 1500, 2000, 3503},
      {"prescaler 64: one per 64 cycles", 0x81, 640, 300, 10, 14},
      {"prescaler 256", 0x82, 1100, 200, 4, 5},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    PlaceTimerProgram(c.first, kReadIntoR2, c.second);
    ArmRegs[5] = c.control;
    RunCpu(c.first + c.second + 100);
    // The last instruction of a slice may overshoot it by its extra cycles, which are dropped.
    EXPECT_NEAR(ArmRegs[2], c.r2, 2) << c.fault;
    EXPECT_NEAR(ArmRegs[3], c.r3, 2) << c.fault;
  }
}

// A stopped timer reads the count it stopped at (settled at the stop, not at the last
// event check); a count-up timer reads its stored count.
TEST_F(Scheduler, StoppedAndCountUpTimersReadTheirStoredCount) {
  PlaceTimerProgram(500, kStopWithR7, 700);
  ArmRegs[5] = 0x80;
  ArmRegs[7] = 0;
  RunCpu(1400);
  EXPECT_NEAR(ArmRegs[3], 500, 2);
  EXPECT_EQ(bus::ReadMem16(0x04000100), ArmRegs[3]) << "and stays there";

  StartTimer(1, 0x1234, 0x04);  // count-up, timer 0 stopped: never counts
  RunCpu(3000);
  EXPECT_EQ(bus::ReadMem16(0x04000104), 0x1234u);
  EXPECT_EQ(bus::ReadMem32(0x04000104), 0x00841234u);
}

// Reads in a loop over many slices and event checks never see the count go backwards, and
// in all they see the time the loop took.
TEST_F(Scheduler, TimerReadsNeverGoBackwards) {
  PutWords(kCode, {0xE3A00301, 0xE2806C01, 0xE3A05080, 0xE1C650B2,  // start timer 0
                   0xE3A03403, 0xE2833A01, 0xE3A04E7D,              // r3 = 0x03001000, r4 = 2000
                   0xE1D620B0, 0xE0C320B2, 0xE2544001, 0x1AFFFFFB,  // ldrh; strh r2, [r3], #2
                   kBranchSelf});
  RunCpu(40000);
  ASSERT_EQ(ArmRegs[4], 0u) << "the loop ran to its end";
  const uint8_t* reads = bus::IwramBuffer + 0x1000;
  for (uint32_t i = 1; i < 2000; ++i) {
    ASSERT_GE(bus::Load16(reads + 2 * i), bus::Load16(reads + 2 * i - 2)) << i;
  }
  const uint32_t per_loop = (bus::Load16(reads + 2 * 1999) - bus::Load16(reads)) / 1999;
  EXPECT_GE(per_loop, 10u);
  EXPECT_LE(per_loop, 11u);
}

// --- slice cut ---

TEST_F(Scheduler, SecondCutInOneInstructionChangesNothing) {
  struct Case {
    int32_t countdown_at_cut;        // of a 100-cycle slice
    int32_t charged;                 // by the following event check
  } cases[] = {{40, 60}, {100, 7}};  // a cut in the slice's first instruction charges it (7)
  for (const Case& c : cases) {
    CpuInRun = true;
    SliceLength = 100;
    SliceCountdown = c.countdown_at_cut;
    SliceBudget = 1000;
    CutSliceForIrq();
    CutSliceForIrq();
    StallForDma(0);
    EXPECT_EQ(SliceCountdown, 0);
    EXPECT_EQ(SliceLength, 100 - c.countdown_at_cut);
    const int32_t line = LineCountdown;
    EXPECT_FALSE(RunEventCheck(7)) << "the cut budget ends the call";
    CpuInRun = false;
    EXPECT_EQ(line - LineCountdown, c.charged) << c.countdown_at_cut;
  }
}

TEST_F(Scheduler, ImeWriteLatchesTheInterruptAndEntersItFiveCyclesLater) {
  PutWords(kCode, {
                      0xE3A00301,  // mov r0, #0x04000000
                      0xE2800C02,  // add r0, r0, #0x200
                      0xE3A01001,  // mov r1, #1
                      0xE5801008,  // str r1, [r0, #8]: IME = 1
                      kBranchSelf,
                  });
  RequestIrq(1, 1, 0);
  IrqEnabled = 1;
  RunCpu(100000);
  ASSERT_EQ(bus::RegIme, 1u);
  EXPECT_EQ(960 - LineCountdown, 3) << "the call returns at the check after the write";
  EXPECT_EQ(IrqLatch, 1);
  EXPECT_EQ(CpuMode, kModeSystem);

  RunCpu(1);  // the latched interrupt gets a 5-cycle slice whatever the budget
  EXPECT_EQ(Charged(1), 5);
  EXPECT_EQ(IrqLatch, 0);
  EXPECT_EQ(CpuMode, kModeIrq);
  EXPECT_EQ(ArmRegs[14], kCode + 16 + 4);  // the b . is the next instruction
  EXPECT_EQ(NextFetchAddress, 0x18u);
}

// --- halt and stop ---

TEST_F(Scheduler, HaltEndsOnAnEnabledRequestWhateverImeAndCpsrSay) {
  struct Case {
    uint32_t ie, ime;
    uint8_t irq_enabled;
    bool wakes, enters_irq;
  } cases[] = {
      {1, 1, 1, true, true},
      {1, 0, 1, true, false},  // IME clear: the CPU wakes and goes on after the halt
      {1, 1, 0, true, false},  // CPSR.I set: likewise
      {2, 1, 1, false, false},
  };
  for (const Case& c : cases) {
    TearDown();  // a fresh machine per case
    SetUp();
    bus::WriteMem16(0x04000004, 0x0008);  // V-blank IRQ enable
    RequestIrq(c.ie, 0, c.ime);
    IrqEnabled = c.irq_enabled;
    HaltCpu(false);
    RunCpu(159 * kLine);
    EXPECT_EQ(CpuHalted, 1) << "woke before V-blank";
    RunCpu(2 * kLine);
    EXPECT_EQ(CpuHalted, c.wakes ? 0 : 1) << c.ie << c.ime << int{c.irq_enabled};
    EXPECT_EQ(CpuMode, c.enters_irq ? kModeIrq : kModeSystem);
    EXPECT_EQ(ArmRegs[0] > 0, c.wakes && !c.enters_irq) << "execution after the halt";
  }
}

TEST_F(Scheduler, StopEndsOnlyOnKeypadCartridgeOrSerial) {
  struct Case {
    uint32_t ie, iff;
    bool wakes;
  } cases[] = {
      {0x0001, 0x0001, false},  // V-blank
      {0x0008, 0x0008, false},  // timer 0
      {0x0080, 0x0080, true},   // serial
      {0x2000, 0x2000, true},   // cartridge
      {0x1000, 0x0000, true},   // keypad, raised at V-blank by KEYCNT
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    bus::WriteMem16(0x04000132, 0x4001);  // keypad IRQ when A is held
    host::SetVblankHooks({[] { return host::KEY_A; }, nullptr});
    StartTimer(0, 0, 0x00);
    RequestIrq(c.ie, c.iff, 0);
    HaltCpu(true);
    RunCpu(161 * kLine);
    EXPECT_EQ(CpuStopped, c.wakes ? 0 : 1) << std::hex << c.ie;
    EXPECT_EQ(CpuHalted, CpuStopped);
    if (!c.wakes) {
      EXPECT_EQ(bus::RegTmCntL[0], 0u) << "timers run while stopped";
      EXPECT_GE(bus::RegVcount, 160u) << "video lines stop while stopped";
    }
  }
}

// --- DMA stall ---

TEST_F(Scheduler, StallRunsLineEventsWithoutExecutingInstructions) {
  // A 2000-halfword H-blank transfer at the end of line 0's drawing (cycle 960) stalls the
  // CPU for 4000 cycles, across four line events.
  bus::WriteMem32(0x040000D4, 0x02000000);
  bus::WriteMem32(0x040000D8, 0x02020000);
  bus::WriteMem16(0x040000DC, 2000);
  bus::WriteMem16(0x040000DE, 0xA000);  // enable, H-blank, 16-bit, no repeat
  RunCpu(960 + 4000);
  EXPECT_EQ(ArmRegs[0], 960u / 4) << "instructions ran during the stall";
  EXPECT_EQ(StallCycles, 0);
  EXPECT_EQ(bus::RegVcount, 4u);
  EXPECT_EQ(bus::RegDispstat & 2, 0u);

  // A stall longer than the budget is carried into the next call and drained first.
  StallCycles = 10000;
  ArmRegs[0] = 0;
  RunCpu(3000);
  EXPECT_EQ(ArmRegs[0], 0u);
  EXPECT_GT(StallCycles, 0);
  RunCpu(10000);
  EXPECT_EQ(StallCycles, 0);
  EXPECT_GT(ArmRegs[0], 0u);
}

}  // namespace
