// The SDL2 audio stream on SDL's disk driver, which writes what the device plays to a file
// instead of a sound card: the chunks written behind the cursor come out in order, an
// underrun replays the ring, stop and cursor moves take effect at once, and the sound unit
// paced by it plays exactly the chunks it makes. The checks are on the bytes played, never
// on time (waits have only a generous limit against a hang).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "SoundMachine.h"
#include "TestMachine.h"
#include "platform/gtk/SdlAudioStream.h"
#include "sound/Audio.h"

namespace {

namespace fs = std::filesystem;
using platform::AudioStream;
using platform::SdlAudioStream;

constexpr uint32_t kChunk = 8820;  // 50 ms at 44100 Hz

class SdlAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir("quorvex-sdl-audio");
    output_ = dir_ / "played.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", output_.c_str(), 1);
    // The disk driver waits this many milliseconds per callback of 512 frames (11.6 ms of
    // sound): playback runs slower than real time, so the test is never late.
    setenv("SDL_DISKAUDIODELAY", "40", 1);
    if (!stream_.Open(44100, kChunk)) GTEST_SKIP() << "no SDL disk audio: " << stream_.Error();
  }
  void TearDown() override {
    stream_.Close();
    fs::remove_all(dir_);
  }

  // Chunk k: frames of non-zero samples unique to it.
  static std::vector<uint8_t> Pattern(int k) {
    std::vector<uint8_t> bytes(kChunk);
    for (uint32_t i = 0; i < kChunk / 4; ++i) {
      const int16_t left = static_cast<int16_t>(1000 * (k + 1) + i % 700 + 1);
      const int16_t right = static_cast<int16_t>(-left);
      std::memcpy(&bytes[4 * i], &left, 2);
      std::memcpy(&bytes[4 * i + 2], &right, 2);
    }
    return bytes;
  }

  void Write(uint32_t offset, const std::vector<uint8_t>& bytes) {
    uint8_t* data = nullptr;
    ASSERT_EQ(stream_.Lock(offset, kChunk, &data), AudioStream::LockResult::kOk);
    std::memcpy(data, bytes.data(), kChunk);
    stream_.Unlock();
  }

  // Waits, as the sound unit's flush does, until the cursor is outside [begin, begin + kChunk).
  void WaitOutside(uint32_t begin) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      const uint32_t cursor = stream_.PlayCursor();
      if (cursor < begin || cursor >= begin + kChunk) return;
      ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the cursor never moved";
      stream_.WaitForCursor(1000);
    }
  }

  fs::path dir_, output_;
  SdlAudioStream stream_;
};

TEST_F(SdlAudio, PlaysTheChunksWrittenBehindItsCursorAndReplaysOnUnderrun) {
  Write(0, Pattern(0));
  Write(kChunk, Pattern(1));
  ASSERT_TRUE(stream_.Play());
  uint32_t offset = 0;
  for (int k = 2; k < 5; ++k) {
    WaitOutside(offset);
    Write(offset, Pattern(k));
    offset ^= kChunk;
  }
  // Chunk 4 lies at 0: once it has played, chunk 3 starts again (nothing new came).
  WaitOutside(kChunk);
  WaitOutside(0);
  ASSERT_TRUE(stream_.Stop());
  stream_.Close();

  const std::string played = ReadFile(output_);
  const size_t start = played.find_first_not_of('\0');
  ASSERT_NE(start, std::string::npos) << "nothing played";
  std::string expected;
  for (int k = 0; k < 5; ++k) {
    const std::vector<uint8_t> p = Pattern(k);
    expected.append(p.begin(), p.end());
  }
  ASSERT_GE(played.size() - start, expected.size());
  EXPECT_TRUE(played.compare(start, expected.size(), expected) == 0)
      << "the chunks came out in another order or with gaps";
  const std::vector<uint8_t> replay = Pattern(3);
  const size_t tail = start + expected.size();
  const size_t replayed = std::min<size_t>(played.size() - tail, 512);
  EXPECT_GT(replayed, 0u);
  EXPECT_TRUE(
      played.compare(tail, replayed, std::string(replay.begin(), replay.begin() + replayed)) == 0)
      << "after the last chunk the ring plays on";
}

TEST_F(SdlAudio, StopAndPositionTakeEffectAtOnce) {
  EXPECT_EQ(stream_.GetStatus(), AudioStream::Status::kStopped);
  ASSERT_TRUE(stream_.Play());
  EXPECT_EQ(stream_.GetStatus(), AudioStream::Status::kPlaying);
  ASSERT_TRUE(stream_.Stop());
  EXPECT_EQ(stream_.GetStatus(), AudioStream::Status::kStopped);
  ASSERT_TRUE(stream_.SetPosition(4000));
  EXPECT_EQ(stream_.PlayCursor(), 4000u);
  stream_.WaitForCursor(1000);  // returns at once while stopped
  EXPECT_EQ(stream_.PlayCursor(), 4000u) << "a stopped stream's cursor stands still";
  uint8_t* data = nullptr;
  EXPECT_EQ(stream_.Lock(2 * kChunk - 4, 8, &data), AudioStream::LockResult::kFailed)
      << "a lock never reaches past the ring";
  EXPECT_TRUE(stream_.SetVolume(AudioStream::kVolumeSilent));
  EXPECT_TRUE(stream_.SetVolume(AudioStream::kVolumeFull));
}

// The sound unit writes each chunk behind the cursor (the first once the reset's silence has
// played), so the device plays the chunks as the null sink receives them.
class SdlSoundUnit : public SoundMachine {
 protected:
  void TearDown() override {
    SoundMachine::TearDown();
    fs::remove_all(dir_);
  }

  // The same script into any output after a reset: settle the filter, then a tone on channel 2 for
  // `chunks` chunks (the first samples of the reset stay silent in both runs).
  static void PlayScript(int chunks) {
    Run(10);
    MasterOn();
    Write16(0x080, 0x2277);
    Write16(0x068, 0xF180);
    Write16(0x06C, 0x8680);
    Run(chunks * 2205 - 10);
  }

  fs::path dir_ = MakeTempDir("quorvex-sdl-sound");
};

TEST_F(SdlSoundUnit, DevicePlaysTheChunksTheUnitMakes) {
  constexpr int kChunks = 6;
  std::string expected;
  sound::ResetSound();
  null_stream_.SetCapture([&](const uint8_t* data, uint32_t bytes) {
    expected.append(reinterpret_cast<const char*>(data), bytes);
  });
  PlayScript(kChunks);
  null_stream_.SetCapture(nullptr);
  ASSERT_EQ(expected.size(), kChunks * size_t{kChunk});

  const fs::path output = dir_ / "played.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "40", 1);
  SdlAudioStream device;
  if (sound::AttachAudioStream(&device) != 1) GTEST_SKIP() << "no SDL disk audio";
  sound::ResetSound();
  PlayScript(kChunks);
  sound::AttachAudioStream(nullptr);  // stops and closes the device

  const std::string played = ReadFile(output);
  // When the last flush returns, the chunk before it is playing: all before that are whole.
  const std::string whole = expected.substr(0, (kChunks - 2) * size_t{kChunk});
  const size_t at = played.find(whole);
  ASSERT_NE(at, std::string::npos) << "the chunks did not come out whole and in order";
  EXPECT_EQ(played.find_first_not_of('\0'), played.find_first_not_of('\0', at))
      << "only silence before them";
}

TEST(SdlAudioStream, CallbackIsAtMostAQuarterChunk) {
  EXPECT_EQ(SdlAudioStream::CallbackFrames(44100, 8820), 512u);
  EXPECT_EQ(SdlAudioStream::CallbackFrames(22050, 4408), 256u);
  EXPECT_EQ(SdlAudioStream::CallbackFrames(11025, 2204), 128u);
}

}  // namespace
