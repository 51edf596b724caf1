/*
 * Gives the software SPU tests their shared set-up: the PsxConfig record and GPU timer clock the
 * plug-in links against, writers of 16-byte ADPCM blocks into sound RAM, register access by
 * offset, and a looping voice preset. spu_test_open has to run before the other helpers, because
 * it clears sound RAM, the register image and the counters, then inits and opens the plug-in with
 * count_irq as its interrupt callback. out_sample reads the last mixing pass back out of the
 * output buffer.
 */
#include "tests/spu_soft/spu_test_support.h"

#include <cstring>

#include "platform/ee/ee_hw.h"
#include "plugins/gpu/gpu.h"
#include "plugins/spu_soft/spu_soft.h"

PsxConfigRecord PsxConfig;

/* The GPU plug-in's clock in units of 10 us, here straight from the layer's clock. */
u32 gpu_timer_clock(void) { return static_cast<u32>(ee_hw_clock() * 25 / 36864); }

std::atomic<int> irq_calls;
void count_irq(void) { irq_calls++; }

void put_block_bytes(u32 addr, int filter, int shift, int flags, const u8 bytes[14])
{
    spu_soft_ram[addr] = static_cast<u8>(filter << 4 | shift);
    spu_soft_ram[addr + 1] = static_cast<u8>(flags);
    memcpy(spu_soft_ram + addr + 2, bytes, 14);
}

void put_block(u32 addr, int filter, int shift, int flags, int nibble)
{
    u8 b[14];
    // Both halves of each byte get the same nibble, so nibble 1 fills the data with 0x11 and all
    // 28 samples are equal.
    memset(b, nibble | nibble << 4, sizeof b);
    put_block_bytes(addr, filter, shift, flags, b);
}

void reg_w(u32 reg, u16 value) { spu_soft_write_register(0x1F801000u | reg, value); }
u16 reg_r(u32 reg) { return spu_soft_read_register(0x1F801000u | reg); }

void spu_test_open(int thread_mode, int irq_wait)
{
    spu_soft_close();
    ee_hw_clock_virtual(1000 * kCyclesPerMs);
    ee_hw_reset();
    memset(&PsxConfig, 0, sizeof PsxConfig);
    PsxConfig.spu_nothread = static_cast<u8>(thread_mode);
    PsxConfig.spu_irq_wait = static_cast<u8>(irq_wait);
    memset(spu_soft_ram, 0, sizeof spu_soft_ram);
    memset(spu_soft_regs, 0, sizeof spu_soft_regs);
    spu_soft_ctrl = 0;
    spu_pass_count = 0;
    irq_calls = 0;
    spu_soft_init();
    spu_soft_set_irq_callback(count_irq);
    spu_soft_open(0);
}

void spu_test_close(void) { spu_soft_close(); }

void play_constant(int voice, u32 addr, int nibble)
{
    put_block(addr, 0, 0, 4, nibble);
    put_block(addr + 16, 0, 0, 3, nibble);
    u32 v = 0xC00 + 16 * static_cast<u32>(voice);
    reg_w(v + 0x0, 0x3FFF);
    reg_w(v + 0x2, 0x3FFF);
    reg_w(v + 0x4, 0x1000);
    // The start address is given in 8-byte units, so 0x1000 is written as 0x200.
    reg_w(v + 0x6, static_cast<u16>(addr / 8));
    reg_w(v + 0x8, 0x00FF);     /* attack rate value 127, slowest decay, sustain level 15 */
    reg_w(v + 0xA, 0x4000 | 0x1FC0); /* sustain holds (decrease at rate 0), release fastest */
    // Voices 16-23 key on through the second register: voice 17 sets bit 1 of 0xD8A.
    if (voice < 16) reg_w(0xD88, static_cast<u16>(1u << voice));
    else reg_w(0xD8A, static_cast<u16>(1u << (voice - 16)));
}

s16 out_sample(int frame, int right)
{
    // A position of 0, as after a hand-over, means the last pass ends at SPU_APPEND_BYTES.
    u32 end = spu_out_pos == 0 ? static_cast<u32>(SPU_APPEND_BYTES) : spu_out_pos;
    // Each frame takes four bytes, left then right, each little-endian.
    const u8 *p = spu_out_buffer + end - 4 * SPU_PASS_FRAMES + 4 * frame + 2 * right;
    return static_cast<s16>(p[0] | p[1] << 8);
}
