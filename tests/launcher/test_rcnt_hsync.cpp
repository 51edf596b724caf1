/* The H-sync counter model: line, sound-update and vsync cadence, the guest counters' events, phases and
 * read-back, and the bus and event test reaching the model in a launcher program. */
#include <cstring>
#include <vector>

#include "core/hw.h"
#include "core/psx_config.h"
#include "core/rcnt.h"
#include "core/sys.h"
#include "core/vectors.h"
#include "cpu/cpu.h"
#include "cpu/rec/rec.h"
#include "launcher/rcnt_hsync.h"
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

    /* A fresh machine whose counter n was given target and mode at cycle `at`. */
    void start_counter(int n, u32 target, u32 mode, u32 at)
    {
        SetUp();
        rcnt_hsync_init();
        cpu_regs->cycle_count = at;
        rcnt_hsync_write_target(n, target);
        rcnt_hsync_write_mode(n, mode);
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

/* The frame lengths the model hands the host's pacer at each vsync. */
std::vector<u32> sunk_frames;
void sink_frame(u32 clocks) { sunk_frames.push_back(clocks); }

TEST_F(Hsync, DiscIdentificationAfterTheResetRetimesTheLines)
{
    /* The reset times the lines for NTSC; a PAL disc is identified only afterwards. The frame under way ends
     * after 313 lines of the old length, every later one is 313 lines of 2,164 units (50 Hz, not 50.42), and
     * the pacer is told each frame's own length; back to NTSC likewise. */
    struct Case {
        u32 from, to, first, later;
    };
    const Case cases[] = {{0, 1, 313 * 2146, 313 * 2164}, {1, 0, 263 * 2164, 263 * 2146}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "pal " << c.from << " to " << c.to);
        SetUp();
        bind_timing_slots(true);
        sunk_frames.clear();
        rcnt_vsync_sink = sink_frame;
        PsxConfig.pal = c.from;
        rcnt_hsync_init();
        PsxConfig.pal = c.to;
        std::vector<u32> at;
        while (machine_calls.vsync < 3) {
            const int vsyncs = machine_calls.vsync;
            step();
            if (machine_calls.vsync != vsyncs) at.push_back(cpu_regs->cycle_count);
        }
        rcnt_vsync_sink = nullptr;
        EXPECT_EQ(at, (std::vector<u32>{c.first, c.first + c.later, c.first + 2 * c.later}));
        EXPECT_EQ(sunk_frames, (std::vector<u32>{c.first, c.later, c.later}));
    }
    PsxConfig.pal = 0;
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
        const u32 from = 1000;
        start_counter(c.n, c.target, c.mode, from);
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

TEST_F(Hsync, ALateUpdateKeepsEachCounterOnItsPeriod)
{
    struct Case {
        const char *what;
        int n;
        u32 target, mode, bit, period;
    };
    const Case cases[] = {
        {"counter 0, system clock, reset at target", 0, 100, 0x0058, IRQ_RCNT0, 100},
        {"counter 0, dot clock, reset at target", 0, 1000, 0x0158, IRQ_RCNT0, 5000},
        {"counter 1, lines, reset at target", 1, 3, 0x0158, IRQ_RCNT1, 3 * 2146},
        {"counter 2, clock / 8, reset at target", 2, 1000, 0x0258, IRQ_RCNT2, 8000},
        {"counter 0, at 0xFFFF", 0, 0, 0x0060, IRQ_RCNT0, 0xFFFF},
        {"counter 1, lines, at 0xFFFF", 1, 0, 0x0160, IRQ_RCNT1, 0xFFFF * 2146u},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const u32 from = 1234;
        start_counter(c.n, c.target, c.mode, from);
        /* The update comes more than two periods late, in the middle of a step. */
        cpu_regs->cycle_count = from + 3 * c.period + c.period / 3 + 1;
        rcnt_hsync_update();
        EXPECT_NE(hw_irq_status() & c.bit, 0u);
        *hw_io_word(IO_IRQ_STATUS) = 0;
        const std::vector<u32> want = {4 * c.period, 5 * c.period};
        EXPECT_EQ(raised(c.bit, from, 5 * c.period), want);
    }
}

TEST_F(Hsync, AStoppedCounterTwoNeverFiresAndSchedulesNothing)
{
    rcnt_hsync_init();
    rcnt_hsync_write_target(2, 0xFFFF);
    rcnt_hsync_write_mode(2, 0x0259); /* stopped; at target, repeat */
    /* Stepped over more than 2^32 units in strides shorter than the span in which target x rate, wrapped to
     * 32 bits, would come due; after each update only the other counters are scheduled. */
    const u64 span = (u64{1} << 32) + (u64{1} << 30);
    for (u64 done = 0; done < span; done += 50000) {
        cpu_regs->cycle_count += 50000;
        rcnt_hsync_update();
        ASSERT_EQ(hw_irq_status() & IRQ_RCNT2, 0u) << done;
        ASSERT_NE(rcnt_next_delta, 0u) << done;
        *hw_io_word(IO_IRQ_STATUS) = 0;
    }
    EXPECT_EQ(rcnt_hsync_read_count(2), 0);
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

TEST_F(Hsync, GeneratedCodeFoldsTheCounterReadsEachModelAllows)
{
    /* LHU of counter 1's mode and target with a known base: the main build's model is read by calls, with no
     * cycles added; the launcher builds' model through the bus, four cycles each. */
    exc_install_vectors();
    BuildProfile main_profile = sys_build_default;
    main_profile.rcnt = &rcnt_vsync_model;
    BuildProfile launcher_profile = sys_build_default;
    launcher_profile.launcher = 1;
    launcher_profile.cycles_per_insn = 3;
    launcher_profile.rcnt = &rcnt_hsync_model;
    struct Case {
        const BuildProfile *profile;
        u32 mode_written, mode_read, cycles;
    };
    const Case cases[] = {
        {&main_profile, 0x10158, 0x1158, 69},          /* the stored mode holds 0x11158: the load keeps 16 bits */
        {&launcher_profile, 0x0158, 0x0158, 3 * 69 + 8},
    };
    const u32 b = 0x80010000u, stop = 0x80100000u;
    for (const Case &c : cases) {
        SetUp();
        sys_build = c.profile;
        hw_reset();
        hw_write32(0x1F801114, c.mode_written);
        hw_write16(0x1F801118, 0x64);
        std::vector<u32> code;
        for (u32 r = 8; r < 24; r++) /* registers 8-23 take every host register: r4 is a known constant */
            for (int k = 0; k < 4; k++) code.push_back((r << 21) | (r << 16) | (r << 11) | 0x21);
        code.insert(code.end(), {0x3C041F80u, 0x94851114u, 0x94861118u, 0x08000000u | ((stop >> 2) & 0x03FFFFFF), 0});
        memcpy(guest_ram + (b & 0x1FFFFF), code.data(), code.size() * 4);
        cpu_iface->reset();
        cpu_regs->cycle_count = 0;
        cpu_regs->pc = b;
        for (int n = 0; n < 4 && cpu_regs->pc != stop; n++) cpu_iface->execute_block();
        ASSERT_EQ(cpu_regs->pc, stop);
        EXPECT_EQ(cpu_regs->gpr[5], c.mode_read);
        EXPECT_EQ(cpu_regs->gpr[6], 0x64u);
        EXPECT_EQ(cpu_regs->cycle_count, c.cycles);
    }
}

TEST_F(Hsync, BusAndEventTestOfALauncherProgram)
{
    BuildProfile launcher_profile = sys_build_default;
    launcher_profile.launcher = 1;
    launcher_profile.rcnt = &rcnt_hsync_model;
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
