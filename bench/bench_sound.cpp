// The sound unit's per-sample step with every source busy: both square channels (one
// sweeping), the wave channel, the noise channel and both FIFOs routed to both sides, mixed
// and flushed into the null audio sink every 2205 samples; and the same step with nothing
// playing.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "BenchMachine.h"
#include "bus/GBAcore.h"
#include "platform/headless/NullAudioStream.h"
#include "sound/Audio.h"

namespace {

void Write16(uint32_t offset, uint32_t value) { bus::WriteMem16(0x04000000 | offset, value); }

void BM_SoundSampleStep(benchmark::State& state) {
  SetUpBenchMachine();
  platform::NullAudioStream sink;
  sound::AttachAudioStream(&sink);
  sound::ResetSound();
  Write16(0x084, 0x0080);  // master on
  Write16(0x080, 0xFF77);  // all four channels on both sides, volume 7
  Write16(0x082, 0x3B0F);  // FIFO A and B on both sides
  Write16(0x0A0, 0x4020);  // a sample in each FIFO
  Write16(0x0A4, 0xC0E0);
  sound::PopFifoASample();
  sound::PopFifoBSample();
  Write16(0x060, 0x0017);  // channel 1: sweep up, slowly
  Write16(0x062, 0xF080);
  Write16(0x064, 0x8100);
  Write16(0x068, 0xF740);  // channel 2: envelope
  Write16(0x06C, 0x8600);
  Write16(0x070, 0x00A0);  // wave: 64 samples
  Write16(0x072, 0x2000);
  Write16(0x074, 0x8400);
  Write16(0x078, 0xF000);  // noise, 15 stages, fast clock
  Write16(0x07C, 0x8010);
  for (auto _ : state) sound::StepSoundSample();
  state.SetItemsProcessed(state.iterations());
  sound::AttachAudioStream(nullptr);
}

// What every program pays: the unit on, nothing playing (generators, mixer and flush run).
void BM_SoundSampleStepIdle(benchmark::State& state) {
  SetUpBenchMachine();
  platform::NullAudioStream sink;
  sound::AttachAudioStream(&sink);
  sound::ResetSound();
  for (auto _ : state) sound::StepSoundSample();
  state.SetItemsProcessed(state.iterations());
  sound::AttachAudioStream(nullptr);
}

BENCHMARK(BM_SoundSampleStep);
BENCHMARK(BM_SoundSampleStepIdle);

}  // namespace

BENCHMARK_MAIN();
