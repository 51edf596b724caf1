/* Primitives, blending, tests, textures and dithering of the software GS, driven through the kit. */
#include <vector>

#include "tests/gs/gs_fixture.h"

namespace {

const u32 RED = 0x800000FF, WHITE = 0x80FFFFFF;

/* Pixels of a rectangle of the active buffer that are not black. */
int lit_count(const GsScreen &s, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++) n += s.rgb(x, y) != 0;
    return n;
}

} // namespace

using GsDraw = GsScreen;

TEST_F(GsDraw, SpritesCoverTheirInclusiveCornersAndHalfOpenGsRange)
{
    kit_prim_sprite(g, 10, 20, 19, 24, 0, RED); /* kit: second corner inclusive */
    kit_prim_sprite(g, 40.5f, 40, 43.5f, 41, 0, WHITE); /* GS range [41.0+..44.5): centres 41..44 */
    run();
    EXPECT_EQ(lit_count(*this, 0, 0, 60, 60), 10 * 5 + 4 * 2);
    EXPECT_EQ(rgb(10, 20), 0xFFu);
    EXPECT_EQ(rgb(19, 24), 0xFFu);
    EXPECT_EQ(rgb(9, 20), 0u);
    EXPECT_EQ(rgb(20, 24), 0u);
    EXPECT_EQ(rgb(10, 25), 0u);
    EXPECT_EQ(rgb(40, 40), 0u);
    EXPECT_EQ(rgb(41, 40), 0xFFFFFFu);
    EXPECT_EQ(rgb(44, 41), 0xFFFFFFu);
    EXPECT_EQ(rgb(45, 40), 0u);
}

TEST_F(GsDraw, TrianglesSharingAnEdgeCoverEachPixelOnce)
{
    /* Additive blending makes a pixel covered twice visibly brighter. */
    g->prim_alpha_enable = 1;
    kit_set_alpha(g, 0x8000000029ull, 0); /* Cd + Cs */
    u32 c = 0x80404040;
    /* A square split along its diagonal, and a fan of four triangles around a centre with fractional edges. */
    kit_prim_triangle(g, 0, 0, 16, 0, 0, 16, 0, c);
    kit_prim_triangle(g, 16, 0, 16, 16, 0, 16, 0, c);
    float cx = 50.3f, cy = 50.7f;
    float pts[5][2] = {{40.2f, 40.6f}, {60.9f, 41.1f}, {61.4f, 60.3f}, {39.7f, 59.8f}, {40.2f, 40.6f}};
    for (int i = 0; i < 4; i++) kit_prim_triangle(g, cx, cy, pts[i][0], pts[i][1], pts[i + 1][0], pts[i + 1][1], 0, c);
    run();
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) ASSERT_EQ(rgb(x, y), 0x404040u) << x << "," << y;
    EXPECT_EQ(lit_count(*this, 0, 0, 30, 30), 256); /* centres 0..15: right and bottom edges excluded */
    for (int y = 35; y < 66; y++)
        for (int x = 35; x < 66; x++) ASSERT_NE(rgb(x, y), 0x808080u) << x << "," << y;
}

TEST_F(GsDraw, TopLeftRuleOnEdgesThroughPixelCentres)
{
    kit_prim_triangle(g, 100, 100, 110, 100, 100, 110, 0, WHITE);
    run();
    EXPECT_NE(rgb(100, 100), 0u);  /* top-left corner: on a top and a left edge */
    EXPECT_NE(rgb(109, 100), 0u);  /* top edge */
    EXPECT_EQ(rgb(110, 100), 0u);  /* right end of the top edge lies on the hypotenuse */
    EXPECT_NE(rgb(100, 109), 0u);  /* left edge */
    EXPECT_EQ(rgb(100, 110), 0u);
    EXPECT_EQ(rgb(105, 105), 0u);  /* on the hypotenuse (a bottom-right edge) */
    EXPECT_NE(rgb(104, 105), 0u);
    EXPECT_EQ(lit_count(*this, 95, 95, 115, 115), 10 + 9 + 8 + 7 + 6 + 5 + 4 + 3 + 2 + 1);
}

TEST_F(GsDraw, GouraudTrianglesAndQuadsInterpolateAtPixelCentres)
{
    kit_prim_triangle_gouraud(g, 0, 0, 64, 0, 0, 64, 0, 0x80000000, 0x80000080, 0x80008000);
    kit_prim_quad_gouraud(g, 100, 0, 200, 0, 100, 10, 200, 10, 0, 0x80000000, 0x80C80000, 0x80000000,
                          0x80C80000);
    run();
    EXPECT_EQ(px(0, 0), 0x80000000u);
    EXPECT_EQ(rgb(32, 0), 0x000040u);
    EXPECT_EQ(rgb(0, 32), 0x004000u);
    EXPECT_EQ(rgb(16, 16), 0x002020u);
    EXPECT_EQ(rgb(100, 5), 0u);
    EXPECT_EQ(rgb(150, 5), 0x640000u); /* blue 0xC8 * 50 / 100 */
    EXPECT_EQ(rgb(199, 9), 0xC60000u);
}

TEST_F(GsDraw, FlatPrimitivesTakeTheGivenColourAndAlpha)
{
    kit_prim_quad(g, 0, 0, 8, 0, 0, 8, 8, 8, 0, 0x12345678);
    run();
    EXPECT_EQ(px(0, 0), 0x12345678u);
    EXPECT_EQ(px(7, 7), 0x12345678u);
    EXPECT_EQ(px(8, 7), 0u);
}

TEST_F(GsDraw, LinesStepTheMajorAxisWithoutTheirLastPixel)
{
    kit_prim_line(g, 2, 5, 10, 5, 0, WHITE);
    kit_prim_line(g, 20, 20, 20, 14, 0, WHITE);   /* upwards */
    kit_prim_line(g, 30, 30, 36, 33, 0, WHITE);   /* shallow diagonal */
    kit_prim_line_gouraud(g, 50, 50, 54, 50, 0, 0x80000000, 0x80000080);
    kit_prim_line(g, 60, 60, 60, 60, 0, WHITE);   /* zero length: nothing */
    run();
    EXPECT_EQ(lit_count(*this, 0, 5, 15, 5), 8);
    EXPECT_EQ(rgb(2, 5), 0xFFFFFFu);
    EXPECT_EQ(rgb(10, 5), 0u);
    EXPECT_EQ(lit_count(*this, 20, 10, 20, 25), 6);
    EXPECT_EQ(rgb(20, 20), 0xFFFFFFu);
    EXPECT_EQ(rgb(20, 14), 0u);
    /* y = 30 + (x - 30) / 2, rounded half down: 30 30 31 31 32 32 */
    int expect_y[6] = {30, 30, 31, 31, 32, 32};
    for (int i = 0; i < 6; i++) EXPECT_EQ(rgb(30 + i, expect_y[i]), 0xFFFFFFu) << i;
    EXPECT_EQ(lit_count(*this, 29, 28, 37, 35), 6);
    EXPECT_EQ(rgb(50, 50), 0u);
    EXPECT_EQ(rgb(52, 50), 0x000040u);
    EXPECT_EQ(lit_count(*this, 58, 58, 62, 62), 0);
}

TEST_F(GsDraw, ScissorClipsAndFarCoordinatesDoNotWrap)
{
    kit_set_scissor(g, kit_scissor(10, 19, 10, 19));
    kit_prim_sprite(g, 0, 0, 100, 100, 0, WHITE);
    kit_set_scissor(g, kit_scissor(0, 639, 0, 511));
    kit_prim_triangle(g, 600, 500, 3000, 500, 600, 3000, 0, RED); /* runs past the GS range */
    run();
    EXPECT_EQ(lit_count(*this, 0, 0, 100, 100), 100);
    EXPECT_NE(rgb(10, 10), 0u);
    EXPECT_EQ(rgb(9, 10), 0u);
    EXPECT_EQ(rgb(20, 19), 0u);
    EXPECT_EQ(rgb(639, 511), 0xFFu);
    EXPECT_EQ(rgb(0, 200), 0u); /* nothing wrapped around to the left */
}

/* ---- Blending and the alpha test ------------------------------------------------------------------------ */

TEST_F(GsDraw, BlendModesOfTheGuestSemiTransparency)
{
    struct Case {
        u64 alpha;
        u8 pabe;
        u32 src;   /* colour with alpha */
        u32 expect;
    } cases[] = {
        {0x0A, 0, 0x80204060, 0x204060},                  /* source colour */
        {0x4000000021ull, 1, 0x80204060, 0x505060},       /* (Cd + Cs) / 2 */
        {0x8000000029ull, 1, 0x80204060, 0xA0A0C0},       /* Cs + Cd */
        {0x8000000029ull, 1, 0x80A0A0A0, 0xFFFFFF},       /* clamped */
        {0x8000000062ull, 1, 0x80204060, 0x602000},       /* Cd - Cs */
        {0x2000000068ull, 1, 0x80204060, 0x887078},       /* Cd + Cs / 4 */
        {0x8000000029ull, 1, 0x00204060, 0x204060},       /* PABE: alpha bit 7 clear, not blended */
        {0x44, 0, 0x40204060, 0x505060},                  /* Cs * As + Cd * (1 - As), As = 0.5 */
        {0x8000000062ull, 1, 0x80A0A0A0, 0x000000},       /* Cd - Cs, clamped at 0 */
    };
    u32 dest = 0x80806060; /* R 0x60, G 0x60, B 0x80; the source is R 0x60, G 0x40, B 0x20 */
    for (const Case &c : cases) {
        g->prim_alpha_enable = 0;
        kit_set_alpha(g, 0x0A, 0);
        kit_prim_sprite(g, 0, 0, 3, 3, 0, dest);
        g->prim_alpha_enable = 1;
        kit_set_alpha(g, c.alpha, c.pabe);
        kit_prim_sprite(g, 0, 0, 3, 3, 0, c.src);
        run();
        EXPECT_EQ(rgb(1, 1), c.expect) << std::hex << c.alpha << " " << c.src;
    }
}

TEST_F(GsDraw, ColourWrapsWhenClampingIsOff)
{
    g->prim_alpha_enable = 1;
    kit_set_reg(g, GS_REG_COLCLAMP, 0);
    kit_set_alpha(g, 0x8000000029ull, 0);
    kit_prim_sprite(g, 0, 0, 0, 0, 0, 0x80A0A0A0);
    kit_prim_sprite(g, 0, 0, 0, 0, 0, 0x80A0A0A0);
    run();
    EXPECT_EQ(rgb(0, 0), 0x404040u);
}

TEST_F(GsDraw, AlphaTestMethodsAndFailActions)
{
    struct Case {
        u8 atst, aref, afail;
        u8 alpha;
        bool written;
    } cases[] = {
        {7, 0, 0, 0x00, false}, {7, 0, 0, 0x40, true},      /* NOTEQUAL 0 */
        {2, 0xBF, 0, 0xFF, false}, {2, 0xBF, 0, 0x80, true}, /* LESS 0xBF */
        {0, 0, 0, 0x80, false}, {1, 0, 0, 0x00, true},      /* NEVER, ALWAYS */
        {3, 0x80, 0, 0x80, true}, {4, 0x80, 0, 0x81, false}, {5, 0x80, 0, 0x7F, false}, {6, 0x80, 0, 0x81, true},
        {0, 0, 1, 0x80, true},                              /* fail, frame written anyway */
    };
    int i = 0;
    for (const Case &c : cases) {
        g->test.atst = c.atst;
        g->test.aref = c.aref;
        g->test.afail = c.afail;
        kit_set_test(g, KIT_TEST_ATEST_ON);
        kit_prim_sprite(g, (float)i, 0, (float)i, 0, 0, (u32)c.alpha << 24 | 0xFF);
        i++;
    }
    run();
    for (int k = 0; k < i; k++) EXPECT_EQ(rgb(k, 0) != 0, cases[k].written) << k;
    /* AFAIL 3: colour written, alpha kept */
    kit_prim_sprite(g, 50, 0, 50, 0, 0, 0x20000000);
    g->test.atst = 0;
    g->test.afail = 3;
    kit_set_test(g, KIT_TEST_ATEST_ON);
    kit_prim_sprite(g, 50, 0, 50, 0, 0, 0x80000011);
    run();
    EXPECT_EQ(px(50, 0), 0x20000011u);
}

/* ---- CT16 frames, TEXA and dithering -------------------------------------------------------------------- */

TEST_F(GsDraw, Ct16FrameDithersWithTheCustomaryMatrix)
{
    open(GS_PSM_CT16, 1);
    kit_set_dither(g, 1);
    kit_prim_sprite(g, 0, 0, 3, 3, 0, 0x80676767); /* 103 */
    kit_set_dither(g, 0);
    kit_prim_sprite(g, 8, 0, 11, 3, 0, 0x80676767);
    run();
    static const int dm[4][4] = {{-4, 2, -3, 3}, {0, -2, 1, -1}, {-3, 3, -4, 2}, {1, -1, 0, -2}};
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) {
            u32 v = (u32)(103 + dm[y][x]) >> 3;
            EXPECT_EQ(raw(x, y), v | v << 5 | v << 10 | 0x8000) << x << "," << y;
            EXPECT_EQ(raw(8 + x, y), 12u | 12u << 5 | 12u << 10 | 0x8000);
        }
}

TEST_F(GsDraw, Ct16TexelAlphaComesFromTexaAndFeedsTheTest)
{
    /* The guest's 15-bit texture rules: black texel 0 fails, mask bit 0x80, others 0x40. */
    u16 img[4] = {0x0000, 0x8000, 0x001F, 0x801F};
    KitTexture t;
    place(&t, img, 4, 1, GS_PSM_CT16);
    kit_set_texa(g, 0x40, 1, 0x80);
    g->test.atst = 7;
    g->test.aref = 0;
    g->test.afail = 0;
    kit_set_test(g, KIT_TEST_ATEST_ON);
    g->prim_alpha_enable = 1; /* TCC: texel alpha used */
    kit_set_alpha(g, 0x0A, 0);
    kit_prim_sprite(g, 0, 0, 0, 0, 0, 0x7F000000); /* a marker under pixel 0 */
    kit_prim_sprite_texture(g, &t, 0, 0, 0, 0, 3, 0, 4, 1, 0, 0x80808080);
    run();
    EXPECT_EQ(px(0, 0), 0x7F000000u); /* not drawn */
    EXPECT_EQ(px(1, 0), 0x80000000u);
    EXPECT_EQ(px(2, 0), 0x400000F8u);
    EXPECT_EQ(px(3, 0), 0x800000F8u);
}

TEST_F(GsDraw, Ct24TexelsTakeTa0AndZeroForBlackWithAem)
{
    u8 img[2 * 3] = {0, 0, 0, 10, 20, 30};
    KitTexture t;
    place(&t, img, 2, 1, GS_PSM_CT24);
    g->prim_alpha_enable = 1;
    kit_set_alpha(g, 0x0A, 0);
    kit_set_texa(g, 0x55, 1, 0x80);
    kit_prim_sprite_texture(g, &t, 0, 0, 0, 0, 1, 0, 2, 1, 0, 0x80808080);
    kit_set_texa(g, 0x55, 0, 0x80);
    kit_prim_sprite_texture(g, &t, 0, 1, 0, 0, 1, 1, 2, 1, 0, 0x80808080);
    run();
    EXPECT_EQ(px(0, 0), 0x00000000u);
    EXPECT_EQ(px(1, 0), 0x551E140Au);
    EXPECT_EQ(px(0, 1), 0x55000000u);
}

/* ---- Palettes, wrapping, filtering, modulation ---------------------------------------------------------- */

TEST_F(GsDraw, T8AndT4PalettesLookUpTheGsStorageOrder)
{
    /* T8: entry i is stored at position i with bits 3 and 4 exchanged, as the palette cache sends it. */
    static u32 pal8[256], stored8[256];
    for (u32 i = 0; i < 256; i++) pal8[i] = 0x80000000u | i | (255 - i) << 8;
    for (u32 i = 0; i < 256; i++) stored8[(i & 0xE7) | ((i & 8) << 1) | ((i & 16) >> 1)] = pal8[i];
    static u8 img8[256];
    for (int i = 0; i < 256; i++) img8[i] = (u8)i;
    KitTexture t8;
    place(&t8, img8, 256, 1, GS_PSM_T8, stored8);

    u32 pal4[16];
    for (u32 i = 0; i < 16; i++) pal4[i] = 0x80000000u | (i * 16) << 16;
    u8 img4[8] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE}; /* low nibble first: 0, 1, 2, ... 15 */
    KitTexture t4;
    place(&t4, img4, 16, 1, GS_PSM_T4, pal4);

    kit_prim_sprite_texture(g, &t8, 0, 0, 0, 0, 255, 0, 256, 1, 0, 0x80808080);
    kit_prim_sprite_texture(g, &t4, 0, 1, 0, 0, 15, 1, 16, 1, 0, 0x80808080);
    run();
    for (int i = 0; i < 256; i++) ASSERT_EQ(rgb(i, 0), pal8[i] & 0xFFFFFF) << i;
    for (int i = 0; i < 16; i++) ASSERT_EQ(rgb(i, 1), pal4[i] & 0xFFFFFF) << i;
}

TEST_F(GsDraw, RegionRepeatAndRepeatWrapTexels)
{
    static u32 img[64];
    for (u32 i = 0; i < 64; i++) img[i] = 0x80000000u | i;
    KitTexture t;
    place(&t, img, 64, 1, GS_PSM_CT32);
    g->clamp = {3, 3, 7, 16, 0, 0}; /* u -> (u AND 7) OR 16: 16..23 again and again */
    kit_set_clamp(g);
    kit_prim_sprite_texture(g, &t, 0, 0, 0, 0, 31, 0, 32, 1, 0, 0x80808080);
    g->clamp = {0, 0, 0, 0, 0, 0};
    kit_set_clamp(g);
    kit_prim_sprite_texture(g, &t, 0, 1, 60, 0, 7, 1, 68, 1, 0, 0x80808080); /* 60..63, then 0..3 */
    run();
    for (int x = 0; x < 32; x++) ASSERT_EQ(rgb(x, 0), (u32)(16 + (x & 7))) << x;
    for (int x = 0; x < 8; x++) ASSERT_EQ(rgb(x, 1), (u32)((60 + x) & 63)) << x;
}

TEST_F(GsDraw, NearestAndBilinearSampleAroundTexelCentres)
{
    u32 img[2] = {0x80000000, 0x800000F0};
    KitTexture t;
    place(&t, img, 2, 1, GS_PSM_CT32);
    g->clamp = {1, 1, 0, 0, 0, 0}; /* clamp, so the edges do not wrap */
    kit_set_clamp(g);
    t.filter = KIT_FILTER_NEAREST;
    kit_prim_sprite_texture(g, &t, 0, 0, 0, 0, 3, 0, 2, 1, 0, 0x80808080); /* u = 0, .5, 1, 1.5 */
    t.filter = KIT_FILTER_LINEAR;
    kit_prim_sprite_texture(g, &t, 0, 1, 0, 0, 3, 1, 2, 1, 0, 0x80808080);
    run();
    u32 nearest[4] = {0, 0, 0xF0, 0xF0};
    u32 linear[4] = {0, 0, 0x78, 0xF0}; /* at u = 1.0 the two centres blend half and half */
    for (int x = 0; x < 4; x++) {
        EXPECT_EQ(rgb(x, 0), nearest[x]) << x;
        EXPECT_EQ(rgb(x, 1), linear[x]) << x;
    }
}

TEST_F(GsDraw, ModulateScalesByVertexColourAndTcc)
{
    u32 img[1] = {0x40C08040};
    KitTexture t;
    place(&t, img, 1, 1, GS_PSM_CT32);
    g->prim_alpha_enable = 0; /* TCC 0: vertex alpha */
    kit_prim_sprite_texture(g, &t, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0x30FF4080);
    g->prim_alpha_enable = 1; /* TCC 1: texel alpha x vertex alpha */
    kit_set_alpha(g, 0x0A, 0);
    kit_prim_sprite_texture(g, &t, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0x80FF4080);
    run();
    EXPECT_EQ(px(0, 0), 0x30FF4040u); /* R 0x40*0x80>>7, G 0x80*0x40>>7, B 0xC0*0xFF>>7 clamped */
    EXPECT_EQ(px(1, 0), 0x40FF4040u);
}

TEST_F(GsDraw, TexturedTrianglesMapTexelsOneToOne)
{
    static u32 img[16 * 16];
    for (u32 i = 0; i < 256; i++) img[i] = 0x80000000u | i;
    KitTexture t;
    place(&t, img, 16, 16, GS_PSM_CT32);
    kit_prim_quad_texture(g, &t, 100, 100, 0, 0, 116, 100, 16, 0, 100, 116, 0, 16, 116, 116, 16, 16, 0,
                          0x80808080);
    kit_prim_triangle_gouraud_texture(g, &t, 0, 0, 0, 0, 16, 0, 16, 0, 0, 16, 0, 16, 0, 0x80404040, 0x80404040,
                                      0x80404040);
    run();
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) ASSERT_EQ(rgb(100 + x, 100 + y), (u32)(y * 16 + x)) << x << "," << y;
    EXPECT_EQ(rgb(5, 2), (u32)((2 * 16 + 5) / 2));
}

TEST_F(GsDraw, FrameCopySpritesMatchTheGeneralPath)
{
    /* A texel-for-texel copy in the frame's format takes a short road; a destination test that every pixel
     * passes sends the same copy down the general one. Both must give the same pixels in every state. */
    struct State { u8 tcc, ate, atst, aref, afail, ta0, aem, ta1, fba; } states[] = {
        {0, 0, 0, 0, 0, 0, 0, 0x80, 0},       {1, 1, 7, 0, 0, 0x40, 1, 0x80, 0},
        {1, 1, 2, 0xBF, 0, 0, 0, 0x80, 0},    {1, 1, 6, 0x50, 3, 0x40, 1, 0x80, 0},
        {1, 1, 6, 0x50, 1, 0x40, 1, 0x80, 1}, {0, 1, 0, 0, 0, 0, 0, 0, 0},
    };
    for (int psm : {GS_PSM_CT16, GS_PSM_CT32}) {
        open(psm, 0);
        static u32 pic32[64 * 32];
        static u16 pic16[64 * 32];
        u32 seed = 12345;
        for (int i = 0; i < 64 * 32; i++) {
            seed = seed * 1103515245u + 12345u;
            pic32[i] = seed;
            pic16[i] = (u16)(seed >> 8);
        }
        pic16[5] = 0;
        pic32[5] &= 0x00FFFFFF;
        KitTexture t;
        place(&t, psm == GS_PSM_CT16 ? (void *)pic16 : (void *)pic32, 64, 32, psm);
        for (const State &st : states) {
            g->prim_alpha_enable = st.tcc;
            kit_set_alpha(g, 0x0A, 0);
            g->test = {};
            g->test.atst = 1;
            kit_set_test(g, KIT_TEST_ATEST_OFF);
            kit_prim_sprite(g, 0, 100, 63, 131, 0, 0x00000000);
            kit_prim_sprite(g, 0, 200, 63, 231, 0, 0x00000000);
            kit_set_texa(g, st.ta0, st.aem, st.ta1);
            kit_set_reg(g, GS_REG_FBA_1, st.fba);
            g->test.atst = st.atst;
            g->test.aref = st.aref;
            g->test.afail = st.afail;
            kit_set_test(g, st.ate ? KIT_TEST_ATEST_ON : KIT_TEST_ATEST_OFF);
            g->prim_alpha_enable = st.tcc; /* the kit's TCC; ALPHA with A = B and D = Cs blends nothing */
            kit_set_alpha(g, 0x0A, 0);
            kit_prim_sprite_texture(g, &t, 0, 100, 0, 0, 63, 131, 64, 32, 0, 0x80808080);
            kit_set_test(g, KIT_TEST_DTEST_ON);
            kit_prim_sprite_texture(g, &t, 0, 200, 0, 0, 63, 231, 64, 32, 0, 0x80808080);
            kit_set_test(g, KIT_TEST_DTEST_OFF);
            kit_set_reg(g, GS_REG_FBA_1, 0);
            run();
            for (int y = 0; y < 32; y++)
                for (int x = 0; x < 64; x++)
                    ASSERT_EQ(raw(x, 100 + y), raw(x, 200 + y)) << psm << " " << x << "," << y << " tcc " << (int)st.tcc
                                                               << " atst " << (int)st.atst;
        }
        g->prim_alpha_enable = 0;
    }
}

TEST_F(GsDraw, PaletteIsReadAgainAfterItsMemoryChanges)
{
    /* The palette buffer is reused while its memory is unchanged; a new upload, or drawing over the palette's
     * blocks, must show on the next primitive. */
    u32 pal[16];
    for (u32 i = 0; i < 16; i++) pal[i] = 0x80000010u + i;
    u8 img[1] = {0x21};
    KitTexture t;
    place(&t, img, 2, 1, GS_PSM_T4, pal);
    kit_prim_sprite_texture(g, &t, 0, 0, 0, 0, 1, 0, 2, 1, 0, 0x80808080);
    for (u32 i = 0; i < 16; i++) pal[i] = 0x80000020u + i;
    kit_texture_send(g, pal, 8, 2, t.vram_clut, GS_PSM_CT32, 1, KIT_SEND_CLUT);
    kit_prim_sprite_texture(g, &t, 0, 1, 0, 0, 1, 1, 2, 1, 0, 0x80808080);
    run();
    EXPECT_EQ(rgb(0, 0), 0x11u);
    EXPECT_EQ(rgb(1, 0), 0x12u);
    EXPECT_EQ(rgb(0, 1), 0x21u);
    EXPECT_EQ(rgb(1, 1), 0x22u);

    /* draw over the palette: one pixel at entry 1, in the second row of pages of a 64-pixel-wide frame a page
     * before the palette's; a frame in T8 or T4 is drawn as CT32, whose pages are half as high */
    u32 page = t.vram_clut / 8192, in_page = t.vram_clut % 8192;
    ASSERT_EQ(in_page % 256, 0u);
    ASSERT_GE(page, 1u);
    /* entry 1 of an 8 x 2 palette sits at (1, 0) of the palette's block */
    u32 bx = 0, by = 0;
    for (u32 y = 0; y < 32; y++)
        for (u32 x = 0; x < 64; x++)
            if (gs_pixel_addr(GS_PSM_CT32, page * 32, 1, x, y) == t.vram_clut + 4) bx = x, by = y + 32;
    int row = 2;
    for (u32 psm : {GS_PSM_CT32, GS_PSM_T8, GS_PSM_T4}) {
        kit_texture_send(g, pal, 8, 2, t.vram_clut, GS_PSM_CT32, 1, KIT_SEND_CLUT);
        kit_prim_sprite_texture(g, &t, 0, 0, 0, 0, 1, 0, 2, 1, 0, 0x80808080); /* the palette loaded */
        kit_set_reg(g, GS_REG_FRAME_1, (page - 1) | 1ull << 16 | (u64)psm << 24);
        kit_set_scissor(g, kit_scissor(0, 63, 0, 63));
        kit_prim_sprite(g, (float)bx, (float)by, (float)bx, (float)by, 0, 0x80000077);
        run();
        kit_set_active(g); /* back to the screen */
        kit_set_scissor(g, kit_scissor(0, 639, 0, 511));
        kit_prim_sprite_texture(g, &t, 0, row, 0, 0, 1, row, 2, 1, 0, 0x80808080);
        run();
        EXPECT_EQ(rgb(0, row), 0x77u) << "frame psm " << psm;
        EXPECT_EQ(rgb(1, row), 0x22u) << "frame psm " << psm;
        row++;
    }
}
