/* A short note with reverb: the looped sine tone of spu_tone (two ADPCM blocks, uploaded through the data port)
 * on voice 0, which feeds the reverb. The reverb works in the last 64 KB of sound RAM with offsets and
 * coefficients of our own: two reflections a side with a 0.34 s delay and a wall of 0.75 (a tail of several
 * seconds), comb taps into them and two all-pass filters. The note rises for about 0.1 s, is keyed off as soon
 * as its envelope is at the top and releases in about 0.1 s; the program prints "note released" when the
 * envelope is back at 0 and idles, while the reverb (where the sound plug-in plays it) goes on ringing. */
#include "spu_regs.h"

enum { TONE_ADDR = 0x1000 };    /* in sound RAM; registers hold addresses in units of 8 bytes */
enum { VOICE_ENVELOPE = 0xC };

static const unsigned short tone[16] = {0x0401, SPU_SINE_SAMPLES, 0x0301, SPU_SINE_SAMPLES};

/* 0x1DC0 to 0x1DFE in order, in units of 8 bytes from the current position where they are offsets: the two
 * all-pass sizes; vIIR, vCOMB1-4, vWALL, vAPF1, vAPF2; the twenty buffer offsets (same-side reflections left
 * and right, combs 1 and 2, the same-side reflections' sources, crossed reflections, combs 3 and 4, their
 * sources, all-pass filters 1 and 2); the input volumes. Each reflection and all-pass filter has its own
 * stretch of the 0x2000 units, from its source up to where it writes, and the combs read inside them. */
static const unsigned short reverb[32] = {
    0x00FF, 0x007F,
    0x7000, 0x4000, 0x3000, 0x0000, 0x0000, 0x6000, 0x4000, 0x3000,
    0x1FFF, 0x17FF, 0x1C00, 0x1400, 0x0E00, 0x0A00, 0x1800, 0x1000, 0x0FFF, 0x0BFF,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0C00, 0x0800, 0x07FF, 0x06FF, 0x05FF, 0x057F,
    0x7FFF, 0x7FFF,
};

/* The run-time's interrupt entry calls it; this program takes no interrupts. */
void irq_handler(void) {}

int main(void)
{
    spu_start(CTRL_ON);
    spu_upload(TONE_ADDR, tone, 16, CTRL_ON);

    /* The reverb: its work area from 0x70000 to the end of sound RAM, its settings, voice 0 into it, its
     * output volume; then on, with the SPU. */
    set16(REVERB_AREA, 0x70000 / 8);
    for (int i = 0; i < 32; i++) set16(REVERB_SETTINGS + 2 * i, reverb[i]);
    set16(REVERB_ON, 1);
    set16(REVERB_ON + 2, 0);
    set16(REVERB_VOLUME, 0x6000);
    set16(REVERB_VOLUME + 2, 0x6000);
    set16(SPU_CTRL, CTRL_ON | CTRL_REVERB);

    /* Voice 0: full volume, pitch 0x1000, a linear attack of about 0.1 s to the top, held there, a linear
     * release of about 0.1 s. */
    set16(VOICE0 + 0x0, 0x3FFF);
    set16(VOICE0 + 0x2, 0x3FFF);
    set16(VOICE0 + 0x4, 0x1000);
    set16(VOICE0 + 0x6, TONE_ADDR / 8);
    set16(VOICE0 + 0x8, 0x2CFF);
    set16(VOICE0 + 0xA, 0x1FCB);
    set16(KEY_ON, 1);
    while (IO16(VOICE0 + VOICE_ENVELOPE) < 0x7000) {
    }
    set16(KEY_OFF, 1);
    while (IO16(VOICE0 + VOICE_ENVELOPE) != 0) {
    }
    guest_puts("note released\n");
    return 0;
}
