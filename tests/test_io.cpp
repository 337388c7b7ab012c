// The I/O register file: masks of the shadows and the image, the read-only registers, and
// the side effects of the writes (renderer flags, forced-blank release, affine reference
// loads, window masks, DMA start and stop, timer start, serial completion, interrupt cut).
#include <gtest/gtest.h>

#include <vector>

#include "TestMachine.h"
#include "bus/GBAcore.h"
#include "cpu/ARM.h"
#include "video/Graphics.h"
#include "video/VideoInternal.h"

using namespace bus;

namespace {

void NotARenderer() {}

}  // namespace

class Io : public MachineTest {
 protected:
  void TearDown() override {
    cpu::CpuInRun = false;
    MachineTest::TearDown();
  }
};

// --- stores ---

TEST_F(Io, WriteStoresTheMaskedValueInShadowAndImage) {
  struct Case {
    uint32_t offset;
    uint32_t* shadow;  // null: the register lives in the image only
    uint32_t preset;   // shadow and image before the write
    uint32_t value;
    uint32_t shadow_after;
    uint32_t image_after;
  } cases[] = {
      {0x000, &RegDispcnt, 0x0080, 0x0088, 0x0080, 0x0080},   // bit 3 is not kept
      {0x004, &RegDispstat, 0x0005, 0xFFFF, 0xFF3D, 0xFF3D},  // status bits 0-2 kept
      {0x004, &RegDispstat, 0x0002, 0x00C0, 0x0002, 0x0002},  // bits 6-7 read 0
      {0x006, &RegVcount, 0x0050, 0x0000, 0x0050, 0x0050},    // VCOUNT is read-only
      {0x008, &RegBg0Cnt, 0, 0xFFFF, 0xDFCF, 0xDFCF},
      {0x00A, &RegBg1Cnt, 0, 0xFFFF, 0xDFCF, 0xDFCF},
      {0x00C, &RegBg2Cnt, 0, 0xFFFF, 0xFFCF, 0xFFCF},
      {0x00E, &RegBg3Cnt, 0, 0xFFFF, 0xFFCF, 0xFFCF},
      {0x010, &RegBg0Hofs, 0, 0xFFFF, 0x01FF, 0x01FF},
      {0x01E, &RegBg3Vofs, 0, 0xFFFF, 0x01FF, 0x01FF},
      {0x022, &RegBg2Pb, 0, 0xFFFF, 0xFFFF, 0xFFFF},
      {0x02A, &RegBg2XH, 0, 0xFFFF, 0x0FFF, 0x0FFF},
      {0x03E, &RegBg3YH, 0, 0xFFFF, 0x0FFF, 0x0FFF},
      {0x046, &RegWin1V, 0, 0xFFFF, 0xFFFF, 0xFFFF},
      {0x048, &RegWinIn, 0, 0xFFFF, 0x3F3F, 0x3F3F},
      {0x04A, &RegWinOut, 0, 0xFFFF, 0x3F3F, 0x3F3F},
      {0x04C, &RegMosaic, 0, 0xFFFF, 0xFFFF, 0xFFFF},
      {0x050, &RegBldCnt, 0, 0xFFFF, 0x3FFF, 0x3FFF},
      {0x052, &RegBldAlpha, 0, 0xFFFF, 0x1F1F, 0x1F1F},
      {0x054, &RegBldY, 0, 0xFFFF, 0x001F, 0x001F},
      {0x0B0, &RegDmaSadL[0], 0, 0xFFFF, 0xFFFF, 0xFFFF},
      {0x0B2, &RegDmaSadH[0], 0, 0xFFFF, 0x07FF, 0x07FF},  // 27-bit source on DMA0
      {0x0BE, &RegDmaSadH[1], 0, 0xFFFF, 0x0FFF, 0x0FFF},
      {0x0CE, &RegDmaDadH[2], 0, 0xFFFF, 0x07FF, 0x07FF},  // 27-bit destination on DMA0-2
      {0x0DA, &RegDmaDadH[3], 0, 0xFFFF, 0x0FFF, 0x0FFF},
      {0x0B8, &RegDmaCntL[0], 0, 0xFFFF, 0x3FFF, 0x0000},  // the count reads 0
      {0x0DC, &RegDmaCntL[3], 0, 0xFFFF, 0xFFFF, 0x0000},
      {0x0C6, &RegDmaCntH[1], 0, 0x7FFF, 0x77E0, 0x77E0},
      {0x0DE, &RegDmaCntH[3], 0, 0x7FFF, 0x7FE0, 0x7FE0},
      {0x100, &RegTmCntL[0], 0x0042, 0x1234, 0x0042, 0x0042},  // sets the reload only
      {0x106, &RegTmCntH[1], 0, 0xFF7C, 0x0044, 0x0044},
      {0x130, &RegKeyInput, 0x03FE, 0x03FF, 0x03FE, 0x03FE},  // KEYINPUT is read-only
      {0x130, &RegKeyInput, 0x03FE, 0x0000, 0x03FE, 0x03FE},
      {0x132, nullptr, 0, 0xFFFF, 0, 0xC3FF},  // KEYCNT
      {0x200, &RegIe, 0, 0xFFFF, 0x3FFF, 0x3FFF},
      {0x202, &RegIf, 0x0005, 0x0001, 0x0004, 0x0004},  // writing 1 acknowledges
      {0x204, nullptr, 0, 0xFFFF, 0, 0xFFFF},           // WAITCNT
      {0x208, &RegIme, 0, 0xFFFF, 0x0001, 0x0001},
      {0x300, nullptr, 0, 0x0001, 0, 0x0000},  // POSTFLG/HALTCNT halfword
      {0x300, nullptr, 0, 0xFF03, 0, 0xFF02},
      {0x002, nullptr, 0, 0xABCD, 0, 0xABCD},  // default stores
      {0x0E0, nullptr, 0, 0x1234, 0, 0x1234},
      {0x206, nullptr, 0, 0x5678, 0, 0x5678},
      {0x3FE, nullptr, 0, 0x9ABC, 0, 0x9ABC},
  };
  for (const Case& c : cases) {
    ResetMachine();
    PointPcAtOpenBusWord();
    if (c.shadow) *c.shadow = c.preset;
    SetIoImage16(c.offset, c.preset);
    WriteIo16(c.offset, c.value);
    if (c.shadow) {
      EXPECT_EQ(*c.shadow, c.shadow_after) << std::hex << c.offset << " " << c.value;
    }
    EXPECT_EQ(IoImage16(c.offset), c.image_after) << std::hex << c.offset << " " << c.value;
    const uint32_t open_bus = (c.offset & 2) ? kOpenBusWord >> 16 : kOpenBusWord & 0xFFFF;
    EXPECT_EQ(ReadMem16(0x04000000 + c.offset), IoReadableMap[c.offset] ? c.image_after : open_bus)
        << std::hex << c.offset << " " << c.value;
  }
}

// --- display ---

TEST_F(Io, DispcntSetsTheLayerFlagsAndReselectsTheRenderer) {
  struct Case {
    uint32_t value;
    uint32_t effective;
    uint8_t windows_on;
  } cases[] = {
      {0x2000, 0x2000, 1}, {0x4000, 0x4000, 1}, {0x8000, 0x8000, 0},  // OBJ window alone: 0
      {0x1F45, 0x1F00, 0}, {0x0000, 0x0000, 0},
  };
  for (const Case& c : cases) {
    video::LineRenderer = NotARenderer;
    WriteIo16(0x000, c.value);
    EXPECT_EQ(video::EffectiveDispcnt, c.effective) << std::hex << c.value;
    EXPECT_EQ(video::WindowsOn, c.windows_on) << std::hex << c.value;
    EXPECT_NE(video::LineRenderer, NotARenderer) << std::hex << c.value;
  }
  video::LayerMask = 0x0F00;  // the layer mask hides what it clears
  WriteIo16(0x000, 0x7F00);
  EXPECT_EQ(video::EffectiveDispcnt, 0x0F00u);
  EXPECT_EQ(video::WindowsOn, 0);
  EXPECT_EQ(RegDispcnt, 0x7F00u);
  video::LayerMask = 0xFF00;
}

// Entering or leaving forced blank never touches the line timing: the countdown, the H-blank
// and V-blank flags and the V-count match stay as they were (the whole frame:
// test_line_events.cpp).
TEST_F(Io, ForcedBlankNeverMovesTheLineTiming) {
  struct Case {
    uint32_t before, after;
    uint32_t dispstat;
  } cases[] = {
      {0x0080, 0x0000, 0x0002},  // released in H-blank
      {0x0080, 0x0003, 0x0000},  // released while drawing
      {0x0080, 0x0000, 0x0001},  // in V-blank
      {0x0000, 0x0080, 0x0002},  // entering forced blank
  };
  RegVcount = 7;
  for (const Case& c : cases) {
    RegDispcnt = c.before;
    RegDispstat = c.dispstat | 0x0720;  // LYC 7 with its IRQ enabled, match flag clear
    SetIoImage16(0x004, RegDispstat);
    RegIf = 0;
    cpu::LineCountdown = 123;
    WriteIo16(0x000, c.after);
    EXPECT_EQ(cpu::LineCountdown, 123) << std::hex << c.before << "->" << c.after;
    EXPECT_EQ(RegDispstat, c.dispstat | 0x0720) << std::hex << c.before << "->" << c.after;
    EXPECT_EQ(RegIf, 0u) << "no V-count match tested anew";
  }
}

TEST_F(Io, BldcntEffectSetsBlendOn) {
  struct Case {
    uint32_t value;
    uint8_t blend_on;
  } cases[] = {{0x0040, 1}, {0x0080, 1}, {0x00C0, 1}, {0x3F3F, 0}, {0x0000, 0}};
  for (const Case& c : cases) {
    video::LineRenderer = NotARenderer;
    WriteIo16(0x050, c.value);
    EXPECT_EQ(video::BlendOn, c.blend_on) << std::hex << c.value;
    EXPECT_NE(video::LineRenderer, NotARenderer) << std::hex << c.value;
  }
}

// A reference write loads the picture unit's internal point at once: X from BGxX_L/H, Y
// from BGxY_L/H, 28 bits sign-extended.
TEST_F(Io, AffineReferenceWritesLoadTheInternalPoint) {
  struct Case {
    uint32_t offset, value;
    const int32_t* point;  // the internal coordinate the write must load
    int32_t expected;
  } cases[] = {
      {0x028, 0x1234, &video::Bg2Ref.X, 0x1234}, {0x02A, 0x0800, &video::Bg2Ref.X, -0x8000000},
      {0x02C, 0x0042, &video::Bg2Ref.Y, 0x42},   {0x02E, 0xF001, &video::Bg2Ref.Y, 0x10000},
      {0x038, 0xFFFF, &video::Bg3Ref.X, 0xFFFF}, {0x03A, 0x0FFF, &video::Bg3Ref.X, -0x10000},
      {0x03C, 0x0100, &video::Bg3Ref.Y, 0x100},  {0x03E, 0x07FF, &video::Bg3Ref.Y, 0x7FF0000},
  };
  for (const Case& c : cases) {
    for (uint32_t o = 0x028; o <= 0x03E; o += 2) {
      if (o < 0x030 || o >= 0x038) WriteIo16(o, 0);
    }
    WriteIo16(c.offset, c.value);
    EXPECT_EQ(*c.point, c.expected) << std::hex << c.offset;
  }
  WriteMem32(0x04000028, 0x01234567);  // both halves of BG2X
  WriteMem32(0x0400002C, 0x0FEDCBA9);
  EXPECT_EQ(video::Bg2Ref.X, 0x01234567);
  EXPECT_EQ(video::Bg2Ref.Y, static_cast<int32_t>(0xFFEDCBA9));
  EXPECT_EQ(RegBg2XL, 0x4567u);
  EXPECT_EQ(RegBg2XH, 0x0123u);
  EXPECT_EQ(RegBg2YH, 0x0FEDu);
  WriteIo16(0x020, 0x1234);  // PA is no reference register
  EXPECT_EQ(video::Bg2Ref.X, 0x01234567);
}

TEST_F(Io, WindowHorizontalWritesRebuildTheColumnMask) {
  struct Case {
    uint32_t offset;
    uint32_t value;
    std::vector<std::pair<uint32_t, uint32_t>> covered;  // [first, end) column ranges
  } cases[] = {
      {0x040, 0x1020, {{16, 32}}},
      {0x040, 0xF020, {{0, 32}}},              // X1 240 > X2 32: wraps to the left edge
      {0x042, 0xC820, {{0, 32}, {200, 240}}},  // wraps around
      {0x040, 0x2020, {}},                     // X1 == X2: empty
      {0x042, 0x00F0, {{0, 240}}},
      {0x040, 0x00FF, {{0, 240}}},  // right edge past the screen
      {0x042, 0xEFF0, {{239, 240}}},
      {0x040, 0xFF00, {}},  // X1 255 > X2 0: nothing on the screen
  };
  for (const Case& c : cases) {
    uint8_t* mask = c.offset == 0x040 ? Win0Mask : Win1Mask;
    uint8_t* other = c.offset == 0x040 ? Win1Mask : Win0Mask;
    RebuildWindowMask(other, 0x0010);  // columns 0-15
    WriteIo16(c.offset, c.value);
    for (uint32_t x = 0; x < 240; ++x) {
      bool in = false;
      for (const auto& r : c.covered) in = in || (x >= r.first && x < r.second);
      ASSERT_EQ(mask[x], in ? 1 : 0)
          << std::hex << c.offset << " " << c.value << " x=" << std::dec << x;
      ASSERT_EQ(other[x], x < 16 ? 1 : 0) << "the other window's mask is untouched";
    }
  }
  EXPECT_EQ(RegWin1H, 0xEFF0u);
}

// --- DMA ---

TEST_F(Io, DmaControlWriteStartsAnImmediateTransfer) {
  for (uint32_t i = 0; i < 8; ++i) Store16(RomBuffer + 2 * i, 0x1100 + i);
  WriteMem32(0x040000D4, 0x08000000);
  WriteMem32(0x040000D8, 0x06000000);
  const int32_t stall = cpu::StallCycles;
  WriteMem32(0x040000DC, 0x80000008);  // count first, then the control half starts it
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(Load16(VramBuffer + 2 * i), 0x1100 + i) << i;
  EXPECT_EQ(Load16(VramBuffer + 16), 0u) << "8 units, not more";
  EXPECT_EQ(cpu::StallCycles - stall, 16);
  EXPECT_EQ(RegDmaCntH[3] & 0x8000, 0u) << "an immediate channel switches itself off";
  EXPECT_EQ(RegDmaSadL[3] | RegDmaSadH[3] << 16, 0x08000000u);
  EXPECT_EQ(RegDmaDadL[3] | RegDmaDadH[3] << 16, 0x06000000u);
}

// Rewriting an enabled channel stores the value and starts nothing: the transfer waits for
// the channel's trigger (or the next 0 -> 1 of its enable bit).
TEST_F(Io, DmaRewriteOfAnEnabledChannelStartsNothing) {
  struct Case {
    uint32_t armed;      // control of the waiting channel
    uint32_t rewritten;  // written while it is enabled
  } cases[] = {
      {0xA200, 0x8000},  // repeating H-blank rewritten as immediate, non-repeating
      {0x9000, 0x8000},  // V-blank rewritten as immediate
      {0xB200, 0xB200},  // the same value again
      {0x9400, 0x9400},
  };
  for (const Case& c : cases) {
    ResetMachine();
    PutWords(0x02000000, {0x11111111, 0x22222222});
    WriteMem32(0x040000B0, 0x02000000);
    WriteMem32(0x040000B4, 0x03000100);
    WriteIo16(0x0B8, 2);
    WriteIo16(0x0BA, c.armed);
    WriteIo16(0x0BA, c.rewritten);
    EXPECT_EQ(Load32(IwramBuffer + 0x100), 0u) << std::hex << c.armed << "->" << c.rewritten;
    EXPECT_EQ(cpu::StallCycles, 0) << std::hex << c.armed << "->" << c.rewritten;
    EXPECT_EQ(RegDmaCntH[0], c.rewritten & 0xF7E0);
    EXPECT_EQ(IoImage16(0x0BA), c.rewritten & 0xF7E0);
  }
}

// A block that writes its own control register with the enable bit still set must not
// start itself again (it used to recurse until the host stack ran out).
TEST_F(Io, DmaBlockThatRewritesItsOwnControlEnds) {
  // The block's word is a complete DMA3CNT_L/H: 2 units, 32-bit, enabled, immediate, IRQ.
  PutWords(0x02000000, {0xC4000002, 0xC4000002});
  WriteMem32(0x040000D4, 0x02000000);
  WriteMem32(0x040000D8, 0x040000DC);
  WriteMem32(0x040000DC, 0xC4400001);  // 1 unit, 32-bit, fixed destination, IRQ at the end
  EXPECT_EQ(cpu::StallCycles, 3) << "one unit copied, once";
  EXPECT_EQ(RegDmaCntH[3] & 0x8000, 0u);
  EXPECT_EQ(RegIf & 0x0800, 0x0800u);
}

TEST_F(Io, DmaSwitchOffRestoresTheProgrammedAddresses) {
  WriteMem32(0x040000BC, 0x02001000);
  WriteMem32(0x040000C0, 0x03000000);
  WriteMem32(0x040000C4, 0xA6000004);  // H-blank, repeat, 32-bit, 4 units
  RunDmaChannels(2, 0x2);
  ASSERT_EQ(RegDmaSadL[1], 0x1010u) << "the repeating channel advanced";
  ASSERT_EQ(RegDmaDadL[1], 0x0010u);
  WriteIo16(0x0C6, 0x2600);  // enable bit cleared
  EXPECT_EQ(RegDmaSadL[1] | RegDmaSadH[1] << 16, 0x02001000u);
  EXPECT_EQ(RegDmaDadL[1] | RegDmaDadH[1] << 16, 0x03000000u);
  EXPECT_EQ(IoImage16(0x0BC), 0x1000u);
  EXPECT_EQ(IoImage16(0x0C0), 0x0000u);

  // The latch keeps the address as written; the shadow has the register's width.
  WriteIo16(0x0B2, 0xFFFF);
  EXPECT_EQ(DmaLatches[0].Source >> 16, 0xFFFFu);
  EXPECT_EQ(RegDmaSadH[0], 0x07FFu);
}

// --- timers ---

TEST_F(Io, TimerStartLoadsTheReloadAndRewritesKeepTheCounter) {
  struct Step {
    uint32_t offset;  // timer 2: CNT_L 0x108, CNT_H 0x10A
    uint32_t value;
    uint32_t counter_before;  // what the scheduler left in the counter
    uint8_t enabled;
    int32_t countdown;
    uint32_t prescale;
    uint32_t counter;
  } steps[] = {
      {0x108, 0xFF00, 0x0000, 0, 0, 0, 0x0000},      // reload only
      {0x10A, 0x0080, 0x0000, 1, 0x100, 1, 0xFF00},  // start: 0x100 cycles to overflow
      {0x108, 0x1234, 0xFF80, 1, 0x100, 1, 0xFF80},  // new reload, counter kept
      {0x10A, 0x0081, 0xFF80, 1, 64, 64, 0xFF80},    // rewrite: prescaler phase restarts
      {0x10A, 0x00C2, 0xFF81, 1, 256, 256, 0xFF81},
      {0x10A, 0x0003, 0xFF81, 0, 1024, 1024, 0xFF81},  // stop: counter kept
      {0x10A, 0x0083, 0xFF81, 1, 1024, 1024, 0x1234},  // restart loads the reload
  };
  for (const Step& s : steps) {
    RegTmCntL[2] = s.counter_before;
    SetIoImage16(0x108, s.counter_before);
    WriteIo16(s.offset, s.value);
    const cpu::TimerState& t = cpu::Timers[2];
    EXPECT_EQ(t.Enabled, s.enabled) << std::hex << s.offset << " " << s.value;
    if (s.offset == 0x10A) {
      EXPECT_EQ(t.Countdown, s.countdown) << std::hex << s.value;
      EXPECT_EQ(t.PrescalePeriod, s.prescale) << std::hex << s.value;
      EXPECT_EQ(RegTmCntH[2], s.value & 0xC7) << std::hex << s.value;
    }
    EXPECT_EQ(RegTmCntL[2], s.counter) << std::hex << s.offset << " " << s.value;
    EXPECT_EQ(IoImage16(0x108), s.counter) << std::hex << s.offset << " " << s.value;
  }
  EXPECT_EQ(cpu::Timers[2].Reload, 0x1234u);
  EXPECT_EQ(cpu::Timers[0].Enabled | cpu::Timers[1].Enabled | cpu::Timers[3].Enabled, 0);
}

// --- serial ---

TEST_F(Io, SerialTransferCompletesAtOnce) {
  struct Case {
    uint32_t value;
    uint32_t siocnt;
    uint32_t siodata8;
    uint32_t irq;
  } cases[] = {
      {0x4081, 0x4001, 0x00FF, 0x80},  // internal clock with IRQ: done, byte 0xFF received
      {0xC081, 0x4001, 0x00FF, 0x80},
      {0x0081, 0x0001, 0x1234, 0},  // no IRQ requested: nothing received
      {0x4080, 0x4000, 0x1234, 0},  // external clock
      {0x4001, 0x4001, 0x1234, 0},  // no start
  };
  for (const Case& c : cases) {
    RegIf = 0;
    SetIoImage16(0x202, 0);
    SetIoImage16(0x12A, 0x1234);
    WriteIo16(0x128, c.value);
    EXPECT_EQ(IoImage16(0x128), c.siocnt) << std::hex << c.value;
    EXPECT_EQ(IoImage16(0x12A), c.siodata8) << std::hex << c.value;
    EXPECT_EQ(RegIf, c.irq) << std::hex << c.value;
    EXPECT_EQ(IoImage16(0x202), c.irq) << std::hex << c.value;
  }
}

// --- interrupts ---

// An IE or IME write that leaves an enabled interrupt pending ends the running slice; outside
// a running RunCpu, or with the CPU's IRQs masked, it ends nothing.
TEST_F(Io, InterruptEnableWritesCutTheRunningSlice) {
  struct Case {
    const char* name;
    bool in_run;
    uint8_t irq_enabled;
    uint32_t ie, if_, ime;  // before the write
    uint32_t offset, value;
    bool cuts;
  } cases[] = {
      {"IME on, pending", true, 1, 1, 1, 0, 0x208, 1, true},
      {"IE on, pending", true, 1, 0, 4, 1, 0x200, 4, true},
      {"CPSR.I set", true, 0, 1, 1, 0, 0x208, 1, false},
      {"outside RunCpu", false, 1, 1, 1, 0, 0x208, 1, false},
      {"IE without a request", true, 1, 0, 1, 1, 0x200, 2, false},
      {"IE with IME off", true, 1, 0, 1, 0, 0x200, 1, false},
      {"IME off", true, 1, 1, 1, 1, 0x208, 0, false},
      {"IME bit 1 only", true, 1, 1, 1, 0, 0x208, 2, false},
      {"IF write", true, 1, 1, 1, 1, 0x202, 0, false},  // IF writes never cut
  };
  for (const Case& c : cases) {
    RegIe = c.ie;
    RegIf = c.if_;
    RegIme = c.ime;
    cpu::IrqEnabled = c.irq_enabled;
    cpu::CpuInRun = c.in_run;
    cpu::SliceLength = 300;
    cpu::SliceCountdown = 100;
    cpu::SliceBudget = 5000;
    WriteIo16(c.offset, c.value);
    cpu::CpuInRun = false;
    if (c.cuts) {
      EXPECT_LE(cpu::SliceCountdown, 0) << c.name << ": the slice ends after this instruction";
      EXPECT_LE(cpu::SliceBudget, 0) << c.name << ": the call returns at the next check";
      EXPECT_EQ(cpu::SliceLength, 200) << c.name << ": only the time already run is charged";
    } else {
      EXPECT_EQ(cpu::SliceCountdown, 100) << c.name;
      EXPECT_EQ(cpu::SliceBudget, 5000) << c.name;
      EXPECT_EQ(cpu::SliceLength, 300) << c.name;
    }
  }
}
