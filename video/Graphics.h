// Picture processing, as the rest of the machine sees it: the output line and the renderer
// pointer the line events call, renderer selection (DISPCNT and BLDCNT writes), the affine
// reference-point hooks (BGxX/BGxY writes, line events), the video reset and the V-counter
// match. Everything runs on the emulation thread.
#pragma once

#include <cstdint>

#include "bus/GBAcore.h"

namespace video {

// PixelWord, the entry of every layer line:
//   31-24 sort key (smaller in front): sprite 2p, background 2p + 1, backdrop 0x30
//   23-18 zero | 17 OBJ mode bit 11 (mode 3) | 16 OBJ mode bit 10 (semi-transparent, mode 3)
//   15-0 colour as stored (BGR555, bit 15 carried)
// 0x80000000 is the transparent word.
constexpr uint32_t kTransparentPixel = 0x80000000;

// The composed line the renderer leaves for the line conversion: colour in bits 0-15.
extern uint32_t OutputLine[bus::kScreenWidth];

// Renderer of the current display mode and variant; called once per drawn visible line.
// Written by SelectLineRenderer and ResetVideo only.
using LineRendererFn = void (*)();
extern LineRendererFn LineRenderer;

// Derived by SelectLineRenderer from the DISPCNT and BLDCNT shadows (and by ResetVideo).
extern uint32_t EffectiveDispcnt;  // RegDispcnt & LayerMask: bits 8-15 the layer and window enables
extern uint32_t LayerMask;         // 0xFF00, set by ResetVideo
extern uint8_t WindowsOn;          // WIN0 or WIN1 enabled
extern uint8_t BlendOn;            // a colour special effect is selected in BLDCNT

// The power-on state of the picture unit: renderer, derived flags, reference points.
// Called by the machine reset after the I/O shadows are set.
void ResetVideo();
// Recomputes the derived flags and picks the renderer of the mode and variant. Called after
// every DISPCNT and BLDCNT write; modes 6 and 7 keep the renderer they had.
void SelectLineRenderer();

// A write to BGxX (xy_bit 1) or BGxY (xy_bit 2) of background bg (2 or 3): the internal
// reference point takes the register's value, used from the next drawn line on.
void OnAffineReferenceWrite(uint32_t bg, uint32_t xy_bit);
// After every visible line (0-159), drawn or skipped: the reference points advance by PB/PD.
void OnVisibleLineEnd();
// At the V-blank start: the reference points are reloaded from the registers.
void OnVblankStart();

// DISPSTAT bit 2 from VCOUNT == LYC, raising IF bit 2 when enabled.
void UpdateVCountMatch();

// --- the eighteen renderers (video/RendererTable.cpp), chosen through LineRenderer ---
void RenderMode0LineWindowed();
void RenderMode0LineBlended();
void RenderMode0LinePlain();
void RenderMode1LineWindowed();
void RenderMode1LineBlended();
void RenderMode1LinePlain();
void RenderMode2LineWindowed();
void RenderMode2LineBlended();
void RenderMode2LinePlain();
void RenderMode3LineWindowed();
void RenderMode3LineBlended();
void RenderMode3LinePlain();
void RenderMode4LineWindowed();
void RenderMode4LineBlended();
void RenderMode4LinePlain();
void RenderMode5LineWindowed();
void RenderMode5LineBlended();
void RenderMode5LinePlain();

}  // namespace video
