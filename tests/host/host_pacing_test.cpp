/* Guest time kept to host time, on a virtual clock: vsyncs held to their period, a stall followed by a fresh
 * start rather than a burst, the pacer's account of its waits, and pacing only where someone watches or
 * listens. */
#include <gtest/gtest.h>

#include <vector>

#include "platform/host/pacing.h"

namespace {

/* The virtual clock: waiting moves it to the time waited for, `virtual_oversleep` past it (before it when
 * negative). */
u64 virtual_now;
s64 virtual_oversleep;
u64 virtual_now_read(void) { return virtual_now; }
void virtual_wait(u64 until_ns)
{
    if (until_ns > virtual_now) virtual_now = until_ns + virtual_oversleep;
}

class Pacing : public testing::Test {
protected:
    void SetUp() override
    {
        virtual_now = 5000000000ull;
        virtual_oversleep = 0;
        host_pace_now = virtual_now_read;
        host_pace_wait = virtual_wait;
        host_pace_enable(true);
    }
    void TearDown() override { host_pace_enable(false); }

    /* A vsync after `work_ns` of emulation; returns the time it was let through. */
    u64 vsync(u32 clocks, u64 work_ns)
    {
        virtual_now += work_ns;
        host_pace_vsync(clocks);
        return virtual_now;
    }
};

/* Frame lengths in guest clocks: the main build's NTSC and PAL frames, the H-sync model's (263 lines of 2,146
 * clocks, 313 of 2,164). */
struct Rate {
    const char *name;
    u32 clocks;
};
const Rate rates[] = {{"NTSC", 564480}, {"PAL", 677376}, {"NTSC lines", 263 * 2146}, {"PAL lines", 313 * 2164}};

TEST_F(Pacing, VsyncsKeepTheirPeriodWithoutDrift)
{
    for (const Rate &r : rates) {
        SCOPED_TRACE(r.name);
        host_pace_enable(true);
        const double period = r.clocks * 1e9 / HOST_GUEST_CLOCK_HZ;
        const u64 start = vsync(r.clocks, 0);
        u64 last = start;
        for (int n = 1; n <= 600; n++) {
            /* Emulation takes from a tenth to nine tenths of a period. */
            const u64 at = vsync(r.clocks, (u64)(period * (1 + n % 9) / 10));
            ASSERT_GE((double)(at - last), period - 1) << "vsync " << n;
            ASSERT_LE((double)(at - last), period + 1) << "vsync " << n;
            last = at;
        }
        EXPECT_NEAR((double)(last - start), 600 * period, 1) << "ten seconds or so, on the nanosecond";
    }
}

TEST_F(Pacing, AFrameLateByLessThanAPeriodKeepsTheSchedule)
{
    /* Every other PAL frame takes 25 ms of the 20: its vsync comes 5 ms late, the next one waits 10 ms, and the
     * guest keeps its rate. */
    const u32 clocks = rates[1].clocks;
    const u64 start = vsync(clocks, 0);
    u64 last = start;
    for (int n = 1; n <= 100; n++) last = vsync(clocks, n % 2 ? 25000000 : 5000000);
    EXPECT_EQ(last - start, 100 * 20000000ull) << "a hundred PAL periods";
}

TEST_F(Pacing, AStallStartsAgainFromNowInsteadOfABurst)
{
    const u32 clocks = rates[0].clocks;
    const double period = clocks * 1e9 / HOST_GUEST_CLOCK_HZ;
    u64 last = vsync(clocks, 0);
    for (int n = 0; n < 10; n++) last = vsync(clocks, 1000000);
    const u64 after_stall = vsync(clocks, 1000000000);
    EXPECT_EQ(after_stall, last + 1000000000) << "a late vsync is not held";
    /* Sixty vsyncs were missed; none of them is made up. */
    u64 prev = after_stall;
    for (int n = 0; n < 5; n++) {
        const u64 at = vsync(clocks, 1000000);
        EXPECT_NEAR((double)(at - prev), period, 1) << "vsync " << n << " after the stall";
        prev = at;
    }
}

TEST_F(Pacing, TheAccountTellsWaitsTheirErrorLateVsyncsAndRestarts)
{
    const u32 clocks = rates[1].clocks; /* PAL: 20 ms */
    const HostPaceAccount before = host_pace_account();
    vsync(clocks, 0);
    /* Frames of 5 ms whose waits return 0.1 ms late, then 0.1 ms early: they wait 15.1 ms, 15 ms four times,
     * 14.8 ms, 15 ms four times. */
    virtual_oversleep = 100000;
    for (int n = 0; n < 5; n++) vsync(clocks, 5000000);
    virtual_oversleep = -100000;
    for (int n = 0; n < 5; n++) vsync(clocks, 5000000);
    virtual_oversleep = 0;
    vsync(clocks, 25000000);   /* 4.9 ms late: the schedule holds */
    vsync(clocks, 1000000000); /* 984.9 ms late: it starts again */
    vsync(clocks, 1000000);    /* waits 19 ms */
    const HostPaceAccount a = host_pace_account();
    EXPECT_EQ(a.vsyncs - before.vsyncs, 14u);
    EXPECT_EQ(a.waits - before.waits, 11u);
    EXPECT_EQ(a.waited_ns - before.waited_ns, 149900000u + 19000000u);
    EXPECT_EQ(a.off_ns - before.off_ns, 1000000u);
    EXPECT_EQ(a.late - before.late, 2u);
    EXPECT_EQ(a.restarts - before.restarts, 1u);
    EXPECT_EQ(a.slipped_ns - before.slipped_ns, 984900000u);
}

TEST_F(Pacing, OffItHoldsNothing)
{
    host_pace_enable(false);
    const u64 start = vsync(rates[0].clocks, 0);
    const HostPaceAccount before = host_pace_account();
    for (int n = 0; n < 100; n++) vsync(rates[0].clocks, 1000);
    EXPECT_EQ(virtual_now - start, 100000u);
    EXPECT_EQ(host_pace_account().vsyncs, before.vsyncs) << "nothing counted";
}

TEST(PacingWanted, WindowAndSoundArePacedHeadlessRunsAreNot)
{
    struct Case {
        bool windowed, audio, unpaced, realtime, paced;
    };
    const Case cases[] = {
        {true, false, false, false, true},   {false, true, false, false, true},  {false, false, false, false, false},
        {true, false, true, false, false},   {false, true, true, false, false},  {false, false, false, true, true},
        {true, true, false, true, true},
    };
    for (const Case &c : cases) {
        HostOptions o;
        o.audio = c.audio;
        o.unpaced = c.unpaced;
        o.realtime = c.realtime;
        EXPECT_EQ(host_pace_wanted(o, c.windowed), c.paced)
            << "window " << c.windowed << " audio " << c.audio << " unpaced " << c.unpaced << " realtime "
            << c.realtime;
    }
}

} // namespace
