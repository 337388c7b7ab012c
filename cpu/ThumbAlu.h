// THUMB formats 1-5 (high bytes 0x00-0x47): shifts by immediate, add/subtract, the 8-bit
// immediate operations, the ALU operations, the high-register operations and BX. Included by
// cpu/ThumbDecode.cpp only, which fills ThumbDecodeTable through PickThumbAlu.
//
// Handlers are specialised so that the table index fixes everything it can: the operation of
// formats 1-3 and the destination of format 3 are template arguments; format 4 and 5 pick the
// operation from bits 7-6 with a four-way switch. Flags and shifts come from the shared
// helpers in cpu/ARM_instruction.h (one implementation for ARM and THUMB).
#pragma once

#include "cpu/ARM_instruction.h"

namespace cpu {

// --- format 1: shift by immediate ---
// 15-13 000 | 12-11 op (0 LSL, 1 LSR, 2 ASR) | 10-6 imm5 | 5-3 Rs | 2-0 Rd
// LSL #0 copies Rs and keeps C; LSR #0 and ASR #0 shift by 32.
template <uint32_t Type>
uint32_t ThumbShiftImmediate(uint32_t opcode) {
  const ShiftResult s =
      ShiftByImmediate<Type>(ArmRegs[(opcode >> 3) & 7], (opcode >> 6) & 0x1F, FlagC);
  ArmRegs[opcode & 7] = s.value;
  FlagC = s.carry;
  SetNZ(s.value);
  return ThumbBaseCycles(Type << 3);
}

// --- format 2: add/subtract ---
// 15-11 00011 | 10 I (1 = immediate) | 9 op (1 = SUB) | 8-6 Rn or imm3 | 5-3 Rs | 2-0 Rd
template <bool Immediate, bool Subtract>
uint32_t ThumbAddSub(uint32_t opcode) {
  const uint32_t field = (opcode >> 6) & 7;
  const uint32_t a = ArmRegs[(opcode >> 3) & 7];
  const uint32_t b = Immediate ? field : ArmRegs[field];
  ArmRegs[opcode & 7] = Subtract ? SubSetFlags(a, b, 1) : AddSetFlags(a, b, 0);
  return ThumbBaseCycles(0x18);
}

// --- format 3: move/compare/add/subtract immediate ---
// 15-13 001 | 12-11 op (0 MOV, 1 CMP, 2 ADD, 3 SUB) | 10-8 Rd | 7-0 imm8
template <uint32_t Op, uint32_t Rd>
uint32_t ThumbImmediate(uint32_t opcode) {
  const uint32_t imm = opcode & 0xFF;
  if constexpr (Op == 0) {
    ArmRegs[Rd] = imm;
    FlagN = 0;
    FlagZ = imm == 0;
  } else if constexpr (Op == 1) {
    SubSetFlags(ArmRegs[Rd], imm, 1);
  } else if constexpr (Op == 2) {
    ArmRegs[Rd] = AddSetFlags(ArmRegs[Rd], imm, 0);
  } else {
    ArmRegs[Rd] = SubSetFlags(ArmRegs[Rd], imm, 1);
  }
  return ThumbBaseCycles(0x20);
}

// --- format 4: ALU operations ---
// 15-10 010000 | 9-6 op | 5-3 Rs | 2-0 Rd
// op: 0 AND, 1 EOR, 2 LSL, 3 LSR, 4 ASR, 5 ADC, 6 SBC, 7 ROR, 8 TST, 9 NEG, 10 CMP, 11 CMN,
//     12 ORR, 13 MUL, 14 BIC, 15 MVN. Shifts take Rs bits 7-0 and cost one cycle more.
template <uint32_t Op>
inline uint32_t ThumbAluOp(uint32_t opcode) {
  constexpr uint32_t kBase = ThumbBaseCycles(0x40);
  uint32_t& rd = ArmRegs[opcode & 7];
  const uint32_t rs = ArmRegs[(opcode >> 3) & 7];
  if constexpr (Op == 2 || Op == 3 || Op == 4 || Op == 7) {
    constexpr uint32_t kType = Op == 2 ? kLsl : Op == 3 ? kLsr : Op == 4 ? kAsr : kRor;
    const ShiftResult s = ShiftByRegister<kType>(rd, rs & 0xFF, FlagC);
    rd = s.value;
    FlagC = s.carry;
    SetNZ(s.value);
    return kBase + 1;
  } else {
    if constexpr (Op == 0)
      SetNZ(rd &= rs);
    else if constexpr (Op == 1)
      SetNZ(rd ^= rs);
    else if constexpr (Op == 5)
      rd = AddSetFlags(rd, rs, FlagC);
    else if constexpr (Op == 6)
      rd = SubSetFlags(rd, rs, FlagC);
    else if constexpr (Op == 8)
      SetNZ(rd & rs);
    else if constexpr (Op == 9)
      rd = SubSetFlags(0, rs, 1);
    else if constexpr (Op == 10)
      SubSetFlags(rd, rs, 1);
    else if constexpr (Op == 11)
      AddSetFlags(rd, rs, 0);
    else if constexpr (Op == 12)
      SetNZ(rd |= rs);
    else if constexpr (Op == 13)
      SetNZ(rd *= rs);  // C and V kept, fixed cost
    else if constexpr (Op == 14)
      SetNZ(rd &= ~rs);
    else
      SetNZ(rd = ~rs);
    return kBase;
  }
}

// One handler per high byte 0x40-0x43; bits 7-6 complete the operation number.
template <uint32_t Hi>
uint32_t ThumbAlu(uint32_t opcode) {
  constexpr uint32_t kOp = (Hi & 3) << 2;
  switch ((opcode >> 6) & 3) {
    case 0: return ThumbAluOp<kOp>(opcode);
    case 1: return ThumbAluOp<kOp + 1>(opcode);
    case 2: return ThumbAluOp<kOp + 2>(opcode);
    default: return ThumbAluOp<kOp + 3>(opcode);
  }
}

// --- format 5: high-register operations and BX ---
// 15-10 010001 | 9-8 op (0 ADD, 1 CMP, 2 MOV, 3 BX) | 7 H1 | 6 H2 | 5-3 Rs | 2-0 Rd
// Rd = H1:Rd, Rs = H2:Rs. r15 as a source reads as the instruction's address + 4. ADD or MOV
// into r15 branches (bit 0 cleared, still THUMB) at one cycle more.
inline uint32_t ThumbHiRd(uint32_t opcode) { return (opcode & 7) | ((opcode >> 4) & 8); }
inline uint32_t ThumbHiRs(uint32_t opcode) { return (opcode >> 3) & 0xF; }

inline uint32_t ThumbWriteHiRegister(uint32_t rd, uint32_t value) {
  constexpr uint32_t kBase = ThumbBaseCycles(0x44);
  if (rd == 15) {
    LatchBiosPrefetch();
    SetThumbPc(value & ~1u);
    return kBase + 1;
  }
  ArmRegs[rd] = value;
  return kBase;
}

inline uint32_t ThumbHiAdd(uint32_t opcode) {
  if ((opcode & 0xC0) == 0) return ThumbUndefined(opcode);  // ADD lo, lo is not defined here
  const uint32_t rd = ThumbHiRd(opcode);
  return ThumbWriteHiRegister(rd, ArmRegs[rd] + ArmRegs[ThumbHiRs(opcode)]);
}

inline uint32_t ThumbHiCmp(uint32_t opcode) {
  SubSetFlags(ArmRegs[ThumbHiRd(opcode)], ArmRegs[ThumbHiRs(opcode)], 1);
  return ThumbBaseCycles(0x45);
}

inline uint32_t ThumbHiMov(uint32_t opcode) {
  return ThumbWriteHiRegister(ThumbHiRd(opcode), ArmRegs[ThumbHiRs(opcode)]);
}

// BX: bit 0 of the target selects the state. An ARM target is word-aligned, so BX r15
// continues in ARM state at (instruction + 4) with bits 0-1 cleared. H1 set is undefined.
inline uint32_t ThumbBx(uint32_t opcode) {
  if (opcode & 0x80) return ThumbUndefined(opcode);
  const uint32_t target = ArmRegs[ThumbHiRs(opcode)];
  LatchBiosPrefetch();
  if (target & 1) {
    SetThumbPc(target & ~1u);
  } else {
    ArmState = 1;
    SetArmPc(target & ~3u);
  }
  return ThumbBaseCycles(0x47);
}

// --- picker ---
template <uint32_t Hi>
constexpr InstructionHandler PickThumbAlu() {
  static_assert(Hi < 0x48);
  if constexpr (Hi < 0x18)
    return &ThumbShiftImmediate<(Hi >> 3)>;
  else if constexpr (Hi < 0x20)
    return &ThumbAddSub<(Hi & 4) != 0, (Hi & 2) != 0>;
  else if constexpr (Hi < 0x40)
    return &ThumbImmediate<(Hi >> 3) & 3, Hi & 7>;
  else if constexpr (Hi < 0x44)
    return &ThumbAlu<Hi>;
  else if constexpr (Hi == 0x44)
    return &ThumbHiAdd;
  else if constexpr (Hi == 0x45)
    return &ThumbHiCmp;
  else if constexpr (Hi == 0x46)
    return &ThumbHiMov;
  else
    return &ThumbBx;
}

}  // namespace cpu
