/* Frame pacing: the plug-in's own clock on EE timer 0, the target frame rate and period, the frame limiter and
 * the measured frame-rate line that present draws. */
#include <cstdio>

#include "core/psx_config.h"
#include "platform/ee/ee_hw.h"
#include "plugins/gpu/gpu.h"

FrameTimer gpu_frame_timer = {0.0f, 0, 0, 0, 0, 1, 0, 0.0f, 0, 0, 0, 0, 0, 0, 0, -1};
char gpu_fps_text[104];
u32 gpu_timer_overflows;

/* ---- The clock ------------------------------------------------------------------------------------------- */

/* Timer 0 counts BUSCLK / 256 = 576 kHz and overflows every 65536 ticks; the handler counts the overflows. */
u32 gpu_timer_clock(void)
{
    /* The count first, the overflows second. The handler runs in interrupt context, possibly on another thread,
     * and a read of the count is itself a point where a due overflow's handler runs; a count read between two
     * equal readings of the overflows therefore belongs with them. The sound plug-in's mixing thread reads the
     * clock too. */
    u64 count, overflows;
    do {
        overflows = __atomic_load_n(&gpu_timer_overflows, __ATOMIC_ACQUIRE);
        count = ee_hw_read32(EE_T0_COUNT) & 0xFFFF;
    } while (__atomic_load_n(&gpu_timer_overflows, __ATOMIC_ACQUIRE) != overflows);
    return static_cast<u32>((count + overflows * 65535) * 25 / 144);
}

int gpu_frame_timer_irq(int cause)
{
    (void)cause;
    __atomic_add_fetch(&gpu_timer_overflows, 1, __ATOMIC_RELEASE);
    ee_hw_write32(EE_T0_MODE, ee_hw_read32(EE_T0_MODE) | EE_TM_OVFF);
    return -1;
}

/* The frame period in clock units of a rate: 2000 for 50 Hz, 1668 for 59.94 Hz (the rate itself, not its
 * integer part). */
static u32 gpu_period_of(float fps)
{
    if (!(fps >= 1.0f)) return 100000;
    return static_cast<u32>(100000.0 / static_cast<double>(fps));
}

/* Restarts timer 0 at 0 with the overflow handler installed afresh, and sets the first target rate and
 * period. */
void gpu_frame_timer_start(void)
{
    FrameTimer &t = gpu_frame_timer;
    /* Stopping the timer may still deliver a due overflow to the old handler, so the count of overflows starts
     * again after it; stale event flags are cleared so the first overflow raises its interrupt. */
    ee_hw_write32(EE_T0_MODE, EE_TM_EQUF | EE_TM_OVFF);
    ee_hw_write32(EE_T0_COUNT, 0);
    __atomic_store_n(&gpu_timer_overflows, 0, __ATOMIC_RELEASE);
    if (t.irq_id >= 0) {
        DisableIntc(EE_INTC_TIM0);
        RemoveIntcHandler(EE_INTC_TIM0, t.irq_id);
        t.irq_id = -1;
    }
    t.irq_id = AddIntcHandler(EE_INTC_TIM0, gpu_frame_timer_irq, 0);
    EnableIntc(EE_INTC_TIM0);
    ee_hw_write32(EE_T0_MODE, EE_TM_CLKS_BUS256 | EE_TM_CUE | EE_TM_OVFE);
    if (gpu_user_fps == 0.0f) gpu_user_fps = 200.0f;
    if (t.target_fps == 0.0f) t.target_fps = gpu_user_fps;
    t.period = gpu_period_of(t.target_fps);
}

void gpu_frame_rate_set(void)
{
    FrameTimer &t = gpu_frame_timer;
    if (gpu_rate_mode == 1) t.target_fps = gpu_user_fps;
    else t.target_fps = gpu_display.pal ? 50.0f : 59.94f;
    t.period = gpu_period_of(t.target_fps);
}

/* ---- Limiter and frame-rate line ------------------------------------------------------------------------- */

void gpu_frame_time_sample(void)
{
    FrameTimer &t = gpu_frame_timer;
    u32 now = gpu_timer_clock();
    u32 elapsed = now - t.limit_start;
    if (elapsed > t.slack || now < t.limit_start) {
        u32 excess = elapsed - t.slack;
        t.limit_start = now;
        t.slack = excess > t.period ? 0 : t.period - excess;
        return;
    }
    do {
        now = gpu_timer_clock();
    } while (!(now - t.limit_start > t.slack || now < t.limit_start));
    t.limit_start = now;
    t.slack = t.period;
}

/* The main build averages the last 5 calls and measures against 60 Hz (NTSC) or 50 Hz; the launcher builds
 * average 10 calls and measure against the NTSC rate itself, 59.94 Hz. */
void gpu_fps_update(void)
{
    FrameTimer &t = gpu_frame_timer;
    const u32 calls = gpu_launcher ? 10 : 5;
    u32 now = gpu_timer_clock();
    u32 delta = now - t.fps_last;
    t.fps_last = now;
    t.fps_count++;
    t.fps_sum += delta;
    if (t.fps_count < calls) return;
    t.measured_fps = static_cast<float>(calls * 100000) / static_cast<float>(t.fps_sum ? t.fps_sum : 1);
    t.fps_count = 0;
    t.fps_sum = 1;
    if (gpu_frame_limiter_on && t.target_fps < t.measured_fps) t.measured_fps = t.target_fps;
    const DisplayState &d = gpu_display;
    const float full_rate = d.pal ? 50.0f : gpu_launcher ? 59.94f : 60.0f;
    snprintf(gpu_fps_text, sizeof gpu_fps_text, "%s %dx%d FPS: %02.2f (%03.2f%%)", d.pal ? "PAL" : "NTSC",
             d.cur_width, d.cur_height, static_cast<double>(t.measured_fps),
             static_cast<double>(t.measured_fps * 100 / full_rate));
}

/* Once per guest vsync: the limiter when it is on, then the frame-rate measurement. */
void gpu_frame_timing(void)
{
    if (gpu_frame_limiter_on) gpu_frame_time_sample();
    if (gpu_fps_switch) gpu_fps_update();
}
