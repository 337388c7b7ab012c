// The settings file: the keys' defaults, conversions and clamps, the work-area clamp, the
// keys written back and their order with every other line kept, the parser on hostile text,
// the replacing write, and where the settings and the BIOS file are found.
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <string>

#include "TestMachine.h"
#include "bus/GBAcore.h"
#include "host/Machine.h"
#include "host/Settings.h"
#include "sound/Audio.h"

namespace {

namespace fs = std::filesystem;

// The settings under test are globals of the host and the sound unit, so they are put back both
// before and after a test; a failed case cannot hand its values to the next one. The base class
// supplies the folder dir_ and WriteFile for the tests that need real files.
class Settings : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    host::ResetSettings();
    // The divisor belongs to the sound unit, not to the host's variables, so it is set on its own;
    // 1 stands for the full rate of 44100.
    sound::SetSoundRateDivisor(1);
  }
  void TearDown() override {
    host::ResetSettings();
    sound::SetSoundRateDivisor(1);
    TempFolderTest::TearDown();
  }
  // Sends text through the same parser and reader as a file's content, without touching the disk.
  // Passing false for read_lastfile plays the start where the command line has already given a
  // ROM.
  static void Read(const std::string& text, bool read_lastfile = true) {
    host::ReadSettings(host::ParseIni(text), read_lastfile);
  }
};

TEST_F(Settings, MissingKeysGiveTheDefaults) {
  // Both variables start at values that are not their defaults. That separates the two outcomes:
  // RomPath must be left alone, while Autorun must be set to its default.
  host::RomPath = "kept.gba";
  host::AutorunSetting = 7;
  // Autorun=0 stands in a foreign section and must count as missing: 7 would mean that nothing was
  // assigned, 0 that the section was ignored.
  Read("[Other]\nAutorun=0\n", false);
  EXPECT_EQ(host::RomPath, "kept.gba") << "Lastfile is not read when the command line gave a path";
  EXPECT_EQ(host::AutorunSetting, 1);
  EXPECT_EQ(host::TopmostSetting, 0);
  EXPECT_EQ(host::CpuPercentSetting, 100);
  EXPECT_EQ(host::FlashSizeSetting, 0);
  EXPECT_EQ(host::ThreadSetting, 0);
  EXPECT_EQ(host::ThreadPriority, 0);
  EXPECT_EQ(sound::SoundRateDivisor, 1u);
  EXPECT_EQ(host::WindowX, platform::kDefaultPosition);
  EXPECT_EQ(host::WindowY, platform::kDefaultPosition);
  EXPECT_EQ(host::WindowWidth, 0);
  EXPECT_EQ(host::WindowHeight, 0);
}

// Text becomes a number first and is clamped or scaled afterwards. Flash counts units of 1024
// bytes, so 64 gives 65536, while 3000000 would give 3072000000, which is above INT32_MAX and is
// held there. CPU is kept within 25 to 125 and Thread within -15 to 15.
TEST_F(Settings, ValuesAreConvertedClampedAndSaturated) {
  struct Case {
    const char* line;
    // Pointing at the global lets one table check different settings, and also two variables fed
    // by one key, as with Thread.
    const int32_t* variable;
    int32_t expected;  // the fault it catches
  } cases[] = {
      {"CPU=10", &host::CpuPercentSetting, 25},    // lower clamp missing
      {"CPU=200", &host::CpuPercentSetting, 125},  // upper clamp missing
      {"CPU=abc", &host::CpuPercentSetting, 25},   // a word is 0, then clamped, not the default
      {"CPU=99999999999", &host::CpuPercentSetting, 125},  // overflow wraps below 25
      {"CPU= 90x", &host::CpuPercentSetting, 90},          // digits end at the first other char
      {"Thread=-20", &host::ThreadSetting, -15},
      {"Thread=99", &host::ThreadPriority, 15},  // the priority follows the clamped setting
      {"Flash=64", &host::FlashSizeSetting, 65536},
      {"Flash=3000000", &host::FlashSizeSetting, INT32_MAX},       // 32-bit shift overflows
      {"Flash=-99999999999", &host::FlashSizeSetting, INT32_MIN},  // saturates both ways
      {"X=-50", &host::WindowX, -50},                              // no clamp for negatives
      {"WX=+640", &host::WindowWidth, 640},
      {"WY=", &host::WindowHeight, 0},              // a key without text is 0, not the default
      {"Autorun=\"0\"", &host::AutorunSetting, 0},  // enclosing quotes are not part of it
  };
  for (const Case& c : cases) {
    // Several cases in a row expect the same number, such as 25 for CPU=10 and then for CPU=abc.
    // Without the reset a line that was ignored could pass on the value left by an earlier case.
    host::ResetSettings();
    Read(std::string("[Quorvex]\n") + c.line + "\n");
    EXPECT_EQ(*c.variable, c.expected) << c.line;
  }
}

// The rate in the file is a wish; what is kept is a divisor of 44100, so 20000 becomes divisor 2
// and is written as 44100 / 2 = 22050. Words and negative numbers end at the largest divisor, 4.
TEST_F(Settings, SoundRateSelectsTheDivisorAndIsWrittenAsItsRate) {
  struct Case {
    const char* sfreq;
    uint32_t divisor;
    const char* written;
  } cases[] = {
      {"20000", 2, "Sfreq=22050"}, {"8000", 4, "Sfreq=11025"}, {"48000", 1, "Sfreq=44100"},
      {"22050", 2, "Sfreq=22050"}, {"-1", 4, "Sfreq=11025"},   {"junk", 4, "Sfreq=11025"},
  };
  for (const Case& c : cases) {
    Read(std::string("[Quorvex]\nSfreq=") + c.sfreq + "\n");
    EXPECT_EQ(sound::SoundRateDivisor, c.divisor) << c.sfreq;
    // Writing into an empty file object proves that the Sfreq line comes from the divisor and is
    // no copy of the text just read.
    host::IniFile out;
    host::WriteSettings(&out);
    // The line breaks on both sides force a match of the whole line. The section header comes
    // first, so a key line has a break before it.
    EXPECT_NE(out.Text().find(std::string("\n") + c.written + "\n"), std::string::npos)
        << c.sfreq << "\n"
        << out.Text();
  }
}

// A position is moved only when it lies past the edge itself: 2000 is beyond 1920 and becomes 1920
// - 300 = 1620, but 10 with a width of 5000 stays 10 although the window reaches over the edge.
TEST_F(Settings, WindowIsClampedToTheWorkArea) {
  // The area does not start at zero, so edge and size differ. A clamp that took the width 1820 for
  // the right edge would give 1520 instead of 1620 in the first case.
  const platform::WindowRect area{100, 50, 1820, 1030};  // right edge 1920, bottom 1080
  struct Case {
    int32_t x, y, w, h;
    // In the last case 1920 - INT32_MIN does not fit into 32 bits; the result has to be held at
    // INT32_MAX, not wrap to a negative position.
    int32_t cx, cy, cw, ch;  // the fault it catches
  } cases[] = {
      {2000, 10, 300, 200, 1620, 10, 300, 200},  // beyond the right edge: edge minus width
      {10, 1100, 300, 200, 10, 880, 300, 200},   // beyond the bottom edge
      {-50, -60, 300, 200, -50, -60, 300, 200},  // negative positions stay
      {platform::kDefaultPosition, platform::kDefaultPosition, 0, 0, platform::kDefaultPosition,
       platform::kDefaultPosition, 0, 0},        // the default position passes
      {10, 10, 5000, 4000, 10, 10, 1920, 1080},  // sizes beyond the edges become the edges
      {INT32_MAX, 10, INT32_MIN, 0, INT32_MAX, 10, INT32_MIN, 0},  // no overflow on hostile values
  };
  for (const Case& c : cases) {
    host::WindowX = c.x, host::WindowY = c.y, host::WindowWidth = c.w, host::WindowHeight = c.h;
    host::ClampWindowToWorkArea(area);
    EXPECT_EQ(host::WindowX, c.cx) << c.x;
    EXPECT_EQ(host::WindowY, c.cy) << c.y;
    EXPECT_EQ(host::WindowWidth, c.cw) << c.w;
    EXPECT_EQ(host::WindowHeight, c.ch) << c.h;
  }
}

// A position survives if at least one pixel of the window falls inside the area. At x = -479 a
// width of 480 ends at 1, so column 0 is visible; at y = 1080 the window begins one row below the
// last row, 1079. Both coordinates are dropped together, even if only one of them is out.
TEST_F(Settings, AWindowOutOfSightGetsTheDefaultPosition) {
  const platform::WindowRect area{0, 0, 1920, 1080};
  constexpr int32_t D = platform::kDefaultPosition;
  struct Case {
    int32_t x, y, w, h;
    int32_t cx, cy;
    const char* fault;
  } cases[] = {
      {-2000, 100, 480, 340, D, D, "left of a monitor that is gone"},
      {100, 1080, 480, 340, D, D, "just below the work area"},
      {-479, 100, 480, 340, -479, 100, "one column in sight stays"},
      {1919, 1079, 480, 340, 1919, 1079, "one pixel in sight stays"},
      {-3000, 100, 0, 0, -3000, 100, "no size: the window is sized at start anyway"},
      {D, D, 480, 340, D, D, "the default position"},
  };
  for (const Case& c : cases) {
    host::WindowX = c.x, host::WindowY = c.y, host::WindowWidth = c.w, host::WindowHeight = c.h;
    host::ForgetOffScreenPosition(area);
    EXPECT_EQ(host::WindowX, c.cx) << c.fault;
    EXPECT_EQ(host::WindowY, c.cy) << c.fault;
    // Forgetting the position must not cost the user the window's size.
    EXPECT_EQ(host::WindowWidth, c.w) << c.fault;
  }
}

TEST_F(Settings, AFreshFileGetsTheKeysInTheirOrder) {
  // The blank in the path shows that Lastfile is written as it is, without quotes.
  host::RomPath = "/roms/a b.gba";
  host::AutorunSetting = 0;
  host::TopmostSetting = 1;
  // The Thread key is written from ThreadPriority, the value in force, not from ThreadSetting,
  // which stays 0 here.
  host::ThreadPriority = -1;
  host::WindowX = 10, host::WindowY = 20, host::WindowWidth = 480, host::WindowHeight = 340;
  sound::SetSoundRateDivisor(2);
  // With no section to extend, the write has to create the header as well as the keys.
  host::IniFile ini;
  host::WriteSettings(&ini);
  EXPECT_EQ(ini.Text(),
            "[Quorvex]\nTitleName=GBA\nVersion=0.10.64\nLastfile=/roms/a b.gba\nAutorun=0\n"
            "Topmost=1\nThread=-1\nSfreq=22050\nX=10\nY=20\nWX=480\nWY=340\n");
}

TEST_F(Settings, WritingBackKeepsEveryOtherLine) {
  // The sample mixes what a hand-edited file may hold: a CRLF ending, a comment, names in other
  // case, an unknown key and sections on both sides. Autorun and X also occur in the foreign
  // sections, where a write by key name alone would hit them.
  host::IniFile ini = host::ParseIni(
      "; my settings\r\n[Other]\nAutorun=5\n\n[quorvex]\nCPU=90\nwx=1\nMine=keep me\n\n"
      "[Last]\nX=3\n");
  host::ReadSettings(ini, true);
  EXPECT_EQ(host::CpuPercentSetting, 90);
  EXPECT_EQ(host::WindowWidth, 1) << "section and key names match without case";
  EXPECT_EQ(host::AutorunSetting, 1) << "a key of another section is not read";
  // One value changes between read and write, so the expected text shows an updated key, wx=1
  // turned into WX=2, next to keys that are newly added. The header keeps its own spelling.
  host::WindowWidth = 2;
  host::WriteSettings(&ini);
  // Existing keys change in place, new ones follow the section's last line; CPU and Flash
  // are never written.
  EXPECT_EQ(ini.Text(),
            "; my settings\n[Other]\nAutorun=5\n\n[quorvex]\nCPU=90\nWX=2\nMine=keep me\n"
            "TitleName=GBA\nVersion=0.10.64\nLastfile=\nAutorun=1\nTopmost=0\nThread=0\n"
            "Sfreq=44100\nX=-2147483648\nY=-2147483648\nWY=0\n\n[Last]\nX=3\n");
}

// A raw line break in the value would split it, and the next start would read CPU=25 as a setting
// of its own. The whole value is dropped, not just the part after the break.
TEST_F(Settings, ALastfileWithALineBreakIsWrittenEmpty) {
  host::RomPath = "/roms/x.gba\nCPU=25";  // a file name may hold a line break
  host::IniFile ini;
  host::WriteSettings(&ini);
  EXPECT_NE(ini.Text().find("\nLastfile=\n"), std::string::npos) << ini.Text();
  // This search is conclusive because WriteSettings does not produce a CPU key itself.
  EXPECT_EQ(ini.Text().find("CPU"), std::string::npos) << "no key can be smuggled in";
}

TEST(IniFile, HostileTextParsesAndReadsSafely) {
  // The lone [ opens a section with an empty name, so the keys from =novalue up to F are looked up
  // under "". The line =novalue has an empty key too.
  std::string text = "[Quorvex\nA=1\n[\n=novalue\nB = \" spaced \" \r\nC=\"\nD==2\n";
  // The length is passed because the text holds a zero byte; built from the bare literal, the
  // string would end after x. The six characters are E, =, x, the zero, y and the line break.
  text += std::string("E=x\0y\n", 6);
  // A second section of the same name gives A another value; the lookup below expects 1, so the
  // first one found wins.
  text += "F=" + std::string(100000, '9') + "\n[Quorvex]\nA=2\nno newline at the end";
  const host::IniFile ini = host::ParseIni(text);
  EXPECT_EQ(ini.ReadString("Quorvex", "A"), "1") << "a header without ] still names it";
  EXPECT_EQ(ini.ReadString("", ""), "novalue");
  // Blanks around the key and the value are trimmed before the quotes come off, so the blanks
  // inside the quotes survive.
  EXPECT_EQ(ini.ReadString("", "B", "none"), " spaced ");
  EXPECT_EQ(ini.ReadString("", "C"), "\"") << "a lone quote is not a pair";
  EXPECT_EQ(ini.ReadString("", "D"), "=2");
  EXPECT_EQ(ini.ReadString("", "E"), std::string("x\0y", 3));
  EXPECT_EQ(ini.ReadValue("", "F", 0), INT32_MAX);
  // The fallback is for a missing section or key; text that is present but no number gives 0
  // instead.
  EXPECT_EQ(ini.ReadValue("Missing", "A", 77), 77);
  EXPECT_EQ(ini.Lines().back(), "no newline at the end");
  // Each sample is a degenerate file of a few characters at most; the lookup has to come back with
  // its fallback.
  for (const char* sample : {"", "\n", "\r", "[", "]", "=", "[]=\n[", "\r\n\r\n"}) {
    const host::IniFile other = host::ParseIni(sample);
    EXPECT_EQ(other.ReadString("Quorvex", "X", "d"), "d") << sample;
  }
  EXPECT_EQ(host::ParseIniInteger("  -0042zz"), -42);
  EXPECT_EQ(host::ParseIniInteger("-"), 0);
  // One above the largest value is held at the limit, whereas the negative number on the next line
  // is exactly INT32_MIN and fits.
  EXPECT_EQ(host::ParseIniInteger("2147483648"), INT32_MAX);
  EXPECT_EQ(host::ParseIniInteger("-2147483648"), INT32_MIN);
}

TEST_F(Settings, SaveReplacesTheFileAndLoadRefusesWhatIsNotASettingsFile) {
  // The cfg folder does not exist yet, so Save has to create it.
  const fs::path path = dir_ / "cfg" / "quorvex.ini";
  host::IniFile ini(path);
  ini.WriteString("Quorvex", "Autorun", "0");
  std::string error;
  ASSERT_TRUE(ini.Save(&error)) << error;
  // The new content goes through a neighbouring .tmp file; one left behind would mean the
  // replacement was not finished.
  EXPECT_FALSE(fs::exists(path.string() + ".tmp"));
  // A second object reads from the disk, and its fallback of 1 differs from the stored 0, so the
  // value can only come from the file.
  host::IniFile back(path);
  ASSERT_TRUE(back.Load(&error)) << error;
  EXPECT_EQ(back.ReadValue("Quorvex", "Autorun", 1), 0);

  // A file standing where the folder should be: the write fails, nothing is lost.
  const fs::path blocked = WriteFile("blocker", "mine") / "quorvex.ini";
  // WriteFile returns the path of a plain file, so the settings path runs through something that
  // is no folder and cannot be turned into one.
  EXPECT_FALSE(host::IniFile(blocked).Save(&error));
  EXPECT_FALSE(error.empty());

  EXPECT_FALSE(host::IniFile(dir_).Load(&error)) << "a folder";
  // One byte over the limit, and all of it comment characters, so the size is the reason for the
  // refusal.
  const fs::path huge = WriteFile("huge.ini", std::string(host::IniFile::kMaxFileBytes + 1, ';'));
  EXPECT_FALSE(host::IniFile(huge).Load(&error));
  EXPECT_TRUE(host::IniFile(dir_ / "missing.ini").Load(&error)) << "a missing file is empty";
}

TEST_F(Settings, SettingsFileIsFoundByTheRules) {
  EXPECT_EQ(host::PortableSettingsPath("/a.b/quorvex"), fs::path("/a.b/quorvex.ini"))
      << "only the file name's extension is replaced";
  EXPECT_EQ(host::PortableSettingsPath("/opt/q/quorvex.bin"), fs::path("/opt/q/quorvex.ini"));
  EXPECT_EQ(host::PortableSettingsPath("/x/.quorvex"), fs::path("/x/.quorvex.ini"));

  const fs::path program = dir_ / "bin.d" / "quorvex";
  const fs::path home = dir_ / "home";
  fs::create_directories(program.parent_path());
  // The order is the named file, then a file beside the program if it exists, then the home
  // folder. The named path and the home path are returned although neither file exists, since a
  // first save has to know where to go.
  EXPECT_EQ(host::SettingsPathFor("given.ini", program, home), fs::path("given.ini"));
  EXPECT_EQ(host::SettingsPathFor({}, program, home), home / "quorvex" / "quorvex.ini")
      << "no portable file: the XDG place";
  EXPECT_EQ(host::SettingsPathFor({}, program, {}), fs::path()) << "no home: no file";
  // An empty file is enough: its existence decides, not its content.
  WriteFile("bin.d/quorvex.ini", "");
  EXPECT_EQ(host::SettingsPathFor({}, program, home), dir_ / "bin.d" / "quorvex.ini");
}

TEST_F(Settings, BiosFileIsFoundByTheRulesAndTakenOnlyWhole) {
  const fs::path program = dir_ / "bin" / "quorvex";
  const fs::path home = dir_ / "home";
  fs::create_directories(program.parent_path());
  fs::create_directories(home / "quorvex");
  // Unlike the settings path, a BIOS path in the home folder is returned only when the file is
  // there, because nothing will ever create it.
  EXPECT_EQ(host::BiosPathFor({}, program, home), fs::path());
  WriteFile("home/quorvex/GBA.bios", "");
  EXPECT_EQ(host::BiosPathFor({}, program, home), home / "quorvex" / "GBA.bios");
  // With both files present the one beside the program wins over the one in the home folder.
  WriteFile("bin/GBA.bios", "");
  EXPECT_EQ(host::BiosPathFor({}, program, home), dir_ / "bin" / "GBA.bios");
  EXPECT_EQ(host::BiosPathFor("mine.bin", program, home), fs::path("mine.bin"));

  struct Case {
    fs::path path;
    bool taken;  // the fault it catches
  } cases[] = {
      {WriteFile("empty.bios", ""), false},                      // boots through zeros
      {WriteFile("short.bios", std::string(100, 'x')), false},   // a partial BIOS
      {WriteFile("long.bios", std::string(20000, 'x')), false},  // a cut BIOS
      {dir_ / "home", false},                                    // a folder
      {WriteFile("whole.bios", std::string(16384, 'B')), true},
  };
  // The first byte is cleared so that a refused file can be seen to leave the memory alone. The
  // good file has to stay last in the table, as its 'B' would remain for any refused case after
  // it.
  bus::BiosMemory[0] = 0;
  for (const Case& c : cases) {
    bus::BiosFileLoaded = 0;
    std::string error;
    EXPECT_EQ(host::LoadBiosFile(c.path, &error), c.taken) << c.path << ": " << error;
    EXPECT_EQ(bus::BiosFileLoaded, c.taken ? 1 : 0) << c.path;
    EXPECT_EQ(bus::BiosMemory[0], c.taken ? 'B' : 0) << c.path;
  }
  // The fixture does not reset this flag, so it is cleared here for the tests that follow in the
  // same process.
  bus::BiosFileLoaded = 0;
}

}  // namespace
