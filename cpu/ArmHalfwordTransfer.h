// ARM STRH, LDRH, LDRSB, LDRSH. Included by cpu/ArmDecode.cpp only.
#pragma once

#include "cpu/ARM_instruction.h"

namespace cpu {

// Handler for decode index Index. Not built yet: the family routes to the undefined exit.
template <uint32_t Index>
constexpr InstructionHandler PickArmHalfwordTransfer() {
  return &ArmUndefined;
}

}  // namespace cpu
