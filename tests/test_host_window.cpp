// The main window's host side against the headless backend: the menu bar, the command table
// by state, the check marks and greying of every refresh, the open dialog's cancel, dropped
// files, the ROM-information and About texts and the device-loss rules of the presenter.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "TestMachine.h"
#include "bus/GBAcore.h"
#include "host/CpuInfo.h"
#include "host/Emulator.h"
#include "host/Input.h"
#include "host/Machine.h"
#include "host/Main.h"
#include "host/Presentation.h"
#include "host/Settings.h"
#include "host/Thread.h"
#include "host/Window.h"
#include "platform/headless/HeadlessPlatform.h"

namespace {

namespace fs = std::filesystem;
using Kind = platform::MenuEntry::Kind;

// A cartridge image of 0xC0 bytes with the given header fields and the complement check
// computed (or off by one when `bad_check`).
std::vector<uint8_t> HeaderImage(const std::string& title, const char maker[2], uint8_t version,
                                 bool bad_check) {
  // Zero-filled bytes stand for every header field that is not set below, so a short title is
  // padded with zeros and the unset bytes add nothing to the checksum.
  std::vector<uint8_t> image(0xC0, 0);
  // Little-endian these bytes form 0xEA00002E. The ARM branch offset 0x2E counts words: 0x2E * 4 =
  // 0xB8, plus 8 for the pipeline gives 0xC0, the word appended at the end.
  image[0] = 0x2E, image[1] = 0x00, image[2] = 0x00, image[3] = 0xEA;  // b 0xC0
  // The title field is 12 bytes, 0xA0 to 0xAB. Longer titles are cut there, so they cannot spill
  // into the bytes that follow.
  for (size_t i = 0; i < title.size() && i < 12; ++i) image[0xA0 + i] = uint8_t(title[i]);
  image[0xB0] = uint8_t(maker[0]);
  image[0xB1] = uint8_t(maker[1]);
  image[0xB2] = 0x96;
  image[0xBC] = version;
  // The checksum covers 0xA0 to 0xBC inclusive, so it has to come after every field is written.
  // With only the fixed 0x96 set, the sum is 0x96 and the stored byte is -(0x19 + 0x96) = 0x51 in
  // eight bits; `bad_check` would store 0x52.
  uint32_t sum = 0;
  for (int i = 0xA0; i <= 0xBC; ++i) sum += image[i];
  image[0xBD] = uint8_t(-(0x19 + sum) + (bad_check ? 1 : 0));
  // Appends 0xEAFFFFFE at 0xC0, a branch to itself, so the entry branch lands on a valid endless
  // loop. The image ends up 0xC4 bytes long.
  image.push_back(0xFE), image.push_back(0xFF), image.push_back(0xFF), image.push_back(0xEA);
  return image;
}

// Fixture that wires the host's global state to a headless platform owned by the test. Tests act
// through RunCommand or the window's event handler, then read the host globals and what the
// platform recorded. Because the host state is global, both SetUp and TearDown reset it.
class Window : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    host::ResetSettings();
    // Nonzero and unequal frame sizes make a mix-up of client and window size visible: a 2x screen
    // of 480x320 must become a 490x360 window.
    platform_.window.decoration_width = 10;
    platform_.window.decoration_height = 40;
    host::UsePlatform(platform_.services);
    ASSERT_TRUE(platform_.window.Create("GBA", host::MainMenu(), &host::MainWindowEvents()));
    host::SetPresenter(&platform_.presenter);
    host::InitMachine();
    // A thread that exists (so the Thread items apply) but is never released: no slice runs.
    host::EmuThread = new host::EmulationThread;
    // Only the file is written here. RomPath stays untouched until Enter sets it, so a test can
    // begin with no ROM at all.
    rom_ = WriteFile("game.gba", kIdleImage);
  }
  void TearDown() override {
    // The ROM is stopped while the thread object, presenter and platform still exist; they are
    // taken away only afterwards.
    host::CommandStop();
    host::Running = 0;
    host::Paused = 0;
    delete host::EmuThread;
    host::EmuThread = nullptr;
    // The presenter and the platform services belong to `platform_`, which dies with the fixture.
    // The globals must let go of them here, or they would dangle into the next test.
    host::SetPresenter(nullptr);
    host::UsePlatform({});
    host::ResetSettings();
    host::LastRomDir.clear();
    TempFolderTest::TearDown();
  }

  enum class State { kNoRom, kStopped, kRunning, kPaused };
  // The states build on each other: kStopped is a path without a load, kRunning adds the load and
  // Running = 1, kPaused adds the pause. It only moves forward from a clean state and does not
  // undo an earlier one. A failed ASSERT_TRUE leaves this function only, not the calling test.
  void Enter(State state) {
    if (state == State::kNoRom) return;
    host::RomPath = rom_;
    if (state == State::kStopped) return;
    ASSERT_TRUE(host::LoadRomAndStart()) << host::LastLoadError;
    host::Running = 1;
    if (state == State::kPaused) host::CommandPause();
  }

  platform::HeadlessPlatform platform_;
  fs::path rom_;
};

TEST_F(Window, TheMenuBarHasItsItemsInOrder) {
  // The flat entry list becomes one string: a submenu opens a brace, its end entry closes it
  // without a comma, and a check item carries a "v" after its number. "&Run" with command 40005
  // turns into "&Run=40005v,".
  std::string layout;
  for (const platform::MenuEntry& e : platform_.window.menu) {
    switch (e.kind) {
      case Kind::kSubmenu: layout += std::string(e.text) + "{"; break;
      case Kind::kEnd: layout += "}"; break;
      case Kind::kSeparator: layout += "-,"; break;
      default:
        layout += std::string(e.text) + "=" + std::to_string(e.command) +
                  (e.kind == Kind::kCheckItem ? "v," : ",");
    }
  }
  // One comparison of the whole string catches a changed order, text, command number, nesting or
  // item kind.
  EXPECT_EQ(layout,
            "&File{&Open=40002,-,&Run=40005v,&Stop=40006v,&Pause=40007v,-,R&eset=40008,-,"
            "&Autorun=40009v,-,E&xit=40001,}"
            "&View{&Thread{&High=40013v,&Normal=40014v,&Low=40015v,}-,&Always on top=40018v,-,"
            "&1x=40010,&2x=40011,&4x=40012,}"
            "&Help{&ROM info=40016,-,&About GBA...=40017,}");
}

TEST_F(Window, CommandsByState) {
  // Each row holds a start state, a command and the full expected result. `calls` must match
  // exactly, so an empty list also demands that the window is left alone. The sizes include the
  // frame: 2x is 240 * 2 + 10 = 490 by 160 * 2 + 40 = 360, and 4x is 970 by 680.
  struct Row {
    State state;
    bool maximized;
    uint32_t command;
    uint32_t running, paused;
    bool loaded;
    std::vector<std::string> calls;
    size_t boxes;
    const char* fault;
  } rows[] = {
      {State::kRunning, false, host::CMD_PAUSE, 1, 1, true, {}, 0, "Pause does not pause"},
      {State::kPaused, false, host::CMD_PAUSE, 1, 0, true, {}, 0, "Pause does not resume"},
      {State::kPaused, false, host::CMD_RUN, 1, 0, true, {}, 0, "Run does not resume"},
      {State::kRunning, false, host::CMD_RUN, 1, 0, true, {}, 0, "Run disturbs a running ROM"},
      {State::kStopped, false, host::CMD_RUN, 1, 0, true, {}, 0, "Run does not load RomPath"},
      {State::kNoRom, false, host::CMD_RUN, 0, 0, false, {}, 0, "Run starts nothing"},
      {State::kPaused, false, host::CMD_STOP, 0, 0, false, {}, 0, "Stop keeps the ROM"},
      {State::kPaused, false, host::CMD_RESET, 1, 0, true, {}, 0, "Reset stays paused"},
      {State::kStopped, false, host::CMD_RESET, 1, 0, true, {}, 0, "Reset without a run"},
      {State::kRunning, false, 40003, 1, 0, true, {}, 0, "40003 does something"},
      {State::kRunning, false, 40004, 1, 0, true, {}, 0, "40004 does something"},
      {State::kRunning, false, 40019, 1, 0, true, {}, 0, "a number past the table"},
      {State::kRunning,
       false,
       host::CMD_SCALE_2X,
       1,
       0,
       true,
       {"SetTopmost 0", "Place -2147483648,-2147483648,490,360"},
       0,
       "2x is not 480x320 inside the frame"},
      {State::kRunning,
       true,
       host::CMD_SCALE_4X,
       1,
       0,
       true,
       {"Restore", "SetTopmost 0", "Place -2147483648,-2147483648,970,680"},
       0,
       "a maximized window is not restored first"},
      {State::kRunning,
       false,
       host::CMD_TOPMOST,
       1,
       0,
       true,
       {"SetTopmost 1"},
       0,
       "Always on top not applied"},
      {State::kRunning, false, host::CMD_ROM_INFO, 1, 0, true, {}, 1, "no ROM info box"},
      {State::kNoRom, false, host::CMD_ABOUT, 0, 0, false, {}, 1, "no About box"},
      {State::kRunning, false, host::CMD_EXIT, 0, 0, true, {}, 0, "Exit leaves Running"},
      {State::kPaused, false, host::CMD_EXIT, 0, 0, true, {}, 0, "Exit leaves Paused"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fault);
    Enter(row.state);
    platform_.window.maximized = row.maximized;
    // Cleared after Enter, so that only what the command itself causes is compared.
    platform_.window.calls.clear();
    platform_.dialogs.boxes.clear();
    host::RunCommand(row.command);
    EXPECT_EQ(host::Running, row.running);
    EXPECT_EQ(host::Paused, row.paused);
    // Exit clears Running and Paused but leaves the ROM loaded, while Stop unloads it; this check
    // tells the two apart.
    EXPECT_EQ(host::RomLoaded(), row.loaded);
    EXPECT_EQ(platform_.window.calls, row.calls);
    EXPECT_EQ(platform_.dialogs.boxes.size(), row.boxes);
    // Back to no ROM and the defaults for the next row.
    host::CommandStop();
    host::Paused = 0;
    // Enter returns early for kNoRom and leaves RomPath alone. A path left by the previous row
    // would give Run something to load where the row expects nothing.
    host::RomPath.clear();
    host::ResetSettings();
    // Tasks queued by this row's command are drained here, so they cannot act during the next row.
    platform_.ui.RunPending();
  }
}

TEST_F(Window, TogglesAndThreadItemsChangeTheirSettings) {
  // The reset in SetUp leaves autorun on, which is why the first toggle gives 0.
  host::RunCommand(host::CMD_AUTORUN);
  EXPECT_EQ(host::AutorunSetting, 0);
  host::RunCommand(host::CMD_AUTORUN);
  EXPECT_EQ(host::AutorunSetting, 1);
  host::AutorunSetting = 5;  // any non-zero value toggles to 0
  host::RunCommand(host::CMD_AUTORUN);
  EXPECT_EQ(host::AutorunSetting, 0);
  // A Thread item changes two settings together: Low sets priority -1 and a 1 ms sleep per slice,
  // High sets priority 1 and no sleep.
  host::RunCommand(host::CMD_THREAD_LOW);
  EXPECT_EQ(host::ThreadPriority, -1);
  EXPECT_EQ(host::SliceSleepMs, 1u);
  host::RunCommand(host::CMD_THREAD_HIGH);
  EXPECT_EQ(host::ThreadPriority, 1);
  EXPECT_EQ(host::SliceSleepMs, 0u);
}

TEST_F(Window, EveryMenuOpeningSetsTheMarksFromTheState) {
  // The rows pin these rules: Run is marked only while running unpaused and needs a loaded ROM or
  // a path; Pause needs a loaded ROM; Stop is enabled in all four states and marked when nothing
  // runs. A Thread item is marked only on an exact match with -1, 0 or 1.
  struct Row {
    State state;
    int32_t autorun, topmost, priority;
    std::map<uint32_t, platform::HeadlessWindow::ItemState> marks;  // {checked, enabled}
    const char* fault;
  } rows[] = {
      {State::kNoRom,
       1,
       0,
       0,
       {{host::CMD_RUN, {false, false}},
        {host::CMD_STOP, {true, true}},
        {host::CMD_PAUSE, {false, false}},
        {host::CMD_AUTORUN, {true, true}},
        {host::CMD_TOPMOST, {false, true}},
        {host::CMD_THREAD_HIGH, {false, true}},
        {host::CMD_THREAD_NORMAL, {true, true}},
        {host::CMD_THREAD_LOW, {false, true}}},
       "nothing loaded: Run and Pause greyed, Stop marked"},
      {State::kRunning,
       0,
       1,
       1,
       {{host::CMD_RUN, {true, true}},
        {host::CMD_STOP, {false, true}},
        {host::CMD_PAUSE, {false, true}},
        {host::CMD_AUTORUN, {false, true}},
        {host::CMD_TOPMOST, {true, true}},
        {host::CMD_THREAD_HIGH, {true, true}},
        {host::CMD_THREAD_NORMAL, {false, true}},
        {host::CMD_THREAD_LOW, {false, true}}},
       "running: Run marked"},
      {State::kPaused,
       1,
       0,
       -1,
       {{host::CMD_RUN, {false, true}},
        {host::CMD_STOP, {false, true}},
        {host::CMD_PAUSE, {true, true}},
        {host::CMD_AUTORUN, {true, true}},
        {host::CMD_TOPMOST, {false, true}},
        {host::CMD_THREAD_HIGH, {false, true}},
        {host::CMD_THREAD_NORMAL, {false, true}},
        {host::CMD_THREAD_LOW, {true, true}}},
       "paused: Pause marked, Run not"},
      {State::kStopped,
       1,
       0,
       3,
       {{host::CMD_RUN, {false, true}},
        {host::CMD_STOP, {true, true}},
        {host::CMD_PAUSE, {false, false}},
        {host::CMD_AUTORUN, {true, true}},
        {host::CMD_TOPMOST, {false, true}},
        {host::CMD_THREAD_HIGH, {false, true}},
        {host::CMD_THREAD_NORMAL, {false, true}},
        {host::CMD_THREAD_LOW, {false, true}}},
       "priority 3 marks no Thread item; a path makes Run available"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fault);
    Enter(row.state);
    // The settings are written directly, not through commands, so the marks can come only from the
    // refresh reading the current values.
    host::AutorunSetting = row.autorun;
    host::TopmostSetting = row.topmost;
    host::ThreadPriority = row.priority;
    platform_.window.item_states.clear();
    platform_.window.events->OnMenuShown();
    // The size is compared before the loop because operator[] on a map inserts a default entry for
    // a missing command, which would hide an item the refresh never set.
    EXPECT_EQ(platform_.window.item_states.size(), row.marks.size());
    for (const auto& [command, mark] : row.marks) {
      const auto& got = platform_.window.item_states[command];
      EXPECT_EQ(got.checked, mark.checked) << command;
      EXPECT_EQ(got.enabled, mark.enabled) << command;
    }
    // Running stays 1 while paused, so both of those states expect it.
    EXPECT_EQ(host::Running, row.state == State::kRunning || row.state == State::kPaused)
        << "a refresh runs no command";
    host::CommandStop();
    host::Paused = 0;
    host::RomPath.clear();
  }
}

TEST_F(Window, ACancelledOpenKeepsThePathsAndAPickStartsTheRom) {
  // Starting paused shows that a cancelled dialog also resumes the ROM, not merely that it keeps
  // it loaded.
  Enter(State::kPaused);
  host::LastRomDir = dir_ / "roms";
  platform_.window.events->OnCommand(host::CMD_OPEN);  // the script cancels
  ASSERT_EQ(platform_.dialogs.open_requests.size(), 1u);
  const platform::OpenFileRequest& request = platform_.dialogs.open_requests[0];
  EXPECT_EQ(request.title, "Quorvex - GBA");
  ASSERT_EQ(request.filters.size(), 1u);
  EXPECT_EQ(request.filters[0].name, "Game Boy Advance (*.gba)");
  EXPECT_EQ(request.filters[0].pattern, "*.gba");
  EXPECT_EQ(request.initial_folder, dir_ / "roms") << "the dialog starts in LastRomDir";
  EXPECT_EQ(host::RomPath, rom_) << "a cancel empties RomPath";
  EXPECT_EQ(host::LastRomDir, dir_ / "roms") << "a cancel empties LastRomDir";
  EXPECT_EQ(host::Running, 1u);
  EXPECT_EQ(host::Paused, 0u) << "the ROM goes on unpaused";
  host::RunCommand(host::CMD_RUN);
  EXPECT_EQ(host::Running, 1u);

  const fs::path other = WriteFile("sub/other.gba", kIdleImage);
  // With an answer queued, the same command now picks a file. RomPath takes the file and
  // LastRomDir its parent folder.
  platform_.dialogs.open_answers = {other};
  host::RunCommand(host::CMD_OPEN);
  EXPECT_EQ(host::RomPath, other);
  EXPECT_EQ(host::LastRomDir, dir_ / "sub");
  EXPECT_EQ(host::Running, 1u);
}

TEST_F(Window, ATwoFileDropLoadsTheFirst) {
  const fs::path first = WriteFile("first.gba", kIdleImage);
  // The second file is a valid ROM too, so loading the last file instead of the first would
  // succeed and show up in RomPath.
  const fs::path second = WriteFile("second.gba", kIdleImage);
  platform_.window.events->OnFilesDropped({first, second});
  EXPECT_EQ(host::RomPath, first);
  EXPECT_EQ(host::Running, 1u);
}

TEST_F(Window, RomInformationText) {
  EXPECT_EQ(host::RomInfoText(), "[ROM Informations]\n\nNot found.");
  // In the first row the Windows-1252 bytes 0xE9 and 0x80 are U+00E9 and U+20AC, which in UTF-8
  // become C3 A9 and E2 82 AC.
  struct Row {
    std::vector<uint8_t> image;
    const char* text;
    const char* fault;
  } rows[] = {
      {HeaderImage("QUORVEX \xE9\x80", "01", 2, false),
       "[ROM Informations]\nVender\t: Nintendo\nTitle\t: QUORVEX \xC3\xA9\xE2\x82\xAC\n"
       "Revision\t: 2\nCRC\t: OK\n",
       "a valid header, title bytes decoded as Windows-1252"},
      {HeaderImage("%s%n%s", "01", 0, true),
       "[ROM Informations]\nVender\t: Nintendo\nTitle\t: %s%n%s\nRevision\t: 0\nCRC\t: NG\n",
       "a wrong complement reads NG; a title is data, never a format"},
      {HeaderImage("<b>X</b>", "ZZ", 255, false),
       "[ROM Informations]\nVender\t: unknown\nTitle\t: <b>X</b>\nRevision\t: 255\nCRC\t: OK\n",
       "an unknown maker code"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fault);
    ASSERT_TRUE(host::LoadRomImageAndStart(row.image)) << host::LastLoadError;
    host::RunCommand(host::CMD_ROM_INFO);
    ASSERT_FALSE(platform_.dialogs.boxes.empty());
    // Boxes pile up over the rows, so the newest is the last one. The assertion before it keeps
    // back() off an empty list.
    const platform::ShownBox& box = platform_.dialogs.boxes.back();
    EXPECT_EQ(box.text, row.text);
    EXPECT_EQ(box.caption, "Quorvex - GBA");
    EXPECT_EQ(box.icon, platform::BoxIcon::kInformation);
    EXPECT_TRUE(box.owned);
  }
  // 0x81 has no character in Windows-1252 and becomes U+FFFD (EF BF BD); 0x9F is U+0178 (C5 B8)
  // and 0xFF is U+00FF (C3 BF).
  EXPECT_EQ(host::DecodeWindows1252("\x81\x9F\xFF"), "\xEF\xBF\xBD\xC5\xB8\xC3\xBF");
}

TEST_F(Window, TheAboutBoxEndsInTheProcessorLine) {
  // The fractions check rounding to the nearest MHz: 2399.6 prints as 2400 and 800.2 as 800.
  host::CpuMhz = 2399.6, host::CpuFeatures = host::CPU_SSE | host::CPU_SSE2;
  host::RunCommand(host::CMD_ABOUT);
  host::CpuMhz = 800.2, host::CpuFeatures = host::CPU_MMX | host::CPU_SSE;
  platform_.window.events->OnKey(platform::Key::kF1, true, false);
  EXPECT_EQ(platform_.ui.PendingTasks(), 0u) << "F1 acts on release";
  platform_.window.events->OnKey(platform::Key::kF1, false, false);
  // Releasing F1 only queues the About command, so the second box appears when the pending tasks
  // run.
  platform_.ui.RunPending();
  ASSERT_EQ(platform_.dialogs.boxes.size(), 2u);
  const std::string& sse2 = platform_.dialogs.boxes[0].text;
  const std::string& sse = platform_.dialogs.boxes[1].text;
  EXPECT_EQ(sse2.substr(sse2.rfind('\n') + 1), "Processor: 2400MHz, SSE2, SSE detected.");
  EXPECT_EQ(sse.substr(sse.rfind('\n') + 1), "Processor: 800MHz, MMX, SSE detected.");
  EXPECT_EQ(platform_.dialogs.boxes[0].caption, "Quorvex - GBA");
}

TEST_F(Window, FocusAndMenuLoopStoreTheRectangleUnlessMaximized) {
  // The two frames are the 1x and 2x window sizes at different positions, so each event must store
  // fresh values to pass.
  platform_.window.frame = {30, 40, 250, 200};
  platform_.window.events->OnFocus(true);
  EXPECT_EQ(host::WindowX, 30);
  EXPECT_EQ(host::WindowHeight, 200);
  platform_.window.frame = {50, 60, 490, 360};
  platform_.window.events->OnMenuLoop(false);
  EXPECT_EQ(host::WindowX, 50);
  EXPECT_EQ(host::WindowWidth, 490);
  platform_.window.maximized = true;
  platform_.window.frame = {0, 0, 1920, 1080};
  platform_.window.events->OnGeometryChanged();
  EXPECT_EQ(host::WindowWidth, 490) << "a maximized window's rectangle is not its own";
}

TEST_F(Window, TheCloseBoxEndsTheRunLoop) {
  Enter(State::kPaused);
  platform_.window.events->OnClose();
  EXPECT_EQ(host::Running, 0u);
  EXPECT_EQ(host::Paused, 0u);
  platform_.ui.Run();  // returns at once: the loop was asked to quit
}

// --- device loss ---

class DeviceLoss : public Window {
 protected:
  // Every call presents the same picture. The tests below count one device check per call, so
  // `frames` is also the number of checks.
  void Present(int frames) {
    for (int i = 0; i < frames; ++i) host::PresentToScreen(pixels_.data());
  }
  std::vector<uint16_t> pixels_ = std::vector<uint16_t>(240 * 160, 0x1234);
};

TEST_F(DeviceLoss, NinetyNineLostTestsShowNoBox) {
  Present(3);
  EXPECT_EQ(platform_.presenter.Frames(), 3u);
  platform_.presenter.lost = true;
  Present(99);
  EXPECT_EQ(host::LostCount(), 99u);
  EXPECT_EQ(platform_.ui.PendingTasks(), 0u);
  platform_.presenter.lost = false;
  // Lost for 99 tests: the next 99 frames each reset the device and draw nothing.
  Present(99);
  // The count falls from 99 to 0 over these 99 frames, one reset each, so the drawn total stays at
  // 3. Only the two frames after that are drawn, giving 5.
  EXPECT_EQ(platform_.presenter.Resets(), 99u);
  EXPECT_EQ(platform_.presenter.Frames(), 3u);
  EXPECT_EQ(host::LostCount(), 0u);
  Present(2);
  EXPECT_EQ(platform_.presenter.Frames(), 5u) << "frames are drawn again";
  EXPECT_TRUE(platform_.dialogs.boxes.empty());
}

TEST_F(DeviceLoss, TheHundredthLostTestShowsOneBoxThenCloses) {
  // Running must be 1 at the start, or the final check for 0 would prove nothing.
  Enter(State::kRunning);
  platform_.presenter.lost = true;
  Present(100);
  Present(50);  // the emulation goes on presenting until the window closes
  // Presenting only queues the box. The hundredth failure adds the task and the 50 after it add
  // none; running the task shows the box and then closes the program.
  EXPECT_EQ(platform_.ui.PendingTasks(), 1u) << "one box, not one per failed frame";
  platform_.ui.RunPending();
  ASSERT_EQ(platform_.dialogs.boxes.size(), 1u);
  EXPECT_EQ(platform_.dialogs.boxes[0].text,
            "Direct3D device error.\nPlease check your display adapter, driver or display color "
            "mode etc...");
  EXPECT_EQ(platform_.dialogs.boxes[0].caption, "Quorvex - GBA");
  EXPECT_EQ(host::Running, 0u) << "the program closes";
  platform_.ui.Run();  // returns at once
}

}  // namespace
