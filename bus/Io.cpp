// The I/O register file: the decoded shadows and the halfword write dispatch. Every CPU,
// DMA and BIOS-service write to 0x04000000-0x040003FF arrives at WriteIo16.
// Until the register handlers are built every offset takes the default store.
#include "bus/GBAcore.h"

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

void RebuildWindowMask(uint8_t* mask, uint32_t winh) {
  const uint32_t x1 = (winh >> 8) & 0xFF, x2 = winh & 0xFF;
  for (uint32_t x = 0; x < 240; ++x) {
    mask[x] = x1 > x2 ? (x >= x1 || x < x2) : (x >= x1 && x < x2);
  }
}

void WriteIo16(uint32_t offset, uint32_t value) { SetIoImage16(offset & 0x3FE, value); }

}  // namespace bus
