# Polls controller 1 through the serial port (0x01, 0x42, three more bytes) and prints its id and button
# word as "ID BUTTONS\n" in hex through the BIOS console call B(3Dh), then jumps to 0x80100000, where the
# test stops it. Each byte waits for the reply flag of the status register and acknowledges the interrupt.
        .set    noreorder
        .set    noat
        .section .text.start, "ax"
        .globl  _start
_start:
        lui     $s0, 0x1F80
        sh      $zero, 0x104A($s0)      # deselect: the port returns to idle
        ori     $t0, $zero, 0x1003
        sh      $t0, 0x104A($s0)        # select port 1
        jal     xfer
        ori     $a0, $zero, 0x01
        jal     xfer
        ori     $a0, $zero, 0x42
        or      $s1, $v0, $zero         # id
        jal     xfer
        ori     $a0, $zero, 0x00        # 0x5A
        jal     xfer
        ori     $a0, $zero, 0x00
        or      $s2, $v0, $zero         # buttons, low byte
        jal     xfer
        ori     $a0, $zero, 0x00
        sll     $v0, $v0, 8
        or      $s2, $s2, $v0           # buttons
        sh      $zero, 0x104A($s0)

        or      $a0, $s1, $zero
        jal     puthex
        ori     $a1, $zero, 2
        jal     putchar
        ori     $a0, $zero, 0x20
        or      $a0, $s2, $zero
        jal     puthex
        ori     $a1, $zero, 4
        jal     putchar
        ori     $a0, $zero, 0x0A
        lui     $t9, 0x8010
        jr      $t9
        nop

# a0: the byte to send; v0: the reply byte.
xfer:
        sb      $a0, 0x1040($s0)
1:      lhu     $t1, 0x1044($s0)
        andi    $t1, $t1, 2
        beq     $t1, $zero, 1b
        nop
        lbu     $v0, 0x1040($s0)
        lhu     $t1, 0x104A($s0)
        ori     $t1, $t1, 0x10
        jr      $ra
        sh      $t1, 0x104A($s0)        # acknowledge

# Prints the a1 low hex digits of a0, the highest first.
puthex:
        or      $s7, $ra, $zero
        or      $s3, $a0, $zero
        or      $s4, $a1, $zero
2:      addiu   $s4, $s4, -1
        sll     $t0, $s4, 2
        srlv    $t1, $s3, $t0
        andi    $t1, $t1, 0xF
        sltiu   $t2, $t1, 10
        bne     $t2, $zero, 3f
        addiu   $a0, $t1, 0x30
        addiu   $a0, $t1, 0x57
3:      jal     putchar
        nop
        bgtz    $s4, 2b
        nop
        jr      $s7
        nop

# The BIOS character output: B(3Dh) with the character in a0.
putchar:
        addiu   $t2, $zero, 0xB0
        jr      $t2
        addiu   $t1, $zero, 0x3D
