/* The fault vectors, driven by small hand-assembled R5900 sequences run in the executor: completion of
 * hardware-register loads and stores through the bus, pass-over of stray window accesses, and the report. */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/hw.h"
#include "core/mem.h"
#include "core/plugins.h"
#include "core/psx_config.h"
#include "core/vectors.h"
#include "cpu/cpu_regs.h"
#include "cpu/r5900.h"
#include "platform/ee/ee.h"
#include "tests/core/fakes.h"

namespace {

enum : u32 { HW = 0x4f800000u }; /* window address of guest 0x1F800000 */

class Vectors : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ee_init();
        testing::internal::CaptureStdout();
        ASSERT_EQ(mem_init(), 0);
        testing::internal::GetCapturedStdout();
        exc_install_vectors();
        code = static_cast<u32 *>(ee_memalign(64, 64 * 4));
    }
    void SetUp() override
    {
        fake_reset();
        guest_io = ee_ptr<u8>(MEM_WINDOW_IO);
        memset(guest_io, 0, MEM_IO_SIZE);
        plugins_load();
        fake_log.clear();
        exception_trap_enabled = 0;
        memset(&ee_cpu, 0, sizeof ee_cpu);
    }

    /* Runs access (with t0 = address, a1 = value), then eight counting instructions, then leaves; returns how
     * many of the eight ran. */
    static int run(u32 access, u32 address, u32 value = 0)
    {
        std::vector<u32> w = {access};
        for (int i = 0; i < 8; i++) w.push_back(r5900_enc_i(R5900_ADDIU, EE_S2, EE_S2, 1));
        w.push_back(r5900_enc_r(R5900_JR, 0, EE_S1, 0));
        w.push_back(R5900_NOP);
        memcpy(code, w.data(), w.size() * 4);
        FlushCache(2);
        ee_set_reg(&ee_cpu, EE_T0, address);
        ee_set_reg(&ee_cpu, EE_A1, value);
        ee_set_reg(&ee_cpu, EE_S1, ee_exit_gate());
        ee_set_reg(&ee_cpu, EE_S2, 0);
        EXPECT_EQ(ee_run(ee_addr(code), 1000), EE_RUN_EXIT);
        return static_cast<int>(ee_reg(&ee_cpu, EE_S2));
    }
    static u32 *code;
};
u32 *Vectors::code;

u32 load(u32 op) { return r5900_enc_i(op, EE_T0, EE_V0, 0); }
u32 store(u32 op) { return r5900_enc_i(op, EE_T0, EE_A1, 0); }

TEST_F(Vectors, LoadsCompleteThroughTheBus)
{
    fake.gpu_read_status = 0x14802000;
    fake.spu_read_register = 0x8001;
    fake.cdrom_regs[3] = 0xE3;
    u16 image16 = 0x8001;
    memcpy(guest_io + 0x1234, &image16, 2);
    guest_io[0x1236] = 0x80;

    struct Case { u32 op; u32 address; u64 want; };
    const Case cases[] = {
        {R5900_LW, HW + 0x1814, 0x14802000},
        {R5900_LHU, HW + 0x1C00, 0x8001},
        {R5900_LH, HW + 0x1C00, 0xFFFFFFFFFFFF8001ull},
        {R5900_LH, HW + 0x1234, 0xFFFFFFFFFFFF8001ull},
        {R5900_LHU, HW + 0x1234, 0x8001},
        {R5900_LB, HW + 0x1236, 0xFFFFFFFFFFFFFF80ull},
        {R5900_LBU, HW + 0x1236, 0x80},
        {R5900_LBU, HW + 0x1803, 0xE3},
        {R5900_LB, HW + 0x1803, 0xFFFFFFFFFFFFFFE3ull},
    };
    for (const Case &c : cases) {
        ee_set_reg(&ee_cpu, EE_V0, 0x5555);
        EXPECT_EQ(run(load(c.op), c.address), 8) << std::hex << c.op << " " << c.address;
        EXPECT_EQ(ee_reg(&ee_cpu, EE_V0), c.want) << std::hex << c.op << " " << c.address;
    }
}

TEST_F(Vectors, StoresCompleteAndSkipTheSlotClear)
{
    struct Case { u32 op; u32 address; u32 value; int ran; const char *calls; };
    const Case cases[] = {
        {R5900_SW, HW + 0x1810, 0xE1000005, 8, "gpu.write_data(e1000005)"},
        {R5900_SH, HW + 0x1C00, 0x3FFF, 0, "spu.write_register(1c00,3fff)"},
        {R5900_SB, HW + 0x1801, 0x19, 0, "cdrom_write_command(19)"},
        {R5900_SH, HW + 0x1100, 0x12345, 0, "rcnt_write_count(0,2345)"},
    };
    for (const Case &c : cases) {
        fake_log.clear();
        EXPECT_EQ(run(store(c.op), c.address, c.value), c.ran) << std::hex << c.op;
        EXPECT_EQ(fake_joined(), c.calls);
    }
    run(store(R5900_SW), HW + 0x1074, 0xABCD);
    EXPECT_EQ(hw_irq_mask(), 0xABCDu);
}

TEST_F(Vectors, StrayWindowAccessesArePassedOver)
{
    struct Case { u32 access; u32 address; };
    const Case cases[] = {
        {load(R5900_LW), 0x4f020000},   /* unmapped window address: guest 0x1F000000 + 128 KB */
        {load(R5900_LW), 0x40000002},   /* misaligned */
        {load(R5900_LH), 0x4f801001},   /* misaligned on the hardware page: an address error first */
        {store(R5900_SW), 0x4f020000},
        {store(R5900_SH), 0x40000001},
    };
    for (const Case &c : cases) {
        ee_set_reg(&ee_cpu, EE_V0, 0x5555);
        EXPECT_EQ(run(c.access, c.address, 7), 8) << std::hex << c.address;
        if (r5900_op(c.access) < r5900_op(R5900_SB)) {
            EXPECT_EQ(ee_reg(&ee_cpu, EE_V0), 0u);
        }
        EXPECT_TRUE(fake_log.empty());
    }
    EXPECT_EQ(guest_ram[0], 0);
}

/* Runs fn in a child whose console output goes to stderr, where the death-test matcher looks. */
#define EXPECT_REPORT(statement, regex) \
    EXPECT_EXIT({ dup2(2, 1); statement; }, testing::ExitedWithCode(71), regex)

TEST_F(Vectors, ExcepReportsStrayAccesses)
{
    EXPECT_REPORT({
        exception_trap_enabled = 1;
        run(load(R5900_LW), 0x4f020000);
    }, "QEL EE Exception handler: TLB load/inst fetch exception");
    EXPECT_REPORT({
        exception_trap_enabled = 1;
        run(store(R5900_SW), 0x40000002);
    }, "Address store exception");
}

TEST_F(Vectors, OtherFaultsReport)
{
    /* A 64-bit load on the hardware page is not completed. */
    EXPECT_REPORT(run(r5900_enc_i(R5900_LD, EE_T0, EE_V0, 0), HW + 0x1810), "TLB load/inst fetch exception");
    /* Outside the guest windows, even a word store is reported. */
    EXPECT_REPORT(run(store(R5900_SW), 0x30000000), "BadVAddr 30000000");
    /* A fault of the program's own code. */
    static volatile u32 null_page_address = 0x10;
    EXPECT_REPORT(*ee_ptr<volatile u32>(null_page_address) = 1, "PSX PC: ");
}

TEST_F(Vectors, ReportFormat)
{
    static CpuRegs regs;
    regs.pc = 0x80031234;
    cpu_regs = &regs;
    EeContext ctx{};
    for (int r = 0; r < 32; r++) ctx.gpr[r] = (static_cast<u128>(0x1000 + r) << 64) | static_cast<u128>(r);
    ctx.cop0[EE_COP0_CAUSE] = 0x4;
    ctx.cop0[EE_COP0_BADVADDR] = 0x4f801810;
    ctx.cop0[EE_COP0_STATUS] = 0x70030C13;
    ctx.cop0[EE_COP0_EPC] = 0x0C001000;
    std::string want =
        "\n               PSX PC: 80031234\n"
        "       QEL EE Exception handler: TLB modification exception\n\n"
        "      Cause 00000004  BadVAddr 4F801810  Status 70030C13  EPC 0C001000\n\n"
        "zero: 00000000000010000000000000000000   t8: 00000000000010180000000000000018\n";
    std::string regex;
    for (char ch : want) {
        if (std::string("\\.^$|()[]{}*+?").find(ch) != std::string::npos) regex += '\\';
        regex += ch;
    }
    EXPECT_REPORT(exc_tlb_modified(&ctx), regex);
    /* The k0 slot is written as zero; s0 follows t9 in the slot order. */
    EXPECT_REPORT(exc_tlb_modified(&ctx), "  v0: 0+10020+2   s0: 0+10100+10\n");
    EXPECT_REPORT(exc_tlb_modified(&ctx), "  t2: 0+100A0+A   k0: 0{32}\n");
}

} // namespace
