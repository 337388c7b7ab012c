@ A busy mode-0 frame: four scrolled 16-colour text backgrounds (one 512 wide), 128 16x16
@ sprites of which half are affine (some double size, some semi-transparent), alpha
@ blending and one window. The backgrounds scroll by a pixel a frame; the program sleeps
@ in VBlankIntrWait between frames. Used by the video benchmarks and as a golden frame.
        .syntax unified
        .include "header.inc"
        .include "scene.inc"
        cart_header QVX_BUSY0, QVS0

        mov     r12, #0x04000000
        ramp_fill 0x05000000, 256, 0x0C63, 0x0421     @ BG palette
        ramp_fill 0x05000200, 256, 0x14A5, 0x0210     @ OBJ palette
        hash_fill 0x06000000, 1024, 0x9E3779B1, 0xFFFF77FF   @ 128 BG tiles
        hash_fill 0x0600C000, 3584, 0x61C88647, 0xFC7FFC7F   @ map blocks 24-30
        hash_fill 0x06010000, 4096, 0x2545F491, 0xFFFFFFFF   @ 512 OBJ tiles

        @ OAM entry i: y = 16 + (i * 37) & 127, x = (i * 53) & 255, 16x16, tiles 4i,
        @ priority i & 3, bank (i >> 2) & 15; odd i affine (group (i >> 1) & 31, double size
        @ when i & 3 = 3), i & 7 = 2 semi-transparent.
        mov     r0, #0x07000000
        mov     r4, #0
oam_loop:
        mov     r1, #37
        mul     r5, r4, r1
        and     r5, r5, #127
        add     r5, r5, #16             @ attr0: y
        tst     r4, #1
        orrne   r5, r5, #0x100          @ affine
        and     r6, r4, #3
        cmp     r6, #3
        orreq   r5, r5, #0x200          @ double size
        and     r6, r4, #7
        cmp     r6, #2
        orreq   r5, r5, #0x400          @ semi-transparent
        strh    r5, [r0]
        mov     r1, #53
        mul     r5, r4, r1
        and     r5, r5, #255
        orr     r5, r5, #0x4000         @ attr1: x, size 1
        tst     r4, #1
        movne   r6, r4, lsr #1
        andne   r6, r6, #31
        orrne   r5, r5, r6, lsl #9      @ affine group
        strh    r5, [r0, #2]
        mov     r5, r4, lsl #2          @ attr2: tile 4i
        and     r6, r4, #3
        orr     r5, r5, r6, lsl #10     @ priority
        mov     r6, r4, lsr #2
        and     r6, r6, #15
        orr     r5, r5, r6, lsl #12     @ palette bank
        strh    r5, [r0, #4]
        add     r0, r0, #8
        add     r4, r4, #1
        cmp     r4, #128
        bne     oam_loop

        @ Rotation/scaling group g: PA = PD = 0x100 - 4g, PB = 8g, PC = -8g.
        mov     r0, #0x07000000
        mov     r4, #0
group_loop:
        rsb     r5, r4, #64
        mov     r5, r5, lsl #2          @ 0x100 - 4g
        strh    r5, [r0, #6]
        strh    r5, [r0, #30]
        mov     r6, r4, lsl #3
        strh    r6, [r0, #14]
        rsb     r6, r6, #0
        strh    r6, [r0, #22]
        add     r0, r0, #32
        add     r4, r4, #1
        cmp     r4, #32
        bne     group_loop

        io16    0x008, 0x1C00           @ BG0CNT: priority 0, map block 28
        io16    0x00A, 0x1D01           @ BG1CNT: priority 1, map block 29
        io16    0x00C, 0x1E02           @ BG2CNT: priority 2, map block 30
        io16    0x00E, 0x5803           @ BG3CNT: priority 3, map blocks 24-25, 512 wide
        io16    0x012, 0x0010           @ BG0VOFS
        io16    0x016, 0x0025           @ BG1VOFS
        io16    0x01A, 0x0101           @ BG2VOFS
        io16    0x01E, 0x00F3           @ BG3VOFS
        io16    0x040, 0x28C8           @ WIN0H: 40-199
        io16    0x044, 0x1E82           @ WIN0V: 30-129
        io16    0x048, 0x003F           @ WININ: everything, effects on
        io16    0x04A, 0x001F           @ WINOUT: every layer, no effects
        io16    0x050, 0x3E51           @ BLDCNT: alpha, BG0 + OBJ over BG1-BG3 + backdrop
        io16    0x052, 0x060A           @ BLDALPHA: EVA 10, EVB 6
        vblank_irq_on
        io16    0x000, 0x3F40           @ DISPCNT: mode 0, BG0-BG3, OBJ, WIN0, 1-D mapping

        mov     r7, #0                  @ frame count = scroll
frame:
        swi     0x050000                @ VBlankIntrWait
        add     r7, r7, #1
        strh    r7, [r12, #0x10]        @ BG0HOFS
        rsb     r0, r7, #0
        strh    r0, [r12, #0x14]        @ BG1HOFS
        add     r0, r7, r7
        strh    r0, [r12, #0x18]        @ BG2HOFS
        add     r0, r7, #300
        strh    r0, [r12, #0x1C]        @ BG3HOFS
        b       frame

        irq_handler_body
        .ltorg
