/* The launcher builds' display dirty rectangle: uploads and copies into the shown area queue one full-picture
 * draw per frame and grow the rectangle; present copies it into the picture before the picture's transfer
 * runs. The main build has none of it. */
#include "tests/gpu_launcher/launcher_fixture.h"

namespace {

/* A w x h upload at (x, y) of pixels colour + column index. */
void upload(int x, int y, int w, int h, u16 colour)
{
    std::vector<u32> words = {0xA0000000, vtx(x, y), vtx(w, h)};
    std::vector<u16> px;
    for (int r = 0; r < h; r++)
        for (int c = 0; c < w; c++) px.push_back(static_cast<u16>(colour + c));
    if (px.size() & 1) px.push_back(0);
    for (size_t i = 0; i < px.size(); i += 2) words.push_back(px[i] | static_cast<u32>(px[i + 1]) << 16);
    gp0_block(words);
}

/* Full-picture transfers queued: uploads of the shown area's size. */
int full_uploads(void)
{
    int n = 0;
    for (const KitCmd &c : kit_trace) n += c.kind == KIT_CMD_UPLOAD && c.data_bytes == 320u * 240u * 2u;
    return n;
}

bool dirty_empty(void) { return gpu_display_dirty.x1 < gpu_display_dirty.x0; }

TEST_F(GpuProfileTest, UploadsIntoTheShownAreaGrowTheDirtyRectangle)
{
    struct Case {
        const char *name;
        int x, y, w, h;
        bool grows;
    } cases[] = {
        {"16 x 8: 128 pixels", 0, 0, 16, 8, false},
        {"16 x 9", 0, 0, 16, 9, true},
        {"ending on the shown area's last column and line", 304, 231, 16, 9, true},
        {"one column past the shown area", 305, 0, 16, 9, false},
        {"outside the shown area", 400, 0, 16, 16, false},
    };
    for (bool launcher : {true, false}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(launcher ? "launcher: " : "main: ") + c.name);
            Start(launcher);
            gpu_test_display_320x240();
            upload(c.x, c.y, c.w, c.h, 0x1234);
            bool grows = launcher && c.grows;
            EXPECT_EQ(!dirty_empty(), grows);
            EXPECT_EQ(full_uploads(), grows ? 1 : 0);
            if (grows) {
                EXPECT_EQ(gpu_display_dirty.x0, c.x);
                EXPECT_EQ(gpu_display_dirty.y1, c.y + c.h);
            }
            Stop();
        }
    }
}

TEST_F(LauncherGpu, TwoUploadsInAFrameQueueOneFullPictureAndPresentSendsBoth)
{
    gpu_test_display_320x240();
    upload(2, 3, 16, 9, 0x0100);
    upload(100, 100, 20, 10, 0x0200);
    EXPECT_EQ(full_uploads(), 1);
    EXPECT_EQ(gpu_display_dirty.x0, 2);
    EXPECT_EQ(gpu_display_dirty.y0, 3);
    EXPECT_EQ(gpu_display_dirty.x1, 120);
    EXPECT_EQ(gpu_display_dirty.y1, 110);
    EXPECT_EQ(gpu_display_upload_count, 1u);

    gpu_vsync();
    EXPECT_TRUE(dirty_empty());
    /* The transfer ran after present had copied the dirty rectangle into the picture. */
    const TexDesc &t = gpu_display_tex;
    ASSERT_EQ(gpu_display_tex_ready, 1u);
    EXPECT_EQ(gs_read_pixel(GS_PSM_CT16, t.vram / 256, t.tbw, 2, 3), 0x0100u);
    EXPECT_EQ(gs_read_pixel(GS_PSM_CT16, t.vram / 256, t.tbw, 17, 11), 0x0100u + 15);
    EXPECT_EQ(gs_read_pixel(GS_PSM_CT16, t.vram / 256, t.tbw, 119, 109), 0x0200u + 19);
    EXPECT_EQ(gpu_display_upload_buf[109 * 320 + 119], 0x0200u + 19);
}

TEST_F(LauncherGpu, VramCopyIntoTheShownAreaGrowsTheDirtyRectangle)
{
    gpu_test_display_320x240();
    gp0({0x80000000, vtx(500, 0), vtx(10, 20), vtx(16, 16)});
    EXPECT_EQ(full_uploads(), 1);
    EXPECT_EQ(gpu_display_dirty.x0, 10);
    EXPECT_EQ(gpu_display_dirty.y1, 36);
}

TEST_F(LauncherGpu, NothingIsGatheredWhileTheDisplayIsOffOrIn24Bit)
{
    gpu_test_display_320x240();
    gp1(0x03000001);
    upload(0, 0, 16, 16, 1);
    EXPECT_TRUE(dirty_empty());
    gp1(0x03000000);
    gpu_display.color24 = 1;
    upload(0, 0, 16, 16, 1);
    EXPECT_TRUE(dirty_empty());
    EXPECT_EQ(full_uploads(), 0);
}

TEST_F(LauncherGpu, ManyFullPicturesForceAPresentThatDraws)
{
    gpu_test_display_320x240();
    gp0({0x600000FF, vtx(0, 0), vtx(8, 8)});
    gpu_vsync();                      /* drawn present: frames_since_draw 1 */
    for (int i = 0; i < 4; i++) {
        upload(0, 0, 16, 16, 1);
        gpu_display_flush_dirty();    /* each upload starts from an empty rectangle */
    }
    EXPECT_EQ(gpu_display_upload_count, 4u);
    kit_trace.clear();
    gpu_vsync();
    EXPECT_EQ(gpu_gs_view.frames_since_draw, 1u) << "the present drew";
    bool exec = false;
    for (const KitCmd &c : kit_trace) exec |= c.kind == KIT_CMD_EXEC;
    EXPECT_TRUE(exec);
}

}  // namespace
