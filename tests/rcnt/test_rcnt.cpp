/* Root counters and vsync: periods, one-shot and repeating events, read-back, the sound update and the
 * cycle counter's wrap, driven the way the event test drives them. */
#include <vector>

#include "core/hw.h"
#include "core/psx_config.h"
#include "core/rcnt.h"
#include "tests/rcnt/machine.h"

namespace {

class Rcnt : public MachineTest {
protected:
    /* Interrupt bits raised at each event, with the cycle it was handled at. */
    struct Event {
        u32 cycle, bits;
    };

    /* Moves the cycle counter to the nearest scheduled event and runs the counters, as the event test does
     * when the event is due; returns the interrupt bits raised and clears them. */
    Event step()
    {
        cpu_regs->cycle_count = rcnt_next_start + rcnt_next_delta;
        EXPECT_GE(cpu_regs->cycle_count - rcnt_next_start, rcnt_next_delta);
        rcnt_update();
        Event e{cpu_regs->cycle_count, hw_irq_status()};
        *hw_io_word(IO_IRQ_STATUS) = 0;
        return e;
    }
    /* Events until `until` units after `from`, counter 3's vsync included. */
    std::vector<Event> run(u32 from, u32 until)
    {
        std::vector<Event> out;
        while (rcnt_next_delta != 0x7FFFFFFFu && rcnt_next_start + rcnt_next_delta - from <= until) {
            out.push_back(step());
        }
        return out;
    }
};

TEST_F(Rcnt, VsyncPeriodsAndRateChange)
{
    struct Case {
        u32 pal, period, start;
    };
    const Case cases[] = {{0, 282240, 0}, {1, 338688, 0}, {0, 282240, 0xFFFF0000u} /* across the wrap */};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pal);
        SetUp();
        bind_timing_slots(false);
        PsxConfig.pal = c.pal;
        cpu_regs->cycle_count = c.start;
        rcnt_init();
        EXPECT_EQ(rcnt_next_delta, c.period);
        for (u32 k = 1; k <= 3; k++) {
            Event e = step();
            EXPECT_EQ(e.cycle, c.start + k * c.period);
            EXPECT_EQ(e.bits, u32{IRQ_VBLANK});
        }
        EXPECT_EQ(machine_calls.vsync, 3);
        EXPECT_EQ(machine_calls.hotkey, 3);
    }

    /* The vsync already scheduled keeps its time after a rate change; the following ones use the new rate. */
    SetUp();
    rcnt_init();
    PsxConfig.pal = 1;
    rcnt_vsync_rate();
    EXPECT_EQ(step().cycle, 282240u);
    EXPECT_EQ(step().cycle, 282240u + 338688u);
    PsxConfig.pal = 0;
}

TEST_F(Rcnt, GuestCounterEvents)
{
    struct Write {
        int n;
        u32 target, mode;
    };
    struct Case {
        const char *what;
        Write w;
        u32 bit;
        std::vector<u32> times; /* units after the write, within 35,000 */
        u32 pal = 0;
    };
    const Case cases[] = {
        {"counter 2, clock / 8, once at target", {2, 100, 0x0210}, IRQ_RCNT2, {400}},
        {"counter 1, H-blank source, repeat", {1, 10, 0x0158}, IRQ_RCNT1, {10770, 21540, 32310}},
        {"counter 0, system clock, at 0xFFFF, repeat", {0, 0, 0x0060}, IRQ_RCNT0, {0xFFFF / 2}},
        {"counter 0, dot clock, repeat at target", {0, 5000, 0x0158}, IRQ_RCNT0, {12500, 25000}},
        {"counter 2 stopped", {2, 100, 0x0251}, IRQ_RCNT2, {}},
        {"counter 1 without an event bit", {1, 10, 0x0148}, IRQ_RCNT1, {}},
        /* PAL: a frame of 677,376 clocks gives the dot clock 6 clocks a step and a line 2,585 */
        {"PAL: counter 1, H-blank source, repeat", {1, 10, 0x0158}, IRQ_RCNT1, {12925, 25850}, 1},
        {"PAL: counter 0, dot clock, repeat at target", {0, 5000, 0x0158}, IRQ_RCNT0, {15000, 30000}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        PsxConfig.pal = c.pal;
        rcnt_init();
        const u32 from = 1000;
        cpu_regs->cycle_count = from;
        rcnt_write_target(c.w.n, c.w.target);
        rcnt_write_mode(c.w.n, c.w.mode);
        std::vector<u32> got;
        for (const Event &e : run(from, 35000))
            if (e.bits & c.bit) got.push_back(e.cycle - from);
        EXPECT_EQ(got, c.times);
        EXPECT_EQ(rcnt_counters[c.w.n].mode, c.w.mode | 0x1000);
    }
}

TEST_F(Rcnt, CountReadBack)
{
    struct Case {
        int n;
        u32 mode, count, units, want;
    };
    const Case cases[] = {
        {0, 0x0008, 0, 100, 100},    {0, 0x0000, 0, 100, 200},    {2, 0x0208, 0, 800, 100},
        {1, 0x0108, 0, 2154 * 3, 3}, {0, 0x0008, 0xFFF0, 32, 0x0010}, /* the count reads back in 16 bits */
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        SetUp();
        rcnt_init();
        cpu_regs->cycle_count = 50;
        rcnt_write_mode(c.n, c.mode);
        if (c.count) rcnt_write_count(c.n, c.count);
        cpu_regs->cycle_count += c.units;
        EXPECT_EQ(rcnt_read_count(c.n), c.want);
    }
    /* A target write restarts the live count from the stored one. */
    rcnt_write_target(0, 0x20);
    EXPECT_EQ(rcnt_read_count(0), 0xFFF0u);
}

TEST_F(Rcnt, SoundUpdate)
{
    bind_timing_slots(true);
    cpu_regs->cycle_count = 5000;
    rcnt_init();
    EXPECT_EQ(rcnt_count, 5u);
    EXPECT_EQ(rcnt_next_delta, 0u); /* due at the first event test */
    cpu_regs->cycle_count = 5010;
    rcnt_update();
    ASSERT_EQ(machine_calls.spu_update.size(), 1u);
    EXPECT_EQ(machine_calls.spu_update[0], 5010u * 2);
    EXPECT_EQ(step().cycle, 5010u + 24576);
    EXPECT_EQ(step().cycle, 5010u + 2 * 24576);
    EXPECT_EQ(machine_calls.spu_update, (std::vector<u32>{10020, 49152, 49152}));
    EXPECT_EQ(machine_calls.vsync, 0);

    SetUp();
    rcnt_init();
    EXPECT_EQ(rcnt_count, 4u);
}

} // namespace
