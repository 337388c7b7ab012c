// Internal to bios/: the native services that the SWI table (bios/Swi.cpp) points at. Each
// takes its arguments from r0-r3 of the current mode and leaves its only result in r0; none
// changes another register, switches mode or charges cycles (SoftReset excepted, which sets
// the stacks, the mode and the program counter).
#pragma once

namespace bios {

// --- system calls (bios/Swi.cpp) ---
void BiosSoftReset();
void BiosRegisterRamReset();

// --- memory copy and fill ---
void BiosCpuSet();
void BiosCpuFastSet();

// --- decompression and unfiltering ---
void BiosBitUnPack();
void BiosLZ77UnCompWram();
void BiosLZ77UnCompVram();
void BiosHuffUnComp();
void BiosRLUnCompWram();
void BiosRLUnCompVram();
void BiosDiff8bitUnFilterWram();
void BiosDiff8bitUnFilterVram();
void BiosDiff16bitUnFilter();

// --- affine set-up ---
void BiosBgAffineSet();
void BiosObjAffineSet();

// --- arithmetic ---
void BiosArcTan();
void BiosArcTan2();
void BiosMidiKey2Freq();

}  // namespace bios
