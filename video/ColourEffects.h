// The colour special effects: alpha blending, brightness increase and decrease, and the
// blend of semi-transparent sprites. Inline, for the renderers' pixel loops
// (video/LineRenderers.h); the pixel-word forms below serve as the reference.
#pragma once

#include <cstdint>

#include "video/VideoInternal.h"

namespace video {

// Channel arithmetic on all three channels at once: a BGR555 colour is spread so that red
// sits at bits 0-4, blue at 10-14 and green at 21-25, each with room above it. Products by
// a coefficient up to 16 and sums of two channels then never reach the next channel, and
// the bits shifted below a channel by >> 4 are masked off, so each channel truncates on its
// own as the hardware does.
constexpr uint32_t kSpreadMask = 0x03E07C1F;
constexpr uint32_t kSpreadCarry = 0x04008020;  // the bit above each spread channel

// Only bits 0-15 of the argument count (pixel words carry their key above them).
inline uint32_t Spread(uint32_t colour) { return ((colour & 0xFFFF) | colour << 16) & kSpreadMask; }
inline uint32_t Unspread(uint32_t spread) { return (spread & 0xFFFF) | (spread >> 16 & 0x3E0); }
inline uint32_t ScaleSpread(uint32_t spread, uint32_t coef) {
  return (spread * coef >> 4) & kSpreadMask;
}

// c = min(31, (a * eva >> 4) + (b * evb >> 4)) per channel; bit 15 of the result is clear.
inline uint32_t AlphaBlendColour(uint32_t a, uint32_t b, uint32_t eva, uint32_t evb) {
  uint32_t sum = ScaleSpread(Spread(a), eva) + ScaleSpread(Spread(b), evb);
  const uint32_t carry = sum & kSpreadCarry;
  sum |= carry - (carry >> 5);  // a channel that passed 31 becomes 31
  return Unspread(sum & kSpreadMask);
}
// c + ((31 - c) * evy >> 4) per channel.
inline uint32_t BrightenColour(uint32_t c, uint32_t evy) {
  const uint32_t s = Spread(c);
  return Unspread(s + ScaleSpread(kSpreadMask - s, evy));
}
// c - (c * evy >> 4) per channel.
inline uint32_t DarkenColour(uint32_t c, uint32_t evy) {
  const uint32_t s = Spread(c);
  return Unspread(s - ScaleSpread(s, evy));
}

// --- pixel-word forms: the result keeps bits 16-31 of the first word, bit 15 clear ---
inline uint32_t DarkenPixel(uint32_t pixel, uint32_t evy) {
  return (pixel & 0xFFFF0000) | DarkenColour(pixel, evy);
}
inline uint32_t BrightenPixel(uint32_t pixel, uint32_t evy) {
  return (pixel & 0xFFFF0000) | BrightenColour(pixel, evy);
}
inline uint32_t AlphaBlendPixel(uint32_t top, uint32_t second, uint32_t eva, uint32_t evb) {
  if (top & kTransparentPixel) return top;
  return (top & 0xFFFF0000) | AlphaBlendColour(top, second, eva, evb);
}

// Layer identities in BLDCNT bit order. ORDER: BG0, BG1, BG2, BG3, OBJ, backdrop.
constexpr uint32_t kLayerObj = 4;
constexpr uint32_t kLayerBackdrop = 5;

// The output pixel for the top and second pixels with their layers. A semi-transparent
// sprite on top is blended with a second target (or brightened/darkened as a first target)
// even where the window switches effects off.
inline uint32_t ApplyColourEffect(uint32_t top, uint32_t top_layer, uint32_t second,
                                  uint32_t second_layer, bool effects) {
  const uint32_t bldcnt = bus::RegBldCnt;
  const uint32_t effect = (bldcnt >> BLDCNT_EFFECT_SHIFT) & 3;
  const uint32_t eva = BlendCoefLow[bus::RegBldAlpha & 0xFFFF];
  const uint32_t evb = BlendCoefHigh[bus::RegBldAlpha & 0xFFFF];
  const uint32_t evy = BlendCoefLow[bus::RegBldY & 0xFFFF];
  const bool first_target = (bldcnt >> top_layer) & 1;
  const bool second_target = (bldcnt >> (8 + second_layer)) & 1;
  if (top_layer == kLayerObj && (top & kObjSemiTransparent)) {
    if (second_target) return AlphaBlendPixel(top, second, eva, evb);
    if (effect == kEffectBrighten && first_target) return BrightenPixel(top, evy);
    if (effect == kEffectDarken && first_target) return DarkenPixel(top, evy);
    return top;
  }
  if (!effects || !first_target) return top;
  if (effect == kEffectAlpha) return second_target ? AlphaBlendPixel(top, second, eva, evb) : top;
  if (effect == kEffectBrighten) return BrightenPixel(top, evy);
  if (effect == kEffectDarken) return DarkenPixel(top, evy);
  return top;
}

}  // namespace video
