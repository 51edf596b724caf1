/* RTPS, RTPT, NCLIP, AVSZ3, AVSZ4: worked examples, the divide, depth cue and screen limits. */
#include "tests/gte/gte_fixture.h"

namespace {

class GtePerspTest : public GteTest {
protected:
    /* Identity rotation (1.0 = 0x1000), so MAC1-MAC3 = translation + vertex. */
    void identity() { set_rotation(0x1000, 0, 0, 0, 0x1000, 0, 0, 0, 0x1000); }
};

TEST_F(GtePerspTest, RtpsWorkedExample)
{
    identity();
    set3(GTE_TRX, true, 0, 0, 0x400);
    set_vertex(0, 100, -50, 0);
    c(GTE_H) = 0x200;
    c(GTE_OFX) = 160 * 65536;
    c(GTE_OFY) = 120 * 65536;
    c(GTE_DQA) = (u16)-0x100;
    c(GTE_DQB) = 0x1000000;
    d(GTE_SZ1) = 0x10, d(GTE_SZ2) = 0x20, d(GTE_SZ3) = 0x30;
    d(GTE_SXY0) = 0xA, d(GTE_SXY1) = 0xB, d(GTE_SXY2) = 0xC;

    run(gte_rtps);

    expect_mac(100, -50, 0x400);
    expect_ir(100, -50, 0x400);
    EXPECT_EQ(d(GTE_SZ0), 0x10u);
    EXPECT_EQ(d(GTE_SZ1), 0x20u);
    EXPECT_EQ(d(GTE_SZ2), 0x30u);
    EXPECT_EQ(d(GTE_SZ3), 0x400u);
    EXPECT_EQ(d(GTE_SXY0), 0xBu);
    EXPECT_EQ(d(GTE_SXY1), 0xCu);
    EXPECT_EQ(d(GTE_SXY2), pack(210, 95));
    EXPECT_EQ(d(GTE_SXYP), pack(210, 95));
    EXPECT_EQ(d(GTE_MAC0), 0x800000u);
    EXPECT_EQ(d(GTE_IR0), 0x800u);
    EXPECT_EQ(flag(), 0u);
}

/* The quotient, seen through MAC0 with DQA = 1 and DQB = 0; the depth comes from TRZ with a zero vertex. */
TEST_F(GtePerspTest, DivideTable)
{
    struct { u32 h; s32 trz; u32 q; u32 flags; } cases[] = {
        {0x200, 0x400, 0x8000, 0},
        {0x200, 0x100, 0x20000, 0},                                 /* the limit reached exactly */
        {0x201, 0x100, 0x20000, B(31) | B(17)},                     /* just above it */
        {2, 3, 43690, 0},                                           /* 43690.67 truncated, not rounded */
        {1, 3, 21845, 0},
        {0xFFFF, 0xFFFF, 0x10000, B(22)},                           /* IR3 saturates: bit 22 alone raises no 31 */
        {0xFFFF0200u, 0x400, 0x8000, 0},                            /* H is read as its low 16 bits */
        {0x1000, 3, 0x20000, B(31) | B(17)},
        {0x200, 0, 0x20000, B(31) | B(17)},                         /* zero depth */
        {0x200, -5, 0x20000, B(31) | B(18) | B(17)},                /* negative depth: SZ3 = 0 */
        {0xFFFF, 0x10000, 0x10000, B(31) | B(22) | B(18)},          /* SZ3 limited to 0xFFFF */
    };
    for (auto &t : cases) {
        SCOPED_TRACE(testing::Message() << "H " << std::hex << t.h << " z " << t.trz);
        identity();
        set3(GTE_TRX, true, 0, 0, t.trz);
        set_vertex(0, 0, 0, 0);
        c(GTE_H) = t.h;
        c(GTE_DQA) = 1;
        c(GTE_DQB) = 0;
        run(gte_rtps);
        EXPECT_EQ(d(GTE_MAC0), t.q);
        EXPECT_EQ(flag(), t.flags);
    }
}

/* IR0 = (DQB + DQA * q) >> 12 limited to 0..0xFFFF, MAC0 the low 32 bits; q = 0x8000 throughout. */
TEST_F(GtePerspTest, DepthCueBoundaries)
{
    struct { u32 dqa; s32 dqb; u32 mac0; u32 ir0; u32 flags; } cases[] = {
        {(u16)-0x100, 0x1000000, 0x800000, 0x800, 0},
        {0x100, 0x7FFFFFFF, 0x807FFFFFu, 0xFFFF, B(12)},       /* MAC0 wraps; bit 12 does not raise 31 */
        {0, 0x2000000, 0x2000000, 0x2000, 0},                  /* above 0x1000 is no saturation */
        {0, 0xFFFF000, 0xFFFF000, 0xFFFF, 0},
        {0, 0x10000000, 0x10000000, 0xFFFF, B(12)},
        {0, 0xFFF, 0xFFF, 0, 0},
        {0, -1, 0xFFFFFFFFu, 0, B(12)},
        {0x55550002u, 0, 0x10000, 0x10, 0},                    /* DQA is read as its low 16 bits */
    };
    for (auto &t : cases) {
        SCOPED_TRACE(testing::Message() << "DQA " << std::hex << t.dqa << " DQB " << t.dqb);
        identity();
        set3(GTE_TRX, true, 0, 0, 0x400);
        set_vertex(0, 0, 0, 0);
        c(GTE_H) = 0x200;
        c(GTE_DQA) = t.dqa;
        c(GTE_DQB) = (u32)t.dqb;
        run(gte_rtps);
        EXPECT_EQ(d(GTE_MAC0), t.mac0);
        EXPECT_EQ(d(GTE_IR0), t.ir0);
        EXPECT_EQ(flag(), t.flags);
    }
}

/* With q = 0x10000 and no offset the screen point is the transformed X, Y. */
TEST_F(GtePerspTest, ScreenCoordinateLimits)
{
    struct { s32 x, y; s32 sx, sy; u32 flags; } cases[] = {
        {0x3FF, -0x400, 0x3FF, -0x400, 0},
        {0x400, 0, 0x3FF, 0, B(31) | B(14)},
        {-0x401, 0x400, -0x400, 0x3FF, B(31) | B(14) | B(13)},
        {0, -0x401, 0, -0x400, B(31) | B(13)},
    };
    for (auto &t : cases) {
        SCOPED_TRACE(testing::Message() << t.x << "," << t.y);
        identity();
        set3(GTE_TRX, true, t.x, t.y, 0x100);
        set_vertex(0, 0, 0, 0);
        c(GTE_H) = 0x100;
        run(gte_rtps);
        EXPECT_EQ(d(GTE_SXY2), pack(t.sx, t.sy));
        EXPECT_EQ(flag(), t.flags);
    }
}

TEST_F(GtePerspTest, ProductSumsWrapIn32Bits)
{
    set_rotation(-0x8000, -0x8000, -0x8000, 0, 0x1000, 0, 0, 0, 0x1000);
    set_vertex(0, -0x8000, -0x8000, -0x8000);
    set3(GTE_TRX, true, 0x12345, 0, 0x100);
    c(GTE_H) = 0x100;
    run(gte_rtps);
    /* 3 * 2^30 wraps to -2^30; >> 12 gives -0x40000; no MAC bit, only IR saturations. */
    EXPECT_EQ(ds(GTE_MAC1), 0x12345 - 0x40000);
    EXPECT_EQ(ds(GTE_IR1), -0x8000);
    EXPECT_EQ(flag() & (B(29) | B(26) | B(24)), B(24));
}

TEST_F(GtePerspTest, RtptProjectsThreeVerticesInPlace)
{
    identity();
    set3(GTE_TRX, true, 0, 0, 0x100);
    set_vertex(0, 0x1000, -0x1000, 0x7F80); /* depth 0x8080: IR3 would saturate, but RTPT leaves IR3 */
    set_vertex(1, 0x20, 0x30, 0x100);       /* depth 0x200: q = 0x10000 */
    set_vertex(2, 0x64, -0x64, 0x300);      /* depth 0x400: q = 0x8000 */
    c(GTE_H) = 0x200;
    c(GTE_DQA) = 1;
    d(GTE_SZ3) = 0x777;
    d(GTE_SXY0) = 1, d(GTE_SXY1) = 2, d(GTE_SXY2) = 3;

    run(gte_rtpt);

    /* Vertex 0: q = floor(0x2000000 / 0x8080) = 1020; X = 4096 * 1020 >> 16 = 63.75 -> 63, Y -> -64. */
    EXPECT_EQ(d(GTE_SXY0), pack(63, -64));
    EXPECT_EQ(d(GTE_SXY1), pack(0x20, 0x30));
    EXPECT_EQ(d(GTE_SXY2), pack(0x32, -0x32));
    EXPECT_EQ(d(GTE_SXYP), pack(0x32, -0x32));
    EXPECT_EQ(d(GTE_SZ0), 0x777u);
    EXPECT_EQ(d(GTE_SZ1), 0x8080u);
    EXPECT_EQ(d(GTE_SZ2), 0x200u);
    EXPECT_EQ(d(GTE_SZ3), 0x400u);
    expect_mac(0x64, -0x64, 0x400);
    expect_ir(0x64, -0x64, 0x400);
    EXPECT_EQ(d(GTE_MAC0), 0x8000u); /* vertex 2's quotient */
    EXPECT_EQ(d(GTE_IR0), 8u);
    EXPECT_EQ(flag(), 0u);
}

TEST_F(GtePerspTest, RtptCollectsFlagsOfEveryVertex)
{
    set_rotation(0x2000, 0, 0, 0, 0x1000, 0, 0, 0, 0x1000);
    set3(GTE_TRX, true, 0, 0, 0x100);
    set_vertex(0, 0x7000, 0, 0);     /* MAC1 = 0xE000: IR1 saturates */
    set_vertex(1, 0, 0, -0x200);     /* depth below zero: SZ2 = 0, bits 18 and 17 */
    set_vertex(2, 0x10, 0, 0x100);
    c(GTE_H) = 0x100;
    run(gte_rtpt);
    expect_ir(0x20, 0, 0x200);
    EXPECT_EQ(d(GTE_SZ2), 0u);
    EXPECT_EQ(flag(), B(31) | B(24) | B(18) | B(17) | B(14));
}

TEST_F(GtePerspTest, NclipSignAndWrap)
{
    d(GTE_SXY0) = pack(0, 0), d(GTE_SXY1) = pack(10, 0), d(GTE_SXY2) = pack(0, 10);
    run(gte_nclip);
    EXPECT_EQ(ds(GTE_MAC0), 100);
    EXPECT_EQ(flag(), 0u);

    d(GTE_SXY1) = pack(0, 10), d(GTE_SXY2) = pack(10, 0);
    run(gte_nclip);
    EXPECT_EQ(ds(GTE_MAC0), -100);

    /* 0x7FFF * 0xFFFF + 0x8000 * 0xFFFF overflows 32 bits: wraps, no bit. */
    d(GTE_SXY0) = pack(0x7FFF, -0x8000), d(GTE_SXY1) = pack(0x7FFF, 0x7FFF), d(GTE_SXY2) = pack(-0x8000, 0x7FFF);
    run(gte_nclip);
    EXPECT_EQ(d(GTE_MAC0), 0xFFFE0001u);
    EXPECT_EQ(flag(), 0u);
}

TEST_F(GtePerspTest, AverageZ)
{
    struct { void (*op)(void); u32 weight; u32 sz; u32 mac0; u32 otz; u32 flags; } cases[] = {
        {gte_avsz3, 0x556, 0xFFFF, 0x1001E, 0xFFFF, B(31) | B(18)},
        {gte_avsz3, (u16)-0x556, 0xFFFF, (u32)-65567, 0, B(31) | B(18)},
        {gte_avsz4, 0x400, 0x1000, 0x1000, 0x1000, 0},
        {gte_avsz4, 0x7FFF, 0xFFFF, (u32)-0x60, 0, B(31) | B(18)}, /* 32-bit product wraps negative */
        {gte_avsz3, 0xABCD1000u, 0x1000, 0x3000, 0x3000, 0},       /* weight read as its low half */
    };
    for (auto &t : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << t.weight << " " << t.sz);
        for (u32 k = 0; k < 4; k++)
            d(GTE_SZ0 + k) = t.sz;
        c(GTE_ZSF3) = c(GTE_ZSF4) = t.weight;
        d(GTE_OTZ) = 0xABCD0000u;
        run(t.op);
        EXPECT_EQ(d(GTE_MAC0), t.mac0);
        EXPECT_EQ(d(GTE_OTZ), 0xABCD0000u | t.otz);
        EXPECT_EQ(flag(), t.flags);
    }
}

} // namespace
