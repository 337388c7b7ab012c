// The headless runner's --wav output: a tiny program of our own plays a square tone, and the
// WAV file holds it at the expected pitch, as a well-formed 16-bit stereo file, the same
// bytes on every run. QUORVEX_HEADLESS is set by tests/sound.cmake.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "RunnerTest.h"

namespace {

namespace fs = std::filesystem;

// Master on, NR50 volume 7 both sides, NR51 channel 2 both sides, channel 2 at 50 % duty and
// volume 15, f = 0x700 (131072 / 256 = 512 Hz) triggered; then idles.
const std::vector<uint8_t> kSquareToneRom = WordBytes({
    0xE3A00301,  // mov  r0, #0x04000000
    0xE3A01080,  // mov  r1, #0x80
    0xE1C018B4,  // strh r1, [r0, #0x84]      SOUNDCNT_X: master on
    0xE3A01077,  // mov  r1, #0x77
    0xE3811C22,  // orr  r1, r1, #0x2200
    0xE1C018B0,  // strh r1, [r0, #0x80]      SOUNDCNT_L
    0xE3A01A0F,  // mov  r1, #0xF000
    0xE3811080,  // orr  r1, r1, #0x80
    0xE1C016B8,  // strh r1, [r0, #0x68]      SOUND2CNT_L: duty 2, volume 15
    0xE3A01C87,  // mov  r1, #0x8700
    0xE1C016BC,  // strh r1, [r0, #0x6C]      SOUND2CNT_H: trigger, f = 0x700
    0xEAFFFFFE,  // b    .
});

class SoundWav : public RunnerTest {
 protected:
  std::string WriteRom() { return WriteFile("tone.gba", kSquareToneRom).string(); }
};

uint32_t Get32(const std::string& s, size_t at) {
  uint32_t v;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}
uint16_t Get16(const std::string& s, size_t at) {
  uint16_t v;
  std::memcpy(&v, s.data() + at, 2);
  return v;
}

TEST_F(SoundWav, SquareToneHasItsPitchInTheRunnersOutput) {
  const std::string rom = WriteRom();
  const std::string wav = (dir_ / "tone.wav").string();
  ASSERT_EQ(Run({rom, "--frames", "120", "--wav", wav}).status, 0);
  const std::string file = ReadFile(wav);
  ASSERT_GE(file.size(), 44u);
  EXPECT_EQ(file.substr(0, 4), "RIFF");
  EXPECT_EQ(Get32(file, 4), file.size() - 8);
  EXPECT_EQ(file.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(Get16(file, 20), 1);  // PCM
  EXPECT_EQ(Get16(file, 22), 2);  // stereo
  EXPECT_EQ(Get32(file, 24), 44100u);
  EXPECT_EQ(Get32(file, 28), 44100u * 4);
  EXPECT_EQ(Get16(file, 32), 4);
  EXPECT_EQ(Get16(file, 34), 16);
  EXPECT_EQ(file.substr(36, 4), "data");
  // 120 frames of 280896 cycles, one sample every 380: 88704 frames, the last partial chunk
  // included.
  EXPECT_EQ(Get32(file, 40), 88704u * 4);
  ASSERT_EQ(file.size(), 44u + 88704u * 4);

  // One second after the first 0.1 s: 512 Hz is 1024 changes of sign, on both sides.
  for (int side = 0; side < 2; ++side) {
    int changes = 0, last = 0;
    for (size_t frame = 4410; frame < 4410 + 44100; ++frame) {
      const int s = static_cast<int16_t>(Get16(file, 44 + 4 * frame + 2 * side));
      if (s == 0) continue;
      if (last && (s > 0) != (last > 0)) ++changes;
      last = s;
    }
    EXPECT_NEAR(changes, 1024, 2) << "side " << side;
  }

  const std::string again = (dir_ / "again.wav").string();
  ASSERT_EQ(Run({rom, "--frames", "120", "--wav", again}).status, 0);
  EXPECT_TRUE(ReadFile(again) == file) << "two runs write the same bytes";
}

TEST_F(SoundWav, UnwritableFileIsReportedBeforeTheRun) {
  const RunResult r = Run({WriteRom(), "--wav", (dir_ / "no" / "such" / "dir.wav").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot write WAV file"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

}  // namespace
