// Bytes per second of the memory BIOS services, called as the SWI dispatcher calls them:
// CpuFastSet copying 32 KB from work RAM to work RAM, CpuSet filling 32 KB, and LZ77 unpacking
// 64 KB of output from ROM into VRAM (the Vram form, halfword pairs) and into work RAM.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "BenchMachine.h"
#include "bios/Bios.h"
#include "bus/GBAcore.h"
#include "cpu/ARM.h"

namespace {

constexpr uint32_t kCopyBytes = 32 * 1024;
constexpr uint32_t kLz77Output = 64 * 1024;

void CallService(uint32_t number, uint32_t r0, uint32_t r1, uint32_t r2) {
  cpu::ArmRegs[0] = r0;
  cpu::ArmRegs[1] = r1;
  cpu::ArmRegs[2] = r2;
  bios::DispatchSwi(number << 16);
}

void BM_CpuFastSetRamToRam(benchmark::State& state) {
  SetUpBenchMachine();
  for (auto _ : state) CallService(0x0C, 0x02000000, 0x02010000, kCopyBytes / 4);
  benchmark::DoNotOptimize(bus::EwramBuffer[0x10000]);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kCopyBytes);
}

void BM_CpuSetFill(benchmark::State& state) {
  SetUpBenchMachine();
  constexpr uint32_t kWords = 1 << 26, kFixedSource = 2 << 23;
  for (auto _ : state)
    CallService(0x0B, 0x03000000, 0x02000000, kWords | kFixedSource | (kCopyBytes / 4));
  benchmark::DoNotOptimize(bus::EwramBuffer[0]);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kCopyBytes);
}

// An LZ77 stream of `output` bytes with about half literals and half back-references of
// random length and distance, as tile and map data give.
std::vector<uint8_t> MakeLz77Stream(uint32_t output) {
  std::vector<uint8_t> s = {0x10, static_cast<uint8_t>(output), static_cast<uint8_t>(output >> 8),
                            static_cast<uint8_t>(output >> 16)};
  uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1103515245 + 12345;
    return seed >> 16;
  };
  uint32_t produced = 0;
  while (produced < output) {
    const size_t flag_at = s.size();
    s.push_back(0);
    for (int block = 7; block >= 0 && produced < output; --block) {
      if (produced < 32 || (next() & 1)) {
        s.push_back(static_cast<uint8_t>(next()));
        ++produced;
        continue;
      }
      s[flag_at] |= static_cast<uint8_t>(1 << block);
      const uint32_t length = 3 + next() % 16;
      const uint32_t max_distance = produced < 4096 ? produced : 4096;
      const uint32_t displacement = next() % max_distance;  // copies from 1-4096 bytes back
      s.push_back(static_cast<uint8_t>(((length - 3) << 4) | (displacement >> 8)));
      s.push_back(static_cast<uint8_t>(displacement));
      produced += length;
    }
  }
  return s;
}

void Lz77(benchmark::State& state, uint32_t number, uint32_t dest) {
  SetUpBenchMachine();
  const std::vector<uint8_t> stream = MakeLz77Stream(kLz77Output);
  for (size_t i = 0; i < stream.size(); ++i) bus::RomBuffer[i] = stream[i];
  for (auto _ : state) CallService(number, 0x08000000, dest, 0);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kLz77Output);
}

void BM_LZ77UnCompVram(benchmark::State& state) { Lz77(state, 0x12, 0x06000000); }
void BM_LZ77UnCompWram(benchmark::State& state) { Lz77(state, 0x11, 0x02000000); }

BENCHMARK(BM_CpuFastSetRamToRam);
BENCHMARK(BM_CpuSetFill);
BENCHMARK(BM_LZ77UnCompVram);
BENCHMARK(BM_LZ77UnCompWram);

}  // namespace

BENCHMARK_MAIN();
