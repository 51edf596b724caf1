/* The GS's own host thread. Work handed to it runs there in the order it was handed over; gs_sync() waits until
 * all of it has run. Everything that reaches GS state from another thread waits first (gs_sync), so
 * drawing overlaps the program and nobody ever sees a picture a GS drawing in order would not have shown. */
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/gs/gs.h"
#include "platform/gs/gs_internal.h"

bool gs_thread_wanted = true;
thread_local bool gs_in_thread = false;

namespace {

/* Jobs handed over and not yet run that make the program wait before it hands over more: it may run ahead of
 * the GS by this much (a few frames' drawing), no further. */
const u64 MAX_AHEAD = 8;

std::mutex lock;
std::condition_variable work_ready, work_done;
std::deque<std::function<void()>> jobs;
std::atomic<u64> handed{0}, finished{0};
std::thread worker;
bool running, stopping;

/* Register writes posted by the program and not yet handed over (the program's side only): they go with the
 * next job, or on their own when the program waits. */
std::vector<std::pair<int, u64>> posted;

/* The job with the posted writes run first. */
std::function<void()> with_posted(std::function<void()> job)
{
    if (posted.empty()) return job;
    std::vector<std::pair<int, u64>> regs;
    regs.swap(posted);
    return [regs = std::move(regs), job = std::move(job)] {
        for (const auto &r : regs) gs_write_reg(r.first, r.second);
        if (job) job();
    };
}

void work(void)
{
    gs_in_thread = true;
    std::unique_lock<std::mutex> l(lock);
    for (;;) {
        work_ready.wait(l, [] { return stopping || !jobs.empty(); });
        if (jobs.empty()) return;
        std::function<void()> job = std::move(jobs.front());
        jobs.pop_front();
        l.unlock();
        if (job) job();
        job = nullptr;
        l.lock();
        finished.fetch_add(1, std::memory_order_release);
        work_done.notify_all();
    }
}

} // namespace

void gs_thread_start(void)
{
    std::lock_guard<std::mutex> l(lock);
    if (running) return;
    running = true;
    stopping = false;
    worker = std::thread(work);
    static bool registered;
    if (!registered) {
        /* At exit the thread finishes what it has and ends before the program's statics go. */
        registered = true;
        atexit(gs_thread_stop);
    }
}

void gs_thread_stop(void)
{
    gs_sync();
    {
        std::lock_guard<std::mutex> l(lock);
        if (!running) return;
        stopping = true;
    }
    work_ready.notify_one();
    worker.join();
    std::lock_guard<std::mutex> l(lock);
    running = false;
}

bool gs_thread_running(void)
{
    std::lock_guard<std::mutex> l(lock);
    return running;
}

/* Hands job (the posted writes first) to the thread, waiting first while it is MAX_AHEAD jobs behind. */
static bool hand(std::function<void()> job)
{
    {
        std::unique_lock<std::mutex> l(lock);
        if (!running || stopping) return false;
        work_done.wait(l, [] { return handed.load(std::memory_order_relaxed) - finished.load(std::memory_order_relaxed) < MAX_AHEAD; });
        jobs.push_back(with_posted(std::move(job)));
        handed.fetch_add(1, std::memory_order_relaxed);
    }
    work_ready.notify_one();
    return true;
}

bool gs_thread_submit(std::function<void()> &job)
{
    if (!gs_thread_running()) return false;
    return hand(std::move(job));
}

void gs_thread_post_reg(int reg, u64 value)
{
    if (gs_in_thread || !gs_thread_running()) {
        gs_write_reg(reg, value);
        return;
    }
    posted.push_back({reg, value});
}

void gs_sync(void)
{
    if (gs_in_thread) return;
    if (!posted.empty() && !hand(nullptr)) {
        for (const auto &r : posted) gs_write_reg(r.first, r.second);
        posted.clear();
    }
    if (finished.load(std::memory_order_acquire) == handed.load(std::memory_order_relaxed)) return;
    std::unique_lock<std::mutex> l(lock);
    work_done.wait(l, [] { return finished.load(std::memory_order_relaxed) == handed.load(std::memory_order_relaxed); });
}
