// Internal to bios/: how the native services read and write emulated memory. Every access
// follows the bus rule of its width (bus/Bus.cpp); the plain work-RAM, VRAM and ROM cases
// are inlined into the services' loops and every other region goes to the bus functions, so
// open bus, the BIOS latch, I/O side effects, VRAM, OAM and the save chips behave exactly
// as for the same loads and stores made by the CPU. Used by every service that touches memory.
#pragma once

#include <bit>
#include <climits>
#include <cstdint>

#include "bus/GBAcore.h"

namespace bios {

// --- plain regions ---
// The regions whose units the services load and store in the host buffers themselves (the
// bus's plain runs, bus/GBAcore.h): reads from work RAM, palette, VRAM, OAM and the
// cartridge ROM; halfword and word stores to the RAMs. Byte stores only to the work RAMs:
// the bus widens them for palette and VRAM and drops them for OAM. Everything else goes to
// the bus functions, which own those rules.
constexpr uint32_t kPlainReads = bus::kPlainRamRegions | bus::kRomRegions;
constexpr uint32_t kPlainWideStores = bus::kPlainRamRegions;
constexpr uint32_t kPlainByteStores = (1u << 0x2) | (1u << 0x3);

// Host address of an aligned unit where its region is plain for `regions`, else null. An
// aligned unit lies whole inside its run, so no access runs past the buffer.
inline uint8_t* PlainAddress(uint32_t aligned_address, uint32_t regions) {
  const bus::PlainRun run = bus::FindPlainRun(aligned_address, regions);
  return run.base ? run.base + (aligned_address & (run.size - 1)) : nullptr;
}

// --- single accesses ---

inline uint32_t Read8(uint32_t address) {
  if (const uint8_t* p = PlainAddress(address, kPlainReads)) return *p;
  return bus::ReadMem8(address);
}

// The low 16 bits of the bus's halfword read: at an odd address, the byte there in bits 0-7.
inline uint32_t Read16(uint32_t address) {
  if (const uint8_t* p = PlainAddress(address & ~1u, kPlainReads)) {
    return bus::Load16(p) >> ((address & 1) * 8);
  }
  return bus::ReadMem16(address) & 0xFFFF;
}

// The bus's word read, rotated right by 8 x (address & 3) when misaligned.
inline uint32_t Read32(uint32_t address) {
  if (const uint8_t* p = PlainAddress(address & ~3u, kPlainReads)) {
    return std::rotr(bus::Load32(p), static_cast<int>((address & 3) * 8));
  }
  return bus::ReadMem32(address);
}

// A halfword argument or field (bits 0-15 of `value`) as the signed number it holds.
inline int32_t Signed16(uint32_t value) { return static_cast<int16_t>(value & 0xFFFF); }

inline void Write8(uint32_t address, uint32_t value) {
  if (uint8_t* p = PlainAddress(address, kPlainByteStores)) {
    *p = static_cast<uint8_t>(value);
  } else {
    bus::WriteMem8(address, value);
  }
}

inline void Write16(uint32_t address, uint32_t value) {
  if (uint8_t* p = PlainAddress(address & ~1u, kPlainWideStores)) {
    bus::Store16(p, value);
  } else {
    bus::WriteMem16(address, value);
  }
}

inline void Write32(uint32_t address, uint32_t value) {
  if (uint8_t* p = PlainAddress(address & ~3u, kPlainWideStores)) {
    bus::Store32(p, value);
  } else {
    bus::WriteMem32(address, value);
  }
}

// --- cursors ---
// Accesses of one width at addresses moving by a fixed step (+width, -width or 0), as the copy
// and decompression loops make them, with the same results as the single accesses above.
// Inside a plain run the cursor keeps the host address and counts the units left before
// the run ends, so the loops run at host memory speed; elsewhere every unit goes through
// the bus. The accesses of several cursors interleave in program order, as the CPU's would.
// The step is +width, -width or 0 bytes.
template <unsigned Width>
class Cursor {
  static constexpr uint32_t kBytes = Width / 8;
  static constexpr uint32_t kAlign = ~(kBytes - 1);

 public:
  Cursor(uint32_t address, int32_t step, uint32_t regions)
      : address_(address), step_(static_cast<uint32_t>(step)), regions_(regions) {}

  uint32_t Address() const { return address_; }

  // For loops that work on the host buffer themselves: the units from here to the end of the
  // plain run (0 outside one), the host address of the current unit, and a skip past
  // units accessed that way.
  uint32_t PlainUnits() { return Plain() ? units_ : 0; }
  uint8_t* Host() const { return base_ + (offset_ & kAlign); }
  void Skip(uint32_t units) {
    address_ += units * step_;
    offset_ += units * step_;
    units_ -= units;
  }

  uint32_t Read() {
    uint32_t value;
    if (Plain()) {
      const uint8_t* p = base_ + (offset_ & kAlign);
      if constexpr (Width == 8) value = *p;
      if constexpr (Width == 16) value = bus::Load16(p) >> ((address_ & 1) * 8);
      if constexpr (Width == 32)
        value = std::rotr(bus::Load32(p), static_cast<int>((address_ & 3) * 8));
    } else {
      if constexpr (Width == 8) value = bus::ReadMem8(address_);
      if constexpr (Width == 16) value = bus::ReadMem16(address_) & 0xFFFF;
      if constexpr (Width == 32) value = bus::ReadMem32(address_);
    }
    Advance();
    return value;
  }

  void Write(uint32_t value) {
    if (Plain()) {
      uint8_t* p = base_ + (offset_ & kAlign);
      if constexpr (Width == 8) *p = static_cast<uint8_t>(value);
      if constexpr (Width == 16) bus::Store16(p, value);
      if constexpr (Width == 32) bus::Store32(p, value);
    } else {
      if constexpr (Width == 8) bus::WriteMem8(address_, value);
      if constexpr (Width == 16) bus::WriteMem16(address_, value);
      if constexpr (Width == 32) bus::WriteMem32(address_, value);
    }
    Advance();
  }

 private:
  // True when the current unit lies in a plain run; finds the next run when the last one is
  // used up.
  bool Plain() {
    if (units_ == 0) {
      const bus::PlainRun run = bus::FindPlainRun(address_, regions_);
      if (!run.base) return false;
      base_ = run.base;
      offset_ = address_ & (run.size - 1);
      units_ = bus::UnitsToRunEnd(offset_ & kAlign, run.size, static_cast<int32_t>(step_), kBytes);
    }
    return true;
  }

  void Advance() {
    address_ += step_;
    offset_ += step_;  // wraps harmlessly past the run's start: units_ is 0 by then
    if (units_ != 0) --units_;
  }

  uint32_t address_;
  uint32_t step_;  // as a wrapping 32-bit addend
  uint32_t regions_;
  uint8_t* base_ = nullptr;
  uint32_t offset_ = 0;
  uint32_t units_ = 0;  // units left in the run, the current one included
};

// --- source guard ---
// The copy and decompression services refuse a source whose first or last address has none
// of bits 25-27 set: the BIOS area and its mirrors below 0x02000000 in every 256 MB.
constexpr uint32_t kSourceGuardBits = 0x0E000000;

inline bool SourceAccepted(uint32_t start, uint32_t end) {
  return (start & kSourceGuardBits) != 0 && (end & kSourceGuardBits) != 0;
}

}  // namespace bios
