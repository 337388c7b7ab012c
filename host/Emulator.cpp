// The control of the running ROM (see host/Emulator.h): the emulation thread's loop, the
// hold, the loads and the commands.
//
// The handshake: the emulation thread runs each slice with SliceMutex held and checks
// Running, Paused and HoldWanted under it; a hold sets HoldWanted, ends the waits a slice may
// sit in and takes SliceMutex, so it returns only once the slice has left the run function.
// Idle waits are on WakeSignal, which every change of the flags notifies.
#include "host/Emulator.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "bus/Cartridge.h"
#include "bus/GBAcore.h"
#include "cpu/ARM.h"
#include "host/CpuInfo.h"
#include "host/FramePacing.h"
#include "host/Machine.h"
#include "host/Main.h"
#include "host/Settings.h"
#include "sound/Audio.h"

namespace host {

std::atomic<uint32_t> Running{0};
std::atomic<uint32_t> Paused{0};
std::atomic<uint32_t> SliceSleepMs{0};
EmulationThread* EmuThread;
RunSliceFunction RunSliceFn = RunEmulationSlice;
int32_t RunSliceCycles = 500000;
std::filesystem::path RomBasePath;
std::filesystem::path LastRomDir;
std::filesystem::path SaveFolder;
std::string LastLoadError;
std::function<void(const std::filesystem::path&)> SaveWriteWarning;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

platform::Services Services;

std::mutex SliceMutex;  // held by the emulation thread around each slice, and by a hold
std::atomic<bool> HoldWanted{false};
int HoldDepth;  // UI thread only

std::mutex WakeMutex;
std::condition_variable WakeSignal;

// A failed save write of the loaded ROM was passed on to SaveWriteWarning.
bool SaveWarningGiven;

constexpr uint32_t kExitWaitMs = 5555;
constexpr uint32_t kTerminationPollMs = 50;
constexpr auto kIdleWait = 100ms;
constexpr auto kPausedWait = 20ms;
constexpr uint32_t kNoProgressSleepMs = 20;

void WakeEmulationThread() {
  { std::lock_guard<std::mutex> lock(WakeMutex); }
  WakeSignal.notify_all();
}

bool MayRunSlice() { return Running.load() && !Paused.load() && !HoldWanted.load(); }

// The waits a running slice may be in end at once, and the idle thread wakes.
void InterruptEmulationWaits() {
  HoldWanted = true;
  sound::InterruptStreamWait();
  Pacer.InterruptWaits();
  WakeEmulationThread();
}

void AllowEmulationWaits() {
  HoldWanted = false;
  sound::AllowStreamWait();
  Pacer.AllowWaits();
}

// With the slice mutex held (either thread): a failed save write is passed on once per ROM.
void PassOnSaveWriteFailure(bool from_emulation_thread) {
  if (!RomLoaded() || !bus::SaveWriteFailureReported || SaveWarningGiven || !SaveWriteWarning) {
    return;
  }
  SaveWarningGiven = true;
  const fs::path path = bus::SaveFilePath();
  if (from_emulation_thread && Services.ui) {
    Services.ui->Post([path] {
      if (SaveWriteWarning) SaveWriteWarning(path);
    });
  } else {
    SaveWriteWarning(path);
  }
}

// The load of LoadRomAndStart and LoadRomImageAndStart: `load` replaces the machine's image.
template <typename Load>
bool StartRom(Load load) {
  LastLoadError.clear();
  const bool had_rom = RomLoaded();
  const bool was_paused = Paused.load() != 0;
  // The old ROM is paused, so that its sound stops, and its save written.
  if (had_rom && !was_paused) CommandPause();
  if (had_rom && bus::BackupDirty.exchange(0)) bus::SaveBackupForRom();
  if (had_rom) PassOnSaveWriteFailure(false);

  std::string error;
  const bool loaded = load(&error);
  if (!loaded && had_rom && RomLoaded()) {
    // Refused before anything was unloaded: the old ROM goes on as it was.
    if (!was_paused) CommandPause();
    LastLoadError = error;
    return false;
  }
  if (!loaded) {
    // The old ROM is gone with its pause, and its sound with it: nothing is paused.
    if (had_rom) {
      sound::ResetSound();
      sound::ClearSoundBuffers();
      EmulatorStarted = 1;
    }
    Paused = 0;
    LastLoadError = error;
    return false;
  }
  SaveWarningGiven = false;
  // The load's machine reset has reset the sound, and a multiboot image's BIOS reset has set
  // its registers after that: resetting the sound again here would undo that set-up.
  if (!EmulatorStarted) {
    sound::ClearSoundBuffers();
    EmulatorStarted = 1;
  }
  ChooseInitialFrameSkip();
  Pacer.Restart();
  if (Paused.load()) CommandPause();  // the new ROM starts unpaused, its sound playing
  return true;
}

// Open and drops: RomPath (already replaced) started in place of the running ROM. A refused
// name leaves the running ROM as it was, with its own path.
void StartRomInPlace(const fs::path& previous_path) {
  const bool was_running = Running.load() != 0;
  EmulationHold hold;
  if (LoadRomAndStart()) {
    Running = 1;
  } else if (RomLoaded()) {
    RomPath = previous_path;
    Running = was_running ? 1 : 0;
  } else {
    Running = 0;
  }
}

}  // namespace

// --- the platform ---

void UsePlatform(const platform::Services& services) { Services = services; }

const platform::Services& PlatformServices() { return Services; }

platform::Clock& EmulationClock() {
  return Services.clock ? *Services.clock : platform::SystemClock();
}

// --- the slice ---

SliceEnd RunEmulationSlice(int32_t budget) {
  const uint64_t start = CyclesSinceReset();
  for (int call = 0; call < kMaxCallsPerSlice; ++call) {
    const uint64_t done = CyclesSinceReset() - start;
    if (done >= static_cast<uint64_t>(budget)) break;
    const uint32_t pc = cpu::NextFetchAddress;
    RunSlice(static_cast<int32_t>(static_cast<uint64_t>(budget) - done));
    // Only an undefined instruction ends a call with budget left; where the call started,
    // the machine stays at that instruction for good.
    if (cpu::SliceBudget > 0 && cpu::NextFetchAddress == pc) return SliceEnd::kNoProgress;
  }
  return SliceEnd::kRan;
}

uint32_t EmulationThread::Run() {
  bool was_running = false;
  while (ThreadAlive.load()) {
    if (!MayRunSlice()) {
      was_running = false;
      std::unique_lock<std::mutex> lock(WakeMutex);
      WakeSignal.wait_for(lock, Running.load() ? kPausedWait : kIdleWait,
                          [this] { return !ThreadAlive.load() || MayRunSlice(); });
      continue;
    }
    SliceEnd end = SliceEnd::kRan;
    {
      std::lock_guard<std::mutex> slice(SliceMutex);
      if (!ThreadAlive.load() || !MayRunSlice()) continue;
      // Time spent idle, paused or held is no frame's work.
      if (!was_running) Pacer.Restart();
      was_running = true;
      end = RunSliceFn(RunSliceCycles);
      PassOnSaveWriteFailure(true);
    }
    if (end == SliceEnd::kStop) {
      Running = 0;
      continue;
    }
    uint32_t sleep_ms = SliceSleepMs.load();
    // A CPU stopped at an undefined instruction makes no progress: no core spins on it.
    if (end == SliceEnd::kNoProgress) sleep_ms = std::max(sleep_ms, kNoProgressSleepMs);
    if (sleep_ms) {
      std::unique_lock<std::mutex> lock(WakeMutex);
      WakeSignal.wait_for(lock, std::chrono::milliseconds(sleep_ms),
                          [this] { return !ThreadAlive.load() || HoldWanted.load(); });
    }
  }
  return 0;
}

void EmulationThread::WakeForStop() { WakeEmulationThread(); }

// --- the emulation hold ---

EmulationHold::EmulationHold() {
  if (HoldDepth++ > 0) return;
  Running = 0;
  InterruptEmulationWaits();
  SliceMutex.lock();
}

EmulationHold::~EmulationHold() {
  if (--HoldDepth > 0) return;
  AllowEmulationWaits();
  SliceMutex.unlock();
  WakeEmulationThread();
}

// --- ROM control ---

bool LoadRomAndStart() {
  std::error_code ec;
  const fs::path full = RomPath.empty() ? fs::path() : fs::absolute(RomPath, ec);
  RomBasePath = full;
  RomBasePath.replace_extension();
  if (LastRomDir.empty()) LastRomDir = full.parent_path();
  const bool started = StartRom([](std::string* error) {
    return LoadRom(RomPath, {SaveFolder, FlashSizeSetting}, error);
  });
  // Kept whole, so that Lastfile still names it when the program starts elsewhere.
  if (started && !full.empty()) RomPath = full;
  return started;
}

bool LoadRomImageAndStart(std::span<const uint8_t> image) {
  return StartRom([image](std::string* error) { return LoadRomImage(image, error); });
}

void ChooseInitialFrameSkip() {
  FrameSkipLevel = Pacer.Enabled() ? InitialFrameSkipFor(CpuMhz) : 0;
}

// --- commands ---

bool ChooseRomFile() {
  // A paused ROM goes on while the dialog is open, with its sound.
  if (Paused.load()) CommandPause();
  platform::OpenFileRequest request;
  request.title = "Quorvex - GBA";
  request.filters = {{"Game Boy Advance (*.gba)", "*.gba"}};
  request.initial_folder = LastRomDir;
  fs::path chosen;
  if (!Services.dialogs || !Services.dialogs->ChooseOpenFile(request, &chosen)) return false;
  RomPath = chosen;
  std::error_code ec;
  LastRomDir = fs::absolute(chosen, ec).parent_path();
  return true;
}

void CommandOpen() {
  const fs::path previous = RomPath;
  if (ChooseRomFile()) StartRomInPlace(previous);
}

void OpenRomFile(const fs::path& path) {
  const fs::path previous = RomPath;
  RomPath = path;
  StartRomInPlace(previous);
}

void DropRomFiles(const std::vector<fs::path>& files) {
  if (!files.empty() && !files.front().empty()) OpenRomFile(files.front());
}

void CommandRun() {
  if (Running.load()) {
    if (Paused.load()) CommandPause();
    return;
  }
  EmulationHold hold;
  Running = LoadRomAndStart() ? 1 : 0;
}

void CommandStop() {
  if (Running.load() && Paused.load()) CommandPause();
  EmulationHold hold;
  if (RomLoaded() && bus::BackupDirty.exchange(0)) bus::SaveBackupForRom();
  PassOnSaveWriteFailure(false);
  CloseRom();
}

void CommandPause() {
  const bool now_paused = !Paused.load();
  Paused = now_paused ? 1 : 0;
  if (now_paused) {
    sound::PauseSound();
  } else {
    sound::EndSoundPause();
  }
  WakeEmulationThread();
}

void CommandReset() {
  if (!Running.load()) {
    CommandRun();
    return;
  }
  if (Paused.load()) CommandPause();
  EmulationHold hold;
  ResetRom();
  Pacer.Restart();
  Running = 1;
}

void CommandAutorun() { AutorunSetting = AutorunSetting ? 0 : 1; }

void CommandExit() {
  Running = 0;
  Paused = 0;
  WakeEmulationThread();
  if (Services.ui) Services.ui->Quit();
}

void SetEmulationPriority(int32_t priority) {
  if (!EmuThread) return;
  ThreadPriority = std::clamp(priority, -15, 15);
  SliceSleepMs = SliceSleepForPriority(ThreadPriority);
  WakeEmulationThread();
}

// --- the run loop ---

int RunMessageLoop(bool autorun) {
  InitMachine();
  EmuThread = new EmulationThread;
  EmuThread->Start();  // refused: the constructor has started it
  EmuThread->Resume();
  SetEmulationPriority(ThreadSetting);
  if (autorun && AutorunSetting) {
    EmulationHold hold;
    Running = LoadRomAndStart() ? 1 : 0;
  }

  platform::UiLoop::TimerId signal_timer = 0;
  if (Services.ui) {
    signal_timer = Services.ui->StartTimer(kTerminationPollMs, [] {
      if (platform::TerminationRequested()) CommandExit();
    });
    Services.ui->Run();
    Services.ui->StopTimer(signal_timer);
  }

  Running = 0;
  InterruptEmulationWaits();
  if (EmuThread->Stop(nullptr, kExitWaitMs) == ThreadBase::kTimedOut) {
    // The thread may still be inside the machine: nothing of it is touched any more.
    SaveSettingsFile();
    std::fprintf(stderr,
                 "quorvex: the emulation thread did not stop within %u ms; settings written, "
                 "ending without writing the save file\n",
                 kExitWaitMs);
    std::fflush(nullptr);
    std::_Exit(1);
  }
  delete EmuThread;
  EmuThread = nullptr;
  AllowEmulationWaits();
  return 0;
}

}  // namespace host
