// The rotation/scaling background drawer and the three bitmap drawers (BG2 of modes 3, 4
// and 5). Each walks its source from the background's reference point, PA/PC per screen
// pixel. Called by the renderers of modes 1-5 once per enabled background and line.
#include "video/VideoInternal.h"

namespace video {

namespace {

// The registers of BG2 or BG3 that the walk reads.
struct AffineRegisters {
  uint32_t control;
  int32_t pa, pb, pc, pd;
  uint32_t xl, xh, yl, yh;
  const AffineReference& ref;
};

AffineRegisters RegistersOf(uint32_t bg) {
  if (bg == 2) {
    return {bus::RegBg2Cnt,          Signed16(bus::RegBg2Pa),
            Signed16(bus::RegBg2Pb), Signed16(bus::RegBg2Pc),
            Signed16(bus::RegBg2Pd), bus::RegBg2XL,
            bus::RegBg2XH,           bus::RegBg2YL,
            bus::RegBg2YH,           Bg2Ref};
  }
  return {bus::RegBg3Cnt,          Signed16(bus::RegBg3Pa),
          Signed16(bus::RegBg3Pb), Signed16(bus::RegBg3Pc),
          Signed16(bus::RegBg3Pd), bus::RegBg3XL,
          bus::RegBg3XH,           bus::RegBg3YL,
          bus::RegBg3YH,           Bg3Ref};
}

// Start of this line's walk: the running reference point, or with vertical mosaic the point
// of the mosaic block's first line, taken back from the running point (affine, mode 3) or
// from the registers (modes 4 and 5).
struct WalkStart {
  int32_t x, y;
};

WalkStart StartFromReference(const AffineRegisters& r) {
  WalkStart start{r.ref.X, r.ref.Y};
  if (r.control & BGCNT_MOSAIC) {
    const int32_t back = MosaicRemainder[bus::RegVcount & 0xFF][(bus::RegMosaic >> 4) & 15];
    start.x = AddWrapping(start.x, -r.pb * back);
    start.y = AddWrapping(start.y, -r.pd * back);
  }
  return start;
}

WalkStart StartFromRegisters(const AffineRegisters& r) {
  if (!(r.control & BGCNT_MOSAIC)) return {r.ref.X, r.ref.Y};
  const int32_t line = MosaicBlockStart[bus::RegVcount & 0xFF][(bus::RegMosaic >> 4) & 15];
  return {AddWrapping(ReferenceValue(r.xl, r.xh), r.pb * line),
          AddWrapping(ReferenceValue(r.yl, r.yh), r.pd * line)};
}

inline uint32_t KeyOf(uint32_t control) { return (control & BGCNT_PRIORITY) << 25 | kBgKeyBit; }
// The pixel words of the 256-colour palette at the background's priority (index 0 transparent).
inline const uint32_t* PaletteWordsOf(uint32_t control) {
  return BgPaletteWords(control & BGCNT_PRIORITY, true);
}
// The bitmap frame DISPCNT bit 4 selects (modes 4 and 5): VRAM 0 or 0xA000.
inline const uint8_t* SelectedFrame() {
  return bus::VramBuffer + ((bus::RegDispcnt & DISPCNT_FRAME_SELECT) ? 0xA000 : 0);
}

// The walk over a width x height source; Pixel(tx, ty) gives the word of a point inside it.
// Points outside are transparent. Two additions per pixel, no multiplication.
template <typename Pixel>
inline void WalkBitmap(WalkStart start, int32_t pa, int32_t pc, uint32_t width, uint32_t height,
                       uint32_t* line, Pixel pixel) {
  int32_t x = start.x, y = start.y;
  for (uint32_t i = 0; i < kScreenWidth; ++i) {
    const uint32_t tx = static_cast<uint32_t>(x >> 8), ty = static_cast<uint32_t>(y >> 8);
    line[i] = (tx < width && ty < height) ? pixel(tx, ty) : kTransparentPixel;
    x = AddWrapping(x, pa);
    y = AddWrapping(y, pc);
  }
}

}  // namespace

// Map: one byte (the tile number) per 8 x 8 tile, size / 8 bytes per row; tiles are
// 256-colour, 64 bytes each. With wraparound the point is taken modulo the map size, without
// it a point off the map is transparent.
void DrawAffineBgLine(uint32_t bg, uint32_t* line) {
  const AffineRegisters r = RegistersOf(bg);
  const uint32_t size_shift = 7 + ((r.control >> 14) & 3);  // 128, 256, 512, 1024
  const uint32_t size = 1u << size_shift;
  const uint8_t* vram = bus::VramBuffer;
  const uint32_t map_base = ((r.control >> 8) & 31) * 0x800;
  const uint32_t tile_base = ((r.control >> 2) & 3) * 0x4000;
  const uint32_t* words = PaletteWordsOf(r.control);
  auto texel = [&](uint32_t tx, uint32_t ty) {
    const uint32_t tile = vram[(map_base + (ty >> 3 << (size_shift - 3)) + (tx >> 3)) & 0x1FFFF];
    return words[vram[(tile_base + tile * 64 + (ty & 7) * 8 + (tx & 7)) & 0x1FFFF]];
  };
  const WalkStart start = StartFromReference(r);
  if (r.control & BGCNT_WRAPAROUND) {
    const uint32_t mask = size - 1;
    int32_t x = start.x, y = start.y;
    for (uint32_t i = 0; i < kScreenWidth; ++i) {
      line[i] = texel(static_cast<uint32_t>(x >> 8) & mask, static_cast<uint32_t>(y >> 8) & mask);
      x = AddWrapping(x, r.pa);
      y = AddWrapping(y, r.pc);
    }
  } else {
    WalkBitmap(start, r.pa, r.pc, size, size, line, texel);
  }
  if (r.control & BGCNT_MOSAIC) ApplyBgHorizontalMosaic(line);
}

// 240 x 160 direct colours at VRAM 0, every pixel opaque.
void DrawMode3BitmapLine(uint32_t* line) {
  const AffineRegisters r = RegistersOf(2);
  const uint32_t key = KeyOf(r.control);
  const uint8_t* vram = bus::VramBuffer;
  WalkBitmap(StartFromReference(r), r.pa, r.pc, 240, 160, line, [&](uint32_t tx, uint32_t ty) {
    return bus::Load16(vram + 2 * (ty * 240 + tx)) | key;
  });
  if (r.control & BGCNT_MOSAIC) ApplyBgHorizontalMosaic(line);
}

// 240 x 160 palette indexes in the selected frame; 0 is transparent.
void DrawMode4BitmapLine(uint32_t* line) {
  const AffineRegisters r = RegistersOf(2);
  const uint32_t* words = PaletteWordsOf(r.control);
  const uint8_t* frame = SelectedFrame();
  WalkBitmap(StartFromRegisters(r), r.pa, r.pc, 240, 160, line,
             [&](uint32_t tx, uint32_t ty) { return words[frame[ty * 240 + tx]]; });
  if (r.control & BGCNT_MOSAIC) ApplyBgHorizontalMosaic(line);
}

// 160 x 128 direct colours in the selected frame, every pixel opaque.
void DrawMode5BitmapLine(uint32_t* line) {
  const AffineRegisters r = RegistersOf(2);
  const uint32_t key = KeyOf(r.control);
  const uint8_t* frame = SelectedFrame();
  WalkBitmap(StartFromRegisters(r), r.pa, r.pc, 160, 128, line, [&](uint32_t tx, uint32_t ty) {
    return bus::Load16(frame + 2 * (ty * 160 + tx)) | key;
  });
  if (r.control & BGCNT_MOSAIC) ApplyBgHorizontalMosaic(line);
}

}  // namespace video
