// Internal to cpu/: the event check that RunCpu runs whenever a slice has run out, and the
// line event it calls. Used by cpu/Run.cpp, cpu/Scheduler.cpp, cpu/LineEvents.cpp and the
// scheduler's tests.
#pragma once

#include <cstdint>

namespace cpu {

// Entry of a RunCpu call: takes the budget and chooses the first slice (clamped to the
// budget, 5 cycles while an interrupt is latched, 0 while a DMA stall is still owed so that
// the first event check drains it before any instruction runs).
void BeginRun(int32_t budget);
// The event check. last_cycles: the cycles (with wait) of the instruction that ended the
// slice, 0 when none ran (halted, or a stall owed at entry). Returns false when the call's
// budget is spent.
bool RunEventCheck(uint32_t last_cycles);
// One video line event (cpu/LineEvents.cpp), run when LineCountdown has reached 0.
void RunLineEvent();

}  // namespace cpu
