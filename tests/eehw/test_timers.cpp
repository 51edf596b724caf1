/* The EE timers behind the register interface: counting at each clock source, compare and overflow events,
 * ZRET, write-1-to-clear flags, and the lazily counted model against a tick-by-tick one. */
#include <vector>

#include "platform/gs/gs.h"
#include "tests/eehw/eehw_fixture.h"

namespace {

u32 mode_of(int n) { return ee_hw_read32(ee_timer_reg(n, 0x10)); }
u32 count_of(int n) { return ee_hw_read32(ee_timer_reg(n, 0x00)); }

/* The clock back at 0 and the model at power-on: tick phases start from cycle 0. */
void fresh(void)
{
    ee_hw_clock_virtual(0);
    ee_hw_reset();
}

TEST_F(EeHwTest, CountsAtEachClockSource)
{
    for (u32 clks = 0; clks < 3; clks++) {
        SCOPED_TRACE(clks);
        fresh();
        const u64 per = eehw_cycles_per_tick[clks];
        ee_hw_write32(EE_T2_MODE, clks | EE_TM_CUE);
        ee_hw_clock_advance(1000 * per - 1);
        EXPECT_EQ(count_of(2), 999u);
        ee_hw_clock_advance(1);
        EXPECT_EQ(count_of(2), 1000u);
        ee_hw_clock_advance(65536 * per);       /* a full turn: same count, overflow flagged */
        EXPECT_EQ(count_of(2), 1000u);
        EXPECT_EQ(mode_of(2) & (EE_TM_OVFF | EE_TM_EQUF), EE_TM_OVFF | EE_TM_EQUF);   /* COMP 0 passed too */
    }

    /* H-blank: 15734 ticks a second; tick 1 at the first cycle past 1/15734 s. */
    fresh();
    ee_hw_write32(EE_T1_MODE, EE_TM_CLKS_HBLANK | EE_TM_CUE);
    ee_hw_clock_advance(9371);
    EXPECT_EQ(count_of(1), 0u);
    ee_hw_clock_advance(1);
    EXPECT_EQ(count_of(1), 1u);
    ee_hw_clock_set(EE_BUS_HZ * 5);                  /* five seconds, wrapped once: no drift */
    EXPECT_EQ(count_of(1), 5u * 15734 - 65536);
}

TEST_F(EeHwTest, CountEnableAndRegisters)
{
    ee_hw_write32(EE_T0_COUNT, 0x12345);            /* 16-bit registers */
    ee_hw_write32(EE_T0_COMP, 0x1FFFF);
    ee_hw_write32(EE_T0_HOLD, 0x10042);
    ee_hw_write32(ee_timer_reg(2, 0x30), 7);                   /* timers 2 and 3 have no HOLD */
    EXPECT_EQ(count_of(0), 0x2345u);
    EXPECT_EQ(ee_hw_read32(EE_T0_COMP), 0xFFFFu);
    EXPECT_EQ(ee_hw_read32(EE_T0_HOLD), 0x42u);
    EXPECT_EQ(ee_hw_read32(ee_timer_reg(2, 0x30)), 0u);

    ee_hw_clock_advance(5000);                       /* CUE clear: no counting */
    EXPECT_EQ(count_of(0), 0x2345u);
    ee_hw_write32(EE_T0_MODE, EE_TM_CLKS_BUS | EE_TM_CUE);
    ee_hw_clock_advance(10);
    EXPECT_EQ(count_of(0), 0x234Fu);
    ee_hw_write32(EE_T0_MODE, 0);                    /* stop: the count stays */
    ee_hw_clock_advance(10);
    EXPECT_EQ(count_of(0), 0x234Fu);
    ee_hw_write32(EE_T0_MODE, EE_TM_CLKS_BUS16 | EE_TM_CUE);   /* a new divider goes on from the count */
    ee_hw_clock_advance(160);
    EXPECT_EQ(count_of(0), 0x2359u);
    EXPECT_EQ(mode_of(0), EE_TM_CLKS_BUS16 | EE_TM_CUE);

    /* a 64-bit access reaches the low word; an unknown address reads 0 */
    EXPECT_EQ(ee_hw_read64(EE_T0_COUNT), 0x2359u);
    ee_hw_write64(EE_T0_COUNT, 0xFFFFFFFF00000007ull);
    EXPECT_EQ(count_of(0), 7u);
    EXPECT_EQ(ee_hw_read32(0x10000040u), 0u);
    EXPECT_EQ(ee_hw_read32(0x10003000u), 0u);

    /* a clock set back leaves the timers standing until it passes where they were */
    ee_hw_clock_advance(1600);
    EXPECT_EQ(count_of(0), 107u);
    ee_hw_clock_set(0);
    EXPECT_EQ(count_of(0), 107u);
}

TEST_F(EeHwTest, FlagsAreWrittenOneToClear)
{
    ee_hw_write32(EE_T0_COMP, 100);
    ee_hw_write32(EE_T0_MODE, EE_TM_CLKS_BUS256 | EE_TM_CUE);
    ee_hw_clock_advance(99 * 256);
    EXPECT_EQ(mode_of(0) & EE_TM_EQUF, 0u);
    ee_hw_clock_advance(256);
    EXPECT_EQ(count_of(0), 100u);                    /* without ZRET the count goes on past COMP */
    EXPECT_EQ(mode_of(0) & (EE_TM_EQUF | EE_TM_OVFF), EE_TM_EQUF);
    ee_hw_clock_advance((65536 - 100) * 256);
    EXPECT_EQ(count_of(0), 0u);
    EXPECT_EQ(mode_of(0) & (EE_TM_EQUF | EE_TM_OVFF), EE_TM_EQUF | EE_TM_OVFF);

    ee_hw_write32(EE_T0_MODE, EE_TM_CLKS_BUS256 | EE_TM_CUE);            /* 0 written: kept */
    EXPECT_EQ(mode_of(0) & (EE_TM_EQUF | EE_TM_OVFF), EE_TM_EQUF | EE_TM_OVFF);
    ee_hw_write32(EE_T0_MODE, EE_TM_CLKS_BUS256 | EE_TM_CUE | EE_TM_OVFF); /* 1 written: cleared */
    EXPECT_EQ(mode_of(0) & (EE_TM_EQUF | EE_TM_OVFF), EE_TM_EQUF);
    ee_hw_write32(EE_T0_MODE, mode_of(0));                                /* read back and written: cleared */
    EXPECT_EQ(mode_of(0), EE_TM_CLKS_BUS256 | EE_TM_CUE);
}

TEST_F(EeHwTest, ZeroReturnOnCompare)
{
    struct Case {
        u32 comp, start;
        u64 ticks;
        u32 count, flags;
    } cases[] = {
        {100, 0, 99, 99, 0},
        {100, 0, 100, 0, EE_TM_EQUF},                         /* runs 0..99 */
        {100, 0, 250, 50, EE_TM_EQUF},
        {100, 200, 65336, 0, EE_TM_OVFF},                     /* above COMP: wraps first */
        {100, 200, 65336 + 150, 50, EE_TM_OVFF | EE_TM_EQUF},
        {100, 100, 65436, 0, EE_TM_OVFF},                     /* starting at COMP: a whole turn to match */
        {100, 100, 65536, 0, EE_TM_OVFF | EE_TM_EQUF},
        {0, 0, 65536 + 3, 3, EE_TM_OVFF | EE_TM_EQUF},        /* COMP 0 matches on the wrap */
        {0xFFFF, 0, 0xFFFF * 3 + 1, 1, EE_TM_EQUF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "comp " << c.comp << " start " << c.start << " ticks " << c.ticks);
        fresh();
        ee_hw_write32(EE_T3_COMP, c.comp);
        ee_hw_write32(EE_T3_COUNT, c.start);
        ee_hw_write32(EE_T3_MODE, EE_TM_CLKS_BUS16 | EE_TM_ZRET | EE_TM_CUE);
        ee_hw_clock_advance(c.ticks * 16);
        EXPECT_EQ(count_of(3), c.count);
        EXPECT_EQ(mode_of(3) & (EE_TM_EQUF | EE_TM_OVFF), c.flags);
    }
}

/* One tick at a time, as the hardware counts. */
struct RefTimer {
    u32 count, comp, mode;
    void tick()
    {
        count = (count + 1) & 0xFFFF;
        if (count == 0) mode |= EE_TM_OVFF;
        if (count == comp) {
            mode |= EE_TM_EQUF;
            if (mode & EE_TM_ZRET) count = 0;
        }
    }
};

TEST_F(EeHwTest, LazyCountingMatchesTickByTick)
{
    struct Case {
        u32 mode, comp, start;
    } cases[] = {
        {EE_TM_CLKS_BUS256, 300, 0},
        {EE_TM_CLKS_BUS16 | EE_TM_ZRET, 777, 0},
        {EE_TM_CLKS_BUS | EE_TM_ZRET, 50, 60000},
        {EE_TM_CLKS_HBLANK | EE_TM_ZRET, 1000, 0},
        {EE_TM_CLKS_BUS16 | EE_TM_ZRET, 0, 65000},
    };
    u64 seed = 12345;
    auto next = [&seed](u64 range) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return (seed >> 33) % range;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " comp " << c.comp);
        fresh();
        ee_hw_write32(EE_T1_COMP, c.comp);
        ee_hw_write32(EE_T1_COUNT, c.start);
        ee_hw_write32(EE_T1_MODE, c.mode | EE_TM_CUE);
        RefTimer ref{c.start, c.comp, c.mode | EE_TM_CUE};
        const u32 clks = c.mode & 3;
        u64 t = 0, ref_ticks = 0;
        for (int step = 0; step < 300; step++) {
            t += next(clks == 3 ? 40 * 9372 : 2000 * (clks ? eehw_cycles_per_tick[clks] : 1));
            ee_hw_clock_set(t);
            u64 want = clks == 3 ? t * EE_HBLANK_HZ / EE_BUS_HZ : t / eehw_cycles_per_tick[clks];
            for (; ref_ticks < want; ref_ticks++) ref.tick();
            ASSERT_EQ(count_of(1), ref.count) << "at cycle " << t;
            ASSERT_EQ(mode_of(1), ref.mode) << "at cycle " << t;
            if (step % 7 == 3) {   /* acknowledge now and then, as a handler would */
                ee_hw_write32(EE_T1_MODE, ref.mode);
                ref.mode &= ~(EE_TM_EQUF | EE_TM_OVFF);
            }
        }
    }
}

TEST_F(EeHwTest, GsPrivilegedRegistersReachTheGs)
{
    gs_reset();
    ee_hw_write64(0x12000090u, 0x0000123400000A0Bull);          /* DISPFB2 */
    EXPECT_EQ(gs_priv_read64(0x12000090u), 0x0000123400000A0Bull);
    EXPECT_EQ(ee_hw_read64(0x12000090u), 0x0000123400000A0Bull);
    EXPECT_EQ(ee_hw_read32(0x12000094u), 0x1234u);               /* the upper half by its own address */

    u64 imr = GsGetIMR();
    ee_hw_write64(0x12001010u, imr | 0x200);                     /* IMR */
    EXPECT_EQ(GsGetIMR(), imr | 0x200);
    ee_hw_write32(0x12001040u, 1);                                /* BUSDIR */
    EXPECT_EQ(gs_priv_read32(0x12001040u), 1u);
    ee_hw_write32(0x12001040u, 0);
    EXPECT_EQ(ee_hw_read32(0x12001040u), 0u);
    EXPECT_EQ(ee_hw_read64(0x12002000u), 0u);                     /* outside both ranges */
}

} // namespace
