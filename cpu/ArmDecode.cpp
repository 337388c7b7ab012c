// The ARM decode table: 4096 handlers indexed by instruction bits 27-20 and 7-4, built at
// compile time. Each family picks the handler specialised for its index, so no handler
// decodes a field the index already fixes.
#include <utility>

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

template <size_t... I>
constexpr std::array<InstructionHandler, sizeof...(I)> MakeArmDecodeTable(
    std::index_sequence<I...>) {
  return {PickArm<static_cast<uint32_t>(I)>()...};
}

constinit const std::array<InstructionHandler, 4096> ArmDecodeTable =
    MakeArmDecodeTable(std::make_index_sequence<4096>());

bool UndefinedExitTaken;

uint32_t ArmUndefined(uint32_t) {
  ArmRegs[15] -= 4;
  NextFetchAddress -= 4;
  UndefinedExitTaken = true;
  SliceCountdown = 0;
  return 0;
}

}  // namespace cpu
