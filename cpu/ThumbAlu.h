// THUMB formats 1-5: shifts, add/subtract, immediates, ALU operations, high registers and BX. Included by cpu/ThumbDecode.cpp only.
#pragma once

#include "cpu/ARM_instruction.h"

namespace cpu {

// Handler for high byte Hi. Not built yet: the format routes to the undefined exit.
template <uint32_t Hi>
constexpr InstructionHandler PickThumbAlu() {
  return &ThumbUndefined;
}

}  // namespace cpu
