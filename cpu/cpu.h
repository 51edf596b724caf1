/* The CPU interface through which the machine core initialises, resets and runs the guest CPU, the pending
 * device events, and the block table shared with the program's own memory routines. */
#pragma once

#include "cpu/cpu_regs.h"
#include "platform/types.h"

/* The CPU's six operations, in slot order. */
struct CpuInterface {
    int (*init)(void);                             /* set up the translation cache; 0 or -1 */
    void (*reset)(void);                           /* forget all compiled code */
    void (*execute)(void);                         /* run blocks for ever */
    void (*execute_block)(void);                   /* run one block (and the blocks it chains into) */
    void (*invalidate)(u32 guest_addr, u32 words); /* forget compiled code of a guest range */
    void (*shutdown)(void);                        /* release the translation cache */
};

extern CpuInterface *cpu_iface;    /* the active interface, set by cpu_init */
extern CpuInterface rec_interface; /* the recompiler's */

enum : u32 {
    CPU_RESET_STATUS = 0x10900000u,
    CPU_RESET_PC = 0xBFC00000u,
    CPU_RESET_PRID = 2,
    BIOS_SHELL_PC = 0x80030000u,
};

/* Selects the recompiler, sets up guest memory (mem_init) and initialises the interface: -1 when guest
 * memory cannot be set up, else the interface's init result. */
int cpu_init(void);

/* Resets compiled code, reloads the BIOS image, clears and initialises CpuRegs, resets the hardware
 * registers and, with a BIOS image, runs it until the guest pc reaches BIOS_SHELL_PC. */
void cpu_reset(void);

/* Block table: for each 64 KB guest page the EE address of its slot page (one u32 slot per guest word: the
 * host address of the block compiled there, or 0), or 0 for a page without slots. */
extern u32 *block_lut;

/* Pending device events: bits of CpuRegs.pending_events and the event_cycles slot holding (start, delay). */
enum : u32 {
    EVENT_CDROM = 0x4,
    EVENT_SIO = 0x80,
    EVENT_CDROM_READ = 0x40000,
    EVENT_GPU_DMA = 0x1000000,
};
enum { EVENT_CDROM_SLOT = 2, EVENT_SIO_SLOT = 7, EVENT_CDROM_READ_SLOT = 18, EVENT_GPU_DMA_SLOT = 27 };

/* Schedules (or restarts) an event: due when cycle_count - start, unsigned, reaches delay. */
static inline void cpu_schedule_event(u32 event_bit, int slot, u32 delay)
{
    cpu_regs->event_cycles[slot] = cpu_regs->cycle_count;
    cpu_regs->event_cycles[slot + 1] = delay;
    cpu_regs->pending_events |= event_bit;
}
