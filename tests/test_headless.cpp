// The headless runner as a user drives it: tiny generated ROMs are run through the built
// program (QUORVEX_HEADLESS, set by tests/roms.cmake) and its output, exit status, PNG and
// save files are checked.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "RunnerTest.h"

namespace {

namespace fs = std::filesystem;

// Sets the backdrop red and the display on, then at every V-blank start stores KEYINPUT at
// 0x03000000 + 2 x frame and counts the frame in r5; after 8 frames it idles in "b .".
const std::vector<uint8_t> kKeyLogRom = WordBytes({
    0xE3A02403,  // mov  r2, #0x03000000
    0xE3A03301,  // mov  r3, #0x04000000
    0xE2834C01,  // add  r4, r3, #0x100
    0xE3A05000,  // mov  r5, #0
    0xE3A00405,  // mov  r0, #0x05000000
    0xE3A0101F,  // mov  r1, #0x1F            red
    0xE1C010B0,  // strh r1, [r0]             backdrop colour
    0xE3A01000,  // mov  r1, #0
    0xE1C310B0,  // strh r1, [r3]             DISPCNT: mode 0, display on
    0xE1D300B4,  // wait_vb:  ldrh r0, [r3, #4]
    0xE3100001,  //           tst  r0, #1
    0x0AFFFFFC,  //           beq  wait_vb
    0xE1D413B0,  // ldrh r1, [r4, #0x30]      KEYINPUT
    0xE0C210B2,  // strh r1, [r2], #2
    0xE2855001,  // add  r5, r5, #1
    0xE3550008,  // cmp  r5, #8
    0x0A000003,  // beq  idle
    0xE1D300B4,  // wait_end: ldrh r0, [r3, #4]
    0xE3100001,  //           tst  r0, #1
    0x1AFFFFFC,  //           bne  wait_end
    0xEAFFFFF3,  // b    wait_vb
    0xEAFFFFFE,  // idle: b idle
});

// Switches to THUMB and idles there at once.
const std::vector<uint8_t> kThumbIdleRom = WordBytes({
    0xE28F0001,  // add r0, pc, #1
    0xE12FFF10,  // bx  r0
    0x0000E7FE,  // b . (THUMB)
});

// Reads SRAM byte 0 into r1, then idles (kSramWriteImage stores it).
const std::vector<uint8_t> kSramReadRom = WordBytes({0xE3A0040E, 0xE5D01000, 0xEAFFFFFE});

class Headless : public RunnerTest {};

int CountLines(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

TEST_F(Headless, FramesKeysAndPeek) {
  const std::string rom = WriteFile("keys.gba", kKeyLogRom).string();
  const RunResult r = Run(
      {rom, "--frames", "6", "--keys", "2:A+START,4:L+DOWN", "--regs", "--peek", "0x03000000:12"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Six whole frames saw six V-blank starts.
  EXPECT_NE(r.out.find("r5  00000006"), std::string::npos) << r.out;
  // KEYINPUT is 1 = released: A + Start clear bits 0 and 3, L + Down bits 9 and 7, each from
  // the V-blank of the frame named.
  EXPECT_NE(r.out.find("03000000: FF 03 FF 03 F6 03 F6 03 7F 01 7F 01\n"), std::string::npos)
      << r.out;
}

TEST_F(Headless, UntilIdleStopsAtTheIdleLoop) {
  struct Case {
    const char* name;
    const std::vector<uint8_t>* image;
    const char* idle_line;
  } cases[] = {
      // Idle after the 8th V-blank; seen at the 9th and 10th.
      {"arm.gba", &kKeyLogRom, "idle at frame 10\n"},
      {"thumb.gba", &kThumbIdleRom, "idle at frame 2\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = Run({WriteFile(c.name, *c.image).string(), "--frames", "1000",
                             "--until-idle", "--expect-idle", "--regs"});
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.out.rfind(c.idle_line, 0), 0u) << c.name << ": " << r.out;
  }
  // Not idle yet after 3 frames: --expect-idle fails the run.
  const RunResult r = Run({WriteFile("short.gba", kKeyLogRom).string(), "--frames", "3",
                           "--until-idle", "--expect-idle"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("idle loop not reached in 3 frames"), std::string::npos) << r.out;
  EXPECT_EQ(CountLines(r.err), 1) << r.err;
}

TEST_F(Headless, PngAndCrcShowTheLastFrame) {
  const fs::path png_path = dir_ / "frame.png";
  const RunResult r = Run({WriteFile("red.gba", kKeyLogRom).string(), "--frames", "2", "--crc",
                           "--png", png_path.string()});
  ASSERT_EQ(r.status, 0) << r.err;

  // Red backdrop: RGB565 0xF800 in every pixel; --crc is the standard CRC-32 of those bytes.
  std::string frame;
  for (int i = 0; i < 240 * 160; ++i) frame += std::string("\x00\xF8", 2);
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(frame.data()), frame.size());
  char line[32];
  std::snprintf(line, sizeof line, "crc32 %08lX\n", crc);
  EXPECT_NE(r.out.find(line), std::string::npos) << r.out;

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, png_path.c_str())) << image.message;
  EXPECT_EQ(image.width, 240u);
  EXPECT_EQ(image.height, 160u);
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
  int wrong = 0;
  for (size_t i = 0; i < pixels.size(); i += 3) {
    wrong += pixels[i] != 255 || pixels[i + 1] != 0 || pixels[i + 2] != 0;
  }
  EXPECT_EQ(wrong, 0) << "first pixel " << int(pixels[0]) << "," << int(pixels[1]) << ","
                      << int(pixels[2]);
}

TEST_F(Headless, RunsAreRepeatableAndTheDemoNeedsNoArguments) {
  const RunResult first = Run({"--frames", "3", "--regs", "--crc"});
  const RunResult second = Run({"--frames", "3", "--regs", "--crc"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, second.out);
  const RunResult bare = Run({});
  EXPECT_EQ(bare.status, 0) << bare.err;
  EXPECT_NE(bare.out.find("r15 "), std::string::npos) << bare.out;
  EXPECT_NE(bare.out.find("cpsr "), std::string::npos) << bare.out;
}

TEST_F(Headless, BiosFileBootsThroughIt) {
  // A BIOS of our own: "mov pc, #0x08000000" at the reset vector, zeros elsewhere.
  std::string bios(16384, '\0');
  const uint32_t jump = 0xE3A0F302;
  for (int i = 0; i < 4; ++i) bios[i] = static_cast<char>(jump >> (8 * i));
  const RunResult r = Run({WriteFile("keys.gba", kKeyLogRom).string(), "--bios",
                           WriteFile("bios.bin", bios).string(), "--frames", "3", "--regs",
                           "--expect-reg", "r5=3"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The BIOS route starts in supervisor mode; the direct boot would be in system mode.
  const size_t at = r.out.find("cpsr ");
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_EQ(std::stoul(r.out.substr(at + 5, 8), nullptr, 16) & 0x1F, 0x13u) << r.out;
}

TEST_F(Headless, SaveFileIsWrittenAndReadInTheSaveDir) {
  const std::string saves = (dir_ / "saves").string();
  const RunResult write = Run(
      {WriteFile("a/game.gba", kSramWriteImage).string(), "--frames", "2", "--save-dir", saves});
  ASSERT_EQ(write.status, 0) << write.err;
  const std::string image = ReadFile(fs::path(saves) / "game.sav");
  ASSERT_FALSE(image.empty()) << "no game.sav in " << saves;
  EXPECT_EQ(image[0], '\x42');
  // Another image of the same name reads that save back at load.
  const RunResult read = Run({WriteFile("b/game.gba", kSramReadRom).string(), "--frames", "1",
                              "--save-dir", saves, "--expect-reg", "r1=0x42"});
  EXPECT_EQ(read.status, 0) << read.err;

  // A save the user made read-only stays as it is; the run says so once, under its own name.
  fs::permissions(fs::path(saves) / "game.sav", fs::perms::owner_read);
  const RunResult kept = Run(
      {WriteFile("a/game.gba", kSramWriteImage).string(), "--frames", "3", "--save-dir", saves});
  EXPECT_EQ(kept.status, 0) << kept.err;
  EXPECT_EQ(kept.err.rfind("quorvex-headless: cannot write save file ", 0), 0u) << kept.err;
  EXPECT_EQ(CountLines(kept.err), 1) << kept.err;
}

TEST_F(Headless, ExpectRegReportsAMismatch) {
  const std::string rom = WriteFile("keys.gba", kKeyLogRom).string();
  EXPECT_EQ(Run({rom, "--frames", "3", "--expect-reg", "r5=3"}).status, 0);
  const RunResult r = Run({rom, "--frames", "3", "--expect-reg", "R5=0x4"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("r5 is 0x00000003, expected 0x00000004"), std::string::npos) << r.err;
}

TEST_F(Headless, BadInputFailsWithOneLine) {
  const std::string rom = WriteFile("keys.gba", kKeyLogRom).string();
  const std::string text = WriteFile("notes.txt", std::string(64, '\0')).string();
  const std::string short_bios = WriteFile("short.bios", std::string(100, '\0')).string();
  struct Case {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{(dir_ / "missing.gba").string()}, 1},
      {{text}, 1},  // refused image type
      {{rom, "--bios", short_bios}, 1},
      {{rom, "--bios", (dir_ / "missing.bios").string()}, 1},
      {{rom, "--png", (dir_ / "no-such-dir" / "x.png").string()}, 1},
      {{rom, "--frames", "ten"}, 2},
      {{rom, "--frames"}, 2},
      {{rom, "--bogus"}, 2},
      {{rom, "--keys", "3:JUMP"}, 2},
      {{rom, "--keys", "A"}, 2},
      {{rom, "--peek", "03000000"}, 2},
      {{rom, "--expect-reg", "r16=0"}, 2},
      {{rom, rom}, 2},
      {{rom, "--expect-idle"}, 2},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += " " + a;
    const RunResult r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << joined;
    EXPECT_EQ(CountLines(r.err), 1) << joined << "\n" << r.err;
    EXPECT_TRUE(r.out.empty()) << joined << "\n" << r.out;
  }
}

}  // namespace
