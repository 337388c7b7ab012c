// Shared by the benchmarks: a machine with its memories and tables, reset before each case.
#pragma once

#include "bus/GBAcore.h"

inline void SetUpBenchMachine() {
  static bool ready = false;
  if (!ready) {
    bus::AllocateRomAndEwram();
    bus::AllocateOtherMemories();
    bus::ResetTimingState();
    bus::InitEmulatorTables();
    ready = true;
  }
  bus::ResetMachine();
}
