// ARM single, halfword and block data transfers run through the real fetch and decode: the
// write-back rules when Rd = Rn or the base is listed, misaligned and signed loads, r15 as
// source and destination, offsets by shift, the S-bit forms, the order of bus accesses and the
// cycle counts. Registers are set directly; only the instruction under test is executed.
#include <gtest/gtest.h>

#include <string>

#include "TestMachine.h"
#include "bus/GBAcore.h"
#include "bus/SaveChips.h"
#include "cpu/ARM.h"

using namespace cpu;

namespace {

// --- encoders (condition AL) ---
constexpr uint32_t kAl = 0xE0000000;

// LDR/STR/LDRB/STRB: P U B W L Rn Rd imm12.
constexpr uint32_t SdtImm(bool p, bool u, bool b, bool w, bool l, uint32_t rn, uint32_t rd,
                          uint32_t imm12) {
  return kAl | 1u << 26 | p << 24 | u << 23 | b << 22 | w << 21 | l << 20 | rn << 16 | rd << 12 |
         imm12;
}
// ... with Rm shifted by an immediate: type 0 LSL, 1 LSR, 2 ASR, 3 ROR (amount 0: RRX).
constexpr uint32_t SdtReg(bool p, bool u, bool b, bool w, bool l, uint32_t rn, uint32_t rd,
                          uint32_t rm, uint32_t type, uint32_t amount) {
  return SdtImm(p, u, b, w, l, rn, rd, amount << 7 | type << 5 | rm) | 1u << 25;
}
// STRH/LDRH/LDRSB/LDRSH: P U I W L Rn Rd; type 0xB, 0xD or 0xF; offset = imm8 or Rm.
constexpr uint32_t Hdt(bool p, bool u, bool imm, bool w, bool l, uint32_t rn, uint32_t rd,
                       uint32_t type, uint32_t offset) {
  return kAl | p << 24 | u << 23 | imm << 22 | w << 21 | l << 20 | rn << 16 | rd << 12 |
         (imm ? (offset & 0xF0) << 4 | (offset & 0xF) : offset) | type << 4;
}
// LDM/STM: P U S W L Rn list.
constexpr uint32_t Bdt(bool p, bool u, bool s, bool w, bool l, uint32_t rn, uint32_t list) {
  return kAl | 4u << 25 | p << 24 | u << 23 | s << 22 | w << 21 | l << 20 | rn << 16 | list;
}

// Checked against the assembler.
static_assert(SdtImm(0, 1, 1, 0, 1, 1, 1, 8) == 0xE4D11008);        // ldrb r1, [r1], #8
static_assert(SdtImm(0, 1, 0, 1, 1, 1, 1, 8) == 0xE4B11008);        // ldrt r1, [r1], #8
static_assert(SdtReg(1, 0, 0, 1, 1, 1, 1, 2, 2, 0) == 0xE7311042);  // ldr r1, [r1, -r2, asr #32]!
static_assert(SdtReg(1, 1, 0, 1, 1, 1, 0, 2, 3, 0) == 0xE7B10062);  // ldr r0, [r1, r2, rrx]!
static_assert(Hdt(1, 1, 1, 1, 1, 1, 1, 0xB, 8) == 0xE1F110B8);      // ldrh r1, [r1, #8]!
static_assert(Hdt(0, 0, 0, 0, 1, 1, 1, 0xF, 2) == 0xE01110F2);      // ldrsh r1, [r1], -r2
static_assert(Hdt(1, 0, 1, 0, 1, 1, 1, 0xD, 8) == 0xE15110D8);      // ldrsb r1, [r1, #-8]
static_assert(Bdt(0, 1, 1, 1, 1, 0, 0x8002) == 0xE8F08002);         // ldmia r0!, {r1, pc}^
static_assert(Bdt(1, 0, 0, 0, 0, 0, 0x01FE) == 0xE90001FE);         // stmdb r0, {r1-r8}

constexpr uint32_t kCode = 0x03000000;
constexpr uint32_t kData = 0x03001000;

// Addressing modes of LDM/STM by P U.
struct BlockMode {
  const char* name;
  bool p, u;
};
constexpr BlockMode kBlockModes[] = {
    {"IA", false, true}, {"IB", true, true}, {"DA", false, false}, {"DB", true, false}};

// The lowest address an LDM/STM of n registers from `base` touches, as the ARM7TDMI walks it.
uint32_t LowestAddress(const BlockMode& m, uint32_t base, uint32_t n) {
  if (m.u) return m.p ? base + 4 : base;
  return m.p ? base - 4 * n : base - 4 * n + 4;
}

class ArmTransferMachine : public MachineTest {
 protected:
  // Executes `opcode` at kCode in ARM state; returns its cycles with the region wait.
  static uint32_t Run(uint32_t opcode, uint32_t at = kCode) {
    PutWords(at, {opcode});
    JumpArm(at);
    return Step();
  }
  static uint32_t Word(uint32_t address) { return bus::Load32(Host(address)); }
};
class ArmTransfer : public ArmTransferMachine {};
class SingleTransfer : public ArmTransferMachine {};
class HalfwordTransfer : public ArmTransferMachine {};
class BlockTransfer : public ArmTransferMachine {};

// --- single and halfword transfers: Rd = Rn ---

enum class Width { kWord, kByte, kHalf, kSignedByte, kSignedHalf };

struct TransferOp {
  const char* name;
  bool load;
  Width width;
};
constexpr TransferOp kTransferOps[] = {
    {"LDR", true, Width::kWord},         {"LDRB", true, Width::kByte},
    {"STR", false, Width::kWord},        {"STRB", false, Width::kByte},
    {"LDRH", true, Width::kHalf},        {"STRH", false, Width::kHalf},
    {"LDRSB", true, Width::kSignedByte}, {"LDRSH", true, Width::kSignedHalf},
};

uint32_t Encode(const TransferOp& op, bool p, bool u, bool w, bool reg, uint32_t rn, uint32_t rd,
                uint32_t offset_or_rm) {
  switch (op.width) {
    case Width::kWord:
    case Width::kByte:
      return reg ? SdtReg(p, u, op.width == Width::kByte, w, op.load, rn, rd, offset_or_rm, 0, 0)
                 : SdtImm(p, u, op.width == Width::kByte, w, op.load, rn, rd, offset_or_rm);
    case Width::kHalf: return Hdt(p, u, !reg, w, op.load, rn, rd, 0xB, offset_or_rm);
    case Width::kSignedByte: return Hdt(p, u, !reg, w, op.load, rn, rd, 0xD, offset_or_rm);
    case Width::kSignedHalf: return Hdt(p, u, !reg, w, op.load, rn, rd, 0xF, offset_or_rm);
  }
  return 0;
}

uint32_t Extend(Width width, uint32_t word) {
  switch (width) {
    case Width::kWord: return word;
    case Width::kByte: return word & 0xFF;
    case Width::kHalf: return word & 0xFFFF;
    case Width::kSignedByte: return static_cast<uint32_t>(static_cast<int8_t>(word));
    case Width::kSignedHalf: return static_cast<uint32_t>(static_cast<int16_t>(word));
  }
  return 0;
}

TEST_F(ArmTransfer, LoadWinsAndStoreKeepsOldBaseWhenRdIsRn) {
  struct Form {
    const char* name;
    bool p, w;
  } const forms[] = {
      {"[rn, off]", 1, 0}, {"[rn, off]!", 1, 1}, {"[rn], off", 0, 0}, {"[rn], off (T)", 0, 1}};
  const uint32_t base = kData + 0x20;
  // Negative bytes and halfwords at every address, so a missing sign extension shows.
  const uint32_t below = 0xC3D4E5F6, at = 0x8192A3B4, above = 0x7162D384;
  for (const TransferOp& op : kTransferOps) {
    for (const Form& form : forms) {
      for (bool up : {true, false}) {
        for (bool reg : {false, true}) {
          PutWords(base - 8, {below, 0, at, 0, above});
          ArmRegs[1] = base;
          ArmRegs[2] = 8;
          Run(Encode(op, form.p, up, form.w, reg, 1, 1, reg ? 2 : 8));
          const uint32_t moved = up ? base + 8 : base - 8;
          const uint32_t address = form.p ? moved : base;
          const bool writes_back = !form.p || form.w;
          const uint32_t memory = address == base ? at : up ? above : below;
          SCOPED_TRACE(testing::Message()
                       << op.name << " " << form.name << (up ? " +" : " -") << (reg ? "r2" : "#8"));
          if (op.load) {
            // The loaded value wins over the write-back.
            EXPECT_EQ(ArmRegs[1], Extend(op.width, memory));
          } else {
            EXPECT_EQ(ArmRegs[1], writes_back ? moved : base);
            // The old base is stored, whatever the indexing.
            const uint32_t keep = op.width == Width::kWord   ? 0
                                  : op.width == Width::kByte ? 0xFFFFFF00
                                                             : 0xFFFF0000;
            EXPECT_EQ(Word(address), (memory & keep) | (base & ~keep));
          }
        }
      }
    }
  }
}

TEST_F(ArmTransfer, MisalignedAndSignedLoads) {
  struct Case {
    uint32_t opcode;
    uint32_t offset;
    uint32_t expected;
  } const cases[] = {
      {SdtImm(1, 1, 0, 0, 1, 1, 0, 0), 0, 0x11223344},  // LDR r0, [r1]
      {SdtImm(1, 1, 0, 0, 1, 1, 0, 1), 1, 0x44112233},  // LDR r0, [r1, #1]
      {SdtImm(1, 1, 0, 0, 1, 1, 0, 2), 2, 0x33441122},
      {SdtImm(1, 1, 0, 0, 1, 1, 0, 3), 3, 0x22334411},    // the addressed byte lands in bits 7-0
      {SdtImm(1, 1, 1, 0, 1, 1, 0, 3), 3, 0x11},          // LDRB r0, [r1, #3]
      {Hdt(1, 1, 1, 0, 1, 1, 0, 0xB, 1), 1, 0x44000033},  // LDRH odd: halfword at -1 rotated
      {Hdt(1, 1, 1, 0, 1, 1, 0, 0xB, 2), 2, 0x1122},      // LDRH even: zero-extended
      {Hdt(1, 1, 1, 0, 1, 1, 0, 0xF, 0), 0, 0x3344},      // LDRSH even, bit 15 clear
      {Hdt(1, 1, 1, 0, 1, 1, 0, 0xF, 4), 4, 0xFFFF80F1},  // LDRSH even, bit 15 set
      {Hdt(1, 1, 1, 0, 1, 1, 0, 0xF, 5), 5, 0xFFFFFF80},  // LDRSH odd: the signed byte there
      {Hdt(1, 1, 1, 0, 1, 1, 0, 0xF, 3), 3, 0x11},        // LDRSH odd, positive byte
      {Hdt(1, 1, 1, 0, 1, 1, 0, 0xD, 4), 4, 0xFFFFFFF1},  // LDRSB negative
      {Hdt(1, 1, 1, 0, 1, 1, 0, 0xD, 6), 6, 0x7F},        // LDRSB positive
  };
  PutWords(kData, {0x11223344, 0x557F80F1});
  for (const Case& c : cases) {
    ArmRegs[1] = kData;
    ArmRegs[0] = 0xDEADBEEF;
    Run(c.opcode);
    EXPECT_EQ(ArmRegs[0], c.expected) << std::hex << c.opcode << " offset " << c.offset;
  }
}

// Save memory answers every width with its one byte in each lane; the loads then follow the
// misaligned-load rules of every other region, in both states: LDRH at an odd address
// rotates the repeated halfword (0xbb0000bb), LDRSH there loads the signed byte.
TEST_F(ArmTransfer, SaveMemoryLoadsByWidthAndAlignment) {
  MakeSaveChips();
  constexpr uint32_t kSram = 0x0E000010;
  const uint8_t bytes[4] = {0x61, 0x82, 0x7F, 0xF0};  // signs differ, so a wrong extension shows
  for (uint32_t k = 0; k < 4; ++k) bus::WriteMem8(kSram + k, bytes[k]);

  struct Op {
    const char* name;
    uint32_t arm;    // op r0, [r1, r2]
    uint16_t thumb;  // op r0, [r1, r2]
    uint32_t (*expected)(uint32_t b, bool odd);
  } const ops[] = {
      {"LDR", SdtReg(1, 1, 0, 0, 1, 1, 0, 2, 0, 0), 0x5888,
       [](uint32_t b, bool) { return b * 0x01010101; }},
      {"LDRB", SdtReg(1, 1, 1, 0, 1, 1, 0, 2, 0, 0), 0x5C88, [](uint32_t b, bool) { return b; }},
      {"LDRSB", Hdt(1, 1, 0, 0, 1, 1, 0, 0xD, 2), 0x5688,
       [](uint32_t b, bool) { return static_cast<uint32_t>(static_cast<int8_t>(b)); }},
      {"LDRH", Hdt(1, 1, 0, 0, 1, 1, 0, 0xB, 2), 0x5A88,
       [](uint32_t b, bool odd) { return odd ? b | b << 24 : b * 0x0101; }},
      {"LDRSH", Hdt(1, 1, 0, 0, 1, 1, 0, 0xF, 2), 0x5E88,
       [](uint32_t b, bool odd) {
         return odd ? static_cast<uint32_t>(static_cast<int8_t>(b))
                    : static_cast<uint32_t>(static_cast<int16_t>(b * 0x0101));
       }},
  };
  for (const Op& op : ops) {
    for (bool thumb : {false, true}) {
      for (uint32_t k = 0; k < 4; ++k) {
        ArmRegs[0] = 0xDEADBEEF;
        ArmRegs[1] = kSram;
        ArmRegs[2] = k;
        PlaceAndJump(kCode, thumb ? op.thumb : op.arm, thumb);
        Step();
        EXPECT_EQ(ArmRegs[0], op.expected(bytes[k], k & 1))
            << op.name << (thumb ? " (THUMB)" : " (ARM)") << " at offset " << k;
      }
    }
  }
}

TEST_F(HalfwordTransfer, StoreAtAnOddAddressWritesTheAlignedHalf) {
  PutWords(kData, {0xFFFFFFFF});
  ArmRegs[0] = 0x12345678;
  ArmRegs[1] = kData;
  Run(Hdt(1, 1, 1, 0, 0, 1, 0, 0xB, 1));  // STRH r0, [r1, #1]
  EXPECT_EQ(Word(kData), 0xFFFF5678u);
}

TEST_F(SingleTransfer, WordLoadIntoPcBranchesInArmState) {
  struct Case {
    const char* name;
    uint32_t opcode;
    uint32_t loaded, target, r0_after, cycles;
  } const cases[] = {
      // 5 cycles plus the wait of the region the new pc lies in.
      {"LDR pc, [r0] into ROM", SdtImm(1, 1, 0, 0, 1, 0, 15, 0), 0x08000201, 0x08000200, kData, 7},
      {"LDR pc, [r0] bit 1 set", SdtImm(1, 1, 0, 0, 1, 0, 15, 0), 0x03000102, 0x03000100, kData, 5},
      {"LDR pc, [r0], #4", SdtImm(0, 1, 0, 0, 1, 0, 15, 4), 0x03000203, 0x03000200, kData + 4, 5},
      {"LDR pc, [r0, r1]!", SdtReg(1, 1, 0, 1, 1, 0, 15, 1, 0, 0), 0x03000300, 0x03000300, kData,
       5},
  };
  for (const Case& c : cases) {
    PutWords(kData, {c.loaded});
    ArmRegs[0] = kData;
    ArmRegs[1] = 0;
    EXPECT_EQ(Run(c.opcode), c.cycles) << c.name;
    EXPECT_EQ(NextFetchAddress, c.target) << c.name;
    EXPECT_EQ(ArmRegs[15], c.target + 4) << c.name;
    EXPECT_EQ(ArmState, 1) << c.name;
    EXPECT_EQ(ArmRegs[0], c.r0_after) << c.name;
  }
}

TEST_F(SingleTransfer, ByteLoadIntoPcDoesNotBranch) {
  PutWords(kData, {0x000000A5});
  ArmRegs[0] = kData;
  EXPECT_EQ(Run(SdtImm(1, 1, 1, 0, 1, 0, 15, 0)), 3u);  // LDRB pc, [r0]
  EXPECT_EQ(ArmRegs[15], 0xA5u);
  EXPECT_EQ(NextFetchAddress, kCode + 4);
}

TEST_F(ArmTransfer, StoredPcIsTheInstructionAddressPlus12) {
  struct Case {
    const char* name;
    uint32_t opcode;
    uint32_t address, expected;  // the word there afterwards (filled with ones before)
  } const cases[] = {
      {"STR pc, [r0]", SdtImm(1, 1, 0, 0, 0, 0, 15, 0), kData, kCode + 12},
      {"STRB pc, [r0]", SdtImm(1, 1, 1, 0, 0, 0, 15, 0), kData, 0xFFFFFF00 | ((kCode + 12) & 0xFF)},
      {"STRH pc, [r0]", Hdt(1, 1, 1, 0, 0, 0, 15, 0xB, 0), kData,
       0xFFFF0000 | ((kCode + 12) & 0xFFFF)},
      {"STMIA r0, {pc}", Bdt(0, 1, 0, 0, 0, 0, 0x8000), kData, kCode + 12},
      {"STMDB r0!, {pc}^", Bdt(1, 0, 1, 1, 0, 0, 0x8000), kData - 4, kCode + 12},
  };
  for (const Case& c : cases) {
    PutWords(kData - 4, {0xFFFFFFFF, 0xFFFFFFFF});
    ArmRegs[0] = kData;
    Run(c.opcode);
    EXPECT_EQ(Word(c.address), c.expected) << c.name;
  }
}

TEST_F(ArmTransfer, PcAsBaseReadsTheInstructionAddressPlus8) {
  PutWords(kCode + 12, {0x0000BEEF});
  ArmRegs[0] = 0;
  Run(Hdt(1, 1, 1, 0, 1, 15, 0, 0xB, 4));  // LDRH r0, [pc, #4]
  EXPECT_EQ(ArmRegs[0], 0xBEEFu);
  Run(SdtImm(1, 0, 0, 0, 1, 15, 0, 8));  // LDR r0, [pc, #-8]: the instruction itself
  EXPECT_EQ(ArmRegs[0], SdtImm(1, 0, 0, 0, 1, 15, 0, 8));
}

TEST_F(SingleTransfer, RegisterOffsetShifts) {
  constexpr uint32_t kBase = 0x03002000;
  struct Case {
    const char* name;
    bool up;
    uint32_t type, amount, rm;
    bool carry;
    uint32_t address;
  } const cases[] = {
      {"+r2, LSL #2", true, 0, 2, 3, false, kBase + 12},
      {"+r2, LSR #32", true, 1, 0, 0xFFFFFFFF, false, kBase},
      {"+r2, LSR #4", true, 1, 4, 0x100, false, kBase + 0x10},
      {"-r2, ASR #32 negative", false, 2, 0, 0x80000000, false, kBase + 1},  // minus all ones
      {"+r2, ASR #32 positive", true, 2, 0, 0x7FFFFFFF, false, kBase},
      {"+r2, ASR #1", true, 2, 1, 0xFFFFFFF0, false, kBase - 8},
      {"+r2, ROR #28", true, 3, 28, 1, false, kBase + 0x10},
      {"-r2, RRX C=1", false, 3, 0, 0x20, true, kBase - 0x80000010},
      {"+r2, RRX C=0", true, 3, 0, 0x21, false, kBase + 0x10},
  };
  for (const Case& c : cases) {
    ArmRegs[1] = kBase;
    ArmRegs[2] = c.rm;
    FlagC = c.carry;
    Run(SdtReg(1, c.up, 0, 1, 1, 1, 0, 2, c.type, c.amount));  // LDR r0, [r1, ±r2, shift]!
    EXPECT_EQ(ArmRegs[1], c.address) << c.name;
    EXPECT_EQ(FlagC, static_cast<uint32_t>(c.carry))
        << c.name << ": the shifter's carry is not kept";
  }
}

// --- block transfers ---

TEST_F(BlockTransfer, StoredBaseIsOldOnlyWhenLowestListed) {
  const uint32_t list = 0b1110;  // r1, r2, r3
  const uint32_t base = kData + 0x40;
  for (const BlockMode& m : kBlockModes) {
    for (uint32_t rn : {1u, 2u, 3u}) {
      for (bool w : {true, false}) {
        PutWords(base - 0x10, {0, 0, 0, 0, 0, 0, 0, 0});
        ArmRegs[1] = 0x11111111, ArmRegs[2] = 0x22222222, ArmRegs[3] = 0x33333333;
        ArmRegs[rn] = base;
        Run(Bdt(m.p, m.u, 0, w, 0, rn, list));
        const uint32_t new_base = m.u ? base + 12 : base - 12;
        const uint32_t stored_base = (w && rn != 1) ? new_base : base;
        const uint32_t low = LowestAddress(m, base, 3);
        for (uint32_t r = 1; r <= 3; ++r) {
          const uint32_t expected = r == rn ? stored_base : r * 0x11111111;
          EXPECT_EQ(Word(low + 4 * (r - 1)), expected)
              << "STM" << m.name << (w ? "! r" : " r") << rn << ", {r1-r3}: r" << r;
        }
        EXPECT_EQ(ArmRegs[rn], w ? new_base : base) << "STM" << m.name << " r" << rn;
      }
    }
  }
}

TEST_F(BlockTransfer, LoadedBaseWinsOverWriteback) {
  const uint32_t base = kData + 0x40;
  for (const BlockMode& m : kBlockModes) {
    for (uint32_t rn : {1u, 2u}) {
      const uint32_t low = LowestAddress(m, base, 2);
      PutWords(low, {0xAAAA0001, 0xBBBB0002});
      ArmRegs[1] = ArmRegs[2] = 0;
      ArmRegs[rn] = base;
      Run(Bdt(m.p, m.u, 0, 1, 1, rn, 0b110));  // LDM<mode> rn!, {r1, r2}
      EXPECT_EQ(ArmRegs[1], 0xAAAA0001u) << "LDM" << m.name << "! r" << rn;
      EXPECT_EQ(ArmRegs[2], 0xBBBB0002u) << "LDM" << m.name << "! r" << rn;
    }
  }
}

TEST_F(BlockTransfer, ModesPlaceLowestRegisterLowestAndKeepBaseLowBits) {
  const uint32_t base = kData + 0x42;  // unaligned: accesses use the aligned words
  for (const BlockMode& m : kBlockModes) {
    for (bool w : {false, true}) {
      PutWords(kData + 0x20, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
      ArmRegs[0] = base;
      ArmRegs[3] = 0x33, ArmRegs[5] = 0x55, ArmRegs[7] = 0x77;
      EXPECT_EQ(Run(Bdt(m.p, m.u, 0, w, 0, 0, 0xA8)), 5u);  // STM r0, {r3, r5, r7}
      const uint32_t low = LowestAddress(m, base, 3) & ~3u;
      const std::string name = std::string("STM") + m.name + (w ? "!" : "");
      EXPECT_EQ(Word(low), 0x33u) << name;
      EXPECT_EQ(Word(low + 4), 0x55u) << name;
      EXPECT_EQ(Word(low + 8), 0x77u) << name;
      EXPECT_EQ(ArmRegs[0], w ? (m.u ? base + 12 : base - 12) : base) << name;

      ArmRegs[0] = base;
      ArmRegs[3] = ArmRegs[5] = ArmRegs[7] = 0;
      EXPECT_EQ(Run(Bdt(m.p, m.u, 0, w, 1, 0, 0xA8)), 5u);  // LDM r0, {r3, r5, r7}
      EXPECT_EQ(ArmRegs[3], 0x33u) << name;
      EXPECT_EQ(ArmRegs[5], 0x55u) << name;
      EXPECT_EQ(ArmRegs[7], 0x77u) << name;
      EXPECT_EQ(ArmRegs[0], w ? (m.u ? base + 12 : base - 12) : base) << name;
    }
  }
}

TEST_F(BlockTransfer, EmptyListTransfersPcAndMovesTheBaseBy0x40) {
  const uint32_t base = kData + 0x80;
  const uint32_t pc_slot[] = {base, base + 4, base - 0x3C, base - 0x40};  // IA IB DA DB
  for (size_t i = 0; i < 4; ++i) {
    const BlockMode& m = kBlockModes[i];
    for (bool w : {false, true}) {
      const uint32_t after = w ? (m.u ? base + 0x40 : base - 0x40) : base;
      PutWords(pc_slot[i], {0});
      ArmRegs[0] = base;
      EXPECT_EQ(Run(Bdt(m.p, m.u, 0, w, 0, 0, 0)), 3u) << "STM" << m.name;
      EXPECT_EQ(Word(pc_slot[i]), kCode + 12) << "STM" << m.name;
      EXPECT_EQ(ArmRegs[0], after) << "STM" << m.name;

      PutWords(pc_slot[i], {0x03000402});
      ArmRegs[0] = base;
      EXPECT_EQ(Run(Bdt(m.p, m.u, 0, w, 1, 0, 0)), 4u) << "LDM" << m.name;
      EXPECT_EQ(NextFetchAddress, 0x03000400u) << "LDM" << m.name;
      EXPECT_EQ(ArmRegs[0], after) << "LDM" << m.name;
    }
  }
}

TEST_F(BlockTransfer, UserBankFromFiqIrqAndSystem) {
  // System-mode registers r8-r14, then a privileged mode with its own copies.
  for (uint32_t r = 8; r <= 14; ++r) ArmRegs[r] = 0x5500 + r;
  struct Case {
    uint32_t mode;
    uint32_t stored[4];  // r8, r12, r13, r14 as STMIA^ stores them
  } const cases[] = {
      {kModeFiq, {0x5508, 0x550C, 0x550D, 0x550E}},
      {kModeIrq, {0xAA08, 0xAA0C, 0x550D, 0x550E}},  // r8-r12 are shared outside FIQ
      {kModeSystem, {0xAA08, 0xAA0C, 0xAA0D, 0xAA0E}},
  };
  for (const Case& c : cases) {
    SwitchCpuMode(c.mode, true, false);
    for (uint32_t r = 8; r <= 14; ++r) ArmRegs[r] = 0xAA00 + r;
    ArmRegs[0] = kData;
    EXPECT_EQ(Run(Bdt(0, 1, 1, 0, 0, 0, 0x7100)), 6u);  // STMIA r0, {r8, r12, r13, r14}^
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Word(kData + 4 * i), c.stored[i]) << c.mode << " " << i;

    // LDMIA r0!, {r8-r14}^: the user copies change, the current ones stay (unless shared).
    PutWords(kData, {0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE});
    ArmRegs[0] = kData;
    EXPECT_EQ(Run(Bdt(0, 1, 1, 1, 1, 0, 0x7F00)), 11u) << c.mode;
    EXPECT_EQ(ArmRegs[0], kData + 28) << c.mode;  // the current bank's base
    const bool fiq = c.mode == kModeFiq, user = c.mode == kModeSystem;
    EXPECT_EQ(ArmRegs[8], fiq ? 0xAA08u : 0xC8u) << c.mode;
    EXPECT_EQ(ArmRegs[13], user ? 0xCDu : 0xAA0Du) << c.mode;
    SwitchCpuMode(kModeSystem, false, false);
    for (uint32_t r = 8; r <= 14; ++r) EXPECT_EQ(ArmRegs[r], 0xC0 + r) << c.mode << " r" << r;
    for (uint32_t r = 8; r <= 14; ++r) ArmRegs[r] = 0x5500 + r;
  }
}

TEST_F(BlockTransfer, LoadWithPcAndSReturnsToThumb) {
  SwitchCpuMode(kModeIrq, true, false);
  Spsr = 0xA0000030;  // N, C; user mode; THUMB state; interrupts enabled
  ArmRegs[13] = kData;
  PutWords(kData, {0x1234, 0x03000201});
  EXPECT_EQ(Run(Bdt(0, 1, 1, 1, 1, 13, 0x8001)), 5u);  // LDMIA sp!, {r0, pc}^
  EXPECT_EQ(CpuMode, kModeUser);
  EXPECT_EQ(ArmState, 0);
  EXPECT_EQ(IrqEnabled, 1);
  EXPECT_TRUE(FlagN && FlagC && !FlagZ && !FlagV);
  EXPECT_EQ(NextFetchAddress, 0x03000200u);
  EXPECT_EQ(ArmRegs[15], 0x03000202u);
  EXPECT_EQ(ArmRegs[0], 0x1234u);
  EXPECT_EQ(Cpu.BankIrq[0], kData + 8);  // the write-back landed in the IRQ bank
}

// The serial EEPROM takes one bit per access, so it shows the order the bus saw them in.
TEST_F(BlockTransfer, AccessesMemoryInAscendingOrder) {
  bus::BackupEeprom chip(&bus::DmaActiveCount);
  bus::EepromChip = &chip;
  bus::DmaActiveCount = 9;  // a 6-bit address request under way
  const uint32_t bits[8] = {1, 0, 1, 1, 0, 0, 1, 0};
  for (const BlockMode& m : kBlockModes) {
    chip.Reset();
    for (uint32_t r = 1; r <= 8; ++r) ArmRegs[r] = bits[r - 1];
    ArmRegs[0] = 0x0D000100;
    Run(Bdt(m.p, m.u, 0, 0, 0, 0, 0x1FE));  // STM r0, {r1-r8}
    EXPECT_EQ(chip.Buffer[0], 0b10110010) << "STM" << m.name << ": r1 first, r8 last";

    chip.State = bus::BackupEeprom::kReadData;
    chip.BlockAddress = 0;
    chip.BitCount = chip.ByteIndex = 0;
    chip.Data[0] = 0b10110010;
    Run(Bdt(m.p, m.u, 0, 0, 1, 0, 0x1FE));  // LDM r0, {r1-r8}
    for (uint32_t r = 1; r <= 8; ++r) EXPECT_EQ(ArmRegs[r], bits[r - 1]) << "LDM" << m.name << r;
  }
  bus::DmaActiveCount = 0;
  bus::EepromChip = nullptr;
}

TEST_F(ArmTransfer, CyclesPerFamily) {
  struct Case {
    const char* name;
    uint32_t opcode;
    uint32_t cycles;
  } const cases[] = {
      {"LDR", SdtImm(1, 1, 0, 0, 1, 0, 1, 0), 3},
      {"LDRB", SdtImm(1, 1, 1, 0, 1, 0, 1, 0), 3},
      {"LDR pc", SdtImm(1, 1, 0, 0, 1, 0, 15, 0), 5},
      {"STR", SdtImm(1, 1, 0, 0, 0, 0, 1, 0), 2},
      {"STRB", SdtReg(0, 1, 1, 0, 0, 0, 1, 2, 0, 0), 2},
      {"LDRH", Hdt(1, 1, 1, 0, 1, 0, 1, 0xB, 0), 3},
      {"LDRSB", Hdt(1, 1, 0, 1, 1, 0, 1, 0xD, 2), 3},
      {"LDRSH", Hdt(0, 0, 1, 0, 1, 0, 1, 0xF, 2), 3},
      {"STRH", Hdt(1, 1, 1, 0, 0, 0, 1, 0xB, 0), 4},
      {"LDMIA {r1-r4}", Bdt(0, 1, 0, 0, 1, 0, 0x1E), 6},
      {"LDMIA {r1, pc}", Bdt(0, 1, 0, 0, 1, 0, 0x8002), 5},
      {"STMDB! {r1-r4}", Bdt(1, 0, 0, 1, 0, 0, 0x1E), 6},
      {"STMIA {r1-r4}^", Bdt(0, 1, 1, 0, 0, 0, 0x1E), 6},
      {"LDMIA {r1, r2}^", Bdt(0, 1, 1, 0, 1, 0, 0x6), 4},
      {"LDMIA! {r1, r2}^", Bdt(0, 1, 1, 1, 1, 0, 0x6), 6},
      {"LDMIA {r1, pc}^", Bdt(0, 1, 1, 0, 1, 0, 0x8002), 5},
  };
  PutWords(kData - 0x20, {0, 0, 0, 0, 0, 0, 0, 0});
  PutWords(kData, {0x03000100, 0x03000100, 0x03000100, 0x03000100, 0x03000100});
  for (const Case& c : cases) {
    ArmRegs[0] = kData;
    ArmRegs[2] = 0;
    EXPECT_EQ(Run(c.opcode), c.cycles) << c.name;
  }
  // From the cartridge ROM every instruction pays 2 wait cycles.
  ArmRegs[0] = kData;
  EXPECT_EQ(Run(SdtImm(1, 1, 0, 0, 1, 0, 1, 0), 0x08000000), 5u) << "LDR from ROM";
}

}  // namespace
