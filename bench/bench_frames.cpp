// Emulated frames per second of whole programs: the workload ROMs of bench/workloads (a
// THUMB program in cartridge ROM, an ARM program in IWRAM, a program that sleeps in
// VBlankIntrWait every frame through the built-in BIOS), each reset like a freshly loaded
// cartridge through the control API and run one frame (V-blank to V-blank, 280896 cycles) per
// iteration. The sound unit runs into the null audio sink as in the headless runner; the
// SoundOff cases run without an audio output, for comparison.
// Exits non-zero when a workload stops making progress or does not do its work.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <span>

#include "BenchMachine.h"
#include "bench/workloads/WorkloadImages.h"
#include "bus/GBAcore.h"
#include "cpu/ARM.h"
#include "host/Machine.h"
#include "platform/headless/NullAudioStream.h"
#include "sound/Audio.h"

namespace {

bool WorkloadFailed = false;

platform::NullAudioStream AudioSink;

// A workload loaded like a freshly loaded cartridge (built-in BIOS, every frame drawn,
// nothing presented), with or without an audio output.
void SetUpMachine(std::span<const uint8_t> image, bool sound_on) {
  sound::AttachAudioStream(sound_on ? &AudioSink : nullptr);
  LoadBenchImage(image);
  host::SetVblankHooks({});
  host::FrameSkipLevel = 0;
}

void Fail(benchmark::State& state, const char* why) {
  WorkloadFailed = true;
  state.SkipWithError(why);
}

// check: after the run, whether the program is where it should be and doing its work.
template <size_t N>
void RunWorkload(benchmark::State& state, const uint8_t (&image)[N],
                 const char* (*check)(uint64_t frames), bool sound_on = true) {
  SetUpMachine(image, sound_on);
  if (host::RunFrame() != host::RunEnd::kDone) {
    return Fail(state, "stopped before its first V-blank");
  }
  const uint64_t start = host::VblankCount();
  for (auto _ : state) {
    if (host::RunFrame() != host::RunEnd::kDone) return Fail(state, "stopped making progress");
  }
  if (const char* why = check(host::VblankCount() - start)) return Fail(state, why);
  state.counters["frames_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

bool InRegion(uint32_t address, uint32_t region) { return (address >> 24) == region; }

const char* CheckThumbRom(uint64_t) {
  if (cpu::ArmState || !InRegion(cpu::NextFetchAddress, 0x08)) return "not running THUMB in ROM";
  return cpu::ArmRegs[5] ? nullptr : "main loop made no pass";
}

const char* CheckArmIwram(uint64_t) {
  if (!cpu::ArmState || !InRegion(cpu::NextFetchAddress, 0x03)) return "not running ARM in IWRAM";
  return cpu::ArmRegs[5] ? nullptr : "main loop made no pass";
}

// r5 counts the returns from VBlankIntrWait: one per frame when the call really waits.
const char* CheckVblankHalt(uint64_t frames) {
  const uint64_t waits = cpu::ArmRegs[5];
  if (waits + 2 < frames || waits > frames + 2) return "VBlankIntrWait did not wait one frame";
  return nullptr;
}

void BM_ThumbRom(benchmark::State& state) {
  RunWorkload(state, workloads::k_thumb_rom, CheckThumbRom);
}
void BM_ArmIwram(benchmark::State& state) {
  RunWorkload(state, workloads::k_arm_iwram, CheckArmIwram);
}
void BM_VblankHalt(benchmark::State& state) {
  RunWorkload(state, workloads::k_vblank_halt, CheckVblankHalt);
}

void BM_ThumbRomSoundOff(benchmark::State& state) {
  RunWorkload(state, workloads::k_thumb_rom, CheckThumbRom, false);
}
void BM_ArmIwramSoundOff(benchmark::State& state) {
  RunWorkload(state, workloads::k_arm_iwram, CheckArmIwram, false);
}
void BM_VblankHaltSoundOff(benchmark::State& state) {
  RunWorkload(state, workloads::k_vblank_halt, CheckVblankHalt, false);
}

BENCHMARK(BM_ThumbRom);
BENCHMARK(BM_ArmIwram);
BENCHMARK(BM_VblankHalt);
BENCHMARK(BM_ThumbRomSoundOff);
BENCHMARK(BM_ArmIwramSoundOff);
BENCHMARK(BM_VblankHaltSoundOff);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksFailingOn(argc, argv, WorkloadFailed); }
