// THUMB instructions (all formats) through the real fetch and decode: results, flags, cycle
// counts, memory effects and the undefined exits. Code is placed as halfwords in IWRAM.
#include <gtest/gtest.h>

#include <cstdint>

#include "TestMachine.h"
#include "bios/Bios.h"
#include "bus/GBAcore.h"
#include "cpu/ARM.h"
#include "cpu/ARM_instruction.h"

using namespace cpu;

namespace {

constexpr uint32_t kCode = 0x03000100;  // IWRAM, word-aligned
constexpr uint32_t kData = 0x03000400;
constexpr uint32_t kIwramLastWord = 0x03007FFC;

uint32_t Word(uint32_t address) { return bus::Load32(bus::HostAddress(address)); }

class Thumb : public MachineTest {
 protected:
  void TearDown() override {
    UndefinedExitTaken = false;
    MachineTest::TearDown();
  }
  // Places one instruction at `at`, enters THUMB state there and executes it.
  static uint32_t RunOne(uint16_t opcode, uint32_t at = kCode) {
    PutHalves(at, {opcode});
    JumpThumb(at);
    return Step();
  }
  static void ExpectUndefinedAt(uint32_t at) {
    EXPECT_TRUE(UndefinedExitTaken);
    EXPECT_EQ(NextFetchAddress, at);
    EXPECT_EQ(ArmRegs[15], at + 2);
    EXPECT_EQ(ArmState, 0);
    UndefinedExitTaken = false;
  }
};

// --- formats 1-4: results, flags and cycles ---

struct AluCase {
  const char* name;
  uint16_t opcode;  // Rd = r0, Rs = r1, Rn = r2 unless the name says otherwise
  uint32_t r0, r1, r2;
  uint32_t nzcv_in;
  uint32_t r0_out;
  uint32_t nzcv_out;
  uint32_t cycles;
};

// nzcv nibbles: N = 8, Z = 4, C = 2, V = 1.
constexpr AluCase kAluCases[] = {
    // format 1: LSL #0 keeps C; LSR #0 and ASR #0 shift by 32. V is never touched.
    {"lsl #0 keeps C set", 0x0008, 0, 0x80000000, 0, 0x3, 0x80000000, 0xB, 1},
    {"lsl #0 keeps C clear", 0x0008, 0, 0, 0, 0x9, 0, 0x5, 1},
    {"lsl #1", 0x0048, 0, 0x80000001, 0, 0x0, 2, 0x2, 1},
    {"lsr #0 is 32", 0x0808, 7, 0x80000000, 0, 0x1, 0, 0x7, 1},
    {"lsr #1", 0x0848, 0, 3, 0, 0x0, 1, 0x2, 1},
    {"asr #0 is 32, negative", 0x1008, 0, 0x80000000, 0, 0x0, 0xFFFFFFFF, 0xA, 1},
    {"asr #0 is 32, positive", 0x1008, 5, 0x7FFFFFFF, 0, 0x2, 0, 0x4, 1},
    {"asr #31", 0x17C8, 0, 0x80000000, 0, 0x2, 0xFFFFFFFF, 0x8, 1},
    // format 4 shifts by register: low byte only, s = 0 keeps value and C, one cycle more.
    {"lsl by 0", 0x4088, 0x80000001, 0, 0, 0x2, 0x80000001, 0xA, 2},
    {"lsl by 0x100 is by 0", 0x4088, 0, 0x100, 0, 0x3, 0, 0x7, 2},
    {"lsl by 32", 0x4088, 0x80000001, 32, 0, 0x0, 0, 0x6, 2},
    {"lsl by 33", 0x4088, 0x80000001, 33, 0, 0x2, 0, 0x4, 2},
    {"lsl by 0x120 is by 32", 0x4088, 0x00000003, 0x120, 0, 0x0, 0, 0x6, 2},
    {"lsr by 32", 0x40C8, 0x80000000, 32, 0, 0x1, 0, 0x7, 2},
    {"lsr by 33", 0x40C8, 0x80000000, 33, 0, 0x2, 0, 0x4, 2},
    {"asr by 32", 0x4108, 0x80000000, 32, 0, 0x0, 0xFFFFFFFF, 0xA, 2},
    {"asr by 0x120", 0x4108, 0x40000000, 0x120, 0, 0x2, 0, 0x4, 2},
    {"ror by 0", 0x41C8, 0x80000001, 0, 0, 0x0, 0x80000001, 0x8, 2},
    {"ror by 32", 0x41C8, 0x80000001, 32, 0, 0x0, 0x80000001, 0xA, 2},
    {"ror by 33", 0x41C8, 0x80000001, 33, 0, 0x0, 0xC0000000, 0xA, 2},
    // format 2 and 3
    {"add r0, r1, r2", 0x1888, 0, 0xFFFFFFFF, 1, 0x0, 0, 0x6, 1},
    {"sub r0, r1, r2 equal", 0x1A88, 0, 5, 5, 0x0, 0, 0x6, 1},
    {"sub r0, r1, #1 borrows", 0x1E48, 0, 0, 0, 0x2, 0xFFFFFFFF, 0x8, 1},
    {"add r0, r1, #7 overflows", 0x1DC8, 0, 0x7FFFFFFF, 0, 0x0, 0x80000006, 0x9, 1},
    {"mov r0, #0x80 clears N", 0x2080, 0, 0, 0, 0xB, 0x80, 0x3, 1},
    {"mov r0, #0", 0x2000, 9, 0, 0, 0x8, 0, 0x4, 1},
    {"cmp r0, #0x80", 0x2880, 0x80, 0, 0, 0x9, 0x80, 0x6, 1},
    {"add r0, #0xFF", 0x30FF, 0xFFFFFF01, 0, 0, 0x0, 0, 0x6, 1},
    {"sub r0, #1 from 0x80000000", 0x3801, 0x80000000, 0, 0, 0x0, 0x7FFFFFFF, 0x3, 1},
    // format 4 arithmetic
    {"adc all ones + 0 + C", 0x4148, 0xFFFFFFFF, 0, 0, 0x2, 0, 0x6, 1},
    {"adc overflow through carry", 0x4148, 0x7FFFFFFF, 0, 0, 0x2, 0x80000000, 0x9, 1},
    {"sbc without borrow in", 0x4188, 5, 3, 0, 0x2, 2, 0x2, 1},
    {"sbc with borrow in", 0x4188, 5, 3, 0, 0x0, 1, 0x2, 1},
    {"sbc 0 - 0 - 1", 0x4188, 0, 0, 0, 0x0, 0xFFFFFFFF, 0x8, 1},
    {"sbc overflow", 0x4188, 0x80000000, 0, 0, 0x0, 0x7FFFFFFF, 0x3, 1},
    {"neg 0 sets C", 0x4248, 9, 0, 0, 0x0, 0, 0x6, 1},
    {"neg 0x80000000 sets V", 0x4248, 9, 0x80000000, 0, 0x0, 0x80000000, 0x9, 1},
    {"neg 1", 0x4248, 9, 1, 0, 0x2, 0xFFFFFFFF, 0x8, 1},
    {"cmp borrows", 0x4288, 1, 2, 0, 0x0, 1, 0x8, 1},
    {"cmp overflows", 0x4288, 0x80000000, 1, 0, 0x0, 0x80000000, 0x3, 1},
    {"cmn carries to zero", 0x42C8, 0xFFFFFFFF, 1, 0, 0x0, 0xFFFFFFFF, 0x6, 1},
    {"mul keeps C and V", 0x4348, 0x10000, 0x10000, 0, 0x3, 0, 0x7, 1},
    {"mul negative", 0x4348, 0xFFFFFFFF, 3, 0, 0x0, 0xFFFFFFFD, 0x8, 1},
    // format 4 logical: N and Z only
    {"and", 0x4008, 0xF0F0, 0x0FF0, 0, 0x3, 0x00F0, 0x3, 1},
    {"eor to zero", 0x4048, 0x1234, 0x1234, 0, 0x0, 0, 0x4, 1},
    {"tst", 0x4208, 0x80000000, 0x80000001, 0, 0x0, 0x80000000, 0x8, 1},
    {"orr", 0x4308, 0x1, 0x80000000, 0, 0x0, 0x80000001, 0x8, 1},
    {"bic", 0x4388, 0xFF, 0x0F, 0, 0x2, 0xF0, 0x2, 1},
    {"mvn", 0x43C8, 0, 0xFFFFFFFF, 0, 0x9, 0, 0x5, 1},
};

TEST_F(Thumb, AluResultsFlagsAndCycles) {
  for (const AluCase& c : kAluCases) {
    ArmRegs[0] = c.r0;
    ArmRegs[1] = c.r1;
    ArmRegs[2] = c.r2;
    SetNzcv(c.nzcv_in);
    const uint32_t cycles = RunOne(c.opcode);
    EXPECT_EQ(ArmRegs[0], c.r0_out) << c.name;
    EXPECT_EQ(Nzcv(), c.nzcv_out) << c.name;
    EXPECT_EQ(cycles, c.cycles) << c.name;
    EXPECT_EQ(NextFetchAddress, kCode + 2) << c.name;
  }
}

// Format 3 has one handler per destination register, formats 1, 2 and 4 decode theirs.
TEST_F(Thumb, RegisterFieldsReachTheRightRegisters) {
  for (uint32_t r = 0; r < 8; ++r) ArmRegs[r] = 0x100 * r;
  RunOne(0x2500 | 0x42);                      // mov r5, #0x42
  RunOne(0x3700 | 0x01);                      // add r7, #1
  RunOne(0x1C00 | (6 << 3) | 3);              // mov r3, r6 (add #0)
  RunOne(0x4000 | (12 << 6) | (2 << 3) | 4);  // orr r4, r2
  EXPECT_EQ(ArmRegs[5], 0x42u);
  EXPECT_EQ(ArmRegs[7], 0x701u);
  EXPECT_EQ(ArmRegs[3], 0x600u);
  EXPECT_EQ(ArmRegs[4], 0x600u);
  for (uint32_t r : {0u, 1u, 2u, 6u}) EXPECT_EQ(ArmRegs[r], 0x100 * r) << r;
}

// --- format 5 ---

TEST_F(Thumb, HighRegisterOperations) {
  RunOne(0x46F8);  // mov r8, pc
  EXPECT_EQ(ArmRegs[8], kCode + 4);

  ArmRegs[0] = 5;
  ArmRegs[8] = 7;
  SetNzcv(0xF);
  RunOne(0x4440);  // add r0, r8: no flags
  EXPECT_EQ(ArmRegs[0], 12u);
  EXPECT_EQ(Nzcv(), 0xFu);

  ArmRegs[9] = 3;
  ArmRegs[1] = 3;
  SetNzcv(0x9);
  EXPECT_EQ(RunOne(0x4589), 1u);  // cmp r9, r1
  EXPECT_EQ(Nzcv(), 0x6u);

  // Both-low forms of CMP and MOV execute (only ADD lo, lo is undefined).
  ArmRegs[1] = 0x1234;
  EXPECT_EQ(RunOne(0x4608), 1u);  // mov r0, r1
  EXPECT_EQ(ArmRegs[0], 0x1234u);
  ArmRegs[2] = 0x1235;
  RunOne(0x4511);  // cmp r1, r2
  EXPECT_FALSE(UndefinedExitTaken);
  EXPECT_EQ(Nzcv(), 0x8u);
}

TEST_F(Thumb, WritesToPcBranchInThumbStateOneCycleMore) {
  ArmRegs[0] = 0x03000201;        // odd: bit 0 is dropped, the state stays THUMB
  EXPECT_EQ(RunOne(0x4687), 2u);  // mov pc, r0
  EXPECT_EQ(NextFetchAddress, 0x03000200u);
  EXPECT_EQ(ArmRegs[15], 0x03000202u);
  EXPECT_EQ(ArmState, 0);

  ArmRegs[0] = 3;
  EXPECT_EQ(RunOne(0x4487), 2u);  // add pc, r0: (A + 4 + 3) with bit 0 cleared
  EXPECT_EQ(NextFetchAddress, kCode + 6);
  EXPECT_EQ(ArmState, 0);
}

TEST_F(Thumb, BranchExchange) {
  struct Case {
    uint16_t opcode;
    uint32_t target;
    uint32_t at;
    uint8_t arm;
    uint32_t next;
  } cases[] = {
      {0x4700, 0x03000302, kCode, 1, 0x03000300},  // bx r0, even: ARM, bits 0-1 cleared
      {0x4700, 0x03000303, kCode, 0, 0x03000302},  // bx r0, odd: THUMB
      {0x4740, 0x02000010, kCode, 1, 0x02000010},  // bx r8
      {0x4778, 0, kCode + 2, 1, kCode + 4},        // bx pc at an address ending in 2
  };
  for (const Case& c : cases) {
    ArmRegs[0] = ArmRegs[8] = c.target;
    EXPECT_EQ(RunOne(c.opcode, c.at), 3u) << std::hex << c.opcode;
    EXPECT_EQ(ArmState, c.arm) << std::hex << c.opcode;
    EXPECT_EQ(NextFetchAddress, c.next) << std::hex << c.opcode;
    EXPECT_EQ(ArmRegs[15], c.next + (c.arm ? 4 : 2)) << std::hex << c.opcode;
  }
}

TEST_F(Thumb, UndefinedEncodingsStopAtTheInstruction) {
  for (uint16_t opcode : {0x4408, 0x4780, 0x47C8, 0xDE00, 0xB100, 0xB600, 0xBE00, 0xBF00}) {
    const uint32_t r0 = ArmRegs[0];
    RunOne(opcode);
    ExpectUndefinedAt(kCode);
    EXPECT_EQ(ArmRegs[0], r0) << std::hex << opcode;
  }
}

// --- loads and stores ---

TEST_F(Thumb, PcRelativeLoadUsesTheWordAlignedPc) {
  PutWords(kCode + 4, {0x11111111, 0x22222222, 0x33333333});
  // ldr r0, [pc, #0] at an address ending in 2 reads instruction + 2.
  EXPECT_EQ(RunOne(0x4800, kCode + 2), 3u);
  EXPECT_EQ(ArmRegs[0], 0x11111111u);
  RunOne(0x4E01, kCode);  // ldr r6, [pc, #4]
  EXPECT_EQ(ArmRegs[6], 0x22222222u);
}

TEST_F(Thumb, SpRelativeLoadsAndStores) {
  struct Case {
    const char* name;
    uint32_t sp;
    uint16_t opcode;
    uint32_t word_at;  // where the word 0x44332211 lies
    uint32_t expected;
  } cases[] = {
      {"aligned", 0x03007F00, 0x9A01, 0x03007F04, 0x44332211},
      {"sp + 1 rotates", 0x03007F01, 0x9A01, 0x03007F04, 0x11443322},
      {"sp + 3 rotates", 0x03007F03, 0x9A01, 0x03007F04, 0x33221144},
      // The last word of IWRAM with SP bits 0-1 set: the read must stay inside the buffer.
      {"end of iwram", kIwramLastWord + 3, 0x9A00, kIwramLastWord, 0x33221144},
      {"iwram mirror", 0x03FFFFFD, 0x9A00, kIwramLastWord, 0x11443322},
  };
  for (const Case& c : cases) {
    PutWords(c.word_at, {0x44332211});
    ArmRegs[13] = c.sp;
    EXPECT_EQ(RunOne(c.opcode), 3u) << c.name;
    EXPECT_EQ(ArmRegs[2], c.expected) << c.name;
  }
  ArmRegs[13] = 0x03007F00;
  ArmRegs[5] = 0xCAFEF00D;
  EXPECT_EQ(RunOne(0x95FF), 2u);  // str r5, [sp, #0x3FC]
  EXPECT_EQ(Word(0x03007F00 + 0x3FC), 0xCAFEF00Du);
}

// The direct read sees the raw I/O image, not the bus's filtered value.
TEST_F(Thumb, SpRelativeLoadReadsTheRawIoImage) {
  bus::SetIoImage16(0x0BC, 0xBEEF);  // DMA1SAD: write-only, a bus read gives open bus
  bus::SetIoImage16(0x0BE, 0x00C3);
  ArmRegs[13] = 0x040000BC;
  RunOne(0x9800);  // ldr r0, [sp, #0]
  EXPECT_EQ(ArmRegs[0], 0x00C3BEEFu);
}

TEST_F(Thumb, RegisterAndImmediateOffsetLoads) {
  // Bytes at kData: 7F FF 01 80.
  struct Case {
    const char* name;
    uint16_t opcode;  // Rd = r0, Rb = r1, Ro = r2
    uint32_t offset;  // in r2
    uint32_t expected;
  } cases[] = {
      {"ldrsb positive", 0x5688, 0, 0x7F},
      {"ldrsb negative", 0x5688, 1, 0xFFFFFFFF},
      {"ldrsh even", 0x5E88, 0, 0xFFFFFF7F},
      {"ldrsh high half", 0x5E88, 2, 0xFFFF8001},
      {"ldrsh odd is a signed byte", 0x5E88, 1, 0xFFFFFFFF},
      {"ldrsh odd, byte 0x80", 0x5E88, 3, 0xFFFFFF80},
      {"ldrh odd rotates", 0x5A88, 1, 0x7F0000FF},
      {"ldr odd rotates", 0x5888, 1, 0x7F8001FF},
      {"ldrb", 0x5C88, 3, 0x80},
      {"ldr imm", 0x6808, 0, 0x8001FF7F},
      {"ldrb imm #3", 0x78C8, 0, 0x80},
      {"ldrh imm #2", 0x8848, 0, 0x8001},
  };
  PutWords(kData, {0x8001FF7F});
  for (const Case& c : cases) {
    ArmRegs[1] = kData;
    ArmRegs[2] = c.offset;
    EXPECT_EQ(RunOne(c.opcode), 3u) << c.name;
    EXPECT_EQ(ArmRegs[0], c.expected) << c.name;
  }
}

TEST_F(Thumb, RegisterAndImmediateOffsetStores) {
  struct Case {
    const char* name;
    uint16_t opcode;  // Rd = r0, Rb = r1, Ro = r2
    uint32_t offset;
    uint32_t low, high;  // the words at kData and kData + 4 afterwards (both start as 0)
  } cases[] = {
      {"str", 0x5088, 0, 0x89ABCDEF, 0},
      {"str unaligned stores the aligned word", 0x5088, 2, 0x89ABCDEF, 0},
      {"strh low half", 0x5288, 2, 0xCDEF0000, 0},
      {"strb", 0x5488, 1, 0x0000EF00, 0},
      {"str imm #4", 0x6048, 0, 0, 0x89ABCDEF},
      {"strb imm #3", 0x70C8, 0, 0xEF000000, 0},
      {"strh imm #6", 0x80C8, 0, 0, 0xCDEF0000},
  };
  for (const Case& c : cases) {
    PutWords(kData, {0, 0});
    ArmRegs[0] = 0x89ABCDEF;
    ArmRegs[1] = kData;
    ArmRegs[2] = c.offset;
    EXPECT_EQ(RunOne(c.opcode), 2u) << c.name;
    EXPECT_EQ(Word(kData), c.low) << c.name;
    EXPECT_EQ(Word(kData + 4), c.high) << c.name;
  }
}

TEST_F(Thumb, LoadAddressAndStackAdjust) {
  ArmRegs[13] = 0x03007F01;
  RunOne(0xA901);  // add r1, sp, #4
  EXPECT_EQ(ArmRegs[1], 0x03007F05u);
  EXPECT_EQ(RunOne(0xA7FF, kCode + 2), 3u);  // add r7, pc, #0x3FC: (A + 4) & ~3
  EXPECT_EQ(ArmRegs[7], kCode + 4 + 0x3FC);
  EXPECT_EQ(RunOne(0xB07F), 1u);  // add sp, #0x1FC
  EXPECT_EQ(ArmRegs[13], 0x03007F01u + 0x1FC);
  RunOne(0xB0FF);  // sub sp, #0x1FC
  EXPECT_EQ(ArmRegs[13], 0x03007F01u);
}

// --- push and pop ---

TEST_F(Thumb, PushAndPop) {
  const uint32_t s = 0x03007F00;
  ArmRegs[13] = s;
  ArmRegs[0] = 0xA0;
  ArmRegs[14] = 0x0800ABCD;
  EXPECT_EQ(RunOne(0xB501), 3u);  // push {r0, lr}
  EXPECT_EQ(ArmRegs[13], s - 8);
  EXPECT_EQ(Word(s - 4), 0x0800ABCDu);
  EXPECT_EQ(Word(s - 8), 0xA0u);

  for (uint32_t r = 0; r < 8; ++r) ArmRegs[r] = 0x10 + r;
  EXPECT_EQ(RunOne(0xB4FF), 10u);  // push {r0-r7}: lowest register at the lowest address
  EXPECT_EQ(ArmRegs[13], s - 8 - 32);
  for (uint32_t r = 0; r < 8; ++r) EXPECT_EQ(Word(s - 40 + 4 * r), 0x10 + r) << r;

  for (uint32_t r = 0; r < 8; ++r) ArmRegs[r] = 0;
  EXPECT_EQ(RunOne(0xBC82), 6u);  // pop {r1, r7}
  EXPECT_EQ(ArmRegs[1], 0x10u);
  EXPECT_EQ(ArmRegs[7], 0x11u);
  EXPECT_EQ(ArmRegs[13], s - 32);

  // pop {r0, pc} with an even word: the PC takes it and the state stays THUMB.
  ArmRegs[13] = s - 8;
  PutWords(s - 4, {0x03000200});
  EXPECT_EQ(RunOne(0xBD01), 6u);
  EXPECT_EQ(ArmRegs[0], 0xA0u);
  EXPECT_EQ(NextFetchAddress, 0x03000200u);
  EXPECT_EQ(ArmRegs[15], 0x03000202u);
  EXPECT_EQ(ArmState, 0);
  EXPECT_EQ(ArmRegs[13], s);

  PutWords(s, {0x03000301});  // pop {pc}, odd word: bit 0 dropped
  EXPECT_EQ(RunOne(0xBD00), 4u);
  EXPECT_EQ(NextFetchAddress, 0x03000300u);
  EXPECT_EQ(ArmState, 0);
  EXPECT_EQ(ArmRegs[13], s + 4);
}

TEST_F(Thumb, PushAndPopKeepAnUnalignedStackPointer) {
  const uint32_t s = 0x03007F01;
  ArmRegs[13] = s;
  ArmRegs[2] = 0x22;
  ArmRegs[3] = 0x33;
  RunOne(0xB40C);  // push {r2, r3}
  EXPECT_EQ(ArmRegs[13], s - 8);
  EXPECT_EQ(Word(0x03007EF8), 0x22u);  // stored at the running SP with bits 0-1 cleared
  EXPECT_EQ(Word(0x03007EFC), 0x33u);
  ArmRegs[2] = ArmRegs[3] = 0;
  RunOne(0xBC0C);  // pop {r2, r3}
  EXPECT_EQ(ArmRegs[13], s);
  EXPECT_EQ(ArmRegs[2], 0x22u);
  EXPECT_EQ(ArmRegs[3], 0x33u);
}

// As on the ARM7TDMI: an empty list moves r15 alone and the stack pointer by 0x40.
TEST_F(Thumb, EmptyPushAndPopMoveThePcAndSixteenWords) {
  const uint32_t s = 0x03007F00;
  ArmRegs[13] = s;
  EXPECT_EQ(RunOne(0xB400, kCode + 2), 3u);  // push {}
  EXPECT_EQ(ArmRegs[13], s - 0x40);
  EXPECT_EQ(Word(s - 0x40), kCode + 2 + 6);

  PutWords(s - 0x40, {0x03000281});
  EXPECT_EQ(RunOne(0xBC00), 4u);  // pop {}
  EXPECT_EQ(ArmRegs[13], s);
  EXPECT_EQ(NextFetchAddress, 0x03000280u);
  EXPECT_EQ(ArmState, 0);
}

// --- STMIA and LDMIA ---

TEST_F(Thumb, BlockTransfers) {
  ArmRegs[1] = kData;
  ArmRegs[2] = 0x22;
  EXPECT_EQ(RunOne(0xC106), 4u);  // stmia r1!, {r1, r2}: r1 lowest, its old value is stored
  EXPECT_EQ(Word(kData), kData);
  EXPECT_EQ(Word(kData + 4), 0x22u);
  EXPECT_EQ(ArmRegs[1], kData + 8);

  ArmRegs[1] = 0x11;
  ArmRegs[2] = kData;
  RunOne(0xC206);  // stmia r2!, {r1, r2}: r2 not lowest, the written-back base is stored
  EXPECT_EQ(Word(kData), 0x11u);
  EXPECT_EQ(Word(kData + 4), kData + 8);
  EXPECT_EQ(ArmRegs[2], kData + 8);

  PutWords(kData, {0xAAAA, 0xBBBB});
  ArmRegs[1] = kData;
  EXPECT_EQ(RunOne(0xC906), 6u);  // ldmia r1!, {r1, r2}: the loaded base stays
  EXPECT_EQ(ArmRegs[1], 0xAAAAu);
  EXPECT_EQ(ArmRegs[2], 0xBBBBu);

  ArmRegs[3] = kData + 1;  // an unaligned base keeps its low bits
  RunOne(0xCB06);          // ldmia r3!, {r1, r2}
  EXPECT_EQ(ArmRegs[1], 0xAAAAu);
  EXPECT_EQ(ArmRegs[2], 0xBBBBu);
  EXPECT_EQ(ArmRegs[3], kData + 9);

  ArmRegs[4] = kData + 1;
  ArmRegs[5] = 0x55;
  EXPECT_EQ(RunOne(0xC4E0), 5u);  // stmia r4!, {r5-r7}
  EXPECT_EQ(Word(kData), 0x55u);
  EXPECT_EQ(ArmRegs[4], kData + 13);
}

TEST_F(Thumb, EmptyBlockTransfersMoveThePcAndSixteenWords) {
  ArmRegs[0] = kData;
  EXPECT_EQ(RunOne(0xC000, kCode + 2), 3u);  // stmia r0!, {}: stores instruction + 6
  EXPECT_EQ(Word(kData), kCode + 2 + 6);
  EXPECT_EQ(ArmRegs[0], kData + 0x40);

  PutWords(kData, {0x03000241});
  ArmRegs[0] = kData;
  EXPECT_EQ(RunOne(0xC800), 4u);  // ldmia r0!, {}: loads the PC, stays THUMB
  EXPECT_EQ(ArmRegs[0], kData + 0x40);
  EXPECT_EQ(NextFetchAddress, 0x03000240u);
  EXPECT_EQ(ArmRegs[15], 0x03000242u);
  EXPECT_EQ(ArmState, 0);
}

// --- branches ---

TEST_F(Thumb, ConditionalBranches) {
  struct Case {
    uint32_t cond;
    uint32_t nzcv;
    bool taken;
  } cases[] = {
      {0x0, 0x4, true},  {0x0, 0xB, false}, {0x1, 0x0, true},  {0x1, 0x4, false}, {0x2, 0x2, true},
      {0x2, 0xD, false}, {0x3, 0xD, true},  {0x3, 0x2, false}, {0x4, 0x8, true},  {0x4, 0x7, false},
      {0x5, 0x7, true},  {0x5, 0x8, false}, {0x6, 0x1, true},  {0x6, 0xE, false}, {0x7, 0xE, true},
      {0x7, 0x1, false}, {0x8, 0x2, true},  {0x8, 0x6, false}, {0x9, 0x6, true},  {0x9, 0x2, false},
      {0xA, 0x9, true},  {0xA, 0x8, false}, {0xB, 0x1, true},  {0xB, 0x0, false}, {0xC, 0x0, true},
      {0xC, 0x4, false}, {0xC, 0x8, false}, {0xD, 0x4, true},  {0xD, 0x8, true},  {0xD, 0x9, false},
  };
  for (const Case& c : cases) {
    for (uint32_t imm : {0x10u, 0xFEu}) {
      SetNzcv(c.nzcv);
      const uint32_t cycles = RunOne(static_cast<uint16_t>(0xD000 | c.cond << 8 | imm));
      const uint32_t target = kCode + 4 + static_cast<uint32_t>(static_cast<int8_t>(imm) * 2);
      const uint32_t next = c.taken ? target : kCode + 2;
      EXPECT_EQ(NextFetchAddress, next) << c.cond << " nzcv " << c.nzcv << " imm " << imm;
      EXPECT_EQ(ArmRegs[15], next + 2) << c.cond;
      EXPECT_EQ(cycles, c.taken ? 3u : 1u) << c.cond;
      EXPECT_EQ(Nzcv(), c.nzcv) << c.cond;
    }
  }
}

TEST_F(Thumb, UnconditionalBranchIgnoresBit11) {
  for (uint16_t opcode : {0xE7FE, 0xEFFE}) {  // b . (both encodings)
    EXPECT_EQ(RunOne(opcode), 3u) << std::hex << opcode;
    EXPECT_EQ(NextFetchAddress, kCode) << std::hex << opcode;
  }
  RunOne(0xE3FF);  // the largest forward offset, 0x3FF halfwords
  EXPECT_EQ(NextFetchAddress, kCode + 4 + 0x7FE);
  RunOne(0xE400);  // the most negative offset
  EXPECT_EQ(NextFetchAddress, kCode + 4 - 0x800);
}

TEST_F(Thumb, BranchFromIwramIntoRomPaysTheRomWait) {
  ArmRegs[0] = 0x08000001;
  PutHalves(kCode, {0x4700});  // bx r0 into ROM, THUMB
  JumpThumb(kCode);
  EXPECT_EQ(Step(), 3u + 2u);
}

TEST_F(Thumb, BranchWithLink) {
  PutHalves(kCode, {0xF001, 0xF802});  // bl kCode + 4 + 0x1000 + 4
  JumpThumb(kCode);
  EXPECT_EQ(Step(), 2u);
  EXPECT_EQ(ArmRegs[14], kCode + 4 + 0x1000);
  EXPECT_EQ(Step(), 2u);
  EXPECT_EQ(NextFetchAddress, kCode + 4 + 0x1000 + 4);
  EXPECT_EQ(ArmRegs[15], kCode + 0x100A);
  EXPECT_EQ(ArmRegs[14], (kCode + 4) | 1);

  // The backward pair F7FF FFFE branches to its own first half.
  PutHalves(kCode, {0xF7FF, 0xFFFE});
  JumpThumb(kCode);
  Steps(2);
  EXPECT_EQ(NextFetchAddress, kCode);
  EXPECT_EQ(ArmRegs[14], (kCode + 4) | 1);

  // The second half alone uses whatever LR holds.
  ArmRegs[14] = 0x08001001;
  RunOne(0xF801, kCode);
  EXPECT_EQ(NextFetchAddress, 0x08001002u);
  EXPECT_EQ(ArmRegs[14], (kCode + 2) | 1);
}

// --- SWI ---

TEST_F(Thumb, SwiWithBiosEntersTheSupervisorVector) {
  bios::RealBiosMode = 1;
  FlagC = 1;
  PutHalves(kCode + 2, {0xDF05});
  JumpThumb(kCode + 2);
  PackCpsr();
  const uint32_t caller = Cpsr;
  EXPECT_EQ(Step(), 3u);
  EXPECT_EQ(CpuMode, kModeSvc);
  EXPECT_EQ(ArmRegs[14], kCode + 4);
  EXPECT_EQ(Spsr, caller);
  EXPECT_NE(Spsr & CPSR_T, 0u);
  EXPECT_EQ(ArmState, 1);
  EXPECT_EQ(IrqEnabled, 0);
  EXPECT_EQ(NextFetchAddress, 0x08u);
  EXPECT_EQ(ArmRegs[15], 0x0Cu);
}

// The comment byte is the call number: SWI 6 (Div) must match a direct dispatch of call 6.
TEST_F(Thumb, SwiPassesItsCommentByteToTheDispatcher) {
  // SWI 8 is Sqrt, served natively: the result shows that the byte reached the dispatcher.
  ArmRegs[0] = 100;
  EXPECT_EQ(RunOne(0xDF08), 3u);
  EXPECT_EQ(ArmRegs[0], 10u);
  EXPECT_EQ(ArmState, 0);
  EXPECT_EQ(NextFetchAddress, kCode + 2);
}

// --- cycle accounting over a sequence ---

TEST_F(Thumb, RomCodeAddsTwoWaitCyclesPerInstruction) {
  PutHalves(0x08000000, {0x3001, 0x4088, 0xE7FC});  // adds r0, #1; lsl r0, r1; b back
  JumpThumb(0x08000000);
  EXPECT_EQ(Steps(3), (1 + 2) + (2 + 2) + (3 + 2));
  EXPECT_EQ(NextFetchAddress, 0x08000000u);
}

}  // namespace
