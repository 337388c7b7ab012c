// ARM data processing (AND ... MVN with the barrel shifter). Included by cpu/ArmDecode.cpp only.
#pragma once

#include "cpu/ARM_instruction.h"

namespace cpu {

// Handler for decode index Index. Not built yet: the family routes to the undefined exit.
template <uint32_t Index>
constexpr InstructionHandler PickArmDataProcessing() {
  return &ArmUndefined;
}

}  // namespace cpu
