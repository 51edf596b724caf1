/* The launcher builds' alternate draw queue (primitives drawn into the displayed buffer), the held-back Gouraud
 * quadrilateral, and the GS start-up differences; and their absence in the main build. */
#include "tests/gpu_launcher/launcher_fixture.h"

namespace {

struct RedirectCase {
    const char *name;
    std::vector<u32> words;
    bool redirected;   /* in the launcher builds */
};

/* With the display at (0, 240) and the guest drawing at (0, 0). */
const RedirectCase kRedirectCases[] = {
    {"flat quad inside the displayed buffer",
     {0x280000FF, vtx(10, 250), vtx(50, 250), vtx(10, 290), vtx(50, 290)}, true},
    {"flat quad reaching one line into the drawing buffer",
     {0x280000FF, vtx(10, 239), vtx(50, 239), vtx(10, 290), vtx(50, 290)}, false},
    {"Gouraud quad not of the held shape",
     {0x380000FF, vtx(10, 300), 0xFF00, vtx(50, 300), 0xFF, vtx(10, 312), 0xFF0000, vtx(50, 312)}, true},
    {"monochrome rectangle", {0x600000FF, vtx(10, 250), vtx(10, 10)}, true},
    {"monochrome rectangle touching the drawing buffer", {0x600000FF, vtx(10, 239), vtx(10, 10)}, false},
    {"16 x 16 rectangle", {0x780000FF, vtx(100, 400)}, true},
    {"textured sprite", {0x64808080, vtx(10, 250), 0, vtx(16, 16)}, true},
    {"flat line", {0x400000FF, vtx(10, 250), vtx(100, 300)}, true},
    {"Gouraud line", {0x500000FF, vtx(10, 250), 0xFF00, vtx(100, 300)}, true},
    {"triangle (never redirected)", {0x200000FF, vtx(10, 250), vtx(50, 250), vtx(10, 290)}, false},
    {"quad past the displayed buffer's right edge",
     {0x280000FF, vtx(300, 250), vtx(330, 250), vtx(300, 290), vtx(330, 290)}, false},
};

u32 altqueue_count(void) { return gpu_altqueue ? kit_queue_count(gpu_altqueue) : 0; }

/* Primitives in q (none: 0) from command index from on. */
int prims_since(const KitQueue *q, size_t from)
{
    int n = 0;
    for (size_t i = from; q && i < q->cmds.size(); i++) n += q->cmds[i].kind == KIT_CMD_PRIM;
    return n;
}

/* Primitives are counted, not commands: a redirected primitive's scissor goes into the frame queue too. */
void expect_routing(bool launcher)
{
    for (const RedirectCase &c : kRedirectCases) {
        SCOPED_TRACE(c.name);
        double_buffered_display();
        const KitQueue *os = gpu_gs_global->os_queue;
        size_t os0 = os->cmds.size(), alt0 = gpu_altqueue ? gpu_altqueue->cmds.size() : 0;
        gp0_block(c.words);
        bool to_alt = launcher && c.redirected;
        EXPECT_EQ(prims_since(gpu_altqueue, alt0), to_alt ? 1 : 0);
        EXPECT_EQ(prims_since(os, os0), to_alt ? 0 : 1);
        EXPECT_EQ(gpu_gs_global->queue, gpu_gs_global->os_queue) << "the kit's queue was not restored";
        EXPECT_EQ(gpu_altqueue_redirect, 0u);
    }
}

/* The first primitive's vertices in window pixels. */
std::vector<float> first_prim_xy(void)
{
    std::vector<float> out;
    for (const KitCmd &c : trace_prims()) {
        for (int i = 0; i < c.nverts; i++) {
            out.push_back(kit_vertex_x(&c.v[i]));
            out.push_back(kit_vertex_y(&c.v[i]));
        }
        break;
    }
    return out;
}

TEST_F(LauncherGpu, PrimitivesInsideTheDisplayedBufferGoToTheAlternateQueue) { expect_routing(true); }

TEST_F(MainGpu, EveryPrimitiveGoesToTheFrameQueue)
{
    expect_routing(false);
    EXPECT_EQ(gpu_altqueue, nullptr);
}

TEST_F(LauncherGpu, RedirectedQuadIsMovedIntoTheDrawingBuffersCoordinates)
{
    double_buffered_display();
    gp0({0x280000FF, vtx(10, 10), vtx(50, 10), vtx(10, 50), vtx(50, 50)});
    std::vector<float> direct = first_prim_xy();
    ASSERT_EQ(direct.size(), 8u);
    kit_trace.clear();
    gp0({0x280000FF, vtx(10, 250), vtx(50, 250), vtx(10, 290), vtx(50, 290)});
    EXPECT_EQ(first_prim_xy(), direct);
}

TEST_F(LauncherGpu, InterlacedDisplayDrawsNormally)
{
    double_buffered_display();
    gpu_display.interlace = 1;
    gp0({0x280000FF, vtx(10, 250), vtx(50, 250), vtx(10, 290), vtx(50, 290)});
    EXPECT_EQ(altqueue_count(), 0u);
}

/* The scissor written into q from command index from on before q's first primitive there, or 0 when none. */
u64 scissor_before_first_prim(const KitQueue *q, size_t from)
{
    for (size_t i = from; i < q->cmds.size(); i++) {
        const KitCmd &c = q->cmds[i];
        if (c.kind == KIT_CMD_PRIM) return 0;
        if (c.kind == KIT_CMD_REG && c.reg == GS_REG_SCISSOR_1) return c.value;
    }
    return 0;
}

struct AreaCase {
    const char *name;
    u32 start, end;             /* the drawing-area commands */
    size_t alt_cmds_triangle;   /* commands the triangle adds to the alternate queue */
};

/* With the display at (0, 240) and the guest drawing at (0, 0). An area inside the displayed buffer sends only
 * its scissor's two registers into the alternate queue with a triangle; one that spans both buffers nothing. */
const AreaCase kAreaCases[] = {
    {"area inside the displayed buffer", 0xE3000000 | 250 << 10 | 5, 0xE4000000 | 280 << 10 | 40, 2},
    {"area spanning both buffers", 0xE3000000 | 5, 0xE4000000 | 479 << 10 | 40, 0},
};

/* A drawing area feeds both queues, whichever primitive comes first: the triangle stays in the frame queue, the
 * quadrilateral is redirected. Each queue holds the area's scissor before its primitive, although a larger
 * area's redirected rectangle came just before. */
TEST_F(LauncherGpu, ScissorOfADrawingAreaGoesIntoBothQueuesWhicheverPrimitiveComesFirst)
{
    const std::vector<u32> triangle = {0x200000FF, vtx(10, 250), vtx(50, 250), vtx(10, 290)};
    const std::vector<u32> quad = {0x280000FF, vtx(10, 250), vtx(50, 250), vtx(10, 290), vtx(50, 290)};
    for (const AreaCase &a : kAreaCases) {
        for (bool quad_first : {false, true}) {
            SCOPED_TRACE(std::string(a.name) + (quad_first ? ", redirected quadrilateral first" : ", triangle first"));
            double_buffered_display();
            size_t larger0 = gpu_altqueue->cmds.size();
            gp0({0xE3000000 | 240 << 10, 0xE4000000 | 479 << 10 | 319, 0x600000FF, vtx(100, 300), vtx(10, 10)});
            ASSERT_EQ(prims_since(gpu_altqueue, larger0), 1) << "the larger area's rectangle was not redirected";
            gp0({a.start, a.end});
            const KitQueue *os = gpu_gs_global->os_queue;
            size_t os0 = os->cmds.size(), alt0 = gpu_altqueue->cmds.size();
            gp0_block(quad_first ? quad : triangle);
            if (!quad_first) {
                EXPECT_EQ(gpu_altqueue->cmds.size() - alt0, a.alt_cmds_triangle);
            }
            gp0_block(quad_first ? triangle : quad);
            ASSERT_EQ(prims_since(gpu_altqueue, alt0), 1) << "the quadrilateral was not redirected";
            u64 in_frame = scissor_before_first_prim(os, os0);
            u64 in_alt = scissor_before_first_prim(gpu_altqueue, alt0);
            EXPECT_NE(in_frame, 0u) << "the frame queue's primitive is drawn without the area's scissor";
            EXPECT_EQ(in_alt, in_frame);
        }
    }
}

/* The displayed buffer's pixel at window (x, y), as RGB. */
u32 shown_rgb(int x, int y)
{
    KitGlobal *g = gpu_gs_global;
    u32 fbp = static_cast<u32>(gs_state.dispfb2 & 0x1FF);
    u32 px = 0;
    gs_read_rgba(static_cast<u32>(g->psm), fbp * 32, static_cast<u32>(g->width) / 64, x, y, 1, 1, &px);
    return px & 0xFFFFFF;
}

TEST_F(GpuProfileTest, PresentShowsTheRedirectedQuadAtItsScreenPlace)
{
    for (bool launcher : {true, false}) {
        SCOPED_TRACE(launcher ? "launcher" : "main");
        Start(launcher, false, true);
        PsxConfig.show_fps = 0;
        double_buffered_display();
        gp0({0x280000FF, vtx(10, 250), vtx(50, 250), vtx(10, 290), vtx(50, 290)});
        u32 alt_cmds = static_cast<u32>(altqueue_count());
        gpu_vsync();
        /* guest (30, 30) of the displayed buffer: x 2 per pixel, y 512 / 240 */
        EXPECT_EQ(shown_rgb(60, 64) == 0x0000FFu, launcher);
        if (launcher) {
            EXPECT_EQ(altqueue_count(), 0u);
            bool ran = false;
            for (const KitCmd &c : kit_trace) ran |= c.kind == KIT_CMD_EXEC && c.value == alt_cmds;
            EXPECT_TRUE(ran);
        }
        Stop();
    }
}

TEST_F(GpuProfileTest, GouraudQuadOfTheHeldShapeIsDrawnOnceAtTheNextPresent)
{
    const u32 c0 = 0x112233, c1 = 0x445566, c2 = 0x778899, c3 = 0xAABBCC;
    auto held_prims = [&] {
        int n = 0;
        for (const KitCmd &c : trace_prims())
            n += c.nverts == 4 && (c.v[0].rgbaq & 0xFFFFFF) == c0 && (c.v[3].rgbaq & 0xFFFFFF) == c3;
        return n;
    };
    for (bool launcher : {true, false}) {
        SCOPED_TRACE(launcher ? "launcher" : "main");
        Start(launcher);
        double_buffered_display();
        u32 os0 = kit_queue_count(gpu_gs_global->os_queue);
        gp0({0x38000000 | c0, vtx(10, 340), c1, vtx(50, 340), c2, vtx(10, 353), c3, vtx(50, 353)});
        EXPECT_EQ(held_prims(), launcher ? 0 : 1) << "drawn when the command arrived";
        EXPECT_EQ(kit_queue_count(gpu_gs_global->os_queue) == os0, launcher);
        EXPECT_EQ(altqueue_count(), 0u);
        EXPECT_EQ(gpu_drawn, 1u);
        kit_trace.clear();
        gpu_vsync();
        EXPECT_EQ(held_prims(), launcher ? 1 : 0);
        if (launcher) {
            /* held in the drawing buffer's coordinates: guest y 100 */
            const KitCmd *q = nullptr;
            for (const KitCmd &c : kit_trace)
                if (c.kind == KIT_CMD_PRIM && (c.v[0].rgbaq & 0xFFFFFF) == c0) q = &c;
            ASSERT_NE(q, nullptr);
            float y = (100 + gpu_gs_offset_y + gpu_gs_view.offset_y) * gpu_gs_view.scale_y;
            EXPECT_NEAR(kit_vertex_y(&q->v[0]), y, 0.07f);
            EXPECT_EQ(q->v[0].rgbaq >> 24 & 0xFF, 0x80u);
        }
        kit_trace.clear();
        gp0({0x600000FF, vtx(400, 10), vtx(8, 8)});  /* draw something so the next present draws */
        gpu_vsync();
        EXPECT_EQ(held_prims(), 0) << "drawn again";
        Stop();
    }
}

TEST_F(LauncherGpu, GouraudQuadOneLineShortOfTheHeldShapeGoesToTheAlternateQueue)
{
    double_buffered_display();
    gp0({0x380000FF, vtx(10, 340), 0xFF, vtx(50, 340), 0xFF, vtx(10, 352), 0xFF, vtx(50, 352)});
    EXPECT_EQ(gpu_held_quad_count, 0u);
    EXPECT_GT(altqueue_count(), 0u);
}

TEST_F(GpuProfileTest, GsStartDifferences)
{
    struct Row {
        bool launcher, ntsc;
        u8 limit;
        int mode, height;
        u32 limiter;
    } rows[] = {
        {true, true, 1, KIT_MODE_NTSC_FULL, 480, 1},
        {true, false, 0, KIT_MODE_PAL, 512, 0},
        {false, true, 1, KIT_MODE_NTSC, 448, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.launcher ? "launcher" : "main");
        Start(r.launcher, r.ntsc);
        gpu_close();
        PsxConfig.frame_limit = r.limit;
        int display = 0;
        ASSERT_EQ(gpu_open(&display, "", ""), 0);
        EXPECT_EQ(gpu_gs_global->mode, r.mode);
        EXPECT_EQ(gpu_gs_global->height, r.height);
        EXPECT_EQ(gpu_frame_limiter_on, r.limiter);
        EXPECT_EQ(gpu_altqueue != nullptr, r.launcher);
        Stop();
    }
}

}  // namespace
