// The colour special effects: alpha blending, brightness increase and decrease, and the
// blend of semi-transparent sprites, on the tagged words of the composition. Inline, for
// the renderers' pixel loops (video/LineRenderers.h).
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

// Layer identities in BLDCNT bit order. ORDER: BG0, BG1, BG2, BG3, OBJ, backdrop.
constexpr uint32_t kLayerObj = 4;
constexpr uint32_t kLayerBackdrop = 5;

// --- composition tags ---
// While composing, every layer word gets its identity and its BLDCNT target bits in the
// bits 18-23 that layer words leave zero:
//   23-21 layer (BG0-BG3 0-3, OBJ 4, backdrop 5) | 20 second target | 19 first target
// The smallest whole word is then the top pixel: the key byte decides first, and between
// backgrounds of equal key the lower layer number, as on the hardware. The target bits
// never decide, since no two layers share a number. The transparent word keeps bit 31 and
// loses to the backdrop.
constexpr uint32_t kFirstTargetBit = 19;
constexpr uint32_t kSecondTargetBit = 20;
constexpr uint32_t kLayerShift = 21;
// The semi-transparent sprite's mark in its layer word (OBJ mode bit 10, Graphics.h).
constexpr uint32_t kObjSemiTransparentBit = 16;
// The window control's effect enable.
constexpr uint32_t kWindowEffectsBit = 5;
static_assert(WINCTRL_EFFECTS == 1u << kWindowEffectsBit);

inline uint32_t CompositionTag(uint32_t layer, uint32_t bldcnt) {
  return layer << kLayerShift | ((bldcnt >> layer) & 1) << kFirstTargetBit |
         ((bldcnt >> (8 + layer)) & 1) << kSecondTargetBit;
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
  const uint32_t semi = BitMask(top, kObjSemiTransparentBit);
  const uint32_t first = BitMask(top, kFirstTargetBit);
  const uint32_t second_target = BitMask(second, kSecondTargetBit);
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

}  // namespace video
