/* The control port: GP1 sequences to the status word and the display state, the information replies through
 * the data port, and the vsync flip of the status. */
#include "tests/gpu/gpu_fixture.h"

namespace {

struct Gp1Case {
    const char *name;
    std::vector<u32> words;
    u32 status;
    s32 cur_width, cur_height;
    s32 shown_hwidth, h_adjust;
};

const u32 kVrange240 = 0x07000000 | (16 + 240) << 10 | 16;
const u32 kHrangeFull = 0x06000000 | (608 + 2560) << 12 | 608;
const u32 kHrangeHalf = 0x06000000 | (608 + 1280) << 12 | 608;

TEST_F(GpuTest, Gp1SequencesGiveStatusAndDisplayState)
{
    /* At init the horizontal range is 320 units wide, which shows an eighth of a 320-pixel display. */
    const Gp1Case cases[] = {
        {"reset", {0x00000000}, 0x14802000, 320, 240, 320, 0},
        {"mode 384 with 480 lines", {0x08000045}, 0x148B2000, 384, 0, 48, 0},
        {"PAL 320", {0x08000009}, 0x14922000, 320, 0, 40, 0},
        {"range then mode", {kVrange240, 0x08000001}, 0x14822000, 320, 240, 40, 0},
        {"full horizontal range", {kVrange240, 0x08000001, kHrangeFull}, 0x14822000, 320, 240, 320, 0},
        {"half horizontal range", {kVrange240, 0x08000001, kHrangeHalf}, 0x14822000, 320, 240, 160, 13},
        {"range x2 = x1 keeps the shown width", {kVrange240, 0x08000001, kHrangeHalf, 0x06000000 | 700 << 12 | 700},
         0x14822000, 320, 240, 160, 13},
        {"range ending before its start keeps the shown width",
         {kVrange240, 0x08000001, kHrangeHalf, 0x06000000 | 1000 << 12 | 2000}, 0x14822000, 320, 240, 160, 13},
        {"vertical range ending before its start is empty", {kVrange240, 0x08000001, 0x07000000 | 10 << 10 | 20},
         0x14822000, 320, 0, 40, 0},
        {"display off", {0x03000001}, 0x14802000 | 1u << 23, 320, 240, 320, 0},
        {"DMA direction 2", {0x04000002}, 0x14802000 | 2u << 29, 320, 240, 320, 0},
        {"24-bit interlaced", {kVrange240, 0x08000031}, 0x14822000 | 1u << 21 | 1u << 22, 320, 240, 40, 0},
    };
    for (const Gp1Case &c : cases) {
        SCOPED_TRACE(c.name);
        gpu_test_stop();
        gpu_test_start();
        for (u32 w : c.words) gp1(w);
        EXPECT_EQ(gpu_read_status(), c.status);
        EXPECT_EQ(gpu_display.cur_width, c.cur_width);
        EXPECT_EQ(gpu_display.cur_height, c.cur_height);
        EXPECT_EQ(gpu_display_adjust.shown_hwidth, c.shown_hwidth);
        EXPECT_EQ(gpu_display_adjust.h_adjust, c.h_adjust);
        EXPECT_GE(gpu_display_adjust.shown_height, 0);
        EXPECT_GE(gpu_display.range_height, 0);
        EXPECT_EQ(gpu_ctrl_words[c.words.back() >> 24], c.words.back());
    }
}

TEST_F(GpuTest, InformationRepliesReachTheDataPort)
{
    gp1(0x10000007);
    EXPECT_EQ(gpu_read_data(), 2u);
    gp1(0x10000008);
    EXPECT_EQ(gpu_read_data(), 0xBFC03720u);
    gp0({0xE3000000 | 5 << 10 | 7});       /* a GP0 word replaces the latch */
    EXPECT_EQ(gpu_read_data(), 0xE3000000u | 5 << 10 | 7);
    gp1(0x10000003);
    EXPECT_EQ(gpu_read_data(), 5u << 10 | 7);
    gp1(0x1000000F);
    EXPECT_EQ(gpu_read_data(), 0xBFC03720u);
    gp1(0x10000009);                        /* unknown index: latch unchanged */
    EXPECT_EQ(gpu_read_data(), 0xBFC03720u);
}

TEST_F(GpuTest, DisplayStartAndVsync)
{
    gp1(0x05000000 | 100 << 10 | 64);      /* the first start also sets the previous one */
    EXPECT_EQ(gpu_display.start_x, 64);
    EXPECT_EQ(gpu_display_adjust.prev_start_x, 64);
    EXPECT_EQ(gpu_display_adjust.prev_start_y, 100);

    gp1(0x05000000 | 0 << 10 | 0);
    EXPECT_EQ(gpu_display_adjust.prev_start_x, 64);
    gpu_offsets_dirty = 0;
    gp1(0x05000000);                        /* same start, not interlaced: nothing changes */
    EXPECT_EQ(gpu_offsets_dirty, 0);
    EXPECT_EQ(gpu_display_adjust.prev_start_x, 64);

    gp1(0x05000000 | 0x3F0 << 10);          /* y with bit 9: a negative start adjustment */
    EXPECT_EQ(gpu_display_adjust.v_start_adjust, -16);
    EXPECT_EQ(gpu_display.start_y, 0);

    u32 s = gpu_read_status();
    gpu_vsync();
    EXPECT_EQ(gpu_read_status(), s ^ 0x80000000u);
}

/* The display mode first (it sets the standard in effect), then the vertical range y1 .. y1 + lines. */
struct HeightCase {
    const char *name;
    u32 mode;
    u32 y1, lines;
    s16 v_adjust;
    s32 cur_height;
    float scale_y, offset_y;
};

TEST_F(GpuTest, HeightBucketsAndTheVerticalAdjustment)
{
    const HeightCase cases[] = {
        {"PAL 256 lines fill the 256-line bucket", 0x08000009, 40, 256, 0, 256, 2, 0},
        {"PAL 240 lines are centred in it", 0x08000009, 40, 240, 0, 240, 2, 8},
        {"PAL 257 lines take the 512-line bucket", 0x08000009, 40, 257, 0, 257, 1, 127.5f},
        {"NTSC 240 lines", 0x08000001, 16, 240, 0, 240, 512.0f / 240, 0},
        {"NTSC from line 40: 40 - 28 - 4 lines more", 0x08000001, 40, 240, 8, 248, 512.0f / 480, 116},
        {"NTSC from line 31: nothing more", 0x08000001, 31, 240, 0, 240, 512.0f / 240, 0},
        {"PAL from line 60: 60 - 48 - 4 lines more", 0x08000009, 60, 240, 8, 248, 2, 4},
        {"PAL 480-line mode doubles it", 0x0800000D, 60, 240, 16, 496, 1, 8},
    };
    for (const HeightCase &c : cases) {
        SCOPED_TRACE(c.name);
        gpu_test_stop();
        gpu_test_start();
        gp1(c.mode);
        gp1(0x07000000 | (c.y1 + c.lines) << 10 | c.y1);
        EXPECT_EQ(gpu_display_adjust.v_adjust, c.v_adjust);
        EXPECT_EQ(gpu_display.cur_height, c.cur_height);
        EXPECT_FLOAT_EQ(gpu_gs_view.scale_y, c.scale_y);
        EXPECT_FLOAT_EQ(gpu_gs_view.offset_y, c.offset_y);
    }
}

TEST_F(GpuTest, InterlacedVsyncPresentsOnlyAfterDrawing)
{
    auto shown = [] { return gs_state.dispfb2 & 0x1FF; };
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "progressive");
        gpu_test_stop();
        gpu_test_start();
        gpu_test_display_320x240();
        if (interlaced) gp1(0x08000021);
        gp0({0x20FFFFFF, 0, 10, 10 << 16});
        u64 s0 = shown();
        gpu_vsync();                                 /* drawn: presented and flipped */
        u64 s1 = shown();
        EXPECT_NE(s1, s0);
        gpu_vsync();                                 /* nothing drawn */
        if (interlaced) {
            EXPECT_EQ(shown(), s1) << "no display update without drawing";
        } else {
            EXPECT_NE(shown(), s1) << "the flip-only present";
        }
        EXPECT_EQ(gpu_gs_view.frames_since_draw, interlaced ? 1u : 10u);
    }
}

TEST_F(GpuTest, InterlacedDisplayStartAlwaysMovesThePreviousStart)
{
    gpu_test_display_320x240();
    gp1(0x05000000 | 100 << 10);                     /* progressive: previous (0, 0), start (0, 100) */
    EXPECT_EQ(gpu_display_adjust.prev_start_y, 0);
    gp1(0x08000021);                                 /* interlace switched on: the start becomes the previous */
    EXPECT_EQ(gpu_display_adjust.prev_start_y, 100);

    gp1(0x05000000 | 256 << 10);
    EXPECT_EQ(gpu_display_adjust.prev_start_y, 100);
    EXPECT_EQ(gpu_display.start_y, 256);
    gpu_offsets_dirty = 0;
    gp1(0x05000000 | 256 << 10);                     /* the same start again: moved into the previous */
    EXPECT_EQ(gpu_display_adjust.prev_start_y, 256);
    EXPECT_EQ(gpu_offsets_dirty, 1);
}

TEST_F(GpuTest, ResetMakesTheDrawingOffsetFollow)
{
    gpu_test_display_320x240();
    gp0({0xE5000000 | 50 << 11 | 100});
    EXPECT_FLOAT_EQ(gpu_gs_offset_x, 100);
    gp1(0x00000000);
    gp1(0x03000000);
    gp0({0xE3000000, 0xE4000000 | 239 << 10 | 319});
    gp0({0x20FFFFFF, 0x00000000, 0x00000010, 0x00100000});
    EXPECT_FLOAT_EQ(gpu_gs_offset_x, 0);
    EXPECT_FLOAT_EQ(gpu_gs_offset_y, 0);
    ASSERT_EQ(trace_prims().size(), 1u);
    EXPECT_FLOAT_EQ(kit_vertex_x(&trace_prims()[0].v[0]), 0);
}

TEST_F(GpuTest, SaveStateRestoresVramStatusAndDisplay)
{
    gpu_test_display_320x240();
    gp1(0x06000000 | (608 + 1280) << 12 | 608);
    gpu_vram[1234] = 0x4321;
    gpu_tex_bind(0, 0, 2, 0, 0);
    std::vector<u8> rec(GPU_STATE_BYTES);
    ASSERT_EQ(gpu_state_io(1, rec.data()), 0);
    u32 status = gpu_read_status();

    gp1(0x00000000);
    gp1(0x08000003);
    gp1(0x06000000 | (608 + 2560) << 12 | 608);
    gpu_vram[1234] = 0;
    ASSERT_EQ(gpu_state_io(0, rec.data()), 0);
    EXPECT_EQ(gpu_vram[1234], 0x4321);
    EXPECT_EQ(gpu_read_status(), status);
    EXPECT_EQ(gpu_display.cur_width, 320);
    EXPECT_EQ(gpu_display.display_off, 0);
    EXPECT_EQ(gpu_display_adjust.shown_hwidth, 160);
    EXPECT_EQ(gpu_tex_pages[2][0].dirty, 1) << "cached pages show the old VRAM";
    EXPECT_EQ(gpu_state_io(0, nullptr), -1);
}

/* What a draw queued, field by field (the trace entries have no comparison of their own). */
std::vector<u64> queued_words(void)
{
    std::vector<u64> out;
    for (const KitCmd &c : trace_queued()) {
        out.insert(out.end(), {c.kind, c.reg, c.nverts, c.value, c.trxpos, c.trxreg, c.data_bytes, c.data_index});
        for (int i = 0; i < c.nverts; i++) out.insert(out.end(), {c.v[i].rgbaq, c.v[i].uv, c.v[i].xyz});
    }
    return out;
}

TEST_F(GpuTest, LoadedStateGivesBackTheDrawingStateOfTheStatusWord)
{
    /* A semi-transparent 16 x 16 textured rectangle: it has no page word and draws from the current page. */
    const auto sprite = [] {
        kit_trace.clear();
        gp0({0x7E80A0C0, 20 << 16 | 30, 480u << 22 | 8 << 8 | 4});
        return queued_words();
    };
    gpu_test_display_320x240();
    for (int x = 0; x < 256; x++) gpu_vram[256 * 1024 + 192 + x] = static_cast<u16>(x * 0x0101);
    gpu_vram[480 * 1024 + 3] = 0x7C1F;
    /* 8-bit page at column 3, row 1, semi-transparency mode 2, dither, drawing to the display; mask set and
     * checked; after the draw one vsync, so that the field bit is set too. */
    const u32 page = 1 << 10 | 1 << 9 | 1 << 7 | 2 << 5 | 0x10 | 3;
    gp0({0xE1000000u | page, 0xE6000003});
    const std::vector<u64> before = sprite();
    ASSERT_FALSE(before.empty());
    gpu_vsync();
    const u32 status = gpu_read_status();
    ASSERT_EQ(status & 0x80001FFFu, 0x80000000u | 3 << 11 | page) << "the guest's settings are in the word";
    std::vector<u8> rec(GPU_STATE_BYTES);
    ASSERT_EQ(gpu_state_io(1, rec.data()), 0);

    gpu_test_stop();
    gpu_test_start();
    ASSERT_EQ(gpu_state_io(0, rec.data()), 0);
    EXPECT_EQ(gpu_read_status(), status);
    EXPECT_EQ(gpu_draw_env.texpage_x, 192);
    EXPECT_EQ(gpu_draw_env.texpage_y, 256);
    EXPECT_EQ(gpu_draw_env.tex_mode, 1);
    EXPECT_EQ(gpu_draw_env.semi_mode, 2);
    EXPECT_EQ(gpu_mask_check, 1);
    EXPECT_EQ(gpu_mask_or16, 0x8000);
    EXPECT_EQ(gpu_mask_or32, 0x80008000u);
    /* The drawing area and offset are not in the record: the guest sets them again, as it does every frame. */
    gp0({0xE3000000, 0xE4000000 | 239 << 10 | 319, 0xE5000000});
    EXPECT_EQ(sprite(), before);
}

} // namespace
