/* The GPU plug-in started under a launcher-build profile or under the main build's, for the tests of the
 * launcher builds' additions. */
#pragma once

#include "core/sys.h"
#include "tests/gpu/gpu_fixture.h"

class GpuProfileTest : public ::testing::Test {
protected:
    BuildProfile profile = sys_build_default;
    bool started = false;
    void Start(bool launcher, bool ntsc = false, bool fb32 = false)
    {
        profile.launcher = launcher ? 1 : 0;
        sys_build = &profile;
        started = true;
        gpu_test_start(ntsc, fb32);
    }
    void Stop(void)
    {
        if (started) gpu_test_stop();
        started = false;
        sys_build = &sys_build_default;
    }
    void TearDown() override { Stop(); }
};

class LauncherGpu : public GpuProfileTest {
protected:
    void SetUp() override { Start(true); }
};

class MainGpu : public GpuProfileTest {
protected:
    void SetUp() override { Start(false); }
};

/* 320 x 240 double-buffered: the guest shows (0, 240) and draws into (0, 0); the drawing area is all of VRAM. */
static inline void double_buffered_display(void)
{
    gpu_test_display_320x240();
    gp1(0x05000000 | 240 << 10);
    gp0({0xE3000000, 0xE4000000 | 511 << 10 | 1023});
    kit_trace.clear();
}

static inline u32 vtx(int x, int y) { return static_cast<u16>(x) | static_cast<u32>(static_cast<u16>(y)) << 16; }
