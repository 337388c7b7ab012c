// The run loop against the plain path: random ARM and THUMB sequences (data processing,
// multiplies, loads and stores to work RAM, block transfers, branches inside the sequence)
// run once through RunCpu and once one instruction at a time through ExecuteInstruction and
// the event check, from the same reset machine; registers, flags, memory and the cycle
// counters must agree. Also: the CPU's inline work-RAM accesses give the bus's results, and a
// store into the code ahead of the loop takes effect at once.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <vector>

#include "TestMachine.h"
#include "bus/GBAcore.h"
#include "cpu/ARM.h"
#include "cpu/ARM_instruction.h"
#include "cpu/Scheduler.h"
#include "host/Machine.h"

using namespace cpu;

namespace {

// The loop RunCpu ran before it kept its state in registers: one instruction at a time
// through the decode tables, the event check when the slice is used up.
void RunOneAtATime(int32_t budget) {
  CpuInRun = true;
  BeginRun(budget);
  for (;;) {
    uint32_t cycles = 0;
    if (!CpuHalted) {
      while (SliceCountdown > 0) {
        cycles = ExecuteInstruction();
        SliceCountdown -= static_cast<int32_t>(cycles);
      }
      if (UndefinedExitTaken) {
        UndefinedExitTaken = false;
        break;
      }
    }
    if (!RunEventCheck(cycles)) break;
  }
  CpuInRun = false;
}

// Everything a sequence can change, and the counters that show the cycles it took.
struct Snapshot {
  CpuRegisterFile registers;
  uint32_t flags[4];
  uint32_t arm_state, mode, next_fetch;
  int32_t line_countdown, slice_length, slice_countdown, slice_budget;
  uint32_t vcount;
  std::vector<uint8_t> iwram, ewram;

  static Snapshot Take() {
    Snapshot s;
    s.registers = Cpu;
    s.flags[0] = FlagN, s.flags[1] = FlagZ, s.flags[2] = FlagC, s.flags[3] = FlagV;
    s.arm_state = ArmState, s.mode = CpuMode, s.next_fetch = NextFetchAddress;
    s.line_countdown = LineCountdown, s.slice_length = SliceLength;
    s.slice_countdown = SliceCountdown, s.slice_budget = SliceBudget;
    s.vcount = bus::RegVcount;
    s.iwram.assign(bus::IwramBuffer, bus::IwramBuffer + bus::kIwramSize);
    s.ewram.assign(bus::EwramBuffer, bus::EwramBuffer + 0x10000);
    return s;
  }

  // The first difference, or an empty string.
  std::string Diff(const Snapshot& o) const {
    std::ostringstream out;
    for (int r = 0; r < 16; ++r) {
      if (registers.ArmRegs[r] != o.registers.ArmRegs[r]) {
        out << "r" << r << " " << std::hex << registers.ArmRegs[r] << " vs "
            << o.registers.ArmRegs[r];
        return out.str();
      }
    }
    if (std::memcmp(&registers, &o.registers, sizeof registers)) return "banked registers";
    if (std::memcmp(flags, o.flags, sizeof flags)) return "flags";
    if (arm_state != o.arm_state || mode != o.mode) return "state or mode";
    if (next_fetch != o.next_fetch) {
      out << "NextFetchAddress " << std::hex << next_fetch << " vs " << o.next_fetch;
      return out.str();
    }
    if (line_countdown != o.line_countdown || vcount != o.vcount) {
      out << "line countdown " << line_countdown << " vs " << o.line_countdown;
      return out.str();
    }
    if (slice_length != o.slice_length || slice_countdown != o.slice_countdown ||
        slice_budget != o.slice_budget) {
      out << "slice " << slice_length << "/" << slice_countdown << "/" << slice_budget << " vs "
          << o.slice_length << "/" << o.slice_countdown << "/" << o.slice_budget;
      return out.str();
    }
    if (iwram != o.iwram) return "IWRAM";
    if (ewram != o.ewram) return "EWRAM";
    return "";
  }
};

constexpr uint32_t kIwramCode = 0x03004000;
constexpr uint32_t kRomCode = 0x08000200;
constexpr uint32_t kBranchSelfArm = 0xEAFFFFFE;
constexpr uint16_t kBranchSelfThumb = 0xE7FE;

// A random sequence of `count` instructions followed by a branch to itself. Data accesses use
// base registers that no other instruction writes: ARM r8 and r9 (offsets from r10), THUMB r7
// (offsets from r6) and sp. Branches go forward inside the sequence.
class SequenceMaker {
 public:
  explicit SequenceMaker(uint32_t seed) : rng_(seed) {}

  uint32_t Pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng_); }
  uint32_t Word() { return static_cast<uint32_t>(rng_()); }

  std::vector<uint32_t> Arm(uint32_t count) {
    std::vector<uint32_t> code;
    for (uint32_t i = 0; i < count; ++i) code.push_back(ArmInstruction(i, count));
    code.push_back(kBranchSelfArm);
    return code;
  }

  std::vector<uint32_t> Thumb(uint32_t count) {
    std::vector<uint32_t> code;
    for (uint32_t i = 0; i < count; ++i) {
      if (Pick(20) == 0 && i + 1 < count) {  // BL to a later instruction, both halves
        const uint32_t skip = Pick(std::min<uint32_t>(3, count - i - 1));
        code.push_back(0xF000);
        code.push_back(0xF800 | skip);
        ++i;
        continue;
      }
      code.push_back(ThumbInstruction(i, count));
    }
    code.push_back(kBranchSelfThumb);
    return code;
  }

 private:
  uint32_t Cond() { return Pick(5) ? 0xE : Pick(15); }  // mostly AL, sometimes any (NV too)
  uint32_t Low() { return Pick(8); }
  uint32_t ArmOperandRegister() { return Pick(10) ? Pick(8) : 15; }
  // Forward by 0 to 2 instructions beyond the next, never past the final branch.
  uint32_t Skip(uint32_t i, uint32_t count) { return Pick(std::min<uint32_t>(3, count - i)); }

  uint32_t ArmInstruction(uint32_t i, uint32_t count) {
    const uint32_t cond = Cond() << 28;
    switch (Pick(12)) {
      case 0:
      case 1:
      case 2:
      case 3: {  // data processing; TST ... CMN always with S
        const uint32_t op = Pick(16);
        const uint32_t s = (op >= 8 && op <= 11) ? 1 : Pick(2);
        const uint32_t rd = (op >= 8 && op <= 11) ? 0 : Low();
        uint32_t operand;
        switch (Pick(3)) {
          case 0: operand = 1u << 25 | Pick(16) << 8 | Pick(256); break;
          case 1: operand = Pick(32) << 7 | Pick(4) << 5 | ArmOperandRegister(); break;
          default: operand = Low() << 8 | Pick(4) << 5 | 1 << 4 | Low(); break;
        }
        return cond | op << 21 | s << 20 | ArmOperandRegister() << 16 | rd << 12 | operand;
      }
      case 4: {  // multiplies
        if (Pick(2))
          return cond | Pick(4) << 20 | Low() << 16 | Low() << 12 | Low() << 8 | 0x90 | Low();
        const uint32_t lo = Low(), hi = (lo + 1 + Pick(7)) & 7;
        return cond | 0x00800090 | Pick(8) << 20 | hi << 16 | lo << 12 | Low() << 8 | Low();
      }
      case 5:
      case 6: {  // LDR, STR, LDRB, STRB: immediate or r10 shifted
        const uint32_t offset = Pick(2) ? Pick(64) : (1u << 25 | Pick(3) << 7 | 10);
        return cond | 1u << 26 | offset | Pick(16) << 21 | Pick(2) << 20 | (8 + Pick(2)) << 16 |
               Low() << 12;
      }
      case 7: {  // STRH, LDRH, LDRSB, LDRSH with an immediate offset
        const uint32_t load = Pick(2);
        const uint32_t type = load ? 1 + Pick(3) : 1;
        const uint32_t offset = Pick(64);
        return cond | Pick(2) << 24 | Pick(2) << 23 | 1 << 22 | Pick(2) << 21 | load << 20 |
               (8 + Pick(2)) << 16 | Low() << 12 | (offset >> 4) << 8 | 0x90 | type << 5 |
               (offset & 0xF);
      }
      case 8: {  // LDM, STM of r0-r7, with or without write-back
        const uint32_t list = 1 + Pick(255);
        return cond | 0x08000000 | Pick(4) << 23 | Pick(2) << 21 | Pick(2) << 20 |
               (8 + Pick(2)) << 16 | list;
      }
      case 9:
      case 10: {  // B, BL forward
        const uint32_t offset = (Skip(i, count) - 1) & 0xFFFFFF;
        return cond | 0x0A000000 | Pick(2) << 24 | offset;
      }
      default:  // MRS, MSR of the flags
        if (Pick(2)) return cond | 0x010F0000 | Low() << 12;
        return cond | 0x0328F000 | 4 << 8 | Pick(16) << 4;
    }
  }

  uint32_t ThumbInstruction(uint32_t i, uint32_t count) {
    const uint32_t rd = Pick(6);  // r0-r5: r6 and r7 hold the data offsets and base
    switch (Pick(16)) {
      case 0: return Pick(3) << 11 | Pick(32) << 6 | Low() << 3 | rd;       // shift by immediate
      case 1: return 0x1800 | Pick(4) << 9 | Low() << 6 | Low() << 3 | rd;  // ADD, SUB
      case 2: return 0x2000 | Pick(4) << 11 | rd << 8 | Pick(256);          // immediate ops
      case 3:
      case 4: return 0x4000 | Pick(16) << 6 | Low() << 3 | rd;  // ALU operations
      case 5: {  // ADD, CMP, MOV with a high register (r8-r12 written, any read)
        const uint32_t op = Pick(3);
        const uint32_t hi_rd = Pick(2);
        const uint32_t d = hi_rd ? Pick(5) : rd;  // r8-r12 or r0-r5
        const uint32_t hi_rs = hi_rd ? Pick(2) : 1;
        const uint32_t s = hi_rs ? Pick(8) : Low();  // r8-r15 or r0-r7
        return 0x4400 | op << 8 | hi_rd << 7 | hi_rs << 6 | s << 3 | d;
      }
      case 6: return 0x4800 | rd << 8 | Pick(256);                          // LDR pc-relative
      case 7: return 0x5000 | Pick(8) << 9 | 6 << 6 | 7 << 3 | rd;          // [r7, r6]
      case 8: return 0x6000 | Pick(4) << 11 | Pick(32) << 6 | 7 << 3 | rd;  // [r7, #imm]
      case 9: return 0x8000 | Pick(2) << 11 | Pick(32) << 6 | 7 << 3 | rd;  // halfword [r7, #imm]
      case 10: return 0x9000 | Pick(2) << 11 | rd << 8 | Pick(64);          // [sp, #imm]
      case 11: return 0xA000 | Pick(2) << 11 | rd << 8 | Pick(256);         // ADD rd, pc/sp
      case 12: {  // PUSH (with LR), POP (without PC), ADD SP
        switch (Pick(3)) {
          case 0: return 0xB400 | Pick(2) << 8 | (1 + Pick(63));
          case 1: return 0xBC00 | (1 + Pick(63));
          default: return 0xB000 | Pick(2) << 7 | Pick(16);
        }
      }
      case 13: return 0xC000 | Pick(2) << 11 | 7 << 8 | (1 + Pick(63));  // STMIA, LDMIA r7!
      case 14: {  // conditional branch forward (condition 0-13)
        const uint32_t offset = (Skip(i, count) - 1) & 0xFF;
        return 0xD000 | Pick(14) << 8 | offset;
      }
      default: return 0xE000 | ((Skip(i, count) - 1) & 0x7FF);  // B forward
    }
  }

  std::mt19937 rng_;
};

class RunLoop : public MachineTest {
 protected:
  // Resets the machine and lays out one case: the code, work RAM filled from the seed, the
  // registers and flags.
  void Prepare(const std::vector<uint32_t>& code, bool thumb, uint32_t code_address,
               uint32_t data_base, uint32_t seed) {
    host::ResetRom();
    std::mt19937 fill(seed);
    for (uint32_t o = 0; o < bus::kIwramSize; o += 4) bus::Store32(bus::IwramBuffer + o, fill());
    for (uint32_t o = 0; o < 0x10000; o += 4) bus::Store32(bus::EwramBuffer + o, fill());
    for (size_t k = 0; k < code.size(); ++k) {
      if (thumb) {
        PutHalves(code_address + 2 * static_cast<uint32_t>(k), {static_cast<uint16_t>(code[k])});
      } else {
        PutWords(code_address + 4 * static_cast<uint32_t>(k), {code[k]});
      }
    }
    for (uint32_t r = 0; r < 13; ++r) ArmRegs[r] = fill();
    ArmRegs[13] = data_base + 0x1800;
    if (thumb) {
      ArmRegs[6] = (fill() & 15) * 4;
      ArmRegs[7] = data_base + 0x800;
      JumpThumb(code_address);
    } else {
      ArmRegs[8] = data_base + 0x800;
      ArmRegs[9] = data_base + 0x1000;
      ArmRegs[10] = fill() & 15;
      JumpArm(code_address);
    }
    SetNzcv(fill() & 15);
  }
};

TEST_F(RunLoop, RandomSequencesMatchTheOneInstructionPath) {
  constexpr int kCasesPerState = 2000;
  int failures = 0;
  for (int n = 0; n < 2 * kCasesPerState && failures < 5; ++n) {
    const bool thumb = n >= kCasesPerState;
    const uint32_t seed = 0x5EED0000u + static_cast<uint32_t>(n);
    SequenceMaker maker(seed);
    const uint32_t length = 4 + maker.Pick(44);
    const std::vector<uint32_t> code = thumb ? maker.Thumb(length) : maker.Arm(length);
    // A quarter of the cases run from ROM (2 wait cycles per instruction), a quarter keep
    // their data in EWRAM; the budget often ends the run inside the sequence.
    const uint32_t code_address = maker.Pick(4) == 0 ? kRomCode : kIwramCode;
    const uint32_t data_base = maker.Pick(4) == 0 ? 0x02004000 : 0x03001000;
    const int32_t budget = static_cast<int32_t>(10 + maker.Pick(3000));

    Prepare(code, thumb, code_address, data_base, seed);
    RunCpu(budget);
    const Snapshot loop = Snapshot::Take();
    Prepare(code, thumb, code_address, data_base, seed);
    RunOneAtATime(budget);
    const Snapshot plain = Snapshot::Take();

    const std::string diff = loop.Diff(plain);
    if (!diff.empty()) {
      ++failures;
      std::ostringstream words;
      for (uint32_t w : code) words << std::hex << w << " ";
      ADD_FAILURE() << (thumb ? "THUMB" : "ARM") << " case " << n << " at " << std::hex
                    << code_address << ", budget " << std::dec << budget << ": " << diff
                    << "\n  code: " << words.str();
    }
  }
}

// Addresses on both sides of the work-RAM regions and their mirrors, at every alignment:
// the inline accesses of the handlers must give what the bus functions give.
TEST_F(RunLoop, WorkRamAccessesMatchTheBus) {
  const uint32_t bases[] = {0x01FFFFF8, 0x02000000, 0x0203FFF8, 0x02FFFFF8, 0x03000000,
                            0x03007FF8, 0x03FFFFF8, 0x04000000, 0x05000000, 0x08000000};
  uint32_t value = 0x8BADF00D;
  for (uint32_t base : bases) {
    for (uint32_t a = base; a != base + 8; ++a) {
      EXPECT_EQ(CpuRead32(a), bus::ReadMem32(a)) << std::hex << a;
      EXPECT_EQ(CpuRead16(a), bus::ReadMem16(a)) << std::hex << a;
      EXPECT_EQ(CpuRead8(a), bus::ReadMem8(a)) << std::hex << a;
      if (!InWorkRam(a)) continue;
      value = value * 1664525 + 1013904223;
      CpuWrite32(a, value);
      EXPECT_EQ(bus::ReadMem32(a & ~3u), value) << std::hex << a;
      CpuWrite16(a, value >> 8);
      EXPECT_EQ(bus::ReadMem16(a & ~1u), (value >> 8) & 0xFFFF) << std::hex << a;
      CpuWrite8(a, value >> 16);
      EXPECT_EQ(bus::ReadMem8(a), (value >> 16) & 0xFF) << std::hex << a;
    }
  }
}

// A store into the next instruction of the code being run takes effect at once, in both
// states: the loop fetches every instruction from memory.
TEST_F(RunLoop, StoreIntoTheNextInstructionTakesEffect) {
  // ARM: str r1, [r2]; (add r0, r0, #1 replaced by add r0, r0, #5); b .
  PutWords(kIwramCode, {0xE5821000, 0xE2800001, kBranchSelfArm});
  ArmRegs[0] = 0;
  ArmRegs[1] = 0xE2800005;
  ArmRegs[2] = kIwramCode + 4;
  JumpArm(kIwramCode);
  RunCpu(100);
  EXPECT_EQ(ArmRegs[0], 5u);

  // THUMB: strh r1, [r2]; (adds r0, #1 replaced by adds r0, #5); b .
  PutHalves(kIwramCode, {0x8011, 0x3001, kBranchSelfThumb});
  ArmRegs[0] = 0;
  ArmRegs[1] = 0x3005;
  ArmRegs[2] = kIwramCode + 2;
  JumpThumb(kIwramCode);
  RunCpu(100);
  EXPECT_EQ(ArmRegs[0], 5u);
}

}  // namespace
