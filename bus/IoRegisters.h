// Bits of the I/O registers that several parts of the machine decode, with the hardware's
// names. Included by the I/O write dispatch, DMA, the scheduler and line events, the BIOS
// services, the runner and the tests.
#pragma once

#include <cstdint>

namespace bus {

// --- sound register offsets (relative to 0x04000000) ---
// Halfwords, and the byte registers NR10-NR52 inside them.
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
constexpr uint32_t IO_WAVE_RAM = 0x090;  // 16 bytes
constexpr uint32_t IO_FIFO_A = 0x0A0;
constexpr uint32_t IO_FIFO_B = 0x0A4;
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

// DISPCNT: 15 OBJ window | 14 WIN1 | 13 WIN0 | 12-8 OBJ, BG3-BG0 on | 7 forced blank |
//   6 OBJ 1D mapping | 5 H-blank interval free | 4 frame select | 3 CGB | 2-0 mode
constexpr uint32_t DISPCNT_FORCED_BLANK = 1 << 7;
constexpr uint32_t DISPCNT_WIN0 = 1 << 13;
constexpr uint32_t DISPCNT_WIN1 = 1 << 14;

// DISPSTAT: 15-8 V-count line | 5 V-count IRQ | 4 H-blank IRQ | 3 V-blank IRQ |
//   2 V-count match | 1 H-blank | 0 V-blank
constexpr uint32_t DISPSTAT_VBLANK = 1 << 0;
constexpr uint32_t DISPSTAT_HBLANK = 1 << 1;
constexpr uint32_t DISPSTAT_VCOUNT_MATCH = 1 << 2;
constexpr uint32_t DISPSTAT_VBLANK_IRQ = 1 << 3;
constexpr uint32_t DISPSTAT_HBLANK_IRQ = 1 << 4;
constexpr uint32_t DISPSTAT_VCOUNT_IRQ = 1 << 5;

// DMAnCNT_H: 15 enable | 14 IRQ at end | 13-12 start timing | 11 (DMA3 cartridge request) |
//   10 32-bit units | 9 repeat | 8-7 source control | 6-5 destination control
constexpr uint32_t DMACNT_ENABLE = 1 << 15;
constexpr uint32_t DMACNT_IRQ = 1 << 14;
constexpr uint32_t DMACNT_WORD = 1 << 10;
constexpr uint32_t DMACNT_REPEAT = 1 << 9;

// TMnCNT_H: 7 start | 6 IRQ on overflow | 2 count-up (timers 1-3) | 1-0 prescaler
constexpr uint32_t TMCNT_START = 1 << 7;
constexpr uint32_t TMCNT_IRQ = 1 << 6;
constexpr uint32_t TMCNT_COUNT_UP = 1 << 2;

// KEYCNT: 15 AND mode | 14 IRQ enable | 9-0 keys
constexpr uint32_t KEYCNT_AND = 1 << 15;
constexpr uint32_t KEYCNT_IRQ = 1 << 14;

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

// IME: 0 master enable
constexpr uint32_t IME_ENABLE = 1 << 0;

}  // namespace bus
