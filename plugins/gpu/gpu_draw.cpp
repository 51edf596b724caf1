/* The GS emitters: guest primitives become kit primitives on the GS frame. Guest coordinates are moved by the
 * drawing offset, centred in their display-size bucket and scaled onto the 640-pixel frame; the guest's
 * semi-transparency modes and transparent texels become the GS's blending, alpha test and TEXA; the drawing
 * area becomes the scissor. Everything is queued; nothing is drawn before the queue runs at present. */
#include <cmath>

#include "core/psx_config.h"
#include "plugins/gpu/gpu.h"

float gpu_gs_offset_x, gpu_gs_offset_y;
s32 gpu_blend_state = -1;

/* 1 while the drawing area maps to no GS pixel: guest primitives are then not queued. */
static u32 gpu_scissor_empty;
/* Launcher builds: the drawing area's scissor for the alternate queue as last computed, and whether it maps to
 * no GS pixel there (the frame queue gets its own at once, the alternate queue's may be queued later). */
static u64 gpu_altqueue_scissor_value;
static u32 gpu_altqueue_scissor_empty;

/* ---- Display scaling and offsets ------------------------------------------------------------------------- */

void gpu_gs_view_update(void)
{
    GsView &v = gpu_gs_view;
    s32 w = gpu_display.cur_width, h = gpu_display.cur_height;
    s32 bw = w <= 256 ? 256 : w <= 320 ? 320 : w <= 368 ? 368 : w <= 512 ? 512 : 640;
    s32 bh = gpu_display.pal ? (h <= 256 ? 256 : 512) : (h <= 240 ? 240 : 480);
    v.offset_x = static_cast<float>(bw - w) * 0.5f;
    v.offset_y = static_cast<float>(bh - h) * 0.5f;
    v.scale_x = v.screen_width / static_cast<float>(bw);
    v.scale_y = v.screen_height / static_cast<float>(bh);
}

void gpu_gs_update_offsets(void)
{
    const DisplayAdjust &a = gpu_display_adjust;
    gpu_gs_offset_x = static_cast<float>(gpu_display.draw_off_x - a.prev_start_x + a.h_adjust);
    gpu_gs_offset_y = static_cast<float>(gpu_display.draw_off_y - a.prev_start_y + a.v_adjust);
}

static inline float gpu_tx(float x) { return (x + gpu_gs_offset_x + gpu_gs_view.offset_x) * gpu_gs_view.scale_x; }
static inline float gpu_ty(float y) { return (y + gpu_gs_offset_y + gpu_gs_view.offset_y) * gpu_gs_view.scale_y; }

static inline bool gpu_outside(float v) { return v > 2040.0f || v < -2040.0f; }

/* ---- State ----------------------------------------------------------------------------------------------- */

void gpu_gs_set_blend(void)
{
    KitGlobal *g = gpu_gs_global;
    if (gpu_draw_env.tex_mode == 2) {
        if (gpu_blend_state != 1) {
            g->test.atst = 7;
            g->test.aref = 0;
            g->test.afail = 0;
            kit_set_texa(g, 0x40, 1, 0x80);
            gpu_blend_state = 1;
        }
    } else if (gpu_blend_state != 0) {
        g->test.atst = 2;
        g->test.aref = 0xBF;
        g->test.afail = 0;
        kit_set_texa(g, 0, 0, 0x80);
        gpu_blend_state = 0;
    }
    g->prim_alpha_enable = 1;
    static const u64 semi_alpha[4] = {0x4000000021ull, 0x8000000029ull, 0x8000000062ull, 0x2000000068ull};
    if (gpu_prim.prim_semi) kit_set_alpha(g, semi_alpha[gpu_draw_env.semi_mode & 3], 1);
    else kit_set_alpha(g, 0x0A, 0);
    kit_set_test(g, KIT_TEST_ATEST_ON);
}

/* Queues the scissor of the whole GS frame. */
void gpu_gs_scissor_full(void)
{
    KitGlobal *g = gpu_gs_global;
    kit_set_scissor(g, kit_scissor(0, static_cast<u32>(g->width - 1), 0, static_cast<u32>(g->height - 1)));
    gpu_scissor_empty = 0;
}

static s32 gpu_clamp(s32 v, s32 lo, s32 hi) { return v < lo ? lo : v > hi ? hi : v; }

/* The GS scissor of a drawing area given relative to the start of the buffer its primitives are drawn from
 * (l..r, t..b, edges inclusive, in guest pixels); false when it covers no GS pixel. */
static bool gpu_scissor_of(s32 l, s32 r, s32 t, s32 b, u64 *scissor)
{
    const DisplayAdjust &a = gpu_display_adjust;
    const GsView &v = gpu_gs_view;
    const KitGlobal *g = gpu_gs_global;
    if (a.h_adjust != 0) {
        s32 lim = static_cast<s16>(a.h_adjust + a.shown_hwidth);
        l += a.h_adjust + 1;
        r += a.h_adjust;
        if (l > lim) l = lim;
        if (r > lim) r = lim;
    }
    if (a.v_adjust != 0) {
        s32 lim = a.v_adjust + a.unadjusted_height;
        t += a.v_adjust + 1;
        b += a.v_adjust;
        if (t > lim) t = lim;
        if (b > lim) b = lim;
    }
    /* Guest pixel n covers [n, n + 1): the right and bottom edges are inclusive, so the exclusive GS edge
     * lies one guest pixel further on. Both edges round the same way, so adjacent areas meet exactly. */
    s32 x0 = static_cast<s32>(std::floor((l + v.offset_x) * v.scale_x + 0.5f));
    s32 x1 = static_cast<s32>(std::floor((r + 1 + v.offset_x) * v.scale_x + 0.5f));
    s32 y0 = static_cast<s32>(std::floor((t + v.offset_y) * v.scale_y + 0.5f));
    s32 y1 = static_cast<s32>(std::floor((b + 1 + v.offset_y) * v.scale_y + 0.5f));
    x0 = gpu_clamp(x0, 0, g->width);
    x1 = gpu_clamp(x1, 0, g->width);
    y0 = gpu_clamp(y0, 0, g->height);
    y1 = gpu_clamp(y1, 0, g->height);
    if (x1 <= x0 || y1 <= y0) return false;
    *scissor = kit_scissor(static_cast<u32>(x0), static_cast<u32>(x1 - 1), static_cast<u32>(y0),
                           static_cast<u32>(y1 - 1));
    return true;
}

/* Queues the scissor into queue q. */
static void gpu_queue_scissor(KitQueue *q, u64 scissor)
{
    KitGlobal *g = gpu_gs_global;
    KitQueue *saved = g->queue;
    g->queue = q;
    kit_set_scissor(g, scissor);
    g->queue = saved;
}

void gpu_gs_set_scissor(s32 left, s32 right, s32 top, s32 bottom)
{
    const DisplayState &d = gpu_display;
    const DisplayAdjust &a = gpu_display_adjust;
    KitGlobal *g = gpu_gs_global;
    gpu_gs_view.scissor_valid = 1;

    /* The frame queue draws relative to the buffer drawn into (the previous display start); an area that lies
     * wholly outside it is taken relative to the displayed buffer. */
    s32 t = top - a.prev_start_y, b = bottom - a.prev_start_y;
    if (b < 0 || t >= d.cur_height) {
        t = top - d.start_y;
        b = bottom - d.start_y;
    }
    s32 l = left - a.prev_start_x, r = right - a.prev_start_x;
    if (r < 0 || l >= d.cur_width) {
        l = left - d.start_x;
        r = right - d.start_x;
    }
    u64 scissor = 0;
    gpu_scissor_empty = !gpu_scissor_of(l, r, t, b, &scissor);

    /* Launcher builds: one drawing area may feed both queues, the frame queue and the alternate queue (which
     * runs first at present, before the flip that resets the scissor). Redirected primitives are moved into
     * the displayed buffer's coordinates, so the alternate queue's scissor is the area taken relative to the
     * displayed buffer. It goes into the alternate queue here while it is the current queue or the area lies
     * inside the displayed buffer, where redirected primitives land; any other area's scissor reaches it with
     * its first redirected primitive (gpu_emit_state). */
    KitQueue *frame_queue = g->queue;
    if (gpu_launcher && gpu_altqueue) {
        if (gpu_altqueue_redirect) frame_queue = gpu_altqueue_saved;
        gpu_altqueue_scissor_empty = !gpu_scissor_of(left - d.start_x, right - d.start_x, top - d.start_y,
                                                     bottom - d.start_y, &gpu_altqueue_scissor_value);
        bool now = gpu_altqueue_redirect ||
                   (left >= d.start_x && top >= d.start_y && right <= d.end_x && bottom <= d.end_y);
        gpu_altqueue_scissor = now;
        if (now && !gpu_altqueue_scissor_empty) gpu_queue_scissor(gpu_altqueue, gpu_altqueue_scissor_value);
    }
    if (!gpu_scissor_empty) gpu_queue_scissor(frame_queue, scissor);
}

/* ---- Emitter framing ------------------------------------------------------------------------------------- */

static void gpu_emit_enter(void)
{
    gpu_gs_view.frames_since_draw = 0;
    if (gpu_offsets_dirty) {
        gpu_gs_update_offsets();
        gpu_offsets_dirty = 0;
    }
}

/* Blend, test and scissor before a guest primitive; false when the drawing area shows nothing. */
static bool gpu_emit_state(void)
{
    gpu_gs_set_blend();
    if (!gpu_gs_view.scissor_valid) {
        const DrawEnv &e = gpu_draw_env;
        gpu_gs_set_scissor(e.area_left, e.area_right, e.area_top, e.area_bottom);
    }
    if (!gpu_altqueue || gpu_gs_global->queue != gpu_altqueue) return !gpu_scissor_empty;
    if (!gpu_altqueue_scissor && !gpu_altqueue_scissor_empty) {
        /* A redirected primitive after the area's scissor went into the frame queue alone: without it the
         * primitive would be cut by whatever scissor the GS holds when the alternate queue runs. */
        gpu_queue_scissor(gpu_altqueue, gpu_altqueue_scissor_value);
        gpu_altqueue_scissor = 1;
    }
    return !gpu_altqueue_scissor_empty;
}

void gpu_gs_after_prim(int test_preset)
{
    KitGlobal *g = gpu_gs_global;
    kit_set_test(g, test_preset);
    kit_set_alpha(g, 0x01, 0);
    g->prim_alpha_enable = 0;
}

static void gpu_emit_leave(void) { gpu_gs_after_prim(KIT_TEST_ATEST_ON); }

/* The texture window, or plain repeat, for guest textures. */
static void gpu_emit_wrap(void)
{
    KitGlobal *g = gpu_gs_global;
    const DrawEnv &e = gpu_draw_env;
    if (e.win_on) {
        g->clamp.wms = g->clamp.wmt = 3;
        g->clamp.minu = static_cast<u16>(e.win_width - 1);
        g->clamp.maxu = e.win_off_x;
        g->clamp.minv = static_cast<u16>(e.win_height - 1);
        g->clamp.maxv = e.win_off_y;
    } else {
        g->clamp.wms = g->clamp.wmt = 0;
        g->clamp.minu = g->clamp.maxu = g->clamp.minv = g->clamp.maxv = 0;
    }
    kit_set_clamp(g);
}

/* Texture coordinate nudge of polygons, in place on n vertices of (x, y, u, v). */
static void gpu_nudge(float *v, int n)
{
    for (int k = 2; k <= 3; k++) {
        for (int i = 0; i < 3; i++) {
            float c = v[i * 4 + k];
            bool less = c < v[((i + 1) % 3) * 4 + k] || c < v[((i + 2) % 3) * 4 + k];
            v[i * 4 + k] = less ? c + 0.5f : c - 0.375f;
        }
        if (n == 4) v[12 + k] = v[12 + k] < v[k] ? v[12 + k] + 0.5f : v[12 + k] - 0.375f;
    }
}

/* Transforms n vertices (stride floats apart) in place; false when any lies outside the GS's range. */
static bool gpu_transform(float *v, int n, int stride)
{
    bool inside = true;
    for (int i = 0; i < n; i++) {
        v[i * stride] = gpu_tx(v[i * stride]);
        v[i * stride + 1] = gpu_ty(v[i * stride + 1]);
        if (gpu_outside(v[i * stride]) || gpu_outside(v[i * stride + 1])) inside = false;
    }
    return inside;
}

/* ---- Untextured polygons --------------------------------------------------------------------------------- */

void gpu_gs_tri_flat(u32 colour, float x0, float y0, float x1, float y1, float x2, float y2)
{
    gpu_emit_enter();
    float p[6] = {x0, y0, x1, y1, x2, y2};
    if (!gpu_transform(p, 3, 2)) return;
    if (gpu_emit_state())
        kit_prim_triangle(gpu_gs_global, p[0], p[1], p[2], p[3], p[4], p[5], 0, gpu_gs_colour(colour));
    gpu_emit_leave();
}

void gpu_gs_tri_gouraud(u32 c0, u32 c1, u32 c2, float x0, float y0, float x1, float y1, float x2, float y2)
{
    gpu_emit_enter();
    float p[6] = {x0, y0, x1, y1, x2, y2};
    if (!gpu_transform(p, 3, 2)) return;
    if (gpu_emit_state())
        kit_prim_triangle_gouraud(gpu_gs_global, p[0], p[1], p[2], p[3], p[4], p[5], 0, gpu_gs_colour(c0),
                                  gpu_gs_colour(c1), gpu_gs_colour(c2));
    gpu_emit_leave();
}

void gpu_gs_quad_flat(u32 colour, float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3)
{
    gpu_emit_enter();
    float p[8] = {x0, y0, x1, y1, x2, y2, x3, y3};
    if (!gpu_transform(p, 4, 2)) return;
    if (gpu_emit_state())
        kit_prim_quad(gpu_gs_global, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], 0, gpu_gs_colour(colour));
    gpu_emit_leave();
}

void gpu_gs_quad_gouraud(u32 c0, u32 c1, u32 c2, u32 c3, float x0, float y0, float x1, float y1, float x2,
                         float y2, float x3, float y3)
{
    gpu_emit_enter();
    float p[8] = {x0, y0, x1, y1, x2, y2, x3, y3};
    if (!gpu_transform(p, 4, 2)) return;
    if (gpu_emit_state())
        kit_prim_quad_gouraud(gpu_gs_global, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], 0, gpu_gs_colour(c0),
                              gpu_gs_colour(c1), gpu_gs_colour(c2), gpu_gs_colour(c3));
    gpu_emit_leave();
}

/* ---- Textured polygons ----------------------------------------------------------------------------------- */

/* Common start of the textured polygons: wrap, transform, filter, nudge. False when rejected. */
static bool gpu_tex_poly_begin(TexDesc *tex, float *p, const float *v, int n)
{
    gpu_emit_enter();
    gpu_emit_wrap();
    for (int i = 0; i < n * 4; i++) p[i] = v[i];
    if (!gpu_transform(p, n, 4)) return false;
    tex->filter = PsxConfig.polygon_filter ? KIT_FILTER_LINEAR : KIT_FILTER_NEAREST;
    gpu_nudge(p, n);
    return true;
}

void gpu_gs_tri_flat_tex(TexDesc *tex, u32 colour, const float *v)
{
    float p[12];
    if (!gpu_tex_poly_begin(tex, p, v, 3)) return;
    if (gpu_emit_state())
        kit_prim_triangle_texture(gpu_gs_global, tex, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9],
                                  p[10], p[11], 0, gpu_gs_colour(colour));
    gpu_emit_leave();
}

void gpu_gs_tri_gouraud_tex(TexDesc *tex, u32 c0, u32 c1, u32 c2, const float *v)
{
    float p[12];
    if (!gpu_tex_poly_begin(tex, p, v, 3)) return;
    if (gpu_emit_state())
        kit_prim_triangle_gouraud_texture(gpu_gs_global, tex, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8],
                                          p[9], p[10], p[11], 0, gpu_gs_colour(c0), gpu_gs_colour(c1),
                                          gpu_gs_colour(c2));
    gpu_emit_leave();
}

void gpu_gs_quad_flat_tex(TexDesc *tex, u32 colour, const float *v)
{
    float p[16];
    if (!gpu_tex_poly_begin(tex, p, v, 4)) return;
    if (gpu_emit_state())
        kit_prim_quad_texture(gpu_gs_global, tex, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9],
                              p[10], p[11], p[12], p[13], p[14], p[15], 0, gpu_gs_colour(colour));
    gpu_emit_leave();
}

void gpu_gs_quad_gouraud_tex(TexDesc *tex, u32 c0, u32 c1, u32 c2, u32 c3, const float *v)
{
    float p[16];
    if (!gpu_tex_poly_begin(tex, p, v, 4)) return;
    if (gpu_emit_state())
        kit_prim_quad_gouraud_texture(gpu_gs_global, tex, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8],
                                      p[9], p[10], p[11], p[12], p[13], p[14], p[15], 0, gpu_gs_colour(c0),
                                      gpu_gs_colour(c1), gpu_gs_colour(c2), gpu_gs_colour(c3));
    gpu_emit_leave();
}

/* ---- Sprites, rectangles, fills -------------------------------------------------------------------------- */

/* Sprites, rectangles and fills share one edge rule: a w-pixel guest span starting at GS x covers the GS
 * pixels whose centres lie in [x, x + w * scale), so tiles that meet in the guest meet on the GS. The kit
 * takes the second corner inclusively, hence the - 1. */

void gpu_gs_sprite(TexDesc *tex, u32 colour, float x, float y, float w, float h, float u, float v)
{
    gpu_emit_enter();
    gpu_emit_wrap();
    float xg = gpu_tx(x), yg = gpu_ty(y);
    tex->filter = PsxConfig.sprite_filter ? KIT_FILTER_LINEAR : KIT_FILTER_NEAREST;
    if (gpu_emit_state())
        kit_prim_sprite_texture(gpu_gs_global, tex, xg, yg, u, v, xg + w * gpu_gs_view.scale_x - 1,
                                yg + h * gpu_gs_view.scale_y - 1, u + w, v + h, 0, gpu_gs_colour(colour));
    gpu_emit_leave();
}

void gpu_gs_rect(u32 colour, float x, float y, float w, float h)
{
    gpu_emit_enter();
    float xg = gpu_tx(x), yg = gpu_ty(y);
    if (gpu_emit_state())
        kit_prim_sprite(gpu_gs_global, xg, yg, xg + w * gpu_gs_view.scale_x - 1, yg + h * gpu_gs_view.scale_y - 1,
                        0, gpu_gs_colour(colour));
    gpu_emit_leave();
}

void gpu_gs_fill(u32 colour, float x, float y, float w, float h)
{
    KitGlobal *g = gpu_gs_global;
    const GsView &v = gpu_gs_view;
    const DisplayAdjust &a = gpu_display_adjust;
    kit_set_alpha(g, 0x0A, 0);
    float xg = (x - static_cast<float>(a.prev_start_x) + v.offset_x) * v.scale_x;
    float yg = (y - static_cast<float>(a.prev_start_y) + v.offset_y) * v.scale_y;
    kit_prim_sprite(g, xg, yg, xg + w * v.scale_x - 1, yg + h * v.scale_y - 1, 0, gpu_gs_colour(colour));
    gpu_emit_leave();
}

/* ---- Lines ----------------------------------------------------------------------------------------------- */

static void gpu_line(bool gouraud, u32 c0, u32 c1, float x0, float y0, float x1, float y1)
{
    gpu_emit_enter();
    KitGlobal *g = gpu_gs_global;
    const GsView &v = gpu_gs_view;
    x0 = gpu_tx(x0);
    y0 = gpu_ty(y0);
    x1 = gpu_tx(x1);
    y1 = gpu_ty(y1);
    u32 a = gpu_gs_colour(c0), b = gpu_gs_colour(c1);
    if (gpu_emit_state()) {
        if (y0 == y1) {
            if (gouraud) kit_prim_quad_gouraud(g, x0, y0, x1, y0, x0, y0 + v.scale_y, x1, y0 + v.scale_y, 0, a, b, a, b);
            else kit_prim_quad(g, x0, y0, x1, y0, x0, y0 + v.scale_y, x1, y0 + v.scale_y, 0, a);
        } else if (x0 != x1) {
            if (gouraud) kit_prim_line_gouraud(g, x0, y0, x1, y1, 0, a, b);
            else kit_prim_line(g, x0, y0, x1, y1, 0, a);
        } else {
            if (gouraud) kit_prim_quad_gouraud(g, x0, y0, x0 + v.scale_x, y0, x0, y1, x0 + v.scale_x, y1, 0, a, a, b, b);
            else kit_prim_quad(g, x0, y0, x0 + v.scale_x, y0, x0, y1, x0 + v.scale_x, y1, 0, a);
        }
    }
    gpu_emit_leave();
}

void gpu_gs_line_flat(u32 colour, float x0, float y0, float x1, float y1)
{
    gpu_line(false, colour, colour, x0, y0, x1, y1);
}

void gpu_gs_line_gouraud(u32 c0, u32 c1, float x0, float y0, float x1, float y1)
{
    gpu_line(true, c0, c1, x0, y0, x1, y1);
}
