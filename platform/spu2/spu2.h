/* The SPU2 as the program reaches it: its register block (0x1F900000-0x1F9007FF from the EE, 0xBF900000 from the
 * IOP; both name the same registers) behind one read and one write of a halfword by the console's address, and
 * a model of the sound processor that plays its voices:
 *
 *   - each core has 24 voices (a bank of the voice engine, platform/spu_voice) on the 2 MB sound memory:
 *     ADPCM blocks from the start address (SSA, 0x1C0 + 12 v), pitch (+4, 0x1000 = 48 kHz), the envelope
 *     registers (+6, +8), volumes (+0, +2), key on and off (0x1A0-0x1A6), pitch modulation (0x180), noise
 *     (0x184) with the noise clock in ATTR, and ATTR bit 14 unmuting the voices;
 *   - read back as the voices move: the envelope level (ENVX, +0xA), the loop address (LSAX, 0x1C4 + 12 v,
 *     which a block's loop-start flag moves unless the program wrote it since the key-on), the address being
 *     played (NAX, 0x1C8 + 12 v) and the end flags (ENDX, 0x340/0x342: a voice that played a block with the
 *     end flag since its key-on);
 *   - mixing, 48000 frames a second: a core's voices go to its dry output where VMIXL/VMIXR (0x188/0x190)
 *     have their bits and MMIX (0x198) bits 11/10 are set; core 1 adds core 0's output where its MMIX bits
 *     3/2 are set, at its AVOL (0x768, 0x7FFF = 1); each core's output is scaled by its MVOL (0x760). Core
 *     1's output is what the console plays: it goes to the host's audio output (platform/audio);
 *   - each core's effect unit (reverb, platform/spu2/spu2_effect.h) while ATTR bit 7 is set: fed by the voices
 *     whose VMIXEL/VMIXER (0x18C/0x194) bits are set where MMIX bits 9/8 are, and on core 1 by core 0's output
 *     (at AVOL) where its MMIX bits 1/0 are; it works in its work area of sound memory (ESA 0x2E0, EEA 0x33C)
 *     by the offsets 0x2E4-0x33A and the coefficients and input volumes 0x774-0x786, and its output times
 *     EVOL (0x764) joins the core's output before MVOL;
 *   - TSAH/TSAL (0x1A8/0x1AA) set the core's transfer address (halfwords, 20 bits); reading them returns the
 *     address as transfers have moved it on;
 *   - halfwords written to the transfer FIFO (0x1AC) wait there (32 at most; more are counted and dropped);
 *     an ATTR write (0x19A) whose transfer mode (bits 4-5) is 1, manual write, moves them into sound memory
 *     at the transfer address, which moves on, and makes STATX bit 10 (busy) read as set for the next
 *     SPU2_BUSY_READS reads of STATX;
 *   - ATTR bit 15 cleared resets the core (FIFO emptied, voices silent, status cleared, the effect unit back at
 *     the start of its area); setting it again makes STATX read 0x7FF in its low bits for the next
 *     SPU2_SETTLE_READS reads;
 *   - STATX (0x344) keeps a written value except bit 10, which belongs to the model;
 *   - the interrupt address (IRQAH/IRQAL 0x19C/0x19E) raises the core's interrupt while ATTR bit 6 is set, when
 *     a manual transfer writes that halfword or a voice plays the block that holds it: bit 2 (core 0) or 3
 *     (core 1) of 0x7C2 is set and the interrupt line is called.
 * Core 1's copy of 0x000-0x3FF lies 0x400 higher, its volumes (0x760-0x786) 0x28 higher. Every busy indication
 * ends after a bounded number of reads, so a wait on it always finishes.
 *
 * Time: once the program touches the SPU2, a host thread plays it in real time (the host's steady clock) into
 * the SPU2's own stream of the host's audio output; the first reset of the model stops that thread for good
 * and puts the model on a virtual clock, where setting the clock plays up to that time at once (what tests
 * do). */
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
    SPU2_PMON0 = 0x180, SPU2_PMON1 = 0x182, SPU2_NON0 = 0x184, SPU2_NON1 = 0x186,
    SPU2_VMIXL0 = 0x188, SPU2_VMIXEL0 = 0x18C, SPU2_VMIXR0 = 0x190, SPU2_VMIXER0 = 0x194, SPU2_MMIX = 0x198,
    SPU2_SSAH = 0x1C0, SPU2_LSAXH = 0x1C4, SPU2_NAXH = 0x1C8,  /* + 12 v, each with its low half 2 higher */
    SPU2_ENDX0 = 0x340, SPU2_ENDX1 = 0x342,
    SPU2_MVOLL = 0x760, SPU2_EVOLL = 0x764, SPU2_EVOLR = 0x766, SPU2_AVOLL = 0x768,
    /* The effect unit's: its work area (start as a high/low pair, end), the two all-pass sizes and the twenty
     * buffer offsets (high/low pairs), the eight coefficients and the two input volumes. */
    SPU2_ESAH = 0x2E0, SPU2_ESAL = 0x2E2,
    SPU2_EFFECT_FIRST = 0x2E4, SPU2_EFFECT_APF1 = 0x2E4, SPU2_EFFECT_APF2 = 0x2E8, SPU2_EFFECT_OFFSETS = 0x2EC,
    SPU2_EFFECT_LAST = 0x33A,
    SPU2_EEA = 0x33C, SPU2_EEA_LOW = 0x33E,
    SPU2_COEF_FIRST = 0x774, SPU2_COEF_LAST = 0x782, SPU2_IN_COEF_L = 0x784, SPU2_IN_COEF_R = 0x786,
    SPU2_KON0 = 0x1A0, SPU2_KON1 = 0x1A2, SPU2_KOFF0 = 0x1A4, SPU2_KOFF1 = 0x1A6,
    SPU2_ATTR = 0x19A, SPU2_IRQAH = 0x19C, SPU2_IRQAL = 0x19E,
    SPU2_TSAH = 0x1A8, SPU2_TSAL = 0x1AA, SPU2_FIFO = 0x1AC,
    SPU2_STATX = 0x344,
    SPU2_IRQINFO = 0x7C2,               /* shared: bit 2 core 0 interrupt, bit 3 core 1 */

    SPU2_ATTR_ON = 0x8000u, SPU2_ATTR_IRQ_ENABLE = 0x40u, SPU2_ATTR_EFFECT = 0x80u, SPU2_ATTR_MODE = 0x30u, SPU2_ATTR_MANUAL_WRITE = 0x10u,
    SPU2_STATX_BUSY = 0x400u, SPU2_STATX_SETTLING = 0x7FFu,
    SPU2_FIFO_SIZE = 32,
    SPU2_BUSY_READS = 2,
    SPU2_SETTLE_READS = 3,
    SPU2_RATE = 48000,                  /* frames a second */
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

/* Power-on state: registers, sound memory, FIFOs, voices, the trace and the counters zero; the line is kept.
 * A real-time player that runs is stopped first (its thread ends and the SPU2's stream of the host's audio
 * output closes), and the model is on the virtual clock at 0 from then on: nothing plays until
 * spu2_clock_virtual moves it. Not to be called from the interrupt line. */
void spu2_model_reset(void);

/* Puts the model on a virtual clock at samples (48 kHz frames), stopping a real-time player as a reset does: the
 * voices play up to that time at once, and then stand still until it is set again (or the model reset).
 * Nothing goes to the host's audio output. */
void spu2_clock_virtual(u64 samples);
/* Frames played since the reset (or since the real-time player started). */
u64 spu2_played_frames(void);
/* Frames of core 1's output played since the reset, left and right interleaved, while capturing is on (off
 * after a reset). */
void spu2_capture_enable(bool on);
const std::vector<s16> &spu2_captured(void);

/* The register file as last written (no side effect), and a sound-memory halfword. */
u16 spu2_model_reg(u32 offset);
u16 spu2_model_ram(u32 halfword);
/* Envelope level of core's voice, as ENVX reads it. */
u16 spu2_model_envx(int core, int voice);
/* Halfwords waiting in core's FIFO. */
int spu2_model_fifo_count(int core);

/* Every register write is recorded while tracing is on (off after a reset). */
void spu2_trace_enable(bool on);
const std::vector<Spu2Write> &spu2_trace(void);
void spu2_trace_clear(void);
const std::vector<Spu2Transfer> &spu2_transfers(void);
const Spu2Stats &spu2_stats(void);
