// THUMB formats 6-19: loads and stores, push/pop, block transfers, branches and SWI. Included by cpu/ThumbDecode.cpp only.
#pragma once

#include "cpu/ARM_instruction.h"

namespace cpu {

// Handler for high byte Hi. Not built yet: the format routes to the undefined exit.
template <uint32_t Hi>
constexpr InstructionHandler PickThumbTransfer() {
  return &ThumbUndefined;
}

}  // namespace cpu
