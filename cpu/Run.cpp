// RunCpu, the run loop: fetches, decodes and executes ARM and THUMB instructions until the
// slice runs out, then runs the event check. The handlers of the family headers are reached
// through one switch per state, which the compiler turns into one jump table each, and are
// inlined into this one function, so that the fetch address, the host pointer into the code
// region, the slice countdown and the fetched word stay in host registers from instruction to
// instruction. This is the emulator's hot path.
#include <algorithm>
#include <array>
#include <cstdint>

#include "cpu/ARM_instruction.h"
#include "cpu/ArmDecode.h"
#include "cpu/Scheduler.h"
#include "cpu/ThumbDecode.h"

// The run loop takes every handler into itself. Not in unoptimised builds: there the one
// function would only grow a huge stack frame.
#if defined(__OPTIMIZE__)
#define QUORVEX_RUN_LOOP [[gnu::flatten]]
#else
#define QUORVEX_RUN_LOOP
#endif

namespace cpu {
namespace {

// --- the handler tables at compile time ---
template <size_t... I>
constexpr std::array<InstructionHandler, sizeof...(I)> PickArmHandlers(std::index_sequence<I...>) {
  return {PickArm<static_cast<uint32_t>(I)>()...};
}
template <size_t... I>
constexpr std::array<InstructionHandler, sizeof...(I)> PickThumbHandlers(
    std::index_sequence<I...>) {
  return {PickThumb<static_cast<uint32_t>(I)>()...};
}
constexpr std::array<InstructionHandler, 4096> kArmHandlers =
    PickArmHandlers(std::make_index_sequence<4096>());
constexpr std::array<InstructionHandler, 256> kThumbHandlers =
    PickThumbHandlers(std::make_index_sequence<256>());

// The switches have one case per distinct handler, not one per decode index (most ARM handlers
// serve 16 indexes or more). Number[index] is the case of a decode index; Representative[n]
// the first index of case n, whose handler and LoopSync the case inlines.
template <size_t N>
struct HandlerNumbers {
  std::array<uint16_t, N> Number{};
  std::array<uint16_t, N> Representative{};
  uint32_t Count = 0;
};

// A handler's case is found among the cases so far by its address and LoopSync: plain arrays
// and the cheap comparison first keep this within the compiler's constexpr budget.
template <size_t N, typename SyncOf>
constexpr HandlerNumbers<N> NumberHandlers(const std::array<InstructionHandler, N>& handlers,
                                           SyncOf sync_of) {
  HandlerNumbers<N> numbers;
  InstructionHandler case_handler[N] = {};
  LoopSync case_sync[N] = {};
  for (uint32_t i = 0; i < N; ++i) {
    const InstructionHandler handler = handlers[i];
    const LoopSync sync = sync_of(i);
    uint32_t n = 0;
    while (n < numbers.Count && (case_handler[n] != handler || case_sync[n] != sync)) ++n;
    if (n == numbers.Count) {
      case_handler[n] = handler;
      case_sync[n] = sync;
      numbers.Representative[numbers.Count++] = static_cast<uint16_t>(i);
    }
    numbers.Number[i] = static_cast<uint16_t>(n);
  }
  return numbers;
}

constexpr HandlerNumbers<4096> kArmNumbers = NumberHandlers(kArmHandlers, ArmLoopSync);
constexpr HandlerNumbers<256> kThumbNumbers = NumberHandlers(kThumbHandlers, ThumbLoopSync);

// The case lists below are written out by QUORVEX_CASES_<N>: cases 0 to N-1.
constexpr uint32_t kArmCases = 512;
constexpr uint32_t kThumbCases = 256;
static_assert(kArmNumbers.Count <= kArmCases && kThumbNumbers.Count <= kThumbCases);

#define QUORVEX_CASES_4(F, n) F(n) F(n + 1) F(n + 2) F(n + 3)
#define QUORVEX_CASES_16(F, n) \
  QUORVEX_CASES_4(F, n)        \
  QUORVEX_CASES_4(F, n + 4) QUORVEX_CASES_4(F, n + 8) QUORVEX_CASES_4(F, n + 12)
#define QUORVEX_CASES_64(F, n) \
  QUORVEX_CASES_16(F, n)       \
  QUORVEX_CASES_16(F, n + 16) QUORVEX_CASES_16(F, n + 32) QUORVEX_CASES_16(F, n + 48)
#define QUORVEX_CASES_256(F, n) \
  QUORVEX_CASES_64(F, n)        \
  QUORVEX_CASES_64(F, n + 64) QUORVEX_CASES_64(F, n + 128) QUORVEX_CASES_64(F, n + 192)
#define QUORVEX_CASES_512(F, n) QUORVEX_CASES_256(F, n) QUORVEX_CASES_256(F, n + 256)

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
  uint32_t Wait;    // RegionWaitTable of the region

  bool Contains(uint32_t address) const { return address - Start < Length; }
  const uint8_t* Host(uint32_t address) const {
    return reinterpret_cast<const uint8_t*>(HostOffset + address);
  }

  // False when `pc` lies in the last bytes of its region (no window there).
  bool Derive(uint32_t pc) {
    const bus::MemoryRegion& region = bus::MemoryRegionTable[pc >> 24];
    const uint32_t region_start = pc & 0xFF000000u;
    const uint32_t block_start = pc & ~region.Mask;
    const uint64_t block_end = uint64_t{block_start} + region.Mask + 1;
    const uint32_t start = std::max(block_start, region_start);
    const uint32_t end =
        static_cast<uint32_t>(std::min<uint64_t>(block_end, region_start + 0xFFFFF0u));
    if (pc >= end) return false;
    HostOffset = reinterpret_cast<uintptr_t>(region.Base) + (start & region.Mask) - start;
    Start = start;
    End = end;
    Length = end - start;
    Wait = RegionWaitTable[(pc >> 24) & 0xF];
    return true;
  }
};

// --- one handler, inlined ---
// How an instruction left the program counter: `pc` then holds the next fetch address.
enum class Next {
  kInSequence,  // pc + width, r15 untouched
  kBranched,    // SetArmPc / SetThumbPc from a kRegisters handler: aligned, same state
  kCheck,       // after a handler that touches the machine: r15 and the state must be checked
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
  return Next::kCheck;
}

template <uint32_t N>
[[gnu::always_inline]] inline Next RunArmCase(uint32_t opcode, uint32_t& pc, int32_t& countdown,
                                              uint32_t& cycles) {
  if constexpr (N >= kArmNumbers.Count) {
    __builtin_unreachable();
  } else {
    constexpr uint32_t kIndex = kArmNumbers.Representative[N];
    return RunHandler<kArmHandlers[kIndex], ArmLoopSync(kIndex), 4>(opcode, pc, countdown, cycles);
  }
}

template <uint32_t N>
[[gnu::always_inline]] inline Next RunThumbCase(uint32_t opcode, uint32_t& pc, int32_t& countdown,
                                                uint32_t& cycles) {
  if constexpr (N >= kThumbNumbers.Count) {
    __builtin_unreachable();
  } else {
    constexpr uint32_t kHi = kThumbNumbers.Representative[N];
    return RunHandler<kThumbHandlers[kHi], ThumbLoopSync(kHi), 2>(opcode, pc, countdown, cycles);
  }
}

#define QUORVEX_ARM_CASE(n)                                \
  case (n):                                                \
    next = RunArmCase<(n)>(opcode, pc, countdown, cycles); \
    break;
#define QUORVEX_THUMB_CASE(n) \
  case (n): next = RunThumbCase<(n)>(opcode, pc, countdown, cycles); break;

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
    // After a kRegisters handler r15 = pc + Width in the same state; the others may have
    // written r15 alone, switched the state or left the fetch address unaligned.
    if (next == Next::kCheck) {
      stays = stays && ArmState == (Width == 4) && ArmRegs[15] == pc + Width && !(pc & (Width - 1));
    }
    // The wait follows r15 after the instruction: a branch pays the region of its target.
    if (!stays) wait = RegionWaitTable[(ArmRegs[15] >> 24) & 0xF];
  }
  last = cycles + wait;
  countdown -= static_cast<int32_t>(last);
  if (stays && countdown > 0) [[likely]] {
    return true;
  }
  NextFetchAddress = pc;  // sync point: the slice ends or the loop is left
  return false;
}

// --- the two instruction loops ---
// Each runs instructions from `pc` (the fetch address; r15 = pc + 2 x width in memory) inside
// the window until the slice is used up, the code leaves the window or the state changes.
// Between instructions only r15 goes to memory (the handlers read it as an operand). On return
// NextFetchAddress and r15 hold where to go on and `countdown` what is left of the slice
// (SliceCountdown may be stale); the result is the last instruction's cycles with its wait.
[[gnu::always_inline]] inline uint32_t RunArm(uint32_t pc, const CodeWindow& window,
                                              int32_t& countdown) {
  for (;;) {
    const uint32_t opcode = bus::Load32(window.Host(pc));
    ArmRegs[15] = pc + 8;
    uint32_t cycles;
    Next next;
    const uint32_t cond = opcode >> 28;
    if (cond != 0xE && !ConditionPasses(cond)) {
      cycles = 1;
      pc += 4;
      next = Next::kInSequence;
    } else {
      switch (kArmNumbers.Number[ArmDecodeIndex(opcode)]) {
        QUORVEX_CASES_512(QUORVEX_ARM_CASE, 0)
        default: __builtin_unreachable();
      }
    }
    uint32_t last;
    if (!EndInstruction<4>(next, pc, cycles, window, countdown, last)) return last;
  }
}

[[gnu::always_inline]] inline uint32_t RunThumb(uint32_t pc, const CodeWindow& window,
                                                int32_t& countdown) {
  for (;;) {
    const uint32_t opcode = bus::Load16(window.Host(pc));
    ArmRegs[15] = pc + 4;
    uint32_t cycles;
    Next next;
    switch (kThumbNumbers.Number[opcode >> 8]) {
      QUORVEX_CASES_256(QUORVEX_THUMB_CASE, 0)
      default: __builtin_unreachable();
    }
    uint32_t last;
    if (!EndInstruction<2>(next, pc, cycles, window, countdown, last)) return last;
  }
}

// Runs instructions until the slice countdown is used up (or an undefined instruction cut it
// to 0); returns the cycles of the last one with its wait, 0 when none ran.
[[gnu::always_inline]] inline uint32_t RunSlice() {
  int32_t countdown = SliceCountdown;  // slice start: as the event check or BeginRun chose it
  uint32_t last = 0;
  while (countdown > 0) {
    // Where to go on, from memory: at the slice start, after a branch out of the window, a
    // write of the fetch address, a state switch or the end of the window.
    const uint32_t pc = NextFetchAddress;
    CodeWindow window;
    if (ArmState) {
      if (ArmRegs[15] == pc + 4 && !(pc & 3) && window.Derive(pc)) {
        last = RunArm(pc, window, countdown);
        continue;
      }
    } else if (ArmRegs[15] == pc + 2 && !(pc & 1) && window.Derive(pc)) {
      last = RunThumb(pc, window, countdown);
      continue;
    }
    // Off the loops' path: r15 written as a plain register (its next fetch still comes from
    // NextFetchAddress), a state switch without a refill, an unaligned fetch address, the
    // last bytes of a region. One instruction the plain way.
    SliceCountdown = countdown;
    last = ExecuteInstruction();
    countdown = SliceCountdown - static_cast<int32_t>(last);
  }
  SliceCountdown = countdown;  // sync point: the event check charges the slice
  return last;
}

}  // namespace

QUORVEX_RUN_LOOP void RunCpu(int32_t budget) {
  CpuInRun = true;
  BeginRun(budget);
  for (;;) {
    uint32_t cycles = 0;
    // Halted: no instruction runs and the event check charges the whole slice, so a sleeping
    // CPU moves from event to event. A slice of 0 at entry (a stall still owed) runs none.
    if (!CpuHalted) {
      cycles = RunSlice();
      if (UndefinedExitTaken) {  // the machine stays at the undefined instruction
        UndefinedExitTaken = false;
        break;
      }
    }
    if (!RunEventCheck(cycles)) break;
  }
  CpuInRun = false;
}

}  // namespace cpu
