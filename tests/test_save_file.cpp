// .sav files: the name (the ROM's own, the title-named file of older versions as fallback),
// the raw format routed by size, the automatic Flash size across save and load, the safe
// replacement (exclusive temporary file, links followed to their file, permissions kept,
// nothing shrunk, BackupDirty kept and one warning on failure), and the cartridge header.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "TestMachine.h"
#include "bus/Cartridge.h"
#include "bus/GBAcore.h"
#include "bus/SaveChips.h"
#include "host/Machine.h"

using namespace bus;
namespace fs = std::filesystem;

namespace {

// The warnings of the save files, as the host's handler receives them.
std::vector<std::string> Warnings;
void CollectWarning(const std::string& line) { Warnings.push_back(line); }

// Names in the folder, links and dotfiles included.
std::set<std::string> Listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    names.insert(e.path().filename().string());
  }
  return names;
}

struct stat Status(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  return v;
}

class SaveFile : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    BiosFileLoaded = 0;
    host::InitMachine();
    Warnings.clear();
    SetSaveWarningHandler(CollectWarning);
  }
  void TearDown() override {
    BackupDirty.store(0);
    host::CloseRom();
    SetSaveDirectory({});
    SetSaveWarningHandler(nullptr);
    TempFolderTest::TearDown();
  }
  // A small ROM whose header carries `title`, loaded, reset and its save read by the host.
  void Boot(const std::string& file_name, const char* title, int32_t flash = 0) {
    std::vector<uint8_t> rom(0x200, 0);
    std::memcpy(rom.data() + 0xA0, title, std::min<size_t>(std::strlen(title), 12));
    rom_path_ = WriteFile(file_name, rom);
    std::string error;
    ASSERT_TRUE(host::LoadRom(rom_path_, {{}, flash}, &error)) << error;
  }
  // What the scheduler does at V-blank.
  static void VBlankSave() {
    if (BackupDirty.exchange(0)) SaveBackupForRom();
  }
  static void SramStore(uint32_t offset, uint8_t value) { WriteMem8(0x0E000000 + offset, value); }
  static void FlashProgram(uint32_t offset, uint8_t value) {
    WriteMem8(0x0E005555, 0xAA);
    WriteMem8(0x0E002AAA, 0x55);
    WriteMem8(0x0E005555, 0xA0);
    WriteMem8(0x0E000000 + offset, value);
  }
  static void FlashSelectBank(uint8_t bank) {
    WriteMem8(0x0E005555, 0xAA);
    WriteMem8(0x0E002AAA, 0x55);
    WriteMem8(0x0E005555, 0xB0);
    WriteMem8(0x0E000000, bank);
  }
  // EEPROM requests as DMA delivers them: a write of one block (73 or 81 units), a read
  // request (9 or 17 units) and the 68 units that read the block back.
  static void DmaBits(const std::vector<int>& bits) {
    DmaActiveCount = static_cast<uint32_t>(bits.size());
    for (int b : bits) WriteMem16(0x0D000000, b);
    DmaActiveCount = 0;
  }
  static std::vector<int> Request(int kind, uint32_t block, int width) {
    std::vector<int> bits{1, kind};
    for (int i = width - 1; i >= 0; --i) bits.push_back((block >> i) & 1);
    return bits;
  }
  static void EepromWrite(uint32_t block, uint8_t fill, int width = 14) {
    std::vector<int> bits = Request(0, block, width);
    for (int i = 0; i < 64; ++i) bits.push_back((fill >> (7 - i % 8)) & 1);
    bits.push_back(0);
    DmaBits(bits);
  }
  static void EepromRead(uint32_t block, int width) {
    std::vector<int> bits = Request(1, block, width);
    bits.push_back(0);
    DmaBits(bits);
    DmaActiveCount = 68;
    for (int i = 0; i < 68; ++i) ReadMem16(0x0D000000);
    DmaActiveCount = 0;
  }
  fs::path rom_path_;
};

}  // namespace

TEST_F(SaveFile, NameIsTheRomNameWithSav) {
  Boot("My Game.v2.gba", "TITLE");
  EXPECT_EQ(SaveFilePath(), dir_ / "My Game.v2.sav");
  SetSaveDirectory(dir_ / "saves");
  EXPECT_EQ(SaveFilePath(), dir_ / "saves" / "My Game.v2.sav");
  EXPECT_EQ(LegacySaveFilePath(), dir_ / "TITLE.sav") << "the old name stays in the ROM's folder";
}

TEST_F(SaveFile, LegacyNameUsesTheSanitisedTitle) {
  struct Case {
    const char* title;
    const char* file;
  } cases[] = {
      {"POKEMON", "POKEMON.sav"}, {"A/B\\C:D*E?", "A_B_C_D_E_.sav"},
      {"\"<>|", "____.sav"},      {"TAB\tX", "TAB_X.sav"},
      {"", "default.sav"},        {"TWELVECHARSX", "TWELVECHARSX.sav"},
  };
  for (const Case& c : cases) {
    Boot("rom.gba", c.title);
    EXPECT_EQ(LegacySaveFilePath(), dir_ / c.file) << c.title;
  }
}

TEST_F(SaveFile, LegacyFileIsReadWhenTheRomNamedOneIsMissing) {
  const std::vector<uint8_t> old_save = Pattern(0x10000, 1);
  WriteFile("ZELDA.sav", old_save);
  Boot("zelda.gba", "ZELDA");
  EXPECT_EQ(std::memcmp(FlashChip->Data, old_save.data(), old_save.size()), 0);

  SramStore(0x10, 0x99);
  VBlankSave();
  const std::vector<uint8_t> written = ReadFileBytes(dir_ / "zelda.sav");
  ASSERT_EQ(written.size(), 0x10000u);
  EXPECT_EQ(written[0x10], 0x99);
  EXPECT_EQ(written[0x11], old_save[0x11]);
  EXPECT_EQ(ReadFileBytes(dir_ / "ZELDA.sav"), old_save) << "the old file is left as it was";

  // With both present the ROM-named file wins.
  Boot("zelda.gba", "ZELDA");
  EXPECT_EQ(FlashChip->Data[0x10], 0x99);
}

TEST_F(SaveFile, EachKindRoundTripsThroughItsFile) {
  struct Case {
    const char* what;
    void (*play)();
    size_t file_size;
    uint32_t save_type;
  } cases[] = {
      {"EEPROM 8 KB", [] { EepromWrite(0x3FF, 0x5A); }, 8192, kSaveEeprom},
      {"SRAM", [] { SramStore(0x7FFF, 0x33); }, 0x10000, kSaveSram},
      {"Flash bank 0", [] { FlashProgram(0xFFFF, 0x44); }, 0x10000, kSaveFlash},
      {"Flash bank 1",
       [] {
         FlashSelectBank(1);
         FlashProgram(0x1234, 0x55);
       },
       0x20000, kSaveFlash},
  };
  for (const Case& c : cases) {
    fs::remove(dir_ / "rom.sav");
    Boot("rom.gba", "ROUNDTRIP");
    c.play();
    EXPECT_EQ(BackupDirty.load(), 1u) << c.what;
    VBlankSave();
    EXPECT_EQ(SaveType, c.save_type) << c.what;
    const std::vector<uint8_t> file = ReadFileBytes(dir_ / "rom.sav");
    ASSERT_EQ(file.size(), c.file_size) << c.what;
    EXPECT_EQ(Listing(dir_), (std::set<std::string>{"rom.gba", "rom.sav"})) << c.what;

    Boot("rom.gba", "ROUNDTRIP");  // a fresh load reads it back
    const uint8_t* data = c.save_type == kSaveEeprom ? EepromChip->Data : FlashChip->Data;
    EXPECT_EQ(std::memcmp(data, file.data(), file.size()), 0) << c.what;
  }
}

TEST_F(SaveFile, NothingWrittenWhileNoSaveKindIsKnown) {
  Boot("rom.gba", "NOSAVE");
  BackupDirty.store(1);
  VBlankSave();
  EXPECT_FALSE(fs::exists(dir_ / "rom.sav"));
  EXPECT_TRUE(WriteSaveFile(dir_ / "rom.sav"));
  EXPECT_FALSE(fs::exists(dir_ / "rom.sav"));
}

TEST_F(SaveFile, FileSizeRoutesTheRead) {
  Boot("rom.gba", "ROUTE");
  struct Case {
    size_t size;
    bool eeprom;
    bool complete;
  } cases[] = {{512, true, true},
               {8192, true, true},
               {0x20000, false, true},
               {0x10000, false, true},
               {0x8000, false, false}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = Pattern(c.size, static_cast<uint8_t>(c.size >> 9));
    WriteFile("in.sav", bytes);
    EXPECT_EQ(ReadSaveFile(dir_ / "in.sav"), c.complete) << c.size;
    const uint8_t* data = c.eeprom ? EepromChip->Data : FlashChip->Data;
    EXPECT_EQ(std::memcmp(data, bytes.data(), c.size), 0) << c.size;
  }
  EXPECT_EQ(EepromChip->Size, kEepromSmallSize) << "the EEPROM size comes from the game";
}

TEST_F(SaveFile, AutomaticFlashSizeAcrossSaveAndLoad) {
  // A game that only uses bank 0 saves 64 KB; the next load makes it a 64 KB chip.
  Boot("rom.gba", "SIZE");
  FlashProgram(0x20, 1);
  VBlankSave();
  ASSERT_EQ(fs::file_size(dir_ / "rom.sav"), 0x10000u);
  Boot("rom.gba", "SIZE");
  EXPECT_EQ(FlashChip->Size, 0x10000u);
  EXPECT_EQ(FlashChip->MakerId, 0x32u);
  EXPECT_EQ(FlashChip->DeviceId, 0x1Bu);

  // A 128 KB save stays 128 KB even when this run writes only bank 0.
  WriteFile("rom.sav", Pattern(0x20000, 9));
  Boot("rom.gba", "SIZE");
  FlashProgram(0x20, 2);
  VBlankSave();
  const std::vector<uint8_t> file = ReadFileBytes(dir_ / "rom.sav");
  ASSERT_EQ(file.size(), 0x20000u);
  EXPECT_EQ(file[0x1FFFF], Pattern(0x20000, 9)[0x1FFFF]);

  // A 32 KB SRAM file fills the first 32 KB; the next save writes 64 KB.
  WriteFile("rom.sav", Pattern(0x8000, 4));
  Boot("rom.gba", "SIZE");
  SramStore(0, 0x77);
  VBlankSave();
  EXPECT_EQ(fs::file_size(dir_ / "rom.sav"), 0x10000u);
}

TEST_F(SaveFile, FailedWriteKeepsTheOldFileAndTheDirtyFlag) {
  const std::vector<uint8_t> old_save = Pattern(0x10000, 5);
  WriteFile("rom.sav", old_save);
  Boot("rom.gba", "ATOMIC");
  SramStore(0, 0xEE);

  // The disk fills half-way through the new file: writes past 32 KB fail.
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const struct rlimit small = {0x8000, saved.rlim_max};
  auto* const old_handler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  VBlankSave();
  VBlankSave();  // the retry fails again, but is not reported twice
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);

  EXPECT_EQ(ReadFileBytes(dir_ / "rom.sav"), old_save);
  EXPECT_EQ(Listing(dir_), (std::set<std::string>{"rom.gba", "rom.sav"})) << "no file left over";
  EXPECT_EQ(BackupDirty.load(), 1u) << "the save is retried at the next V-blank";
  ASSERT_EQ(Warnings.size(), 1u);
  EXPECT_EQ(Warnings[0].rfind("cannot write save file " + (dir_ / "rom.sav").string() + ": ", 0),
            0u)
      << Warnings[0];

  VBlankSave();
  EXPECT_EQ(ReadFileBytes(dir_ / "rom.sav")[0], 0xEE);
  EXPECT_EQ(BackupDirty.load(), 0u);

  // A save folder that cannot exist (a file is in the way) fails the same way.
  WriteFile("blocker", std::vector<uint8_t>{1});
  SetSaveDirectory(dir_ / "blocker" / "saves");
  SramStore(1, 0xEF);
  VBlankSave();
  EXPECT_EQ(BackupDirty.load(), 1u);
}

TEST_F(SaveFile, TemporaryNameCannotBeTurnedIntoALink) {
  // Anyone who may create files in the save folder plants links where a temporary file
  // could go; the save must never write through them.
  const std::vector<uint8_t> victim = {'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'};
  WriteFile("victim", victim);
  Boot("rom.gba", "LINKS");
  for (const char* name : {"rom.sav.tmp", ".rom.sav.tmp", "rom.tmp"}) {
    fs::create_symlink(dir_ / "victim", dir_ / name);
  }
  const std::set<std::string> before = Listing(dir_);
  SramStore(0, 0x5A);
  VBlankSave();
  ASSERT_EQ(BackupDirty.load(), 0u) << (Warnings.empty() ? "" : Warnings[0]);
  EXPECT_EQ(ReadFileBytes(dir_ / "victim"), victim);
  EXPECT_EQ(ReadFileBytes(dir_ / "rom.sav")[0], 0x5A);
  std::set<std::string> after = before;
  after.insert("rom.sav");
  EXPECT_EQ(Listing(dir_), after) << "the links stay, no temporary file is left";
  EXPECT_TRUE(fs::is_symlink(dir_ / "rom.sav.tmp"));
}

TEST_F(SaveFile, LongRomNameStillSaves) {
  // 251 bytes of stem: the longest whose .gba name and .sav name both fit in a file name.
  const std::string stem(251, 's');
  Boot(stem + ".gba", "LONG");
  SramStore(0, 0x61);
  VBlankSave();
  EXPECT_EQ(BackupDirty.load(), 0u) << (Warnings.empty() ? "" : Warnings[0]);
  EXPECT_EQ(ReadFileBytes(dir_ / (stem + ".sav")).size(), 0x10000u);
}

TEST_F(SaveFile, EepromRunThatOnlyReadsLeavesTheFile) {
  // An 8 KB save used by a game with 6-bit addresses (a 512-byte chip).
  const std::vector<uint8_t> old_save = Pattern(8192, 3);
  WriteFile("rom.sav", old_save);
  Boot("rom.gba", "EEREAD");
  const ino_t inode = Status(dir_ / "rom.sav").st_ino;
  EepromRead(2, 6);
  EXPECT_EQ(BackupDirty.load(), 0u) << "a read request leaves the save as it was";
  VBlankSave();
  host::CloseRom();
  EXPECT_EQ(Status(dir_ / "rom.sav").st_ino, inode) << "the file was not replaced";
  EXPECT_EQ(ReadFileBytes(dir_ / "rom.sav"), old_save);

  // A write that changes a block saves all 8 KB; writing the same bytes again saves nothing.
  Boot("rom.gba", "EEREAD");
  EepromWrite(0, 0xFF, 6);
  std::vector<uint8_t> expected = old_save;
  std::fill(expected.begin(), expected.begin() + 8, 0xFF);
  VBlankSave();
  EXPECT_EQ(ReadFileBytes(dir_ / "rom.sav"), expected) << "8 KB kept, the first block new";
  const ino_t rewritten = Status(dir_ / "rom.sav").st_ino;
  EepromWrite(0, 0xFF, 6);
  VBlankSave();
  EXPECT_EQ(Status(dir_ / "rom.sav").st_ino, rewritten);
}

TEST_F(SaveFile, SaveIsNeverShrunk) {
  struct Case {
    const char* what;  // the fault: the file cut to the chip's image
    size_t file_size;
    int32_t flash_setting;
    void (*play)();
    size_t changed_offset;
  } cases[] = {
      {"8 KB EEPROM file, 6-bit game", 8192, 0, [] { EepromWrite(1, 0x11, 6); }, 8},
      {"128 KB file, 64 KB Flash setting", 0x20000, 0x10000, [] { FlashProgram(0x10, 0x22); },
       0x10},
      {"256 KB file, automatic Flash", 0x40000, 0, [] { SramStore(0x20, 0x33); }, 0x20},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> old_save = Pattern(c.file_size, 7);
    WriteFile("rom.sav", old_save);
    Boot("rom.gba", "SHRINK", c.flash_setting);
    c.play();
    VBlankSave();
    const std::vector<uint8_t> file = ReadFileBytes(dir_ / "rom.sav");
    ASSERT_EQ(file.size(), c.file_size) << c.what;
    EXPECT_NE(file[c.changed_offset], old_save[c.changed_offset]) << c.what;
    EXPECT_TRUE(std::equal(file.end() - 0x100, file.end(), old_save.end() - 0x100)) << c.what;
  }
}

TEST_F(SaveFile, LinkedSaveIsWrittenThroughToItsFile) {
  // The save kept in a synced folder, reached through a relative link, a chain and a link to
  // a file that does not exist yet.
  fs::create_directories(dir_ / "synced");
  struct Case {
    const char* what;
    fs::path link_target;  // what rom.sav points to
    const char* file;      // the file in dir_ that must receive the save
    bool file_exists;
  } cases[] = {
      {"relative link", "synced/real.sav", "synced/real.sav", true},
      {"chain", dir_ / "synced" / "hop", "synced/end.sav", true},
      {"dangling link", "synced/new.sav", "synced/new.sav", false},
  };
  fs::create_symlink("end.sav", dir_ / "synced" / "hop");
  for (const Case& c : cases) {
    const fs::path target = dir_ / c.file;
    fs::remove(dir_ / "rom.sav");
    if (c.file_exists) {
      WriteFile(c.file, Pattern(0x10000, 1));
      fs::permissions(target,
                      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    }
    fs::create_symlink(c.link_target, dir_ / "rom.sav");
    Boot("rom.gba", "SYNCED");
    SramStore(0, 0x77);
    VBlankSave();
    EXPECT_TRUE(fs::is_symlink(dir_ / "rom.sav")) << c.what;
    const std::vector<uint8_t> file = ReadFileBytes(target);
    ASSERT_EQ(file.size(), 0x10000u) << c.what;
    EXPECT_EQ(file[0], 0x77) << c.what;
    if (c.file_exists) {
      EXPECT_EQ(Status(target).st_mode & 0777, 0640u) << c.what << ": permissions kept";
      EXPECT_EQ(file[1], Pattern(0x10000, 1)[1]) << c.what << ": the old save was read";
    }
    host::CloseRom();
  }
  EXPECT_EQ(Listing(dir_ / "synced"),
            (std::set<std::string>{"real.sav", "hop", "end.sav", "new.sav"}));
  EXPECT_TRUE(Warnings.empty()) << Warnings[0];
}

TEST_F(SaveFile, LinkOfAnotherUserIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  const std::vector<uint8_t> victim = Pattern(0x10000, 8);
  WriteFile("victim", victim);
  fs::create_symlink(dir_ / "victim", dir_ / "rom.sav");
  ASSERT_EQ(::lchown((dir_ / "rom.sav").c_str(), 65534, 65534), 0);
  Boot("rom.gba", "FOREIGN");
  SramStore(0, 0x99);
  VBlankSave();
  EXPECT_EQ(ReadFileBytes(dir_ / "victim"), victim);
  EXPECT_TRUE(fs::is_symlink(dir_ / "rom.sav"));
  ASSERT_EQ(Warnings.size(), 1u);
  EXPECT_NE(Warnings[0].find("symbolic link of another user"), std::string::npos) << Warnings[0];
}

TEST_F(SaveFile, ReadOnlySaveIsKeptAndReportedOnce) {
  const std::vector<uint8_t> old_save = Pattern(0x10000, 6);
  WriteFile("rom.sav", old_save);
  fs::permissions(dir_ / "rom.sav", fs::perms::owner_read | fs::perms::group_read);
  Boot("rom.gba", "READONLY");
  SramStore(0, 0x44);
  VBlankSave();
  SramStore(1, 0x45);
  VBlankSave();
  host::CloseRom();
  EXPECT_EQ(ReadFileBytes(dir_ / "rom.sav"), old_save);
  EXPECT_EQ(Status(dir_ / "rom.sav").st_mode & 0777, 0440u);
  EXPECT_EQ(Listing(dir_), (std::set<std::string>{"rom.gba", "rom.sav"}));
  ASSERT_EQ(Warnings.size(), 1u);
  EXPECT_EQ(Warnings[0], "cannot write save file " + (dir_ / "rom.sav").string() + ": " +
                             (dir_ / "rom.sav").string() + " is read-only");
}

TEST_F(SaveFile, ResetWithAPendingEepromSaveKeepsAll8K) {
  Boot("rom.gba", "EEPROM");
  EepromWrite(0x3FF, 0x12);
  ASSERT_EQ(BackupDirty.load(), 1u);
  ResetMachine();  // the Reset command before the next V-blank
  VBlankSave();
  const std::vector<uint8_t> file = ReadFileBytes(dir_ / "rom.sav");
  ASSERT_EQ(file.size(), 8192u);
  EXPECT_EQ(file[0x1FF8], 0x12);
}

TEST_F(SaveFile, SaversOnTwoThreadsNeverOverlap) {
  Boot("rom.gba", "THREADS");
  SramStore(0, 1);
  DecideSaveType();
  auto saver = [] {
    for (int i = 0; i < 200; ++i) {
      BackupDirty.store(1);
      if (BackupDirty.exchange(0)) SaveBackupForRom();
    }
  };
  std::thread other(saver);
  saver();
  other.join();
  EXPECT_TRUE(Warnings.empty()) << Warnings[0];
  EXPECT_EQ(fs::file_size(dir_ / "rom.sav"), 0x10000u);
  EXPECT_EQ(Listing(dir_), (std::set<std::string>{"rom.gba", "rom.sav"}));
}

TEST(RomHeader, ComplementTitleAndMaker) {
  uint8_t header[0xC0] = {};
  RomInfo info = DecodeRomHeader(header);
  EXPECT_EQ(info.ComputedComplement, 0xE7);
  EXPECT_STREQ(info.Title, "");
  EXPECT_STREQ(info.MakerName, "unknown");

  std::memcpy(header + 0xA0, "ADVANCEWARS1", 12);  // 12 characters: no terminator in the header
  std::memcpy(header + 0xAC, "AWRE", 4);
  std::memcpy(header + 0xB0, "01", 2);
  header[0xB3] = 0;
  header[0xB4] = 0x80;
  header[0xBC] = 2;
  uint32_t sum = 0x19;
  for (int i = 0xA0; i <= 0xBC; ++i) sum += header[i];
  header[0xBD] = static_cast<uint8_t>(-sum);
  info = DecodeRomHeader(header);
  EXPECT_STREQ(info.Title, "ADVANCEWARS1");
  EXPECT_EQ(std::memcmp(info.GameCode, "AWRE", 4), 0);
  EXPECT_EQ(info.MakerCode, 0x3031);
  EXPECT_STREQ(info.MakerName, "Nintendo");
  EXPECT_EQ(info.DeviceType, 0x80);
  EXPECT_EQ(info.Version, 2);
  EXPECT_EQ(info.ComputedComplement, info.HeaderComplement);

  struct Case {
    const char* code;
    const char* name;
  } makers[] = {{"0C", "Coconuts"}, {"41", "Ubi soft"}, {"G7", "BROCCOLI"}, {"ZZ", "unknown"}};
  for (const Case& c : makers) {
    EXPECT_STREQ(LookupMakerName(static_cast<uint16_t>(c.code[0] << 8 | c.code[1])), c.name)
        << c.code;
  }
}
