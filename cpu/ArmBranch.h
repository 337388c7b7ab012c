// ARM B, BL and SWI (decode rows A0-FF). Included by cpu/ArmDecode.cpp only.
#pragma once

#include "bios/Bios.h"
#include "cpu/ARM_instruction.h"

namespace cpu {

// cond 101 L offset24: target = r15 (instruction + 8) + sign-extended offset x 4.
template <bool Link>
uint32_t ArmBranch(uint32_t opcode) {
  const int32_t offset = static_cast<int32_t>(opcode << 8) >> 6;
  const uint32_t target = ArmRegs[15] + static_cast<uint32_t>(offset);
  if constexpr (Link) ArmRegs[14] = ArmRegs[15] - 4;  // the instruction after the BL
  SetArmPc(target);
  return 3;
}

// cond 1111 comment24: the whole comment goes to the dispatcher, which takes the call number
// from bits 23-16 when the field is above 0xFFFF.
inline uint32_t ArmSwi(uint32_t opcode) {
  bios::DispatchSwi(opcode & 0xFFFFFF);
  return 3;
}

}  // namespace cpu
