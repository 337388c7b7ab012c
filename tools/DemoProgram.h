// The headless runner's built-in demo: a small ARM program, hand-assembled, that the runner
// loads as a raw cartridge image when no ROM is given. It turns the display on, then at every
// V-blank counts the frame in r5 and shades the backdrop from blue to red by the frame count,
// so --regs shows the frames seen and --png the colour of the last one.
#pragma once

#include <cstdint>

namespace demo {

// ORDER: address from 0x08000000, one instruction a word.
constexpr uint32_t kDemoProgram[] = {
    0xE3A03301,  //           mov  r3, #0x04000000    I/O
    0xE3A00000,  //           mov  r0, #0
    0xE1C300B0,  //           strh r0, [r3]           DISPCNT: mode 0, display on
    0xE3A02405,  //           mov  r2, #0x05000000    palette: backdrop colour
    0xE3A05000,  //           mov  r5, #0             frames seen
    0xE1D300B4,  // wait_vb:  ldrh r0, [r3, #4]       DISPSTAT
    0xE3100001,  //           tst  r0, #1             V-blank?
    0x0AFFFFFC,  //           beq  wait_vb
    0xE2855001,  //           add  r5, r5, #1
    0xE205101F,  //           and  r1, r5, #31        red = frames & 31
    0xE261001F,  //           rsb  r0, r1, #31        blue = 31 - red
    0xE1811500,  //           orr  r1, r1, r0, lsl #10
    0xE1C210B0,  //           strh r1, [r2]
    0xE1D300B4,  // wait_end: ldrh r0, [r3, #4]
    0xE3100001,  //           tst  r0, #1
    0x1AFFFFFC,  //           bne  wait_end
    0xEAFFFFF3,  //           b    wait_vb
};

}  // namespace demo
