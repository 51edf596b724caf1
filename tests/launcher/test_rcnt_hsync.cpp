/* The H-sync counter model: line, sound-update and vsync cadence, the guest counters' events, phases and
 * read-back, and the bus and event test reaching the model in a launcher program. */
#include <cstring>
#include <vector>

#include "core/hw.h"
#include "core/psx_config.h"
#include "core/rcnt.h"
#include "core/rcnt_hsync.h"
#include "core/sys.h"
#include "cpu/cpu.h"
#include "cpu/rec/rec.h"
#include "tests/rcnt/machine.h"

namespace {

class Hsync : public MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        memset(rcnt_hsync_counters, 0, sizeof rcnt_hsync_counters);
        PsxConfig.triple_vsync = 0;
        PsxConfig.counter2_div3 = 0;
    }
    void TearDown() override
    {
        PsxConfig.triple_vsync = 0;
        PsxConfig.counter2_div3 = 0;
        MachineTest::TearDown();
    }

    /* Moves the cycle counter to the nearest scheduled event (one unit on when something is overdue) and runs
     * the model, as the event test does when it is due; returns the interrupt bits raised and clears them. */
    u32 step()
    {
        const u32 due = rcnt_next_start + rcnt_next_delta;
        cpu_regs->cycle_count = static_cast<s32>(due - cpu_regs->cycle_count) > 0 ? due : cpu_regs->cycle_count + 1;
        rcnt_hsync_update();
        const u32 bits = hw_irq_status();
        *hw_io_word(IO_IRQ_STATUS) = 0;
        return bits;
    }
    /* Units after `from` at which `bit` was raised, over the next `span` units. */
    std::vector<u32> raised(u32 bit, u32 from, u32 span)
    {
        std::vector<u32> at;
        while (cpu_regs->cycle_count - from < span && rcnt_next_start + rcnt_next_delta - from <= span) {
            if (step() & bit) at.push_back(cpu_regs->cycle_count - from);
        }
        return at;
    }
};

TEST_F(Hsync, LineSoundAndVsyncCadence)
{
    struct Case {
        u32 pal, triple, start;
        u32 line, frame_lines, spu_lines;
    };
    const Case cases[] = {
        {0, 0, 0, 2146, 263, 23},
        {1, 0, 0, 2164, 313, 22},
        {0, 1, 0, 2146, 87, 23},
        {1, 1, 0, 2164, 104, 22},
        {0, 0, 0xFFFFF000u, 2146, 263, 23}, /* across the cycle counter's wrap */
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "pal " << c.pal << " triple " << c.triple << " start " << c.start);
        SetUp();
        bind_timing_slots(true);
        PsxConfig.pal = c.pal;
        PsxConfig.triple_vsync = c.triple;
        cpu_regs->cycle_count = c.start;
        rcnt_hsync_init();
        EXPECT_EQ(rcnt_hsync_line_length(), c.line);
        EXPECT_EQ(rcnt_next_delta, c.line);

        /* The guest counters' own events (at 0x10000 with target 0) come in between and raise nothing. */
        std::vector<u32> vsync_lines, spu_lines;
        while (cpu_regs->cycle_count - c.start < 2 * c.frame_lines * c.line) {
            const int vsyncs = machine_calls.vsync;
            const size_t updates = machine_calls.spu_update.size();
            const u32 bits = step();
            const u32 units = cpu_regs->cycle_count - c.start;
            if (machine_calls.vsync != vsyncs) {
                ASSERT_EQ(units % c.line, 0u);
                vsync_lines.push_back(units / c.line);
                EXPECT_EQ(bits, u32{IRQ_VBLANK});
            } else {
                EXPECT_EQ(bits, 0u);
            }
            if (machine_calls.spu_update.size() != updates) {
                ASSERT_EQ(units % c.line, 0u);
                spu_lines.push_back(units / c.line);
            }
        }
        EXPECT_EQ(vsync_lines, (std::vector<u32>{c.frame_lines, 2 * c.frame_lines}));
        EXPECT_EQ(machine_calls.hotkey, 2);
        ASSERT_EQ(spu_lines.size(), 2 * c.frame_lines / c.spu_lines);
        for (size_t i = 0; i < spu_lines.size(); i++) {
            EXPECT_EQ(spu_lines[i], (i + 1) * c.spu_lines);
            EXPECT_EQ(machine_calls.spu_update[i], c.spu_lines * c.line); /* 49,358 or 47,608 */
        }
    }

    /* Without a sound update bound the lines still count towards the vsync. */
    SetUp();
    bind_timing_slots(false);
    rcnt_hsync_init();
    while (cpu_regs->cycle_count < 263 * 2146) step();
    EXPECT_EQ(machine_calls.vsync, 1);

    /* An update more than a line late counts one line and keeps the next on the line grid. */
    SetUp();
    rcnt_hsync_init();
    cpu_regs->cycle_count = 2 * 2146 + 1000;
    rcnt_hsync_update();
    EXPECT_EQ(rcnt_hsync_count, 1u);
    EXPECT_EQ(rcnt_next_start + rcnt_next_delta, 3u * 2146);
}

TEST_F(Hsync, GuestCounterInterrupts)
{
    struct Case {
        const char *what;
        int n;
        u32 target, mode, bit;
        std::vector<u32> times; /* units after the mode write, within 140,000 */
    };
    const Case cases[] = {
        {"counter 0 at target once", 0, 30000, 0x0018, IRQ_RCNT0, {30000}},
        {"counter 0 at target, no reset: target, then 0xFFFF, then target again", 0, 30000, 0x0050, IRQ_RCNT0,
         {30000, 0xFFFF + 30000}},
        {"counter 0 at 0xFFFF, repeat", 0, 0, 0x0060, IRQ_RCNT0, {0xFFFF, 2 * 0xFFFF}},
        {"counter 0, dot clock", 0, 10000, 0x0158, IRQ_RCNT0, {50000, 100000}},
        {"counter 1, lines", 1, 30, 0x0158, IRQ_RCNT1, {30 * 2146, 60 * 2146}},
        {"counter 2, clock / 8", 2, 10000, 0x0258, IRQ_RCNT2, {80000}},
        {"counter 2 stopped", 2, 100, 0x0259, IRQ_RCNT2, {}},
        {"counter 1 without an interrupt bit", 1, 10, 0x0048, IRQ_RCNT1, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        rcnt_hsync_init();
        const u32 from = 1000;
        cpu_regs->cycle_count = from;
        rcnt_hsync_write_target(c.n, c.target);
        rcnt_hsync_write_mode(c.n, c.mode);
        EXPECT_EQ(raised(c.bit, from, 140000), c.times);
    }

    /* Reset at target with repeat: every 100 units, whatever the lines in between. */
    SetUp();
    rcnt_hsync_init();
    rcnt_hsync_write_target(0, 100);
    rcnt_hsync_write_mode(0, 0x0058);
    const std::vector<u32> got = raised(IRQ_RCNT0, 0, 10000);
    ASSERT_EQ(got.size(), 100u);
    for (size_t i = 0; i < got.size(); i++) EXPECT_EQ(got[i], (i + 1) * 100);
}

TEST_F(Hsync, OneShotRearmedByModeWrite)
{
    rcnt_hsync_init();
    rcnt_hsync_write_target(0, 100);
    rcnt_hsync_write_mode(0, 0x0018);
    EXPECT_EQ(raised(IRQ_RCNT0, 0, 1000), (std::vector<u32>{100}));
    cpu_regs->cycle_count = 5000;
    rcnt_hsync_write_mode(0, 0x0018);
    EXPECT_EQ(raised(IRQ_RCNT0, 5000, 1000), (std::vector<u32>{100}));
}

TEST_F(Hsync, CountAndModeReadBack)
{
    rcnt_hsync_init();
    rcnt_hsync_write_target(0, 100);
    rcnt_hsync_write_mode(0, 0x0058);
    struct Read {
        u32 at, count;
    };
    for (const Read r : {Read{0, 0}, Read{50, 50}, Read{99, 99}, Read{100, 0}, Read{250, 50}, Read{1099, 99}}) {
        cpu_regs->cycle_count = r.at;
        EXPECT_EQ(rcnt_hsync_read_count(0), r.count) << r.at;
    }
    /* The target bit shows once; the event bit stays. */
    EXPECT_EQ(rcnt_hsync_read_mode(0), 0x0058 | 0x400 | 0x800);
    EXPECT_EQ(rcnt_hsync_read_mode(0), 0x0058 | 0x400);
    EXPECT_EQ(rcnt_hsync_read_target(0), 100);

    /* A count write restarts from that count; a write above 0xFFFF keeps 16 bits. */
    cpu_regs->cycle_count = 2000;
    rcnt_hsync_write_count(0, 0x10000 + 90);
    EXPECT_EQ(rcnt_hsync_read_count(0), 90);
    *hw_io_word(IO_IRQ_STATUS) = 0;
    EXPECT_EQ(raised(IRQ_RCNT0, 2000, 150), (std::vector<u32>{10, 110}));

    /* A target below the live count sends the counter towards 0xFFFF, and the count goes on from where it is. */
    rcnt_hsync_write_mode(1, 0x0000);
    cpu_regs->cycle_count += 500;
    rcnt_hsync_write_target(1, 200);
    EXPECT_EQ(rcnt_hsync_counters[1].phase, 0u);
    EXPECT_EQ(rcnt_hsync_read_count(1), 500);
    cpu_regs->cycle_count += 0xFFFF - 500;
    EXPECT_EQ(rcnt_hsync_read_count(1), 0);
    EXPECT_EQ(rcnt_hsync_read_mode(1) & 0x1000, 0x1000);
}

TEST_F(Hsync, CounterTwoThirdAndStop)
{
    struct Case {
        u32 div3, target, units, want;
    };
    const Case cases[] = {
        {1, 1000, 600, 200},   /* towards the target: a third */
        {1, 300, 600, 600},    /* past the target, towards 0xFFFF: the full count */
        {0, 1000, 600, 600},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.div3 << " " << c.target);
        SetUp();
        PsxConfig.counter2_div3 = c.div3;
        rcnt_hsync_init();
        rcnt_hsync_write_target(2, c.target);
        rcnt_hsync_write_mode(2, 0x0000);
        cpu_regs->cycle_count += c.units;
        EXPECT_EQ(rcnt_hsync_read_count(2), c.want);
        EXPECT_EQ(rcnt_hsync_read_count(0), c.units); /* the third is counter 2's alone */
    }

    SetUp();
    rcnt_hsync_init();
    rcnt_hsync_write_target(2, 10);
    rcnt_hsync_write_mode(2, 0x0071);
    cpu_regs->cycle_count += 50000000;
    EXPECT_EQ(rcnt_hsync_read_count(2), 0);
    EXPECT_EQ(hw_irq_status() & IRQ_RCNT2, 0u);
}

TEST_F(Hsync, BusAndEventTestOfALauncherProgram)
{
    BuildProfile launcher_profile = sys_build_default;
    launcher_profile.launcher = 1;
    sys_build = &launcher_profile;
    bind_timing_slots(false);
    hw_reset(); /* the model's init */
    EXPECT_EQ(rcnt_next_delta, 2146u);

    hw_write16(0x1F801108, 100);     /* counter 0 target */
    hw_write16(0x1F801104, 0x0058);  /* counter 0 mode */
    cpu_regs->cycle_count = 99;
    cpu_check_events();
    EXPECT_EQ(hw_irq_status(), 0u);
    cpu_regs->cycle_count = 100;
    cpu_check_events();
    EXPECT_EQ(hw_irq_status(), u32{IRQ_RCNT0});
    cpu_regs->cycle_count = 130;
    EXPECT_EQ(hw_read16(0x1F801100), 30);
    EXPECT_EQ(hw_read16(0x1F801104), 0x0058 | 0x400 | 0x800);
    EXPECT_EQ(hw_read16(0x1F801108), 100);

    for (u32 line = 1; line <= 263; line++) {
        cpu_regs->cycle_count = line * 2146;
        cpu_check_events();
    }
    EXPECT_EQ(machine_calls.vsync, 1);
    EXPECT_NE(hw_irq_status() & IRQ_VBLANK, 0u);
}

} // namespace
