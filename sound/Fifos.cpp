// The two direct-sound FIFOs: their 32-byte rings, the pushes of the FIFO data registers
// (CPU stores and sound-FIFO DMA), the pops the timer overflows make (scheduler), the
// halfword register writes (SOUNDCNT_H, SOUNDBIAS, wave RAM, FIFO data) and the user's
// channel switches.
#include "bus/GBAcore.h"
#include "bus/IoRegisters.h"
#include "sound/SoundInternal.h"

namespace sound {

using bus::IO_FIFO_A, bus::IO_FIFO_B, bus::IO_SOUNDBIAS, bus::IO_SOUNDCNT_H, bus::IO_WAVE_RAM;

uint8_t FifoAActive, FifoBActive;
uint32_t FifoATimer, FifoBTimer;
int8_t FifoARing[32], FifoBRing[32];
FifoState FifoAState, FifoBState;
int32_t FifoASample, FifoBSample;
uint32_t SoundMixControl;
uint32_t ChannelMask = kAllChannels;
uint32_t FifoRoute;

namespace {

// A FIFO at or below half full asks its DMA channel for four more words.
constexpr uint32_t kFifoRefillLevel = 16;

void EmptyFifo(FifoState& fifo, int32_t& sample) {
  fifo = {};
  sample = 0;
}

// No overflow check: pushing into a full ring overwrites the oldest unread bytes.
void PushFifo(int8_t* ring, FifoState& fifo, uint32_t value) {
  ring[fifo.WriteIndex] = static_cast<int8_t>(value & 0xFF);
  ring[(fifo.WriteIndex + 1) & 31] = static_cast<int8_t>((value >> 8) & 0xFF);
  fifo.Count += 2;
  fifo.WriteIndex = (fifo.WriteIndex + 2) & 31;
}

// A FIFO that runs low asks DMA for more and keeps playing what it holds; an empty one
// plays silence until it is fed again.
void PopFifo(int8_t* ring, FifoState& fifo, int32_t& sample, uint8_t active,
             uint32_t fifo_address) {
  if (!active) {
    sample = 0;
    return;
  }
  if (fifo.Count <= kFifoRefillLevel) bus::RequestFifoDma(fifo_address);
  if (fifo.Count == 0) {
    sample = 0;
    return;
  }
  sample = ring[fifo.ReadIndex];
  fifo.ReadIndex = (fifo.ReadIndex + 1) & 31;
  --fifo.Count;
}

void WriteSoundcntH(uint32_t value) {
  const uint32_t v = value & SOUNDCNT_H_WRITABLE;
  SoundMixControl = v & SOUNDCNT_H_READABLE;
  if (v & SOUNDCNT_H_A_RESET) EmptyFifo(FifoAState, FifoASample);
  FifoAActive = (v & SOUNDCNT_H_A_SIDES) != 0;
  FifoATimer = (v >> 10) & 1;
  if (v & SOUNDCNT_H_B_RESET) EmptyFifo(FifoBState, FifoBSample);
  FifoBActive = (v & SOUNDCNT_H_B_SIDES) != 0;
  FifoBTimer = (v >> 14) & 1;
  bus::SetIoImage16(IO_SOUNDCNT_H, SoundMixControl);
  UpdateFifoRoute();
}

// Bits 0-3 name channels 1-4 on both sides, bits 8-9 the FIFOs; bits 4-7 are ignored.
uint32_t SwitchBits(uint32_t bits) { return (bits & 0x30F) | ((bits & 0xF) << 4); }

void ApplyChannelMask() {
  EffectiveNr51 = RegisterByte(bus::IO_NR51) & ChannelMask;
  UpdateFifoRoute();
}

}  // namespace

void UpdateFifoRoute() {
  uint32_t route = 0;
  if (MasterOn) {
    if (ChannelMask & 0x100) route |= (SoundMixControl >> 8) & 3;
    if (ChannelMask & 0x200) route |= ((SoundMixControl >> 12) & 3) << 2;
  }
  FifoRoute = route;
}

void ResetFifos() {
  EmptyFifo(FifoAState, FifoASample);
  EmptyFifo(FifoBState, FifoBSample);
  FifoAActive = FifoBActive = 0;
  FifoATimer = FifoBTimer = 0;
  SoundMixControl = 0;
  if (bus::IoImage) bus::SetIoImage16(IO_SOUNDCNT_H, 0);
  UpdateFifoRoute();
}

void WriteSoundIo16(uint32_t offset, uint32_t value) {
  const uint32_t v = value & 0xFFFF;
  switch (offset) {
    case IO_SOUNDCNT_H: WriteSoundcntH(v); return;
    case IO_SOUNDBIAS: bus::SetIoImage16(offset, v & SOUNDBIAS_WRITABLE); return;
    case IO_FIFO_A:
    case IO_FIFO_A + 2:
      PushFifo(FifoARing, FifoAState, v);
      bus::SetIoImage16(offset, v);
      return;
    case IO_FIFO_B:
    case IO_FIFO_B + 2:
      PushFifo(FifoBRing, FifoBState, v);
      bus::SetIoImage16(offset, v);
      return;
    default:
      if (offset >= IO_WAVE_RAM && offset < IO_WAVE_RAM + 16 && !(offset & 1)) {
        WriteSoundIo8(offset, v & 0xFF);
        WriteSoundIo8(offset + 1, v >> 8);
      }
      return;
  }
}

void PopFifoASample() {
  PopFifo(FifoARing, FifoAState, FifoASample, FifoAActive, 0x04000000 | IO_FIFO_A);
}
void PopFifoBSample() {
  PopFifo(FifoBRing, FifoBState, FifoBSample, FifoBActive, 0x04000000 | IO_FIFO_B);
}

void PopFifoSamplesForTimer(uint32_t timer) {
  if (FifoAActive && FifoATimer == timer) PopFifoASample();
  if (FifoBActive && FifoBTimer == timer) PopFifoBSample();
}

void MuteSoundChannels(uint32_t bits) {
  ChannelMask &= ~SwitchBits(bits);
  ApplyChannelMask();
}

void UnmuteSoundChannels(uint32_t bits) {
  ChannelMask |= SwitchBits(bits);
  ApplyChannelMask();
}

}  // namespace sound
