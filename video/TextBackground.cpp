// The text (tiled) background line drawer and the background horizontal mosaic. Called by
// the renderers of modes 0 and 1 once per enabled text background and line.
#include <cstring>

#include "video/VideoInternal.h"

namespace video {

// Map entry: 15-12 palette bank | 11 vertical flip | 10 horizontal flip | 9-0 tile number
constexpr uint32_t MAPENTRY_TILE = 0x3FF;
constexpr uint32_t MAPENTRY_HFLIP = 1 << 10;
constexpr uint32_t MAPENTRY_VFLIP = 1 << 11;

// BGxCNT bits 14-15: bit 14 makes the map 512 wide, bit 15 512 high; each 256 x 256
// quarter is one 2 KB screen block of 32 x 32 entries, row by row. Blocks: upper left,
// then the right half, then the lower half (+ 2 KB below a 256-wide map, + 4 KB below a
// 512-wide one).
constexpr uint32_t BGCNT_WIDE = 1 << 14;
constexpr uint32_t BGCNT_TALL = 1 << 15;
constexpr uint32_t kScreenBlock = 0x800;

namespace {

// Every VRAM read of the drawer goes through these masks: whatever the registers hold, no
// read leaves the 128 KB buffer (the address sums stay below it; the masks make it certain).
inline uint32_t Vram16(uint32_t offset) {
  return bus::Load16(bus::VramBuffer + (offset & 0x1FFFE));
}
inline uint32_t Vram32(uint32_t offset) {
  return bus::Load32(bus::VramBuffer + (offset & 0x1FFFC));
}
inline uint32_t BgColour(uint32_t index) {
  return bus::Load16(bus::PaletteBuffer + 2 * (index & 0xFF));
}

// 8 pixels of one tile row: `pixels` holds the row's colour indexes (4 or 8 bits each, the
// left column lowest), drawn left to right or, flipped, right to left.
template <uint32_t Bits>
inline void DrawTileRow(uint64_t pixels, uint32_t palette, uint32_t key, bool hflip,
                        uint32_t* out) {
  if (pixels == 0) {  // a transparent row: common in sparse maps
    for (int c = 0; c < 8; ++c) out[c] = kTransparentPixel;
    return;
  }
  constexpr uint32_t kIndexMask = (1u << Bits) - 1;
  for (int c = 0; c < 8; ++c) {
    const uint32_t index = static_cast<uint32_t>(pixels >> (Bits * c)) & kIndexMask;
    out[hflip ? 7 - c : c] = index ? (BgColour(palette + index) | key) : kTransparentPixel;
  }
}

}  // namespace

// The map is walked one entry (8 pixels) at a time from the tile holding column hofs,
// starting up to 7 pixels left of the line: 31 tiles cover the 240 columns. The right block
// of a 512-wide map starts at tile column 32, and the walk wraps at the map width.
void DrawTextBgLine(uint32_t control, uint32_t hofs, uint32_t vofs, uint32_t* line) {
  const uint32_t width = (control & BGCNT_WIDE) ? 512 : 256;
  const uint32_t height = (control & BGCNT_TALL) ? 512 : 256;
  const uint32_t screen_base = ((control >> 8) & 31) * kScreenBlock;
  const uint32_t tile_base = ((control >> 2) & 3) * 0x4000;
  const uint32_t key = (control & BGCNT_PRIORITY) << 25 | kBgKeyBit;
  const uint32_t vcount = bus::RegVcount & 0xFF;

  uint32_t screen_line = vcount;
  if (control & BGCNT_MOSAIC) screen_line = MosaicBlockStart[vcount][(bus::RegMosaic >> 4) & 15];
  uint32_t y = (screen_line + vofs) & (height - 1);
  uint32_t row_base = screen_base;
  if (y >= 256) row_base += width == 512 ? 2 * kScreenBlock : kScreenBlock;
  y &= 255;
  row_base += (y >> 3) * 64;
  const uint32_t fine_row = y & 7;

  const uint32_t x = hofs & (width - 1);
  const uint32_t column_mask = width / 8 - 1;
  uint32_t* out = line - (x & 7);
  for (uint32_t i = 0, column = x >> 3; i < 31; ++i, ++column, out += 8) {
    column &= column_mask;
    const uint32_t entry = Vram16(row_base + (column >> 5) * kScreenBlock + (column & 31) * 2);
    const uint32_t tile = entry & MAPENTRY_TILE;
    const uint32_t row = (entry & MAPENTRY_VFLIP) ? 7 - fine_row : fine_row;
    const bool hflip = (entry & MAPENTRY_HFLIP) != 0;
    if (control & BGCNT_256_COLOURS) {
      const uint32_t at = tile_base + tile * 64 + row * 8;
      const uint64_t pixels = Vram32(at) | static_cast<uint64_t>(Vram32(at + 4)) << 32;
      DrawTileRow<8>(pixels, 0, key, hflip, out);
    } else {
      const uint32_t pixels = Vram32(tile_base + tile * 32 + row * 4);
      DrawTileRow<4>(pixels, (entry >> 12) * 16, key, hflip, out);
    }
  }
  if (control & BGCNT_MOSAIC) ApplyBgHorizontalMosaic(line);
}

void ApplyBgHorizontalMosaic(uint32_t* line) {
  const uint32_t n = (bus::RegMosaic & 15) + 1;
  if (n == 1) return;
  for (uint32_t x = 0; x < kScreenWidth; x += n) {
    const uint32_t first = line[x];
    for (uint32_t k = 1; k < n && x + k < kScreenWidth; ++k) line[x + k] = first;
  }
}

}  // namespace video
