/* Presentation: borders, the present states and the flip, the next frame starting from the last drawn one, the
 * queue on paths that show nothing, the 24-bit display path, and a small drawing read back from GS memory. */
#include "tests/gpu/gpu_fixture.h"

namespace {

/* The frame at gpu_last_frame_buffer as RGBA words. */
std::vector<u32> last_frame(void)
{
    KitGlobal *g = gpu_gs_global;
    std::vector<u32> px((size_t)g->width * g->height);
    gs_read_rgba((u32)g->psm, gpu_last_frame_buffer / 256, (u32)g->width / 64, 0, 0, (u32)g->width, (u32)g->height,
                 px.data());
    return px;
}

u32 rgb(const std::vector<u32> &f, int x, int y) { return f[(size_t)y * 640 + x] & 0xFFFFFF; }

class GpuPresent32 : public ::testing::Test {
protected:
    void SetUp() override
    {
        gpu_test_start(false, true);
        PsxConfig.show_fps = 0;
        PsxConfig.sprite_filter = 0;
        PsxConfig.polygon_filter = 0;
    }
    void TearDown() override { gpu_test_stop(); }
};

TEST_F(GpuPresent32, FrameWithBorders)
{
    /* 256 x 224 NTSC on the PAL frame: offset_y 8, scale_y 512 / 240, offset_x 0 */
    gp1(0x03000000);
    gp1(0x05000000);
    gp1(0x06000000 | (608 + 2560) << 12 | 608);
    gp1(0x07000000 | (16 + 224) << 10 | 16);
    gp1(0x08000000);
    EXPECT_FLOAT_EQ(gpu_gs_view.offset_y, 8);
    gp0({0xE3000000, 0xE4000000 | 223 << 10 | 255, 0xE5000000});
    gp0({0x60FFFFFF, 0, 224 << 16 | 256});
    gpu_vsync();
    std::vector<u32> f = last_frame();
    EXPECT_EQ(rgb(f, 100, 10), 0u) << "top border";
    EXPECT_EQ(rgb(f, 100, 18), 0u) << "top border reaches its last line";
    EXPECT_EQ(rgb(f, 100, 19), 0xFFFFFFu);
    EXPECT_EQ(rgb(f, 100, 493), 0xFFFFFFu);
    EXPECT_EQ(rgb(f, 100, 494), 0u) << "bottom border";
    EXPECT_EQ(rgb(f, 0, 100), 0u) << "outermost column";
    EXPECT_EQ(rgb(f, 1, 100), 0xFFFFFFu);
    EXPECT_EQ(rgb(f, 638, 100), 0xFFFFFFu);
    EXPECT_EQ(rgb(f, 639, 100), 0u);
}

TEST_F(GpuPresent32, PresentStatesAndTheNextFrameStartingFromTheLastDrawn)
{
    gpu_test_display_320x240();
    auto shown = [] { return (u32)(gs_state.dispfb2 & 0x1FF); };

    gp0({0x60FFFFFF, 0, 240 << 16 | 320});              /* frame 1: white */
    u32 s0 = shown();
    gpu_vsync();                                         /* drawn, flips */
    EXPECT_NE(shown(), s0);
    EXPECT_EQ(gpu_gs_view.frames_since_draw, 1u);
    u32 s1 = shown();
    gpu_vsync();                                         /* nothing drawn: flip only */
    EXPECT_NE(shown(), s1);
    EXPECT_EQ(gpu_gs_view.frames_since_draw, 10u);
    u32 s2 = shown();
    gpu_vsync();                                         /* nothing at all */
    EXPECT_EQ(shown(), s2);
    EXPECT_EQ(gpu_gs_view.frames_prev, 10u);

    gp0({0x600000FF, 10 << 16 | 10, 10 << 16 | 10});    /* frame 2: red square; present does not flip */
    gpu_vsync();
    EXPECT_EQ(shown(), s2);
    std::vector<u32> f = last_frame();
    EXPECT_EQ(rgb(f, 100, 100), 0xFFFFFFu);
    EXPECT_EQ(rgb(f, 30, 30), 0x0000FFu);

    gp0({0x60FF0000, 100 << 16 | 100, 10 << 16 | 10});  /* frame 3 starts from frame 2 */
    gpu_vsync();
    f = last_frame();
    EXPECT_EQ(rgb(f, 30, 30), 0x0000FFu) << "frame 3 lost what frame 2 drew";
    EXPECT_EQ(rgb(f, 210, 220), 0xFF0000u);
    EXPECT_EQ(rgb(f, 400, 300), 0xFFFFFFu);
}

TEST_F(GpuTest, PictureDrawnOnceKeepsItsPixelsOverThirtyFrames)
{
    /* The 16-bit frame buffer is dithered; the copy that starts each frame from the last must not be. */
    PsxConfig.show_fps = 0;
    ASSERT_EQ(gpu_gs_global->psm, GS_PSM_CT16);
    gpu_test_display_320x240();
    gp0({0x30FF2080, 20 << 16 | 20, 0x0040C010, 20 << 16 | 300, 0x00808080, 220 << 16 | 160});
    gp0({0x60605030, 150 << 16 | 30, 60 << 16 | 90});
    const std::vector<u32> keep_drawing = {0x68102030, 239 << 16 | 319};   /* one pixel, the same each frame */
    gp0_block(keep_drawing);
    gpu_vsync();
    const std::vector<u32> first = last_frame();
    for (int frame = 0; frame < 30; frame++) {
        gp0_block(keep_drawing);
        gpu_vsync();
    }
    const std::vector<u32> later = last_frame();
    size_t differ = 0;
    for (size_t i = 0; i < first.size(); i++) differ += ((first[i] ^ later[i]) & 0xFFFFFF) != 0;   /* colours */
    EXPECT_EQ(differ, 0u);
}

TEST_F(GpuTest, PathsThatShowNothingDoNotLetTheQueueGrow)
{
    gpu_test_display_320x240();
    for (int frame = 0; frame < 3; frame++) {
        gp0({0x20FFFFFF, 0, 10, 10 << 16});
        gpu_vsync();
    }
    gp1(0x07000000 | 16 << 10 | 16);                     /* empty vertical range: shown height 0 */
    ASSERT_EQ(gpu_display_adjust.shown_height, 0);
    u32 base = kit_queue_count(gpu_gs_global->os_queue);
    for (int frame = 0; frame < 20; frame++) {
        for (int i = 0; i < 50; i++) gp0({0x20FFFFFF, 0, 10, 10 << 16});
        gpu_vsync();
    }
    EXPECT_LE(kit_queue_count(gpu_gs_global->os_queue), base + 10);

    gp1(0x07000000 | (16 + 240) << 10 | 16);
    gp1(0x03000001);                                     /* display off */
    for (int frame = 0; frame < 20; frame++) {
        for (int i = 0; i < 50; i++) gp0({0x20FFFFFF, 0, 10, 10 << 16});
        gpu_vsync();
    }
    EXPECT_LE(kit_queue_count(gpu_gs_global->os_queue), base + 10);
}

TEST_F(GpuTest, TwentyFourBitDisplay)
{
    gpu_test_display_320x240();
    u8 *bytes = (u8 *)gpu_vram;
    for (int i = 0; i < 2048 * 240; i++) bytes[i] = (u8)(i * 13 + i / 2048);
    gp1(0x05000000 | 1000);                              /* start x 1000: rows wrap at the right edge */
    gp1(0x08000011);
    ASSERT_EQ(gpu_display.color24, 1);
    gpu_draw_env.win_on = 1;                             /* a guest texture window must not reach it */
    gpu_vsync();
    for (int n = 0; n < 240; n += 37)
        for (int b = 0; b < 320 * 3; b += 7)
            ASSERT_EQ(gpu_tex24_buf[n * 960 + b], bytes[n * 2048 + (2000 + b) % 2048]) << n << "," << b;
    std::vector<u64> clamp = trace_reg(GS_REG_CLAMP_1 + 0);
    std::vector<u64> clamp2 = trace_reg(GS_REG_CLAMP_1 + 1);
    clamp.insert(clamp.end(), clamp2.begin(), clamp2.end());
    ASSERT_FALSE(clamp.empty());
    for (u64 c : clamp) EXPECT_EQ(c & 0xF, 0x5u) << "CLAMP on both axes";

    /* a start low in VRAM: rows wrap to the top */
    gp1(0x05000000 | 400 << 10);
    gpu_vsync();
    for (int n = 0; n < 240; n += 17)
        ASSERT_EQ(gpu_tex24_buf[n * 960 + 5], bytes[((400 + n) & 511) * 2048 + 5]) << n;

    /* wider than 320: not shown by this path */
    gp1(0x08000012);
    kit_trace.clear();
    gpu_vsync();
    for (const KitCmd &c : kit_trace) {
        if (c.kind == KIT_CMD_UPLOAD) {
            EXPECT_NE((c.value >> 56) & 0x3F, (u64)GS_PSM_CT24);
        }
    }
}

TEST_F(GpuPresent32, PaletteTexelOfColourZeroLeavesWhatIsUnderIt)
{
    gpu_test_display_320x240();
    /* Palettes: entry 0 the colour 0 (transparent), entry 1 white; a 4-bit one at (0, 480), an 8-bit one at
     * (0, 481). */
    gp0_block({0xA0000000, 480 << 16, 2 << 16 | 256});
    std::vector<u32> pal(256, 0x03E003E0);
    pal[0] = 0x7FFF0000;                                 /* row 480: entries 0 and 1 */
    pal[128] = 0x7FFF0000;                               /* row 481 */
    gp0_block(pal);
    /* 16 x 16 texels, the left eight of index 0 and the right eight of index 1: 4-bit at (640, 0), 8-bit at
     * (768, 0). */
    std::vector<u32> t4 = {0xA0000000, 640, 16 << 16 | 4};
    std::vector<u32> t8 = {0xA0000000, 768, 16 << 16 | 8};
    for (int y = 0; y < 16; y++) {
        t4.insert(t4.end(), {0x00000000, 0x11111111});
        t8.insert(t8.end(), {0x00000000, 0x00000000, 0x01010101, 0x01010101});
    }
    gp0_block(t4);
    gp0_block(t8);
    gp0({0x020000F8, 0, 240 << 16 | 320});               /* red under everything */
    struct Case { const char *name; u32 page; u32 clut; int x; };
    const Case cases[] = {{"4-bit", 640 / 64, 480 << 6, 20}, {"8-bit", 1 << 7 | 768 / 64, 481 << 6, 60}};
    for (const Case &c : cases) {
        gp0({0xE1000000 | c.page});
        gp0({0x65808080, 20u << 16 | (u32)c.x, c.clut << 16, 16 << 16 | 16});
    }
    gpu_vsync();
    std::vector<u32> f = last_frame();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int y = (int)(28 * 512 / 240.0f);
        EXPECT_EQ(rgb(f, 2 * (c.x + 3), y), 0x0000F8u) << "index 0: the fill shows through";
        EXPECT_EQ(rgb(f, 2 * (c.x + 12), y), 0xF8F8F8u) << "index 1: white";
    }
}

TEST_F(GpuPresent32, GuestDrawingReadBackFromTheGs)
{
    gpu_test_display_320x240();
    /* a 16 x 16 15-bit texture at (640, 0): left half green, right half blue with the mask bit */
    std::vector<u32> up = {0xA0000000, 640, 16 << 16 | 16};
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x += 2) {
            u16 p = x < 8 ? 0x03E0 : 0xFC00;
            up.push_back(p | (u32)p << 16);
        }
    gp0_block(up);
    gp0({0x02000080, 200 << 16 | 0, 20 << 16 | 32});     /* dark red fill at (0, 200) 32 x 20 */
    gp0({0xE100010A});                                   /* texture page x 640, 15-bit */
    gp0({0x65808080, 20 << 16 | 20, 0, 16 << 16 | 16});  /* raw textured sprite at (20, 20) */
    gp0({0x30FF0000, 100 << 16 | 100, 0x0000FF00, 100 << 16 | 140, 0x000000FF, 140 << 16 | 100});
    gpu_vsync();
    std::vector<u32> f = last_frame();
    EXPECT_EQ(rgb(f, 2 * 22, (int)(22 * 512 / 240.0f)), 0x00F800u) << "green texel";
    EXPECT_EQ(rgb(f, 2 * 33, (int)(22 * 512 / 240.0f)), 0xF80000u) << "blue texel";
    EXPECT_EQ(rgb(f, 10, (int)(205 * 512 / 240.0f)), 0x000080u) << "fill";
    u32 tri = rgb(f, 2 * 105, (int)(102 * 512 / 240.0f));
    EXPECT_GT(tri & 0xFF0000, 0x800000u) << "blue corner dominates near (100, 100)";
    EXPECT_EQ(rgb(f, 2 * 150, (int)(150 * 512 / 240.0f)), 0u);
}

} // namespace
