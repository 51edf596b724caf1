# A small run-time for guest programs run by psx-run without a BIOS: the entry that calls main and then idles
# in a loop that keeps the event test running, the console print through the BIOS console call, and an
# interrupt entry that saves the registers C code may change, calls irq_handler and returns from the
# exception.
        .set    noreorder
        .set    noat
        .section .text.start, "ax"
        .globl  _start
_start:
        jal     main
        nop
        ori     $t0, $zero, 1
idle:
        bne     $t0, $zero, idle
        nop

        .text
# guest_puts(const char *text): the B-table console call 3Fh.
        .globl  guest_puts
guest_puts:
        addiu   $t2, $zero, 0xB0
        jr      $t2
        addiu   $t1, $zero, 0x3F

# guest_set_status(value), guest_get_cause(): coprocessor-0 Status and Cause.
        .globl  guest_set_status
guest_set_status:
        mtc0    $a0, $12
        jr      $ra
        nop
        .globl  guest_get_cause
guest_get_cause:
        mfc0    $v0, $13
        jr      $ra
        nop

# guest_install_irq(): writes "j irq_entry; nop" at the exception vector 0x80000080.
        .globl  guest_install_irq
guest_install_irq:
        la      $t0, irq_entry
        srl     $t0, $t0, 2
        lui     $t1, 0x03FF
        ori     $t1, $t1, 0xFFFF
        and     $t0, $t0, $t1
        lui     $t1, 0x0800
        or      $t0, $t0, $t1
        lui     $t1, 0x8000
        sw      $t0, 0x80($t1)
        jr      $ra
        sw      $zero, 0x84($t1)

irq_entry:
        la      $k0, irq_save
        sw      $at, 0($k0)
        sw      $v0, 4($k0)
        sw      $v1, 8($k0)
        sw      $a0, 12($k0)
        sw      $a1, 16($k0)
        sw      $a2, 20($k0)
        sw      $a3, 24($k0)
        sw      $t0, 28($k0)
        sw      $t1, 32($k0)
        sw      $t2, 36($k0)
        sw      $t3, 40($k0)
        sw      $t4, 44($k0)
        sw      $t5, 48($k0)
        sw      $t6, 52($k0)
        sw      $t7, 56($k0)
        sw      $t8, 60($k0)
        sw      $t9, 64($k0)
        sw      $ra, 68($k0)
        mfhi    $t0
        mflo    $t1
        sw      $t0, 72($k0)
        sw      $t1, 76($k0)
        addiu   $sp, $sp, -32
        jal     irq_handler
        nop
        addiu   $sp, $sp, 32
        la      $k0, irq_save
        lw      $t0, 72($k0)
        lw      $t1, 76($k0)
        mthi    $t0
        mtlo    $t1
        lw      $at, 0($k0)
        lw      $v0, 4($k0)
        lw      $v1, 8($k0)
        lw      $a0, 12($k0)
        lw      $a1, 16($k0)
        lw      $a2, 20($k0)
        lw      $a3, 24($k0)
        lw      $t0, 28($k0)
        lw      $t1, 32($k0)
        lw      $t2, 36($k0)
        lw      $t3, 40($k0)
        lw      $t4, 44($k0)
        lw      $t5, 48($k0)
        lw      $t6, 52($k0)
        lw      $t7, 56($k0)
        lw      $t8, 60($k0)
        lw      $t9, 64($k0)
        lw      $ra, 68($k0)
        mfc0    $k0, $14
        nop
        jr      $k0
        rfe

        .bss
        .align  2
irq_save:
        .space  80
