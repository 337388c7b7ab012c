// Frames per second of the picture unit on the busy mode-0 scene of bench/scenes (four
// scrolled 16-colour text backgrounds, 128 sprites of which half are affine, alpha blending,
// one window): the 160 line renders of a frame alone, without the CPU, and the whole
// program drawing it (CPU, line events, renders and line conversion).
// Exits non-zero when the scene does not come up as expected.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "BenchMachine.h"
#include "bench/scenes/SceneImages.h"
#include "bus/GBAcore.h"
#include "cpu/ARM.h"
#include "host/Machine.h"
#include "video/Graphics.h"

namespace {

bool SceneFailed = false;

// The busy scene, loaded like a fresh cartridge (every frame drawn, nothing presented) and
// run until its set-up is done.
bool SetUpBusyScene() {
  LoadBenchImage(scenes::k_busy_mode0);
  host::SetVblankHooks({});
  host::FrameSkipLevel = 0;
  for (int i = 0; i < 4; ++i) {
    if (host::RunFrame() != host::RunEnd::kDone) return false;
  }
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
  for (auto _ : state) {
    if (host::RunFrame() != host::RunEnd::kDone) {
      SceneFailed = true;
      return state.SkipWithError("the scene stopped making progress");
    }
  }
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

int main(int argc, char** argv) { return RunBenchmarksFailingOn(argc, argv, SceneFailed); }
