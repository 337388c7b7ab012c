// The sample stream against a scripted audio output: when chunks are flushed and where they
// go, the pacing wait and what ends it, restarts, pause, reset, the rates, a lost ring and a
// failed set-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "SoundMachine.h"
#include "bus/IoRegisters.h"
#include "platform/headless/ScriptedAudioStream.h"
#include "sound/Audio.h"
#include "sound/SoundInternal.h"

namespace {

using namespace bus;
using Log = std::vector<std::string>;

class SampleStream : public SoundMachine {
 protected:
  void SetUp() override {
    SoundMachine::SetUp();
    Attach(&fake_);
    fake_.ClearLog();
  }

  // Runs the steps up to and including the next chunk flush and returns its log.
  Log Flush() {
    fake_.ClearLog();
    const uint32_t frames = sound::SoundChunkBytes / 4;
    Run(static_cast<int>(frames - sound::SampleIndex));
    EXPECT_EQ(sound::SampleIndex, 0u);
    return fake_.log;
  }

  // A tone on channel 2 on both sides, so that chunks are not silent.
  static void PlayTone() {
    MasterOn();
    Write16(IO_SOUNDCNT_L, 0x2277);
    Write16(IO_SOUND2CNT_L, 0xF080);
    Write16(IO_SOUND2CNT_H, 0x8700);
  }

  platform::ScriptedAudioStream fake_;
};

TEST_F(SampleStream, ChunkOf2205FramesAt44100Hz) {
  EXPECT_EQ(fake_.rate, 44100u);
  EXPECT_EQ(fake_.chunk_bytes, 8820u);
  PlayTone();
  Run(2204);
  EXPECT_EQ(sound::OutputIndex, 4408u);
  EXPECT_EQ(sound::SampleIndex, 2204u);
  EXPECT_EQ(fake_.Count("Lock 0 8820"), 0);
  // The first flush after the reset starts the output, then writes without waiting.
  Run(1);
  EXPECT_EQ(fake_.log, (Log{"Play", "Volume 0", "Status", "Cursor", "Lock 0 8820", "Unlock"}));
  EXPECT_EQ(sound::OutputIndex, 0u);
  EXPECT_TRUE(std::equal(fake_.ring.begin(), fake_.ring.begin() + 8820,
                         reinterpret_cast<const uint8_t*>(sound::OutputChunk)));
  EXPECT_NE(std::count(fake_.ring.begin(), fake_.ring.begin() + 8820, 0), 8820);
  // Then every 2205 samples, the two halves in turn.
  EXPECT_EQ(Flush(), (Log{"Status", "Cursor", "Lock 8820 8820", "Unlock"}));
  EXPECT_EQ(Flush(), (Log{"Status", "Cursor", "Lock 0 8820", "Unlock"}));
}

// 22050 Hz: 1102 whole frames a chunk (50 ms rounded down), 760 cycles a sample; the halves
// alternate so left and right keep their places.
TEST_F(SampleStream, RatesUseWholeFrameChunks) {
  struct Case {
    uint32_t divisor;
    const char* open;
    uint32_t chunk;
    int32_t period;
  } cases[] = {
      {2, "Open 22050 4408", 4408, 760},
      {4, "Open 11025 2204", 2204, 1520},
      {3, "Open 44100 8820", 8820, 380},  // not a rate: 44100 Hz
      {1, "Open 44100 8820", 8820, 380},
  };
  for (const Case& c : cases) {
    sound::AttachAudioStream(nullptr);
    sound::SetSoundRateDivisor(c.divisor);
    fake_.ClearLog();
    Attach(&fake_);
    EXPECT_EQ(fake_.log.front(), c.open);
    EXPECT_EQ(cpu::AudioPeriod, c.period);
    Flush();
    for (int n = 0; n < 3; ++n) {
      const std::string lock =
          "Lock " + std::to_string((n + 1) % 2 * c.chunk) + " " + std::to_string(c.chunk);
      const Log log = Flush();
      EXPECT_EQ(std::count(log.begin(), log.end(), lock), 1) << c.open << " flush " << n;
    }
  }
  // Changing the rate while attached opens the stream again at the new one.
  fake_.ClearLog();
  sound::SetSoundRateDivisor(2);
  EXPECT_EQ(fake_.log,
            (Log{"Stop", "Close", "Open 22050 4408", "Position 0", "Lock 0 4408", "Unlock"}));
}

// The flush waits, one bounded wait at a time, while the cursor is inside the chunk about to
// be written; fast forward never waits.
TEST_F(SampleStream, FlushWaitsForTheCursorToLeaveTheChunk) {
  Flush();  // the start-up flush, at offset 0
  fake_.cursors = {9000, 17000, 100};
  EXPECT_EQ(Flush(), (Log{"Status", "Cursor", "Status", "Wait", "Cursor", "Status", "Wait",
                          "Cursor", "Lock 8820 8820", "Unlock"}));
  cpu::FastForward = 1;
  fake_.idle_cursor = 100;  // inside the next chunk for good
  EXPECT_EQ(Flush(), (Log{"Lock 0 8820", "Unlock"}));
}

// The BIOS call SoundBias stops the output: the next flush finds it stopped and writes
// without waiting, the one after restarts it.
TEST_F(SampleStream, StoppedOutputRestartsOneFlushLater) {
  Flush();
  fake_.ClearLog();
  sound::SilenceSound();
  EXPECT_EQ(fake_.log, (Log{"Stop", "Volume -10000"}));
  fake_.idle_cursor = 9000;  // inside the chunk about to be written: no wait all the same
  EXPECT_EQ(Flush(), (Log{"Status", "Lock 8820 8820", "Unlock"}));
  fake_.idle_cursor.reset();
  EXPECT_EQ(Flush(), (Log{"Play", "Volume 0", "Status", "Cursor", "Lock 0 8820", "Unlock"}));
  EXPECT_TRUE(fake_.playing);
  EXPECT_EQ(fake_.volume, 0);
}

// Pausing stops the output; a flush during the pause neither waits nor restarts it, and the
// end of the pause plays on, the next flush waiting as usual.
TEST_F(SampleStream, FlushWhilePausedNeitherWaitsNorRestarts) {
  Flush();
  sound::PauseSound();
  EXPECT_FALSE(fake_.playing);
  EXPECT_EQ(fake_.volume, -10000);
  fake_.idle_cursor = 9000;
  Log log = Flush();
  EXPECT_EQ(log, (Log{"Status", "Lock 8820 8820", "Unlock"}));
  EXPECT_EQ(std::count(log.begin(), log.end(), "Play"), 0);
  EXPECT_FALSE(fake_.playing);

  sound::EndSoundPause();
  EXPECT_TRUE(fake_.playing);
  EXPECT_EQ(fake_.volume, 0);
  fake_.idle_cursor.reset();
  fake_.cursors = {100, 9000};
  log = Flush();
  EXPECT_EQ(std::count(log.begin(), log.end(), "Wait"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "Play"), 0);
}

// A pause, a stop or the host's interrupt that comes during the wait ends it at the next
// look; after the interrupt no flush waits until waiting is allowed again.
TEST_F(SampleStream, WaitEndsOnPauseOrInterrupt) {
  struct Case {
    const char* name;
    void (*during_wait)();
  } cases[] = {
      {"pause", [] { sound::PauseSound(); }},
      {"interrupt", [] { sound::InterruptStreamWait(); }},
      {"stop", [] { sound::SilenceSound(); }},
  };
  for (const Case& c : cases) {
    sound::EndSoundPause();
    sound::AllowStreamWait();
    Flush();
    fake_.idle_cursor = sound::SoundWriteOffset + 100;  // never leaves the chunk
    fake_.on_wait = c.during_wait;
    const Log log = Flush();
    EXPECT_EQ(std::count(log.begin(), log.end(), "Wait"), 1) << c.name;
    EXPECT_EQ(std::count(log.begin(), log.end(), "Unlock"), 1) << c.name;
    fake_.on_wait = nullptr;
    fake_.idle_cursor.reset();
  }
  sound::EndSoundPause();
  sound::InterruptStreamWait();
  Flush();
  fake_.idle_cursor = sound::SoundWriteOffset + 100;
  const Log log = Flush();
  EXPECT_EQ(std::count(log.begin(), log.end(), "Wait"), 0);
}

// The reset leaves the whole ring silent, the output stopped and the write offset at 0;
// the next flush starts it.
TEST_F(SampleStream, ResetLeavesSilenceStoppedAtOffsetZero) {
  PlayTone();
  Flush();
  Flush();
  ASSERT_NE(std::count(fake_.ring.begin(), fake_.ring.end(), 0),
            static_cast<long>(fake_.ring.size()));
  fake_.ClearLog();
  sound::ResetSound();
  EXPECT_EQ(fake_.log, (Log{"Stop", "Position 0", "Status", "Lock 0 8820", "Unlock", "Status",
                            "Lock 8820 8820", "Unlock"}));
  EXPECT_EQ(std::count(fake_.ring.begin(), fake_.ring.end(), 0),
            static_cast<long>(fake_.ring.size()));
  EXPECT_FALSE(fake_.playing);
  EXPECT_EQ(sound::SoundWriteOffset, 0u);
  EXPECT_EQ(Flush().front(), "Play");
}

// A lost ring is restored and locked once more; if that fails too the chunk is dropped and
// counted, and the write offset moves on.
TEST_F(SampleStream, LostRingIsRestoredOnceThenTheChunkIsDropped) {
  Flush();
  fake_.lost_locks = 1;
  EXPECT_EQ(Flush(), (Log{"Status", "Cursor", "Lock 8820 8820 lost", "Restore", "Lock 8820 8820",
                          "Unlock"}));
  const uint32_t dropped = sound::DroppedChunkCount();
  fake_.lost_locks = 2;
  EXPECT_EQ(Flush(), (Log{"Status", "Cursor", "Lock 0 8820 lost", "Restore", "Lock 0 8820 lost"}));
  EXPECT_EQ(sound::DroppedChunkCount(), dropped + 1);
  EXPECT_EQ(sound::SoundWriteOffset, 8820u);
}

// An output that cannot be opened is reported on stderr and the unit runs silent: no
// output, no wait, and the channels still time out.
TEST_F(SampleStream, FailedSetUpRunsSilent) {
  sound::AttachAudioStream(nullptr);
  platform::ScriptedAudioStream broken;
  broken.fail_open = true;
  testing::internal::CaptureStderr();
  EXPECT_EQ(sound::AttachAudioStream(&broken), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("no sound output"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);

  sound::ResetSound();
  MasterOn();
  Write16(IO_SOUND2CNT_L, 0xF080 | 63);
  Write16(IO_SOUND2CNT_H, 0xC700);
  Run(3 * 2205);
  EXPECT_EQ(broken.log, (Log{"Open 44100 8820"}));
  EXPECT_EQ(sound::OutputIndex, 0u);
  EXPECT_EQ(Read16(IO_SOUNDCNT_X) & 0x02, 0u) << "the note ended on time";
}

}  // namespace
