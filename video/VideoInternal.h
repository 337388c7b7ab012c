// Internal to video/: the layer lines the drawers fill and the renderers compose, the affine
// reference points, the blend and mosaic tables, and the line drawers. Included by the
// video sources and the video tests only.
#pragma once

#include <cstdint>

#include "bus/GBAcore.h"
#include "bus/IoRegisters.h"
#include "video/Graphics.h"

// The hot pixel loops have AVX2 versions on x86-64 (GCC and Clang), chosen at run time by
// PixelLoopsAvx2; elsewhere only the portable loops are built.
#if defined(__x86_64__) && defined(__GNUC__)
#define QUORVEX_VIDEO_AVX2 1
#include <immintrin.h>
#else
#define QUORVEX_VIDEO_AVX2 0
#endif

namespace video {

constexpr uint32_t kScreenWidth = bus::kScreenWidth;

// --- register bits read by the drawers (named in bus/IoRegisters.h) ---
using bus::BGCNT_256_COLOURS, bus::BGCNT_MOSAIC, bus::BGCNT_PRIORITY, bus::BGCNT_WRAPAROUND;
using bus::BLDCNT_EFFECT, bus::BLDCNT_EFFECT_SHIFT;
using bus::DISPCNT_BG0, bus::DISPCNT_FRAME_SELECT, bus::DISPCNT_MODE, bus::DISPCNT_OBJ;
using bus::DISPCNT_OBJ_1D, bus::DISPCNT_OBJ_WINDOW;
using bus::WINCTRL_EFFECTS, bus::WINCTRL_OBJ;

// BLDCNT effect field values and the six enable bits of a window control byte.
constexpr uint32_t kEffectNone = 0, kEffectAlpha = 1, kEffectBrighten = 2, kEffectDarken = 3;
constexpr uint32_t kAllLayersAndEffects = 0x3F;

// Pixel word parts (see Graphics.h for the ruler).
constexpr uint32_t kKeyMask = 0xFF000000;
constexpr uint32_t kBgKeyBit = 0x01000000;  // background key 2p + 1
constexpr uint32_t kBackdropKey = 0x30000000;

// --- layer lines ---
// 240 entries each for screen x 0-239, with spare entries on either side: the text drawer
// writes whole tiles, 32 of them, from up to 7 columns left of x = 0 to 24 right of x = 239.
// Scratch of the renderers, rewritten on every line.
constexpr uint32_t kLinePad = 8;
constexpr uint32_t kLineSpareRight = 24;
extern uint32_t* const Bg0Line;
extern uint32_t* const Bg1Line;
extern uint32_t* const Bg2Line;
extern uint32_t* const Bg3Line;
extern uint32_t ObjLine[kScreenWidth];
// 1 where an opaque OBJ-window sprite pixel lies, 0x80000000 elsewhere (marks, not pixels).
extern uint32_t ObjWindowLine[kScreenWidth];

void ClearLayerLine(uint32_t* line);

// --- affine reference points ---
// The internal X and Y of BG2 and BG3 (signed 8.8 fixed point, 28 bits as loaded). Loaded
// from BGxX/BGxY at reset, at every V-blank start and on every register write; advanced
// by PB/PD after every visible line. Written only by the hooks in video/Graphics.cpp.
struct AffineReference {
  int32_t X;
  int32_t Y;
};
extern AffineReference Bg2Ref;
extern AffineReference Bg3Ref;

// The 28-bit signed reference value of a BGxX/BGxY register pair, sign-extended.
inline int32_t ReferenceValue(uint32_t low, uint32_t high) {
  const uint32_t v = ((high & 0x0FFF) << 16 | (low & 0xFFFF)) << 4;
  return static_cast<int32_t>(v) >> 4;
}
// Wrapping signed addition (the walk's arithmetic never traps, whatever the registers hold).
inline int32_t AddWrapping(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t Signed16(uint32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// --- tables (video/VideoTables.cpp, built before main) ---
// EVA from a raw BLDALPHA value, EVY from a raw BLDY value: min(v & 31, 16).
extern int32_t BlendCoefLow[65536];
// EVB from a raw BLDALPHA value: min((v >> 8) & 31, 16).
extern int32_t BlendCoefHigh[65536];
// [y][s] = y mod (s + 1) and y - y mod (s + 1), for y 0-255 (the line, masked to 8 bits).
extern int32_t MosaicRemainder[256][16];
extern int32_t MosaicBlockStart[256][16];

// --- pixel loops ---
// True when the hot pixel loops take their AVX2 versions: set before main from the
// processor's features; the tests clear it to run the portable versions against them.
extern bool PixelLoopsAvx2;

// --- drawers ---
// One text background (BGxCNT, BGxHOFS, BGxVOFS) on line RegVcount (video/TextBackground.cpp).
void DrawTextBgLine(uint32_t control, uint32_t hofs, uint32_t vofs, uint32_t* line);

// Rotation/scaling and bitmap backgrounds (video/AffineBackground.cpp): bg is 2 or 3.
void DrawAffineBgLine(uint32_t bg, uint32_t* line);
void DrawMode3BitmapLine(uint32_t* line);
void DrawMode4BitmapLine(uint32_t* line);
void DrawMode5BitmapLine(uint32_t* line);

// --- palette caches (video/PaletteCache.cpp) ---
// Tables derived from palette RAM, kept while palette RAM holds the contents they were built
// from. A renderer checks once at the start of its line (CheckPaletteForLine); a drawer
// called on its own checks on every call.
// The pixel words of the 256 BG palette indexes for a priority and a depth (4-bit tiles: the
// transparent word at every index with low nibble 0; 8-bit: at index 0 only).
const uint32_t* BgPaletteWords(uint32_t priority, bool colours256);
// The 256 OBJ palette colours as 32-bit values.
const uint32_t* ObjPaletteColours();
// The renderers' line bracket: compares palette RAM once and marks the caches current until
// EndPaletteLine.
void CheckPaletteForLine();
void EndPaletteLine();

// Each run of n entries from x = 0 repeats its first entry (n = MOSAIC bits 0-3 + 1).
void ApplyBgHorizontalMosaic(uint32_t* line);

// Sprites (video/Sprites.cpp).
void DrawObjLine(uint32_t* line);
void DrawObjWindowLine(uint32_t* line);
// Both lines, for a windowed line.
void DrawObjAndWindowLines(uint32_t* line, uint32_t* window_line);

}  // namespace video
