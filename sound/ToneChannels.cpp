// The four tone channels: square 1 with its frequency sweep, square 2, the wave channel and
// the noise channel, their byte-register writes (NR10-NR52, wave RAM) from the bus and the
// BIOS, and the per-sample generators the sample step (SampleStream.cpp) calls.
#include <cstring>

#include "bus/GBAcore.h"
#include "bus/IoRegisters.h"
#include "sound/SoundInternal.h"

namespace sound {

using bus::IO_NR10, bus::IO_NR11, bus::IO_NR12, bus::IO_NR13, bus::IO_NR14;
using bus::IO_NR21, bus::IO_NR22, bus::IO_NR23, bus::IO_NR24;
using bus::IO_NR30, bus::IO_NR31, bus::IO_NR32, bus::IO_NR33, bus::IO_NR34;
using bus::IO_NR41, bus::IO_NR42, bus::IO_NR43, bus::IO_NR44;
using bus::IO_NR50, bus::IO_NR51, bus::IO_NR52, bus::IO_WAVE_RAM;

SquareChannel Square1, Square2;
WaveChannel Wave;
NoiseChannel Noise;
uint8_t WaveRam[32];
uint32_t WaveBankSelect;
uint32_t NoiseLfsr = 0x7F;
uint32_t MasterVolumeLeft = 7, MasterVolumeRight = 7;
uint32_t EffectiveNr51;
uint8_t MasterOn;
uint8_t RegisterBytes[0x28];

const int8_t DutyTables[4][32] = {
    {0,  1,  1,  1,  0,  -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
     -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0,  1,  1,  1,  1,  1,  1,  1,  0,  -1, -1, -1, -1, -1, -1, -1,
     -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,
     0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 1, 1, 1, 1, 1, 1, 1, 1, 1,  1,  1,  1,  1,  1,  1,
     1, 1, 1, 1, 1, 1, 1, 1, 0, -1, -1, -1, -1, -1, -1, -1},
};

namespace {

constexpr uint32_t kSquarePhaseMask = 0x1FFFFFFF;
constexpr uint32_t kWavePhaseMask32 = 0x1FFFFFFF;
constexpr uint32_t kWavePhaseMask64 = 0x3FFFFFFF;
constexpr uint32_t kNoiseShiftPhase = 21;
constexpr uint32_t kNoisePhaseMask = (1u << kNoiseShiftPhase) - 1;
constexpr uint32_t kNoiseSilentClock = 12;  // shift clocks above this make no sound

// Phase steps per tick: 2^29 x 131072 / 44100 and 2^24 x 2097152 / 44100.
constexpr uint32_t kSquareStepBase = static_cast<uint32_t>((uint64_t{1} << 46) / kBaseRate);
constexpr uint32_t kWaveStepBase = static_cast<uint32_t>((uint64_t{1} << 45) / kBaseRate);
static_assert(kSquareStepBase < (1u << 31) && kWaveStepBase < (1u << 31));

// Longest lengths, loaded by a trigger that finds the counter at 0.
constexpr int32_t kSquareLengthMax = 64 * kLengthUnit;
constexpr int32_t kWaveLengthMax = 256 * kLengthUnit;

// What the byte written at 0x060 + i keeps (stored) and what a read of it gives (readable):
// lengths, frequencies and triggers are write-only, unused bytes read 0.
// ORDER: offsets 0x060-0x081.
struct ByteMasks {
  uint8_t stored;
  uint8_t readable;
};
constexpr ByteMasks kByteMasks[0x22] = {
    {0x7F, 0x7F}, {0, 0},       {0xFF, 0xC0}, {0xFF, 0xFF},  // NR10, -, NR11, NR12
    {0xFF, 0x00}, {0xC7, 0x40}, {0, 0},       {0, 0},        // NR13, NR14
    {0xFF, 0xC0}, {0xFF, 0xFF}, {0, 0},       {0, 0},        // NR21, NR22
    {0xFF, 0x00}, {0xC7, 0x40}, {0, 0},       {0, 0},        // NR23, NR24
    {0xE0, 0xE0}, {0, 0},       {0xFF, 0x00}, {0xE0, 0xE0},  // NR30, -, NR31, NR32
    {0xFF, 0x00}, {0xC7, 0x40}, {0, 0},       {0, 0},        // NR33, NR34
    {0x3F, 0x00}, {0xFF, 0xFF}, {0, 0},       {0, 0},        // NR41, NR42
    {0xFF, 0xFF}, {0xC0, 0x40}, {0, 0},       {0, 0},        // NR43, NR44
    {0x77, 0x77}, {0xFF, 0xFF},                              // NR50, NR51
};

// --- SOUNDCNT_X channel bits ---
inline void SetPlaying(uint32_t bit) { bus::SetIoImage8(IO_NR52, bus::IoImage[IO_NR52] | bit); }
inline void ClearPlaying(uint32_t bit) { bus::SetIoImage8(IO_NR52, bus::IoImage[IO_NR52] & ~bit); }

// Image bytes [offset, offset + n) from `bytes`, or all 0 when it is null.
void SetImageBytes(uint32_t offset, const uint8_t* bytes, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) bus::SetIoImage8(offset + i, bytes ? bytes[i] : 0);
}

// --- shared counters ---
// The length counter runs only while enabled; at 0 it stops the channel.
template <typename Channel>
inline void StepLength(Channel& ch, int32_t d, uint32_t playing_bit) {
  if (!ch.LengthEnable) return;
  ch.Length -= d;
  if (ch.Length <= 0) {
    ch.Length = 0;
    ch.On = 0;
    ClearPlaying(playing_bit);
  }
}

template <typename Channel>
inline void StepEnvelope(Channel& ch, int32_t d) {
  if (!ch.EnvelopeCounter) return;
  ch.EnvelopeCounter -= d;
  if (ch.EnvelopeCounter > 0) return;
  if (ch.EnvelopeUp) {
    if (ch.Volume < 15) ++ch.Volume;
  } else if (ch.Volume > 0) {
    --ch.Volume;
  }
  // A step time rewritten to 0 since the trigger ends the envelope here.
  ch.EnvelopeCounter = ch.EnvelopePeriod ? ch.EnvelopeCounter + ch.EnvelopePeriod : 0;
}

// NRx2: 7-4 initial volume | 3 increase | 2-0 step time; volume and counter only at trigger.
template <typename Channel>
inline void WriteEnvelope(Channel& ch, uint32_t v) {
  ch.EnvelopeUp = v & NRX2_INCREASE;
  ch.EnvelopePeriod = static_cast<int32_t>(v & 7) * kEnvelopeUnit;
}

template <typename Channel>
inline void StartEnvelope(Channel& ch, uint32_t nrx2) {
  ch.Volume = static_cast<int32_t>(nrx2 >> 4);
  WriteEnvelope(ch, nrx2);
  ch.EnvelopeCounter = ch.EnvelopePeriod;
}

inline uint32_t Frequency(uint32_t low_offset) {
  return RegisterByte(low_offset) | (RegisterByte(low_offset + 1) & 7) << 8;
}

// --- square channels ---
// Sweep step: the frequency is taken from the NR13/NR14 bytes (the CPU may have rewritten
// them), moved by f >> shift and written back; leaving the 11 bits stops the channel.
void RunSweepStep() {
  const uint32_t f = Frequency(IO_NR13);
  uint32_t next = f;
  if (Square1.SweepShift) {
    const uint32_t delta = f >> Square1.SweepShift;
    next = Square1.SweepDown ? f - delta : f + delta;
  }
  if (next > 0x7FF) {
    Square1.SweepCounter = 0;
    Square1.On = 0;
    ClearPlaying(1 << 0);
    return;
  }
  Square1.SweepCounter += Square1.SweepPeriod;
  Square1.Step = SquareStep(next);
  RegisterByte(IO_NR13) = next & 0xFF;
  RegisterByte(IO_NR14) = (RegisterByte(IO_NR14) & 0xF8) | ((next >> 8) & 7);
}

template <bool kSweep>
inline int8_t StepSquare(SquareChannel& ch, uint32_t playing_bit) {
  if (!ch.On) return 0;
  const int32_t d = static_cast<int32_t>(SoundRateDivisor);
  ch.Phase = (ch.Phase + SoundRateDivisor * ch.Step) & kSquarePhaseMask;
  const int32_t sample = ch.Duty[ch.Phase >> 24] * ch.Volume;
  StepLength(ch, d, playing_bit);
  StepEnvelope(ch, d);
  if (kSweep && ch.SweepCounter) {
    ch.SweepCounter -= d;
    if (ch.SweepCounter <= 0) RunSweepStep();
  }
  return static_cast<int8_t>(sample);
}

void WriteSweep(uint32_t v) {
  Square1.SweepPeriod = Square1.SweepCounter = static_cast<int32_t>((v >> 4) & 7) * kSweepUnit;
  Square1.SweepShift = v & 7;
  Square1.SweepDown = v & NR10_DECREASE;
}

void WriteDutyLength(SquareChannel& ch, uint32_t v) {
  ch.Duty = DutyTables[v >> 6];
  ch.Length = static_cast<int32_t>(64 - (v & 63)) * kLengthUnit;
}

// NRx4: the frequency (bits 2-0 above NRx3), the length enable and the trigger, which takes
// the envelope from NRx2. The length counter is not reloaded here (nor by NRx3): a note ends
// on time while its pitch is rewritten.
void WriteSquareControl(SquareChannel& ch, uint32_t f, uint32_t v, uint32_t nrx2,
                        uint32_t playing_bit) {
  ch.Step = SquareStep(f);
  ch.LengthEnable = v & NRX4_LENGTH_ENABLE;
  if (!(v & NRX4_TRIGGER)) return;
  SetPlaying(playing_bit);
  StartEnvelope(ch, RegisterByte(nrx2));
  if (ch.Length == 0) ch.Length = kSquareLengthMax;
  ch.Phase = 0;
  ch.On = 1;
}

// --- wave channel ---
// Bytes of the bank the CPU sees (the one not played) are copied into IoImage whenever the
// selection changes.
void SelectWaveBank(uint32_t bank) {
  if (bank != WaveBankSelect) {
    SetImageBytes(IO_WAVE_RAM, WaveRam + (1 - bank) * 16, 16);
  }
  WaveBankSelect = bank;
}

// NR32: 7 force 75 % | 6-5 volume code. The sample of nibble n is s = 2n - 16, scaled.
void BuildWaveLevels() {
  for (int32_t n = 0; n < 16; ++n) {
    const int32_t s = 2 * n - 16;
    int32_t level;
    if (Wave.Force75) {
      level = (s + (s >> 1)) >> 1;
    } else {
      switch (Wave.VolumeCode) {
        case 0: level = 0; break;
        case 1: level = s; break;
        case 2: level = s >> 1; break;
        default: level = s >> 2; break;
      }
    }
    Wave.Levels[n] = static_cast<int8_t>(level);
  }
}

void WriteWaveRamByte(uint32_t n, uint32_t v) {
  WaveRam[(WaveBankSelect * 16) ^ (0x10 + n)] = static_cast<uint8_t>(v);
  bus::SetIoImage8(IO_WAVE_RAM + n, v);
}

// --- noise channel ---
inline uint32_t ShiftLfsr(uint32_t x, uint32_t seven_stage) {
  const uint32_t feedback = (x ^ (x >> 1)) & 1;
  return (x >> 1) | (feedback << (seven_stage ? 6 : 14));
}

// --- channel state ---
void ResetChannelState() {
  Square1 = {};
  Square2 = {};
  Wave = {};
  Noise = {};
  Square1.Duty = Square2.Duty = DutyTables[2];
  NoiseLfsr = 0x7F;
  BuildWaveLevels();
}

// SOUNDCNT_X bit 7 going to 0: the channels stop and registers 0x060-0x081 read 0 (and
// take no writes until it is set again); wave RAM keeps its bytes.
void ClearToneRegisters() {
  ResetChannelState();
  MasterVolumeLeft = MasterVolumeRight = 0;
  EffectiveNr51 = 0;
  std::memset(RegisterBytes, 0, IO_NR51 - kRegisterBase + 1);
  SetImageBytes(kRegisterBase, nullptr, IO_NR51 - kRegisterBase + 1);
  ClearPlaying(SOUNDCNT_X_PLAYING);
  SelectWaveBank(0);
}

void WriteMasterControl(uint32_t v) {
  const uint8_t on = (v & SOUNDCNT_X_MASTER_ENABLE) ? 1 : 0;
  if (!on && MasterOn) ClearToneRegisters();
  MasterOn = on;
  RegisterByte(IO_NR52) = static_cast<uint8_t>(v & SOUNDCNT_X_MASTER_ENABLE);
  bus::SetIoImage8(IO_NR52,
                   (v & SOUNDCNT_X_MASTER_ENABLE) | (bus::IoImage[IO_NR52] & SOUNDCNT_X_PLAYING));
  UpdateFifoRoute();
}

}  // namespace

uint32_t SquareStep(uint32_t f) { return kSquareStepBase / (2048 - (f & 0x7FF)); }
uint32_t WaveStep(uint32_t f) { return kWaveStepBase / (2048 - (f & 0x7FF)); }

// 2^21 x (2^20 / r2) / 2^(s+1) / 44100 with r2 = 2r (1 for r = 0).
uint32_t NoiseStep(uint32_t nr43) {
  const uint64_t r2 = (nr43 & 7) ? 2 * (nr43 & 7) : 1;
  const uint32_t s = nr43 >> 4;
  return static_cast<uint32_t>((uint64_t{1} << 41) / ((r2 * kBaseRate) << (s + 1)));
}

// --- generators (once per output sample, in this order) ---

void GenerateSquare1Sample() {
  ChannelSampleBuffers[0][SampleIndex] = StepSquare<true>(Square1, 1 << 0);
}
void GenerateSquare2Sample() {
  ChannelSampleBuffers[1][SampleIndex] = StepSquare<false>(Square2, 1 << 1);
}

void GenerateWaveSample() {
  if (Wave.On) {
    uint32_t byte;
    if (Wave.Wide) {
      Wave.Phase = (Wave.Phase + SoundRateDivisor * Wave.Step) & kWavePhaseMask64;
      byte = WaveRam[Wave.Phase >> 25];
    } else {
      Wave.Phase = (Wave.Phase + SoundRateDivisor * Wave.Step) & kWavePhaseMask32;
      byte = WaveRam[WaveBankSelect * 16 + (Wave.Phase >> 25)];
    }
    const uint32_t nibble = (Wave.Phase & (1u << 24)) ? byte & 15 : byte >> 4;
    Wave.Last = Wave.Levels[nibble];
    StepLength(Wave, static_cast<int32_t>(SoundRateDivisor), 1 << 2);
  }
  ChannelSampleBuffers[2][SampleIndex] = static_cast<int8_t>(Wave.Last);
}

// The register shifts once for every whole 2^21 of phase; without a usable shift clock it
// stands still and the channel is silent, while its length and envelope go on.
void GenerateNoiseSample() {
  int32_t sample = 0;
  if (Noise.On) {
    const int32_t d = static_cast<int32_t>(SoundRateDivisor);
    if (Noise.ShiftClock <= kNoiseSilentClock) {
      Noise.Phase += SoundRateDivisor * Noise.Step;
      uint32_t shifts = Noise.Phase >> kNoiseShiftPhase;
      Noise.Phase &= kNoisePhaseMask;
      uint32_t x = NoiseLfsr;
      while (shifts--) x = ShiftLfsr(x, Noise.SevenStage);
      NoiseLfsr = x;
      sample = (x & 1) ? Noise.Volume : -Noise.Volume;
    }
    StepLength(Noise, d, 1 << 3);
    StepEnvelope(Noise, d);
  }
  ChannelSampleBuffers[3][SampleIndex] = static_cast<int8_t>(sample);
}

// --- register writes ---

void WriteSoundIo8(uint32_t offset, uint32_t value) {
  const uint32_t v = value & 0xFF;
  if (offset >= IO_WAVE_RAM && offset < IO_WAVE_RAM + 16) {
    WriteWaveRamByte(offset & 15, v);
    return;
  }
  if (offset == IO_NR52) {
    WriteMasterControl(v);
    return;
  }
  if (offset < kRegisterBase || offset > IO_NR51 || !MasterOn) return;

  switch (offset) {
    case IO_NR10: WriteSweep(v); break;
    case IO_NR11: WriteDutyLength(Square1, v); break;
    case IO_NR12: WriteEnvelope(Square1, v); break;
    case IO_NR13: Square1.Step = SquareStep(v | (RegisterByte(IO_NR14) & 7) << 8); break;
    case IO_NR14:
      WriteSquareControl(Square1, RegisterByte(IO_NR13) | (v & 7) << 8, v, IO_NR12, 1 << 0);
      if (v & NRX4_TRIGGER) WriteSweep(RegisterByte(IO_NR10));
      break;
    case IO_NR21: WriteDutyLength(Square2, v); break;
    case IO_NR22: WriteEnvelope(Square2, v); break;
    case IO_NR23: Square2.Step = SquareStep(v | (RegisterByte(IO_NR24) & 7) << 8); break;
    case IO_NR24:
      WriteSquareControl(Square2, RegisterByte(IO_NR23) | (v & 7) << 8, v, IO_NR22, 1 << 1);
      break;
    case IO_NR30:
      if (!(v & SOUND3CNT_L_PLAYBACK)) {
        Wave.On = 0;
        ClearPlaying(1 << 2);
      }
      SelectWaveBank((v >> 6) & 1);
      Wave.Wide = (v >> 5) & 1;
      break;
    case IO_NR31: Wave.Length = static_cast<int32_t>(256 - v) * kLengthUnit; break;
    case IO_NR32:
      Wave.VolumeCode = (v >> 5) & 3;
      Wave.Force75 = v >> 7;
      BuildWaveLevels();
      break;
    case IO_NR33: Wave.Step = WaveStep(v | (RegisterByte(IO_NR34) & 7) << 8); break;
    case IO_NR34:
      Wave.Step = WaveStep(RegisterByte(IO_NR33) | (v & 7) << 8);
      Wave.LengthEnable = v & NRX4_LENGTH_ENABLE;
      if ((v & NRX4_TRIGGER) && (RegisterByte(IO_NR30) & SOUND3CNT_L_PLAYBACK)) {
        SetPlaying(1 << 2);
        if (Wave.Length == 0) Wave.Length = kWaveLengthMax;
        Wave.Phase = 0;
        Wave.On = 1;
      }
      break;
    case IO_NR41: Noise.Length = static_cast<int32_t>(64 - (v & 63)) * kLengthUnit; break;
    case IO_NR42: WriteEnvelope(Noise, v); break;
    case IO_NR43:
      Noise.ShiftClock = v >> 4;
      Noise.SevenStage = v & NR43_SEVEN_STAGE;
      Noise.Step = NoiseStep(v);
      break;
    case IO_NR44:
      Noise.LengthEnable = v & NRX4_LENGTH_ENABLE;
      if (v & NRX4_TRIGGER) {
        const uint32_t nr43 = RegisterByte(IO_NR43);
        SetPlaying(1 << 3);
        StartEnvelope(Noise, RegisterByte(IO_NR42));
        if (Noise.Length == 0) Noise.Length = kSquareLengthMax;
        Noise.On = 1;
        Noise.Phase = 0;
        Noise.Step = NoiseStep(nr43);
        Noise.SevenStage = nr43 & NR43_SEVEN_STAGE;
        NoiseLfsr = Noise.SevenStage ? 0x7FFF : 0x7F;
      }
      break;
    case IO_NR50:
      MasterVolumeRight = v & 7;
      MasterVolumeLeft = (v >> 4) & 7;
      break;
    case IO_NR51: EffectiveNr51 = v & ChannelMask; break;
    default: break;
  }
  const ByteMasks masks = kByteMasks[offset - kRegisterBase];
  RegisterByte(offset) = static_cast<uint8_t>(v & masks.stored);
  bus::SetIoImage8(offset, v & masks.readable);
}

void ResetToneChannels() {
  ResetChannelState();
  MasterVolumeLeft = MasterVolumeRight = 7;
  EffectiveNr51 = 0;
  MasterOn = 0;
  WaveBankSelect = 0;
  std::memset(RegisterBytes, 0, sizeof RegisterBytes);
  for (uint32_t i = 0; i < sizeof WaveRam; i += 2) {
    WaveRam[i] = 0x00;
    WaveRam[i + 1] = 0xFF;
  }
  if (!bus::IoImage) return;
  SetImageBytes(kRegisterBase, nullptr, IO_NR51 - kRegisterBase + 1);
  SetImageBytes(IO_NR52, nullptr, 4);
  SetImageBytes(IO_WAVE_RAM, WaveRam, 16);
}

}  // namespace sound
