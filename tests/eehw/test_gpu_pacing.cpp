/* The GPU plug-in's frame clock on EE timer 0: its set-up at open, the overflow handler, and frame periods and
 * rates measured on the layer's virtual clock. */
#include <vector>

#include "platform/ee/ee_hw.h"
#include "tests/gpu/gpu_fixture.h"

namespace {

TEST_F(GpuTest, OpenStartsTimerZeroWithItsOverflowHandler)
{
    EXPECT_EQ(ee_hw_read32(EE_T0_MODE), 0x282u);             /* bus/256, counting, overflow interrupt */
    EXPECT_NE(ee_hw_read32(EE_INTC_MASK) & (1u << EE_INTC_TIM0), 0u);
    EXPECT_GE(gpu_frame_timer.irq_id, 0);

    /* Each open restarts the timer and installs the handler afresh: one overflow counts once. */
    ee_hw_clock_advance(256 * 70000);
    EXPECT_EQ(gpu_timer_clock(), (70000u - 65536 + 65535) * 25 / 144);
    EXPECT_EQ(gpu_timer_overflows, 1u);
    ASSERT_EQ(gpu_close(), 0);
    int display = 0;
    ASSERT_EQ(gpu_open(&display, "", ""), 0);
    EXPECT_EQ(gpu_timer_clock(), 0u);
    ee_hw_clock_advance(256 * 65536 * 2);
    EXPECT_EQ(gpu_timer_clock(), 2u * 65535 * 25 / 144);
    EXPECT_EQ(gpu_timer_overflows, 2u);
    EXPECT_EQ(ee_hw_read32(EE_T0_MODE) & EE_TM_OVFF, 0u);  /* acknowledged by the handler */
}

TEST_F(GpuTest, FramePeriodsOnTimerZero)
{
    struct Case {
        u32 gp1_mode;
        float fps;
        u32 period;
        const char *line;   /* the start of the frame-rate line */
    } cases[] = {
        {0x08000001, 59.94f, 1668, "NTSC 320x"},
        {0x08000009, 50.0f, 2000, "PAL 320x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        gp1(c.gp1_mode);
        EXPECT_FLOAT_EQ(gpu_frame_timer.target_fps, c.fps);
        EXPECT_EQ(gpu_frame_timer.period, c.period);

        /* Guest vsyncs at the standard's rate, over several overflows of the 16-bit count: the line shows it. */
        const double frame = static_cast<double>(EE_BUS_HZ) / c.fps;
        u64 start = ee_hw_clock();
        gpu_frame_limiter_on = 0;
        for (int i = 1; i <= 40; i++) {
            ee_hw_clock_set(start + static_cast<u64>(frame * i));
            gpu_frame_timing();
        }
        EXPECT_NEAR(gpu_frame_timer.measured_fps, c.fps, 0.05);
        EXPECT_EQ(std::string(gpu_fps_text).rfind(c.line, 0), 0u) << gpu_fps_text;

        /* A guest that takes no time is held to the period by the limiter. */
        gpu_frame_limiter_on = 1;
        ee_hw_clock_virtual(ee_hw_clock(), 256);   /* one timer tick per reading */
        std::vector<u64> release;
        for (int i = 0; i < 40; i++) {
            gpu_frame_timing();
            release.push_back(ee_hw_clock());
        }
        gpu_frame_limiter_on = 0;
        for (size_t i = 3; i < release.size(); i++) {
            double d = static_cast<double>(release[i] - release[i - 1]);
            EXPECT_NEAR(d, frame, frame * 0.001) << "frame " << i;
        }
        double rate = static_cast<double>(EE_BUS_HZ) * 36 / static_cast<double>(release.back() - release[3]);
        EXPECT_NEAR(rate, c.fps, 0.05);
        ee_hw_clock_virtual(ee_hw_clock());
    }
}

} // namespace
