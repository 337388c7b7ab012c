// The mixed output of register scripts compared exactly: each script plays one channel (or
// FIFO) for two chunks and the second chunk's bytes must hash to the value recorded when its
// behaviour was checked sample by sample (test_sound_channels.cpp, test_sound_mix.cpp). A
// mismatch writes the chunk to a file and names it, so the change can be listened to.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "SoundMachine.h"
#include "bus/IoRegisters.h"
#include "sound/Audio.h"

namespace {

using namespace bus;

struct Write {
  uint32_t offset, value;
};

struct Script {
  const char* name;
  std::vector<Write> writes;  // halfword writes after the master enable
  uint32_t hash;              // FNV-1a of the second chunk
};

uint32_t Fnv1a(const std::vector<uint8_t>& bytes) {
  uint32_t h = 2166136261u;
  for (uint8_t b : bytes) h = (h ^ b) * 16777619u;
  return h;
}

class SoundOutput : public SoundMachine {};

TEST_F(SoundOutput, ScriptsGiveTheirKnownChunks) {
  const Script scripts[] = {
      {"square 1, sweep up",
       {{0x080, 0x1177}, {0x060, 0x0027}, {0x062, 0xF0C0}, {0x064, 0x8500}},
       0x38886885},
      {"square 1, sweep down",
       {{0x080, 0x1177}, {0x060, 0x001B}, {0x062, 0xA040}, {0x064, 0x8600}},
       0xE2269DB5},
      {"square 2, envelope down, 12.5 %",
       {{0x080, 0x2277}, {0x068, 0xF100}, {0x06C, 0x8680}},
       0x5F5057F5},
      {"square 2, envelope up, length",
       {{0x080, 0x2277}, {0x068, 0x0BE0}, {0x06C, 0xC6C0}},
       0x0415C411},
      {"wave, 32 samples",
       {{0x080, 0x4477}, {0x070, 0x0080}, {0x072, 0x2000}, {0x074, 0x8600}},
       0xD636B8B5},
      {"wave, 64 samples, 75 %",
       {{0x080, 0x4477}, {0x070, 0x00A0}, {0x072, 0x8000}, {0x074, 0x8700}},
       0x92F303ED},
      {"noise, 15 stages", {{0x080, 0x8877}, {0x078, 0xF200}, {0x07C, 0x8023}}, 0x1E3850DD},
      {"noise, 7 stages", {{0x080, 0x8877}, {0x078, 0xF000}, {0x07C, 0x805A}}, 0x42EA09F5},
      {"all four, right only",
       {{0x080, 0x0F75},
        {0x062, 0xF080},
        {0x064, 0x8700},
        {0x068, 0xA040},
        {0x06C, 0x8740},
        {0x070, 0x0080},
        {0x072, 0x2000},
        {0x074, 0x8780},
        {0x078, 0x8000},
        {0x07C, 0x8011}},
       0x93BE61C8},
  };
  std::vector<uint8_t> chunk;
  null_stream_.SetCapture(
      [&](const uint8_t* data, uint32_t bytes) { chunk.assign(data, data + bytes); });
  for (const Script& s : scripts) {
    sound::ResetSound();
    MasterOn();
    for (const Write& w : s.writes) Write16(w.offset, w.value);
    Run(2 * 2205);
    const uint32_t hash = Fnv1a(chunk);
    if (hash != s.hash) {
      const std::filesystem::path dump =
          std::filesystem::temp_directory_path() /
          (std::string("quorvex-chunk-") + std::to_string(&s - scripts) + ".raw");
      std::ofstream(dump, std::ios::binary)
          .write(reinterpret_cast<const char*>(chunk.data()), static_cast<long>(chunk.size()));
      ADD_FAILURE() << s.name << ": hash " << std::hex << hash << ", expected " << s.hash
                    << "; the chunk (16-bit stereo, 44100 Hz) is in " << dump.string();
    }
  }
  null_stream_.SetCapture(nullptr);
}

}  // namespace
