@ Workload 3: a program that sleeps in VBlankIntrWait (SWI 5) every frame, as most games do
@ once their frame's work is done. Its interrupt handler acknowledges the V-blank request
@ and records it at 0x03007FF8 for the BIOS; after each wake-up the main loop counts the
@ frame and writes it into the backdrop colour.
@ Registers: r5 frames waited.
        .syntax unified
        .include "header.inc"
        cart_header QVX_VBLANK, QBVB

        ldr     r0, =0x03007FFC         @ interrupt handler address for the BIOS
        adr     r1, irq_handler
        str     r1, [r0]
        mov     r0, #0x04000000
        mov     r1, #0
        strh    r1, [r0]                @ DISPCNT: mode 0, display on (backdrop only)
        mov     r1, #8                  @ DISPSTAT: V-blank interrupt enable
        strh    r1, [r0, #4]
        add     r2, r0, #0x200
        mov     r1, #1
        strh    r1, [r2]                @ IE: V-blank
        strh    r1, [r2, #8]            @ IME: on
        msr     cpsr_c, #0x1F           @ CPSR: interrupts on (the boot leaves them masked)
        mov     r5, #0
frame:
        swi     0x050000                @ VBlankIntrWait
        add     r5, r5, #1
        mov     r2, #0x05000000
        strh    r5, [r2]                @ backdrop colour
        b       frame

@ Entered from the BIOS interrupt routine with r0 = 0x04000000; may use r0-r3.
irq_handler:
        add     r1, r0, #0x200
        ldr     r2, [r1]                @ IE | IF << 16
        and     r2, r2, r2, lsr #16     @ requests both enabled and raised
        strh    r2, [r1, #2]            @ acknowledge them in IF
        ldr     r1, =0x03007FF8
        ldrh    r3, [r1]
        orr     r3, r3, r2
        strh    r3, [r1]                @ and record them for IntrWait
        bx      lr

        .ltorg
