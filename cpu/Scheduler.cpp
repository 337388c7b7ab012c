// The event scheduler: slices, the event check (line event, timers, sound step, DMA stall,
// interrupt delivery with halt and stop), the slice cut, the DMA stall entry, the timer
// register writes and the scheduler's reset. RunCpu (cpu/Run.cpp) calls BeginRun and
// RunEventCheck; the cuts come from the IE/IME writes, the CPSR restores, DMA transfers,
// HALTCNT and the BIOS calls Halt and Stop; the timer writes from the I/O table.
#include "cpu/Scheduler.h"

#include <algorithm>
#include <cassert>

#include "bus/GBAcore.h"
#include "bus/IoRegisters.h"
#include "cpu/ARM.h"
#include "sound/Audio.h"

namespace cpu {

int32_t SliceCountdown;
int32_t SliceLength;
int32_t SliceBudget;
bool CpuInRun;
int32_t LineCountdown = kDrawCycles;
int32_t AudioCountdown = 380;
int32_t AudioPeriod = 380;
int32_t StallCycles;
uint8_t CpuHalted;
uint8_t CpuStopped;
uint8_t IrqLatch;
TimerState Timers[4];

namespace {

// Cycles per tick by TMnCNT_H bits 1-0.
constexpr uint32_t kTimerPrescaleTable[4] = {1, 64, 256, 1024};

// Requests that end a stop: serial, keypad, cartridge.
constexpr uint32_t kStopWakeMask = bus::IRQ_SERIAL | bus::IRQ_KEYPAD | bus::IRQ_CARTRIDGE;

// A newly pending interrupt is taken this many cycles after an event check first saw it.
constexpr int32_t kIrqLatchDelay = 5;

inline bool CountsUp(uint32_t n) { return n > 0 && (bus::RegTmCntH[n] & bus::TMCNT_COUNT_UP); }

// The owed DMA stall stops growing here: a program that re-arms transfers faster than they
// drain keeps the CPU stalled for good, and the counter must not overflow meanwhile.
constexpr int32_t kMaxStallCycles = 1 << 30;

// The event pass under way: the cycles it charges, and the timers it has charged already.
// Lets a timer read made from an event (H-blank DMA, a FIFO refill) see the time of the pass.
bool InEventPass;
int32_t PassCycles;
uint32_t TimersCharged;  // bit n: timer n holds this pass's cycles

// Cycles of the running slice (or event pass) that timer n's stored count does not hold yet,
// before its SliceOffset is taken off. Inside an instruction: the slice's earlier
// instructions, which the next event check charges (SliceLength, after any cut).
int32_t CyclesNotCharged(uint32_t n) {
  if (InEventPass) return ((TimersCharged >> n) & 1) ? 0 : PassCycles;
  return CpuInRun ? SliceLength - SliceCountdown : 0;
}

// Timer n's count after `elapsed` more cycles, by the rules of the event pass (StepTimers),
// for a running timer that does not count up; *overflowed tells whether it overflowed on the
// way (the count then goes on from the reload, as the event check would have it).
uint32_t CountAfter(uint32_t n, int32_t elapsed, bool* overflowed) {
  const TimerState& timer = Timers[n];
  uint32_t count = bus::RegTmCntL[n];
  if (timer.PrescalePeriod == 1) {
    count += static_cast<uint32_t>(elapsed);
  } else if (timer.Countdown - elapsed <= 0) {
    ++count;  // one tick per pass at most
  }
  *overflowed = count > 0xFFFF;
  if (!*overflowed) return count;
  const uint32_t reload = timer.Reload & 0xFFFF;
  return timer.PrescalePeriod == 1 ? (count + reload) & 0xFFFF : reload;
}

// Next-slice rule: the earliest of the line event, the sound step and every running timer's
// next tick or overflow. Count-up timers have no time of their own and stay out; while the
// CPU is stopped timers and sound are frozen, so only the line events bound the slice.
int32_t NextSlice() {
  int32_t slice = LineCountdown;
  if (!CpuStopped) {
    slice = std::min(slice, AudioCountdown);
    for (uint32_t n = 0; n < 4; ++n) {
      if (Timers[n].Enabled && !CountsUp(n)) slice = std::min(slice, Timers[n].Countdown);
    }
  }
  // Every countdown is kept at 1 or more after its pass, so this holds by construction.
  assert(slice >= 1);
  return std::max(slice, 1);
}

void RunOverflowEffects(uint32_t n, uint32_t control) {
  if (n < 2) sound::PopFifoSamplesForTimer(n);
  if (control & bus::TMCNT_IRQ) bus::RaiseIrq(bus::IRQ_TIMER0 << n);
}

// An overflow of timer n outside the event pass's walk: its effects, and the tick it gives
// the count-up timers above it, which may overflow in turn.
void OverflowNow(uint32_t n) {
  RunOverflowEffects(n, bus::RegTmCntH[n]);
  for (uint32_t m = n + 1; m < 4 && Timers[m].Enabled && CountsUp(m); ++m) {
    const uint32_t count = bus::RegTmCntL[m] + 1;
    const bool overflowed = count > 0xFFFF;
    bus::SetShadow(bus::RegTmCntL[m], bus::TimerRegisterBase(m),
                   overflowed ? Timers[m].Reload & 0xFFFF : count);
    if (!overflowed) break;
    RunOverflowEffects(m, bus::RegTmCntH[m]);
  }
}

// Timers 0-3 in order; a count-up timer sees the overflow of its neighbour in this pass.
// Prescaler 1 keeps the cycles beyond an overflow (one overflow per pass); the prescaled
// timers tick at most once per pass.
void StepTimers(int32_t pass_elapsed) {
  bool previous_overflowed = false;
  for (uint32_t n = 0; n < 4; ++n) {
    TimerState& timer = Timers[n];
    bool overflowed = false;
    if (timer.Enabled) {
      // A timer started or changed inside the slice counts from that write on (a stopped
      // timer's offset is set afresh by the write that starts it).
      const int32_t elapsed = std::max(pass_elapsed - timer.SliceOffset, 0);
      timer.SliceOffset = 0;
      const uint32_t control = bus::RegTmCntH[n];
      uint32_t count = bus::RegTmCntL[n];
      if (CountsUp(n)) {
        if (previous_overflowed && ++count > 0xFFFF) {
          count = timer.Reload & 0xFFFF;
          overflowed = true;
        }
      } else if (timer.PrescalePeriod == 1) {
        uint32_t v = count + static_cast<uint32_t>(elapsed);
        if (v > 0xFFFF) {
          v += timer.Reload;
          overflowed = true;
        }
        count = v & 0xFFFF;
        timer.Countdown = static_cast<int32_t>(0x10000 - count);
      } else {
        timer.Countdown -= elapsed;
        if (timer.Countdown <= 0) {
          timer.Countdown += static_cast<int32_t>(timer.PrescalePeriod);
          // Still due: the control write restarted the prescaler inside the slice just
          // charged. Start a fresh period instead of ticking on at every following pass.
          if (timer.Countdown <= 0) timer.Countdown = static_cast<int32_t>(timer.PrescalePeriod);
          if (++count > 0xFFFF) {
            count = timer.Reload & 0xFFFF;
            overflowed = true;
          }
        }
      }
      bus::SetShadow(bus::RegTmCntL[n], bus::TimerRegisterBase(n), count);
      TimersCharged |= 1u << n;
      if (overflowed) RunOverflowEffects(n, control);
    }
    previous_overflowed = overflowed;
  }
}

// Steps 2-5 of the event check: one line event, timers and one sound step (both frozen
// while stopped), the budget, the next slice.
void RunEventPass(int32_t elapsed) {
  InEventPass = true;
  PassCycles = CpuStopped ? 0 : elapsed;
  TimersCharged = 0;
  LineCountdown -= elapsed;
  if (LineCountdown <= 0) RunLineEvent();
  if (CpuStopped) {
    for (TimerState& timer : Timers) timer.SliceOffset = 0;
  } else {
    StepTimers(elapsed);
    AudioCountdown -= elapsed;
    if (AudioCountdown <= 0) {
      sound::StepSoundSample();
      AudioCountdown += AudioPeriod;
      // Still due only after a sound reset shortened the period inside the slice.
      if (AudioCountdown <= 0) AudioCountdown = AudioPeriod;
    }
  }
  InEventPass = false;
  SliceBudget -= elapsed;
  SliceLength = SliceCountdown = NextSlice();
}

// Any request enabled in IE ends a halt (only serial, keypad and cartridge end a stop),
// whatever IME and CPSR.I say; the IRQ exception is then taken only when both allow it,
// otherwise execution goes on after the halt. A running CPU takes a new interrupt
// kIrqLatchDelay cycles after it was first seen.
void CheckInterrupts() {
  uint32_t pending = bus::RegIf & bus::RegIe;
  if (CpuStopped) pending &= kStopWakeMask;
  if (!pending) return;
  const bool was_halted = CpuHalted;
  if (CpuStopped) {
    CpuStopped = 0;
    // The slice was chosen while timers and sound were frozen: they bound it again.
    SliceLength = SliceCountdown = NextSlice();
  }
  CpuHalted = 0;
  if (!(bus::RegIme & bus::IME_ENABLE) || !IrqEnabled) return;
  if (IrqLatch) {
    EnterIrqException();
    IrqLatch = 0;
  } else if (was_halted) {
    EnterIrqException();
  } else {
    IrqLatch = 1;
    SliceLength = SliceCountdown = kIrqLatchDelay;
  }
}

}  // namespace

void ResetScheduler() {
  SliceLength = 0;
  StallCycles = 0;
  IrqLatch = 0;
  CpuHalted = CpuStopped = 0;
  LineCountdown = kDrawCycles;
  for (TimerState& timer : Timers) timer = {};
  FrameSkipCounter = 0;
}

void SetAudioPeriod(int32_t period) {
  AudioPeriod = period;
  AudioCountdown = period;
}

// The counter is not touched: the value becomes the reload, loaded at the next start or
// overflow.
void WriteTimerReload(uint32_t n, uint32_t value) { Timers[n].Reload = value; }

uint32_t ReadTimerCounter(uint32_t n) {
  if (!Timers[n].Enabled || CountsUp(n)) return bus::RegTmCntL[n];
  const int32_t elapsed = std::max(CyclesNotCharged(n) - Timers[n].SliceOffset, 0);
  bool overflowed;
  return CountAfter(n, elapsed, &overflowed);
}

// A write to a running timer first settles its count as it stands at the write, with an
// overflow that falls by then and its effects. Starting a stopped timer loads the reload
// into the counter; any other write restarts the prescaler phase and keeps the counter. The
// new setting counts from the write on (SliceOffset), and a running timer ends the slice
// after this instruction, so that its next tick or overflow bounds the next one.
void WriteTimerControl(uint32_t n, uint32_t value) {
  TimerState& timer = Timers[n];
  const int32_t not_charged = CyclesNotCharged(n);
  if (timer.Enabled && !CountsUp(n)) {
    bool overflowed;
    const uint32_t count = CountAfter(n, std::max(not_charged - timer.SliceOffset, 0), &overflowed);
    bus::SetShadow(bus::RegTmCntL[n], bus::TimerRegisterBase(n), count);
    if (overflowed) OverflowNow(n);
  }
  timer.SliceOffset = not_charged;
  timer.PrescalePeriod = kTimerPrescaleTable[value & bus::TMCNT_PRESCALER];
  if (!timer.Enabled && (value & bus::TMCNT_START)) {
    const uint32_t counter = timer.Reload & 0xFFFF;
    bus::SetShadow(bus::RegTmCntL[n], bus::TimerRegisterBase(n), counter);
    timer.Countdown =
        static_cast<int32_t>(timer.PrescalePeriod == 1 ? 0x10000 - counter : timer.PrescalePeriod);
  } else {
    timer.Countdown = static_cast<int32_t>(timer.PrescalePeriod);
  }
  timer.Enabled = (value & bus::TMCNT_START) ? 1 : 0;
  bus::SetShadow(bus::RegTmCntH[n], bus::TimerRegisterBase(n) + 2, value & bus::TMCNT_WRITABLE);
  if (timer.Enabled && CpuInRun && !InEventPass && SliceCountdown > 0) {
    SliceLength -= SliceCountdown;
    SliceCountdown = 0;
  }
}

void BeginRun(int32_t budget) {
  SliceBudget = budget;
  int32_t slice = std::min(NextSlice(), budget);
  if (IrqLatch) slice = kIrqLatchDelay;
  if (StallCycles > 0) slice = 0;
  SliceLength = SliceCountdown = slice;
}

bool RunEventCheck(uint32_t last_cycles) {
  // A slice cut in its first instruction has length 0: charge that instruction. The cycles
  // by which the last instruction overshot the slice are dropped.
  RunEventPass(SliceLength > 0 ? SliceLength : static_cast<int32_t>(last_cycles));
  // The DMA stall: events go on, no instruction runs and no interrupt is taken until it is
  // used up. A stall that outlasts the budget (DMA re-armed faster than it drains) is
  // carried into the next call, which drains it first, so that RunCpu always returns.
  while (StallCycles > 0) {
    if (SliceBudget <= 0) return false;
    const int32_t elapsed = std::min(SliceLength, StallCycles);
    StallCycles -= elapsed;
    RunEventPass(elapsed);
  }
  CheckInterrupts();
  return SliceBudget > 0;
}

// The slice ends after the current instruction; the budget is cut so that the call returns
// at the next event check with the interrupt latched. A second cut in the same instruction
// finds the countdown at 0 and changes nothing more.
void CutSliceForIrq() {
  if (!CpuInRun) return;
  if (SliceCountdown > 0) SliceLength -= SliceCountdown;
  SliceCountdown = 0;
  SliceBudget = 0;
}

void StallForDma(int32_t cycles) {
  StallCycles =
      static_cast<int32_t>(std::min<int64_t>(int64_t{StallCycles} + cycles, kMaxStallCycles));
  if (!CpuInRun || SliceCountdown < 0) return;
  SliceLength -= SliceCountdown;
  SliceCountdown = 0;
}

// The rest of the slice passes asleep: the halted path charges it whole.
void HaltCpu(bool stop) {
  CpuHalted = 1;
  if (stop) CpuStopped = 1;
  if (CpuInRun) SliceCountdown = 0;
}

}  // namespace cpu
