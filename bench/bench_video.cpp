// Frames per second of the picture unit on the busy mode-0 scene of bench/scenes (four
// scrolled 16-colour text backgrounds, 128 sprites of which half are affine, alpha blending,
// one window): the 160 line renders of a frame alone, without the CPU, and the whole
// program drawing it (CPU, line events, renders and line conversion).
// Exits non-zero when the scene does not come up as expected.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bench/scenes/SceneImages.h"
#include "bus/GBAcore.h"
#include "cpu/ARM.h"
#include "video/Graphics.h"

namespace {

constexpr int32_t kCyclesPerFrame = 280896;

bool SceneFailed = false;
uint64_t VblankCount;

// V-blank hook: counts the frame and ends the running call at the frame's end.
uint32_t CountVblank() {
  ++VblankCount;
  cpu::CutSliceForIrq();
  return 0;
}

void IgnoreFrame() {}

void RunFrame() {
  const uint64_t target = VblankCount + 1;
  while (VblankCount < target) cpu::RunCpu(kCyclesPerFrame);
}

// The busy scene, loaded like a fresh cartridge and run until its set-up is done.
bool SetUpBusyScene() {
  static bool allocated = false;
  if (!allocated) {
    if (!bus::AllocateRomAndEwram() || !bus::AllocateOtherMemories()) std::abort();
    bus::ResetTimingState();
    bus::InitEmulatorTables();
    cpu::AdaptFrameSkipAndReadKeysFn = CountVblank;
    cpu::PresentFrameFn = IgnoreFrame;
    cpu::FrameSkipLevel = 0;
    allocated = true;
  }
  std::memset(bus::RomBuffer, 0xFF, 0x10000);
  std::memcpy(bus::RomBuffer, scenes::k_busy_mode0, sizeof scenes::k_busy_mode0);
  bus::ResetMachine();
  VblankCount = 0;
  for (int i = 0; i < 4; ++i) RunFrame();
  return video::LineRenderer == video::RenderMode0LineWindowed;
}

void BM_RenderBusyMode0Frame(benchmark::State& state) {
  if (!SetUpBusyScene()) {
    SceneFailed = true;
    return state.SkipWithError("the scene did not select the windowed mode-0 renderer");
  }
  const uint32_t saved_vcount = bus::RegVcount;
  for (auto _ : state) {
    for (uint32_t line = 0; line < bus::kScreenHeight; ++line) {
      bus::RegVcount = line;
      video::LineRenderer();
      benchmark::DoNotOptimize(video::OutputLine);
    }
  }
  bus::RegVcount = saved_vcount;
  state.counters["frames_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RunBusyMode0Program(benchmark::State& state) {
  if (!SetUpBusyScene()) {
    SceneFailed = true;
    return state.SkipWithError("the scene did not select the windowed mode-0 renderer");
  }
  for (auto _ : state) RunFrame();
  if (cpu::ArmRegs[7] < state.iterations()) {
    SceneFailed = true;
    return state.SkipWithError("the scene's frame loop did not run once a frame");
  }
  state.counters["frames_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_RenderBusyMode0Frame);
BENCHMARK(BM_RunBusyMode0Program);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return SceneFailed ? 1 : 0;
}
