// ARM MUL, MLA and the multiply-long forms UMULL, UMLAL, SMULL, SMLAL, with and without S.
// Included by cpu/ArmDecode.cpp only; PickArmMultiply fills the 1001 indexes of rows 00-03
// and 08-0F. Every form costs a fixed 4 cycles.
#pragma once

#include "cpu/ARM_instruction.h"

namespace cpu {

// --- instruction layout ---
//  31-28  27-23  22  21  20  19-16  15-12  11-8  7-4   3-0
//  cond   00000   0   A   S   Rd     Rn     Rs   1001  Rm     MUL (A = 0), MLA (A = 1)
//  cond   00001   U   A   S   RdHi   RdLo   Rs   1001  Rm     UMULL, UMLAL (U = 0), SMULL, SMLAL
//
// Flags with S: N and Z from the result (all 64 bits of a long one); C and V are kept.

template <bool Accumulate, bool S>
uint32_t ArmMultiply(uint32_t opcode) {
  uint32_t r = ArmRegs[opcode & 0xF] * ArmRegs[(opcode >> 8) & 0xF];
  if constexpr (Accumulate) r += ArmRegs[(opcode >> 12) & 0xF];
  ArmRegs[(opcode >> 16) & 0xF] = r;  // r15 is written like any register, without a refill
  if constexpr (S) SetNZ(r);
  return 4;
}

template <bool Signed, bool Accumulate, bool S>
uint32_t ArmMultiplyLong(uint32_t opcode) {
  const uint32_t rd_lo = (opcode >> 12) & 0xF, rd_hi = (opcode >> 16) & 0xF;
  const uint32_t rm = ArmRegs[opcode & 0xF], rs = ArmRegs[(opcode >> 8) & 0xF];
  uint64_t r;
  if constexpr (Signed) {
    r = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(rm)) *
                              static_cast<int32_t>(rs));
  } else {
    r = static_cast<uint64_t>(rm) * rs;
  }
  if constexpr (Accumulate) r += (static_cast<uint64_t>(ArmRegs[rd_hi]) << 32) | ArmRegs[rd_lo];
  // RdLo first, so that RdHi = RdLo ends up holding the high half.
  ArmRegs[rd_lo] = static_cast<uint32_t>(r);
  ArmRegs[rd_hi] = static_cast<uint32_t>(r >> 32);
  if constexpr (S) {
    FlagN = static_cast<uint32_t>(r >> 63);
    FlagZ = r == 0;
  }
  return 4;
}

// Handler for decode index Index (bits 7-4 = 1001).
//   row = bits 27-20: bit 23 (row 0x08) long, bit 22 (0x04) signed, bit 21 (0x02) accumulate,
//   bit 20 (0x01) S
template <uint32_t Index>
constexpr InstructionHandler PickArmMultiply() {
  constexpr uint32_t row = Index >> 4;
  static_assert((Index & 0xF) == 0x9 && (row <= 0x03 || (row >= 0x08 && row <= 0x0F)),
                "not a multiply index");
  constexpr bool accumulate = row & 2, s = row & 1;
  if constexpr (row & 8)
    return &ArmMultiplyLong<(row & 4) != 0, accumulate, s>;
  else
    return &ArmMultiply<accumulate, s>;
}

}  // namespace cpu
