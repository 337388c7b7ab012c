// The I/O registers by name: every offset (relative to 0x04000000) and every decoded bit,
// with the hardware's names, and the bus's one shadow setter through which whoever writes a
// shadow (the I/O writes, DMA, the scheduler, the line events, the V-count match) keeps it
// and its IoImage copy in step. Included by everything that touches an I/O register.
#pragma once

#include <cstdint>

#include "bus/GBAcore.h"

namespace bus {

// --- offsets ---
// ORDER: ascending offset.
// Display.
constexpr uint32_t IO_DISPCNT = 0x000;
constexpr uint32_t IO_GREENSWAP = 0x002;
constexpr uint32_t IO_DISPSTAT = 0x004;
constexpr uint32_t IO_VCOUNT = 0x006;
constexpr uint32_t IO_BG0CNT = 0x008;
constexpr uint32_t IO_BG1CNT = 0x00A;
constexpr uint32_t IO_BG2CNT = 0x00C;
constexpr uint32_t IO_BG3CNT = 0x00E;
constexpr uint32_t IO_BG0HOFS = 0x010;
constexpr uint32_t IO_BG0VOFS = 0x012;
constexpr uint32_t IO_BG1HOFS = 0x014;
constexpr uint32_t IO_BG1VOFS = 0x016;
constexpr uint32_t IO_BG2HOFS = 0x018;
constexpr uint32_t IO_BG2VOFS = 0x01A;
constexpr uint32_t IO_BG3HOFS = 0x01C;
constexpr uint32_t IO_BG3VOFS = 0x01E;
constexpr uint32_t IO_BG2PA = 0x020;
constexpr uint32_t IO_BG2PB = 0x022;
constexpr uint32_t IO_BG2PC = 0x024;
constexpr uint32_t IO_BG2PD = 0x026;
constexpr uint32_t IO_BG2X_L = 0x028;
constexpr uint32_t IO_BG2X_H = 0x02A;
constexpr uint32_t IO_BG2Y_L = 0x02C;
constexpr uint32_t IO_BG2Y_H = 0x02E;
constexpr uint32_t IO_BG3PA = 0x030;
constexpr uint32_t IO_BG3PB = 0x032;
constexpr uint32_t IO_BG3PC = 0x034;
constexpr uint32_t IO_BG3PD = 0x036;
constexpr uint32_t IO_BG3X_L = 0x038;
constexpr uint32_t IO_BG3X_H = 0x03A;
constexpr uint32_t IO_BG3Y_L = 0x03C;
constexpr uint32_t IO_BG3Y_H = 0x03E;
constexpr uint32_t IO_WIN0H = 0x040;
constexpr uint32_t IO_WIN1H = 0x042;
constexpr uint32_t IO_WIN0V = 0x044;
constexpr uint32_t IO_WIN1V = 0x046;
constexpr uint32_t IO_WININ = 0x048;
constexpr uint32_t IO_WINOUT = 0x04A;
constexpr uint32_t IO_MOSAIC = 0x04C;
constexpr uint32_t IO_BLDCNT = 0x050;
constexpr uint32_t IO_BLDALPHA = 0x052;
constexpr uint32_t IO_BLDY = 0x054;
// Sound.
constexpr uint32_t IO_SOUND1CNT_L = 0x060;
constexpr uint32_t IO_SOUND1CNT_H = 0x062;
constexpr uint32_t IO_SOUND1CNT_X = 0x064;
constexpr uint32_t IO_SOUND2CNT_L = 0x068;
constexpr uint32_t IO_SOUND2CNT_H = 0x06C;
constexpr uint32_t IO_SOUND3CNT_L = 0x070;
constexpr uint32_t IO_SOUND3CNT_H = 0x072;
constexpr uint32_t IO_SOUND3CNT_X = 0x074;
constexpr uint32_t IO_SOUND4CNT_L = 0x078;
constexpr uint32_t IO_SOUND4CNT_H = 0x07C;
constexpr uint32_t IO_SOUNDCNT_L = 0x080;
constexpr uint32_t IO_SOUNDCNT_H = 0x082;
constexpr uint32_t IO_SOUNDCNT_X = 0x084;
constexpr uint32_t IO_SOUNDBIAS = 0x088;
constexpr uint32_t IO_WAVE_RAM = 0x090;  // 16 bytes, to 0x09F
constexpr uint32_t IO_FIFO_A = 0x0A0;
constexpr uint32_t IO_FIFO_B = 0x0A4;
// The byte registers NR10-NR52 inside the sound halfwords.
constexpr uint32_t IO_NR10 = 0x060;
constexpr uint32_t IO_NR11 = 0x062;
constexpr uint32_t IO_NR12 = 0x063;
constexpr uint32_t IO_NR13 = 0x064;
constexpr uint32_t IO_NR14 = 0x065;
constexpr uint32_t IO_NR21 = 0x068;
constexpr uint32_t IO_NR22 = 0x069;
constexpr uint32_t IO_NR23 = 0x06C;
constexpr uint32_t IO_NR24 = 0x06D;
constexpr uint32_t IO_NR30 = 0x070;
constexpr uint32_t IO_NR31 = 0x072;
constexpr uint32_t IO_NR32 = 0x073;
constexpr uint32_t IO_NR33 = 0x074;
constexpr uint32_t IO_NR34 = 0x075;
constexpr uint32_t IO_NR41 = 0x078;
constexpr uint32_t IO_NR42 = 0x079;
constexpr uint32_t IO_NR43 = 0x07C;
constexpr uint32_t IO_NR44 = 0x07D;
constexpr uint32_t IO_NR50 = 0x080;
constexpr uint32_t IO_NR51 = 0x081;
constexpr uint32_t IO_NR52 = 0x084;
// DMA: channel n's registers lie 12 bytes apart (DmaRegisterBase below).
constexpr uint32_t IO_DMA0SAD_L = 0x0B0;
constexpr uint32_t IO_DMA0SAD_H = 0x0B2;
constexpr uint32_t IO_DMA0DAD_L = 0x0B4;
constexpr uint32_t IO_DMA0DAD_H = 0x0B6;
constexpr uint32_t IO_DMA0CNT_L = 0x0B8;
constexpr uint32_t IO_DMA0CNT_H = 0x0BA;
constexpr uint32_t IO_DMA3CNT_H = 0x0DE;
// Timers: timer n's CNT_L at IO_TM0CNT_L + 4n, CNT_H 2 above (TimerRegisterBase below).
constexpr uint32_t IO_TM0CNT_L = 0x100;
constexpr uint32_t IO_TM0CNT_H = 0x102;
// Serial.
constexpr uint32_t IO_SIODATA32 = 0x120;
constexpr uint32_t IO_SIOCNT = 0x128;
constexpr uint32_t IO_SIODATA8 = 0x12A;
// Keypad.
constexpr uint32_t IO_KEYINPUT = 0x130;
constexpr uint32_t IO_KEYCNT = 0x132;
// Serial, general purpose and JOY bus.
constexpr uint32_t IO_RCNT = 0x134;
constexpr uint32_t IO_JOYCNT = 0x140;
constexpr uint32_t IO_JOYSTAT = 0x158;
// Interrupts, wait states, power.
constexpr uint32_t IO_IE = 0x200;
constexpr uint32_t IO_IF = 0x202;
constexpr uint32_t IO_WAITCNT = 0x204;
constexpr uint32_t IO_IME = 0x208;
constexpr uint32_t IO_POSTFLG = 0x300;
constexpr uint32_t IO_HALTCNT = 0x301;

constexpr uint32_t DmaRegisterBase(uint32_t n) { return IO_DMA0SAD_L + 12 * n; }
constexpr uint32_t TimerRegisterBase(uint32_t n) { return IO_TM0CNT_L + 4 * n; }

// --- bits ---
// DISPCNT: 15 OBJ window | 14 WIN1 | 13 WIN0 | 12-8 OBJ, BG3-BG0 on | 7 forced blank |
//   6 OBJ 1D mapping | 5 H-blank interval free | 4 frame select | 3 CGB (not kept) | 2-0 mode
constexpr uint32_t DISPCNT_MODE = 0x0007;
constexpr uint32_t DISPCNT_CGB = 1 << 3;
constexpr uint32_t DISPCNT_FRAME_SELECT = 1 << 4;
constexpr uint32_t DISPCNT_OBJ_1D = 1 << 6;
constexpr uint32_t DISPCNT_FORCED_BLANK = 1 << 7;
constexpr uint32_t DISPCNT_BG0 = 1 << 8;  // BG n: DISPCNT_BG0 << n
constexpr uint32_t DISPCNT_OBJ = 1 << 12;
constexpr uint32_t DISPCNT_WIN0 = 1 << 13;
constexpr uint32_t DISPCNT_WIN1 = 1 << 14;
constexpr uint32_t DISPCNT_OBJ_WINDOW = 1 << 15;

// BGxCNT: 15-14 size | 13 affine wraparound | 12-8 screen base (2 KB) | 7 256 colours |
//   6 mosaic | 3-2 tile base (16 KB) | 1-0 priority
constexpr uint32_t BGCNT_PRIORITY = 3;
constexpr uint32_t BGCNT_MOSAIC = 1 << 6;
constexpr uint32_t BGCNT_256_COLOURS = 1 << 7;
constexpr uint32_t BGCNT_WRAPAROUND = 1 << 13;
constexpr uint32_t BGCNT_WIDE = 1 << 14;  // text: 512 wide (size bit 0)
constexpr uint32_t BGCNT_TALL = 1 << 15;  // text: 512 high (size bit 1)

// WININ / WINOUT, each byte a window's control: 5 effects | 4 OBJ | 3-0 BG3-BG0
constexpr uint32_t WINCTRL_OBJ = 1 << 4;
constexpr uint32_t WINCTRL_EFFECTS = 1 << 5;

// DISPSTAT: 15-8 V-count line | 5 V-count IRQ | 4 H-blank IRQ | 3 V-blank IRQ |
//   2 V-count match | 1 H-blank | 0 V-blank (bits 0-2 are status, kept on writes)
constexpr uint32_t DISPSTAT_VBLANK = 1 << 0;
constexpr uint32_t DISPSTAT_HBLANK = 1 << 1;
constexpr uint32_t DISPSTAT_VCOUNT_MATCH = 1 << 2;
constexpr uint32_t DISPSTAT_VBLANK_IRQ = 1 << 3;
constexpr uint32_t DISPSTAT_HBLANK_IRQ = 1 << 4;
constexpr uint32_t DISPSTAT_VCOUNT_IRQ = 1 << 5;
constexpr uint32_t DISPSTAT_STATUS = 0x0007;
constexpr uint32_t DISPSTAT_WRITABLE = 0xFF38;
constexpr uint32_t DISPSTAT_VCOUNT_SHIFT = 8;

// BLDCNT: 13-8 second target (BG0-BG3, OBJ, backdrop) | 7-6 effect (0 none, 1 alpha,
//   2 brighten, 3 darken) | 5-0 first target
constexpr uint32_t BLDCNT_EFFECT_SHIFT = 6;
constexpr uint32_t BLDCNT_EFFECT = 3 << BLDCNT_EFFECT_SHIFT;

// NR10 (SOUND1CNT_L, sweep): 6-4 sweep time | 3 decrease | 2-0 shift
constexpr uint32_t NR10_DECREASE = 1 << 3;
// NRx1 (duty and length): 7-6 duty | 5-0 length (channel 3: NR31 7-0 length)
// NRx2 (envelope): 7-4 initial volume | 3 increase | 2-0 step time
constexpr uint32_t NRX2_INCREASE = 1 << 3;
// NRx4 (control): 7 trigger | 6 length enable | 2-0 frequency bits 10-8
constexpr uint32_t NRX4_TRIGGER = 1 << 7;
constexpr uint32_t NRX4_LENGTH_ENABLE = 1 << 6;
// SOUND3CNT_L (NR30): 7 playback on | 6 bank played (bank 1 selected) | 5 two banks
//   (64-sample mode)
constexpr uint32_t SOUND3CNT_L_TWO_BANKS = 1 << 5;
constexpr uint32_t SOUND3CNT_L_BANK = 1 << 6;
constexpr uint32_t SOUND3CNT_L_PLAYBACK = 1 << 7;
// NR32: 7 force 75 % | 6-5 volume code (0 mute, 1 full, 2 half, 3 quarter)
// NR43: 7-4 shift clock | 3 7-stage register | 2-0 dividing ratio
constexpr uint32_t NR43_SEVEN_STAGE = 1 << 3;
// SOUNDCNT_X (NR52): 7 master enable | 3-0 channel 4-1 playing (read only)
constexpr uint32_t SOUNDCNT_X_MASTER_ENABLE = 1 << 7;
constexpr uint32_t SOUNDCNT_X_PLAYING = 0x0F;
// SOUNDCNT_H: 15 B reset | 14 B timer | 13 B left | 12 B right | 11 A reset | 10 A timer |
//   9 A left | 8 A right | 3 B full volume | 2 A full volume | 1-0 tone channels' volume
constexpr uint32_t SOUNDCNT_H_WRITABLE = 0xFF0F;
constexpr uint32_t SOUNDCNT_H_READABLE = 0x770F;  // the reset bits read 0
constexpr uint32_t SOUNDCNT_H_A_RESET = 1 << 11;
constexpr uint32_t SOUNDCNT_H_B_RESET = 1 << 15;
constexpr uint32_t SOUNDCNT_H_A_SIDES = 0x0300;
constexpr uint32_t SOUNDCNT_H_B_SIDES = 0x3000;
// SOUNDBIAS: 15-14 resolution | 9-0 bias level
constexpr uint32_t SOUNDBIAS_LEVEL = 0x03FF;
constexpr uint32_t SOUNDBIAS_WRITABLE = 0xC3FF;

// DMAnCNT_H: 15 enable | 14 IRQ at end | 13-12 start timing | 11 (DMA3 cartridge request) |
//   10 32-bit units | 9 repeat | 8-7 source control | 6-5 destination control
constexpr uint32_t DMACNT_ENABLE = 1 << 15;
constexpr uint32_t DMACNT_IRQ = 1 << 14;
constexpr uint32_t DMACNT_WORD = 1 << 10;
constexpr uint32_t DMACNT_REPEAT = 1 << 9;
constexpr uint32_t DMACNT_TIMING_SHIFT = 12;
constexpr uint32_t DMACNT_SOURCE_CONTROL_SHIFT = 7;
constexpr uint32_t DMACNT_DEST_CONTROL_SHIFT = 5;
// Start timings (bits 13-12), also the first argument of RunDmaChannels.
constexpr uint32_t DMA_TIMING_IMMEDIATE = 0;
constexpr uint32_t DMA_TIMING_VBLANK = 1;
constexpr uint32_t DMA_TIMING_HBLANK = 2;
constexpr uint32_t DMA_TIMING_SPECIAL = 3;  // the sound FIFOs, on channels 1 and 2
// Address control (bits 8-7, 6-5). ORDER: field value.
constexpr uint32_t DMA_ADDRESS_INCREMENT = 0;
constexpr uint32_t DMA_ADDRESS_DECREMENT = 1;
constexpr uint32_t DMA_ADDRESS_FIXED = 2;
constexpr uint32_t DMA_ADDRESS_INCREMENT_RELOAD = 3;  // destination only: every repeat restarts
// The address step per 32-bit unit by address control (halved for 16-bit units); the BIOS's
// CpuSet control word encodes its steps the same way. ORDER: field value.
constexpr int32_t kStepByControl[4] = {4, -4, 0, 4};

// TMnCNT_H: 7 start | 6 IRQ on overflow | 2 count-up (timers 1-3) | 1-0 prescaler
constexpr uint32_t TMCNT_PRESCALER = 0x0003;
constexpr uint32_t TMCNT_COUNT_UP = 1 << 2;
constexpr uint32_t TMCNT_IRQ = 1 << 6;
constexpr uint32_t TMCNT_START = 1 << 7;
constexpr uint32_t TMCNT_WRITABLE = 0x00C7;

// SIOCNT: 15 (cleared by a completed transfer) | 14 IRQ enable | 7 start/busy |
//   0 internal clock
constexpr uint32_t SIOCNT_INTERNAL_CLOCK = 1 << 0;
constexpr uint32_t SIOCNT_START = 1 << 7;
constexpr uint32_t SIOCNT_IRQ = 1 << 14;
constexpr uint32_t SIOCNT_BIT15 = 1 << 15;

// KEYINPUT: 9-0 L, R, Down, Up, Left, Right, Start, Select, B, A (0 = held)
constexpr uint32_t KEYINPUT_KEYS = 0x03FF;
// KEYCNT: 15 AND mode | 14 IRQ enable | 9-0 keys
constexpr uint32_t KEYCNT_KEYS = 0x03FF;
constexpr uint32_t KEYCNT_IRQ = 1 << 14;
constexpr uint32_t KEYCNT_AND = 1 << 15;

// IE / IF: 13 cartridge | 12 keypad | 11-8 DMA 3-0 | 7 serial | 6-3 timer 3-0 |
//   2 V-count | 1 H-blank | 0 V-blank
constexpr uint32_t IRQ_VBLANK = 1 << 0;
constexpr uint32_t IRQ_HBLANK = 1 << 1;
constexpr uint32_t IRQ_VCOUNT = 1 << 2;
constexpr uint32_t IRQ_TIMER0 = 1 << 3;  // timer n: IRQ_TIMER0 << n
constexpr uint32_t IRQ_SERIAL = 1 << 7;
constexpr uint32_t IRQ_DMA0 = 1 << 8;  // channel n: IRQ_DMA0 << n
constexpr uint32_t IRQ_KEYPAD = 1 << 12;
constexpr uint32_t IRQ_CARTRIDGE = 1 << 13;
constexpr uint32_t IRQ_ALL = 0x3FFF;

// IME: 0 master enable
constexpr uint32_t IME_ENABLE = 1 << 0;

// --- the shadow setter ---
// Stores a shadow and its IoImage copy together.
inline void SetShadow(uint32_t& shadow, uint32_t offset, uint32_t value) {
  shadow = value;
  SetIoImage16(offset, value);
}

// Raises interrupt request bits: IF |= bits, image too.
inline void RaiseIrq(uint32_t bits) { SetShadow(RegIf, IO_IF, RegIf | bits); }

}  // namespace bus
