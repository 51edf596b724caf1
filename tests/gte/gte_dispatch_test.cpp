/* The operation table and the run-time dispatch of command words. */
#include <cstring>

#include "tests/gte/gte_fixture.h"

namespace {

TEST(GteDispatch, TableHoldsTheTwentyTwoOperations)
{
    struct { u32 code; GteOp run; bool reads; } ops[] = {
        {0x01, gte_rtps, false}, {0x06, gte_nclip, false}, {0x0C, gte_op, true},     {0x10, gte_dpcs, false},
        {0x11, gte_intpl, false}, {0x12, gte_mvmva, true},  {0x13, gte_ncds, false}, {0x14, gte_cdp, false},
        {0x16, gte_ncdt, false}, {0x1B, gte_nccs, false},  {0x1C, gte_cc, false},    {0x1E, gte_ncs, false},
        {0x20, gte_nct, false},  {0x28, gte_sqr, true},     {0x29, gte_dcpl, false}, {0x2A, gte_dpct, false},
        {0x2D, gte_avsz3, false}, {0x2E, gte_avsz4, false}, {0x30, gte_rtpt, false}, {0x3D, gte_gpf, true},
        {0x3E, gte_gpl, true},   {0x3F, gte_ncct, false},
    };
    GteOp expect[64] = {};
    bool reads[64] = {};
    for (auto &o : ops) {
        expect[o.code] = o.run;
        reads[o.code] = o.reads;
    }
    for (u32 code = 0; code < 64; code++) {
        SCOPED_TRACE(code);
        EXPECT_EQ(gte_op_table[code].run, expect[code]);
        EXPECT_EQ(gte_op_table[code].reads_command != 0, reads[code]);
        EXPECT_EQ(gte_op_table[code].name != nullptr, expect[code] != nullptr);
        const GteOpEntry *e = gte_command_entry(gte_cmd(code));
        EXPECT_EQ(e ? e->run : nullptr, expect[code]);
    }
}

TEST(GteDispatch, WordsThatAreNoOperation)
{
    struct { u32 word; GteOp run; } cases[] = {
        {0x4A180001u, gte_rtps},          /* RTPS as the guest encodes it */
        {0x48180001u, gte_rtps},          /* bit 25 cleared: still RTPS */
        {0x4A000000u, nullptr},           /* command with function 0 */
        {0x4A000015u, nullptr},           /* unassigned codes */
        {0x4A00003Cu, nullptr},
        {0x49000001u, nullptr},           /* BC2F with an offset whose low bits read as RTPS */
        {0x49010012u, nullptr},           /* BC2T, low bits MVMVA */
        {0x48880000u | (9u << 11), nullptr}, /* MTC2 */
        /* NCCS and NCCT as the guest encodes them, after the exception entry cleared bit 25: rs reads 8 like
         * a branch, but rt holds their sf/mx bits, so they stay commands. */
        {0x4908041Bu, gte_nccs},
        {0x4918043Fu, gte_ncct},
        {0x4B08041Bu, gte_nccs},
    };
    for (auto &t : cases) {
        const GteOpEntry *e = gte_command_entry(t.word);
        EXPECT_EQ(e ? e->run : nullptr, t.run) << std::hex << t.word;
    }
}

class GteCommandTest : public GteTest {};

TEST_F(GteCommandTest, RunsTheOperationWithItsOwnCommandWord)
{
    set_rotation(0x1000, 0, 0, 0, 0x1000, 0, 0, 0, 0x1000);
    set_vertex(0, 0x100, 0x200, 0x300);
    set3(GTE_TRX, true, 1, 2, 3);

    regs.insn = gte_cmd(0x12, 1, 0, 0, 0);
    gte_command();
    expect_mac(0x101, 0x202, 0x303);

    regs.insn = gte_cmd(0x12, 0, 0, 0, 3);
    gte_command();
    expect_mac(0x100000, 0x200000, 0x300000);

    /* A branch word changes nothing, whatever its low bits. */
    u32 before[32];
    for (u32 n = 0; n < 32; n++)
        before[n] = d(n);
    regs.insn = 0x49000012u;
    gte_command();
    for (u32 n = 0; n < 32; n++)
        EXPECT_EQ(d(n), before[n]) << n;
}

} // namespace

namespace {

/* Every operation on random register files (and random command words): FLAG carries only the bits an
 * operation can set, bit 31 follows the error bits, and nothing outside the data registers and FLAG changes.
 * Under the sanitizer build this also runs every arithmetic path on extreme values. */
TEST_F(GteCommandTest, RandomRegisterFilesKeepTheInvariants)
{
    u64 seed = 0x9E3779B97F4A7C15ull;
    auto next = [&seed]() {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return (u32)seed;
    };
    /* Mostly small values, some extremes, so that both plain and saturating paths run. */
    auto value = [&next]() -> u32 {
        u32 r = next();
        switch (r & 3) {
        case 0: return next();
        case 1: return (u32)(s32)(s16)next();
        case 2: return next() & 0x1FFF;
        default: return (r & 4) ? 0x7FFFFFFFu + (r >> 30) : 0x8000u - (r >> 30);
        }
    };
    for (u32 code = 1; code < 64; code++) {
        if (!gte_op_table[code].run)
            continue;
        SCOPED_TRACE(gte_op_table[code].name);
        for (int round = 0; round < 300; round++) {
            for (u32 n = 0; n < 32; n++) {
                d(n) = value();
                c(n) = value();
            }
            for (u32 n = 0; n < 32; n++)
                regs.gpr[n] = n;
            regs.insn = gte_cmd(code) | (next() & 0x01FFFC00u);
            CpuRegs before = regs;
            gte_command();

            u32 f = flag();
            EXPECT_EQ(f & 0x40018FFFu, 0u) << std::hex << f;
            if (code == 0x06)
                EXPECT_EQ(f, 0u);
            else
                EXPECT_EQ((f >> 31) != 0, (f & GTE_FLAG_ERROR_MASK) != 0) << std::hex << f;
            for (u32 n = 0; n < 31; n++)
                ASSERT_EQ(c(n), before.cp2_ctrl[n]) << "control " << n;
            ASSERT_EQ(0, memcmp(regs.gpr, before.gpr, sizeof regs.gpr));
            ASSERT_EQ(regs.insn, before.insn);
            ASSERT_EQ(regs.pc, before.pc);
            for (u32 reg : {GTE_VXY0, GTE_VZ0, GTE_VXY1, GTE_VZ1, GTE_VXY2, GTE_VZ2, GTE_RGBC, GTE_RES1, GTE_IRGB,
                            GTE_ORGB, GTE_LZCS, GTE_LZCR})
                ASSERT_EQ(d(reg), before.cp2_data[reg]) << "data " << reg;
        }
    }
}

} // namespace
