/* Notes of a known length: the tone of spu_tone (voice 0, halfword stores) keyed on for SPU_NOTE_VSYNCS vsyncs
 * and off for SPU_REST_VSYNCS, SPU_NOTES times over, timed by the vsync bit of the interrupt status (polled, no
 * interrupts). At the console's own pace a note lasts SPU_NOTE_VSYNCS / 60 seconds. Prints "notes done" and
 * idles. */
#include "spu_notes.h"
#include "spu_regs.h"

const int spu_tone_words = 0;
void spu_tone_on(void);

enum { I_STAT = 0x1070, VSYNC_BIT = 1 };

/* Waits for n vsyncs to begin: each wait acknowledges the bit, then polls until it is set again. */
static void wait_vsyncs(int n)
{
    while (n-- > 0) {
        IO32(I_STAT) = ~(u32)VSYNC_BIT;
        while (!(IO32(I_STAT) & VSYNC_BIT)) {
        }
    }
}

int main(void)
{
    wait_vsyncs(1);
    spu_tone_on();                                  /* the first note */
    for (int i = 0; i < SPU_NOTES; i++) {
        if (i > 0) IO16(KEY_ON) = 1;
        wait_vsyncs(SPU_NOTE_VSYNCS);
        IO16(KEY_OFF) = 1;
        wait_vsyncs(SPU_REST_VSYNCS);
    }
    guest_puts("notes done\n");
    return 0;
}
