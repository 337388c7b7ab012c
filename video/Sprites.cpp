// The sprite line drawer and the OBJ-window line drawer. Both draw, in OAM order, the entries
// whose box covers the line, from per-line lists rebuilt when OAM changes (no per-line
// sprite limit). Called by every renderer (sprites) and by the windowed renderers (OBJ
// window), once per drawn line.
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "video/VideoInternal.h"

namespace video {

// attr0: 15-14 shape | 13 256 colours | 12 mosaic | 11-10 mode (0 normal, 1 semi-transparent,
//   2 OBJ window, 3 both bits carried) | 9 double size (affine) / hidden (regular) |
//   8 affine | 7-0 Y
constexpr uint32_t ATTR0_AFFINE = 1 << 8;
constexpr uint32_t ATTR0_DOUBLE_OR_HIDDEN = 1 << 9;
constexpr uint32_t ATTR0_MODE = 3 << 10;
constexpr uint32_t ATTR0_MODE_WINDOW = 2 << 10;
constexpr uint32_t ATTR0_MOSAIC = 1 << 12;
constexpr uint32_t ATTR0_256_COLOURS = 1 << 13;
// attr1: 15-14 size | 13 vertical flip / 13-9 affine group | 12 horizontal flip | 8-0 X
constexpr uint32_t ATTR1_HFLIP = 1 << 12;
constexpr uint32_t ATTR1_VFLIP = 1 << 13;
// attr2: 15-12 palette bank | 11-10 priority | 9-0 tile number (32-byte units)

namespace {

// (width, height) by shape * 4 + size; shape 3 is never drawn (width 0).
constexpr uint8_t kObjSize[16][2] = {
    {8, 8},  {16, 16}, {32, 32}, {64, 64},  // square
    {16, 8}, {32, 8},  {32, 16}, {64, 32},  // horizontal
    {8, 16}, {8, 32},  {16, 32}, {32, 64},  // vertical
    {0, 0},  {0, 0},   {0, 0},   {0, 0},
};

constexpr uint32_t kObjTileArea = 0x10000;  // OBJ tiles: the 32 KB of VRAM from here
constexpr uint32_t kObjTileMask = 0x7FFF;

// The colour index of texel (u, v) of a sprite: `row` is the offset of texel row v inside
// the OBJ tile area (tile data start + (v >> 3) * stride + (v & 7) * bytes per row), wrapped
// inside the 32 KB area.
template <bool Colours256>
inline uint32_t TexelIndex(uint32_t row, uint32_t u) {
  const uint8_t* tiles = bus::VramBuffer + kObjTileArea;
  if constexpr (Colours256) {
    return tiles[(row + (u >> 3) * 64 + (u & 7)) & kObjTileMask];
  } else {
    const uint32_t byte = tiles[(row + (u >> 3) * 32 + ((u & 7) >> 1)) & kObjTileMask];
    return (byte >> ((u & 1) * 4)) & 15;
  }
}
template <bool Colours256>
inline uint32_t TexelRow(uint32_t base, uint32_t stride, uint32_t v) {
  return base + (v >> 3) * stride + (v & 7) * (Colours256 ? 8 : 4);
}

// The OBJ palette as 32-bit colours (the palette cache's), set by the sprite drawer for its
// line.
const uint32_t* ObjColours;

// --- division by a sprite's matrix entries without a divide instruction ---
// floor(n / q) for 0 <= n < 2^24 and 1 <= q <= 2^15 is (n * (2^39 / q + 1)) >> 39: the
// product overshoots n / q by less than n / 2^39 < 2^-15 <= 1 / q, never enough to reach the
// next integer. The affine clip divides by |PA| and |PC| on every line of every affine
// sprite, so the reciprocal is taken once, when the sprite is decoded.
constexpr uint32_t kReciprocalShift = 39;

inline uint64_t Reciprocal(uint32_t q) {
  return q == 0 ? 0 : (uint64_t{1} << kReciprocalShift) / q + 1;
}

// floor(n / q) for |n| < 2^24 with inverse = Reciprocal(q).
inline int32_t FloorDivision(int32_t n, uint32_t q, uint64_t inverse) {
  if (n >= 0) return static_cast<int32_t>((static_cast<uint64_t>(n) * inverse) >> kReciprocalShift);
  const uint64_t up = static_cast<uint64_t>(-static_cast<int64_t>(n)) + q - 1;  // ceil(-n / q)
  return -static_cast<int32_t>((up * inverse) >> kReciprocalShift);
}

// One OAM entry decoded (all but the line it is drawn on).
struct Sprite {
  uint32_t attr0, attr1, attr2;
  uint32_t width, height;
  int32_t x;       // left column of the bounding box, 0-511
  int32_t y;       // top line of the bounding box, -96..160
  uint32_t box_w;  // bounding box (twice the size for double-size affine sprites)
  uint32_t box_h;
  uint32_t base;    // first tile data offset inside the OBJ tile area
  uint32_t stride;  // bytes per row of tiles
  // Affine sprites: the matrix of the rotation/scaling group, and the reciprocals of |PA|
  // and |PC| for the division-free texture clip (see FloorDivision).
  int32_t pa, pb, pc, pd;
  uint64_t inverse_pa, inverse_pc;
};

// Decodes entry n; false when it is never drawn (shape 3, a hidden regular sprite, a box off
// the screen's columns, a tile below 512 in a bitmap mode).
bool DecodeSprite(uint32_t n, uint32_t dispcnt, Sprite* s) {
  const uint8_t* oam = bus::OamBuffer + 8 * n;
  s->attr0 = bus::Load16(oam);
  s->attr1 = bus::Load16(oam + 2);
  s->attr2 = bus::Load16(oam + 4);
  const uint32_t shape = s->attr0 >> 14;
  if (shape == 3) return false;
  const bool affine = (s->attr0 & ATTR0_AFFINE) != 0;
  if (!affine && (s->attr0 & ATTR0_DOUBLE_OR_HIDDEN)) return false;
  const uint32_t size_index = shape * 4 + (s->attr1 >> 14);
  s->width = kObjSize[size_index][0];
  s->height = kObjSize[size_index][1];
  const bool twice = affine && (s->attr0 & ATTR0_DOUBLE_OR_HIDDEN);
  s->box_w = twice ? 2 * s->width : s->width;
  s->box_h = twice ? 2 * s->height : s->height;
  s->y = static_cast<int32_t>(s->attr0 & 0xFF);
  if (s->y > 160) s->y -= 256;
  s->x = static_cast<int32_t>(s->attr1 & 0x1FF);
  if (s->x >= 240 && ((s->x + s->box_w) & 0x1FF) >= 240) return false;
  uint32_t tile = s->attr2 & 0x3FF;
  if ((dispcnt & DISPCNT_MODE) > 2 && tile < 512) return false;  // bitmap modes
  const bool colours256 = (s->attr0 & ATTR0_256_COLOURS) != 0;
  if (dispcnt & DISPCNT_OBJ_1D) {
    s->stride = s->width / 8 * (colours256 ? 64 : 32);
  } else {
    s->stride = 1024;
    if (colours256) tile &= ~1u;  // a 256-colour tile takes two 32-byte units
  }
  s->base = tile * 32;
  if (affine) {
    const uint8_t* group = bus::OamBuffer + 32 * ((s->attr1 >> 9) & 31);
    s->pa = Signed16(bus::Load16(group + 6));
    s->pb = Signed16(bus::Load16(group + 14));
    s->pc = Signed16(bus::Load16(group + 22));
    s->pd = Signed16(bus::Load16(group + 30));
    s->inverse_pa = Reciprocal(static_cast<uint32_t>(std::abs(s->pa)));
    s->inverse_pc = Reciprocal(static_cast<uint32_t>(std::abs(s->pc)));
  }
  return true;
}

// --- sprites by line ---
// The decoded entries and, for each line 0-255, the entries whose box covers it, in OAM
// order, in two lists: the sprites drawn into the line and the OBJ-window sprites. Rebuilt when
// OAM, the BG mode's bitmap-ness or the mapping changed since the last build, which a 1 KB compare
// per drawn line finds out; the 128 decodes then happen once per change instead of once per line.
struct SpriteLines {
  Sprite sprites[128];
  uint8_t count[2][256];  // [0] drawn sprites, [1] OBJ-window sprites
  uint8_t entries[2][256][128];
  alignas(64) uint8_t oam[1024];  // the OAM the lists were built from
  uint32_t dispcnt_bits;          // and DISPCNT's bits that decoding reads
  bool valid;
};
SpriteLines Lines;

constexpr uint32_t kDecodeDispcntBits = DISPCNT_OBJ_1D;

const SpriteLines& CurrentSpriteLines() {
  const uint32_t bits =
      (bus::RegDispcnt & kDecodeDispcntBits) | ((bus::RegDispcnt & DISPCNT_MODE) > 2 ? 1 : 0);
  if (Lines.valid && bits == Lines.dispcnt_bits &&
      std::memcmp(Lines.oam, bus::OamBuffer, sizeof Lines.oam) == 0) {
    return Lines;
  }
  std::memcpy(Lines.oam, bus::OamBuffer, sizeof Lines.oam);
  Lines.dispcnt_bits = bits;
  Lines.valid = true;
  std::memset(Lines.count, 0, sizeof Lines.count);
  const uint32_t dispcnt = (bits & 1 ? 3 : 0) | (bits & kDecodeDispcntBits);
  for (uint32_t n = 0; n < 128; ++n) {
    Sprite& s = Lines.sprites[n];
    if (!DecodeSprite(n, dispcnt, &s)) continue;
    const uint32_t list = (s.attr0 & ATTR0_MODE) == ATTR0_MODE_WINDOW ? 1 : 0;
    const int32_t top = std::max(s.y, 0);
    const int32_t bottom = std::min(s.y + static_cast<int32_t>(s.box_h), 256);
    for (int32_t line = top; line < bottom; ++line) {
      Lines.entries[list][line][Lines.count[list][line]++] = static_cast<uint8_t>(n);
    }
  }
  return Lines;
}

// Writes the texel's word where the sprite is in front of what the line holds: a smaller
// priority wins, and at equal priority the entry drawn first (the lower OAM index). Without
// a branch: sprite texels are noise to the branch predictor.
inline void PutObjPixel(uint32_t* line, uint32_t x, uint32_t index, uint32_t palette,
                        uint32_t key) {
  const uint32_t word = ObjColours[(palette + index) & 0xFF] | key;
  const uint32_t old = line[x];
  const uint32_t take = (0u - static_cast<uint32_t>(index != 0)) &
                        (0u - static_cast<uint32_t>(key < (old & kKeyMask)));
  line[x] = (word & take) | (old & ~take);
}

// Horizontal OBJ mosaic: one run counter for the whole line, carried from one mosaic sprite
// to the next; a counted pixel copies its left neighbour while the counter runs. Column 0
// has no left neighbour and always starts a new block.
struct ObjMosaic {
  uint32_t size;
  uint32_t counter = 0;
  void Step(uint32_t* line, uint32_t x) {
    if (counter != 0 && x != 0) {
      line[x] = line[x - 1];
      if (++counter == size) counter = 0;
    } else {
      counter = size > 1 ? 1 : 0;
    }
  }
};

// The columns i of a sprite's box (0 <= i < width) that land on screen: the box starts at
// column x (0-511) and wraps at 512, so the visible ones form one run.
struct ScreenRun {
  uint32_t first, end;  // i from first to end - 1
  int32_t x_of_first;   // its screen column
};

inline ScreenRun VisibleRun(int32_t x, uint32_t width) {
  if (x < static_cast<int32_t>(kScreenWidth)) {
    return {0, std::min<uint32_t>(width, kScreenWidth - static_cast<uint32_t>(x)), x};
  }
  const uint32_t first = 512 - static_cast<uint32_t>(x);  // the box reaches column 0 here
  return {first, std::max(first, std::min<uint32_t>(width, first + kScreenWidth)), 0};
}

// --- 16-colour regular sprites without mosaic, the common case ---

// Texel columns run.first..run.end - 1 of texel row `row`, u = i ^ flip.
void DrawRegular4(const ScreenRun& run, uint32_t row, uint32_t flip, uint32_t palette, uint32_t key,
                  uint32_t* line) {
  uint32_t x = static_cast<uint32_t>(run.x_of_first);
  for (uint32_t i = run.first; i < run.end; ++i, ++x) {
    PutObjPixel(line, x, TexelIndex<false>(row, i ^ flip), palette, key);
  }
}

#if QUORVEX_VIDEO_AVX2
// Lanes k (0-7) with from <= k < to.
__attribute__((target("avx2"))) inline __m256i LanesBetween(int32_t from, int32_t to) {
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  return _mm256_and_si256(_mm256_cmpgt_epi32(lane, _mm256_set1_epi32(from - 1)),
                          _mm256_cmpgt_epi32(_mm256_set1_epi32(to), lane));
}

// Eight sprite pixels at `at`, of the lanes in `valid`: each taken where its index is not 0
// and the sprite is in front of the word there (unsigned key compare through the sign
// flip). Only the lanes taken are loaded and stored, so the run's ends need no other path.
__attribute__((target("avx2"))) inline void PutObjPixels8(uint32_t* at, __m256i index,
                                                          __m256i colour, uint32_t key,
                                                          __m256i valid) {
  const __m256i sign = _mm256_set1_epi32(static_cast<int>(0x80000000u));
  const __m256i key_vector = _mm256_set1_epi32(static_cast<int>(key));
  int* p = reinterpret_cast<int*>(at);
  const __m256i old = _mm256_maskload_epi32(p, valid);
  const __m256i old_key =
      _mm256_xor_si256(_mm256_and_si256(old, _mm256_set1_epi32(static_cast<int>(kKeyMask))), sign);
  const __m256i in_front = _mm256_cmpgt_epi32(old_key, _mm256_xor_si256(key_vector, sign));
  const __m256i transparent = _mm256_cmpeq_epi32(index, _mm256_setzero_si256());
  const __m256i take = _mm256_andnot_si256(transparent, _mm256_and_si256(in_front, valid));
  _mm256_maskstore_epi32(p, take, _mm256_or_si256(colour, key_vector));
}

// Tile by tile, eight texels at a time: the row's nibbles shifted into lanes, the bank's
// colours taken by two in-register permutes; the tiles cut by the run's ends are masked.
__attribute__((target("avx2"))) void DrawRegular4Avx2(const ScreenRun& run, uint32_t row,
                                                      uint32_t flip, uint32_t palette, uint32_t key,
                                                      uint32_t* line) {
  const uint8_t* tiles = bus::VramBuffer + kObjTileArea;
  const __m256i shifts = flip ? _mm256_setr_epi32(28, 24, 20, 16, 12, 8, 4, 0)
                              : _mm256_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28);
  const __m256i nibble = _mm256_set1_epi32(15);
  const __m256i colours_low =
      _mm256_load_si256(reinterpret_cast<const __m256i*>(ObjColours + palette));
  const __m256i colours_high =
      _mm256_load_si256(reinterpret_cast<const __m256i*>(ObjColours + palette + 8));
  const int32_t x0 = run.x_of_first - static_cast<int32_t>(run.first);  // screen x of i = 0
  const int32_t first = static_cast<int32_t>(run.first), end = static_cast<int32_t>(run.end);
  for (int32_t i = first & ~7; i < end; i += 8) {
    const uint32_t u = (static_cast<uint32_t>(i) ^ flip) & ~7u;
    const uint32_t pixels = bus::Load32(tiles + ((row + (u >> 3) * 32) & (kObjTileMask & ~3u)));
    const __m256i index = _mm256_and_si256(
        _mm256_srlv_epi32(_mm256_set1_epi32(static_cast<int>(pixels)), shifts), nibble);
    const __m256 low = _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(colours_low, index));
    const __m256 high = _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(colours_high, index));
    const __m256i colour = _mm256_castps_si256(
        _mm256_blendv_ps(low, high, _mm256_castsi256_ps(_mm256_slli_epi32(index, 28))));
    PutObjPixels8(line + x0 + i, index, colour, key, LanesBetween(first - i, end - i));
  }
}

#endif

inline void DrawRegular4Best(const ScreenRun& run, uint32_t row, uint32_t flip, uint32_t palette,
                             uint32_t key, uint32_t* line) {
#if QUORVEX_VIDEO_AVX2
  if (PixelLoopsAvx2) return DrawRegular4Avx2(run, row, flip, palette, key, line);
#endif
  DrawRegular4(run, row, flip, palette, key, line);
}

// Window: marks 1 for every opaque texel of an OBJ-window sprite; no priority, no mosaic.
// Otherwise: draws the normal, semi-transparent and mode-3 sprites.
template <bool Window, bool Colours256>
void DrawRegular(const Sprite& s, int32_t dy, uint32_t vertical_mosaic, ObjMosaic& mosaic,
                 uint32_t* line) {
  uint32_t v = static_cast<uint32_t>(dy);
  if (s.attr1 & ATTR1_VFLIP) v = s.height - 1 - v;
  const bool mosaic_on = !Window && (s.attr0 & ATTR0_MOSAIC);
  if (mosaic_on) v -= v % vertical_mosaic;
  const uint32_t row = TexelRow<Colours256>(s.base, s.stride, v);
  const uint32_t palette = Colours256 ? 0 : (s.attr2 >> 12) * 16;
  const uint32_t key = (s.attr2 & 0xC00) << 15 | (s.attr0 & ATTR0_MODE) << 6;
  const uint32_t last = s.width - 1;
  const uint32_t flip = (s.attr1 & ATTR1_HFLIP) ? last : 0;  // u = i ^ flip mirrors 0..last
  const ScreenRun run = VisibleRun(s.x, s.width);
  uint32_t x = static_cast<uint32_t>(run.x_of_first);
  if constexpr (!Window && !Colours256) {
    if (!mosaic_on) return DrawRegular4Best(run, row, flip, palette, key, line);
  }
  for (uint32_t i = run.first; i < run.end; ++i, ++x) {
    const uint32_t index = TexelIndex<Colours256>(row, i ^ flip);
    if constexpr (Window) {
      line[x] = index ? 1 : line[x];
    } else {
      PutObjPixel(line, x, index, palette, key);
      if (mosaic_on) mosaic.Step(line, x);
    }
  }
}

// --- affine sprites without mosaic: the texels of the run inside the texture ---
struct AffineRun {
  int32_t tx, ty;  // texture point of the first pixel (8.8), inside the texture
  int32_t pa, pc;
  uint32_t count;  // pixels, every one inside the texture
  uint32_t x;      // screen column of the first
  uint32_t base, stride;
  uint32_t palette, key;
};

template <bool Colours256>
void DrawAffineRun(const AffineRun& r, uint32_t* line) {
  constexpr uint32_t kRowBytes = Colours256 ? 8 : 4;
  int32_t tx = r.tx, ty = r.ty;
  for (uint32_t k = 0, x = r.x; k < r.count; ++k, ++x, tx += r.pa, ty += r.pc) {
    const uint32_t u = static_cast<uint32_t>(tx >> 8), v = static_cast<uint32_t>(ty >> 8);
    const uint32_t index =
        TexelIndex<Colours256>(r.base + (v >> 3) * r.stride + (v & 7) * kRowBytes, u);
    PutObjPixel(line, x, index, r.palette, r.key);
  }
}

#if QUORVEX_VIDEO_AVX2
// Eight pixels per step: the texel addresses computed in lanes (the row stride is a power of
// two), the texel bytes and the colours fetched by gathers, the priority test and the store
// as for regular sprites. The last pixels that do not fill a step go through the scalar loop.
template <bool Colours256>
__attribute__((target("avx2"))) void DrawAffineRunAvx2(const AffineRun& r, uint32_t* line) {
  const uint32_t steps = (r.count + 7) / 8;
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  __m256i tx =
      _mm256_add_epi32(_mm256_set1_epi32(r.tx), _mm256_mullo_epi32(lane, _mm256_set1_epi32(r.pa)));
  __m256i ty =
      _mm256_add_epi32(_mm256_set1_epi32(r.ty), _mm256_mullo_epi32(lane, _mm256_set1_epi32(r.pc)));
  const __m256i step_x = _mm256_set1_epi32(8 * r.pa), step_y = _mm256_set1_epi32(8 * r.pc);
  const __m128i stride_shift = _mm_cvtsi32_si128(std::countr_zero(r.stride));
  const __m256i base = _mm256_set1_epi32(static_cast<int>(r.base));
  const __m256i seven = _mm256_set1_epi32(7);
  const __m256i area = _mm256_set1_epi32(kObjTileMask);
  const __m256i byte = _mm256_set1_epi32(0xFF);
  const __m256i bank_low =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ObjColours + r.palette));
  const __m256i bank_high =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ObjColours + r.palette + 8));
  const int* tiles = reinterpret_cast<const int*>(bus::VramBuffer + kObjTileArea);
  for (uint32_t k = 0; k < steps; ++k) {
    const __m256i u = _mm256_srai_epi32(tx, 8), v = _mm256_srai_epi32(ty, 8);
    __m256i at = _mm256_add_epi32(base, _mm256_sll_epi32(_mm256_srli_epi32(v, 3), stride_shift));
    __m256i index;
    if constexpr (Colours256) {
      at = _mm256_add_epi32(at, _mm256_slli_epi32(_mm256_and_si256(v, seven), 3));
      at = _mm256_add_epi32(at, _mm256_slli_epi32(_mm256_srli_epi32(u, 3), 6));
      at = _mm256_and_si256(_mm256_add_epi32(at, _mm256_and_si256(u, seven)), area);
      index = _mm256_and_si256(_mm256_i32gather_epi32(tiles, at, 1), byte);
    } else {
      at = _mm256_add_epi32(at, _mm256_slli_epi32(_mm256_and_si256(v, seven), 2));
      at = _mm256_add_epi32(at, _mm256_slli_epi32(_mm256_srli_epi32(u, 3), 5));
      at = _mm256_and_si256(_mm256_add_epi32(at, _mm256_srli_epi32(_mm256_and_si256(u, seven), 1)),
                            area);
      const __m256i odd = _mm256_slli_epi32(_mm256_and_si256(u, _mm256_set1_epi32(1)), 2);
      index = _mm256_and_si256(_mm256_srlv_epi32(_mm256_i32gather_epi32(tiles, at, 1), odd),
                               _mm256_set1_epi32(15));
    }
    // Lanes past the run read texels off its line (inside VRAM: the address is masked) and
    // are dropped by the lane mask. A 16-colour sprite's colours are its bank's 16, taken by
    // two permutes; 256 colours need a gather.
    __m256i colour;
    if constexpr (Colours256) {
      colour = _mm256_i32gather_epi32(reinterpret_cast<const int*>(ObjColours), index, 4);
    } else {
      const __m256 low = _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(bank_low, index));
      const __m256 high = _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(bank_high, index));
      colour = _mm256_castps_si256(
          _mm256_blendv_ps(low, high, _mm256_castsi256_ps(_mm256_slli_epi32(index, 28))));
    }
    PutObjPixels8(line + r.x + 8 * k, index, colour, r.key,
                  LanesBetween(0, static_cast<int32_t>(r.count - 8 * k)));
    tx = _mm256_add_epi32(tx, step_x);
    ty = _mm256_add_epi32(ty, step_y);
  }
}

#endif

template <bool Colours256>
inline void DrawAffineRunBest(const AffineRun& r, uint32_t* line) {
#if QUORVEX_VIDEO_AVX2
  if (PixelLoopsAvx2) return DrawAffineRunAvx2<Colours256>(r, line);
#endif
  DrawAffineRun<Colours256>(r, line);
}

// Narrows [lo, hi) to the steps k with 0 <= a + k * p < limit: where a walk coordinate that
// moves by p per step stays inside the texture. inverse = Reciprocal(|p|); |a| < 2^23 and
// limit <= 2^14 keep every dividend below 2^24.
inline void ClipToTexture(int32_t a, int32_t p, uint64_t inverse, int32_t limit, int32_t& lo,
                          int32_t& hi) {
  if (p == 0) {
    if (a < 0 || a >= limit) hi = lo;
    return;
  }
  const uint32_t q = static_cast<uint32_t>(std::abs(p));
  int32_t first, last;
  if (p > 0) {
    first = -FloorDivision(a, q, inverse);  // ceil(-a / p)
    last = FloorDivision(limit - 1 - a, q, inverse);
  } else {
    first = -FloorDivision(limit - 1 - a, q, inverse);  // ceil((a - limit + 1) / q)
    last = FloorDivision(a, q, inverse);
  }
  lo = std::max(lo, first);
  hi = std::min(hi, last + 1);
  if (hi < lo) hi = lo;
}

// The texture is walked from its centre: (width/2, height/2) + P x (box point - box centre),
// in 8.8 fixed point with P = (PA PB; PC PD) of the entry's rotation/scaling group.
template <bool Window, bool Colours256>
void DrawAffine(const Sprite& s, int32_t line_in_box, uint32_t vertical_mosaic, ObjMosaic& mosaic,
                uint32_t* line) {
  const int32_t pa = s.pa, pb = s.pb, pc = s.pc, pd = s.pd;
  const bool mosaic_on = !Window && (s.attr0 & ATTR0_MOSAIC);
  int32_t dy = line_in_box;
  if (mosaic_on) dy -= dy % static_cast<int32_t>(vertical_mosaic);
  const int32_t half_w = static_cast<int32_t>(s.box_w / 2);
  const int32_t half_h = static_cast<int32_t>(s.box_h / 2);
  const int32_t w = static_cast<int32_t>(s.width), h = static_cast<int32_t>(s.height);
  const ScreenRun run = VisibleRun(s.x, s.box_w);
  const int32_t first = static_cast<int32_t>(run.first);
  int32_t tx = w * 128 + (first - half_w) * pa + (dy - half_h) * pb;
  int32_t ty = h * 128 + (first - half_w) * pc + (dy - half_h) * pd;
  const uint32_t palette = Colours256 ? 0 : (s.attr2 >> 12) * 16;
  const uint32_t key = (s.attr2 & 0xC00) << 15 | (s.attr0 & ATTR0_MODE) << 6;
  const uint32_t row_bytes = Colours256 ? 8 : 4;
  uint32_t x = static_cast<uint32_t>(run.x_of_first);
  if (!mosaic_on) {
    // Only the box columns whose texel lies inside the texture: the walk is linear, so they
    // form one run, found by two divisions instead of a test per pixel.
    int32_t lo = 0, hi = static_cast<int32_t>(run.end - run.first);
    ClipToTexture(tx, pa, s.inverse_pa, w * 256, lo, hi);
    ClipToTexture(ty, pc, s.inverse_pc, h * 256, lo, hi);
    tx += lo * pa;
    ty += lo * pc;
    x += static_cast<uint32_t>(lo);
    if constexpr (Window) {
      for (int32_t k = lo; k < hi; ++k, ++x, tx += pa, ty += pc) {
        const uint32_t u = static_cast<uint32_t>(tx >> 8), v = static_cast<uint32_t>(ty >> 8);
        const uint32_t index =
            TexelIndex<Colours256>(s.base + (v >> 3) * s.stride + (v & 7) * row_bytes, u);
        line[x] = index ? 1 : line[x];
      }
    } else {
      const AffineRun r{tx, ty,     pa,       pc,      static_cast<uint32_t>(hi - lo),
                        x,  s.base, s.stride, palette, key};
      DrawAffineRunBest<Colours256>(r, line);
    }
    return;
  }
  // With mosaic every box column may count as a mosaic step, inside the texture or not.
  const uint32_t u_mask = s.width - 1, v_mask = s.height - 1;  // sizes are powers of two
  for (uint32_t i = run.first; i < run.end; ++i, ++x, tx += pa, ty += pc) {
    const uint32_t u = static_cast<uint32_t>(tx >> 8), v = static_cast<uint32_t>(ty >> 8);
    const bool inside = u < s.width && v < s.height;
    // Read the texel inside the texture whatever (u, v) is and drop it outside: no branch
    // on the texture's edge, which a rotated sprite crosses at every other line.
    const uint32_t vv = v & v_mask;
    uint32_t index =
        TexelIndex<Colours256>(s.base + (vv >> 3) * s.stride + (vv & 7) * row_bytes, u & u_mask);
    index = inside ? index : 0;
    if constexpr (Window) {
      line[x] = index ? 1 : line[x];
    } else {
      PutObjPixel(line, x, index, palette, key);
      // 256-colour sprites count only texels inside the texture, 16-colour ones the box.
      if (mosaic_on && (inside || !Colours256)) mosaic.Step(line, x);
    }
  }
}

template <bool Window>
bool SpriteLayerOn() {
  return (EffectiveDispcnt & (Window ? DISPCNT_OBJ_WINDOW : DISPCNT_OBJ)) != 0;
}

// Draws the line's sprites of one list into a cleared line.
template <bool Window>
void DrawSprites(const SpriteLines& lines, uint32_t* line) {
  const uint32_t vcount = bus::RegVcount & 0xFF;
  const uint32_t vertical_mosaic = ((bus::RegMosaic >> 12) & 15) + 1;
  ObjMosaic mosaic{((bus::RegMosaic >> 8) & 15) + 1};
  if (!Window) ObjColours = ObjPaletteColours();
  const uint32_t list = Window ? 1 : 0;
  for (uint32_t k = 0; k < lines.count[list][vcount]; ++k) {
    const Sprite& s = lines.sprites[lines.entries[list][vcount][k]];
    const int32_t dy = static_cast<int32_t>(vcount) - s.y;  // line inside the box
    const bool colours256 = (s.attr0 & ATTR0_256_COLOURS) != 0;
    if (s.attr0 & ATTR0_AFFINE) {
      if (colours256) {
        DrawAffine<Window, true>(s, dy, vertical_mosaic, mosaic, line);
      } else {
        DrawAffine<Window, false>(s, dy, vertical_mosaic, mosaic, line);
      }
    } else if (colours256) {
      DrawRegular<Window, true>(s, dy, vertical_mosaic, mosaic, line);
    } else {
      DrawRegular<Window, false>(s, dy, vertical_mosaic, mosaic, line);
    }
  }
}

}  // namespace

void DrawObjLine(uint32_t* line) {
  ClearLayerLine(line);
  if (SpriteLayerOn<false>()) DrawSprites<false>(CurrentSpriteLines(), line);
}

void DrawObjWindowLine(uint32_t* line) {
  ClearLayerLine(line);
  if (SpriteLayerOn<true>()) DrawSprites<true>(CurrentSpriteLines(), line);
}

// One look at OAM for both lines.
void DrawObjAndWindowLines(uint32_t* line, uint32_t* window_line) {
  ClearLayerLine(line);
  ClearLayerLine(window_line);
  const bool on = SpriteLayerOn<false>(), window_on = SpriteLayerOn<true>();
  if (!on && !window_on) return;
  const SpriteLines& lines = CurrentSpriteLines();
  if (on) DrawSprites<false>(lines, line);
  if (window_on) DrawSprites<true>(lines, window_line);
}

}  // namespace video
