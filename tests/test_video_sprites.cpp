// The sprite line drawer and the OBJ-window line: priority against OAM order, the 512-column
// and 256-line wrap, hidden and double-size sprites, every shape and size, 1-D and 2-D tile
// mapping, the bitmap modes' tile limit, the OBJ mode bits, and the OBJ mosaic.
#include <gtest/gtest.h>

#include <functional>

#include "VideoHarness.h"

using video::kTransparentPixel;
using video::ObjLine;
using video::ObjWindowLine;

namespace {

constexpr uint32_t DISPCNT_OBJ = 0x1000;
constexpr uint32_t DISPCNT_OBJ_1D = 0x0040;
constexpr uint32_t DISPCNT_OBJ_WINDOW = 0x8000;

}  // namespace

class Sprites : public VideoLineTest {
 protected:
  void SetUp() override {
    VideoLineTest::SetUp();
    HideAllSprites();
    for (uint32_t i = 1; i < 256; ++i) ObjPalette(i, 0x2000 | i);
    Io(0x000, DISPCNT_OBJ | DISPCNT_OBJ_1D);
  }
  // Writes a sprite texture starting at `tile` with texel (u, v) = index(u, v), laid out as
  // the mapping says (rows of tiles width / 8 tiles apart in 1-D, 32 apart in 2-D).
  static void Paint(uint32_t tile, uint32_t width, uint32_t height, bool colours256, bool one_d,
                    const std::function<uint32_t(uint32_t, uint32_t)>& index) {
    const uint32_t tile_bytes = colours256 ? 64 : 32;
    const uint32_t stride = one_d ? width / 8 * tile_bytes : 1024;
    for (uint32_t v = 0; v < height; ++v) {
      for (uint32_t u = 0; u < width; ++u) {
        const uint32_t offset = tile * 32 + (v >> 3) * stride + (u >> 3) * tile_bytes +
                                (v & 7) * (colours256 ? 8 : 4) +
                                (colours256 ? u & 7 : (u & 7) >> 1);
        const uint32_t address = 0x06010000 + (offset & 0x7FFF);
        uint32_t half = bus::ReadMem16(address & ~1u);
        const uint32_t shift = colours256 ? (offset & 1) * 8 : (offset & 1) * 8 + (u & 1) * 4;
        const uint32_t mask = colours256 ? 0xFF : 0xF;
        half = (half & ~(mask << shift)) | (index(u, v) & mask) << shift;
        bus::WriteMem16(address & ~1u, half);
      }
    }
  }
  static void DrawObj(uint32_t vcount) {
    Line(vcount);
    video::DrawObjLine(ObjLine);
  }
  static uint32_t Word(uint32_t index, uint32_t priority, uint32_t mode = 0) {
    return (0x2000 | index) | priority << 25 | mode << 16;
  }
};

// Entries 0 and 1 of priority 1 overlap on 4-7, entry 1 semi-transparent: the lower index
// keeps the pixel whatever the mode bits; entry 2 of priority 0 replaces both from 6.
TEST_F(Sprites, PriorityBeatsOamOrderAndOamOrderBreaksTies) {
  Paint(0, 8, 8, false, true, [](uint32_t, uint32_t) { return 1; });
  Oam(0, 0x0000, 0, 0x0400);  // x 0, priority 1, bank 0
  Oam(1, 0x0400, 4, 0x1400);  // x 4, semi-transparent, bank 1
  Oam(2, 0x0000, 6, 0x2000);  // x 6, priority 0, bank 2
  ObjPalette(17, 0x0111);
  ObjPalette(33, 0x0222);
  DrawObj(0);
  EXPECT_RUNS(ObjLine, 0xFFFFFFFF,
              {{0, 5, Word(1, 1)}, {6, 13, 0x0222}, {14, 239, kTransparentPixel}});
}

// 256-colour textures with texel (u, v) = u + 1 or v + 1.
TEST_F(Sprites, ColumnsWrapAt512AndLinesAt256) {
  Paint(0, 16, 8, true, true, [](uint32_t u, uint32_t) { return u + 1; });
  Oam(0, 0x6000, 500, 0);  // 16 x 8 (horizontal, size 0), 256 colours, x 500
  DrawObj(0);
  EXPECT_RUNS(ObjLine, 0xFFFF,
              {{0, 0, 0x200D}, {1, 1, 0x200E}, {2, 2, 0x200F}, {3, 3, 0x2010}, {4, 239, 0}});
  Oam(0, 0x6000, 496, 0);
  DrawObj(0);
  EXPECT_RUNS(ObjLine, 0xFFFFFFFF, {{0, 239, kTransparentPixel}}) << "x 496 ends at 511";

  Paint(0, 64, 64, true, true, [](uint32_t, uint32_t v) { return v + 1; });
  Oam(0, 0x20C8, 0xC000 | 100, 0);  // 64 x 64, y 200: the top is line -56
  DrawObj(0);
  EXPECT_RUNS(ObjLine, 0xFFFF, {{0, 99, 0}, {100, 163, 0x2039}, {164, 239, 0}}) << "row 56";
  DrawObj(8);
  EXPECT_RUNS(ObjLine, 0xFFFFFFFF, {{0, 239, kTransparentPixel}}) << "past row 63";
}

TEST_F(Sprites, HiddenAndDoubleSize) {
  Paint(0, 8, 8, false, true, [](uint32_t, uint32_t) { return 3; });
  Oam(0, 0x0200, 0, 0);  // regular with bit 9: not drawn
  DrawObj(0);
  EXPECT_RUNS(ObjLine, 0xFFFFFFFF, {{0, 239, kTransparentPixel}});
  ObjAffine(0, 0x100, 0, 0, 0x100);
  Oam(0, 0x0300, 20, 0);  // affine, double size: a 16 x 16 box, texture centred
  for (uint32_t line : {0u, 3u, 12u, 15u}) {
    DrawObj(line);
    EXPECT_RUNS(ObjLine, 0xFFFFFFFF, {{0, 239, kTransparentPixel}}) << "line " << line;
  }
  for (uint32_t line : {4u, 11u}) {
    DrawObj(line);
    EXPECT_RUNS(ObjLine, 0xFFFFFFFF,
                {{0, 23, kTransparentPixel}, {24, 31, Word(3, 0)}, {32, 239, kTransparentPixel}})
        << "line " << line;
  }
}

TEST_F(Sprites, EveryShapeAndSize) {
  Paint(0, 64, 64, false, true, [](uint32_t, uint32_t) { return 5; });
  struct Case {
    uint32_t shape, size, width, height;
  } cases[] = {
      {0, 0, 8, 8},   {0, 1, 16, 16}, {0, 2, 32, 32}, {0, 3, 64, 64}, {1, 0, 16, 8},
      {1, 1, 32, 8},  {1, 2, 32, 16}, {1, 3, 64, 32}, {2, 0, 8, 16},  {2, 1, 8, 32},
      {2, 2, 16, 32}, {2, 3, 32, 64}, {3, 0, 0, 0},   {3, 3, 0, 0},
  };
  for (const Case& c : cases) {
    Oam(0, c.shape << 14, c.size << 14 | 10, 0);
    if (c.height == 0) {
      DrawObj(0);
      EXPECT_RUNS(ObjLine, 0xFFFFFFFF, {{0, 239, kTransparentPixel}}) << "shape 3 is never drawn";
      continue;
    }
    DrawObj(c.height - 1);
    EXPECT_RUNS(ObjLine, 0xFFFFFFFF,
                {{0, 9, kTransparentPixel},
                 {10, 9 + c.width, Word(5, 0)},
                 {10 + c.width, 239, kTransparentPixel}})
        << c.shape << "/" << c.size;
    DrawObj(c.height);
    EXPECT_RUNS(ObjLine, 0xFFFFFFFF, {{0, 239, kTransparentPixel}}) << c.shape << "/" << c.size;
  }
}

// OBJ tile unit t filled with index t (16 colours: t & 15): the first texel tells which unit
// the sprite's data starts at.
TEST_F(Sprites, TileNumbersBy1DAnd2DMapping) {
  for (uint32_t t = 0; t < 64; ++t) {
    for (uint32_t k = 0; k < 32; k += 2) {
      bus::WriteMem16(0x06010000 + 32 * t + k, (t & 15) * 0x1111);
    }
  }
  // 256-colour tiles: unit t as bytes t.
  for (uint32_t t = 16; t < 32; ++t) {
    for (uint32_t k = 0; k < 32; k += 2) bus::WriteMem16(0x06010000 + 32 * t + k, t * 0x0101);
  }
  ObjAffine(0, 0x100, 0, 0, 0x100);
  struct Case {
    uint32_t dispcnt, attr0, tile;
    uint32_t first_index;
    const char* fault;
  } cases[] = {
      {DISPCNT_OBJ, 0x2000, 21, 20, "2-D, 256 colours: tile 21 starts at unit 20"},
      {DISPCNT_OBJ, 0x0000, 5, 5, "2-D, 16 colours: the tile number as given"},
      {DISPCNT_OBJ, 0x0100, 5, 5, "2-D, 16-colour affine: the tile number as given"},
      {DISPCNT_OBJ | DISPCNT_OBJ_1D, 0x2000, 21, 21, "1-D, 256 colours: as given"},
  };
  for (const Case& c : cases) {
    Io(0x000, c.dispcnt);
    Oam(0, c.attr0, 0, c.tile);
    DrawObj(0);
    EXPECT_EQ(ObjLine[0] & 0xFFFF, 0x2000 | c.first_index) << c.fault;
  }
  // An OBJ-window sprite reads its tile like any other: 16 colours as given.
  Io(0x000, DISPCNT_OBJ_WINDOW);
  Oam(0, 0x0800, 0, 7);
  bus::WriteMem16(0x06010000 + 32 * 7, 0x0000);  // unit 7 row 0 columns 0-3 transparent
  Line(0);
  video::DrawObjWindowLine(ObjWindowLine);
  EXPECT_EQ(ObjWindowLine[0], kTransparentPixel) << "the window sprite read unit 7 as given";
  EXPECT_EQ(ObjWindowLine[4], 1u);
}

TEST_F(Sprites, BitmapModesSkipTilesBelow512) {
  Paint(511, 8, 8, false, true, [](uint32_t, uint32_t) { return 1; });
  Paint(512, 8, 8, false, true, [](uint32_t, uint32_t) { return 2; });
  Oam(0, 0, 0, 511);
  Oam(1, 0, 8, 512);
  for (uint32_t mode : {3u, 4u, 5u}) {
    Io(0x000, DISPCNT_OBJ | DISPCNT_OBJ_1D | mode);
    DrawObj(0);
    EXPECT_RUNS(ObjLine, 0xFFFFFFFF,
                {{0, 7, kTransparentPixel}, {8, 15, Word(2, 0)}, {16, 239, kTransparentPixel}})
        << "mode " << mode;
  }
  Io(0x000, DISPCNT_OBJ | DISPCNT_OBJ_1D);
  DrawObj(0);
  EXPECT_EQ(ObjLine[0], Word(1, 0)) << "tile 511 draws in the tiled modes";
}

TEST_F(Sprites, ModeBitsAndTheObjWindow) {
  Paint(0, 8, 8, false, true, [](uint32_t u, uint32_t) { return u < 4 ? 1 : 0; });
  Oam(0, 0x0400, 0, 0);   // semi-transparent
  Oam(1, 0x0C00, 8, 0);   // mode 3
  Oam(2, 0x0800, 16, 0);  // OBJ window
  Io(0x000, DISPCNT_OBJ | DISPCNT_OBJ_1D | DISPCNT_OBJ_WINDOW);
  DrawObj(0);
  EXPECT_RUNS(ObjLine, 0xFFFFFFFF,
              {{0, 3, Word(1, 0, 1)},
               {4, 7, kTransparentPixel},
               {8, 11, Word(1, 0, 3)},
               {12, 239, kTransparentPixel}});
  video::DrawObjWindowLine(ObjWindowLine);
  EXPECT_RUNS(ObjWindowLine, 0xFFFFFFFF,
              {{0, 15, kTransparentPixel}, {16, 19, 1}, {20, 239, kTransparentPixel}});
  Io(0x000, DISPCNT_OBJ_1D | DISPCNT_OBJ_WINDOW);  // sprites off, the OBJ window still on
  DrawObj(0);
  EXPECT_RUNS(ObjLine, 0xFFFFFFFF, {{0, 239, kTransparentPixel}});
  video::DrawObjWindowLine(ObjWindowLine);
  EXPECT_EQ(ObjWindowLine[16], 1u);
  Io(0x000, DISPCNT_OBJ | DISPCNT_OBJ_1D);
  video::DrawObjWindowLine(ObjWindowLine);
  EXPECT_RUNS(ObjWindowLine, 0xFFFFFFFF, {{0, 239, kTransparentPixel}});
}

// MOSAIC = 0x0300: OBJ blocks 4 wide. Texel u of the 16-wide sprite is index u + 1.
TEST_F(Sprites, HorizontalMosaicRunsFromEachSpritesFirstColumn) {
  Paint(0, 16, 8, true, true, [](uint32_t u, uint32_t) { return u + 1; });
  Io(0x04C, 0x0300);
  Oam(0, 0x7000, 10, 0);  // 16 x 8, 256 colours, mosaic, x 10
  DrawObj(0);
  EXPECT_RUNS(ObjLine, 0xFFFF,
              {{0, 9, 0},
               {10, 13, 0x2001},
               {14, 17, 0x2005},
               {18, 21, 0x2009},
               {22, 25, 0x200D},
               {26, 239, 0}});
  // The first sprite leaves the run counter at 2 after column 239; the next mosaic sprite
  // wraps into column 0, which has no left neighbour and starts a new block.
  Oam(0, 0x7000, 230, 0);
  Oam(1, 0x7000, 508, 0);  // columns 508-511 off screen, then 0-11 (texels 4-15)
  DrawObj(0);
  EXPECT_EQ(ObjLine[0] & 0xFFFF, 0x2005u) << "column 0 keeps its own texel";
  EXPECT_EQ(ObjLine[3] & 0xFFFF, 0x2005u);
  EXPECT_EQ(ObjLine[4] & 0xFFFF, 0x2009u);
}

// MOSAIC bits 12-15 = 2: OBJ blocks 3 lines high, counted from the sprite's top.
TEST_F(Sprites, VerticalMosaicRepeatsTheBlocksFirstRow) {
  Paint(0, 8, 8, true, true, [](uint32_t, uint32_t v) { return v + 1; });
  Io(0x04C, 0x2000);
  Oam(0, 0x3000 | 2, 0, 0);  // 256 colours, mosaic, y 2
  for (uint32_t line = 2; line < 10; ++line) {
    DrawObj(line);
    EXPECT_EQ(ObjLine[0] & 0xFFFF, 0x2001 + (line - 2) / 3 * 3) << "line " << line;
  }
}
