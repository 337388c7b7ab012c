// RunCpu, the run loop: fetches, decodes and executes ARM and THUMB instructions until the
// slice runs out, then runs the event check. This is the emulator's hot path.
//
// The handlers of the family headers are inlined into this one function as one case per
// distinct handler, reached by table jumps (labels as values): THUMB by the high byte, ARM by
// bits 31-20 and, where bits 7-4 or the condition matter, by the decode index. Between
// instructions the fetch address, the code window (host offset, bounds and wait cycles of the
// region the code runs in), the slice countdown and the fetched word live in host registers;
// only r15 goes to the register file, because the handlers read it there as an operand.
// NextFetchAddress and SliceCountdown are written back at the sync points, each marked below:
// around every handler that calls out or reads them (LoopSync), at the end of a slice and when
// the code leaves the window. Where the loop's registers cannot describe the machine (r15
// written as a plain register, an unaligned fetch address, the last bytes of a region), one
// instruction runs the plain way, through ExecuteInstruction.
#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>

#include "cpu/ARM_instruction.h"
#include "cpu/ArmDecode.h"
#include "cpu/Scheduler.h"
#include "cpu/ThumbDecode.h"

// The run loop takes every handler into itself. Not in unoptimised or sanitised builds: there
// the one function would only grow a huge stack frame and take long to compile.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVEX_SANITIZED_BUILD 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QUORVEX_SANITIZED_BUILD 1
#endif
#if defined(__OPTIMIZE__) && !defined(QUORVEX_SANITIZED_BUILD)
#define QUORVEX_RUN_LOOP [[gnu::flatten]]
#else
#define QUORVEX_RUN_LOOP
#endif

namespace cpu {
namespace {

// --- the handler cases ---
// The loop has one case per distinct handler, not one per decode index (most ARM handlers serve
// 16 indexes or more): the indexes with the same handler key share a case. Number[index] is
// the case of a decode index; Representative[n] the first index of case n, whose handler and
// LoopSync the case inlines.
template <size_t N>
struct HandlerNumbers {
  std::array<uint16_t, N> Number{};
  std::array<uint16_t, N> Representative{};
  uint32_t Count = 0;
};

template <size_t N, size_t Keys, typename KeyOf>
constexpr HandlerNumbers<N> NumberHandlers(KeyOf key_of) {
  HandlerNumbers<N> numbers;
  std::array<uint16_t, Keys> case_of_key{};  // case + 1, 0 while the key has none
  for (uint32_t i = 0; i < N; ++i) {
    uint16_t& c = case_of_key[key_of(i)];
    if (c == 0) {
      numbers.Representative[numbers.Count] = static_cast<uint16_t>(i);
      c = static_cast<uint16_t>(++numbers.Count);
    }
    numbers.Number[i] = static_cast<uint16_t>(c - 1);
  }
  return numbers;
}

constexpr HandlerNumbers<4096> kArmNumbers = NumberHandlers<4096, kArmKeys>(ArmHandlerKey);
constexpr HandlerNumbers<256> kThumbNumbers = NumberHandlers<256, kThumbKeys>(ThumbHandlerKey);

// The case lists are written out by QUORVEX_HEX_<N>(M, prefix): M(0x00) ... M(0xFF) for 256,
// M(0x000) ... M(0x1FF) for 512. The numbers are literal tokens so that they can name labels.
constexpr uint32_t kArmCases = 512;
constexpr uint32_t kThumbCases = 256;
static_assert(kArmNumbers.Count <= kArmCases && kThumbNumbers.Count <= kThumbCases);

// clang-format off
#define QUORVEX_HEX_16(M, p)                                                                      \
  M(p##0) M(p##1) M(p##2) M(p##3) M(p##4) M(p##5) M(p##6) M(p##7)                                 \
  M(p##8) M(p##9) M(p##A) M(p##B) M(p##C) M(p##D) M(p##E) M(p##F)
#define QUORVEX_HEX_256(M, p)                                                                     \
  QUORVEX_HEX_16(M, p##0) QUORVEX_HEX_16(M, p##1) QUORVEX_HEX_16(M, p##2) QUORVEX_HEX_16(M, p##3) \
  QUORVEX_HEX_16(M, p##4) QUORVEX_HEX_16(M, p##5) QUORVEX_HEX_16(M, p##6) QUORVEX_HEX_16(M, p##7) \
  QUORVEX_HEX_16(M, p##8) QUORVEX_HEX_16(M, p##9) QUORVEX_HEX_16(M, p##A) QUORVEX_HEX_16(M, p##B) \
  QUORVEX_HEX_16(M, p##C) QUORVEX_HEX_16(M, p##D) QUORVEX_HEX_16(M, p##E) QUORVEX_HEX_16(M, p##F)
#define QUORVEX_HEX_512(M) QUORVEX_HEX_256(M, 0x0) QUORVEX_HEX_256(M, 0x1)
// clang-format on

// --- the code window ---
// A stretch of the region table's mapping in which consecutive emulated addresses are
// consecutive host bytes: the mirror block of the fetch address inside its 16 MB region,
// ending 16 bytes before the region does, so that r15 (8 ahead of the fetch address) stays in
// the region and the wait cycles of every instruction in the window are the same.
struct CodeWindow {
  uintptr_t HostOffset;  // host address of an emulated address a in the window: HostOffset + a
  uint32_t Start;
  uint32_t End;
  uint32_t Length;  // End - Start
  uint32_t Wait;    // RegionWait of the region

  bool Contains(uint32_t address) const { return address - Start < Length; }
  const uint8_t* Host(uint32_t address) const {
    return reinterpret_cast<const uint8_t*>(HostOffset + address);
  }

  // False when `pc` lies in the last bytes of its region (no window there).
  bool Derive(uint32_t pc) {
    // The mirror block holding pc (at most the 16 MB region), less the region's last 16 bytes.
    const uint32_t block = bus::MemoryRegionTable[pc >> 24].Mask & 0x00FFFFFFu;
    const uint32_t start = pc & ~block;
    const uint32_t end = std::min(start + block, (pc | 0x00FFFFFFu) - 0x10) + 1;
    if (pc >= end) return false;
    HostOffset = reinterpret_cast<uintptr_t>(bus::HostAddress(start)) - start;
    Start = start;
    End = end;
    Length = end - start;
    Wait = RegionWait(pc);
    return true;
  }
};

// --- one handler, inlined ---
// How an instruction left the program counter: `pc` then holds the next fetch address.
enum class Next {
  kInSequence,  // pc + width, r15 untouched
  kBranched,    // SetArmPc / SetThumbPc from a kRegisters handler: aligned, same state
  kCheckPc,     // after a kMachine handler: r15 may have been written as a plain register
  kCheckAll,    // after a kMachineAndState handler: also the state and the alignment
};

// Runs the handler of the instruction at `pc` (r15 already in the register file) with the
// write-backs its LoopSync asks for, and moves `pc` to the next fetch address.
template <InstructionHandler Handler, LoopSync Sync, uint32_t Width>
[[gnu::always_inline]] inline Next RunHandler(uint32_t opcode, uint32_t& pc, int32_t& countdown,
                                              uint32_t& cycles) {
  if constexpr (Sync != LoopSync::kMachine && Sync != LoopSync::kMachineAndState) {
    if (Sync == LoopSync::kRegisters || ((opcode >> 12) & 0xF) != 15) [[likely]] {
      cycles = Handler(opcode);
      if (ArmRegs[15] == pc + 2 * Width) [[likely]] {
        pc += Width;
        return Next::kInSequence;
      }
      pc = NextFetchAddress;  // SetArmPc / SetThumbPc wrote both
      return Next::kBranched;
    }
  }
  // Sync point: the handler may read or cut the slice (the bus, DMA, IE/IME, HALTCNT, the
  // BIOS, CPSR restores) and read or write the fetch address. Nothing of the loop but the
  // code window stays live across it; pc and the countdown come back from memory.
  SliceCountdown = countdown;
  NextFetchAddress = pc + Width;
  cycles = Handler(opcode);
  countdown = SliceCountdown;
  pc = NextFetchAddress;
  return Sync == LoopSync::kMachine ? Next::kCheckPc : Next::kCheckAll;
}

template <uint32_t N>
[[gnu::always_inline]] inline Next RunArmCase(uint32_t opcode, uint32_t& pc, int32_t& countdown,
                                              uint32_t& cycles) {
  if constexpr (N >= kArmNumbers.Count) {
    __builtin_unreachable();
  } else {
    constexpr uint32_t kIndex = kArmNumbers.Representative[N];
    return RunHandler<PickArm<kIndex>(), ArmLoopSync(kIndex), 4>(opcode, pc, countdown, cycles);
  }
}

template <uint32_t N>
[[gnu::always_inline]] inline Next RunThumbCase(uint32_t opcode, uint32_t& pc, int32_t& countdown,
                                                uint32_t& cycles) {
  if constexpr (N >= kThumbNumbers.Count) {
    __builtin_unreachable();
  } else {
    constexpr uint32_t kHi = kThumbNumbers.Representative[N];
    return RunHandler<PickThumb<kHi>(), ThumbLoopSync(kHi), 2>(opcode, pc, countdown, cycles);
  }
}

// The end of every instruction in the loops: charges its cycles and the wait, and tells
// whether the loop goes on at pc (Width 4 ARM, 2 THUMB). When it does not, NextFetchAddress
// and r15 in memory hold where to go on, and `last` the instruction's cycles with its wait.
template <uint32_t Width>
[[gnu::always_inline]] inline bool EndInstruction(Next next, uint32_t pc, uint32_t cycles,
                                                  const CodeWindow& window, int32_t& countdown,
                                                  uint32_t& last) {
  bool stays;
  uint32_t wait = window.Wait;
  if (next == Next::kInSequence) {
    stays = pc < window.End;
  } else {
    stays = window.Contains(pc);
    // After a kRegisters handler r15 = pc + Width in the same state. A kMachine handler may
    // have written r15 alone (its fetch address stays aligned: it only ever sets one with
    // SetArmPc / SetThumbPc); the others may also have switched the state or left the fetch
    // address unaligned.
    if (next == Next::kCheckPc) stays = stays && ArmRegs[15] == pc + Width;
    if (next == Next::kCheckAll) {
      stays = stays && ArmState == (Width == 4) && ArmRegs[15] == pc + Width && !(pc & (Width - 1));
    }
    // The wait follows r15 after the instruction: a branch pays the region of its target.
    if (!stays) wait = RegionWait(ArmRegs[15]);
  }
  last = cycles + wait;
  countdown -= static_cast<int32_t>(last);
  if (stays && countdown > 0) [[likely]] {
    return true;
  }
  NextFetchAddress = pc;  // sync point: the slice ends or the loop is left
  return false;
}

}  // namespace

// --- the run loop ---
// One instruction of a loop: fetch at pc from the window, r15 into the register file (the
// handlers read it as an operand there), and a jump to the handler's case. Every case ends
// with its own copy of this, so that each handler's jump is predicted on its own. An ARM
// instruction jumps first by its top 12 bits (condition and bits 27-20): an unconditional one
// whose handler does not depend on bits 7-4 lands in its case at once, the others take a
// second jump by the decode index (after the condition test).
#define QUORVEX_ARM_DISPATCH             \
  opcode = bus::Load32(window.Host(pc)); \
  ArmRegs[15] = pc + 8;                  \
  goto* arm_rows[opcode >> 20]
#define QUORVEX_THUMB_DISPATCH           \
  opcode = bus::Load16(window.Host(pc)); \
  ArmRegs[15] = pc + 4;                  \
  goto* thumb_targets[opcode >> 8]

// A case: the handler inlined, the instruction end, and the next dispatch (or, when the loop
// cannot go on, back to where the position is read from memory).
#define QUORVEX_ARM_CASE(n)                                                           \
  arm_case_##n : next = RunArmCase<n>(opcode, pc, countdown, cycles);                 \
  if (!EndInstruction<4>(next, pc, cycles, window, countdown, last)) goto reposition; \
  QUORVEX_ARM_DISPATCH;
#define QUORVEX_THUMB_CASE(n)                                                         \
  thumb_case_##n : next = RunThumbCase<n>(opcode, pc, countdown, cycles);             \
  if (!EndInstruction<2>(next, pc, cycles, window, countdown, last)) goto reposition; \
  QUORVEX_THUMB_DISPATCH;
#define QUORVEX_ARM_TARGET(n) &&arm_case_##n,
#define QUORVEX_THUMB_TARGET(n) &&thumb_case_##n,

QUORVEX_RUN_LOOP void RunCpu(int32_t budget) {
  // The jump targets, filled at the first call (label addresses exist only inside this
  // function): ARM by bits 31-20 and by decode index, THUMB by high byte.
  static const void* arm_rows[4096];
  static const void* arm_targets[4096];
  static const void* thumb_targets[256];
  static bool targets_filled = false;
  if (!targets_filled) [[unlikely]] {
    static const void* const arm_cases[kArmCases] = {QUORVEX_HEX_512(QUORVEX_ARM_TARGET)};
    static const void* const thumb_cases[kThumbCases] = {QUORVEX_HEX_256(QUORVEX_THUMB_TARGET, 0x)};
    for (uint32_t i = 0; i < 4096; ++i) {
      [[maybe_unused]] const uint32_t r = kArmNumbers.Representative[kArmNumbers.Number[i]];
      assert(ArmDecodeTable[r] == ArmDecodeTable[i] && ArmLoopSync(r) == ArmLoopSync(i));
      arm_targets[i] = arm_cases[kArmNumbers.Number[i]];
    }
    for (uint32_t top = 0; top < 4096; ++top) {
      const uint32_t row = top & 0xFF;
      bool row_only = true;
      for (uint32_t low = 1; low < 16; ++low) {
        row_only = row_only && kArmNumbers.Number[row << 4 | low] == kArmNumbers.Number[row << 4];
      }
      arm_rows[top] = (top >> 8) != 0xE ? &&arm_conditional
                      : row_only        ? arm_targets[row << 4]
                                        : &&arm_by_index;
    }
    for (uint32_t i = 0; i < 256; ++i) {
      [[maybe_unused]] const uint32_t r = kThumbNumbers.Representative[kThumbNumbers.Number[i]];
      assert(ThumbDecodeTable[r] == ThumbDecodeTable[i] && ThumbLoopSync(r) == ThumbLoopSync(i));
      thumb_targets[i] = thumb_cases[kThumbNumbers.Number[i]];
    }
    targets_filled = true;
  }

  // The loop's registers: the fetch address and the window it lies in, the slice countdown,
  // the fetched word; and of the instruction just run its cycles, how it left the program
  // counter, and its cycles with the wait.
  uint32_t pc;
  CodeWindow window;
  int32_t countdown;
  uint32_t opcode;
  uint32_t cycles;
  Next next;
  uint32_t last;

  CpuInRun = true;
  BeginRun(budget);

slice:
  // Halted: no instruction runs and the event check charges the whole slice, so a sleeping
  // CPU moves from event to event. A slice of 0 at entry (a stall still owed) runs none.
  last = 0;
  if (CpuHalted) goto event_check;
  countdown = SliceCountdown;  // slice start: as the event check or BeginRun chose it

reposition:
  // Where to go on, from memory: at the slice start, after a branch out of the window, a
  // write of the fetch address, a state switch or the end of the window.
  if (countdown <= 0) goto slice_end;
  pc = NextFetchAddress;
  if (ArmState) {
    if (ArmRegs[15] == pc + 4 && !(pc & 3) && window.Derive(pc)) {
      QUORVEX_ARM_DISPATCH;
    }
  } else if (ArmRegs[15] == pc + 2 && !(pc & 1) && window.Derive(pc)) {
    QUORVEX_THUMB_DISPATCH;
  }
  // Off the loops' path: r15 written as a plain register (its next fetch still comes from
  // NextFetchAddress), a state switch without a refill, an unaligned fetch address, the last
  // bytes of a region. One instruction the plain way.
  SliceCountdown = countdown;
  last = ExecuteInstruction();
  countdown = SliceCountdown - static_cast<int32_t>(last);
  goto reposition;

arm_conditional:  // condition field other than AL
  if (!ConditionPasses(opcode >> 28)) goto arm_skip;
arm_by_index:
  goto* arm_targets[ArmDecodeIndex(opcode)];

arm_skip:  // an ARM instruction whose condition fails: 1 cycle and the wait
  cycles = 1;
  pc += 4;
  if (!EndInstruction<4>(Next::kInSequence, pc, cycles, window, countdown, last)) goto reposition;
  QUORVEX_ARM_DISPATCH;

  QUORVEX_HEX_512(QUORVEX_ARM_CASE)
  QUORVEX_HEX_256(QUORVEX_THUMB_CASE, 0x)

slice_end:
  SliceCountdown = countdown;  // sync point: the event check charges the slice
  if (UndefinedExitTaken) {    // the machine stays at the undefined instruction
    UndefinedExitTaken = false;
    CpuInRun = false;
    return;
  }
event_check:
  if (RunEventCheck(last)) goto slice;
  CpuInRun = false;
}

}  // namespace cpu
