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
using bus::BGCNT_TALL, bus::BGCNT_WIDE;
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

// 8 pixels of one tile row: `pixels` holds the row's colour indexes (4 or 8 bits each, the
// left column lowest), drawn left to right or, with flip = 7, right to left, as the words
// of `words` (index 0 already the transparent word there). Flips are taken without a
// branch: maps mix them freely, and a mispredicted flip costs more than a tile's pixels.
template <uint32_t Bits>
inline void DrawTileRow(uint64_t pixels, const uint32_t* words, uint32_t flip, uint32_t* out) {
  constexpr uint32_t kIndexMask = (1u << Bits) - 1;
  for (uint32_t c = 0; c < 8; ++c) out[c ^ flip] = words[(pixels >> (Bits * c)) & kIndexMask];
}

}  // namespace

// --- the map walk ---
// The map is walked one entry (8 pixels) at a time from the tile holding column hofs,
// starting up to 7 pixels left of the line: 31 tiles cover the 240 columns. The right block
// of a 512-wide map starts at tile column 32, and the walk wraps at the map width.
namespace {

constexpr uint32_t kTilesPerLine = 31;

struct TileWalk {
  uint32_t row_base;     // VRAM offset of the map row in the left block
  uint32_t fine_row;     // pixel row inside the tiles
  uint32_t column;       // first map column
  uint32_t column_mask;  // map width in tiles - 1
  uint32_t tile_base;
  const uint32_t* words;  // pixel words by palette index
};

inline uint32_t MapEntry(const TileWalk& w, uint32_t column) {
  return Vram16(w.row_base + (column >> 5) * kScreenBlock + (column & 31) * 2);
}
inline uint32_t TileRow(const TileWalk& w, uint32_t entry) {
  return (entry & MAPENTRY_VFLIP) ? 7 - w.fine_row : w.fine_row;
}

void WalkTiles8(const TileWalk& w, uint32_t* out) {
  for (uint32_t i = 0, column = w.column; i < kTilesPerLine; ++i, ++column, out += 8) {
    const uint32_t entry = MapEntry(w, column & w.column_mask);
    const uint32_t at = w.tile_base + (entry & MAPENTRY_TILE) * 64 + TileRow(w, entry) * 8;
    const uint64_t pixels = Vram32(at) | static_cast<uint64_t>(Vram32(at + 4)) << 32;
    DrawTileRow<8>(pixels, w.words, (entry >> 10 & 1) * 7, out);
  }
}

void WalkTiles4(const TileWalk& w, uint32_t* out) {
  for (uint32_t i = 0, column = w.column; i < kTilesPerLine; ++i, ++column, out += 8) {
    const uint32_t entry = MapEntry(w, column & w.column_mask);
    const uint32_t pixels =
        Vram32(w.tile_base + (entry & MAPENTRY_TILE) * 32 + TileRow(w, entry) * 4);
    DrawTileRow<4>(pixels, w.words + (entry >> 12) * 16, (entry >> 10 & 1) * 7, out);
  }
}

#if QUORVEX_VIDEO_AVX2
// 16-colour rows with AVX2, in groups of eight tiles: the eight map entries and then the
// eight tile rows are fetched by two gathers, with the entry and row addresses worked out
// in lanes, flipped rows reversed there too; then each tile's eight indexes are shifted into
// lanes at once and looked up in its bank's 16 words by two in-register permutes, one
// store per tile. (The most common
// background format, so the one worth the second copy; the last group draws one tile past
// the 31 needed, into the line's spare entries.)
__attribute__((target("avx2"))) void WalkTiles4Avx2(const TileWalk& walk, uint32_t* out) {
  const TileWalk w = walk;  // in registers: the stores below cannot alias it
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i shifts = _mm256_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28);
  const __m256i nibble = _mm256_set1_epi32(15);
  const __m256i column_mask = _mm256_set1_epi32(static_cast<int>(w.column_mask));
  const __m256i row_base = _mm256_set1_epi32(static_cast<int>(w.row_base));
  const __m256i tile_base = _mm256_set1_epi32(static_cast<int>(w.tile_base));
  const __m256i fine_row = _mm256_set1_epi32(static_cast<int>(w.fine_row));
  const __m256i halfword = _mm256_set1_epi32(0xFFFF);
  const int* vram = reinterpret_cast<const int*>(bus::VramBuffer);
  alignas(32) uint32_t banks[8], rows[8];
  for (uint32_t group = 0; group < 4; ++group) {
    const __m256i column = _mm256_and_si256(
        _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(w.column + 8 * group)), lane),
        column_mask);
    // Entry address: row_base + (column >> 5) * 2 KB + (column & 31) * 2.
    const __m256i entry_at = _mm256_and_si256(
        _mm256_add_epi32(
            row_base, _mm256_add_epi32(
                          _mm256_slli_epi32(_mm256_srli_epi32(column, 5), 11),
                          _mm256_slli_epi32(_mm256_and_si256(column, _mm256_set1_epi32(31)), 1))),
        _mm256_set1_epi32(0x1FFFE));
    // Each entry from the aligned word holding it, so that no gather reads past VRAM.
    const __m256i word_at = _mm256_and_si256(entry_at, _mm256_set1_epi32(0x1FFFC));
    const __m256i half_shift =
        _mm256_slli_epi32(_mm256_and_si256(entry_at, _mm256_set1_epi32(2)), 3);
    const __m256i entry = _mm256_and_si256(
        _mm256_srlv_epi32(_mm256_i32gather_epi32(vram, word_at, 1), half_shift), halfword);
    // Row address: tile_base + tile * 32 + (fine_row ^ (vflip ? 7 : 0)) * 4.
    const __m256i vflip = _mm256_and_si256(_mm256_srli_epi32(entry, 11), _mm256_set1_epi32(1));
    const __m256i row = _mm256_xor_si256(fine_row, _mm256_mullo_epi32(vflip, _mm256_set1_epi32(7)));
    const __m256i row_at = _mm256_and_si256(
        _mm256_add_epi32(
            tile_base,
            _mm256_add_epi32(
                _mm256_slli_epi32(_mm256_and_si256(entry, _mm256_set1_epi32(MAPENTRY_TILE)), 5),
                _mm256_slli_epi32(row, 2))),
        _mm256_set1_epi32(0x1FFFC));
    __m256i pixels = _mm256_i32gather_epi32(vram, row_at, 1);
    // Horizontally flipped rows get their eight nibbles reversed here, in lanes: bytes
    // reversed, then the two nibbles of each byte swapped.
    const __m256i hflip =
        _mm256_cmpeq_epi32(_mm256_and_si256(entry, _mm256_set1_epi32(MAPENTRY_HFLIP)),
                           _mm256_set1_epi32(MAPENTRY_HFLIP));
    const __m256i byte_reversed = _mm256_shuffle_epi8(
        pixels, _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0,
                                 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12));
    const __m256i low_nibbles = _mm256_set1_epi8(0x0F);
    const __m256i reversed =
        _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(byte_reversed, 4), low_nibbles),
                        _mm256_slli_epi32(_mm256_and_si256(byte_reversed, low_nibbles), 4));
    pixels = _mm256_blendv_epi8(pixels, reversed, hflip);
    _mm256_store_si256(reinterpret_cast<__m256i*>(rows), pixels);
    // Byte offset of each tile's palette bank in the word table.
    _mm256_store_si256(reinterpret_cast<__m256i*>(banks),
                       _mm256_slli_epi32(_mm256_srli_epi32(entry, 12), 6));
    const uint8_t* words = reinterpret_cast<const uint8_t*>(w.words);
    for (uint32_t k = 0; k < 8; ++k, out += 8) {
      const __m256i index = _mm256_and_si256(
          _mm256_srlv_epi32(_mm256_set1_epi32(static_cast<int>(rows[k])), shifts), nibble);
      const uint8_t* bank = words + banks[k];
      const __m256i low = _mm256_permutevar8x32_epi32(
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bank)), index);
      const __m256i high = _mm256_permutevar8x32_epi32(
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bank + 32)), index);
      const __m256i upper = _mm256_slli_epi32(index, 28);  // index bit 3 into the sign
      const __m256 word = _mm256_blendv_ps(_mm256_castsi256_ps(low), _mm256_castsi256_ps(high),
                                           _mm256_castsi256_ps(upper));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_castps_si256(word));
    }
  }
}
#endif

inline void WalkTiles4Best(const TileWalk& w, uint32_t* out) {
#if QUORVEX_VIDEO_AVX2
  if (PixelLoopsAvx2) return WalkTiles4Avx2(w, out);
#endif
  WalkTiles4(w, out);
}

}  // namespace

void DrawTextBgLine(uint32_t control, uint32_t hofs, uint32_t vofs, uint32_t* line) {
  const uint32_t width = (control & BGCNT_WIDE) ? 512 : 256;
  const uint32_t height = (control & BGCNT_TALL) ? 512 : 256;
  const bool colours256 = (control & BGCNT_256_COLOURS) != 0;
  const uint32_t vcount = bus::RegVcount & 0xFF;

  uint32_t screen_line = vcount;
  if (control & BGCNT_MOSAIC) screen_line = MosaicBlockStart[vcount][(bus::RegMosaic >> 4) & 15];
  uint32_t y = (screen_line + vofs) & (height - 1);
  uint32_t row_base = ((control >> 8) & 31) * kScreenBlock;
  if (y >= 256) row_base += width == 512 ? 2 * kScreenBlock : kScreenBlock;
  y &= 255;
  const uint32_t x = hofs & (width - 1);
  const TileWalk walk{row_base + (y >> 3) * 64,
                      y & 7,
                      x >> 3,
                      width / 8 - 1,
                      ((control >> 2) & 3) * 0x4000,
                      BgPaletteWords(control & BGCNT_PRIORITY, colours256)};
  uint32_t* out = line - (x & 7);
  if (colours256) {
    WalkTiles8(walk, out);
  } else {
    WalkTiles4Best(walk, out);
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
