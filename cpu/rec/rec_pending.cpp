/* Table places whose generators belong to the memory, exception and event modules that are not part of the
 * recompiler core. Until each is written its entry compiles to nothing (like rec_null) and the event test
 * does nothing; each definition here is removed when its real one is added. */
#include "cpu/rec/rec.h"

/* Aligned and unaligned loads and stores, GTE transfers. */
void rec_lb(void) {}
void rec_lh(void) {}
void rec_lwl(void) {}
void rec_lw(void) {}
void rec_lbu(void) {}
void rec_lhu(void) {}
void rec_lwr(void) {}
void rec_sb(void) {}
void rec_sh(void) {}
void rec_swl(void) {}
void rec_sw(void) {}
void rec_swr(void) {}
void rec_lwc2(void) {}
void rec_swc2(void) {}

/* SYSCALL and the coprocessor-0 instructions. */
void rec_syscall(void) {}
void rec_mfc0(void) {}
void rec_cfc0(void) {}
void rec_mtc0(void) {}
void rec_ctc0(void) {}
void rec_rfe(void) {}

/* BREAK raises nothing and does not end the block. */
void rec_break(void) {}

/* The event test: counters, device events, the hardware-interrupt test. */
void cpu_check_events(void) {}
