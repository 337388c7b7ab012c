// The cartridge save chips through the bus: EEPROM serial requests carried by (emulated)
// DMA lengths and what makes its save out of date, SRAM / Flash kind decision, the Flash command
// protocol with bank switching, and the automatic size test.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "TestMachine.h"
#include "bus/GBAcore.h"
#include "bus/SaveChips.h"

using namespace bus;

// Drives the save chips through bus accesses at 0x0D000000 (EEPROM) and 0x0E000000 (SRAM and
// Flash), then checks the bytes read back and the chips' own fields. ReadBlock sends a request
// with DmaWriteBits and collects the answer with DmaReadBits, while FlashProgram and
// FlashSelectBank put their operand byte after FlashCommand. The tests share the global chips,
// DmaActiveCount and SaveType, so SetUp builds new chips and TearDown puts the globals back.
class SaveChip : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    MakeChips(0);
  }
  void TearDown() override {
    FreeChips();
    DmaActiveCount = 0;
    SaveType = kSaveNone;
    MachineTest::TearDown();
  }
  // May be called again in the middle of a test, since it frees the old pair first. The region
  // table must be rebuilt after the new chips exist, because its entries for the save area point
  // into FlashChip->Data.
  static void MakeChips(int32_t flash_setting) {
    FreeChips();
    EepromChip = new BackupEeprom(&DmaActiveCount);
    FlashChip = new BackupFlash(flash_setting);
    BuildMemoryRegionTable();
  }
  static void FreeChips() {
    delete EepromChip;
    delete FlashChip;
    // Cleared so that a second call deletes null, which does nothing, instead of freeing the same
    // chip twice.
    EepromChip = nullptr;
    FlashChip = nullptr;
  }

  // --- EEPROM: one DMA transfer of halfword units, as a game sends it ---
  static void DmaWriteBits(const std::vector<int>& bits) {
    // The chip tells 6-bit from 14-bit addressing by this length, so it is set before the first
    // unit and stays at the full total throughout. Back at 0, later stores count as CPU stores,
    // which the EEPROM ignores.
    DmaActiveCount = static_cast<uint32_t>(bits.size());
    for (int b : bits) WriteMem16(0x0D000000, b);
    DmaActiveCount = 0;
  }
  static std::vector<int> DmaReadBits(uint32_t n) {
    std::vector<int> bits;
    DmaActiveCount = n;
    for (uint32_t i = 0; i < n; ++i) bits.push_back(static_cast<int>(ReadMem16(0x0D000000)));
    DmaActiveCount = 0;
    return bits;
  }
  // Sends the highest bit first: value 5 with width 6 becomes 0, 0, 0, 1, 0, 1.
  static void AppendBits(std::vector<int>& bits, uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) bits.push_back(static_cast<int>((value >> i) & 1));
  }
  // Start bits 1, 1, then the address and a closing 0: 2 + 6 + 1 = 9 units, or 2 + 14 + 1 = 17.
  static std::vector<int> ReadRequest(uint32_t block, int width) {
    std::vector<int> bits{1, 1};
    AppendBits(bits, block, width);
    bits.push_back(0);
    return bits;
  }
  // Differs from a read in its second bit and its 64 data bits: 2 + 6 + 64 + 1 = 73 units, or 81
  // with a 14-bit address.
  static std::vector<int> WriteRequest(uint32_t block, int width, uint64_t data) {
    std::vector<int> bits{1, 0};
    AppendBits(bits, block, width);
    AppendBits(bits, data, 64);
    bits.push_back(0);
    return bits;
  }
  // The 64 data bits of a 68-unit read, after checking its 4 dummy bits.
  static uint64_t ReadBlock(uint32_t block, int width) {
    DmaWriteBits(ReadRequest(block, width));
    const std::vector<int> bits = DmaReadBits(68);
    uint64_t value = 0;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(bits[i], 0) << "dummy bit " << i;
    // The shift binds tighter than the OR, so each new bit enters at the bottom and the first one
    // received ends up as bit 63.
    for (int i = 4; i < 68; ++i) value = value << 1 | static_cast<uint64_t>(bits[i]);
    return value;
  }

  // --- Flash: a command after the two unlock writes ---
  static void FlashCommand(uint8_t command) {
    // On an undecided chip this first store at 0x5555 is also what makes it Flash rather than
    // SRAM.
    WriteMem8(0x0E005555, 0xAA);
    WriteMem8(0x0E002AAA, 0x55);
    WriteMem8(0x0E005555, command);
  }
  static void FlashProgram(uint32_t address, uint8_t value) {
    FlashCommand(0xA0);
    WriteMem8(address, value);
  }
  static void FlashSelectBank(uint8_t bank) {
    FlashCommand(0xB0);
    WriteMem8(0x0E000000, bank);
  }
};

// --- EEPROM ---

TEST_F(SaveChip, EepromSixBitWriteAndReadRoundTrip) {
  const uint64_t pattern = 0x0123456789ABCDEFull;
  DmaWriteBits(WriteRequest(5, 6, pattern));  // 73 units
  EXPECT_EQ(EepromChip->State, BackupEeprom::kIdle);
  EXPECT_EQ(EepromChip->Size, kEepromSmallSize);
  EXPECT_TRUE(EepromChip->Used);
  const uint8_t expected[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  // Block 5 starts at byte 5 * 8 = 40, and the first data bit sent becomes the top bit of that
  // byte.
  EXPECT_EQ(std::memcmp(EepromChip->Data + 40, expected, 8), 0);
  EXPECT_EQ(ReadBlock(5, 6), pattern);  // 9-unit request, then 68 units
  EXPECT_EQ(EepromChip->Data[48], 0xFF) << "neighbouring block untouched";
}

TEST_F(SaveChip, EepromFourteenBitReadOfTheLastBlock) {
  // Block 0x3FF starts at 0x3FF * 8 = 0x1FF8, the last 8 bytes of the 8 KB.
  for (int i = 0; i < 8; ++i) EepromChip->Data[0x1FF8 + i] = static_cast<uint8_t>(0xA0 + i);
  EXPECT_EQ(ReadBlock(0x3FF, 14), 0xA0A1A2A3A4A5A6A7ull);  // 17-unit request
  EXPECT_EQ(EepromChip->Size, kEepromDataSize);
}

TEST_F(SaveChip, EepromFourteenBitAddressWrapsToTheBlocksThatExist) {
  // Block 0x2C05 has no storage: it must land inside Data (at block 5), not past its end.
  DmaWriteBits(WriteRequest(0x2C05, 14, 0x1122334455667788ull));  // 81 units
  // Only the low 10 bits of the address count: 0x2C05 & 0x3FF = 5, so the data starts at byte 40.
  // 0x3C05 below reduces to the same block.
  EXPECT_EQ(EepromChip->Data[40], 0x11);
  EXPECT_EQ(EepromChip->Data[47], 0x88);
  EXPECT_EQ(ReadBlock(0x3C05, 14), 0x1122334455667788ull);
}

TEST_F(SaveChip, EepromNewChipReadsOnesAndIdleReadsReady) {
  EXPECT_EQ(ReadBlock(0, 6), ~0ull);
  EXPECT_EQ(ReadMem16(0x0D000000), 1u) << "idle: ready for the next request";
  EXPECT_EQ(ReadMem32(0x0DFFFF00), 1u);
}

TEST_F(SaveChip, EepromMarksTheSaveDirtyOnlyByAWriteThatAltersABlock) {
  BackupDirty.store(0);
  ReadBlock(3, 6);
  EXPECT_EQ(BackupDirty.load(), 0u) << "a read request changes nothing";
  // A new chip holds 0xFF everywhere, so writing 64 ones is a complete write request that alters
  // no byte.
  DmaWriteBits(WriteRequest(3, 6, ~0ull));
  EXPECT_EQ(BackupDirty.load(), 0u) << "the block already held these bytes";
  DmaWriteBits(WriteRequest(3, 6, 0x42));
  EXPECT_EQ(BackupDirty.load(), 1u);
  ResetMachine();
  EXPECT_EQ(BackupDirty.load(), 1u) << "a reset does not save the block";
}

TEST_F(SaveChip, EepromIgnoresCpuStoresOutsideDma) {
  for (int b : WriteRequest(5, 6, 0)) WriteMem16(0x0D000000, b);  // DmaActiveCount is 0
  EXPECT_EQ(EepromChip->State, BackupEeprom::kIdle);
  EXPECT_FALSE(EepromChip->Used);
  EXPECT_EQ(EepromChip->Data[40], 0xFF);
}

TEST_F(SaveChip, EepromWriteDuringReadAbandonsIt) {
  DmaWriteBits(ReadRequest(1, 6));
  DmaWriteBits({1});
  EXPECT_EQ(EepromChip->State, BackupEeprom::kIdle);
  // A read still in progress would start with a 0 dummy bit, so the 1 shows the chip is idle
  // again.
  EXPECT_EQ(ReadMem16(0x0D000000), 1u);
}

TEST_F(SaveChip, EepromAnySequenceOfTransferLengthsStaysInBounds) {
  // An address phase begun under a 14-bit length and finished under a 6-bit one used to
  // count past its end bit and shift into bytes beyond Buffer.
  DmaActiveCount = 81;
  // Two start bits and eight address bits, which is still short of a 14-bit address. A length of
  // 73 means 6 address bits, so the count is already past that end when the next unit arrives.
  for (int i = 0; i < 10; ++i) WriteMem16(0x0D000000, 1);
  DmaActiveCount = 73;
  WriteMem16(0x0D000000, 0);
  EXPECT_NE(EepromChip->State, BackupEeprom::kAddress) << "the phase ended at bit 9 or later";

  // Random lengths, bits and directions: the indexes never leave their arrays (ASan would
  // also catch a stray access).
  std::mt19937 rng(12345);
  const uint32_t lengths[] = {1, 2, 8, 9, 16, 17, 64, 68, 73, 80, 81, 82, 200};
  // The chip is not reset between rounds, so a phase left open by one length carries on under
  // another. The fixed seed makes a failing round repeatable.
  for (int round = 0; round < 4000; ++round) {
    const uint32_t n = lengths[rng() % std::size(lengths)];
    DmaActiveCount = n;
    const bool write = rng() & 1;
    for (uint32_t i = 0; i < n; ++i) {
      if (write) {
        WriteMem16(0x0D000000, rng() & 1);
      } else {
        const uint32_t bit = ReadMem16(0x0D000000);
        ASSERT_LE(bit, 1u);
      }
      ASSERT_LT(EepromChip->ByteIndex, sizeof EepromChip->Buffer) << "round " << round;
      ASSERT_LT(EepromChip->BlockAddress, kEepromDataSize / 8) << "round " << round;
      ASSERT_LE(EepromChip->BitCount, 65u) << "round " << round;
    }
  }
  DmaActiveCount = 0;
}

TEST_F(SaveChip, EepromResetKeepsDataAndTheLargeSize) {
  // Block 0x200 lies at 0x200 * 8 = 0x1000, beyond what a 512-byte chip holds.
  DmaWriteBits(WriteRequest(0x200, 14, 0x55AA55AA55AA55AAull));
  ASSERT_EQ(EepromChip->Size, kEepromDataSize);
  EepromChip->Reset();
  EXPECT_FALSE(EepromChip->Used);
  EXPECT_EQ(EepromChip->State, BackupEeprom::kIdle);
  EXPECT_EQ(EepromChip->Size, kEepromDataSize) << "a reset must not shrink an 8 KB save";
  EXPECT_EQ(EepromChip->Data[0x1000], 0x55);
}

// --- SRAM / Flash kind ---

TEST_F(SaveChip, FreshSaveAreaReadsErasedAtEveryWidth) {
  EXPECT_EQ(ReadMem8(0x0E000000), 0xFFu);
  EXPECT_EQ(ReadMem16(0x0E001234), 0xFFFFu);
  EXPECT_EQ(ReadMem32(0x0E00FFFC), 0xFFFFFFFFu);
  DecideSaveType();
  EXPECT_EQ(SaveType, kSaveNone) << "reads decide nothing";
}

TEST_F(SaveChip, FirstWriteDecidesSramOrFlash) {
  struct Case {
    uint32_t first_address;
    uint32_t type;
    uint32_t save_type;
  } cases[] = {
      {0x0E005555, BackupFlash::kFlash, kSaveFlash},
      {0x0E000000, BackupFlash::kSram, kSaveSram},
      {0x0E015555, BackupFlash::kSram, kSaveSram},  // a mirror of 5555 is an SRAM store
  };
  // The first write settles the kind for a chip's lifetime until a reset, so each case needs a new
  // chip and a cleared SaveType.
  for (const Case& c : cases) {
    MakeChips(0);
    SaveType = kSaveNone;
    WriteMem8(c.first_address, 0xAA);
    EXPECT_EQ(FlashChip->Type, c.type) << std::hex << c.first_address;
    DecideSaveType();
    EXPECT_EQ(SaveType, c.save_type) << std::hex << c.first_address;
  }
  // SRAM: later writes to the command addresses are plain stores.
  WriteMem8(0x0E005555, 0x90);
  EXPECT_EQ(ReadMem8(0x0E005555), 0x90u);
}

TEST_F(SaveChip, EepromUseWinsAndBlocksSaveAreaWrites) {
  // A read request alone is enough to mark the EEPROM as used.
  DmaWriteBits(ReadRequest(0, 6));
  WriteMem8(0x0E000000, 0x12);
  EXPECT_EQ(FlashChip->Type, BackupFlash::kUndecided) << "the bus drops the write";
  DecideSaveType();
  EXPECT_EQ(SaveType, kSaveEeprom);
}

// Loads and stores of every width as the public save test ROMs check them (sram, flash64).
TEST_F(SaveChip, SaveAreaMirrorsAndWidthsForSramAndFlash) {
  for (bool flash : {false, true}) {
    MakeChips(0);
    auto store8 = [&](uint32_t a, uint8_t v) {
      if (flash) FlashCommand(0xA0);
      WriteMem8(a, v);
    };
    if (!flash) WriteMem8(0x0E000000, 0xFF);  // decides SRAM
    store8(0x0E000020, 1);
    EXPECT_EQ(ReadMem8(0x0E010020), 1u) << "64 KB mirror, flash " << flash;
    // Wider loads repeat the one addressed byte, so 0x01 reads as 0x0101 and 0x01010101.
    EXPECT_EQ(ReadMem16(0x0E000020), 0x0101u) << "flash " << flash;
    EXPECT_EQ(ReadMem32(0x0E000020), 0x01010101u) << "flash " << flash;
    if (flash) FlashCommand(0xA0);
    // In little-endian order 0xAABB has 0xBB as byte 0 and 0xAA as byte 1; the odd address picks
    // byte 1, and 0x40 keeps its 0xFF.
    WriteMem16(0x0E000041, 0xAABB);  // a halfword stores the byte its address selects
    EXPECT_EQ(ReadMem8(0x0E000041), 0xAAu) << "flash " << flash;
    EXPECT_EQ(ReadMem8(0x0E000040), 0xFFu) << "flash " << flash;
    if (flash) FlashCommand(0xA0);
    // 0x62 & 3 = 2, and byte 2 of 0xAABBCCDD is 0xBB.
    WriteMem32(0x0E000062, 0xAABBCCDD);
    EXPECT_EQ(ReadMem8(0x0E000062), 0xBBu) << "flash " << flash;
    EXPECT_EQ(ReadMem8(0x0E000063), 0xFFu) << "flash " << flash;
  }
}

// --- Flash commands ---

TEST_F(SaveChip, FlashIdentificationBySize) {
  struct Case {
    int32_t setting;
    uint32_t maker, device, size;
  } cases[] = {
      {0, 0xC2, 0x09, 0x20000},       {0x10000, 0x32, 0x1B, 0x10000},
      {0x20000, 0xC2, 0x09, 0x20000}, {0x40000, 0xC2, 0x09, 0x40000},
      {-5, 0x32, 0x1B, 0x10000},
  };
  // Setting 0 starts as a 128 KB chip, and the unsupported -5 falls back to 64 KB. The 256 KB
  // setting reports the same identifiers as 128 KB.
  for (const Case& c : cases) {
    MakeChips(c.setting);
    EXPECT_EQ(FlashChip->Size, c.size) << c.setting;
    FlashCommand(0x90);
    EXPECT_EQ(ReadMem8(0x0E000000), c.maker) << c.setting;
    EXPECT_EQ(ReadMem8(0x0E000001), c.device) << c.setting;
    // Leaving identification mode takes this single write, without the unlock pair.
    WriteMem8(0x0E005555, 0xF0);
    EXPECT_EQ(ReadMem8(0x0E000000), 0xFFu) << "memory again, setting " << c.setting;
  }
}

TEST_F(SaveChip, FlashProgramAndSectorErase) {
  // Fills one byte beyond each end of the sector as well, so an erase that reaches too far would
  // show as 0xFF there.
  for (uint32_t a = 0x2FFF; a <= 0x4000; ++a) FlashProgram(0x0E000000 + a, 0x00);
  FlashProgram(0x0E000010, 0x42);
  EXPECT_EQ(ReadMem8(0x0E000010), 0x42u);
  // An erase needs a second unlock after 0x80. It is written out here because the final 0x30 goes
  // to an address inside the sector, while FlashCommand sends its command to 0x5555.
  FlashCommand(0x80);
  WriteMem8(0x0E005555, 0xAA);
  WriteMem8(0x0E002AAA, 0x55);
  WriteMem8(0x0E003123, 0x30);  // sector 0x3000-0x3FFF
  EXPECT_EQ(ReadMem8(0x0E003000), 0xFFu) << "status read ends the erase";
  EXPECT_EQ(FlashChip->Mode, BackupFlash::kModeMemory);
  // The same address is read twice on purpose: the first read returned the status and switched the
  // chip back to memory mode, and only this one sees the stored byte.
  EXPECT_EQ(ReadMem8(0x0E003000), 0xFFu) << "erased byte";
  EXPECT_EQ(ReadMem8(0x0E003FFF), 0xFFu);
  EXPECT_EQ(ReadMem8(0x0E002FFF), 0x00u) << "below the sector";
  EXPECT_EQ(ReadMem8(0x0E004000), 0x00u) << "above the sector";
  EXPECT_EQ(ReadMem8(0x0E000010), 0x42u);
}

TEST_F(SaveChip, FlashChipEraseClearsEveryBank) {
  FlashProgram(0x0E000000, 0x00);
  FlashSelectBank(1);
  FlashProgram(0x0E00FFFF, 0x00);
  FlashCommand(0x80);
  FlashCommand(0x10);
  EXPECT_EQ(ReadMem8(0x0E000000), 0xFFu);  // status
  // Checked in Data directly, since the bus shows one bank at a time and bank 1 is selected.
  EXPECT_EQ(FlashChip->Data[0], 0xFF);
  EXPECT_EQ(FlashChip->Data[0x1FFFF], 0xFF);
}

TEST_F(SaveChip, FlashBankSwitchOnTheLargeChip) {
  FlashProgram(0x0E000100, 1);
  FlashSelectBank(1);
  EXPECT_EQ(FlashChip->Bank, 1u);
  EXPECT_EQ(ReadMem8(0x0E000100), 0xFFu) << "bank 1 is separate memory";
  FlashProgram(0x0E000100, 2);
  // Bank 1 starts at 0x10000, so offset 0x100 is stored at 0x10100.
  EXPECT_EQ(FlashChip->Data[0x10100], 2);
  EXPECT_TRUE(FlashChip->UpperBankWritten);
  FlashSelectBank(0);
  EXPECT_EQ(ReadMem8(0x0E000100), 1u);

  // A 64 KB chip has no bank register: the command is refused and bank 0 stays.
  MakeChips(0x10000);
  FlashSelectBank(1);
  EXPECT_EQ(FlashChip->Bank, 0u);
  FlashProgram(0x0E015555, 7);  // a mirror: offset 0x5555
  EXPECT_EQ(FlashChip->Data[0x5555], 7);
}

TEST_F(SaveChip, FlashResetReturnsToBankZeroAndUndecided) {
  FlashSelectBank(1);
  FlashCommand(0x90);
  FlashChip->Reset();
  EXPECT_EQ(FlashChip->Bank, 0u);
  EXPECT_EQ(FlashChip->Mode, BackupFlash::kModeMemory);
  EXPECT_EQ(FlashChip->Type, BackupFlash::kUndecided);
}

TEST_F(SaveChip, AutomaticSizeFollowsUseOfTheUpperBank) {
  FlashProgram(0x0E000000, 0x11);
  EXPECT_EQ(FlashChip->SaveImageSize(), 0x10000u);
  EXPECT_EQ(FlashChip->Size, 0x20000u) << "the running game keeps its 128 KB chip";
  FlashSelectBank(1);
  // 0xFF equals the erased value, so the contents could not reveal this write; the size has to
  // follow the fact that bank 1 was written.
  FlashProgram(0x0E000000, 0xFF);  // even a byte stored as 0xFF counts as use
  EXPECT_EQ(FlashChip->SaveImageSize(), 0x20000u);
  EXPECT_EQ(FlashChip->ConfiguredSize, 0x20000);

  MakeChips(0);
  // The identifiers change along with the size, so a game that asks the chip gets those of a 64 KB
  // part.
  FlashChip->ShrinkIfUpperBankUnused();
  EXPECT_EQ(FlashChip->Size, 0x10000u);
  EXPECT_EQ(FlashChip->DeviceId, 0x1Bu);
  EXPECT_EQ(FlashChip->MakerId, 0x32u);
  MakeChips(0x20000);  // a configured size is never revised
  EXPECT_EQ(FlashChip->SaveImageSize(), 0x20000u);
}

TEST_F(SaveChip, RegionTableFetchesFromTheSaveMemory) {
  WriteMem8(0x0E000004, 0x5A);  // SRAM
  // 0x0E010004 is offset 0x10004, which wraps at 64 KB to 4; the address returned points into the
  // chip's own memory.
  EXPECT_EQ(HostAddress(0x0E010004), FlashChip->Data + 4);
  EXPECT_EQ(*HostAddress(0x0E000004), 0x5A);
}
