// The tone channels driven through the sound registers as a program writes them: pitch,
// duty, envelope, length, sweep, the wave channel's modes and volumes, the noise register,
// what the registers read back and the master enable.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "SoundMachine.h"
#include "bus/IoRegisters.h"
#include "sound/Audio.h"
#include "sound/SoundInternal.h"

namespace {

using namespace bus;

class ToneChannels : public SoundMachine {
 protected:
  void SetUp() override {
    SoundMachine::SetUp();
    MasterOn();
  }

  // Channel 2 at frequency f, 50 % duty, volume 15 without envelope, triggered.
  static void PlaySquare2(uint32_t f, uint32_t duty = 2, uint32_t envelope = 0xF0) {
    Write16(IO_SOUND2CNT_L, envelope << 8 | duty << 6);
    Write16(IO_SOUND2CNT_H, 0x8000 | f);
  }

  // Wave RAM bank 0 = `bytes` (through the CPU's view while bank 1 is selected), bank 1 =
  // `bank1` (then selecting bank 0); leaves NR30 = nr30.
  static void LoadWaveRam(const uint8_t (&bank0)[16], const uint8_t (&bank1)[16], uint32_t nr30) {
    Write8(IO_NR30, 0x40);
    for (uint32_t i = 0; i < 16; ++i) Write8(IO_WAVE_RAM + i, bank0[i]);
    Write8(IO_NR30, 0x00);
    for (uint32_t i = 0; i < 16; ++i) Write8(IO_WAVE_RAM + i, bank1[i]);
    Write8(IO_NR30, nr30);
  }
};

// --- pitch ---

// Square channels play 131072 / (2048 - f) Hz and the wave channel 2097152 / (2048 - f)
// samples per second: f = 0x700 and f = 0x780 are both 512 Hz, 1024 sign changes a second.
TEST_F(ToneChannels, PitchIsTheHardwaresAtEveryRate) {
  struct Case {
    const char* channel;
    uint32_t divisor;
    int row;
  } cases[] = {
      {"square 1", 1, 0}, {"square 2", 1, 1}, {"wave", 1, 2},  // 132300/(2048-f) would give 1033
      {"square 1", 2, 0}, {"square 2", 2, 1}, {"wave", 2, 2},  // the phase advances by 2 ticks
      {"square 1", 4, 0}, {"square 2", 4, 1}, {"wave", 4, 2},  // and by 4
  };
  constexpr uint8_t kHalfHigh[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  for (const Case& c : cases) {
    sound::SetSoundRateDivisor(c.divisor);
    sound::ResetSound();
    MasterOn();
    if (c.row == 0) {
      Write16(IO_SOUND1CNT_H, 0xF080);
      Write16(IO_SOUND1CNT_X, 0x8700);
    } else if (c.row == 1) {
      PlaySquare2(0x700);
    } else {
      LoadWaveRam(kHalfHigh, kHalfHigh, 0x80);
      Write16(IO_SOUND3CNT_H, 0x2000);  // full volume
      Write16(IO_SOUND3CNT_X, 0x8780);
    }
    const int per_second = static_cast<int>(44100 / c.divisor);
    const int changes = SignChanges(Record(c.row, per_second));
    EXPECT_NEAR(changes, 1024, 2) << c.channel << " at divisor " << c.divisor;
  }
}

// --- square channels ---

TEST_F(ToneChannels, DutyCyclesHoldTheirShareOfThePeriod) {
  struct Case {
    uint32_t duty;
    double high;  // share of +volume samples: the table's high run of 32 entries
  } cases[] = {{0, 3 / 32.0}, {1, 7 / 32.0}, {2, 15 / 32.0}, {3, 23 / 32.0}};
  for (const Case& c : cases) {
    PlaySquare2(0x700, c.duty);
    const std::vector<int> samples = Record(1, 44100);
    int high = 0, low = 0;
    for (int s : samples) {
      high += s == 15;
      low += s == -15;
      ASSERT_TRUE(s == 15 || s == -15 || s == 0) << s;
    }
    EXPECT_NEAR(high / 44100.0, c.high, 0.003) << "duty " << c.duty;
    EXPECT_NEAR(low / 44100.0, 30 / 32.0 - c.high, 0.003) << "duty " << c.duty;
  }
}

// The envelope moves the volume one step every 689 ticks (1/64 s) from the trigger.
TEST_F(ToneChannels, EnvelopeStepsEvery64thOfASecond) {
  struct Case {
    uint32_t nr22;
    int start, step;
  } cases[] = {
      {0xF1, 15, -1},  // decrease from 15 to 0
      {0x09, 0, +1},   // increase from 0 to 15
  };
  for (const Case& c : cases) {
    PlaySquare2(0x700, 2, c.nr22);
    for (int k = 0; k < 18; ++k) {
      const std::vector<int> window = Record(1, 689);
      int peak = 0;
      for (int s : window) peak = std::max(peak, s < 0 ? -s : s);
      const int expected = std::clamp(c.start + c.step * k, 0, 15);
      EXPECT_EQ(peak, expected) << "nr22 " << std::hex << c.nr22 << std::dec << " step " << k;
    }
  }
}

// A note with length enabled ends after its length whatever else is written meanwhile; a
// trigger that finds the counter spent plays the longest length.
TEST_F(ToneChannels, LengthEndsTheNoteAndClearsItsPlayingBit) {
  struct Case {
    const char* name;
    bool rewrite_frequency;  // NR23/NR24 written (no trigger) every 20 samples
  } cases[] = {{"plain", false}, {"frequency rewritten", true}};
  for (const Case& c : cases) {
    Write16(IO_SOUND2CNT_L, 0xF080 | 63);  // length 1/256 s = 172 ticks
    Write16(IO_SOUND2CNT_H, 0xC700);       // trigger, length enable
    for (int i = 0; i < 171; ++i) {
      if (c.rewrite_frequency && i % 20 == 0) Write16(IO_SOUND2CNT_H, 0x4000 | (0x700 + i));
      sound::StepSoundSample();
    }
    EXPECT_EQ(Read16(IO_SOUNDCNT_X) & 0x0F, 0x02) << c.name;
    sound::StepSoundSample();
    EXPECT_EQ(Read16(IO_SOUNDCNT_X) & 0x0F, 0x00) << c.name;
    EXPECT_EQ(Record(1, 100), std::vector<int>(100, 0)) << c.name;
  }
  // Retriggered without a new length: 64 / 256 s.
  Write16(IO_SOUND2CNT_H, 0xC700);
  Run(64 * 172 - 1);
  EXPECT_EQ(Read16(IO_SOUNDCNT_X) & 0x02, 0x02);
  Run(1);
  EXPECT_EQ(Read16(IO_SOUNDCNT_X) & 0x02, 0x00);
}

// Sweep steps every 344 ticks per unit of NR10's time and writes the new frequency back into
// NR13/NR14; an increase beyond 11 bits stops channel 1 and keeps the last frequency.
TEST_F(ToneChannels, SweepMovesTheFrequencyAndWritesItBack) {
  struct Case {
    const char* name;
    uint32_t nr10, f;
    std::vector<uint32_t> frequencies;  // after each sweep period; 0 = the channel stopped
  } cases[] = {
      {"up, shift 1", 0x11, 0x400, {0x600, 0}},
      {"down, shift 2", 0x1A, 0x400, {0x300, 0x240, 0x1B0, 0x144}},
      {"up from 0x7F0 overflows at once", 0x11, 0x7F0, {0}},
      {"f >> shift = 0 keeps the pitch", 0x17, 100, {100, 100}},
      {"shift 0 recomputes from the registers", 0x20, 0x123, {0x123, 0x123}},
  };
  for (const Case& c : cases) {
    sound::ResetSound();
    MasterOn();
    Write16(IO_SOUND1CNT_L, c.nr10);
    Write16(IO_SOUND1CNT_H, 0xF080);
    Write16(IO_SOUND1CNT_X, 0x8000 | c.f);
    const int period = static_cast<int>((c.nr10 >> 4) & 7) * 344;
    uint32_t last = c.f;
    for (uint32_t expected : c.frequencies) {
      Run(period);
      const uint32_t f = sound::RegisterByte(IO_NR13) | (sound::RegisterByte(IO_NR14) & 7) << 8;
      if (expected == 0) {
        EXPECT_EQ(sound::Square1.On, 0u) << c.name;
        EXPECT_EQ(Read16(IO_SOUNDCNT_X) & 0x01, 0u) << c.name;
        EXPECT_EQ(f, last) << c.name << ": the registers keep the last frequency";
        break;
      }
      EXPECT_EQ(f, expected) << c.name;
      EXPECT_EQ(sound::Square1.Step, sound::SquareStep(expected)) << c.name;
      EXPECT_EQ(Read16(IO_SOUNDCNT_X) & 0x01, 1u) << c.name;
      last = f;
    }
  }
}

// --- wave channel ---

// Nibbles are played high first, bank 0 then bank 1 in 64-sample mode; the 32-sample mode
// plays the bank NR30 selects. The recording is reduced to its runs of equal samples.
TEST_F(ToneChannels, WavePlaysItsNibblesInOrderInBothModes) {
  constexpr uint8_t kRamp[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  constexpr uint8_t kOther[16] = {0x76, 0x54, 0x32, 0x10, 0xFE, 0xDC, 0xBA, 0x98,
                                  0x76, 0x54, 0x32, 0x10, 0xFE, 0xDC, 0xBA, 0x98};
  std::vector<int> ramp, other;
  for (int n = 0; n < 32; ++n) ramp.push_back(2 * (n & 15) - 16);
  for (uint8_t b : kOther) {
    other.push_back(2 * (b >> 4) - 16);
    other.push_back(2 * (b & 15) - 16);
  }
  struct Case {
    const char* name;
    uint32_t nr30;
    std::vector<int> period;
  } cases[] = {
      {"32 samples, bank 0", 0x80, ramp},
      {"32 samples, bank 1", 0xC0, other},
      {"64 samples", 0xA0, {}},
  };
  cases[2].period = ramp;
  cases[2].period.insert(cases[2].period.end(), other.begin(), other.end());
  for (const Case& c : cases) {
    LoadWaveRam(kRamp, kOther, c.nr30);
    Write16(IO_SOUND3CNT_H, 0x2000);
    Write16(IO_SOUND3CNT_X, 0x8400);  // 21.5 output samples per wave sample
    std::vector<int> runs;
    for (int s : Record(2, 3 * 22 * static_cast<int>(c.period.size()))) {
      if (runs.empty() || runs.back() != s) runs.push_back(s);
    }
    ASSERT_GE(runs.size(), 2 * c.period.size()) << c.name;
    for (size_t i = 0; i < 2 * c.period.size(); ++i) {
      EXPECT_EQ(runs[i], c.period[i % c.period.size()]) << c.name << " sample " << i;
    }
  }
}

// Volume codes scale the full-volume sample s: 0 mutes, 1 full, 2 s >> 1, 3 s >> 2, and
// the 75 % bit (s + s/2) / 2 whatever the code. A stopped channel holds its last sample.
TEST_F(ToneChannels, WaveVolumeCodesScaleEachSample) {
  constexpr uint8_t kRamp[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  LoadWaveRam(kRamp, kRamp, 0x80);
  Write16(IO_SOUND3CNT_H, 0x2000);
  Write16(IO_SOUND3CNT_X, 0x8400);
  const std::vector<int> full = Record(2, 2000);
  struct Case {
    uint32_t nr32;
    int (*scale)(int);
  } cases[] = {
      {0x00, [](int) { return 0; }},
      {0x40, [](int s) { return s >> 1; }},
      {0x60, [](int s) { return s >> 2; }},
      {0x80, [](int s) { return (s + (s >> 1)) >> 1; }},
      {0xE0, [](int s) { return (s + (s >> 1)) >> 1; }},
  };
  for (const Case& c : cases) {
    Write16(IO_SOUND3CNT_H, c.nr32 << 8);
    Write16(IO_SOUND3CNT_X, 0x8400);  // the same timing from the trigger
    const std::vector<int> scaled = Record(2, 2000);
    for (size_t i = 0; i < full.size(); ++i) {
      ASSERT_EQ(scaled[i], c.scale(full[i])) << "nr32 " << std::hex << c.nr32 << " at " << i;
    }
  }
  Write8(IO_NR30, 0x00);  // playback off
  const int held = LastSample(2);
  EXPECT_EQ(Record(2, 50), std::vector<int>(50, held));
  EXPECT_EQ(Read16(IO_SOUNDCNT_X) & 0x04, 0u);
}

// The trigger starts the wave channel only while NR30 allows playback.
TEST_F(ToneChannels, WaveTriggerNeedsPlaybackOn) {
  Write8(IO_NR30, 0x00);
  Write16(IO_SOUND3CNT_H, 0x2000);
  Write16(IO_SOUND3CNT_X, 0x8400);
  EXPECT_EQ(sound::Wave.On, 0u);
  EXPECT_EQ(Read16(IO_SOUNDCNT_X) & 0x04, 0u);
  Write8(IO_NR30, 0x80);
  Write16(IO_SOUND3CNT_X, 0x8400);
  EXPECT_EQ(sound::Wave.On, 1u);
  EXPECT_EQ(Read16(IO_SOUNDCNT_X) & 0x04, 0x04u);
}

// --- noise channel ---

// Reference register of the hardware: bit 0 XOR bit 1 shifted in at bit 14 (15 stages) or
// bit 6 (7 stages).
uint32_t ShiftNoise(uint32_t x, bool seven) {
  return (x >> 1) | (((x ^ (x >> 1)) & 1) << (seven ? 6 : 14));
}

// The register shifts 524288 / r / 2^(s+1) times a second (r = 0 counts as 0.5) and the
// channel plays +volume while bit 0 is 1, in both register widths.
TEST_F(ToneChannels, NoiseShiftsAtTheHardwaresRateInBothWidths) {
  struct Case {
    uint32_t nr43;
    double shifts_per_second;
  } cases[] = {
      {0x13, 524288.0 / 3 / 4},     // 15 stages, r 3, s 1
      {0x1B, 524288.0 / 3 / 4},     // 7 stages
      {0x50, 524288.0 / 0.5 / 64},  // r 0
      {0xC7, 524288.0 / 7 / 8192},  // the slowest: about 9 shifts a second
  };
  for (const Case& c : cases) {
    const bool seven = c.nr43 & 8;
    Write16(IO_SOUND4CNT_L, 0xF000);  // volume 15, no envelope
    Write16(IO_SOUND4CNT_H, 0x8000 | c.nr43);
    uint32_t x = seven ? 0x7FFF : 0x7F;
    uint64_t shifts = 0;
    const std::vector<int> samples = Record(3, 44100);
    // The output follows the reference register, shift by shift.
    uint64_t phase = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
      phase += sound::NoiseStep(c.nr43);
      for (; phase >= (1u << 21); phase -= 1u << 21, ++shifts) x = ShiftNoise(x, seven);
      ASSERT_EQ(samples[i], (x & 1) ? 15 : -15) << std::hex << c.nr43 << " sample " << i;
    }
    EXPECT_NEAR(static_cast<double>(shifts), c.shifts_per_second, 1.0) << std::hex << c.nr43;
  }
}

TEST_F(ToneChannels, NoiseWithoutAShiftClockIsSilentButTimesOut) {
  Write16(IO_SOUND4CNT_L, 0xF000 | 63);
  Write16(IO_SOUND4CNT_H, 0xC0D0);  // shift clock 13, length enable
  EXPECT_EQ(Record(3, 171), std::vector<int>(171, 0));
  EXPECT_EQ(Read16(IO_SOUNDCNT_X) & 0x0F, 0x08);
  Run(1);
  EXPECT_EQ(Read16(IO_SOUNDCNT_X) & 0x0F, 0x00) << "only the noise channel's bit";
}

// --- registers as a program reads them ---

TEST_F(ToneChannels, RegistersReadBackWhatTheConsoleGives) {
  struct Case {
    uint32_t offset, write, read;
    const char* fault;
  } cases[] = {
      {0x060, 0xFFFF, 0x007F, "sweep bits only; the high byte is unused"},
      {0x062, 0xFFFF, 0xFFC0, "the length is write-only"},
      {0x064, 0x47FF, 0x4000, "frequency and trigger are write-only"},
      {0x066, 0xFFFF, 0x0000, "unused halfword"},
      {0x068, 0xFF3F, 0xFF00, "the length is write-only"},
      {0x06A, 0xFFFF, 0x0000, "unused halfword"},
      {0x06C, 0x47FF, 0x4000, "frequency and trigger are write-only"},
      {0x06E, 0xFFFF, 0x0000, "unused halfword"},
      {0x070, 0x00E0, 0x00E0, "NR30's bits"},
      {0x072, 0xE0FF, 0xE000, "the length is write-only"},
      {0x074, 0x47FF, 0x4000, "frequency and trigger are write-only"},
      {0x076, 0xFFFF, 0x0000, "unused halfword"},
      {0x078, 0xFF3F, 0xFF00, "the length is write-only"},
      {0x07A, 0xFFFF, 0x0000, "unused halfword"},
      {0x07C, 0x40FF, 0x40FF, "NR43 and the length enable"},
      {0x07E, 0xFFFF, 0x0000, "unused halfword"},
      {0x080, 0xFFFF, 0xFF77, "NR50 has two 3-bit volumes"},
      {0x082, 0xFFFF, 0x770F, "the FIFO reset bits read 0"},
      {0x084, 0xFF8F, 0x0080, "the playing bits are not writable"},
      {0x086, 0xFFFF, 0x0000, "unused halfword"},
      {0x088, 0xFFFF, 0xC3FF, "SOUNDBIAS"},
      {0x08A, 0xFFFF, 0x0000, "unused halfword"},
  };
  for (const Case& c : cases) {
    Write16(c.offset, c.write);
    EXPECT_EQ(Read16(c.offset), c.read) << std::hex << c.offset << ": " << c.fault;
  }
  // A 32-bit read sees the same two halves.
  EXPECT_EQ(bus::ReadMem32(0x04000064), 0x00004000u);
}

// Reading a register and writing it back changes nothing: no note is triggered, no FIFO
// emptied. SOUNDCNT_X reports the channels that play.
TEST_F(ToneChannels, ReadModifyWriteTriggersNothing) {
  Write16(IO_SOUND2CNT_L, 0xF080 | 63);
  Write16(IO_SOUND2CNT_H, 0xC700);
  EXPECT_EQ(Read16(IO_SOUNDCNT_X), 0x0082u);
  Run(172);
  EXPECT_EQ(Read16(IO_SOUNDCNT_X), 0x0080u);
  Write16(IO_SOUND2CNT_H, Read16(IO_SOUND2CNT_H));
  EXPECT_EQ(Read16(IO_SOUNDCNT_X), 0x0080u) << "the note stays ended";

  Write16(IO_SOUNDCNT_H, 0x0B00);  // FIFO A on both sides, emptied
  Write16(IO_FIFO_A, 0x0201);
  Write16(IO_SOUNDCNT_H, Read16(IO_SOUNDCNT_H));
  EXPECT_EQ(sound::FifoAState.Count, 2u) << "the FIFO keeps its bytes";
}

// With the master enable off the tone channels stop, registers 0x060-0x081 read 0 and take
// no writes, and the FIFOs are not heard; SOUNDCNT_H, SOUNDBIAS and wave RAM still work.
TEST_F(ToneChannels, MasterOffSilencesAndClearsTheToneRegisters) {
  Write16(IO_SOUNDCNT_L, 0xFF77);
  Write16(IO_SOUNDCNT_H, 0x0B0F);
  PlaySquare2(0x700);
  Write16(IO_SOUND1CNT_L, 0x0011);
  EXPECT_EQ(Read16(IO_SOUNDCNT_X), 0x0082u);
  EXPECT_NE(sound::FifoRoute, 0u);

  Write16(IO_SOUNDCNT_X, 0x0000);
  EXPECT_EQ(Read16(IO_SOUNDCNT_X), 0x0000u);
  for (uint32_t o = 0x060; o <= 0x080; o += 2) EXPECT_EQ(Read16(o), 0u) << std::hex << o;
  EXPECT_EQ(sound::Square2.On, 0u);
  EXPECT_EQ(sound::FifoRoute, 0u) << "FIFO output silenced";
  EXPECT_EQ(sound::EffectiveNr51, 0u);

  Write16(IO_SOUND2CNT_L, 0xF080);
  Write16(IO_SOUND2CNT_H, 0x8700);
  EXPECT_EQ(Read16(IO_SOUND2CNT_L), 0u) << "writes are ignored while off";
  EXPECT_EQ(sound::Square2.On, 0u);
  Write16(IO_SOUNDCNT_H, 0x3000);
  EXPECT_EQ(Read16(IO_SOUNDCNT_H), 0x3000u);
  Write16(IO_SOUNDBIAS, 0x0123);
  EXPECT_EQ(Read16(IO_SOUNDBIAS), 0x0123u);
  Write16(IO_WAVE_RAM, 0xBEEF);
  EXPECT_EQ(Read16(IO_WAVE_RAM), 0xBEEFu);

  MasterOn();
  PlaySquare2(0x700);
  EXPECT_EQ(Read16(IO_SOUNDCNT_X), 0x0082u);
}

// The CPU reads and writes the wave RAM bank not selected for playback; selecting the other
// bank shows its bytes.
TEST_F(ToneChannels, WaveRamBanksFollowNr30) {
  Write8(IO_WAVE_RAM, 0x5A);  // bank 0 selected: byte 0 of bank 1
  EXPECT_EQ(sound::WaveRam[16], 0x5A);
  EXPECT_EQ(sound::WaveRam[0], 0x00) << "the played bank is untouched";
  EXPECT_EQ(bus::ReadMem8(0x04000090), 0x5Au);
  Write8(IO_NR30, 0x40);  // bank 1 played: the CPU now sees bank 0
  EXPECT_EQ(bus::ReadMem8(0x04000090), 0x00u);
  EXPECT_EQ(bus::ReadMem8(0x04000091), 0xFFu) << "the reset pattern 00 FF";
  Write16(IO_WAVE_RAM + 2, 0x3412);
  EXPECT_EQ(sound::WaveRam[2], 0x12);
  EXPECT_EQ(sound::WaveRam[3], 0x34);
}

}  // namespace
