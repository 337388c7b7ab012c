// Fuzz target: the CPU running a random program image from the cartridge for one frame of
// emulated time, with every device it can reach (DMA, timers, interrupts, the picture and
// sound units, the save chips and their file at V-blank). Input: byte 0 the Flash setting
// (bits 0-2) and the start state (bit 3: THUMB), the rest the ROM image from 0x08000000.
// Each input starts from a freshly loaded and reset blank cartridge.
#include <algorithm>
#include <cstring>

#include "FuzzSupport.h"
#include "bus/Cartridge.h"
#include "bus/GBAcore.h"
#include "cpu/ARM.h"
#include "host/Machine.h"

namespace {

constexpr int32_t kFlashSettings[8] = {0, 0x10000, 0x20000, 0x40000, -1, 1, 0x18000, 0};
constexpr uint64_t kRunCycles = cpu::kFrameCycles;  // through the first V-blank
constexpr uint32_t kMaxImage = 0x100000;

uint32_t RomUsed;  // bytes of ROM the last input wrote

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = (fuzz::StartMachine(), fuzz::LoadBlankCartridge(), true);
  (void)started;
  fuzz::Input input(data, size);
  const uint32_t options = input.Byte();
  const std::span<const uint8_t> image = input.Rest();
  fuzz::RestartMachine(RomUsed, kFlashSettings[options & 7]);
  RomUsed = static_cast<uint32_t>(std::min<size_t>(image.size(), kMaxImage));
  if (RomUsed) std::memcpy(bus::RomBuffer, image.data(), RomUsed);
  if (options & 8) {
    cpu::ArmState = 0;
    cpu::SetThumbPc(0x08000000);
  }
  host::RunCycles(kRunCycles);
  if (bus::BackupDirty.exchange(0)) bus::SaveBackupForRom();
  return 0;
}
