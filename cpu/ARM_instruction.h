// Internal to cpu/: the handler contract, the decode and cycle tables, and the shifter and
// flag helpers shared by the ARM and THUMB handlers. No other folder includes this header.
//
// Handler contract: a handler receives the fetched instruction word; r15 and NextFetchAddress
// already follow the r15 convention (cpu/ARM.h). It executes the instruction and returns its
// cycle count before the region wait. A handler that changes the program counter sets
// NextFetchAddress and r15 together (SetArmPc / SetThumbPc).
#pragma once

#include <array>
#include <cstdint>

#include "bus/GBAcore.h"
#include "cpu/ARM.h"

namespace cpu {

using InstructionHandler = uint32_t (*)(uint32_t opcode);

// What a handler may touch besides the register file and the flags, and so what the run loop
// (cpu/Run.cpp), which keeps the fetch address and the slice countdown in host registers, must
// write back before it and check after it. Given per decode index by ArmLoopSync and
// ThumbLoopSync (cpu/ArmDecode.h, cpu/ThumbDecode.h).
enum class LoopSync {
  // Registers and flags only; the program counter only through SetArmPc / SetThumbPc, and the
  // state (ARM or THUMB) never.
  kRegisters,
  // As kRegisters unless Rd (bits 15-12) is r15, which makes it kMachineAndState.
  kRegistersUnlessRdPc,
  // Calls out (the bus; anything that may read or cut the slice), reads NextFetchAddress or
  // writes r15 as a plain register; the state does not change.
  kMachine,
  // As kMachine, and may change the state, the mode or NextFetchAddress on its own (SWI, MSR,
  // BX, CPSR restores, the undefined exits).
  kMachineAndState,
};

// ARM: 4096 entries indexed by (bits 27-20) << 4 | bits 7-4 (cpu/ArmDecode.cpp).
extern const std::array<InstructionHandler, 4096> ArmDecodeTable;
// THUMB: 256 entries indexed by the high byte (cpu/ThumbDecode.cpp). A THUMB handler returns
// the full count: the base cycles of its high byte plus its additions.
extern const std::array<InstructionHandler, 256> ThumbDecodeTable;

// Base cycles by high byte, folded into each handler at compile time. ORDER: ascending high
// byte.
constexpr uint8_t ThumbBaseCycles(uint32_t hi) {
  if (hi <= 0x46) return 1;  // formats 1-5 (but BX)
  if (hi <= 0x4F) return 3;  // BX, LDR PC-relative
  if (hi <= 0x55) return 2;  // STR, STRH, STRB register offset
  if (hi <= 0x5F) return 3;  // loads register offset
  if (hi <= 0x67) return 2;  // STR immediate
  if (hi <= 0x6F) return 3;  // LDR immediate
  if (hi <= 0x77) return 2;  // STRB immediate
  if (hi <= 0x7F) return 3;  // LDRB immediate
  if (hi <= 0x87) return 2;  // STRH immediate
  if (hi <= 0x8F) return 3;  // LDRH immediate
  if (hi <= 0x97) return 2;  // STR SP-relative
  if (hi <= 0x9F) return 3;  // LDR SP-relative
  if (hi <= 0xAF) return 3;  // ADD to PC or SP
  if (hi <= 0xB3) return 1;  // ADD SP, undefined B1-B3
  if (hi <= 0xB5) return 2;  // PUSH
  if (hi <= 0xBB) return 1;  // undefined
  if (hi == 0xBC) return 2;  // POP
  if (hi == 0xBD) return 4;  // POP with PC
  if (hi <= 0xBF) return 1;  // undefined
  if (hi <= 0xCF) return 2;  // STMIA, LDMIA
  if (hi <= 0xDE) return 1;  // conditional branch, undefined DE
  if (hi == 0xDF) return 3;  // SWI
  if (hi <= 0xEF) return 3;  // B
  return 2;                  // BL halves
}

constexpr uint32_t ArmDecodeIndex(uint32_t opcode) {
  return ((opcode >> 16) & 0xFF0) | ((opcode >> 4) & 0xF);
}

// Wait cycles added after every instruction by the region r15 lies in when it has finished:
// cartridge ROM (8-13) costs 2, everything else 0. WAITCNT is not used for timing.
// ORDER: indexed by (r15 >> 24) & 0xF.
inline constexpr uint8_t RegionWaitTable[16] = {0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 2, 2, 2, 2, 0, 0};
inline uint32_t RegionWait(uint32_t address) { return RegionWaitTable[(address >> 24) & 0xF]; }

// --- condition codes ---
// ArmConditionTable[cond] has bit nzcv set (nzcv = N << 3 | Z << 2 | C << 1 | V) when the
// condition passes with those flags. Field 15 (NV) never passes.
constexpr uint16_t MakeConditionMask(uint32_t cond) {
  uint16_t mask = 0;
  for (uint32_t nzcv = 0; nzcv < 16; ++nzcv) {
    const bool n = nzcv & 8, z = nzcv & 4, c = nzcv & 2, v = nzcv & 1;
    bool pass = false;
    switch (cond) {
      case 0x0: pass = z; break;             // EQ
      case 0x1: pass = !z; break;            // NE
      case 0x2: pass = c; break;             // CS
      case 0x3: pass = !c; break;            // CC
      case 0x4: pass = n; break;             // MI
      case 0x5: pass = !n; break;            // PL
      case 0x6: pass = v; break;             // VS
      case 0x7: pass = !v; break;            // VC
      case 0x8: pass = c && !z; break;       // HI
      case 0x9: pass = !c || z; break;       // LS
      case 0xA: pass = n == v; break;        // GE
      case 0xB: pass = n != v; break;        // LT
      case 0xC: pass = !z && n == v; break;  // GT
      case 0xD: pass = z || n != v; break;   // LE
      case 0xE: pass = true; break;          // AL
      default: pass = false; break;          // NV
    }
    if (pass) mask |= 1 << nzcv;
  }
  return mask;
}
inline constexpr uint16_t ArmConditionTable[16] = {
    MakeConditionMask(0),  MakeConditionMask(1),  MakeConditionMask(2),  MakeConditionMask(3),
    MakeConditionMask(4),  MakeConditionMask(5),  MakeConditionMask(6),  MakeConditionMask(7),
    MakeConditionMask(8),  MakeConditionMask(9),  MakeConditionMask(10), MakeConditionMask(11),
    MakeConditionMask(12), MakeConditionMask(13), MakeConditionMask(14), MakeConditionMask(15)};

inline bool ConditionPasses(uint32_t cond) {
  const uint32_t nzcv = (FlagN << 3) | (FlagZ << 2) | (FlagC << 1) | FlagV;
  return (ArmConditionTable[cond] >> nzcv) & 1;
}

// --- undefined-instruction exits ---
// No exception is taken: the program counter is wound back to the instruction and RunCpu
// returns without an event check, so the machine stays at that instruction.
extern bool UndefinedExitTaken;
uint32_t ArmUndefined(uint32_t opcode);
uint32_t ThumbUndefined(uint32_t opcode);

// --- flags ---
inline void SetNZ(uint32_t result) {
  FlagN = result >> 31;
  FlagZ = result == 0;
}

// a + b + carry_in with N, Z, C, V. Exact with the carry in of ADC.
// C is the carry out of bit 31 (the 33rd bit of the wide sum); V is set when both operands
// have the sign the result lacks.
inline uint32_t AddSetFlags(uint32_t a, uint32_t b, uint32_t carry_in) {
  const uint64_t wide = static_cast<uint64_t>(a) + b + carry_in;
  const uint32_t r = static_cast<uint32_t>(wide);
  SetNZ(r);
  FlagC = static_cast<uint32_t>(wide >> 32);
  FlagV = ((a ^ r) & (b ^ r)) >> 31;
  return r;
}

// a - b - (1 - carry_in) with N, Z, C (1 = no borrow), V. Exact with the borrow of SBC.
// Computed as a + NOT b + carry_in, whose carry out is the ARM's "no borrow"; V is set when
// the operands' signs differ and the result's sign differs from a's.
inline uint32_t SubSetFlags(uint32_t a, uint32_t b, uint32_t carry_in) {
  const uint64_t wide = static_cast<uint64_t>(a) + static_cast<uint32_t>(~b) + carry_in;
  const uint32_t r = static_cast<uint32_t>(wide);
  SetNZ(r);
  FlagC = static_cast<uint32_t>(wide >> 32);
  FlagV = ((a ^ b) & (a ^ r)) >> 31;
  return r;
}

// --- barrel shifter ---
// Shift types as encoded in bits 6-5 of an ARM register operand (THUMB format 4 maps onto
// the same): 0 LSL, 1 LSR, 2 ASR, 3 ROR.
enum ShiftType : uint32_t { kLsl = 0, kLsr = 1, kAsr = 2, kRor = 3 };

struct ShiftResult {
  uint32_t value;
  uint32_t carry;  // 0 or 1
};

inline uint32_t RotateRight(uint32_t x, uint32_t n) {
  n &= 31;
  return n ? (x >> n) | (x << (32 - n)) : x;
}

// Shift by a 5-bit immediate: amount 0 means LSL #0 (value and C kept), LSR #32, ASR #32 or
// RRX. `carry` is the current C.
template <uint32_t Type>
inline ShiftResult ShiftByImmediate(uint32_t x, uint32_t n, uint32_t carry) {
  if constexpr (Type == kLsl) {
    if (n == 0) return {x, carry};
    return {x << n, (x >> (32 - n)) & 1};
  } else if constexpr (Type == kLsr) {
    if (n == 0) return {0, x >> 31};
    return {x >> n, (x >> (n - 1)) & 1};
  } else if constexpr (Type == kAsr) {
    if (n == 0) return {static_cast<uint32_t>(static_cast<int32_t>(x) >> 31), x >> 31};
    return {static_cast<uint32_t>(static_cast<int32_t>(x) >> n), (x >> (n - 1)) & 1};
  } else {
    if (n == 0) return {(carry << 31) | (x >> 1), x & 1};  // RRX
    return {RotateRight(x, n), (x >> (n - 1)) & 1};
  }
}

// Shift by a register: s is bits 7-0 of the register (0-255). s = 0 keeps value and C.
template <uint32_t Type>
inline ShiftResult ShiftByRegister(uint32_t x, uint32_t s, uint32_t carry) {
  if (s == 0) return {x, carry};
  if constexpr (Type == kLsl) {
    if (s < 32) return {x << s, (x >> (32 - s)) & 1};
    return {0, s == 32 ? (x & 1) : 0};
  } else if constexpr (Type == kLsr) {
    if (s < 32) return {x >> s, (x >> (s - 1)) & 1};
    return {0, s == 32 ? (x >> 31) : 0};
  } else if constexpr (Type == kAsr) {
    if (s < 32) return {static_cast<uint32_t>(static_cast<int32_t>(x) >> s), (x >> (s - 1)) & 1};
    return {static_cast<uint32_t>(static_cast<int32_t>(x) >> 31), x >> 31};
  } else {
    const uint32_t k = s & 31;
    if (k == 0) return {x, x >> 31};
    return {RotateRight(x, k), (x >> (k - 1)) & 1};
  }
}

// Rotated 8-bit immediate of the data-processing and MSR forms. rot = 2 x bits 11-8; a
// rotation of 0 keeps C, any other sets it from bit 31 of the result.
inline ShiftResult RotatedImmediate(uint32_t opcode, uint32_t carry) {
  const uint32_t rot = ((opcode >> 8) & 0xF) * 2;
  const uint32_t value = RotateRight(opcode & 0xFF, rot);
  return {value, rot ? value >> 31 : carry};
}

// --- fetch-table reads ---
// Instruction fetch and the THUMB PC- and SP-relative loads read memory through the region
// table, never through the bus. The address must be aligned to the width.
inline uint32_t ReadTable32(uint32_t aligned_address) {
  return bus::Load32(bus::HostAddress(aligned_address));
}
inline uint32_t ReadTable16(uint32_t aligned_address) {
  return bus::Load16(bus::HostAddress(aligned_address));
}
// The PC- and SP-relative loads' word: the aligned word (so the read never leaves the
// region's buffer), rotated right by 8 x (address & 3) as a bus word load is. No I/O
// filtering, BIOS protection or open bus.
inline uint32_t ReadTable32Rotated(uint32_t address) {
  return RotateRight(ReadTable32(address & ~3u), (address & 3) * 8);
}

// --- data accesses ---
// The handlers' loads and stores, with the bus functions' results. Work RAM (regions 2 and 3,
// on-board and on-chip) has no side effects and the region table maps it as the bus does, so
// it is read and written there in place, inline in the run loop; every other address goes to
// the bus function of its width. Reads rotate as the bus's do: a word by 8 x (address & 3), a
// halfword at an odd address right by 8 within 32 bits.
inline bool InWorkRam(uint32_t address) { return (address >> 25) == 1; }

inline uint32_t CpuRead32(uint32_t address) {
  if (InWorkRam(address)) [[likely]]
    return ReadTable32Rotated(address);
  return bus::ReadMem32(address);
}
inline uint32_t CpuRead16(uint32_t address) {
  if (InWorkRam(address)) [[likely]] {
    const uint32_t half = ReadTable16(address & ~1u);
    return (address & 1) ? RotateRight(half, 8) : half;
  }
  return bus::ReadMem16(address);
}
inline uint32_t CpuRead8(uint32_t address) {
  if (InWorkRam(address)) [[likely]]
    return *bus::HostAddress(address);
  return bus::ReadMem8(address);
}
// Stores go to the aligned address, as the bus's do.
inline void CpuWrite32(uint32_t address, uint32_t value) {
  if (InWorkRam(address)) [[likely]] {
    bus::Store32(const_cast<uint8_t*>(bus::HostAddress(address & ~3u)), value);
  } else {
    bus::WriteMem32(address, value);
  }
}
inline void CpuWrite16(uint32_t address, uint32_t value) {
  if (InWorkRam(address)) [[likely]] {
    bus::Store16(const_cast<uint8_t*>(bus::HostAddress(address & ~1u)), value);
  } else {
    bus::WriteMem16(address, value);
  }
}
inline void CpuWrite8(uint32_t address, uint32_t value) {
  if (InWorkRam(address)) [[likely]] {
    *const_cast<uint8_t*>(bus::HostAddress(address)) = static_cast<uint8_t>(value);
  } else {
    bus::WriteMem8(address, value);
  }
}

// --- jumps out of the BIOS ---
// An instruction that writes the program counter, run from the BIOS: the CPU has fetched the
// word at r15 behind it, which stays the last BIOS word fetched when the jump leaves the BIOS,
// and so what BIOS reads from outside it return (bus::BiosOpenBusLatch). Every handler that
// can send the program counter out of the BIOS calls this first (B and BL cannot reach out of
// the BIOS's code); inside the BIOS the latch is not seen, so a jump that stays there changes
// nothing visible.
inline void LatchBiosPrefetch() {
  const uint32_t pc = ArmRegs[15];
  if (pc < bus::kBiosSize) [[unlikely]] {
    bus::LatchBiosFetch(bus::Load32(bus::BiosMemory + (pc & ~3u)));
  }
}

// --- one instruction ---
// Fetch, decode and execute the instruction at NextFetchAddress through the decode tables;
// returns its cycles with the region wait. The plain path: the run loop takes it where its
// registers do not describe the machine (cpu/Run.cpp), the tests step code with it. The fetch
// address is aligned to the state's width, so a stray program counter can never read past a
// buffer.
inline uint32_t ExecuteInstruction() {
  uint32_t cycles;
  if (ArmState) {
    const uint32_t opcode = ReadTable32(NextFetchAddress & ~3u);
    NextFetchAddress = ArmRegs[15];
    ArmRegs[15] += 4;
    const uint32_t cond = opcode >> 28;
    cycles =
        (cond == 0xE || ConditionPasses(cond)) ? ArmDecodeTable[ArmDecodeIndex(opcode)](opcode) : 1;
  } else {
    const uint32_t opcode = ReadTable16(NextFetchAddress & ~1u);
    NextFetchAddress = ArmRegs[15];
    ArmRegs[15] += 2;
    cycles = ThumbDecodeTable[opcode >> 8](opcode);
  }
  return cycles + RegionWait(ArmRegs[15]);
}

}  // namespace cpu
