/* Frame presentation: once per presented frame the queued drawing is framed with black borders, the frame-rate
 * line is added, the frame buffers are swapped and the queue runs; a copy of the finished picture is queued as
 * the first drawing of the next frame, so every frame starts from the previous one as the guest's own frame
 * buffer does. Also the 24-bit display path, which shows a 24-bit area of VRAM (movies) as a texture. */
#include "core/psx_config.h"
#include "plugins/gpu/gpu.h"

TexDesc gpu_present_tex;
TexDesc gpu_tex24;
u8 gpu_tex24_buf[320 * 256 * 3];
u32 gpu_tex24_ready;
u32 gpu_last_frame_buffer;

/* Commands in the one-shot queue right after the last present queued its copy. */
static u32 gpu_queue_mark;

static void gpu_present_hook_empty(void) {}

void gpu_flip_frame(void)
{
    gpu_frame_age = 1;
    if (gpu_fps_switch) gpu_present_hook_empty();
    if (gpu_present_hook) gpu_present_hook();
    else gpu_present_hook_empty();
}

void gpu_frame_age_reset(void) { gpu_frame_age = 1; }

/* Texture wrap that never reaches past a picture's edge (the guest's texture window must not apply). */
static void gpu_clamp_edges(KitGlobal *g)
{
    g->clamp.wms = g->clamp.wmt = 1;
    g->clamp.minu = g->clamp.maxu = g->clamp.minv = g->clamp.maxv = 0;
    kit_set_clamp(g);
}

void gpu_gs_box(u8 r, u8 g8, u8 b, float x, float y, float w, float h)
{
    KitGlobal *g = gpu_gs_global;
    g->prim_alpha_enable = 1;
    kit_set_alpha(g, 0x44, 0);
    kit_set_test(g, KIT_TEST_ATEST_OFF);
    kit_prim_sprite(g, x, y, x + w - 1, y + h - 1, 0, kit_rgba(r, g8, b, 0x80));
    kit_set_test(g, KIT_TEST_ATEST_ON);
    kit_set_alpha(g, 0x01, 0);
    g->prim_alpha_enable = 0;
}

/* Queues the copy of the buffer just drawn into the one the next execution draws into. */
static void gpu_queue_frame_copy(KitGlobal *g)
{
    TexDesc &t = gpu_present_tex;
    t.width = static_cast<u32>(g->width);
    t.height = static_cast<u32>(g->height);
    t.psm = static_cast<u32>(g->psm);
    t.clut_psm = GS_PSM_CT32;
    t.vram = g->screen_buffer[g->active_buffer];
    t.filter = KIT_FILTER_NEAREST;
    kit_texture_set_bw(&t);
    gpu_clamp_edges(g);
    bool ct16 = g->psm == GS_PSM_CT16;
    if (ct16) kit_set_dither(g, 0);
    float w = static_cast<float>(g->width), h = static_cast<float>(g->height);
    kit_prim_sprite_texture(g, &t, 0, 0, 0, 0, w - 1, h - 1, w, h, 0, 0x80808080u);
    if (ct16) kit_set_dither(g, 1);
    gpu_queue_mark = kit_queue_count(g->os_queue);
}

void gpu_present_flush(void)
{
    KitGlobal *g = gpu_gs_global;
    if (!g || kit_queue_count(g->os_queue) <= gpu_queue_mark) return;
    kit_queue_exec(g);
    gpu_last_frame_buffer = g->screen_buffer[g->active_buffer];
    gpu_queue_frame_copy(g);
}

void gpu_present(void)
{
    KitGlobal *g = gpu_gs_global;
    GsView &v = gpu_gs_view;
    if (!g) return;
    if (gpu_display_adjust.shown_width == 0 || gpu_display_adjust.shown_height == 0) {
        gpu_present_flush();
        return;
    }
    if (gpu_launcher) gpu_display_present_start();
    u32 f = v.frames_since_draw;
    if (f >= 2) {
        if (gpu_launcher) gpu_frame_timing();
        v.frames_prev = f;
        gpu_present_flush();
        gpu_present_hook_empty();
        return;
    }
    if (f == 1) {
        if (gpu_launcher) gpu_frame_timing();
        gpu_gs_flip(g);
        v.frames_since_draw = 10;
        v.frames_prev = 1;
        gpu_present_hook_empty();
        return;
    }

    kit_set_test(g, KIT_TEST_ATEST_ON);
    kit_set_alpha(g, 0x01, 0);
    gpu_gs_scissor_full();
    v.scissor_valid = 0;
    gpu_present_hook_empty();

    float W = static_cast<float>(g->width), H = static_cast<float>(g->height);
    float X = v.offset_x * v.scale_x, Y = v.offset_y * v.scale_y;
    gpu_gs_box(0, 0, 0, -1, -1, W + 2, Y + 2);
    gpu_gs_box(0, 0, 0, -1, H - Y - 1, W + 2, Y + 2);
    gpu_gs_box(0, 0, 0, -1, -1, X + 2, H + 2);
    gpu_gs_box(0, 0, 0, W - X - 1, -1, X + 2, H + 2);

    if (PsxConfig.show_fps) {
        kit_set_queue(g, KIT_QUEUE_ONESHOT);
        gpu_present_hook_empty();
        gpu_font_draw_text(128, 128, 0, gpu_fps_text, 1.0f, 220, 16, 1.2f);
    }
    bool alt_ran = false;
    if (gpu_launcher) {
        alt_ran = gpu_altqueue_run() != 0;
        if (alt_ran) g->lock_buffer = 0;
        gpu_frame_timing();
    }
    if (v.frames_prev == 0 || alt_ran) gpu_gs_flip(g);
    if (gpu_launcher) gpu_held_quad(nullptr);
    kit_queue_exec(g);
    gpu_last_frame_buffer = g->screen_buffer[g->active_buffer];
    /* The next frame starts from the buffer just drawn, whether or not this present flipped. */
    gpu_queue_frame_copy(g);
    v.frames_prev = v.frames_since_draw;
    v.frames_since_draw = 1;
    gpu_present_hook_empty();
}

/* Makes t a bilinear texture of w x h texels in format psm over the EE image buf, with GS memory of its own.
 * When the allocation would pass the end of the texture area, GS memory is rewound and the texture cache
 * dropped first. Nothing is done while t (marked by ready) already has that size and format. */
void gpu_display_texture_prepare(TexDesc &t, u32 &ready, void *buf, s32 w, s32 h, u32 psm)
{
    if (ready && static_cast<s32>(t.width) == w && static_cast<s32>(t.height) == h && t.psm == psm) return;
    KitGlobal *g = gpu_gs_global;
    t.psm = psm;
    t.clut_psm = GS_PSM_CT32;
    t.mem = buf;
    t.clut = nullptr;
    t.filter = KIT_FILTER_LINEAR;
    t.width = static_cast<u32>(w);
    t.height = static_cast<u32>(h);
    kit_texture_set_bw(&t);
    u32 size = kit_texture_size(w, h, psm);
    if (g->vram_pointer + ((size + 255) & ~255u) > gpu_gs_vram_limit) {
        gpu_gs_vram_rewind();
        gpu_tex_reset();
    }
    t.vram = kit_vram_alloc(g, size, KIT_ALLOC_USER);
    ready = 1;
}

/* ---- 24-bit display -------------------------------------------------------------------------------------- */

void gpu_show_24bit(void)
{
    KitGlobal *g = gpu_gs_global;
    if (!g) return;
    s32 w = static_cast<s16>(gpu_display_adjust.shown_hwidth);
    s32 h = static_cast<s16>(gpu_display_adjust.shown_height);
    s32 x = static_cast<s16>(gpu_display.start_x);
    s32 y = static_cast<s16>(gpu_display.start_y);
    if (w <= 0 || h <= 0 || w > 320 || h > 256) return;

    TexDesc &t = gpu_tex24;
    kit_texture_set_bw(&t);
    gpu_display_texture_prepare(t, gpu_tex24_ready, gpu_tex24_buf, w, h, GS_PSM_CT24);

    /* Rows and columns wrap inside VRAM, as the display circuit reads them. */
    const u8 *vram = reinterpret_cast<const u8 *>(gpu_vram);
    u32 row_bytes = GPU_VRAM_WIDTH * 2;
    for (s32 n = 0; n < h; n++) {
        const u8 *row = vram + ((y + n) & 511) * row_bytes;
        u8 *dst = gpu_tex24_buf + n * w * 3;
        u32 off = static_cast<u32>(x & 1023) * 2;
        for (s32 b = 0; b < w * 3; b++) dst[b] = row[(off + b) % row_bytes];
    }
    kit_texture_send(g, gpu_tex24_buf, w, h, t.vram, GS_PSM_CT24, static_cast<int>(t.tbw), KIT_SEND_TEXTURE);

    kit_set_test(g, KIT_TEST_ATEST_OFF);
    kit_set_alpha(g, 0x01, 0);
    g->prim_alpha_enable = 0;
    gpu_gs_scissor_full();
    gpu_gs_view.scissor_valid = 0;
    gpu_clamp_edges(g);
    if (gpu_launcher) kit_clear(g, 0);
    const GsView &v = gpu_gs_view;
    float X = v.offset_x * v.scale_x, Y = v.offset_y * v.scale_y;
    kit_prim_sprite_texture(g, &t, X, Y, 0, 0, X + w * v.scale_x - 1, Y + h * v.scale_y - 1, static_cast<float>(w),
                            static_cast<float>(h), 0, 0x80808080u);
    if (gpu_launcher) gpu_display_dirty_clear();
    gpu_gs_view.frames_since_draw = 0;
}
