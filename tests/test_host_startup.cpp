// The program's start-up, run loop and shut-down on the headless platform: the command line,
// the refusal of a processor without SSE, the BIOS file's fallback, the settings read,
// clamped and written back with the save file, the pacing chosen by the sound device, and a
// run that ends without touching the machine when the emulation thread does not stop.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "TestMachine.h"
#include "bus/GBAcore.h"
#include "host/Emulator.h"
#include "host/FramePacing.h"
#include "host/Machine.h"
#include "host/Main.h"
#include "host/Settings.h"
#include "platform/headless/HeadlessPlatform.h"
#include "platform/headless/NullAudioStream.h"
#include "sound/Audio.h"

namespace {

namespace fs = std::filesystem;

// One bare word is the ROM and goes through unchanged, blanks and brackets included. An option
// needs a value that is not empty, so --config at the end and --bios with "" are both refused.
// After "--" a word with leading dashes is a ROM too.
TEST(CommandLine, TakesTheRomPathWholeAndRefusesTheRest) {
  struct Case {
    std::vector<const char*> args;
    bool ok;
    const char* rom;
    const char* config;
    const char* bios;
  } cases[] = {
      {{}, true, "", "", ""},
      {{"/games/my game (v1.1).gba"}, true, "/games/my game (v1.1).gba", "", ""},  // no cut
      {{"--config", "q.ini", "--bios", "b.bin", "a.gba"}, true, "a.gba", "q.ini", "b.bin"},
      {{"--", "--odd.gba"}, true, "--odd.gba", "", ""},  // "--" ends the options
      {{"-"}, true, "-", "", ""},
      {{"--bogus"}, false, "", "", ""},
      {{"--config"}, false, "", "", ""},
      {{"--bios", ""}, false, "", "", ""},
      {{"a.gba", "b.gba"}, false, "", "", ""},  // a second word is not silently dropped
  };
  for (const Case& c : cases) {
    // The table leaves out the program's name, which takes the first place in argv as it does in
    // main.
    std::vector<const char*> argv = {"quorvex"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    host::CommandLine line;
    std::string error;
    const bool ok =
        host::ParseCommandLine(static_cast<int>(argv.size()), argv.data(), &line, &error);
    // The words are joined again only to name the failing case in the messages.
    std::string joined;
    for (const char* a : c.args) joined += std::string(" ") + a;
    EXPECT_EQ(ok, c.ok) << joined;
    // For a refused line only the result and a message count; what was filled in before the
    // refusal is not checked.
    if (!ok) {
      EXPECT_FALSE(error.empty()) << joined;
      continue;
    }
    EXPECT_EQ(line.rom, fs::path(c.rom)) << joined;
    EXPECT_EQ(line.config, fs::path(c.config)) << joined;
    EXPECT_EQ(line.bios, fs::path(c.bios)) << joined;
  }
}

// Runs the real start-up and shut-down on headless services. The program path and the home folder
// both lie in the test's own folder, so the searches for settings and BIOS stay away from the
// files of the user running the tests.
class Startup : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    bus::BiosFileLoaded = 0;
    options_.program = dir_ / "bin" / "quorvex";
    options_.config_home = dir_ / "home";
    // Only the program's folder is made. The home folder stays absent, which lets a test see from
    // its existence whether settings were written there.
    fs::create_directories(options_.program.parent_path());
    // A sound stream is present by default, so the sound device paces the run; a test for the
    // clock takes it away again.
    platform_.services.audio = &audio_;
  }
  void TearDown() override {
    host::RunSliceFn = host::RunEmulationSlice;
    // Shut-down comes while the platform is still attached and the folder still in place, because
    // it writes files there. Some tests have already called it, so a second call must do no harm,
    // nor one after a refused start.
    host::ShutDown();
    host::UsePlatform({});
    host::ResetSettings();
    sound::SetSoundRateDivisor(1);
    bus::BiosFileLoaded = 0;
    TempFolderTest::TearDown();
  }
  // The status begins at -1, which is neither success nor the error code 1, so a start that
  // forgets to set it shows up in the checks.
  bool Start() {
    int status = -1;
    const bool started = host::StartUp(platform_.services, options_, &status);
    status_ = status;
    return started;
  }
  platform::HeadlessPlatform platform_;
  platform::NullAudioStream audio_;
  host::StartupOptions options_;
  int status_ = -1;
};

#if defined(__x86_64__) || defined(__i386__)
TEST_F(Startup, AProcessorWithoutSseIsRefusedWithABox) {
  // The probe is replaced so that the one SSE instruction fails and the others run, which makes
  // the refusal depend on that instruction alone, whatever processor runs the test.
  options_.cpu_probes.probe = [](platform::ProbeInstruction instruction) {
    return instruction == platform::ProbeInstruction::kAndps
               ? platform::ProbeResult::kIllegalInstruction
               : platform::ProbeResult::kRan;
  };
  EXPECT_FALSE(Start());
  EXPECT_EQ(status_, 1) << "a refusal is no success";
  // The count is asserted before the first box is read; with no box shown the index would be out
  // of range.
  ASSERT_EQ(platform_.dialogs.boxes.size(), 1u);
  const platform::ShownBox& box = platform_.dialogs.boxes[0];
  EXPECT_EQ(box.text, "Error: MMX/SSE wasn't detected.\nYou can't execute this application.");
  EXPECT_EQ(box.caption, "Quorvex - GBA");
  EXPECT_EQ(box.icon, platform::BoxIcon::kWarning);
  // The check runs before the window exists, so there is nothing that could own the box.
  EXPECT_FALSE(box.owned);
  EXPECT_FALSE(platform_.window.created) << "nothing else is made";
}
#endif

TEST_F(Startup, AWindowThatCannotBeMadeEndsTheProgramWithAnError) {
  platform_.window.fail_create = true;
  // The capture has to begin before the start, as the message is printed during it.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(Start());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("main window"), std::string::npos);
  EXPECT_EQ(status_, 1);
}

// A bad BIOS file is no reason to refuse the start: one line of warning is printed and the
// built-in BIOS stays in use.
TEST_F(Startup, ABiosFileIsTakenWholeOrTheBuiltInOneIsUsed) {
  options_.command_line.bios = WriteFile("short.bios", std::string(100, 'x'));
  testing::internal::CaptureStderr();
  ASSERT_TRUE(Start());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("using the built-in BIOS"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(bus::BiosFileLoaded, 0);
  // The second start happens in the same process, so the first one is taken down before it.
  host::ShutDown();

  // A path on the command line would take precedence over the file beside the program.
  options_.command_line.bios.clear();
  WriteFile("bin/GBA.bios", std::string(16384, 'B'));  // beside the program
  ASSERT_TRUE(Start());
  EXPECT_EQ(bus::BiosFileLoaded, 1);
  EXPECT_EQ(bus::BiosMemory[0], 'B');
}

TEST_F(Startup, TheCommandLineRomRunsAndTheSettingsAndSaveAreWrittenBack) {
  // X=5000 lies past the right edge and must become 1920 - 480 = 1440. Mine is an unknown key and
  // must survive, and Lastfile names another ROM, which must lose to the command line.
  const fs::path config = WriteFile("cfg/quorvex.ini",
                                    "[Quorvex]\nCPU=90\nSfreq=22050\nX=5000\nY=10\nWX=480\nWY=320\n"
                                    "Lastfile=/not/this.gba\nMine=1\n");
  const fs::path rom = WriteFile("roms/game.gba", kSramWriteImage);
  options_.command_line.rom = rom;
  options_.command_line.config = config;
  ASSERT_TRUE(Start());
  EXPECT_EQ(host::RomPath, rom) << "Lastfile is not read when the command line names a ROM";
  EXPECT_EQ(sound::SoundRateDivisor, 2u);
  EXPECT_EQ(audio_.Rate(), 22050u) << "the sound output opened at the settings' rate";
  EXPECT_EQ(host::FrameBudget, host::FrameBudgetNs(90));
  EXPECT_FALSE(host::Pacer.ClockPaced()) << "a sound device paces";
  EXPECT_TRUE(platform_.window.created);
  EXPECT_TRUE(platform_.window.shown);
  EXPECT_EQ(platform_.window.title, "GBA");
  EXPECT_TRUE(platform_.window.accepts_drops);
  ASSERT_EQ(platform_.window.placements.size(), 1u);
  EXPECT_EQ(platform_.window.placements[0].x, 1920 - 480) << "clamped to the work area";

  // The end is arranged before the loop is entered, because RunMessageLoop returns only when the
  // program is to end.
  platform_.ui.EndAfterFrames(20);
  host::RunMessageLoop();  // Autorun (default 1) starts the ROM; the loop ends after 20 frames
  EXPECT_GE(platform_.presenter.Frames(), 20u);
  // The loop has stopped and released the emulation thread by the time it returns, so the files
  // can be checked without a race.
  EXPECT_EQ(host::EmuThread, nullptr);
  host::ShutDown();

  EXPECT_EQ(ReadFile(rom.parent_path() / "game.sav").substr(0, 1), "\x42");
  // Keys already in the file keep their places and take the current values, and the missing ones
  // follow at the end. CPU stays because its line is left alone, not because it is written.
  EXPECT_EQ(
      ReadFile(config),
      "[Quorvex]\nCPU=90\nSfreq=22050\nX=1440\nY=10\nWX=480\nWY=320\nLastfile=" + rom.string() +
          "\nMine=1\nTitleName=GBA\nVersion=0.10.64\nAutorun=1\nTopmost=0\nThread=0\n");
  EXPECT_FALSE(fs::exists(dir_ / "home")) << "the settings went to the file named";
}

TEST_F(Startup, WithoutASoundDeviceTheClockPacesAndTheDefaultWindowIsOneTimesTheScreen) {
  platform_.services.audio = nullptr;
  platform_.window.decoration_width = 10;
  platform_.window.decoration_height = 50;
  // With the search switched off and no file named, settings are neither read nor written, which
  // the last check confirms by the absent home folder.
  options_.find_settings_file = false;
  ASSERT_TRUE(Start());
  EXPECT_TRUE(host::Pacer.ClockPaced());
  ASSERT_EQ(platform_.window.placements.size(), 1u);
  // The placement is the outer size: the 240 by 160 screen plus the decorations of 10 and 50 gives
  // 250 by 210, and the window settings take over that outer size.
  EXPECT_EQ(platform_.window.placements[0].width, 240 + 10);
  EXPECT_EQ(platform_.window.placements[0].height, 160 + 50);
  EXPECT_EQ(host::WindowWidth, 250);

  // Nothing to start (no ROM, no Lastfile): the loop runs until asked to end.
  platform_.ui.Post([] { host::CommandExit(); });
  host::RunMessageLoop();
  EXPECT_FALSE(host::RomLoaded());
  host::ShutDown();
  EXPECT_FALSE(fs::exists(dir_ / "home")) << "no settings file was asked for or written";
}

// A slice that never returns while the test runs: the program must end without it.
std::atomic<bool> InEndlessSlice;
// Raises a flag so that the test knows the thread is inside, then sleeps in a loop, which keeps
// the thread busy without loading a core.
host::SliceEnd EndlessSlice(int32_t) {
  InEndlessSlice = true;
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

TEST_F(Startup, AThreadThatDoesNotStopEndsTheProgramWithTheSettingsWritten) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a forked child may not start threads under ThreadSanitizer";
#endif
  // The child is forked while no other thread exists; it shares this test's folder.
  const fs::path config = WriteFile("quorvex.ini", "[Quorvex]\nAutorun=0\n");
  // Autorun is 0 in the file, so the loop does not start the ROM itself; the posted command does,
  // and a later 1 in the file can only come from the write at exit.
  options_.command_line.rom = WriteFile("idle.gba", kIdleImage);
  options_.command_line.config = config;
  // The body runs in a child process whose variables the parent never sees. The exit code tells
  // the endings apart: 3 for a failed start, 4 for a loop that returned, and 1 with the message
  // for the expected end.
  EXPECT_EXIT(
      {
        if (!Start()) std::_Exit(3);
        host::RunSliceFn = EndlessSlice;
        platform_.ui.Post([] {
          // The exit may be requested only once the slice is really running, so the flag is
          // awaited; an earlier request could find a thread that still stops normally.
          host::CommandRun();
          while (!InEndlessSlice) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          host::AutorunSetting = 1;  // changed during the run: must reach the file
          host::CommandExit();
        });
        host::RunMessageLoop();
        std::_Exit(4);
      },
      testing::ExitedWithCode(1), "did not stop within 5555 ms");
  // The file is the one trace the child leaves for this check, so it proves that the settings were
  // written before the process ended.
  EXPECT_NE(ReadFile(config).find("\nAutorun=1\n"), std::string::npos) << ReadFile(config);
}

}  // namespace
