// The event scheduler: slices, the event check, the slice cut and the DMA stall.
// Timers and interrupt delivery are not built yet: the check charges the elapsed time to the
// line countdown and the budget.
#include <algorithm>

#include "cpu/ARM.h"
#include "cpu/Scheduler.h"

namespace cpu {

int32_t SliceCountdown;
int32_t SliceLength;
int32_t SliceBudget;
bool CpuInRun;
int32_t LineCountdown = 960;
int32_t AudioCountdown = 380;
int32_t AudioPeriod = 380;
int32_t StallCycles;
uint8_t CpuHalted;
uint8_t CpuStopped;
uint8_t IrqLatch;
TimerState Timers[4];

namespace {

int32_t NextSlice() { return std::max(1, std::min(LineCountdown, AudioCountdown)); }

}  // namespace

void BeginRun(int32_t budget) {
  SliceBudget = budget;
  SliceLength = SliceCountdown = std::min(NextSlice(), budget);
  if (IrqLatch) SliceLength = SliceCountdown = 5;
  if (CpuHalted) SliceCountdown = 0;
}

bool RunEventCheck(uint32_t last_cycles) {
  int32_t elapsed = SliceLength > 0 ? SliceLength : static_cast<int32_t>(last_cycles);
  LineCountdown -= elapsed;
  if (LineCountdown <= 0) RunLineEvent();
  AudioCountdown -= elapsed;
  if (AudioCountdown <= 0) AudioCountdown += AudioPeriod;
  SliceBudget -= elapsed;
  SliceLength = SliceCountdown = NextSlice();
  return SliceBudget > 0;
}

void CutSliceForIrq() {
  if (!CpuInRun) return;
  SliceLength -= SliceCountdown;
  SliceCountdown = 0;
  SliceBudget = 0;
}

void StallForDma(int32_t cycles) {
  StallCycles += cycles;
  if (!CpuInRun || SliceCountdown < 0) return;
  SliceLength -= SliceCountdown;
  SliceCountdown = 0;
}

void HaltCpu(bool stop) {
  CpuHalted = 1;
  if (stop) CpuStopped = 1;
  if (CpuInRun) SliceCountdown = 0;
}

}  // namespace cpu
