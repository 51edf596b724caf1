/* Register file: write rules, reads, the moves and the LWC2/SWC2 transfers. */
#include "tests/gte/gte_fixture.h"

namespace {

constexpr u32 OP_LWC2 = 0x32, OP_SWC2 = 0x3A, OP_COP2 = 0x12;
constexpr u32 RS_MFC2 = 0, RS_CFC2 = 2, RS_MTC2 = 4, RS_CTC2 = 6;

u32 imm_word(u32 op, u32 base, u32 rt, s32 offset) { return (op << 26) | (base << 21) | (rt << 16) | (u16)offset; }
u32 move_word(u32 rs, u32 rt, u32 rd) { return (OP_COP2 << 26) | (rs << 21) | (rt << 16) | (rd << 11); }

/* The three ways a guest value reaches a data register; all must apply the same rules. */
enum Writer { VIA_WRITE_DATA_REG, VIA_MTC2, VIA_LWC2 };

class GteRegsTest : public GteTest, public ::testing::WithParamInterface<Writer> {
protected:
    void write(u32 reg, u32 value)
    {
        switch (GetParam()) {
        case VIA_WRITE_DATA_REG:
            gte_write_data_reg(value, reg);
            break;
        case VIA_MTC2:
            regs.gpr[7] = value;
            regs.insn = move_word(RS_MTC2, 7, reg);
            gte_mtc2();
            break;
        case VIA_LWC2:
            regs.gpr[4] = 0x80001000;
            fake_mem.words[0x80000FF8] = value;
            regs.insn = imm_word(OP_LWC2, 4, reg, -8);
            gte_load_word();
            break;
        }
    }
};

/* Every data register written with a word whose halves are both "negative", from a file filled with a marker:
 * the stored word and what a read returns. */
TEST_P(GteRegsTest, WriteRulesOfEveryDataRegister)
{
    const u32 v = 0x89ABCDEFu;
    for (u32 reg = 0; reg < 32; reg++) {
        SCOPED_TRACE(reg);
        for (u32 n = 0; n < 32; n++)
            d(n) = 0x11110000u + n;
        write(reg, v);

        u32 stored = v;
        if (reg >= GTE_IR0 && reg <= GTE_IR3)
            stored = 0xFFFFCDEFu;
        else if (reg >= GTE_SZ0 && reg <= GTE_SZ3)
            stored = 0xCDEFu;
        EXPECT_EQ(d(reg), stored);

        u32 expect_read = stored;
        if (reg == GTE_ORGB) /* packed from IR1-IR3 = 0x11110009.., bits 7-11 of each */
            expect_read = ((0x11110009u >> 7) & 0x1F) | (((0x1111000Au >> 7) & 0x1F) << 5) |
                          (((0x1111000Bu >> 7) & 0x1F) << 10);
        if (reg == GTE_IRGB) /* IR1-IR3 replaced from the colour fields */
            expect_read = v;
        EXPECT_EQ(gte_read_data_reg(reg), expect_read);

        /* Side effects on other registers. */
        for (u32 n = 0; n < 32; n++) {
            if (n == reg)
                continue;
            u32 want = 0x11110000u + n;
            if (reg == GTE_SXYP && n == GTE_SXY0) want = 0x11110000u + GTE_SXY1;
            if (reg == GTE_SXYP && n == GTE_SXY1) want = 0x11110000u + GTE_SXY2;
            if (reg == GTE_SXYP && n == GTE_SXY2) want = v;
            if (reg == GTE_IRGB && n == GTE_IR1) want = (0xEFu & 0x1F) << 7;
            if (reg == GTE_IRGB && n == GTE_IR2) want = ((v >> 5) & 0x1F) << 7;
            if (reg == GTE_IRGB && n == GTE_IR3) want = ((v >> 10) & 0x1F) << 7;
            if (reg == GTE_LZCS && n == GTE_LZCR) want = 1;
            EXPECT_EQ(d(n), want) << "register " << n;
        }
    }
}

TEST_P(GteRegsTest, SignExtensionMaskingAndFifoCases)
{
    write(GTE_IR0, 0x8000);
    EXPECT_EQ(d(GTE_IR0), 0xFFFF8000u);
    write(GTE_IR2, 0x12347FFF);
    EXPECT_EQ(d(GTE_IR2), 0x7FFFu);

    write(GTE_SZ1, 0xABCD1234);
    EXPECT_EQ(d(GTE_SZ1), 0x1234u);
    write(GTE_OTZ, 0xABCD1234);
    EXPECT_EQ(d(GTE_OTZ), 0xABCD1234u);

    d(GTE_SXY0) = 1, d(GTE_SXY1) = 2, d(GTE_SXY2) = 3;
    write(GTE_SXYP, 0x00500060);
    EXPECT_EQ(d(GTE_SXY0), 2u);
    EXPECT_EQ(d(GTE_SXY1), 3u);
    EXPECT_EQ(d(GTE_SXY2), 0x00500060u);
    EXPECT_EQ(d(GTE_SXYP), 0x00500060u);
    write(GTE_SXY2, 0x7);
    EXPECT_EQ(d(GTE_SXY1), 3u);
    EXPECT_EQ(d(GTE_SXYP), 0x00500060u);

    write(GTE_IRGB, 0x7FFF);
    expect_ir(0xF80, 0xF80, 0xF80);
    EXPECT_EQ(gte_read_data_reg(GTE_IRGB), 0x7FFFu);
    EXPECT_EQ(gte_read_data_reg(GTE_ORGB), 0x7FFFu);

    write(GTE_LZCR, 5);
    EXPECT_EQ(d(GTE_LZCR), 5u);
}

INSTANTIATE_TEST_SUITE_P(Writers, GteRegsTest, ::testing::Values(VIA_WRITE_DATA_REG, VIA_MTC2, VIA_LWC2));

TEST(GteLeadingBits, CountsCopiesOfBit31)
{
    struct { u32 v, count; } cases[] = {
        {0, 32}, {0xFFFFFFFFu, 32}, {1, 31}, {0x10000, 15}, {0x7FFFFFFF, 1}, {0x80000000u, 1},
        {0xC0000000u, 2}, {0xFFFF0000u, 16}, {0xFFFFFFFEu, 31}, {0x40000000, 1},
    };
    for (auto &t : cases)
        EXPECT_EQ(gte_leading_bits(t.v), t.count) << std::hex << t.v;
}

TEST_F(GteTest, OrgbPacksBits7To11WithoutSaturation)
{
    set_ir(-128, 0x1000, 0xF80);
    d(GTE_ORGB) = 0x1234;
    EXPECT_EQ(gte_read_data_reg(GTE_ORGB), 0x1Fu | (0u << 5) | (0x1Fu << 10));

    regs.insn = move_word(RS_MFC2, 3, GTE_ORGB);
    gte_mfc2();
    EXPECT_EQ(regs.gpr[3], 0x7C1Fu);
    EXPECT_EQ(d(GTE_ORGB), 0x1234u); /* a read leaves ORGB alone */

    set_ir(-1, 0x7FFF, 0x80);
    EXPECT_EQ(gte_orgb(), 0x1Fu | (0x1Fu << 5) | (1u << 10));
}

TEST_F(GteTest, MovesWithRegisterZeroAndControlRegisters)
{
    d(GTE_MAC1) = 0x1234;
    regs.insn = move_word(RS_MFC2, 0, GTE_MAC1);
    gte_mfc2();
    EXPECT_EQ(regs.gpr[0], 0u);

    c(GTE_H) = 0x1;
    regs.insn = move_word(RS_CFC2, 0, GTE_H);
    gte_cfc2();
    EXPECT_EQ(regs.gpr[0], 0u);

    /* Control registers keep and return all 32 bits, H included; FLAG holds a written value. */
    for (u32 reg : {GTE_H, GTE_FLAG, GTE_R33, GTE_DQA}) {
        regs.gpr[9] = 0xFFFF8001u;
        regs.insn = move_word(RS_CTC2, 9, reg);
        gte_ctc2();
        regs.insn = move_word(RS_CFC2, 10, reg);
        gte_cfc2();
        EXPECT_EQ(regs.gpr[10], 0xFFFF8001u) << reg;
    }

    /* The next operation replaces a FLAG written by CTC2. */
    regs.gpr[9] = 0xFFFFFFFFu;
    regs.insn = move_word(RS_CTC2, 9, GTE_FLAG);
    gte_ctc2();
    gte_nclip();
    EXPECT_EQ(flag(), 0u);

    d(GTE_SZ2) = 0xBEEF;
    regs.insn = move_word(RS_MFC2, 31, GTE_SZ2);
    gte_mfc2();
    EXPECT_EQ(regs.gpr[31], 0xBEEFu);
}

TEST_F(GteTest, TransfersComputeTheAddressAndStoreOrgb)
{
    /* Base + negative offset wrapping below zero. */
    regs.gpr[5] = 0x10;
    fake_mem.words[0xFFFFFFF0u] = 0x00000123;
    regs.insn = imm_word(OP_LWC2, 5, GTE_VZ1, -0x20);
    gte_load_word();
    EXPECT_EQ(d(GTE_VZ1), 0x123u);
    ASSERT_EQ(fake_mem.reads.size(), 1u);
    EXPECT_EQ(fake_mem.reads[0], 0xFFFFFFF0u);

    regs.gpr[6] = 0x80100000;
    d(GTE_RGB2) = 0xCAFEF00D;
    regs.insn = imm_word(OP_SWC2, 6, GTE_RGB2, 0x7FFC);
    gte_store_word();
    EXPECT_EQ(fake_mem.words[0x80107FFCu], 0xCAFEF00Du);

    /* SWC2 of ORGB stores the packed colour and keeps it in ORGB. */
    set_ir(0xF80, 0, -1);
    d(GTE_ORGB) = 0xDEAD;
    regs.insn = imm_word(OP_SWC2, 6, GTE_ORGB, 4);
    gte_store_word();
    EXPECT_EQ(fake_mem.words[0x80100004u], 0x7C1Fu);
    EXPECT_EQ(d(GTE_ORGB), 0x7C1Fu);
}

/* An address that is not a multiple of 4 is taken as its word, so a word access never runs over the end of a
 * 64 KB page into the next one. */
TEST_F(GteTest, UnalignedTransfersStayInTheirWord)
{
    for (u32 low : {1u, 2u, 3u}) {
        fake_mem = FakeMemory{};
        regs.gpr[2] = 0x8001FFFC + low;
        fake_mem.words[0x8001FFFCu] = 0x1111;
        regs.insn = imm_word(OP_LWC2, 2, GTE_MAC2, 0);
        gte_load_word();
        ASSERT_EQ(fake_mem.reads.size(), 1u);
        EXPECT_EQ(fake_mem.reads[0], 0x8001FFFCu);
        EXPECT_EQ(d(GTE_MAC2), 0x1111u);

        d(GTE_MAC3) = 0x2222;
        regs.insn = imm_word(OP_SWC2, 2, GTE_MAC3, 0);
        gte_store_word();
        ASSERT_EQ(fake_mem.writes.size(), 1u);
        EXPECT_EQ(fake_mem.writes[0], 0x8001FFFCu);
    }
}

} // namespace
