/* End to end: the emu-main program boots the demo disc without a BIOS, headless, while a pad script holds
 * CROSS from a given frame on; the dumped frames show the demo's picture and the console output its lines. */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "demo/src/demo.h"
#include "platform/host/png.h"

namespace {

struct EmuRun {
    int status = -1;
    std::string out;
};

/* Runs emu-main with the arguments and collects its standard output. */
EmuRun run_emu(const std::string &args)
{
    EmuRun r;
    std::string cmd = std::string(EMU_MAIN_PATH) + " " + args + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

/* A dumped frame with guest-picture coordinates (320 x 240) mapped onto its pixels. */
struct Frame {
    std::vector<u32> rgba;
    int w = 0, h = 0;
    bool load(const std::string &path) { return host_png_read(path.c_str(), &rgba, &w, &h) == 0 && w > 0; }
    u32 at(int x, int y) const { return rgba[(size_t)(y * h / 240) * w + x * w / 320] & 0xFFFFFF; }
};

/* A GPU colour word (0xBBGGRR) after the 15-bit frame buffer, as the PNG holds it (R in the low byte). */
u32 shown(u32 bgr) { return bgr & 0xF8F8F8; }

bool near(u32 a, u32 b)
{
    for (int s = 0; s < 24; s += 8) {
        int d = (int)((a >> s) & 0xFF) - (int)((b >> s) & 0xFF);
        if (d < -8 || d > 8) return false;
    }
    return true;
}

class EmuDemo : public testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/dunmor-emu-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string dir;
};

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

    for (const Frame *f : {&early, &last}) {
        EXPECT_TRUE(near(f->at(20, 120), shown(DEMO_BACKGROUND))) << std::hex << f->at(20, 120);
        EXPECT_TRUE(near(f->at(300, 120), shown(DEMO_BACKGROUND))) << std::hex << f->at(300, 120);
        EXPECT_TRUE(near(f->at(160, 225), shown(DEMO_GROUND))) << std::hex << f->at(160, 225);
        EXPECT_FALSE(near(f->at(DEMO_CENTRE_X, DEMO_CENTRE_Y), shown(DEMO_BACKGROUND))) << "the square's centre";
    }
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
