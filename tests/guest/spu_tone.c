/* A tone on voice 0: two ADPCM blocks of one sine cycle each (28 samples, so 1575 Hz at pitch 0x1000 and
 * 44100 Hz), the first uploaded through the SPU data port and the second by DMA channel 4, played in a loop
 * (the first block marks the loop start, the second ends with a repeat). The voice and global registers are
 * written with halfword stores, or with word stores where the program is built with spu_tone_words set: each
 * word store then sets two neighbouring registers. Prints "tone on" and idles; programs that play more call
 * spu_tone_on and go on from there with main of their own. */
#include "spu_regs.h"

extern const int spu_tone_words;

enum { DPCR = 0x10F0, MADR4 = 0x10C0, BCR4 = 0x10C4, CHCR4 = 0x10C8 };
enum { TONE_ADDR = 0x1000 };    /* in sound RAM; registers hold it in units of 8 bytes */

/* Header halfword (shift 1, filter 0; flags above), then the sine's samples. */
static const unsigned short block_loop_start[8] = {0x0401, SPU_SINE_SAMPLES};
static const unsigned short block_loop_end[8] __attribute__((aligned(4))) = {0x0301, SPU_SINE_SAMPLES};

/* The run-time's interrupt entry calls it; this program takes no interrupts. */
void irq_handler(void) {}

/* Two neighbouring registers: one word store, or two halfword stores. */
static void set_pair(u32 off, u32 low, u32 high)
{
    if (spu_tone_words) {
        IO32(off) = (low & 0xFFFF) | high << 16;
    } else {
        set16(off, low);
        set16(off + 2, high);
    }
}

void spu_tone_on(void)
{
    set16(SPU_CTRL, CTRL_ON);
    set_pair(KEY_OFF, 0xFFFF, 0x00FF);              /* key off, every voice */
    set_pair(MAIN_VOLUME, 0x3FFF, 0x3FFF);

    /* The first block through the data port: the FIFO is filled, then a manual write moves it. */
    set_pair(IRQ_ADDR, 0, TONE_ADDR / 8);
    for (int i = 0; i < 8; i++) set16(XFER_DATA, block_loop_start[i]);
    set16(SPU_CTRL, CTRL_ON | CTRL_MANUAL_WRITE);
    wait_not_busy();
    set16(SPU_CTRL, CTRL_ON);

    /* The second by DMA: 4 words from RAM. */
    set_pair(IRQ_ADDR, 0, (TONE_ADDR + 16) / 8);
    set16(SPU_CTRL, CTRL_ON | CTRL_DMA_WRITE);
    IO32(DPCR) = IO32(DPCR) | 8u << 16;             /* channel 4 enabled */
    IO32(MADR4) = (u32)block_loop_end;
    IO32(BCR4) = 1u << 16 | 4;
    IO32(CHCR4) = 0x01000201;
    while (IO32(CHCR4) & 0x01000000) {
    }
    wait_not_busy();
    set16(SPU_CTRL, CTRL_ON);

    /* Voice 0: full volume, pitch 0x1000, the tone's start, fastest attack, slow decay to the top sustain
     * level, sustain held; then key on. */
    set_pair(VOICE0 + 0x0, 0x3FFF, 0x3FFF);
    set_pair(VOICE0 + 0x4, 0x1000, TONE_ADDR / 8);
    set_pair(VOICE0 + 0x8, 0x00FF, 0x1FC0);
    set_pair(KEY_ON, 1, 0);
    guest_puts("tone on\n");
}

__attribute__((weak)) int main(void)
{
    spu_tone_on();
    return 0;
}
