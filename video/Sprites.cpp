// The sprite line drawer and the OBJ-window line drawer. Both walk the 128 OAM entries in
// order on every call (no per-line sprite limit). Called by every renderer (sprites) and by
// the windowed renderers (OBJ window), once per drawn line.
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

// The colour index of texel (u, v) of a sprite whose data starts at `base` (an offset into
// the OBJ tile area) with `stride` bytes per row of tiles; wraps inside the 32 KB area.
template <bool Colours256>
inline uint32_t TexelIndex(uint32_t base, uint32_t stride, uint32_t u, uint32_t v) {
  const uint8_t* tiles = bus::VramBuffer + kObjTileArea;
  if constexpr (Colours256) {
    return tiles[(base + (v >> 3) * stride + (u >> 3) * 64 + (v & 7) * 8 + (u & 7)) & kObjTileMask];
  } else {
    const uint32_t byte =
        tiles[(base + (v >> 3) * stride + (u >> 3) * 32 + (v & 7) * 4 + ((u & 7) >> 1)) &
              kObjTileMask];
    return (u & 1) ? byte >> 4 : byte & 15;
  }
}

inline uint32_t ObjColour(uint32_t index) {
  return bus::Load16(bus::PaletteBuffer + 0x200 + 2 * (index & 0xFF));
}

// One OAM entry decoded for the current line.
struct Sprite {
  uint32_t attr0, attr1, attr2;
  uint32_t width, height;
  int32_t x;       // left column of the bounding box, 0-511
  uint32_t box_w;  // bounding box (twice the size for double-size affine sprites)
  uint32_t box_h;
  int32_t dy;       // line inside the bounding box
  uint32_t base;    // first tile data offset inside the OBJ tile area
  uint32_t stride;  // bytes per row of tiles
};

// Decodes entry n for line `vcount` when it has pixels on that line; false otherwise. The
// regular sprite's dy is left unflipped.
bool DecodeSprite(uint32_t n, uint32_t vcount, Sprite* s) {
  const uint8_t* oam = bus::OamBuffer + 8 * n;
  s->attr0 = bus::Load16(oam);
  const uint32_t shape = s->attr0 >> 14;
  if (shape == 3) return false;
  const bool affine = (s->attr0 & ATTR0_AFFINE) != 0;
  if (!affine && (s->attr0 & ATTR0_DOUBLE_OR_HIDDEN)) return false;
  s->attr1 = bus::Load16(oam + 2);
  const uint32_t size_index = shape * 4 + (s->attr1 >> 14);
  s->width = kObjSize[size_index][0];
  s->height = kObjSize[size_index][1];
  const bool twice = affine && (s->attr0 & ATTR0_DOUBLE_OR_HIDDEN);
  s->box_w = twice ? 2 * s->width : s->width;
  s->box_h = twice ? 2 * s->height : s->height;
  int32_t y = static_cast<int32_t>(s->attr0 & 0xFF);
  if (y > 160) y -= 256;
  s->dy = static_cast<int32_t>(vcount) - y;
  if (s->dy < 0 || s->dy >= static_cast<int32_t>(s->box_h)) return false;
  s->x = static_cast<int32_t>(s->attr1 & 0x1FF);
  if (s->x >= 240 && ((s->x + s->box_w) & 0x1FF) >= 240) return false;
  s->attr2 = bus::Load16(oam + 4);
  uint32_t tile = s->attr2 & 0x3FF;
  if ((bus::RegDispcnt & DISPCNT_MODE) > 2 && tile < 512) return false;  // bitmap modes
  const bool colours256 = (s->attr0 & ATTR0_256_COLOURS) != 0;
  if (bus::RegDispcnt & DISPCNT_OBJ_1D) {
    s->stride = s->width / 8 * (colours256 ? 64 : 32);
  } else {
    s->stride = 1024;
    if (colours256) tile &= ~1u;  // a 256-colour tile takes two 32-byte units
  }
  s->base = tile * 32;
  return true;
}

// Writes the texel's word where the sprite is in front of what the line holds: a smaller
// priority wins, and at equal priority the entry drawn first (the lower OAM index).
inline void PutObjPixel(uint32_t* line, uint32_t x, uint32_t colour, uint32_t key) {
  if (key < (line[x] & kKeyMask)) line[x] = colour | key;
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

// Window: marks 1 for every opaque texel of an OBJ-window sprite; no priority, no mosaic.
// Otherwise: draws the normal, semi-transparent and mode-3 sprites.
template <bool Window, bool Colours256>
void DrawRegular(const Sprite& s, uint32_t vcount_mosaic, ObjMosaic& mosaic, uint32_t* line) {
  uint32_t row = static_cast<uint32_t>(s.dy);
  if (s.attr1 & ATTR1_VFLIP) row = s.height - 1 - row;
  const bool mosaic_on = !Window && (s.attr0 & ATTR0_MOSAIC);
  if (mosaic_on) row -= row % vcount_mosaic;
  const uint32_t palette = Colours256 ? 0 : (s.attr2 >> 12) * 16;
  const uint32_t key = (s.attr2 & 0xC00) << 15 | (s.attr0 & ATTR0_MODE) << 6;
  const bool hflip = (s.attr1 & ATTR1_HFLIP) != 0;
  for (uint32_t i = 0; i < s.width; ++i) {
    const uint32_t x = (s.x + i) & 0x1FF;
    if (x >= kScreenWidth) continue;
    const uint32_t u = hflip ? s.width - 1 - i : i;
    const uint32_t index = TexelIndex<Colours256>(s.base, s.stride, u, row);
    if constexpr (Window) {
      if (index) line[x] = 1;
    } else {
      if (index) PutObjPixel(line, x, ObjColour(palette + index), key);
      if (mosaic_on) mosaic.Step(line, x);
    }
  }
}

// The texture is walked from its centre: (width/2, height/2) + P x (box point - box centre),
// in 8.8 fixed point with P = (PA PB; PC PD) of the entry's rotation/scaling group.
template <bool Window, bool Colours256>
void DrawAffine(const Sprite& s, uint32_t vcount_mosaic, ObjMosaic& mosaic, uint32_t* line) {
  const uint8_t* group = bus::OamBuffer + 32 * ((s.attr1 >> 9) & 31);
  const int32_t pa = Signed16(bus::Load16(group + 6)), pb = Signed16(bus::Load16(group + 14));
  const int32_t pc = Signed16(bus::Load16(group + 22)), pd = Signed16(bus::Load16(group + 30));
  const bool mosaic_on = !Window && (s.attr0 & ATTR0_MOSAIC);
  int32_t dy = s.dy;
  if (mosaic_on) dy -= dy % static_cast<int32_t>(vcount_mosaic);
  const int32_t half_w = static_cast<int32_t>(s.box_w / 2);
  const int32_t half_h = static_cast<int32_t>(s.box_h / 2);
  const int32_t w = static_cast<int32_t>(s.width), h = static_cast<int32_t>(s.height);
  int32_t tx = w * 128 - half_w * pa + (dy - half_h) * pb;
  int32_t ty = h * 128 - half_w * pc + (dy - half_h) * pd;
  const uint32_t palette = Colours256 ? 0 : (s.attr2 >> 12) * 16;
  const uint32_t key = (s.attr2 & 0xC00) << 15 | (s.attr0 & ATTR0_MODE) << 6;
  for (uint32_t i = 0; i < s.box_w; ++i, tx += pa, ty += pc) {
    const uint32_t x = (s.x + i) & 0x1FF;
    if (x >= kScreenWidth) continue;
    const uint32_t u = static_cast<uint32_t>(tx >> 8), v = static_cast<uint32_t>(ty >> 8);
    const bool inside = u < s.width && v < s.height;
    if (inside) {
      const uint32_t index = TexelIndex<Colours256>(s.base, s.stride, u, v);
      if constexpr (Window) {
        if (index) line[x] = 1;
      } else {
        if (index) PutObjPixel(line, x, ObjColour(palette + index), key);
      }
    }
    // 256-colour sprites count only texels inside the texture, 16-colour ones the whole box.
    if (mosaic_on && (inside || !Colours256)) mosaic.Step(line, x);
  }
}

template <bool Window>
void DrawSprites(uint32_t* line) {
  ClearLayerLine(line);
  if (!(EffectiveDispcnt & (Window ? DISPCNT_OBJ_WINDOW : DISPCNT_OBJ))) return;
  const uint32_t vcount = bus::RegVcount;
  const uint32_t vertical_mosaic = ((bus::RegMosaic >> 12) & 15) + 1;
  ObjMosaic mosaic{((bus::RegMosaic >> 8) & 15) + 1};
  Sprite s;
  for (uint32_t n = 0; n < 128; ++n) {
    if (!DecodeSprite(n, vcount, &s)) continue;
    if (((s.attr0 & ATTR0_MODE) == ATTR0_MODE_WINDOW) != Window) continue;
    const bool colours256 = (s.attr0 & ATTR0_256_COLOURS) != 0;
    if (s.attr0 & ATTR0_AFFINE) {
      if (colours256) {
        DrawAffine<Window, true>(s, vertical_mosaic, mosaic, line);
      } else {
        DrawAffine<Window, false>(s, vertical_mosaic, mosaic, line);
      }
    } else if (colours256) {
      DrawRegular<Window, true>(s, vertical_mosaic, mosaic, line);
    } else {
      DrawRegular<Window, false>(s, vertical_mosaic, mosaic, line);
    }
  }
}

}  // namespace

void DrawObjLine(uint32_t* line) { DrawSprites<false>(line); }
void DrawObjWindowLine(uint32_t* line) { DrawSprites<true>(line); }

}  // namespace video
