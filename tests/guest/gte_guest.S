# The GTE guest program's register moves, transfers and command stubs: the whole register file written by
# CTC2, MTC2 or LWC2, read by CFC2, MFC2 or SWC2, and one stub per command word of the shared list.
#include "../gte/gte_guest_cmds.h"
        .set    noreorder
        .text

# gte_puts(text): the B-table console call 3Fh.
        .globl  gte_puts
gte_puts:
        addiu   $t2, $zero, 0xB0
        jr      $t2
        addiu   $t1, $zero, 0x3F

# gte_set_ctrl(const u32 *v): CTC2 of v[0..31].
        .globl  gte_set_ctrl
gte_set_ctrl:
        .irp    n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
        lw      $t0, 4*\n($a0)
        ctc2    $t0, $\n
        .endr
        jr      $ra
        nop

# gte_set_data(const u32 *v): MTC2 of v[0..31] in order.
        .globl  gte_set_data
gte_set_data:
        .irp    n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
        lw      $t0, 4*\n($a0)
        mtc2    $t0, $\n
        .endr
        jr      $ra
        nop

# gte_load_data(const u32 *v): LWC2 of v[0..31] in order.
        .globl  gte_load_data
gte_load_data:
        .irp    n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
        lwc2    $\n, 4*\n($a0)
        .endr
        jr      $ra
        nop

# gte_get_data(u32 *out), gte_get_ctrl(u32 *out): MFC2 and CFC2 of all 32 registers.
        .globl  gte_get_data
gte_get_data:
        .irp    n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
        mfc2    $t1, $\n
        sw      $t1, 4*\n($a0)
        .endr
        jr      $ra
        nop

        .globl  gte_get_ctrl
gte_get_ctrl:
        .irp    n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
        cfc2    $t1, $\n
        sw      $t1, 4*\n($a0)
        .endr
        jr      $ra
        nop

# gte_store_data(u32 *out): SWC2 of all 32 data registers.
        .globl  gte_store_data
gte_store_data:
        .irp    n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
        swc2    $\n, 4*\n($a0)
        .endr
        jr      $ra
        nop

# gte_run(index): the command of that index in the shared list (a stub of four words each).
        .globl  gte_run
gte_run:
        la      $t0, gte_stubs
        sll     $t1, $a0, 4
        addu    $t0, $t0, $t1
        jr      $t0
        nop

#define GTE_STUB(w) .word w; jr $ra; nop; nop;
gte_stubs:
        GTE_GUEST_COMMANDS(GTE_STUB)
