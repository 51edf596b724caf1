/* NCS, NCT, NCCS, NCCT, NCDS, NCDT, CC and CDP. */
#include "tests/gte/gte_fixture.h"

namespace {

// Fixture for the lighting operations, whose cases mostly start from red_light and read results
// through the data and control register helpers of GteTest.
class GteLightTest : public GteTest {
protected:
    /* Light matrix passing the normal's X to the first light, which colours all three channels; no
     * background: a vertex (x, 0, 0) is lit to m = (x, x, x). */
    void red_light()
    {
        // Only L11 is 1.0, so only the vertex X reaches the light vector; rows two and three of
        // the light matrix stay zero.
        set_light(0x1000, 0, 0, 0, 0, 0, 0, 0, 0);
        // LR1, LG1 and LB1 form the first light's column, each at 1.0, so one light drives red,
        // green and blue equally.
        set_light_color(0x1000, 0, 0, 0x1000, 0, 0, 0x1000, 0, 0);
    }
};

TEST_F(GteLightTest, NcdsWorkedExample)
{
    red_light();
    set_vertex(0, 0x1000, 0, 0);
    d(GTE_RGBC) = rgb(0x80, 0x40, 0x20, 0x30);
    // IR0 0x800 is half of 1.0: each channel moves halfway from the lit colour toward the far
    // colour, e.g. red 0x800 + (0x200 - 0x800) / 2 = 0x500.
    d(GTE_IR0) = 0x800;
    // Writes RFC, GFC and BFC in the control file; blue's far colour of 0 pulls blue from 0x200
    // down to 0x100.
    set3(GTE_RFC, true, 0x200, 0x100, 0);
    run(gte_ncds);
    expect_mac(0x500, 0x280, 0x100);
    expect_ir(0x500, 0x280, 0x100);
    // The pushed bytes are MAC >> 4, and the code byte 0x30 comes from RGBC unchanged.
    EXPECT_EQ(d(GTE_RGB2), rgb(0x50, 0x28, 0x10, 0x30));
    EXPECT_EQ(flag(), 0u);
}

TEST_F(GteLightTest, NcsBackfacingAndSaturatedBackground)
{
    red_light();
    // A negative X gives a negative light value, which is limited to 0 and raises bit 24, so only
    // the background RBK remains.
    set_vertex(0, -0x1000, 0, 0);
    set3(GTE_RBK, true, 0x100, 0x200, 0x300);
    d(GTE_RGBC) = rgb(0, 0, 0, 0xEE);
    run(gte_ncs);
    expect_mac(0x100, 0x200, 0x300);
    expect_ir(0x100, 0x200, 0x300);
    EXPECT_EQ(d(GTE_RGB2), rgb(0x10, 0x20, 0x30, 0xEE));
    EXPECT_EQ(flag(), B(31) | B(24));

    // With the light matrix zeroed only the background reaches the result, and RBK at the top of
    // the range saturates every stage.
    set_light(0, 0, 0, 0, 0, 0, 0, 0, 0);
    set3(GTE_RBK, true, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF);
    run(gte_ncs);
    expect_mac(0x7FFF000, 0x7FFF000, 0x7FFF000);
    expect_ir(0x7FFF, 0x7FFF, 0x7FFF);
    EXPECT_EQ(d(GTE_RGB2), rgb(255, 255, 255, 0xEE));
    // 0x81F80000 is bit 31 with bits 24 to 19: the three IR limits and the three colour-byte
    // limits.
    EXPECT_EQ(flag(), 0x81F80000u);
}

TEST_F(GteLightTest, NctLightsThreeVerticesAndKeepsEveryFlag)
{
    red_light();
    // Vertex 0 clamps to black and sets bit 24; vertices 1 and 2 are clean, yet the final FLAG
    // still holds that bit.
    set_vertex(0, -0x10, 0, 0);
    set_vertex(1, 0x100, 0, 0);
    set_vertex(2, 0x200, 0, 0);
    d(GTE_RGBC) = rgb(0, 0, 0, 0x7);
    run(gte_nct);
    EXPECT_EQ(d(GTE_RGB0), rgb(0, 0, 0, 0x7));
    EXPECT_EQ(d(GTE_RGB1), rgb(0x10, 0x10, 0x10, 0x7));
    EXPECT_EQ(d(GTE_RGB2), rgb(0x20, 0x20, 0x20, 0x7));
    // MAC and IR hold only the last vertex, 0x200.
    expect_mac(0x200, 0x200, 0x200);
    expect_ir(0x200, 0x200, 0x200);
    EXPECT_EQ(flag(), B(31) | B(24));
}

TEST_F(GteLightTest, NccsMultipliesByTheColourIn64Bits)
{
    // Zero light with RBK at 1.0: the result is RBK times the RGBC bytes, so a black RGBC pushes
    // black.
    set_light(0, 0, 0, 0, 0, 0, 0, 0, 0);
    set3(GTE_RBK, true, 0x1000, 0x1000, 0x1000);
    d(GTE_RGBC) = rgb(0, 0, 0, 0x5);
    run(gte_nccs);
    EXPECT_EQ(d(GTE_RGB2), rgb(0, 0, 0, 0x5));
    EXPECT_EQ(flag(), 0u);

    d(GTE_RGBC) = rgb(0x80, 0x40, 0x20);
    run(gte_nccs);
    // 0x80 times 0x1000 >> 8 gives 0x800, which pushes back the byte 0x80.
    expect_mac(0x800, 0x400, 0x200);
    EXPECT_EQ(d(GTE_RGB2), rgb(0x80, 0x40, 0x20));

    set3(GTE_RBK, true, 0x7FFF000, 0, 0);
    d(GTE_RGBC) = rgb(255, 0, 0);
    run(gte_nccs);
    EXPECT_EQ(ds(GTE_MAC1), 0x7F7F010); /* 255 * 0x7FFF000 >> 8, beyond 32 bits before the shift */
    EXPECT_EQ(ds(GTE_IR1), 0x7FFF);
    // Bit 21 is the red byte limit, since 0x7F7F010 >> 4 is above 255.
    EXPECT_EQ(flag(), B(31) | B(24) | B(21));
}

TEST_F(GteLightTest, NcctPushesThreeColours)
{
    red_light();
    set_vertex(0, 0x1000, 0, 0);
    set_vertex(1, 0x800, 0, 0);
    set_vertex(2, 0x400, 0, 0);
    d(GTE_RGBC) = rgb(0x80, 0x80, 0x80, 0x1);
    // Each of the three pushes moves the FIFO along, so vertex 0's colour ends in RGB0 and vertex
    // 2's in RGB2.
    run(gte_ncct);
    EXPECT_EQ(d(GTE_RGB0), rgb(0x80, 0x80, 0x80, 0x1));
    EXPECT_EQ(d(GTE_RGB1), rgb(0x40, 0x40, 0x40, 0x1));
    EXPECT_EQ(d(GTE_RGB2), rgb(0x20, 0x20, 0x20, 0x1));
    EXPECT_EQ(flag(), 0u);
}

TEST_F(GteLightTest, DepthCueStepScales)
{
    struct { s32 bk; u32 red; s32 ir0; s32 fc; s32 mac1; u32 flags; } cases[] = {
        {0x1000, 0x80, 0, 0x7FF, 0x800, 0},                        /* IR0 0: p >> 8 */
        {0x1000, 0x80, 0x1000, 0x123, 0x123, 0},                   /* IR0 1.0: the far colour */
        {0x1000000, 255, 0, 0, -0x10000, B(31) | B(24) | B(21)},  /* p wraps to -0x1000000 */
        {0, 0x80, 0x1000, 0x800000, -0x80000, B(31) | B(24) | B(21)}, /* FC << 8 wraps to -2^31; o limited */
        {0, 0x80, 0x1000, 0x7FFFF, 0x7FFF0, B(31) | B(24) | B(21)},    /* o limited to 0x7FFF000 */
    };
    for (auto &t : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << t.bk << " " << t.fc);
        // A zero light matrix leaves RBK as the only input to the colour step.
        set_light(0, 0, 0, 0, 0, 0, 0, 0, 0);
        set3(GTE_RBK, true, t.bk, 0, 0);
        set3(GTE_RFC, true, t.fc, 0, 0);
        d(GTE_RGBC) = rgb(t.red, 0, 0);
        d(GTE_IR0) = (u32)t.ir0;
        run(gte_ncds);
        EXPECT_EQ(ds(GTE_MAC1), t.mac1);
        EXPECT_EQ(flag(), t.flags);
    }
}

TEST_F(GteLightTest, NcdtUsesEachVertex)
{
    red_light();
    set_vertex(0, 0x1000, 0, 0);
    set_vertex(1, 0x2000, 0, 0);
    set_vertex(2, 0x3000, 0, 0);
    d(GTE_RGBC) = rgb(0x10, 0, 0);
    // IR0 0 turns off depth cueing: 0x10 red times X of 0x3000 gives MAC1 0x300 from the last
    // vertex.
    d(GTE_IR0) = 0;
    run(gte_ncdt);
    EXPECT_EQ(d(GTE_RGB0), rgb(0x10, 0, 0));
    EXPECT_EQ(d(GTE_RGB1), rgb(0x20, 0, 0));
    EXPECT_EQ(d(GTE_RGB2), rgb(0x30, 0, 0));
    EXPECT_EQ(ds(GTE_MAC1), 0x300);
}

TEST_F(GteLightTest, CcColoursTheIrVector)
{
    // A light colour matrix of 1.0 on the diagonal passes IR straight through, so with IR zero the
    // product is RBK times the colour bytes: 0x1000 * 0x80 >> 8 = 0x800.
    set_light_color(0x1000, 0, 0, 0, 0x1000, 0, 0, 0, 0x1000);
    set_ir(0, 0, 0);
    set3(GTE_RBK, true, 0x1000, 0x2000, 0x3000);
    d(GTE_RGBC) = rgb(0x80, 0x40, 0x20, 0x3C);
    run(gte_cc);
    expect_mac(0x800, 0x800, 0x600);
    EXPECT_EQ(d(GTE_RGB2), rgb(0x80, 0x80, 0x60, 0x3C));
    EXPECT_EQ(flag(), 0u);

    // With RBK cleared, IR1 at 1.0 alone gives 0x1000 * 0x80 >> 8 = 0x800 in MAC1.
    set_ir(0x1000, 0, 0);
    set3(GTE_RBK, true, 0, 0, 0);
    run(gte_cc);
    expect_mac(0x800, 0, 0);

    set_ir(0, 0, 0);
    set3(GTE_RBK, true, 0x1000000, 0, 0); /* 0x1000000 * 0x80 wraps in 32 bits */
    run(gte_cc);
    EXPECT_EQ(ds(GTE_MAC1), -0x800000);
    EXPECT_EQ(flag(), B(31) | B(24) | B(21));
}

TEST_F(GteLightTest, CdpInUnscaledDoublePrecision)
{
    /* In range: a = 0x10, d = 0x100, f = 0x200, MAC = 0x100 + 3 * 0x200. */
    set_light_color(1, 0, 0, 0, 0, 0, 0, 0, 0);
    set_ir(0x10, 0, 0);
    set3(GTE_RBK, true, 0, 0, 0);
    set3(GTE_RFC, true, 0x300, 0, 0);
    d(GTE_RGBC) = rgb(0x10, 0, 0, 0x61);
    // With the light colour 1 in LR1, IR1 0x10 yields d = 0x100 and f = 0x200, and IR0 3
    // multiplies (f - d) unscaled.
    d(GTE_IR0) = 3;
    run(gte_cdp);
    expect_mac(0x700, 0, 0);
    EXPECT_EQ(d(GTE_RGB2), rgb(0x70, 0, 0, 0x61));
    EXPECT_EQ(flag(), 0u);

    /* The accumulator conversion saturates at the edge of the 32-bit range. */
    set_light_color(0, 0, 0, 0, 0, 0, 0, 0, 0);
    set3(GTE_RFC, true, 32767, 0, -32768);
    d(GTE_RGBC) = 0;
    d(GTE_IR0) = 65538;
    run(gte_cdp);
    EXPECT_EQ(ds(GTE_MAC1), 2147483646);           /* 32767 * 65538 */
    EXPECT_EQ(ds(GTE_MAC3), (s32)0x80000000u);     /* -32768 * 65538 is below the range */
    // 32767 * 65539 = 2147516413 exceeds 0x7FFFFFFF, so MAC1 is held at the top.
    d(GTE_IR0) = 65539;
    run(gte_cdp);
    EXPECT_EQ(ds(GTE_MAC1), 0x7FFFFFFF);
}

TEST_F(GteLightTest, CdpSaturatesWithUsualFixedPointValues)
{
    // Whatever IR0 is, from 0 to 0xFFFF, saturation before the interpolation gives the same result
    // and flags.
    for (s32 ir0 : {0, 0x1000, 0xFFFF}) {
        SCOPED_TRACE(ir0);
        set_light_color(0x1000, 0x1000, 0x1000, 0x1000, 0x1000, 0x1000, 0x1000, 0x1000, 0x1000);
        set_ir(0x1000, 0x1000, 0x1000);
        set3(GTE_RBK, true, 0, 0, 0);
        set3(GTE_RFC, true, 0, 0, 0);
        d(GTE_RGBC) = rgb(128, 128, 128, 0x2);
        d(GTE_IR0) = (u32)ir0;
        run(gte_cdp);
        expect_mac(0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF);
        expect_ir(0x7FFF, 0x7FFF, 0x7FFF);
        EXPECT_EQ(d(GTE_RGB2), rgb(255, 255, 255, 0x2));
        EXPECT_EQ(flag(), 0x81F80000u);
    }
}

} // namespace
