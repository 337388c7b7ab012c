// Loading images: the file-name table, raw and multiboot size limits, ELF placement (ROM and
// work RAM, allocated and .bss sections), hostile ELF files refused without a stray access,
// and a failed load leaving nothing allocated. Fixtures are generated in a temporary folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "ElfImage.h"
#include "TestMachine.h"
#include "bus/Cartridge.h"
#include "bus/GBAcore.h"
#include "bus/SaveChips.h"
#include "cpu/ARM.h"
#include "host/Machine.h"

using namespace bus;
using namespace elf_fixture;
namespace fs = std::filesystem;

namespace {

// Fills a ramp, byte i = first + i modulo 256, so a byte that lands at the wrong offset shows a
// wrong value. Bytes(0x100000, 7) ends in 7 + 0xFFFFF, which truncates to 0x06. The pattern
// repeats every 256 bytes, and n = 0 gives an empty vector.
std::vector<uint8_t> Bytes(size_t n, uint8_t first) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
  return v;
}

// The loader's results are globals in bus (buffers, chips, MultibootImage, LoadedRomPath), so each
// test shares them with the next one, and the fixture has to bring them back to a known state
// around every test.
class Loader : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    BiosFileLoaded = 0;
    ResetTimingState();
  }
  void TearDown() override {
    // Runs even when an ASSERT ended the test early, so no image is carried over into the next
    // test. The unload comes before the base class tears down the temporary folder.
    UnloadRom();
    TempFolderTest::TearDown();
  }
  // The state a failed load has to leave: all five allocations gone and no path remembered. EXPECT
  // rather than ASSERT lets one failure report every leftover, labelled with the case.
  static void ExpectNothingLoaded(const std::string& what) {
    EXPECT_EQ(RomBuffer, nullptr) << what;
    EXPECT_EQ(EwramBuffer, nullptr) << what;
    EXPECT_EQ(IwramBuffer, nullptr) << what;
    EXPECT_EQ(EepromChip, nullptr) << what;
    EXPECT_EQ(FlashChip, nullptr) << what;
    EXPECT_TRUE(LoadedRomPath.empty()) << what;
  }
};

}  // namespace

TEST_F(Loader, ExtensionTable) {
  struct Case {
    const char* name;
    bool accepted, multiboot, elf;
  } cases[] = {
      {"game.GBA", true, false, false}, {"game.agb", true, false, false},
      {"game.Bin", true, false, false}, {"prog.Elf", true, false, true},
      {"demo.MB", true, true, false},   {"a.mb", true, true, false},
      {"game.gb", false, false, false}, {"game.gba.zip", false, false, false},
      {".gba", false, false, false},    {"roms/.gba", false, false, false},  // no stem
      {"game", false, false, false},    {"roms.gba/game", false, false, false},
      {"game.", false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsSupportedRomExtension(c.name), c.accepted) << c.name;
    // IsSupportedRomExtension sets this flag as a side effect, so it is read only after the call
    // above. The rows run in order: "game.gb" directly follows "a.mb" and expects false, so a
    // rejected name clears the flag as well.
    EXPECT_EQ(MultibootImage, c.multiboot) << c.name;
    EXPECT_EQ(IsElfFile(c.name), c.elf) << c.name;
  }
  IsSupportedRomExtension("demo.mb");
  IsSupportedRomExtension("game.gba");
  EXPECT_EQ(MultibootImage, 0) << "a later name check clears the multiboot route";
}

TEST_F(Loader, RawImageFillsRomAndTheBusPatternFollows) {
  const fs::path path = WriteFile("one.gba", Bytes(0x100000, 7));
  std::string error;
  ASSERT_TRUE(LoadRomFile(path, 0, &error)) << error;
  EXPECT_EQ(RomBuffer[0], 7);
  EXPECT_EQ(RomBuffer[0xFFFFF], static_cast<uint8_t>(7 + 0xFFFFF));
  // (0x08100002 >> 1) & 0xFFFF = 0x0001; the image ends at 0x08100000, so this is the second
  // halfword past it.
  EXPECT_EQ(ReadMem16(0x08100002), 0x0001u) << "past the image: the halfword address";
  EXPECT_EQ(RomBuffer[kRomBufferSize - 1], 0xFF) << "beyond the 32 MB window: never read";
  EXPECT_EQ(EwramBuffer[0], 0) << "work RAM starts cleared";
  EXPECT_NE(IwramBuffer, nullptr);
  EXPECT_NE(EepromChip, nullptr);
  EXPECT_NE(FlashChip, nullptr);
  EXPECT_EQ(LoadedRomPath, path);

  // The full 32 MB window is accepted.
  ASSERT_TRUE(LoadRomFile(WriteFile("full.gba", Bytes(kRomAddressedSize, 1)), 0, &error)) << error;
  // The ramp ends in 0x00 here, which cannot be mistaken for the 0xFF that fills unused ROM.
  EXPECT_EQ(RomBuffer[kRomAddressedSize - 1], static_cast<uint8_t>(1 + kRomAddressedSize - 1));
}

// Past the end of the image the cartridge bus answers with the halfword address (A >> 1) &
// 0xFFFF, at every width, in every mirror, and for DMA alike.
TEST_F(Loader, ReadsPastTheImageGiveTheHalfwordAddress) {
  // The odd length puts the end of the image in the middle of a halfword: offset 0x1000 still
  // comes from the file, while 0x1001 is already the high byte of the pattern.
  ASSERT_TRUE(LoadRomFile(WriteFile("odd.gba", Bytes(0x1001, 5)), 0));
  struct Case {
    uint32_t address;
    unsigned width;
    uint32_t value;
  } const cases[] = {
      {0x08001000, 8, static_cast<uint8_t>(5 + 0x1000)},  // the image's last byte
      {0x08001001, 8, 0x08},                              // the odd byte after it: 0x0800 >> 8
      {0x08001002, 16, 0x0801},
      {0x08001004, 32, 0x08030802},  // two consecutive halfword addresses
      {0x08001006, 32, 0x08020803},  // misaligned: rotated like any ROM word
      {0x09000000, 16, 0x0000},      // 0x1000000 >> 1 wraps to 0
      {0x09FFFFFE, 16, 0xFFFF},
      {0x0A001002, 16, 0x0801},  // a wait-state mirror
      {0x0C001005, 8, 0x08},
  };
  for (const Case& c : cases) {
    // The narrower results widen to 32 bits without sign, so one table serves all widths. For the
    // misaligned row, the aligned word at 0x08001004 is 0x08030802, and rotating it by 16 bits
    // gives 0x08020803.
    const uint32_t got = c.width == 8    ? ReadMem8(c.address)
                         : c.width == 16 ? ReadMem16(c.address)
                                         : ReadMem32(c.address);
    EXPECT_EQ(got, c.value) << std::hex << c.address << " width " << std::dec << c.width;
  }
  InitEmulatorTables();
  ResetMachine();
  // DMA3, 16-bit, 4 units from past the image into work RAM.
  WriteMem32(0x040000D4, 0x08001002);
  WriteMem32(0x040000D8, 0x02000000);
  WriteMem16(0x040000DC, 4);
  // Bit 15 alone means start now, in halfwords, with both addresses rising. Source, destination
  // and count must therefore be written before it. The copy is complete when the write returns,
  // since the checks follow without running the CPU: 0x0801 to 0x0804, packed low halfword first.
  WriteMem16(0x040000DE, 0x8000);
  EXPECT_EQ(Load32(EwramBuffer), 0x08020801u);
  EXPECT_EQ(Load32(EwramBuffer + 4), 0x08040803u);
}

TEST_F(Loader, RefusesFilesThatCannotBeImages) {
  // The folder carries an accepted extension so that it gets past the name check and is refused
  // for what it is.
  fs::create_directories(dir_ / "folder.gba");
  struct Case {
    fs::path path;
    const char* reason_part;
  } cases[] = {
      {WriteFile("big.gba", std::vector<uint8_t>(kRomAddressedSize + 0x100000)), "larger than"},
      {WriteFile("empty.gba", std::vector<uint8_t>{}), "empty"},
      {WriteFile("big.mb", std::vector<uint8_t>(kMaxMultibootImageSize + 1)), "work RAM"},
      {dir_ / "missing.gba", "no such file"},
      {dir_ / "folder.gba", "not a regular file"},
      {WriteFile("notes.txt", std::vector<uint8_t>{1, 2, 3}), "not a supported"},
  };
  // Through the host's load: one line of error text naming the file and the reason, nothing
  // printed by the loader itself.
  for (const Case& c : cases) {
    std::string error;
    // Only one stderr capture can be active at a time, so each pass has to end its own with
    // GetCapturedStderr.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(host::LoadRom(c.path, {}, &error)) << c.path;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.path;
    EXPECT_NE(error.find(c.reason_part), std::string::npos) << c.path << ": " << error;
    // rfind with position 0 can match only at the start, which makes this a "starts with" test.
    EXPECT_EQ(error.rfind("cannot load " + c.path.string() + ": ", 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    ExpectNothingLoaded(c.path.string());
  }
}

TEST_F(Loader, MultibootImageLandsInWorkRam) {
  ASSERT_TRUE(LoadRomFile(WriteFile("demo.mb", Bytes(kMaxMultibootImageSize, 3)), 0));
  EXPECT_EQ(MultibootImage, 1);
  EXPECT_EQ(EwramBuffer[0], 3);
  EXPECT_EQ(EwramBuffer[kMaxMultibootImageSize - 1],
            static_cast<uint8_t>(3 + kMaxMultibootImageSize - 1));
  EXPECT_EQ(ReadMem32(0x08000000), 0x00010000u) << "no cartridge image: the bus pattern";

  // A refused name leaves the loaded program and its boot route alone.
  EXPECT_FALSE(LoadRomFile(dir_ / "notes.txt", 0));
  // The name check on its own would clear this flag, so LoadRomFile must preserve it when it
  // refuses a name. Compare a file that fails on its contents, which also drops the image loaded
  // before it.
  EXPECT_EQ(MultibootImage, 1);
  EXPECT_EQ(EwramBuffer[0], 3);
}

TEST_F(Loader, ElfSegmentsAndSectionsLandInRom) {
  // The entry address in ROM selects the ROM route, and only data inside that window is placed.
  // Section rows give type, flags, address and bytes: type 1 has file contents, type 8 has none,
  // and flag bit 2 marks a section as allocated.
  const std::vector<uint8_t> elf = BuildElf(
      0x08000000,
      {{0x08000000, Bytes(0x200, 0x10)}, {0x03000000, Bytes(0x10, 0x80)}},  // IWRAM: skipped
      {{1, 2, 0x08000400, Bytes(0x20, 0x40)},                               // allocated: copied
       {1, 0, 0x08000600, Bytes(0x20, 0x60)},     // not allocated: ignored
       {8, 3, 0x08000800, Bytes(0x20, 0)},        // .bss: zeros
       {8, 3, 0x03000000, Bytes(0x100000, 0)}});  // .bss outside the window: skipped
  std::string error;
  ASSERT_TRUE(LoadRomFile(WriteFile("prog.elf", elf), 0, &error)) << error;
  EXPECT_EQ(MultibootImage, 0);
  EXPECT_EQ(RomBuffer[0], 0x10);
  EXPECT_EQ(RomBuffer[0x1FF], static_cast<uint8_t>(0x10 + 0x1FF));
  EXPECT_EQ(RomBuffer[0x200], 0xFF);
  EXPECT_EQ(RomBuffer[0x400], 0x40);
  EXPECT_EQ(RomBuffer[0x600], 0xFF);
  // Unwritten ROM holds 0xFF, so a zero proves that .bss was really cleared.
  EXPECT_EQ(RomBuffer[0x800], 0x00);
  EXPECT_EQ(RomBuffer[0x81F], 0x00);
  // The .bss section is the highest thing placed, so it sets the image end at 0x820, and 0x820 >>
  // 1 = 0x0410. Gaps below that end read as 0xFF instead of the pattern.
  EXPECT_EQ(ReadMem16(0x08000820), 0x0410u) << "past the last byte placed: the bus pattern";
  EXPECT_EQ(EwramBuffer[0], 0);
}

TEST_F(Loader, ElfWithWorkRamEntryBootsAsMultiboot) {
  const std::vector<uint8_t> elf =
      BuildElf(0x02000000, {{0x02000100, Bytes(0x40, 0x20)}, {0x08000000, Bytes(0x40, 0x90)}},
               {{8, 3, 0x02000200, Bytes(0x10, 0)}});
  std::string error;
  ASSERT_TRUE(LoadRomFile(WriteFile("mb.elf", elf), 0, &error)) << error;
  // The entry address decides this, not the name: the .elf extension alone leaves the flag at 0.
  EXPECT_EQ(MultibootImage, 1);
  EXPECT_EQ(EwramBuffer[0x100], 0x20);
  EXPECT_EQ(EwramBuffer[0x200], 0x00);
  EXPECT_EQ(ReadMem16(0x08000002), 0x0001u)
      << "ROM segments are skipped for a work-RAM program: the bus pattern from 0";
  InitEmulatorTables();
  ResetMachine();
  // The entry 0x02000000 plus 4, one ARM instruction ahead.
  EXPECT_EQ(cpu::ArmRegs[15], 0x02000004u);
  // The reset must not clear work RAM here, because the program itself lives there.
  EXPECT_EQ(EwramBuffer[0x100], 0x20);
}

TEST_F(Loader, HostileElfFilesAreRefused) {
  const std::vector<uint8_t> good =
      BuildElf(0x08000000, {{0x08000000, Bytes(0x40, 1)}}, {{1, 2, 0x08000100, Bytes(0x40, 2)}});
  // The good file has one segment, so its section table starts one program header after kPhOff.
  const size_t ph = kPhOff, sh = kPhOff + kPhSize;
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  } cases[] = {
      {"truncated header", std::vector<uint8_t>(good.begin(), good.begin() + 0x20)},
      {"bad magic", good},
      {"64-bit class", good},
      {"not ARM", good},
      {"huge p_filesz", good},
      {"p_offset past the end", good},
      {"p_offset + p_filesz wraps 32 bits", good},
      {"segment past the ROM window", good},
      {"program table past the end", good},
      {"program entries too small", good},
      {"section offset past the end", good},
      {"section size wraps 32 bits", good},
      {"section table past the end", good},
      {"overlapping tables", good},
      {"table over the file header", good},
      {"bss past the window", good},
  };
  // The patches address cases by index, so a row added or moved above means renumbering them.
  // Stored little-endian, this value changes only the first magic byte, from 0x7F to 0x80.
  Put32(cases[1].file, 0, 0x464C4580);
  cases[2].file[4] = 2;
  Put16(cases[3].file, 0x12, 3);
  Put32(cases[4].file, ph + 0x10, 0xFFFFFFF0);
  Put32(cases[5].file, ph + 0x04, static_cast<uint32_t>(good.size()) + 1);
  // 0xFFFFFF00 + 0x200 wraps to 0x100 in 32 bits, so a bounds check done on the wrapped sum would
  // see a small, plausible end.
  Put32(cases[6].file, ph + 0x04, 0xFFFFFF00);
  Put32(cases[6].file, ph + 0x10, 0x200);
  // The segment starts inside the window, but its 0x40 bytes run to 0x0A000030, past the end at
  // 0x0A000000.
  Put32(cases[7].file, ph + 0x0C, 0x09FFFFF0);
  Put16(cases[8].file, 0x2C, 0xFFFF);
  Put16(cases[9].file, 0x2A, 4);
  Put32(cases[10].file, sh + 0x10, static_cast<uint32_t>(good.size()) - 8);
  // 0x10 + 0xFFFFFFF8 wraps to 8, the same trap for a section.
  Put32(cases[11].file, sh + 0x10, 0x10);
  Put32(cases[11].file, sh + 0x14, 0xFFFFFFF8);
  Put32(cases[12].file, 0x20, static_cast<uint32_t>(good.size()) - 4);
  Put32(cases[13].file, 0x20, kPhOff);  // section table on top of the program table
  Put32(cases[14].file, 0x1C, 0x10);
  // Type 8 has no file bytes, so the file size cannot limit it. This one starts in the window and
  // would zero up to 0x0A000F00; a .bss that starts outside is merely skipped.
  Put32(cases[15].file, sh + 0x04, 8);
  Put32(cases[15].file, sh + 0x0C, 0x09FFFF00);
  Put32(cases[15].file, sh + 0x14, 0x1000);

  // Shows that each refusal comes from its patch. It also leaves an image loaded, so the first
  // case proves that a failed load releases the previous one.
  ASSERT_TRUE(LoadRomFile(WriteFile("good.elf", good), 0)) << "the unmodified file loads";
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(LoadRomFile(WriteFile("bad.elf", c.file), 0, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    ExpectNothingLoaded(c.what);
  }
}

TEST_F(Loader, ReloadReplacesTheImageAndResetsTheChips) {
  ASSERT_TRUE(LoadRomFile(WriteFile("a.gba", Bytes(0x100, 0x11)), 0));
  FlashChip->Write8(0x0E000000, 0x42);
  BackupDirty.store(1);
  // Set before the second load, because that load writes the pending save, under the old image's
  // name.
  SetSaveDirectory(dir_ / "saves");
  ASSERT_TRUE(LoadRomFile(WriteFile("b.gba", Bytes(0x80, 0x22)), 0x10000));
  EXPECT_TRUE(fs::exists(dir_ / "saves" / "a.sav")) << "the pending save of a.gba was written";
  SetSaveDirectory({});
  EXPECT_EQ(RomBuffer[0], 0x22);
  // Offset 0x80 is past b.gba but was inside a.gba, where stale data would read 0x9291.
  EXPECT_EQ(ReadMem16(0x08000080), 0x0040u) << "nothing of the previous image is left";
  // The second argument of the load sets this size.
  EXPECT_EQ(FlashChip->Size, 0x10000u);
  EXPECT_EQ(FlashChip->Data[0], 0xFF);
  EXPECT_EQ(BackupDirty.load(), 0u);
}
