// The ARM7TDMI register file and processor modes: packing and unpacking the status word,
// the mode switch with register banking, the SWI and IRQ exception entries, and the
// register file at power-on.
#include "cpu/ARM.h"

#include <cstring>
#include <utility>

#include "bus/GBAcore.h"

namespace cpu {

CpuRegisterFile Cpu;
uint32_t FlagN, FlagZ, FlagC, FlagV;
uint8_t ArmState = 1;
uint8_t IrqEnabled = 1;
uint32_t CpuMode = kModeSystem;
uint32_t NextFetchAddress;

void PackCpsr() {
  Cpsr = (static_cast<uint32_t>(FlagN != 0) << 31) | (static_cast<uint32_t>(FlagZ != 0) << 30) |
         (static_cast<uint32_t>(FlagC != 0) << 29) | (static_cast<uint32_t>(FlagV != 0) << 28) |
         (IrqEnabled ? 0 : CPSR_I) | (Cpsr & CPSR_F) | (ArmState ? 0 : CPSR_T) | (CpuMode & 0x1F);
}

void UnpackCpsr(bool check) {
  FlagN = Cpsr >> 31;
  FlagZ = (Cpsr >> 30) & 1;
  FlagC = (Cpsr >> 29) & 1;
  FlagV = (Cpsr >> 28) & 1;
  ArmState = (Cpsr & CPSR_T) ? 0 : 1;
  IrqEnabled = (Cpsr & CPSR_I) ? 0 : 1;
  if (check && IrqEnabled && (bus::RegIf & bus::RegIe) && (bus::RegIme & 1)) CutSliceForIrq();
}

bool ModeHasSpsr(uint32_t mode) {
  switch (mode) {
    case kModeFiq:
    case kModeIrq:
    case kModeSvc:
    case kModeAbt:
    case kModeUnd: return true;
    default: return false;
  }
}

namespace {

// r13, r14, SPSR bank of a mode with a three-word bank, or null.
uint32_t* ThreeWordBank(uint32_t mode) {
  switch (mode) {
    case kModeIrq: return Cpu.BankIrq;
    case kModeSvc: return Cpu.BankSvc;
    case kModeAbt: return Cpu.BankAbt;
    case kModeUnd: return Cpu.BankUnd;
    case kModeFiq: return Cpu.BankFiq;
    default: return nullptr;
  }
}

void SwapFiqRegisters() {
  for (int i = 0; i < 5; ++i) std::swap(ArmRegs[8 + i], Cpu.BankR8to12[i]);
}

}  // namespace

void SwitchCpuMode(uint32_t mode, bool copy_cpsr_to_spsr, bool check) {
  PackCpsr();
  const uint32_t old_cpsr = Cpsr;
  uint32_t old_spsr = Spsr;

  // Save the registers of the mode being left.
  if (CpuMode == kModeUser || CpuMode == kModeSystem) {
    Cpu.BankUser[0] = ArmRegs[13];
    Cpu.BankUser[1] = ArmRegs[14];
    Spsr = old_cpsr;
    old_spsr = old_cpsr;
  } else if (uint32_t* bank = ThreeWordBank(CpuMode)) {
    if (CpuMode == kModeFiq) SwapFiqRegisters();
    bank[0] = ArmRegs[13];
    bank[1] = ArmRegs[14];
    bank[2] = Spsr;
  }

  // Load the registers of the new mode.
  if (mode == kModeUser || mode == kModeSystem) {
    ArmRegs[13] = Cpu.BankUser[0];
    ArmRegs[14] = Cpu.BankUser[1];
    Cpsr = old_spsr;
  } else if (uint32_t* bank = ThreeWordBank(mode)) {
    if (mode == kModeFiq) SwapFiqRegisters();
    ArmRegs[13] = bank[0];
    ArmRegs[14] = bank[1];
    Cpsr = old_spsr;
    Spsr = copy_cpsr_to_spsr ? old_cpsr : bank[2];
  }

  CpuMode = mode;
  UnpackCpsr(check);
  PackCpsr();
}

void SwitchCpuModeCheckIrq(uint32_t mode, bool copy_cpsr_to_spsr) {
  SwitchCpuMode(mode, copy_cpsr_to_spsr, true);
}

void RestoreCpsrFromSpsr() {
  // User and System mode have no SPSR: the hardware's result is unpredictable, and switching
  // to the mode a stale Spsr names would mix register banks, so the CPSR stays as it is.
  if (ModeHasSpsr(CpuMode)) SwitchCpuModeCheckIrq(Spsr & 0x1F, false);
}

void EnterSwiException() {
  const uint32_t pc = ArmRegs[15];
  const bool arm = ArmState;
  SwitchCpuMode(kModeSvc, true, false);
  ArmRegs[14] = pc - (arm ? 4 : 2);  // the instruction after the SWI
  ArmState = 1;
  IrqEnabled = 0;
  SetArmPc(0x08);
}

void EnterIrqException() {
  const uint32_t pc = ArmRegs[15];
  const bool arm = ArmState;
  SwitchCpuMode(kModeIrq, true, false);
  ArmRegs[14] = arm ? pc : pc + 2;  // next instruction + 4, for SUBS pc, lr, #4
  ArmState = 1;
  IrqEnabled = 0;
  SetArmPc(0x18);  // the BIOS's interrupt entry leaves its read latch as it jumps out
}

void ResetCpu(BootRoute route) {
  std::memset(&Cpu, 0, sizeof Cpu);
  if (route == BootRoute::kThroughBios) {
    CpuMode = kModeSvc;
    ArmRegs[15] = 0;
    IrqEnabled = 0;
  } else {
    const bool multiboot = route == BootRoute::kMultiboot;
    CpuMode = kModeSystem;
    ArmRegs[13] = kSystemStackTop;
    ArmRegs[15] = multiboot ? kMultibootEntry : kCartridgeEntry;
    Cpu.BankIrq[0] = kIrqStackTop;
    Cpu.BankSvc[0] = kSvcStackTop;
    // The console's boot enters the cartridge with IRQs and FIQs unmasked (CPSR 0x1F): a
    // program that never clears the I bit itself still takes its interrupts.
    IrqEnabled = 1;
  }
  ArmState = 1;
  FlagN = FlagZ = FlagC = FlagV = 0;
  // PackCpsr adds mode, flags, T and I: 0xD3 through the BIOS, 0x1F for the cartridge, 0x5F
  // for a multiboot image.
  Cpsr = route == BootRoute::kCartridge ? 0 : CPSR_F;
  PackCpsr();
  NextFetchAddress = ArmRegs[15];
  ArmRegs[15] += 4;
  ResetScheduler();
}

}  // namespace cpu
