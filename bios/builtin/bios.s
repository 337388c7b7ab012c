@ The built-in BIOS: the exception vectors and the four BIOS calls that run as ARM code on
@ the emulated CPU when no BIOS file is present (IntrWait, VBlankIntrWait, Div, DivArm); every
@ other call is served by the emulator itself. Everything lives below 0x400; the rest of the
@ 16 KB is zero here and filled with 0xFF by the per-load tables.
@
@ Built by bios/builtin/make-image.sh (arm-none-eabi-as, objcopy, quorvex-biospack) into
@ bios/BuiltinBiosImage.inc, which the program embeds.

        .syntax unified
        .arm
        .text

        .equ    IO_BASE, 0x04000000
        .equ    IO_IME, 0x208
        .equ    IO_HALTCNT, 0x301
        .equ    MODE_SYSTEM, 0x1F
        .equ    MODE_SVC, 0x13
        .equ    PSR_T, 0x20
        .equ    PSR_F, 0x40
        .equ    PSR_I, 0x80
        @ Reached as negative offsets from IO_BASE: the IWRAM mirrors of 0x03007FF8/0x03007FFC.
        .equ    IRQ_FLAGS, -8           @ interrupts served, recorded by the program's handler
        .equ    IRQ_HANDLER, -4         @ the program's interrupt handler

@ --- vectors ---
@ The direct boot replaces the words at 0x00 and 0x04; the vectors never used on this
@ machine loop in place.
vectors:
        b       hang                    @ 0x00 reset
        b       hang                    @ 0x04 undefined instruction
        b       swi_entry               @ 0x08 SWI: calls 04h-07h
        b       hang                    @ 0x0C prefetch abort
        b       hang                    @ 0x10 data abort
        b       hang                    @ 0x14 reserved
        b       irq_entry               @ 0x18 IRQ
        b       hang                    @ 0x1C FIQ
hang:
        b       hang

@ --- IRQ ---
@ IRQ mode, IRQs off, lr = interrupted instruction + 4. The program's handler is entered in
@ ARM state with r0 = IO_BASE; it acknowledges IF and records the flags itself.
@ BIOS reads made from outside the BIOS return the last word the CPU fetched here, the one
@ 8 bytes past the jump that left: during the program's handler the "subs pc" (E25EF004),
@ after the return the "ldrb" at the top of swi_entry (E55EC002), as on the console.
irq_entry:
        push    {r0-r3, r12, lr}
        mov     r0, #IO_BASE
        add     lr, pc, #0              @ return to the pop below (pc reads 8 ahead)
        ldr     pc, [r0, #IRQ_HANDLER]
        pop     {r0-r3, r12, lr}
        subs    pc, lr, #4              @ back to the interrupted code, CPSR from SPSR

@ --- SWI ---
@ Supervisor mode, IRQs off, lr = the instruction after the SWI. The call number comes from
@ the instruction: a THUMB SWI holds it in its low byte, an ARM SWI in bits 16-23 of its
@ comment, or in the whole comment when that is below 0x10000 (the emulator's dispatcher
@ numbers the calls the same way). The service runs in System mode with the caller's I bit,
@ so interrupts are taken while IntrWait sleeps. The caller keeps r2, r4-r14 and its flags;
@ r0, r1 and r3 carry the results. A number without a routine returns at once.
swi_entry:
        push    {r11, r12, lr}
        ldrb    r12, [lr, #-2]          @ THUMB: the number; 8 bytes past the IRQ return
        mrs     r11, spsr
        tst     r11, #PSR_T
        bne     1f
        ldr     r12, [lr, #-4]
        bic     r12, r12, #0xFF000000
        cmp     r12, #0x10000
        lsrhs   r12, r12, #16
1:      sub     r12, r12, #4            @ first call with a routine here: 04h
        cmp     r12, #3
        bhi     swi_exit                @ no routine: straight back to the caller
        push    {r11}                   @ the caller's CPSR
        and     r11, r11, #PSR_I
        orr     r11, r11, #MODE_SYSTEM  @ ARM state, FIQ on, the caller's IRQ mask
        msr     cpsr_c, r11
        push    {r2, lr}
        adr     lr, swi_return
        add     pc, pc, r12, lsl #2     @ into the table below (pc reads 8 ahead)
        nop
        b       intr_wait               @ 04h IntrWait
        b       vblank_intr_wait        @ 05h VBlankIntrWait
        b       div                     @ 06h Div
        b       div_arm                 @ 07h DivArm
swi_return:
        pop     {r2, lr}
        mov     r12, #(MODE_SVC | PSR_I | PSR_F)
        msr     cpsr_c, r12
        pop     {r11}
        msr     spsr_fsxc, r11
swi_exit:
        ldmfd   sp!, {r11, r12, pc}^    @ back to the caller, CPSR from SPSR
        @ Never run: the CPU has fetched these behind the return, and BIOS reads after any
        @ BIOS call return the second, as on the console (the natively served calls leave
        @ the same, bus::kBiosOpenBusAfterSwi).
        nop
        mov     r2, #4                  @ E3A02004

@ --- IntrWait (04h), VBlankIntrWait (05h) ---
@ r0 = 1: discard wanted flags already recorded first; r1 = wanted interrupt bits. Sleeps
@ (HALTCNT) until the program's handler has recorded a wanted interrupt, then clears those
@ bits from the record. Returns r0 = the recorded flags left, r1 unchanged, r3 = 0, IME = 1.
@ r11 and r12 are free here: the SWI exit restores them.
vblank_intr_wait:
        mov     r0, #1
        mov     r1, #1
intr_wait:
        mov     r11, lr
        mov     r12, #IO_BASE
        cmp     r0, #0
        blne    intr_check
2:      mov     r0, #0
        strb    r0, [r12, #IO_HALTCNT]  @ sleep until an interrupt
        bl      intr_check
        beq     2b
        mov     r3, #0
        mov     pc, r11

@ One look at the record with IME off. Z clear when a wanted bit was there; r0 = the record
@ with the wanted bits taken out (stored back).
intr_check:
        mov     r3, #0
        strb    r3, [r12, #IO_IME]
        ldrh    r3, [r12, #IRQ_FLAGS]
        ands    r0, r3, r1
        bicne   r0, r3, r1
        strhne  r0, [r12, #IRQ_FLAGS]
        mov     r3, #1
        strb    r3, [r12, #IO_IME]
        mov     pc, lr

@ --- Div (06h), DivArm (07h) ---
@ Signed r0 / r1: r0 = quotient (toward zero), r1 = remainder (sign of the numerator),
@ r3 = |quotient|. Dividing by zero returns for a numerator of 0 (r0 = 1) or +-1 (r0 = r1 =
@ numerator) and otherwise never returns. DivArm takes the operands the other way round.
div_arm:
        mov     r12, r0
        mov     r0, r1
        mov     r1, r12
div:
        cmp     r1, #0
        beq     div_by_zero
        eor     r11, r0, r1
        and     r11, r11, #0x80000000   @ bit 31: the quotient's sign
        orr     r11, r11, r0, lsr #31   @ bit 0: the numerator's sign
        cmp     r0, #0
        rsblt   r0, r0, #0
        cmp     r1, #0
        rsblt   r1, r1, #0
        @ 32 steps of restoring division; the guard bit in r3 leaves through C after the last.
        mov     r2, #0
        mov     r3, #1
3:      lsls    r0, r0, #1
        adc     r2, r2, r2
        cmp     r2, r1
        subhs   r2, r2, r1
        adcs    r3, r3, r3
        bcc     3b
        tst     r11, #0x80000000
        rsbne   r0, r3, #0
        moveq   r0, r3
        tst     r11, #1
        rsbne   r1, r2, #0
        moveq   r1, r2
        mov     pc, lr

div_by_zero:
        add     r12, r0, #1
        cmp     r12, #2
4:      bhi     4b                      @ any other numerator: loops here for good
        mov     r1, r0
        mov     r3, #1
        cmp     r0, #0
        moveq   r0, #1
        mov     pc, lr

        @ The routines must end below 0x400 (the assembler refuses to move .org backwards).
        .org    0x400
        .org    0x4000
