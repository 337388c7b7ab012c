// The direct-sound FIFOs (the ring, pops, the timer and DMA feeding) and the mixer (channel
// enables, averaging, the FIFO part, saturation, the filter, the channel switches).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "SoundMachine.h"
#include "bus/IoRegisters.h"
#include "sound/Audio.h"
#include "sound/SoundInternal.h"

namespace {

using namespace bus;

class DirectSound : public SoundMachine {
 protected:
  void SetUp() override {
    SoundMachine::SetUp();
    MasterOn();
  }
};

TEST_F(DirectSound, RingTakesEveryPushWithoutOverflowCheck) {
  Write16(IO_SOUNDCNT_H, 0x0B0F);  // A on both sides, timer 0, emptied
  EXPECT_EQ(Read16(IO_SOUNDCNT_H), 0x030Fu) << "the reset bit reads 0";
  EXPECT_EQ(sound::FifoAActive, 1);
  EXPECT_EQ(sound::FifoATimer, 0u);
  for (uint32_t i = 0; i < 20; ++i) Write16(IO_FIFO_A + 2 * (i & 1), 0x0101 * i);
  EXPECT_EQ(sound::FifoAState.Count, 40u);
  EXPECT_EQ(sound::FifoAState.WriteIndex, 8u);
  // A 32-bit store pushes four bytes, low first.
  Write16(IO_SOUNDCNT_H, 0x8B0F);
  bus::WriteMem32(0x040000A0, 0x04030201);
  for (int expected = 1; expected <= 4; ++expected) {
    sound::PopFifoASample();
    EXPECT_EQ(sound::FifoASample, expected);
  }
}

// A FIFO that runs low without DMA keeps playing what it holds and goes on with what is
// pushed next, with no gap; an empty one plays silence and stays empty.
TEST_F(DirectSound, LowFifoWithoutDmaPlaysOnWithoutGaps) {
  Write16(IO_SOUNDCNT_H, 0x0B0F);
  sound::PopFifoASample();
  EXPECT_EQ(sound::FifoASample, 0);
  EXPECT_EQ(sound::FifoAState.Count, 0u) << "no zero bytes pushed";
  Write16(IO_FIFO_A, 0x0201);
  Write16(IO_FIFO_A, 0x0403);
  std::vector<int> played;
  for (int i = 0; i < 2; ++i) {
    sound::PopFifoASample();
    played.push_back(sound::FifoASample);
  }
  Write16(IO_FIFO_A, 0x0605);
  for (int i = 0; i < 5; ++i) {
    sound::PopFifoASample();
    played.push_back(sound::FifoASample);
  }
  EXPECT_EQ(played, (std::vector<int>{1, 2, 3, 4, 5, 6, 0}));
}

// Timer 0 overflows every 256 cycles and pops FIFO A; sound-FIFO DMA on channel 1 refills it
// from work RAM four words at a time, so the samples follow the source bytes in order.
TEST_F(DirectSound, TimerOverflowPopsAndDmaRefills) {
  for (uint32_t i = 0; i < 256; ++i) bus::EwramBuffer[i] = static_cast<uint8_t>(i * 3 + 1);
  Write16(IO_SOUNDCNT_H, 0x0B0F);
  Write16(0x0BC, 0x0000);  // DMA1SAD = 0x02000000
  Write16(0x0BE, 0x0200);
  Write16(0x0C0, IO_FIFO_A);  // DMA1DAD = FIFO A
  Write16(0x0C2, 0x0400);
  Write16(0x0C6, 0xB640);  // enable, sound FIFO timing, 32-bit, repeat, fixed destination
  Write16(0x100, 0xFF00);  // TM0: reload 0xFF00, prescaler 1, start
  Write16(0x102, 0x0080);
  bus::WriteMem8(0x04000301, 0);  // halt: only events run
  // A call may cover more than one overflow: the pops are counted by the read index, and
  // the sample last popped must be the source byte of that count.
  uint32_t pops = 0, read_index = sound::FifoAState.ReadIndex;
  for (int guard = 0; pops < 200 && guard < 10000; ++guard) {
    cpu::RunCpu(64);
    pops += (sound::FifoAState.ReadIndex - read_index) & 31;
    read_index = sound::FifoAState.ReadIndex;
    if (pops) {
      ASSERT_EQ(static_cast<uint8_t>(sound::FifoASample), ((pops - 1) * 3 + 1) & 0xFF)
          << "pop " << pops;
    }
  }
  EXPECT_GE(pops, 200u);
  EXPECT_LE(sound::FifoAState.Count, 32u);
}

// --- mixer ---

struct MixInput {
  int c1, c2, c3, c4, a, b;
};

// Sets the current samples and mixes until the filter has settled (constant input: the
// output is then 2x, limited).
void MixSteady(const MixInput& in) {
  for (int n = 0; n < 6; ++n) {
    sound::SampleIndex = 0;
    sound::OutputIndex = 0;
    const int values[6] = {in.c1, in.c2, in.c3, in.c4, in.a, in.b};
    for (int row = 0; row < 6; ++row) {
      sound::ChannelSampleBuffers[row][0] = static_cast<int8_t>(values[row]);
    }
    sound::MixSoundSample();
  }
}

TEST_F(DirectSound, MixerAveragesEnabledChannelsAndSaturates) {
  struct Case {
    const char* name;
    uint32_t soundcnt_l, soundcnt_h;
    MixInput in;
    int left, right;
  } cases[] = {
      // tone = (average x 7 x 150) >> 1, the output twice that.
      {"three at 15: average 15", 0x7777, 0, {15, 15, 15, 0, 0, 0}, 15750, 15750},
      {"-16 14 15: 13 / 3 truncates to 4", 0x7777, 0, {-16, 14, 15, 0, 0, 0}, 4200, 4200},
      {"four: the sum >> 2", 0xFF77, 0, {-16, 14, 15, -1, 0, 0}, 3150, 3150},
      {"two: -15 >> 1 rounds down", 0x3377, 0, {-15, 0, 9, 9, 0, 0}, -8400, -8400},
      {"NR51 0x10: channel 1 left only", 0x1077, 0, {15, 0, 0, 0, 0, 0}, 15750, 0},
      {"volume by side", 0x1173, 0, {15, 0, 0, 0, 0, 0}, 15750, 6750},
      {"no channel enabled", 0x0077, 0, {15, 15, 15, 15, 0, 0}, 0, 0},
      // FIFO part = (a + b) x 250 >> 1 where routed; x is limited before the filter.
      {"A and B at -128 left, tone -8400: limited",
       0x3077,
       0x3300,
       {-16, -16, 0, 0, -128, -128},
       -32768,
       -32768},
      {"A 127 + B 33 = 20000: output limited", 0x0077, 0x3300, {0, 0, 0, 0, 127, 33}, 32767, 32767},
      {"A right, B left", 0x0077, 0x2100, {0, 0, 0, 0, 100, -100}, -25000, 25000},
  };
  for (const Case& c : cases) {
    Write16(IO_SOUNDCNT_L, c.soundcnt_l);
    Write16(IO_SOUNDCNT_H, c.soundcnt_h);
    MixSteady(c.in);
    EXPECT_EQ(sound::OutputChunk[0], c.left) << c.name;
    EXPECT_EQ(sound::OutputChunk[1], c.right) << c.name;
  }
}

// y = (x + 2 h0 + 8 h1 + 2 h2 + h3) / 14 over the side's previous inputs.
TEST_F(DirectSound, FilterWeighsTheLastFourInputs) {
  Write16(IO_SOUNDCNT_L, 0x1177);
  MixSteady({0, 0, 0, 0, 0, 0});
  const int inputs[] = {15, 0, 0, 0, 0, 0};
  const int x = 7875;  // one channel at 15, volume 7
  const int expected[] = {2 * (x / 14),     2 * (2 * x / 14), 2 * (8 * x / 14),
                          2 * (2 * x / 14), 2 * (x / 14),     0};
  for (size_t n = 0; n < 6; ++n) {
    sound::SampleIndex = 0;
    sound::OutputIndex = 0;
    sound::ChannelSampleBuffers[0][0] = static_cast<int8_t>(inputs[n]);
    sound::MixSoundSample();
    EXPECT_EQ(sound::OutputChunk[0], expected[n]) << "sample " << n;
  }
}

// Channels 1 and 2 on both sides (at 15 and 0: average 7, tone 3675) and FIFO A on the
// right at 50 (6250).
TEST_F(DirectSound, ChannelSwitchesRemoveChannelsFromTheMix) {
  struct Case {
    const char* name;
    uint32_t mute;
    int left, right;
  } cases[] = {
      {"all on", 0x000, 7350, 19850},
      {"channel 1 off on both sides: channel 2 alone", 0x001, 0, 12500},
      {"FIFO A off", 0x100, 7350, 7350},
      {"bits 4-7 name nothing", 0x0F0, 7350, 19850},
  };
  Write16(IO_SOUNDCNT_L, 0x3377);
  Write16(IO_SOUNDCNT_H, 0x0100);
  for (const Case& c : cases) {
    sound::UnmuteSoundChannels(sound::kAllChannels);
    sound::MuteSoundChannels(c.mute);
    MixSteady({15, 0, 0, 0, 50, 0});
    EXPECT_EQ(sound::OutputChunk[0], c.left) << c.name;
    EXPECT_EQ(sound::OutputChunk[1], c.right) << c.name;
  }
}

}  // namespace
