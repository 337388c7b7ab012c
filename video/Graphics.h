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

// Written by the DISPCNT and BLDCNT writes and the resets; read by SelectLineRenderer.
extern uint32_t EffectiveDispcnt;  // last DISPCNT & LayerMask
extern uint32_t LayerMask;         // 0xFF00, set by the timing reset
extern uint8_t WindowsOn;          // DISPCNT bit 13 or 14 set
extern uint8_t BlendOn;            // BLDCNT bits 6-7 non-zero
extern uint32_t Bg2RefDirty;       // bit 0 X, bit 1 Y reference written since the last reload
extern uint32_t Bg3RefDirty;

void RenderMode0LinePlain();
void SelectLineRenderer();
// DISPSTAT bit 2 from VCOUNT == LYC, raising IF bit 2 when enabled.
void UpdateVCountMatch();

}  // namespace video
