// Shared by the benchmarks: a machine loaded once through the control API (a blank cartridge,
// the built-in BIOS) and reset before each case. A machine that cannot be loaded (out of
// memory) ends the benchmark program with the reason.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "host/Machine.h"

// Loads `image` as a raw cartridge (the previous image is closed); exits on failure.
inline void LoadBenchImage(std::span<const uint8_t> image) {
  static bool started = false;
  if (!started) {
    host::InitMachine();
    started = true;
  }
  std::string error;
  if (!host::LoadRomImage(image, &error)) {
    std::fprintf(stderr, "benchmark machine: %s\n", error.c_str());
    std::exit(1);
  }
}

// The blank cartridge, loaded at the first call and reset at every call.
inline void SetUpBenchMachine() {
  static bool loaded = false;
  if (!loaded) {
    LoadBenchImage({});
    loaded = true;
  }
  host::ResetRom();
}

// main() of a benchmark program whose cases can find their workload broken: runs the cases
// and exits non-zero when one of them set `failed`.
inline int RunBenchmarksFailingOn(int argc, char** argv, const bool& failed) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return failed ? 1 : 0;
}
