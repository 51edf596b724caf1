/* The frame-rate line of the launcher builds: an average over 10 calls, measured against 59.94 Hz on NTSC; the
 * main build's line (5 calls, against 60 Hz) beside it. */
#include <string>

#include "tests/gpu_launcher/launcher_fixture.h"

namespace {

/* Sets timer 0 so the clock reads exactly units (the overflows weigh one tick less, so the tick count is
 * searched near the plain conversion). */
void set_clock(u32 units)
{
    for (u64 t = static_cast<u64>(units) * 144 / 25; t < static_cast<u64>(units) * 144 / 25 + 64; t++) {
        gpu_test_set_ticks(t);
        if (gpu_timer_clock() == units) return;
    }
    FAIL() << "no tick count reads " << units;
}

struct FpsCase {
    const char *what;
    bool launcher, pal, limiter;
    u32 calls;          /* updates made; the line appears at the last */
    u32 units;          /* clock at the last update, from 0 */
    const char *text;
};

const FpsCase fps_cases[] = {
    {"launcher NTSC, 60 frames a second", true, false, false, 10, 16666, "NTSC 320x240 FPS: 60.00 (100.10%)"},
    {"launcher PAL, 50 frames a second", true, true, false, 10, 19999, "PAL 320x256 FPS: 50.00 (100.00%)"},
    {"launcher NTSC, limiter caps the rate", true, false, true, 10, 8000, "NTSC 320x240 FPS: 59.94 (100.00%)"},
    {"main NTSC, 60 frames a second", false, false, false, 5, 8332, "NTSC 320x240 FPS: 60.00 (100.00%)"},
};

TEST_F(GpuProfileTest, FrameRateLineAveragesAndMeasuresByBuild)
{
    for (const FpsCase &c : fps_cases) {
        SCOPED_TRACE(c.what);
        Start(c.launcher, !c.pal);
        if (c.pal) {
            gp1(0x07000000 | (16 + 256) << 10 | 16);
            gp1(0x08000009); /* PAL 320 x 256 */
        } else {
            gpu_test_display_320x240();
        }
        gpu_frame_limiter_on = c.limiter;
        FrameTimer &t = gpu_frame_timer;
        t.fps_last = 0;
        t.fps_count = 0;
        t.fps_sum = 1;
        gpu_fps_text[0] = 0;
        for (u32 i = 1; i <= c.calls; i++) {
            set_clock(c.units * i / c.calls);
            gpu_fps_update();
            if (i < c.calls) {
                EXPECT_STREQ(gpu_fps_text, "") << "no line after call " << i;
            }
        }
        EXPECT_STREQ(gpu_fps_text, c.text);
        EXPECT_EQ(t.fps_count, 0u);
        EXPECT_EQ(t.fps_sum, 1u);
        Stop();
    }
}

} // namespace
