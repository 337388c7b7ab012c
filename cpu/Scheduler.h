// Internal to cpu/: the event check that RunCpu runs whenever a slice has run out.
#pragma once

#include <cstdint>

namespace cpu {

// Entry of a RunCpu call: publishes the budget and chooses the first slice.
void BeginRun(int32_t budget);
// The event check. last_cycles: the cycles (with wait) of the instruction that ended the
// slice, 0 when none ran (halted). Returns false when the call's budget is spent.
bool RunEventCheck(uint32_t last_cycles);
// One video line event (cpu/VideoLines.cpp), run when LineCountdown has reached 0.
void RunLineEvent();

}  // namespace cpu
