// Loading a program image: the file-name check, the save chips, the emulated memories, and
// the raw, multiboot or ELF image placed into them (or a raw image from memory); unloading it
// all again; and reading a BIOS file. Called by the host (host/Machine.cpp) while the
// emulation thread is idle.
#include <cstring>
#include <fstream>
#include <new>
#include <system_error>
#include <vector>

#include "bus/Cartridge.h"
#include "bus/Elf.h"
#include "bus/GBAcore.h"
#include "bus/SaveChips.h"

namespace bus {

std::filesystem::path LoadedRomPath;

namespace {

// The extension of the file name in lower case: from its last '.', which must follow a
// stem (so ".gba" alone is no ROM name). False when there is none.
bool LowerExtension(const std::filesystem::path& path, std::string* extension) {
  const std::string name = path.filename().string();
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  extension->clear();
  for (size_t i = dot; i < name.size(); ++i) {
    const char c = name[i];
    extension->push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return true;
}

void FreeCartridge() {
  FreeMemories();
  delete FlashChip;
  delete EepromChip;
  FlashChip = nullptr;
  EepromChip = nullptr;
  LoadedRomPath.clear();
}

// Reads exactly `size` bytes of the file into dest; false (with the reason) otherwise.
bool ReadFileInto(const std::filesystem::path& path, uint8_t* dest, uint64_t size,
                  std::string* reason) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *reason = "cannot open the file";
    return false;
  }
  in.read(reinterpret_cast<char*>(dest), static_cast<std::streamsize>(size));
  if (static_cast<uint64_t>(in.gcount()) != size) {
    *reason = "read error (the file ended early)";
    return false;
  }
  return true;
}

std::string SizeText(uint64_t bytes) {
  return bytes % 1024 == 0 ? std::to_string(bytes / 1024) + " KB"
                           : std::to_string(bytes) + " bytes";
}

// Places the image; false with the reason when the file cannot be used.
bool PlaceImage(const std::filesystem::path& path, uint64_t size, std::string* reason) {
  if (!IsElfFile(path)) {
    const uint64_t limit = MultibootImage ? kMaxMultibootImageSize : kMaxRawImageSize;
    if (size > limit) {
      *reason = "image of " + SizeText(size) + " is larger than the " + SizeText(limit) +
                (MultibootImage ? " of work RAM" : " of cartridge ROM");
      return false;
    }
    if (!ReadFileInto(path, MultibootImage ? EwramBuffer : RomBuffer, size, reason)) return false;
    FillRomPastImage(MultibootImage ? 0 : static_cast<uint32_t>(size));  // no cartridge: all
    return true;
  }
  if (size > kMaxElfFileSize) {
    *reason = "ELF file larger than " + SizeText(kMaxElfFileSize);
    return false;
  }
  std::vector<uint8_t> file(size);
  if (!ReadFileInto(path, file.data(), size, reason)) return false;
  ElfLoader elf{RomBuffer, EwramBuffer, MultibootImage, 0, {}};
  if (!elf.Load(file.data(), file.size())) {
    *reason = elf.Error;
    return false;
  }
  // A program linked to start in work RAM boots the multiboot way.
  MultibootImage = elf.Multiboot;
  FillRomPastImage(elf.RomEnd);
  return true;
}

bool Refuse(const std::string& reason, std::string* error) {
  if (error) *error = reason;
  return false;
}

}  // namespace

bool IsSupportedRomExtension(const std::filesystem::path& path) {
  MultibootImage = 0;
  std::string ext;
  if (!LowerExtension(path, &ext)) return false;
  if (ext == ".mb") {
    MultibootImage = 1;
    return true;
  }
  return ext == ".gba" || ext == ".agb" || ext == ".bin" || ext == ".elf";
}

bool IsElfFile(const std::filesystem::path& path) {
  std::string ext;
  return LowerExtension(path, &ext) && ext == ".elf";
}

bool LoadRomFile(const std::filesystem::path& path, int32_t flash_size, std::string* error) {
  const uint8_t loaded_route = MultibootImage;
  if (!IsSupportedRomExtension(path)) {
    MultibootImage = loaded_route;  // the loaded ROM, if any, stays as it was
    return Refuse("not a supported image type (.gba, .agb, .bin, .elf or .mb)", error);
  }
  if (RomBuffer || EepromChip || FlashChip) UnloadRom();
  BackupDirty.store(0);  // nothing of the new cartridge is unsaved yet
  SaveWriteFailureReported = 0;

  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) return Refuse("no such file", error);
  if (!std::filesystem::is_regular_file(status)) return Refuse("not a regular file", error);
  const uint64_t size = std::filesystem::file_size(path, ec);
  if (ec) return Refuse("cannot read the file size: " + ec.message(), error);
  if (size == 0) return Refuse("the file is empty", error);

  std::string reason;
  try {
    EepromChip = new BackupEeprom(&DmaActiveCount);
    FlashChip = new BackupFlash(flash_size);
    if (!AllocateRomAndEwram()) {
      reason = "out of memory";
    } else if (!PlaceImage(path, size, &reason)) {
      if (reason.empty()) reason = "the image cannot be placed";
    } else if (!AllocateOtherMemories()) {
      reason = "out of memory";
    }
  } catch (const std::bad_alloc&) {
    reason = "out of memory";
  }
  if (!reason.empty()) {
    FreeCartridge();
    return Refuse(reason, error);
  }
  LoadedRomPath = path;
  return true;
}

bool LoadRomImage(std::span<const uint8_t> image, std::string* error) {
  if (image.size() > kMaxRawImageSize) {
    return Refuse("image of " + SizeText(image.size()) + " is larger than the " +
                      SizeText(kMaxRawImageSize) + " of cartridge ROM",
                  error);
  }
  if (RomBuffer || EepromChip || FlashChip) UnloadRom();
  BackupDirty.store(0);
  SaveWriteFailureReported = 0;
  MultibootImage = 0;
  if (!AllocateRomAndEwram() || !AllocateOtherMemories()) {
    FreeCartridge();
    return Refuse("out of memory", error);
  }
  if (!image.empty()) std::memcpy(RomBuffer, image.data(), image.size());
  FillRomPastImage(static_cast<uint32_t>(image.size()));
  return true;
}

bool ReadBiosFile(const std::filesystem::path& path, std::string* error) {
  std::error_code ec;
  const uint64_t size = std::filesystem::file_size(path, ec);
  if (ec) return Refuse(ec.message(), error);
  if (size != kBiosSize) {
    return Refuse("the file is " + std::to_string(size) + " bytes; a BIOS image is " +
                      std::to_string(kBiosSize) + " bytes",
                  error);
  }
  std::vector<uint8_t> image(kBiosSize);
  std::string reason;
  if (!ReadFileInto(path, image.data(), kBiosSize, &reason)) return Refuse(reason, error);
  std::memcpy(BiosMemory, image.data(), kBiosSize);
  BiosFileLoaded = 1;
  return true;
}

void UnloadRom() {
  // Normally the host has saved already; this keeps a late write from being lost.
  if (RomBuffer && BackupDirty.exchange(0)) SaveBackupForRom();
  // Waits for a save the other thread may be writing from these chips.
  std::lock_guard<std::mutex> lock(SaveFileMutex);
  FreeCartridge();
  BackupDirty.store(0);  // a save that could not be written is gone with its chips
}

}  // namespace bus
