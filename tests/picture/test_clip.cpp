/* End to end: the clipping guests (clip.c, clip_span.c) draw primitives larger than their drawing areas into
 * the buffer on display; every program must show only the part of each inside its area. Single-buffered, the
 * launcher programs show the same picture as emu-main; flipping, where the launcher programs move the
 * rectangles and quadrilaterals into a queue of their own, these are still cut, also in areas that span both
 * buffers and feed both queues. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/emu/emu_run.h"
#include "tests/picture/clip.h"
#include "tests/picture/clip_span.h"

namespace {

using namespace emu_test;

struct Spot {
    const char *what;
    int x, y;
    u32 colour;    /* the primitive's */
    bool inside;   /* within the primitive's drawing area, else only within the primitive */
    bool moved;    /* a rectangle or quadrilateral, which the launcher programs move when the guest flips */
};

const Spot spots[] = {
    {"rectangle inside its area", 120, 80, CLIP_RECT, true, true},
    {"rectangle left of its area", 94, 80, CLIP_RECT, false, true},
    {"rectangle above its area", 120, 54, CLIP_RECT, false, true},
    {"rectangle right of its area", 145, 80, CLIP_RECT, false, true},
    {"rectangle below its area", 120, 105, CLIP_RECT, false, true},
    {"quadrilateral inside its area", 220, 80, CLIP_QUAD, true, true},
    {"quadrilateral left of its area", 195, 80, CLIP_QUAD, false, true},
    {"quadrilateral below its area", 220, 105, CLIP_QUAD, false, true},
    {"triangle inside its area", 110, 160, CLIP_TRIANGLE, true, false},
    {"triangle left of its area", 95, 160, CLIP_TRIANGLE, false, false},
    {"triangle above its area", 110, 145, CLIP_TRIANGLE, false, false},
    {"triangle right of its area", 145, 150, CLIP_TRIANGLE, false, false},
};

const int kFrames = 8;

using Clip = EmuTest;

/* Runs the guest in the program and loads its last two frames (one of each buffer when the guest flips). */
void run_clip(const std::string &program, const char *exe, const std::string &dir, Frame last[2])
{
    EmuRun r = run_program(program, std::string("-exepath=host:") + exe + " -nofps --headless --frames=" +
                                        std::to_string(kFrames) + " --dump-frames=" + dir);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("clip: start\n"), std::string::npos) << r.out;
    for (int i = 0; i < 2; i++) {
        char name[32];
        snprintf(name, sizeof name, "/frame_%06d.png", kFrames - 1 + i);
        ASSERT_TRUE(last[i].load(dir + name)) << name;
    }
}

TEST_F(Clip, SingleBufferedPrimitivesAreCutToTheirAreaInEveryProgram)
{
    std::vector<Program> programs = {{"emu-main", EMU_MAIN_PATH}};
    programs.insert(programs.end(), launcher_programs().begin(), launcher_programs().end());
    Frame main_last;
    for (const Program &p : programs) {
        SCOPED_TRACE(p.name);
        Frame frames[2];
        run_clip(p.path, CLIP_EXE_PATH, dir + "/" + p.name, frames);
        for (const Frame &f : frames) {
            for (const Spot &s : spots) {
                u32 want = s.inside ? s.colour : CLIP_BACKGROUND;
                EXPECT_TRUE(near(f.at(s.x, s.y), shown(want))) << s.what << ": " << std::hex << f.at(s.x, s.y);
            }
        }
        if (main_last.rgba.empty()) main_last = frames[1];
        else EXPECT_EQ(frames[1].rgba, main_last.rgba) << "the picture differs from emu-main's";
    }
}

TEST_F(Clip, FlippingGuestsMovedPrimitivesAreCutToTheirArea)
{
    ASSERT_FALSE(launcher_programs().empty());
    for (const Program &p : launcher_programs()) {
        SCOPED_TRACE(p.name);
        Frame frames[2];
        run_clip(p.path, CLIP_FLIP_EXE_PATH, dir + "/" + p.name, frames);
        for (const Frame &f : frames) {
            for (const Spot &s : spots) {
                if (!s.moved) continue;
                EXPECT_EQ(near(f.at(s.x, s.y), shown(s.colour)), s.inside) << s.what << ": " << std::hex
                                                                            << f.at(s.x, s.y);
            }
        }
    }
}

struct SpanSpot {
    const char *what;
    int x, y;
    u32 colour;
};

const int kSpanQuadY = SPAN_QUAD_Y0 + SPAN_QUAD_SIZE / 2;

const SpanSpot span_spots[] = {
    {"quadrilateral after its triangle, inside its area", SPAN_AFTER_AREA_X0 + SPAN_AREA_WIDTH - 2, kSpanQuadY,
     SPAN_QUAD_AFTER},
    {"quadrilateral after its triangle, just past its area", SPAN_AFTER_AREA_X0 + SPAN_AREA_WIDTH + 1, kSpanQuadY,
     SPAN_BACKGROUND},
    {"quadrilateral after its triangle, at its right edge",
     SPAN_AFTER_AREA_X0 + SPAN_QUAD_INSET + SPAN_QUAD_SIZE - 2, kSpanQuadY, SPAN_BACKGROUND},
    {"quadrilateral before its triangle, inside its area", SPAN_BEFORE_AREA_X0 + SPAN_AREA_WIDTH - 2, kSpanQuadY,
     SPAN_QUAD_BEFORE},
    {"quadrilateral before its triangle, just past its area", SPAN_BEFORE_AREA_X0 + SPAN_AREA_WIDTH + 1,
     kSpanQuadY, SPAN_BACKGROUND},
    {"quadrilateral before its triangle, at its right edge",
     SPAN_BEFORE_AREA_X0 + SPAN_QUAD_INSET + SPAN_QUAD_SIZE - 2, kSpanQuadY, SPAN_BACKGROUND},
    {"marker", SPAN_MARKER_X + 8, SPAN_MARKER_Y + 8, SPAN_MARKER},
    {"background", 300, 220, SPAN_BACKGROUND},
};

/* Drawing areas that span both buffers of a flipping guest feed both queues of the launcher programs: the
 * moved quadrilateral and the kept triangle, in either order, after rectangles in a larger area (the
 * background that starts the frame, the marker that ends the one before). Each quadrilateral shows only its
 * columns inside its area, and only its lines inside it where the area covers part of the shown buffer, alike
 * in every launcher program. (emu-main draws what a guest draws into the buffer
 * on display relative to the buffer shown before, off the picture.) */
TEST_F(Clip, AreasSpanningBothBuffersCutMovedPrimitivesWhicheverComesFirst)
{
    ASSERT_FALSE(launcher_programs().empty());
    Frame first_last;
    for (const Program &p : launcher_programs()) {
        SCOPED_TRACE(p.name);
        Frame frames[2];
        run_clip(p.path, CLIP_SPAN_EXE_PATH, dir + "/" + p.name, frames);
        int part_above = 0;
        for (const Frame &f : frames) {
            for (const SpanSpot &s : span_spots) {
                EXPECT_TRUE(near(f.at(s.x, s.y), shown(s.colour))) << s.what << ": " << std::hex << f.at(s.x, s.y);
            }
            /* The third area covers the shown buffer below its edge line in one frame, above it in the other. */
            const int x = SPAN_PART_AREA_X0 + SPAN_AREA_WIDTH - 2;
            const bool above = near(f.at(x, SPAN_PART_EDGE - 5), shown(SPAN_QUAD_PART));
            const bool below = near(f.at(x, SPAN_PART_EDGE + 5), shown(SPAN_QUAD_PART));
            EXPECT_NE(above, below) << "the third quadrilateral, across its area's edge line: " << std::hex
                                    << f.at(x, SPAN_PART_EDGE - 5) << " above, " << f.at(x, SPAN_PART_EDGE + 5)
                                    << " below";
            EXPECT_TRUE(near(f.at(SPAN_PART_AREA_X0 + SPAN_AREA_WIDTH + 1, SPAN_PART_EDGE + 5 - 10 * above),
                             shown(SPAN_BACKGROUND)))
                << "the third quadrilateral, just past its area";
            part_above += above;
        }
        EXPECT_EQ(part_above, 1) << "the third area's cut in the frames of both buffers";
        if (first_last.rgba.empty()) first_last = frames[1];
        else EXPECT_EQ(frames[1].rgba, first_last.rgba) << "the picture differs from the first program's";
    }
}

} // namespace
