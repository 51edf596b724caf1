/* The guest CPU's register record. It lives in the EE scratchpad at 0x70003d00; the program's routines reach it
 * through cpu_regs, generated code through host register s0 (guest word n at byte offset 4n). */
#pragma once

#include "platform/types.h"

struct CpuRegs {
    u32 gpr[32];          /* words 0-31: r0-r31 */
    u32 lo;               /* 32 */
    u32 hi;               /* 33 */
    u32 cp0[32];          /* 34-65 */
    u32 cp2_data[32];     /* 66-97: GTE data registers */
    u32 cp2_ctrl[32];     /* 98-129: GTE control registers, the last being FLAG */
    u32 pc;               /* 130 */
    u32 insn;             /* 131 */
    u32 cycle_count;      /* 132 */
    u32 pending_events;   /* 133 */
    u32 event_cycles[32]; /* 134-165: start cycle and delay of each event, in pairs */
};
static_assert(sizeof(CpuRegs) == 166 * 4, "CpuRegs is 166 words");

enum : u32 {
    CPU_REGS_ADDRESS = 0x70003d00u,
    CPU_REGS_WORD_LO = 32,
    CPU_REGS_WORD_HI = 33,
    CPU_REGS_WORD_CP0 = 34,
    CPU_REGS_WORD_CP2_DATA = 66,
    CPU_REGS_WORD_CP2_CTRL = 98,
    CPU_REGS_WORD_PC = 130,
    CPU_REGS_WORD_INSN = 131,
    CPU_REGS_WORD_CYCLE_COUNT = 132,
    CPU_REGS_WORD_PENDING_EVENTS = 133,
    CPU_REGS_WORD_EVENT_CYCLES = 134,
};

enum { CP0_STATUS = 12, CP0_CAUSE = 13, CP0_EPC = 14, CP0_PRID = 15 };

/* Set by main before anything else uses it. */
extern CpuRegs *cpu_regs;
