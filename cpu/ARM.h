// Machine state of the CPU and its scheduler: the ARM7TDMI register file with the unpacked
// status, the slice counters, timers, halt and stop, and video line timing; plus the run
// function, the mode switch and the exception entries. Defined in cpu/ARM.cpp and
// cpu/Scheduler.cpp. Instruction handlers live behind cpu/ARM_instruction.h.
#pragma once

#include <cstdint>

namespace cpu {

// --- register file ---
// Zeroed as a whole by the power-on reset. ArmRegs are the registers of CpuMode; the banks
// hold r13, r14 (and SPSR) of the modes that are not current.
struct CpuRegisterFile {
  uint32_t ArmRegs[16];
  uint32_t Cpsr;  // valid only right after PackCpsr; bit 6 (F) lives only here
  uint32_t Spsr;  // SPSR of the current mode (user/system: the last one left)
  uint32_t BankIrq[3];
  uint32_t BankUser[2];
  uint32_t BankSvc[3];
  uint32_t BankAbt[3];
  uint32_t BankUnd[3];
  uint32_t BankR8to12[5];  // the inactive copy of r8-r12
  uint32_t BankFiq[3];
};
static_assert(sizeof(CpuRegisterFile) == 40 * 4);

// Written by the instruction handlers, the mode switch, the exception entries, the resets
// and the BIOS services; read by the bus for open-bus values.
extern CpuRegisterFile Cpu;
inline auto& ArmRegs = Cpu.ArmRegs;
inline auto& Cpsr = Cpu.Cpsr;
inline auto& Spsr = Cpu.Spsr;

// Working status: the truth while code runs (Cpsr is rebuilt from it by PackCpsr).
// Flags hold 0 or 1; any non-zero value packs as 1.
extern uint32_t FlagN, FlagZ, FlagC, FlagV;
extern uint8_t ArmState;    // 1 = ARM state, 0 = THUMB (inverse of CPSR.T)
extern uint8_t IrqEnabled;  // 1 = IRQs accepted (inverse of CPSR.I)
extern uint32_t CpuMode;    // mode number; changes only through SwitchCpuMode and the resets

// r15 convention: while an instruction executes, r15 = its address + 8 (ARM) or + 4 (THUMB)
// and NextFetchAddress = its address + 4 or + 2. A write of a new program counter sets
// NextFetchAddress = target and r15 = target + 4 or + 2 (see SetPc / SetThumbPc).
extern uint32_t NextFetchAddress;

constexpr uint32_t kModeUser = 0x10;
constexpr uint32_t kModeFiq = 0x11;
constexpr uint32_t kModeIrq = 0x12;
constexpr uint32_t kModeSvc = 0x13;
constexpr uint32_t kModeAbt = 0x17;
constexpr uint32_t kModeUnd = 0x1B;
constexpr uint32_t kModeSystem = 0x1F;

constexpr uint32_t CPSR_T = 1 << 5;
constexpr uint32_t CPSR_F = 1 << 6;
constexpr uint32_t CPSR_I = 1 << 7;

inline void SetArmPc(uint32_t target) {
  NextFetchAddress = target;
  ArmRegs[15] = target + 4;
}
inline void SetThumbPc(uint32_t target) {
  NextFetchAddress = target;
  ArmRegs[15] = target + 2;
}

void PackCpsr();
// Splits Cpsr into the working status (CpuMode untouched). With check set, cuts the running
// slice when an enabled interrupt is now pending.
void UnpackCpsr(bool check);
void SwitchCpuMode(uint32_t mode, bool copy_cpsr_to_spsr, bool check);
void SwitchCpuModeCheckIrq(uint32_t mode, bool copy_cpsr_to_spsr);
// True when the mode has an SPSR of its own (not user or system).
bool ModeHasSpsr(uint32_t mode);
// The CPSR restore of MOVS pc / SUBS pc / LDM^ with pc: the mode switch to the SPSR's mode,
// with the interrupt check. In User and System mode (no SPSR) the CPSR is left as it is.
void RestoreCpsrFromSpsr();
void EnterSwiException();
void EnterIrqException();

// --- run function ---
// Runs the CPU for `budget` cycles (or until an undefined instruction). Emulation thread only.
void RunCpu(int32_t budget);

// --- scheduler state (cpu/Scheduler.cpp) ---
// Slice counters. Module-level so that a cut requested outside a running call is harmless:
// CpuInRun is set only while RunCpu executes and the cuts test it.
extern int32_t SliceCountdown;  // cycles left in the current slice
extern int32_t SliceLength;     // length of the current slice, reduced by a cut
extern int32_t SliceBudget;     // cycles left of the running call's budget
extern bool CpuInRun;

extern int32_t LineCountdown;   // cycles to the next video line event
extern int32_t AudioCountdown;  // cycles to the next sound sample step
extern int32_t AudioPeriod;     // 380 x SoundRateDivisor, set by the sound reset
extern int32_t StallCycles;     // DMA cost still to pass without executing instructions
extern uint8_t CpuHalted;       // no instruction runs until an interrupt ends the halt
extern uint8_t CpuStopped;      // timers and sound frozen; set together with CpuHalted
extern uint8_t IrqLatch;        // an interrupt was seen pending and is taken at the next check

struct TimerState {
  uint8_t Enabled;
  int32_t Countdown;  // prescaler 1: cycles to overflow; else cycles to the next tick
  uint32_t Reload;
  uint32_t PrescalePeriod;  // 1, 64, 256 or 1024
};
extern TimerState Timers[4];  // written by the TMxCNT writes, the scheduler and the resets

// Sets the sound sample period and restarts its countdown (the sound unit's reset and rate).
void SetAudioPeriod(int32_t period);
// Ends the running slice after the current instruction and cuts the call's budget, so that
// a newly pending interrupt is taken (IE/IME writes, CPSR restores). No effect outside RunCpu.
void CutSliceForIrq();
// Charges a DMA transfer: StallCycles += cycles, and the slice ends after the current
// instruction so the scheduler drains the stall.
void StallForDma(int32_t cycles);
// HALTCNT and the BIOS calls Halt/Stop: the CPU sleeps from the end of this instruction.
void HaltCpu(bool stop);

// --- video line timing and V-blank (cpu/VideoLines.cpp) ---
extern uint32_t FrameSkipCounter;  // frames skipped since the last presented one
extern uint32_t FrameSkipLevel;    // written by the host's frame pacing at V-blank
extern uint8_t FastForward;        // fast-forward key as read at the last V-blank

// Host hooks called at V-blank, installed by the front end. The key word has bits 0-9 for
// the keypad keys, 10-11 for two extra keys and bit 31 for fast forward (1 = held).
extern uint32_t (*AdaptFrameSkipAndReadKeysFn)();
extern void (*PresentFrameFn)();

}  // namespace cpu
