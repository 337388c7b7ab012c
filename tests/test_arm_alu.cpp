// ARM data processing with the barrel shifter, multiplies, MRS/MSR, SWP/SWPB and BX, run
// through the real fetch and decode from IWRAM (and ROM for the region wait).
#include <gtest/gtest.h>

#include <cstdint>

#include "TestMachine.h"
#include "bus/GBAcore.h"
#include "cpu/ARM.h"
#include "cpu/ARM_instruction.h"

using namespace cpu;

namespace {

constexpr uint32_t kCode = 0x03000000;  // IWRAM
constexpr uint32_t kRomCode = 0x08000000;
constexpr uint32_t kData = 0x03000400;
constexpr uint32_t kAl = 0xE0000000;

// --- encoders (condition AL) ---
enum Op : uint32_t {
  AND,
  EOR,
  SUB,
  RSB,
  ADD,
  ADC,
  SBC,
  RSC,
  TST,
  TEQ,
  CMP,
  CMN,
  ORR,
  MOV,
  BIC,
  MVN
};

constexpr uint32_t Dp(uint32_t op, bool s, uint32_t rd, uint32_t rn, uint32_t operand2) {
  return kAl | op << 21 | static_cast<uint32_t>(s) << 20 | rn << 16 | rd << 12 | operand2;
}
constexpr uint32_t DpImm(uint32_t op, bool s, uint32_t rd, uint32_t rn, uint32_t rotate,
                         uint32_t imm8) {
  return Dp(op, s, rd, rn, 1 << 25 | rotate << 8 | imm8);
}
constexpr uint32_t ByImm(uint32_t rm, uint32_t type, uint32_t amount) {
  return amount << 7 | type << 5 | rm;
}
constexpr uint32_t ByReg(uint32_t rm, uint32_t type, uint32_t rs) {
  return rs << 8 | type << 5 | 0x10 | rm;
}
constexpr uint32_t Mul(bool accumulate, bool s, uint32_t rd, uint32_t rm, uint32_t rs,
                       uint32_t rn) {
  return kAl | static_cast<uint32_t>(accumulate) << 21 | static_cast<uint32_t>(s) << 20 | rd << 16 |
         rn << 12 | rs << 8 | 0x90 | rm;
}
constexpr uint32_t MulLong(bool is_signed, bool accumulate, bool s, uint32_t rd_lo, uint32_t rd_hi,
                           uint32_t rm, uint32_t rs) {
  return kAl | 1 << 23 | static_cast<uint32_t>(is_signed) << 22 |
         static_cast<uint32_t>(accumulate) << 21 | static_cast<uint32_t>(s) << 20 | rd_hi << 16 |
         rd_lo << 12 | rs << 8 | 0x90 | rm;
}
constexpr uint32_t kFieldF = 8, kFieldS = 4, kFieldX = 2, kFieldC = 1;
constexpr uint32_t MsrReg(bool spsr, uint32_t fields, uint32_t rm) {
  return kAl | 0x0120F000 | static_cast<uint32_t>(spsr) << 22 | fields << 16 | rm;
}
constexpr uint32_t MsrImm(bool spsr, uint32_t fields, uint32_t rotate, uint32_t imm8) {
  return kAl | 0x0320F000 | static_cast<uint32_t>(spsr) << 22 | fields << 16 | rotate << 8 | imm8;
}
constexpr uint32_t Mrs(bool spsr, uint32_t rd) {
  return kAl | 0x010F0000 | static_cast<uint32_t>(spsr) << 22 | rd << 12;
}
constexpr uint32_t Swp(bool byte, uint32_t rd, uint32_t rm, uint32_t rn) {
  return kAl | 0x01000090 | static_cast<uint32_t>(byte) << 22 | rn << 16 | rd << 12 | rm;
}
constexpr uint32_t Bx(uint32_t rm) { return kAl | 0x012FFF10 | rm; }

// Encoders checked against the assembler's output.
static_assert(Dp(MOV, true, 0, 0, ByImm(1, kLsl, 1)) == 0xE1B00081);    // movs r0, r1, lsl #1
static_assert(Dp(ADD, false, 0, 15, ByReg(1, kLsl, 2)) == 0xE08F0211);  // add r0, pc, r1, lsl r2
static_assert(Mul(true, false, 3, 1, 2, 4) == 0xE0234291);              // mla r3, r1, r2, r4
static_assert(MulLong(true, true, true, 3, 4, 1, 2) == 0xE0F43291);     // smlals r3, r4, r1, r2
static_assert(MsrReg(false, kFieldF | kFieldC, 0) == 0xE129F000);       // msr cpsr_fc, r0
static_assert(MsrImm(true, kFieldF, 2, 0x0F) == 0xE368F20F);            // msr spsr_f, #0xf0000000
static_assert(Mrs(true, 0) == 0xE14F0000);                              // mrs r0, spsr
static_assert(Swp(true, 0, 2, 1) == 0xE1410092);                        // swpb r0, r2, [r1]
static_assert(DpImm(SUB, true, 15, 14, 0, 4) == 0xE25EF004);            // subs pc, lr, #4

class ArmAlu : public MachineTest {
 protected:
  // Places one instruction at `address` and executes it; returns its cycles with the wait.
  static uint32_t RunAt(uint32_t address, uint32_t word) {
    PutWords(address, {word});
    JumpArm(address);
    return Step();
  }
  static uint32_t Run(uint32_t word) { return RunAt(kCode, word); }
  // Enters IRQ mode from system mode as an interrupt would, caller CPSR in SPSR_irq.
  static void EnterIrqModeFrom(bool thumb, uint32_t next) {
    if (thumb)
      JumpThumb(next);
    else
      JumpArm(next);
    EnterIrqException();
  }
};

const char* const kShiftName[] = {"LSL", "LSR", "ASR", "ROR"};

// --- barrel shifter ---

TEST_F(ArmAlu, ShifterByImmediate) {
  struct Case {
    uint32_t type, amount, x, c_in, value, c_out;
  } cases[] = {
      {kLsl, 0, 0x80000001, 1, 0x80000001, 1},  // LSL #0 keeps value and C
      {kLsl, 0, 0x80000001, 0, 0x80000001, 0},
      {kLsl, 1, 0x80000001, 0, 0x00000002, 1},
      {kLsl, 31, 0x00000003, 0, 0x80000000, 1},
      {kLsr, 0, 0x80000000, 0, 0x00000000, 1},  // LSR #0 is LSR #32
      {kLsr, 0, 0x7FFFFFFF, 1, 0x00000000, 0},
      {kLsr, 1, 0x00000003, 0, 0x00000001, 1},
      {kLsr, 31, 0xC0000000, 0, 0x00000001, 1},
      {kAsr, 0, 0x80000000, 0, 0xFFFFFFFF, 1},  // ASR #0 is ASR #32
      {kAsr, 0, 0x7FFFFFFF, 1, 0x00000000, 0},
      {kAsr, 1, 0x80000001, 0, 0xC0000000, 1},
      {kAsr, 31, 0x80000000, 1, 0xFFFFFFFF, 0},
      {kAsr, 31, 0x40000000, 0, 0x00000000, 1},
      {kRor, 0, 0x00000003, 1, 0x80000001, 1},  // ROR #0 is RRX: C in at the top
      {kRor, 0, 0x00000002, 0, 0x00000001, 0},
      {kRor, 1, 0x00000001, 0, 0x80000000, 1},
      {kRor, 31, 0xC0000000, 0, 0x80000001, 1},
  };
  for (const Case& c : cases) {
    ArmRegs[1] = c.x;
    SetNzcv(c.c_in << 1 | 1);
    EXPECT_EQ(Run(Dp(MOV, true, 0, 0, ByImm(1, c.type, c.amount))), 1u);
    SCOPED_TRACE(testing::Message()
                 << kShiftName[c.type] << " #" << c.amount << " of 0x" << std::hex << c.x);
    EXPECT_EQ(ArmRegs[0], c.value);
    EXPECT_EQ(FlagC, c.c_out);
    EXPECT_EQ(FlagN, c.value >> 31);
    EXPECT_EQ(FlagZ, c.value == 0 ? 1u : 0u);
    EXPECT_EQ(FlagV, 1u);
  }
}

TEST_F(ArmAlu, ShifterByRegister) {
  struct Case {
    uint32_t type, rs, x, c_in, value, c_out;
  } cases[] = {
      {kLsl, 0, 0x80000001, 1, 0x80000001, 1},      // amount 0 keeps value and C
      {kLsl, 0x100, 0x80000001, 0, 0x80000001, 0},  // only bits 7-0 of Rs count
      {kLsl, 0xFFFFFF01, 0x80000001, 0, 0x00000002, 1},
      {kLsl, 1, 0x80000001, 0, 0x00000002, 1},
      {kLsl, 31, 0x00000003, 0, 0x80000000, 1},
      {kLsl, 32, 0x00000001, 0, 0x00000000, 1},  // C = bit 0
      {kLsl, 33, 0xFFFFFFFF, 1, 0x00000000, 0},
      {kLsr, 0, 0x80000000, 1, 0x80000000, 1},
      {kLsr, 0x100, 0x80000000, 0, 0x80000000, 0},
      {kLsr, 1, 0x00000003, 0, 0x00000001, 1},
      {kLsr, 31, 0xC0000000, 0, 0x00000001, 1},
      {kLsr, 32, 0x80000000, 0, 0x00000000, 1},  // C = bit 31
      {kLsr, 33, 0xFFFFFFFF, 1, 0x00000000, 0},
      {kAsr, 0, 0x80000000, 0, 0x80000000, 0},
      {kAsr, 0x100, 0x80000000, 1, 0x80000000, 1},
      {kAsr, 1, 0x80000001, 0, 0xC0000000, 1},
      {kAsr, 31, 0x80000000, 1, 0xFFFFFFFF, 0},
      {kAsr, 32, 0x80000000, 0, 0xFFFFFFFF, 1},
      {kAsr, 33, 0x7FFFFFFF, 1, 0x00000000, 0},
      {kAsr, 40, 0x80000000, 0, 0xFFFFFFFF, 1},
      {kRor, 0, 0x00000001, 0, 0x00000001, 0},
      {kRor, 0x100, 0x00000001, 1, 0x00000001, 1},  // not an RRX
      {kRor, 1, 0x00000001, 0, 0x80000000, 1},
      {kRor, 31, 0xC0000000, 0, 0x80000001, 1},
      {kRor, 32, 0x80000000, 0, 0x80000000, 1},  // multiples of 32: value kept, C = bit 31
      {kRor, 64, 0x7FFFFFFF, 1, 0x7FFFFFFF, 0},
      {kRor, 33, 0x00000003, 0, 0x80000001, 1},
  };
  for (const Case& c : cases) {
    ArmRegs[1] = c.x;
    ArmRegs[2] = c.rs;
    SetNzcv(c.c_in << 1 | 1);
    EXPECT_EQ(Run(Dp(MOV, true, 0, 0, ByReg(1, c.type, 2))), 2u);
    SCOPED_TRACE(testing::Message()
                 << kShiftName[c.type] << " by 0x" << std::hex << c.rs << " of 0x" << c.x);
    EXPECT_EQ(ArmRegs[0], c.value);
    EXPECT_EQ(FlagC, c.c_out);
    EXPECT_EQ(FlagV, 1u);
  }
}

TEST_F(ArmAlu, RotatedImmediateSetsCarryOnlyWhenRotated) {
  struct Case {
    uint32_t rotate, imm8, c_in, value, c_out;
  } cases[] = {
      {1, 0x02, 0, 0x80000000, 1},  {0, 0x05, 1, 0x00000005, 1},  // no rotation: C kept
      {0, 0x05, 0, 0x00000005, 0},  {4, 0xFF, 0, 0xFF000000, 1},
      {14, 0x3F, 1, 0x000003F0, 0}, {1, 0x01, 1, 0x40000000, 0},
  };
  for (const Case& c : cases) {
    SetNzcv(c.c_in << 1);
    EXPECT_EQ(Run(DpImm(MOV, true, 0, 0, c.rotate, c.imm8)), 1u);
    EXPECT_EQ(ArmRegs[0], c.value) << c.rotate << " " << c.imm8;
    EXPECT_EQ(FlagC, c.c_out) << c.rotate << " " << c.imm8;
  }
}

// --- flag classes ---

TEST_F(ArmAlu, AddAndSubtractFlags) {
  struct Case {
    uint32_t op;
    bool s;
    uint32_t rn, op2, c_in, result, nzcv;
  } cases[] = {
      {ADD, true, 0xFFFFFFFF, 1, 0, 0, 0b0110},
      {ADD, true, 0x7FFFFFFF, 1, 0, 0x80000000, 0b1001},
      {ADD, true, 0x80000000, 0x80000000, 0, 0, 0b0111},
      {ADC, true, 0xFFFFFFFF, 0, 1, 0, 0b0110},  // the carry in alone carries out
      {ADC, true, 0x7FFFFFFF, 0, 1, 0x80000000, 0b1001},
      {ADC, true, 1, 1, 0, 2, 0b0000},
      {CMN, true, 0xFFFFFFFF, 1, 0, 0xDEAD, 0b0110},  // not stored
      {SUB, true, 0x80000000, 1, 0, 0x7FFFFFFF, 0b0011},
      {SUB, true, 5, 5, 0, 0, 0b0110},
      {CMP, true, 0, 1, 1, 0xDEAD, 0b1000},
      {SBC, true, 5, 3, 0, 1, 0b0010},  // C clear subtracts one more
      {SBC, true, 0, 0, 0, 0xFFFFFFFF, 0b1000},
      {SBC, true, 0x80000000, 0, 0, 0x7FFFFFFF, 0b0011},
      {SBC, true, 0, 0xFFFFFFFF, 1, 1, 0b0000},
      {RSB, true, 1, 0, 0, 0xFFFFFFFF, 0b1000},  // op2 - Rn
      {RSC, true, 0, 0, 0, 0xFFFFFFFF, 0b1000},
      {RSC, true, 0, 0x80000000, 0, 0x7FFFFFFF, 0b0011},
      {RSC, true, 5, 7, 1, 2, 0b0010},
      {ADD, false, 0xFFFFFFFF, 1, 0, 0, 0b1011},  // without S no flag changes
      {SUB, false, 0, 1, 0, 0xFFFFFFFF, 0b0100},
      {ADC, false, 1, 1, 1, 3, 0b0010},
      {SBC, false, 5, 3, 0, 1, 0b1001},
  };
  for (const Case& c : cases) {
    ArmRegs[0] = 0xDEAD;
    ArmRegs[1] = c.rn;
    ArmRegs[2] = c.op2;
    // With S, N, Z and V start opposite to the result so that a missed write shows.
    SetNzcv(c.s ? ((~c.nzcv & 0b1101) | c.c_in << 1) : c.nzcv);
    Run(Dp(c.op, c.s, 0, 1, ByImm(2, kLsl, 0)));
    EXPECT_EQ(ArmRegs[0], c.result)
        << "op " << c.op << " 0x" << std::hex << c.rn << ", 0x" << c.op2;
    EXPECT_EQ(Nzcv(), c.nzcv) << "op " << c.op << " 0x" << std::hex << c.rn << ", 0x" << c.op2;
  }
}

TEST_F(ArmAlu, LogicalFlagsTakeTheShifterCarryAndKeepV) {
  struct Case {
    uint32_t op, rn, rm, result, nzc;
  } cases[] = {
      // operand 2 is Rm LSR #1, so the shifter carry is bit 0 of Rm
      {AND, 0xF0F0F0F0, 0x00000003, 0, 0b011},
      {EOR, 0x80000000, 0x00000002, 0x80000001, 0b100},
      {ORR, 0x00000000, 0xFFFFFFFF, 0x7FFFFFFF, 0b001},
      {BIC, 0xFFFFFFFF, 0x00000003, 0xFFFFFFFE, 0b101},
      {MVN, 0x12345678, 0x00000001, 0xFFFFFFFF, 0b101},
      {MOV, 0x12345678, 0x00000002, 0x00000001, 0b000},
      {TST, 0x00000001, 0x00000005, 0xDEAD, 0b011},
      {TEQ, 0x00000001, 0x00000003, 0xDEAD, 0b011},
  };
  for (const Case& c : cases) {
    for (uint32_t v = 0; v <= 1; ++v) {
      ArmRegs[0] = 0xDEAD;
      ArmRegs[1] = c.rn;
      ArmRegs[2] = c.rm;
      SetNzcv((~c.nzc & 0b111) << 1 | v);
      Run(Dp(c.op, true, 0, 1, ByImm(2, kLsr, 1)));
      EXPECT_EQ(ArmRegs[0], c.result) << "op " << c.op;
      EXPECT_EQ(Nzcv(), c.nzc << 1 | v) << "op " << c.op << " V " << v;
    }
  }
}

// --- r15 as operand and destination ---

TEST_F(ArmAlu, PcOperandReadsPlus8OrPlus12WithARegisterShift) {
  constexpr uint32_t a = kCode + 0x20;
  struct Case {
    uint32_t word, r2, expected;
  } cases[] = {
      {DpImm(ADD, false, 0, 15, 0, 4), 0, a + 12},
      {Dp(ADD, false, 0, 15, ByImm(1, kLsl, 0)), 0, a + 8},
      {Dp(MOV, false, 0, 0, ByImm(15, kLsl, 0)), 0, a + 8},
      // The shift amount costs a cycle, by which time the pc has moved on.
      {Dp(ADD, false, 0, 15, ByReg(1, kLsl, 2)), 0, a + 12},
      {Dp(ADD, false, 0, 1, ByReg(15, kLsl, 2)), 0, a + 12},
      {Dp(MOV, false, 0, 0, ByReg(15, kLsl, 2)), 1, (a + 12) << 1},
  };
  for (const Case& c : cases) {
    ArmRegs[1] = 0;
    ArmRegs[2] = c.r2;
    RunAt(a, c.word);
    EXPECT_EQ(ArmRegs[0], c.expected) << std::hex << c.word;
    EXPECT_EQ(NextFetchAddress, a + 4) << std::hex << c.word;
  }
}

TEST_F(ArmAlu, PcDestinationJumpsAndRestoresWithS) {
  // MOV pc, lr stays in ARM state and drops bits 1-0, even with bit 0 set.
  ArmRegs[14] = kCode + 0x103;
  EXPECT_EQ(Run(Dp(MOV, false, 15, 0, ByImm(14, kLsl, 0))), 1u);
  EXPECT_EQ(NextFetchAddress, kCode + 0x100);
  EXPECT_EQ(ArmRegs[15], kCode + 0x104);
  EXPECT_TRUE(ArmState);

  ArmRegs[0] = kCode + 0x200;
  ArmRegs[1] = 0x10;
  ArmRegs[2] = 2;
  EXPECT_EQ(Run(Dp(ADD, false, 15, 0, ByReg(1, kLsl, 2))), 2u);
  EXPECT_EQ(NextFetchAddress, kCode + 0x240);

  // With S in IRQ mode: the CPSR comes back from SPSR_irq, +1 cycle.
  SetNzcv(0b0101);
  EnterIrqModeFrom(false, kCode + 0x300);
  SetNzcv(0b1010);
  ArmRegs[0] = kCode + 0x200;
  EXPECT_EQ(Run(Dp(ADD, true, 15, 0, ByReg(1, kLsl, 2))), 3u);
  EXPECT_EQ(CpuMode, kModeSystem);
  EXPECT_EQ(Nzcv(), 0b0101u);
  EXPECT_EQ(NextFetchAddress, kCode + 0x240);

  // MOVS pc, lr in system mode (no SPSR): banks and CPSR stay, the jump still happens.
  Spsr = 0x10;  // names user mode: must not be taken
  ArmRegs[13] = 0x1234;
  ArmRegs[14] = kCode + 0x80;
  SetNzcv(0b0011);
  EXPECT_EQ(Run(Dp(MOV, true, 15, 0, ByImm(14, kLsl, 0))), 2u);
  EXPECT_EQ(CpuMode, kModeSystem);
  EXPECT_EQ(ArmRegs[13], 0x1234u);
  EXPECT_EQ(Nzcv(), 0b0011u);
  EXPECT_EQ(NextFetchAddress, kCode + 0x80);
}

TEST_F(ArmAlu, SubsPcLrReturnsFromIrqToThumbWithBanksSwapped) {
  ArmRegs[13] = 0x03007F00;
  ArmRegs[14] = 0x0800ABCD;
  SetNzcv(0b1001);
  EnterIrqModeFrom(true, kCode + 0x206);  // interrupted THUMB code resumes at 0x206
  const uint32_t caller = Spsr;
  ASSERT_TRUE(caller & CPSR_T);
  ArmRegs[13] = 0x03007FA0;  // the IRQ stack
  SetNzcv(0b0110);
  EXPECT_EQ(RunAt(kCode, DpImm(SUB, true, 15, 14, 0, 4)), 2u);
  EXPECT_EQ(CpuMode, kModeSystem);
  EXPECT_FALSE(ArmState);
  EXPECT_EQ(NextFetchAddress, kCode + 0x206);
  EXPECT_EQ(ArmRegs[15], kCode + 0x208);
  EXPECT_EQ(ArmRegs[13], 0x03007F00u);
  EXPECT_EQ(ArmRegs[14], 0x0800ABCDu);
  EXPECT_EQ(Cpu.BankIrq[0], 0x03007FA0u);
  EXPECT_EQ(Nzcv(), 0b1001u);
  PackCpsr();
  EXPECT_EQ(Cpsr, caller);
}

// The 26-bit style TEQP: restores the CPSR where there is an SPSR and goes on with the next
// instruction instead of refilling from r15 (which would skip one).
TEST_F(ArmAlu, CompareWithPcDestinationRestoresCpsrAndContinues) {
  SetNzcv(0b0010);
  EnterIrqModeFrom(false, kCode + 0x300);
  ArmRegs[0] = 1;
  ArmRegs[1] = 1;
  EXPECT_EQ(RunAt(kCode + 0x40, Dp(TEQ, true, 15, 0, ByImm(1, kLsl, 0))), 2u);
  EXPECT_EQ(CpuMode, kModeSystem);
  EXPECT_EQ(Nzcv(), 0b0010u);
  EXPECT_EQ(NextFetchAddress, kCode + 0x44);
  EXPECT_EQ(ArmRegs[15], kCode + 0x48);

  // In system mode there is no SPSR: the compare's own flags stand.
  Spsr = 0x12;
  ArmRegs[13] = 0x1234;
  EXPECT_EQ(RunAt(kCode + 0x40, Dp(CMP, true, 15, 0, ByImm(1, kLsl, 0))), 2u);
  EXPECT_EQ(CpuMode, kModeSystem);
  EXPECT_EQ(ArmRegs[13], 0x1234u);
  EXPECT_EQ(Nzcv(), 0b0110u);
  EXPECT_EQ(NextFetchAddress, kCode + 0x44);
}

// --- multiply ---

TEST_F(ArmAlu, MultiplyResultsAndFlags) {
  struct Case {
    const char* name;
    uint32_t word, rm, rs, r3, r4;  // r3, r4: destination / accumulator registers
    uint32_t nzcv_in, r3_out, r4_out, nzcv_out;
  } cases[] = {
      {"MUL", Mul(false, false, 3, 1, 2, 0), 7, 6, 0, 9, 0b1111, 42, 9, 0b1111},
      {"MULS zero", Mul(false, true, 3, 1, 2, 0), 0x10000, 0x10000, 5, 9, 0b1011, 0, 9, 0b0111},
      {"MLA", Mul(true, false, 3, 1, 2, 4), 3, 4, 0, 5, 0, 17, 5, 0},
      {"MLA Rd=Rn", Mul(true, false, 3, 1, 2, 3), 3, 4, 100, 0, 0, 112, 0, 0},
      {"UMULLS", MulLong(false, false, true, 3, 4, 1, 2), 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0b0111, 1,
       0xFFFFFFFE, 0b1011},
      {"UMLALS carry", MulLong(false, true, true, 3, 4, 1, 2), 1, 1, 0xFFFFFFFF, 0, 0b0100, 0, 1,
       0b0000},
      {"UMLAL RdHi=RdLo", MulLong(false, true, false, 3, 3, 1, 2), 2, 3, 0xFFFFFFFF, 0, 0, 0, 0, 0},
      {"SMULL -1*-1", MulLong(true, false, false, 3, 4, 1, 2), 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0, 1,
       0, 0},
      {"SMULL min*2", MulLong(true, false, false, 3, 4, 1, 2), 0x80000000, 2, 0, 0, 0, 0,
       0xFFFFFFFF, 0},
      {"SMULLS -1*1", MulLong(true, false, true, 3, 4, 1, 2), 0xFFFFFFFF, 1, 0, 0, 0b0100,
       0xFFFFFFFF, 0xFFFFFFFF, 0b1000},
      // Z covers all 64 bits.
      {"SMLALS zero", MulLong(true, true, true, 3, 4, 1, 2), 1, 0xFFFFFFFF, 1, 0, 0b1011, 0, 0,
       0b0111},
      {"SMLALS high", MulLong(true, true, true, 3, 4, 1, 2), 0x10000, 0x10000, 0, 0, 0b1110, 0, 1,
       0b0010},
  };
  for (const Case& c : cases) {
    ArmRegs[1] = c.rm;
    ArmRegs[2] = c.rs;
    ArmRegs[3] = c.r3;
    ArmRegs[4] = c.r4;
    SetNzcv(c.nzcv_in);
    EXPECT_EQ(Run(c.word), 4u) << c.name;
    EXPECT_EQ(ArmRegs[3], c.r3_out) << c.name;
    EXPECT_EQ(ArmRegs[4], c.r4_out) << c.name;
    EXPECT_EQ(Nzcv(), c.nzcv_out) << c.name;
  }
}

// --- status-register transfer ---

TEST_F(ArmAlu, MsrInUserModeWritesOnlyTheFlags) {
  SwitchCpuMode(kModeUser, false, false);
  IrqEnabled = 0;
  ArmRegs[13] = 0x03007E00;
  ArmRegs[0] = 0xF0000033;  // all flags, T set, I clear, supervisor mode
  SetNzcv(0);
  EXPECT_EQ(Run(MsrReg(false, kFieldF | kFieldC, 0)), 1u);
  EXPECT_EQ(Nzcv(), 0b1111u);
  EXPECT_EQ(CpuMode, kModeUser);
  EXPECT_TRUE(ArmState);
  EXPECT_FALSE(IrqEnabled);
  EXPECT_EQ(ArmRegs[13], 0x03007E00u);
}

TEST_F(ArmAlu, MsrModeSwitchBanksRegisters) {
  const uint32_t user_sp = ArmRegs[13];
  SwitchCpuMode(kModeSvc, true, false);
  ArmRegs[13] = 0x03007FE0;
  SetNzcv(0b1010);
  EXPECT_EQ(Run(MsrImm(false, kFieldC, 0, 0x1F)), 1u);  // CPSR_c = system, I and F clear
  EXPECT_EQ(CpuMode, kModeSystem);
  EXPECT_EQ(ArmRegs[13], user_sp);
  EXPECT_EQ(Cpu.BankSvc[0], 0x03007FE0u);
  EXPECT_TRUE(IrqEnabled);
  EXPECT_EQ(Nzcv(), 0b1010u);  // the flags byte was not selected

  Cpu.BankIrq[0] = 0x03007FA0;
  EXPECT_EQ(Run(MsrImm(false, kFieldC, 0, 0xD2)), 1u);
  EXPECT_EQ(CpuMode, kModeIrq);
  EXPECT_EQ(ArmRegs[13], 0x03007FA0u);
  EXPECT_FALSE(IrqEnabled);
  PackCpsr();
  EXPECT_EQ(Cpsr, 0xA00000D2u);
}

TEST_F(ArmAlu, MsrSpsrOnlyInModesWithAnSpsr) {
  Spsr = 0x1234561F;
  ArmRegs[0] = 0xFFFFFFFF;
  Run(MsrReg(true, kFieldF | kFieldS | kFieldX | kFieldC, 0));
  EXPECT_EQ(Spsr, 0x1234561Fu);  // system mode: no effect

  EnterIrqModeFrom(false, kCode);
  Spsr = 0x0000001F;
  EXPECT_EQ(Run(MsrImm(true, kFieldF, 2, 0x0F)), 1u);  // SPSR_f = 0xF0000000
  EXPECT_EQ(Spsr, 0xF000001Fu);
  ArmRegs[0] = 0xAABBCCDD;
  Run(MsrReg(true, kFieldS | kFieldX, 0));
  EXPECT_EQ(Spsr, 0xF0BBCC1Fu);
  EXPECT_EQ(CpuMode, kModeIrq);
}

TEST_F(ArmAlu, MrsReadsThePackedCpsrOrTheSpsrWord) {
  SetNzcv(0b1010);
  EXPECT_EQ(Run(Mrs(false, 5)), 1u);
  EXPECT_EQ(ArmRegs[5], 0xA000001Fu);  // the direct boot's system mode, I and F clear
  Spsr = 0x600000D3;                   // system mode: the word left there
  Run(Mrs(true, 6));
  EXPECT_EQ(ArmRegs[6], 0x600000D3u);
}

TEST_F(ArmAlu, MsrThatUnmasksAPendingIrqCutsTheSlice) {
  bus::RegIe = 1;
  bus::RegIf = 1;
  bus::RegIme = 1;
  IrqEnabled = 0;
  CpuInRun = true;
  SliceCountdown = SliceLength = 100;
  SliceBudget = 1000;
  Run(MsrImm(false, kFieldC, 0, 0x9F));  // I stays set: no cut
  EXPECT_EQ(SliceCountdown, 100);
  Run(MsrImm(false, kFieldC, 0, 0x1F));
  CpuInRun = false;
  EXPECT_TRUE(IrqEnabled);
  EXPECT_EQ(SliceCountdown, 0);
  EXPECT_EQ(SliceBudget, 0);
}

TEST_F(ArmAlu, MsrSettingTContinuesInThumbWithoutRefill) {
  Run(MsrImm(false, kFieldC, 0, 0x3F));
  EXPECT_FALSE(ArmState);
  EXPECT_EQ(NextFetchAddress, kCode + 4);
}

// --- swap ---

TEST_F(ArmAlu, SwapWordAndByte) {
  PutWords(kData, {0x11223344});
  ArmRegs[0] = 0xCAFEF00D;
  ArmRegs[1] = kData;
  EXPECT_EQ(Run(Swp(false, 0, 0, 1)), 1u);  // SWP r0, r0, [r1]: old r0 stored
  EXPECT_EQ(ArmRegs[0], 0x11223344u);
  EXPECT_EQ(bus::ReadMem32(kData), 0xCAFEF00Du);

  // Misaligned: the word comes back rotated, the store goes to the aligned word.
  PutWords(kData, {0x11223344});
  ArmRegs[1] = kData + 2;
  ArmRegs[2] = 0x55667788;
  Run(Swp(false, 0, 2, 1));
  EXPECT_EQ(ArmRegs[0], 0x33441122u);
  EXPECT_EQ(bus::ReadMem32(kData), 0x55667788u);

  PutWords(kData, {0x11223344});
  ArmRegs[1] = kData + 3;
  EXPECT_EQ(Run(Swp(true, 0, 2, 1)), 1u);
  EXPECT_EQ(ArmRegs[0], 0x11u);  // zero-extended
  EXPECT_EQ(bus::ReadMem32(kData), 0x88223344u);
}

// --- branch and exchange ---

TEST_F(ArmAlu, BranchExchangeByBitZero) {
  ArmRegs[0] = kCode + 0x101;
  EXPECT_EQ(Run(Bx(0)), 3u);
  EXPECT_FALSE(ArmState);
  EXPECT_EQ(NextFetchAddress, kCode + 0x100);
  EXPECT_EQ(ArmRegs[15], kCode + 0x102);

  ArmRegs[0] = kCode + 0x102;  // bit 1 dropped in ARM state
  EXPECT_EQ(Run(Bx(0)), 3u);
  EXPECT_TRUE(ArmState);
  EXPECT_EQ(NextFetchAddress, kCode + 0x100);
  EXPECT_EQ(ArmRegs[15], kCode + 0x104);

  RunAt(kCode + 0x40, Bx(15));
  EXPECT_TRUE(ArmState);
  EXPECT_EQ(NextFetchAddress, kCode + 0x48);
}

// --- cycles ---

TEST_F(ArmAlu, CyclesPerFamilyWithTheRegionWait) {
  struct Case {
    const char* name;
    uint32_t word, cycles;
  } cases[] = {
      {"ADD immediate", DpImm(ADD, false, 0, 0, 0, 1), 1},
      {"ADDS shift by immediate", Dp(ADD, true, 0, 0, ByImm(1, kRor, 3)), 1},
      {"ADD shift by register", Dp(ADD, false, 0, 0, ByReg(1, kAsr, 2)), 2},
      {"condition fails", (DpImm(ADD, false, 0, 0, 0, 1) & 0x0FFFFFFF) | 0x10000000, 1},  // NE
      {"MUL", Mul(false, false, 3, 1, 2, 0), 4},
      {"UMLAL", MulLong(false, true, false, 3, 4, 1, 2), 4},
      {"MRS", Mrs(false, 0), 1},
      {"MSR", MsrReg(false, kFieldF, 1), 1},
      {"SWP", Swp(false, 0, 1, 5), 1},
      {"BX", Bx(6), 3},
  };
  for (uint32_t base : {kCode, kRomCode}) {
    const uint32_t wait = base == kRomCode ? 2 : 0;
    for (const Case& c : cases) {
      ArmRegs[1] = 3;
      ArmRegs[2] = 1;
      ArmRegs[5] = kData;
      ArmRegs[6] = base + 0x80;  // BX stays in the region
      SetNzcv(0b0100);           // Z set: NE fails
      EXPECT_EQ(RunAt(base, c.word), c.cycles + wait) << c.name << " at " << std::hex << base;
    }
  }
}

}  // namespace
