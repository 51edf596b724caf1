/* Guest time kept to host time. The console cannot run its program faster than its own vertical blank; this
 * host can, by far. Where a person watches or listens (a window, or --audio), each guest vsync is held until its
 * period has passed on the host's steady clock since the one before. A host that falls behind (a slow frame, a
 * stall) starts the schedule again from now instead of running vsyncs back to back to catch up. The programs'
 * timing models hand their vsyncs in through the core's vsync slot (core/rcnt.h), bound by each program's
 * wiring; the core never reads the host's clock. */
#pragma once

#include "platform/host/host_options.h"
#include "platform/types.h"

/* The guest's system clock, the unit in which a vsync's period is given. */
constexpr u32 HOST_GUEST_CLOCK_HZ = 33868800;

/* The pacer's clock in nanoseconds and its wait until a time on that clock: the host's steady clock and a sleep
 * by default. Tests put a virtual clock in their place. */
extern u64 (*host_pace_now)(void);
extern void (*host_pace_wait)(u64 until_ns);

/* Whether a run is paced: in a window or with --audio unless --unpaced is given; otherwise only with
 * --realtime. */
bool host_pace_wanted(const HostOptions &opts, bool windowed);

/* Turns pacing on or off; the next vsync starts the schedule from now. Called by host_main once the output is
 * open. */
void host_pace_enable(bool on);
bool host_pace_enabled(void);

/* One guest vsync, `clocks` guest system clocks (HOST_GUEST_CLOCK_HZ) after the one before. While pacing is
 * on it returns no sooner than that period after the previous vsync's time on the schedule; late by more than
 * the period, it returns at once and the schedule starts again from now. Nothing while pacing is off. */
void host_pace_vsync(u32 clocks);

/* The pacer's account of the run so far (--stats prints it): how often and how long it held the guest, how far
 * from their time its waits returned, and how often the host fell behind. A run that was never paced has all
 * zero. */
struct HostPaceAccount {
    u64 vsyncs;       /* vsyncs handed in while pacing was on */
    u64 waits;        /* of those, the ones held until their time */
    u64 waited_ns;    /* host time spent in those waits */
    u64 off_ns;       /* how far from their time those waits returned, early or late, in all */
    u64 late;         /* vsyncs that came after their time */
    u64 restarts;     /* of those, the ones late by more than their period: the schedule started again from now */
    u64 slipped_ns;   /* how far behind the schedule those restarts were, in all: guest time given up */
};
HostPaceAccount host_pace_account(void);
