// ARM LDM and STM (decode rows 80-9F). Included by cpu/ArmDecode.cpp only;
// PickArmBlockTransfer gives each P U S W L combination its own handler (32 in all), shared by
// the 16 indexes of one row since bits 7-4 belong to the register list.
#pragma once

#include <bit>

#include "bus/GBAcore.h"
#include "cpu/ARM_instruction.h"

namespace cpu {

// --- instruction layout ---
//  31-28 27-25 24 23 22 21 20 19-16 15-0
//  cond   100  P  U  S  W  L   Rn   register list (bit i = ri)
//
// P U: 0 1 IA (increment after), 1 1 IB (before), 0 0 DA (decrement after), 1 0 DB (before).
// S: LDM with r15 listed restores the CPSR from the SPSR; otherwise the user-mode registers
// are transferred. The ARM7TDMI walks memory upwards from the lowest address in every mode,
// lowest register first: a block store into DMA or other I/O registers writes them in
// ascending order. Accesses use the running address with bits 1-0 cleared; a written-back
// base keeps its low bits. An empty list transfers r15 alone and moves the base by 0x40.

// Where the user-mode r8-r14 live while the current mode is another one: r8-r12 in the bank
// while FIQ mode is current, r13-r14 in the bank unless user or system mode is.
struct UserRegisterView {
  uint32_t* R8to12;
  uint32_t* R13to14;
};

inline UserRegisterView UserRegisters() {
  return {CpuMode == kModeFiq ? Cpu.BankR8to12 : &ArmRegs[8],
          (CpuMode == kModeUser || CpuMode == kModeSystem) ? &ArmRegs[13] : Cpu.BankUser};
}

inline uint32_t& UserRegister(const UserRegisterView& view, uint32_t r) {
  if (r < 8 || r == 15) return ArmRegs[r];
  if (r < 13) return view.R8to12[r - 8];
  return view.R13to14[r - 13];
}

template <bool Pre, bool Up, bool UserBank, bool WriteBack, bool Load>
uint32_t ArmBlockTransfer(uint32_t opcode) {
  const uint32_t rn = (opcode >> 16) & 0xF;
  const uint32_t field = opcode & 0xFFFF;
  // An empty list moves r15 alone, over the space of sixteen registers.
  const uint32_t list = field ? field : 0x8000;
  const uint32_t count = bus::PopCountTable[list & 0xFF] + bus::PopCountTable[list >> 8];
  const uint32_t span = field ? count * 4 : 0x40;
  const uint32_t base = ArmRegs[rn];
  const uint32_t new_base = Up ? base + span : base - span;
  // Lowest address: IA Rn, IB Rn + 4, DA Rn - span + 4, DB Rn - span.
  uint32_t address = (Up ? base : new_base) + (Pre == Up ? 4 : 0);

  if constexpr (!Load) {
    [[maybe_unused]] UserRegisterView user{};
    if constexpr (UserBank) user = UserRegisters();
    // Each register is read at its own store; a stored r15 is the instruction's address + 12.
    auto value = [&](uint32_t r) -> uint32_t {
      if (r == 15) return ArmRegs[15] + 4;
      if constexpr (UserBank) return UserRegister(user, r);
      return ArmRegs[r];
    };
    uint32_t bits = list;
    uint32_t r = std::countr_zero(bits);
    bits &= bits - 1;
    CpuWrite32(address & ~3u, value(r));
    // The base is written back right after the first store, so a listed base is stored with
    // its old value exactly when it is the lowest listed register.
    if constexpr (WriteBack) ArmRegs[rn] = new_base;
    while (bits) {
      address += 4;
      r = std::countr_zero(bits);
      bits &= bits - 1;
      CpuWrite32(address & ~3u, value(r));
    }
    return 2 + count;
  } else {
    const bool pc_listed = list & 0x8000;
    uint32_t bits = list & 0x7FFF;
    if (UserBank && !pc_listed) {
      const UserRegisterView user = UserRegisters();
      while (bits) {
        const uint32_t r = std::countr_zero(bits);
        bits &= bits - 1;
        UserRegister(user, r) = CpuRead32(address & ~3u);
        address += 4;
      }
    } else {  // with a mode return, r8-r14 are loaded into the current bank
      while (bits) {
        const uint32_t r = std::countr_zero(bits);
        bits &= bits - 1;
        ArmRegs[r] = CpuRead32(address & ~3u);
        address += 4;
      }
    }
    const uint32_t pc = pc_listed ? CpuRead32(address & ~3u) : 0;
    // A loaded base stays as loaded.
    if constexpr (WriteBack) {
      if (!((list >> rn) & 1)) ArmRegs[rn] = new_base;
    }
    // Cycles: 2 + n, r15 counting 2; a user-bank load with write-back 4 + n.
    if (!pc_listed) return UserBank && WriteBack ? 4 + count : 2 + count;
    LatchBiosPrefetch();
    if constexpr (UserBank) {
      // The CPSR comes back from the SPSR after the write-back (which lands in the bank of the
      // mode being left); the refill follows the state it restores.
      ArmRegs[15] = pc;
      RestoreCpsrFromSpsr();
      if (ArmState) {
        SetArmPc(pc & ~3u);
      } else {
        SetThumbPc(pc & ~1u);
      }
    } else {
      SetArmPc(pc & ~3u);  // bits 1-0 dropped; the state stays ARM
    }
    return 3 + count;
  }
}

// index = (bits 27-20) << 4 | bits 7-4:  8 P | 7 U | 6 S | 5 W | 4 L | 3-0 part of the list
template <uint32_t Index>
constexpr InstructionHandler PickArmBlockTransfer() {
  constexpr bool kPre = (Index >> 8) & 1;
  constexpr bool kUp = (Index >> 7) & 1;
  constexpr bool kUserBank = (Index >> 6) & 1;
  constexpr bool kWriteBack = (Index >> 5) & 1;
  constexpr bool kLoad = (Index >> 4) & 1;
  return &ArmBlockTransfer<kPre, kUp, kUserBank, kWriteBack, kLoad>;
}

}  // namespace cpu
