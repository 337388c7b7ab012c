// The ARM decode table: 4096 handlers indexed by instruction bits 27-20 and 7-4, built at
// compile time from the picker of cpu/ArmDecode.h; and the ARM undefined exit.
#include "cpu/ArmDecode.h"

#include <utility>

namespace cpu {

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
