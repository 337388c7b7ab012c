// Renderer selection and the V-counter match. Called from the I/O writes (DISPCNT, BLDCNT)
// and the line events on the emulation thread.
#include "video/Graphics.h"

#include "bus/GBAcore.h"
#include "bus/IoRegisters.h"

namespace video {

uint32_t OutputLine[kLineWidth];
LineRendererFn LineRenderer = RenderMode0LinePlain;
uint32_t EffectiveDispcnt;
uint32_t LayerMask = 0xFF00;
uint8_t WindowsOn;
uint8_t BlendOn;
uint32_t Bg2RefDirty;
uint32_t Bg3RefDirty;

// Backdrop only: colour 0 of the background palette across the line.
void RenderMode0LinePlain() {
  const uint32_t backdrop = bus::Load16(bus::PaletteBuffer);
  for (uint32_t& pixel : OutputLine) pixel = backdrop;
}

void SelectLineRenderer() {
  EffectiveDispcnt = bus::RegDispcnt & LayerMask;
  WindowsOn = (EffectiveDispcnt & (bus::DISPCNT_WIN0 | bus::DISPCNT_WIN1)) != 0;
  BlendOn = (bus::RegBldCnt & bus::BLDCNT_EFFECT) != 0;
  const uint32_t mode = bus::RegDispcnt & 7;
  if (mode >= 6) return;  // modes 6 and 7 keep the renderer they had
  LineRenderer = RenderMode0LinePlain;
}

void OnAffineReferenceWrite(uint32_t bg, uint32_t xy_bit) {
  (bg == 2 ? Bg2RefDirty : Bg3RefDirty) |= xy_bit;
}

void ResetVideo() {
  LineRenderer = RenderMode0LinePlain;
  BlendOn = WindowsOn = 0;
  LayerMask = 0xFF00;
  EffectiveDispcnt = bus::RegDispcnt & LayerMask;
}

void UpdateVCountMatch() {
  if (bus::RegVcount == (bus::RegDispstat >> 8)) {
    bus::SetShadow(bus::RegDispstat, bus::IO_DISPSTAT,
                   bus::RegDispstat | bus::DISPSTAT_VCOUNT_MATCH);
    if (bus::RegDispstat & bus::DISPSTAT_VCOUNT_IRQ) bus::RaiseIrq(bus::IRQ_VCOUNT);
  } else {
    bus::SetShadow(bus::RegDispstat, bus::IO_DISPSTAT,
                   bus::RegDispstat & ~bus::DISPSTAT_VCOUNT_MATCH);
  }
}

}  // namespace video
