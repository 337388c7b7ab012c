// The arithmetic calls ArcTan (SWI 09h), ArcTan2 (SWI 0Ah) and MidiKey2Freq (SWI 1Fh), and the
// single-precision
// fast math the last two are computed with (bios/x86Fastmath.h). Every formula is written in the
// order the console's results depend on, with each operation rounded to single precision
// (this file is compiled with -ffp-contract=off). Called from the SWI table.
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "bios/MemoryAccess.h"
#include "bios/Services.h"
#include "bios/x86Fastmath.h"
#include "cpu/ARM.h"

namespace bios {

namespace {

// Entry k = atan(k / 10000), k = 0-10000.
constexpr int32_t kAtanSteps = 10000;

const std::array<float, kAtanSteps + 1>& AtanTable() {
  static const auto table = [] {
    std::array<float, kAtanSteps + 1> t{};
    for (int32_t k = 0; k <= kAtanSteps; ++k) {
      t[k] = static_cast<float>(std::atan(static_cast<double>(k) / kAtanSteps));
    }
    return t;
  }();
  return table;
}

constexpr float kHalfPi = 1.5707964f;
// One turn is 0x10000 angle units: 32768 / pi.
constexpr float kAngleScale = 10430.06f;

// The console's routines divide by a reciprocal estimate refined by one Newton-Raphson step.
// The estimate's bits differ between processor makers, so the exact reciprocal stands in for
// it: the same results on every host, and a different last bit only in rare rounding cases.
float Reciprocal(float b) { return 1.0f / b; }

// --- FastPowF constants ---
// ln m = u + u z P(z) / Q(z) with u = 2 (m - 1) / (m + 1), z = u^2.
constexpr float kLogP2 = -0.7895803f, kLogP1 = 16.386665f, kLogP0 = -64.141f;
constexpr float kLogQ2 = -35.67228f, kLogQ1 = 312.09378f, kLogQ0 = -769.69196f;
constexpr float kInvLn2 = 1.442695f;
// 2^f = 1 + 2 B(f) / (A(z) - B(f)), z = f^2, for |f| <= 1/2.
constexpr float kExpA1 = 233.1842f, kExpA0 = 4368.2114f;
constexpr float kExpB2 = 0.023093348f, kExpB1 = 20.202066f, kExpB0 = 1513.9069f;
// log2 of the result is kept inside the normal exponent range.
constexpr float kExponentLimit = 127.49999f;

// --- single-precision float layout: 31 sign | 30-23 biased exponent | 22-0 significand ---
constexpr uint32_t FLOAT_EXPONENT_SHIFT = 23;
constexpr uint32_t FLOAT_EXPONENT = 0xFF;
constexpr uint32_t FLOAT_SIGNIFICAND = 0x7FFFFF;
constexpr int32_t kExponentBias = 127;

// MidiKey2Freq: key 180 plays the sample at its own rate; r2 counts 1/256 of a key.
constexpr float kMidiBaseKey = 180.0f;
constexpr float kFineStep = 0.00390625f;
constexpr float kKeysPerOctave = 0.083333336f;  // 1/12

}  // namespace

float FastAtan2F(float a, float b) {
  const float q = a * Reciprocal(b);
  const auto& atan_table = AtanTable();
  if (std::fabs(q) <= 1.0f) {
    const int32_t k = static_cast<int32_t>(std::nearbyint(q * kAtanSteps));
    return std::copysign(atan_table[std::abs(k)], q);
  }
  // atan(q) = pi/2 - atan(1/q) for |q| > 1.
  const float s = Reciprocal(q);
  const int32_t k = static_cast<int32_t>(std::nearbyint(kAtanSteps * s));
  return std::copysign(kHalfPi - atan_table[std::abs(k)], q);
}

float FastPowF(float x, float y) {
  if (x <= 0.0f) return 0.0f;
  if (x < std::numeric_limits<float>::min()) x = std::numeric_limits<float>::min();
  // x = m 2^E with 1 <= m < 2.
  const uint32_t bits = std::bit_cast<uint32_t>(x);
  const int32_t exponent =
      static_cast<int32_t>((bits >> FLOAT_EXPONENT_SHIFT) & FLOAT_EXPONENT) - kExponentBias;
  const float m = std::bit_cast<float>((bits & FLOAT_SIGNIFICAND) |
                                       (uint32_t{kExponentBias} << FLOAT_EXPONENT_SHIFT));
  const float u = 2.0f * (m - 1.0f) * Reciprocal(m + 1.0f);
  float z = u * u;
  const float p = (kLogP2 * z + kLogP1) * z + kLogP0;
  const float q = (kLogQ2 * z + kLogQ1) * z + kLogQ0;
  const float ln_m = u + u * z * p * Reciprocal(q);
  // w = y log2 x, kept inside the limits (a NaN, which no caller makes, lands on the upper).
  float w = ln_m * (y * kInvLn2) + static_cast<float>(exponent) * y;
  w = w < kExponentLimit ? (w > -kExponentLimit ? w : -kExponentLimit) : kExponentLimit;
  // n = the integer part of w + 1/2, one lower when w + 1/2 is negative; f = w - n.
  const float t = w + 0.5f;
  int32_t n = static_cast<int32_t>(t);
  if (t < 0.0f) n -= 1;
  const float f = w - static_cast<float>(n);
  z = f * f;
  const float b = f * ((kExpB2 * z + kExpB1) * z + kExpB0);
  const float a = kExpA1 * z + kExpA0;
  const float two_to_f = 1.0f + 2.0f * b * Reciprocal(a - b);
  // 2^n as a bare exponent field: n = -127 gives the field 0, so the result is 0.
  const uint32_t field = static_cast<uint32_t>(n + kExponentBias) & FLOAT_EXPONENT;
  return two_to_f * std::bit_cast<float>(field << FLOAT_EXPONENT_SHIFT);
}

float SingleFromUnsigned(uint32_t value) {
  const float as_signed = static_cast<float>(static_cast<int32_t>(value));
  return (value & 0x80000000u) ? as_signed + 4294967296.0f : as_signed;
}

uint32_t RoundToInt32(double value) {
  const double rounded = std::nearbyint(value);  // the default mode: nearest, ties to even
  if (!(rounded >= -2147483648.0 && rounded < 2147483648.0)) return 0x80000000u;
  return static_cast<uint32_t>(static_cast<int32_t>(rounded));
}

// r0 = tan(a) as a signed 1.14 fixed-point number; r0 = a, 0x4000 a quarter turn (so
// -0x4000..0x4000 for -90..90 degrees, as a 32-bit signed value). The console's BIOS
// evaluates an odd polynomial in fixed point, each product shifted arithmetically; the
// same steps give the same bits.
void BiosArcTan() {
  // 32-bit products and sums wrap as the ARM's do; >> on a signed value is arithmetic.
  const auto mul_shift = [](uint32_t a, uint32_t b, int shift) {
    return static_cast<uint32_t>(static_cast<int32_t>(a * b) >> shift);
  };
  const uint32_t t = cpu::ArmRegs[0];
  const uint32_t minus_t2 = 0u - mul_shift(t, t, 14);
  uint32_t sum = mul_shift(0xA9, minus_t2, 14) + 0x390;
  for (uint32_t coefficient : {0x91C, 0xFB6, 0x16AA, 0x2081, 0x3651, 0xA2F9}) {
    sum = mul_shift(minus_t2, sum, 14) + coefficient;
  }
  cpu::ArmRegs[0] = mul_shift(t, sum, 16);
}

// r0 = x, r1 = y (the low 16 bits of each, signed); r0 = the angle of (x, y), 0x10000 a turn.
// The arctangent of y / x covers a half turn; a negative x adds the other half, so (x, y)
// and (-x, -y) lie 0x8000 apart.
void BiosArcTan2() {
  const int32_t x = Signed16(cpu::ArmRegs[0]);
  const int32_t y = Signed16(cpu::ArmRegs[1]);
  if (x == 0) {
    cpu::ArmRegs[0] = y >= 0 ? 0x4000 : 0xC000;
    return;
  }
  const float turn_part = FastAtan2F(static_cast<float>(y), static_cast<float>(x)) * kAngleScale;
  uint32_t angle = static_cast<uint32_t>(static_cast<int32_t>(std::nearbyint(turn_part)));
  if (x < 0) angle += 0x8000;
  cpu::ArmRegs[0] = angle & 0xFFFF;
}

// r0 = wave-data header (its word at +4 the sample's rate at key 180), r1 = MIDI key,
// r2 = fine adjustment in 1/256 key; r0 = rate / 2^((180 - key - fine / 256) / 12).
void BiosMidiKey2Freq() {
  const float rate = SingleFromUnsigned(Read32(cpu::ArmRegs[0] + 4));
  const float octaves = ((kMidiBaseKey - SingleFromUnsigned(cpu::ArmRegs[1])) -
                         SingleFromUnsigned(cpu::ArmRegs[2]) * kFineStep) *
                        kKeysPerOctave;
  const double frequency = static_cast<double>(rate) / static_cast<double>(FastPowF(2.0f, octaves));
  cpu::ArmRegs[0] = RoundToInt32(frequency);
}

}  // namespace bios
