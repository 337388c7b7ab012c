@ Workload 1: a CPU-bound THUMB program that runs from cartridge ROM, never halts and takes
@ no interrupts. Each pass of the main loop steps a xorshift generator, reads and rewrites a
@ 256-word table in IWRAM, stores a byte and loads a halfword, multiplies, and calls a small
@ routine through BL, PUSH and POP: the instruction mix of ordinary game logic.
@ Registers: r0 generator state, r1 table, r4 checksum, r5 passes, r6 byte buffer.
        .syntax unified
        .include "header.inc"
        cart_header QVX_THUMB, QBTH

        mov     r0, #0x04000000         @ DISPCNT: mode 0, display on (backdrop only)
        mov     r1, #0
        strh    r1, [r0]
        adr     r0, thumb_main + 1
        bx      r0

        .thumb
        .align  2
thumb_main:
        ldr     r1, =0x03000000         @ word table, 256 entries
        ldr     r6, =0x03000400         @ byte buffer, 64 bytes
        ldr     r0, =0x2545F491         @ generator seed
        movs    r4, #0
        movs    r5, #0
loop:
        lsls    r3, r0, #13             @ xorshift32
        eors    r0, r3
        lsrs    r3, r0, #17
        eors    r0, r3
        lsls    r3, r0, #5
        eors    r0, r3
        lsls    r2, r0, #24             @ table offset (r0 & 0xFF) * 4
        lsrs    r2, r2, #22
        ldr     r3, [r1, r2]
        adds    r4, r4, r3
        str     r0, [r1, r2]
        movs    r3, #63
        ands    r3, r0
        strb    r4, [r6, r3]
        ldrh    r7, [r6, #2]
        muls    r7, r0, r7
        eors    r4, r7
        bl      fold
        adds    r5, #1
        b       loop

@ r4 = (r4 ror 3) + (r0 >> 28), minus the pass count when that top nibble is below 8.
fold:
        push    {r2, r3, lr}
        movs    r2, #3
        rors    r4, r2
        lsrs    r3, r0, #28
        adds    r4, r4, r3
        cmp     r3, #8
        bhs     1f
        subs    r4, r4, r5
1:      pop     {r2, r3, pc}

        .ltorg
