// The THUMB decode table: 256 handlers indexed by the instruction's high byte, built at
// compile time. Each handler folds its base cycles (ThumbBaseCycles) in as a constant.
#include <utility>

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
