/* Root counters and vsync of the main build. Nothing ticks: a count is computed from the cycle counter when
 * it is read, and each counter keeps the number of cycles from its last start to its next event. One cycle
 * unit stands for two clocks of the guest's system clock. */
#include <cstring>

#include "core/hw.h"
#include "core/plugins.h"
#include "core/psx_config.h"
#include "core/rcnt.h"
#include "core/sys.h"
#include "cpu/cpu.h"

RootCounter rcnt_counters[RCNT_RECORDS];
u32 rcnt_count;
u32 rcnt_next_start;
u32 rcnt_next_delta;
void (*rcnt_vsync_sink)(u32 clocks);

enum : u32 {
    RCNT_NONE = 0xFFFFFFFFu,
    RCNT_NOTHING_DUE = 0x7FFFFFFFu,
    RCNT_MODE_STOP = 0x01,       /* counter 2 only */
    RCNT_MODE_RESET_AT_TARGET = 0x08,
    RCNT_MODE_AT_TARGET = 0x10,
    RCNT_MODE_AT_WRAP = 0x20,
    RCNT_MODE_REPEAT = 0x40,
    RCNT_MODE_SOURCE = 0x300,
    RCNT_MODE_READY = 0x1000,    /* ORed into every stored mode */
    RCNT_VSYNC_MODE = 0x1058,
    RCNT_RATE_NTSC = 564480,     /* 33,868,800 / 60 clocks per frame */
    RCNT_RATE_PAL = 677376,      /* 33,868,800 / 50 */
    RCNT_RATE_SPU = 0xC000,      /* clocks between two sound updates */
    RCNT_DOT_DIVISOR = 101132,   /* counter 0's dot-clock source: the frame rate divided by this */
    RCNT_LINES = 262,            /* counter 1's H-blank source: the frame divided into this many lines */
};

static u32 rcnt_now(void) { return cpu_regs->cycle_count; }

/* Cycles from the counter's start to its next event, or none when it is stopped or has no event enabled. */
static void rcnt_event_time(int n)
{
    RootCounter *c = &rcnt_counters[n];
    if ((n == 2 && (c->mode & RCNT_MODE_STOP)) || !(c->mode & (RCNT_MODE_AT_TARGET | RCNT_MODE_AT_WRAP))) {
        c->cycles = RCNT_NONE;
        return;
    }
    u32 end = (c->mode & RCNT_MODE_AT_TARGET) ? c->target : 0xFFFF;
    c->cycles = (end - c->count) * c->rate >> 1;
}

/* The nearest event of the counters in use: rcnt_next_start and rcnt_next_delta for the event test. */
static void rcnt_next_event(void)
{
    const u32 now = rcnt_now();
    rcnt_next_delta = RCNT_NOTHING_DUE;
    rcnt_next_start = now;
    for (u32 n = 0; n < rcnt_count; n++) {
        const RootCounter *c = &rcnt_counters[n];
        if (c->cycles == RCNT_NONE) continue;
        s32 left = static_cast<s32>(c->cycles - (now - c->start_cycle));
        if (left < 0) {
            rcnt_next_delta = 0;
            return;
        }
        if (static_cast<u32>(left) < rcnt_next_delta) rcnt_next_delta = static_cast<u32>(left);
    }
}

static bool rcnt_due(const RootCounter *c) { return rcnt_now() - c->start_cycle >= c->cycles; }

/* Restarts counter n from its stored count now and schedules its next event. */
static void rcnt_restart(int n)
{
    rcnt_counters[n].start_cycle = rcnt_now();
    rcnt_event_time(n);
    rcnt_next_event();
}

/* Sets the vsync counter's rate from PsxConfig.pal (clocks per frame). */
void rcnt_vsync_rate(void)
{
    rcnt_counters[RCNT_VSYNC].rate = PsxConfig.pal ? RCNT_RATE_PAL : RCNT_RATE_NTSC;
}

/* Resets all counters (at every guest reset, through hw_reset): the guest counters schedule nothing until a
 * mode is written, the first vsync comes one frame on, and the sound update (when bound) is due at once. */
void rcnt_init(void)
{
    memset(rcnt_counters, 0, sizeof rcnt_counters);
    for (int n = 0; n < 3; n++) {
        rcnt_counters[n].mode = RCNT_MODE_READY;
        rcnt_counters[n].rate = 1;
        rcnt_counters[n].irq_bits = IRQ_RCNT0 << n;
    }
    rcnt_counters[RCNT_VSYNC].mode = RCNT_VSYNC_MODE;
    rcnt_counters[RCNT_VSYNC].target = 1;
    rcnt_counters[RCNT_VSYNC].irq_bits = IRQ_VBLANK;
    rcnt_vsync_rate();
    rcnt_count = 4;
    if (spu_ops.update) {
        RootCounter *s = &rcnt_counters[RCNT_SPU];
        s->mode = RCNT_VSYNC_MODE;
        s->target = 1;
        s->rate = RCNT_RATE_SPU;
        rcnt_count = 5;
    }
    for (int n = 0; n <= RCNT_VSYNC; n++) {
        rcnt_counters[n].start_cycle = rcnt_now();
        rcnt_event_time(n);
    }
    rcnt_next_event();
}

/* Runs every due counter: the vsync (frame presentation, pad combinations, IRQ_VBLANK), the guest counters'
 * interrupts and the sound plug-in's update; then schedules the next event. Called by the event test. */
void rcnt_update(void)
{
    RootCounter *v = &rcnt_counters[RCNT_VSYNC];
    if (rcnt_due(v)) {
        if (rcnt_vsync_sink) rcnt_vsync_sink(v->rate);
        rcnt_vsync_rate();
        v->start_cycle = rcnt_now();
        rcnt_event_time(RCNT_VSYNC);
        if (gpu_ops.vsync) gpu_ops.vsync();
        sys_snapshot_hotkey();
        hw_irq_raise(IRQ_VBLANK);
    }
    for (int n = 0; n < 3; n++) {
        RootCounter *c = &rcnt_counters[n];
        if (!rcnt_due(c)) continue;
        c->count = 0;
        c->start_cycle = rcnt_now();
        rcnt_event_time(n);
        hw_irq_raise(c->irq_bits);
        if (!(c->mode & RCNT_MODE_REPEAT)) c->cycles = RCNT_NONE;
    }
    RootCounter *s = &rcnt_counters[RCNT_SPU];
    if (rcnt_count > RCNT_SPU && rcnt_due(s)) {
        if (spu_ops.update) spu_ops.update((rcnt_now() - s->start_cycle) * 2);
        s->count = 0;
        s->start_cycle = rcnt_now();
        rcnt_event_time(RCNT_SPU);
    }
    rcnt_next_event();
}

/* Mode register write of guest counter n (0-2): restarts the count at 0 with the clock source's rate. */
void rcnt_write_mode(int n, u32 value)
{
    RootCounter *c = &rcnt_counters[n];
    c->mode = value | RCNT_MODE_READY;
    c->count = 0;
    const u32 source = value & RCNT_MODE_SOURCE, frame = rcnt_counters[RCNT_VSYNC].rate;
    if (n == 0) c->rate = source == 0x100 ? frame / RCNT_DOT_DIVISOR : 1;
    else if (n == 1) c->rate = source == 0x100 ? frame / RCNT_LINES : 1;
    else c->rate = source == 0x200 ? 8 : 1;
    rcnt_restart(n);
}

/* Count register write of guest counter n: the count restarts from value. */
void rcnt_write_count(int n, u32 value)
{
    rcnt_counters[n].count = value;
    rcnt_restart(n);
}

/* Target register write of guest counter n: the count restarts from its stored value. */
void rcnt_write_target(int n, u32 value)
{
    rcnt_counters[n].target = value;
    rcnt_restart(n);
}

/* The count register of guest counter n as the guest reads it (16 bits); also called by generated code. */
u32 rcnt_read_count(int n)
{
    const RootCounter *c = &rcnt_counters[n];
    const u32 elapsed = (rcnt_now() - c->start_cycle) / c->rate;
    if (c->mode & RCNT_MODE_RESET_AT_TARGET) return (c->count + elapsed) & 0xFFFF;
    return (c->count + 2 * elapsed) & 0xFFFF;
}

u32 rcnt_read_mode(int n) { return rcnt_counters[n].mode; }
u32 rcnt_read_target(int n) { return rcnt_counters[n].target; }

const RcntModelOps rcnt_vsync_model = {
    rcnt_init,     rcnt_update,      rcnt_read_count,   rcnt_read_mode, rcnt_read_target,
    rcnt_write_count, rcnt_write_mode, rcnt_write_target, 1,
};
