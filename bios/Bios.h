// BIOS services: the SWI dispatcher, the BIOS's part of the resets and the built-in BIOS
// image. Called by the SWI instructions (DispatchSwi) and the timing reset, per-load tables
// and power-on reset of bus/Reset.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bios {

// 1 = every SWI enters the BIOS code in BiosMemory and the reset boots through it;
// 0 = calls are served natively. Written by the three functions below.
extern uint8_t RealBiosMode;

// Timing reset: calls run BIOS code until a load decides.
void ResetBiosMode();
// Per-load tables: with a BIOS file every call runs its code; without one the built-in image
// is unpacked, only its first kilobyte kept (the rest reads 0xFF), and calls are served
// natively.
void SelectBios(bool bios_file_loaded);
// The BIOS's part of the power-on reset, after every other subsystem's: a multiboot image
// starts with RegisterRamReset of everything but work RAM, as the BIOS leaves it.
void ResetBios();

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
