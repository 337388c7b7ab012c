@ Mode 1: a 16-colour text background with mosaic over a 256-colour rotation/scaling
@ background that wraps and changes its matrix every frame, and OBJ-window sprites that
@ show the affine background darkened (and the text background hidden) inside their
@ shapes; regular and affine sprites on top. A golden frame.
        .syntax unified
        .include "header.inc"
        .include "scene.inc"
        cart_header QVX_AFFINE1, QVS1

        mov     r12, #0x04000000
        ramp_fill 0x05000000, 256, 0x0843, 0x1000     @ BG palette
        ramp_fill 0x05000200, 256, 0x1CE7, 0x7C00     @ OBJ palette
        hash_fill 0x06000000, 2048, 0x9E3779B1, 0xFFFF00FF   @ text tiles (block 0)
        hash_fill 0x06004000, 4096, 0x2545F491, 0x7F3F1F0F   @ 256 affine tiles (block 1)
        hash_fill 0x0600E000, 512, 0x61C88647, 0xFC7FFC7F    @ text map (block 28)
        hash_fill 0x0600F000, 1024, 0x7FEB352D, 0xFFFFFFFF   @ affine map 256x256 (block 30)
        hash_fill 0x06010000, 2048, 0x846CA68B, 0xFFFFFFFF   @ OBJ tiles

        @ OAM: 16 OBJ-window sprites 32x32 (entries 0-15) and 16 normal 16x16 sprites
        @ (16-31, the odd ones affine with group 1); the rest hidden.
        mov     r0, #0x07000000
        mov     r4, #0
oam_loop:
        mov     r1, #29
        mul     r5, r4, r1
        and     r5, r5, #127
        cmp     r4, #16
        orrlo   r5, r5, #0x0800         @ OBJ window
        movhs   r6, #0x0100
        tsths   r4, #1
        orrne   r5, r5, r6              @ affine (odd entries 17-31)
        cmp     r4, #32
        movhs   r5, #0x0200             @ hidden
        strh    r5, [r0]
        mov     r1, #71
        mul     r5, r4, r1
        and     r5, r5, #255
        cmp     r4, #16
        orrlo   r5, r5, #0x8000         @ 32x32
        orrhs   r5, r5, #0x4000 | 0x0200  @ 16x16, group 1
        strh    r5, [r0, #2]
        mov     r5, r4, lsl #4
        orr     r5, r5, r4, lsl #12
        strh    r5, [r0, #4]            @ tiles 16i, bank i
        add     r0, r0, #8
        add     r4, r4, #1
        cmp     r4, #128
        bne     oam_loop
        ldr     r0, =0x07000020         @ group 1: scale 1/2 in x, shear
        mov     r1, #0x80
        strh    r1, [r0, #6]
        mov     r1, #0x40
        strh    r1, [r0, #14]
        mov     r1, #0
        strh    r1, [r0, #22]
        mov     r1, #0x100
        strh    r1, [r0, #30]

        io16    0x008, 0x1C41           @ BG0CNT: priority 1, map block 28, mosaic
        io16    0x00C, 0x3E86           @ BG2CNT: priority 2, tiles block 1, map 30, wrap, 256
        io16    0x04C, 0x2132           @ MOSAIC: BG 3x4, OBJ 2x3
        io16    0x04A, 0x3417           @ WINOUT: outside BG0-BG2 + OBJ; OBJ window BG2 + OBJ, effects
        io16    0x050, 0x00C4           @ BLDCNT: darken BG2
        io16    0x054, 0x0008           @ BLDY: 8
        vblank_irq_on
        io16    0x000, 0x9541           @ DISPCNT: mode 1, BG0, BG2, OBJ, OBJ window, 1-D

        mov     r7, #0
frame:
        swi     0x050000                @ VBlankIntrWait
        add     r7, r7, #1
        add     r0, r7, #0x100
        strh    r0, [r12, #0x20]        @ BG2PA = 0x100 + f
        mov     r0, r7, lsl #1
        strh    r0, [r12, #0x22]        @ BG2PB = 2f
        rsb     r0, r7, #0
        strh    r0, [r12, #0x24]        @ BG2PC = -f
        rsb     r0, r7, #0x100
        strh    r0, [r12, #0x26]        @ BG2PD = 0x100 - f
        mov     r0, r7, lsl #9
        str     r0, [r12, #0x28]        @ BG2X = 2f pixels
        rsb     r0, r0, #0
        str     r0, [r12, #0x2C]        @ BG2Y = -2f pixels
        strh    r7, [r12, #0x10]        @ BG0HOFS
        b       frame

        irq_handler_body
        .ltorg
