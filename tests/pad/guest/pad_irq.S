# Polls controller 1 the way the console's own code does: after each byte but the last it waits for the
# serial interrupt in the interrupt status register, acknowledges it there and in the port, then reads the
# reply. Stores the id at 0x80080000 and the button word at 0x80080004; ends by jumping to 0x80100000.
        .set    noreorder
        .set    noat
        .section .text.start, "ax"
        .globl  _start
_start:
        lui     $s0, 0x1F80
        lui     $s5, 0x8008
        sh      $zero, 0x104A($s0)
        ori     $t0, $zero, 0x1003
        sh      $t0, 0x104A($s0)
        jal     xfer
        ori     $a0, $zero, 0x01
        jal     xfer
        ori     $a0, $zero, 0x42
        sw      $v0, 0($s5)             # id
        jal     xfer
        ori     $a0, $zero, 0x00
        jal     xfer
        ori     $a0, $zero, 0x00
        or      $s2, $v0, $zero
        sb      $zero, 0x1040($s0)      # the last byte raises no interrupt
        lbu     $v0, 0x1040($s0)
        sll     $v0, $v0, 8
        or      $s2, $s2, $v0
        sw      $s2, 4($s5)             # buttons
        sh      $zero, 0x104A($s0)
        lui     $t9, 0x8010
        jr      $t9
        nop

xfer:
        sb      $a0, 0x1040($s0)
1:      lw      $t1, 0x1070($s0)
        andi    $t1, $t1, 0x80
        beq     $t1, $zero, 1b
        nop
        lui     $t1, 0xFFFF
        ori     $t1, $t1, 0xFF7F
        sw      $t1, 0x1070($s0)        # acknowledge IRQ_SIO
        lbu     $v0, 0x1040($s0)
        lhu     $t1, 0x104A($s0)
        ori     $t1, $t1, 0x10
        jr      $ra
        sh      $t1, 0x104A($s0)        # acknowledge in the port
