/* MVMVA, SQR, OP, GPF, GPL and the four interpolation operations. */
#include "tests/gte/gte_fixture.h"

namespace {

constexpr u32 FN_MVMVA = 0x12, FN_SQR = 0x28, FN_OP = 0x0C, FN_GPF = 0x3D, FN_GPL = 0x3E;

class GteMatrixTest : public GteTest {
protected:
    /* Three matrices and four vectors that tell every selector apart:
     * rotation = identity, light = rotate (vy, vz, vx), light colour = 2 x identity. */
    void mvmva_setup()
    {
        set_rotation(0x1000, 0, 0, 0, 0x1000, 0, 0, 0, 0x1000);
        set_light(0, 0x1000, 0, 0, 0, 0x1000, 0x1000, 0, 0);
        set_light_color(0x2000, 0, 0, 0, 0x2000, 0, 0, 0, 0x2000);
        set_vertex(0, 0x10, 0x20, 0x30);
        set_vertex(1, 0x40, 0x50, 0x60);
        set_vertex(2, 0x70, 0x80, 0x90);
        d(GTE_IR1) = 0x00050100; /* vector select 3 reads only the low halves */
        d(GTE_IR2) = 0xFFFF0200;
        d(GTE_IR3) = 0x00000300;
        set3(GTE_TRX, true, 1000, 2000, 3000);
        set3(GTE_RBK, true, 10, 20, 30);
        set3(GTE_RFC, true, 100, 200, 300);
    }
};

TEST_F(GteMatrixTest, MvmvaSelectorTable)
{
    struct { u32 sf, mx, v, cv, lm; s32 mac[3]; s32 ir[3]; u32 flags; } cases[] = {
        {1, 0, 0, 0, 0, {0x10 + 1000, 0x20 + 2000, 0x30 + 3000}, {0x10 + 1000, 0x20 + 2000, 0x30 + 3000}, 0},
        {1, 1, 1, 1, 0, {0x50 + 10, 0x60 + 20, 0x40 + 30}, {0x50 + 10, 0x60 + 20, 0x40 + 30}, 0},
        {1, 2, 2, 2, 0, {0xE0 + 100, 0x100 + 200, 0x120 + 300}, {0xE0 + 100, 0x100 + 200, 0x120 + 300}, 0},
        {1, 0, 3, 3, 0, {0x100, 0x200, 0x300}, {0x100, 0x200, 0x300}, 0},
        {1, 3, 1, 0, 0, {1000, 2000, 3000}, {1000, 2000, 3000}, 0},          /* no matrix: translation only */
        {0, 3, 2, 0, 0, {1000, 2000, 3000}, {1000, 2000, 3000}, 0},
        {1, 3, 3, 3, 0, {0, 0, 0}, {0, 0, 0}, 0},
        /* sf 0: unshifted sums plus the unscaled translation */
        {0, 0, 0, 0, 0, {0x10000 + 1000, 0x20000 + 2000, 0x30000 + 3000}, {0x7FFF, 0x7FFF, 0x7FFF},
         B(31) | B(24) | B(23) | B(22)},
        {1, 1, 3, 3, 1, {0x200, 0x300, 0x100}, {0x200, 0x300, 0x100}, 0},
    };
    for (auto &t : cases) {
        SCOPED_TRACE(testing::Message() << "sf " << t.sf << " mx " << t.mx << " v " << t.v << " cv " << t.cv);
        mvmva_setup();
        run(gte_mvmva, gte_cmd(FN_MVMVA, t.sf, t.mx, t.v, t.cv, t.lm));
        expect_mac(t.mac[0], t.mac[1], t.mac[2]);
        expect_ir(t.ir[0], t.ir[1], t.ir[2]);
        EXPECT_EQ(flag(), t.flags);
    }
}

TEST_F(GteMatrixTest, MvmvaWorkedExample)
{
    set_rotation(0x2000, 0, 0, 0, 0x2000, 0, 0, 0, 0x2000);
    set_ir(0x100, -0x80, 0x40);
    set3(GTE_RBK, true, 1, 2, 3);
    run(gte_mvmva, gte_cmd(FN_MVMVA, 1, 0, 3, 1, 1));
    expect_mac(0x201, -0xFE, 0x83);
    expect_ir(0x201, 0, 0x83);
    EXPECT_EQ(flag(), B(31) | B(23));
}

TEST_F(GteMatrixTest, MvmvaAccumulatorOverflow)
{
    struct { s32 tr[3]; s32 v; u32 lm; s32 mac[3]; s32 ir[3]; u32 flags; } cases[] = {
        /* positive overflow of MAC1: bit 26, MAC1 wraps negative so IR1 saturates low (bit 24) */
        {{0x7FFFFFFF, 0, 0}, 0x10, 0, {(s32)0x8000000Fu, 0x10, 0x10}, {-0x8000, 0x10, 0x10}, B(31) | B(26) | B(24)},
        {{0x7FFFFFFF, 0, 0}, 0x10, 1, {(s32)0x8000000Fu, 0x10, 0x10}, {0, 0x10, 0x10}, B(31) | B(26) | B(24)},
        /* MAC3 above the range sets bit 24, the IR1 bit */
        {{0, 0, 0x7FFFFFF0}, 0x10, 0, {0x10, 0x10, (s32)0x80000000u}, {0x10, 0x10, -0x8000},
         B(31) | B(24) | B(22)},
        /* below the range: bits 29-27 */
        {{0, (s32)0x80000000u, 0}, -1, 0, {-1, 0x7FFFFFFF, -1}, {-1, 0x7FFF, -1}, B(31) | B(28) | B(23)},
    };
    for (auto &t : cases) {
        set_rotation(0x1000, 0, 0, 0, 0x1000, 0, 0, 0, 0x1000);
        set_vertex(0, t.v, t.v, t.v);
        set3(GTE_TRX, true, t.tr[0], t.tr[1], t.tr[2]);
        run(gte_mvmva, gte_cmd(FN_MVMVA, 1, 0, 0, 0, t.lm));
        expect_mac(t.mac[0], t.mac[1], t.mac[2]);
        expect_ir(t.ir[0], t.ir[1], t.ir[2]);
        EXPECT_EQ(flag(), t.flags);
    }
}

TEST_F(GteMatrixTest, SqrLowerLimitIsAlwaysZero)
{
    set_ir(181, -182, 46341);
    run(gte_sqr, gte_cmd(FN_SQR, 0, 0, 0, 0, 0));
    /* 46341^2 = 0x80001219 wraps negative in 32 bits and is limited to 0 */
    expect_mac(32761, 33124, (s32)0x80001219u);
    expect_ir(32761, 0x7FFF, 0);
    EXPECT_EQ(flag(), B(31) | B(23) | B(22));

    set_ir(0x1000, -0x800, 0x2000);
    run(gte_sqr, gte_cmd(FN_SQR, 1, 0, 0, 0, 1));
    expect_mac(0x1000, 0x400, 0x4000);
    expect_ir(0x1000, 0x400, 0x4000);
    EXPECT_EQ(flag(), 0u);
}

TEST_F(GteMatrixTest, OpUsesTheRotationDiagonal)
{
    set_rotation(0x1000, 0x7777, 0x7777, 0x7777, 0x2000, 0x7777, 0x7777, 0x7777, 0x3000);
    c(GTE_R33) |= 0x55550000; /* the upper half is never read */
    set_ir(0x100, 0x200, 0x400);
    run(gte_op, gte_cmd(FN_OP, 1, 0, 0, 0, 1)); /* lm set: still lower limit -0x8000 */
    expect_mac(0x200, -0x100, 0);
    expect_ir(0x200, -0x100, 0);
    EXPECT_EQ(flag(), 0u);

    set_ir(0x100, 0x200, 0x400);
    run(gte_op, gte_cmd(FN_OP, 0));
    expect_mac(0x200000, -0x100000, 0);
    expect_ir(0x7FFF, -0x8000, 0);
    EXPECT_EQ(flag(), B(31) | B(24) | B(23));
}

TEST_F(GteMatrixTest, GpfAndGpl)
{
    d(GTE_RGBC) = rgb(1, 2, 3, 0x5A);
    d(GTE_RGB1) = 0x111, d(GTE_RGB2) = 0x222;
    d(GTE_IR0) = 0x800;
    set_ir(0x100, -0x100, 0x2000);
    run(gte_gpf, gte_cmd(FN_GPF, 1));
    expect_mac(0x80, -0x80, 0x1000);
    expect_ir(0x80, -0x80, 0x1000);
    EXPECT_EQ(d(GTE_RGB0), 0x111u);
    EXPECT_EQ(d(GTE_RGB1), 0x222u);
    EXPECT_EQ(d(GTE_RGB2), rgb(8, 0, 255, 0x5A));
    EXPECT_EQ(flag(), B(20) | B(19)); /* colour bits alone do not raise bit 31 */

    /* GPL adds the shifted product to the old MAC, which is not shifted. */
    d(GTE_IR0) = 0x800;
    set_ir(0x100, -0x100, 0x2000);
    set_mac(1000, 2000, 3000);
    run(gte_gpl, gte_cmd(FN_GPL, 1));
    expect_mac(1000 + 0x80, 2000 - 0x80, 3000 + 0x1000);

    set_ir(0x100, -0x100, 0x2000);
    set_mac(1000, 2000, (s32)0x7FFFFFFF);
    run(gte_gpl, gte_cmd(FN_GPL, 0));
    expect_mac(1000 + 0x80000, 2000 - 0x80000, (s32)(0x7FFFFFFFu + 0x1000000u));
    expect_ir(0x7FFF, -0x8000, -0x8000);
}

TEST_F(GteMatrixTest, DpcsInterpolatesTowardTheFarColor)
{
    struct { s32 ir0; s32 fc[3]; u32 rgbc; s32 mac[3]; u32 pushed; u32 flags; } cases[] = {
        {0, {0x100, 0x200, 0xFF0}, rgb(0x80, 0x40, 0x20, 0x77), {0x800, 0x400, 0x200}, rgb(0x80, 0x40, 0x20, 0x77), 0},
        {0x1000, {0x100, 0x200, 0xFF0}, rgb(0x80, 0x40, 0x20, 0x77), {0x100, 0x200, 0xFF0},
         rgb(0x10, 0x20, 0xFF, 0x77), 0},
        /* far colour beyond 16 bits: the difference is limited silently */
        {0x1000, {0x10000, 0x200, 0x300}, rgb(0, 0x40, 0x20, 0x77), {0x7FFF, 0x200, 0x300},
         rgb(0xFF, 0x20, 0x30, 0x77), B(21)},
        /* IR0 above 1.0 goes past the far colour */
        {0x2000, {0x100, 0x400, 0x200}, rgb(0x80, 0x40, 0x20, 0), {-0x600, 0x400, 0x200}, rgb(0, 0x40, 0x20), B(21)},
        /* far colour outside 0..4095 pushes a limited byte */
        {0x1000, {0x1000, -0x10, 0}, rgb(0x80, 0x40, 0x20), {0x1000, -0x10, 0}, rgb(255, 0, 0), B(21) | B(20)},
    };
    for (auto &t : cases) {
        SCOPED_TRACE(testing::Message() << "IR0 " << std::hex << t.ir0);
        d(GTE_IR0) = (u32)t.ir0;
        set3(GTE_RFC, true, t.fc[0], t.fc[1], t.fc[2]);
        d(GTE_RGBC) = t.rgbc;
        run(gte_dpcs);
        expect_mac(t.mac[0], t.mac[1], t.mac[2]);
        expect_ir(t.mac[0], t.mac[1], t.mac[2]);
        EXPECT_EQ(d(GTE_RGB2), t.pushed);
        EXPECT_EQ(flag(), t.flags);
    }
}

TEST_F(GteMatrixTest, DpctReplacesTheFifoAndKeepsTheLastPassFlags)
{
    d(GTE_RGBC) = rgb(0, 0, 0, 0x42);
    d(GTE_RGB0) = rgb(0xFF, 0, 0, 0x11);
    d(GTE_RGB1) = rgb(0x80, 0, 0, 0x22);
    d(GTE_RGB2) = rgb(0x00, 0, 0, 0x33);
    d(GTE_IR0) = 0x800;
    set3(GTE_RFC, true, 0x1F00, 0, 0);
    run(gte_dpct);
    /* red 0xFF0 + 0x788 and 0x800 + 0xB80 saturate in passes 1 and 2; pass 3 gives 0xF80 */
    EXPECT_EQ(d(GTE_RGB0), rgb(0xFF, 0, 0, 0x42));
    EXPECT_EQ(d(GTE_RGB1), rgb(0xFF, 0, 0, 0x42));
    EXPECT_EQ(d(GTE_RGB2), rgb(0xF8, 0, 0, 0x42));
    expect_mac(0xF80, 0, 0);
    EXPECT_EQ(flag(), 0u);

    d(GTE_IR0) = 0;
    d(GTE_RGB0) = rgb(1, 2, 3), d(GTE_RGB1) = rgb(4, 5, 6), d(GTE_RGB2) = rgb(7, 8, 9);
    run(gte_dpct);
    EXPECT_EQ(d(GTE_RGB0), rgb(1, 2, 3, 0x42));
    EXPECT_EQ(d(GTE_RGB1), rgb(4, 5, 6, 0x42));
    EXPECT_EQ(d(GTE_RGB2), rgb(7, 8, 9, 0x42));
}

TEST_F(GteMatrixTest, IntplAndDcpl)
{
    set_ir(0x100, -0x100, 0x7000);
    d(GTE_IR0) = 0x800;
    set3(GTE_RFC, true, 0x300, 0x100, -0x7000);
    run(gte_intpl);
    expect_mac(0x200, 0, 0x3000); /* blue's difference -0xE000 is limited to -0x8000 */
    expect_ir(0x200, 0, 0x3000);
    EXPECT_EQ(d(GTE_RGB2) & 0xFFFFFF, rgb(0x20, 0, 0xFF));
    EXPECT_EQ(flag(), B(19));

    d(GTE_RGBC) = rgb(0x80, 0x40, 0x20, 0x9);
    set_ir(0x1000, 0x800, -0x100);
    d(GTE_IR0) = 0;
    run(gte_dcpl);
    expect_mac(0x800, 0x200, -0x20);
    expect_ir(0x800, 0x200, -0x20);
    EXPECT_EQ(d(GTE_RGB2), rgb(0x80, 0x20, 0, 0x9));
    EXPECT_EQ(flag(), B(19));

    /* The far colour is compared with IR x byte unshifted. */
    set_ir(0x1000, 0, 0);
    d(GTE_IR0) = 0x1000;
    set3(GTE_RFC, true, 0x80100, 0, 0);
    run(gte_dcpl);
    EXPECT_EQ(ds(GTE_MAC1), 0x801);
}

} // namespace
