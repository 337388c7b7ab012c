// Bus reads and writes by width: one switch on the region number (address >> 24), a mask
// into the region's buffer, or a hand-off to the I/O register file or a save chip. Used by
// the CPU for every data access, by DMA and by the BIOS services, so that all of them apply
// the same region rules. Instruction fetch reads through the region table instead.
#include "bus/GBAcore.h"
#include "bus/IoRegisters.h"
#include "cpu/ARM.h"
#include "sound/Audio.h"

namespace bus {

namespace {

inline uint32_t RotateRead32(uint32_t word, uint32_t address) {
  const uint32_t shift = (address & 3) * 8;
  return shift ? (word >> shift) | (word << (32 - shift)) : word;
}

inline uint32_t RotateRead16(uint32_t half, uint32_t address) {
  return (address & 1) ? (half >> 8) | ((half & 0xFF) << 24) : half;
}

// Object tiles start at 0x10000 in the tiled modes 0-2 and at 0x14000 in bitmap modes 3-5.
// Byte stores there (as to OAM) are ignored by the hardware.
inline bool IsObjVram(uint32_t offset) {
  return offset >= ((RegDispcnt & DISPCNT_MODE) < 3 ? 0x10000u : 0x14000u);
}

// A byte store to one of the sound unit's byte registers goes to it directly: bit
// o - IO_SOUND1CNT_L is set for each of their bytes (channel registers, SOUNDCNT_L,
// SOUNDCNT_X, wave RAM).
constexpr uint64_t SoundByteRegisterBits() {
  uint64_t bits = 0;
  for (uint32_t o : {IO_SOUND1CNT_L, IO_SOUND1CNT_H, IO_SOUND1CNT_X, IO_SOUND2CNT_L, IO_SOUND2CNT_H,
                     IO_SOUND3CNT_L, IO_SOUND3CNT_H, IO_SOUND3CNT_X, IO_SOUND4CNT_L, IO_SOUND4CNT_H,
                     IO_SOUNDCNT_L, IO_SOUNDCNT_X}) {
    bits |= uint64_t{3} << (o - IO_SOUND1CNT_L);
  }
  for (uint32_t o = IO_WAVE_RAM; o < IO_WAVE_RAM + 16; ++o) {
    bits |= uint64_t{1} << (o - IO_SOUND1CNT_L);
  }
  return bits;
}
constexpr uint64_t kSoundByteRegisters = SoundByteRegisterBits();

inline bool IsSoundByteRegister(uint32_t o) {
  return o - IO_SOUND1CNT_L < 64 && ((kSoundByteRegisters >> (o - IO_SOUND1CNT_L)) & 1);
}

// The halfword a byte store to I/O offset `even` (its halfword) merges with: the other byte
// keeps the register's last written value. That is the image, except where the image shows
// something else: IF (the pending requests; writing 1 clears, so the other byte is 0), the
// timer counters (the running count; the register written is the reload), the DMA counts
// (read as 0; the shadow holds them) and the DMA addresses (a repeating channel's shadow and
// image advance; the latch keeps the programmed address).
inline uint32_t ByteMergeBase(uint32_t even) {
  if (even >= IO_DMA0SAD_L && even <= IO_DMA3CNT_H) {  // 12 bytes per channel
    const uint32_t n = (even - IO_DMA0SAD_L) / 12;
    switch ((even - IO_DMA0SAD_L) % 12) {
      case 0: return DmaLatches[n].Source & 0xFFFF;
      case 2: return DmaLatches[n].Source >> 16;
      case 4: return DmaLatches[n].Dest & 0xFFFF;
      case 6: return DmaLatches[n].Dest >> 16;
      case 8: return RegDmaCntL[n];
      default: return IoImage16(even);  // CNT_H
    }
  }
  if (even == IO_IF) return 0;
  for (uint32_t n = 0; n < 4; ++n) {
    if (even == TimerRegisterBase(n)) return cpu::Timers[n].Reload & 0xFFFF;
  }
  return IoImage16(even);
}

void WriteIo8(uint32_t address, uint32_t b) {
  const uint32_t o = address & kIoMask;
  if (o == IO_HALTCNT) {  // any byte halts, 0x80 stops
    cpu::HaltCpu(b == 0x80);
    return;
  }
  if (IsSoundByteRegister(o)) {
    sound::WriteSoundIo8(o, b);
    return;
  }
  const uint32_t even = o & 0x3FE;
  uint32_t h = ByteMergeBase(even);
  h = (o & 1) ? (h & 0x00FF) | (b << 8) : (h & 0xFF00) | b;
  WriteIo16(even, h);
}

// Save memory sits on an 8-bit bus: wider reads see the byte in every lane, and then rotate
// at a misaligned address like every other region's (a halfword at an odd address gives
// 0xbb0000bb). Region 0x0F is a second window onto the same SRAM / Flash (region 0x0E), for
// reads and writes alike.
inline uint32_t SaveRead(uint32_t address) { return FlashRead8(address); }

inline void SaveWrite(uint32_t address, uint32_t b) {
  if (EepromUsed()) return;  // an EEPROM cartridge has no SRAM/Flash
  FlashWrite8(address, b & 0xFF);
  BackupDirty.store(1, std::memory_order_relaxed);
}

// Every request, a read too, reaches the chip as written bits: the chip marks the save out of
// date itself, when a write request stores a block that differs.
inline void EepromWrite(uint32_t address, uint32_t value) { EepromWriteBit(address, value & 0xFF); }

// A readable I/O halfword (o even): the image, except the four timer counters, which read
// the running count (the image holds it as of the last event check).
inline bool IsTimerCounter(uint32_t o) { return o - IO_TM0CNT_L < 0x10 && !(o & 2); }

inline uint32_t ReadIoHalf(uint32_t o) {
  if (IsTimerCounter(o)) [[unlikely]]
    return cpu::ReadTimerCounter((o - IO_TM0CNT_L) >> 2);
  return IoImage16(o);
}

inline uint32_t ReadIo32(uint32_t address) {
  const uint32_t o = address & 0x3FC;
  if (!InIoRange(address) || !IoReadableMap[o]) return OpenBusValue(address, 32);
  return ReadIoHalf(o) | (IoReadableMap[o + 2] ? IoImage16(o + 2) << 16 : 0);
}

// Regions 0 (BIOS), 4 (I/O), 1 and 15-255 (open bus) of the wider reads, rotated.
[[gnu::noinline]] uint32_t ReadOther16(uint32_t address) {
  const uint32_t a = address & ~1u;
  uint32_t h;
  switch (address >> 24) {
    case 0x0: h = ReadBiosRegion(a, 16); break;
    case 0x4: {
      const uint32_t o = a & 0x3FE;
      h = (InIoRange(a) && IoReadableMap[o]) ? ReadIoHalf(o) : OpenBusValue(address, 16);
      break;
    }
    default: h = OpenBusValue(address, 16); break;
  }
  return RotateRead16(h, address);
}

[[gnu::noinline]] uint32_t ReadOther32(uint32_t address) {
  const uint32_t a = address & ~3u;
  uint32_t w;
  switch (address >> 24) {
    case 0x0: w = ReadBiosRegion(a, 32); break;
    case 0x4: w = ReadIo32(a); break;
    default: w = OpenBusValue(address, 32); break;
  }
  return RotateRead32(w, address);
}

}  // namespace

// --- reads ---

uint32_t ReadMem8(uint32_t address) {
  switch (address >> 24) {
    case 0x0: return ReadBiosRegion(address, 8);
    case 0x2: return EwramBuffer[address & kEwramMask];
    case 0x3: return IwramBuffer[address & kIwramMask];
    case 0x4: {
      const uint32_t o = address & kIoMask;
      if (!InIoRange(address) || !IoReadableMap[o]) return OpenBusValue(address, 8);
      return (ReadIoHalf(o & ~1u) >> ((o & 1) * 8)) & 0xFF;
    }
    case 0x5: return PaletteBuffer[address & kPaletteMask];
    case 0x6: return VramBuffer[VramOffset(address)];
    case 0x7: return OamBuffer[address & kOamMask];
    case 0x8:
    case 0x9:
    case 0xA:
    case 0xB:
    case 0xC: return RomBuffer[address & kRomMask];
    case 0xD: return EepromReadBit(address);
    case 0xE:
    case 0xF: return SaveRead(address);
    default: return OpenBusValue(address, 8);
  }
}

// The RAM and ROM cases return at once; the cases that call out (BIOS rule, I/O map, open
// bus) sit in their own functions, reached by a tail jump, so the hot cases need no stack.
uint32_t ReadMem16(uint32_t address) {
  const uint32_t a = address & ~1u;
  switch (address >> 24) {
    case 0x2: return RotateRead16(Load16(EwramBuffer + (a & kEwramMask)), address);
    case 0x3: return RotateRead16(Load16(IwramBuffer + (a & kIwramMask)), address);
    case 0x5: return RotateRead16(Load16(PaletteBuffer + (a & kPaletteMask)), address);
    case 0x6: return RotateRead16(Load16(VramBuffer + VramOffset(a)), address);
    case 0x7: return RotateRead16(Load16(OamBuffer + (a & kOamMask)), address);
    case 0x8:
    case 0x9:
    case 0xA:
    case 0xB:
    case 0xC: return RotateRead16(Load16(RomBuffer + (a & kRomMask)), address);
    case 0xD: return EepromReadBit(address);
    case 0xE:
    case 0xF: return RotateRead16(SaveRead(address) * 0x0101, address);
    default: return ReadOther16(address);
  }
}

uint32_t ReadMem32(uint32_t address) {
  const uint32_t a = address & ~3u;
  switch (address >> 24) {
    case 0x2: return RotateRead32(Load32(EwramBuffer + (a & kEwramMask)), address);
    case 0x3: return RotateRead32(Load32(IwramBuffer + (a & kIwramMask)), address);
    case 0x5: return RotateRead32(Load32(PaletteBuffer + (a & kPaletteMask)), address);
    case 0x6: return RotateRead32(Load32(VramBuffer + VramOffset(a)), address);
    case 0x7: return RotateRead32(Load32(OamBuffer + (a & kOamMask)), address);
    case 0x8:
    case 0x9:
    case 0xA:
    case 0xB:
    case 0xC: return RotateRead32(Load32(RomBuffer + (a & kRomMask)), address);
    case 0xD: return EepromReadBit(address);
    case 0xE:
    case 0xF: return SaveRead(address) * 0x01010101;  // the same in every rotation
    default: return ReadOther32(address);
  }
}

// --- writes ---

void WriteMem8(uint32_t address, uint32_t value) {
  const uint32_t b = value & 0xFF;
  switch (address >> 24) {
    case 0x2: EwramBuffer[address & kEwramMask] = b; break;
    case 0x3: IwramBuffer[address & kIwramMask] = b; break;
    case 0x4:
      if (InIoRange(address)) WriteIo8(address, b);
      break;
    case 0x5: Store16(PaletteBuffer + (address & 0x3FE), b * 0x101); break;
    case 0x6: {
      const uint32_t offset = VramOffset(address) & ~1u;
      if (!IsObjVram(offset)) Store16(VramBuffer + offset, b * 0x101);
      break;
    }
    case 0x7: break;  // OAM ignores byte stores
    case 0xD: EepromWrite(address, value); break;
    case 0xE:
    case 0xF: SaveWrite(address, b); break;
    default: break;  // BIOS, ROM and unmapped regions are not written
  }
}

void WriteMem16(uint32_t address, uint32_t value) {
  switch (address >> 24) {
    case 0x2: Store16(EwramBuffer + (address & 0x3FFFE), value); break;
    case 0x3: Store16(IwramBuffer + (address & 0x7FFE), value); break;
    case 0x4:
      if (InIoRange(address)) WriteIo16(address & 0x3FE, value & 0xFFFF);
      break;
    case 0x5: Store16(PaletteBuffer + (address & 0x3FE), value); break;
    case 0x6: Store16(VramBuffer + (VramOffset(address) & ~1u), value); break;
    case 0x7: Store16(OamBuffer + (address & 0x3FE), value); break;
    case 0xD: EepromWrite(address, value); break;
    case 0xE:
    case 0xF: SaveWrite(address, value >> ((address & 1) * 8)); break;
    default: break;
  }
}

void WriteMem32(uint32_t address, uint32_t value) {
  switch (address >> 24) {
    case 0x2: Store32(EwramBuffer + (address & 0x3FFFC), value); break;
    case 0x3: Store32(IwramBuffer + (address & 0x7FFC), value); break;
    case 0x4:
      if (InIoRange(address)) {
        const uint32_t o = address & 0x3FC;
        WriteIo16(o, value & 0xFFFF);
        WriteIo16(o + 2, value >> 16);
      }
      break;
    case 0x5: Store32(PaletteBuffer + (address & 0x3FC), value); break;
    case 0x6: Store32(VramBuffer + (VramOffset(address) & ~3u), value); break;
    case 0x7: Store32(OamBuffer + (address & 0x3FC), value); break;
    case 0xD: EepromWrite(address, value); break;
    case 0xE:
    case 0xF: SaveWrite(address, value >> ((address & 3) * 8)); break;
    default: break;
  }
}

}  // namespace bus
