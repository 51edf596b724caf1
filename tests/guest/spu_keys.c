/* Keys voices on and off, round after round, while the sound plays, as games do: a looped tone and a one-shot
 * sound in sound RAM, 24 voices over them, and in every round key-ons and key-offs of changing voices,
 * changes of pitch, volume, envelope, loop address, pitch modulation, noise and the noise clock, and
 * read-backs of envelope levels and loop addresses, and the one-shot's blocks written again through the data
 * port while voices play them (as a stream is refilled). The IRQ address lies inside the looped tone, so every
 * loop raises the SPU interrupt (which holds the mixing with "-spuirq" until the next register access).
 * Prints "keys on and off" after the first 64 rounds and goes on for ever. */
#include "spu_regs.h"

enum { CTRL = CTRL_ON | CTRL_IRQ };
enum { TONE_ADDR = 0x1000, SHOT_ADDR = 0x1040 };   /* in sound RAM; registers hold them in units of 8 bytes */

#define VOICE(v, reg) (VOICE0 + 16 * (v) + (reg))
#define SINE SPU_SINE_SAMPLES        /* one sine cycle a block */
/* Header halfwords (shift 1, filter 0 or 1; flags in the high byte): a loop of three blocks (loop start,
 * plain, loop end with repeat), then a one-shot of two blocks (plain, end without repeat). */
static const unsigned short blocks[5][8] = {
    {0x0401, SINE}, {0x0011, SINE}, {0x0301, SINE}, {0x0001, SINE}, {0x0111, SINE},
};

void irq_handler(void) {}

/* One 16-byte block at a sound RAM address through the data port. */
static void upload(u32 addr, const unsigned short *block) { spu_upload(addr, block, 8, CTRL); }

/* A little time for the mixing to take what was written. */
static u32 idle(u32 n)
{
    u32 sum = 0;
    for (volatile u32 i = 0; i < n; i++) sum += i;
    return sum;
}

int main(void)
{
    spu_start(CTRL);
    for (int i = 0; i < 5; i++) upload(TONE_ADDR + 16 * i, blocks[i]);
    set16(IRQ_ADDR, (TONE_ADDR + 16) / 8);

    for (int v = 0; v < 24; v++) {
        set16(VOICE(v, 0x0), 0x0800);
        set16(VOICE(v, 0x2), 0x0800);
        set16(VOICE(v, 0x4), 0x0800 + 0x100 * v);
        set16(VOICE(v, 0x6), (v & 1 ? SHOT_ADDR : TONE_ADDR) / 8);
        set16(VOICE(v, 0x8), 0x00FF);
        set16(VOICE(v, 0xA), 0x1FC0 + (v & 0x1F));
    }

    u32 sink = 0;
    for (u32 round = 0;; round++) {
        u32 on = 0x00FFFFFFu & (0x00492493u << (round % 3)), off = 0x00FFFFFFu & ~on;
        set16(KEY_ON, on & 0xFFFF);
        set16(KEY_ON + 2, on >> 16);
        sink += idle(200);
        for (int v = 0; v < 24; v++) {
            u32 w = (round + v) & 0x3FF;
            set16(VOICE(v, 0x0), 0x0400 + w);
            set16(VOICE(v, 0x2), 0x8040 + (w & 0x3F));          /* a sweep setting */
            set16(VOICE(v, 0x4), 0x0400 + 8 * w);
            set16(VOICE(v, 0x8), 0x00F0 + (w & 0xF));
            set16(VOICE(v, 0xA), (round & 1 ? 0x4000 : 0x1FC0) + (w & 0x3F));
            sink += IO16(VOICE(v, 0xC)) + IO16(VOICE(v, 0xE));
        }
        set16(FM, (round & 2) ? 0x0006 : 0);
        set16(NOISE, (round & 4) ? 0x0100 : 0);
        set16(NOISE + 2, (round & 8) ? 0x0001 : 0);
        set16(SPU_CTRL, CTRL | ((round & 0x1F) << 8));
        if (round % 5 == 0) set16(VOICE(round % 24, 0xE), (TONE_ADDR + 16) / 8);
        upload(TONE_ADDR + 16 * (3 + (round & 1)), blocks[3 + (round & 1)]);
        sink += idle(200);
        set16(KEY_OFF, off & 0xFFFF);
        set16(KEY_OFF + 2, off >> 16);
        sink += idle(200);
        if (round == 64) guest_puts(sink ? "keys on and off\n" : "keys on and off.\n");
    }
    return 0;
}
