// The ELF image loader: places the program segments and allocated sections of a 32-bit ARM
// ELF file into cartridge ROM or work RAM. Used by LoadRomFile (bus/Loader.cpp) only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace bus {

struct ElfLoader {
  uint8_t* Rom;         // RomBuffer of the load in progress
  uint8_t* Ewram;       // EwramBuffer of the load in progress
  uint8_t Multiboot;    // place into work RAM; set when the entry point is 0x02000000
  uint32_t RomEnd = 0;  // offset past the last ROM byte placed (0 for a work-RAM program)
  std::string Error;    // why Load refused the file

  // Checks every header, table and range against the file and the destination window before
  // it reads or writes there; false (with Error) for a file that does not fit.
  bool Load(const uint8_t* file, size_t size);
};

}  // namespace bus
