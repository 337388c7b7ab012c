// Bits of the I/O registers that several parts of the machine decode, with the hardware's
// names. Included by the I/O write dispatch, DMA, the scheduler and line events, the BIOS
// services, the runner and the tests.
#pragma once

#include <cstdint>

namespace bus {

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
