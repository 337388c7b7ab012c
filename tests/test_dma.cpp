// The DMA controller: block sizes, address stepping and write-back, repeat and the restore of
// the programmed addresses, the sound-FIFO transfers chosen by destination, zero fill, the
// end-of-transfer interrupt, 32-bit units into I/O, and a block that rewrites its own control
// register. Channels are programmed through their I/O registers.
#include <gtest/gtest.h>

#include <cstring>

#include "TestMachine.h"
#include "bus/GBAcore.h"
#include "bus/SaveChips.h"
#include "cpu/ARM.h"

using namespace cpu;

namespace {

// DMAnCNT_H bits.
constexpr uint32_t kEnable = 0x8000, kIrq = 0x4000, kWord = 0x0400, kRepeat = 0x0200;
constexpr uint32_t kVblank = 0x1000, kHblank = 0x2000, kFifo = 0x3000;
constexpr uint32_t DestControl(uint32_t c) { return c << 5; }
constexpr uint32_t SourceControl(uint32_t c) { return c << 7; }

constexpr uint32_t kFifoA = 0x040000A0, kFifoB = 0x040000A4;

class Dma : public MachineTest {
 protected:
  static uint32_t Base(uint32_t n) { return 0x040000B0 + 12 * n; }
  // Addresses and count first, control last: an immediate channel starts on that write.
  static void Program(uint32_t n, uint32_t source, uint32_t dest, uint32_t count,
                      uint32_t control) {
    bus::WriteMem32(Base(n), source);
    bus::WriteMem32(Base(n) + 4, dest);
    bus::WriteMem16(Base(n) + 8, count);
    bus::WriteMem16(Base(n) + 10, control);
  }
  static uint32_t Source(uint32_t n) { return bus::RegDmaSadH[n] << 16 | bus::RegDmaSadL[n]; }
  static uint32_t Dest(uint32_t n) { return bus::RegDmaDadH[n] << 16 | bus::RegDmaDadL[n]; }
  // Fills the low 128 KB of EWRAM: halfword i holds i + 1, so that every copied unit is
  // recognisable. The upper half, the destinations, holds 0xFF.
  static void FillEwram() {
    for (uint32_t i = 0; i < 0x10000; ++i) bus::Store16(bus::EwramBuffer + 2 * i, i + 1);
    std::memset(bus::EwramBuffer + 0x20000, 0xFF, 0x20000);
  }
};

TEST_F(Dma, CountZeroMovesAWholeBlock) {
  struct Case {
    uint32_t channel, units;
  } cases[] = {{0, 0x4000}, {3, 0x10000}};
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    FillEwram();
    const int32_t stall = StallCycles;
    Program(c.channel, 0x02000000, 0x02020000, 0, kEnable);
    EXPECT_EQ(StallCycles - stall, static_cast<int32_t>(2 * c.units)) << c.channel;
    const uint8_t* out = bus::EwramBuffer + 0x20000;
    EXPECT_EQ(bus::Load16(out + 2 * (c.units - 1)), c.units & 0xFFFF) << "last unit";
    if (c.units < 0x10000) {
      EXPECT_EQ(bus::Load16(out + 2 * c.units), 0xFFFFu) << "one unit more";
    }
  }
}

TEST_F(Dma, ImmediateCopyRestoresItsAddressesAndRaisesItsIrq) {
  for (uint32_t i = 0; i < 8; ++i) bus::Store16(bus::RomBuffer + 2 * i, 0x1100 + i);
  Program(3, 0x08000000, 0x06000000, 8, kEnable | kIrq);
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(bus::Load16(bus::VramBuffer + 2 * i), 0x1100 + i);
  EXPECT_EQ(bus::Load16(bus::VramBuffer + 16), 0u);
  EXPECT_EQ(StallCycles, 16);
  EXPECT_EQ(bus::RegDmaCntH[3] & kEnable, 0u);
  EXPECT_EQ(bus::IoImage16(0xDE) & kEnable, 0u);
  EXPECT_EQ(Source(3), 0x08000000u);
  EXPECT_EQ(Dest(3), 0x06000000u);
  EXPECT_EQ(bus::RegIf, 0x0800u);
  EXPECT_EQ(bus::DmaActiveCount, 0u);
}

TEST_F(Dma, RepeatingHblankChannelStepsAndWritesBackByAddressControl) {
  FillEwram();  // the source at 0x02000010 reads 9, 10, 11, ...
  struct Cell {
    uint32_t offset, value;  // EWRAM offset and the halfword expected there
  };
  struct Case {
    const char* name;
    uint32_t control, source, dest;
    Cell first[3], second[3];           // after the first and the second H-blank
    uint32_t source_after, dest_after;  // registers after the first H-blank
  };
  // clang-format off
  const Case cases[] = {
      {"increment", 0, 0x02000010, 0x02030000,
       {{0x30000, 9}, {0x30002, 10}, {0x30004, 11}},
       {{0x30006, 12}, {0x30008, 13}, {0x3000A, 14}}, 0x02000016, 0x02030006},
      {"decrement", SourceControl(1) | DestControl(1), 0x02000010, 0x02030010,
       {{0x30010, 9}, {0x3000E, 8}, {0x3000C, 7}},
       {{0x3000A, 6}, {0x30008, 5}, {0x30006, 4}}, 0x0200000A, 0x0203000A},
      {"fixed destination", DestControl(2), 0x02000010, 0x02030000,
       {{0x30000, 11}, {0x30000, 11}, {0x30000, 11}},
       {{0x30000, 14}, {0x30000, 14}, {0x30000, 14}}, 0x02000016, 0x02030000},
      {"destination reloaded", DestControl(3), 0x02000010, 0x02030000,
       {{0x30000, 9}, {0x30002, 10}, {0x30004, 11}},
       {{0x30000, 12}, {0x30002, 13}, {0x30004, 14}}, 0x02000016, 0x02030000},
  };
  // clang-format on
  for (const Case& c : cases) {
    bus::WriteMem16(Base(1) + 10, 0);
    Program(1, c.source, c.dest, 3, kEnable | kRepeat | kHblank | c.control);
    bus::RunDmaChannels(2, 0xF);
    for (const Cell& cell : c.first) {
      EXPECT_EQ(bus::Load16(bus::EwramBuffer + cell.offset), cell.value) << c.name;
    }
    EXPECT_EQ(Source(1), c.source_after) << c.name;
    EXPECT_EQ(Dest(1), c.dest_after) << c.name;
    EXPECT_NE(bus::RegDmaCntH[1] & kEnable, 0u) << c.name << ": a repeating channel stays on";
    bus::RunDmaChannels(2, 0xF);
    for (const Cell& cell : c.second) {
      EXPECT_EQ(bus::Load16(bus::EwramBuffer + cell.offset), cell.value) << c.name;
    }
  }
  // Switched off, the channel gets its programmed addresses back.
  bus::WriteMem16(Base(1) + 10, 0);
  EXPECT_EQ(Source(1), 0x02000010u);
  EXPECT_EQ(Dest(1), 0x02030000u);
}

TEST_F(Dma, FifoTransferMovesFourWordsToTheFifoItsDestinationNames) {
  for (uint32_t i = 0; i < 16; ++i) bus::Store32(bus::EwramBuffer + 4 * i, 0xA0000000 + i);
  // Channel 1 feeds FIFO B and channel 2 FIFO A: the destination decides, not the channel.
  Program(1, 0x02000000, kFifoB, 100, kEnable | kRepeat | kFifo | kWord);
  Program(2, 0x02000020, kFifoA, 100, kEnable | kRepeat | kFifo);
  EXPECT_EQ(StallCycles, 0);
  bus::RequestFifoDma(kFifoA);
  EXPECT_EQ(StallCycles, 12) << "4 words whatever CNT_L and the width say";
  EXPECT_EQ(Source(2), 0x02000030u);
  EXPECT_EQ(Dest(2), kFifoA);
  EXPECT_EQ(Source(1), 0x02000000u);
  bus::RequestFifoDma(kFifoB);
  bus::RequestFifoDma(kFifoB);
  EXPECT_EQ(StallCycles, 36);
  EXPECT_EQ(Source(1), 0x02000020u);
  EXPECT_EQ(Dest(1), kFifoB);
  EXPECT_NE(bus::RegDmaCntH[1] & kEnable, 0u);
}

TEST_F(Dma, SourceBelowWorkRamFillsZerosAndKeepsItsAddress) {
  bus::Store32(bus::IwramBuffer + 0x200, 0xFFFFFFFF);
  Program(0, 0x00000000, 0x03000200, 1, kEnable | kRepeat | kVblank | kWord);
  bus::RunDmaChannels(1, 0xF);
  EXPECT_EQ(bus::Load32(bus::IwramBuffer + 0x200), 0u);
  EXPECT_EQ(Source(0), 0u);
  EXPECT_EQ(Dest(0), 0x03000204u);
  EXPECT_EQ(StallCycles, 3);
}

TEST_F(Dma, WordUnitsIntoIoAreTwoHalfwordRegisterWrites) {
  bus::Store32(bus::EwramBuffer, 0x12345678);
  Program(3, 0x02000000, 0x04000008, 1, kEnable | kWord);  // BG0CNT, BG1CNT
  EXPECT_EQ(bus::RegBg0Cnt, 0x5678u & 0xDFCF);
  EXPECT_EQ(bus::RegBg1Cnt, 0x1234u & 0xDFCF);
}

TEST_F(Dma, BlockThatRewritesItsOwnControlRegisterEnds) {
  // Channel 3 copies words onto its own CNT_L/CNT_H: each unit rewrites the control, first
  // enabled (no restart while it runs), then off, then enabled again (a fresh 0 -> 1).
  const uint32_t control = kEnable | kWord | DestControl(2);
  const uint32_t words[] = {(control << 16) | 4, 0, (control << 16) | 4, 0};
  for (uint32_t i = 0; i < 4; ++i) bus::Store32(bus::EwramBuffer + 4 * i, words[i]);
  Program(3, 0x02000000, 0x040000DC, 4, control);
  EXPECT_EQ(bus::RegDmaCntH[3] & kEnable, 0u);
  EXPECT_EQ(bus::DmaActiveCount, 0u);
  EXPECT_GE(StallCycles, 12);
}

// The stall inside the run function: covered with the scheduler's tests.

}  // namespace

// --- the EEPROM through DMA, as games drive it ---

namespace {

// Lays out one bit per halfword (bit 0), most significant bit first.
uint32_t PutBits(uint8_t* out, uint64_t value, int bits) {
  for (int i = bits - 1; i >= 0; --i) {
    bus::Store16(out, (value >> i) & 1);
    out += 2;
  }
  return 2 * bits;
}

}  // namespace

TEST_F(Dma, EepromSeesTheTransferLengthAndKeepsItsBlocks) {
  // The unit count of the transfer tells the chip its address width: a 17-unit read request
  // and an 81-unit write use 14 bits, 9 and 73 units use 6 bits.
  struct Case {
    int address_bits;
    uint32_t block;
    uint32_t size_after;
  } cases[] = {{6, 5, 0x200}, {14, 0x3FF, 0x2000}};
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    bus::BackupEeprom chip(&bus::DmaActiveCount);
    bus::EepromChip = &chip;
    const uint64_t data = 0x0123456789ABCDEFull ^ c.block;
    const uint32_t request = 2 + c.address_bits;

    uint8_t* out = bus::EwramBuffer;
    out += PutBits(out, 0b10, 2);
    out += PutBits(out, c.block, c.address_bits);
    out += PutBits(out, data, 64);
    PutBits(out, 0, 1);
    Program(3, 0x02000000, 0x0D000000, request + 65, kEnable);
    EXPECT_EQ(bus::DmaActiveCount, 0u) << "0 again after the transfer";

    out = bus::EwramBuffer;
    out += PutBits(out, 0b11, 2);
    out += PutBits(out, c.block, c.address_bits);
    PutBits(out, 0, 1);
    Program(3, 0x02000000, 0x0D000000, request + 1, kEnable);
    Program(3, 0x0D000000, 0x02001000, 68, kEnable);

    uint64_t read = 0;
    for (int i = 0; i < 68; ++i) {
      const uint32_t bit = bus::Load16(bus::EwramBuffer + 0x1000 + 2 * i) & 1;
      if (i < 4)
        EXPECT_EQ(bit, 0u) << "dummy bit " << i;
      else
        read = read << 1 | bit;
    }
    EXPECT_EQ(read, data) << c.address_bits << "-bit address";
    EXPECT_EQ(chip.Data[8 * c.block], static_cast<uint8_t>(data >> 56));
    EXPECT_EQ(chip.Size, c.size_after);
    bus::EepromChip = nullptr;
  }
}
