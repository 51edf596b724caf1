/* The kit's queues, trace, allocator and uploads; the GS's transfers, GIF packets, privileged registers and
 * display circuit. */
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "platform/gs/gs_internal.h"
#include "tests/gs/gs_fixture.h"

using GsKit = GsScreen;

TEST_F(GsKit, NothingReachesGsMemoryBeforeTheQueueRuns)
{
    u32 img[4] = {0x80112233, 0x80445566, 0x80778899, 0x80AABBCC};
    KitTexture t;
    place(&t, img, 4, 1, GS_PSM_CT32);
    img[0] = 0; /* the upload copied its data when queued */
    kit_prim_sprite_texture(g, &t, 0, 0, 0, 0, 3, 0, 4, 1, 0, 0x80808080);
    kit_prim_sprite(g, 10, 10, 11, 11, 0, 0x800000FF);
    EXPECT_EQ(gs_read_pixel(GS_PSM_CT32, t.vram / 256, 1, 0, 0), 0u);
    EXPECT_EQ(rgb(10, 10), 0u);
    EXPECT_EQ(kit_queue_count(g->os_queue), 5u); /* upload, TEX1, TEX0, sprite, sprite */
    run();
    EXPECT_EQ(rgb(0, 0), 0x112233u);
    EXPECT_EQ(rgb(3, 0), 0xAABBCCu);
    EXPECT_EQ(rgb(10, 10), 0xFFu);
    EXPECT_EQ(kit_queue_count(g->os_queue), 0u);
}

/* What the GS thread must keep: the same work drawn on the thread, and drawn in order on the caller's, leaves
 * the same GS memory and the same reads on the way. Frame switches (sent at once), queue executions, an upload
 * read by reference when its queue runs, and direct register writes are interleaved without waiting. */
TEST(GsThread, DrawsWhatTheCallerWouldHaveDrawnInOrder)
{
    auto scene = [](std::vector<u32> *reads) {
        KitGlobal *g = kit_global_create(0x100000, 0x40000);
        kit_set_mode(g, KIT_MODE_PAL);
        g->psm = GS_PSM_CT16;
        kit_init_screen(g);
        static u16 pic[16 * 16];
        u32 vram = kit_vram_alloc(g, kit_texture_size(16, 16, GS_PSM_CT16), KIT_ALLOC_USER);
        KitTexture t = {};
        t.width = t.height = 16;
        t.psm = GS_PSM_CT16;
        t.vram = vram;
        kit_texture_set_bw(&t);
        for (int frame = 0; frame < 12; frame++) {
            for (int i = 0; i < 256; i++) pic[i] = (u16)(0x8000 | (i * 37 + frame * 101));
            kit_texture_send_ref(g, pic, 16, 16, vram, GS_PSM_CT16, (int)t.tbw, KIT_SEND_TEXTURE);
            for (int k = 0; k < 20; k++) {
                float x = (float)((frame * 53 + k * 31) % 600), y = (float)((frame * 29 + k * 17) % 480);
                kit_prim_triangle_gouraud(g, x, y, x + 40, y + 3, x + 7, y + 30, 0, 0x80FF0000u + (u32)k,
                                          0x8000FF00u, 0x800000FFu + (u32)frame);
                kit_prim_sprite_texture(g, &t, x + 3, y + 5, 0, 0, x + 18, y + 20, 16, 16, 0, 0x80808080u);
            }
            kit_queue_exec(g);
            g->active_buffer ^= 1;
            kit_set_active(g);                                   /* goes with the next work */
            if (frame % 3 == 0) /* after the switch's full scissor, so it must win */
                gs_write_reg(GS_REG_SCISSOR_1, kit_scissor(0, 300 + (u32)frame, 0, 400));
            if (frame % 4 == 1) {
                u32 px;
                gs_read_rgba(GS_PSM_CT16, g->screen_buffer[0] / 256, 10, (u32)(frame * 7), 40, 1, 1, &px);
                reads->push_back(px);
            }
            for (int i = 0; i < 256; i++) pic[i] = 0; /* after the hand-over: not what the upload sends */
        }
        kit_finish(g);
        kit_global_free(g);
        return std::vector<u8>(gs_mem, gs_mem + GS_MEM_SIZE);
    };
    std::vector<u32> reads_seq, reads_thr;
    gs_thread_stop();
    gs_thread_wanted = false;
    std::vector<u8> in_order = scene(&reads_seq);
    ASSERT_FALSE(gs_thread_running());
    gs_thread_wanted = true;
    gs_thread_start();
    std::vector<u8> threaded = scene(&reads_thr);
    ASSERT_TRUE(gs_thread_running());
    EXPECT_TRUE(in_order == threaded) << "GS memory differs";
    EXPECT_EQ(reads_seq, reads_thr);
}

/* Work handed to a GS thread that is busy waits in a queue of a few jobs; the program stops there until the
 * thread catches up, so a program that hands over faster than the thread draws does not pile up jobs (and
 * their commands) without end. */
TEST(GsThread, ProgramWaitsWhileTheThreadIsAFewJobsBehind)
{
    gs_thread_start();
    std::atomic<bool> release{false};
    std::function<void()> hold = [&release] {
        while (!release.load()) std::this_thread::yield();
    };
    ASSERT_TRUE(gs_thread_submit(hold));
    std::atomic<int> handed{0};
    std::thread program([&handed] {
        for (int i = 0; i < 50; i++) {
            std::function<void()> job = [] {};
            gs_thread_submit(job);
            handed++;
        }
    });
    while (handed.load() < 4) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); /* room to run on, were it not held back */
    int while_busy = handed.load();
    release = true;
    program.join();
    gs_sync();
    EXPECT_LE(while_busy, 16) << "jobs handed over while the thread was busy";
    EXPECT_EQ(handed.load(), 50);
}

/* A one-shot queue handed to the GS thread starts again with room for a usual frame: after one very large frame
 * every later one used to reserve as much again, and the jobs waiting on the thread held it all. */
TEST_F(GsKit, QueueHandedOverDoesNotKeepRoomForALargeFrame)
{
    ASSERT_TRUE(gs_thread_running());
    for (int i = 0; i < 100000; i++) kit_prim_sprite(g, (float)(i % 64), 0, (float)(i % 64), 0, 0, 0x800000FF + (u32)i);
    kit_queue_exec(g);
    EXPECT_LT(g->os_queue->cmds.capacity(), 20000u);
    kit_prim_sprite(g, 1, 1, 1, 1, 0, 0x8000FF00);
    kit_queue_exec(g);
    EXPECT_LT(g->os_queue->cmds.capacity(), 20000u);
    kit_finish(g);
    EXPECT_EQ(rgb(1, 1), 0x00FF00u);
    EXPECT_EQ(px(63, 0), 0x800000FFu + 99967u); /* the last sprite at x = 63 */
}

TEST_F(GsKit, PersistentQueueRunsFirstAndStays)
{
    kit_set_queue(g, KIT_QUEUE_PERSISTENT);
    kit_prim_sprite(g, 0, 0, 0, 0, 0, 0x800000FF);
    kit_set_queue(g, KIT_QUEUE_ONESHOT);
    kit_prim_sprite(g, 0, 0, 0, 0, 0, 0x8000FF00);
    run();
    EXPECT_EQ(rgb(0, 0), 0x00FF00u); /* one-shot drawn after the persistent one */
    kit_prim_sprite(g, 1, 0, 1, 0, 0, 0x8000FF00);
    kit_queue_exec(g);
    EXPECT_EQ(rgb(0, 0), 0xFFu);     /* persistent drawn again; the one-shot sprite at 0 is gone */
    EXPECT_EQ(kit_queue_count(g->per_queue), 1u);
}

TEST_F(GsKit, TraceRecordsQueuedCommandsInOrder)
{
    kit_trace.clear();
    kit_trace_on = true;
    g->prim_alpha_enable = 1;
    g->prim_context = 1;
    g->test.atst = 7;
    kit_set_test(g, KIT_TEST_ATEST_ON);
    kit_set_alpha(g, 0x4000000021ull, 1);
    kit_set_scissor(g, kit_scissor(1, 2, 3, 4));
    kit_prim_triangle(g, 1.5f, -2, 3.04f, 4, 5, 6, 0, 0x80102030);
    u8 data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    kit_texture_send(g, data, 4, 1, 0x12300, GS_PSM_CT16, 1, KIT_SEND_TEXTURE);
    run();
    kit_set_active(g);
    kit_trace_on = false;

    ASSERT_EQ(kit_trace.size(), 13u);
    struct Reg { u8 reg; u64 value; } regs[] = {
        {GS_REG_TEST_2, 1 | 7 << 1 | 1 << 16 | 1 << 17}, {GS_REG_ALPHA_2, 0x4000000021ull}, {GS_REG_PABE, 1},
        {GS_REG_SCISSOR_1, kit_scissor(1, 2, 3, 4)}, {GS_REG_SCISSOR_2, kit_scissor(1, 2, 3, 4)},
    };
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(kit_trace[i].kind, KIT_CMD_REG) << i;
        EXPECT_EQ(kit_trace[i].reg, regs[i].reg) << i;
        EXPECT_EQ(kit_trace[i].value, regs[i].value) << i;
        EXPECT_EQ(kit_trace[i].immediate, 0) << i;
    }
    const KitCmd &p = kit_trace[5];
    EXPECT_EQ(p.kind, KIT_CMD_PRIM);
    EXPECT_EQ(p.value, (u64)(GS_PRIM_TRIANGLE | 1 << 6 | 1 << 9));
    ASSERT_EQ(p.nverts, 3);
    EXPECT_EQ(p.v[0].xyz & 0xFFFFFFFF, (u64)(32768 + 24) | (u64)(32768 - 32) << 16);
    EXPECT_FLOAT_EQ(kit_vertex_x(&p.v[1]), 3.0625f); /* 3.04 to the nearest 1/16 */
    EXPECT_FLOAT_EQ(kit_vertex_y(&p.v[2]), 6.0f);
    EXPECT_EQ(p.v[2].rgbaq & 0xFFFFFFFF, 0x80102030u);
    const KitCmd &u = kit_trace[6];
    EXPECT_EQ(u.kind, KIT_CMD_UPLOAD);
    EXPECT_EQ(u.value, (u64)(0x12300 / 256) << 32 | 1ull << 48 | (u64)GS_PSM_CT16 << 56);
    EXPECT_EQ(u.trxreg, 4u | 1ull << 32);
    EXPECT_EQ(u.data_bytes, 8u);
    EXPECT_EQ(kit_trace[7].kind, KIT_CMD_EXEC); /* persistent queue (empty) */
    EXPECT_EQ(kit_trace[8].kind, KIT_CMD_EXEC);
    EXPECT_EQ(kit_trace[8].value, 7u);
    for (int i = 9; i < 13; i++) EXPECT_EQ(kit_trace[i].immediate, 1) << i;
    EXPECT_EQ(kit_trace[10].reg, GS_REG_FRAME_1);
    kit_trace.clear();
}

TEST_F(GsKit, AllocatorAlignsAndRefusesToPassTheEndOfGsMemory)
{
    /* two 640 x 512 CT32 buffers of 1280 KB sit at the start */
    EXPECT_EQ(g->screen_buffer[0], 0u);
    EXPECT_EQ(g->screen_buffer[1], 640u * 512 * 4);
    g->vram_pointer = 0x1001;
    EXPECT_EQ(kit_vram_alloc(g, 16, KIT_ALLOC_USER), 0x1100u);
    EXPECT_EQ(kit_vram_alloc(g, 16, KIT_ALLOC_SYSTEM), 0x2000u);
    g->vram_pointer = 0x3FFF00;
    EXPECT_EQ(kit_vram_alloc(g, 0x100, KIT_ALLOC_USER), 0x3FFF00u);
    EXPECT_EQ(kit_vram_alloc(g, 1, KIT_ALLOC_USER), KIT_ALLOC_ERROR);
    EXPECT_EQ(g->vram_pointer, 0x400000u);
}

TEST(GsKitSizes, TextureSizesAndBufferWidths)
{
    struct Case { int w, h, psm; u32 size, bw; } cases[] = {
        {256, 256, GS_PSM_T4, 32768, 4},   {256, 256, GS_PSM_T8, 65536, 4},
        {256, 256, GS_PSM_CT16, 131072, 4}, {16, 16, GS_PSM_CT32, 1024, 1},
        {8, 2, GS_PSM_CT32, 256, 1},        {640, 448, GS_PSM_CT16, 573440, 10},
        {640, 512, GS_PSM_CT32, 1310720, 10}, {288, 168, GS_PSM_T4, 0, 6},
        {320, 256, GS_PSM_CT24, 327680, 5},
    };
    for (const Case &c : cases) {
        if (c.size) {
            EXPECT_EQ(kit_texture_size(c.w, c.h, c.psm), c.size) << c.w << "x" << c.h << " " << c.psm;
        }
        EXPECT_EQ(kit_texture_bw(c.w, c.psm), c.bw) << c.w << " " << c.psm;
    }
    /* A size covers every pixel's byte: nothing of the picture lies past it. */
    for (const Case &c : cases) {
        u32 size = kit_texture_size(c.w, c.h, c.psm);
        EXPECT_EQ(size % 256, 0u);
        for (int y = 0; y < c.h; y++)
            for (int x = 0; x < c.w; x += 7) {
                u32 a = gs_pixel_addr(c.psm, 0, c.bw, x, y);
                ASSERT_LT(c.psm == GS_PSM_T4 ? a / 2 : a, size) << c.w << "x" << c.h << " at " << x << "," << y;
            }
    }
}

/* ---- Transfers and GIF packets -------------------------------------------------------------------------- */

namespace {

void ad(std::vector<u64> &pk, int reg, u64 v)
{
    pk.push_back(v);
    pk.push_back((u64)reg);
}

/* The screenshot's read-back packet: a GIF tag (PACKED, A+D) and the five transfer registers. */
std::vector<u64> readback_packet(u32 bp, u32 bw, u32 psm, u32 x, u32 y, u32 w, u32 h)
{
    std::vector<u64> pk;
    pk.push_back(5 | 1ull << 15 | 1ull << 60);
    pk.push_back(0x0E);
    ad(pk, GS_REG_BITBLTBUF, bp | (u64)bw << 16 | (u64)psm << 24);
    ad(pk, GS_REG_TRXPOS, x | (u64)y << 16);
    ad(pk, GS_REG_TRXREG, w | (u64)h << 32);
    ad(pk, GS_REG_FINISH, 0);
    ad(pk, GS_REG_TRXDIR, 1);
    return pk;
}

} // namespace

TEST_F(GsKit, UploadsReadBackUnchangedInEveryFormat)
{
    struct Case { int psm, w, h, bytes_per_pixel_x2; } cases[] = {
        {GS_PSM_CT32, 13, 5, 8}, {GS_PSM_CT24, 7, 3, 6}, {GS_PSM_CT16, 9, 4, 4},
        {GS_PSM_T8, 33, 17, 2}, {GS_PSM_T4, 66, 19, 1},
    };
    for (const Case &c : cases) {
        u32 bytes = (u32)(c.w * c.h * c.bytes_per_pixel_x2 + 1) / 2;
        std::vector<u8> src(bytes);
        for (u32 i = 0; i < bytes; i++) src[i] = (u8)(i * 37 + 11);
        u32 bw = kit_texture_bw(c.w, c.psm);
        kit_texture_send(g, src.data(), c.w, c.h, 0x200000, c.psm, (int)bw, KIT_SEND_TEXTURE);
        run();
        std::vector<u64> pk = readback_packet(0x200000 / 256, bw, c.psm, 0, 0, c.w, c.h);
        gs_priv_write64(GS_PRIV_CSR, GS_CSR_FINISH);
        ASSERT_EQ(gs_gif_packet(pk.data(), (u32)pk.size() / 2), 6);
        EXPECT_EQ(gs_priv_read64(GS_PRIV_CSR) & GS_CSR_FINISH, GS_CSR_FINISH);
        std::vector<u8> back(bytes + 16, 0xEE);
        EXPECT_EQ(gs_transfer_read(back.data(), bytes + 16), bytes) << c.psm;
        EXPECT_EQ(memcmp(back.data(), src.data(), bytes), 0) << c.psm;
        gs_priv_write64(GS_PRIV_CSR, GS_CSR_FINISH);
        EXPECT_EQ(gs_priv_read64(GS_PRIV_CSR) & GS_CSR_FINISH, 0u);
    }
}

TEST_F(GsKit, ReadBackOfTheFrameBufferInStrips)
{
    kit_prim_sprite(g, 0, 0, 639, 511, 0, 0x80000000);
    kit_prim_sprite(g, 5, 70, 5, 70, 0, 0x80ABCDEF);
    run();
    u32 base = g->screen_buffer[g->active_buffer] / 256;
    std::vector<u64> pk = readback_packet(base, 10, GS_PSM_CT32, 0, 64, 640, 64);
    gs_gif_packet(pk.data(), (u32)pk.size() / 2);
    std::vector<u32> strip(640 * 64);
    EXPECT_EQ(gs_transfer_read(strip.data(), 640 * 64 * 4), 640u * 64 * 4);
    EXPECT_EQ(strip[6 * 640 + 5], 0x80ABCDEFu);
    EXPECT_EQ(strip[6 * 640 + 6], 0x80000000u);
}

TEST(GsGif, ImagePacketsCarryPixelsAcrossQuadwords)
{
    gs_reset();
    std::vector<u64> pk;
    pk.push_back(4 | 1ull << 60);
    pk.push_back(0x0E);
    ad(pk, GS_REG_BITBLTBUF, (u64)(0x1000 / 256) << 32 | 1ull << 48 | (u64)GS_PSM_CT24 << 56);
    ad(pk, GS_REG_TRXPOS, 0);
    ad(pk, GS_REG_TRXREG, 6 | 1ull << 32);
    ad(pk, GS_REG_TRXDIR, 0);
    /* IMAGE: six CT24 pixels, 18 bytes in two quadwords; the sixth straddles them */
    pk.push_back(2 | 1ull << 15 | 2ull << 58);
    pk.push_back(0);
    u8 img[32] = {};
    for (int i = 0; i < 18; i++) img[i] = (u8)(i + 1);
    for (int i = 0; i < 4; i++) {
        u64 w;
        memcpy(&w, img + 8 * i, 8);
        pk.push_back(w);
    }
    EXPECT_EQ(gs_gif_packet(pk.data(), (u32)pk.size() / 2), (int)pk.size() / 2);
    for (u32 i = 0; i < 6; i++) {
        u32 b = 3 * i + 1;
        EXPECT_EQ(gs_read_pixel(GS_PSM_CT24, 0x10, 1, i, 0), b | (b + 1) << 8 | (b + 2) << 16) << i;
    }
    /* a packet that claims more data than it has is refused */
    u64 bad[2] = {5 | 1ull << 60, 0x0E};
    EXPECT_EQ(gs_gif_packet(bad, 1), -1);
}

/* ---- Display -------------------------------------------------------------------------------------------- */

namespace {

std::vector<std::vector<u32>> shown;
int shown_w, shown_h;

void catch_picture(const u32 *rgba, int w, int h)
{
    shown.emplace_back(rgba, rgba + (size_t)w * h);
    shown_w = w;
    shown_h = h;
}

} // namespace

TEST_F(GsKit, Dispfb2FlipsPresentTheNamedBufferOnlyWhenItChanges)
{
    shown.clear();
    gs_present_sink = catch_picture;
    kit_prim_sprite(g, 0, 0, 0, 0, 0, 0x800000FF); /* into buffer 1 */
    run();
    u64 fb = (u64)(g->width / 64) << 9 | (u64)g->psm << 15;
    gs_priv_write64(GS_PRIV_DISPFB2, fb | g->screen_buffer[0] / 8192); /* shown already: nothing */
    EXPECT_EQ(shown.size(), 0u);
    gs_priv_write64(GS_PRIV_DISPFB2, fb | g->screen_buffer[1] / 8192);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown_w, 640);
    EXPECT_EQ(shown_h, 512);
    EXPECT_EQ(shown[0][0], 0xFF0000FFu);
    EXPECT_EQ(shown[0][1], 0xFF000000u);
    gs_priv_write64(GS_PRIV_DISPFB2, fb | g->screen_buffer[0] / 8192);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1][0], 0xFF000000u);
    gs_present_sink = nullptr;
}

TEST(GsDisplay, PictureSizeFollowsDisplay2AndModes)
{
    struct Case { int mode, psm, w, h; } cases[] = {
        {KIT_MODE_NTSC, GS_PSM_CT16, 640, 448}, {KIT_MODE_PAL, GS_PSM_CT32, 640, 512},
        {KIT_MODE_NTSC_FULL, GS_PSM_CT16, 640, 480},
    };
    static std::vector<u32> pic(2048 * 2048);
    for (const Case &c : cases) {
        KitGlobal *g = kit_global_create(0x1000, 0x1000);
        kit_set_mode(g, c.mode);
        g->psm = c.psm;
        kit_init_screen(g);
        kit_set_queue(g, KIT_QUEUE_ONESHOT);
        /* a CT16 colour survives to the picture with its low bits zero */
        kit_set_dither(g, 0);
        kit_prim_sprite(g, 639, (float)c.h - 1, 639, (float)c.h - 1, 0, 0x80FFFFFF);
        kit_queue_exec(g);
        gs_priv_write64(GS_PRIV_DISPFB2, (g->screen_buffer[1] / 8192) | (u64)10 << 9 | (u64)c.psm << 15);
        int w = 0, h = 0;
        ASSERT_EQ(gs_display_picture(pic.data(), &w, &h), 0);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(pic[(size_t)(h - 1) * w + (w - 1)], c.psm == GS_PSM_CT16 ? 0xFFF8F8F8u : 0xFFFFFFFFu);
        /* magnification 2 across and 2 down halves the picture read from the buffer */
        u64 d2 = gs_priv_read64(GS_PRIV_DISPLAY2);
        gs_priv_write64(GS_PRIV_DISPLAY2, (d2 & ~(0xFull << 23 | 3ull << 27)) | 7ull << 23 | 1ull << 27);
        ASSERT_EQ(gs_display_picture(pic.data(), &w, &h), 0);
        EXPECT_EQ(w, 320);
        EXPECT_EQ(h, c.h / 2);
        kit_global_free(g);
    }
}

TEST(GsPriv, RegistersReadBackAndImrCalls)
{
    gs_reset();
    gs_priv_write64(GS_PRIV_BUSDIR, 1);
    EXPECT_EQ(gs_priv_read64(GS_PRIV_BUSDIR), 1u);
    gs_priv_write32(GS_PRIV_DISPLAY2 + 4, 0x1234);
    EXPECT_EQ(gs_priv_read64(GS_PRIV_DISPLAY2), 0x1234ull << 32);
    EXPECT_EQ(GsPutIMR(0x7F00), 0u);
    EXPECT_EQ(GsPutIMR(GsGetIMR() | 0x200), 0x7F00u);
    EXPECT_EQ(gs_priv_read64(GS_PRIV_IMR), 0x7F00u | 0x200);
    gs_write_reg(GS_REG_SIGNAL, 0);
    gs_write_reg(GS_REG_FINISH, 0);
    EXPECT_EQ(gs_priv_read64(GS_PRIV_CSR), 3u);
    gs_priv_write32(GS_PRIV_CSR, 2);
    EXPECT_EQ(gs_priv_read64(GS_PRIV_CSR), 1u);
    EXPECT_EQ(gs_priv_read64(0x12000F00), 0u);
}

TEST_F(GsKit, ScreenshotReadBackThroughVif1)
{
    /* The screenshot's strip read: VIF NOP, MSKPATH3, FLUSHA, DIRECT 6, then the GIF packet; the data comes
     * back through the channel to memory; a FIFO write of MSKPATH3 0 unmasks PATH3. */
    kit_prim_sprite(g, 0, 0, 639, 511, 0, 0x80000000);
    kit_prim_sprite(g, 639, 63, 639, 63, 0, 0x80123456);
    run();
    std::vector<u64> gif = readback_packet(g->screen_buffer[g->active_buffer] / 256, 10, GS_PSM_CT32, 0, 0, 640, 64);
    std::vector<u32> pk = {0, 0x06008000, 0x13000000, 0x50000006};
    for (u64 v : gif) {
        pk.push_back((u32)v);
        pk.push_back((u32)(v >> 32));
    }
    ASSERT_EQ(pk.size(), 7u * 4);
    ASSERT_EQ(gs_vif1_send(pk.data(), 7), 0);
    EXPECT_TRUE(gs_vif1_path3_masked);
    EXPECT_EQ(gs_priv_read64(GS_PRIV_CSR) & GS_CSR_FINISH, GS_CSR_FINISH);
    std::vector<u32> strip(640 * 64);
    EXPECT_EQ(gs_vif1_receive(strip.data(), 640 * 64 / 4), 640u * 64 / 4);
    EXPECT_EQ(strip[63 * 640 + 639], 0x80123456u);
    u32 unmask[4] = {0x06000000, 0, 0, 0};
    EXPECT_EQ(gs_vif1_send(unmask, 1), 0);
    EXPECT_FALSE(gs_vif1_path3_masked);
    u32 bad[4] = {0x6C000000, 0, 0, 0}; /* UNPACK */
    EXPECT_EQ(gs_vif1_send(bad, 1), -1);
}
