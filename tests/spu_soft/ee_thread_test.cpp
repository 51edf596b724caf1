/* EE threads, semaphores and alarms on host threads: sleeping and waking, termination, priorities, the main
 * thread's sleep, semaphores and alarms. */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/ee/ee.h"
#include "platform/ee/ee_thread.h"

namespace {

// Counts the loop rounds of counting_thread. It is atomic because the EE thread runs on its own
// host thread while the test reads it.
std::atomic<int> rounds;
std::atomic<int> seen_id;

// Records its own id, then runs the number of rounds given in arg. Each round bumps rounds and
// then sleeps, so the count rises by one per start or counted wake-up.
void counting_thread(void *arg)
{
    seen_id = GetThreadId();
    int limit = static_cast<int>(reinterpret_cast<intptr_t>(arg));
    for (int i = 0; i < limit; i++) {
        rounds++;
        SleepThread();
    }
}

/* Waits (for at most 5 s of host time) until cond holds. */
template <typename F>
bool eventually(F cond)
{
    // Polls once per host millisecond. The final check after the loop makes a condition that turns
    // true on the last try still count.
    for (int i = 0; i < 5000 && !cond(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return cond();
}

int create(EeThreadEntry entry, int priority = 30)
{
    EeThreadParam p = {entry, nullptr, 4096, nullptr, priority};
    return CreateThread(&p);
}

TEST(EeThreadTest, ThreadSleepsUntilWokenAndCountsEarlyWakeups)
{
    rounds = 0;
    int id = create(counting_thread);
    ASSERT_GE(id, 2);
    // The limit of 100 keeps the entry from returning during this test, so the thread is always
    // either running or asleep in SleepThread.
    ASSERT_EQ(StartThread(id, reinterpret_cast<void *>(intptr_t{100})), 0);
    EXPECT_EQ(StartThread(id, nullptr), -1);        /* already started */
    ASSERT_TRUE(eventually([] { return rounds == 1; }));
    EXPECT_EQ(seen_id, id);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(rounds, 1);                           /* asleep: nothing more happens */
    EXPECT_EQ(WakeupThread(id), 0);
    ASSERT_TRUE(eventually([] { return rounds == 2; }));
    /* Two wake-ups while it may still be running: both are counted and both let it go round. */
    WakeupThread(id);
    iWakeupThread(id);
    ASSERT_TRUE(eventually([] { return rounds == 4; }));
    // The thread is asleep in SleepThread at rounds 4 of 100, and termination still succeeds.
    EXPECT_EQ(TerminateThread(id), 0);              /* sleeping: it ends */
    EXPECT_EQ(DeleteThread(id), 0);
    EXPECT_EQ(WakeupThread(id), -1);                /* the id is free again */
}

TEST(EeThreadTest, ThreadWhoseEntryReturnsCanBeDeletedAndIdsAreReused)
{
    rounds = 0;
    int id = create(counting_thread);
    // With a limit of 1, the single wake-up below ends the loop and the entry returns. Termination
    // and deletion are then checked on a thread that has already finished.
    StartThread(id, reinterpret_cast<void *>(intptr_t{1}));
    ASSERT_TRUE(eventually([] { return rounds == 1; }));
    WakeupThread(id);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(TerminateThread(id), 0);
    EXPECT_EQ(DeleteThread(id), 0);
    // The id just freed is handed out again to the next thread created.
    EXPECT_EQ(create(counting_thread), id);
    EXPECT_EQ(DeleteThread(id), 0);                 /* never started */
}

TEST(EeThreadTest, BadArgumentsAreRefused)
{
    EXPECT_EQ(create(nullptr), -1);
    EXPECT_EQ(create(counting_thread, 128), -1);
    EXPECT_EQ(CreateThread(nullptr), -1);
    EXPECT_EQ(StartThread(99, nullptr), -1);
    EXPECT_EQ(TerminateThread(EE_MAIN_THREAD_ID), -1);
    EXPECT_EQ(DeleteThread(0), -1);
    EXPECT_EQ(WakeupThread(40), -1);
    EXPECT_EQ(ChangeThreadPriority(40, 10), -1);
    EXPECT_EQ(ChangeThreadPriority(EE_MAIN_THREAD_ID, 200), -1);
}

TEST(EeThreadTest, PrioritiesAreRecordedAndReported)
{
    EXPECT_EQ(GetThreadId(), EE_MAIN_THREAD_ID);
    int old = ChangeThreadPriority(GetThreadId(), 29);
    EXPECT_EQ(ChangeThreadPriority(0, 30), 29);
    EXPECT_EQ(ChangeThreadPriority(EE_MAIN_THREAD_ID, old), 30);
    int id = create(counting_thread, 12);
    EXPECT_EQ(ChangeThreadPriority(id, 40), 12);
    DeleteThread(id);
    // Rotating the ready queue returns the priority it was given.
    EXPECT_EQ(iRotateThreadReadyQueue(30), 30);
}

TEST(EeThreadTest, MainThreadSleepReturnsOnlyForACountedWakeup)
{
    // The wake-up is counted before the sleep, so the following SleepThread consumes it and
    // returns at once. The next sleep has no counted wake-up, and the death test expects its child
    // to exit with code 71.
    WakeupThread(EE_MAIN_THREAD_ID);
    SleepThread();                                  /* returns: the wake-up was counted */
    EXPECT_EXIT(SleepThread(), ::testing::ExitedWithCode(71), "");
}

TEST(EeThreadTest, SemaphoresCountUpToTheirMaximum)
{
    // The polls and signals below show an initial count of 0 and a maximum of 1.
    EeSemaParam p = {0, 1, 0};
    int s = CreateSema(&p);
    ASSERT_GE(s, 1);
    EXPECT_EQ(PollSema(s), -1);
    EXPECT_EQ(SignalSema(s), s);
    EXPECT_EQ(iSignalSema(s), s);                   /* beyond the maximum: stays 1 */
    EXPECT_EQ(PollSema(s), s);
    EXPECT_EQ(PollSema(s), -1);
    // Signals from a separate host thread after 10 ms, so WaitSema has to block until then.
    std::thread waker([s] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        SignalSema(s);
    });
    EXPECT_EQ(WaitSema(s), s);
    waker.join();
    EXPECT_EQ(DeleteSema(s), s);
    EXPECT_EQ(SignalSema(s), -1);
    // An initial count of 2 above the maximum of 1 is refused.
    EeSemaParam bad = {2, 1, 0};
    EXPECT_EQ(CreateSema(&bad), -1);
}

std::atomic<int> alarm_fired;
std::atomic<int> alarm_time;

// Adds arg to alarm_fired, so the sum shows which alarms ran. The alarm given 1 adds 1 and the
// released one would add 100.
void alarm_handler(int id, u16 time, void *arg)
{
    (void)id;
    alarm_time = time;
    alarm_fired += static_cast<int>(reinterpret_cast<intptr_t>(arg));
}

TEST(EeThreadTest, AlarmsFireOnceAndCanBeReleasedBeforehand)
{
    alarm_fired = 0;
    // The alarm is long enough to still be pending when it is released below.
    int cancelled = SetAlarm(16000, alarm_handler, reinterpret_cast<void *>(intptr_t{100}));
    int id = iSetAlarm(16, alarm_handler, reinterpret_cast<void *>(intptr_t{1}));
    ASSERT_GE(id, 1);
    ASSERT_GE(cancelled, 1);
    EXPECT_EQ(ReleaseAlarm(cancelled), 0);
    EXPECT_EQ(iReleaseAlarm(cancelled), -1);
    ASSERT_TRUE(eventually([] { return alarm_fired != 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The extra 20 ms would expose a second firing. A total of exactly 1 means only the 16-tick
    // alarm ran, and it ran once.
    EXPECT_EQ(alarm_fired, 1);
    EXPECT_EQ(alarm_time, 16);
    EXPECT_EQ(ReleaseAlarm(id), -1);                /* fired: gone */
    EXPECT_EQ(SetAlarm(1, nullptr, nullptr), -1);
}

} // namespace
