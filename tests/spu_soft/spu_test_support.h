/* Shared set-up of the software SPU tests: the configuration and GPU timer clock the plug-in reads (the
 * program takes them from the core and the GPU plug-in), sound-RAM block writers, and opening the plug-in on
 * the layer's virtual clock. */
#pragma once

#include <atomic>

#include "core/psx_config.h"
#include "platform/types.h"

/* The layer's virtual clock in bus cycles per millisecond. */
constexpr u64 kCyclesPerMs = 147456;

/* Writes one ADPCM block at byte address addr: header byte (filter << 4 | shift), flags, and 28 nibbles all
 * equal to nibble. */
void put_block(u32 addr, int filter, int shift, int flags, int nibble);
/* The same with the 14 data bytes given. */
void put_block_bytes(u32 addr, int filter, int shift, int flags, const u8 bytes[14]);

/* Register write and read by offset from 0x1F801000 (0xC00-0xDFE). */
void reg_w(u32 reg, u16 value);
u16 reg_r(u32 reg);

/* Closes the plug-in if open, then init and open with the given thread mode (0 or 2) and IRQ wait, on a virtual clock starting at 1 s. Sound RAM
 * and the register image are cleared first. */
void spu_test_open(int thread_mode, int irq_wait);
/* Closes the plug-in. */
void spu_test_close(void);

/* A voice playing a looped constant at full volume: start block at addr (loop start), repeat block after it,
 * pitch 0x1000, fastest attack, volumes 0x3FFF, key on. */
void play_constant(int voice, u32 addr, int nibble);

/* The output sample (left or right) of frame f of the last pass in the output buffer. */
s16 out_sample(int frame, int right);

/* Interrupt callback calls counted (on the mixing thread, read on the test's). */
extern std::atomic<int> irq_calls;
void count_irq(void);
