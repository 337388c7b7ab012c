// The power-on reset and its three boot routes, the per-load tables, the timing reset, and
// what a reset keeps (the save kind, a pending save) and clears (halt, latched interrupt,
// DMA stall, the save chips' protocol state).
#include <gtest/gtest.h>

#include "TestMachine.h"
#include "bios/Bios.h"
#include "bus/GBAcore.h"
#include "bus/SaveChips.h"
#include "cpu/ARM.h"
#include "host/Machine.h"
#include "video/Graphics.h"
#include "video/VideoInternal.h"

using namespace bus;

class Reset : public MachineTest {
 protected:
  // These two globals choose the boot route. Both must be 0 again or the next test's reset would
  // not take the direct route.
  void TearDown() override {
    MultibootImage = 0;
    BiosFileLoaded = 0;
    MachineTest::TearDown();
  }
};

TEST_F(Reset, DirectRouteWithTheBuiltInBios) {
  EXPECT_EQ(bios::RealBiosMode, 0);
  // r15 runs one ARM instruction ahead of NextFetchAddress after a reset: 0x08000004 against
  // 0x08000000 here, and the same gap of 4 on the other two routes.
  EXPECT_EQ(cpu::ArmRegs[15], 0x08000004u);
  EXPECT_EQ(cpu::NextFetchAddress, 0x08000000u);
  EXPECT_EQ(cpu::Cpsr, 0x1Fu) << "IRQs accepted, as the console's boot leaves them";
  EXPECT_EQ(cpu::ArmRegs[13], 0x03007F00u);
  EXPECT_EQ(cpu::Cpu.BankIrq[0], 0x03007FA0u);
  EXPECT_EQ(cpu::Cpu.BankSvc[0], 0x03007FE0u);
  EXPECT_EQ(cpu::IrqEnabled, 1);
  EXPECT_EQ(Load32(BiosMemory), 0xE129F000u);
  EXPECT_EQ(Load32(BiosMemory + 4), 0xFFFFFFFFu);
  EXPECT_EQ(BiosMemory[0x3FFF], 0xFF);
  EXPECT_EQ(ReadMem16(0x04000000), 0x0080u);  // DISPCNT: forced blank
  EXPECT_EQ(ReadMem16(0x04000130), 0x03FFu);  // KEYINPUT: no key held
  EXPECT_EQ(ReadMem16(0x04000088), 0x0200u);  // SOUNDBIAS
  EXPECT_EQ(IoImage16(0x020), 0x0100u);       // BG2PA in the image
  EXPECT_EQ(RegBg2Pa, 0x0100u);
  // The effective value is the register after the layer mask. With the mask 0xFF00 that
  // ResetTimingState sets, 0x0080 comes out as 0.
  EXPECT_EQ(video::EffectiveDispcnt, 0x0080u & video::LayerMask);
}

// A program that starts straight from the cartridge and never touches the CPSR takes its
// interrupts: here VBlankIntrWait in a loop, the handler recording the V-blank for the BIOS.
TEST_F(Reset, DirectBootProgramTakesItsInterrupts) {
  // r0 becomes 0x04000000 (1 rotated right by 6) and serves as the I/O base. The last branch goes
  // back to the swi, not to the setup, so r4 counts the returns from the wait.
  PutWords(0x08000000, {0xE3A00301, 0xE3A01008, 0xE1C010B4,    // DISPSTAT = V-blank IRQ
                        0xE2802C02, 0xE3A01001, 0xE1C210B0,    // IE = V-blank
                        0xE1C210B8,                            // IME = 1
                        0xEF050000, 0xE2844001, 0xEAFFFFFC});  // swi 5; add r4, #1; loop
  // The handler acknowledges IE & IF and records the bits at 0x03007FF8.
  PutWords(0x03000100, {0xE2803C02, 0xE5932000, 0xE0021822, 0xE1C310B2, 0xE15020B8, 0xE1822001,
                        0xE14020B8, 0xE12FFF1E});
  // The BIOS interrupt dispatcher jumps through this word with r0 = 0x04000000. The handler relies
  // on that: r0 - 8 is 0x03FFFFF8, the IWRAM mirror of 0x03007FF8.
  PutWords(0x03007FFC, {0x03000100});
  cpu::ArmRegs[4] = 0;
  // Each run ends just as a V-blank starts, so the return for the fourth may still be pending.
  // That is why three returns are enough.
  for (int frame = 0; frame < 4; ++frame) ASSERT_EQ(host::RunFrame(), host::RunEnd::kDone);
  EXPECT_GE(cpu::ArmRegs[4], 3u) << "one return from VBlankIntrWait per frame";
}

TEST_F(Reset, ThroughTheBiosFile) {
  BiosFileLoaded = 1;
  // A pattern that differs from the direct-boot contents where it is checked: byte 4 is 12 and
  // byte 0x3FFF is 0xFD, while the direct route leaves 0xFF at both.
  for (uint32_t i = 0; i < kBiosSize; ++i) BiosMemory[i] = static_cast<uint8_t>(i * 3);
  InitEmulatorTables();
  ResetMachine();
  EXPECT_EQ(bios::RealBiosMode, 1);
  EXPECT_EQ(BiosMemory[0x3FFF], static_cast<uint8_t>(0x3FFF * 3)) << "the file's BIOS is kept";
  EXPECT_EQ(BiosMemory[4], 12) << "no direct-boot patch";
  EXPECT_EQ(cpu::CpuMode, cpu::kModeSvc);
  EXPECT_EQ(cpu::ArmRegs[15], 4u);
  EXPECT_EQ(cpu::NextFetchAddress, 0u);
  // Supervisor mode with IRQ and FIQ masked, the state of the processor's reset exception. The
  // stack pointers stay 0 because BIOS code sets them itself on this route.
  EXPECT_EQ(cpu::Cpsr, 0xD3u);
  EXPECT_EQ(cpu::ArmRegs[13], 0u);
  EXPECT_EQ(cpu::Cpu.BankIrq[0], 0u);
}

TEST_F(Reset, MultibootRouteKeepsWorkRam) {
  MultibootImage = 1;
  // The first and last words of the 256 KB, so that clearing either end would be noticed.
  Store32(EwramBuffer, 0xEA00002E);
  Store32(EwramBuffer + 0x3FFFC, 0x12345678);
  // The direct route writes 0xFFFFFFFF to this word, so its survival shows that the patch was not
  // applied.
  Store32(BiosMemory + 4, 0xAABBCCDD);
  ResetMachine();
  EXPECT_EQ(cpu::ArmRegs[15], 0x02000004u);
  EXPECT_EQ(cpu::NextFetchAddress, 0x02000000u);
  EXPECT_EQ(cpu::IrqEnabled, 1);
  // System mode with IRQs accepted, as on the direct route, but with the FIQ mask bit set as well.
  EXPECT_EQ(cpu::Cpsr, 0x5Fu);
  EXPECT_EQ(cpu::ArmRegs[13], 0x03007F00u);
  EXPECT_EQ(cpu::Cpu.BankSvc[0], 0x03007FE0u);
  EXPECT_EQ(Load32(EwramBuffer), 0xEA00002Eu);
  EXPECT_EQ(Load32(EwramBuffer + 0x3FFFC), 0x12345678u);
  EXPECT_EQ(Load32(BiosMemory + 4), 0xAABBCCDDu) << "the BIOS words are left alone";
}

TEST_F(Reset, PerLoadTableSpotValues) {
  // The index holds two 5-bit fields, at bits 0 and 8, and each coefficient is capped at 16. In
  // 0x1F10 the low field is 16 and the high field is 31, cut to 16.
  EXPECT_EQ(video::BlendCoefLow[0x1F10], 16);
  EXPECT_EQ(video::BlendCoefHigh[0x1F10], 16);
  EXPECT_EQ(video::BlendCoefLow[0x0F], 15);
  EXPECT_EQ(video::BlendCoefHigh[0x0C00], 12);
  EXPECT_EQ(video::MosaicRemainder[7][2], 1);
  EXPECT_EQ(video::MosaicBlockStart[7][2], 6);
  EXPECT_EQ(video::MosaicBlockStart[159][15], 144);
  for (int y = 0; y < 160; ++y) EXPECT_EQ(video::MosaicRemainder[y][0], 0) << y;
  EXPECT_EQ(PopCountTable[0xFF], 8);
  EXPECT_EQ(PopCountTable[0x81], 2);
  EXPECT_EQ(BiosOpenBusLatch, 0xE129F000u);
  // Several offsets sit on both sides of an edge, such as 0x00F and 0x010, 0x047 and 0x048, or
  // 0x20B and 0x20C, so a range that is off by one fails.
  struct Case {
    uint32_t offset;
    uint8_t readable;
  } io[] = {{0x000, 1}, {0x00F, 1}, {0x010, 0}, {0x047, 0}, {0x048, 1}, {0x0B8, 1}, {0x0BC, 0},
            {0x130, 1}, {0x200, 1}, {0x20B, 1}, {0x20C, 0}, {0x300, 1}, {0x304, 0}, {0x3FF, 0}};
  for (const Case& c : io) EXPECT_EQ(IoReadableMap[c.offset], c.readable) << std::hex << c.offset;
}

// Every value set here differs from its reset value, so a field the reset skips shows up.
TEST_F(Reset, ClearsTheOldRunButKeepsAPendingSave) {
  cpu::CpuHalted = cpu::CpuStopped = 1;
  cpu::IrqLatch = 1;
  cpu::StallCycles = 500;
  cpu::Timers[2] = {1, 77, 0xFF00, 64, 5};
  DmaLatches[1] = {0x02000000, 0x03000000};
  BackupDirty.store(1);
  ResetMachine();
  EXPECT_EQ(cpu::CpuHalted, 0);
  EXPECT_EQ(cpu::CpuStopped, 0);
  EXPECT_EQ(cpu::IrqLatch, 0) << "a latched interrupt of the old run";
  EXPECT_EQ(cpu::StallCycles, 0) << "a DMA stall of the old run";
  EXPECT_EQ(cpu::Timers[2].Enabled, 0);
  EXPECT_EQ(cpu::Timers[2].Reload, 0u);
  EXPECT_EQ(DmaLatches[1].Source, 0u);
  // The drawn part of a line: 240 dots of 4 cycles each.
  EXPECT_EQ(cpu::LineCountdown, 960);
  EXPECT_EQ(BackupDirty.load(), 1u) << "the next V-blank still writes the save";
}

TEST_F(Reset, SaveKindIsDecidedOnceAndTheChipsStartOver) {
  MakeSaveChips();
  WriteMem8(0x0E000010, 0x42);  // SRAM
  ResetMachine();
  EXPECT_EQ(SaveType, kSaveSram);
  EXPECT_EQ(FlashChip->Type, BackupFlash::kUndecided);
  EXPECT_EQ(FlashChip->Data[0x10], 0x42) << "memory survives the reset";
  // With the kind decided, the region table points straight into the chip's memory.
  EXPECT_EQ(HostAddress(0x0E000010), FlashChip->Data + 0x10);

  // This is the first write of a Flash command sequence, so a decision made afresh at the reset
  // could come out differently.
  WriteMem8(0x0E005555, 0xAA);  // now looks like Flash
  ResetMachine();
  EXPECT_EQ(SaveType, kSaveSram) << "a second reset leaves the decided kind";

  // The per-load tables start the decision over.
  InitEmulatorTables();
  // Loading another game goes through these tables, so the kind found for the old one must not
  // carry over.
  EXPECT_EQ(SaveType, kSaveNone);
  EXPECT_EQ(FlashChip->Type, BackupFlash::kUndecided);
}

TEST_F(Reset, EepromUseIsForgottenButItsSizeKept) {
  MakeSaveChips();
  // The chip has no length of its own to go by; the DMA count supplies it. 17 units are 2 command
  // bits, 14 address bits and a stop bit, here a read of block 1.
  DmaActiveCount = 17;  // a 14-bit read request
  const int request[17] = {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0};
  for (int b : request) WriteMem16(0x0D000000, b);
  DmaActiveCount = 0;
  ASSERT_TRUE(EepromUsed());
  ResetMachine();
  EXPECT_EQ(SaveType, kSaveEeprom);
  EXPECT_FALSE(EepromUsed());
  EXPECT_EQ(EepromChip->State, BackupEeprom::kIdle);
  // The size was learned from the length of the request, so it is kept along with the kind, while
  // the use flag and the protocol state start over.
  EXPECT_EQ(EepromChip->Size, kEepromDataSize);
}

// Unlike ResetMachine, this also drops the save kind and the dirty flag, so calling it with a save
// pending would lose the request to write it.
TEST_F(Reset, TimingResetZeroesTheScheduler) {
  cpu::StallCycles = 9;
  cpu::IrqLatch = 1;
  cpu::LineCountdown = 5;
  DmaActiveCount = 3;
  SaveType = kSaveFlash;
  BackupDirty.store(1);
  // Set to 0 because the timing reset leaves this one at 1, not at zero like most of the others.
  bios::RealBiosMode = 0;
  ResetTimingState();
  EXPECT_EQ(cpu::StallCycles, 0);
  EXPECT_EQ(cpu::IrqLatch, 0);
  EXPECT_EQ(cpu::LineCountdown, 960);
  EXPECT_EQ(DmaActiveCount, 0u);
  EXPECT_EQ(SaveType, kSaveNone);
  EXPECT_EQ(BackupDirty.load(), 0u);
  EXPECT_EQ(bios::RealBiosMode, 1);
  EXPECT_EQ(video::LayerMask, 0xFF00u);
}
