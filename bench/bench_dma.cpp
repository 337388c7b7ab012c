// DMA units per second: immediate 16- and 32-bit transfers of channel 3 (0x10000 units) from
// one region to another, started by the control write as a program starts them. Between
// RAMs the copy does real work; between unmapped, unreadable or read-only regions (zero
// fill, open bus, writes to ROM dropped) a hostile program can re-arm such transfers in a
// loop, and they must cost no more host time than a RAM copy.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "BenchMachine.h"
#include "bus/GBAcore.h"
#include "cpu/ARM.h"
#include "host/Machine.h"

namespace {

constexpr uint32_t kUnits = 0x10000;  // a count of 0 on channel 3
constexpr uint32_t kDma3 = 0x040000D4;
constexpr uint32_t kEnable = 0x8000, kWord = 0x0400;
constexpr uint32_t SourceControl(uint32_t c) { return c << 7; }
constexpr uint32_t DestControl(uint32_t c) { return c << 5; }
constexpr uint32_t kFixed = 2;

void Transfer(benchmark::State& state, uint32_t source, uint32_t dest, uint32_t control) {
  SetUpBenchMachine();
  bus::WriteMem32(kDma3, source);
  bus::WriteMem32(kDma3 + 4, dest);
  bus::WriteMem16(kDma3 + 8, 0);
  for (auto _ : state) {
    bus::WriteMem16(kDma3 + 10, kEnable | control);
    cpu::StallCycles = 0;  // the cost is charged outside a run: keep the counter small
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kUnits);
}

// ORDER: 16-bit cases, then 32-bit.
void BM_Dma16RamToRam(benchmark::State& s) { Transfer(s, 0x02000000, 0x03000000, 0); }
void BM_Dma16RomToRam(benchmark::State& s) { Transfer(s, 0x08000000, 0x02000000, 0); }
// Below 0x02000000 outside the BIOS: zeros are written, here into an unmapped region.
void BM_Dma16UnmappedToUnmapped(benchmark::State& s) { Transfer(s, 0x01000000, 0x01000000, 0); }
// Past the I/O registers: open bus, into ROM (dropped).
void BM_Dma16OpenBusToRom(benchmark::State& s) { Transfer(s, 0x04001000, 0x08000000, 0); }
// A write-only register as a fixed source (open bus) into work RAM.
void BM_Dma16UnreadableIoToRam(benchmark::State& s) {
  Transfer(s, 0x04000010, 0x02000000, SourceControl(kFixed));
}
void BM_Dma16RomToUnmapped(benchmark::State& s) {
  Transfer(s, 0x08000000, 0x01000000, DestControl(kFixed));
}
void BM_Dma16SramToUnmapped(benchmark::State& s) { Transfer(s, 0x0E000000, 0x01000000, 0); }
void BM_Dma16EepromToUnmapped(benchmark::State& s) { Transfer(s, 0x0D000000, 0x01000000, 0); }
void BM_Dma16RamToSram(benchmark::State& s) { Transfer(s, 0x02000000, 0x0E000000, 0); }
// Into one plain register (a scroll offset), as a hostile program might.
void BM_Dma16RamToIo(benchmark::State& s) {
  Transfer(s, 0x02000000, 0x04000010, DestControl(kFixed));
}
void BM_Dma32RamToRam(benchmark::State& s) { Transfer(s, 0x02000000, 0x03000000, kWord); }
void BM_Dma32UnmappedToUnmapped(benchmark::State& s) { Transfer(s, 0x01000000, 0x01000000, kWord); }
void BM_Dma32OpenBusToRom(benchmark::State& s) { Transfer(s, 0x04001000, 0x08000000, kWord); }

// The hostile program of a whole frame: all four channels repeat at every H-blank with a count
// of 0 between unmapped regions (fixed destination), so their stall never drains and the line
// events keep triggering them (160 x 0x1C000 units a frame). The CPU sits in a branch-to-self
// loop.
void BM_Dma16HblankFloodFrame(benchmark::State& state) {
  SetUpBenchMachine();
  host::SetVblankHooks({});
  uint8_t* code = const_cast<uint8_t*>(bus::HostAddress(0x03000000));
  bus::Store32(code, 0xEAFFFFFE);  // b .
  cpu::SetArmPc(0x03000000);
  constexpr uint32_t kRepeatHblank = 0x0200 | 0x2000;
  for (uint32_t n = 0; n < 4; ++n) {
    const uint32_t base = 0x040000B0 + 12 * n;
    bus::WriteMem32(base, 0x01000000);
    bus::WriteMem32(base + 4, 0x01000000);
    bus::WriteMem16(base + 8, 0);
    bus::WriteMem16(base + 10, kEnable | kRepeatHblank | DestControl(kFixed));
  }
  for (auto _ : state) host::RunFrame();
  constexpr int64_t kUnitsPerLine = 3 * 0x4000 + 0x10000;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 160 * kUnitsPerLine);
}

BENCHMARK(BM_Dma16RamToRam);
BENCHMARK(BM_Dma16RomToRam);
BENCHMARK(BM_Dma16UnmappedToUnmapped);
BENCHMARK(BM_Dma16OpenBusToRom);
BENCHMARK(BM_Dma16UnreadableIoToRam);
BENCHMARK(BM_Dma16RomToUnmapped);
BENCHMARK(BM_Dma16SramToUnmapped);
BENCHMARK(BM_Dma16EepromToUnmapped);
BENCHMARK(BM_Dma16RamToSram);
BENCHMARK(BM_Dma16RamToIo);
BENCHMARK(BM_Dma16HblankFloodFrame);
BENCHMARK(BM_Dma32RamToRam);
BENCHMARK(BM_Dma32UnmappedToUnmapped);
BENCHMARK(BM_Dma32OpenBusToRom);

}  // namespace

BENCHMARK_MAIN();
