/* The run's clock, its --seconds limit and its statistics. */
#include "platform/host/run.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/ee/ee.h"
#include "platform/host/frame.h"
#include "platform/host/pacing.h"

u32 (*host_guest_clock)(void) = nullptr;
void (*host_run_end)(void) = nullptr;

static std::chrono::steady_clock::time_point run_start = std::chrono::steady_clock::now();
static std::mutex guest_lock;
static u64 guest_total;
static u32 guest_last;
static bool guest_seen;
static std::atomic<bool> stats_printed;

void host_run_sample_guest(void)
{
    if (!host_guest_clock) return;
    std::lock_guard<std::mutex> g(guest_lock);
    u32 now = host_guest_clock();
    if (guest_seen) guest_total += (u32)(now - guest_last); /* modulo 2^32: the counter wraps */
    guest_last = now;
    guest_seen = true;
}

HostRunStats host_run_stats(void)
{
    host_run_sample_guest();
    HostRunStats s;
    s.frames = host_frames_presented;
    {
        std::lock_guard<std::mutex> g(guest_lock);
        s.guest_cycles = guest_total;
    }
    s.ee_insns = ee_retired_insns();
    s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - run_start).count();
    return s;
}

void host_run_print_stats(void)
{
    HostRunStats s = host_run_stats();
    double fps = s.seconds > 0 ? (double)s.frames / s.seconds : 0;
    printf("stats: %llu frames, %llu guest cycles, %llu EE instructions, %.3f s host time (%.1f frames/s)\n",
           (unsigned long long)s.frames, (unsigned long long)s.guest_cycles, (unsigned long long)s.ee_insns,
           s.seconds, fps);
    const HostPaceAccount a = host_pace_account();
    printf("pacing: %llu vsyncs paced, %llu waits, %.3f s waited, %.3f s off their time, %llu late, %llu restarts, "
           "%.3f s slipped\n",
           (unsigned long long)a.vsyncs, (unsigned long long)a.waits, a.waited_ns / 1e9, a.off_ns / 1e9,
           (unsigned long long)a.late, (unsigned long long)a.restarts, a.slipped_ns / 1e9);
}

/* At exit, once: the statistics line. */
static void run_print_stats_once(void)
{
    if (stats_printed.exchange(true)) return;
    host_run_print_stats();
    fflush(stdout);
}

void host_run_start(const HostOptions &opts)
{
    run_start = std::chrono::steady_clock::now();
    host_run_sample_guest();
    host_frame_observer = host_run_sample_guest;
    if (opts.stats) atexit(run_print_stats_once);
    if (opts.seconds > 0) {
        /* The emulation thread never returns to the host; this timer ends the process. It must not run the
         * static destructors under the running guest, so it leaves with _exit after flushing. */
        bool stats = opts.stats;
        std::thread([seconds = opts.seconds, stats] {
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            if (stats) run_print_stats_once();
            /* Set by the main thread (the audio output, when it opens) while this timer runs. */
            void (*end)(void) = __atomic_load_n(&host_run_end, __ATOMIC_ACQUIRE);
            if (end) end();
            fflush(stdout);
            fflush(stderr);
            _exit(0);
        }).detach();
    }
}
