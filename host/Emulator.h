// The control of the running ROM: the run-control flags the UI thread sets and the emulation
// thread reads, the emulation hold (how the UI thread keeps the emulation thread outside the
// run function), the slice the thread runs, LoadRomAndStart and the ROM-control commands
// (Open, Run, Stop, Pause, Reset, Exit, dropped files), the thread-priority setting and
// RunMessageLoop. Everything here runs on the UI thread unless a line says otherwise; the
// machine's own control API is host/Machine.h. Defined in host/Emulator.cpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "host/Thread.h"
#include "platform/Platform.h"

namespace host {

// --- the platform ---
// The services of the backend, given once at start-up (host/Main.cpp; tests give their own).
// A null clock means the system clock.
void UsePlatform(const platform::Services& services);
const platform::Services& PlatformServices();
platform::Clock& EmulationClock();

// --- run control ---
// Written by the UI thread, read by the emulation thread (which also clears Running when its
// slice function asks it to stop).
extern std::atomic<uint32_t> Running;  // a ROM runs: the thread runs slices
extern std::atomic<uint32_t> Paused;   // with Running: the thread idles
// Milliseconds the thread sleeps after each slice (SetEmulationPriority).
extern std::atomic<uint32_t> SliceSleepMs;
// The emulation thread while it exists (RunMessageLoop).
extern EmulationThread* EmuThread;

// --- the slice ---
enum class SliceEnd {
  kRan,         // the machine advanced
  kNoProgress,  // the CPU stays at an undefined instruction: the thread sleeps 20 ms
  kStop,        // the thread clears Running (the headless runner's last slice)
};
using RunSliceFunction = SliceEnd (*)(int32_t budget);
// What the thread calls for each slice, and its budget in cycles: RunEmulationSlice and
// 500000 unless a test or the headless runner installs another (before the thread runs).
extern RunSliceFunction RunSliceFn;
extern int32_t RunSliceCycles;
// Runs the CPU until `budget` cycles of video time have passed (interrupt cuts do not end
// the slice early), for at most kMaxCallsPerSlice calls of the run function. Emulation
// thread.
constexpr int kMaxCallsPerSlice = 256;
SliceEnd RunEmulationSlice(int32_t budget);

// --- the emulation hold ---
// While one exists the emulation thread is outside the run function and stays there, so the
// machine may be loaded, reset or freed: the constructor clears Running, ends any wait of a
// running slice (the sound unit's pacing wait, the frame pacer's) and takes the slice mutex,
// returning once the slice under way has left the run function. Holds nest. The command that
// took the hold sets Running again when the ROM should run on. UI thread.
class EmulationHold {
 public:
  EmulationHold();
  ~EmulationHold();
  EmulationHold(const EmulationHold&) = delete;
  EmulationHold& operator=(const EmulationHold&) = delete;
};

// --- ROM control (with the emulation held) ---
// Paths: RomPath (host/Settings.h) names the ROM to load; RomBasePath is its absolute path
// without the extension; LastRomDir the folder of the last pick in the open dialog, else of
// the first loaded ROM; SaveFolder where the .sav files go (empty: beside the ROM).
extern std::filesystem::path RomBasePath;
extern std::filesystem::path LastRomDir;
extern std::filesystem::path SaveFolder;
// Why the last LoadRomAndStart failed, one line naming the file; empty after a success.
extern std::string LastLoadError;

// Starts the ROM at RomPath: a loaded ROM is paused, its dirty save written and it is
// unloaded (a file name of a kind the loader does not take is refused before that and the
// loaded ROM stays); then the load with its save file, the sound reset, the initial frame
// skip. The ROM comes out unpaused. True when it was started (the caller sets Running).
bool LoadRomAndStart();
// The same for a raw cartridge image in memory (the headless runner's demo).
bool LoadRomImageAndStart(std::span<const uint8_t> image);
// FrameSkipLevel from CpuMhz (0 while pacing is off). Start-up and every load.
void ChooseInitialFrameSkip();

// --- commands ---
// Open: the open-file dialog (ChooseRomFile), then the chosen ROM started in place of the
// running one.
void CommandOpen();
// Run: resumes a paused ROM, or (re)starts RomPath when nothing runs.
void CommandRun();
// Stop: ends the run and closes the ROM (its save written).
void CommandStop();
// Pause: toggles Paused, stopping or resuming the sound. Any moment; takes no hold.
void CommandPause();
// Reset: the power-on reset of the running ROM (which runs on, unpaused); Run when none runs.
void CommandReset();
// Autorun: toggles AutorunSetting.
void CommandAutorun();
// Exit (also the window's close box and SIGINT/SIGTERM): ends the run loop; the program then
// shuts down (host/Main.h).
void CommandExit();
// Starts the ROM at `path` in place of the running one, as Open does with a pick: RomPath
// becomes `path` and Running the result. A name of a kind the loader does not take changes
// nothing (the running ROM goes on with its own path). Takes the hold.
void OpenRomFile(const std::filesystem::path& path);
// Files dropped on the window: the first is opened (OpenRomFile).
void DropRomFiles(const std::vector<std::filesystem::path>& files);
// The open-file dialog over LastRomDir; a pick sets RomPath and LastRomDir (true). A cancel
// leaves both as they were (Run still restarts the last ROM) and returns false. Either way a
// paused ROM goes on unpaused.
bool ChooseRomFile();

// The Thread setting: ThreadPriority and the sleep after each slice (PrioritySleepTable).
// Nothing while no emulation thread exists. The operating system's priorities are not
// changed.
void SetEmulationPriority(int32_t priority);

// Called on the UI thread with the save file's path when a save write fails, once per
// loaded ROM (the bus has printed the reason on stderr). Null: stderr only.
extern std::function<void(const std::filesystem::path&)> SaveWriteWarning;

// The timing reset, the emulation thread started and its priority set, the ROM at RomPath
// started when Autorun is set (and the caller asks for it), the UI run loop until it
// quits (a UI timer turns SIGINT/SIGTERM into the Exit command), then the thread stopped
// within 5555 ms. A thread that does not stop in time is left alone: the settings are
// written, one line goes to stderr and the program ends at once, without touching the
// machine. Returns 0.
int RunMessageLoop(bool autorun = true);

}  // namespace host
