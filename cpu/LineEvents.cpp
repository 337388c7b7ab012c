// Video line timing: the line events the scheduler runs when LineCountdown reaches 0 (end
// of drawing with the line render and conversion, H-blank, end of H-blank with VCOUNT, and
// the V-blank start with keys, frame skip, presentation and the save file).
#include "bus/Cartridge.h"
#include "bus/GBAcore.h"
#include "bus/IoRegisters.h"
#include "cpu/ARM.h"
#include "cpu/Scheduler.h"
#include "host/Machine.h"
#include "video/DisplayTables.h"
#include "video/Graphics.h"

namespace cpu {

uint32_t FrameSkipCounter;
uint8_t FastForward;

namespace {

void SetDispstat(uint32_t value) { bus::SetShadow(bus::RegDispstat, bus::IO_DISPSTAT, value); }

void SetVcount(uint32_t value) { bus::SetShadow(bus::RegVcount, bus::IO_VCOUNT, value); }

// With skip = host::FrameSkipLevel (+ 8 while fast-forwarding), one frame in skip + 1 is drawn and
// presented. Both inputs change only at V-blank, so the decision holds for a whole frame.
uint32_t FrameSkipTarget() { return host::FrameSkipLevel + (FastForward ? 8 : 0); }
bool FrameIsSkipped() { return FrameSkipTarget() > FrameSkipCounter; }

// OutputLine into frame-buffer row `row`: two table reads and one store per pixel pair,
// 16 pixels per step.
void ConvertOutputLine(uint32_t row) {
  uint8_t* out = reinterpret_cast<uint8_t*>(bus::FrameBuffer + row * bus::kScreenWidth);
  const uint32_t* in = video::OutputLine;
  for (uint32_t x = 0; x < bus::kScreenWidth; x += 16) {
#pragma GCC unroll 8
    for (uint32_t k = 0; k < 16; k += 2) {
      bus::Store32(out + 2 * (x + k), video::ColourTableLow[in[x + k] & 0xFFFF] |
                                          video::ColourTableHigh[in[x + k + 1] & 0xFFFF]);
    }
  }
}

// Inside the end of H-blank of line 159, VCOUNT being 160 already.
void StartVblank() {
  video::OnVblankStart();
  const uint32_t skip = FrameSkipTarget();  // as it stood for the frame just drawn
  const uint32_t keys = host::AdaptFrameSkipAndReadKeys();
  FastForward = (keys & host::KEY_FAST_FORWARD) ? 1 : 0;
  // The key word's bits 0-9 are KEYINPUT's keys; the extra host keys stay out of it.
  const uint32_t pressed = keys & bus::KEYINPUT_KEYS;
  bus::SetShadow(bus::RegKeyInput, bus::IO_KEYINPUT, pressed ^ bus::KEYINPUT_KEYS);  // 1 = released

  const uint32_t keycnt = bus::IoImage16(bus::IO_KEYCNT);
  if (keycnt & bus::KEYCNT_IRQ) {
    const uint32_t selected = keycnt & bus::KEYCNT_KEYS;
    // AND mode: every selected key held, whatever else is; OR mode: any of them.
    const bool raise =
        (keycnt & bus::KEYCNT_AND) ? (pressed & selected) == selected : (pressed & selected) != 0;
    if (raise) bus::RaiseIrq(bus::IRQ_KEYPAD);
  }

  SetDispstat((bus::RegDispstat | bus::DISPSTAT_VBLANK) & ~bus::DISPSTAT_HBLANK);
  if (bus::RegDispstat & bus::DISPSTAT_VBLANK_IRQ) bus::RaiseIrq(bus::IRQ_VBLANK);
  bus::RunDmaChannels(bus::DMA_TIMING_VBLANK, 0xF);

  if (skip > FrameSkipCounter) {
    ++FrameSkipCounter;
  } else {
    host::PresentFrame();
    FrameSkipCounter = 0;
  }
  if (bus::BackupDirty.exchange(0)) bus::SaveBackupForRom();
}

}  // namespace

void RunLineEvent() {
  const uint32_t dispstat = bus::RegDispstat;
  if (!(dispstat & bus::DISPSTAT_VBLANK)) {
    if (!(dispstat & bus::DISPSTAT_HBLANK)) {
      // Visible line, end of drawing. VCOUNT is below 160 here unless a register reset left
      // V-blank clear on a later line; such a line is neither drawn nor stored.
      const uint32_t line = bus::RegVcount;
      if (line < kVblankLine) {
        if (!FrameIsSkipped()) {
          video::LineRenderer();
          ConvertOutputLine(line);
        }
        video::OnVisibleLineEnd();  // before H-blank DMA, which may rewrite BGxX/BGxY
      }
      SetDispstat(bus::RegDispstat | bus::DISPSTAT_HBLANK);
      LineCountdown += kHblankCycles;
      bus::RunDmaChannels(bus::DMA_TIMING_HBLANK, 0xF);
      if (bus::RegDispstat & bus::DISPSTAT_HBLANK_IRQ) bus::RaiseIrq(bus::IRQ_HBLANK);
    } else {
      // Visible line, end of H-blank.
      uint32_t line = bus::RegVcount + 1;
      if (line >= kLinesPerFrame) line = 0;  // only after a register reset mid-frame
      SetVcount(line);
      LineCountdown += kDrawCycles;
      SetDispstat(bus::RegDispstat & ~bus::DISPSTAT_HBLANK);
      if (line == kVblankLine) StartVblank();
      video::UpdateVCountMatch();
    }
  } else if (!(dispstat & bus::DISPSTAT_HBLANK)) {
    // V-blank line, end of drawing: no render and no H-blank DMA.
    SetDispstat(dispstat | bus::DISPSTAT_HBLANK);
    LineCountdown += kHblankCycles;
    if (bus::RegDispstat & bus::DISPSTAT_HBLANK_IRQ) bus::RaiseIrq(bus::IRQ_HBLANK);
  } else {
    // V-blank line, end of H-blank. After line 227 the counter wraps to 0 and V-blank ends;
    // the match is tested for the line the counter shows (it never shows 228).
    LineCountdown += kDrawCycles;
    uint32_t line = bus::RegVcount + 1;
    uint32_t status = dispstat & ~bus::DISPSTAT_HBLANK;
    if (line >= kLinesPerFrame) {
      line = 0;
      status &= ~(bus::DISPSTAT_VBLANK | bus::DISPSTAT_HBLANK);
    }
    SetVcount(line);
    SetDispstat(status);
    video::UpdateVCountMatch();
  }
}

}  // namespace cpu
