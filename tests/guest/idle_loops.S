# Two idle loops that no run-time branch closes, for idle_loops.c: two blocks that jump to each other with J,
# and a loop of 1,200 straight instructions closed by a J. Neither returns by itself: the interrupt handler
# leaves them by pointing EPC at loop_exit, which returns to the caller.
        .set    noreorder
        .set    noat
        .text

        .globl  two_block_loop
two_block_loop:
        j       tb_second
        nop
        .space  64
tb_second:
        j       two_block_loop
        nop

        .globl  long_loop
long_loop:
        .rept   1200
        addiu   $t0, $t0, 1
        .endr
        j       long_loop
        nop

        .globl  loop_exit
loop_exit:
        jr      $ra
        nop

# guest_set_epc(address): coprocessor-0 EPC, where the interrupt entry returns to.
        .globl  guest_set_epc
guest_set_epc:
        mtc0    $a0, $14
        jr      $ra
        nop
