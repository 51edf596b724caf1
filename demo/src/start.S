# Entry of the demo: a stack, then main, which never returns (a spin follows in case it does).
        .set    noreorder
        .section .text.start, "ax"
        .globl  _start
_start:
        lui     $sp, 0x801F
        jal     main
        ori     $sp, $sp, 0xFF00
1:      j       1b
        nop

# void bios_puts(const char *text): the BIOS console call B(3Fh), which prints text on the console output.
        .text
        .globl  bios_puts
bios_puts:
        addiu   $t2, $zero, 0xB0
        jr      $t2
        addiu   $t1, $zero, 0x3F
