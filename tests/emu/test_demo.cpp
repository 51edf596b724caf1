/* End to end: the emu-main program boots the demo disc without a BIOS, headless, while a pad script holds
 * CROSS from a given frame on; the dumped frames show the demo's picture and the console output its lines. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "tests/emu/emu_run.h"

namespace {

using namespace emu_test;

/* Runs emu-main with the arguments. */
EmuRun run_emu(const std::string &args) { return run_program(EMU_MAIN_PATH, args); }

using EmuDemo = EmuTest;

TEST_F(EmuDemo, BootsTheDiscDrawsMovesAndFollowsThePad)
{
    std::ofstream(dir + "/pad1.txt") << "# CROSS held from frame 70 on\n70 CROSS\n";
    EmuRun r = run_emu("-cdimage=host:" DEMO_CUE_PATH " -nofps --headless --frames=120 --every=40 --dump-frames=" +
                    dir + "/frames --pad1=" + dir + "/pad1.txt");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("demo: start\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("demo: CROSS pressed\n"), std::string::npos) << r.out;

    Frame early, middle, last;
    ASSERT_TRUE(early.load(dir + "/frames/frame_000040.png"));
    ASSERT_TRUE(middle.load(dir + "/frames/frame_000080.png"));
    ASSERT_TRUE(last.load(dir + "/frames/frame_000120.png"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/frames/frame_000041.png")) << "only every 40th frame";

    /* The pixels themselves, as the drawing has always made them. */
    EXPECT_EQ(pixel_hash(early), 0x139F6E1Du);
    EXPECT_EQ(pixel_hash(middle), 0xFCF57AADu);
    EXPECT_EQ(pixel_hash(last), 0x597B1135u);

    expect_demo_picture(early);
    expect_demo_picture(last);
    EXPECT_TRUE(near(early.at(16, 16), shown(DEMO_INDICATOR_OFF))) << std::hex << early.at(16, 16);
    EXPECT_TRUE(near(last.at(16, 16), shown(DEMO_INDICATOR_ON))) << std::hex << last.at(16, 16);

    /* The sprite row: textured (yellow and orange texels) and moving from frame to frame. */
    const int row = DEMO_SPRITE_Y + 12;
    int yellow = 0, orange = 0;
    bool moved = false;
    for (int x = 0; x < 320; x++) {
        u32 c = last.at(x, row);
        yellow += near(c, 0x00F8F8);
        orange += near(c, 0x0060F8);
        moved |= early.at(x, row) != middle.at(x, row);
    }
    EXPECT_GE(yellow, 16);
    EXPECT_GE(orange, 16);
    EXPECT_TRUE(moved);
    /* The square turns: some pixel on a ring inside it changes its shade between the two frames. */
    bool turned = false;
    for (int a = 0; a < 64 && !turned; a++) {
        int x = DEMO_CENTRE_X + (int)(45 * std::cos(a * 0.0982));
        int y = DEMO_CENTRE_Y + (int)(45 * std::sin(a * 0.0982));
        turned = early.at(x, y) != middle.at(x, y);
    }
    EXPECT_TRUE(turned);
}

TEST_F(EmuDemo, ThirtyTwoBitFramesKeepTheirPixels)
{
    std::ofstream(dir + "/pad1.txt") << "20 CROSS\n";
    EmuRun r = run_emu("-cdimage=host:" DEMO_CUE_PATH " -nofps -32bpp --headless --frames=60 --every=30 --dump-frames=" +
                       dir + "/frames --pad1=" + dir + "/pad1.txt");
    ASSERT_EQ(r.status, 0) << r.out;
    Frame a, b;
    ASSERT_TRUE(a.load(dir + "/frames/frame_000030.png"));
    ASSERT_TRUE(b.load(dir + "/frames/frame_000060.png"));
    EXPECT_EQ(pixel_hash(a), 0x8E998B81u);
    EXPECT_EQ(pixel_hash(b), 0xB48ED8FFu);
    expect_demo_picture(b);
}

TEST_F(EmuDemo, SecondsEndTheRunAndStatsAreCounted)
{
    EmuRun r = run_emu("-cdimage=host:" DEMO_CUE_PATH " --headless --seconds=3 --stats");
    ASSERT_EQ(r.status, 0) << r.out;
    unsigned long long frames = 0, cycles = 0, insns = 0;
    double seconds = 0;
    size_t at = r.out.find("stats: ");
    ASSERT_NE(at, std::string::npos) << r.out;
    ASSERT_EQ(sscanf(r.out.c_str() + at, "stats: %llu frames, %llu guest cycles, %llu EE instructions, %lf s", &frames,
                     &cycles, &insns, &seconds),
              4)
        << r.out.substr(at);
    EXPECT_GT(frames, 0u);
    EXPECT_GT(cycles, 0u);
    EXPECT_GT(insns, cycles / 4) << "the guest's code ran on the executor";
    EXPECT_GE(seconds, 3.0);
}

} // namespace
