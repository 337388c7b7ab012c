// The fuzz targets' shared machine set-up and files (tests/fuzz/FuzzSupport.h).
#include "FuzzSupport.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bus/Cartridge.h"
#include "bus/GBAcore.h"
#include "bus/SaveChips.h"
#include "host/Machine.h"

namespace fuzz {

namespace {

// Gives the fuzz targets one scratch folder and one machine per process, then returns that machine
// to the same state before each input. Function-local statics make the set-up run once, with
// StartWithBlankCartridge pulling in StartMachine. WriteRom and RestartMachine share RomWritten:
// the first raises it, the second refills that much ROM and zeroes it. A target therefore restarts
// first and writes its image afterwards.
std::filesystem::path MakeFolder() {
  std::error_code ec;
  std::filesystem::path base = "/dev/shm";
  if (!std::filesystem::is_directory(base, ec)) base = std::filesystem::temp_directory_path();
  // The process id keeps fuzzers running in parallel out of each other's files; an id can recur,
  // so leftovers under that name are deleted first.
  const std::filesystem::path folder = base / ("quorvex-fuzz-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder, ec);
  std::filesystem::create_directories(folder);
  return folder;
}

void RemoveFolder() {
  std::error_code ec;
  std::filesystem::remove_all(Folder(), ec);
}

void IgnoreWarning(const std::string&) {}

uint32_t RomWritten;  // bytes from the start of ROM that WriteRom may have changed

}  // namespace

// abort skips the atexit handlers, so the folder's files outlive a finding.
void Fail(const char* what) {
  std::fprintf(stderr, "fuzz finding: %s\n", what);
  std::abort();
}

const std::filesystem::path& Folder() {
  static const std::filesystem::path folder = [] {
    std::filesystem::path f = MakeFolder();
    std::atexit(RemoveFolder);
    return f;
  }();
  return folder;
}

void WriteFile(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) Fail("cannot write a file in the fuzz folder");
}

void StartMachine() {
  static const bool started = [] {
    bus::BiosFileLoaded = 0;
    bus::SetSaveWarningHandler(IgnoreWarning);
    host::InitMachine();
    return true;
  }();
  (void)started;
}

void StartWithBlankCartridge() {
  static const bool loaded = [] {
    StartMachine();
    const std::filesystem::path rom = Folder() / "blank.gba";
    const std::vector<uint8_t> image(0xC0, 0);
    WriteFile(rom, image);
    std::string error;
    if (!host::LoadRom(rom, {Folder(), 0}, &error)) Fail(error.c_str());
    // These bytes came from the file, not through WriteRom, so RomWritten does not cover them and
    // RestartMachine would leave them zero.
    std::memset(bus::RomBuffer, 0xFF, image.size());
    return true;
  }();
  (void)loaded;
}

void WriteRom(uint32_t offset, std::span<const uint8_t> bytes) {
  if (bytes.empty() || offset >= bus::kRomBufferSize) return;
  // The check above keeps this subtraction from wrapping; 10 bytes at 4 below the end give n = 4.
  const uint32_t n =
      static_cast<uint32_t>(std::min<size_t>(bytes.size(), bus::kRomBufferSize - offset));
  std::memcpy(bus::RomBuffer + offset, bytes.data(), n);
  // A high-water mark: 0x20 bytes at 0x100, then 0x10 at 0, leave 0x120.
  RomWritten = std::max(RomWritten, offset + n);
}

void RestartMachine(int32_t flash_setting) {
  std::memset(bus::RomBuffer, 0xFF, RomWritten);
  RomWritten = 0;
  std::memset(bus::EwramBuffer, 0, bus::kEwramBufferSize);
  std::memset(bus::IwramBuffer, 0, bus::kIwramSize);
  std::memset(bus::PaletteBuffer, 0, bus::kPaletteSize);
  std::memset(bus::VramBuffer, 0, bus::kVramSize);
  std::memset(bus::OamBuffer, 0, bus::kOamSize);
  delete bus::EepromChip;
  delete bus::FlashChip;
  bus::EepromChip = new bus::BackupEeprom(&bus::DmaActiveCount);
  bus::FlashChip = new bus::BackupFlash(flash_setting);
  std::error_code ec;
  // The error code lets a save file that was never written pass without an exception.
  std::filesystem::remove(bus::SaveFilePath(), ec);
  host::InitMachine();
  bus::InitEmulatorTables();
  host::ResetRom();
}

}  // namespace fuzz
