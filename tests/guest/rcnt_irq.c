/* Interrupts from the vsync and the root counters: counts each source's interrupts while the guest waits for
 * vsyncs, then checks one-shot and stopped counters and the count read-back, and prints what it saw and
 * "rcnt_irq ok" or "rcnt_irq bad". */
#include "psx_rt.h"

enum { I_STAT = 0x1070, I_MASK = 0x1074 };
#define RC_COUNT(n) (0x1100 + 16 * (n))
#define RC_MODE(n) (0x1104 + 16 * (n))
#define RC_TARGET(n) (0x1108 + 16 * (n))

static volatile u32 vsyncs, counter_irqs[3], bad_cause;

void irq_handler(void)
{
    u32 cause = guest_get_cause();
    if ((cause & 0x7C) != 0 || !(cause & 0x400)) bad_cause++;
    u32 stat = IO32(I_STAT) & IO32(I_MASK);
    if (stat & 1) vsyncs++;
    for (int n = 0; n < 3; n++)
        if (stat & (0x10u << n)) counter_irqs[n]++;
    IO32(I_STAT) = ~stat;
}

static void wait_vsyncs(u32 n)
{
    u32 until = vsyncs + n;
    while (vsyncs < until) {
    }
}

static int within(u32 v, u32 lo, u32 hi) { return v >= lo && v <= hi; }

int main(void)
{
    char line[200], *p = line;
    int ok = 1;

    guest_install_irq();
    IO32(I_STAT) = 0;
    IO32(I_MASK) = 0x71; /* vsync and the three counters */
    /* Counter 0: system clock, event at target 5000, repeat (2,500 cycles apart). Counter 1: H-blank lines,
     * target 10, repeat (10,770 apart). Counter 2: system clock / 8, target 1000, repeat (4,000 apart). */
    IO16(RC_TARGET(0)) = 5000;
    IO16(RC_MODE(0)) = 0x0058;
    IO16(RC_TARGET(1)) = 10;
    IO16(RC_MODE(1)) = 0x0158;
    IO16(RC_TARGET(2)) = 1000;
    IO16(RC_MODE(2)) = 0x0258;
    guest_set_status(0x401);
    wait_vsyncs(1); /* from a vsync on */
    u32 c0 = counter_irqs[0], c1 = counter_irqs[1], c2 = counter_irqs[2];
    wait_vsyncs(3);
    guest_set_status(0);
    c0 = counter_irqs[0] - c0;
    c1 = counter_irqs[1] - c1;
    c2 = counter_irqs[2] - c2;
    put_text(&p, "vsyncs 3: rcnt0 ");
    put_dec(&p, c0);
    put_text(&p, " rcnt1 ");
    put_dec(&p, c1);
    put_text(&p, " rcnt2 ");
    put_dec(&p, c2);
    *p++ = '\n';
    *p = 0;
    guest_puts(line);
    /* 3 x 282,240 cycles: at most 338.7 periods of counter 0, 78.6 of counter 1, 211.7 of counter 2; each
     * event is taken at the next event test and the counter restarts there, which stretches the periods. */
    if (!within(c0, 300, 340) || !within(c1, 72, 80) || !within(c2, 190, 213)) ok = 0;

    /* One shot: counter 2 without repeat fires once; a stopped counter 2 never. */
    IO32(I_MASK) = 0x41;
    IO16(RC_TARGET(2)) = 100;
    IO16(RC_MODE(2)) = 0x0210;
    counter_irqs[2] = 0;
    guest_set_status(0x401);
    wait_vsyncs(2);
    u32 once = counter_irqs[2];
    IO16(RC_MODE(2)) = 0x0259;
    counter_irqs[2] = 0;
    wait_vsyncs(2);
    u32 stopped = counter_irqs[2];
    guest_set_status(0);
    if (once != 1 || stopped != 0) ok = 0;

    /* Read-back: counter 0 counting the system clock rises while the guest runs, and wraps in 16 bits. */
    IO16(RC_MODE(0)) = 0x0008;
    u32 a = IO16(RC_COUNT(0));
    for (volatile int i = 0; i < 200; i++) {
    }
    u32 b = IO16(RC_COUNT(0));
    if (b <= a || b > 0xFFFF) ok = 0;
    if (bad_cause) ok = 0;

    p = line;
    put_text(&p, "one-shot ");
    put_dec(&p, once);
    put_text(&p, " stopped ");
    put_dec(&p, stopped);
    put_text(&p, " count ");
    put_dec(&p, a);
    put_text(&p, " -> ");
    put_dec(&p, b);
    put_text(&p, ok ? "\nrcnt_irq ok\n" : "\nrcnt_irq bad\n");
    *p = 0;
    guest_puts(line);
    return 0;
}
