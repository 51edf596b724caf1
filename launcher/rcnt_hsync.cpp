/* The launcher builds' root counters, driven by H-sync lines. A count is never stored: it is the number of
 * rate-long steps since start_cycle, and each counter keeps the units from start_cycle to its next event
 * (its target, or 0xFFFF). Counter 3 fires once per line and drives the vsync and the sound update. A stopped
 * counter 2 has no event at all. */
#include "launcher/rcnt_hsync.h"

#include "core/hw.h"
#include "core/plugins.h"
#include "core/psx_config.h"
#include "core/rcnt.h"
#include "core/sys.h"
#include "cpu/cpu.h"

HsyncCounter rcnt_hsync_counters[RCNT_HSYNC_COUNTERS];
const u32 rcnt_fps_table[2] = {60, 50};
const u32 rcnt_lines_table[2] = {263, 313};
const u32 rcnt_spu_interval_table[2] = {23, 22};
u32 rcnt_hsync_count;
u32 rcnt_spu_hsync_count;

enum : u32 {
    HSYNC_SYSTEM_CLOCK = 33868800,
    HSYNC_NOTHING_DUE = 0x7FFFFFFFu,
    HSYNC_WRAP = 0xFFFF,
    HSYNC_MODE_STOP = 0x01,              /* counter 2 only */
    HSYNC_MODE_RESET_AT_TARGET = 0x08,
    HSYNC_MODE_IRQ_AT_TARGET = 0x10,
    HSYNC_MODE_IRQ_AT_WRAP = 0x20,
    HSYNC_MODE_REPEAT = 0x40,
    HSYNC_MODE_SOURCE_ALT = 0x100,       /* counters 0 and 1: dot clock, H-blank */
    HSYNC_MODE_SOURCE_DIV8 = 0x200,      /* counter 2: system clock / 8 */
    HSYNC_MODE_EVENT = 0x400,
    HSYNC_MODE_TARGET_REACHED = 0x800,
    HSYNC_MODE_WRAP_REACHED = 0x1000,
    HSYNC_RATE_DOT = 5,
    HSYNC_RATE_DIV8 = 8,
    HSYNC_RATE_STOPPED = 0xFFFFFFFFu,
    HSYNC_LINE_MODE = 0x0008,
};

static u32 hsync_now(void) { return cpu_regs->cycle_count; }
static u32 hsync_pal(void) { return PsxConfig.pal ? 1 : 0; }

u32 rcnt_hsync_line_length(void)
{
    const u32 p = hsync_pal();
    return HSYNC_SYSTEM_CLOCK / (rcnt_fps_table[p] * rcnt_lines_table[p]);
}

/* Steps since the counter's start, folded to 16 bits. */
static u32 hsync_count16(const HsyncCounter *c) { return ((hsync_now() - c->start_cycle) / c->rate) & 0xFFFF; }

/* Aims the counter, now at count k16, at its next event: the target while below it, else 0xFFFF; none while
 * the counter is stopped (its rate would make target x rate wrap into a time that comes round again). */
static void hsync_aim(HsyncCounter *c, u32 k16)
{
    if (k16 < c->target) {
        c->phase = 1;
        c->delta = c->target * c->rate;
    } else {
        c->phase = 0;
        c->delta = HSYNC_WRAP * c->rate;
    }
    if (c->rate == HSYNC_RATE_STOPPED) c->delta = HSYNC_NO_EVENT;
}

/* Sets the count to k16 now and aims at the next event. */
static void hsync_restart(HsyncCounter *c, u32 k16)
{
    c->start_cycle = hsync_now() - k16 * c->rate;
    hsync_aim(c, k16);
}

static bool hsync_due(const HsyncCounter *c, u32 now)
{
    return c->delta != HSYNC_NO_EVENT && now - c->start_cycle >= c->delta;
}

/* A counter's interrupt: once, or every time with the repeat bit. */
static void hsync_raise(HsyncCounter *c)
{
    if ((c->mode & HSYNC_MODE_REPEAT) || !c->irq_done) {
        hw_irq_raise(c->irq_bits);
        c->irq_done = 1;
    }
}

/* The nearest event of the four counters from now: rcnt_next_delta 0 when one is overdue, 0x7FFFFFFF when
 * none is scheduled. */
void rcnt_hsync_schedule(void)
{
    const u32 now = hsync_now();
    rcnt_next_delta = HSYNC_NOTHING_DUE;
    rcnt_next_start = now;
    for (int n = 0; n < RCNT_HSYNC_COUNTERS; n++) {
        const HsyncCounter *c = &rcnt_hsync_counters[n];
        if (c->delta == HSYNC_NO_EVENT) continue;
        const s32 left = static_cast<s32>(c->delta - (now - c->start_cycle));
        if (left < 0) {
            rcnt_next_delta = 0;
            return;
        }
        if (static_cast<u32>(left) < rcnt_next_delta) rcnt_next_delta = static_cast<u32>(left);
    }
}

/* Guest reset: interrupt bits and rates of counters 0-2 (their mode and target stay), the line counter at the
 * line length of the current timing, every count from 0 now, no lines counted. */
void rcnt_hsync_init(void)
{
    static const u32 irq_bits[3] = {IRQ_RCNT0, IRQ_RCNT1, IRQ_RCNT2};
    for (int n = 0; n < 3; n++) {
        rcnt_hsync_counters[n].irq_bits = irq_bits[n];
        rcnt_hsync_counters[n].rate = 1;
    }
    HsyncCounter *line = &rcnt_hsync_counters[RCNT_HSYNC_LINE];
    line->mode = HSYNC_LINE_MODE;
    line->rate = 1;
    line->target = static_cast<u16>(rcnt_hsync_line_length());
    for (HsyncCounter &c : rcnt_hsync_counters) {
        c.start_cycle = hsync_now();
        if (c.target > 0) {
            c.phase = 1;
            c.delta = c.target * c.rate;
        } else {
            c.phase = 0;
            c.delta = 0x10000 * c.rate;
        }
    }
    rcnt_hsync_count = 0;
    rcnt_spu_hsync_count = 0;
    rcnt_hsync_schedule();
}

/* Counter n reached its target (phase 1) or 0xFFFF (phase 0): restart the count from the steps past that
 * point, raise the interrupt its mode asks for, mark the mode, reschedule. */
void rcnt_hsync_event(int n)
{
    HsyncCounter *c = &rcnt_hsync_counters[n];
    const u32 steps = (hsync_now() - c->start_cycle) / c->rate;
    /* The count goes on from the steps that passed the event, folded into one period (the target when the
     * counter resets there, else 0xFFFF). The start moves by whole periods only, keeping the part of a step
     * already run: an update that comes late, even by more than a period, leaves the counter on its period. */
    u32 k;
    if (c->phase) {
        k = (c->mode & HSYNC_MODE_RESET_AT_TARGET) ? steps % c->target : steps; /* else on towards 0xFFFF */
        if (c->mode & HSYNC_MODE_IRQ_AT_TARGET) hsync_raise(c);
        c->mode |= HSYNC_MODE_TARGET_REACHED;
    } else {
        k = (steps - HSYNC_WRAP) % HSYNC_WRAP;
        if (c->mode & HSYNC_MODE_IRQ_AT_WRAP) hsync_raise(c);
        c->mode |= HSYNC_MODE_WRAP_REACHED;
    }
    c->start_cycle += (steps - k) * c->rate;
    hsync_aim(c, k);
    c->mode |= HSYNC_MODE_EVENT;
    rcnt_hsync_schedule();
}

/* Runs each counter whose event is due, in order 0-3. A line (counter 3) advances the sound-update and vsync
 * counts: the sound update every 23 or 22 lines, the vsync after a frame (or a third of one). */
void rcnt_hsync_update(void)
{
    const u32 now = hsync_now();
    bool line = false;
    for (int n = 0; n < RCNT_HSYNC_COUNTERS; n++) {
        if (hsync_due(&rcnt_hsync_counters[n], now)) {
            rcnt_hsync_event(n);
            if (n == RCNT_HSYNC_LINE) line = true;
        }
    }
    if (!line) return;

    const u32 p = hsync_pal();
    rcnt_spu_hsync_count++;
    rcnt_hsync_count++;
    if (rcnt_spu_hsync_count >= rcnt_spu_interval_table[p]) {
        rcnt_spu_hsync_count = 0;
        if (spu_ops.update) spu_ops.update(rcnt_spu_interval_table[p] * rcnt_hsync_counters[RCNT_HSYNC_LINE].target);
    }
    const u32 frame_lines = PsxConfig.triple_vsync ? rcnt_lines_table[p] / 3 : rcnt_lines_table[p];
    if (rcnt_hsync_count < frame_lines) return;
    rcnt_hsync_count = 0;
    HsyncCounter *l = &rcnt_hsync_counters[RCNT_HSYNC_LINE];
    if (rcnt_vsync_sink) rcnt_vsync_sink(frame_lines * l->target);
    /* The reset timed the lines before disc identification chose PAL or NTSC: from the next frame on they take
     * the length of the timing now in force, so a frame is 313 PAL lines of 2,164 units, not of 2,146. */
    if (l->target != rcnt_hsync_line_length()) {
        const u32 k16 = hsync_count16(l);
        l->target = static_cast<u16>(rcnt_hsync_line_length());
        hsync_aim(l, k16);
        rcnt_hsync_schedule();
    }
    hw_irq_raise(IRQ_VBLANK);
    if (gpu_ops.vsync) gpu_ops.vsync();
    sys_snapshot_hotkey();
}

/* Mode write: re-arms a one-shot interrupt, picks the rate from the clock source, restarts the count at 0. */
void rcnt_hsync_write_mode(int n, u32 value)
{
    rcnt_hsync_update();
    HsyncCounter *c = &rcnt_hsync_counters[n];
    c->mode = static_cast<u16>(value);
    c->irq_done = 0;
    c->rate = 1;
    if (n == 0 && (value & HSYNC_MODE_SOURCE_ALT)) c->rate = HSYNC_RATE_DOT;
    if (n == 1 && (value & HSYNC_MODE_SOURCE_ALT)) c->rate = rcnt_hsync_line_length();
    if (n == 2) {
        if (value & HSYNC_MODE_SOURCE_DIV8) c->rate = HSYNC_RATE_DIV8;
        if (value & HSYNC_MODE_STOP) c->rate = HSYNC_RATE_STOPPED;
    }
    hsync_restart(c, 0);
    rcnt_hsync_schedule();
}

/* Count write: the count restarts at the value's low 16 bits. */
void rcnt_hsync_write_count(int n, u32 value)
{
    rcnt_hsync_update();
    hsync_restart(&rcnt_hsync_counters[n], value & 0xFFFF);
    rcnt_hsync_schedule();
}

/* Target write: the count goes on from where it is, compared with the new target. */
void rcnt_hsync_write_target(int n, u32 value)
{
    rcnt_hsync_update();
    HsyncCounter *c = &rcnt_hsync_counters[n];
    const u32 k16 = hsync_count16(c);
    c->target = static_cast<u16>(value);
    hsync_restart(c, k16);
    rcnt_hsync_schedule();
}

/* The live count in 16 bits; counter 2 reads a third of it towards its target while counter2_div3 is set. */
u16 rcnt_hsync_read_count(int n)
{
    rcnt_hsync_update();
    const HsyncCounter *c = &rcnt_hsync_counters[n];
    const u32 k16 = hsync_count16(c);
    if (PsxConfig.counter2_div3 && n == 2 && c->phase == 1) return static_cast<u16>(k16 / 3);
    return static_cast<u16>(k16);
}

/* The mode; the target and 0xFFFF bits are cleared by reading them. */
u16 rcnt_hsync_read_mode(int n)
{
    rcnt_hsync_update();
    HsyncCounter *c = &rcnt_hsync_counters[n];
    const u16 mode = c->mode;
    c->mode &= static_cast<u16>(~(HSYNC_MODE_TARGET_REACHED | HSYNC_MODE_WRAP_REACHED));
    return mode;
}

/* The target as written; no update. */
u16 rcnt_hsync_read_target(int n) { return rcnt_hsync_counters[n].target; }

/* The register reads in the form the bus and generated code call. */
static u32 hsync_model_read_count(int n) { return rcnt_hsync_read_count(n); }
static u32 hsync_model_read_mode(int n) { return rcnt_hsync_read_mode(n); }
static u32 hsync_model_read_target(int n) { return rcnt_hsync_read_target(n); }

/* Generated code folds only the count registers' loads: the mode read changes the mode. */
const RcntModelOps rcnt_hsync_model = {
    rcnt_hsync_init,        rcnt_hsync_update,     hsync_model_read_count, hsync_model_read_mode,
    hsync_model_read_target, rcnt_hsync_write_count, rcnt_hsync_write_mode, rcnt_hsync_write_target, 0,
};
