/* The host's picture output: PNG files, frame counting and dumps, the frame limit, and the road from a
 * DISPFB2 flip to a dumped file. */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gs/gs.h"
#include "platform/gs/gs_kit.h"
#include "platform/host/display.h"
#include "platform/host/frame.h"
#include "platform/host/png.h"
#include "tests/support/temp_dir.h"

namespace {

// True whenever stat succeeds, so a directory counts too; the dump tests use it only to ask
// whether a given frame file was written.
bool exists(const std::string &p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

// exits counts the calls made to catch_exit and exit_status keeps the last status passed, -1 until
// the first call; tests set exits to 0 before they rely on it.
int exits, exit_status = -1;
// Installed as host_frame_exit so that reaching the frame limit is recorded here and the test goes
// on to check the result.
void catch_exit(int status)
{
    exits++;
    exit_status = status;
}

} // namespace

TEST(HostPng, WrittenPictureReadsBackExactly)
{
    TempDir tmp("dunmor_gs_");
    const std::string &dir = tmp.path;
    ASSERT_FALSE(dir.empty());
    const int w = 37, h = 11;
    std::vector<u32> pic(w * h);
    // Each pixel gets different bytes in all four channels, alpha included, so a dropped channel
    // or swapped byte order shows up: pixel 1 is 0x01030507 ^ 0x80402010 = 0x81432517.
    for (int i = 0; i < w * h; i++) pic[i] = (u32)i * 0x01030507u ^ 0x80402010u;
    std::string path = dir + "/p.png";
    ASSERT_EQ(host_png_write(path.c_str(), pic.data(), w, h), 0);
    std::vector<u32> back;
    int bw = 0, bh = 0;
    ASSERT_EQ(host_png_read(path.c_str(), &back, &bw, &bh), 0);
    EXPECT_EQ(bw, w);
    EXPECT_EQ(bh, h);
    EXPECT_EQ(back, pic);
    // Writing into a directory that does not exist, reading a missing file and reading a file that
    // is not a PNG must each give -1.
    EXPECT_EQ(host_png_write((dir + "/missing/p.png").c_str(), pic.data(), w, h), -1);
    EXPECT_EQ(host_png_read((dir + "/none.png").c_str(), &back, &bw, &bh), -1);
    EXPECT_EQ(host_png_read("/proc/self/status", &back, &bw, &bh), -1); /* not a PNG file */
}

TEST(HostFrames, DumpsEveryKthFrameAndEndsAfterN)
{
    HostOptions o;
    o.headless = true;
    o.frames = 5;
    o.every = 2;
    TempDir tmp("dunmor_gs_");
    o.dump_frames_dir = tmp.path + "/dump";
    // Reset before opening so the first presentation is counted as frame 1 and dumped under the
    // name frame_000001.
    host_frames_presented = 0;
    ASSERT_EQ(host_display_open(o), 0);
    host_frame_exit = catch_exit;
    exits = 0;
    u32 pic[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF};
    /* the GS is asked for the pictures that are dumped, and only those */
    std::vector<bool> asked;
    for (int i = 0; i < 4; i++) {
        asked.push_back(gs_present_picture);
        // With every = 2, the flag read before each call is true only ahead of frames 2 and 4, the
        // two that get dumped.
        host_frame_present(pic, 2, 2);
    }
    EXPECT_EQ(asked, (std::vector<bool>{false, true, false, true}));
    EXPECT_EQ(exits, 0);
    // The fifth presentation reaches o.frames, so the exit hook runs exactly once, with status 0.
    host_frame_present(pic, 2, 2);
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(exit_status, 0);
    EXPECT_EQ(host_frames_presented, 5u);
    EXPECT_FALSE(exists(o.dump_frames_dir + "/frame_000001.png"));
    EXPECT_TRUE(exists(o.dump_frames_dir + "/frame_000002.png"));
    EXPECT_FALSE(exists(o.dump_frames_dir + "/frame_000003.png"));
    EXPECT_TRUE(exists(o.dump_frames_dir + "/frame_000004.png"));
    // Cleared at the end so later tests start with no sink set.
    gs_present_sink = nullptr;
}

TEST(HostFrames, FlipsOfTheKitReachTheDumpedFiles)
{
    HostOptions o;
    o.headless = true;
    TempDir tmp("dunmor_gs_");
    o.dump_frames_dir = tmp.path;
    host_display_open(o);
    host_frame_exit = catch_exit;
    host_frames_presented = 0;

    KitGlobal *g = kit_global_create(0x1000, 0x1000);
    kit_set_mode(g, KIT_MODE_NTSC);
    kit_init_screen(g);
    kit_set_queue(g, KIT_QUEUE_ONESHOT);
    kit_set_dither(g, 0);
    kit_prim_sprite(g, 0, 0, 639, 447, 0, 0x80F80000); /* blue, exact in CT16 */
    kit_queue_exec(g);
    /* the flip: the drawn buffer becomes the shown one */
    gs_priv_write64(GS_PRIV_DISPFB2, (g->screen_buffer[g->active_buffer] / 8192) | 10ull << 9 |
                                         (u64)g->psm << 15);
    // A single DISPFB2 write counts as one presented frame and, with a dump directory set,
    // produces frame_000001.png.
    EXPECT_EQ(host_frames_presented, 1u);
    std::vector<u32> back;
    int w = 0, h = 0;
    ASSERT_EQ(host_png_read((o.dump_frames_dir + "/frame_000001.png").c_str(), &back, &w, &h), 0);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 448);
    // The sprite was drawn with alpha 0x80 but reads back as 0xFF; the 0xF8 byte has its low three
    // bits clear, so the five CT16 bits hold it without loss.
    EXPECT_EQ(back[0], 0xFFF80000u);
    EXPECT_EQ(back[(size_t)w * h - 1], 0xFFF80000u);
    kit_global_free(g);
    gs_present_sink = nullptr;
}

TEST(HostFrames, HeadlessWithoutDumpsCountsFramesWithoutPictures)
{
    HostOptions o;
    o.headless = true;
    o.frames = 2;
    host_display_open(o);
    // Headless with no dump directory, the GS is not asked for pictures at all.
    EXPECT_FALSE(gs_present_picture);
    host_frame_exit = catch_exit;
    exits = 0;
    host_frames_presented = 0;
    KitGlobal *g = kit_global_create(0x1000, 0x1000);
    kit_init_screen(g);
    // Each flip shows one buffer and then switches to the other; with o.frames = 2 the second flip
    // calls the exit hook.
    for (int i = 0; i < 2; i++) {
        gs_priv_write64(GS_PRIV_DISPFB2, (g->screen_buffer[g->active_buffer] / 8192) | 10ull << 9 |
                                             (u64)g->psm << 15);
        g->active_buffer ^= 1;
    }
    EXPECT_EQ(host_frames_presented, 2u);
    EXPECT_EQ(exits, 1);
    kit_global_free(g);
    gs_present_sink = nullptr;
    // Set back to true because opening the display in this mode left it false.
    gs_present_picture = true;
}
