/* Linked into each program (not into a library): hands the host layer the window's key receiver (the pad
 * library, which drives pad 1 from the keyboard), the guest's cycle counter for the run's statistics, and the
 * timing model's vsyncs, at which the host handles the window's events and paces the guest. */
#include "core/rcnt.h"
#include "cpu/cpu.h"
#include "platform/host/display.h"
#include "platform/host/pacing.h"
#include "platform/host/run.h"
#include "platform/pad/pad_library.h"

/* The guest CPU's cycle counter; 0 until the start-up code has placed the guest registers. */
static u32 wiring_guest_clock(void) { return cpu_regs ? cpu_regs->cycle_count : 0; }

/* Each guest vsync: the window's events are handled (a guest that presents nothing still has a window that
 * closes, and a run that a signal ends), then the vsync is paced. */
static void wiring_vsync(u32 clocks)
{
    host_display_poll();
    host_pace_vsync(clocks);
}

static int wiring_install(void)
{
    host_key_sink = pad_host_key;
    host_guest_clock = wiring_guest_clock;
    rcnt_vsync_sink = wiring_vsync;
    return 0;
}

[[maybe_unused]] static const int wiring_installed = wiring_install();
