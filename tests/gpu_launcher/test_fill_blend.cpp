/* The launcher builds' blended VRAM fill of monochrome rectangles: the pixel rules per semi-transparency mode
 * and mask bit, the pair form against the single form, and which rectangles reach the VRAM copy. */
#include "tests/gpu_launcher/launcher_fixture.h"

namespace {

// Packs 5-bit channels with red in bits 0 to 4, green in 5 to 9 and blue in 10 to 14, leaving bit
// 15 for the mask bit; rgb15(1, 2, 3) is 1 + 64 + 3072 = 3137.
constexpr u16 rgb15(int r, int g, int b) { return static_cast<u16>(r | g << 5 | b << 10); }

// pixel is the value already in VRAM, colour the fill colour, and expected the result after semi
// and mode pick the semi-transparency rule and mask_check and mask_set the mask handling.
struct BlendCase {
    const char *name;
    u16 semi, mode, mask_check, mask_set;
    u16 pixel, colour, expected;
};

// Traced numbers: mode 0 halves both sides first, so (3, 5, 31) and (1, 4, 30) give (1 + 0, 2 + 2,
// 15 + 15) = (1, 4, 30); mode 2 gives (10 - 16, 20 - 16, 30 - 16) clamped to (0, 4, 14); mode 3
// adds 7 / 4 = 1 to each channel, with red saturating at 31.
const BlendCase kBlendCases[] = {
    {"opaque", 0, 0, 0, 0, rgb15(1, 2, 3), rgb15(9, 8, 7), rgb15(9, 8, 7)},
    {"opaque drops the old mask bit", 0, 0, 0, 0, 0x8000 | rgb15(1, 2, 3), rgb15(9, 8, 7), rgb15(9, 8, 7)},
    {"opaque with mask set", 0, 0, 0, 1, rgb15(1, 2, 3), rgb15(9, 8, 7), 0x8000 | rgb15(9, 8, 7)},
    {"mode 0 average", 1, 0, 0, 0, rgb15(0, 0, 0), rgb15(31, 31, 31), rgb15(15, 15, 15)},
    {"mode 0 drops each lowest bit", 1, 0, 0, 0, rgb15(3, 5, 31), rgb15(1, 4, 30), rgb15(1, 4, 30)},
    {"mode 1 add, saturating", 1, 1, 0, 0, rgb15(20, 1, 31), rgb15(20, 2, 0), rgb15(31, 3, 31)},
    {"mode 2 subtract, at least 0", 1, 2, 0, 0, rgb15(10, 20, 30), rgb15(16, 16, 16), rgb15(0, 4, 14)},
    {"mode 3 add a quarter", 1, 3, 0, 0, rgb15(31, 0, 0), rgb15(7, 7, 7), rgb15(31, 1, 1)},
    {"mode 1 with mask set", 1, 1, 0, 1, rgb15(1, 1, 1), rgb15(1, 1, 1), 0x8000 | rgb15(2, 2, 2)},
    {"mask check keeps a protected pixel", 1, 1, 1, 0, 0x8000 | rgb15(1, 1, 1), rgb15(5, 5, 5),
     0x8000 | rgb15(1, 1, 1)},
    {"mask check writes an unprotected pixel", 0, 0, 1, 0, rgb15(1, 1, 1), rgb15(5, 5, 5), rgb15(5, 5, 5)},
};

// Sets both mask forms so the single and paired blends see the same rule; 0x80008000 puts the mask
// bit into each 16-bit half.
void set_blend(const BlendCase &c)
{
    gpu_prim.prim_semi = c.semi;
    gpu_draw_env.semi_mode = c.mode;
    gpu_mask_check = c.mask_check;
    gpu_mask_or16 = c.mask_set ? 0x8000 : 0;
    gpu_mask_or32 = c.mask_set ? 0x80008000u : 0;
}

TEST(GpuBlendPixel, RulesPerModeAndMaskBit)
{
    for (const BlendCase &c : kBlendCases) {
        SCOPED_TRACE(c.name);
        set_blend(c);
        u16 p = c.pixel;
        gpu_blend_pixel(&p, c.colour);
        EXPECT_EQ(p, c.expected);
        u16 pair[2] = {c.pixel, c.pixel};
        // The colour fills both halves, with the mask bit OR'd into each, and each half must match
        // the single form's result.
        gpu_blend_pixel_pair(pair, gpu_mask_or32 | static_cast<u32>(c.colour) << 16 | c.colour);
        EXPECT_EQ(pair[0], c.expected);
        EXPECT_EQ(pair[1], c.expected);
    }
}

TEST(GpuBlendPixel, PairFormMatchesTheSingleFormOnMixedHalves)
{
    u32 seed = 12345;
    // A fixed-seed linear congruential generator, so a failing i always reproduces; each call
    // returns bits 8 to 23 of the new seed.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, static_cast<u16>(seed >> 8); };
    for (int i = 0; i < 4000; i++) {
        // Bit 0 of i picks semi, bits 1 to 2 the mode, bit 3 the mask check and bit 4 the mask
        // set, so the 4000 rounds cover all 32 combinations many times.
        BlendCase c = {"", static_cast<u16>(i & 1), static_cast<u16>((i >> 1) & 3), static_cast<u16>((i >> 3) & 1),
                       static_cast<u16>((i >> 4) & 1), 0, 0, 0};
        set_blend(c);
        // a and b keep all 16 bits, so old pixels may carry the mask bit, while colour is limited
        // to 15 bits.
        u16 colour = next() & 0x7FFF, a = next(), b = next();
        u16 single[2] = {a, b}, pair[2] = {a, b};
        gpu_blend_pixel(&single[0], colour);
        gpu_blend_pixel(&single[1], colour);
        gpu_blend_pixel_pair(pair, gpu_mask_or32 | static_cast<u32>(colour) << 16 | colour);
        ASSERT_EQ(pair[0], single[0]) << i;
        ASSERT_EQ(pair[1], single[1]) << i;
    }
}

/* Fills VRAM (x, y, w, h) with a pixel value. */
void paint(int x, int y, int w, int h, u16 v)
{
    // VRAM is row-major at 1024 pixels per line, and paint does no bounds check.
    for (int r = y; r < y + h; r++)
        for (int c = x; c < x + w; c++) gpu_vram[r * 1024 + c] = v;
}

TEST_F(GpuProfileTest, SemiTransparentRectangleOffScreenIsBlendedIntoTheCopy)
{
    for (bool launcher : {true, false}) {
        for (int w : {8, 5}) {   /* pair path and single path */
            SCOPED_TRACE(std::string(launcher ? "launcher" : "main") + " width " + std::to_string(w));
            Start(launcher);
            gpu_test_display_320x240();
            gp0({0xE3000000, 0xE4000000 | 511 << 10 | 1023});
            gp0({0xE1000000 | 2 << 5});                          /* mode 2 */
            // The painted square extends 4 pixels past the rectangle on each side, so the checks
            // just outside it read painted, unblended pixels.
            paint(396, 296, 16, 16, rgb15(10, 20, 30));
            // 0x80 >> 3 = 16 per channel; subtracting it from (10, 20, 30) gives (0, 4, 14) in the
            // launcher build, while the main build leaves the painted value.
            gp0({0x62808080, vtx(400, 300), vtx(w, 6)});          /* (16, 16, 16) */
            u16 blended = launcher ? rgb15(0, 4, 14) : rgb15(10, 20, 30);
            EXPECT_EQ(vram_px(400, 300), blended);
            EXPECT_EQ(vram_px(400 + w - 1, 305), blended);
            EXPECT_EQ(vram_px(400 + w, 305), rgb15(10, 20, 30));
            EXPECT_EQ(vram_px(400, 306), rgb15(10, 20, 30));
            EXPECT_EQ(vram_px(399, 300), rgb15(10, 20, 30));
            EXPECT_EQ(trace_prims().size(), 1u) << "drawn on the GS as well";
            Stop();
        }
    }
}

TEST_F(LauncherGpu, RectanglesThatStayOnTheGsOnly)
{
    struct Case {
        const char *name;
        int x, y, w, h;
    } cases[] = {
        {"4 x 100", 400, 100, 4, 100},
        {"100 x 4", 400, 100, 100, 4},
        {"origin inside the shown area, reaching past it", 300, 200, 100, 100},
        {"origin just past the shown area (strictly right of it is needed)", 320, 10, 50, 50},
    };
    gpu_test_display_320x240();
    gp0({0xE3000000, 0xE4000000 | 511 << 10 | 1023});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All of VRAM is repainted for each case, so one case's fill cannot hide another's.
        paint(0, 0, 1024, 512, 0x1111);
        gp0({0x6000FF00, vtx(c.x, c.y), vtx(c.w, c.h)});
        bool untouched = true;
        for (int i = 0; i < 1024 * 512; i++) untouched &= gpu_vram[i] == 0x1111;
        EXPECT_TRUE(untouched);
    }
}

TEST_F(LauncherGpu, RedirectedRectangleIsNotFilled)
{
    double_buffered_display();
    paint(0, 0, 1024, 512, 0x1111);
    /* Inside the displayed buffer at (0, 240) but right of and below the drawing buffer's shown area. */
    gp0({0x6000FF00, vtx(10, 300), vtx(20, 20)});
    EXPECT_GT(kit_queue_count(gpu_altqueue), 0u);
    // Neither the displayed-buffer place nor its drawing-buffer counterpart 240 lines up is
    // written.
    EXPECT_EQ(vram_px(10, 300), 0x1111);
    EXPECT_EQ(vram_px(10, 60), 0x1111);
}

TEST_F(LauncherGpu, FillHonoursDrawingOffsetAreaAndMarksTexturePagesStale)
{
    gpu_test_display_320x240();
    // Drawing-area x runs from 512; the offset packs x in bits 0 to 10 and y from bit 11.
    gp0({0xE3000000 | 0 << 10 | 512, 0xE4000000 | 511 << 10 | 1023});  /* area from x 512 */
    gp0({0xE5000000 | 8 << 11 | 4});                                      /* offset (4, 8) */
    // Every page's flag is cleared first, so only the fill can set the two checked below.
    for (auto &modes : gpu_tex_pages)
        for (TexPage &p : modes) p.dirty = 0;
    paint(0, 0, 1024, 512, 0);
    // The offset moves the rectangle to x 504 to 523 and y 108 to 117, and the area clips it to x
    // from 512; 0xF8 >> 3 = 31 and 0x08 >> 3 = 1 give colour (31, 1, 0).
    gp0({0x600008F8, vtx(500, 100), vtx(20, 10)});  /* colour (31, 1, 0) */
    EXPECT_EQ(vram_px(503, 108), 0) << "left of the drawing area";
    EXPECT_EQ(vram_px(512, 108), rgb15(31, 1, 0));
    EXPECT_EQ(vram_px(523, 117), rgb15(31, 1, 0));
    EXPECT_EQ(vram_px(524, 117), 0);
    EXPECT_EQ(vram_px(512, 118), 0);
    EXPECT_EQ(gpu_tex_pages[2][(504 / 64) * 2].dirty, 1);
    EXPECT_EQ(gpu_tex_pages[0][(512 / 64) * 2].dirty, 1);
}

TEST_F(LauncherGpu, SinglePixelFillAtTheCopysLastCornerAlternatesItsColour)
{
    gpu_test_display_320x240();
    // The drawing area is the single pixel (1020, 511), so the 8 x 8 rectangle fills only that
    // pixel.
    gp0({0xE3000000 | 511 << 10 | 1020, 0xE4000000 | 511 << 10 | 1020});
    u32 before = gpu_fill_toggle;
    std::vector<u16> seen;
    for (int i = 0; i < 3; i++) {
        gp0({0x60000050, vtx(1020, 511), vtx(8, 8)});  /* colour (10, 0, 0) */
        seen.push_back(vram_px(1020, 511));
    }
    u16 c = rgb15(10, 0, 0);
    // The colour depends on gpu_fill_toggle's starting value; c + 1 is red 11 in place of 10.
    if (before == 0) EXPECT_EQ(seen, (std::vector<u16>{c, static_cast<u16>(c + 1), c}));
    else EXPECT_EQ(seen, (std::vector<u16>{static_cast<u16>(c + 1), c, static_cast<u16>(c + 1)}));
    EXPECT_EQ(vram_px(1019, 511), 0);
}

}  // namespace
