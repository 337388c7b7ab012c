// RunCpu: fetch, decode and execute ARM and THUMB instructions until the slice runs out,
// then run the event check. This loop and the handlers it calls are the emulator's hot path.
#include "cpu/ARM_instruction.h"
#include "cpu/Scheduler.h"

namespace cpu {

void RunCpu(int32_t budget) {
  CpuInRun = true;
  BeginRun(budget);
  for (;;) {
    uint32_t cycles = 0;
    if (!CpuHalted) {
      // The tight loop: only SliceCountdown is touched per instruction besides the handler's
      // own work. Everything that must end a slice early (interrupt cuts, DMA stalls, halt,
      // undefined exits) sets SliceCountdown to 0. A slice of 0 at entry (a stall still owed)
      // runs no instruction.
      while (SliceCountdown > 0) {
        cycles = ExecuteInstruction();
        SliceCountdown -= static_cast<int32_t>(cycles);
      }
      if (UndefinedExitTaken) {  // the machine stays at the undefined instruction
        UndefinedExitTaken = false;
        break;
      }
    }
    // Halted: no instruction runs and the event check charges the whole slice, so a sleeping
    // CPU moves from event to event.
    if (!RunEventCheck(cycles)) break;
  }
  CpuInRun = false;
}

}  // namespace cpu
