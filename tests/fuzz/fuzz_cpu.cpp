// Fuzz target: the CPU running a random program image from the cartridge for one frame of
// emulated time, with every device it can reach (DMA, timers, interrupts, the picture and
// sound units, the BIOS services, the save chips and their file at V-blank). Input: byte 0
// the Flash setting (bits 0-2) and the start state (bit 3: THUMB), the rest the ROM image
// from 0x08000000. Each input starts from a freshly loaded and reset blank cartridge.
//
// The frame runs in slices of a few instructions and stops early after a second of host
// time: the native BIOS services charge no cycles for their work, so a program that calls
// a costly one in a loop (a 16 MB decompression, 65536 affine records) costs host time far
// beyond its emulated time. libFuzzer's timeout then flags what one slice does, not what a
// run of such calls adds up to. Below that second every run is the same.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "FuzzSupport.h"
#include "bus/Cartridge.h"
#include "bus/GBAcore.h"
#include "cpu/ARM.h"
#include "host/Machine.h"

namespace {

constexpr int32_t kFlashSettings[8] = {0, 0x10000, 0x20000, 0x40000, -1, 1, 0x18000, 0};
constexpr uint64_t kRunCycles = cpu::kFrameCycles;  // through the first V-blank
constexpr uint64_t kSliceCycles = 16;
constexpr auto kHostBudget = std::chrono::seconds(1);
constexpr size_t kMaxImage = 0x100000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::StartWithBlankCartridge();
  fuzz::Input input(data, size);
  const uint32_t options = input.Byte();
  const std::span<const uint8_t> image = input.Rest();
  fuzz::RestartMachine(kFlashSettings[options & 7]);
  fuzz::WriteRom(0, image.first(std::min(image.size(), kMaxImage)));
  if (options & 8) {
    cpu::ArmState = 0;
    cpu::SetThumbPc(0x08000000);
  }
  const auto deadline = std::chrono::steady_clock::now() + kHostBudget;
  const uint64_t end = host::CyclesSinceReset() + kRunCycles;
  while (host::CyclesSinceReset() < end && std::chrono::steady_clock::now() < deadline) {
    const host::RunEnd how = host::RunCycles(kSliceCycles);
    if (how == host::RunEnd::kStuck || how == host::RunEnd::kNoVblank) break;
  }
  if (bus::BackupDirty.exchange(0)) bus::SaveBackupForRom();
  return 0;
}
