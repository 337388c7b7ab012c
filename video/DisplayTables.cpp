// The colour tables of the line conversion, filled by a static initialiser before main.
#include "video/DisplayTables.h"

namespace video {

uint32_t ColourTableLow[65536];
uint32_t ColourTableHigh[65536];

namespace {

bool BuildColourTables() {
  for (uint32_t i = 0; i < 32768; ++i) {
    const uint32_t v = (i & 0x1F) << 11 | ((i & 0x3E0) >> 5) << 6 | (i & 0x7C00) >> 10;
    ColourTableLow[i] = v;
    ColourTableLow[i + 32768] = v | 0x20;
    ColourTableHigh[i] = v << 16;
    ColourTableHigh[i + 32768] = (v | 0x20) << 16;
  }
  return true;
}

[[maybe_unused]] const bool ColourTablesBuilt = BuildColourTables();

}  // namespace

}  // namespace video
