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

// Window control bits of the five layers (BG0-BG3, OBJ).
constexpr uint32_t kAllLayers = 0x1F;

// Backgrounds each mode composes, bit n = BG n. ORDER: modes 0-5.
constexpr uint32_t kModeLayers[6] = {0xF, 0x7, 0xC, 0x4, 0x4, 0x4};

// Whether WIN0 or WIN1 (WINxV: Y1 in bits 8-15, Y2 in 0-7, Y2 exclusive) covers line v.
// Y1 > Y2 wraps past the bottom; Y1 = Y2 >= 232 covers every line.
inline bool WindowCoversLine(uint32_t winv, uint32_t v) {
  const uint32_t y1 = (winv >> 8) & 0xFF, y2 = winv & 0xFF;
  if (y1 <= y2) return (v >= y1 && v < y2) || (y1 == y2 && y1 >= 232);
  return v >= y1 || v < y2;
}

// One pass over the line: the words of the mode's layers, tagged (and hidden where the
// window control says so), sorted into top and second by whole-word minimum, then the
// effect. Layers and E are constants, so the loop holds only what this renderer needs.
template <uint32_t Layers, bool Windowed, uint32_t E>
void ComposeLine(const uint32_t* control) {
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
    out[x] = EffectPixel<E>(top, second, BitMask(c, kWindowEffectsBit), k);
  }
}

#if QUORVEX_VIDEO_AVX2
// --- the same pass with AVX2, eight pixels per step ---
// Unsigned minimum and maximum and the 32-bit multiplies exist as single instructions here;
// left to the compiler, the whole-word minima of the loop above become compare-and-blend
// chains. Every step mirrors a line of ComposeLine and EffectPixel; the randomized renderer
// test compares the two.
#define QUORVEX_AVX2 __attribute__((target("avx2"))) inline
QUORVEX_AVX2 __m256i Broadcast(uint32_t v) { return _mm256_set1_epi32(static_cast<int>(v)); }
QUORVEX_AVX2 __m256i BitMask8(__m256i v, int bit) {
  return _mm256_srai_epi32(_mm256_sll_epi32(v, _mm_cvtsi32_si128(31 - bit)), 31);
}
QUORVEX_AVX2 __m256i Spread8(__m256i c) {
  const __m256i low = _mm256_and_si256(c, Broadcast(0xFFFF));
  return _mm256_and_si256(_mm256_or_si256(low, _mm256_slli_epi32(c, 16)), Broadcast(kSpreadMask));
}
QUORVEX_AVX2 __m256i Unspread8(__m256i s) {
  return _mm256_or_si256(_mm256_and_si256(s, Broadcast(0xFFFF)),
                         _mm256_and_si256(_mm256_srli_epi32(s, 16), Broadcast(0x3E0)));
}
QUORVEX_AVX2 __m256i ScaleSpread8(__m256i s, __m256i coef) {
  return _mm256_and_si256(_mm256_srli_epi32(_mm256_mullo_epi32(s, coef), 4),
                          Broadcast(kSpreadMask));
}
QUORVEX_AVX2 __m256i AlphaBlend8(__m256i a, __m256i b, __m256i eva, __m256i evb) {
  __m256i sum = _mm256_add_epi32(ScaleSpread8(Spread8(a), eva), ScaleSpread8(Spread8(b), evb));
  const __m256i carry = _mm256_and_si256(sum, Broadcast(kSpreadCarry));
  sum = _mm256_or_si256(sum, _mm256_sub_epi32(carry, _mm256_srli_epi32(carry, 5)));
  return Unspread8(_mm256_and_si256(sum, Broadcast(kSpreadMask)));
}
QUORVEX_AVX2 __m256i Brighten8(__m256i c, __m256i evy) {
  const __m256i s = Spread8(c);
  return Unspread8(
      _mm256_add_epi32(s, ScaleSpread8(_mm256_sub_epi32(Broadcast(kSpreadMask), s), evy)));
}
QUORVEX_AVX2 __m256i Darken8(__m256i c, __m256i evy) {
  const __m256i s = Spread8(c);
  return Unspread8(_mm256_sub_epi32(s, ScaleSpread8(s, evy)));
}
QUORVEX_AVX2 __m256i Load8(const uint32_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
// Sorts one tagged layer word (bit 31 set where hidden) into top and second.
QUORVEX_AVX2 void Take8(__m256i word, __m256i& top, __m256i& second) {
  second = _mm256_min_epu32(second, _mm256_max_epu32(top, word));
  top = _mm256_min_epu32(top, word);
}
// The word of layer n at x, tagged, with bit 31 where the window hides the layer.
template <bool Windowed>
QUORVEX_AVX2 __m256i LayerWord8(const uint32_t* line, __m256i tag, __m256i hidden, int n) {
  const __m256i word = _mm256_or_si256(Load8(line), tag);
  if (!Windowed) return word;
  const __m256i bit = _mm256_sll_epi32(hidden, _mm_cvtsi32_si128(31 - n));
  return _mm256_or_si256(word, _mm256_and_si256(bit, Broadcast(kTransparentPixel)));
}
// Eight window-mask bytes as 32-bit lanes.
QUORVEX_AVX2 __m256i MaskBytes8(const uint8_t* p) {
  return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}
#undef QUORVEX_AVX2

// BuildWindowControl's loop, eight columns a step.
__attribute__((target("avx2"))) inline uint32_t BuildWindowControlAvx2(uint32_t* control, bool win0,
                                                                       bool win1, bool obj_window,
                                                                       uint32_t in0, uint32_t in1,
                                                                       uint32_t outside,
                                                                       uint32_t in_obj) {
  const __m256i on0 = Broadcast(win0 ? 0xFFFFFFFF : 0), on1 = Broadcast(win1 ? 0xFFFFFFFF : 0);
  const __m256i on_obj = Broadcast(obj_window ? 0xFFFFFFFF : 0);
  const __m256i zero = _mm256_setzero_si256();
  __m256i everywhere = Broadcast(kAllLayersAndEffects);
  for (uint32_t x = 0; x < kScreenWidth; x += 8) {
    const __m256i in_w0 =
        _mm256_andnot_si256(_mm256_cmpeq_epi32(MaskBytes8(bus::Win0Mask + x), zero), on0);
    const __m256i in_w1 =
        _mm256_andnot_si256(_mm256_cmpeq_epi32(MaskBytes8(bus::Win1Mask + x), zero), on1);
    const __m256i in_wobj = _mm256_andnot_si256(
        _mm256_cmpeq_epi32(Load8(ObjWindowLine + x), Broadcast(kTransparentPixel)), on_obj);
    __m256i c = Broadcast(outside);
    c = _mm256_blendv_epi8(c, Broadcast(in_obj), in_wobj);
    c = _mm256_blendv_epi8(c, Broadcast(in1), in_w1);
    c = _mm256_blendv_epi8(c, Broadcast(in0), in_w0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(control + x), c);
    everywhere = _mm256_and_si256(everywhere, c);
  }
  alignas(32) uint32_t lanes[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), everywhere);
  return lanes[0] & lanes[1] & lanes[2] & lanes[3] & lanes[4] & lanes[5] & lanes[6] & lanes[7];
}

// Hide: whether the window control may hide a layer somewhere on this line; when every
// column shows every layer, only the effect bit is taken from it.
template <uint32_t Layers, bool Windowed, uint32_t E, bool Hide = Windowed>
__attribute__((target("avx2"))) void ComposeLineAvx2(const uint32_t* control) {
  const uint32_t bldcnt = bus::RegBldCnt;
  const __m256i eva = Broadcast(static_cast<uint32_t>(BlendCoefLow[bus::RegBldAlpha & 0xFFFF]));
  const __m256i evb = Broadcast(static_cast<uint32_t>(BlendCoefHigh[bus::RegBldAlpha & 0xFFFF]));
  const __m256i evy = Broadcast(static_cast<uint32_t>(BlendCoefLow[bus::RegBldY & 0xFFFF]));
  const __m256i backdrop = Broadcast(bus::Load16(bus::PaletteBuffer) | kBackdropKey |
                                     CompositionTag(kLayerBackdrop, bldcnt));
  const uint32_t* lines[5] = {Bg0Line, Bg1Line, Bg2Line, Bg3Line, ObjLine};
  __m256i tags[5];
  for (uint32_t n = 0; n < 5; ++n) tags[n] = Broadcast(CompositionTag(n, bldcnt));
  for (uint32_t x = 0; x < kScreenWidth; x += 8) {
    const __m256i c = Windowed ? Load8(control + x) : Broadcast(kAllLayersAndEffects);
    const __m256i hidden = _mm256_xor_si256(c, Broadcast(0xFFFFFFFF));
    __m256i top = backdrop, second = backdrop;
    for (int n = 0; n < 4; ++n) {
      if (Layers & (1u << n)) {
        Take8(LayerWord8<Hide>(lines[n] + x, tags[n], hidden, n), top, second);
      }
    }
    Take8(LayerWord8<Hide>(lines[kLayerObj] + x, tags[kLayerObj], hidden, kLayerObj), top, second);
    const __m256i semi = BitMask8(top, kObjSemiTransparentBit);
    const __m256i first = BitMask8(top, kFirstTargetBit);
    const __m256i second_target = BitMask8(second, kSecondTargetBit);
    const __m256i effects = BitMask8(c, kWindowEffectsBit);
    __m256i blend = _mm256_and_si256(semi, second_target);
    if constexpr (E == kEffectAlpha) {
      blend =
          _mm256_and_si256(second_target, _mm256_or_si256(semi, _mm256_and_si256(effects, first)));
    }
    const __m256i colour = _mm256_and_si256(top, Broadcast(0xFFFF));
    // Runs of pixels without a blend (outside a window's effects, no semi-transparent
    // sprite) are long, so this test predicts well and saves the blend arithmetic there.
    __m256i out = colour;
    if (!_mm256_testz_si256(blend, blend)) {
      out = _mm256_blendv_epi8(colour, AlphaBlend8(top, second, eva, evb), blend);
    }
    if constexpr (E == kEffectBrighten || E == kEffectDarken) {
      const __m256i scale =
          _mm256_andnot_si256(blend, _mm256_and_si256(first, _mm256_or_si256(semi, effects)));
      const __m256i scaled = E == kEffectBrighten ? Brighten8(top, evy) : Darken8(top, evy);
      out = _mm256_blendv_epi8(out, scaled, scale);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(OutputLine + x), out);
  }
}
#endif

// The loop for the line: AVX2 where the processor has it (PixelLoopsAvx2), else the
// portable one.
template <uint32_t Layers, bool Windowed, uint32_t E>
inline void ComposeLineBest(const uint32_t* control, bool all_layers_shown) {
#if QUORVEX_VIDEO_AVX2
  if (PixelLoopsAvx2) {
    if (Windowed && all_layers_shown) return ComposeLineAvx2<Layers, Windowed, E, false>(control);
    return ComposeLineAvx2<Layers, Windowed, E>(control);
  }
#else
  (void)all_layers_shown;
#endif
  ComposeLine<Layers, Windowed, E>(control);
}

// The control byte of every column (bits 0-3 BG0-BG3 shown, 4 OBJ, 5 effects): WIN0 first,
// then WIN1, then the OBJ window, then outside, as the hardware ranks them.
// Returns the control bits set in every column (the layers no column hides).
inline uint32_t BuildWindowControl(uint32_t* control) {
  const uint32_t v = bus::RegVcount;
  const bool win0 = (EffectiveDispcnt & bus::DISPCNT_WIN0) && WindowCoversLine(bus::RegWin0V, v);
  const bool win1 = (EffectiveDispcnt & bus::DISPCNT_WIN1) && WindowCoversLine(bus::RegWin1V, v);
  const bool obj_window = (EffectiveDispcnt & DISPCNT_OBJ_WINDOW) != 0;
  const uint32_t in0 = bus::RegWinIn & 0x3F, in1 = (bus::RegWinIn >> 8) & 0x3F;
  const uint32_t outside = bus::RegWinOut & 0x3F, in_obj = (bus::RegWinOut >> 8) & 0x3F;
#if QUORVEX_VIDEO_AVX2
  if (PixelLoopsAvx2) {
    return BuildWindowControlAvx2(control, win0, win1, obj_window, in0, in1, outside, in_obj);
  }
#endif
  uint32_t everywhere = kAllLayersAndEffects;
  for (uint32_t x = 0; x < kScreenWidth; ++x) {
    uint32_t c = outside;
    c = (obj_window && ObjWindowLine[x] != kTransparentPixel) ? in_obj : c;
    c = (win1 && bus::Win1Mask[x]) ? in1 : c;
    c = (win0 && bus::Win0Mask[x]) ? in0 : c;
    control[x] = c;
    everywhere &= c;
  }
  return everywhere;
}

template <uint32_t Layers, bool Windowed>
void ComposeWithEffect(const uint32_t* control, bool all_layers_shown) {
  switch ((bus::RegBldCnt >> BLDCNT_EFFECT_SHIFT) & 3) {
    case kEffectNone:
      return ComposeLineBest<Layers, Windowed, kEffectNone>(control, all_layers_shown);
    case kEffectAlpha:
      return ComposeLineBest<Layers, Windowed, kEffectAlpha>(control, all_layers_shown);
    case kEffectBrighten:
      return ComposeLineBest<Layers, Windowed, kEffectBrighten>(control, all_layers_shown);
    default: return ComposeLineBest<Layers, Windowed, kEffectDarken>(control, all_layers_shown);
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
  CheckPaletteForLine();
  DrawBackgrounds<Mode>();
  constexpr uint32_t kLayers = kModeLayers[Mode];
  if constexpr (V == Variant::kWindowed) {
    DrawObjAndWindowLines(ObjLine, ObjWindowLine);  // one look at OAM for both
    alignas(64) uint32_t control[kScreenWidth];
    const uint32_t shown_everywhere = BuildWindowControl(control);
    ComposeWithEffect<kLayers, true>(control, (shown_everywhere & kAllLayers) == kAllLayers);
  } else if constexpr (V == Variant::kBlended) {
    DrawObjLine(ObjLine);
    ComposeWithEffect<kLayers, false>(nullptr, true);
  } else {
    DrawObjLine(ObjLine);
    ComposeLineBest<kLayers, false, kEffectNone>(nullptr, true);
  }
  EndPaletteLine();
}

}  // namespace video
