// Tables derived from palette RAM for the line drawers: the BG pixel words by priority and
// depth, and the OBJ colours. Rebuilt only after palette RAM changed, which one 1 KB compare
// per rendered line finds out. Used by the text and sprite drawers and the renderers.
#include <cstring>

#include "video/VideoInternal.h"

namespace video {

namespace {

alignas(64) uint32_t BgWords[2][4][256];  // [256 colours][priority][index]
bool BgWordsValid[2][4];
alignas(64) uint32_t ObjColours[256];
alignas(64) uint8_t PaletteSource[bus::kPaletteSize];  // what the tables were built from
bool SourceValid;
bool CheckedForLine;  // inside a renderer's line, after its check

void CheckPalette() {
  if (SourceValid && std::memcmp(PaletteSource, bus::PaletteBuffer, sizeof PaletteSource) == 0) {
    return;
  }
  std::memcpy(PaletteSource, bus::PaletteBuffer, sizeof PaletteSource);
  SourceValid = true;
  std::memset(BgWordsValid, 0, sizeof BgWordsValid);
  for (uint32_t i = 0; i < 256; ++i) ObjColours[i] = bus::Load16(PaletteSource + 0x200 + 2 * i);
}

}  // namespace

void CheckPaletteForLine() {
  CheckPalette();
  CheckedForLine = true;
}

void EndPaletteLine() { CheckedForLine = false; }

const uint32_t* BgPaletteWords(uint32_t priority, bool colours256) {
  if (!CheckedForLine) CheckPalette();
  uint32_t* words = BgWords[colours256][priority];
  if (!BgWordsValid[colours256][priority]) {
    const uint32_t key = priority << 25 | kBgKeyBit;
    const uint32_t transparent_mask = colours256 ? 0xFF : 0x0F;
    for (uint32_t i = 0; i < 256; ++i) {
      words[i] =
          (i & transparent_mask) ? (bus::Load16(PaletteSource + 2 * i) | key) : kTransparentPixel;
    }
    BgWordsValid[colours256][priority] = true;
  }
  return words;
}

const uint32_t* ObjPaletteColours() {
  if (!CheckedForLine) CheckPalette();
  return ObjColours;
}

}  // namespace video
