// ARM STRH, LDRH, LDRSB, LDRSH (decode rows 00-1F with bits 7-4 = 1011, 1101, 1111).
// Included by cpu/ArmDecode.cpp only; PickArmHalfwordTransfer gives each addressing form and
// type its own handler (48 in all). Signed stores are classified undefined by the decoder.
#pragma once

#include "bus/GBAcore.h"
#include "cpu/ARM_instruction.h"

namespace cpu {

// --- instruction layout ---
//  31-28 27-25 24 23 22 21 20 19-16 15-12 11-8  7 6 5 4  3-0
//  cond   000  P  U  I  W  L   Rn    Rd   hi4   1 S H 1  lo4
//
// I = 1: offset = hi4 << 4 | lo4 (0-255); I = 0: offset = Rm (lo4), unshifted.
// S H: 0 1 halfword (STRH, LDRH), 1 0 signed byte (LDRSB), 1 1 signed halfword (LDRSH).
// P = 1 pre-indexed (W = 1 writes the address back), P = 0 post-indexed (always writes back).
// r15 reads as the instruction's address + 8 as Rn and Rm; a stored r15 is the address + 12.

// Bits 7-4 of the three transfer types.
constexpr uint32_t kHalfwordUnsigned = 0xB;
constexpr uint32_t kHalfwordSignedByte = 0xD;
constexpr uint32_t kHalfwordSigned = 0xF;

template <bool Pre, bool Up, bool Immediate, bool WriteBack, bool Load, uint32_t Type>
uint32_t ArmHalfwordTransfer(uint32_t opcode) {
  constexpr bool kWritesBack = !Pre || WriteBack;
  const uint32_t rn = (opcode >> 16) & 0xF;
  const uint32_t rd = (opcode >> 12) & 0xF;
  const uint32_t offset =
      Immediate ? ((opcode >> 4) & 0xF0) | (opcode & 0xF) : ArmRegs[opcode & 0xF];
  const uint32_t base = ArmRegs[rn];
  const uint32_t moved = Up ? base + offset : base - offset;
  const uint32_t address = Pre ? moved : base;  // passed on odd or even

  if constexpr (!Load) {
    static_assert(Type == kHalfwordUnsigned, "signed stores are undefined");
    // Rd is read before the write-back, so Rd = Rn stores the old base.
    const uint32_t value = rd == 15 ? ArmRegs[15] + 4 : ArmRegs[rd];
    if constexpr (kWritesBack) ArmRegs[rn] = moved;
    CpuWrite16(address, value & 0xFFFF);
    return 4;
  } else {
    uint32_t value;
    if constexpr (Type == kHalfwordUnsigned) {
      // At an odd address the bus returns the halfword rotated right by 8 within 32 bits.
      value = CpuRead16(address);
    } else if constexpr (Type == kHalfwordSignedByte) {
      value = static_cast<uint32_t>(static_cast<int8_t>(CpuRead8(address)));
    } else {
      // At an odd address the rotated read has the addressed byte in bits 7-0: the ARM7TDMI
      // then loads that byte sign-extended.
      const uint32_t half = CpuRead16(address) & 0xFFFF;
      value = (address & 1) ? static_cast<uint32_t>(static_cast<int8_t>(half))
                            : static_cast<uint32_t>(static_cast<int16_t>(half));
    }
    if constexpr (kWritesBack) ArmRegs[rn] = moved;
    // The loaded value wins over the write-back when Rd = Rn. A load into r15 is a plain
    // register write: the next fetch continues from NextFetchAddress.
    ArmRegs[rd] = value;
    return 3;
  }
}

// index = (bits 27-20) << 4 | bits 7-4:  8 P | 7 U | 6 I | 5 W | 4 L | 3-0 type
// The post-indexed forms share one handler for W = 0 and W = 1.
template <uint32_t Index>
constexpr InstructionHandler PickArmHalfwordTransfer() {
  constexpr bool kPre = (Index >> 8) & 1;
  constexpr bool kUp = (Index >> 7) & 1;
  constexpr bool kImmediate = (Index >> 6) & 1;
  constexpr bool kWriteBack = kPre && ((Index >> 5) & 1);
  constexpr bool kLoad = (Index >> 4) & 1;
  return &ArmHalfwordTransfer<kPre, kUp, kImmediate, kWriteBack, kLoad, Index & 0xF>;
}

}  // namespace cpu
