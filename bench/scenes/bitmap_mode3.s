@ Mode 3: a 240x160 direct-colour picture zoomed by 3/4 about the corner, brightened
@ outside a window that wraps around the screen edges (WIN1, X1 > X2, Y1 > Y2), with
@ 256-colour sprites from the bitmap modes' tile area (tiles 512 and up), one of them with
@ OBJ mosaic, and a semi-transparent sprite blended over the picture. A golden frame.
        .syntax unified
        .include "header.inc"
        .include "scene.inc"
        cart_header QVX_BITMAP3, QVS3

        mov     r12, #0x04000000
        @ Picture: pixel (x, y) = x / 8 red, y / 5 green, (x + y) / 13 blue.
        mov     r0, #0x06000000
        mov     r2, #0                  @ y
pic_row:
        mov     r1, #0                  @ x
pic_col:
        mov     r3, r1, lsr #3
        mov     r4, #52
        mul     r5, r2, r4
        mov     r5, r5, lsr #8          @ y * 52 / 256 ~ y / 5
        orr     r3, r3, r5, lsl #5
        add     r5, r1, r2
        mov     r4, #20
        mul     r6, r5, r4
        mov     r6, r6, lsr #8          @ (x + y) * 20 / 256 ~ (x + y) / 13
        orr     r3, r3, r6, lsl #10
        strh    r3, [r0], #2
        add     r1, r1, #1
        cmp     r1, #240
        bne     pic_col
        add     r2, r2, #1
        cmp     r2, #160
        bne     pic_row

        ramp_fill 0x05000200, 256, 0x0BAD, 0x0000     @ OBJ palette
        hash_fill 0x06014000, 2048, 0x9E3779B1, 0xFFFFFFFF   @ OBJ tiles 512-767

        @ Sprites: entry i (0-7) 32x32, 256 colours, tile 512 + 32i, y = 20i, x = 30i - 16;
        @ entry 3 with mosaic, entry 5 semi-transparent, priority 0; the rest hidden.
        mov     r0, #0x07000000
        mov     r4, #0
oam_loop:
        mov     r1, #20
        mul     r5, r4, r1
        orr     r5, r5, #0x2000         @ 256 colours
        cmp     r4, #3
        orreq   r5, r5, #0x1000         @ mosaic
        cmp     r4, #5
        orreq   r5, r5, #0x0400         @ semi-transparent
        cmp     r4, #8
        movhs   r5, #0x0200             @ hidden
        strh    r5, [r0]
        mov     r1, #30
        mul     r5, r4, r1
        sub     r5, r5, #16
        mov     r5, r5, lsl #23
        mov     r5, r5, lsr #23
        orr     r5, r5, #0x8000         @ 32x32
        strh    r5, [r0, #2]
        mov     r5, r4, lsl #5
        add     r5, r5, #512
        strh    r5, [r0, #4]
        add     r0, r0, #8
        add     r4, r4, #1
        cmp     r4, #128
        bne     oam_loop

        io16    0x020, 0x00C0           @ BG2PA: 3/4
        io16    0x026, 0x00C0           @ BG2PD: 3/4
        io16    0x042, 0xC828           @ WIN1H: X1 200, X2 40 (wraps)
        io16    0x046, 0x7828           @ WIN1V: Y1 120, Y2 40 (wraps)
        io16    0x048, 0x1400           @ WININ: WIN1 BG2 + OBJ, no effects
        io16    0x04A, 0x0034           @ WINOUT: outside BG2 + OBJ + effects
        io16    0x04C, 0x0300           @ MOSAIC: OBJ 4 wide
        io16    0x050, 0x0484           @ BLDCNT: brighten BG2; BG2 second target
        io16    0x052, 0x0808           @ BLDALPHA: 8/8
        io16    0x054, 0x0006           @ BLDY: 6
        vblank_irq_on
        io16    0x000, 0x5403           @ DISPCNT: mode 3, BG2, OBJ, WIN1, 2-D mapping

frame:
        swi     0x050000                @ VBlankIntrWait
        b       frame

        irq_handler_body
        .ltorg
