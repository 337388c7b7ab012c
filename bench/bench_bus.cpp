// Bus accesses per second: store-then-load loops over IWRAM and EWRAM through the bus
// functions by width, as the CPU's load and store handlers call them, plus I/O halfword
// stores through the register dispatch.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "BenchMachine.h"
#include "bus/GBAcore.h"

namespace {

// One pass stores and reloads `kUnits` units walking up from `base`; a unit is two accesses.
constexpr uint32_t kUnits = 4096;

template <unsigned Width>
void StoreLoadLoop(benchmark::State& state, uint32_t base) {
  SetUpBenchMachine();
  constexpr uint32_t step = Width / 8;
  uint32_t sum = 0;
  for (auto _ : state) {
    for (uint32_t i = 0; i < kUnits; ++i) {
      const uint32_t address = base + i * step;
      if constexpr (Width == 32) {
        bus::WriteMem32(address, i);
        sum += bus::ReadMem32(address);
      } else if constexpr (Width == 16) {
        bus::WriteMem16(address, i);
        sum += bus::ReadMem16(address);
      } else {
        bus::WriteMem8(address, i);
        sum += bus::ReadMem8(address);
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kUnits * 2);
}

void BM_Iwram32(benchmark::State& state) { StoreLoadLoop<32>(state, 0x03000000); }
void BM_Iwram16(benchmark::State& state) { StoreLoadLoop<16>(state, 0x03000000); }
void BM_Iwram8(benchmark::State& state) { StoreLoadLoop<8>(state, 0x03000000); }
void BM_Ewram32(benchmark::State& state) { StoreLoadLoop<32>(state, 0x02000000); }
void BM_Ewram16(benchmark::State& state) { StoreLoadLoop<16>(state, 0x02000000); }
void BM_Ewram8(benchmark::State& state) { StoreLoadLoop<8>(state, 0x02000000); }

// Halfword register stores through the dispatch table (scroll registers: plain masked
// stores), one access each.
void BM_IoStore16(benchmark::State& state) {
  SetUpBenchMachine();
  for (auto _ : state) {
    for (uint32_t i = 0; i < kUnits; ++i) bus::WriteMem16(0x04000010 + (i & 0xE), i);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kUnits);
}

BENCHMARK(BM_Iwram32);
BENCHMARK(BM_Iwram16);
BENCHMARK(BM_Iwram8);
BENCHMARK(BM_Ewram32);
BENCHMARK(BM_Ewram16);
BENCHMARK(BM_Ewram8);
BENCHMARK(BM_IoStore16);

}  // namespace

BENCHMARK_MAIN();
