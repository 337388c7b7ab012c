// The THUMB decode table: 256 handlers indexed by the instruction's high byte, built at
// compile time from the picker of cpu/ThumbDecode.h; and the THUMB undefined exit.
#include "cpu/ThumbDecode.h"

#include <utility>

namespace cpu {

template <size_t... I>
constexpr std::array<InstructionHandler, sizeof...(I)> MakeThumbDecodeTable(
    std::index_sequence<I...>) {
  return {PickThumb<static_cast<uint32_t>(I)>()...};
}

constinit const std::array<InstructionHandler, 256> ThumbDecodeTable =
    MakeThumbDecodeTable(std::make_index_sequence<256>());

uint32_t ThumbUndefined(uint32_t) {
  ArmRegs[15] -= 2;
  NextFetchAddress -= 2;
  UndefinedExitTaken = true;
  SliceCountdown = 0;
  return 0;
}

}  // namespace cpu
