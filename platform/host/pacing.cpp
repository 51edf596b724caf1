/* Guest vsyncs held to their period on the host's steady clock. */
#include "platform/host/pacing.h"

#include <chrono>
#include <thread>

namespace {

const u64 NS_PER_SECOND = 1000000000;

u64 steady_now(void)
{
    return static_cast<u64>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

void steady_wait(u64 until_ns)
{
    std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(until_ns)));
}

/* The schedule: the vsync due after `clocks` guest clocks from `anchor_ns`. The anchor moves on by whole
 * seconds, so the product below stays small and no rounding accumulates. */
bool pace_on;
bool pace_started;
u64 anchor_ns;
u64 clocks_since_anchor;

u64 ns_of_clocks(u64 clocks) { return clocks * NS_PER_SECOND / HOST_GUEST_CLOCK_HZ; }

} // namespace

u64 (*host_pace_now)(void) = steady_now;
void (*host_pace_wait)(u64 until_ns) = steady_wait;

bool host_pace_wanted(const HostOptions &opts, bool windowed)
{
    if (opts.realtime) return true;
    return !opts.unpaced && (windowed || opts.audio);
}

void host_pace_enable(bool on)
{
    pace_on = on;
    pace_started = false;
}

bool host_pace_enabled(void) { return pace_on; }

void host_pace_vsync(u32 clocks)
{
    if (!pace_on) return;
    const u64 now = host_pace_now();
    if (!pace_started) {
        pace_started = true;
        anchor_ns = now;
        clocks_since_anchor = 0;
        return;
    }
    clocks_since_anchor += clocks;
    anchor_ns += clocks_since_anchor / HOST_GUEST_CLOCK_HZ * NS_PER_SECOND;
    clocks_since_anchor %= HOST_GUEST_CLOCK_HZ;
    const u64 due = anchor_ns + ns_of_clocks(clocks_since_anchor);
    if (now < due) {
        host_pace_wait(due);
        return;
    }
    /* Late. By up to a period (a sleep that overslept, one slow frame) the schedule holds, so the rate does not
     * sag; by more, the guest starts again from now rather than running the missed vsyncs in a burst. */
    if (now - due > ns_of_clocks(clocks)) {
        anchor_ns = now;
        clocks_since_anchor = 0;
    }
}
