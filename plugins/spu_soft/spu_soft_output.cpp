/* The software SPU's life cycle and timing: open and close, the audio server's stream, the mixing thread with
 * its time slicing and its sleeps on EE timer 1, the no-thread update, and the ring that carries the mixed
 * sound to the audio server. */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/psx_config.h"
#include "platform/audio/audsrv.h"
#include "platform/ee/ee.h"
#include "platform/ee/ee_hw.h"
#include "platform/ee/ee_thread.h"
#include "platform/sif/rpc.h"
#include "plugins/gpu/gpu.h"
#include "plugins/spu_soft/spu_soft.h"

// Runs the software SPU's open and close, its mixing loop and the ring that carries mixed sound to
// the audio server. spu_soft_open resets the register state, loads the settings, resets the ring,
// starts the audio server, allocates the buffers and starts the mixing. The mixing loop drains the
// ring through spu_audio_push and runs a pass whenever the server holds no more than
// SPU_AUDIO_ROOM_LIMIT bytes. With a thread, an alarm rotates the priority-30 ready queue so the
// loop shares time, and its sleeps wait on EE timer 1; without one, spu_soft_update calls the
// loop. Closing asks for a stop and waits for the loop's acknowledgement, with release and acquire
// ordering, before the threads and buffers go.
u8 spu_audio_ring[SPU_AUDIO_RING_BYTES];
s32 spu_ring_write;
s32 spu_ring_read;
// The reader turns back to 0 here; spu_audio_append moves it to wherever a write crossed the
// nominal end.
s32 spu_ring_wrap_end = SPU_AUDIO_RING_NOMINAL;
u8 spu_audio_staging[SPU_AUDIO_STAGING_BYTES];
// The server's free space as last queried, lowered by each push until the next query.
s32 spu_audio_free = SPU_AUDIO_SERVER_BYTES;
// 0 means not yet polled; the next push takes its clock reading as the base.
u32 spu_last_poll;
// While a key-on is pending this counts 1 to 5 and then back to 0, so five of every six passes
// skip the wait for server room.
s32 spu_keyon_burst;
s32 spu_stop_request;
s32 spu_stop_ack;
s32 spu_mix_started;
s32 spu_soft_is_open;
s32 spu_mix_thread_id = -1;
s32 spu_idle_thread_id = -1;
s32 spu_timer_handler_id = -1;

static AudsrvFormat spu_audio_format = {44100, 16, 2};
static s32 spu_alarm_id = -1;
// Carried in each alarm's argument; a handler whose value no longer matches does not re-arm.
static u32 spu_alarm_generation;     /* an alarm of an earlier start does not re-arm itself */
static u8 spu_mix_stack[8192] __attribute__((aligned(16)));
static u8 spu_idle_stack[4096] __attribute__((aligned(16)));

/* The stop hand-shake: what the mixing did before it acknowledges is done when the closing thread sees the
 * acknowledgement. */
static inline bool spu_stop_requested(void) { return __atomic_load_n(&spu_stop_request, __ATOMIC_ACQUIRE) != 0; }
static inline void spu_stop_request_set(s32 value) { __atomic_store_n(&spu_stop_request, value, __ATOMIC_RELEASE); }
static inline bool spu_stop_acked(void) { return __atomic_load_n(&spu_stop_ack, __ATOMIC_ACQUIRE) != 0; }
static inline void spu_stop_ack_set(s32 value) { __atomic_store_n(&spu_stop_ack, value, __ATOMIC_RELEASE); }

/* aligned_alloc takes sizes in whole units of the alignment. */
enum : u32 { SPU_BUFFER_ALIGN = 128, SPU_XA_RING_BYTES = (SPU_XA_RING_ENTRIES * 4 + 127) & ~127u };

/* ---- Timer 1 and the hold -------------------------------------------------------------------------------- */

void spu_sleep_ms(int ms)
{
    if (ms > 100) ms = 100;
    if (ms < 0) ms = 0;
    // ms divided by 0.0017361111 gives timer ticks: 1 ms is 576 ticks, and the clamp to 100 keeps
    // the count at most 57,600.
    ee_hw_write32(EE_T1_COMP, static_cast<u32>(static_cast<float>(ms) / 0.0017361111f));
    ee_hw_write32(EE_T1_COUNT, 0);
    ee_hw_write32(EE_T1_MODE, 0x1C2);   /* BUSCLK/256, clear on compare, count, compare interrupt */
    // Sleeps until spu_timer1_irq wakes the mixing thread at the compare match.
    SleepThread();
}

int spu_timer1_irq(int cause)
{
    (void)cause;
    ee_hw_write32(EE_T1_MODE, ee_hw_read32(EE_T1_MODE));   /* the flag bits written back acknowledge them */
    // Stopping the timer makes each sleep end on a single interrupt.
    ee_hw_write32(EE_T1_MODE, 0);
    // The id is written by the starting and stopping thread, so the interrupt reads it through the
    // shared load.
    s32 id = spu_shared_load(&spu_mix_thread_id);
    if (id >= 0) iWakeupThread(id);
    return -1;
}

void spu_irq_hold_wait(void)
{
    // gpu_timer_clock counts 10 us units, so 250,000 is the 2.5 s limit.
    u32 t0 = gpu_timer_clock();
    while (__atomic_load_n(&spu_soft_irq_hold, __ATOMIC_RELAXED) != 0 && !spu_stop_requested() &&
           gpu_timer_clock() < t0 + 250000)
        spu_sleep_ms(1);
}

/* ---- The audio ring ------------------------------------------------------------------------------------------ */

void spu_audio_ring_reset(void)
{
    spu_ring_write = spu_ring_read = 0;
    spu_ring_wrap_end = SPU_AUDIO_RING_NOMINAL;
    spu_audio_free = SPU_AUDIO_SERVER_BYTES;
    spu_last_poll = 0;
}

void spu_audio_append(const u8 *data, int bytes)
{
    /* One piece at the write index: the ring's spare room past its nominal end takes an append that starts
     * before that end; a longer one is cut to what fits. */
    if (bytes > static_cast<int>(SPU_AUDIO_RING_BYTES) - spu_ring_write) bytes = SPU_AUDIO_RING_BYTES - spu_ring_write;
    if (bytes <= 0) return;
    memcpy(spu_audio_ring + spu_ring_write, data, static_cast<size_t>(bytes));
    spu_ring_write += bytes;
    // Once the write index reaches the nominal end, wrap_end records the real end for the reader.
    // Example: write 68,000 plus 6,480 bytes gives 74,480, so wrap_end is 74,480 and the write
    // goes to 0.
    if (spu_ring_write > static_cast<s32>(SPU_AUDIO_RING_NOMINAL) - 1) {
        spu_ring_wrap_end = spu_ring_write;
        spu_ring_write = 0;
    }
}

int spu_audio_push(void)
{
    u32 now = gpu_timer_clock();
    if (spu_last_poll == 0) spu_last_poll = now;
    // Queries the server at most once per 1,000 units (10 ms); unsigned subtraction stays right
    // when the clock wraps.
    if (now - spu_last_poll > SPU_AUDIO_POLL_INTERVAL) {
        spu_audio_free = audsrv_available();
        spu_last_poll = now;
    }
    if (spu_audio_free < 0) spu_audio_free = 0;
    // The bytes the server holds before this push: SPU_AUDIO_SERVER_BYTES minus its free space.
    int result = SPU_AUDIO_SERVER_BYTES - spu_audio_free;
    int w = spu_ring_write, r = spu_ring_read;
    // A wrapped ring counts the tail up to wrap_end plus the head. Example: wrap_end 74,480, read
    // 70,000, write 2,000 gives 6,480.
    int queued = w >= r ? w - r : spu_ring_wrap_end - r + w;
    // Pushes nothing when either the server's room or the queued sound is under 1,880 bytes.
    if (spu_audio_free < static_cast<s32>(SPU_AUDIO_MIN_PUSH) || queued < static_cast<int>(SPU_AUDIO_MIN_PUSH))
        return result;
    int len = queued < spu_audio_free ? queued : spu_audio_free;
    if (len > static_cast<int>(SPU_AUDIO_STAGING_BYTES)) len = SPU_AUDIO_STAGING_BYTES;
    int tail = spu_ring_wrap_end - r;
    // A wrapped span is copied into staging so the server gets one contiguous block. Example: tail
    // 4,480 and len 6,480 take 2,000 bytes from the start, and the read index becomes 2,000.
    if (w < r && tail < len) {
        memcpy(spu_audio_staging, spu_audio_ring + r, static_cast<size_t>(tail));
        memcpy(spu_audio_staging + tail, spu_audio_ring, static_cast<size_t>(len - tail));
        audsrv_play_audio(reinterpret_cast<const char *>(spu_audio_staging), len);
        spu_ring_read = len - tail;
    } else {
        audsrv_play_audio(reinterpret_cast<const char *>(spu_audio_ring + r), len);
        // A read that reaches wrap_end starts again at 0.
        spu_ring_read = r + len >= spu_ring_wrap_end ? 0 : r + len;
    }
    spu_audio_free -= len;
    return result + len;
}

/* ---- The mixing loop ----------------------------------------------------------------------------------------- */

int spu_mix_thread(void *arg)
{
    (void)arg;
    for (;;) {
        // Acknowledges before returning so spu_threads_stop sees the loop has left its pass.
        if (spu_stop_requested()) {
            spu_stop_ack_set(1);
            return 0;
        }
        if (__atomic_load_n(&spu_keyon_pending, __ATOMIC_ACQUIRE) != 0) {
            if (++spu_keyon_burst == 6) spu_keyon_burst = 0;
        } else {
            spu_keyon_burst = 0;
        }
        // Waits for the server to drop to SPU_AUDIO_ROOM_LIMIT or less, pushing each time; a
        // key-on burst skips this.
        while (spu_keyon_burst == 0 && !spu_stop_requested()) {
            if (spu_audio_push() <= static_cast<int>(SPU_AUDIO_ROOM_LIMIT)) break;
            spu_keyon_burst = 0;
            // Without a thread the loop returns rather than sleep, and the next update tries
            // again.
            if (spu_config.thread_mode == SPU_THREAD_MODE_NONE) return 0;
            spu_sleep_ms(5);
            // A key-on arriving during the wait ends it so the next pass runs at once.
            if (__atomic_load_n(&spu_keyon_pending, __ATOMIC_ACQUIRE) != 0) spu_keyon_burst = 1;
        }
        // Without a thread a held pass returns; the next update's call resumes it.
        if (spu_mix_pass() && spu_config.thread_mode == SPU_THREAD_MODE_NONE) return 0;
        if (spu_stop_requested()) {
            spu_stop_ack_set(1);
            return 0;
        }
    }
}

// Adapts the loop to the thread entry's void return.
static void spu_mix_entry(void *arg) { spu_mix_thread(arg); }

static void spu_idle_thread(void *arg)
{
    (void)arg;
    // Woken by each alarm, it goes straight back to sleep.
    for (;;) SleepThread();
}

static void spu_alarm_handler(int id, u16 time, void *arg)
{
    (void)id;
    (void)time;
    u32 generation = static_cast<u32>(reinterpret_cast<uintptr_t>(arg));
    s32 idle = spu_shared_load(&spu_idle_thread_id);
    if (idle >= 0) iWakeupThread(idle);
    // Rotating the priority-30 queue lets the mixing thread and the main thread take turns.
    iRotateThreadReadyQueue(30);
    // Re-arms every 16 units only for the current start and while no stop is asked.
    if (generation == __atomic_load_n(&spu_alarm_generation, __ATOMIC_ACQUIRE) && !spu_stop_requested())
        spu_shared_store(&spu_alarm_id, iSetAlarm(16, spu_alarm_handler, arg));
}

/* ---- Threads ------------------------------------------------------------------------------------------------- */

void spu_threads_start(void)
{
    // Clears the accumulators, the modulation buffer and the output position so the first pass
    // starts from silence.
    memset(spu_mix_left, 0, sizeof spu_mix_left);
    memset(spu_mix_right, 0, sizeof spu_mix_right);
    memset(spu_fm_buffer, 0, sizeof spu_fm_buffer);
    spu_out_pos = 0;
    spu_mix_started = 1;
    spu_stop_request_set(0);
    spu_stop_ack_set(0);
    // Without a thread nothing more starts; spu_soft_update runs the loop once spu_mix_started is
    // set.
    if (spu_config.thread_mode == SPU_THREAD_MODE_NONE) return;

    // The timer is stopped before its handler is installed.
    ee_hw_write32(EE_T1_MODE, 0);
    spu_timer_handler_id = AddIntcHandler(EE_INTC_TIM1, spu_timer1_irq, 0);
    EnableIntc(EE_INTC_TIM1);

    printf("SPUEE: Creating threads!\n");
    int main_id = GetThreadId();
    // The main thread runs at 29 while it creates the priority-30 threads, and goes back to 30
    // once the mixing thread runs.
    ChangeThreadPriority(main_id, 29);

    // A new generation stops any alarm left from an earlier start from re-arming.
    u32 generation = __atomic_add_fetch(&spu_alarm_generation, 1, __ATOMIC_ACQ_REL);
    void *alarm_arg = reinterpret_cast<void *>(static_cast<uintptr_t>(generation));
    spu_shared_store(&spu_alarm_id, SetAlarm(625, spu_alarm_handler, alarm_arg));

    /* The alarm and the timer interrupt read the two ids from their own threads. */
    EeThreadParam idle = {spu_idle_thread, spu_idle_stack, static_cast<int>(sizeof spu_idle_stack), nullptr, 0};
    s32 idle_id = CreateThread(&idle);
    spu_shared_store(&spu_idle_thread_id, idle_id);
    if (idle_id >= 0) StartThread(idle_id, nullptr);

    EeThreadParam mix = {spu_mix_entry, spu_mix_stack, static_cast<int>(sizeof spu_mix_stack), nullptr, 30};
    s32 mix_id = CreateThread(&mix);
    // A failed creation leaves -1 so the timer interrupt wakes nothing.
    spu_shared_store(&spu_mix_thread_id, mix_id < 0 ? -1 : mix_id);
    if (mix_id < 0) {
        printf("SPUEE: Couldn't create SPU thread!\n");
        return;
    }
    StartThread(mix_id, nullptr);
    printf("SPUEE: Thread created and running\n");
    ChangeThreadPriority(main_id, 30);
}

void spu_threads_stop(void)
{
    spu_stop_request_set(1);
    if (spu_config.thread_mode != SPU_THREAD_MODE_NONE) {
        s32 mix_id = spu_mix_thread_id, idle_id = spu_idle_thread_id;
        // Wakes and rotates up to 2,000 times so a sleeping loop reaches its stop test and
        // acknowledges.
        for (int i = 0; i < 2000 && !spu_stop_acked() && mix_id >= 0; i++) {
            WakeupThread(mix_id);
            RotateThreadReadyQueue(30);
        }
        if (mix_id >= 0) {
            TerminateThread(mix_id);
            DeleteThread(mix_id);
            spu_shared_store(&spu_mix_thread_id, -1);
        }
        if (idle_id >= 0) {
            TerminateThread(idle_id);
            DeleteThread(idle_id);
            spu_shared_store(&spu_idle_thread_id, -1);
        }
        // The generation bump stops a pending alarm from re-arming before the current one is
        // released.
        __atomic_add_fetch(&spu_alarm_generation, 1, __ATOMIC_ACQ_REL);
        s32 alarm = __atomic_exchange_n(&spu_alarm_id, -1, __ATOMIC_ACQ_REL);
        if (alarm >= 0) ReleaseAlarm(alarm);
        ee_hw_write32(EE_T1_MODE, 0);
        if (spu_timer_handler_id >= 0) {
            DisableIntc(EE_INTC_TIM1);
            RemoveIntcHandler(EE_INTC_TIM1, spu_timer_handler_id);
            spu_timer_handler_id = -1;
        }
    }
    // Clears the hand-shake and the started flag for the next start.
    spu_stop_ack_set(0);
    spu_mix_started = 0;
    spu_stop_request_set(0);
}

/* ---- Open, close, update ---------------------------------------------------------------------------------- */

void spu_config_load(void)
{
    // Every setting not set below stays 0.
    memset(&spu_config, 0, sizeof spu_config);
    spu_config.xa_input = 1;
    spu_config.thread_mode = PsxConfig.spu_nothread;
    spu_config.irq_wait = PsxConfig.spu_irq_wait;
}

int spu_audio_fill_request(void *arg)
{
    (void)arg;
    return 0;
}

void spu_audio_init(void)
{
    // 16 bytes beyond the boot path hold either module name and its terminator.
    char path[sizeof PsxConfig.boot_path + 16];
    snprintf(path, sizeof path, "%sfreesd.irx", PsxConfig.boot_path);
    printf("freesd loadmodule %d\n", SifLoadModule(path, 0, nullptr));
    snprintf(path, sizeof path, "%saudsrv.irx", PsxConfig.boot_path);
    printf("audsrv loadmodule %d\n", SifLoadModule(path, 0, nullptr));
    // A failed step is only printed; the open goes on.
    if (audsrv_init() != 0) {
        printf("sample: failed to initialize audsrv\n");
        printf("audsrv returned error string: %s\n", audsrv_get_error_string());
    }
    int ret = audsrv_set_format(&spu_audio_format);
    printf("set format returned %d\n", ret);
    printf("audsrv returned error string: %s\n", audsrv_get_error_string());
    audsrv_set_volume(0x3FFF);
    // The semaphore is passed to the fill callback, which does not use it.
    EeSemaParam sema = {0, 1, 0};
    int sema_id = CreateSema(&sema);
    ret = audsrv_on_fillbuf(SPU_AUDIO_FILL_THRESHOLD, spu_audio_fill_request,
                            reinterpret_cast<void *>(static_cast<intptr_t>(sema_id)));
    if (ret != 0) {
        printf("audsrv_on_fillbuf failed with err=%d\n", ret);
        printf("audsrv returned error string: %s\n", audsrv_get_error_string());
    }
}

void spu_buffers_free(void)
{
    free(spu_out_buffer);
    spu_out_buffer = nullptr;
    // The XA ring pointer is set to null before its memory is released.
    u32 *ring = spu_xa_ring;
    spu_xa_ring = nullptr;
    free(ring);
}

int spu_buffers_alloc(void)
{
    // Both sizes are whole multiples of 128: 32,768, and 44,100 entries of 4 bytes (176,400)
    // rounded up to 176,512.
    spu_out_buffer = static_cast<u8 *>(aligned_alloc(SPU_BUFFER_ALIGN, SPU_OUT_BUFFER_BYTES));
    u32 *ring = static_cast<u32 *>(aligned_alloc(SPU_BUFFER_ALIGN, SPU_XA_RING_BYTES));
    // If either allocation fails both are freed and the pointers left null.
    if (!spu_out_buffer || !ring) {
        free(ring);
        spu_buffers_free();
        printf("SPUEE: Out of memory for the sound buffers\n");
        return -1;
    }
    memset(spu_out_buffer, 0, SPU_OUT_BUFFER_BYTES);
    memset(ring, 0, SPU_XA_RING_BYTES);
    spu_xa_write = spu_xa_read = 0;
    spu_xa_repeat = 0;
    spu_xa_last = 0;
    // The XA ring is published only after it is cleared and its indices reset.
    spu_xa_ring = ring;
    spu_out_pos = 0;
    for (u32 i = 0; i < SPU_SOFT_VOICES; i++) {
        SpuVoice *v = &spu_soft_voices[i];
        v->sustain_level = 0x78000000;
        v->start_addr = v->current_block = v->loop_addr = 0;
    }
    return 0;
}

int spu_soft_open(int display)
{
    (void)display;
    // A second open while open does nothing.
    if (spu_soft_is_open) return 0;
    spu_regs_open_reset();
    spu_stop_request_set(0);
    spu_stop_ack_set(0);
    spu_config_load();
    spu_audio_ring_reset();
    spu_keyon_burst = 0;
    spu_audio_init();
    // On failure the audio server is ended and the plug-in stays closed.
    if (spu_buffers_alloc() != 0) {
        audsrv_quit();
        return -1;
    }
    spu_threads_start();
    spu_soft_is_open = 1;
    return 0;
}

int spu_soft_close(void)
{
    if (!spu_soft_is_open) return 0;
    spu_soft_is_open = 0;
    // The mixing stops before the buffers it uses are freed.
    spu_threads_stop();
    audsrv_quit();
    spu_buffers_free();
    return 0;
}

int spu_soft_shutdown(void)
{
    spu_soft_close();
    return 0;
}

void spu_soft_update(u32 elapsed_cycles)
{
    (void)elapsed_cycles;
    s32 hold = __atomic_load_n(&spu_soft_irq_hold, __ATOMIC_RELAXED);
    // An interrupt hold counts up once per update: from 1 it skips 63 updates, and at 64 it is
    // cleared and mixing resumes.
    if (hold != 0) {
        if (hold < static_cast<s32>(SPU_IRQ_HOLD_UPDATES)) {
            __atomic_store_n(&spu_soft_irq_hold, hold + 1, __ATOMIC_RELAXED);
            return;
        }
        __atomic_store_n(&spu_soft_irq_hold, 0, __ATOMIC_RELAXED);
    }
    // Only without a thread, and after a start, does the update run the mixing loop itself.
    if (spu_config.thread_mode == SPU_THREAD_MODE_NONE && spu_mix_started) spu_mix_thread(nullptr);
}
