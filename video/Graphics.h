// Picture processing state shared with the rest of the machine: the line buffers, the
// renderer pointer chosen by display mode, and the V-counter match. The line renderers
// themselves come with the picture unit; until then every mode draws the backdrop.
#pragma once

#include <cstdint>

namespace video {

constexpr uint32_t kLineWidth = 240;
constexpr uint32_t kTransparentPixel = 0x80000000;

// The composed line the renderer leaves for the line conversion (low 16 bits BGR555).
extern uint32_t OutputLine[kLineWidth];

// Renderer of the current display mode and variant; called once per visible line.
using LineRendererFn = void (*)();
extern LineRendererFn LineRenderer;  // written by SelectLineRenderer and the resets

// Derived by SelectLineRenderer from the DISPCNT and BLDCNT shadows; set by ResetVideo.
extern uint32_t EffectiveDispcnt;  // last DISPCNT & LayerMask
extern uint32_t LayerMask;         // 0xFF00, set by the timing reset
extern uint8_t WindowsOn;          // DISPCNT bit 13 or 14 set
extern uint8_t BlendOn;            // BLDCNT bits 6-7 non-zero
// Written by OnAffineReferenceWrite.
extern uint32_t Bg2RefDirty;  // bit 0 X, bit 1 Y reference written since the last reload
extern uint32_t Bg3RefDirty;

void RenderMode0LinePlain();
// Called by the DISPCNT and BLDCNT writes after storing the shadow: derives the layer flags
// and chooses the renderer.
void SelectLineRenderer();
// The BG2X/BG2Y/BG3X/BG3Y writes: bg 2 or 3, xy_bit 1 for X, 2 for Y.
void OnAffineReferenceWrite(uint32_t bg, uint32_t xy_bit);
// Video's part of the timing reset and the power-on reset.
void ResetVideo();
// DISPSTAT bit 2 from VCOUNT == LYC, raising IF bit 2 when enabled.
void UpdateVCountMatch();

}  // namespace video
