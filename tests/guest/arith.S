# A register-only workload for the recompiler: a counted loop calling a leaf routine (JAL/JR), shifts, logic,
# set-on-less-than, multiply and divide with HI/LO. It ends by jumping to 0x80100000, where the test stops it.
        .set    noreorder
        .set    noat
        .section .text.start, "ax"
        .globl  _start
_start:
        ori     $t0, $zero, 100
        lui     $s0, 0x1234
        ori     $s0, $s0, 0x5678
        or      $s1, $zero, $zero
loop:
        jal     mix
        addu    $a0, $s0, $t0
        xor     $s1, $s1, $v0
        addiu   $t0, $t0, -1
        bgtz    $t0, loop
        sra     $s6, $s1, 7
        multu   $s1, $s0
        mflo    $s2
        mfhi    $s3
        ori     $t1, $zero, 7
        div     $zero, $s2, $t1
        mflo    $s4
        mfhi    $s5
        slt     $s7, $s4, $s5
        lui     $t9, 0x8010
        jr      $t9
        nop

mix:
        sll     $v0, $a0, 5
        srl     $v1, $a0, 3
        xor     $v0, $v0, $v1
        addu    $v0, $v0, $a0
        sltu    $a1, $v0, $a0
        jr      $ra
        addu    $v0, $v0, $a1
