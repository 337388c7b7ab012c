// ARM MRS, MSR (register and immediate), SWP, SWPB and BX: the instructions in the
// data-processing encodings that are not data processing. Included by cpu/ArmDecode.cpp only;
// PickArmPsrTransfer fills 0x100, 0x120, 0x121, 0x140, 0x160, 0x109, 0x149 and rows 32, 36.
#pragma once

#include "cpu/ARM_instruction.h"

namespace cpu {

// --- instruction layout ---
//  31-28 27-23 22 21-20 19-16 15-12 11-8 7-4  3-0
//  cond  00010  P  00   ----   Rd   ---- 0000 ----   MRS Rd, CPSR (P = 0) / SPSR (P = 1)
//  cond  00010  P  10   mask  ----  ---- 0000  Rm    MSR CPSR/SPSR_fields, Rm
//  cond  00110  P  10   mask  ----  rotate imm8      MSR CPSR/SPSR_fields, #imm8 ROR 2 x rotate
//  cond  00010  B  00    Rn    Rd   ---- 1001  Rm    SWP (B = 0), SWPB (B = 1)
//  cond  00010  0  10   ----  ----  ---- 0001  Rm    BX Rm
// Fields marked ---- must be all ones or all zeros on the ARM7TDMI and are not tested.

// MSR field mask (bits 19-16): which bytes of the status word the operand replaces.
constexpr uint32_t MSR_FIELD_C = 1 << 16;  // bits 7-0: mode, T, F, I
constexpr uint32_t MSR_FIELD_X = 1 << 17;  // bits 15-8
constexpr uint32_t MSR_FIELD_S = 1 << 18;  // bits 23-16
constexpr uint32_t MSR_FIELD_F = 1 << 19;  // bits 31-24: N, Z, C, V

// The byte mask of a field mask; the flags byte only when `flags_only`.
inline uint32_t MsrByteMask(uint32_t opcode, bool flags_only) {
  uint32_t mask = (opcode & MSR_FIELD_F) ? 0xFF000000u : 0;
  if (!flags_only) {
    if (opcode & MSR_FIELD_C) mask |= 0x000000FFu;
    if (opcode & MSR_FIELD_X) mask |= 0x0000FF00u;
    if (opcode & MSR_FIELD_S) mask |= 0x00FF0000u;
  }
  return mask;
}

template <bool FromSpsr>
uint32_t ArmMrs(uint32_t opcode) {
  uint32_t value;
  if constexpr (FromSpsr) {
    value = Spsr;  // user and system mode read the word left there
  } else {
    PackCpsr();
    value = Cpsr;
  }
  ArmRegs[(opcode >> 12) & 0xF] = value;
  return 1;
}

template <bool ToSpsr, bool Immediate>
uint32_t ArmMsr(uint32_t opcode) {
  uint32_t operand;
  if constexpr (Immediate) {
    operand = RotateRight(opcode & 0xFF, ((opcode >> 8) & 0xF) * 2);  // no shifter carry
  } else {
    operand = ArmRegs[opcode & 0xF];
  }
  if constexpr (ToSpsr) {
    // Only the modes with an SPSR of their own write it; in user and system mode nothing.
    if (CpuMode > kModeUser && CpuMode < kModeSystem) {
      const uint32_t mask = MsrByteMask(opcode, false);
      Spsr = (Spsr & ~mask) | (operand & mask);
    }
  } else {
    // User mode may write the flags only. The mode switch runs also when the mode field does
    // not change; then the same bank is saved and loaded again. A changed T bit takes effect
    // at the next fetch, from NextFetchAddress, without a refill.
    PackCpsr();
    const uint32_t mask = MsrByteMask(opcode, CpuMode <= kModeUser);
    const uint32_t value = (Cpsr & ~mask) | (operand & mask);
    SwitchCpuModeCheckIrq(value & 0x1F, false);
    Cpsr = value;
    UnpackCpsr(true);
  }
  return 1;
}

// The loaded value is read before the store, and the address and the stored value before Rd
// is written, so Rd may equal Rm or Rn. A misaligned word address comes back rotated.
template <bool Byte>
uint32_t ArmSwap(uint32_t opcode) {
  const uint32_t address = ArmRegs[(opcode >> 16) & 0xF];
  const uint32_t value = ArmRegs[opcode & 0xF];
  uint32_t loaded;
  if constexpr (Byte) {
    loaded = CpuRead8(address);
    CpuWrite8(address, value & 0xFF);
  } else {
    loaded = CpuRead32(address);
    CpuWrite32(address, value);
  }
  ArmRegs[(opcode >> 12) & 0xF] = loaded;  // r15 is written like any register, without a refill
  return 1;
}

// Bit 0 of Rm chooses the state: set THUMB at Rm AND NOT 1, clear ARM at Rm AND NOT 3.
inline uint32_t ArmBx(uint32_t opcode) {
  const uint32_t target = ArmRegs[opcode & 0xF];
  LatchBiosPrefetch();
  if (target & 1) {
    ArmState = 0;
    SetThumbPc(target & ~1u);
  } else {
    SetArmPc(target & ~3u);
  }
  return 3;
}

// Handler for decode index Index = (bits 27-20) << 4 | bits 7-4.
template <uint32_t Index>
constexpr InstructionHandler PickArmPsrTransfer() {
  constexpr uint32_t row = Index >> 4;
  if constexpr (Index == 0x100 || Index == 0x140) {
    return &ArmMrs<Index == 0x140>;
  } else if constexpr (Index == 0x120 || Index == 0x160) {
    return &ArmMsr<Index == 0x160, false>;
  } else if constexpr (row == 0x32 || row == 0x36) {
    return &ArmMsr<row == 0x36, true>;
  } else if constexpr (Index == 0x109 || Index == 0x149) {
    return &ArmSwap<Index == 0x149>;
  } else {
    static_assert(Index == 0x121, "not a status-transfer, swap or BX index");
    return &ArmBx;
  }
}

}  // namespace cpu
