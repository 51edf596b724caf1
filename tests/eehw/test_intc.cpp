/* Timer interrupts through the INTC handlers: delivery at the event, in time order, once per raised flag, on the
 * thread that reaches it or on host time by itself; the handler chain, enabling and removal. */
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/eehw/eehw_fixture.h"

namespace {

struct Seen {
    int cause;
    u32 count;     /* the timer's count as the handler read it */
};
std::vector<Seen> seen;
std::thread::id handler_thread;

/* Records the event and acknowledges both flags, as a handler that wants the next event does. */
int ack_handler(int cause)
{
    int n = cause - EE_INTC_TIM0;
    seen.push_back({cause, ee_hw_read32(ee_timer_reg(n, 0x00))});
    handler_thread = std::this_thread::get_id();
    ee_hw_write32(ee_timer_reg(n, 0x10), ee_hw_read32(ee_timer_reg(n, 0x10)));
    return -1;
}

/* Records but leaves the flags set. */
int lazy_handler(int cause)
{
    seen.push_back({cause, 0});
    return -1;
}

class IntcTest : public EeHwTest {
protected:
    void SetUp() override
    {
        EeHwTest::SetUp();
        seen.clear();
    }
};

TEST_F(IntcTest, OverflowsDeliveredOneByOneAtTheirMoment)
{
    ASSERT_GE(AddIntcHandler(EE_INTC_TIM0, ack_handler, 0), 1);
    EXPECT_EQ(EnableIntc(EE_INTC_TIM0), 1);
    EXPECT_EQ(EnableIntc(EE_INTC_TIM0), 0);
    ee_hw_write32(EE_T0_MODE, EE_TM_CLKS_BUS256 | EE_TM_CUE | EE_TM_OVFE);
    ee_hw_clock_advance(256 * (65536 * 3 + 500));   /* three overflows before the next access */
    EXPECT_EQ(ee_hw_read32(EE_T0_COUNT), 500u);
    ASSERT_EQ(seen.size(), 3u);
    for (const Seen &s : seen) {
        EXPECT_EQ(s.cause, EE_INTC_TIM0);
        EXPECT_EQ(s.count, 0u);                    /* each handler sees the timer at its own overflow */
    }
    EXPECT_EQ(ee_hw_read32(EE_T0_MODE) & EE_TM_OVFF, 0u);

    /* a handler that does not acknowledge hears of the first event only */
    seen.clear();
    ee_hw_reset();
    AddIntcHandler(EE_INTC_TIM0, lazy_handler, 0);
    EnableIntc(EE_INTC_TIM0);
    ee_hw_write32(EE_T0_MODE, EE_TM_CLKS_BUS | EE_TM_CUE | EE_TM_OVFE);
    ee_hw_clock_advance(65536 * 10);
    ee_hw_poll();
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(IntcTest, EventsOfSeveralTimersInTimeOrder)
{
    for (int cause = EE_INTC_TIM0; cause <= EE_INTC_TIM3; cause++) {
        AddIntcHandler(cause, ack_handler, 0);
        EnableIntc(cause);
    }
    ee_hw_write32(EE_T1_COMP, 100);                /* every 100 ticks at 576 kHz */
    ee_hw_write32(EE_T1_MODE, EE_TM_CLKS_BUS256 | EE_TM_ZRET | EE_TM_CUE | EE_TM_CMPE);
    ee_hw_write32(EE_T0_COMP, 250 * 16);           /* once, at 250 of timer 1's ticks */
    ee_hw_write32(EE_T0_MODE, EE_TM_CLKS_BUS16 | EE_TM_CUE | EE_TM_CMPE);
    ee_hw_write32(EE_T3_COMP, 3);                  /* H-blank: the third line, near tick 110 of timer 1 */
    ee_hw_write32(EE_T3_MODE, EE_TM_CLKS_HBLANK | EE_TM_CUE | EE_TM_CMPE);
    ee_hw_write32(EE_T2_MODE, EE_TM_CLKS_BUS | EE_TM_CUE);   /* no interrupt enabled: never heard */
    ee_hw_clock_advance(256 * 350);
    ee_hw_poll();
    std::vector<int> order;
    for (const Seen &s : seen) order.push_back(s.cause);
    EXPECT_EQ(order, (std::vector<int>{EE_INTC_TIM1, EE_INTC_TIM3, EE_INTC_TIM1, EE_INTC_TIM0, EE_INTC_TIM1}));
    EXPECT_EQ(seen[0].count, 0u);                  /* ZRET: back to 0 at the match */
    EXPECT_EQ(seen[3].count, 250u * 16);
}

TEST_F(IntcTest, DisabledCauseWaitsPending)
{
    AddIntcHandler(EE_INTC_TIM1, ack_handler, 0);
    ee_hw_write32(EE_T1_COMP, 10);
    ee_hw_write32(EE_T1_MODE, EE_TM_CLKS_BUS | EE_TM_CUE | EE_TM_CMPE);
    ee_hw_clock_advance(20);
    ee_hw_poll();
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(ee_hw_read32(EE_INTC_STAT), 1u << EE_INTC_TIM1);
    EnableIntc(EE_INTC_TIM1);
    EXPECT_EQ(ee_hw_read32(EE_INTC_MASK), 1u << EE_INTC_TIM1);
    ee_hw_poll();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(ee_hw_read32(EE_INTC_STAT), 0u);

    /* disabled again: raised and then cleared through INTC_STAT, it is never delivered */
    EXPECT_EQ(DisableIntc(EE_INTC_TIM1), 1);
    EXPECT_EQ(DisableIntc(EE_INTC_TIM1), 0);
    ee_hw_clock_advance(65536);
    ee_hw_poll();
    ee_hw_write32(EE_INTC_STAT, 1u << EE_INTC_TIM1);
    EnableIntc(EE_INTC_TIM1);
    ee_hw_poll();
    EXPECT_EQ(seen.size(), 1u);
}

std::vector<int> chain_calls;
int chain_a(int) { chain_calls.push_back(1); return 0; }
int chain_b(int) { chain_calls.push_back(2); return -1; }
int chain_c(int) { chain_calls.push_back(3); return -1; }

TEST_F(IntcTest, HandlerChainAndRemoval)
{
    chain_calls.clear();
    EXPECT_EQ(AddIntcHandler(EE_INTC_CAUSES, chain_a, 0), -1);
    EXPECT_EQ(AddIntcHandler(-1, chain_a, 0), -1);
    EXPECT_EQ(AddIntcHandler(EE_INTC_TIM2, nullptr, 0), -1);
    EXPECT_EQ(EnableIntc(99), -1);

    int b = AddIntcHandler(EE_INTC_TIM2, chain_b, 0);
    int c = AddIntcHandler(EE_INTC_TIM2, chain_c, 0);   /* after b: never reached while b ends the chain */
    int a = AddIntcHandler(EE_INTC_TIM2, chain_a, 1);   /* before b; passes the interrupt on */
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    EnableIntc(EE_INTC_TIM2);
    ee_hw_write32(EE_T2_MODE, EE_TM_CLKS_BUS | EE_TM_CUE | EE_TM_OVFE);
    ee_hw_clock_advance(65536);
    ee_hw_poll();
    EXPECT_EQ(chain_calls, (std::vector<int>{1, 2}));

    EXPECT_EQ(RemoveIntcHandler(EE_INTC_TIM2, b), 0);
    EXPECT_EQ(RemoveIntcHandler(EE_INTC_TIM2, b), -1);
    EXPECT_EQ(RemoveIntcHandler(EE_INTC_TIM1, c), -1);  /* the id belongs to another cause */
    chain_calls.clear();
    ee_hw_write32(EE_T2_MODE, EE_TM_CLKS_BUS | EE_TM_CUE | EE_TM_OVFE | EE_TM_OVFF);
    ee_hw_clock_advance(65536);
    ee_hw_poll();
    EXPECT_EQ(chain_calls, (std::vector<int>{1, 3}));
}

TEST_F(IntcTest, HandlerRunsOnTheThreadThatReachesTheEvent)
{
    AddIntcHandler(EE_INTC_TIM0, ack_handler, 0);
    EnableIntc(EE_INTC_TIM0);
    ee_hw_write32(EE_T0_MODE, EE_TM_CLKS_BUS256 | EE_TM_CUE | EE_TM_OVFE);
    ee_hw_clock_advance(256 * 65537);
    u32 count_elsewhere = 0;
    std::thread::id other_id;
    std::thread other([&] {
        other_id = std::this_thread::get_id();
        count_elsewhere = ee_hw_read32(EE_T0_COUNT);
    });
    other.join();
    EXPECT_EQ(count_elsewhere, 1u);
    ASSERT_EQ(seen.size(), 1u);                    /* delivered before the count was read */
    EXPECT_EQ(seen[0].count, 0u);
    EXPECT_EQ(handler_thread, other_id);
    EXPECT_EQ(ee_hw_read32(EE_INTC_STAT), 0u);
}

std::atomic<int> realtime_hits;
int realtime_handler(int cause)
{
    ee_hw_write32(EE_T1_MODE, 0);                  /* one shot: stop the timer */
    realtime_hits += cause == EE_INTC_TIM1;
    return -1;
}

TEST_F(IntcTest, OnHostTimeAHandlerRunsWithoutAnyAccess)
{
    /* A thread that sleeps until a timer handler wakes it must be woken though nobody touches a register. */
    ee_hw_clock_real();
    ee_hw_reset();
    realtime_hits = 0;
    AddIntcHandler(EE_INTC_TIM1, realtime_handler, 0);
    EnableIntc(EE_INTC_TIM1);
    ee_hw_write32(EE_T1_COMP, 576);                /* 1 ms */
    ee_hw_write32(EE_T1_COUNT, 0);
    ee_hw_write32(EE_T1_MODE, EE_TM_CLKS_BUS256 | EE_TM_ZRET | EE_TM_CUE | EE_TM_CMPE);
    for (int i = 0; i < 5000 && realtime_hits == 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(realtime_hits, 1);
}

TEST_F(IntcTest, BusyWaitOnAHandlerFinishes)
{
    /* A virtual clock that moves on with each reading lets a wait on an interrupt's effect finish. */
    ee_hw_clock_virtual(0, 1000);
    ee_hw_reset();
    AddIntcHandler(EE_INTC_TIM1, ack_handler, 0);
    EnableIntc(EE_INTC_TIM1);
    ee_hw_write32(EE_T1_COMP, 576 * 5);            /* 5 ms */
    ee_hw_write32(EE_T1_COUNT, 0);
    ee_hw_write32(EE_T1_MODE, EE_TM_CLKS_BUS256 | EE_TM_ZRET | EE_TM_CUE | EE_TM_CMPE);
    while (seen.empty()) ee_hw_poll();
    u64 t = ee_hw_clock();                         /* the timer started at the fourth access, at 3000 */
    EXPECT_GE(t, EE_BUS_HZ / 200 + 3000);
    EXPECT_LT(t, EE_BUS_HZ / 200 + 3000 + 3000);
}

} // namespace
