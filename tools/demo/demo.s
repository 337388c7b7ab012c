@ The built-in demo: diagonal bands in display mode 4 whose 256 palette colours turn
@ every frame, so the picture flows, and a 16x16 square sprite steered by the pad.
@   Pad     moves the square        A   beeps (sound channel 2) and recolours the square
@   B       reverses the flow       Start  puts the square back in the middle
@ Registers: r5 flow phase, r6 x, r7 y, r8 keys held at the last frame (1 = held),
@ r9 flow step (+1 or -1), r10 square colour index, r12 I/O base.
        .syntax unified
        .include "header.inc"
        cart_header QVX_DEMO, QDMO

        mov     r12, #0x04000000
        ldr     r0, =0x1444             @ DISPCNT: mode 4, BG2, OBJ, 1D OBJ tiles
        strh    r0, [r12]

@ --- the bands: pixel (x, y) = x + y (mod 256), two pixels a halfword ---
        mov     r0, #0x06000000
        mov     r1, #0                  @ y
band_line:
        mov     r2, #0                  @ x
band_pair:
        add     r3, r1, r2
        and     r3, r3, #0xFF
        add     r4, r3, #1
        and     r4, r4, #0xFF
        orr     r3, r3, r4, lsl #8
        strh    r3, [r0], #2
        add     r2, r2, #2
        cmp     r2, #240
        blt     band_pair
        add     r1, r1, #1
        cmp     r1, #160
        blt     band_line

@ --- sprites: all hidden, then tile 512 (the bitmap modes' first) solid colour 1 ---
        mov     r0, #0x07000000
        mov     r1, #0x200              @ attr 0: not displayed
        mov     r2, #128
hide:
        strh    r1, [r0], #8
        subs    r2, r2, #1
        bne     hide
        ldr     r0, =0x06014000
        ldr     r1, =0x11111111
        mov     r2, #32                 @ 4 tiles of 8 words
tile:
        str     r1, [r0], #4
        subs    r2, r2, #1
        bne     tile

@ --- sound: master on, channel 2 on both sides at full PSG volume ---
        mov     r0, #0x80
        strh    r0, [r12, #0x84]        @ SOUNDCNT_X
        ldr     r0, =0x2277
        strh    r0, [r12, #0x80]        @ SOUNDCNT_L: volume 7, channel 2 left and right
        mov     r0, #2
        strh    r0, [r12, #0x82]        @ SOUNDCNT_H: PSG 100 %
        ldr     r0, =0xF780
        strh    r0, [r12, #0x68]        @ SOUND2CNT_L: duty 50 %, volume 15 falling

        mov     r5, #0
        mov     r6, #112
        mov     r7, #72
        mov     r8, #0
        mov     r9, #1
        mov     r10, #0

frame:
        ldrh    r0, [r12, #4]           @ DISPSTAT: wait for the end of V-blank ...
        tst     r0, #1
        bne     frame
wait_vblank:
        ldrh    r0, [r12, #4]           @ ... and for the next one
        tst     r0, #1
        beq     wait_vblank

        add     r1, r12, #0x100
        ldrh    r0, [r1, #0x30]         @ KEYINPUT (0 = held)
        mvn     r0, r0
        ldr     r1, =0x3FF
        and     r0, r0, r1              @ r0 held
        bic     r1, r0, r8              @ r1 pressed since the last frame
        mov     r8, r0

        tst     r0, #0x10               @ Right
        addne   r6, r6, #2
        tst     r0, #0x20               @ Left
        subne   r6, r6, #2
        tst     r0, #0x40               @ Up
        subne   r7, r7, #2
        tst     r0, #0x80               @ Down
        addne   r7, r7, #2
        cmp     r6, #0
        movlt   r6, #0
        cmp     r6, #224
        movgt   r6, #224
        cmp     r7, #0
        movlt   r7, #0
        cmp     r7, #144
        movgt   r7, #144

        tst     r1, #0x1                @ A: a beep, the next colour
        beq     no_a
        add     r10, r10, #1
        and     r2, r10, #7
        ldr     r3, =0x8000 + 1899      @ 880 Hz: 2048 - 131072 / 880, restarted
        sub     r3, r3, r2, lsl #5      @ a little lower for each colour
        strh    r3, [r12, #0x6C]        @ SOUND2CNT_H
no_a:
        tst     r1, #0x2                @ B: the flow turns round
        rsbne   r9, r9, #0
        tst     r1, #0x8                @ Start: the square back in the middle
        movne   r6, #112
        movne   r7, #72

@ --- palette: colour i = band colour of (i + phase): a blue-red-yellow triangle wave ---
        add     r5, r5, r9
        and     r5, r5, #0xFF
        mov     r0, #0x05000000
        mov     r1, #0                  @ i
palette:
        add     r2, r1, r5
        and     r2, r2, #0xFF           @ k
        cmp     r2, #128
        rsbge   r2, r2, #255            @ 0..127 and back
        mov     r2, r2, lsr #2          @ c: 0..31
        rsb     r3, r2, #31
        orr     r3, r2, r3, lsl #10     @ red c, blue 31 - c
        mov     r4, r2, lsr #1
        orr     r3, r3, r4, lsl #5      @ green c / 2
        strh    r3, [r0], #2
        add     r1, r1, #1
        cmp     r1, #256
        blt     palette

@ --- the square: OBJ colour 1 from the table, OAM entry 0 ---
        adr     r2, square_colours
        and     r3, r10, #7
        add     r3, r3, r3
        ldrh    r3, [r2, r3]
        ldr     r0, =0x05000202
        strh    r3, [r0]
        mov     r0, #0x07000000
        and     r1, r7, #0xFF           @ attr 0: y, square, 16 colours
        strh    r1, [r0]
        ldr     r1, =0x1FF
        and     r1, r6, r1
        orr     r1, r1, #0x4000         @ attr 1: x, 16x16
        strh    r1, [r0, #2]
        mov     r1, #512                @ attr 2: tile 512, priority 0
        strh    r1, [r0, #4]
        b       frame

square_colours:                         @ BGR555: white, yellow, green, cyan, magenta, ...
        .hword  0x7FFF, 0x03FF, 0x03E0, 0x7FE0, 0x7C1F, 0x001F, 0x7C00, 0x4210
        .ltorg
