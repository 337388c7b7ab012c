// CpuSet (SWI 0Bh) and CpuFastSet (SWI 0Ch): copies and fills of emulated memory by
// halfwords or words, unit by unit through the services' access rules (bios/MemoryAccess.h).
// Called from the SWI table (bios/Swi.cpp); registers are left as they were.
#include <algorithm>
#include <cstddef>

#include "bios/MemoryAccess.h"
#include "bios/Services.h"
#include "bus/IoRegisters.h"
#include "cpu/ARM.h"

namespace bios {

namespace {

// r2, the control word:
//   26 32-bit units (CpuSet; CpuFastSet always moves words) | 24-23 source control |
//   22-21 destination control | 20-0 unit count
constexpr uint32_t CPUSET_COUNT = 0x1FFFFF;
constexpr uint32_t CPUSET_WORDS = 1 << 26;
constexpr uint32_t CPUSET_SOURCE_SHIFT = 23;
constexpr uint32_t CPUSET_DEST_SHIFT = 21;

// CpuFastSet moves groups of 8 words.
constexpr uint32_t kFastSetGroup = 8;

// Each unit is read, then stored, before the next is read: an overlapping copy and a fill
// from a register see what the earlier stores and reads left. Where both cursors lie in plain
// runs (the RAMs, ROM) the stretch they share is copied by a host loop of the same
// reads and stores in the same order, which keeps RAM-to-RAM copies at host memory speed;
// elsewhere unit by unit through the bus rules.
template <unsigned Width>
void Copy(uint32_t source, uint32_t dest, uint32_t count, int32_t source_step, int32_t dest_step) {
  Cursor<Width> from(source, source_step, kPlainReads);
  Cursor<Width> to(dest, dest_step, kPlainWideStores);
  // A halfword read at an odd address gives the byte there (the step keeps the parity).
  const uint32_t shift = Width == 16 ? (source & 1) * 8 : 0;
  while (count != 0) {
    const uint32_t run = std::min({count, from.PlainUnits(), to.PlainUnits()});
    if (run == 0) {
      to.Write(from.Read());
      --count;
      continue;
    }
    const uint8_t* s = from.Host();
    uint8_t* d = to.Host();
    for (uint32_t i = 0; i < run; ++i) {
      const ptrdiff_t si = static_cast<ptrdiff_t>(i) * source_step;
      const ptrdiff_t di = static_cast<ptrdiff_t>(i) * dest_step;
      if constexpr (Width == 32) {
        bus::Store32(d + di, bus::Load32(s + si));
      } else {
        bus::Store16(d + di, bus::Load16(s + si) >> shift);
      }
    }
    from.Skip(run);
    to.Skip(run);
    count -= run;
  }
}

struct CopyRequest {
  uint32_t count;
  int32_t source_step;  // bytes per 32-bit unit
  int32_t dest_step;
};

// The guard (the end counts 4 bytes a unit whatever the width) and the decoded control word;
// false when the source is refused.
bool DecodeCopy(uint32_t source, uint32_t control, CopyRequest& request) {
  request.count = control & CPUSET_COUNT;
  if (!SourceAccepted(source, source + 4 * request.count)) return false;
  request.source_step = bus::kStepByControl[(control >> CPUSET_SOURCE_SHIFT) & 3];
  request.dest_step = bus::kStepByControl[(control >> CPUSET_DEST_SHIFT) & 3];
  return true;
}

}  // namespace

void BiosCpuSet() {
  const uint32_t source = cpu::ArmRegs[0];
  const uint32_t dest = cpu::ArmRegs[1];
  const uint32_t control = cpu::ArmRegs[2];
  CopyRequest request;
  if (!DecodeCopy(source, control, request)) return;
  if (control & CPUSET_WORDS) {
    Copy<32>(source & ~3u, dest & ~3u, request.count, request.source_step, request.dest_step);
  } else {
    // Halfword addresses stay as given; the 16-bit rules handle an odd one.
    Copy<16>(source, dest, request.count, request.source_step / 2, request.dest_step / 2);
  }
}

// The count is rounded up to whole groups of 8 words; word i of a group lies i steps from
// the group's start, so the whole transfer is the same sequence as one unit-by-unit copy.
void BiosCpuFastSet() {
  const uint32_t source = cpu::ArmRegs[0];
  const uint32_t dest = cpu::ArmRegs[1];
  CopyRequest request;
  if (!DecodeCopy(source, cpu::ArmRegs[2], request)) return;
  const uint32_t words = (request.count + kFastSetGroup - 1) & ~(kFastSetGroup - 1);
  Copy<32>(source & ~3u, dest & ~3u, words, request.source_step, request.dest_step);
}

}  // namespace bios
