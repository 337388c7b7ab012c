// The machine's control API: the load, reset and close sequences over the bus's loader,
// resets and save files, the run loops over RunCpu, and the V-blank seam the line events
// call. Used by the ROM control (host/Emulator.cpp), the headless runner, the tests and the
// benchmarks.
#include "host/Machine.h"

#include <algorithm>

#include "bus/Cartridge.h"
#include "bus/GBAcore.h"
#include "bus/IoRegisters.h"
#include "cpu/ARM.h"
#include "host/Emulator.h"
#include "host/FramePacing.h"
#include "host/Presentation.h"
#include "platform/Platform.h"
#include "sound/Audio.h"

namespace host {

uint32_t FrameSkipLevel;
std::atomic<uint32_t> KeyboardKeys{0};
std::atomic<uint32_t> JoystickKeys{0};
uint8_t EmulatorStarted;

namespace {

VblankHooks Hooks;
uint64_t VblankCounter;  // V-blank starts since the last load or reset
bool RunEnded;           // EndRun was called during the running RunCycles or RunFrame

// Frame position of the V-blank start.
constexpr uint64_t kVblankStart = cpu::kVblankLine * cpu::kLineCycles;

// The sequence after an image is in memory: per-load tables, power-on reset, frame count.
void StartLoadedImage() {
  bus::InitEmulatorTables();
  bus::ResetMachine();
  VblankCounter = 0;
}

bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

}  // namespace

// --- start-up ---

void InitMachine() { bus::ResetTimingState(); }

bool LoadBiosFile(const std::filesystem::path& path, std::string* error) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  std::string reason;
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    reason = "not a regular file";
  } else if (bus::ReadBiosFile(path, &reason)) {
    return true;
  }
  return Fail(error, "cannot read BIOS file " + path.string() + ": " + reason);
}

// --- load, reset, close ---

bool LoadRom(const std::filesystem::path& path, const LoadSettings& settings, std::string* error) {
  std::string reason;
  if (!bus::LoadRomFile(path, settings.FlashSize, &reason)) {
    return Fail(error, "cannot load " + path.string() + ": " + reason);
  }
  // Set only now: the unload of the image before still wrote its save where it belongs.
  bus::SetSaveDirectory(settings.SaveFolder);
  StartLoadedImage();
  bus::LoadBackupForRom();
  return true;
}

bool LoadRomImage(std::span<const uint8_t> image, std::string* error) {
  std::string reason;
  if (!bus::LoadRomImage(image, &reason)) {
    return Fail(error, "cannot load the image in memory: " + reason);
  }
  StartLoadedImage();
  return true;
}

void ResetRom() {
  bus::ResetMachine();
  VblankCounter = 0;
}

void CloseRom() {
  if (!RomLoaded()) return;
  if (bus::BackupDirty.exchange(0)) bus::SaveBackupForRom();
  sound::ResetSound();
  sound::ClearSoundBuffers();
  EmulatorStarted = 1;
  bus::UnloadRom();
  VblankCounter = 0;
  BlankScreen();
}

bool RomLoaded() { return bus::RomBuffer != nullptr; }

// --- running ---

void RunSlice(int32_t budget) { cpu::RunCpu(budget); }

uint64_t VblankCount() { return VblankCounter; }

uint64_t CyclesSinceReset() {
  const uint64_t line = std::min<uint64_t>(bus::RegVcount, cpu::kLinesPerFrame - 1);
  const int64_t period_end =
      (bus::RegDispstat & bus::DISPSTAT_HBLANK) ? cpu::kLineCycles : cpu::kDrawCycles;
  const int64_t into_line = std::max<int64_t>(period_end - cpu::LineCountdown, 0);
  const uint64_t position = line * cpu::kLineCycles + static_cast<uint64_t>(into_line);
  uint64_t whole_frames = VblankCounter;
  if (position >= kVblankStart && whole_frames > 0) --whole_frames;  // this frame's V-blank
  return whole_frames * cpu::kFrameCycles + position;
}

RunEnd RunCycles(uint64_t cycles) {
  const uint64_t target = CyclesSinceReset() + cycles;
  RunEnded = false;
  uint64_t last_vblank = VblankCounter;
  uint32_t calls_without_vblank = 0;
  for (;;) {
    if (RunEnded) return RunEnd::kEnded;
    const uint64_t now = CyclesSinceReset();
    if (now >= target) return RunEnd::kDone;
    const uint32_t pc = cpu::NextFetchAddress;
    cpu::RunCpu(static_cast<int32_t>(std::min<uint64_t>(target - now, cpu::kFrameCycles)));
    // Only an undefined instruction ends a call with budget left; when that happens where the
    // call started, the machine stays at that instruction for good.
    if (!RunEnded && cpu::SliceBudget > 0 && cpu::NextFetchAddress == pc) return RunEnd::kStuck;
    if (VblankCounter != last_vblank) {
      last_vblank = VblankCounter;
      calls_without_vblank = 0;
    } else if (++calls_without_vblank > kMaxCallsWithoutVblank) {
      return RunEnd::kNoVblank;
    }
  }
}

RunEnd RunFrame() {
  const uint64_t position = CyclesSinceReset() % cpu::kFrameCycles;
  return RunCycles(position < kVblankStart ? kVblankStart - position
                                           : cpu::kFrameCycles - position + kVblankStart);
}

void EndRun() {
  RunEnded = true;
  cpu::CutSliceForIrq();  // the running call returns at the end of this event check
}

// --- the V-blank seam ---

void SetVblankHooks(const VblankHooks& hooks) { Hooks = hooks; }

void SetPresenter(platform::Presenter* presenter) { UseScreenPresenter(presenter); }

uint32_t AdaptFrameSkipAndReadKeys() {
  ++VblankCounter;
  uint32_t keys =
      KeyboardKeys.load(std::memory_order_relaxed) | JoystickKeys.load(std::memory_order_relaxed);
  if (Hooks.ReadKeys) keys |= Hooks.ReadKeys();
  Pacer.OnVblank((keys & KEY_FAST_FORWARD) != 0);
  return keys;
}

void PresentFrame() {
  if (Hooks.PresentFrame) Hooks.PresentFrame();
  if (Running.load(std::memory_order_relaxed)) PresentToScreen(bus::FrameBuffer);
}

}  // namespace host
