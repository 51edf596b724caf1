# Start-up of the C guest programs: a stack, main, then a jump to 0x80100000 where the test stops the program.
# main's result is left in v0.
        .set    noreorder
        .section .text.start, "ax"
        .globl  _start
_start:
        lui     $sp, 0x801F
        ori     $sp, $sp, 0xFF00
        jal     main
        nop
        lui     $t9, 0x8010
        jr      $t9
        nop
