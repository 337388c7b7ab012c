@ Workload 2: a CPU-bound ARM program that copies its main loop from cartridge ROM into IWRAM
@ and runs it there forever, without halting or interrupts. Each pass steps a xorshift
@ generator, reads and rewrites a 1024-word table in EWRAM through scaled register offsets,
@ uses conditional execution and the barrel shifter, multiplies with accumulate, moves a
@ 4-word block with LDM / STM and calls a leaf routine that saves registers on the stack.
@ Registers: r0 generator state, r1 table, r4 checksum, r5 passes.
        .syntax unified
        .include "header.inc"
        cart_header QVX_ARM, QBAR

        mov     r0, #0x04000000         @ DISPCNT: mode 0, display on (backdrop only)
        mov     r1, #0
        strh    r1, [r0]
        adr     r0, iwram_code          @ copy 32 bytes at a time (the loop is position
        adr     r1, iwram_end           @ independent: relative branches, literal pool)
        mov     r2, #0x03000000
1:      ldmia   r0!, {r3-r10}
        stmia   r2!, {r3-r10}
        cmp     r0, r1
        blo     1b
        mov     pc, #0x03000000

        .align  2
iwram_code:
        ldr     r1, =0x02000000         @ word table, 1024 entries
        ldr     r0, =0x2545F491         @ generator seed
        mov     r4, #0
        mov     r5, #0
loop:
        eor     r0, r0, r0, lsl #13     @ xorshift32
        eor     r0, r0, r0, lsr #17
        eor     r0, r0, r0, lsl #5
        mov     r2, r0, lsr #22         @ table index 0-1023
        ldr     r3, [r1, r2, lsl #2]
        add     r4, r4, r3
        str     r0, [r1, r2, lsl #2]
        tst     r0, #1
        addne   r4, r4, r0, ror #7
        subeq   r4, r4, r0, lsr #3
        mla     r6, r0, r5, r4
        and     r7, r0, #0xF0           @ a 16-byte block in the first 256 bytes
        add     r7, r1, r7
        ldmia   r7, {r8-r11}
        add     r8, r8, r6
        eor     r9, r9, r8
        stmia   r7, {r8-r11}
        bl      fold
        add     r5, r5, #1
        b       loop

@ r4 = r4 * 7 when the generator's top nibble is below 8, else r4 ror 3.
fold:
        stmfd   sp!, {r2, r3, lr}
        mov     r2, r0, lsr #28
        cmp     r2, #8
        rsblo   r4, r4, r4, lsl #3
        movhs   r4, r4, ror #3
        ldmfd   sp!, {r2, r3, pc}

        .ltorg
iwram_end:
