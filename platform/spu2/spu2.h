/* The SPU2 as the program reaches it: its register block (0x1F900000-0x1F9007FF from the EE, 0xBF900000 from the
 * IOP; both name the same registers) behind one read and one write of a halfword by the console's address, and
 * a model of the sound processor's register file with the behaviour that code waiting on it relies on:
 *
 *   - every register keeps what was last written, except the ones below;
 *   - TSAH/TSAL (0x1A8/0x1AA) set the core's transfer address (halfwords, 20 bits); reading them returns the
 *     address as transfers have moved it on;
 *   - halfwords written to the transfer FIFO (0x1AC) wait there (32 at most; more are counted and dropped);
 *     an ATTR write (0x19A) whose transfer mode (bits 4-5) is 1, manual write, moves them into sound memory
 *     at the transfer address, which moves on, and makes STATX bit 10 (busy) read as set for the next
 *     SPU2_BUSY_READS reads of STATX;
 *   - ATTR bit 15 cleared resets the core (FIFO emptied, voices silent, status cleared); setting it again makes
 *     STATX read 0x7FF in its low bits for the next SPU2_SETTLE_READS reads;
 *   - STATX (0x344) keeps a written value except bit 10, which belongs to the model;
 *   - KON0/KON1 (0x1A0/0x1A2) start voices at envelope level 0x7FFF; KOFF0/KOFF1 (0x1A4/0x1A6) release them:
 *     each later read of the voice's ENVX (+0xA) halves the level until it reads 0; a voice whose sample (from
 *     its SSA, at its PITCH) ends without looping reads 0 once the sample has had time to play out;
 *   - a manual transfer that writes the halfword at the core's IRQ address (IRQAH/IRQAL 0x19C/0x19E) while
 *     ATTR bit 6 is set raises the core's interrupt: bit 2 (core 0) or 3 (core 1) of 0x7C2 is set and the
 *     interrupt line is called.
 * Core 1's copy of 0x000-0x3FF lies 0x400 higher, its volumes (0x760-0x786) 0x28 higher. No sound is made.
 * Every busy indication ends after a bounded number of reads, so a wait on it always finishes. The model's time
 * (for voices that play out) is the host's steady clock in 48 kHz samples, or a virtual one for tests. */
#pragma once

#include <vector>

#include "platform/types.h"

enum : u32 {
    SPU2_BASE = 0x1F900000u,            /* the EE's address of the register block */
    SPU2_BASE_IOP = 0xBF900000u,        /* the IOP's */
    SPU2_REG_BYTES = 0x800u,
    SPU2_RAM_HALFWORDS = 0x100000u,     /* 2 MB sound memory */
    SPU2_CORE_STRIDE = 0x400u,
    SPU2_VOLUME_STRIDE = 0x28u,

    /* Offsets within a core's block. */
    SPU2_VOICE_ENVX = 0x00A,            /* + 16 v */
    SPU2_KON0 = 0x1A0, SPU2_KON1 = 0x1A2, SPU2_KOFF0 = 0x1A4, SPU2_KOFF1 = 0x1A6,
    SPU2_ATTR = 0x19A, SPU2_IRQAH = 0x19C, SPU2_IRQAL = 0x19E,
    SPU2_TSAH = 0x1A8, SPU2_TSAL = 0x1AA, SPU2_FIFO = 0x1AC,
    SPU2_STATX = 0x344,
    SPU2_IRQINFO = 0x7C2,               /* shared: bit 2 core 0 interrupt, bit 3 core 1 */

    SPU2_ATTR_ON = 0x8000u, SPU2_ATTR_IRQ_ENABLE = 0x40u, SPU2_ATTR_MODE = 0x30u, SPU2_ATTR_MANUAL_WRITE = 0x10u,
    SPU2_STATX_BUSY = 0x400u, SPU2_STATX_SETTLING = 0x7FFu,
    SPU2_FIFO_SIZE = 32,
    SPU2_BUSY_READS = 2,
    SPU2_SETTLE_READS = 3,
};

/* Halfword access by the console's address (the EE's 0x1F9xxxxx or the IOP's 0xBF9xxxxx). Addresses outside
 * the register block read 0 and ignore writes. */
u16 spu2_read16(u32 address);
void spu2_write16(u32 address, u16 value);

/* The interrupt line: called with the core whose interrupt was raised (the IOP layer wires it to its
 * interrupt 9). Null leaves the interrupt to be seen only in 0x7C2. */
void spu2_set_irq_line(void (*line)(int core));

/* Raises core's interrupt as the hardware would: only while its ATTR bit 6 is set. 1 if raised, else 0. */
int spu2_raise_irq(int core);

/* ---- What the model shows to tests and tools ------------------------------------------------------------ */

/* One register write, in the order the program made them (offset within the block). */
struct Spu2Write {
    u32 offset;
    u16 value;
};

/* One manual transfer: core, sound-memory halfword address it started at, halfwords moved. */
struct Spu2Transfer {
    int core;
    u32 address;
    int count;
};

struct Spu2Stats {
    u64 statx_reads;        /* STATX reads, either core */
    u64 busy_reads;         /* of them, reads that showed bit 10 or the settling bits */
    u64 fifo_dropped;       /* FIFO writes beyond its 32 halfwords */
    u64 resets;             /* cores reset (ATTR bit 15 set after being clear) */
};

/* Power-on state: registers, sound memory, FIFOs, voices, the trace and the counters zero, the host's clock;
 * the line is kept. */
void spu2_model_reset(void);

/* Sets the model's time to samples (48 kHz) and keeps it there until it is set again or the model reset. */
void spu2_clock_virtual(u64 samples);

/* The register file as last written (no side effect), and a sound-memory halfword. */
u16 spu2_model_reg(u32 offset);
u16 spu2_model_ram(u32 halfword);
/* Envelope level of core's voice without the read's release step. */
u16 spu2_model_envx(int core, int voice);
/* Halfwords waiting in core's FIFO. */
int spu2_model_fifo_count(int core);

/* Every register write is recorded while tracing is on (off after a reset). */
void spu2_trace_enable(bool on);
const std::vector<Spu2Write> &spu2_trace(void);
void spu2_trace_clear(void);
const std::vector<Spu2Transfer> &spu2_transfers(void);
const Spu2Stats &spu2_stats(void);
