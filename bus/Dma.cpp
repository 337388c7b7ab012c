// The DMA controller: the four channels copy their whole block at the moment of the trigger
// (a control write, V-blank, H-blank, or a direct-sound FIFO running low), through the same
// region rules as the bus, and charge the cost as a CPU stall. Called by the DMA control
// write (bus/Io.cpp), the line events (cpu/LineEvents.cpp) and the sound FIFOs.
#include "bus/GBAcore.h"
#include "bus/IoRegisters.h"
#include "cpu/ARM.h"

namespace bus {

namespace {

// The DMAnCNT_H layout is drawn in bus/IoRegisters.h.

// Address step per 32-bit unit by address control (halved for 16-bit units).
// ORDER: DMA_ADDRESS_INCREMENT, _DECREMENT, _FIXED, _INCREMENT_RELOAD.
constexpr int32_t kStepByControl[4] = {4, -4, 0, 4};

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

// Copies `count` units and leaves both addresses where the copy left them. Below 0x02000000
// (BIOS, unmapped) a transfer made while the CPU runs outside the BIOS reads nothing and
// writes zeros, keeping its source address.
void TransferDmaBlock(uint32_t& source, uint32_t& dest, int32_t source_step, int32_t dest_step,
                      uint32_t count, bool word) {
  if (word) {
    source &= ~3u;
  } else {
    source &= ~1u;
    source_step /= 2;
    dest_step /= 2;
  }
  const uint32_t source_stride = static_cast<uint32_t>(source_step);
  const uint32_t dest_stride = static_cast<uint32_t>(dest_step);
  DmaActiveCount = count;
  if (source < 0x02000000 && (cpu::ArmRegs[15] >> 24) != 0) {
    if (word) {
      for (uint32_t i = 0; i < count; ++i, dest += dest_stride) WriteMem32(dest, 0);
    } else {
      for (uint32_t i = 0; i < count; ++i, dest += dest_stride) WriteMem16(dest, 0);
    }
  } else if (word) {
    for (uint32_t i = 0; i < count; ++i, dest += dest_stride, source += source_stride) {
      WriteMem32(dest, ReadMem32(source));
    }
  } else {
    for (uint32_t i = 0; i < count; ++i, dest += dest_stride, source += source_stride) {
      WriteMem16(dest, ReadMem16(source));
    }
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
