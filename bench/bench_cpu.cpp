// Emulated instructions per second of tight ARM and THUMB loops in IWRAM and in ROM.
// Each loop body is "add r0, #1; branch back", so r0 counts iterations of two instructions.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "BenchMachine.h"
#include "bus/GBAcore.h"
#include "cpu/ARM.h"

namespace {

void RunLoop(benchmark::State& state, uint32_t address, bool thumb) {
  SetUpBenchMachine();
  uint8_t* code = const_cast<uint8_t*>(bus::HostAddress(address));
  if (thumb) {
    bus::Store16(code, 0x3001);      // adds r0, #1
    bus::Store16(code + 2, 0xE7FD);  // b back to the add
  } else {
    bus::Store32(code, 0xE2800001);      // add r0, r0, #1
    bus::Store32(code + 4, 0xEAFFFFFD);  // b back to the add
  }
  cpu::ArmState = thumb ? 0 : 1;
  if (thumb)
    cpu::SetThumbPc(address);
  else
    cpu::SetArmPc(address);
  cpu::ArmRegs[0] = 0;
  for (auto _ : state) cpu::RunCpu(1'000'000);
  state.SetItemsProcessed(static_cast<int64_t>(cpu::ArmRegs[0]) * 2);
}

void BM_ArmLoopIwram(benchmark::State& state) { RunLoop(state, 0x03000000, false); }
void BM_ArmLoopRom(benchmark::State& state) { RunLoop(state, 0x08000000, false); }
void BM_ThumbLoopIwram(benchmark::State& state) { RunLoop(state, 0x03000000, true); }
void BM_ThumbLoopRom(benchmark::State& state) { RunLoop(state, 0x08000000, true); }

BENCHMARK(BM_ArmLoopIwram);
BENCHMARK(BM_ArmLoopRom);
BENCHMARK(BM_ThumbLoopIwram);
BENCHMARK(BM_ThumbLoopRom);

}  // namespace

BENCHMARK_MAIN();
