/* Idle loops closed by J only (idle_loops.S) must still deliver the vsync interrupt: each loop runs until the
 * handler has counted three vsyncs and sends it to loop_exit. Prints the vsyncs each loop saw and
 * "idle_loops ok" (a loop that never sees its interrupt runs for ever). */
#include "psx_rt.h"

enum { I_STAT = 0x1070, I_MASK = 0x1074 };

void two_block_loop(void);
void long_loop(void);
void loop_exit(void);
void guest_set_epc(u32 address);

static volatile u32 vsyncs, leave_at;

void irq_handler(void)
{
    u32 stat = IO32(I_STAT) & IO32(I_MASK);
    if (stat & 1) {
        vsyncs++;
        if (leave_at && vsyncs >= leave_at) {
            leave_at = 0;
            guest_set_epc((u32)loop_exit);
        }
    }
    IO32(I_STAT) = ~stat;
}

/* Runs loop until the third vsync from now; the vsyncs it saw. */
static u32 idle(void (*loop)(void))
{
    u32 from = vsyncs;
    leave_at = from + 3;
    loop();
    return vsyncs - from;
}

int main(void)
{
    char line[120], *p = line;
    guest_install_irq();
    IO32(I_STAT) = 0;
    IO32(I_MASK) = 1;
    guest_set_status(0x401);
    u32 two = idle(two_block_loop);
    u32 longer = idle(long_loop);
    guest_set_status(0);
    put_text(&p, "two-block loop: ");
    put_dec(&p, two);
    put_text(&p, " vsyncs\nlong loop: ");
    put_dec(&p, longer);
    put_text(&p, two == 3 && longer == 3 ? " vsyncs\nidle_loops ok\n" : " vsyncs\nidle_loops bad\n");
    *p = 0;
    guest_puts(line);
    return 0;
}
