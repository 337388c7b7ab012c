// The scanline renderers: selection by mode and variant, forced blank, the top and second
// pixel by sort key, the windows (ranges, wrap, precedence), the colour effects with their
// coefficient limits and the semi-transparent sprite; and a randomized run of every drawer
// and renderer over random registers and memory, which must stay inside the host buffers and
// come out the same from the AVX2 and the portable pixel loops.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "VideoHarness.h"
#include "video/ColourEffects.h"

using video::OutputLine;

namespace {

constexpr uint32_t kColourMask = 0xFFFF;

}  // namespace

class Renderers : public VideoLineTest {
 protected:
  void SetUp() override {
    VideoLineTest::SetUp();
    HideAllSprites();
  }
  // BG n (0-3) as a text background of priority p showing one colour everywhere: map block
  // 24 + n full of tile n + 1 (16 colours, index 1 in bank n + 1), colour `colour`.
  static void SolidTextBg(uint32_t n, uint32_t priority, uint32_t colour) {
    for (uint32_t k = 0; k < 32; k += 4) Vram32(32 * (n + 1) + k, 0x11111111);
    for (uint32_t e = 0; e < 1024; ++e) Vram16((24 + n) * 0x800 + 2 * e, (n + 1) << 12 | (n + 1));
    Palette((n + 1) * 16 + 1, colour);
    Io(0x008 + 2 * n, (24 + n) << 8 | priority);
  }
  // An 8 x 8 sprite at column x of priority p, colour `colour` (OBJ bank 1 + n), mode bits.
  static void SolidSprite(uint32_t n, uint32_t x, uint32_t priority, uint32_t colour,
                          uint32_t mode = 0) {
    for (uint32_t k = 0; k < 32; k += 4) bus::WriteMem32(0x06010000 + 32 * (n + 1) + k, 0x11111111);
    ObjPalette((n + 1) * 16 + 1, colour);
    Oam(n, mode << 10, x, (n + 1) << 12 | priority << 10 | (n + 1));
  }
};

TEST_F(Renderers, SelectionByModeAndVariant) {
  struct Case {
    uint32_t dispcnt, bldcnt;
    video::LineRendererFn expected;
    const char* fault;
  } cases[] = {
      {0x2000, 0x00C0, video::RenderMode0LineWindowed, "WIN0 wins over any effect"},
      {0x8000, 0x0040, video::RenderMode0LineWindowed, "the OBJ window alone is windowed"},
      {0x0000, 0x0040, video::RenderMode0LineBlended, "alpha"},
      {0x0000, 0x0080, video::RenderMode0LineBlended, "brighten"},
      {0x0000, 0x00C0, video::RenderMode0LineBlended, "darken"},
      {0x0000, 0x3F3F, video::RenderMode0LinePlain, "targets without an effect"},
      {0x4001, 0x0000, video::RenderMode1LineWindowed, "WIN1"},
      {0x0002, 0x0040, video::RenderMode2LineBlended, ""},
      {0x0003, 0x0000, video::RenderMode3LinePlain, ""},
      {0x0004, 0x0080, video::RenderMode4LineBlended, ""},
      {0x2005, 0x0000, video::RenderMode5LineWindowed, ""},
      {0x0006, 0x0000, video::RenderMode5LineWindowed, "mode 6 keeps the renderer it had"},
      {0x0087, 0x0040, video::RenderMode5LineWindowed, "mode 7 too, forced blank or not"},
      {0x0083, 0x0000, video::RenderMode3LinePlain, "forced blank still selects"},
  };
  for (const Case& c : cases) {
    Io(0x050, c.bldcnt);
    Io(0x000, c.dispcnt);
    EXPECT_EQ(video::LineRenderer, c.expected) << std::hex << c.dispcnt << " " << c.fault;
  }
}

TEST_F(Renderers, ForcedBlankIsWhite) {
  SolidTextBg(0, 0, 0x001F);
  for (uint32_t mode = 0; mode < 6; ++mode) {
    for (uint32_t dispcnt : {0x0180u, 0x2180u}) {
      Io(0x050, 0);
      Io(0x000, dispcnt | mode);
      Render(5);
      EXPECT_RUNS(OutputLine, kColourMask, {{0, 239, 0x7FFF}}) << mode;
    }
  }
}

// Alpha with BG0 and OBJ as first targets and BG1 as the only second target, EVA = EVB = 8:
// a blend shows that the second pixel was BG1.
TEST_F(Renderers, TopAndSecondPixelBySortKey) {
  Palette(0, 0x0000);
  SolidTextBg(0, 2, 0x0010);
  SolidTextBg(1, 1, 0x0200);
  SolidSprite(0, 0, 1, 0x4000);
  Io(0x052, 0x0808);
  Io(0x050, 0x0251);  // first BG0 + OBJ, second BG1, alpha
  Io(0x000, 0x1340);  // mode 0, BG0, BG1, OBJ
  Render(0);
  EXPECT_RUNS(OutputLine, kColourMask, {{0, 7, 0x2100}, {8, 239, 0x0200}})
      << "the sprite (priority 1) over BG1 (priority 1) over BG0: OBJ + BG1 blended";
  // BG1 at priority 0 goes in front of the sprite (priority 1): BG1 on top, not a first
  // target, so unblended.
  Io(0x00A, (24 + 1) << 8 | 0);
  Render(0);
  EXPECT_RUNS(OutputLine, kColourMask, {{0, 239, 0x0200}}) << "sprite behind a priority-0 BG";
  Io(0x00A, (24 + 1) << 8 | 1);
  // Equal priorities: BG0 in front of BG1, and BG1 as the second.
  SolidTextBg(0, 1, 0x0010);
  Io(0x050, 0x0241);
  Io(0x000, 0x0300);
  Render(0);
  EXPECT_RUNS(OutputLine, kColourMask, {{0, 239, 0x0108}});
  // Mode 2 composes BG2 and BG3 only, whatever BG0 and BG1 hold.
  Io(0x000, 0x0302);
  Render(0);
  EXPECT_RUNS(OutputLine, kColourMask, {{0, 239, 0x0000}});
}

TEST_F(Renderers, WindowRangesAndPrecedence) {
  SolidTextBg(0, 0, 0x001F);
  Palette(0, 0x7C00);
  Io(0x048, 0x0000);  // inside WIN0 and WIN1: nothing but the backdrop
  Io(0x04A, 0x0001);  // outside: BG0
  struct Case {
    uint32_t win0h, win0v;
    uint32_t line;
    std::vector<LineRun> runs;
    const char* fault;
  } cases[] = {
      {0x1020,
       0xE8E8,
       100,
       {{0, 15, 0x001F}, {16, 31, 0x7C00}, {32, 239, 0x001F}},
       "Y1 = Y2 = 232 covers every line"},
      {0x1020, 0x1414, 20, {{0, 239, 0x001F}}, "Y1 = Y2 = 20 covers none"},
      {0x1020,
       0x140A,
       9,
       {{0, 15, 0x001F}, {16, 31, 0x7C00}, {32, 239, 0x001F}},
       "Y1 > Y2 wraps: line 9"},
      {0x1020, 0x140A, 10, {{0, 239, 0x001F}}, "line 10 is outside"},
      {0x1020, 0x140A, 20, {{0, 15, 0x001F}, {16, 31, 0x7C00}, {32, 239, 0x001F}}, "line 20"},
      {0xF010, 0x00A0, 0, {{0, 15, 0x7C00}, {16, 239, 0x001F}}, "X1 240 > X2 16: columns 0-15"},
      {0x2020, 0x00A0, 0, {{0, 239, 0x001F}}, "X1 = X2: empty"},
  };
  for (const Case& c : cases) {
    Io(0x040, c.win0h);
    Io(0x044, c.win0v);
    Io(0x000, 0x2100);  // mode 0, BG0, WIN0
    Render(c.line);
    EXPECT_RUNS(OutputLine, kColourMask, c.runs) << c.fault;
  }

  // WIN0 over WIN1 over the OBJ window over outside.
  SolidTextBg(1, 1, 0x03E0);
  for (uint32_t k = 0; k < 128; k += 4) bus::WriteMem32(0x06010020 + k, 0x11111111);
  Oam(0, 0x4800, 0x4000 | 0, 1);  // OBJ window, 32 x 8 (horizontal size 1) at x 0, tiles 1-4
  Io(0x040, 0x0010);              // WIN0 columns 0-15
  Io(0x044, 0x00A0);
  Io(0x042, 0x0818);  // WIN1 columns 8-23
  Io(0x046, 0x00A0);
  Io(0x048, 0x0201);  // WIN0: BG0; WIN1: BG1
  Io(0x04A, 0x0000);  // OBJ window: nothing; outside: nothing
  Io(0x000, 0xE340);  // mode 0, BG0, BG1, WIN0, WIN1, OBJ window
  Render(0);
  EXPECT_RUNS(OutputLine, kColourMask, {{0, 15, 0x001F}, {16, 23, 0x03E0}, {24, 239, 0x7C00}});
  Io(0x04A, 0x0200);  // the OBJ window shows BG1, outside nothing
  Render(0);
  EXPECT_RUNS(OutputLine, kColourMask, {{0, 15, 0x001F}, {16, 31, 0x03E0}, {32, 239, 0x7C00}});
}

// A window region that hides sprites: the opaque sprite behind BG0 is not the second pixel.
TEST_F(Renderers, HiddenSpriteIsNeverTheSecondPixel) {
  Palette(0, 0x0000);
  SolidTextBg(0, 0, 0x0010);
  SolidSprite(0, 0, 1, 0x7C00);
  Io(0x052, 0x0808);
  Io(0x050, 0x3041);  // first BG0; second OBJ + backdrop
  Io(0x040, 0x00F0);
  Io(0x044, 0x00A0);
  Io(0x048, 0x0021);  // WIN0: BG0 + effects, no OBJ
  Io(0x000, 0x3140);
  Render(0);
  EXPECT_RUNS(OutputLine, kColourMask, {{0, 239, 0x0008}}) << "BG0 blended with the backdrop";
}

TEST_F(Renderers, ColourEffects) {
  struct Case {
    uint32_t bldcnt, bldalpha, bldy, top, backdrop;
    uint32_t expected;
    const char* fault;
  } cases[] = {
      {0x2041, 0x1F1F, 0, 0x7FFF, 0x7FFF, 0x7FFF, "EVA = EVB = 16: white with white"},
      {0x2041, 0x1F1F, 0, 0x0010, 0x0010, 0x001F, "the sum is limited to 31"},
      {0x2041, 0x0010, 0, 0x8123, 0x7FFF, 0x0123, "EVA 16, EVB 0: the top, bit 15 clear"},
      {0x2041, 0x0A06, 0, 0x0011, 0x001F, (0x11 * 6 >> 4) + (0x1F * 10 >> 4), "both truncate"},
      {0x0081, 0, 16, 0x0000, 0, 0x7FFF, "brighten with EVY 16"},
      {0x0081, 0, 0x1F, 0x0000, 0, 0x7FFF, "BLDY 0x1F acts as 16"},
      {0x0081, 0, 8, 0x0000, 0, 0x3DEF, "EVY 8 brightens 0 to 15"},
      {0x00C1, 0, 8, 0x7FFF, 0, 0x4210, "EVY 8 darkens 31 to 16"},
      {0x00C1, 0, 16, 0x7FFF, 0, 0x0000, "darken with EVY 16"},
      {0x0080, 0, 16, 0x1234, 0, 0x1234, "BG0 not a first target"},
      {0x0240, 0x1010, 0, 0x0010, 0x001F, 0x0010, "alpha needs the top as first target"},
  };
  SolidTextBg(0, 0, 0);
  for (const Case& c : cases) {
    Palette(17, c.top);
    Palette(0, c.backdrop);
    Io(0x052, c.bldalpha);
    Io(0x054, c.bldy);
    Io(0x050, c.bldcnt);
    Io(0x000, 0x0100);
    Render(0);
    EXPECT_RUNS(OutputLine, kColourMask, {{0, 239, c.expected}}) << c.fault;
  }
  // All layers transparent, the backdrop first and second target: blended with itself.
  Palette(0, 0x001F);
  Io(0x052, 0x0808);
  Io(0x050, 0x2060);
  Io(0x000, 0x0000);
  Render(0);
  EXPECT_RUNS(OutputLine, kColourMask, {{0, 239, 0x001E}});
}

// A semi-transparent sprite over a second target blends in every variant, also where the
// window turns effects off; it brightens only as a first target over a non-target.
TEST_F(Renderers, SemiTransparentSprites) {
  Palette(0, 0);
  SolidTextBg(2, 1, 0x0010);
  SolidSprite(0, 0, 0, 0x0200, 1);
  Io(0x052, 0x0808);
  Io(0x040, 0x00F0);
  Io(0x044, 0x00A0);
  Io(0x048, 0x0014);  // WIN0: BG2, OBJ, effects off
  struct Case {
    uint32_t dispcnt, bldcnt;
    uint32_t expected;
    const char* fault;
  } cases[] = {
      {0x1400, 0x0400, 0x0108, "plain: blended with BG2"},
      {0x1400, 0x04C0, 0x0108, "blended variant, darken selected: still the blend"},
      {0x3400, 0x0400, 0x0108, "windowed with effects off"},
      {0x1400, 0x0080, 0x0200, "brighten, OBJ not a first target: unchanged"},
      {0x1400, 0x0090, 0x7FFF, "brighten as a first target (EVY 16)"},
      {0x1400, 0x0050, 0x0200, "alpha over a non-target: unchanged"},
  };
  Io(0x054, 16);
  for (const Case& c : cases) {
    Io(0x050, c.bldcnt);
    Io(0x000, c.dispcnt);
    Render(0);
    EXPECT_EQ(OutputLine[0] & kColourMask, c.expected) << c.fault;
  }
  SolidSprite(0, 0, 0, 0x0200, 0);  // a normal sprite, first target clear: never blended
  Io(0x050, 0x0440);
  Io(0x000, 0x1400);
  Render(0);
  EXPECT_EQ(OutputLine[0] & kColourMask, 0x0200u);
}

TEST(ColourEffects, ChannelArithmetic) {
  EXPECT_EQ(video::AlphaBlendColour(0x7C1F, 0x03E0, 8, 8), 0x3DEFu);
  EXPECT_EQ(video::AlphaBlendColour(0x7FFF, 0x7FFF, 16, 16), 0x7FFFu) << "saturates at 31";
  EXPECT_EQ(video::AlphaBlendColour(0x8123, 0x7FFF, 16, 0), 0x0123u) << "bit 15 dropped";
  EXPECT_EQ(video::BrightenColour(0x0000, 8), 0x3DEFu);
  EXPECT_EQ(video::DarkenColour(0xFFFF, 8), 0x4210u);
}

// The effect step on tagged words, by layer identity (BG0-BG3 0-3, OBJ 4, backdrop 5), with
// EVA = EVB = 8 and EVY = 16.
TEST(ColourEffects, EffectStepByLayer) {
  struct Case {
    uint32_t bldcnt, top, top_layer, second, second_layer;
    bool effects;
    uint32_t expected;
    const char* fault;
  } cases[] = {
      {0x0442, 0x0010, 1, 0x0200, 2, true, 0x0108, "BG1 over BG2 blends with bit 10"},
      {0x0242, 0x0010, 1, 0x0200, 2, true, 0x0010, "bit 9 (BG1 second) does not count"},
      {0x0442, 0x0010, 1, 0x0200, 2, false, 0x0010, "effects off in the window"},
      {0x0400, 0x10010, 4, 0x0200, 2, false, 0x0108, "semi-transparent: blends regardless"},
      {0x0090, 0x10000, 4, 0x0200, 2, true, 0x7FFF, "semi-transparent, OBJ first: brightened"},
      {0x0080, 0x10000, 4, 0x0200, 2, true, 0x0000, "semi-transparent, OBJ not first: as is"},
      {0x00C1, 0x7FFF, 0, 0, 5, true, 0x0000, "darken a first target"},
      {0x0050, 0x0010, 4, 0x0200, 2, true, 0x0010, "a normal sprite over a non-target"},
  };
  const video::EffectCoefficients k{8, 8, 16};
  for (const Case& c : cases) {
    const uint32_t top = c.top | video::CompositionTag(c.top_layer, c.bldcnt);
    const uint32_t second = c.second | video::CompositionTag(c.second_layer, c.bldcnt);
    const uint32_t effects = c.effects ? ~0u : 0u;
    uint32_t out = 0;
    switch ((c.bldcnt >> 6) & 3) {
      case video::kEffectNone:
        out = video::EffectPixel<video::kEffectNone>(top, second, effects, k);
        break;
      case video::kEffectAlpha:
        out = video::EffectPixel<video::kEffectAlpha>(top, second, effects, k);
        break;
      case video::kEffectBrighten:
        out = video::EffectPixel<video::kEffectBrighten>(top, second, effects, k);
        break;
      default: out = video::EffectPixel<video::kEffectDarken>(top, second, effects, k); break;
    }
    EXPECT_EQ(out, c.expected) << c.fault;
  }
}

// Random registers, VRAM, OAM and palette, every renderer and drawer on random lines: under
// the sanitizers any read past a host buffer fails the run. Sprites with the mosaic bit and
// mosaic size 1 must come out exactly as without it (two different drawing paths).
TEST_F(Renderers, RandomStateStaysInsideTheBuffers) {
  std::mt19937 random(15);
  auto fill = [&](uint8_t* buffer, uint32_t size) {
    for (uint32_t i = 0; i < size; i += 4) {
      const uint32_t v = random();
      std::memcpy(buffer + i, &v, 4);
    }
  };
  const video::LineRendererFn renderers[] = {
      video::RenderMode0LineWindowed, video::RenderMode0LineBlended, video::RenderMode0LinePlain,
      video::RenderMode1LineWindowed, video::RenderMode1LineBlended, video::RenderMode1LinePlain,
      video::RenderMode2LineWindowed, video::RenderMode2LineBlended, video::RenderMode2LinePlain,
      video::RenderMode3LineWindowed, video::RenderMode3LineBlended, video::RenderMode3LinePlain,
      video::RenderMode4LineWindowed, video::RenderMode4LineBlended, video::RenderMode4LinePlain,
      video::RenderMode5LineWindowed, video::RenderMode5LineBlended, video::RenderMode5LinePlain,
  };
  uint32_t with_mosaic[240], without[240];
  for (int round = 0; round < 60; ++round) {
    fill(bus::VramBuffer, bus::kVramSize);
    fill(bus::OamBuffer, bus::kOamSize);
    fill(bus::PaletteBuffer, bus::kPaletteSize);
    for (uint32_t offset = 0; offset <= 0x054; offset += 2) {
      if (offset != 0x004 && offset != 0x006) Io(offset, random() & 0xFFFF);
    }
    Io(0x000, random() & 0xFF7F);  // any mode and layers, but drawn (no forced blank)
    if (round & 2) {               // windows that only switch effects: every layer shown everywhere
      Io(0x048, random() | 0x1F1F);
      Io(0x04A, random() | 0x1F1F);
    }
    if (round & 1) video::OnVblankStart();
    for (const video::LineRendererFn render : renderers) {
      Line(random() % 228);
      render();
      // The portable pixel loops must give what the AVX2 ones gave.
      uint32_t fast[240];
      std::memcpy(fast, OutputLine, sizeof fast);
      const bool avx2 = video::PixelLoopsAvx2;
      video::PixelLoopsAvx2 = false;
      render();
      video::PixelLoopsAvx2 = avx2;
      ASSERT_EQ(std::memcmp(fast, OutputLine, sizeof fast), 0) << "round " << round;
      video::OnVisibleLineEnd();
    }
    for (uint32_t bg = 0; bg < 4; ++bg) {
      video::DrawTextBgLine(random() & 0xFFFF, random() & 0x1FF, random() & 0x1FF, video::Bg0Line);
    }
    video::DrawAffineBgLine(3, video::Bg3Line);

    Io(0x04C, random() & 0x00FF);  // OBJ mosaic size 1
    Io(0x000, (random() & 0x7FFF) | 0x1000);
    for (uint32_t line = 0; line < 228; line += 7) {
      for (uint32_t n = 0; n < 128; ++n) bus::OamBuffer[8 * n + 1] |= 0x10;
      Line(line);
      video::DrawObjLine(with_mosaic);
      for (uint32_t n = 0; n < 128; ++n) bus::OamBuffer[8 * n + 1] &= ~0x10;
      video::DrawObjLine(without);
      ASSERT_EQ(std::memcmp(with_mosaic, without, sizeof without), 0)
          << "round " << round << " line " << line << ": mosaic of size 1 changed the sprites";
    }
  }
}
