/* End to end: emu-main runs a double-buffered guest program of ours (dbuf.c) headless, with its two buffers one
 * above the other and side by side; every dumped frame shows one whole frame of the guest: its background and
 * every primitive in that frame's colours and places, and consecutive frames alternate. Side by side, the
 * drawing area's and the fill's x must follow the buffer being drawn, not the one on display. */
#include <gtest/gtest.h>

#include <string>

#include "tests/emu/emu_run.h"
#include "tests/picture/dbuf.h"

namespace {

using namespace emu_test;

using DoubleBuffer = EmuTest;

struct Expect {
    const char *what;
    int x, y;
    u32 colour[2];    /* by the frame's parity */
};

const Expect expected[] = {
    {"background", 300, 220, {DBUF_BACKGROUND_0, DBUF_BACKGROUND_1}},
    {"triangle", 30, 30, {DBUF_TRIANGLE_0, DBUF_TRIANGLE_1}},
    {"rectangle", 240, 50, {DBUF_RECT_0, DBUF_RECT_1}},
    {"line", 160, 120, {DBUF_LINE_0, DBUF_LINE_1}},
    {"sprite", DBUF_SPRITE_X_0 + 16, DBUF_SPRITE_Y + 16, {DBUF_TEXEL, DBUF_BACKGROUND_1}},
    {"other sprite place", DBUF_SPRITE_X_1 + 16, DBUF_SPRITE_Y + 16, {DBUF_BACKGROUND_0, DBUF_TEXEL}},
};

struct Layout {
    const char *name;
    const char *exe;
};

const Layout layouts[] = {
    {"one above the other", DBUF_EXE_PATH},
    {"side by side", DBUF_SIDE_EXE_PATH},
};

TEST_F(DoubleBuffer, EveryFrameShowsEveryPrimitiveOfOneFrame)
{
    const int frames = 16;
    for (const Layout &l : layouts) {
        SCOPED_TRACE(l.name);
        const std::string out = dir + "/" + std::to_string(&l - layouts);
        EmuRun r = run_program(EMU_MAIN_PATH, std::string("-exepath=host:") + l.exe +
                                                  " -nofps --headless --frames=" + std::to_string(frames) +
                                                  " --dump-frames=" + out);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("dbuf: start\n"), std::string::npos) << r.out;

        int last_parity = -1;
        /* Frames 1 to 4 are black: the two flips of the GS start-up, the first present, and the guest's first
         * frame, drawn before any display start moved. */
        for (int n = 5; n <= frames; n++) {
            SCOPED_TRACE("frame " + std::to_string(n));
            char name[32];
            snprintf(name, sizeof name, "/frame_%06d.png", n);
            Frame f;
            ASSERT_TRUE(f.load(out + name));
            u32 bg = f.at(expected[0].x, expected[0].y);
            int parity = near(bg, DBUF_BACKGROUND_1) ? 1 : 0;
            for (const Expect &e : expected) {
                u32 got = f.at(e.x, e.y);
                EXPECT_TRUE(near(got, shown(e.colour[parity]))) << e.what << ": " << std::hex << got;
            }
            if (last_parity >= 0) {
                EXPECT_NE(parity, last_parity) << "the same frame shown twice";
            }
            last_parity = parity;
        }
    }
}

} // namespace
