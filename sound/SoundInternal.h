// Internal to sound/: the state of the four tone channels, the direct-sound FIFOs, the mixer
// and the sample buffers, and the routines that pass it between the files of the unit
// (ToneChannels.cpp, Fifos.cpp, Mixer.cpp, SampleStream.cpp). Every variable is written only
// by sound/; the sound tests read and set them.
#pragma once

#include <cstdint>

#include "bus/IoRegisters.h"
#include "sound/Audio.h"

namespace sound {

// --- rates and units ---
// The generators count in ticks of 1/44100 s whatever the output rate: one output sample is
// SoundRateDivisor ticks, and every counter and phase advances by that many per sample.
constexpr uint32_t kBaseRate = 44100;
constexpr int32_t kCyclesPerSample = 380;   // at 44100 Hz
constexpr int32_t kLengthUnit = 172;        // ticks in 1/256 s
constexpr int32_t kSweepUnit = 344;         // ticks in 1/128 s
constexpr int32_t kEnvelopeUnit = 689;      // ticks in 1/64 s
constexpr uint32_t kMaxChunkFrames = 2205;  // 50 ms at 44100 Hz

// --- register bits (named in bus/IoRegisters.h) ---
using bus::NR10_DECREASE, bus::NR43_SEVEN_STAGE, bus::NRX2_INCREASE, bus::NRX4_LENGTH_ENABLE;
using bus::NRX4_TRIGGER, bus::SOUND3CNT_L_PLAYBACK, bus::SOUNDBIAS_WRITABLE;
using bus::SOUNDCNT_H_A_RESET, bus::SOUNDCNT_H_A_SIDES, bus::SOUNDCNT_H_B_RESET;
using bus::SOUNDCNT_H_B_SIDES, bus::SOUNDCNT_H_READABLE, bus::SOUNDCNT_H_WRITABLE;
using bus::SOUNDCNT_X_MASTER_ENABLE, bus::SOUNDCNT_X_PLAYING;

// Channel switches (ChannelMask): 3-0 channels 1-4 right | 7-4 channels 1-4 left | 8 FIFO A |
//   9 FIFO B
constexpr uint32_t kAllChannels = 0x3FF;

// --- tone channels (ToneChannels.cpp) ---
// A channel plays from its trigger while On is 1; the length counter runs only while its
// enable bit is set and stops the channel when it reaches 0.
struct SquareChannel {
  uint32_t On;
  int32_t Length;  // ticks left
  uint32_t LengthEnable;
  uint32_t Phase;           // 29 bits: one wave period; bits 28-24 index the duty table
  uint32_t Step;            // phase advance per tick
  int32_t Volume;           // 0-15
  int32_t EnvelopeCounter;  // ticks to the next envelope step, 0 = envelope off
  int32_t EnvelopePeriod;
  uint32_t EnvelopeUp;
  const int8_t* Duty;  // one row of DutyTables
  // Channel 1 only.
  int32_t SweepCounter;  // ticks to the next sweep step, 0 = sweep off
  int32_t SweepPeriod;
  uint32_t SweepShift;
  uint32_t SweepDown;
};

struct WaveChannel {
  uint32_t On;
  int32_t Length;
  uint32_t LengthEnable;
  uint32_t Phase;  // 29 bits in 32-sample mode, 30 in 64-sample mode; bit 24 picks the nibble
  uint32_t Step;
  uint32_t VolumeCode;  // NR32 bits 6-5
  uint32_t Force75;     // NR32 bit 7
  uint32_t Wide;        // 64-sample mode: both banks, bank 0 first
  int32_t Last;         // the sample last made, held while the channel is off
  int8_t Levels[16];    // output of each nibble at the current volume (from NR32)
};

struct NoiseChannel {
  uint32_t On;
  int32_t Length;
  uint32_t LengthEnable;
  uint32_t Phase;  // 21 bits: one register shift
  uint32_t Step;
  int32_t Volume;
  int32_t EnvelopeCounter;
  int32_t EnvelopePeriod;
  uint32_t EnvelopeUp;
  uint32_t ShiftClock;  // NR43 bits 7-4 as last written; above 12 the channel is silent
  uint32_t SevenStage;
};

extern SquareChannel Square1, Square2;
extern WaveChannel Wave;
extern NoiseChannel Noise;

inline uint32_t AnyToneChannelOn() { return Square1.On | Square2.On | Wave.On | Noise.On; }

// 12.5, 25, 50 and 75 %: 0, a high run of +1, 0, the rest -1.
extern const int8_t DutyTables[4][32];
// Two banks of 16 bytes (32 samples, high nibble first). WaveBankSelect is the bank played
// in 32-sample mode; the CPU reads and writes the other one (its bytes are in IoImage).
extern uint8_t WaveRam[32];
extern uint32_t WaveBankSelect;
extern uint32_t NoiseLfsr;
extern uint32_t MasterVolumeLeft, MasterVolumeRight;  // NR50, 0-7
extern uint32_t EffectiveNr51;  // NR51 & ChannelMask: 3-0 right, 7-4 left enables
extern uint8_t MasterOn;        // SOUNDCNT_X bit 7
// The bytes last written to 0x060-0x087 as the channels use them (frequencies, lengths,
// triggers included); IoImage holds what a read gives.
constexpr uint32_t kRegisterBase = 0x060;
extern uint8_t RegisterBytes[0x28];
inline uint8_t& RegisterByte(uint32_t offset) { return RegisterBytes[offset - kRegisterBase]; }

// Phase advance per tick for an 11-bit frequency value f. Square: 131072 / (2048 - f) Hz
// over a 2^29 period; wave: 2097152 / (2048 - f) samples per second, 2^24 each.
uint32_t SquareStep(uint32_t f);
uint32_t WaveStep(uint32_t f);
// Noise register shifts at 524288 / r / 2^(s+1) Hz (r = 0 counts as 0.5), 2^21 each.
uint32_t NoiseStep(uint32_t nr43);

void GenerateSquare1Sample();
void GenerateSquare2Sample();
void GenerateWaveSample();
void GenerateNoiseSample();
// Channel state, registers 0x060-0x087 and wave RAM as after power-on (ResetSound).
void ResetToneChannels();

// --- direct-sound FIFOs and channel switches (Fifos.cpp) ---
struct FifoState {
  uint32_t WriteIndex;
  uint32_t Count;  // may exceed 32 when the ring is overfilled
  uint32_t ReadIndex;
};
extern int8_t FifoARing[32], FifoBRing[32];
extern FifoState FifoAState, FifoBState;
extern int32_t FifoASample, FifoBSample;  // the byte last popped
extern uint32_t SoundMixControl;          // SOUNDCNT_H & 0x770F
extern uint32_t ChannelMask;              // the user's channel switches, kAllChannels at start
// Where the FIFOs are heard: 0 A right | 1 A left | 2 B right | 3 B left; the routing of
// SOUNDCNT_H with the channel switches applied, 0 while the master enable is off.
extern uint32_t FifoRoute;
void UpdateFifoRoute();
// SOUNDCNT_H to 0 with both FIFOs emptied (ResetSound).
void ResetFifos();

// --- mixer (Mixer.cpp) ---
extern int16_t FilterHistory[2][4];  // left, right: the last four filter inputs
void MixSoundSample();

// --- sample buffers and stream (SampleStream.cpp) ---
// Rows: channel 1, 2, 3, 4, FIFO A, FIFO B; entry SampleIndex is the current sample.
extern int8_t ChannelSampleBuffers[6][kMaxChunkFrames];
extern int16_t OutputChunk[2 * kMaxChunkFrames];  // left, right interleaved
extern uint32_t OutputIndex;                      // next entry of OutputChunk
extern uint32_t SampleIndex;                      // output samples made in the current chunk
extern uint32_t SoundChunkBytes, SoundBufferBytes;
extern uint32_t SoundWriteOffset;
extern uint8_t SoundReady;
extern uint32_t SoundGeneratorsOn;

}  // namespace sound
