// The DMA controller: block sizes, address stepping and write-back, repeat and the restore of
// the programmed addresses, the sound-FIFO transfers chosen by destination, zero fill, the
// end-of-transfer interrupt, 32-bit units into I/O, and a block that rewrites its own control
// register. Channels are programmed through their I/O registers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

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

// The cartridge's address counter only counts up: a ROM source increments whatever its
// control says (the EEPROM window above it alike), a RAM source keeps its control.
TEST_F(Dma, CartridgeSourceAlwaysIncrements) {
  for (uint32_t i = 0; i < 8; ++i) bus::Store16(bus::RomBuffer + 0x100 + 2 * i, 0x2200 + i);
  struct Case {
    const char* name;
    uint32_t control;
  } const cases[] = {{"decrement", SourceControl(1)}, {"fixed", SourceControl(2)}};
  for (const Case& c : cases) {
    std::memset(bus::EwramBuffer, 0, 16);
    Program(3, 0x08000100, 0x02000000, 4, kEnable | kRepeat | kVblank | c.control);
    bus::RunDmaChannels(1, 0xF);
    for (uint32_t i = 0; i < 4; ++i) {
      EXPECT_EQ(bus::Load16(bus::EwramBuffer + 2 * i), 0x2200 + i) << c.name << " unit " << i;
    }
    EXPECT_EQ(Source(3), 0x08000108u) << c.name << ": the repeat goes on from there";
    bus::WriteMem16(Base(3) + 10, 0);
  }
  FillEwram();
  Program(3, 0x02000010, 0x02030000, 2, kEnable | SourceControl(1));
  EXPECT_EQ(bus::Load16(bus::EwramBuffer + 0x30002), 8u) << "a RAM source still decrements";
}

// A transfer into save memory aligns its destination to the unit first, as every region
// does, and then writes the byte lane of the aligned address.
TEST_F(Dma, SaveMemoryDestinationIsAlignedToTheUnit) {
  bus::FlashChip = new bus::BackupFlash(0);
  bus::BuildMemoryRegionTable();
  bus::Store32(bus::EwramBuffer, 0xA4A3A2A1);
  bus::Store32(bus::EwramBuffer + 4, 0xB4B3B2B1);
  Program(3, 0x02000000, 0x0E000011, 2, kEnable);  // halfwords 0xA2A1, 0xA4A3
  Program(3, 0x02000004, 0x0E000023, 1, kEnable | kWord);
  const uint8_t* data = bus::FlashChip->Data;
  EXPECT_EQ(data[0x10], 0xA1);
  EXPECT_EQ(data[0x11], 0xFF) << "the odd address is not written";
  EXPECT_EQ(data[0x12], 0xA3);
  EXPECT_EQ(data[0x20], 0xB1);
  EXPECT_EQ(data[0x23], 0xFF);
  delete bus::FlashChip;
  bus::FlashChip = nullptr;
  bus::SaveType = bus::kSaveNone;
}

// --- every transfer against the bus rules unit by unit ---

// The emulated memories a transfer can change.
struct Memories {
  std::vector<uint8_t> ewram, iwram, palette, vram, oam, io, save;
  static Memories Take() {
    auto take = [](const uint8_t* p, uint32_t n) { return std::vector<uint8_t>(p, p + n); };
    return {take(bus::EwramBuffer, 0x40000),
            take(bus::IwramBuffer, bus::kIwramSize),
            take(bus::PaletteBuffer, bus::kPaletteSize),
            take(bus::VramBuffer, bus::kVramSize),
            take(bus::OamBuffer, bus::kOamSize),
            take(bus::IoImage, bus::kIoSize),
            take(bus::FlashChip->Data, 0x10000)};
  }
  void Put() const {
    std::memcpy(bus::EwramBuffer, ewram.data(), ewram.size());
    std::memcpy(bus::IwramBuffer, iwram.data(), iwram.size());
    std::memcpy(bus::PaletteBuffer, palette.data(), palette.size());
    std::memcpy(bus::VramBuffer, vram.data(), vram.size());
    std::memcpy(bus::OamBuffer, oam.data(), oam.size());
    std::memcpy(bus::IoImage, io.data(), io.size());
    std::memcpy(bus::FlashChip->Data, save.data(), save.size());
  }
  bool operator==(const Memories&) const = default;
};

// The rule of a transfer of channel 3, one unit after the other through the bus functions.
void TransferByTheRules(uint32_t source, uint32_t dest, uint32_t count, uint32_t control) {
  const bool word = control & kWord;
  const uint32_t bytes = word ? 4 : 2;
  constexpr int32_t kSteps[4] = {1, -1, 0, 1};
  source &= ~(bytes - 1);
  int32_t source_step = kSteps[(control >> 7) & 3] * static_cast<int32_t>(bytes);
  const int32_t dest_step = kSteps[(control >> 5) & 3] * static_cast<int32_t>(bytes);
  if (source >= 0x08000000 && source < 0x0E000000) source_step = static_cast<int32_t>(bytes);
  const bool zero_fill = source < 0x02000000 && (ArmRegs[15] >> 24) != 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t to = dest & ~(bytes - 1);
    if (word) {
      bus::WriteMem32(to, zero_fill ? 0 : bus::ReadMem32(source));
    } else {
      bus::WriteMem16(to, zero_fill ? 0 : bus::ReadMem16(source));
    }
    dest += static_cast<uint32_t>(dest_step);
    if (!zero_fill) source += static_cast<uint32_t>(source_step);
  }
}

TEST_F(Dma, StretchesFollowTheBusRulesUnitByUnit) {
  bus::FlashChip = new bus::BackupFlash(0);
  bus::BuildMemoryRegionTable();
  // Every byte of every memory distinct enough that a misplaced unit shows.
  auto fill = [](uint8_t* p, uint32_t n, uint32_t seed) {
    for (uint32_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>((i * 7 + (i >> 8) * 13) ^ seed);
  };
  fill(bus::EwramBuffer, 0x40000, 0x11);
  fill(bus::IwramBuffer, bus::kIwramSize, 0x22);
  fill(bus::PaletteBuffer, bus::kPaletteSize, 0x33);
  fill(bus::VramBuffer, bus::kVramSize, 0x44);
  fill(bus::OamBuffer, bus::kOamSize, 0x55);
  fill(bus::RomBuffer, 0x1000, 0x66);
  fill(bus::BiosMemory + 0x3F00, 0x100, 0x77);
  fill(bus::FlashChip->Data, 0x10000, 0x88);
  bus::WriteMem8(0x0E000000, bus::FlashChip->Data[0]);  // decides SRAM

  constexpr uint32_t kInc = 0, kDec = SourceControl(1) | DestControl(1);
  enum class Pc { kRom, kArmIwram, kThumbIwram, kBios };
  struct Case {
    const char* fault;
    uint32_t source, dest, count, control;
    Pc pc;
  };
  const Case cases[] = {
      {"IWRAM's mirror wraps inside a stretch", 0x02000100, 0x03007FF0, 64, kInc, Pc::kRom},
      {"a decrementing source leaves IWRAM for EWRAM", 0x03000010, 0x02010000, 64, SourceControl(1),
       Pc::kRom},
      {"VRAM writes fold at 0x18000", 0x02000000, 0x06017FF0, 32, kInc, Pc::kRom},
      {"VRAM reads fold and wrap", 0x0601FFF0, 0x02000000, 32, kInc, Pc::kRom},
      {"palette and OAM wrap", 0x050003F0, 0x070003F8, 32, kWord, Pc::kRom},
      {"a decrementing destination leaves EWRAM (dropped)", 0x03000000, 0x02000008, 16,
       DestControl(1), Pc::kRom},
      {"a ROM source increments", 0x08000010, 0x02000000, 40, kDec, Pc::kRom},
      {"a fixed ROM source increments", 0x08000FF0, 0x03000000, 24, SourceControl(2) | kWord,
       Pc::kRom},
      {"open bus past I/O: the halves of the word at the PC", 0x04001000, 0x02000000, 16, kInc,
       Pc::kArmIwram},
      {"open bus in THUMB state", 0x04001000, 0x02000000, 16, kInc, Pc::kThumbIwram},
      {"open bus words", 0x04001000, 0x03000000, 16, kWord, Pc::kArmIwram},
      {"open bus over the code at the PC (its halves swap)", 0x04001000, 0x03007DFA, 16, kInc,
       Pc::kArmIwram},
      {"a decrementing source falls into region 1 (open bus)", 0x02000008, 0x03000000, 16,
       SourceControl(1), Pc::kArmIwram},
      {"a write-only register, fixed", 0x04000010, 0x03000100, 8, SourceControl(2), Pc::kRom},
      {"a readable register, fixed", 0x04000130, 0x03000100, 8, SourceControl(2), Pc::kRom},
      {"the registers, stepping", 0x04000000, 0x03000100, 0x58, kInc, Pc::kArmIwram},
      {"into the scroll registers", 0x02000000, 0x04000010, 8, kInc, Pc::kRom},
      {"zero fill below work RAM", 0x01000000, 0x02000000, 16, kInc | kWord, Pc::kRom},
      {"zero fill into I/O and past it", 0x00000000, 0x040003F0, 16, kInc, Pc::kRom},
      {"BIOS memory, read from the BIOS, wraps", 0x00003FF0, 0x02000000, 16, kInc, Pc::kBios},
      {"into save memory at an odd address", 0x02000000, 0x0E000101, 16, kInc, Pc::kRom},
      {"save memory into IWRAM", 0x0E000200, 0x03000000, 16, kWord, Pc::kRom},
      {"into ROM (dropped)", 0x02000000, 0x08000000, 16, kInc, Pc::kRom},
  };
  const Memories start = Memories::Take();
  for (const Case& c : cases) {
    switch (c.pc) {
      case Pc::kRom: JumpArm(0x08000000); break;
      case Pc::kArmIwram: PointPcAtOpenBusWord(); break;
      case Pc::kThumbIwram:
        PutHalves(0x03007E00, {0x1357, 0x2468});
        ArmState = 0;
        ArmRegs[15] = 0x03007E04;
        break;
      case Pc::kBios: JumpArm(0x00000100); break;
    }
    start.Put();
    Program(3, c.source, c.dest, c.count, c.control);  // the registers as the transfer leaves them
    TransferByTheRules(c.source, c.dest, c.count, c.control);
    const Memories expected = Memories::Take();
    start.Put();
    Program(3, c.source, c.dest, c.count, kEnable | c.control);
    EXPECT_TRUE(Memories::Take() == expected) << c.fault;
    ArmState = 1;
  }
  delete bus::FlashChip;
  bus::FlashChip = nullptr;
  bus::SaveType = bus::kSaveNone;
}

// A program that re-arms transfers faster than their stall drains: the owed cycles saturate
// instead of overflowing.
TEST_F(Dma, EndlessStallSaturates) {
  for (int i = 0; i < 40; ++i) Program(3, 0x01000000, 0x01000000, 0, kEnable);
  EXPECT_EQ(StallCycles, 40 * 0x20000);
  for (int i = 0; i < 20000; ++i) bus::WriteMem16(Base(3) + 10, kEnable);
  EXPECT_EQ(StallCycles, 1 << 30);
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
