// The colour-effect coefficient tables and the mosaic tables, filled by a static initialiser
// before main (like the colour tables of video/DisplayTables.cpp). Read by the drawers and
// the renderers.
#include <algorithm>

#include "video/VideoInternal.h"

namespace video {

int32_t BlendCoefLow[65536];
int32_t BlendCoefHigh[65536];
int32_t MosaicRemainder[256][16];
int32_t MosaicBlockStart[256][16];

namespace {

bool BuildVideoTables() {
  for (int32_t v = 0; v < 65536; ++v) {
    BlendCoefLow[v] = std::min<int32_t>(v & 31, 16);
    BlendCoefHigh[v] = std::min<int32_t>((v >> 8) & 31, 16);
  }
  for (int32_t y = 0; y < 256; ++y) {
    for (int32_t s = 0; s < 16; ++s) {
      MosaicRemainder[y][s] = y % (s + 1);
      MosaicBlockStart[y][s] = y - y % (s + 1);
    }
  }
  return true;
}

[[maybe_unused]] const bool VideoTablesBuilt = BuildVideoTables();

}  // namespace

}  // namespace video
