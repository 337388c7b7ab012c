// The platform layer without a window, for the headless runner and the tests: a UI loop that
// ends on request or after a number of presented frames, a virtual clock, scripted dialogs
// and message boxes that record what they would show, a window that is only geometry, a
// presenter that counts (and may keep) frames and a scripted joystick. The audio outputs are
// NullAudioStream.h and ScriptedAudioStream.h beside this file.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace platform {

// The UI loop: posted tasks and timers (on the real monotonic clock) run on the thread in Run.
class HeadlessUi final : public UiLoop {
 public:
  void Post(Task task) override;
  TimerId StartTimer(uint32_t period_ms, Task tick) override;
  void StopTimer(TimerId timer) override;
  // Runs until Quit (the tasks posted before it still run) or until the frame limit is met.
  // A Quit that came before Run ends the next Run at once.
  void Run() override;
  void Quit() override;

  // Run also ends once this many frames were presented (0: no limit). Before Run.
  void EndAfterFrames(uint64_t frames);
  // Counts one presented frame (the headless presenter calls it). Any thread.
  void FramePresented();
  // Runs the tasks posted so far, on the calling thread (tests without a loop).
  void RunPending();
  size_t PendingTasks();

 private:
  struct Timer {
    TimerId id;
    uint32_t period_ms;
    uint64_t due;  // monotonic ns
    Task tick;
  };
  bool TakeTask(Task* task);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Task> tasks_;
  std::vector<Timer> timers_;
  TimerId next_timer_ = 1;
  bool quit_ = false;
  uint64_t frame_limit_ = 0;
  uint64_t frames_ = 0;
};

// Time that moves only when told (Advance, Set, a sleep, or `step` per reading).
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(uint64_t start = 0) : now_(start) {}
  uint64_t Now() override { return now_.fetch_add(step_.load()); }
  // A sleep jumps to its deadline at once and is counted.
  void SleepUntil(uint64_t deadline, const std::atomic<bool>& abort) override;
  void Wake() override {}

  void Advance(uint64_t ns) { now_ += ns; }
  void Set(uint64_t ns) { now_ = ns; }
  // Every reading of Now moves the clock on by this much afterwards (a host of given speed).
  void SetStep(uint64_t ns) { step_ = ns; }
  uint64_t Sleeps() const { return sleeps_.load(); }
  uint64_t SleptNs() const { return slept_.load(); }

 private:
  std::atomic<uint64_t> now_;
  std::atomic<uint64_t> step_{0};
  std::atomic<uint64_t> sleeps_{0};
  std::atomic<uint64_t> slept_{0};
};

// Message boxes and open-file dialogs answered from a script (UI thread).
struct ShownBox {
  std::string text;
  std::string caption;
  BoxIcon icon;
  bool owned;
};

class ScriptedDialogs final : public Dialogs {
 public:
  // Answers of the next open-file dialogs, in order: a path is picked, nullopt cancels; an
  // empty script cancels.
  std::deque<std::optional<std::filesystem::path>> open_answers;
  std::vector<ShownBox> boxes;
  std::vector<OpenFileRequest> open_requests;

  void ShowMessageBox(const std::string& text, const std::string& caption, BoxIcon icon,
                      bool owned) override;
  bool ChooseOpenFile(const OpenFileRequest& request, std::filesystem::path* chosen) override;
};

// A main window that is only its rectangle; the client area is the outer one less the
// decoration sizes below (a new window's frame holds just the decorations). It keeps the
// menu it was made with and the state the host gave each item, logs the calls that change
// the window, and hands tests the host's event handler (`events`) to drive.
class HeadlessWindow final : public MainWindow {
 public:
  struct ItemState {
    bool checked = false;
    bool enabled = true;
  };

  WindowRect work_area{0, 0, 1920, 1080};
  int32_t decoration_width = 0;
  int32_t decoration_height = 0;
  bool fail_create = false;

  bool created = false;
  bool shown = false;
  bool topmost = false;
  bool maximized = false;
  bool accepts_drops = false;
  int invalidations = 0;
  std::string title;
  std::vector<MenuEntry> menu;
  WindowEvents* events = nullptr;
  std::map<uint32_t, ItemState> item_states;  // by command, as last set
  WindowRect frame{kDefaultPosition, kDefaultPosition, 0, 0};
  std::vector<WindowRect> placements;  // every Place call
  // "Place x,y,w,h", "SetTopmost 0|1", "Restore", in call order.
  std::vector<std::string> calls;

  bool Create(const std::string& window_title, std::span<const MenuEntry> menu_entries,
              WindowEvents* window_events) override;
  void Show() override { shown = true; }
  WindowRect WorkArea() override { return work_area; }
  WindowRect FrameRect() override { return frame; }
  WindowRect ClientRect() override;
  void Place(const WindowRect& outer) override;
  void SetTopmost(bool on) override;
  bool IsMaximizedOrMinimized() override { return maximized; }
  void Restore() override;
  void AcceptDroppedFiles(bool accept) override { accepts_drops = accept; }
  void Invalidate() override { ++invalidations; }
  void SetMenuItemState(uint32_t command, bool checked, bool enabled) override {
    item_states[command] = {checked, enabled};
  }
};

// Counts the presented frames (telling the UI loop when given) and the blankings. Its device can be
// scripted lost: while `lost` is set every present fails and every device test finds it lost;
// resets are counted.
class RecordingPresenter final : public Presenter {
 public:
  explicit RecordingPresenter(HeadlessUi* ui = nullptr) : ui_(ui) {}
  bool PresentFrame(const uint16_t* pixels) override;
  DeviceState TestDevice() override {
    return lost.load() ? DeviceState::kLost : DeviceState::kUsable;
  }
  void ResetDevice() override { ++resets_; }
  void Blank() override;

  std::atomic<bool> lost{false};
  uint64_t Frames() const { return frames_.load(); }
  uint64_t Blanks() const { return blanks_.load(); }
  uint64_t Resets() const { return resets_.load(); }

 private:
  HeadlessUi* ui_;
  std::atomic<uint64_t> frames_{0};
  std::atomic<uint64_t> blanks_{0};
  std::atomic<uint64_t> resets_{0};
};

// A joystick that answers from a script: `present` for Detect, the queued positions for the
// next polls (then the last one again); `fail_polls` polls fail first.
class ScriptedJoystick final : public Joystick {
 public:
  bool present = false;
  int fail_polls = 0;
  std::deque<JoystickPosition> positions;

  bool Detect() override { return present; }
  bool Poll(JoystickPosition* position) override;

 private:
  JoystickPosition last_;
};

// All of it together, wired as the runner and the tests use it: the presenter tells the UI
// loop of each frame; `services` starts with the virtual clock and without audio.
struct HeadlessPlatform {
  HeadlessUi ui;
  ScriptedDialogs dialogs;
  HeadlessWindow window;
  VirtualClock clock;
  RecordingPresenter presenter{&ui};
  ScriptedJoystick joystick;
  Services services{&ui, &dialogs, &window, &clock, &presenter, &joystick, nullptr};
};

}  // namespace platform
