// BgAffineSet (SWI 0Eh) and ObjAffineSet (SWI 0Fh): the rotation-and-scaling matrix of an
// affine background or sprite from a scale and an angle, and for a background the reference
// point of a rotation centre, with the sine table they share. Called from the SWI table;
// memory through the services' access rules (bios/MemoryAccess.h), registers unchanged.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "bios/MemoryAccess.h"
#include "bios/Services.h"
#include "cpu/ARM.h"

namespace bios {

namespace {

// Entry i = 16384 x sin(2 pi i / 256), truncated toward zero; angle index a has its sine at
// entry a and its cosine at entry a + 64, so 64 entries past the full turn repeat the start.
constexpr uint32_t kAngleSteps = 256;
constexpr uint32_t kQuarterTurn = 64;

const std::array<int32_t, kAngleSteps + kQuarterTurn>& SineTable() {
  static const auto table = [] {
    std::array<int32_t, kAngleSteps + kQuarterTurn> t{};
    for (uint32_t i = 0; i < t.size(); ++i) {
      t[i] = static_cast<int32_t>(16384.0 * std::sin(2.0 * std::numbers::pi * i / kAngleSteps));
    }
    return t;
  }();
  return table;
}

// Scales are 8.8 fixed point and, like the display centre, signed: a negative scale flips.
// Only bits 8-15 of the angle count (256 steps a turn).

struct Matrix {
  int32_t pa, pb, pc, pd;
  int32_t q;  // the 16-bit sine term before its negation into PB
};

// Products of sine-table entries and scales, shifted right by 14 and cut to 16 signed bits.
Matrix ComputeMatrix(int32_t sx, int32_t sy, uint32_t angle) {
  const auto& sine = SineTable();
  const uint32_t a = (angle >> 8) & 0xFF;
  const int32_t s = sine[a];
  const int32_t c = sine[a + kQuarterTurn];
  Matrix m;
  m.pa = static_cast<int16_t>((c * sx) >> 14);
  m.q = static_cast<int16_t>((sx * s) >> 14);
  m.pb = static_cast<int16_t>(-m.q);
  m.pc = static_cast<int16_t>((s * sy) >> 14);
  m.pd = static_cast<int16_t>((sy * c) >> 14);
  return m;
}

// Source record, 20 bytes: +0 ox, +4 oy (texture position of the centre, 32 bits) |
//   +8 cx, +10 cy (display position of the centre) | +12 sx, +14 sy | +16 angle | +18 unused
// Destination, 16 bytes as BG2PA-BG2Y: PA, PB, PC, PD (16 bits), X, Y (32 bits)
constexpr uint32_t kBgSourceRecord = 20;
constexpr uint32_t kBgDestRecord = 16;
// Source record of ObjAffineSet, 8 bytes: +0 sx, +2 sy, +4 angle, +6 unused.
constexpr uint32_t kObjSourceRecord = 8;

// Records one call computes at most; a larger count is cut to this. No program needs more
// (all of OAM holds 32 matrices), and a call runs within one instruction: a count near 2^32
// would hold the host for minutes, with no way to close or reset the game meanwhile (the
// hardware would spend hours on it).
constexpr uint32_t kMaxRecords = 0x10000;

}  // namespace

void BiosBgAffineSet() {
  uint32_t source = cpu::ArmRegs[0];
  uint32_t dest = cpu::ArmRegs[1];
  // 0 or negative: nothing.
  const int32_t count = std::min(static_cast<int32_t>(cpu::ArmRegs[2]), int32_t{kMaxRecords});
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t ox = Read32(source);
    const uint32_t oy = Read32(source + 4);
    const int32_t cx = Signed16(Read16(source + 8));
    const int32_t cy = Signed16(Read16(source + 10));
    const Matrix m = ComputeMatrix(Signed16(Read16(source + 12)), Signed16(Read16(source + 14)),
                                   Read16(source + 16));
    Write16(dest, static_cast<uint32_t>(m.pa));
    Write16(dest + 2, static_cast<uint32_t>(m.pb));
    Write16(dest + 4, static_cast<uint32_t>(m.pc));
    Write16(dest + 6, static_cast<uint32_t>(m.pd));
    // X = ox - PA cx + q cy, Y = oy - PC cx - PD cy, wrapping at 32 bits.
    const uint32_t x = ox - static_cast<uint32_t>(m.pa * cx) + static_cast<uint32_t>(m.q * cy);
    const uint32_t y = oy - static_cast<uint32_t>(m.pc * cx) - static_cast<uint32_t>(m.pd * cy);
    Write32(dest + 8, x);
    Write32(dest + 12, y);
    source += kBgSourceRecord;
    dest += kBgDestRecord;
  }
}

// The four parameters land r3 bytes apart (2 for a packed array, 8 for OAM's slots).
void BiosObjAffineSet() {
  uint32_t source = cpu::ArmRegs[0];
  uint32_t dest = cpu::ArmRegs[1];
  const uint32_t count = std::min(cpu::ArmRegs[2], kMaxRecords);
  const uint32_t stride = cpu::ArmRegs[3];
  for (uint32_t i = 0; i < count; ++i) {
    const Matrix m =
        ComputeMatrix(Signed16(Read16(source)), Signed16(Read16(source + 2)), Read16(source + 4));
    source += kObjSourceRecord;
    Write16(dest, static_cast<uint32_t>(m.pa));
    Write16(dest + stride, static_cast<uint32_t>(m.pb));
    Write16(dest + 2 * stride, static_cast<uint32_t>(m.pc));
    Write16(dest + 3 * stride, static_cast<uint32_t>(m.pd));
    dest += 4 * stride;
  }
}

}  // namespace bios
