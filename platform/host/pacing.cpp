/* Guest vsyncs held to their period on the host's steady clock. */
#include "platform/host/pacing.h"

#include <atomic>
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

/* The account, kept by the thread that hands in the vsyncs and read by whichever thread prints the statistics
 * (the --seconds timer's among them), hence atomic. */
struct PaceCounts {
    std::atomic<u64> vsyncs, waits, waited_ns, off_ns, late, restarts, slipped_ns;
};
PaceCounts counts;

void count(std::atomic<u64> &c, u64 n) { c.fetch_add(n, std::memory_order_relaxed); }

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
    count(counts.vsyncs, 1);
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
        /* What the wait really took, and how far from its time it returned (a busy host wakes a sleeper late). */
        const u64 woke = host_pace_now();
        count(counts.waits, 1);
        count(counts.waited_ns, woke - now);
        count(counts.off_ns, woke > due ? woke - due : due - woke);
        return;
    }
    /* Late. By up to a period (a sleep that overslept, one slow frame) the schedule holds, so the rate does not
     * sag; by more, the guest starts again from now rather than running the missed vsyncs in a burst. */
    count(counts.late, 1);
    if (now - due > ns_of_clocks(clocks)) {
        count(counts.restarts, 1);
        count(counts.slipped_ns, now - due);
        anchor_ns = now;
        clocks_since_anchor = 0;
    }
}

HostPaceAccount host_pace_account(void)
{
    HostPaceAccount a;
    a.vsyncs = counts.vsyncs.load(std::memory_order_relaxed);
    a.waits = counts.waits.load(std::memory_order_relaxed);
    a.waited_ns = counts.waited_ns.load(std::memory_order_relaxed);
    a.off_ns = counts.off_ns.load(std::memory_order_relaxed);
    a.late = counts.late.load(std::memory_order_relaxed);
    a.restarts = counts.restarts.load(std::memory_order_relaxed);
    a.slipped_ns = counts.slipped_ns.load(std::memory_order_relaxed);
    return a;
}
