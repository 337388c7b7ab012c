// Status word, modes and banking, exception entry, condition codes, the branch and SWI
// instructions, cycle accounting and the undefined exits.
#include <gtest/gtest.h>

#include "TestMachine.h"
#include "bios/Bios.h"
#include "cpu/ARM.h"
#include "cpu/ARM_instruction.h"

using namespace cpu;

class CpuCore : public MachineTest {};

// --- status word ---

TEST_F(CpuCore, PackCpsrBuildsTheWordFromTheWorkingStatus) {
  FlagN = 1, FlagZ = 0, FlagC = 7, FlagV = 0;  // any non-zero flag packs as 1
  ArmState = 0;
  IrqEnabled = 0;
  CpuMode = kModeSvc;
  Cpsr = 0;
  PackCpsr();
  EXPECT_EQ(Cpsr, 0xA00000B3u);
}

TEST_F(CpuCore, DirectBootResetPacksTo1F) {
  EXPECT_EQ(Cpsr, 0x1Fu);
  EXPECT_EQ(ArmRegs[15], 0x08000004u);
  EXPECT_EQ(NextFetchAddress, 0x08000000u);
  EXPECT_EQ(ArmRegs[13], 0x03007F00u);
}

TEST_F(CpuCore, BitSixSurvivesAndReservedBitsAreDropped) {
  Cpsr = 0x0FFFFF5Fu;
  UnpackCpsr(false);
  PackCpsr();
  EXPECT_EQ(Cpsr, 0x5Fu);
}

// --- modes and banking ---

TEST_F(CpuCore, FiqRoundTripKeepsTheCommonHighRegisters) {
  for (int i = 8; i <= 14; ++i) ArmRegs[i] = 0x100 + i;
  SwitchCpuMode(kModeFiq, true, false);
  for (int i = 8; i <= 14; ++i) ArmRegs[i] = 0xF00 + i;  // FIQ's own r8-r14
  SwitchCpuMode(kModeSystem, false, false);
  for (int i = 8; i <= 14; ++i) EXPECT_EQ(ArmRegs[i], 0x100u + i) << i;
  SwitchCpuMode(kModeFiq, false, false);
  for (int i = 8; i <= 14; ++i) EXPECT_EQ(ArmRegs[i], 0xF00u + i) << i;
}

TEST_F(CpuCore, IrqEntryFromSupervisorRestoresItsCpsrOnReturn) {
  SwitchCpuMode(kModeSvc, true, false);  // SPSR_svc = the system CPSR 0xDF
  FlagZ = 1;
  FlagC = 1;
  IrqEnabled = 1;
  PackCpsr();
  const uint32_t svc_cpsr = Cpsr;
  ArmRegs[13] = 0x03007FE0;
  EnterIrqException();
  EXPECT_EQ(CpuMode, kModeIrq);
  EXPECT_EQ(Spsr, svc_cpsr);
  RestoreCpsrFromSpsr();
  PackCpsr();
  EXPECT_EQ(Cpsr, svc_cpsr);
  EXPECT_EQ(ArmRegs[13], 0x03007FE0u);
}

TEST_F(CpuCore, CpsrRestoreWithoutSpsrLeavesTheCpsr) {
  // System mode right after reset: Spsr is 0, which names no valid mode.
  ArmRegs[13] = 0x1234;
  PackCpsr();
  const uint32_t before = Cpsr;
  RestoreCpsrFromSpsr();
  PackCpsr();
  EXPECT_EQ(Cpsr, before);
  EXPECT_EQ(CpuMode, kModeSystem);
  EXPECT_EQ(ArmRegs[13], 0x1234u);
}

// --- exception entry ---

TEST_F(CpuCore, IrqLinkRegisterPointsPastTheNextInstruction) {
  struct Case {
    bool thumb;
    uint32_t next;  // address of the next instruction
    uint32_t lr;
  } cases[] = {{false, 0x03000008, 0x0300000C}, {true, 0x03000006, 0x0300000A}};
  for (const Case& c : cases) {
    SwitchCpuMode(kModeSystem, false, false);
    if (c.thumb)
      JumpThumb(c.next);
    else
      JumpArm(c.next);
    PackCpsr();
    const uint32_t caller = Cpsr;
    EnterIrqException();
    EXPECT_EQ(ArmRegs[14], c.lr);
    EXPECT_EQ(Spsr, caller);
    EXPECT_EQ(NextFetchAddress, 0x18u);
    EXPECT_EQ(ArmRegs[15], 0x1Cu);
    EXPECT_TRUE(ArmState);
    EXPECT_FALSE(IrqEnabled);
  }
}

TEST_F(CpuCore, SwiLinkRegisterPointsAtTheNextInstruction) {
  bios::RealBiosMode = 1;
  PutWords(0x03000000, {0xEF050000});  // ARM SWI 0x050000
  JumpArm(0x03000000);
  PackCpsr();
  const uint32_t caller = Cpsr;
  EXPECT_EQ(Step(), 3u);
  EXPECT_EQ(CpuMode, kModeSvc);
  EXPECT_EQ(ArmRegs[14], 0x03000004u);
  EXPECT_EQ(Spsr, caller);
  EXPECT_EQ(NextFetchAddress, 0x08u);
}

TEST_F(CpuCore, NoOpSwiCommentsDoNothingEvenWithABios) {
  bios::RealBiosMode = 1;
  PutWords(0x03000000, {0xEFFF0000});
  JumpArm(0x03000000);
  Step();
  EXPECT_EQ(CpuMode, kModeSystem);
  EXPECT_EQ(NextFetchAddress, 0x03000004u);
}

// --- conditions ---

TEST_F(CpuCore, ConditionTableMatchesTheArchitecture) {
  // For each condition, the NZCV nibbles (N<<3|Z<<2|C<<1|V) under which it passes.
  const uint16_t expected[16] = {
      0xF0F0, 0x0F0F, 0xCCCC, 0x3333, 0xFF00, 0x00FF, 0xAAAA, 0x5555,  // EQ NE CS CC MI PL VS VC
      0x0C0C, 0xF3F3, 0xAA55, 0x55AA, 0x0A05, 0xF5FA, 0xFFFF, 0x0000,  // HI LS GE LT GT LE AL NV
  };
  for (uint32_t cond = 0; cond < 16; ++cond) {
    EXPECT_EQ(ArmConditionTable[cond], expected[cond]) << cond;
  }
}

// --- branches and cycles ---

TEST_F(CpuCore, BranchWithLinkSetsLrAndTarget) {
  PutWords(0x03000100, {0xEBFFFFFE});  // BL to itself (offset -2 words from r15)
  JumpArm(0x03000100);
  EXPECT_EQ(Step(), 3u);
  EXPECT_EQ(ArmRegs[14], 0x03000104u);
  EXPECT_EQ(NextFetchAddress, 0x03000100u);
  EXPECT_EQ(ArmRegs[15], 0x03000104u);
}

TEST_F(CpuCore, CyclesFollowTheRegionOfTheFinishedInstruction) {
  struct Case {
    uint32_t at;
    uint32_t opcode;
    uint32_t cycles;
  } cases[] = {
      {0x08000000, 0xFA000000, 3},  // NV in ROM: 1 + wait 2
      {0x03000000, 0x0A000000, 1},  // BEQ not taken in IWRAM
      {0x07FFFFF8, 0xEA000000, 5},  // from the top OAM mirror into ROM: the wait follows r15
      {0x08000000, 0xEAFFFFFC, 3},  // from ROM back to 0x07FFFFF8
  };
  for (const Case& c : cases) {
    PutWords(c.at, {c.opcode});
    JumpArm(c.at);
    EXPECT_EQ(Step(), c.cycles) << std::hex << c.opcode;
  }
}

// --- undefined exits and fetch safety ---

TEST_F(CpuCore, UndefinedInstructionStopsTheMachineThere) {
  PutWords(0x03000000, {0xEE000000});  // coprocessor data operation
  JumpArm(0x03000000);
  RunCpu(100000);
  EXPECT_EQ(NextFetchAddress, 0x03000000u);
  EXPECT_EQ(ArmRegs[15], 0x03000004u);
  RunCpu(100000);
  EXPECT_EQ(NextFetchAddress, 0x03000000u);

  PutHalves(0x03000100, {0xB100});  // THUMB undefined high byte
  JumpThumb(0x03000100);
  RunCpu(100000);
  EXPECT_EQ(NextFetchAddress, 0x03000100u);
  EXPECT_EQ(ArmRegs[15], 0x03000102u);
}

TEST_F(CpuCore, MisalignedFetchAtTheEndOfABufferStaysInside) {
  PutWords(0x03007FFC, {0xEAFFFFFE});
  JumpArm(0x03007FFF);  // fetches the aligned word 0x03007FFC
  EXPECT_EQ(Step(), 3u);
  JumpThumb(0x00003FFF);
  Step();
  JumpThumb(0x03007FFF);
  Step();
  SUCCEED();
}
