// ARM LDR, STR, LDRB, STRB with an immediate or a shifted register offset (decode rows 40-7F).
// Included by cpu/ArmDecode.cpp only; PickArmSingleTransfer gives every addressing combination
// its own handler, so only Rd = r15 is tested while an instruction runs.
#pragma once

#include "bus/GBAcore.h"
#include "cpu/ARM_instruction.h"

namespace cpu {

// --- instruction layout ---
//  31-28 27-26 25 24 23 22 21 20 19-16 15-12 11-0
//  cond   01   I  P  U  B  W  L   Rn    Rd   offset
//
// offset:  I = 0   imm12                               unsigned byte offset
//          I = 1   amount(11-7) type(6-5) 0 Rm(3-0)    Rm shifted by an immediate; the C flag
//                                                      is read (RRX), never written
// P = 1 pre-indexed (W = 1 writes the address back), P = 0 post-indexed (always writes back;
// W = 1 is the T form, which accesses memory as the plain form does).
// r15 reads as the instruction's address + 8 as Rn and Rm; a stored r15 is the address + 12.

template <bool Register, uint32_t Shift, bool Pre, bool Up, bool Byte, bool WriteBack, bool Load>
uint32_t ArmSingleTransfer(uint32_t opcode) {
  constexpr bool kWritesBack = !Pre || WriteBack;
  const uint32_t rn = (opcode >> 16) & 0xF;
  const uint32_t rd = (opcode >> 12) & 0xF;
  uint32_t offset;
  if constexpr (Register) {
    offset = ShiftByImmediate<Shift>(ArmRegs[opcode & 0xF], (opcode >> 7) & 0x1F, FlagC).value;
  } else {
    offset = opcode & 0xFFF;
  }
  const uint32_t base = ArmRegs[rn];
  const uint32_t moved = Up ? base + offset : base - offset;
  const uint32_t address = Pre ? moved : base;

  if constexpr (!Load) {
    // Rd is read before the write-back, so Rd = Rn stores the old base.
    const uint32_t value = rd == 15 ? ArmRegs[15] + 4 : ArmRegs[rd];
    if constexpr (kWritesBack) ArmRegs[rn] = moved;
    if constexpr (Byte) {
      CpuWrite8(address, value);
    } else {
      CpuWrite32(address, value);  // the bus stores to the word-aligned address
    }
    return 2;
  } else {
    // ReadMem32 rotates an unaligned word so that the addressed byte lands in bits 7-0.
    const uint32_t value = Byte ? CpuRead8(address) : CpuRead32(address);
    if constexpr (kWritesBack) ArmRegs[rn] = moved;
    // A word load into r15 branches (bits 1-0 dropped, ARM state kept); a byte load into r15
    // is a plain register write. The loaded value wins over the write-back when Rd = Rn.
    if constexpr (!Byte) {
      if (rd == 15) {
        LatchBiosPrefetch();
        SetArmPc(value & ~3u);
        return 5;
      }
    }
    ArmRegs[rd] = value;
    return 3;
  }
}

// index = (bits 27-20) << 4 | bits 7-4:  9 I | 8 P | 7 U | 6 B | 5 W | 4 L | 2-1 shift type
// The post-indexed forms share one handler for W = 0 and W = 1; the immediate forms one for
// every value of bits 7-4.
template <uint32_t Index>
constexpr InstructionHandler PickArmSingleTransfer() {
  constexpr bool kRegister = (Index >> 9) & 1;
  constexpr uint32_t kShift = kRegister ? (Index >> 1) & 3 : 0;
  constexpr bool kPre = (Index >> 8) & 1;
  constexpr bool kUp = (Index >> 7) & 1;
  constexpr bool kByte = (Index >> 6) & 1;
  constexpr bool kWriteBack = kPre && ((Index >> 5) & 1);
  constexpr bool kLoad = (Index >> 4) & 1;
  return &ArmSingleTransfer<kRegister, kShift, kPre, kUp, kByte, kWriteBack, kLoad>;
}

}  // namespace cpu
