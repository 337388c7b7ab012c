// The DMA controller: the four channels copy their whole block at the moment of the trigger
// (a control write, V-blank, H-blank, or a direct-sound FIFO running low), through the same
// region rules as the bus, and charge the cost as a CPU stall. Called by the DMA control
// write (bus/Io.cpp), the line events (cpu/LineEvents.cpp) and the sound FIFOs.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "bus/GBAcore.h"
#include "bus/IoRegisters.h"
#include "cpu/ARM.h"

namespace bus {

namespace {

// The DMAnCNT_H layout is drawn in bus/IoRegisters.h.

inline uint32_t StartTiming(uint32_t control) { return (control >> DMACNT_TIMING_SHIFT) & 3; }

// FIFO transfers move four words whatever the count says.
constexpr uint32_t kFifoUnits = 4;

// Channels whose block is being copied. A block that re-arms its own channel through its
// control register does not start that channel again inside itself, so every trigger ends.
uint32_t DmaBusyMask;

void SetSourceRegisters(uint32_t n, uint32_t address) {
  SetShadow(RegDmaSadL[n], DmaRegisterBase(n), address & 0xFFFF);
  SetShadow(RegDmaSadH[n], DmaRegisterBase(n) + 2, (address >> 16) & kDmaSourceHighMask[n]);
}

void SetDestRegisters(uint32_t n, uint32_t address) {
  SetShadow(RegDmaDadL[n], DmaRegisterBase(n) + 4, address & 0xFFFF);
  SetShadow(RegDmaDadH[n], DmaRegisterBase(n) + 6, (address >> 16) & kDmaDestHighMask[n]);
}

uint32_t DestAddress(uint32_t n) { return (RegDmaDadH[n] << 16) | RegDmaDadL[n]; }

// --- stretches ---
// A transfer is copied in stretches over which both its source and its destination behave
// alike unit by unit: a host buffer, the same open-bus word, writes that are dropped, or the
// bus functions. Where neither side goes to the bus the stretch is a host loop (or nothing at
// all), so RAM copies run at host memory speed and transfers between unmapped, unreadable or
// read-only regions cost next to nothing; everything with side effects (I/O registers, the
// save chips) goes unit by unit through the bus, with the same results in the same order.
enum class SpanKind : uint8_t {
  kPlain,     // a host buffer: loads and stores at `host`
  kConstant,  // source: open bus, one word for the whole stretch
  kDropped,   // destination: every write ignored (BIOS, ROM, unmapped regions)
  kBus,       // the bus functions, unit by unit
};

struct Span {
  SpanKind kind;
  uint8_t* host;   // kPlain: the host address of the current unit
  uint32_t units;  // units to the end of the stretch in the step's direction, this one included
};

inline Span InWindow(SpanKind kind, uint8_t* window, uint32_t address, uint32_t size, int32_t step,
                     uint32_t bytes) {
  const uint32_t offset = address & (size - 1);
  return {kind, window ? window + offset : nullptr, UnitsToRunEnd(offset, size, step, bytes)};
}

constexpr uint32_t kRegionSize = 0x1000000;

// The rest of a 16 MB region, or of the I/O registers, through the bus.
inline Span BusRegion(uint32_t a, int32_t step, uint32_t bytes) {
  return InWindow(SpanKind::kBus, nullptr, a, kRegionSize, step, bytes);
}
inline Span BusRegisters(uint32_t a, int32_t step, uint32_t bytes) {
  return InWindow(SpanKind::kBus, nullptr, a, kIoSize, step, bytes);
}
// A plain run (bus/GBAcore.h) of `regions`, or the rest of the region through the bus.
Span PlainSpan(uint32_t a, uint32_t regions, int32_t step, uint32_t bytes) {
  const PlainRun run = FindPlainRun(a, regions);
  if (!run.base) return BusRegion(a, step, bytes);
  return InWindow(SpanKind::kPlain, run.base, a, run.size, step, bytes);
}

// The region 4 addresses past the registers (0x04000400 on): open bus to read, writes dropped.
Span PastIoSpan(SpanKind kind, uint32_t a, int32_t step, uint32_t bytes) {
  const uint32_t offset = (a & (kRegionSize - 1)) - kIoSize;
  return {kind, nullptr, UnitsToRunEnd(offset, kRegionSize - kIoSize, step, bytes)};
}

Span SourceSpan(uint32_t a, int32_t step, uint32_t bytes) {
  switch (a >> 24) {
    case 0x0:  // BIOS memory when the CPU runs there; the latch or open bus otherwise
      if ((cpu::ArmRegs[15] >> 24) != 0) return BusRegion(a, step, bytes);
      return InWindow(SpanKind::kPlain, BiosMemory, a, kBiosSize, step, bytes);
    case 0x2:
    case 0x3:
    case 0x5:
    case 0x6:
    case 0x7:
    case 0x8:
    case 0x9:
    case 0xA:
    case 0xB:
    case 0xC: return PlainSpan(a, kPlainRamRegions | kRomRegions, step, bytes);
    case 0x4:
      if (!InIoRange(a)) return PastIoSpan(SpanKind::kConstant, a, step, bytes);
      // A register that does not read back, read again and again: open bus.
      if (step == 0 && !IoReadableMap[a & kIoMask & ~(bytes - 1)]) {
        return {SpanKind::kConstant, nullptr, UINT32_MAX};
      }
      return BusRegisters(a, step, bytes);
    case 0xD:
    case 0xE:
    case 0xF: return BusRegion(a, step, bytes);  // the save chips
    default: return InWindow(SpanKind::kConstant, nullptr, a, kRegionSize, step, bytes);
  }
}

Span DestSpan(uint32_t a, int32_t step, uint32_t bytes) {
  switch (a >> 24) {
    case 0x2:
    case 0x3:
    case 0x5:
    case 0x6:
    case 0x7: return PlainSpan(a, kPlainRamRegions, step, bytes);
    case 0x4:
      if (!InIoRange(a)) return PastIoSpan(SpanKind::kDropped, a, step, bytes);
      return BusRegisters(a, step, bytes);
    case 0xD:
    case 0xE:
    case 0xF: return BusRegion(a, step, bytes);
    default: return InWindow(SpanKind::kDropped, nullptr, a, kRegionSize, step, bytes);
  }
}

template <unsigned Bytes>
inline uint32_t LoadUnit(const uint8_t* p) {
  if constexpr (Bytes == 4) return Load32(p);
  return Load16(p);
}

template <unsigned Bytes>
inline void StoreUnit(uint8_t* p, uint32_t value) {
  if constexpr (Bytes == 4) {
    Store32(p, value);
  } else {
    Store16(p, value);
  }
}

template <unsigned Bytes>
inline uint32_t ReadUnit(uint32_t address) {
  if constexpr (Bytes == 4) return ReadMem32(address);
  return ReadMem16(address);
}

template <unsigned Bytes>
inline void WriteUnit(uint32_t address, uint32_t value) {
  if constexpr (Bytes == 4) {
    WriteMem32(address, value);
  } else {
    WriteMem16(address, value);
  }
}

// The unit of an open-bus word (OpenBusValue at width 32) at an aligned address: a halfword
// takes the half its address selects.
template <unsigned Bytes>
inline uint32_t ConstantUnit(uint32_t word, uint32_t address) {
  if constexpr (Bytes == 4) return word;
  return (word >> ((address & 2) * 8)) & 0xFFFF;
}

// A stretch with a side on the bus, unit by unit in order: a plain side keeps to its host
// buffer; open bus is read afresh for every unit (the stores may reach the code it shows).
template <unsigned Bytes>
void BusStretch(const Span& from, const Span& to, uint32_t s, uint32_t t, int32_t source_step,
                int32_t dest_step, uint32_t run, bool zero_fill) {
  const uint32_t source_stride = zero_fill ? 0 : static_cast<uint32_t>(source_step);
  const uint32_t dest_stride = static_cast<uint32_t>(dest_step);
  for (uint32_t i = 0; i < run; ++i, s += source_stride, t += dest_stride) {
    const ptrdiff_t n = static_cast<ptrdiff_t>(i);
    uint32_t value = 0;
    if (!zero_fill) {
      value = from.kind == SpanKind::kPlain ? LoadUnit<Bytes>(from.host + n * source_step)
                                            : ReadUnit<Bytes>(s);
    }
    switch (to.kind) {
      case SpanKind::kPlain: StoreUnit<Bytes>(to.host + n * dest_step, value); break;
      case SpanKind::kBus: WriteUnit<Bytes>(t & ~(Bytes - 1), value); break;
      default: break;  // dropped: only the reads count
    }
  }
}

// Copies `count` units of `Bytes`; the addresses come aligned (the source) or are aligned
// unit by unit (the destination, as every write rule does, save memory included) and are left
// where the copy leaves them. zero_fill: nothing is read, every unit is 0 and the source stays.
template <unsigned Bytes>
void CopyUnits(uint32_t& source, uint32_t& dest, int32_t source_step, int32_t dest_step,
               uint32_t count, bool zero_fill) {
  constexpr uint32_t kAlign = ~(Bytes - 1);
  const uint32_t source_stride = zero_fill ? 0 : static_cast<uint32_t>(source_step);
  const uint32_t dest_stride = static_cast<uint32_t>(dest_step);
  while (count != 0) {
    const Span to = DestSpan(dest & kAlign, dest_step, Bytes);
    const Span from = zero_fill ? Span{SpanKind::kConstant, nullptr, UINT32_MAX}
                                : SourceSpan(source, source_step, Bytes);
    const uint32_t run = std::min({count, to.units, from.units});
    if (to.kind == SpanKind::kDropped && from.kind != SpanKind::kBus) {
      // Nothing is written and nothing read has an effect.
    } else if (to.kind == SpanKind::kPlain && from.kind == SpanKind::kPlain) {
      for (uint32_t i = 0; i < run; ++i) {
        const ptrdiff_t n = static_cast<ptrdiff_t>(i);
        StoreUnit<Bytes>(to.host + n * dest_step, LoadUnit<Bytes>(from.host + n * source_step));
      }
    } else if (to.kind == SpanKind::kPlain && from.kind == SpanKind::kConstant &&
               (zero_fill || (cpu::ArmRegs[15] >> 24) != (dest >> 24))) {
      // The open-bus word is the code at the program counter, which these stores cannot
      // reach (another region).
      const uint32_t word = zero_fill ? 0 : OpenBusValue(0, 32);
      uint32_t s = source;
      for (uint32_t i = 0; i < run; ++i, s += source_stride) {
        StoreUnit<Bytes>(to.host + static_cast<ptrdiff_t>(i) * dest_step,
                         ConstantUnit<Bytes>(word, s));
      }
    } else {
      BusStretch<Bytes>(from, to, source, dest, source_step, dest_step, run, zero_fill);
    }
    count -= run;
    source += run * source_stride;
    dest += run * dest_stride;
  }
}

// Cartridge ROM (and the EEPROM window above it) is read through the cartridge's own
// address counter, which only counts up: a source there increments whatever its control says.
inline bool InCartridgeRom(uint32_t address) {
  return address >= 0x08000000 && address < 0x0E000000;
}

// Copies `count` units and leaves both addresses where the copy left them. Below 0x02000000
// (BIOS, unmapped) a transfer made while the CPU runs outside the BIOS reads nothing and
// writes zeros, keeping its source address.
void TransferDmaBlock(uint32_t& source, uint32_t& dest, int32_t source_step, int32_t dest_step,
                      uint32_t count, bool word) {
  source &= word ? ~3u : ~1u;
  if (InCartridgeRom(source)) source_step = kStepByControl[DMA_ADDRESS_INCREMENT];
  if (!word) {
    source_step /= 2;
    dest_step /= 2;
  }
  const bool zero_fill = source < 0x02000000 && (cpu::ArmRegs[15] >> 24) != 0;
  DmaActiveCount = count;
  if (word) {
    CopyUnits<4>(source, dest, source_step, dest_step, count, zero_fill);
  } else {
    CopyUnits<2>(source, dest, source_step, dest_step, count, zero_fill);
  }
  DmaActiveCount = 0;
  cpu::StallForDma(static_cast<int32_t>(count * (word ? 3 : 2)));
}

void RunChannel(uint32_t n, uint32_t control, uint32_t timing) {
  const uint32_t dest_control = (control >> DMACNT_DEST_CONTROL_SHIFT) & 3;
  const int32_t source_step = kStepByControl[(control >> DMACNT_SOURCE_CONTROL_SHIFT) & 3];
  uint32_t source = (RegDmaSadH[n] << 16) | RegDmaSadL[n];
  uint32_t dest = DestAddress(n);
  const bool fifo = timing == DMA_TIMING_SPECIAL && (n == 1 || n == 2);

  DmaBusyMask |= 1u << n;
  if (fifo) {
    TransferDmaBlock(source, dest, source_step, 0, kFifoUnits, true);
  } else {
    uint32_t count = RegDmaCntL[n];
    if (count == 0) count = n == 3 ? 0x10000 : 0x4000;
    TransferDmaBlock(source, dest, source_step, kStepByControl[dest_control], count,
                     (control & DMACNT_WORD) != 0);
  }
  DmaBusyMask &= ~(1u << n);

  // The block may have rewritten the control register: its IRQ bit is read afresh.
  if (RegDmaCntH[n] & DMACNT_IRQ) RaiseIrq(IRQ_DMA0 << n);
  if (dest_control != DMA_ADDRESS_INCREMENT_RELOAD && !fifo) SetDestRegisters(n, dest);
  if ((control & DMACNT_REPEAT) && timing != DMA_TIMING_IMMEDIATE) {
    SetSourceRegisters(n, source);  // the channel stays armed for its next trigger
  } else {
    SetShadow(RegDmaCntH[n], DmaRegisterBase(n) + 10, RegDmaCntH[n] & ~DMACNT_ENABLE);
    RestoreDmaAddresses(n);
  }
}

}  // namespace

void RestoreDmaAddresses(uint32_t n) {
  SetSourceRegisters(n, DmaLatches[n].Source);
  SetDestRegisters(n, DmaLatches[n].Dest);
}

void RunDmaChannels(uint32_t timing, uint32_t mask) {
  for (uint32_t n = 0; n < 4; ++n) {
    const uint32_t control = RegDmaCntH[n];
    if (!(control & DMACNT_ENABLE) || !((mask >> n) & 1) || StartTiming(control) != timing) {
      continue;
    }
    if (DmaBusyMask & (1u << n)) continue;
    RunChannel(n, control, timing);
  }
}

void RequestFifoDma(uint32_t fifo_address) {
  for (uint32_t n = 1; n <= 2; ++n) {
    const uint32_t control = RegDmaCntH[n];
    if ((control & DMACNT_ENABLE) && StartTiming(control) == DMA_TIMING_SPECIAL &&
        (DestAddress(n) & ~3u) == fifo_address) {
      RunDmaChannels(DMA_TIMING_SPECIAL, 1u << n);
      return;
    }
  }
}

}  // namespace bus
