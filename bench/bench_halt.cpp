// Emulated frames per second of a program that sleeps in halt from one V-blank to the next,
// with frame drawing off: the cost of moving a halted CPU from event to event (line events,
// sound steps into the null audio sink, the V-blank sequence). IE = V-blank with IME clear,
// so the halt ends without an IRQ and the program acknowledges IF itself.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <initializer_list>

#include "BenchMachine.h"
#include "bus/GBAcore.h"
#include "bus/IoRegisters.h"
#include "cpu/ARM.h"
#include "host/Machine.h"
#include "platform/headless/NullAudioStream.h"
#include "sound/Audio.h"

namespace {

constexpr int32_t kCyclesPerFrame = cpu::kFrameCycles;

// ARM, in IWRAM at 0x03000000.
constexpr uint32_t kHaltLoop[] = {
    0xE3A00301,  // mov r0, #0x04000000
    0xE2800C03,  // add r0, r0, #0x300
    0xE3A03301,  // mov r3, #0x04000000
    0xE2833C02,  // add r3, r3, #0x200
    0xE2833002,  // add r3, r3, #2          r3 = IF
    0xE3A01000,  // mov r1, #0
    0xE3A02001,  // mov r2, #1
    0xE5C01001,  // loop: strb r1, [r0, #1]   HALTCNT: halt
    0xE1C320B0,  // strh r2, [r3]             acknowledge V-blank
    0xE2844001,  // add r4, r4, #1            count the wakes
    0xEAFFFFFB,  // b loop
};

bool WorkloadFailed = false;

platform::NullAudioStream AudioSink;

void SetUpMachine() {
  sound::AttachAudioStream(&AudioSink);
  SetUpBenchMachine();
  uint32_t address = 0x03000000;
  for (uint32_t word : kHaltLoop) {
    bus::Store32(const_cast<uint8_t*>(bus::HostAddress(address)), word);
    address += 4;
  }
  cpu::ArmState = 1;
  cpu::SetArmPc(0x03000000);
  cpu::ArmRegs[4] = 0;
  bus::WriteIo16(bus::IO_DISPSTAT, bus::DISPSTAT_VBLANK_IRQ);
  bus::WriteIo16(bus::IO_IE, bus::IRQ_VBLANK);
  bus::WriteIo16(bus::IO_IME, 0);
  host::FrameSkipLevel = 1u << 30;  // nothing drawn or presented
}

void BM_HaltedFrames(benchmark::State& state) {
  SetUpMachine();
  int64_t frames = 0;
  for (auto _ : state) {
    cpu::RunCpu(kCyclesPerFrame);
    ++frames;
  }
  state.SetItemsProcessed(frames);
  // One wake per frame shows that the program really sleeps from V-blank to V-blank.
  const uint32_t wakes = cpu::ArmRegs[4];
  state.counters["wakes_per_frame"] = static_cast<double>(wakes) / frames;
  host::FrameSkipLevel = 0;
  if (wakes != frames) {
    WorkloadFailed = true;
    state.SkipWithError("the program did not wake once per frame");
  }
}

BENCHMARK(BM_HaltedFrames);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksFailingOn(argc, argv, WorkloadFailed); }
