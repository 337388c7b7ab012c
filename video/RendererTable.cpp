// The eighteen scanline renderers, instantiated from video/LineRenderers.h, and the
// selection of one by display mode and variant after every DISPCNT and BLDCNT write.
#include "bus/IoRegisters.h"
#include "video/Graphics.h"
#include "video/LineRenderers.h"

namespace video {

void RenderMode0LineWindowed() { RenderLine<0, Variant::kWindowed>(); }
void RenderMode0LineBlended() { RenderLine<0, Variant::kBlended>(); }
void RenderMode0LinePlain() { RenderLine<0, Variant::kPlain>(); }
void RenderMode1LineWindowed() { RenderLine<1, Variant::kWindowed>(); }
void RenderMode1LineBlended() { RenderLine<1, Variant::kBlended>(); }
void RenderMode1LinePlain() { RenderLine<1, Variant::kPlain>(); }
void RenderMode2LineWindowed() { RenderLine<2, Variant::kWindowed>(); }
void RenderMode2LineBlended() { RenderLine<2, Variant::kBlended>(); }
void RenderMode2LinePlain() { RenderLine<2, Variant::kPlain>(); }
void RenderMode3LineWindowed() { RenderLine<3, Variant::kWindowed>(); }
void RenderMode3LineBlended() { RenderLine<3, Variant::kBlended>(); }
void RenderMode3LinePlain() { RenderLine<3, Variant::kPlain>(); }
void RenderMode4LineWindowed() { RenderLine<4, Variant::kWindowed>(); }
void RenderMode4LineBlended() { RenderLine<4, Variant::kBlended>(); }
void RenderMode4LinePlain() { RenderLine<4, Variant::kPlain>(); }
void RenderMode5LineWindowed() { RenderLine<5, Variant::kWindowed>(); }
void RenderMode5LineBlended() { RenderLine<5, Variant::kBlended>(); }
void RenderMode5LinePlain() { RenderLine<5, Variant::kPlain>(); }

namespace {

// ORDER: modes 0-5; windowed, blended, plain.
constexpr LineRendererFn kRenderers[6][3] = {
    {RenderMode0LineWindowed, RenderMode0LineBlended, RenderMode0LinePlain},
    {RenderMode1LineWindowed, RenderMode1LineBlended, RenderMode1LinePlain},
    {RenderMode2LineWindowed, RenderMode2LineBlended, RenderMode2LinePlain},
    {RenderMode3LineWindowed, RenderMode3LineBlended, RenderMode3LinePlain},
    {RenderMode4LineWindowed, RenderMode4LineBlended, RenderMode4LinePlain},
    {RenderMode5LineWindowed, RenderMode5LineBlended, RenderMode5LinePlain},
};
static_assert(sizeof kRenderers / sizeof kRenderers[0][0] == 18);

}  // namespace

// The choice is made per register write so that the line path is one indirect call with no
// tests of window or effect state.
void SelectLineRenderer() {
  EffectiveDispcnt = bus::RegDispcnt & LayerMask;
  WindowsOn = (EffectiveDispcnt & (bus::DISPCNT_WIN0 | bus::DISPCNT_WIN1)) != 0;
  BlendOn = (bus::RegBldCnt & BLDCNT_EFFECT) != 0;
  const uint32_t mode = bus::RegDispcnt & DISPCNT_MODE;
  if (mode >= 6) return;  // modes 6 and 7 keep the renderer they had
  const uint32_t variant = (WindowsOn || (EffectiveDispcnt & DISPCNT_OBJ_WINDOW)) ? 0
                           : BlendOn                                              ? 1
                                                                                  : 2;
  LineRenderer = kRenderers[mode][variant];
}

}  // namespace video
