// Internal to cpu/: the THUMB handler picker behind ThumbDecodeTable, shared by the table
// (cpu/ThumbDecode.cpp) and the run loop (cpu/Run.cpp), which reaches the same handlers
// inlined. Each handler folds its base cycles (ThumbBaseCycles) in as a constant.
#pragma once

#include "cpu/ARM_instruction.h"
#include "cpu/ThumbAlu.h"
#include "cpu/ThumbTransfer.h"

namespace cpu {

constexpr bool IsThumbUndefined(uint32_t hi) {
  return (hi >= 0xB1 && hi <= 0xB3) || (hi >= 0xB6 && hi <= 0xBB) || hi == 0xBE || hi == 0xBF ||
         hi == 0xDE;
}

template <uint32_t Hi>
constexpr InstructionHandler PickThumb() {
  if constexpr (IsThumbUndefined(Hi))
    return &ThumbUndefined;
  else if constexpr (Hi < 0x48)
    return PickThumbAlu<Hi>();
  else
    return PickThumbTransfer<Hi>();
}

// The high byte with the bits cleared that the picker does not read: high bytes with the same
// key have the same handler (checked as in ArmHandlerKey). The undefined exit has key 256.
constexpr uint32_t kThumbKeys = 257;
constexpr uint32_t ThumbHandlerKey(uint32_t hi) {
  if (IsThumbUndefined(hi)) return 256;
  if (hi < 0x18) return hi & 0xF8;                // shift type
  if (hi < 0x20) return hi & 0xFE;                // ADD, SUB register or immediate
  if (hi >= 0x50 && hi < 0x60) return hi & 0xFE;  // register-offset operation
  if (hi >= 0x60 && hi < 0x90) return hi & 0xF8;  // immediate-offset operation
  if (hi >= 0xE0 && hi < 0xF0) return 0xE0;       // B
  if (hi >= 0xF0) return hi & 0xF8;               // BL halves
  return hi;  // register fields in bits 10-8, conditions, one-byte forms
}

// What the run loop must keep in memory around the handler of high byte `hi` (LoopSync,
// cpu/ARM_instruction.h). The PC- and SP-relative word loads read through the region table,
// not the bus, and so touch registers only.
constexpr LoopSync ThumbLoopSync(uint32_t hi) {
  if (IsThumbUndefined(hi)) return LoopSync::kMachineAndState;
  if (hi == 0x44 || hi == 0x47) return LoopSync::kMachineAndState;  // undefined forms; BX
  if (hi < 0x50) return LoopSync::kRegisters;                       // formats 1-5, PC-relative load
  if (hi < 0x98) return LoopSync::kMachine;           // register and immediate offsets, STR SP
  if (hi < 0xB4) return LoopSync::kRegisters;         // LDR SP-relative, ADD to PC/SP, ADD SP
  if (hi < 0xD0) return LoopSync::kMachine;           // PUSH, POP, STMIA, LDMIA
  if (hi == 0xDF) return LoopSync::kMachineAndState;  // SWI
  if (hi < 0xF8) return LoopSync::kRegisters;         // branches, BL first half
  return LoopSync::kMachine;                          // BL second half: reads NextFetchAddress
}

}  // namespace cpu
