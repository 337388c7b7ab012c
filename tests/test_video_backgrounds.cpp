// The background line drawers: text maps (block seams, wrap, flips, both depths,
// transparency, mosaic), rotation/scaling maps and the three bitmap modes (wrap and
// transparency outside, negative points, walking backwards, page select, mode 5's size),
// and the affine reference points across a frame.
#include <gtest/gtest.h>

#include "VideoHarness.h"
#include "cpu/ARM.h"
#include "host/Machine.h"

using video::Bg0Line;
using video::Bg2Line;
using video::Bg3Line;
using video::kTransparentPixel;

namespace {

constexpr uint32_t kKeyPriority2 = 0x05000000;  // background of priority 2: key 5
constexpr uint32_t kKeyPriority0 = 0x01000000;

}  // namespace

class TextBackground : public VideoLineTest {
 protected:
  // 256-colour tiles t = 1..255, every pixel colour index t; palette entry i = colour i.
  // Screen blocks 8-11 (map base 16 KB): block b, map column c shows tile 0x10 + b, except
  // column 31 of a block, 0x40 + b; so a line shows which block and which seam it reads.
  static void SetUpBlockMaps() {
    for (uint32_t i = 1; i < 256; ++i) Palette(i, i);
    for (uint32_t t = 1; t < 256; ++t) {
      for (uint32_t k = 0; k < 64; k += 2) Vram8Pair(t * 64 + k, t, t);
    }
    for (uint32_t b = 0; b < 4; ++b) {
      for (uint32_t e = 0; e < 1024; ++e) {
        Vram16(0x4000 + b * 0x800 + 2 * e, (e & 31) == 31 ? 0x40 + b : 0x10 + b);
      }
    }
  }
};

// BGxCNT: priority 2, 256 colours, map block 8, size in bits 14-15.
TEST_F(TextBackground, BlocksSeamsAndWrap) {
  SetUpBlockMaps();
  struct Case {
    uint32_t size, hofs, vofs;
    std::vector<LineRun> runs;  // colours
    const char* fault;
  } cases[] = {
      {0, 250, 0, {{0, 5, 0x40}, {6, 239, 0x10}}, "256 wide: column 31, then column 0"},
      {0, 506, 0, {{0, 5, 0x40}, {6, 239, 0x10}}, "offset beyond the width wraps"},
      {1,
       300,
       0,
       {{0, 203, 0x11}, {204, 211, 0x41}, {212, 239, 0x10}},
       "512 wide: the right block, its last column, then the left block"},
      {1, 250, 0, {{0, 5, 0x40}, {6, 239, 0x11}}, "512 wide: the seam at 256 enters block 1"},
      {3, 0, 300, {{0, 239, 0x12}}, "512 x 512 below 256: block 2 on the left"},
      {3, 256, 300, {{0, 239, 0x13}}, "512 x 512 below 256 right of 256: block 3"},
      {2, 0, 300, {{0, 239, 0x11}}, "256 x 512 below 256: block 1"},
      {2, 0, 200, {{0, 239, 0x10}}, "256 x 512 above 256: block 0"},
  };
  for (const Case& c : cases) {
    video::DrawTextBgLine(0x0882 | c.size << 14, c.hofs, c.vofs, Bg0Line);
    EXPECT_RUNS(Bg0Line, 0xFFFF, c.runs) << c.fault;
    EXPECT_EQ(Bg0Line[0] & 0xFFFF0000, kKeyPriority2) << c.fault;
  }
}

// A 16-colour tile 1 whose pixel (c, r) has index (c + r) & 15 (0 only at the top left),
// with bank b colour i = 0x100 | b << 4 | i.
TEST_F(TextBackground, FlipsDepthsAndTransparentIndexZero) {
  Palette(0, 0x7FFF);  // not black: index 0 must still be transparent
  for (uint32_t i = 1; i < 256; ++i) Palette(i, 0x100 | i);
  for (uint32_t r = 0; r < 8; ++r) {
    uint32_t word = 0;
    for (uint32_t c = 0; c < 8; ++c) word |= ((c + r) & 15) << (4 * c);
    Vram32(32 + 4 * r, word);              // 16 colours, tile 1
    for (uint32_t c = 0; c < 8; c += 2) {  // 256 colours, tile 1 (bytes 64-127): index c + r + 1
      Vram8Pair(64 + 8 * r + c, c + r + 1, c + r + 2);
    }
  }
  struct Case {
    uint32_t control, entry, vcount;
    uint32_t expected[8];  // colours of columns 0-7 (0 = transparent)
    const char* fault;
  } cases[] = {
      {0x0800,
       0x3001,
       0,
       {0, 0x131, 0x132, 0x133, 0x134, 0x135, 0x136, 0x137},
       "index 0 transparent"},
      {0x0800, 0x3001, 2, {0x132, 0x133, 0x134, 0x135, 0x136, 0x137, 0x138, 0x139}, "row 2"},
      {0x0800,
       0x3801,
       2,
       {0x135, 0x136, 0x137, 0x138, 0x139, 0x13A, 0x13B, 0x13C},
       "vertical flip: fine row 2 reads tile row 5"},
      {0x0800,
       0x3401,
       2,
       {0x139, 0x138, 0x137, 0x136, 0x135, 0x134, 0x133, 0x132},
       "horizontal flip reverses the row"},
      {0x0880,
       0x3001,
       2,
       {0x103, 0x104, 0x105, 0x106, 0x107, 0x108, 0x109, 0x10A},
       "256 colours: one byte a pixel, the bank ignored"},
  };
  for (const Case& c : cases) {
    for (uint32_t e = 0; e < 1024; ++e) Vram16(0x4000 + 2 * e, c.entry);
    Line(c.vcount);
    video::DrawTextBgLine(c.control, 0, 0, Bg0Line);
    for (uint32_t x = 0; x < 240; ++x) {
      const uint32_t colour = c.expected[x & 7];
      const uint32_t word = colour ? (colour | kKeyPriority0) : kTransparentPixel;
      ASSERT_EQ(Bg0Line[x], word) << c.fault << " at x " << x;
    }
  }
}

// MOSAIC = 0x0031: blocks 2 wide and 4 high from the screen's top left corner.
TEST_F(TextBackground, MosaicRepeatsTheBlocksFirstLineAndColumn) {
  SetUpBlockMaps();
  // Map row k (tiles 8 lines high) shows tile 0x20 + k; column 1 of each tile pair differs.
  for (uint32_t e = 0; e < 1024; ++e) Vram16(0x4000 + 2 * e, 0x20 + (e >> 5));
  Io(0x04C, 0x0031);
  for (uint32_t vcount : {4u, 5u, 7u}) {
    Line(vcount);
    video::DrawTextBgLine(0x08C0, 0, 4, Bg0Line);  // vofs 4: line 4 reads map line 8, row 1
    EXPECT_RUNS(Bg0Line, 0xFFFF, {{0, 239, 0x21}}) << "line " << vcount;
  }
  // Horizontal: a scroll of 1 puts tile edges on odd columns; blocks still start at even x.
  Line(0);
  video::DrawTextBgLine(0x08C0, 7, 0, Bg0Line);
  EXPECT_RUNS(Bg0Line, 0xFFFF, {{0, 239, 0x20}});
  for (uint32_t e = 0; e < 1024; ++e) Vram16(0x4000 + 2 * e, 0x20 + (e & 1));
  video::DrawTextBgLine(0x08C0, 7, 0, Bg0Line);
  for (uint32_t x = 0; x < 240; ++x) {
    ASSERT_EQ(Bg0Line[x], Bg0Line[x & ~1u]) << "odd columns repeat the even ones, x " << x;
  }
  EXPECT_EQ(Bg0Line[0] & 0xFFFF, 0x20u);  // map column 0, last pixel (x 7)
  EXPECT_EQ(Bg0Line[2] & 0xFFFF, 0x21u);  // column 1 starts at screen x 1; block 2-3 shows x 2
}

class AffineBackground : public VideoLineTest {
 protected:
  void SetUp() override {
    VideoLineTest::SetUp();
    for (uint32_t i = 1; i < 256; ++i) Palette(i, 0x4000 | i);
  }
  static void Reference(uint32_t x, uint32_t y) {
    bus::WriteMem32(0x04000028, x);
    bus::WriteMem32(0x0400002C, y);
  }
  static void Matrix(uint32_t pa, uint32_t pb, uint32_t pc, uint32_t pd) {
    Io(0x020, pa);
    Io(0x022, pb);
    Io(0x024, pc);
    Io(0x026, pd);
  }
};

// A 128 x 128 map at block 8 whose tile column k shows tile k + 1 (tile t all index t).
TEST_F(AffineBackground, WrapTransparencyNegativePointsAndBackwardWalks) {
  for (uint32_t t = 1; t <= 16; ++t) {
    for (uint32_t k = 0; k < 64; k += 2) Vram8Pair(t * 64 + k, t, t);
  }
  for (uint32_t e = 0; e < 256; e += 2) Vram8Pair(0x4000 + e, (e & 15) + 1, (e & 15) + 2);
  struct Case {
    uint32_t control, x, pa;
    std::vector<LineRun> runs;  // colour (or the transparent word) by column
    const char* fault;
  } cases[] = {
      {0x2800, 0, 0x100, {}, "wraparound repeats the 128 map every 128 pixels"},
      {0x0800, 0, 0x100, {}, "without wraparound the map ends at 128"},
      {0x0800,
       0x08000000,
       0x100,
       {{0, 239, kTransparentPixel}},
       "BG2X_H 0x0800 is negative: off the map"},
      {0x0800, 0x7F00, 0xFF00, {}, "PA negative walks right to left"},
      {0x2800, 0x0FFFF800, 0x100, {}, "wraparound takes negative points upward (-8 is 120)"},
  };
  for (const Case& c : cases) {
    Io(0x00C, c.control);
    Matrix(c.pa, 0, 0, 0x100);
    Reference(c.x, 0);
    Line(0);
    video::DrawAffineBgLine(2, Bg2Line);
    for (uint32_t x = 0; x < 240; ++x) {
      int32_t tx = (static_cast<int32_t>(c.x << 4) >> 4) +
                   static_cast<int16_t>(c.pa) * static_cast<int32_t>(x);
      tx >>= 8;
      if (c.control & 0x2000) tx &= 127;
      const uint32_t expected =
          (tx < 0 || tx >= 128) ? kTransparentPixel : (0x4000 | ((tx >> 3) + 1)) | kKeyPriority0;
      ASSERT_EQ(Bg2Line[x], expected) << c.fault << " at x " << x;
    }
    if (!c.runs.empty()) {
      EXPECT_RUNS(Bg2Line, 0xFFFFFFFF, c.runs) << c.fault;
    }
  }
}

// Mode 3 at scale 1 shows VRAM row VCOUNT; mode 4 reads the frame DISPCNT bit 4 selects and
// keeps index 0 transparent; mode 5 is 160 x 128 and transparent beyond.
TEST_F(AffineBackground, BitmapModes) {
  for (uint32_t x = 0; x < 240; ++x) Vram16(2 * (37 * 240 + x), 0x8000 | x);  // bit 15 kept
  Line(37);
  video::OnVblankStart();
  for (uint32_t i = 0; i < 37; ++i) video::OnVisibleLineEnd();  // identity: PD 1 a line
  video::DrawMode3BitmapLine(Bg2Line);
  for (uint32_t x = 0; x < 240; ++x) ASSERT_EQ(Bg2Line[x], (0x8000 | x) | kKeyPriority0) << x;

  // Mode 4: frame 1 row 0 = index x & 3 (0 transparent); frame 0 all index 9.
  for (uint32_t x = 0; x < 240; x += 2) {
    Vram8Pair(0xA000 + x, x & 3, (x + 1) & 3);
    Vram8Pair(x, 9, 9);
  }
  video::OnVblankStart();
  Line(0);
  Io(0x000, 0x0414);  // mode 4, frame 1, BG2
  video::DrawMode4BitmapLine(Bg2Line);
  for (uint32_t x = 0; x < 240; ++x) {
    ASSERT_EQ(Bg2Line[x], (x & 3) ? (0x4000 | (x & 3)) | kKeyPriority0 : kTransparentPixel) << x;
  }
  Io(0x000, 0x0404);
  video::DrawMode4BitmapLine(Bg2Line);
  EXPECT_RUNS(Bg2Line, 0xFFFFFFFF, {{0, 239, 0x4009 | kKeyPriority0}});

  // Mode 5: frame 0 row 0 = colour 0x1234.
  for (uint32_t x = 0; x < 160; ++x) Vram16(2 * x, 0x1234);
  Io(0x000, 0x0405);
  video::DrawMode5BitmapLine(Bg2Line);
  EXPECT_RUNS(Bg2Line, 0xFFFFFFFF,
              {{0, 159, 0x1234 | kKeyPriority0}, {160, 239, kTransparentPixel}});
}

// With MOSAIC bits 4-7 = 3 the lines 4-7 all start from the point of line 4.
TEST_F(AffineBackground, VerticalMosaicStartsFromTheBlocksFirstLine) {
  for (uint32_t y = 0; y < 8; ++y) {
    for (uint32_t x = 0; x < 240; ++x) Vram16(2 * (y * 240 + x), 0x100 + y);
  }
  Io(0x00C, 0x0040);  // BG2 mosaic
  Io(0x04C, 0x0030);
  video::OnVblankStart();
  for (uint32_t y = 0; y < 8; ++y) {
    Line(y);
    video::DrawMode3BitmapLine(Bg2Line);
    EXPECT_EQ(Bg2Line[10] & 0xFFFF, 0x100u + (y & ~3u)) << "line " << y;
    video::OnVisibleLineEnd();
  }
}

// The internal point is loaded at every V-blank and by register writes, and moves by PB/PD
// after every visible line, whether the line is drawn, skipped or shows the layer at all:
// a layer switched on in mid-frame starts where the frame has got to, frame after frame.
TEST_F(AffineBackground, ReferencePointsFollowTheFrameNotTheLayer) {
  PutWords(0x03000000, {0xEAFFFFFE});  // b .
  JumpArm(0x03000000);
  Matrix(0x100, 0x40, 0, 0x100);
  Reference(0x1000, 0x2000);
  Io(0x000, 0x0001);  // mode 1, BG2 off
  constexpr int32_t kLine = 1232;
  for (int frame = 0; frame < 3; ++frame) {
    cpu::RunCpu(50 * kLine);  // lines 0-49 done
    EXPECT_EQ(video::Bg2Ref.X, 0x1000 + 50 * 0x40) << "frame " << frame;
    EXPECT_EQ(video::Bg2Ref.Y, 0x2000 + 50 * 0x100) << "frame " << frame;
    Io(0x000, 0x0401);  // BG2 on from line 50
    cpu::RunCpu(178 * kLine);
    Io(0x000, 0x0001);
  }
  // A write in mid-frame takes effect from the next line; the other coordinate runs on.
  cpu::RunCpu(10 * kLine);
  bus::WriteMem32(0x0400002C, 0x500);
  EXPECT_EQ(video::Bg2Ref.Y, 0x500);
  EXPECT_EQ(video::Bg2Ref.X, 0x1000 + 10 * 0x40);
  cpu::RunCpu(kLine);
  EXPECT_EQ(video::Bg2Ref.Y, 0x600);
  // Frame skip changes nothing: the point moves on skipped lines too.
  host::FrameSkipLevel = 1;
  cpu::RunCpu(217 * kLine + 150 * kLine);
  EXPECT_EQ(video::Bg2Ref.X, 0x1000 + 150 * 0x40);
  host::FrameSkipLevel = 0;
}
