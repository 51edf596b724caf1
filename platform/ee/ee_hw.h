/* The EE's hardware registers as the program reaches them: one register-access interface by the console's
 * register address, and the models behind it.
 *
 *   0x10000000-0x10001830  EE timers 0-3 (COUNT +0x00, MODE +0x10, COMP +0x20, HOLD +0x30, timer n at + 0x800 n)
 *   0x10002000-0x1000203F  IPU_CMD, IPU_CTRL, IPU_BP, IPU_TOP, routed to the IPU (platform/ipu/ipu.h)
 *   0x10003C00             VIF1_STAT (only FDR, bit 23, is kept; the FIFO is always empty and VIF1 idle)
 *   0x10005000             VIF1_FIFO (a 128-bit write is one quadword of VIF codes for the GS)
 *   0x10009000-0x1000902F  DMA channel 1 (VIF1) CHCR, MADR, QWC: the GS road of platform/gs (gs_vif1_send,
 *                          gs_vif1_receive)
 *   0x1000B000-0x1000B02F  DMA channel 3 (from the IPU) CHCR, MADR, QWC, and 0x1000B400-0x1000B42F channel 4
 *                          (to the IPU), routed to the IPU
 *   0x1000F000, 0x1000F010 INTC_STAT (pending causes, 1 written clears), INTC_MASK (1 written toggles)
 *   0x12000000-0x120000FF  GS privileged registers (PMODE ... BGCOLOR), routed to the GS
 *   0x12001000-0x1200108F  GS CSR, IMR, BUSDIR, SIGLBLID, routed to the GS
 *   anything else          reads 0, writes are ignored
 *
 * The timers count from the layer's clock, kept in bus cycles (147.456 MHz): the host's steady clock by default,
 * or a virtual clock that tests set and advance. Timer events raise INTC causes 9-12. The interrupt handlers
 * installed with AddIntcHandler run as interrupts do, in interrupt context on whichever thread reaches the event:
 * the thread whose register access (or ee_hw_poll) brings the model past it, or, on host time, the layer's
 * interrupt thread once the event falls due while no thread accesses the registers. Handlers run one at a time
 * under the model's lock, in the order the events happened, each at the moment of its event (its own register
 * accesses see the timers as they were then), and may call the i-prefixed kernel calls. On the virtual clock
 * only accesses move the model, so tests decide when handlers run. The executor's loop is not involved.
 *
 * Timer model: 16-bit counters; CLKS 0 bus clock, 1 bus/16, 2 bus/256 (576 kHz), 3 H-blank (15734 Hz, NTSC);
 * CUE starts and stops counting; when a count reaches COMP, EQUF is set and, with ZRET, the count returns to 0
 * (the count runs 0 .. COMP-1; COMP 0 matches when the count wraps); when it wraps from 0xFFFF to 0, OVFF is set.
 * A flag going from 0 to 1 with its enable bit (CMPE, OVFE) set raises the timer's INTC cause; EQUF and OVFF
 * are cleared by writing 1 to them. GATE, GATS and GATM are kept but do not gate the count. HOLD is a plain
 * register (timers 0 and 1 only).
 *
 * VIF1's DMA channel moves its whole transfer when D1_CHCR is written with STR (bit 8) set: from memory
 * (DIR, bit 0, set) the quadwords at MADR go through VIF1 to the GS; to memory the GS's local-to-host data
 * arrives at MADR, once VIF1_STAT.FDR turns the FIFO toward memory (until then the channel stays started, and
 * the FDR write runs it). Either way MADR moves past the data, QWC becomes 0 and STR is cleared. Only main RAM
 * is a source or target; a transfer reaching outside it moves nothing and ends.
 */
#pragma once

#include "platform/types.h"

/* ---- Register access -------------------------------------------------------------------------------------- */

enum : u32 {
    EE_T0_COUNT = 0x10000000u, EE_T0_MODE = 0x10000010u, EE_T0_COMP = 0x10000020u, EE_T0_HOLD = 0x10000030u,
    EE_T1_COUNT = 0x10000800u, EE_T1_MODE = 0x10000810u, EE_T1_COMP = 0x10000820u, EE_T1_HOLD = 0x10000830u,
    EE_T2_COUNT = 0x10001000u, EE_T2_MODE = 0x10001010u, EE_T2_COMP = 0x10001020u,
    EE_T3_COUNT = 0x10001800u, EE_T3_MODE = 0x10001810u, EE_T3_COMP = 0x10001820u,
    EE_INTC_STAT = 0x1000F000u, EE_INTC_MASK = 0x1000F010u,
    EE_VIF1_STAT = 0x10003C00u, EE_VIF1_FIFO = 0x10005000u,
    EE_D1_CHCR = 0x10009000u, EE_D1_MADR = 0x10009010u, EE_D1_QWC = 0x10009020u,
};

/* VIF1_STAT and D1_CHCR fields. */
enum : u32 {
    EE_VIF1_STAT_BUSY = 0x1F000003u,  /* FIFO count (FQC) and VIF1's own state (VPS): 0 when idle and empty */
    EE_VIF1_STAT_FDR = 1u << 23,      /* FIFO direction: 1 = VIF1 to memory */
    EE_DN_CHCR_DIR = 1u << 0,         /* 1 = from memory */
    EE_DN_CHCR_STR = 1u << 8,         /* started; cleared when the transfer is done */
};

/* Timer n's register at offset reg (0x00 COUNT, 0x10 MODE, 0x20 COMP, 0x30 HOLD). */
static inline u32 ee_timer_reg(int n, u32 reg) { return 0x10000000u + 0x800u * static_cast<u32>(n) + reg; }

/* Tn_MODE fields. */
enum : u32 {
    EE_TM_CLKS_BUS = 0, EE_TM_CLKS_BUS16 = 1, EE_TM_CLKS_BUS256 = 2, EE_TM_CLKS_HBLANK = 3,
    EE_TM_GATE = 1u << 2, EE_TM_GATS = 1u << 3, EE_TM_GATM = 3u << 4,
    EE_TM_ZRET = 1u << 6, EE_TM_CUE = 1u << 7, EE_TM_CMPE = 1u << 8, EE_TM_OVFE = 1u << 9,
    EE_TM_EQUF = 1u << 10, EE_TM_OVFF = 1u << 11,
};

/* INTC causes. */
enum {
    EE_INTC_GS = 0, EE_INTC_VBLANK_START = 2, EE_INTC_VBLANK_END = 3,
    EE_INTC_TIM0 = 9, EE_INTC_TIM1 = 10, EE_INTC_TIM2 = 11, EE_INTC_TIM3 = 12,
    EE_INTC_CAUSES = 15,
};

/* Read or write the register at the console's address addr. Each call first brings the timers up to the
 * layer's clock and runs the interrupt handlers of what happened meanwhile. A 64-bit
 * access to a 32-bit register reaches its low word; a 32-bit access to a GS register reaches the half its
 * address names. Unknown addresses read 0 and ignore writes. */
u32 ee_hw_read32(u32 addr);
void ee_hw_write32(u32 addr, u32 value);
u64 ee_hw_read64(u32 addr);
void ee_hw_write64(u32 addr, u64 value);
/* A 128-bit write: VIF1_FIFO takes it; other addresses ignore it. */
void ee_hw_write128(u32 addr, u128 value);

/* Brings the timers up to the clock and runs the due interrupt handlers. For loops that wait, on the virtual
 * clock, for something only an interrupt handler changes. */
void ee_hw_poll(void);

/* Power-on state: timers stopped at 0, no handlers, no pending or enabled causes, VIF1's channel stopped,
 * timers counted from the clock's present value. For tests and a fresh start. */
void ee_hw_reset(void);

/* ---- The layer's clock ------------------------------------------------------------------------------------ */

enum : u64 { EE_BUS_HZ = 147456000ull, EE_HBLANK_HZ = 15734ull };

/* The clock in bus cycles. Each reading of a virtual clock moves it on by its step. */
u64 ee_hw_clock(void);

/* Switches to a virtual clock reading cycles, moved on by step_per_read cycles after each reading (so a busy
 * wait on a register finishes); ee_hw_clock_set and ee_hw_clock_advance move it. ee_hw_clock_real goes back
 * to host time, continuing from the virtual clock's value. Timers never count backwards: while the clock is
 * set below the time the timers have reached, they stand still. */
void ee_hw_clock_virtual(u64 cycles, u64 step_per_read = 0);
void ee_hw_clock_set(u64 cycles);
void ee_hw_clock_advance(u64 cycles);
void ee_hw_clock_real(void);

/* ---- Kernel: interrupt handlers --------------------------------------------------------------------------- */

/* An INTC handler receives its cause. Returning 0 passes the interrupt on to the cause's next handler; any
 * other value (the usual -1) ends the chain. */
typedef int (*EeIntcHandler)(int cause);

/* Installs handler for cause (0-14); next 0 puts it after the cause's handlers, any other value before them.
 * Returns the handler's id (1 or more), or -1 for a bad cause, a null handler or a full table. */
int AddIntcHandler(int cause, EeIntcHandler handler, int next);
/* Removes the handler with id from cause. Returns 0, or -1 when there is no such handler. */
int RemoveIntcHandler(int cause, int id);
/* Enable or disable the delivery of cause. Return 1 when the state changed, 0 when it did not, -1 for a bad
 * cause. A cause raised while disabled stays pending (INTC_STAT) and is delivered once enabled (at the next
 * access on the virtual clock). */
int EnableIntc(int cause);
int DisableIntc(int cause);
