// Shared by the fuzz targets (tests/fuzz/fuzz_*.cpp): a folder for the files a target
// writes, the machine set up once per process, and the restart that gives every input the
// same starting state. Each target defines LLVMFuzzerTestOneInput; libFuzzer drives it in
// the fuzz build, FuzzReplay.cpp over the seed and regression inputs in the ordinary tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

namespace fuzz {

// Ends the process at once as a finding: a property the code must keep did not hold.
[[noreturn]] void Fail(const char* what);
inline void Check(bool condition, const char* what) {
  if (!condition) Fail(what);
}

// An empty folder of this process's own (in /dev/shm when there is one), removed at exit.
const std::filesystem::path& Folder();
void WriteFile(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// Program start: the timing reset, the built-in BIOS, save-file warnings silenced. Only the
// first call does anything.
void StartMachine();
// StartMachine, then a blank cartridge (ROM all 0xFF) loaded from a file in Folder() with
// its save chips; its .sav goes to Folder() too. Only the first call does anything.
void StartWithBlankCartridge();
// The state of a fresh load of that cartridge: every RAM cleared, the ROM written through
// WriteRom since the last restart all 0xFF again, new save chips, the timing reset, the
// per-load tables and the power-on reset.
void RestartMachine(int32_t flash_setting);
// Copies bytes into the cartridge ROM at `offset` (cut at its end).
void WriteRom(uint32_t offset, std::span<const uint8_t> bytes);

// Takes bytes from the front of an input; past its end every read gives 0.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint32_t Bytes(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= static_cast<uint32_t>(Byte()) << (8 * i);
    return v;
  }
  std::span<const uint8_t> Rest() const {
    return at_ < size_ ? std::span<const uint8_t>(data_ + at_, size_ - at_)
                       : std::span<const uint8_t>();
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
