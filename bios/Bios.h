// BIOS services: the SWI dispatcher and the built-in BIOS image. Called by the SWI
// instructions (DispatchSwi), the multiboot reset (ResetMemoryAreas) and the per-load tables
// (the image unpack).
#pragma once

#include <cstddef>
#include <cstdint>

namespace bios {

// 1 = every SWI enters the BIOS code in BiosMemory and the reset boots through it;
// 0 = calls are served natively. Written by the per-load tables and the timing reset.
extern uint8_t RealBiosMode;

// comment: bits 0-23 of an ARM SWI, bits 0-7 of a THUMB SWI.
void DispatchSwi(uint32_t comment);

// Clears the memory areas and register groups selected by the flag bits (RegisterRamReset).
void ResetMemoryAreas(uint32_t flags);

// Unpacks the built-in BIOS image into BiosMemory (all 16 KB).
void UnpackBuiltinBios();

// The built-in image as the program carries it: an LZHUF stream (bios/BuiltinBiosImage.inc).
extern const uint8_t PackedBiosImage[];
extern const uint32_t PackedBiosImageSize;

}  // namespace bios
