// The colour tables of the line conversion: two output-line pixels (BGR555 with an extra
// bit 15) become one 32-bit word of two RGB565 frame-buffer pixels. Built once at program
// start (video/DisplayTables.cpp); read by the line events (cpu/LineEvents.cpp).
#pragma once

#include <cstdint>

namespace video {

// Index: the low 16 bits of an OutputLine pixel (bits 0-4 red, 5-9 green, 10-14 blue, 15
// extra). ColourTableLow gives the RGB565 pixel R << 11 | G << 6 | B, with green's low bit
// (0x20) set from bit 15; ColourTableHigh the same shifted into the upper halfword. Frame
// buffer word k of a line = Low[pixel 2k] | High[pixel 2k + 1]: the left pixel sits in the
// low halfword.
extern uint32_t ColourTableLow[65536];
extern uint32_t ColourTableHigh[65536];

}  // namespace video
