/* Primitives per second through the kit and the software GS, on the GPU's usual screen: 640 x 512 CT16 with
 * dithering. Sizes are those of a guest primitive at scale 2: triangles with 32-pixel legs (512 pixels),
 * 32 x 32 quadrilaterals and sprites (1024 pixels), a flat sprite over the whole frame, and the full-frame copy
 * each present queues. */
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/gs/gs.h"
#include "platform/gs/gs_kit.h"

namespace {

KitGlobal *g;
KitTexture tex_t8, tex_t4, frame_tex;

void screen(void)
{
    if (g) return;
    gs_thread_wanted = false; /* the drawing itself is measured, on this thread */
    g = kit_global_create(0x100000, 0x40000);
    kit_set_mode(g, KIT_MODE_PAL);
    kit_init_screen(g);
    kit_set_queue(g, KIT_QUEUE_ONESHOT);
    static std::vector<u8> img8(256 * 256), img4(128 * 256);
    static u32 pal[256];
    for (size_t i = 0; i < img8.size(); i++) img8[i] = (u8)(i * 7);
    for (size_t i = 0; i < img4.size(); i++) img4[i] = (u8)(i * 13);
    for (int i = 0; i < 256; i++) pal[i] = 0x80000000u | (u32)i * 0x010203u;
    KitTexture *ts[2] = {&tex_t8, &tex_t4};
    int psm[2] = {GS_PSM_T8, GS_PSM_T4};
    void *mem[2] = {img8.data(), img4.data()};
    for (int k = 0; k < 2; k++) {
        KitTexture &t = *ts[k];
        t = {};
        t.width = t.height = 256;
        t.psm = psm[k];
        t.clut_psm = GS_PSM_CT32;
        t.mem = mem[k];
        t.clut = pal;
        t.vram = kit_vram_alloc(g, kit_texture_size(256, 256, psm[k]), KIT_ALLOC_USER);
        t.vram_clut = kit_vram_alloc(g, 1024, KIT_ALLOC_USER);
        kit_texture_upload(g, &t);
    }
    frame_tex = {};
    frame_tex.width = 640;
    frame_tex.height = 512;
    frame_tex.psm = g->psm;
    frame_tex.vram = g->screen_buffer[0];
    kit_texture_set_bw(&frame_tex);
    kit_queue_exec(g);
}

const int BATCH = 64;

template <typename F>
void run(benchmark::State &state, F draw)
{
    screen();
    for (auto _ : state) {
        for (int i = 0; i < BATCH; i++) draw(i);
        kit_queue_exec(g);
    }
    state.SetItemsProcessed(state.iterations() * BATCH);
}

float px(int i) { return (float)(17 * i % 560) + 0.3f; }
float py(int i) { return (float)(29 * i % 440) + 0.6f; }

void BM_TriangleFlat(benchmark::State &state)
{
    run(state, [](int i) { kit_prim_triangle(g, px(i), py(i), px(i) + 32, py(i), px(i), py(i) + 32, 0, 0x80406080); });
}

void BM_TriangleGouraud(benchmark::State &state)
{
    run(state, [](int i) {
        kit_prim_triangle_gouraud(g, px(i), py(i), px(i) + 32, py(i), px(i), py(i) + 32, 0, 0x80406080,
                                  0x80FF0000, 0x8000FF00);
    });
}

void BM_TriangleTexturedT8(benchmark::State &state)
{
    tex_t8.filter = (u32)state.range(0);
    run(state, [](int i) {
        kit_prim_triangle_texture(g, &tex_t8, px(i), py(i), 0.5f, 0.5f, px(i) + 32, py(i), 16.5f, 0.5f, px(i),
                                  py(i) + 32, 0.5f, 16.5f, 0, 0x80808080);
    });
}

void BM_TriangleBlendedGouraudTextured(benchmark::State &state)
{
    screen();
    g->prim_alpha_enable = 1;
    kit_set_alpha(g, 0x4000000021ull, 1);
    run(state, [](int i) {
        kit_prim_triangle_gouraud_texture(g, &tex_t4, px(i), py(i), 0.5f, 0.5f, px(i) + 32, py(i), 16.5f, 0.5f,
                                          px(i), py(i) + 32, 0.5f, 16.5f, 0, 0x80808080, 0x80404040, 0x80FFFFFF);
    });
    g->prim_alpha_enable = 0;
    kit_set_alpha(g, 0x0A, 0);
    kit_queue_exec(g);
}

/* The GPU's usual textured primitive: a palette-textured quadrilateral, alpha test LESS 0xBF, blending on
 * with the opaque ALPHA word, on the dithered CT16 frame. */
void BM_QuadTexturedGuestState(benchmark::State &state)
{
    screen();
    g->prim_alpha_enable = 1;
    kit_set_alpha(g, 0x0A, 0);
    g->test.atst = 2;
    g->test.aref = 0xBF;
    kit_set_test(g, KIT_TEST_ATEST_ON);
    run(state, [](int i) {
        kit_prim_quad_texture(g, &tex_t4, px(i), py(i), 0.5f, 0.5f, px(i) + 32, py(i), 16.5f, 0.5f, px(i),
                              py(i) + 32, 0.5f, 16.5f, px(i) + 32, py(i) + 32, 16.5f, 16.5f, 0, 0x80808080);
    });
    g->prim_alpha_enable = 0;
    kit_set_test(g, KIT_TEST_ATEST_OFF);
    kit_queue_exec(g);
}

void BM_SpriteFlat(benchmark::State &state)
{
    run(state, [](int i) { kit_prim_sprite(g, px(i), py(i), px(i) + 31, py(i) + 31, 0, 0x80406080); });
}

void BM_SpriteTexturedT4(benchmark::State &state)
{
    run(state, [](int i) {
        kit_prim_sprite_texture(g, &tex_t4, px(i), py(i), 0, 0, px(i) + 31, py(i) + 31, 16, 16, 0, 0x80808080);
    });
}

/* The demo's background: a flat sprite over the whole dithered 640 x 512 frame. Items are pixels. */
void BM_SpriteFlatFullFrame(benchmark::State &state)
{
    screen();
    for (auto _ : state) {
        kit_prim_sprite(g, 0, 0, 639, 511, 0, 0x80406080);
        kit_queue_exec(g);
    }
    state.SetItemsProcessed(state.iterations() * 640 * 512);
}

/* The copy of the shown frame that every drawn present queues: one 640 x 512 textured sprite, not dithered. */
void BM_FullFrameCopy(benchmark::State &state)
{
    screen();
    for (auto _ : state) {
        kit_set_dither(g, 0);
        kit_prim_sprite_texture(g, &frame_tex, 0, 0, 0, 0, 639, 511, 640, 512, 0, 0x80808080);
        kit_set_dither(g, 1);
        kit_queue_exec(g);
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_TriangleFlat);
BENCHMARK(BM_TriangleGouraud);
BENCHMARK(BM_TriangleTexturedT8)->Arg(0)->Arg(1);
BENCHMARK(BM_TriangleBlendedGouraudTextured);
BENCHMARK(BM_QuadTexturedGuestState);
BENCHMARK(BM_SpriteFlat);
BENCHMARK(BM_SpriteTexturedT4);
BENCHMARK(BM_SpriteFlatFullFrame);
BENCHMARK(BM_FullFrameCopy);
