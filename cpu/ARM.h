// Machine state of the CPU and its scheduler: the ARM7TDMI register file with the unpacked
// status, the slice counters, timers, halt and stop, and video line timing; plus the run
// function, the mode switch, the exception entries, the CPU's part of the resets and the
// scheduler functions the I/O writes call. Defined in cpu/ARM.cpp, cpu/Scheduler.cpp and
// cpu/LineEvents.cpp. Instruction handlers live behind cpu/ARM_instruction.h.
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

// Where the BIOS leaves the stacks and starts a program (power-on reset, SoftReset).
constexpr uint32_t kSystemStackTop = 0x03007F00;
constexpr uint32_t kIrqStackTop = 0x03007FA0;
constexpr uint32_t kSvcStackTop = 0x03007FE0;
constexpr uint32_t kCartridgeEntry = 0x08000000;
constexpr uint32_t kMultibootEntry = 0x02000000;

// The three ways the power-on reset starts the machine.
enum class BootRoute {
  kThroughBios,  // supervisor mode at the reset vector 0x00000000 of BiosMemory
  kCartridge,    // system mode at the cartridge entry 0x08000000, IRQs accepted, as the BIOS
                 // leaves it
  kMultiboot,    // system mode at 0x02000000 in work RAM, IRQs accepted
};
// The CPU's part of the power-on reset (bus::ResetMachine): the register file cleared, then
// the route's mode, stacks and entry point, and the scheduler reset (ResetScheduler).
void ResetCpu(BootRoute route);

// --- run function ---
// Runs the CPU for `budget` cycles (or until an undefined instruction). Emulation thread only.
void RunCpu(int32_t budget);

// --- video timing, in cycles (the line events of cpu/LineEvents.cpp) ---
constexpr int32_t kDrawCycles = 960;  // drawing period of a line
constexpr int32_t kHblankCycles = 272;
constexpr int32_t kLineCycles = kDrawCycles + kHblankCycles;  // 1232
constexpr uint32_t kVblankLine = 160;                         // first line of V-blank
constexpr uint32_t kLinesPerFrame = 228;
constexpr int32_t kFrameCycles = kLineCycles * static_cast<int32_t>(kLinesPerFrame);  // 280896

// --- scheduler state (cpu/Scheduler.cpp) ---
// Written only inside cpu/ (the run loop, the event check, the line events, the functions
// below); other folders read them and ask through those functions.
// Slice counters. Module-level so that a cut requested outside a running call is harmless:
// CpuInRun is set only while RunCpu executes and the cuts test it.
extern int32_t SliceCountdown;  // cycles left in the current slice
extern int32_t SliceLength;     // length of the current slice, reduced by a cut
extern int32_t SliceBudget;     // cycles left of the running call's budget
extern bool CpuInRun;

extern int32_t LineCountdown;   // cycles to the next video line event
extern int32_t AudioCountdown;  // cycles to the next sound sample step
extern int32_t AudioPeriod;     // 380 x SoundRateDivisor, set by the sound reset (SetAudioPeriod)
extern int32_t StallCycles;     // DMA cost still to pass without executing instructions
extern uint8_t CpuHalted;       // no instruction runs until an interrupt ends the halt
extern uint8_t CpuStopped;      // timers and sound frozen; set together with CpuHalted
extern uint8_t IrqLatch;        // an interrupt was seen pending and is taken at the next check

struct TimerState {
  uint8_t Enabled;
  int32_t Countdown;  // prescaler 1: cycles to overflow; else cycles to the next tick
  uint32_t Reload;
  uint32_t PrescalePeriod;  // 1, 64, 256 or 1024
  // Cycles of the running slice that passed before the last control write: the next event
  // check does not charge them to this timer.
  int32_t SliceOffset;
};
extern TimerState Timers[4];  // written by the TMxCNT writes below, the scheduler and the resets

// The scheduler's part of the timing reset and the power-on reset: no slice, stall, halt,
// stop or latched interrupt; a line's drawing period ahead; timers stopped; no frame skipped.
void ResetScheduler();
// The sample period of the sound unit: AudioPeriod = AudioCountdown = period (sound reset).
void SetAudioPeriod(int32_t period);
// TMnCNT_L: the value becomes timer n's reload; the running count is not touched.
void WriteTimerReload(uint32_t n, uint32_t value);
// TMnCNT_H: prescaler, start and stop (keeps the TMnCNT_L and TMnCNT_H shadows in step).
void WriteTimerControl(uint32_t n, uint32_t value);
// TMnCNT_L as a read sees it (the bus's I/O reads): the count as it stands at this moment.
// The stored count (RegTmCntL, the image) moves only at event checks, where overflows,
// cascades and their interrupts happen; a read adds the cycles of the running slice since
// then, by the prescaler, for a running timer that does not count up.
uint32_t ReadTimerCounter(uint32_t n);

// Ends the running slice after the current instruction and cuts the call's budget, so that
// a newly pending interrupt is taken (IE/IME writes, CPSR restores), or so that the call
// returns after the event check it is called from (host::EndRun). No effect outside RunCpu.
void CutSliceForIrq();
// Charges a DMA transfer: StallCycles += cycles, and the slice ends after the current
// instruction so the scheduler drains the stall.
void StallForDma(int32_t cycles);
// HALTCNT and the BIOS calls Halt/Stop: the CPU sleeps from the end of this instruction.
void HaltCpu(bool stop);

// --- video line timing and V-blank (cpu/LineEvents.cpp) ---
// The host (host/Machine.h) sets the frame-skip level; at every V-blank the line events take
// the key word from it and hand it the drawn frames.
extern uint32_t FrameSkipCounter;  // frames skipped since the last presented one
extern uint8_t FastForward;        // fast-forward key as read at the last V-blank

}  // namespace cpu
