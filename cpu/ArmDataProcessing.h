// ARM data processing: AND ... MVN with the barrel shifter, one handler per operation, S bit
// and operand form. Included by cpu/ArmDecode.cpp only; PickArmDataProcessing fills the decode
// rows 00-3F that the classifier gives to this family.
#pragma once

#include "cpu/ARM_instruction.h"

namespace cpu {

// --- instruction layout ---
//  31-28 27-26 25  24-21  20  19-16 15-12 11-0
//  cond   00   I  opcode  S    Rn    Rd   operand 2
//
// operand 2:  I = 1   rotate(11-8) imm8(7-0)             imm8 ROR 2 x rotate
//             I = 0   amount(11-7) type(6-5) 0 Rm(3-0)   Rm shifted by an immediate
//             I = 0   Rs(11-8) 0 type(6-5) 1 Rm(3-0)     Rm shifted by bits 7-0 of Rs

// ORDER: the opcode field.
enum DataProcessingOp : uint32_t {
  kOpAnd,
  kOpEor,
  kOpSub,
  kOpRsb,
  kOpAdd,
  kOpAdc,
  kOpSbc,
  kOpRsc,
  kOpTst,
  kOpTeq,
  kOpCmp,
  kOpCmn,
  kOpOrr,
  kOpMov,
  kOpBic,
  kOpMvn
};

// Operand forms: 0-3 register shifted by an immediate (ShiftType), 4-7 register shifted by a
// register (4 + ShiftType), 8 rotated immediate.
constexpr uint32_t kFormRegisterShift = 4;
constexpr uint32_t kFormImmediate = 8;

constexpr bool DataProcessingWritesRd(uint32_t op) { return op < kOpTst || op > kOpCmn; }

template <uint32_t Op>
constexpr uint32_t LogicalResult(uint32_t rn, uint32_t op2) {
  switch (Op) {
    case kOpAnd:
    case kOpTst: return rn & op2;
    case kOpEor:
    case kOpTeq: return rn ^ op2;
    case kOpOrr: return rn | op2;
    case kOpMov: return op2;
    case kOpBic: return rn & ~op2;
    default: return ~op2;  // MVN
  }
}

// The operation on Rn and operand 2, with the flags of its class when SetFlags. Logical
// operations take C from the shifter and keep V; the others take C and V from the adder.
template <uint32_t Op, bool SetFlags>
inline uint32_t DataProcessingResult(uint32_t rn, uint32_t op2, uint32_t shifter_carry) {
  if constexpr (Op == kOpSub || Op == kOpCmp) {
    return SetFlags ? SubSetFlags(rn, op2, 1) : rn - op2;
  } else if constexpr (Op == kOpRsb) {
    return SetFlags ? SubSetFlags(op2, rn, 1) : op2 - rn;
  } else if constexpr (Op == kOpAdd || Op == kOpCmn) {
    return SetFlags ? AddSetFlags(rn, op2, 0) : rn + op2;
  } else if constexpr (Op == kOpAdc) {
    return SetFlags ? AddSetFlags(rn, op2, FlagC) : rn + op2 + FlagC;
  } else if constexpr (Op == kOpSbc) {
    return SetFlags ? SubSetFlags(rn, op2, FlagC) : rn - op2 - (1 - FlagC);
  } else if constexpr (Op == kOpRsc) {
    return SetFlags ? SubSetFlags(op2, rn, FlagC) : op2 - rn - (1 - FlagC);
  } else {
    const uint32_t r = LogicalResult<Op>(rn, op2);
    if constexpr (SetFlags) {
      SetNZ(r);
      FlagC = shifter_carry;
    }
    return r;
  }
}

// A register read as Rn or Rm of the register-shift forms: the shift amount is read in an
// extra cycle, by which time the program counter has moved on, so r15 reads as + 12.
inline uint32_t ReadRegisterShiftOperand(uint32_t index) {
  return ArmRegs[index] + (static_cast<uint32_t>(index == 15) << 2);
}

// Rd = r15 with S: the CPSR comes back from the SPSR and the refill follows the state it gives.
// Out of line and tail-called, so that the common path of the handlers saves no registers.
[[gnu::noinline]] inline uint32_t WritePcRestoringCpsr(uint32_t target, uint32_t cycles) {
  LatchBiosPrefetch();
  RestoreCpsrFromSpsr();
  if (ArmState)
    SetArmPc(target & ~3u);
  else
    SetThumbPc(target & ~1u);
  return cycles;
}

template <uint32_t Op, bool S, uint32_t Form>
uint32_t ArmDataProcessing(uint32_t opcode) {
  constexpr bool kUsesRn = Op != kOpMov && Op != kOpMvn;
  uint32_t cycles = 1;
  uint32_t rn = 0;
  ShiftResult op2;
  if constexpr (Form == kFormImmediate) {
    op2 = RotatedImmediate(opcode, FlagC);
    if constexpr (kUsesRn) rn = ArmRegs[(opcode >> 16) & 0xF];
  } else if constexpr (Form < kFormRegisterShift) {
    op2 = ShiftByImmediate<Form>(ArmRegs[opcode & 0xF], (opcode >> 7) & 0x1F, FlagC);
    if constexpr (kUsesRn) rn = ArmRegs[(opcode >> 16) & 0xF];
  } else {
    cycles = 2;
    const uint32_t amount = ArmRegs[(opcode >> 8) & 0xF] & 0xFF;  // r15 as Rs: + 8
    op2 = ShiftByRegister<Form - kFormRegisterShift>(ReadRegisterShiftOperand(opcode & 0xF), amount,
                                                     FlagC);
    if constexpr (kUsesRn) rn = ReadRegisterShiftOperand((opcode >> 16) & 0xF);
  }
  const uint32_t rd = (opcode >> 12) & 0xF;

  if constexpr (!DataProcessingWritesRd(Op)) {
    // TST, TEQ, CMP, CMN: flags only (the decode gives these indexes only with S).
    DataProcessingResult<Op, true>(rn, op2.value, op2.carry);
    if (rd == 15) [[unlikely]] {
      // The old 26-bit "P" form: the CPSR comes back from the SPSR where there is one, and
      // execution goes on with the next instruction (the program counter is not written).
      RestoreCpsrFromSpsr();
      return cycles + 1;
    }
    return cycles;
  } else {
    if (rd == 15) [[unlikely]] {
      // A write of the program counter: no flags from the result.
      const uint32_t target = DataProcessingResult<Op, false>(rn, op2.value, op2.carry);
      if constexpr (S) return WritePcRestoringCpsr(target, cycles + 1);
      LatchBiosPrefetch();
      SetArmPc(target & ~3u);
      return cycles;
    }
    ArmRegs[rd] = DataProcessingResult<Op, S>(rn, op2.value, op2.carry);
    return cycles;
  }
}

// Handler for decode index Index = (bits 27-20) << 4 | bits 7-4.
//   row = bits 27-20: bit 25 (row 0x20) = I, bits 24-21 = opcode, bit 20 = S
//   low = bits 7-4:   bit 4 = register-specified shift, bits 6-5 = shift type, bit 7 = low
//                     bit of an immediate amount
template <uint32_t Index>
constexpr InstructionHandler PickArmDataProcessing() {
  constexpr uint32_t row = Index >> 4, low = Index & 0xF;
  constexpr uint32_t op = (row >> 1) & 0xF;
  constexpr bool s = row & 1;
  constexpr uint32_t form = (row & 0x20) ? kFormImmediate
                            : (low & 1)  ? kFormRegisterShift + ((low >> 1) & 3)
                                         : (low >> 1) & 3;
  static_assert(DataProcessingWritesRd(op) || s, "TST ... CMN without S are not data processing");
  static_assert(form == kFormImmediate || !(low & 1) || !(low & 8),
                "bits 7 and 4 both set are not data processing");
  return &ArmDataProcessing<op, s, form>;
}

}  // namespace cpu
