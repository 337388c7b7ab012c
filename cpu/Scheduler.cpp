// The event scheduler: slices, the event check (line event, timers, sound step, DMA stall,
// interrupt delivery with halt and stop), the slice cut and the DMA stall entry. RunCpu
// (cpu/Run.cpp) calls BeginRun and RunEventCheck; the cuts come from the IE/IME writes, the
// CPSR restores, DMA transfers, HALTCNT and the BIOS calls Halt and Stop.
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
int32_t LineCountdown = 960;
int32_t AudioCountdown = 380;
int32_t AudioPeriod = 380;
int32_t StallCycles;
uint8_t CpuHalted;
uint8_t CpuStopped;
uint8_t IrqLatch;
TimerState Timers[4];

namespace {

// TMxCNT_H bits used here (bits 0-1 prescaler and 7 start are decoded by the register write).

// Requests that end a stop: serial, keypad, cartridge.
constexpr uint32_t kStopWakeMask = bus::IRQ_SERIAL | bus::IRQ_KEYPAD | bus::IRQ_CARTRIDGE;

// A newly pending interrupt is taken this many cycles after an event check first saw it.
constexpr int32_t kIrqLatchDelay = 5;

inline bool CountsUp(uint32_t n) { return n > 0 && (bus::RegTmCntH[n] & bus::TMCNT_COUNT_UP); }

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
  if (n == 0) {
    if (sound::FifoAActive && sound::FifoATimer == 0) sound::PopFifoASample();
    if (sound::FifoBActive && sound::FifoBTimer == 0) sound::PopFifoBSample();
  } else if (n == 1) {
    sound::PopFifoSamplesForTimer(1);
  }
  if (control & bus::TMCNT_IRQ) bus::RaiseIrq(bus::IRQ_TIMER0 << n);
}

// Timers 0-3 in order; a count-up timer sees the overflow of its neighbour in this pass.
// Prescaler 1 keeps the cycles beyond an overflow (one overflow per pass); the prescaled
// timers tick at most once per pass.
void StepTimers(int32_t elapsed) {
  bool previous_overflowed = false;
  for (uint32_t n = 0; n < 4; ++n) {
    TimerState& timer = Timers[n];
    bool overflowed = false;
    if (timer.Enabled) {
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
      bus::RegTmCntL[n] = count;
      bus::SetIoImage16(0x100 + 4 * n, count);
      if (overflowed) RunOverflowEffects(n, control);
    }
    previous_overflowed = overflowed;
  }
}

// Steps 2-5 of the event check: one line event, timers and one sound step (both frozen
// while stopped), the budget, the next slice.
void RunEventPass(int32_t elapsed) {
  LineCountdown -= elapsed;
  if (LineCountdown <= 0) RunLineEvent();
  if (!CpuStopped) {
    StepTimers(elapsed);
    AudioCountdown -= elapsed;
    if (AudioCountdown <= 0) {
      sound::StepSoundSample();
      AudioCountdown += AudioPeriod;
      // Still due only after a sound reset shortened the period inside the slice.
      if (AudioCountdown <= 0) AudioCountdown = AudioPeriod;
    }
  }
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
  if (!(bus::RegIme & 1) || !IrqEnabled) return;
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
  StallCycles += cycles;
  if (!CpuInRun || SliceCountdown < 0) return;
  SliceLength -= SliceCountdown;
  SliceCountdown = 0;
}

void SetAudioPeriod(int32_t period) {
  AudioPeriod = period;
  AudioCountdown = period;
}

// The rest of the slice passes asleep: the halted path charges it whole.
void HaltCpu(bool stop) {
  CpuHalted = 1;
  if (stop) CpuStopped = 1;
  if (CpuInRun) SliceCountdown = 0;
}

}  // namespace cpu
