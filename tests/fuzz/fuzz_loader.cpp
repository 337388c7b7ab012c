// Fuzz target: the image loader. The first byte picks the route, the rest is the file:
//   0 a raw cartridge image (.gba), 1 a multiboot image (.mb), 2 an ELF file (.elf), each
//   loaded, reset and closed through the machine's control API; 3 the same ELF bytes given
//   straight to the ELF loader (many more per second, into buffers of the real sizes).
// Checks: a loaded raw or multiboot image sits unchanged at the start of its memory; a
// refused image leaves nothing loaded.
#include <cstring>
#include <memory>

#include "FuzzSupport.h"
#include "bus/Cartridge.h"
#include "bus/Elf.h"
#include "bus/GBAcore.h"
#include "host/Machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::StartMachine();
  fuzz::Input input(data, size);
  const uint32_t route = input.Byte() & 3;
  const std::span<const uint8_t> file = input.Rest();

  if (route == 3) {
    static const std::unique_ptr<uint8_t[]> rom(new uint8_t[bus::kRomBufferSize]);
    static const std::unique_ptr<uint8_t[]> ewram(new uint8_t[bus::kEwramBufferSize]);
    bus::ElfLoader elf{rom.get(), ewram.get(), 0, 0, {}};
    if (!elf.Load(file.data(), file.size())) fuzz::Check(!elf.Error.empty(), "refused silently");
    return 0;
  }

  static const char* const kNames[] = {"image.gba", "image.mb", "image.elf"};
  const std::filesystem::path path = fuzz::Folder() / kNames[route];
  fuzz::WriteFile(path, file);
  std::string error;
  if (host::LoadRom(path, {fuzz::Folder(), 0}, &error)) {
    if (route != 2) {
      const uint8_t* memory = route == 0 ? bus::RomBuffer : bus::EwramBuffer;
      fuzz::Check(std::memcmp(memory, file.data(), file.size()) == 0, "image not in place");
    }
    host::CloseRom();
  } else {
    fuzz::Check(!error.empty() && !host::RomLoaded(), "a refused image stays loaded");
  }
  return 0;
}
