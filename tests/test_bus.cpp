// The bus functions by width: region masks and mirrors, misaligned-read rotation, the I/O
// read map and the 1 KB bound, the I/O byte-store merge, HALTCNT, the palette / VRAM / OAM
// byte rules, the VRAM upper-window fold, and the routing to save memory.
#include <gtest/gtest.h>

#include <cstring>

#include "TestMachine.h"
#include "bus/GBAcore.h"
#include "bus/IoRegisters.h"
#include "bus/SaveChips.h"
#include "cpu/ARM.h"

using namespace bus;

namespace {

uint32_t RotateRight(uint32_t v, uint32_t bits) {
  bits &= 31;
  return bits ? (v >> bits) | (v << (32 - bits)) : v;
}

}  // namespace

class Bus : public MachineTest {
 protected:
  static uint32_t OpenBus16(uint32_t address) {
    return (address & 2) ? kOpenBusWord >> 16 : kOpenBusWord & 0xFFFF;
  }
  static uint32_t OpenBus8(uint32_t address) {
    return (kOpenBusWord >> (8 * (address & 3))) & 0xFF;
  }
};

// --- reads ---

TEST_F(Bus, MisalignedReadsRotateInEveryRegionButSaveMemory) {
  constexpr uint32_t w = 0x44332211;
  struct Case {
    const char* name;
    uint32_t address;  // word aligned
    bool pc_in_bios;
    bool open_bus;  // the word is the one at the program counter
    bool latch;     // the word is BiosOpenBusLatch
  } cases[] = {
      {"BIOS from inside", 0x00000100, true, false, false},
      {"BIOS latch", 0x00000100, false, false, true},
      {"region 1", 0x01000000, false, true, false},
      {"EWRAM", 0x02000010, false, false, false},
      {"IWRAM", 0x03000010, false, false, false},
      {"I/O", 0x04000000, false, false, false},  // DISPCNT and 0x002 read back
      {"palette", 0x05000010, false, false, false},
      {"VRAM", 0x06000010, false, false, false},
      {"OAM", 0x07000010, false, false, false},
      {"ROM", 0x08000010, false, false, false},
      {"ROM mirror", 0x0C000010, false, false, false},
      {"region 16", 0x10000000, false, true, false},
  };
  for (const Case& c : cases) {
    PointPcAtOpenBusWord();
    if (c.open_bus) {
      PutWords(kOpenBusPc, {w});
    } else if (c.latch) {
      BiosOpenBusLatch = w;
    } else {
      Store32(Host(c.address), w);
    }
    if (c.pc_in_bios) cpu::ArmRegs[15] = 0x00000008;
    for (uint32_t k = 0; k < 4; ++k) {
      EXPECT_EQ(ReadMem32(c.address + k), RotateRight(w, 8 * k)) << c.name << " +" << k;
      EXPECT_EQ(ReadMem8(c.address + k), (w >> (8 * k)) & 0xFF) << c.name << " +" << k;
      const uint32_t h = (w >> (8 * (k & 2))) & 0xFFFF;
      EXPECT_EQ(ReadMem16(c.address + k), (k & 1) ? RotateRight(h, 8) : h) << c.name << " +" << k;
    }
  }
}

TEST_F(Bus, RegionMasksMirrorAndDropWrites) {
  constexpr uint32_t value = 0x8899AABB;
  struct Case {
    uint32_t write_address;
    unsigned width;
    uint32_t word_address;  // the word the store lands in
    uint32_t expected;      // that word afterwards (it is cleared first)
  } stored[] = {
      {0x02040010, 32, 0x02000010, 0x8899AABB},  // EWRAM repeats every 256 KB
      {0x02FC0013, 32, 0x02000010, 0x8899AABB},  // stores align down to their width
      {0x03FF8012, 16, 0x03000010, 0xAABB0000},  // IWRAM repeats every 32 KB
      {0x03008011, 8, 0x03000010, 0x0000BB00},
      {0x05000404, 32, 0x05000004, 0x8899AABB},  // palette and OAM repeat every 1 KB
      {0x07000C0B, 16, 0x07000008, 0xAABB0000},
      {0x06020006, 16, 0x06000004, 0xAABB0000},  // VRAM repeats every 128 KB
  };
  auto store = [](uint32_t address, unsigned width) {
    if (width == 32) WriteMem32(address, value);
    if (width == 16) WriteMem16(address, value);
    if (width == 8) WriteMem8(address, value);
  };
  for (const Case& c : stored) {
    Store32(Host(c.word_address), 0);
    store(c.write_address, c.width);
    EXPECT_EQ(Load32(Host(c.word_address)), c.expected) << std::hex << c.write_address;
    EXPECT_EQ(ReadMem32(c.word_address), c.expected) << std::hex << c.write_address;
  }
  // BIOS, ROM and unmapped regions are never written.
  for (uint32_t address : {0x00000010u, 0x08000010u, 0x0A000012u, 0x0C000013u}) {
    for (unsigned width : {8u, 16u, 32u}) {
      const uint32_t before = Load32(Host(address & ~3u));
      store(address, width);
      EXPECT_EQ(Load32(Host(address & ~3u)), before) << std::hex << address << " " << width;
    }
  }
  for (uint32_t address : {0x01000000u, 0x10000000u, 0x80000000u, 0xFFFFFFFCu}) {
    store(address, 32);
    EXPECT_EQ(UnmappedFetchWord, 0u) << std::hex << address;
  }
}

// Expected read map of the I/O area, kept apart from the table the machine builds.
TEST_F(Bus, IoReadsBackOnlyReadableRegisters) {
  constexpr uint32_t kReadable[][2] = {
      {0x000, 0x00F}, {0x048, 0x04B}, {0x050, 0x053}, {0x060, 0x08B},
      {0x090, 0x09F}, {0x0B8, 0x0BB}, {0x0C4, 0x0C7}, {0x0D0, 0x0D3},
      {0x0DC, 0x0DF}, {0x100, 0x10F}, {0x120, 0x12B}, {0x130, 0x137},
      {0x140, 0x143}, {0x150, 0x15B}, {0x200, 0x20B}, {0x300, 0x303}};
  auto readable = [&](uint32_t o) {
    for (const auto& r : kReadable) {
      if (o >= r[0] && o <= r[1]) return true;
    }
    return false;
  };
  PointPcAtOpenBusWord();
  for (uint32_t o = 0; o < kIoSize; ++o) IoImage[o] = static_cast<uint8_t>(o ^ 0x5A);
  // The timer counters read their count (kept with its image, as SetShadow does).
  for (uint32_t n = 0; n < 4; ++n) RegTmCntL[n] = IoImage16(0x100 + 4 * n);
  for (uint32_t o = 0; o < kIoSize; ++o) {
    const uint32_t a = 0x04000000 + o;
    EXPECT_EQ(ReadMem8(a), readable(o) ? IoImage[o] : OpenBus8(a)) << std::hex << o;
    if (o % 2 == 0) {
      EXPECT_EQ(ReadMem16(a), readable(o) ? IoImage16(o) : OpenBus16(a)) << std::hex << o;
    }
    if (o % 4 == 0) {
      EXPECT_EQ(ReadMem32(a), readable(o) ? Load32(IoImage + o) : kOpenBusWord) << std::hex << o;
    }
  }
}

TEST_F(Bus, IoAccessesBeyondTheFirstKilobyteReachNoRegister) {
  PointPcAtOpenBusWord();
  WriteMem16(0x04000000, 0x0403);
  WriteMem16(0x04000400, 0x0001);
  WriteMem8(0x04000800, 0x02);
  WriteMem32(0x04FFFC00, 0x00000005);
  WriteMem8(0x04000B01, 0x00);  // would be HALTCNT below 0x04000400
  EXPECT_EQ(RegDispcnt, 0x0403u);
  EXPECT_EQ(IoImage16(0), 0x0403u);
  EXPECT_EQ(cpu::CpuHalted, 0);
  EXPECT_EQ(ReadMem16(0x04000400), OpenBus16(0x04000400));
  EXPECT_EQ(ReadMem8(0x04000801), OpenBus8(0x04000801));
  EXPECT_EQ(ReadMem32(0x04001000), kOpenBusWord);
}

// --- I/O byte stores ---

// The other byte of the halfword comes from the register's last written value, even where
// the image shows something else.
TEST_F(Bus, IoByteStoreKeepsTheOtherByteOfTheRegister) {
  struct Case {
    const char* name;
    void (*setup)();
    uint32_t address;
    uint32_t byte;
    const uint32_t* result;
    uint32_t expected;
  } cases[] = {
      {"DISPCNT high byte", [] { WriteMem16(0x04000000, 0x0403); }, 0x04000001, 0x01, &RegDispcnt,
       0x0103},
      {"DISPCNT low byte", [] { WriteMem16(0x04000000, 0x0403); }, 0x04000000, 0x80, &RegDispcnt,
       0x0480},
      // IF: an image merge would acknowledge every pending request of the other byte.
      {"IF high byte", [] { RaiseIrq(0x00FF); }, 0x04000203, 0x00, &RegIf, 0x00FF},
      {"IF low byte", [] { RaiseIrq(0x01FF); }, 0x04000202, 0x01, &RegIf, 0x01FE},
      // Timer: the image holds the running count, the register written is the reload.
      {"TM0CNT_L low byte",
       [] {
         WriteMem16(0x04000100, 0x1234);
         RegTmCntL[0] = 0xABCD;
         SetIoImage16(0x100, 0xABCD);
       },
       0x04000100, 0x56, &cpu::Timers[0].Reload, 0x1256},
      // DMA count: the image reads 0.
      {"DMA0CNT_L low byte", [] { WriteMem16(0x040000B8, 0x1234); }, 0x040000B8, 0x56,
       &RegDmaCntL[0], 0x1256},
      {"DMA3CNT_L high byte", [] { WriteMem16(0x040000DC, 0x1234); }, 0x040000DD, 0x80,
       &RegDmaCntL[3], 0x8034},
      // DMA address of a repeating channel: the image has advanced, the latch has not.
      {"DMA1SAD_L after a repeat",
       [] {
         WriteMem32(0x040000BC, 0x02001000);
         WriteMem32(0x040000C0, 0x03000000);
         WriteMem32(0x040000C4, 0xA6000004);  // H-blank, repeat, 32-bit, 4 units
         RunDmaChannels(2, 0x2);
       },
       0x040000BD, 0x30, &RegDmaSadL[1], 0x3000},
  };
  for (const Case& c : cases) {
    ResetMachine();
    c.setup();
    WriteMem8(c.address, c.byte);
    EXPECT_EQ(*c.result, c.expected) << c.name;
  }
  EXPECT_EQ(DmaLatches[1].Source, 0x02003000u);
}

TEST_F(Bus, HaltcntHaltsOnlyOnAByteStore) {
  struct Case {
    uint32_t address;
    unsigned width;
    uint32_t value;
    uint8_t halted, stopped;
  } cases[] = {
      {0x04000301, 8, 0x00, 1, 0},    {0x04000301, 8, 0x80, 1, 1},
      {0x04000301, 8, 0x40, 1, 0},  // only exactly 0x80 stops
      {0x04000300, 16, 0x8000, 0, 0}, {0x04000300, 32, 0x00008000, 0, 0},
      {0x04000300, 8, 0x80, 0, 0},  // POSTFLG
  };
  for (const Case& c : cases) {
    cpu::CpuHalted = cpu::CpuStopped = 0;
    SetIoImage16(0x300, 0);
    if (c.width == 32) WriteMem32(c.address, c.value);
    if (c.width == 16) WriteMem16(c.address, c.value);
    if (c.width == 8) WriteMem8(c.address, c.value);
    EXPECT_EQ(cpu::CpuHalted, c.halted) << std::hex << c.address << " " << c.value;
    EXPECT_EQ(cpu::CpuStopped, c.stopped) << std::hex << c.address << " " << c.value;
    if (c.width == 8 && c.address == 0x04000301) {
      EXPECT_EQ(IoImage[0x301], 0) << "the HALTCNT byte is not stored";
    }
  }
}

// --- palette, VRAM, OAM ---

TEST_F(Bus, PaletteByteStoreFillsTheHalfword) {
  WriteMem8(0x05000001, 0x12);
  EXPECT_EQ(Load16(PaletteBuffer), 0x1212u);
  WriteMem8(0x05000406, 0x34);  // 1 KB mirror, even byte
  EXPECT_EQ(Load16(PaletteBuffer + 6), 0x3434u);
  EXPECT_EQ(ReadMem16(0x05000000), 0x1212u);
}

// Byte stores to OAM and to the object tiles are ignored; into background VRAM they fill
// the halfword. Where object tiles start depends on the display mode.
TEST_F(Bus, ObjectMemoryIgnoresByteStores) {
  struct Case {
    uint32_t mode;
    uint32_t address;
    int32_t stored_at;  // VRAM offset of the halfword, -1 = ignored
  } cases[] = {
      {0, 0x0600FFFF, 0xFFFE},  {0, 0x06010000, -1},      {0, 0x06017FFF, -1},
      {0, 0x06018001, -1},      {1, 0x06010001, -1},      {2, 0x06012000, -1},
      {3, 0x06010001, 0x10000}, {3, 0x06013FFE, 0x13FFE}, {3, 0x06014000, -1},
      {4, 0x06018001, 0x10000},  // upper window folds onto background bitmap
      {5, 0x0601C000, -1},
  };
  for (const Case& c : cases) {
    std::memset(VramBuffer, 0, kVramSize);
    WriteMem16(0x04000000, c.mode);
    WriteMem8(c.address, 0xA5);
    uint32_t nonzero = 0;
    for (uint32_t o = 0; o < kVramSize; ++o) nonzero += VramBuffer[o] != 0;
    if (c.stored_at < 0) {
      EXPECT_EQ(nonzero, 0u) << "mode " << c.mode << " " << std::hex << c.address;
    } else {
      EXPECT_EQ(Load16(VramBuffer + c.stored_at), 0xA5A5u)
          << "mode " << c.mode << " " << std::hex << c.address;
      EXPECT_EQ(nonzero, 2u);
    }
  }
  for (uint32_t address : {0x07000000u, 0x07000001u, 0x070003FFu, 0x07000402u}) {
    WriteMem8(address, 0x77);
  }
  for (uint32_t o = 0; o < kOamSize; ++o) ASSERT_EQ(OamBuffer[o], 0) << std::hex << o;
  WriteMem16(0x07000002, 0x1234);  // wider stores still reach OAM and object tiles
  WriteMem32(0x06010000, 0x89ABCDEF);
  EXPECT_EQ(Load16(OamBuffer + 2), 0x1234u);
  EXPECT_EQ(Load32(VramBuffer + 0x10000), 0x89ABCDEFu);
}

// 0x06018000-0x0601FFFF is a window onto 0x06010000-0x06017FFF for reads and writes alike.
TEST_F(Bus, VramUpperWindowMirrorsTheObjectTiles) {
  WriteMem16(0x06018002, 0xBEEF);
  WriteMem32(0x0601FFFC, 0x11223344);
  WriteMem32(0x0603FFFC, 0x55667788);  // 128 KB repeat of the region, same fold
  EXPECT_EQ(Load16(VramBuffer + 0x10002), 0xBEEFu);
  EXPECT_EQ(Load32(VramBuffer + 0x17FFC), 0x55667788u);
  for (uint32_t o = 0x18000; o < kVramSize; ++o) ASSERT_EQ(VramBuffer[o], 0) << std::hex << o;

  Store32(VramBuffer + 0x10100, 0xA1B2C3D4);
  Store32(VramBuffer + 0x18100, 0xDEADDEAD);  // never reachable
  EXPECT_EQ(ReadMem32(0x06018100), 0xA1B2C3D4u);
  EXPECT_EQ(ReadMem16(0x06018102), 0xA1B2u);
  EXPECT_EQ(ReadMem8(0x06018101), 0xC3u);
  EXPECT_EQ(ReadMem32(0x06010100), 0xA1B2C3D4u);
}

// --- save memory ---

// (The EEPROM window marks it only for a block that changes: see the save-chip tests.)
TEST_F(Bus, SaveRegionStoresMarkTheSaveDirtyAtEveryWidth) {
  struct Case {
    uint32_t address;
    unsigned width;
  } cases[] = {{0x0E000000, 8},
               {0x0E001235, 16},
               {0x0EFFFFFF, 32},
               {0x0F000000, 8},
               {0x0F00FFFF, 32}};  // the second window
  for (const Case& c : cases) {
    BackupDirty.store(0);
    if (c.width == 32) WriteMem32(c.address, 1);
    if (c.width == 16) WriteMem16(c.address, 1);
    if (c.width == 8) WriteMem8(c.address, 1);
    EXPECT_EQ(BackupDirty.load(), 1u) << std::hex << c.address << " width " << std::dec << c.width;
  }
  BackupDirty.store(0);
  WriteMem32(0x10000000, 1);  // beyond save memory
  WriteMem32(0x08000000, 1);
  EXPECT_EQ(BackupDirty.load(), 0u);
}

// Save memory has an 8-bit bus: a wider store writes the byte of the addressed lane, a
// wider read repeats the byte in every lane (and then rotates like any misaligned read; the
// CPU's loads are checked in test_arm_transfer.cpp). The chip sees 64 KB, repeated through
// regions 0x0E and 0x0F.
TEST_F(Bus, SaveMemoryIsAnEightBitBus) {
  EepromChip = new BackupEeprom(&DmaActiveCount);
  FlashChip = new BackupFlash(0);
  BuildMemoryRegionTable();

  WriteMem32(0x0E000011, 0x44332211);  // first store: SRAM
  WriteMem16(0x0E000023, 0xBBAA);
  WriteMem8(0x0E000030, 0x1CC);
  EXPECT_EQ(ReadMem8(0x0E000011), 0x22u);
  EXPECT_EQ(ReadMem8(0x0E000010), 0xFFu) << "only the addressed byte is written";
  EXPECT_EQ(ReadMem8(0x0E000012), 0xFFu);
  EXPECT_EQ(ReadMem8(0x0E000023), 0xBBu);
  EXPECT_EQ(ReadMem8(0x0E000030), 0xCCu);
  EXPECT_EQ(ReadMem32(0x0E000011), 0x22222222u);
  EXPECT_EQ(ReadMem16(0x0E000022), 0xFFFFu);
  EXPECT_EQ(ReadMem16(0x0E000023), 0xBB0000BBu) << "an odd halfword rotates";
  EXPECT_EQ(ReadMem32(0x0E000030), 0xCCCCCCCCu);
  // Region 0x0F is a second window onto the same memory.
  EXPECT_EQ(ReadMem8(0x0F000011), 0x22u);
  EXPECT_EQ(ReadMem32(0x0F010030), 0xCCCCCCCCu);
  WriteMem16(0x0FFF0041, 0x5500);
  EXPECT_EQ(ReadMem8(0x0E000041), 0x55u);
  EXPECT_EQ(ReadMem32(0x0D000001), 1u) << "EEPROM ready bit, not rotated";
  EXPECT_EQ(ReadMem16(0x0D000003), 1u);

  // A cartridge that talks to an EEPROM has no SRAM: stores there are dropped.
  EepromChip->Used = 1;
  BackupDirty.store(0);
  WriteMem8(0x0E000011, 0x99);
  WriteMem32(0x0E000040, 0x99);
  EXPECT_EQ(BackupDirty.load(), 0u);
  EepromChip->Used = 0;
  EXPECT_EQ(ReadMem8(0x0E000011), 0x22u);
  EXPECT_EQ(ReadMem8(0x0E000040), 0xFFu);

  delete EepromChip;
  delete FlashChip;
  EepromChip = nullptr;
  FlashChip = nullptr;
  SaveType = kSaveNone;
}
