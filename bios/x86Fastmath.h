// The single-precision fast math behind the arithmetic BIOS calls (ArcTan2, MidiKey2Freq):
// an arctangent from a 10001-entry table, a power from a rational logarithm and exponential,
// and the x86 conversions the results are defined by. Defined in bios/FastMath.cpp, which is
// compiled without contraction (no fused multiply-add) so every product rounds on its own.
#pragma once

#include <cstdint>

namespace bios {

// atan(a / b) in radians, -pi/2 to pi/2; b is non-zero.
float FastAtan2F(float a, float b);

// x to the power y; 0 for x <= 0. Within about 5 millionths of 2^y for x = 2, the only base
// in use.
float FastPowF(float x, float y);

// An unsigned 32-bit number as the x86 signed conversion sees it: a value with bit 31 set is
// converted as the negative number it is as signed, then 2^32 is added in single precision
// (two roundings, so 0x80000081 gives 2^31, where a direct conversion gives 2^31 + 256).
float SingleFromUnsigned(uint32_t value);

// Round to the nearest integer, ties to even, as a signed 32-bit result; 0x80000000 when it
// does not fit (2^31 or more, below -2^31, infinity, NaN), as the x86 conversion gives.
uint32_t RoundToInt32(double value);

}  // namespace bios
