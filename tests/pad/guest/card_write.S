# Writes frame 0x21 of memory card 1 through the serial port (0x81 'W', frame number, 128 data bytes
# 0x00, 0x03, 0x06, ..., their checksum, three more bytes), then reads the same frame back ('R') into RAM at
# 0x80080000 (all 140 reply bytes of the read) and stores the end byte of the write at 0x80080100. Ends by
# jumping to 0x80100000.
        .set    noreorder
        .set    noat
        .section .text.start, "ax"
        .globl  _start
_start:
        lui     $s0, 0x1F80
        sh      $zero, 0x104A($s0)
        ori     $t0, $zero, 0x1003
        sh      $t0, 0x104A($s0)
        jal     xfer
        ori     $a0, $zero, 0x81
        jal     xfer
        ori     $a0, $zero, 0x57        # 'W'
        jal     xfer
        ori     $a0, $zero, 0x00
        jal     xfer
        ori     $a0, $zero, 0x00
        jal     xfer
        ori     $a0, $zero, 0x00        # frame, high byte
        jal     xfer
        ori     $a0, $zero, 0x21        # frame, low byte
        ori     $s1, $zero, 0x21        # checksum
        or      $s2, $zero, $zero       # data byte
        ori     $s3, $zero, 128
4:      or      $a0, $s2, $zero
        jal     xfer
        xor     $s1, $s1, $s2
        addiu   $s3, $s3, -1
        bgtz    $s3, 4b
        addiu   $s2, $s2, 3
        jal     xfer
        andi    $a0, $s1, 0xFF          # checksum
        jal     xfer
        ori     $a0, $zero, 0x00
        jal     xfer
        ori     $a0, $zero, 0x00
        jal     xfer
        ori     $a0, $zero, 0x00
        lui     $s5, 0x8008
        sb      $v0, 0x100($s5)         # the write's end byte
        sh      $zero, 0x104A($s0)

        ori     $t0, $zero, 0x1003
        sh      $t0, 0x104A($s0)
        or      $s4, $s5, $zero         # where the read's replies go
        ori     $a0, $zero, 0x81
        jal     xfer_store
        nop
        jal     xfer_store
        ori     $a0, $zero, 0x52        # 'R'
        jal     xfer_store
        ori     $a0, $zero, 0x00
        jal     xfer_store
        ori     $a0, $zero, 0x00
        jal     xfer_store
        ori     $a0, $zero, 0x00
        jal     xfer_store
        ori     $a0, $zero, 0x21
        ori     $s3, $zero, 134
5:      jal     xfer_store
        ori     $a0, $zero, 0x00
        addiu   $s3, $s3, -1
        bgtz    $s3, 5b
        nop
        sh      $zero, 0x104A($s0)
        lui     $t9, 0x8010
        jr      $t9
        nop

# a0: the byte to send; v0: the reply byte, also stored at s4, which moves on.
xfer_store:
        or      $s6, $ra, $zero
        jal     xfer
        nop
        sb      $v0, 0($s4)
        jr      $s6
        addiu   $s4, $s4, 1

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
        sh      $t1, 0x104A($s0)
