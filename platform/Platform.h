// What the host needs from the operating system, in the program's own terms: the UI thread's
// run loop, posting and timers, message boxes and the open-file dialog, the main window's
// geometry and the work area, the picture's presenter, the joystick, clocks and threads, the
// processor probes, the program's files and the termination signals. The interfaces are
// implemented by a backend (platform/headless, platform/gtk) and handed to the host as a
// Services record; the free functions (platform/System.cpp) are the same on every backend.
// The audio stream is declared in platform/AudioStream.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace platform {

class AudioStream;

// --- the UI thread ---
// The thread that calls Run. Post and Quit may be called from any thread; the rest only on
// the UI thread.
class UiLoop {
 public:
  using Task = std::function<void()>;
  using TimerId = uint32_t;  // 0 is never a timer

  virtual ~UiLoop() = default;
  // Runs `task` on the UI thread inside Run, after the tasks posted before it.
  virtual void Post(Task task) = 0;
  // Calls `tick` on the UI thread every `period_ms` until StopTimer.
  virtual TimerId StartTimer(uint32_t period_ms, Task tick) = 0;
  virtual void StopTimer(TimerId timer) = 0;
  // Dispatches posted tasks, timers and window events until Quit.
  virtual void Run() = 0;
  // Makes Run return once the task under way (if any) is done. Any thread.
  virtual void Quit() = 0;
};

// --- message boxes and the open-file dialog (UI thread) ---
enum class BoxIcon { kInformation, kWarning };

struct FileFilter {
  std::string name;     // "Game Boy Advance (*.gba)"
  std::string pattern;  // "*.gba": a shell pattern, matched without regard to ASCII case
};

struct OpenFileRequest {
  std::string title;
  std::vector<FileFilter> filters;
  std::filesystem::path initial_folder;  // empty: the dialog chooses
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // A modal box with one OK button; over the main window when `owned` and it exists.
  virtual void ShowMessageBox(const std::string& text, const std::string& caption, BoxIcon icon,
                              bool owned) = 0;
  // The open-file dialog for one existing file: true and *chosen when one was picked.
  virtual bool ChooseOpenFile(const OpenFileRequest& request, std::filesystem::path* chosen) = 0;
};

// --- keys ---
// The keyboard keys the host tells apart, numbered as a PC keyboard's key codes (letters are
// their capitals, the keypad digits 0x60-0x69, F1-F12 0x70-0x7B). Each backend translates its
// toolkit's key values into these in one place.
enum class Key : uint16_t {
  kNone = 0,
  kBackspace = 0x08,
  kReturn = 0x0D,  // the keypad's Enter too
  kSpace = 0x20,
  kLeft = 0x25,
  kUp = 0x26,
  kRight = 0x27,
  kDown = 0x28,
  kKeypad0 = 0x60,  // keypad digits with or without NumLock: kKeypad0 + digit
  kF1 = 0x70,       // F1-F12: kF1 + n - 1
  kF2 = 0x71,
  kF12 = 0x7B,
};
// 'A'-'Z' (either case) as a key; kNone for anything else.
constexpr Key LetterKey(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  return letter >= 'A' && letter <= 'Z' ? static_cast<Key>(letter) : Key::kNone;
}
constexpr Key KeypadKey(int digit) {
  return digit >= 0 && digit <= 9 ? static_cast<Key>(0x60 + digit) : Key::kNone;
}

// --- the menu bar ---
// The menu as a flat list: a kSubmenu entry opens a menu whose entries follow up to its kEnd.
// `text` marks its mnemonic letter with '&' ("E&xit"). Items that can carry a check mark are
// kCheckItem; choosing an item hands its command number to WindowEvents::OnCommand.
struct MenuEntry {
  enum class Kind : uint8_t { kItem, kCheckItem, kSeparator, kSubmenu, kEnd };
  Kind kind;
  const char* text;
  uint32_t command;
};

// --- what the main window tells the host (UI thread, from the backend's event handlers) ---
class WindowEvents {
 public:
  virtual ~WindowEvents() = default;
  // A key went down (`down`) or up; `alt`: an Alt key was held. True when the host took the
  // key: the toolkit does nothing more with it (false leaves it to the menu mnemonics).
  virtual bool OnKey(Key key, bool down, bool alt) = 0;
  // The window gained or lost the keyboard focus.
  virtual void OnFocus(bool gained) = 0;
  // The menu bar took the keyboard and mouse (`entered`) or let them go.
  virtual void OnMenuLoop(bool entered) = 0;
  // One of the menu bar's menus is about to show (opened by mouse or keyboard).
  virtual void OnMenuShown() = 0;
  // A menu item was chosen.
  virtual void OnCommand(uint32_t command) = 0;
  // Files dropped on the window, in the order given (only local files reach the host).
  virtual void OnFilesDropped(const std::vector<std::filesystem::path>& files) = 0;
  // The window's close box.
  virtual void OnClose() = 0;
  // The window was moved or resized by the user or the window manager.
  virtual void OnGeometryChanged() = 0;
};

// --- the main window (UI thread) ---
// Screen pixels; width and height of the outer rectangle include the frame and the menu.
struct WindowRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};
// A position left to the window system (the settings' X and Y default, 0x80000000).
constexpr int32_t kDefaultPosition = INT32_MIN;

class MainWindow {
 public:
  virtual ~MainWindow() = default;
  // Creates the window with the menu bar `menu`, not yet shown; its events go to `events`
  // from then on. False when it cannot be made.
  virtual bool Create(const std::string& title, std::span<const MenuEntry> menu,
                      WindowEvents* events) = 0;
  virtual void Show() = 0;
  // The screen area windows may use (without panels and docks).
  virtual WindowRect WorkArea() = 0;
  // The outer rectangle, and the client area (x and y 0) inside it.
  virtual WindowRect FrameRect() = 0;
  virtual WindowRect ClientRect() = 0;
  // Moves and sizes the outer rectangle; x or y kDefaultPosition keeps the position.
  virtual void Place(const WindowRect& outer) = 0;
  virtual void SetTopmost(bool topmost) = 0;
  // Brings a maximized or minimized window back to its normal size.
  virtual bool IsMaximizedOrMinimized() = 0;
  virtual void Restore() = 0;
  // Files dropped on the window are then handed to WindowEvents::OnFilesDropped.
  virtual void AcceptDroppedFiles(bool accept) = 0;
  // Asks for a repaint of the picture from the presenter's last frame.
  virtual void Invalidate() = 0;
  // The check mark and the greying of the menu item of `command`; setting them never
  // chooses the item.
  virtual void SetMenuItemState(uint32_t command, bool checked, bool enabled) = 0;
};

// --- the picture ---
constexpr uint32_t kFrameWidth = 240;
constexpr uint32_t kFrameHeight = 160;
constexpr uint32_t kFramePitchBytes = kFrameWidth * 2;  // RGB565, rows one after the other
constexpr uint32_t kFrameBytes = kFramePitchBytes * kFrameHeight;

class Presenter {
 public:
  // What a device test finds after a failed present.
  enum class DeviceState {
    kLost,    // not usable now; test again later
    kUsable,  // usable again once ResetDevice has run
  };

  virtual ~Presenter() = default;
  // Emulation thread, at the V-blank of every drawn frame while a ROM runs: `pixels` (RGB565,
  // kFramePitchBytes per row) is valid only during the call. The presenter takes a copy or
  // publishes a buffer to the UI thread (a triple-buffered hand-over fits) and returns
  // without waiting for the UI thread. False when the device was lost and nothing is shown.
  virtual bool PresentFrame(const uint16_t* pixels) = 0;
  // Emulation thread, after a failed present: the device's state. A device that cannot be
  // lost is always usable.
  virtual DeviceState TestDevice() { return DeviceState::kUsable; }
  // Emulation thread: makes the device and its picture resources anew.
  virtual void ResetDevice() {}
  // UI thread, with the emulation thread held: the picture shows black from the next repaint.
  virtual void Blank() = 0;
};

// --- the joystick (UI thread) ---
// Axes 0-65535 (centre 0x8000); bit k of buttons is button k + 1.
struct JoystickPosition {
  uint32_t x = 0x8000;
  uint32_t y = 0x8000;
  uint32_t buttons = 0;
};

class Joystick {
 public:
  virtual ~Joystick() = default;
  // True when a joystick answers now.
  virtual bool Detect() = 0;
  // The current position of joystick 0; false when it cannot be read.
  virtual bool Poll(JoystickPosition* position) = 0;
};

// --- clocks ---
// Monotonic time in nanoseconds, and waits on it that the host can end early.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual uint64_t Now() = 0;
  // Returns once Now() >= deadline, or soon after `abort` is set and Wake is called.
  virtual void SleepUntil(uint64_t deadline, const std::atomic<bool>& abort) = 0;
  // Makes every SleepUntil under way look at its abort flag again. Any thread.
  virtual void Wake() = 0;
};

// CLOCK_MONOTONIC; sleeps are real waits.
Clock& SystemClock();
// The processor's time-stamp counter (RDTSC on x86; elsewhere the monotonic clock in ns). Its
// low 32 bits wrap within seconds: used to measure the clock, never to pace.
uint64_t ReadTimeStampCounter();

// --- everything a backend hands the host ---
struct Services {
  UiLoop* ui = nullptr;
  Dialogs* dialogs = nullptr;
  MainWindow* window = nullptr;
  Clock* clock = nullptr;
  Presenter* presenter = nullptr;  // null: no picture
  Joystick* joystick = nullptr;    // null: no joystick support
  AudioStream* audio = nullptr;    // null: no sound device (the clock paces)
};

// --- threads ---
// A thread whose body starts only when released; joined with a time-out, never killed. A
// Thread destroyed while its body still runs leaves it running (detached): the program is
// then expected to end without touching what the body uses.
class Thread {
 public:
  static constexpr uint32_t kWaitForever = UINT32_MAX;

  Thread();
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Creates the thread, held before `body`; false when it could not be created or one exists.
  bool Start(std::function<void()> body);
  // Lets the body run (once; later calls do nothing).
  void Release();
  // Waits up to timeout_ms for the body to return; true when it has and the thread is gone.
  bool Join(uint32_t timeout_ms);
  bool Exists() const { return thread_.joinable(); }

 private:
  struct Gate;
  std::shared_ptr<Gate> gate_;
  std::thread thread_;
};

// --- the processor ---
struct CpuidResult {
  uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};
// CPUID of `leaf` (sub-leaf 0); false when the processor has no CPUID (not x86).
bool Cpuid(uint32_t leaf, CpuidResult* result);

// The instructions the feature probes execute, each on its own register.
enum class ProbeInstruction {
  kEmms,        // MMX
  kAndps,       // SSE: andps xmm0, xmm0
  kFemms,       // 3DNow!
  kPavgbFemms,  // extended 3DNow!: pavgb mm0, mm0; femms
  kAndpd,       // SSE2: andpd xmm0, xmm0
};
enum class ProbeResult {
  kRan,
  kIllegalInstruction,  // SIGILL: the processor or the system lacks the extension
  kOtherFault,          // any other signal during the probe
};
// Executes the instruction under signal handlers (sigsetjmp); not thread-safe, start-up only.
ProbeResult RunInstructionProbe(ProbeInstruction instruction);

// --- the program's files ---
// The running program's file (/proc/self/exe; argv0 made absolute when that cannot be read).
std::filesystem::path ProgramPath(const char* argv0);
// $XDG_CONFIG_HOME when it is absolute, else $HOME/.config; empty when neither is known.
std::filesystem::path ConfigHome();

// --- termination signals ---
// SIGINT and SIGTERM from now on only set the flag below (a second one ends the program at
// once); the host looks at it on a UI timer and closes the program as its Exit command does.
void CatchTerminationSignals();
bool TerminationRequested();

}  // namespace platform
