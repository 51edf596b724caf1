/* The GS's own host thread. Work handed to it runs there in the order it was handed over; gs_sync() waits until
 * all of it has run. Everything that reaches GS state from another thread waits first (gs_outside_sync), so
 * drawing overlaps the program and nobody ever sees a picture a GS drawing in order would not have shown. */
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/gs/gs.h"
#include "platform/gs/gs_internal.h"

bool gs_thread_wanted = true;
thread_local bool gs_in_thread = false;

namespace {

std::mutex lock;
std::condition_variable work_ready, work_done;
std::deque<std::function<void()>> jobs;
std::atomic<u64> handed{0}, finished{0};
std::thread worker;
bool running, stopping;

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
        job();
        job = nullptr;
        l.lock();
        finished.fetch_add(1, std::memory_order_release);
        if (jobs.empty()) work_done.notify_all();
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

bool gs_thread_submit(std::function<void()> &job)
{
    {
        std::lock_guard<std::mutex> l(lock);
        if (!running || stopping) return false;
        jobs.push_back(std::move(job));
        handed.fetch_add(1, std::memory_order_relaxed);
    }
    work_ready.notify_one();
    return true;
}

void gs_sync(void)
{
    if (gs_in_thread || finished.load(std::memory_order_acquire) == handed.load(std::memory_order_relaxed)) return;
    std::unique_lock<std::mutex> l(lock);
    work_done.wait(l, [] { return jobs.empty() && finished.load(std::memory_order_relaxed) == handed.load(std::memory_order_relaxed); });
}
