// Shared by the sound tests: a reset machine whose sound unit writes into an audio output of
// the test's choice (a null sink by default), with helpers that drive the sound registers
// through the bus and run the sample step.
#pragma once

#include <cstdint>
#include <vector>

#include "TestMachine.h"
#include "bus/GBAcore.h"
#include "cpu/ARM.h"
#include "platform/AudioStream.h"
#include "platform/headless/NullAudioStream.h"
#include "sound/SoundInternal.h"

class SoundMachine : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    Attach(&null_stream_);
  }

  void TearDown() override {
    sound::AttachAudioStream(nullptr);
    sound::SetSoundRateDivisor(1);
    sound::UnmuteSoundChannels(sound::kAllChannels);
    sound::AllowStreamWait();
    cpu::FastForward = 0;
    MachineTest::TearDown();
  }

  // Attaches the output at the current rate and resets the unit as a ROM load does.
  static void Attach(platform::AudioStream* stream) {
    ASSERT_EQ(sound::AttachAudioStream(stream), 1);
    sound::ResetSound();
  }

  static void Write8(uint32_t offset, uint32_t value) {
    bus::WriteMem8(0x04000000 | offset, value);
  }
  static void Write16(uint32_t offset, uint32_t value) {
    bus::WriteMem16(0x04000000 | offset, value);
  }
  static uint32_t Read16(uint32_t offset) { return bus::ReadMem16(0x04000000 | offset); }
  static void MasterOn() { Write16(0x084, 0x0080); }

  static void Run(int samples) {
    while (samples-- > 0) sound::StepSoundSample();
  }
  // The sample the last step made in `row` (0-3 the tone channels).
  static int8_t LastSample(int row) {
    const uint32_t frames = sound::SoundChunkBytes / 4;
    const uint32_t i = sound::SampleIndex ? sound::SampleIndex - 1 : frames - 1;
    return sound::ChannelSampleBuffers[row][i];
  }
  // Runs `samples` steps and keeps what `row` made at each.
  static std::vector<int> Record(int row, int samples) {
    std::vector<int> out;
    out.reserve(samples);
    for (int i = 0; i < samples; ++i) {
      sound::StepSoundSample();
      out.push_back(LastSample(row));
    }
    return out;
  }
  // Changes of sign between non-zero samples: twice the frequency, per recorded second.
  static int SignChanges(const std::vector<int>& samples) {
    int changes = 0, last = 0;
    for (int s : samples) {
      if (s == 0) continue;
      if (last && (s > 0) != (last > 0)) ++changes;
      last = s;
    }
    return changes;
  }

  platform::NullAudioStream null_stream_;
};
