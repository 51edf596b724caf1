/* The event test, interrupts and exceptions: due events in their order, the hardware-interrupt entry, SYSCALL
 * in and out of delay slots, Status and Cause writes, RFE, the GTE-command fix-up, and BREAK. */
#include <cstring>
#include <string>

#include "core/hw.h"
#include "core/mem.h"
#include "core/psx_config.h"
#include "core/rcnt.h"
#include "tests/rec/rec_fixture.h"
#include "tests/support/core_device_stubs.h"

namespace {

using namespace g;

constexpr u32 B = 0x80030000u, STOP = 0x80100000u;

u32 mtc0(u32 rt, u32 rd) { return (0x10u << 26) | (4u << 21) | (rt << 16) | (rd << 11); }
u32 mfc0(u32 rt, u32 rd) { return (0x10u << 26) | (rt << 16) | (rd << 11); }
constexpr u32 rfe = (0x10u << 26) | (0x10u << 21) | 0x10;
constexpr u32 syscall = 0x0C;

class RecEventTest : public RecTest {
protected:
    /* Runs the block at B (and whatever it chains into). */
    static void run_one()
    {
        cpu_regs->pc = B;
        cpu_iface->execute_block();
    }

    void SetUp() override
    {
        RecTest::SetUp();
        device_stub_calls.clear();
        *hw_io_word(IO_IRQ_STATUS) = 0;
        *hw_io_word(IO_IRQ_MASK) = 0;
        rcnt_next_start = 0;
        rcnt_next_delta = 0x7FFFFFFF;
        PsxConfig.no_bios = 1;
        PsxConfig.sio_irq_always = 0;
    }
};

TEST_F(RecEventTest, DueEventsRunInTheirOrderAndWrapSafely)
{
    /* Scheduled in the opposite order, all due: handled SIO, CD-ROM, sector, GPU DMA. */
    cpu_regs->cycle_count = 0x1000;
    cpu_schedule_event(EVENT_GPU_DMA, EVENT_GPU_DMA_SLOT, 0x10);
    cpu_schedule_event(EVENT_CDROM_READ, EVENT_CDROM_READ_SLOT, 0x10);
    cpu_schedule_event(EVENT_CDROM, EVENT_CDROM_SLOT, 0x10);
    cpu_schedule_event(EVENT_SIO, EVENT_SIO_SLOT, 0x10);
    cpu_regs->cycle_count += 0x10;
    cpu_check_events();
    EXPECT_EQ(device_stub_calls, "sio cdrom cdrom_read gpu_dma");
    EXPECT_EQ(cpu_regs->pending_events, 0u);

    /* An event started just before the counter wraps is due 0x800 cycles after its start, not at the wrap. */
    device_stub_calls.clear();
    cpu_regs->cycle_count = 0xFFFFFF00u;
    cpu_schedule_event(EVENT_CDROM, EVENT_CDROM_SLOT, 0x800);
    cpu_regs->cycle_count = 0x100;
    cpu_check_events();
    EXPECT_EQ(device_stub_calls, "");
    cpu_regs->cycle_count = 0x700;
    cpu_check_events();
    EXPECT_EQ(device_stub_calls, "cdrom");

    /* While the serial interrupt is forced, its event stays pending. */
    device_stub_calls.clear();
    PsxConfig.sio_irq_always = 1;
    cpu_schedule_event(EVENT_SIO, EVENT_SIO_SLOT, 0);
    cpu_check_events();
    EXPECT_EQ(device_stub_calls, "");
    EXPECT_EQ(cpu_regs->pending_events, u32{EVENT_SIO});

    /* The counters run when their next event is due. */
    device_stub_calls.clear();
    rcnt_next_start = cpu_regs->cycle_count - 10;
    rcnt_next_delta = 10;
    cpu_check_events();
    EXPECT_EQ(device_stub_calls, "rcnt");
}

TEST_F(RecEventTest, HardwareInterruptEntry)
{
    /* Cause loses any earlier code and delay bit but keeps the pending software requests (bits 8-9). */
    const struct {
        u32 status, irq, mask, cause_before, pc, cause, epc, status_after;
    } cases[] = {
        {0x401, 1, 1, 0x77, 0x80000080u, 0x400, 0x80012340u, 0x404},
        {0x401 | (1u << 22), 1, 1, 0x77, 0xBFC00180u, 0x400, 0x80012340u, 0x404 | (1u << 22)},
        {0x401, 1, 1, 0x80000324u, 0x80000080u, 0x700, 0x80012340u, 0x404},
        {0x401, 1, 1, 0x100, 0x80000080u, 0x500, 0x80012340u, 0x404},
        {0x001, 1, 1, 0x77, 0x80012340u, 0x77, 0, 0x001},   /* line 10 masked */
        {0x400, 1, 1, 0x77, 0x80012340u, 0x77, 0, 0x400},   /* interrupts off */
        {0x401, 1, 2, 0x77, 0x80012340u, 0x77, 0, 0x401},   /* not in the mask */
    };
    for (const auto &c : cases) {
        cpu_regs->pc = 0x80012340u;
        cpu_regs->cp0[CP0_STATUS] = c.status;
        cpu_regs->cp0[CP0_CAUSE] = c.cause_before;
        cpu_regs->cp0[CP0_EPC] = 0;
        *hw_io_word(IO_IRQ_STATUS) = c.irq;
        *hw_io_word(IO_IRQ_MASK) = c.mask;
        cpu_check_events();
        EXPECT_EQ(cpu_regs->pc, c.pc);
        EXPECT_EQ(cpu_regs->cp0[CP0_CAUSE], c.cause);
        EXPECT_EQ(cpu_regs->cp0[CP0_EPC], c.epc);
        EXPECT_EQ(cpu_regs->cp0[CP0_STATUS], c.status_after);
    }
}

TEST_F(RecEventTest, SoftwareInterruptEntersWithCodeZero)
{
    /* Taken when a request of Cause bits 8-9 is enabled in Status bits 8-9 and IEc is set; Cause then holds
     * code 0 and the requests, whatever code and delay bit an earlier exception left. */
    const struct {
        u32 status, cause_before, pc, cause, epc, status_after;
    } cases[] = {
        {0x101, 0x80000124u, 0x80000080u, 0x100, 0x80012340u, 0x104},
        {0x201, 0x324, 0x80000080u, 0x300, 0x80012340u, 0x204},
        {0x301 | (1u << 22), 0x200, 0xBFC00180u, 0x200, 0x80012340u, 0x304 | (1u << 22)},
        {0x100, 0x124, 0x80012340u, 0x124, 0, 0x100},   /* interrupts off */
        {0x201, 0x124, 0x80012340u, 0x124, 0, 0x201},   /* request not enabled */
        {0x701, 0x424, 0x80012340u, 0x424, 0, 0x701},   /* the hardware line is not a software request */
    };
    for (const auto &c : cases) {
        cpu_regs->pc = 0x80012340u;
        cpu_regs->cp0[CP0_STATUS] = c.status;
        cpu_regs->cp0[CP0_CAUSE] = c.cause_before;
        cpu_regs->cp0[CP0_EPC] = 0;
        cpu_check_sw_irq();
        EXPECT_EQ(cpu_regs->pc, c.pc) << std::hex << c.status << " " << c.cause_before;
        EXPECT_EQ(cpu_regs->cp0[CP0_CAUSE], c.cause) << std::hex << c.status << " " << c.cause_before;
        EXPECT_EQ(cpu_regs->cp0[CP0_EPC], c.epc);
        EXPECT_EQ(cpu_regs->cp0[CP0_STATUS], c.status_after);
    }
}

TEST_F(RecEventTest, GteCommandAtEpcLosesBit25WithABios)
{
    const u32 gte_word = 0x4A000001u;
    for (u32 no_bios : {0u, 1u}) {
        PsxConfig.no_bios = no_bios;
        memcpy(guest_ram + 0x12340, &gte_word, 4);
        cpu_regs->pc = 0x80012340u;
        cpu_exception(0x20, 0);
        u32 w;
        memcpy(&w, guest_ram + 0x12340, 4);
        EXPECT_EQ(w, no_bios ? gte_word : 0x48000001u);
    }
}

TEST_F(RecEventTest, SyscallEntersTheVector)
{
    cpu_regs->cp0[CP0_STATUS] = 0x3;
    put(B, {syscall, nop});
    ASSERT_TRUE(run_until(B, 0x80000080u, 1));
    EXPECT_EQ(cpu_regs->cp0[CP0_CAUSE], 0x20u);
    EXPECT_EQ(cpu_regs->cp0[CP0_EPC], B);
    EXPECT_EQ(cpu_regs->cp0[CP0_STATUS], 0xCu);
    EXPECT_EQ(cpu_regs->cycle_count, 1u);

    /* In the delay slot of a branch: the delay bit, and EPC at the branch. */
    SetUp();
    put(B, {beq(3, 4, 8), syscall, nop});
    ASSERT_TRUE(run_until(B, 0x80000080u, 1));
    EXPECT_EQ(cpu_regs->cp0[CP0_CAUSE], 0x80000020u);
    EXPECT_EQ(cpu_regs->cp0[CP0_EPC], B);
}

TEST_F(RecEventTest, StatusAndCauseWritesAndRfe)
{
    /* A Cause write keeps every bit but 10-15, ends the block and runs the software-interrupt test. */
    std::vector<u32> code;
    rec_add_filler(code); /* r2 a known constant */
    code.insert(code.end(), {lui(2, 0xFFFF), ori(2, 2, 0xFFFF), mtc0(2, CP0_CAUSE), addiu(3, 0, 1), j(STOP), nop});
    put(B, code);
    run_one();
    EXPECT_EQ(cpu_regs->cp0[CP0_CAUSE], 0xFFFF03FFu);
    EXPECT_EQ(cpu_regs->pc, B + 4 * (static_cast<u32>(code.size()) - 3)); /* the block ended after the MTC0 */

    /* The same through a register: a software interrupt requested and enabled is taken at once. */
    SetUp();
    cpu_regs->gpr[2] = 0x100;
    cpu_regs->cp0[CP0_STATUS] = 0x101;
    put(B, {mtc0(2, CP0_CAUSE), nop, j(STOP), nop});
    run_one();
    EXPECT_EQ(cpu_regs->pc, 0x80000080u);
    EXPECT_EQ(cpu_regs->cp0[CP0_EPC], B + 4);
    EXPECT_EQ(cpu_regs->cp0[CP0_CAUSE], 0x100u);

    /* EPC writes do not end the block; MFC0 reads the register. */
    SetUp();
    cpu_regs->gpr[2] = 0x1234;
    put(B, {mtc0(2, CP0_EPC), mfc0(5, CP0_EPC), j(STOP), nop});
    run_one();
    EXPECT_EQ(cpu_regs->pc, STOP);
    EXPECT_EQ(cpu_regs->gpr[5], 0x1234u);

    /* RFE pops the mode stack; in the delay slot of JR the jump's target wins. */
    SetUp();
    cpu_regs->cp0[CP0_STATUS] = 0x3C;
    cpu_regs->gpr[26] = STOP;
    put(B, {jr(26), rfe});
    run_one();
    EXPECT_EQ(cpu_regs->cp0[CP0_STATUS], 0x3Fu);
    EXPECT_EQ(cpu_regs->pc, STOP);
}

TEST_F(RecEventTest, SoftwareInterruptFromADelaySlotReturnsWhereTheBranchGoes)
{
    /* Each write or RFE below enables a pending software request; the interrupt is entered by the branch's
     * exit, with EPC where the branch goes (the target when taken, the instruction after the delay slot when
     * not), delay bit 0, code 0 and the requests kept. A stale code and delay bit sit in Cause before. */
    constexpr u32 T = 0x80030040u, JT = 0x80040000u;
    const struct {
        const char *name;
        u32 slot, status, cause, gpr2;   /* the delay-slot instruction and what it meets */
        u32 cause_after, status_after;
    } writes[] = {
        {"mtc0 status", mtc0(2, CP0_STATUS), 0, 0x80000224u, 0x201, 0x200, 0x204},
        {"mtc0 cause", mtc0(2, CP0_CAUSE), 0x101, 0x80000024u, 0x124, 0x100, 0x104},
        {"rfe", rfe, 0x304, 0x80000324u, 0, 0x300, 0x304},
    };
    const struct {
        const char *name;
        u32 branch, epc;
    } branches[] = {
        {"beq taken at run time", beq(3, 4, 15), T},
        {"beq taken at compile time", beq(5, 5, 15), T},
        {"jr", jr(26), JT},
        {"j", j(JT), JT},
        {"bne not taken at run time", bne(3, 4, 15), B + 8},
    };
    for (const auto &b : branches) {
        for (const auto &w : writes) {
            SetUp();
            cpu_regs->cp0[CP0_STATUS] = w.status;
            cpu_regs->cp0[CP0_CAUSE] = w.cause;
            cpu_regs->gpr[2] = w.gpr2;
            cpu_regs->gpr[3] = cpu_regs->gpr[4] = 7;
            cpu_regs->gpr[26] = JT;
            put(B, {b.branch, w.slot, nop});
            run_one();
            const std::string what = std::string(b.name) + ", " + w.name;
            EXPECT_EQ(cpu_regs->pc, 0x80000080u) << what;
            EXPECT_EQ(cpu_regs->cp0[CP0_EPC], b.epc) << what;
            EXPECT_EQ(cpu_regs->cp0[CP0_CAUSE], w.cause_after) << what;
            EXPECT_EQ(cpu_regs->cp0[CP0_STATUS], w.status_after) << what;
            EXPECT_EQ(cpu_regs->cycle_count, 2u) << what;
        }
    }

    /* Nothing requested: the branch goes on as usual. */
    SetUp();
    cpu_regs->gpr[2] = 0x301;
    put(B, {beq(0, 0, 15), mtc0(2, CP0_STATUS), nop});
    run_one();
    EXPECT_EQ(cpu_regs->pc, T);
    EXPECT_EQ(cpu_regs->cp0[CP0_STATUS], 0x301u);
}

TEST_F(RecEventTest, BreakChangesNothing)
{
    put(B, {addiu(3, 0, 5), 0x0D, addiu(4, 0, 6), j(STOP), nop});
    run_one();
    EXPECT_EQ(cpu_regs->pc, STOP);
    EXPECT_EQ(cpu_regs->gpr[3], 5u);
    EXPECT_EQ(cpu_regs->gpr[4], 6u);
    EXPECT_EQ(cpu_regs->cycle_count, 5u);
}

} // namespace
