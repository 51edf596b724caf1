/* EE threads, semaphores and alarms on host threads. One lock guards every record; each thread, semaphore
 * and the alarm service wait on condition variables of their own. */
#include "platform/ee/ee_thread.h"

#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// Record for one created thread, shared between the host thread that runs it and every caller, and
// read or written only under lock_.
struct EeThread {
    bool used = false;
    bool started = false;
    bool finished = false;      /* the entry returned or the thread ended in SleepThread */
    bool orphaned = false;      /* deleted while still running: the thread frees its slot itself */
    // Set by TerminateThread; only ee_thread_sleep acts on it, so a thread that never sleeps again
    // runs on.
    bool terminate = false;
    bool sleeping = false;
    // Wake-ups counted while awake: two WakeupThread calls to a running thread let its next two
    // sleeps return at once.
    int wakeups = 0;
    int priority = 0;
    EeThreadEntry func = nullptr;
    void *arg = nullptr;
    pthread_t handle{};
    std::condition_variable cv;
};

struct EeSema {
    bool used = false;
    int count = 0;
    // Ceiling that signal_sema saturates at.
    int max_count = 1;
    std::condition_variable cv;
};

using Clock = std::chrono::steady_clock;

struct EeAlarm {
    bool used = false;
    // Steady-clock deadline; time keeps the H-sync count handed back to the handler.
    Clock::time_point due;
    u16 time = 0;
    EeAlarmHandler handler = nullptr;
    void *arg = nullptr;
};

/* The lock and the condition variables are never destroyed: the alarm thread (and any thread left asleep)
 * still waits on them while the process ends, and destroying a condition variable with waiters blocks. */
std::mutex &lock_ = *new std::mutex;
EeThread *const threads_ = new EeThread[EE_THREADS];     /* slot i is thread id i + 2 */
// Counted wake-ups for the main thread, which has no condition variable because ee_thread_sleep
// never blocks it.
int main_wakeups_;
int main_priority_ = EE_PRIORITY_LOWEST;
EeSema *const semas_ = new EeSema[EE_SEMAS];              /* slot i is semaphore id i + 1 */
EeAlarm alarms_[EE_ALARMS];             /* slot i is alarm id i + 1 */
std::condition_variable &alarm_cv_ = *new std::condition_variable;
// Set once the alarm thread exists; it is started on the first set_alarm.
bool alarm_service_up_;

/* 0 on the alarm thread (interrupt context), else the EE id of the running thread. */
thread_local int current_id_ = EE_MAIN_THREAD_ID;

EeThread *thread_of(int id)
{
    // Ids outside 2 .. EE_THREADS + 1 are rejected before indexing.
    if (id < 2 || id >= 2 + EE_THREADS) return nullptr;
    EeThread *t = &threads_[id - 2];
    // An orphaned slot is invisible to callers, so a deleted but still running thread's id is
    // refused, while its record stays alive for the thread itself.
    return t->used && !t->orphaned ? t : nullptr;
}

void thread_reset(EeThread *t)
{
    t->used = t->started = t->finished = t->orphaned = t->terminate = t->sleeping = false;
    t->wakeups = 0;
    t->func = nullptr;
    t->arg = nullptr;
}

/* The thread's end, whether its entry returned or it was terminated while sleeping. */
void thread_finish(EeThread *t)
{
    std::lock_guard<std::mutex> g(lock_);
    t->finished = true;
    t->sleeping = false;
    if (t->orphaned) thread_reset(t);
    t->cv.notify_all();
}

void *thread_body(void *p)
{
    EeThread *t = static_cast<EeThread *>(p);
    // Inverts the id mapping from the slot's position in threads_.
    current_id_ = static_cast<int>(t - threads_) + 2;
    EeThreadEntry func;
    void *arg;
    {
        // StartThread still holds the lock across pthread_create, so this waits until arg is
        // stored and StartThread has returned.
        std::lock_guard<std::mutex> g(lock_);
        func = t->func;
        arg = t->arg;
    }
    func(arg);
    thread_finish(t);
    return nullptr;
}

int wakeup(int id)
{
    std::lock_guard<std::mutex> g(lock_);
    if (id == EE_MAIN_THREAD_ID) {
        main_wakeups_++;
        return 0;
    }
    EeThread *t = thread_of(id);
    if (!t) return -1;
    t->wakeups++;
    t->cv.notify_all();
    return 0;
}

void *alarm_service(void *)
{
    current_id_ = 0;
    std::unique_lock<std::mutex> g(lock_);
    for (;;) {
        Clock::time_point next = Clock::time_point::max();
        int due = -1;
        Clock::time_point now = Clock::now();
        // Stops at the first due alarm and runs it alone; the loop then rescans, so several due
        // alarms fire one per pass in slot order.
        for (int i = 0; i < EE_ALARMS; i++) {
            if (!alarms_[i].used) continue;
            if (alarms_[i].due <= now) {
                due = i;
                break;
            }
            if (alarms_[i].due < next) next = alarms_[i].due;
        }
        if (due >= 0) {
            // The record is copied and freed before the handler runs unlocked, so the handler may
            // call SetAlarm or ReleaseAlarm without deadlock and may get this same slot back.
            EeAlarm a = alarms_[due];
            alarms_[due].used = false;
            g.unlock();
            a.handler(due + 1, a.time, a.arg);
            g.lock();
            continue;
        }
        // With nothing pending it sleeps until set_alarm or release_alarm notifies it; otherwise
        // until the earliest deadline or a change.
        if (next == Clock::time_point::max()) alarm_cv_.wait(g);
        else alarm_cv_.wait_until(g, next);
    }
    return nullptr;
}

int set_alarm(u16 hsyncs, EeAlarmHandler handler, void *arg)
{
    if (!handler) return -1;
    std::lock_guard<std::mutex> g(lock_);
    if (!alarm_service_up_) {
        pthread_t h;
        // Created under the lock, so the new service thread blocks until this alarm is in the
        // table.
        if (pthread_create(&h, nullptr, alarm_service, nullptr) != 0) return -1;
        pthread_detach(h);
        alarm_service_up_ = true;
    }
    for (int i = 0; i < EE_ALARMS; i++) {
        if (alarms_[i].used) continue;
        EeAlarm &a = alarms_[i];
        a.used = true;
        // H-syncs to microseconds at 15734 a second, truncated: 100 gives 100000000 / 15734 = 6355
        // us, and 0 makes the alarm due at once.
        a.due = Clock::now() + std::chrono::microseconds(static_cast<long long>(hsyncs) * 1000000 / 15734);
        a.time = hsyncs;
        a.handler = handler;
        a.arg = arg;
        // Wakes the service so a deadline earlier than the one it waits for is seen.
        alarm_cv_.notify_all();
        return i + 1;
    }
    return -1;
}

int release_alarm(int id)
{
    std::lock_guard<std::mutex> g(lock_);
    if (id < 1 || id > EE_ALARMS || !alarms_[id - 1].used) return -1;
    alarms_[id - 1].used = false;
    alarm_cv_.notify_all();
    return 0;
}

int signal_sema(int id)
{
    std::lock_guard<std::mutex> g(lock_);
    if (id < 1 || id > EE_SEMAS || !semas_[id - 1].used) return -1;
    EeSema &s = semas_[id - 1];
    // Signals past max_count are dropped, but a waiter is still notified.
    if (s.count < s.max_count) s.count++;
    s.cv.notify_one();
    return id;
}

} // namespace

int CreateThread(const EeThreadParam *param)
{
    if (!param || !param->func || param->initial_priority < 0 || param->initial_priority > EE_PRIORITY_LOWEST)
        return -1;
    std::lock_guard<std::mutex> g(lock_);
    for (int i = 0; i < EE_THREADS; i++) {
        EeThread &t = threads_[i];
        if (t.used) continue;
        // Clears flags left by the slot's previous thread; the entry's arg comes later from
        // StartThread.
        thread_reset(&t);
        t.used = true;
        t.func = param->func;
        t.priority = param->initial_priority;
        return i + 2;
    }
    return -1;
}

int StartThread(int id, void *arg)
{
    std::lock_guard<std::mutex> g(lock_);
    EeThread *t = thread_of(id);
    if (!t || t->started) return -1;
    t->arg = arg;
    // Marked before pthread_create so a second StartThread is refused, and unmarked if creation
    // fails.
    t->started = true;
    if (pthread_create(&t->handle, nullptr, thread_body, t) != 0) {
        t->started = false;
        return -1;
    }
    return 0;
}

int TerminateThread(int id)
{
    std::unique_lock<std::mutex> g(lock_);
    EeThread *t = thread_of(id);
    // A thread cannot terminate itself; the main id never passes thread_of.
    if (!t || id == current_id_) return -1;
    if (!t->started || t->finished) return 0;
    t->terminate = true;
    t->cv.notify_all();
    // Waiting releases the lock, letting the sleeping thread run thread_finish; after a second it
    // returns 0 whether or not the thread ended.
    t->cv.wait_for(g, std::chrono::seconds(1), [t] { return t->finished; });
    return 0;
}

int DeleteThread(int id)
{
    std::unique_lock<std::mutex> g(lock_);
    EeThread *t = thread_of(id);
    if (!t || id == current_id_) return -1;
    if (!t->started) {
        thread_reset(t);
        return 0;
    }
    pthread_t h = t->handle;
    // A finished thread is reset and joined with the lock released; an unfinished one is detached,
    // and thread_finish frees its slot when it ends.
    if (t->finished) {
        thread_reset(t);
        g.unlock();
        pthread_join(h, nullptr);
    } else {
        t->orphaned = true;
        pthread_detach(h);
    }
    return 0;
}

// The alarm thread's 0 is reported as the main thread.
int GetThreadId(void) { return current_id_ ? current_id_ : EE_MAIN_THREAD_ID; }

int ChangeThreadPriority(int id, int priority)
{
    if (priority < 0 || priority > EE_PRIORITY_LOWEST) return -1;
    std::lock_guard<std::mutex> g(lock_);
    // Id 0 means the caller; on the alarm thread that is the main thread's record. The previous
    // value comes back, so setting 10 over 64 returns 64.
    if (id == 0) id = GetThreadId();
    int *slot;
    if (id == EE_MAIN_THREAD_ID) slot = &main_priority_;
    else {
        EeThread *t = thread_of(id);
        if (!t) return -1;
        slot = &t->priority;
    }
    int old = *slot;
    *slot = priority;
    return old;
}

int WakeupThread(int id) { return wakeup(id); }
int iWakeupThread(int id) { return wakeup(id); }

int RotateThreadReadyQueue(int priority)
{
    sched_yield();
    return priority;
}
// Does not yield: the i-form is meant for the alarm thread, which stands for interrupt context.
int iRotateThreadReadyQueue(int priority) { return priority; }

bool ee_thread_sleep(void)
{
    std::unique_lock<std::mutex> g(lock_);
    int id = current_id_;
    // The main thread and the alarm thread never block: they only take a counted wake-up, and the
    // alarm thread never takes one.
    if (id == EE_MAIN_THREAD_ID || id == 0) {
        if (main_wakeups_ == 0 || id == 0) return false;
        main_wakeups_--;
        return true;
    }
    // Indexes directly rather than through thread_of, so a deleted but running thread can still
    // sleep and be woken or terminated.
    EeThread *t = &threads_[id - 2];
    t->sleeping = true;
    t->cv.wait(g, [t] { return t->wakeups > 0 || t->terminate; });
    t->sleeping = false;
    // thread_finish takes the lock itself, hence the unlock first; pthread_exit then ends the host
    // thread without returning into its entry.
    if (t->terminate) {
        g.unlock();
        thread_finish(t);
        pthread_exit(nullptr);
    }
    t->wakeups--;
    return true;
}

int CreateSema(const EeSemaParam *param)
{
    // init_count must lie in 0 .. max_count, and max_count must be at least 1.
    if (!param || param->max_count < 1 || param->init_count < 0 || param->init_count > param->max_count) return -1;
    std::lock_guard<std::mutex> g(lock_);
    for (int i = 0; i < EE_SEMAS; i++) {
        if (semas_[i].used) continue;
        semas_[i].used = true;
        semas_[i].count = param->init_count;
        semas_[i].max_count = param->max_count;
        return i + 1;
    }
    return -1;
}

int DeleteSema(int id)
{
    std::lock_guard<std::mutex> g(lock_);
    if (id < 1 || id > EE_SEMAS || !semas_[id - 1].used) return -1;
    semas_[id - 1].used = false;
    // Blocked WaitSema callers wake, see the semaphore unused and return -1.
    semas_[id - 1].cv.notify_all();
    return id;
}

int SignalSema(int id) { return signal_sema(id); }
int iSignalSema(int id) { return signal_sema(id); }

int WaitSema(int id)
{
    std::unique_lock<std::mutex> g(lock_);
    if (id < 1 || id > EE_SEMAS || !semas_[id - 1].used) return -1;
    EeSema &s = semas_[id - 1];
    // Wakes on a count or on deletion, whichever comes first.
    s.cv.wait(g, [&s] { return s.count > 0 || !s.used; });
    if (!s.used) return -1;
    s.count--;
    return id;
}

int PollSema(int id)
{
    std::lock_guard<std::mutex> g(lock_);
    // Never blocks: a zero count gives -1 at once.
    if (id < 1 || id > EE_SEMAS || !semas_[id - 1].used || semas_[id - 1].count == 0) return -1;
    semas_[id - 1].count--;
    return id;
}

int SetAlarm(u16 hsyncs, EeAlarmHandler handler, void *arg) { return set_alarm(hsyncs, handler, arg); }
int iSetAlarm(u16 hsyncs, EeAlarmHandler handler, void *arg) { return set_alarm(hsyncs, handler, arg); }
int ReleaseAlarm(int id) { return release_alarm(id); }
int iReleaseAlarm(int id) { return release_alarm(id); }
