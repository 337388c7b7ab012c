// Internal to cpu/: the ARM decode classification and the handler picker behind
// ArmDecodeTable, shared by the table (cpu/ArmDecode.cpp) and the run loop (cpu/Run.cpp), which
// reaches the same handlers inlined. Each family picks the handler specialised for its index,
// so no handler decodes a field the index already fixes.
#pragma once

#include "cpu/ARM_instruction.h"
#include "cpu/ArmBlockTransfer.h"
#include "cpu/ArmBranch.h"
#include "cpu/ArmDataProcessing.h"
#include "cpu/ArmHalfwordTransfer.h"
#include "cpu/ArmMultiply.h"
#include "cpu/ArmPsrTransfer.h"
#include "cpu/ArmSingleTransfer.h"

namespace cpu {

enum class ArmFamily {
  kDataProcessing,    // rows 00-3F not claimed below (register, shifted register, immediate)
  kMultiply,          // MUL, MLA, UMULL ... SMLAL
  kPsrTransfer,       // MRS, MSR, SWP, SWPB, BX
  kHalfwordTransfer,  // STRH, LDRH, LDRSB, LDRSH
  kSingleTransfer,    // LDR, STR, LDRB, STRB
  kBlockTransfer,     // LDM, STM
  kBranch,            // B
  kBranchLink,        // BL
  kSwi,
  kUndefined,
};

// index = (bits 27-20) << 4 | bits 7-4
//   row = bits 27-20, low = bits 7-4
constexpr ArmFamily ClassifyArm(uint32_t index) {
  const uint32_t row = index >> 4, low = index & 0xF;
  if (row < 0x20) {
    if (low == 0x9) {
      if (row <= 0x03 || (row >= 0x08 && row <= 0x0F)) return ArmFamily::kMultiply;
      if (row == 0x10 || row == 0x14) return ArmFamily::kPsrTransfer;  // SWP, SWPB
      return ArmFamily::kUndefined;
    }
    if (low == 0xB) return ArmFamily::kHalfwordTransfer;
    if (low == 0xD || low == 0xF) {
      return (row & 1) ? ArmFamily::kHalfwordTransfer : ArmFamily::kUndefined;  // no signed stores
    }
    if (row == 0x10 || row == 0x12 || row == 0x14 || row == 0x16) {  // TST ... CMN without S
      if (index == 0x100 || index == 0x140 || index == 0x120 || index == 0x160 || index == 0x121) {
        return ArmFamily::kPsrTransfer;
      }
      return ArmFamily::kUndefined;
    }
    return ArmFamily::kDataProcessing;  // low 0-8, A, C, E
  }
  if (row < 0x40) {
    if (row == 0x30 || row == 0x34) return ArmFamily::kUndefined;
    if (row == 0x32 || row == 0x36) return ArmFamily::kPsrTransfer;  // MSR immediate
    return ArmFamily::kDataProcessing;
  }
  if (row < 0x60) return ArmFamily::kSingleTransfer;
  if (row < 0x80) return (low & 1) ? ArmFamily::kUndefined : ArmFamily::kSingleTransfer;
  if (row < 0xA0) return ArmFamily::kBlockTransfer;
  if (row < 0xB0) return ArmFamily::kBranch;
  if (row < 0xC0) return ArmFamily::kBranchLink;
  if (row < 0xF0) return ArmFamily::kUndefined;  // coprocessor instructions
  return ArmFamily::kSwi;
}

constexpr uint32_t CountUndefinedArm() {
  uint32_t n = 0;
  for (uint32_t i = 0; i < 4096; ++i) n += ClassifyArm(i) == ArmFamily::kUndefined;
  return n;
}
static_assert(CountUndefinedArm() == 1149);

template <uint32_t I>
constexpr InstructionHandler PickArm() {
  constexpr ArmFamily family = ClassifyArm(I);
  if constexpr (family == ArmFamily::kDataProcessing)
    return PickArmDataProcessing<I>();
  else if constexpr (family == ArmFamily::kMultiply)
    return PickArmMultiply<I>();
  else if constexpr (family == ArmFamily::kPsrTransfer)
    return PickArmPsrTransfer<I>();
  else if constexpr (family == ArmFamily::kHalfwordTransfer)
    return PickArmHalfwordTransfer<I>();
  else if constexpr (family == ArmFamily::kSingleTransfer)
    return PickArmSingleTransfer<I>();
  else if constexpr (family == ArmFamily::kBlockTransfer)
    return PickArmBlockTransfer<I>();
  else if constexpr (family == ArmFamily::kBranch)
    return &ArmBranch<false>;
  else if constexpr (family == ArmFamily::kBranchLink)
    return &ArmBranch<true>;
  else if constexpr (family == ArmFamily::kSwi)
    return &ArmSwi;
  else
    return &ArmUndefined;
}

// The decode index with the bits cleared that the family's picker does not read: indexes with
// the same key have the same handler (the run loop has one case per key; it checks the rule
// against ArmDecodeTable when it fills its jump targets). The undefined exit has key 4096.
constexpr uint32_t kArmKeys = 4097;
constexpr uint32_t ArmHandlerKey(uint32_t index) {
  const uint32_t row = index >> 4, low = index & 0xF;
  switch (ClassifyArm(index)) {
    case ArmFamily::kDataProcessing:  // the immediate forms ignore bits 7-4, the
                                      // immediate-shift forms bit 7
      if (row & 0x20) return row << 4;
      return row << 4 | ((low & 1) ? low : low & 6);
    case ArmFamily::kHalfwordTransfer:  // post-indexed: W ignored
      return (row & 0x10) ? index : index & ~0x20u;
    case ArmFamily::kSingleTransfer: {  // W ignored when post-indexed; bits 7-4 are the shift
      const uint32_t key_row = (row & 0x10) ? row : row & ~0x02u;
      return key_row << 4 | ((row & 0x20) ? low & 6 : 0);
    }
    case ArmFamily::kBlockTransfer: return row << 4;  // bits 7-4 are part of the list
    case ArmFamily::kBranch: return 0xA00;
    case ArmFamily::kBranchLink: return 0xB00;
    case ArmFamily::kSwi: return 0xF00;
    case ArmFamily::kUndefined: return 4096;
    case ArmFamily::kPsrTransfer:  // MSR immediate ignores bits 7-4 (the rotation)
      return (row == 0x32 || row == 0x36) ? row << 4 : index;
    default: return index;  // multiply: one index each
  }
}

// What the run loop must keep in memory around the handler of decode index `index`
// (LoopSync, cpu/ARM_instruction.h).
constexpr LoopSync ArmLoopSync(uint32_t index) {
  const uint32_t row = index >> 4;
  switch (ClassifyArm(index)) {
    case ArmFamily::kDataProcessing:
      // With S (and for TST ... CMN) Rd = r15 restores the CPSR from the SPSR: a mode switch.
      return (row & 1) ? LoopSync::kRegistersUnlessRdPc : LoopSync::kRegisters;
    case ArmFamily::kBranch:
    case ArmFamily::kBranchLink: return LoopSync::kRegisters;
    case ArmFamily::kMultiply:          // Rd = r15 is a plain register write
    case ArmFamily::kHalfwordTransfer:  // the bus
    case ArmFamily::kSingleTransfer: return LoopSync::kMachine;
    case ArmFamily::kBlockTransfer:
      // LDM with S and r15 listed restores the CPSR; the other forms only use the bus.
      return (row & 0x05) == 0x05 ? LoopSync::kMachineAndState : LoopSync::kMachine;
    case ArmFamily::kPsrTransfer:
      // MRS and SWP write r15 as a plain register; MSR and BX change the mode or the state.
      return (index == 0x100 || index == 0x140 || index == 0x109 || index == 0x149)
                 ? LoopSync::kMachine
                 : LoopSync::kMachineAndState;
    default: return LoopSync::kMachineAndState;  // SWI, undefined
  }
}

}  // namespace cpu
