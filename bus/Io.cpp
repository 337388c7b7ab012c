// The I/O register file: the decoded shadows and the halfword write dispatch. Every CPU,
// DMA and BIOS-service write to 0x04000000-0x040003FF arrives at WriteIo16, which keeps each
// shadow and its IoImage copy in step and runs the register's side effects (renderer choice,
// window masks, DMA start, timer set-up, sound, the interrupt cut).
#include <array>

#include "bus/GBAcore.h"
#include "bus/IoRegisters.h"
#include "cpu/ARM.h"
#include "sound/Audio.h"
#include "video/Graphics.h"

namespace bus {

uint8_t IoReadableMap[kIoSize];

uint32_t RegDispcnt, RegDispstat, RegVcount;
uint32_t RegBg0Cnt, RegBg1Cnt, RegBg2Cnt, RegBg3Cnt;
uint32_t RegBg0Hofs, RegBg0Vofs, RegBg1Hofs, RegBg1Vofs;
uint32_t RegBg2Hofs, RegBg2Vofs, RegBg3Hofs, RegBg3Vofs;
uint32_t RegBg2Pa, RegBg2Pb, RegBg2Pc, RegBg2Pd, RegBg2XL, RegBg2XH, RegBg2YL, RegBg2YH;
uint32_t RegBg3Pa, RegBg3Pb, RegBg3Pc, RegBg3Pd, RegBg3XL, RegBg3XH, RegBg3YL, RegBg3YH;
uint32_t RegWin0H, RegWin1H, RegWin0V, RegWin1V, RegWinIn, RegWinOut;
uint32_t RegMosaic, RegBldCnt, RegBldAlpha, RegBldY;
uint32_t RegKeyInput, RegIe, RegIf, RegIme;
uint32_t RegDmaSadL[4], RegDmaSadH[4], RegDmaDadL[4], RegDmaDadH[4];
uint32_t RegDmaCntL[4], RegDmaCntH[4];
uint32_t RegTmCntL[4], RegTmCntH[4];
uint8_t Win0Mask[256];
uint8_t Win1Mask[256];

// WINxH: bits 8-15 left edge X1, bits 0-7 right edge X2 (exclusive). X1 > X2 wraps around
// the screen edge; X1 == X2 is an empty window. Entries 240-255 are never written.
void RebuildWindowMask(uint8_t* mask, uint32_t winh) {
  const uint32_t x1 = (winh >> 8) & 0xFF, x2 = winh & 0xFF;
  for (uint32_t x = 0; x < kScreenWidth; ++x) {
    mask[x] = x1 > x2 ? (x >= x1 || x < x2) : (x >= x1 && x < x2);
  }
}

namespace {

// An enabled interrupt became pending: the slice ends after this instruction so that the
// event check takes it (no effect outside a running RunCpu).
inline void CheckIrqAfterWrite() {
  if ((RegIme & IME_ENABLE) && (RegIe & RegIf) && cpu::IrqEnabled) cpu::CutSliceForIrq();
}

// --- handlers ---
using IoWriteHandler = void (*)(uint32_t offset, uint32_t value);

// Registers without a shadow, and every offset the machine does not interpret.
void WriteDefault(uint32_t offset, uint32_t value) { SetIoImage16(offset & 0x3FE, value); }

void WriteIgnored(uint32_t, uint32_t) {}

// Plain registers: shadow and image = value & Mask.
template <uint32_t* Shadow, uint32_t Mask>
void WriteMasked(uint32_t offset, uint32_t value) {
  SetShadow(*Shadow, offset, value & Mask);
}

// Image-only registers (WAITCNT, KEYCNT, POSTFLG/HALTCNT as a halfword).
template <uint32_t Mask>
void WriteImageMasked(uint32_t offset, uint32_t value) {
  SetIoImage16(offset, value & Mask);
}

// The renderer derives its layer flags from the shadow. Entering or leaving forced blank
// never moves the line timing: a line whose drawing ends after the release is drawn at its
// usual time.
void WriteDispcnt(uint32_t offset, uint32_t value) {
  SetShadow(RegDispcnt, offset, value & ~DISPCNT_CGB);
  video::SelectLineRenderer();
}

void WriteDispstat(uint32_t offset, uint32_t value) {
  SetShadow(RegDispstat, offset, (value & DISPSTAT_WRITABLE) | (RegDispstat & DISPSTAT_STATUS));
}

// Affine reference points (Bg 2 or 3, XyBit 1 for X, 2 for Y): the picture unit's internal
// point takes the new value.
template <uint32_t* Shadow, uint32_t Mask, uint32_t Bg, uint32_t XyBit>
void WriteAffineReference(uint32_t offset, uint32_t value) {
  SetShadow(*Shadow, offset, value & Mask);
  video::OnAffineReferenceWrite(Bg, XyBit);
}

void WriteWin0H(uint32_t offset, uint32_t value) {
  SetShadow(RegWin0H, offset, value);
  RebuildWindowMask(Win0Mask, value);
}

void WriteWin1H(uint32_t offset, uint32_t value) {
  SetShadow(RegWin1H, offset, value);
  RebuildWindowMask(Win1Mask, value);
}

void WriteBldCnt(uint32_t offset, uint32_t value) {
  SetShadow(RegBldCnt, offset, value & 0x3FFF);
  video::SelectLineRenderer();
}

// Sound registers whose bytes the sound unit takes one at a time.
void WriteSoundBytes(uint32_t offset, uint32_t value) {
  sound::WriteSoundIo8(offset, value & 0xFF);
  sound::WriteSoundIo8(offset + 1, value >> 8);
}

void WriteSoundHalf(uint32_t offset, uint32_t value) { sound::WriteSoundIo16(offset, value); }

// DMA address halves: the shadow keeps the register's width (kDmaSourceHighMask ...), the
// latch the value as written.
constexpr uint32_t kDmaCountMask[4] = {0x3FFF, 0x3FFF, 0x3FFF, 0xFFFF};
constexpr uint32_t kDmaControlMask[4] = {0xF7E0, 0xF7E0, 0xF7E0, 0xFFE0};

inline void SetLow(uint32_t& word, uint32_t half) { word = (word & 0xFFFF0000) | half; }
inline void SetHigh(uint32_t& word, uint32_t half) { word = (word & 0xFFFF) | (half << 16); }

template <uint32_t N>
void WriteDmaSadL(uint32_t offset, uint32_t value) {
  SetShadow(RegDmaSadL[N], offset, value);
  SetLow(DmaLatches[N].Source, value);
}

template <uint32_t N>
void WriteDmaSadH(uint32_t offset, uint32_t value) {
  SetShadow(RegDmaSadH[N], offset, value & kDmaSourceHighMask[N]);
  SetHigh(DmaLatches[N].Source, value);
}

template <uint32_t N>
void WriteDmaDadL(uint32_t offset, uint32_t value) {
  SetShadow(RegDmaDadL[N], offset, value);
  SetLow(DmaLatches[N].Dest, value);
}

template <uint32_t N>
void WriteDmaDadH(uint32_t offset, uint32_t value) {
  SetShadow(RegDmaDadH[N], offset, value & kDmaDestHighMask[N]);
  SetHigh(DmaLatches[N].Dest, value);
}

// The count is write-only: the shadow keeps it, a read gives 0.
template <uint32_t N>
void WriteDmaCntL(uint32_t offset, uint32_t value) {
  RegDmaCntL[N] = value & kDmaCountMask[N];
  SetIoImage16(offset, 0);
}

// A channel starts only when its enable bit goes from 0 to 1: rewriting an enabled channel
// (a repeating channel switched to immediate, or a block that writes its own control
// register) stores the value and waits for the channel's next trigger. Switching an enabled
// channel off brings back the programmed addresses.
template <uint32_t N>
void WriteDmaCntH(uint32_t offset, uint32_t value) {
  const uint32_t old = RegDmaCntH[N];
  const uint32_t v = value & kDmaControlMask[N];
  if ((old & DMACNT_ENABLE) && !(v & DMACNT_ENABLE)) RestoreDmaAddresses(N);
  SetShadow(RegDmaCntH[N], offset, v);
  if (!(old & DMACNT_ENABLE) && (v & DMACNT_ENABLE)) RunDmaChannels(0, 1u << N);
}

// Timer registers belong to the scheduler.
template <uint32_t N>
void WriteTmCntL(uint32_t, uint32_t value) {
  cpu::WriteTimerReload(N, value);
}

template <uint32_t N>
void WriteTmCntH(uint32_t, uint32_t value) {
  cpu::WriteTimerControl(N, value);
}

// Serial transfers complete at once: the start bit never stays set. With the internal clock
// and the IRQ enabled, the received byte is 0xFF (nobody on the link) and the serial
// interrupt is raised.
void WriteSiocnt(uint32_t offset, uint32_t value) {
  if (value & SIOCNT_START) {
    value &= ~SIOCNT_START;
    if ((value & SIOCNT_IRQ) && (value & SIOCNT_INTERNAL_CLOCK)) {
      SetIoImage16(IO_SIODATA8, 0x00FF);
      RaiseIrq(IRQ_SERIAL);
      value &= ~SIOCNT_BIT15;
    }
  }
  SetIoImage16(offset, value);
}

void WriteIe(uint32_t offset, uint32_t value) {
  SetShadow(RegIe, offset, value & IRQ_ALL);
  CheckIrqAfterWrite();
}

// Writing 1 acknowledges (clears) a request; IF writes never end a slice.
void WriteIf(uint32_t offset, uint32_t value) { SetShadow(RegIf, offset, RegIf & ~value); }

void WriteIme(uint32_t offset, uint32_t value) {
  SetShadow(RegIme, offset, value & IME_ENABLE);
  CheckIrqAfterWrite();
}

// --- dispatch table ---
constexpr uint32_t kIoWriteTableSize = IO_POSTFLG + 1;  // halfword offsets 0x000-0x300

template <uint32_t N>
constexpr void SetDmaHandlers(std::array<IoWriteHandler, kIoWriteTableSize>& t) {
  const uint32_t base = DmaRegisterBase(N);
  t[base + 0] = &WriteDmaSadL<N>;
  t[base + 2] = &WriteDmaSadH<N>;
  t[base + 4] = &WriteDmaDadL<N>;
  t[base + 6] = &WriteDmaDadH<N>;
  t[base + 8] = &WriteDmaCntL<N>;
  t[base + 10] = &WriteDmaCntH<N>;
}

template <uint32_t N>
constexpr void SetTimerHandlers(std::array<IoWriteHandler, kIoWriteTableSize>& t) {
  t[TimerRegisterBase(N)] = &WriteTmCntL<N>;
  t[TimerRegisterBase(N) + 2] = &WriteTmCntH<N>;
}

constexpr std::array<IoWriteHandler, kIoWriteTableSize> BuildIoWriteTable() {
  std::array<IoWriteHandler, kIoWriteTableSize> t{};
  for (IoWriteHandler& handler : t) handler = &WriteDefault;

  // Display.
  t[IO_DISPCNT] = &WriteDispcnt;
  t[IO_DISPSTAT] = &WriteDispstat;
  t[IO_VCOUNT] = &WriteIgnored;  // read-only
  t[IO_BG0CNT] = &WriteMasked<&RegBg0Cnt, 0xDFCF>;
  t[IO_BG1CNT] = &WriteMasked<&RegBg1Cnt, 0xDFCF>;
  t[IO_BG2CNT] = &WriteMasked<&RegBg2Cnt, 0xFFCF>;
  t[IO_BG3CNT] = &WriteMasked<&RegBg3Cnt, 0xFFCF>;
  t[IO_BG0HOFS] = &WriteMasked<&RegBg0Hofs, 0x1FF>;
  t[IO_BG0VOFS] = &WriteMasked<&RegBg0Vofs, 0x1FF>;
  t[IO_BG1HOFS] = &WriteMasked<&RegBg1Hofs, 0x1FF>;
  t[IO_BG1VOFS] = &WriteMasked<&RegBg1Vofs, 0x1FF>;
  t[IO_BG2HOFS] = &WriteMasked<&RegBg2Hofs, 0x1FF>;
  t[IO_BG2VOFS] = &WriteMasked<&RegBg2Vofs, 0x1FF>;
  t[IO_BG3HOFS] = &WriteMasked<&RegBg3Hofs, 0x1FF>;
  t[IO_BG3VOFS] = &WriteMasked<&RegBg3Vofs, 0x1FF>;
  t[IO_BG2PA] = &WriteMasked<&RegBg2Pa, 0xFFFF>;
  t[IO_BG2PB] = &WriteMasked<&RegBg2Pb, 0xFFFF>;
  t[IO_BG2PC] = &WriteMasked<&RegBg2Pc, 0xFFFF>;
  t[IO_BG2PD] = &WriteMasked<&RegBg2Pd, 0xFFFF>;
  t[IO_BG2X_L] = &WriteAffineReference<&RegBg2XL, 0xFFFF, 2, 1>;
  t[IO_BG2X_H] = &WriteAffineReference<&RegBg2XH, 0x0FFF, 2, 1>;
  t[IO_BG2Y_L] = &WriteAffineReference<&RegBg2YL, 0xFFFF, 2, 2>;
  t[IO_BG2Y_H] = &WriteAffineReference<&RegBg2YH, 0x0FFF, 2, 2>;
  t[IO_BG3PA] = &WriteMasked<&RegBg3Pa, 0xFFFF>;
  t[IO_BG3PB] = &WriteMasked<&RegBg3Pb, 0xFFFF>;
  t[IO_BG3PC] = &WriteMasked<&RegBg3Pc, 0xFFFF>;
  t[IO_BG3PD] = &WriteMasked<&RegBg3Pd, 0xFFFF>;
  t[IO_BG3X_L] = &WriteAffineReference<&RegBg3XL, 0xFFFF, 3, 1>;
  t[IO_BG3X_H] = &WriteAffineReference<&RegBg3XH, 0x0FFF, 3, 1>;
  t[IO_BG3Y_L] = &WriteAffineReference<&RegBg3YL, 0xFFFF, 3, 2>;
  t[IO_BG3Y_H] = &WriteAffineReference<&RegBg3YH, 0x0FFF, 3, 2>;
  t[IO_WIN0H] = &WriteWin0H;
  t[IO_WIN1H] = &WriteWin1H;
  t[IO_WIN0V] = &WriteMasked<&RegWin0V, 0xFFFF>;
  t[IO_WIN1V] = &WriteMasked<&RegWin1V, 0xFFFF>;
  t[IO_WININ] = &WriteMasked<&RegWinIn, 0x3F3F>;
  t[IO_WINOUT] = &WriteMasked<&RegWinOut, 0x3F3F>;
  t[IO_MOSAIC] = &WriteMasked<&RegMosaic, 0xFFFF>;
  t[IO_BLDCNT] = &WriteBldCnt;
  t[IO_BLDALPHA] = &WriteMasked<&RegBldAlpha, 0x1F1F>;
  t[IO_BLDY] = &WriteMasked<&RegBldY, 0x001F>;

  // Sound: channel registers, SOUNDCNT_L and SOUNDCNT_X byte by byte; SOUNDCNT_H,
  // SOUNDBIAS, wave RAM and the FIFOs as halfwords.
  for (uint32_t o : {IO_SOUND1CNT_L, IO_SOUND1CNT_H, IO_SOUND1CNT_X, IO_SOUND2CNT_L, IO_SOUND2CNT_H,
                     IO_SOUND3CNT_L, IO_SOUND3CNT_H, IO_SOUND3CNT_X, IO_SOUND4CNT_L, IO_SOUND4CNT_H,
                     IO_SOUNDCNT_L, IO_SOUNDCNT_X}) {
    t[o] = &WriteSoundBytes;
  }
  t[IO_SOUNDCNT_H] = &WriteSoundHalf;
  t[IO_SOUNDBIAS] = &WriteSoundHalf;
  // The unused halfwords between them read 0: writes are dropped.
  for (uint32_t o : {0x066, 0x06A, 0x06E, 0x076, 0x07A, 0x07E, 0x086, 0x08A}) t[o] = &WriteIgnored;
  // Wave RAM, then FIFO A and B (two halfwords each).
  for (uint32_t o = IO_WAVE_RAM; o <= IO_FIFO_B + 2; o += 2) t[o] = &WriteSoundHalf;

  SetDmaHandlers<0>(t);
  SetDmaHandlers<1>(t);
  SetDmaHandlers<2>(t);
  SetDmaHandlers<3>(t);
  SetTimerHandlers<0>(t);
  SetTimerHandlers<1>(t);
  SetTimerHandlers<2>(t);
  SetTimerHandlers<3>(t);

  // Serial, keypad, interrupts, wait states, power.
  t[IO_SIOCNT] = &WriteSiocnt;
  t[IO_KEYINPUT] = &WriteIgnored;            // read-only: a write releases no held key
  t[IO_KEYCNT] = &WriteImageMasked<0xC3FF>;  // read by the V-blank keypad check
  t[IO_IE] = &WriteIe;
  t[IO_IF] = &WriteIf;
  t[IO_WAITCNT] = &WriteImageMasked<0xFFFF>;  // stored; wait cycles are fixed
  t[IO_IME] = &WriteIme;
  t[IO_POSTFLG] = &WriteImageMasked<0xFFFE>;  // with HALTCNT: only a byte store halts
  return t;
}

constexpr std::array<IoWriteHandler, kIoWriteTableSize> IoWriteTable = BuildIoWriteTable();

}  // namespace

// One range test and one indirect jump: offsets above 0x300 hold no interpreted register.
void WriteIo16(uint32_t offset, uint32_t value) {
  value &= 0xFFFF;  // shadows hold 16 bits whatever the caller passed above them
  if (offset < kIoWriteTableSize) {
    IoWriteTable[offset](offset, value);
  } else {
    WriteDefault(offset, value);
  }
}

}  // namespace bus
