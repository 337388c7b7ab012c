// The scanline renderers as one template per display mode and variant: draw the layer lines,
// find per pixel the top and the second visible pixel, apply the colour effect. Included
// only by video/RendererTable.cpp, which instantiates the eighteen renderers.
#pragma once

#include <algorithm>
#include <cstdint>

#include "video/ColourEffects.h"
#include "video/VideoInternal.h"

namespace video {

enum class Variant { kWindowed, kBlended, kPlain };

// Backgrounds each mode composes, bit n = BG n. ORDER: modes 0-5.
constexpr uint32_t kModeLayers[6] = {0xF, 0x7, 0xC, 0x4, 0x4, 0x4};

// --- composition tags ---
// While composing, every layer word gets its identity and its BLDCNT target bits in the
// bits 18-23 that layer words leave zero:
//   23-21 layer (BG0-BG3 0-3, OBJ 4, backdrop 5) | 20 second target | 19 first target
// The smallest whole word is then the top pixel: the key byte decides first, and between
// backgrounds of equal key the lower layer number, as on the hardware. The target bits
// never decide, since no two layers share a number. The transparent word keeps bit 31 and
// loses to the backdrop.
constexpr uint32_t kFirstTarget = 1 << 19;
constexpr uint32_t kSecondTarget = 1 << 20;

inline uint32_t CompositionTag(uint32_t layer, uint32_t bldcnt) {
  return layer << 21 | ((bldcnt >> layer) & 1) << 19 | ((bldcnt >> (8 + layer)) & 1) << 20;
}

struct EffectCoefficients {
  uint32_t eva, evb, evy;
};

// All-ones when bit `bit` of v is set, else zero: the pixel loops select with masks so
// that they hold no branches and vectorise.
inline uint32_t BitMask(uint32_t v, uint32_t bit) {
  return static_cast<uint32_t>(static_cast<int32_t>(v << (31 - bit)) >> 31);
}
inline uint32_t Select(uint32_t mask, uint32_t a, uint32_t b) { return (a & mask) | (b & ~mask); }

// The effect step on tagged words. E is BLDCNT's effect for the line; effects_mask is
// all-ones where the window's effect bit is set.
template <uint32_t E>
inline uint32_t EffectPixel(uint32_t top, uint32_t second, uint32_t effects_mask,
                            const EffectCoefficients& k) {
  const uint32_t semi = BitMask(top, 16);
  const uint32_t first = BitMask(top, 19);
  const uint32_t second_target = BitMask(second, 20);
  uint32_t blend = semi & second_target;
  if constexpr (E == kEffectAlpha) blend = second_target & (semi | (effects_mask & first));
  uint32_t out = Select(blend, AlphaBlendColour(top, second, k.eva, k.evb), top & 0xFFFF);
  if constexpr (E == kEffectBrighten || E == kEffectDarken) {
    const uint32_t scale = ~blend & first & (semi | effects_mask);
    const uint32_t scaled =
        E == kEffectBrighten ? BrightenColour(top, k.evy) : DarkenColour(top, k.evy);
    out = Select(scale, scaled, out);
  }
  return out;
}

// Whether WIN0 or WIN1 (WINxV: Y1 in bits 8-15, Y2 in 0-7, Y2 exclusive) covers line v.
// Y1 > Y2 wraps past the bottom; Y1 = Y2 >= 232 covers every line.
inline bool WindowCoversLine(uint32_t winv, uint32_t v) {
  const uint32_t y1 = (winv >> 8) & 0xFF, y2 = winv & 0xFF;
  if (y1 <= y2) return (v >= y1 && v < y2) || (y1 == y2 && y1 >= 232);
  return v >= y1 || v < y2;
}

// The control byte of every column (bits 0-3 BG0-BG3 shown, 4 OBJ, 5 effects): WIN0 first,
// then WIN1, then the OBJ window, then outside, as the hardware ranks them.
inline void BuildWindowControl(uint32_t* control) {
  const uint32_t v = bus::RegVcount;
  const bool win0 = (EffectiveDispcnt & bus::DISPCNT_WIN0) && WindowCoversLine(bus::RegWin0V, v);
  const bool win1 = (EffectiveDispcnt & bus::DISPCNT_WIN1) && WindowCoversLine(bus::RegWin1V, v);
  const bool obj_window = (EffectiveDispcnt & DISPCNT_OBJ_WINDOW) != 0;
  const uint32_t in0 = bus::RegWinIn & 0x3F, in1 = (bus::RegWinIn >> 8) & 0x3F;
  const uint32_t outside = bus::RegWinOut & 0x3F, in_obj = (bus::RegWinOut >> 8) & 0x3F;
  for (uint32_t x = 0; x < kScreenWidth; ++x) {
    uint32_t c = outside;
    c = (obj_window && ObjWindowLine[x] != kTransparentPixel) ? in_obj : c;
    c = (win1 && bus::Win1Mask[x]) ? in1 : c;
    c = (win0 && bus::Win0Mask[x]) ? in0 : c;
    control[x] = c;
  }
}

// The composition loops are built twice, for AVX2 and for the x86-64 baseline; the loader
// picks the one the processor runs (eight pixels per step with native unsigned min/max
// and 32-bit multiplies, against four with SSE2 stand-ins).
#if defined(__x86_64__) && defined(__GNUC__)
#define QUORVEX_PIXEL_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define QUORVEX_PIXEL_LOOP
#endif

// One pass over the line: the words of the mode's layers, tagged (and hidden where the
// window control says so), sorted into top and second by whole-word minimum, then the
// effect. Layers and E are constants, so the loop holds only what this renderer needs.
template <uint32_t Layers, bool Windowed, uint32_t E>
QUORVEX_PIXEL_LOOP void ComposeLine(const uint32_t* control) {
  const uint32_t bldcnt = bus::RegBldCnt;
  const EffectCoefficients k{static_cast<uint32_t>(BlendCoefLow[bus::RegBldAlpha & 0xFFFF]),
                             static_cast<uint32_t>(BlendCoefHigh[bus::RegBldAlpha & 0xFFFF]),
                             static_cast<uint32_t>(BlendCoefLow[bus::RegBldY & 0xFFFF])};
  const uint32_t backdrop =
      bus::Load16(bus::PaletteBuffer) | kBackdropKey | CompositionTag(kLayerBackdrop, bldcnt);
  const uint32_t tag0 = CompositionTag(0, bldcnt), tag1 = CompositionTag(1, bldcnt);
  const uint32_t tag2 = CompositionTag(2, bldcnt), tag3 = CompositionTag(3, bldcnt);
  const uint32_t tag_obj = CompositionTag(kLayerObj, bldcnt);
  const uint32_t* bg0 = Bg0Line;
  const uint32_t* bg1 = Bg1Line;
  const uint32_t* bg2 = Bg2Line;
  const uint32_t* bg3 = Bg3Line;
  const uint32_t* obj = ObjLine;
  uint32_t* out = OutputLine;
  for (uint32_t x = 0; x < kScreenWidth; ++x) {
    const uint32_t c = Windowed ? control[x] : kAllLayersAndEffects;
    uint32_t top = backdrop, second = backdrop;
    auto take = [&](uint32_t word, uint32_t bit) {
      // A hidden layer's word gets bit 31: it then loses to the backdrop like a transparent one.
      if (Windowed) word |= (~c << (31 - bit)) & kTransparentPixel;
      second = std::min(second, std::max(top, word));
      top = std::min(top, word);
    };
    if constexpr (Layers & 1) take(bg0[x] | tag0, 0);
    if constexpr (Layers & 2) take(bg1[x] | tag1, 1);
    if constexpr (Layers & 4) take(bg2[x] | tag2, 2);
    if constexpr (Layers & 8) take(bg3[x] | tag3, 3);
    take(obj[x] | tag_obj, 4);
    out[x] = EffectPixel<E>(top, second, BitMask(c, 5), k);
  }
}

template <uint32_t Layers, bool Windowed>
void ComposeWithEffect(const uint32_t* control) {
  switch ((bus::RegBldCnt >> BLDCNT_EFFECT_SHIFT) & 3) {
    case kEffectNone: return ComposeLine<Layers, Windowed, kEffectNone>(control);
    case kEffectAlpha: return ComposeLine<Layers, Windowed, kEffectAlpha>(control);
    case kEffectBrighten: return ComposeLine<Layers, Windowed, kEffectBrighten>(control);
    default: return ComposeLine<Layers, Windowed, kEffectDarken>(control);
  }
}

// The backgrounds of the mode: each enabled one drawn, the others cleared.
template <uint32_t Mode>
void DrawBackgrounds() {
  const uint32_t enabled = EffectiveDispcnt;
  auto draw = [&](uint32_t n, uint32_t* line, auto drawer) {
    if (enabled & (DISPCNT_BG0 << n)) {
      drawer(line);
    } else {
      ClearLayerLine(line);
    }
  };
  auto text = [](uint32_t control, uint32_t hofs, uint32_t vofs) {
    return [=](uint32_t* line) { DrawTextBgLine(control, hofs, vofs, line); };
  };
  if constexpr (Mode <= 1) {
    draw(0, Bg0Line, text(bus::RegBg0Cnt, bus::RegBg0Hofs, bus::RegBg0Vofs));
    draw(1, Bg1Line, text(bus::RegBg1Cnt, bus::RegBg1Hofs, bus::RegBg1Vofs));
  }
  if constexpr (Mode == 0) {
    draw(2, Bg2Line, text(bus::RegBg2Cnt, bus::RegBg2Hofs, bus::RegBg2Vofs));
    draw(3, Bg3Line, text(bus::RegBg3Cnt, bus::RegBg3Hofs, bus::RegBg3Vofs));
  } else if constexpr (Mode == 1) {
    draw(2, Bg2Line, [](uint32_t* line) { DrawAffineBgLine(2, line); });
  } else if constexpr (Mode == 2) {
    draw(2, Bg2Line, [](uint32_t* line) { DrawAffineBgLine(2, line); });
    draw(3, Bg3Line, [](uint32_t* line) { DrawAffineBgLine(3, line); });
  } else if constexpr (Mode == 3) {
    draw(2, Bg2Line, DrawMode3BitmapLine);
  } else if constexpr (Mode == 4) {
    draw(2, Bg2Line, DrawMode4BitmapLine);
  } else {
    draw(2, Bg2Line, DrawMode5BitmapLine);
  }
}

// The renderer of one mode and variant. The plain variant runs only while BLDCNT selects
// no effect (any BLDCNT write reselects), so it meets only the semi-transparent sprite.
template <uint32_t Mode, Variant V>
void RenderLine() {
  if (bus::RegDispcnt & bus::DISPCNT_FORCED_BLANK) {
    std::fill_n(OutputLine, kScreenWidth, 0x7FFFu);
    return;
  }
  DrawBackgrounds<Mode>();
  DrawObjLine(ObjLine);
  constexpr uint32_t kLayers = kModeLayers[Mode];
  if constexpr (V == Variant::kWindowed) {
    alignas(64) uint32_t control[kScreenWidth];
    DrawObjWindowLine(ObjWindowLine);
    BuildWindowControl(control);
    ComposeWithEffect<kLayers, true>(control);
  } else if constexpr (V == Variant::kBlended) {
    ComposeWithEffect<kLayers, false>(nullptr);
  } else {
    ComposeLine<kLayers, false, kEffectNone>(nullptr);
  }
}

}  // namespace video
