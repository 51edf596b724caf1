/* Primitive decoding and the GS emitters, seen in the kit's trace: coordinates, colours, blend and test
 * registers, the scissor, texture pages and windows. The display is 320 x 240 NTSC on the 640 x 512 PAL frame:
 * 2 GS pixels per guest pixel across, 512 / 240 down. */
#include <cmath>

#include "tests/gpu/gpu_fixture.h"

namespace {

const float SY = 512.0f / 240.0f;

struct Vtx { float x, y; u32 rgba; };

std::vector<Vtx> prim_vertices(const KitCmd &c)
{
    std::vector<Vtx> out;
    for (int i = 0; i < c.nverts; i++) out.push_back({kit_vertex_x(&c.v[i]), kit_vertex_y(&c.v[i]), (u32)c.v[i].rgbaq});
    return out;
}

/* The kit rounds to 1/16 of a pixel. */
void expect_near16(float got, float want) { EXPECT_NEAR(got, want, 1.0f / 32); }

TEST_F(GpuTest, PrimitivesReachTheKitWithScaledCoordinatesAndColours)
{
    gpu_test_display_320x240();
    struct Case {
        const char *name;
        std::vector<u32> words;
        u32 prim_type;                    /* PRIM bits 0-2 */
        bool gouraud;
        std::vector<Vtx> want;            /* GS coordinates and packed colour (alpha 0x80) */
    };
    const Case cases[] = {
        {"flat triangle", {0x20102030, 20 << 16 | 10, 20 << 16 | 30, 40 << 16 | 10}, GS_PRIM_TRIANGLE, false,
         {{20, 20 * SY, 0x80102030}, {60, 20 * SY, 0x80102030}, {20, 40 * SY, 0x80102030}}},
        {"flat triangle with bit 24 keeps its colour", {0x21102030, 0, 10, 10 << 16}, GS_PRIM_TRIANGLE, false,
         {{0, 0, 0x80102030}, {20, 0, 0x80102030}, {0, 10 * SY, 0x80102030}}},
        {"gouraud quad", {0x38000001, 0, 0x00000002, 10, 0x00000003, 10 << 16, 0x00000004, 10 << 16 | 10},
         GS_PRIM_TRISTRIP, true,
         {{0, 0, 0x80000001}, {20, 0, 0x80000002}, {0, 10 * SY, 0x80000003}, {20, 10 * SY, 0x80000004}}},
        {"flat line with bit 24 is grey", {0x41102030, 5 << 16 | 5, 9 << 16 | 8}, GS_PRIM_LINE, false,
         {{10, 5 * SY, 0x80808080}, {16, 9 * SY, 0x80808080}}},
        {"zero-length line becomes a short diagonal", {0x40FFFFFF, 10 << 16 | 10, 10 << 16 | 10}, GS_PRIM_LINE, false,
         {{20, 10 * SY, 0x80FFFFFF}, {22, 11 * SY, 0x80FFFFFF}}},
        {"horizontal line is one guest pixel thick", {0x40FFFFFF, 3 << 16 | 1, 3 << 16 | 4}, GS_PRIM_TRISTRIP, false,
         {{2, 3 * SY, 0x80FFFFFF}, {8, 3 * SY, 0x80FFFFFF}, {2, 4 * SY, 0x80FFFFFF}, {8, 4 * SY, 0x80FFFFFF}}},
        {"rectangle", {0x60FFFFFF, 6 << 16 | 5, 4 << 16 | 10}, GS_PRIM_SPRITE, false,
         {{10, 6 * SY, 0x80FFFFFF}, {30, 10 * SY, 0x80FFFFFF}}},
        {"16 x 16 rectangle", {0x78FFFFFF, 0}, GS_PRIM_SPRITE, false, {{0, 0, 0x80FFFFFF}, {32, 16 * SY, 0x80FFFFFF}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kit_trace.clear();
        gp0_block(c.words);
        std::vector<KitCmd> prims = trace_prims();
        ASSERT_EQ(prims.size(), 1u);
        EXPECT_EQ(prims[0].value & 7, c.prim_type);
        EXPECT_EQ((prims[0].value >> 3) & 1, c.gouraud ? 1u : 0u);
        std::vector<Vtx> got = prim_vertices(prims[0]);
        ASSERT_EQ(got.size(), c.want.size());
        for (size_t i = 0; i < got.size(); i++) {
            expect_near16(got[i].x, c.want[i].x);
            expect_near16(got[i].y, c.want[i].y);
            EXPECT_EQ(got[i].rgba, c.want[i].rgba) << "vertex " << i;
        }
    }
}

TEST_F(GpuTest, PolylinesAreDrawnSegmentBySegment)
{
    gpu_test_display_320x240();
    const u32 T = 0x55555555;
    /* flat: a terminator-like second vertex is a vertex; the one at the fourth word ends it */
    gp0_block({0x48FFFFFF, 0, 0x50005000, 10 << 16 | 10, T});
    std::vector<KitCmd> p = trace_prims();
    ASSERT_EQ(p.size(), 2u);
    kit_trace.clear();
    /* gouraud: three vertices, two segments, colours at their ends */
    gp0_block({0x58000011, 0, 0x00000022, 10 << 16 | 10, 0x00000033, 20 << 16 | 40, T});
    p = trace_prims();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ((u32)p[0].v[0].rgbaq, 0x80000011u);
    EXPECT_EQ((u32)p[0].v[1].rgbaq, 0x80000022u);
    EXPECT_EQ((u32)p[1].v[0].rgbaq, 0x80000022u);
    EXPECT_EQ((u32)p[1].v[1].rgbaq, 0x80000033u);
    expect_near16(kit_vertex_x(&p[1].v[1]), 80);
    EXPECT_EQ(gpu_cmd_asm.count, 0u);

    /* the 1 x 1 textured rectangle is drawn as a one-texel sprite */
    kit_trace.clear();
    gp0({0x6C808080, 5 << 16 | 5, 0x00000304});
    p = trace_prims();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].value & 0x17, (u64)(GS_PRIM_SPRITE | 0x10));
    expect_near16(kit_vertex_x(&p[0].v[1]) - kit_vertex_x(&p[0].v[0]), 2);
    EXPECT_EQ(p[0].v[1].uv & 0x3FFF, 5u * 16);
}

TEST_F(GpuTest, RawGouraudTexturedQuadRewritesItsColourWords)
{
    gpu_test_display_320x240();
    gp0_block({0x3D123456, 0, 0x00000000, 0x11ABCDEF, 10, 0x00100000, 0x22ABCDEF, 10 << 16, 0x0000, 0x33ABCDEF,
               10 << 16 | 10, 0x0000});
    EXPECT_EQ(gpu_cmd_buf[0], 0x3D808080u);
    EXPECT_EQ(gpu_cmd_buf[3], 0x11808080u);
    EXPECT_EQ(gpu_cmd_buf[6], 0x22808080u);
    EXPECT_EQ(gpu_cmd_buf[9], 0x33808080u);
    /* its page word had bit 4: page row 1 */
    EXPECT_EQ(gpu_draw_env.texpage_y, 256);
    EXPECT_TRUE(gpu_read_status() & 0x10);
}

TEST_F(GpuTest, SemiTransparencyModesSelectTheBlend)
{
    gpu_test_display_320x240();
    const u64 want[4] = {0x4000000021ull, 0x8000000029ull, 0x8000000062ull, 0x2000000068ull};
    for (int mode = 0; mode < 4; mode++) {
        SCOPED_TRACE(mode);
        gp0({0xE1000000u | (u32)mode << 5});
        kit_trace.clear();
        gp0({0x22FFFFFF, 0, 10, 10 << 16});
        std::vector<u64> alpha = trace_reg(GS_REG_ALPHA_1 + gpu_gs_global->prim_context);
        ASSERT_EQ(alpha.size(), 2u);
        EXPECT_EQ(alpha[0], want[mode]);
        EXPECT_EQ(alpha[1], 0x01u);
        std::vector<u64> pabe = trace_reg(GS_REG_PABE);
        ASSERT_EQ(pabe.size(), 2u);
        EXPECT_EQ(pabe[0], 1u);
        EXPECT_EQ(pabe[1], 0u);
        EXPECT_TRUE(trace_prims()[0].value & 1u << 6) << "ABE set";
    }
    kit_trace.clear();
    gp0({0x20FFFFFF, 0, 10, 10 << 16});
    EXPECT_EQ(trace_reg(GS_REG_ALPHA_1 + gpu_gs_global->prim_context)[0], 0x0Au);
}

TEST_F(GpuTest, EnvironmentCommands)
{
    gp0({0xE2000003});                                    /* mask bits 0 and 1: the lowest decides */
    EXPECT_EQ(gpu_draw_env.win_width, 8);
    EXPECT_EQ(gpu_draw_env.win_height, 256);
    EXPECT_EQ(gpu_draw_env.win_on, 1);
    gp0({0xE2000000u | 0x1F << 15 | 0x1F << 10});         /* no masks: off, offsets 0 */
    EXPECT_EQ(gpu_draw_env.win_on, 0);
    EXPECT_EQ(gpu_draw_env.win_off_x, 0);
    EXPECT_EQ(gpu_draw_env.win_off_y, 0);
    gp0({0xE50007FF});
    EXPECT_EQ(gpu_display.draw_off_x, -1);
    EXPECT_EQ(gpu_display.draw_off_y, 0);
    gp0({0xE3000000u | 1u << 19});
    EXPECT_EQ(gpu_draw_env.area_top, 511);
    gp0({0xE6000003});
    EXPECT_EQ(gpu_read_status() & 3u << 11, 3u << 11);
    EXPECT_EQ(gpu_mask_or32, 0x80008000u);
    EXPECT_EQ(gpu_mask_check, 1);
}

TEST_F(GpuTest, ScissorCoversTheWholeAreaOrNothing)
{
    gpu_test_display_320x240();
    gp0({0x20FFFFFF, 0, 10, 10 << 16});
    std::vector<u64> sc = trace_reg(GS_REG_SCISSOR_1);
    ASSERT_EQ(sc.size(), 1u);
    EXPECT_EQ(sc[0], kit_scissor(0, 639, 0, 511));      /* the last column and row included */

    gp0({0xE3000000 | 10 << 10 | 100, 0xE4000000 | 19 << 10 | 109});
    kit_trace.clear();
    gp0({0x20FFFFFF, 0, 10, 10 << 16});
    sc = trace_reg(GS_REG_SCISSOR_1);
    ASSERT_EQ(sc.size(), 1u);
    EXPECT_EQ(sc[0], kit_scissor(200, 219, (u32)std::lround(10 * SY), (u32)std::lround(20 * SY) - 1));

    /* An area below the display maps to no GS pixel: nothing is drawn. */
    gp0({0xE3000000 | 300 << 10 | 400, 0xE4000000 | 400 << 10 | 500});
    kit_trace.clear();
    gp0({0x20FFFFFF, 0, 10, 10 << 16});
    EXPECT_EQ(trace_prims().size(), 0u);
    EXPECT_EQ(trace_reg(GS_REG_SCISSOR_1).size(), 0u);
}

TEST_F(GpuTest, ScissorLeftEdgeMovesOnePastTheHorizontalAdjustment)
{
    gpu_test_display_320x240();
    gp1(0x06000000 | (608 + 1280) << 12 | 608);         /* half the range: h_adjust (608 - 500) / 8 = 13 */
    ASSERT_EQ(gpu_display_adjust.h_adjust, 13);
    ASSERT_EQ(gpu_display_adjust.shown_hwidth, 160);
    kit_trace.clear();
    gp0({0x20FFFFFF, 0, 10, 10 << 16});
    /* left 0 + 13 + 1, right 319 + 13 limited to 13 + 160, both x 2 */
    std::vector<u64> sc = trace_reg(GS_REG_SCISSOR_1);
    ASSERT_EQ(sc.size(), 1u);
    EXPECT_EQ(sc[0], kit_scissor(28, 347, 0, 511));
}

TEST_F(GpuTest, TextureWindowGoesIntoTheClampRegister)
{
    gpu_test_display_320x240();
    /* masks: x bit 2 (32 texels), y bit 1 (16); offset fields x 21, y 15, kept where the window's size lets
     * them through: x (21 AND 28) x 8 = 160, y (15 AND 30) x 8 = 112 */
    gp0({0xE2000000u | 15u << 15 | 21u << 10 | 2u << 5 | 4u});
    gp0({0x24808080, 0, 0, 100, 0x01000000, 100 << 16, 0});
    const int clamp = GS_REG_CLAMP_1 + gpu_gs_global->prim_context;
    std::vector<u64> c = trace_reg(clamp);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0], 3u | 3u << 2 | 31u << 4 | 160u << 14 | 15ull << 24 | 112ull << 34);

    gp0({0xE2000000});                                    /* no window: plain repeat */
    kit_trace.clear();
    gp0({0x24808080, 0, 0, 100, 0x01000000, 100 << 16, 0});
    c = trace_reg(clamp);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0], 0u);
}

TEST_F(GpuTest, AdjacentTilesMeetWithoutGapOrOverlap)
{
    /* A 368-wide display scales by 640 / 368: tiles end where the next begins. */
    gpu_test_display_320x240();
    gp1(0x08000040);
    ASSERT_EQ(gpu_display.cur_width, 368);
    gp0({0xE4000000 | 239 << 10 | 367});
    kit_trace.clear();
    gpu_tex_bind(0, 0, 2, 0, 0);
    gp0({0x60FFFFFF, 0, 1 << 16 | 7, 0x60FFFFFF, 7, 1 << 16 | 7});                    /* rectangles */
    gp0({0x64FFFFFF, 0, 0, 1 << 16 | 7, 0x64FFFFFF, 7, 0, 1 << 16 | 7});              /* sprites */
    std::vector<KitCmd> p = trace_prims();
    ASSERT_EQ(p.size(), 4u);
    for (int i = 0; i < 4; i += 2) {
        expect_near16(kit_vertex_x(&p[i].v[1]), kit_vertex_x(&p[i + 1].v[0]));
        expect_near16(kit_vertex_x(&p[i].v[1]), 7 * 640.0f / 368);
    }
}

TEST_F(GpuTest, PolygonsPastTheGsRangeAreDropped)
{
    gpu_test_display_320x240();
    /* x_gs = 2 x: 1020 gives 2040 (drawn), 1021 gives 2042 (dropped) */
    gp0({0x20FFFFFF, 0, 1020, 10 << 16});
    gp0({0x20FFFFFF, 0, 1021, 10 << 16});
    gp0({0x40FFFFFF, 0, 1021});                           /* lines are never dropped */
    EXPECT_EQ(trace_prims().size(), 2u);
}

TEST_F(GpuTest, TexturedPolygonBindsItsPageAndNudgesCoordinates)
{
    gpu_test_display_320x240();
    /* flat textured triangle, 15-bit page at column 2, row 1; texture coordinates (0,0) (255,0) (0,255) */
    gp0({0x24808080, 0, 0x00000000, 100, 0x01120000 | 255, 100 << 16, 255 << 8});
    EXPECT_EQ(gpu_draw_env.texpage_x, 128);
    EXPECT_EQ(gpu_draw_env.texpage_y, 256);
    EXPECT_EQ(gpu_draw_env.tex_mode, 2);
    std::vector<KitCmd> p = trace_prims();
    ASSERT_EQ(p.size(), 1u);
    const float want[3][2] = {{0.5f, 0.5f}, {254.625f, 0.5f}, {0.5f, 254.625f}};
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR((p[0].v[i].uv & 0x3FFF) / 16.0, want[i][0], 1.0 / 32) << i;
        EXPECT_NEAR(((p[0].v[i].uv >> 16) & 0x3FFF) / 16.0, want[i][1], 1.0 / 32) << i;
    }
    /* TEX0 names the page's GS copy */
    std::vector<u64> tex0 = trace_reg(GS_REG_TEX0_1 + gpu_gs_global->prim_context);
    ASSERT_EQ(tex0.size(), 1u);
    EXPECT_EQ(tex0[0] & 0x3FFF, gpu_tex_pages[2][2 * 2 + 1].gs_addr / 256);
    EXPECT_EQ((tex0[0] >> 20) & 0x3F, (u64)GS_PSM_CT16);
    /* 15-bit textures load their alpha rules */
    std::vector<u64> texa = trace_reg(GS_REG_TEXA);
    ASSERT_FALSE(texa.empty());
    EXPECT_EQ(texa.back(), 0x40u | 1u << 15 | (u64)0x80 << 32);
}

} // namespace
