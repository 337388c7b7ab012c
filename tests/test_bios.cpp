// BIOS calls: the dispatcher's numbering and routing, the system calls served natively
// (SoftReset, RegisterRamReset, Halt, Stop, Sqrt, the calls that do nothing), the built-in
// image (its unpack, its rebuild from source) and its routines running on the emulated CPU
// (IRQ entry, IntrWait, VBlankIntrWait, Div, DivArm).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "TestMachine.h"
#include "bios/Bios.h"
#include "bios/Lzhuf.h"
#include "bios/LzhufEncoder.h"
#include "bus/GBAcore.h"
#include "bus/IoRegisters.h"
#include "cpu/ARM.h"

using namespace cpu;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kCode = 0x03000000;     // caller code in IWRAM
constexpr uint32_t kHandler = 0x03000100;  // the program's interrupt handler
constexpr uint32_t kRecord = 0x03000200;   // where a test handler leaves what it saw
constexpr uint32_t kCyclesPerLine = 1232;
constexpr uint32_t kCyclesPerFrame = 228 * kCyclesPerLine;

// ARM interrupt handlers, entered by the BIOS with r0 = 0x04000000.
// Stores r0 at kRecord, then clobbers r0-r3 and r12 (which the BIOS entry must restore).
constexpr uint32_t kRecordingHandler[] = {
    0xE3A01403,  // mov r1, #0x03000000
    0xE2811C02,  // add r1, r1, #0x200
    0xE5810000,  // str r0, [r1]
    0xE3A02055,  // mov r2, #0x55
    0xE3A03066,  // mov r3, #0x66
    0xE3A0C077,  // mov r12, #0x77
    0xE3A00011,  // mov r0, #0x11
    0xE12FFF1E,  // bx lr
};
// Acknowledges IE & IF and ORs the served bits into the flag halfword at 0x03007FF8.
constexpr uint32_t kFlagHandler[] = {
    0xE2803C02,  // add r3, r0, #0x200
    0xE5932000,  // ldr r2, [r3]          IE | IF << 16
    0xE0021822,  // and r1, r2, r2, lsr #16
    0xE1C310B2,  // strh r1, [r3, #2]     acknowledge in IF
    0xE15020B8,  // ldrh r2, [r0, #-8]    0x03FFFFF8, the IWRAM mirror of 0x03007FF8
    0xE1822001,  // orr r2, r2, r1
    0xE14020B8,  // strh r2, [r0, #-8]
    0xE12FFF1E,  // bx lr
};

class Bios : public MachineTest {
 protected:
  static void PutHandler(const uint32_t* words, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      PutWords(kHandler + 4 * static_cast<uint32_t>(i), {words[i]});
    }
    PutWords(0x03007FFC, {kHandler});
  }
  // Steps until the CPU is about to fetch `address` in `mode`: the caller has resumed.
  static bool StepUntil(uint32_t address, uint32_t mode, int max_steps) {
    for (int i = 0; i < max_steps; ++i) {
      Step();
      if (NextFetchAddress == address && CpuMode == mode) return true;
    }
    return false;
  }
  // Runs the machine line by line until the CPU fetches `address`, at most `max_lines`.
  static bool RunUntil(uint32_t address, int max_lines) {
    for (int i = 0; i < max_lines; ++i) {
      RunCpu(kCyclesPerLine);
      if (NextFetchAddress == address && !CpuHalted) return true;
    }
    return false;
  }
  // Interrupts on in the machine and the CPU, with the given IE bits and DISPSTAT enables.
  static void EnableInterrupts(uint32_t ie, uint32_t dispstat) {
    bus::WriteIo16(0x004, dispstat);
    bus::WriteIo16(0x200, ie);
    bus::WriteIo16(0x208, 1);
    IrqEnabled = 1;
  }
  static uint32_t Flags() { return bus::Load16(Host(0x03007FF8)); }
};

// --- the built-in image ---

std::vector<uint8_t> UnpackedImage() {
  std::vector<uint8_t> raw(bus::kBiosSize);
  bios::DecompressLzhuf(bios::PackedBiosImage, raw.data(), bios::PackedBiosImageSize,
                        bus::kBiosSize);
  return raw;
}

// Without a BIOS file the tables unpack the image and fill everything above the first
// kilobyte with 0xFF (the raw image holds zeros there, so a missing fill shows).
TEST_F(Bios, BuiltinImageFillsTheFirstKilobyte) {
  EXPECT_EQ(bios::RealBiosMode, 0);
  const std::vector<uint8_t> raw = UnpackedImage();
  for (uint32_t i = 0x400; i < bus::kBiosSize; ++i) {
    ASSERT_EQ(raw[i], 0) << std::hex << i;
    ASSERT_EQ(bus::BiosMemory[i], 0xFF) << std::hex << i;
  }
  // The words at 0x00 and 0x04 belong to the direct boot; the rest is the image.
  EXPECT_EQ(std::memcmp(bus::BiosMemory + 8, raw.data() + 8, 0x400 - 8), 0);
  // The SWI and IRQ vectors are branches (B, condition always).
  EXPECT_EQ(raw[0x08 + 3], 0xEA);
  EXPECT_EQ(raw[0x18 + 3], 0xEA);
  // Our packer is deterministic: the image packs back to the very bytes the program carries.
  const std::vector<uint8_t> repacked = bios::PackLzhuf(raw.data(), raw.size());
  EXPECT_EQ(repacked, std::vector<uint8_t>(bios::PackedBiosImage,
                                           bios::PackedBiosImage + bios::PackedBiosImageSize));
}

// The committed image must be what its source and the packer make today. Needs the ARM cross
// tools and the packer from this build; without them the test is skipped, loudly.
TEST(BuiltinBiosImage, RebuildsUnchangedFromItsSource) {
  if (std::system("command -v arm-none-eabi-as >/dev/null 2>&1 && "
                  "command -v arm-none-eabi-objcopy >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "arm-none-eabi-as / arm-none-eabi-objcopy not found: the built-in BIOS "
                    "image was NOT rebuilt and compared";
  }
  const fs::path source_root = fs::path(__FILE__).parent_path().parent_path();
  const fs::path script = source_root / "bios/builtin/make-image.sh";
  const fs::path committed = source_root / "bios/BuiltinBiosImage.inc";
  const fs::path packer =
      fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "tools/quorvex-biospack";
  if (!fs::exists(script) || !fs::exists(committed)) {
    GTEST_SKIP() << "source tree not found beside " << __FILE__ << ": image NOT compared";
  }
  if (!fs::exists(packer)) {
    GTEST_SKIP() << "quorvex-biospack not built at " << packer << ": image NOT compared";
  }
  const fs::path rebuilt =
      fs::temp_directory_path() / ("quorvex-bios-" + std::to_string(getpid()) + ".inc");
  const std::string command =
      "sh '" + script.string() + "' '" + packer.string() + "' '" + rebuilt.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::string fresh = ReadFile(rebuilt);
  fs::remove(rebuilt);
  EXPECT_FALSE(fresh.empty());
  EXPECT_TRUE(fresh == ReadFile(committed))
      << "bios/BuiltinBiosImage.inc is stale: run bios/builtin/make-image.sh " << packer;
}

// --- dispatch ---

// Numbering through the real SWI instructions, with Sqrt (08h) as the witness: r0 = 144
// becomes 12 when call 08h runs and stays 144 otherwise.
TEST_F(Bios, CallNumberFromEitherState) {
  struct Case {
    const char* name;
    bool thumb;
    uint32_t opcode;
    bool runs;
  } cases[] = {
      {"ARM SWI 0x080000", false, 0xEF080000, true},
      {"ARM SWI 8", false, 0xEF000008, true},
      {"THUMB SWI 8", true, 0xDF08, true},
      {"ARM SWI 0x280000: above 1Fh", false, 0xEF280000, false},
      {"ARM SWI 0x20: above 1Fh", false, 0xEF000020, false},
      {"ARM SWI 0xFF00: above 1Fh", false, 0xEF00FF00, false},
      {"ARM SWI 0xFF0000: no-op", false, 0xEFFF0000, false},
      {"THUMB SWI 0xFF: no-op", true, 0xDFFF, false},
  };
  for (const Case& c : cases) {
    PlaceAndJump(kCode, c.opcode, c.thumb);
    for (uint32_t r = 1; r < 13; ++r) ArmRegs[r] = 0x1000 + r;
    ArmRegs[0] = 144;
    Step();
    EXPECT_EQ(ArmRegs[0], c.runs ? 12u : 144u) << c.name;
    EXPECT_EQ(CpuMode, kModeSystem) << c.name;
    EXPECT_EQ(NextFetchAddress, kCode + (c.thumb ? 2 : 4)) << c.name;
    for (uint32_t r = 1; r < 13; ++r) EXPECT_EQ(ArmRegs[r], 0x1000 + r) << c.name << " r" << r;
  }
}

// With a BIOS in use every SWI but the two no-op comments enters the SWI exception; natively
// only calls 04h-07h do.
TEST_F(Bios, WhichCallsEnterTheBios) {
  struct Case {
    const char* name;
    uint8_t real_bios;
    bool thumb;
    uint32_t opcode;
    bool enters;
  } cases[] = {
      {"BIOS file, ARM SWI 0xFF00", 1, false, 0xEF00FF00, true},
      {"BIOS file, ARM SWI 0x080000", 1, false, 0xEF080000, true},
      {"BIOS file, ARM SWI 0xFF0000", 1, false, 0xEFFF0000, false},
      {"BIOS file, THUMB SWI 0xFF", 1, true, 0xDFFF, false},
      {"native, ARM SWI 0x040000", 0, false, 0xEF040000, true},
      {"native, ARM SWI 5", 0, false, 0xEF000005, true},
      {"native, THUMB SWI 6", 0, true, 0xDF06, true},
      {"native, THUMB SWI 7", 0, true, 0xDF07, true},
      {"native, ARM SWI 0x030000 (Stop)", 0, false, 0xEF030000, false},
      {"native, THUMB SWI 8 (Sqrt)", 0, true, 0xDF08, false},
  };
  for (const Case& c : cases) {
    SwitchCpuMode(kModeSystem, false, false);
    bios::RealBiosMode = c.real_bios;
    PlaceAndJump(kCode, c.opcode, c.thumb);
    Step();
    CpuHalted = CpuStopped = 0;
    if (c.enters) {
      EXPECT_EQ(CpuMode, kModeSvc) << c.name;
      EXPECT_EQ(NextFetchAddress, 0x08u) << c.name;
      EXPECT_EQ(ArmRegs[14], kCode + (c.thumb ? 2 : 4)) << c.name;
    } else {
      EXPECT_EQ(CpuMode, kModeSystem) << c.name;
      EXPECT_EQ(NextFetchAddress, kCode + (c.thumb ? 2 : 4)) << c.name;
    }
  }
}

// The sound-driver calls 1Ah-1Eh change no register and no memory.
TEST_F(Bios, NothingCallsChangeNothing) {
  for (uint32_t r = 0; r < 15; ++r) ArmRegs[r] = 0xA0000000 + r;
  const CpuRegisterFile before = Cpu;
  const std::vector<uint8_t> iwram(Host(0x03000000), Host(0x03000000) + bus::kIwramSize);
  const std::vector<uint8_t> io(bus::IoImage, bus::IoImage + bus::kIoSize);
  for (uint32_t number : {0x1Au, 0x1Bu, 0x1Cu, 0x1Du, 0x1Eu}) {
    bios::DispatchSwi(number << 16);
    EXPECT_EQ(std::memcmp(&Cpu, &before, sizeof Cpu), 0) << number;
    EXPECT_EQ(std::memcmp(Host(0x03000000), iwram.data(), iwram.size()), 0) << number;
    EXPECT_EQ(std::memcmp(bus::IoImage, io.data(), io.size()), 0) << number;
    EXPECT_EQ(CpuHalted, 0) << number;
  }
}

TEST_F(Bios, HaltAndStop) {
  ArmRegs[0] = 0x1234;
  bios::DispatchSwi(0x020000);
  EXPECT_EQ(CpuHalted, 1);
  EXPECT_EQ(CpuStopped, 0);
  CpuHalted = 0;
  bios::DispatchSwi(0x03);
  EXPECT_EQ(CpuHalted, 1);
  EXPECT_EQ(CpuStopped, 1);
  EXPECT_EQ(ArmRegs[0], 0x1234u);
}

// The integer part of the root, exact over the whole 32-bit range (a float root rounds
// 3 up to 2 and 0xFFFFFFFF up to 0x10000, which does not even fit 16 bits).
TEST_F(Bios, SqrtIsTheExactFloor) {
  struct Case {
    uint32_t in, out;
  } cases[] = {
      {0, 0},
      {1, 1},
      {2, 1},
      {3, 1},
      {4, 2},
      {8, 2},
      {15, 3},
      {16, 4},
      {99, 9},
      {0x10000, 0x100},
      {16777217, 4096},
      {16785407, 4096},
      {0xFFFE0000, 0xFFFE},
      {0xFFFE0001, 0xFFFF},
      {0xFFFFFFFF, 0xFFFF},
  };
  for (const Case& c : cases) {
    ArmRegs[0] = c.in;
    ArmRegs[1] = 0x5555;
    bios::DispatchSwi(0x080000);
    EXPECT_EQ(ArmRegs[0], c.out) << c.in;
    EXPECT_EQ(ArmRegs[1], 0x5555u) << c.in;
  }
  for (uint64_t n = 7; n <= 0xFFFFFFFF; n = n * 3 / 2 + 1) {  // floor over the whole range
    ArmRegs[0] = static_cast<uint32_t>(n);
    bios::DispatchSwi(0x08);
    const uint64_t r = ArmRegs[0];
    EXPECT_TRUE(r * r <= n && n < (r + 1) * (r + 1)) << n << " -> " << r;
  }
}

// --- SoftReset ---

// The byte at 0x03007FFA picks the entry although the same call clears it; r0-r12 survive.
TEST_F(Bios, SoftResetTakesEitherEntry) {
  for (uint8_t flag : {uint8_t{0}, uint8_t{1}}) {
    std::memset(Host(0x03007D00), 0xAB, 0x300);
    Host(0x03007FFA)[0] = flag;
    SwitchCpuMode(kModeIrq, true, false);  // called from an interrupt handler
    for (uint32_t r = 0; r < 15; ++r) ArmRegs[r] = 0x100 + r;
    FlagN = FlagC = 1;
    IrqEnabled = 1;
    ArmState = 0;
    PutHalves(kCode, {0xDF00});  // THUMB SWI 0
    JumpThumb(kCode);
    Step();
    const uint32_t entry = flag ? 0x02000000 : 0x08000000;
    EXPECT_EQ(NextFetchAddress, entry) << +flag;
    EXPECT_EQ(ArmRegs[15], entry + 4) << +flag;
    EXPECT_EQ(ArmState, 1);
    EXPECT_EQ(CpuMode, kModeSystem);
    EXPECT_EQ(IrqEnabled, 0);
    EXPECT_EQ(FlagN | FlagZ | FlagC | FlagV, 0u);
    EXPECT_EQ(Cpsr, 0u);
    for (uint32_t r = 0; r < 13; ++r) EXPECT_EQ(ArmRegs[r], 0x100 + r) << "r" << r;
    EXPECT_EQ(ArmRegs[13], 0x03007F00u);
    EXPECT_EQ(ArmRegs[14], 0u);
    EXPECT_EQ(Cpu.BankIrq[0], 0x03007FA0u);
    EXPECT_EQ(Cpu.BankIrq[1] | Cpu.BankIrq[2], 0u);
    EXPECT_EQ(Cpu.BankSvc[0], 0x03007FE0u);
    EXPECT_EQ(Cpu.BankSvc[1] | Cpu.BankSvc[2], 0u);
    EXPECT_EQ(Host(0x03007DFF)[0], 0xAB) << "below the top 512 bytes is kept";
    for (uint32_t a = 0x03007E00; a < 0x03008000; ++a) ASSERT_EQ(Host(a)[0], 0) << std::hex << a;
  }
}

// --- RegisterRamReset ---

TEST_F(Bios, RegisterRamResetClearsTheChosenAreas) {
  std::memset(bus::EwramBuffer, 0x11, bus::kEwramBufferSize);
  std::memset(bus::IwramBuffer, 0x22, bus::kIwramSize);
  std::memset(bus::PaletteBuffer, 0x33, bus::kPaletteSize);
  std::memset(bus::VramBuffer, 0x44, bus::kVramSize);
  std::memset(bus::OamBuffer, 0x55, bus::kOamSize);
  bus::WriteIo16(0x000, 0x0403);  // DISPCNT: kept
  bus::WriteIo16(0x014, 0x0077);  // BG1HOFS: kept
  bus::WriteIo16(0x022, 0x0066);  // BG2PB: cleared
  bus::WriteIo16(0x020, 0x0055);  // BG2PA: back to 1.0
  bus::WriteIo16(0x0DC, 0x0005);  // DMA3CNT_L: cleared
  bus::WriteIo16(0x100, 0x1234);  // TM0 reload: kept
  bus::WriteIo16(0x088, 0xC2A0);  // SOUNDBIAS: resolution bits cleared
  bus::WriteIo16(0x200, 0x3FFF);
  bus::RaiseIrq(0x3FFF);
  bus::WriteIo16(0x208, 1);

  ArmRegs[0] = 0xFF;
  bios::DispatchSwi(0x010000);

  EXPECT_EQ(bus::EwramBuffer[0], 0);
  EXPECT_EQ(bus::EwramBuffer[0x3FFFF], 0);
  EXPECT_EQ(bus::EwramBuffer[0x40000], 0x11) << "only the addressed 256 KB";
  EXPECT_EQ(bus::IwramBuffer[0x7DFF], 0);
  EXPECT_EQ(bus::IwramBuffer[0x7E00], 0x22) << "the top 512 bytes are kept";
  EXPECT_EQ(bus::PaletteBuffer[0x3FF], 0);
  EXPECT_EQ(bus::VramBuffer[0x17FFF], 0);
  EXPECT_EQ(bus::VramBuffer[0x18000], 0x44);
  EXPECT_EQ(bus::OamBuffer[0x3FF], 0);

  EXPECT_EQ(bus::RegDispcnt, 0x0403u);
  EXPECT_EQ(bus::RegBg1Hofs, 0x0077u);
  EXPECT_EQ(bus::RegBg2Pb, 0u);
  EXPECT_EQ(bus::RegBg2Pa, 0x100u);
  EXPECT_EQ(bus::RegBg2Pd, 0x100u);
  EXPECT_EQ(bus::RegBg3Pa, 0x100u);
  EXPECT_EQ(bus::RegBg3Pd, 0x100u);
  EXPECT_EQ(bus::RegDmaCntL[3], 0u);
  EXPECT_EQ(Timers[0].Reload & 0xFFFF, 0x1234u);
  EXPECT_EQ(bus::RegIe, 0u);
  EXPECT_EQ(bus::RegIf, 0u) << "every pending request acknowledged";
  EXPECT_EQ(bus::RegIme, 0u);
  EXPECT_EQ(bus::IoImage16(0x134), 0x8000u);  // RCNT
  EXPECT_EQ(bus::IoImage16(0x082), 0x000Eu);  // SOUNDCNT_H (the FIFO reset bits read 0)
  EXPECT_EQ(bus::IoImage16(0x088), 0x02A0u);  // SOUNDBIAS level kept
  EXPECT_EQ(bus::IoImage[0x084] & 0x80, 0);   // master off at the end
}

TEST_F(Bios, RegisterRamResetWithNoFlagsDoesNothing) {
  std::memset(bus::EwramBuffer, 0x11, 0x40000);
  std::memset(bus::IwramBuffer, 0x22, bus::kIwramSize);
  bus::WriteIo16(0x200, 0x0003);
  const std::vector<uint8_t> io(bus::IoImage, bus::IoImage + bus::kIoSize);
  for (uint32_t flags : {0x000u, 0x100u, 0xFF00u}) {  // bits above 7 are ignored
    ArmRegs[0] = flags;
    bios::DispatchSwi(0x01);
    EXPECT_EQ(bus::EwramBuffer[0x100], 0x11) << flags;
    EXPECT_EQ(bus::IwramBuffer[0x100], 0x22) << flags;
    EXPECT_EQ(std::memcmp(bus::IoImage, io.data(), io.size()), 0) << flags;
    EXPECT_EQ(bus::RegIe, 3u) << flags;
  }
}

// --- the image's routines on the emulated CPU ---

// An interrupt taken in THUMB user code comes back with every register, the flags and the
// state as they were; the program's handler runs in ARM state with r0 = 0x04000000.
TEST_F(Bios, IrqEntryReturnsToThumbUserCodeIntact) {
  PutHandler(kRecordingHandler, std::size(kRecordingHandler));
  SwitchCpuMode(kModeUser, false, false);
  for (uint32_t r = 0; r < 13; ++r) ArmRegs[r] = 0xC0DE0000 + r;
  ArmRegs[13] = 0x03007E80;
  ArmRegs[14] = 0x08001235;
  FlagN = FlagC = 1;
  FlagZ = FlagV = 0;
  IrqEnabled = 1;
  PutHalves(kCode + 0x10, {0xE7FE});  // b .
  JumpThumb(kCode + 0x10);
  PackCpsr();
  const uint32_t cpsr = Cpsr;
  uint32_t regs[15];
  std::memcpy(regs, ArmRegs, sizeof regs);

  EnterIrqException();
  ASSERT_TRUE(StepUntil(kCode + 0x10, kModeUser, 200)) << "the IRQ routine did not return";
  EXPECT_EQ(bus::Load32(Host(kRecord)), 0x04000000u) << "r0 seen by the program's handler";
  for (uint32_t r = 0; r < 15; ++r) EXPECT_EQ(ArmRegs[r], regs[r]) << "r" << r;
  EXPECT_EQ(ArmState, 0);
  PackCpsr();
  EXPECT_EQ(Cpsr, cpsr);
  EXPECT_EQ(Cpu.BankIrq[0], 0x03007FA0u) << "the IRQ stack is balanced";
}

// A call number the image has no routine for (here through the vector with a BIOS in use)
// returns at once with everything intact.
TEST_F(Bios, SwiVectorReturnsAtOnceForOtherNumbers) {
  bios::RealBiosMode = 1;
  for (uint32_t opcode : {0xEF010000u, 0xEF0B0000u, 0xEF000003u}) {
    for (uint32_t r = 0; r < 13; ++r) ArmRegs[r] = 0x7000 + r;
    FlagZ = 1;
    PutWords(kCode, {opcode});
    JumpArm(kCode);
    PackCpsr();
    const uint32_t cpsr = Cpsr;
    ASSERT_TRUE(StepUntil(kCode + 4, kModeSystem, 40)) << std::hex << opcode;
    for (uint32_t r = 0; r < 13; ++r) EXPECT_EQ(ArmRegs[r], 0x7000 + r) << std::hex << opcode;
    EXPECT_EQ(ArmRegs[13], 0x03007F00u);
    PackCpsr();
    EXPECT_EQ(Cpsr, cpsr);
    EXPECT_EQ(Cpu.BankSvc[0], 0x03007FE0u) << "the supervisor stack is balanced";
  }
}

// Div and DivArm as the BIOS computes them, called from both states and both ARM comment
// forms. The caller keeps r2, r4-r14 and its flags.
TEST_F(Bios, DivAndDivArm) {
  struct Case {
    int32_t num, den;
    int32_t quotient, remainder;
    uint32_t magnitude;
  } cases[] = {
      {7, -2, -3, 1, 3},
      {-7, 2, -3, -1, 3},
      {100, 7, 14, 2, 14},
      {-100, -7, 14, -2, 14},
      {INT32_MIN, -1, INT32_MIN, 0, 0x80000000u},
      {INT32_MIN, 1, INT32_MIN, 0, 0x80000000u},
      {INT32_MAX, 1, INT32_MAX, 0, 0x7FFFFFFFu},
      {5, 9, 0, 5, 0},
      {0, 0, 1, 0, 1},
      {1, 0, 1, 1, 1},
      {-1, 0, -1, -1, 1},
  };
  struct Call {
    const char* name;
    bool thumb, arm_order;
    uint32_t opcode;
  } calls[] = {
      {"ARM SWI 0x060000", false, false, 0xEF060000},
      {"ARM SWI 6", false, false, 0xEF000006},
      {"THUMB SWI 6", true, false, 0xDF06},
      {"ARM SWI 0x070000 (DivArm)", false, true, 0xEF070000},
      {"THUMB SWI 7 (DivArm)", true, true, 0xDF07},
  };
  for (const Call& call : calls) {
    for (const Case& c : cases) {
      for (uint32_t r = 2; r < 13; ++r) ArmRegs[r] = 0x3000 + r;
      ArmRegs[14] = 0x08000123;
      ArmRegs[call.arm_order ? 1 : 0] = static_cast<uint32_t>(c.num);
      ArmRegs[call.arm_order ? 0 : 1] = static_cast<uint32_t>(c.den);
      FlagZ = FlagV = 1;
      FlagN = FlagC = 0;
      PlaceAndJump(kCode, call.opcode, call.thumb);
      PackCpsr();
      const uint32_t cpsr = Cpsr;
      const uint32_t next = kCode + (call.thumb ? 2 : 4);
      const std::string what =
          std::string(call.name) + " " + std::to_string(c.num) + "/" + std::to_string(c.den);
      ASSERT_TRUE(StepUntil(next, kModeSystem, 1000)) << what;
      EXPECT_EQ(static_cast<int32_t>(ArmRegs[0]), c.quotient) << what;
      EXPECT_EQ(static_cast<int32_t>(ArmRegs[1]), c.remainder) << what;
      EXPECT_EQ(ArmRegs[3], c.magnitude) << what;
      EXPECT_EQ(ArmRegs[2], 0x3002u) << what;
      for (uint32_t r = 4; r < 13; ++r) EXPECT_EQ(ArmRegs[r], 0x3000 + r) << what << " r" << r;
      EXPECT_EQ(ArmRegs[13], 0x03007F00u) << what;
      EXPECT_EQ(ArmRegs[14], 0x08000123u) << what;
      PackCpsr();
      EXPECT_EQ(Cpsr, cpsr) << what;
    }
  }
}

// Any other numerator over zero keeps the emulated CPU inside the routine for good.
TEST_F(Bios, DivByZeroNeverReturns) {
  ArmRegs[0] = 5;
  ArmRegs[1] = 0;
  PutWords(kCode, {0xEF060000});
  JumpArm(kCode);
  EXPECT_FALSE(StepUntil(kCode + 4, kModeSystem, 5000));
  EXPECT_LT(NextFetchAddress, 0x400u) << "still in the BIOS routine";
}

// IntrWait with r0 = 1 drops the wanted flag already recorded and sleeps until a new one:
// H-blank interrupts come and go (recorded, not wanted) until the V-blank at line 160.
TEST_F(Bios, IntrWaitDiscardingOldFlagsWaitsForANewOne) {
  PutHandler(kFlagHandler, std::size(kFlagHandler));
  PutHalves(kCode, {0xDF04, 0x88FE, 0xE7FE});       // swi 4; ldrh r6, [r7, #6] (VCOUNT); b .
  bus::Store16(Host(0x03007FF8), bus::IRQ_VBLANK);  // a V-blank already recorded
  EnableInterrupts(bus::IRQ_VBLANK | bus::IRQ_HBLANK,
                   bus::DISPSTAT_VBLANK_IRQ | bus::DISPSTAT_HBLANK_IRQ);
  ArmRegs[0] = 1;
  ArmRegs[1] = bus::IRQ_VBLANK;
  ArmRegs[7] = 0x04000000;
  JumpThumb(kCode);
  ASSERT_TRUE(RunUntil(kCode + 4, 400)) << "IntrWait did not return";
  EXPECT_EQ(ArmRegs[6], 160u) << "returned at the V-blank";
  EXPECT_EQ(ArmRegs[0], bus::IRQ_HBLANK) << "the recorded flags left";
  EXPECT_EQ(ArmRegs[1], bus::IRQ_VBLANK);
  EXPECT_EQ(ArmRegs[3], 0u);
  EXPECT_EQ(Flags(), bus::IRQ_HBLANK) << "the wanted flag was taken out of the record";
  EXPECT_EQ(bus::RegIme, 1u);
  EXPECT_EQ(CpuMode, kModeSystem);
  EXPECT_EQ(ArmState, 0);
}

// With r0 = 0 it halts once, then the first check sees the old flag: it returns after the
// first interrupt of any kind (the H-blank of line 0), whose handler ran before the check.
TEST_F(Bios, IntrWaitKeepingOldFlagsHaltsOnce) {
  PutHandler(kFlagHandler, std::size(kFlagHandler));
  PutHalves(kCode, {0xDF04, 0x88FE, 0xE7FE});
  bus::Store16(Host(0x03007FF8), bus::IRQ_VBLANK);
  EnableInterrupts(bus::IRQ_VBLANK | bus::IRQ_HBLANK,
                   bus::DISPSTAT_VBLANK_IRQ | bus::DISPSTAT_HBLANK_IRQ);
  ArmRegs[0] = 0;
  ArmRegs[1] = bus::IRQ_VBLANK;
  ArmRegs[7] = 0x04000000;
  JumpThumb(kCode);
  ASSERT_TRUE(RunUntil(kCode + 4, 400)) << "IntrWait did not return";
  EXPECT_EQ(ArmRegs[6], 0u) << "returned in line 0";
  EXPECT_EQ(ArmRegs[0], bus::IRQ_HBLANK) << "the H-blank handler ran before the check";
  EXPECT_EQ(Flags(), bus::IRQ_HBLANK);
}

// BIOS reads from outside the BIOS return the word the CPU fetched last there: the one behind
// the jump that left it. A call served natively leaves what the BIOS's return would.
TEST_F(Bios, ReadLatchHoldsTheWordBehindTheJumpOut) {
  constexpr uint32_t kAfterCall = 0xE3A02004, kInHandler = 0xE25EF004, kAfterIrq = 0xE55EC002;
  EXPECT_EQ(bus::ReadMem32(0), 0xE129F000u) << "after the boot";

  bus::LatchBiosFetch(0);
  PlaceAndJump(kCode, 0xEF080000, false);  // swi 0x080000: Sqrt, served natively
  Step();
  EXPECT_EQ(bus::ReadMem32(0), kAfterCall) << "after a natively served call";

  bus::LatchBiosFetch(0);
  PutWords(kCode, {0xEF060000, 0xEAFFFFFE});  // swi 0x060000: Div, run as BIOS code; b .
  JumpArm(kCode);
  ArmRegs[0] = 7;
  ArmRegs[1] = 2;
  ASSERT_TRUE(StepUntil(kCode + 4, kModeSystem, 300));
  EXPECT_EQ(ArmRegs[0], 3u);
  EXPECT_EQ(bus::ReadMem32(0), kAfterCall) << "after the built-in BIOS's return";

  // The program's handler reads the BIOS while it runs.
  const uint32_t handler[] = {0xE3A01000, 0xE5912000, 0xE3A01403, 0xE5812200, 0xE12FFF1E};
  PutHandler(handler, std::size(handler));  // ldr r2, [0]; str r2, [kRecord]; bx lr
  IrqEnabled = 1;
  bus::LatchBiosFetch(0);
  EnterIrqException();
  ASSERT_TRUE(StepUntil(kCode + 4, kModeSystem, 100));
  EXPECT_EQ(bus::Load32(Host(kRecord)), kInHandler) << "during the interrupt handler";
  EXPECT_EQ(bus::ReadMem32(0), kAfterIrq) << "after the interrupt";
  EXPECT_EQ(bus::ReadMem16(2), kAfterIrq >> 16);

  bios::RealBiosMode = 1;  // a call the image has no routine for, through the vector
  bus::LatchBiosFetch(0);
  PutWords(kCode, {0xEF010000, 0xEAFFFFFE});
  JumpArm(kCode);
  ASSERT_TRUE(StepUntil(kCode + 4, kModeSystem, 40));
  EXPECT_EQ(bus::ReadMem32(0), kAfterCall);
}

// VBlankIntrWait in a loop returns once per frame.
TEST_F(Bios, VBlankIntrWaitOncePerFrame) {
  PutHandler(kFlagHandler, std::size(kFlagHandler));
  PutHalves(kCode, {0xDF05, 0x3401, 0xE7FC});  // loop: swi 5; adds r4, #1; b loop
  EnableInterrupts(bus::IRQ_VBLANK, bus::DISPSTAT_VBLANK_IRQ);
  ArmRegs[4] = 0;
  JumpThumb(kCode);
  for (int frame = 0; frame < 10; ++frame) RunCpu(static_cast<int32_t>(kCyclesPerFrame));
  EXPECT_EQ(ArmRegs[4], 10u);
}

}  // namespace
