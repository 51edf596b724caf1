/* The EE kernel's threads, semaphores and alarms. EE threads are host threads: the host schedules them, so
 * priorities are recorded (and reported back) but do not decide who runs, and rotating a ready queue only gives
 * the processor away. A thread sleeps and is woken as on the console: a wake-up of a thread that is not asleep
 * is counted, and its next SleepThread returns at once.
 *
 * Ids: the program's main thread (and any host thread the layer did not create) is EE_MAIN_THREAD_ID; created
 * threads get 2 and above. Alarm handlers run on the layer's alarm thread, which stands for interrupt context:
 * they may call the i-prefixed calls. Alarms count H-syncs (15734 a second) of host time.
 */
#pragma once

#include "platform/types.h"

enum {
    EE_MAIN_THREAD_ID = 1,
    EE_THREADS = 32,        /* created threads at once */
    EE_SEMAS = 32,
    EE_ALARMS = 64,
    EE_PRIORITY_LOWEST = 127,
};

typedef void (*EeThreadEntry)(void *arg);

/* What CreateThread takes. The stack and global pointer are kept for the record only: a host thread has its
 * own stack. */
struct EeThreadParam {
    EeThreadEntry func;
    void *stack;
    int stack_size;
    void *gp_reg;
    int initial_priority;   /* 0 (most urgent) to 127 */
};

struct EeSemaParam {
    int init_count;
    int max_count;          /* at least 1 */
    u32 option;
};

/* An alarm handler: its alarm id, the H-sync count it was set for and its argument. */
typedef void (*EeAlarmHandler)(int id, u16 time, void *arg);

/* Creates a dormant thread. Returns its id (2 or more), or -1 for a null entry, a priority outside 0-127 or a
 * full table. */
int CreateThread(const EeThreadParam *param);
/* Starts a dormant thread at its entry with arg. Returns 0, or -1 for a bad id or a thread already started. */
int StartThread(int id, void *arg);
/* Ends a started thread: a sleeping one at once; a running one when it next sleeps (a host thread cannot be
 * stopped in the middle of its code). Waits up to about a second for it to end. Returns 0, or -1 for a bad id,
 * the caller itself, or the main thread. */
int TerminateThread(int id);
/* Frees the thread's id; a thread still running is left to end on its own. Returns 0, or -1 for a bad id. */
int DeleteThread(int id);
/* The caller's id. */
int GetThreadId(void);
/* Records the priority of id (0: the caller). Returns the previous priority, or -1 for a bad id or priority. */
int ChangeThreadPriority(int id, int priority);
/* Wakes id if it sleeps, else counts the wake-up. Returns 0, or -1 for a bad id. */
int WakeupThread(int id);
int iWakeupThread(int id);
/* Gives the processor to another ready thread. Returns the priority. */
int RotateThreadReadyQueue(int priority);
int iRotateThreadReadyQueue(int priority);

/* Semaphores: CreateSema returns the id (1 or more) or -1; the others 0 (or the id) or -1 for a bad id.
 * SignalSema beyond max_count keeps the count at max_count; PollSema returns -1 when the count is 0. */
int CreateSema(const EeSemaParam *param);
int DeleteSema(int id);
int SignalSema(int id);
int iSignalSema(int id);
int WaitSema(int id);
int PollSema(int id);

/* Calls handler(id, hsyncs, arg) once, hsyncs H-syncs from now, on the alarm thread. Returns the alarm id (1 or
 * more), or -1 for a null handler or a full table. */
int SetAlarm(u16 hsyncs, EeAlarmHandler handler, void *arg);
int iSetAlarm(u16 hsyncs, EeAlarmHandler handler, void *arg);
/* Cancels an alarm that has not fired. Returns 0, or -1 when there is no such alarm. */
int ReleaseAlarm(int id);
int iReleaseAlarm(int id);

/* SleepThread's work: a created thread sleeps until woken (and ends there if it was terminated); the main
 * thread returns at once if a wake-up is counted for it. Returns false when nothing can wake the caller. */
bool ee_thread_sleep(void);
