// The region table, the open-bus value and the BIOS read rule.
#include <gtest/gtest.h>

#include "TestMachine.h"
#include "bus/GBAcore.h"
#include "cpu/ARM.h"

using namespace bus;

class MemoryMap : public MachineTest {};

TEST_F(MemoryMap, RegionTableMapsEveryTopByte) {
  struct Case {
    uint32_t address;
    const uint8_t* expected;
  } cases[] = {
      {0x00000010, BiosMemory + 0x10},
      {0x02040004, EwramBuffer + 4},     // 256 KB mirror
      {0x03008010, IwramBuffer + 0x10},  // 32 KB mirror
      {0x04000400, IoImage},             // fetch table wraps I/O at 1 KB
      {0x05000402, PaletteBuffer + 2},
      {0x0601FFFC, VramBuffer + 0x1FFFC},
      {0x07000404, OamBuffer + 4},
      {0x08000100, RomBuffer + 0x100},
      {0x09000000, RomBuffer + 0x1000000},  // upper 16 MB of the 32 MB window
      {0x0B000000, RomBuffer + 0x1000000},  // wait-state mirrors share the buffer
      {0x0C000008, RomBuffer + 8},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HostAddress(c.address), c.expected) << std::hex << c.address;
  for (uint32_t unmapped : {0x01000000u, 0x0D000000u, 0x0F123456u, 0x10000000u, 0xFF000000u}) {
    EXPECT_EQ(Load32(HostAddress(unmapped)), 0u) << std::hex << unmapped;
  }
}

TEST_F(MemoryMap, FetchFromUnmappedRegionReadsZero) {
  // ARM 0x00000000 is ANDEQ r0, r0, r0: skipped with Z clear, so the CPU just walks on.
  JumpArm(0x0F000000);
  EXPECT_EQ(Step(), 1u);
  EXPECT_EQ(cpu::NextFetchAddress, 0x0F000004u);
}

TEST_F(MemoryMap, OpenBusIsTheUnitAtTheProgramCounter) {
  PutWords(0x03000100, {0x11223344});
  cpu::ArmRegs[15] = 0x03000100;
  cpu::ArmState = 1;
  EXPECT_EQ(OpenBusValue(0x01000000, 32), 0x11223344u);
  EXPECT_EQ(OpenBusValue(0x01000002, 16), 0x1122u);
  EXPECT_EQ(OpenBusValue(0x01000001, 8), 0x33u);
  cpu::ArmState = 0;
  cpu::ArmRegs[15] = 0x03000102;
  EXPECT_EQ(OpenBusValue(0x01000000, 32), 0x11221122u);  // THUMB: halfword doubled
  EXPECT_EQ(OpenBusValue(0x01000000, 16), 0x1122u);
  EXPECT_EQ(OpenBusValue(0x01000001, 8), 0x11u);
}

TEST_F(MemoryMap, OpenBusNeverReadsPastABuffer) {
  // A misaligned program counter at the very end of IWRAM and of BIOS memory.
  cpu::ArmState = 1;
  for (uint32_t pc : {0x03007FFFu, 0x00003FFFu}) {
    cpu::ArmRegs[15] = pc;
    OpenBusValue(0x01000003, 32);
    OpenBusValue(0x01000003, 16);
    OpenBusValue(0x01000003, 8);
  }
  cpu::ArmState = 0;
  cpu::ArmRegs[15] = 0x03007FFF;
  EXPECT_EQ(OpenBusValue(0x01000001, 8), IwramBuffer[0x7FFF]);
}

TEST_F(MemoryMap, BiosReadRuleFollowsTheProgramCounter) {
  cpu::ArmState = 1;
  // Direct boot wrote its two words.
  cpu::ArmRegs[15] = 0x00000108;
  EXPECT_EQ(ReadBiosRegion(0x00000000, 32), 0xE129F000u);
  EXPECT_EQ(ReadBiosRegion(0x00000004, 32), 0xFFFFFFFFu);
  EXPECT_EQ(ReadBiosRegion(0x00004004, 32), 0xFFFFFFFFu);  // 16 KB repeat while inside
  EXPECT_EQ(ReadBiosRegion(0x00000002, 16), 0xE129u);

  PutWords(0x03000000, {0xCAFEF00D});
  cpu::ArmRegs[15] = 0x03000000;
  BiosOpenBusLatch = 0xE55EC002;
  EXPECT_EQ(ReadBiosRegion(0x00000010, 32), 0xE55EC002u);
  EXPECT_EQ(ReadBiosRegion(0x00000012, 16), 0xE55Eu);
  EXPECT_EQ(ReadBiosRegion(0x00000002, 8), 0x5Eu);
  EXPECT_EQ(ReadBiosRegion(0x00004004, 32), 0xCAFEF00Du);  // beyond 16 KB: open bus
}
