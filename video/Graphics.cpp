// The picture unit's machine state: the line buffers, the derived DISPCNT/BLDCNT flags, the
// affine reference points with their hooks, the video reset and the V-counter match.
// Called from the I/O writes, the machine reset and the line events (emulation thread).
#include "video/Graphics.h"

#include <algorithm>

#include "bus/IoRegisters.h"
#include "video/VideoInternal.h"

namespace video {

uint32_t OutputLine[kScreenWidth];
LineRendererFn LineRenderer = RenderMode0LinePlain;
uint32_t EffectiveDispcnt;
uint32_t LayerMask = 0xFF00;
uint8_t WindowsOn;
uint8_t BlendOn;

namespace {
alignas(64) uint32_t BgLineStorage[4][kLinePad + kScreenWidth + kLineSpareRight];
}  // namespace

uint32_t* const Bg0Line = BgLineStorage[0] + kLinePad;
uint32_t* const Bg1Line = BgLineStorage[1] + kLinePad;
uint32_t* const Bg2Line = BgLineStorage[2] + kLinePad;
uint32_t* const Bg3Line = BgLineStorage[3] + kLinePad;
alignas(64) uint32_t ObjLine[kScreenWidth];
alignas(64) uint32_t ObjWindowLine[kScreenWidth];

#if QUORVEX_VIDEO_AVX2
bool PixelLoopsAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
#else
bool PixelLoopsAvx2 = false;
#endif

AffineReference Bg2Ref;
AffineReference Bg3Ref;

#if QUORVEX_VIDEO_AVX2
// Three times a line at least (sprites, OBJ window, a disabled background): 30 stores.
__attribute__((target("avx2"))) static void ClearLayerLineAvx2(uint32_t* line) {
  const __m256i transparent = _mm256_set1_epi32(static_cast<int>(kTransparentPixel));
  for (uint32_t x = 0; x < kScreenWidth; x += 8) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(line + x), transparent);
  }
}
#endif

void ClearLayerLine(uint32_t* line) {
#if QUORVEX_VIDEO_AVX2
  if (PixelLoopsAvx2) return ClearLayerLineAvx2(line);
#endif
  std::fill_n(line, kScreenWidth, kTransparentPixel);
}

namespace {

void ReloadReference(uint32_t bg, uint32_t xy_bits) {
  AffineReference& ref = bg == 2 ? Bg2Ref : Bg3Ref;
  if (xy_bits & 1) {
    ref.X = bg == 2 ? ReferenceValue(bus::RegBg2XL, bus::RegBg2XH)
                    : ReferenceValue(bus::RegBg3XL, bus::RegBg3XH);
  }
  if (xy_bits & 2) {
    ref.Y = bg == 2 ? ReferenceValue(bus::RegBg2YL, bus::RegBg2YH)
                    : ReferenceValue(bus::RegBg3YL, bus::RegBg3YH);
  }
}

}  // namespace

void OnAffineReferenceWrite(uint32_t bg, uint32_t xy_bit) { ReloadReference(bg, xy_bit); }

// The hardware steps its internal reference points once per line whether or not the layer
// is shown, so a layer switched on mid-frame starts where the frame's walk has got to.
void OnVisibleLineEnd() {
  Bg2Ref.X = AddWrapping(Bg2Ref.X, Signed16(bus::RegBg2Pb));
  Bg2Ref.Y = AddWrapping(Bg2Ref.Y, Signed16(bus::RegBg2Pd));
  Bg3Ref.X = AddWrapping(Bg3Ref.X, Signed16(bus::RegBg3Pb));
  Bg3Ref.Y = AddWrapping(Bg3Ref.Y, Signed16(bus::RegBg3Pd));
}

void OnVblankStart() {
  ReloadReference(2, 3);
  ReloadReference(3, 3);
}

void ResetVideo() {
  LayerMask = 0xFF00;
  LineRenderer = RenderMode0LinePlain;
  BlendOn = WindowsOn = 0;
  EffectiveDispcnt = bus::RegDispcnt & LayerMask;
  OnVblankStart();
}

void UpdateVCountMatch() {
  if (bus::RegVcount == (bus::RegDispstat >> bus::DISPSTAT_VCOUNT_SHIFT)) {
    bus::SetShadow(bus::RegDispstat, bus::IO_DISPSTAT,
                   bus::RegDispstat | bus::DISPSTAT_VCOUNT_MATCH);
    if (bus::RegDispstat & bus::DISPSTAT_VCOUNT_IRQ) bus::RaiseIrq(bus::IRQ_VCOUNT);
  } else {
    bus::SetShadow(bus::RegDispstat, bus::IO_DISPSTAT,
                   bus::RegDispstat & ~bus::DISPSTAT_VCOUNT_MATCH);
  }
}

}  // namespace video
