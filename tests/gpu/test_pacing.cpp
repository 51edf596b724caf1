/* Frame pacing: the clock, the target period, the limiter's allowance and the frame-rate line. */
#include <cmath>

#include "tests/gpu/gpu_fixture.h"

namespace {

/* Clock units (10 microseconds) to timer ticks (576 kHz): exact for multiples of 25. */
u64 ticks(u64 units) { return units * 144 / 25; }

TEST_F(GpuTest, ClockAndPeriods)
{
    gpu_test_set_ticks(65536);
    EXPECT_EQ(gpu_timer_clock(), 11377u);     /* one overflow (weighed 65535) and a count of 0 */
    gpu_test_set_ticks(ticks(4000000000ull)); /* far past the range of single-precision units */
    EXPECT_NEAR((double)gpu_timer_clock(), 4000000000.0 * 65535 / 65536, 2.0);

    gpu_display.pal = 1;
    gpu_frame_rate_set();
    EXPECT_FLOAT_EQ(gpu_frame_timer.target_fps, 50.0f);
    EXPECT_EQ(gpu_frame_timer.period, 2000u);
    gpu_display.pal = 0;
    gpu_frame_rate_set();
    EXPECT_FLOAT_EQ(gpu_frame_timer.target_fps, 59.94f);
    EXPECT_EQ(gpu_frame_timer.period, 1668u);  /* 100000 / 59.94, not / 59 */
}

TEST_F(GpuTest, LimiterAllowance)
{
    FrameTimer &t = gpu_frame_timer;
    t.period = 2000;
    t.limit_start = 0;
    t.slack = 2000;
    gpu_test_set_ticks(ticks(2500));          /* overran by 500 */
    gpu_frame_time_sample();
    EXPECT_EQ(t.slack, 1500u);
    EXPECT_EQ(t.limit_start, 2500u);
    gpu_test_set_ticks(ticks(2500 + 4100));   /* overran by more than a period */
    gpu_frame_time_sample();
    EXPECT_EQ(t.slack, 0u);

    /* early: waits until the allowance has passed, then grants a full period */
    t.limit_start = 10000;
    t.slack = 2000;
    gpu_test_set_ticks(ticks(10100), ticks(100));
    gpu_frame_time_sample();
    EXPECT_GT(t.limit_start, 12000u);
    EXPECT_LE(t.limit_start, 12100u + 100);
    EXPECT_EQ(t.slack, 2000u);
}

TEST_F(GpuTest, FrameRateLine)
{
    gp1(0x07000000 | (16 + 256) << 10 | 16);
    gp1(0x08000009);                          /* PAL 320 x 256 */
    for (int i = 1; i <= 5; i++) {
        gpu_test_set_ticks(ticks(2000ull * i));
        gpu_fps_update();
    }
    EXPECT_STREQ(gpu_fps_text, "PAL 320x256 FPS: 50.00 (100.00%)");

    for (int i = 0; i < 5; i++) gpu_fps_update();   /* no time passed: no division by zero */
    EXPECT_TRUE(std::isfinite(gpu_frame_timer.measured_fps));
    EXPECT_EQ(gpu_frame_timer.fps_sum, 1u);
}

} // namespace
