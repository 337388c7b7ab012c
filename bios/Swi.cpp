// SWI dispatch, the BIOS's part of the resets and the small system calls: SoftReset,
// RegisterRamReset (ResetMemoryAreas, also called by the multiboot reset), Halt, Stop, Sqrt
// and SoundBias. DispatchSwi is called by the ARM and THUMB SWI instructions, the resets by
// bus/Reset.cpp; the other services live beside their own helpers.
#include <cstring>
#include <iterator>

#include "bios/Bios.h"
#include "bios/Services.h"
#include "bus/GBAcore.h"
#include "bus/IoRegisters.h"
#include "cpu/ARM.h"
#include "sound/Audio.h"

namespace bios {

uint8_t RealBiosMode = 1;

namespace {

// Of the built-in image only the first kilobyte is used: the interrupt entry and the calls
// it serves as BIOS code.
constexpr uint32_t kBuiltinBiosUsedSize = 0x400;

// --- RegisterRamReset flag bits ---
constexpr uint32_t RESET_EWRAM = 1 << 0;
constexpr uint32_t RESET_IWRAM = 1 << 1;  // all but the top 512 bytes (stacks, IRQ vector)
constexpr uint32_t RESET_PALETTE = 1 << 2;
constexpr uint32_t RESET_VRAM = 1 << 3;
constexpr uint32_t RESET_OAM = 1 << 4;
constexpr uint32_t RESET_SIO = 1 << 5;
constexpr uint32_t RESET_SOUND = 1 << 6;
constexpr uint32_t RESET_OTHER_IO = 1 << 7;

// Bounds of the register groups the resets clear.
constexpr uint32_t kSerialClearFirst = 0x110;  // 0x110-0x11E, the serial group's clear
constexpr uint32_t kJoyClearLast = 0x14C;
constexpr uint32_t kInterruptGroupLast = 0x20E;

// SOUND3CNT_L with bank 1 selected in two-bank mode, playback off.
constexpr uint32_t kWaveSecondBankSetup = bus::SOUND3CNT_L_TWO_BANKS | bus::SOUND3CNT_L_BANK;
constexpr uint32_t SOUNDCNT_H_RESET = 0x880E;

// Where SoftReset continues, by the byte at 0x03007FFA.
constexpr uint32_t kSoftResetFlagOffset = 0x7FFA;  // in IWRAM
// The top 512 bytes of IWRAM (stacks, IRQ vector): SoftReset clears them, RegisterRamReset
// keeps them.
constexpr uint32_t kIwramTopStart = 0x7E00;

void WriteIoZeros(uint32_t first, uint32_t last) {
  for (uint32_t offset = first; offset <= last; offset += 2) bus::WriteIo16(offset, 0);
}

void ResetOtherRegisters() {
  WriteIoZeros(bus::IO_IE, kInterruptGroupLast);
  bus::WriteIo16(bus::IO_IF, 0xFFFF);  // every pending request acknowledged
  WriteIoZeros(bus::IO_DISPSTAT, bus::IO_BG0VOFS);
  WriteIoZeros(bus::IO_BG2PA, bus::IO_BG3Y_H);
  WriteIoZeros(bus::IO_DMA0SAD_L, bus::IO_DMA3CNT_H);
  bus::WriteIo16(bus::IO_KEYINPUT, 0);
  // Identity affine matrices (1.0 in 8.8 fixed point).
  bus::WriteIo16(bus::IO_BG2PA, 0x100);
  bus::WriteIo16(bus::IO_BG3PA, 0x100);
  bus::WriteIo16(bus::IO_BG2PD, 0x100);
  bus::WriteIo16(bus::IO_BG3PD, 0x100);
}

void ResetSerialRegisters() {
  WriteIoZeros(kSerialClearFirst, kSerialClearFirst + 0xE);
  bus::WriteIo16(bus::IO_RCNT, 0x8000);
  WriteIoZeros(bus::IO_JOYCNT, kJoyClearLast);
}

void ResetSoundRegisters() {
  sound::WriteSoundIo8(bus::IO_SOUNDCNT_X, 0x00);
  sound::WriteSoundIo8(bus::IO_SOUNDCNT_X, bus::SOUNDCNT_X_MASTER_ENABLE);
  bus::WriteIo16(bus::IO_SOUNDCNT_L, 0);
  bus::WriteIo16(bus::IO_SOUNDCNT_H, SOUNDCNT_H_RESET);
  // The bias level stays; the resolution bits are cleared.
  const uint32_t bias = bus::ReadMem16(0x04000000 | bus::IO_SOUNDBIAS) & bus::SOUNDBIAS_LEVEL;
  bus::WriteIo16(bus::IO_SOUNDBIAS, bias);
  // Wave RAM writes reach the bank not selected for playback, so clearing it with each bank
  // selected in turn clears both.
  sound::WriteSoundIo8(bus::IO_SOUND3CNT_L, kWaveSecondBankSetup);
  WriteIoZeros(bus::IO_WAVE_RAM, bus::IO_WAVE_RAM + 0xE);
  sound::WriteSoundIo8(bus::IO_SOUND3CNT_L, 0x00);
  WriteIoZeros(bus::IO_WAVE_RAM, bus::IO_WAVE_RAM + 0xE);
  sound::WriteSoundIo8(bus::IO_SOUNDCNT_X, 0x00);
}

// Floor of the square root, exact for every 32-bit value (the result fits 16 bits).
uint32_t IntegerSqrt(uint32_t n) {
  uint32_t root = 0;
  uint32_t bit = 1u << 30;
  while (bit > n) bit >>= 2;
  while (bit) {
    if (n >= root + bit) {
      n -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
    bit >>= 2;
  }
  return root;
}

// --- inline services of the table ---
void SwiNothing() {}
void BiosHalt() { cpu::HaltCpu(false); }
void BiosStop() { cpu::HaltCpu(true); }
void BiosSqrt() { cpu::ArmRegs[0] = IntegerSqrt(cpu::ArmRegs[0]); }
// The checksum the console's BIOS reports of itself, which games may compare against.
void BiosGetBiosChecksum() { cpu::ArmRegs[0] = 0xBAAE187F; }
void BiosSoundBias() {
  if (cpu::ArmRegs[0] == 0) {
    sound::ResumeSound();
  } else {
    sound::SilenceSound();
  }
}

using SwiHandler = void (*)();

// ORDER: call number 00h-1Fh. IntrWait, VBlankIntrWait, Div and DivArm run as BIOS code
// (the built-in image serves them at the SWI vector).
constexpr SwiHandler SwiTable[] = {
    BiosSoftReset,             // 00 SoftReset
    BiosRegisterRamReset,      // 01 RegisterRamReset
    BiosHalt,                  // 02 Halt
    BiosStop,                  // 03 Stop
    cpu::EnterSwiException,    // 04 IntrWait
    cpu::EnterSwiException,    // 05 VBlankIntrWait
    cpu::EnterSwiException,    // 06 Div
    cpu::EnterSwiException,    // 07 DivArm
    BiosSqrt,                  // 08 Sqrt
    BiosArcTan,                // 09 ArcTan
    BiosArcTan2,               // 0A ArcTan2
    BiosCpuSet,                // 0B CpuSet
    BiosCpuFastSet,            // 0C CpuFastSet
    BiosGetBiosChecksum,       // 0D GetBiosChecksum
    BiosBgAffineSet,           // 0E BgAffineSet
    BiosObjAffineSet,          // 0F ObjAffineSet
    BiosBitUnPack,             // 10 BitUnPack
    BiosLZ77UnCompWram,        // 11 LZ77UnCompWram
    BiosLZ77UnCompVram,        // 12 LZ77UnCompVram
    BiosHuffUnComp,            // 13 HuffUnComp
    BiosRLUnCompWram,          // 14 RLUnCompWram
    BiosRLUnCompVram,          // 15 RLUnCompVram
    BiosDiff8bitUnFilterWram,  // 16 Diff8bitUnFilterWram
    BiosDiff8bitUnFilterVram,  // 17 Diff8bitUnFilterVram
    BiosDiff16bitUnFilter,     // 18 Diff16bitUnFilter
    BiosSoundBias,             // 19 SoundBias
    SwiNothing,                // 1A SoundDriverInit
    SwiNothing,                // 1B SoundDriverMode
    SwiNothing,                // 1C SoundDriverMain
    SwiNothing,                // 1D SoundDriverVSync
    SwiNothing,                // 1E SoundChannelClear
    BiosMidiKey2Freq,          // 1F MidiKey2Freq
};
static_assert(std::size(SwiTable) == 32);

}  // namespace

void ResetBiosMode() { RealBiosMode = 1; }

void SelectBios(bool bios_file_loaded) {
  RealBiosMode = bios_file_loaded ? 1 : 0;
  if (bios_file_loaded) return;
  UnpackBuiltinBios();
  std::memset(bus::BiosMemory + kBuiltinBiosUsedSize, 0xFF, bus::kBiosSize - kBuiltinBiosUsedSize);
}

void ResetBios() {
  if (bus::MultibootImage) ResetMemoryAreas(0xFE);
}

void DispatchSwi(uint32_t comment) {
  // SWI 0xFF (THUMB) and 0xFF0000 (ARM) are used as no-ops, with a BIOS file too.
  if (comment == 0xFF || comment == 0xFF0000) return;
  if (RealBiosMode) {
    cpu::EnterSwiException();
    return;
  }
  // An ARM comment above 0xFFFF carries the number in bits 16-23, so SWI 0x050000 and SWI 5
  // both select call 05h.
  const uint32_t number = comment > 0xFFFF ? comment >> 16 : comment;
  if (number >= std::size(SwiTable)) return;
  const SwiHandler handler = SwiTable[number];
  handler();
  // A call served here leaves the BIOS read latch as the BIOS's own return would. The calls
  // that run as BIOS code leave it themselves as they jump back; SoftReset does not return.
  if (handler != cpu::EnterSwiException && handler != BiosSoftReset) {
    bus::LatchBiosFetch(bus::kBiosOpenBusAfterSwi);
  }
}

void BiosSoftReset() {
  cpu::ArmState = 1;
  cpu::CpuMode = cpu::kModeSystem;
  cpu::IrqEnabled = 0;
  cpu::FlagN = cpu::FlagZ = cpu::FlagC = cpu::FlagV = 0;
  cpu::ArmRegs[13] = cpu::kSystemStackTop;
  cpu::ArmRegs[14] = 0;
  cpu::Cpsr = 0;
  cpu::Cpu.BankIrq[0] = cpu::kIrqStackTop;
  cpu::Cpu.BankIrq[1] = 0;
  cpu::Cpu.BankIrq[2] = 0;
  cpu::Cpu.BankSvc[0] = cpu::kSvcStackTop;
  cpu::Cpu.BankSvc[1] = 0;
  cpu::Cpu.BankSvc[2] = 0;
  // The entry flag is read before the clear below wipes it.
  const uint8_t from_ewram = bus::IwramBuffer[kSoftResetFlagOffset];
  std::memset(bus::IwramBuffer + kIwramTopStart, 0, bus::kIwramSize - kIwramTopStart);
  cpu::SetArmPc(from_ewram ? cpu::kMultibootEntry : cpu::kCartridgeEntry);
}

void BiosRegisterRamReset() { ResetMemoryAreas(cpu::ArmRegs[0]); }

void ResetMemoryAreas(uint32_t flags) {
  // ORDER: bits 0, 1, 2, 3, 4, 7, 5, 6.
  if (flags & RESET_EWRAM) std::memset(bus::EwramBuffer, 0, bus::kEwramMask + 1);
  if (flags & RESET_IWRAM) std::memset(bus::IwramBuffer, 0, kIwramTopStart);
  if (flags & RESET_PALETTE) std::memset(bus::PaletteBuffer, 0, bus::kPaletteSize);
  if (flags & RESET_VRAM) std::memset(bus::VramBuffer, 0, 0x18000);
  if (flags & RESET_OAM) std::memset(bus::OamBuffer, 0, bus::kOamSize);
  if (flags & RESET_OTHER_IO) ResetOtherRegisters();
  if (flags & RESET_SIO) ResetSerialRegisters();
  if (flags & RESET_SOUND) ResetSoundRegisters();
}

}  // namespace bios
