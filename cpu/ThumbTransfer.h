// THUMB formats 6-19 (high bytes 0x48-0xFF): PC-relative, register-offset, immediate-offset
// and SP-relative loads and stores, ADD to PC/SP, ADD SP, PUSH/POP, STMIA/LDMIA, branches,
// SWI and the two halves of BL. Included by cpu/ThumbDecode.cpp only (PickThumbTransfer).
//
// Handlers whose register field sits in bits 10-8 exist once per register, and conditional
// branches once per condition, so the high byte fixes those fields. Data accesses go through
// the data accesses of cpu/ARM_instruction.h (the bus's results); the PC- and SP-relative word
// loads read through the region table.
#pragma once

#include <bit>

#include "bios/Bios.h"
#include "cpu/ARM_instruction.h"

namespace cpu {

// --- format 6: PC-relative load ---
// 15-11 01001 | 10-8 Rd | 7-0 imm8   address = (r15 AND NOT 3) + imm8 x 4
template <uint32_t Rd>
uint32_t ThumbLoadPcRelative(uint32_t opcode) {
  ArmRegs[Rd] = ReadTable32Rotated((ArmRegs[15] & ~3u) + ((opcode & 0xFF) << 2));
  return ThumbBaseCycles(0x48);
}

// --- formats 7 and 8: register offset ---
// 15-12 0101 | 11-9 op | 8-6 Ro | 5-3 Rb | 2-0 Rd
// op: 0 STR, 1 STRH, 2 STRB, 3 LDRSB, 4 LDR, 5 LDRH, 6 LDRB, 7 LDRSH. The address goes to the
// bus unaligned, so its rotation rules apply.
template <uint32_t Op>
uint32_t ThumbRegisterOffset(uint32_t opcode) {
  constexpr uint32_t kCycles = ThumbBaseCycles(0x50 + Op * 2);
  const uint32_t address = ArmRegs[(opcode >> 3) & 7] + ArmRegs[(opcode >> 6) & 7];
  uint32_t& rd = ArmRegs[opcode & 7];
  if constexpr (Op == 0) {
    CpuWrite32(address, rd);
  } else if constexpr (Op == 1) {
    CpuWrite16(address, rd & 0xFFFF);
  } else if constexpr (Op == 2) {
    CpuWrite8(address, rd & 0xFF);
  } else if constexpr (Op == 3) {
    rd = static_cast<uint32_t>(static_cast<int8_t>(CpuRead8(address)));
  } else if constexpr (Op == 4) {
    rd = CpuRead32(address);
  } else if constexpr (Op == 5) {
    rd = CpuRead16(address);
  } else if constexpr (Op == 6) {
    rd = CpuRead8(address);
  } else {
    // LDRSH: at an odd address the bus delivers that byte in bits 7-0; it is sign-extended
    // from bit 7 there, from bit 15 at an even address.
    const uint32_t v = CpuRead16(address) & 0xFFFF;
    rd = (address & 1) ? static_cast<uint32_t>(static_cast<int8_t>(v))
                       : static_cast<uint32_t>(static_cast<int16_t>(v));
  }
  return kCycles;
}

// --- formats 9 and 10: immediate offset ---
// 15-13 011 | 12 B | 11 L | 10-6 imm5 | 5-3 Rb | 2-0 Rd   word: imm5 x 4, byte: imm5
// 15-12 1000 | 11 L | 10-6 imm5 | 5-3 Rb | 2-0 Rd         halfword: imm5 x 2
// Op: 0 STR, 1 LDR, 2 STRB, 3 LDRB, 4 STRH, 5 LDRH.
template <uint32_t Op>
uint32_t ThumbImmediateOffset(uint32_t opcode) {
  constexpr uint32_t kCycles = ThumbBaseCycles(0x60 + Op * 8);
  constexpr uint32_t kScale = Op < 2 ? 2 : Op < 4 ? 0 : 1;
  const uint32_t address = ArmRegs[(opcode >> 3) & 7] + (((opcode >> 6) & 0x1F) << kScale);
  uint32_t& rd = ArmRegs[opcode & 7];
  if constexpr (Op == 0)
    CpuWrite32(address, rd);
  else if constexpr (Op == 1)
    rd = CpuRead32(address);
  else if constexpr (Op == 2)
    CpuWrite8(address, rd & 0xFF);
  else if constexpr (Op == 3)
    rd = CpuRead8(address);
  else if constexpr (Op == 4)
    CpuWrite16(address, rd & 0xFFFF);
  else
    rd = CpuRead16(address);
  return kCycles;
}

// --- format 11: SP-relative load and store ---
// 15-12 1001 | 11 L | 10-8 Rd | 7-0 imm8   address = SP + imm8 x 4 (SP not aligned)
template <bool Load, uint32_t Rd>
uint32_t ThumbSpRelative(uint32_t opcode) {
  const uint32_t address = ArmRegs[13] + ((opcode & 0xFF) << 2);
  if constexpr (Load) {
    ArmRegs[Rd] = ReadTable32Rotated(address);
    return ThumbBaseCycles(0x98);
  } else {
    CpuWrite32(address, ArmRegs[Rd]);
    return ThumbBaseCycles(0x90);
  }
}

// --- format 12: load address ---
// 15-12 1010 | 11 SP | 10-8 Rd | 7-0 imm8   Rd = (SP or (r15 AND NOT 3)) + imm8 x 4
template <bool Sp, uint32_t Rd>
uint32_t ThumbLoadAddress(uint32_t opcode) {
  const uint32_t base = Sp ? ArmRegs[13] : (ArmRegs[15] & ~3u);
  ArmRegs[Rd] = base + ((opcode & 0xFF) << 2);
  return ThumbBaseCycles(0xA0);
}

// --- format 13: adjust SP ---
// 15-8 10110000 | 7 S (1 = subtract) | 6-0 imm7   SP = SP +/- imm7 x 4
inline uint32_t ThumbAdjustSp(uint32_t opcode) {
  const uint32_t offset = (opcode & 0x7F) << 2;
  ArmRegs[13] = (opcode & 0x80) ? ArmRegs[13] - offset : ArmRegs[13] + offset;
  return ThumbBaseCycles(0xB0);
}

// --- format 14: PUSH and POP ---
// 15-12 1011 | 11 L | 10-9 10 | 8 R (LR on push, PC on pop) | 7-0 register list
// SP moves register by register; each access uses the running SP with bits 0-1 cleared, so an
// unaligned SP stays unaligned. An empty list with R clear moves r15 alone and SP by 0x40, as
// the ARM7TDMI does: PUSH stores the instruction's address + 6 at SP - 0x40, POP loads the
// program counter (still THUMB).
template <bool Lr>
uint32_t ThumbPush(uint32_t opcode) {
  constexpr uint32_t kBase = ThumbBaseCycles(Lr ? 0xB5 : 0xB4);
  uint32_t list = opcode & 0xFF;
  uint32_t sp = ArmRegs[13];
  if (!Lr && list == 0) {
    sp -= 0x40;
    CpuWrite32(sp & ~3u, ArmRegs[15] + 2);
    ArmRegs[13] = sp;
    return kBase + 1;
  }
  const uint32_t cycles = kBase + bus::PopCountTable[list];
  if constexpr (Lr) {
    sp -= 4;
    CpuWrite32(sp & ~3u, ArmRegs[14]);  // covered by the base cycles
  }
  while (list) {  // r7 down to r0: the lowest register ends at the lowest address
    const uint32_t r = 31 - std::countl_zero(list);
    list &= ~(1u << r);
    sp -= 4;
    CpuWrite32(sp & ~3u, ArmRegs[r]);
  }
  ArmRegs[13] = sp;
  return cycles;
}

template <bool Pc>
uint32_t ThumbPop(uint32_t opcode) {
  constexpr uint32_t kBase = ThumbBaseCycles(Pc ? 0xBD : 0xBC);
  uint32_t list = opcode & 0xFF;
  uint32_t sp = ArmRegs[13];
  if (!Pc && list == 0) {
    ArmRegs[13] = sp + 0x40;
    SetThumbPc(CpuRead32(sp & ~3u) & ~1u);
    return kBase + 2;
  }
  const uint32_t cycles = kBase + 2 * bus::PopCountTable[list];
  while (list) {  // r0 up to r7
    const uint32_t r = std::countr_zero(list);
    list &= list - 1;
    ArmRegs[r] = CpuRead32(sp & ~3u);
    sp += 4;
  }
  if constexpr (Pc) {  // bit 0 of the word is dropped: POP {pc} never leaves THUMB state
    const uint32_t target = CpuRead32(sp & ~3u) & ~1u;
    sp += 4;
    LatchBiosPrefetch();
    SetThumbPc(target);
  }
  ArmRegs[13] = sp;
  return cycles;
}

// --- format 15: STMIA and LDMIA ---
// 15-12 1100 | 11 L | 10-8 Rb | 7-0 register list
// Accesses go upwards from Rb in the order r0 to r7, each at the running address with bits
// 0-1 cleared; Rb itself keeps its low bits. An empty list moves r15 alone and Rb by 0x40:
// STMIA stores the instruction's address + 6, LDMIA loads the program counter (still THUMB).
template <uint32_t Rb>
uint32_t ThumbStmia(uint32_t opcode) {
  constexpr uint32_t kBase = ThumbBaseCycles(0xC0);
  uint32_t list = opcode & 0xFF;
  uint32_t address = ArmRegs[Rb];
  if (list == 0) {
    CpuWrite32(address & ~3u, ArmRegs[15] + 2);
    ArmRegs[Rb] = address + 0x40;
    return kBase + 1;
  }
  const uint32_t count = bus::PopCountTable[list];
  // The base is written back right after the first store, so Rb in the list is stored with
  // its old value only when it is the lowest listed register.
  uint32_t r = std::countr_zero(list);
  list &= list - 1;
  CpuWrite32(address & ~3u, ArmRegs[r]);
  ArmRegs[Rb] = address + 4 * count;
  while (list) {
    r = std::countr_zero(list);
    list &= list - 1;
    address += 4;
    CpuWrite32(address & ~3u, ArmRegs[r]);
  }
  return kBase + count;
}

template <uint32_t Rb>
uint32_t ThumbLdmia(uint32_t opcode) {
  constexpr uint32_t kBase = ThumbBaseCycles(0xC8);
  uint32_t list = opcode & 0xFF;
  uint32_t address = ArmRegs[Rb];
  if (list == 0) {
    ArmRegs[Rb] = address + 0x40;
    SetThumbPc(CpuRead32(address & ~3u) & ~1u);
    return kBase + 2;
  }
  const uint32_t cycles = kBase + 2 * bus::PopCountTable[list];
  const bool base_listed = list & (1u << Rb);
  while (list) {
    const uint32_t r = std::countr_zero(list);
    list &= list - 1;
    ArmRegs[r] = CpuRead32(address & ~3u);
    address += 4;
  }
  if (!base_listed) ArmRegs[Rb] = address;  // a loaded base stays as loaded
  return cycles;
}

// --- format 16: conditional branch ---
// 15-12 1101 | 11-8 cond (0-13; 14 is undefined, 15 is SWI) | 7-0 signed offset / 2
template <uint32_t Cond>
uint32_t ThumbBranchConditional(uint32_t opcode) {
  if (!ConditionPasses(Cond)) return ThumbBaseCycles(0xD0);
  const uint32_t offset = static_cast<uint32_t>(static_cast<int32_t>(opcode << 24) >> 23);
  SetThumbPc(ArmRegs[15] + offset);
  return 3;
}

// --- format 17: software interrupt ---
// 15-8 11011111 | 7-0 comment: the call number for the dispatcher
inline uint32_t ThumbSwi(uint32_t opcode) {
  bios::DispatchSwi(opcode & 0xFF);
  return ThumbBaseCycles(0xDF);
}

// --- format 18: unconditional branch ---
// 15-11 11100 | 10-0 signed offset / 2. Bit 11 is not examined: 0xE800-0xEFFF branch alike.
inline uint32_t ThumbBranch(uint32_t opcode) {
  const uint32_t offset = static_cast<uint32_t>(static_cast<int32_t>(opcode << 21) >> 20);
  SetThumbPc(ArmRegs[15] + offset);
  return ThumbBaseCycles(0xE0);
}

// --- format 19: branch with link, two halves ---
// 15-11 11110 | 10-0 offset high   LR = r15 + (signed offset << 12)
// 15-11 11111 | 10-0 offset low    target = LR + offset x 2; LR = next instruction | 1
// The second half uses whatever LR holds, also long after the first half.
inline uint32_t ThumbBranchLinkHigh(uint32_t opcode) {
  const uint32_t offset = static_cast<uint32_t>(static_cast<int32_t>(opcode << 21) >> 9);
  ArmRegs[14] = ArmRegs[15] + offset;
  return ThumbBaseCycles(0xF0);
}

inline uint32_t ThumbBranchLinkLow(uint32_t opcode) {
  const uint32_t target = (ArmRegs[14] + ((opcode & 0x7FF) << 1)) & ~1u;
  ArmRegs[14] = NextFetchAddress | 1;  // NextFetchAddress: this half's address + 2
  SetThumbPc(target);
  return ThumbBaseCycles(0xF8);
}

// --- picker ---
// The undefined high bytes (B1-B3, B6-BB, BE, BF, DE) never reach here (cpu/ThumbDecode.cpp).
template <uint32_t Hi>
constexpr InstructionHandler PickThumbTransfer() {
  static_assert(Hi >= 0x48 && Hi <= 0xFF);
  if constexpr (Hi < 0x50)
    return &ThumbLoadPcRelative<Hi & 7>;
  else if constexpr (Hi < 0x60)
    return &ThumbRegisterOffset<(Hi >> 1) & 7>;
  else if constexpr (Hi < 0x80)
    return &ThumbImmediateOffset<(Hi >> 3) & 3>;
  else if constexpr (Hi < 0x90)
    return &ThumbImmediateOffset<4 + ((Hi >> 3) & 1)>;
  else if constexpr (Hi < 0xA0)
    return &ThumbSpRelative<(Hi & 8) != 0, Hi & 7>;
  else if constexpr (Hi < 0xB0)
    return &ThumbLoadAddress<(Hi & 8) != 0, Hi & 7>;
  else if constexpr (Hi == 0xB0)
    return &ThumbAdjustSp;
  else if constexpr (Hi == 0xB4 || Hi == 0xB5)
    return &ThumbPush<Hi == 0xB5>;
  else if constexpr (Hi == 0xBC || Hi == 0xBD)
    return &ThumbPop<Hi == 0xBD>;
  else if constexpr (Hi >= 0xC0 && Hi < 0xC8)
    return &ThumbStmia<Hi & 7>;
  else if constexpr (Hi >= 0xC8 && Hi < 0xD0)
    return &ThumbLdmia<Hi & 7>;
  else if constexpr (Hi >= 0xD0 && Hi < 0xDE)
    return &ThumbBranchConditional<Hi & 0xF>;
  else if constexpr (Hi == 0xDF)
    return &ThumbSwi;
  else if constexpr (Hi >= 0xE0 && Hi < 0xF0)
    return &ThumbBranch;
  else if constexpr (Hi >= 0xF0 && Hi < 0xF8)
    return &ThumbBranchLinkHigh;
  else if constexpr (Hi >= 0xF8)
    return &ThumbBranchLinkLow;
  else
    return &ThumbUndefined;  // the undefined bytes, routed before this picker is asked
}

}  // namespace cpu
