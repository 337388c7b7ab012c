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
  for (uint32_t x = 0; x < 240; ++x) {
    mask[x] = x1 > x2 ? (x >= x1 || x < x2) : (x >= x1 && x < x2);
  }
}

namespace {

// --- register bits ---
// DISPCNT:
//   15 OBJ window | 14 WIN1 | 13 WIN0 | 12-8 OBJ, BG3-BG0 on | 7 forced blank |
//   6 OBJ 1D mapping | 5 H-blank interval free | 4 frame select | 3 CGB (not kept) | 2-0 mode

// DISPSTAT: 15-8 V-count line | 5 V-count IRQ | 4 H-blank IRQ | 3 V-blank IRQ |
//   2 V-count match | 1 H-blank | 0 V-blank (bits 0-2 are status, kept on writes)
constexpr uint32_t DISPSTAT_STATUS = 0x0007;
constexpr uint32_t DISPSTAT_WRITABLE = 0xFF38;

// DMAnCNT_H: 15 enable | 14 IRQ | 13-12 timing | 11 DRQ (DMA3) | 10 32-bit | 9 repeat |
//   8-7 source control | 6-5 destination control

// TMnCNT_H: 7 start | 6 IRQ | 2 count-up | 1-0 prescaler
constexpr uint32_t TMCNT_WRITABLE = 0x00C7;
constexpr uint32_t TimerPrescaleTable[4] = {1, 64, 256, 1024};

// SIOCNT: 14 IRQ enable | 7 start/busy | 0 internal clock (and the bit 15 the completion clears)
constexpr uint32_t SIOCNT_INTERNAL_CLOCK = 1 << 0;
constexpr uint32_t SIOCNT_START = 1 << 7;
constexpr uint32_t SIOCNT_IRQ = 1 << 14;
constexpr uint32_t SIOCNT_BIT15 = 1 << 15;
constexpr uint32_t kSioData8 = 0x12A;

// Timer n: CNT_L at 0x100 + 4n, CNT_H 2 above.
constexpr uint32_t TimerRegisterBase(uint32_t n) { return 0x100 + 4 * n; }

// Store a shadow and its image copy together.
inline void SetShadow(uint32_t& shadow, uint32_t offset, uint32_t value) {
  shadow = value;
  SetIoImage16(offset, value);
}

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

void WriteDispcnt(uint32_t offset, uint32_t value) {
  const uint32_t changed = (RegDispcnt ^ value) & DISPCNT_FORCED_BLANK;
  SetShadow(RegDispcnt, offset, value & 0xFFF7);
  // Leaving forced blank outside V-blank starts a whole drawing period again.
  if (changed && !(value & DISPCNT_FORCED_BLANK) && !(RegDispstat & DISPSTAT_VBLANK)) {
    cpu::LineCountdown = 960;
    SetShadow(RegDispstat, 0x004, RegDispstat & ~(DISPSTAT_VBLANK | DISPSTAT_HBLANK));
    video::UpdateVCountMatch();
  }
  video::SelectLineRenderer();
}

void WriteDispstat(uint32_t offset, uint32_t value) {
  SetShadow(RegDispstat, offset, (value & DISPSTAT_WRITABLE) | (RegDispstat & DISPSTAT_STATUS));
}

// Affine reference points (Bit 1 for X, 2 for Y): the picture unit's internal point takes
// the new value.
template <uint32_t* Shadow, uint32_t Mask, uint32_t Bg, uint32_t Bit>
void WriteAffineReference(uint32_t offset, uint32_t value) {
  SetShadow(*Shadow, offset, value & Mask);
  video::OnAffineReferenceWrite(Bg, Bit);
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

// The counter is not touched: the value becomes the reload, loaded at the next start or
// overflow.
template <uint32_t N>
void WriteTmCntL(uint32_t, uint32_t value) {
  cpu::Timers[N].Reload = value;
}

// Starting a stopped timer loads the reload into the counter; any other write restarts the
// prescaler phase and keeps the counter.
template <uint32_t N>
void WriteTmCntH(uint32_t offset, uint32_t value) {
  cpu::TimerState& timer = cpu::Timers[N];
  timer.PrescalePeriod = TimerPrescaleTable[value & 3];
  if (!timer.Enabled && (value & TMCNT_START)) {
    const uint32_t counter = timer.Reload & 0xFFFF;
    SetShadow(RegTmCntL[N], TimerRegisterBase(N), counter);
    timer.Countdown =
        static_cast<int32_t>(timer.PrescalePeriod == 1 ? 0x10000 - counter : timer.PrescalePeriod);
  } else {
    timer.Countdown = static_cast<int32_t>(timer.PrescalePeriod);
  }
  timer.Enabled = (value & TMCNT_START) ? 1 : 0;
  SetShadow(RegTmCntH[N], offset, value & TMCNT_WRITABLE);
}

// Serial transfers complete at once: the start bit never stays set. With the internal clock
// and the IRQ enabled, the received byte is 0xFF (nobody on the link) and the serial
// interrupt is raised.
void WriteSiocnt(uint32_t offset, uint32_t value) {
  if (value & SIOCNT_START) {
    value &= ~SIOCNT_START;
    if ((value & SIOCNT_IRQ) && (value & SIOCNT_INTERNAL_CLOCK)) {
      SetIoImage16(kSioData8, 0x00FF);
      RaiseIrq(IRQ_SERIAL);
      value &= ~SIOCNT_BIT15;
    }
  }
  SetIoImage16(offset, value);
}

void WriteIe(uint32_t offset, uint32_t value) {
  SetShadow(RegIe, offset, value & 0x3FFF);
  CheckIrqAfterWrite();
}

// Writing 1 acknowledges (clears) a request; IF writes never end a slice.
void WriteIf(uint32_t offset, uint32_t value) { SetShadow(RegIf, offset, RegIf & ~value); }

void WriteIme(uint32_t offset, uint32_t value) {
  SetShadow(RegIme, offset, value & IME_ENABLE);
  CheckIrqAfterWrite();
}

// --- dispatch table ---
constexpr uint32_t kIoWriteTableSize = 0x301;  // halfword offsets 0x000-0x300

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
  t[0x000] = &WriteDispcnt;
  t[0x004] = &WriteDispstat;
  t[0x006] = &WriteIgnored;  // VCOUNT is read-only
  t[0x008] = &WriteMasked<&RegBg0Cnt, 0xDFCF>;
  t[0x00A] = &WriteMasked<&RegBg1Cnt, 0xDFCF>;
  t[0x00C] = &WriteMasked<&RegBg2Cnt, 0xFFCF>;
  t[0x00E] = &WriteMasked<&RegBg3Cnt, 0xFFCF>;
  // ORDER: BG0HOFS, BG0VOFS, BG1HOFS ... BG3VOFS from 0x010.
  t[0x010] = &WriteMasked<&RegBg0Hofs, 0x1FF>;
  t[0x012] = &WriteMasked<&RegBg0Vofs, 0x1FF>;
  t[0x014] = &WriteMasked<&RegBg1Hofs, 0x1FF>;
  t[0x016] = &WriteMasked<&RegBg1Vofs, 0x1FF>;
  t[0x018] = &WriteMasked<&RegBg2Hofs, 0x1FF>;
  t[0x01A] = &WriteMasked<&RegBg2Vofs, 0x1FF>;
  t[0x01C] = &WriteMasked<&RegBg3Hofs, 0x1FF>;
  t[0x01E] = &WriteMasked<&RegBg3Vofs, 0x1FF>;
  t[0x020] = &WriteMasked<&RegBg2Pa, 0xFFFF>;
  t[0x022] = &WriteMasked<&RegBg2Pb, 0xFFFF>;
  t[0x024] = &WriteMasked<&RegBg2Pc, 0xFFFF>;
  t[0x026] = &WriteMasked<&RegBg2Pd, 0xFFFF>;
  t[0x028] = &WriteAffineReference<&RegBg2XL, 0xFFFF, 2, 1>;
  t[0x02A] = &WriteAffineReference<&RegBg2XH, 0x0FFF, 2, 1>;
  t[0x02C] = &WriteAffineReference<&RegBg2YL, 0xFFFF, 2, 2>;
  t[0x02E] = &WriteAffineReference<&RegBg2YH, 0x0FFF, 2, 2>;
  t[0x030] = &WriteMasked<&RegBg3Pa, 0xFFFF>;
  t[0x032] = &WriteMasked<&RegBg3Pb, 0xFFFF>;
  t[0x034] = &WriteMasked<&RegBg3Pc, 0xFFFF>;
  t[0x036] = &WriteMasked<&RegBg3Pd, 0xFFFF>;
  t[0x038] = &WriteAffineReference<&RegBg3XL, 0xFFFF, 3, 1>;
  t[0x03A] = &WriteAffineReference<&RegBg3XH, 0x0FFF, 3, 1>;
  t[0x03C] = &WriteAffineReference<&RegBg3YL, 0xFFFF, 3, 2>;
  t[0x03E] = &WriteAffineReference<&RegBg3YH, 0x0FFF, 3, 2>;
  t[0x040] = &WriteWin0H;
  t[0x042] = &WriteWin1H;
  t[0x044] = &WriteMasked<&RegWin0V, 0xFFFF>;
  t[0x046] = &WriteMasked<&RegWin1V, 0xFFFF>;
  t[0x048] = &WriteMasked<&RegWinIn, 0x3F3F>;
  t[0x04A] = &WriteMasked<&RegWinOut, 0x3F3F>;
  t[0x04C] = &WriteMasked<&RegMosaic, 0xFFFF>;
  t[0x050] = &WriteBldCnt;
  t[0x052] = &WriteMasked<&RegBldAlpha, 0x1F1F>;
  t[0x054] = &WriteMasked<&RegBldY, 0x001F>;

  // Sound: channel registers, SOUNDCNT_L and SOUNDCNT_X byte by byte; SOUNDCNT_H,
  // SOUNDBIAS, wave RAM and the FIFOs as halfwords.
  for (uint32_t o :
       {0x060, 0x062, 0x064, 0x068, 0x06C, 0x070, 0x072, 0x074, 0x078, 0x07C, 0x080, 0x084}) {
    t[o] = &WriteSoundBytes;
  }
  t[0x082] = &WriteSoundHalf;
  t[0x088] = &WriteSoundHalf;
  for (uint32_t o = 0x090; o <= 0x0A6; o += 2) t[o] = &WriteSoundHalf;

  SetDmaHandlers<0>(t);
  SetDmaHandlers<1>(t);
  SetDmaHandlers<2>(t);
  SetDmaHandlers<3>(t);
  SetTimerHandlers<0>(t);
  SetTimerHandlers<1>(t);
  SetTimerHandlers<2>(t);
  SetTimerHandlers<3>(t);

  // Serial, keypad, interrupts, wait states, power.
  t[0x128] = &WriteSiocnt;
  t[0x130] = &WriteIgnored;              // KEYINPUT is read-only: a write releases no held key
  t[0x132] = &WriteImageMasked<0xC3FF>;  // KEYCNT, read by the V-blank keypad check
  t[0x200] = &WriteIe;
  t[0x202] = &WriteIf;
  t[0x204] = &WriteImageMasked<0xFFFF>;  // WAITCNT: stored, wait cycles are fixed
  t[0x208] = &WriteIme;
  t[0x300] = &WriteImageMasked<0xFFFE>;  // POSTFLG/HALTCNT: only a byte store halts
  return t;
}

constexpr std::array<IoWriteHandler, kIoWriteTableSize> IoWriteTable = BuildIoWriteTable();
static_assert(IoWriteTable.size() == 769);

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
