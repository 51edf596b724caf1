/* The launcher builds' alternate draw queue and held-back quadrilateral. A guest that draws straight into the
 * buffer on display would have its primitives drawn relative to the buffer it draws into (the previous display
 * start), that is off-screen or never shown: quadrilaterals, rectangles and lines that lie wholly inside the
 * displayed buffer are moved into the drawing buffer's coordinates and collected in a queue of their own,
 * which present runs after the frame's other drawing. */
#include "plugins/gpu/gpu.h"

// Decides, per drawing command, whether to move it into the buffer being drawn and queue it
// separately. gpu_altqueue_begin loads the command's vertices into the scratch vertices, and the
// test clips their box to the drawing area and checks it against both display buffers. On success
// it rewrites the vertices and switches the kit to the alternate queue until gpu_altqueue_end.
// gpu_altqueue_run executes that queue at present, and gpu_held_quad can instead keep one Gouraud
// quadrilateral in GS coordinates for later.
u32 gpu_launcher;
KitQueue *gpu_altqueue;
KitQueue *gpu_altqueue_saved;
u32 gpu_altqueue_redirect;
u32 gpu_altqueue_scissor;
GpuPrimBox gpu_prim_box;
GpuVertex gpu_prim_vert[4];
u32 gpu_held_quad_count;
HeldQuad gpu_held;

enum : u32 { ALTQUEUE_BYTES = 256 * 1024 };

void gpu_altqueue_init(void)
{
    kit_queue_free(gpu_altqueue);
    gpu_altqueue = kit_queue_create(ALTQUEUE_BYTES, KIT_QUEUE_ONESHOT);
    gpu_altqueue_saved = nullptr;
    gpu_altqueue_redirect = 0;
    gpu_altqueue_scissor = 0;
    gpu_held_quad_count = 0;
    gpu_display_dirty_clear();
    gpu_display_tex_ready = 0;
}

void gpu_altqueue_free(void)
{
    // Pending kit work is finished before the queue's memory is released.
    if (gpu_gs_global) kit_finish(gpu_gs_global);
    kit_queue_free(gpu_altqueue);
    gpu_altqueue = nullptr;
}

bool gpu_box_in_display(void)
{
    const DisplayState &d = gpu_display;
    const GpuPrimBox &b = gpu_prim_box;
    return b.left >= d.start_x && b.top >= d.start_y && b.right <= d.end_x && b.bottom <= d.end_y;
}

bool gpu_box_overlaps_prev_display(void)
{
    const DisplayAdjust &a = gpu_display_adjust;
    const GpuPrimBox &b = gpu_prim_box;
    // Start edges are inclusive and end edges exclusive: a box whose left equals prev_end_x does
    // not overlap.
    return a.prev_start_x <= b.right && a.prev_start_y <= b.bottom && b.left < a.prev_end_x && b.top < a.prev_end_y;
}

static s32 gpu_min(s32 a, s32 b) { return a < b ? a : b; }
static s32 gpu_max(s32 a, s32 b) { return a > b ? a : b; }

static void gpu_altqueue_test(int n)
{
    if (gpu_offsets_dirty) gpu_gs_update_offsets();
    const DisplayState &d = gpu_display;
    const DrawEnv &e = gpu_draw_env;
    s16 xs[4], ys[4];
    for (int i = 0; i < n; i++) {
        // The drawing offset is added only for the test; the vertices rewritten below stay without
        // it.
        xs[i] = static_cast<s16>(gpu_prim_vert[i].x + d.draw_off_x);
        ys[i] = static_cast<s16>(gpu_prim_vert[i].y + d.draw_off_y);
    }
    s32 left = xs[0], right = xs[0], top = ys[0], bottom = ys[0];
    for (int i = 1; i < n; i++) {
        left = gpu_min(left, xs[i]);
        right = gpu_max(right, xs[i]);
        top = gpu_min(top, ys[i]);
        bottom = gpu_max(bottom, ys[i]);
    }
    // A box wholly outside the drawing area returns early, leaving gpu_prim_box and the redirect
    // flag untouched.
    if (right < e.area_left || left > e.area_right || bottom < e.area_top || top > e.area_bottom) return;
    GpuPrimBox &b = gpu_prim_box;
    // Clamped to area_left..area_right - 1: with an area of 0..320, left -5 becomes 0 and right
    // 400 becomes 319.
    b.left = static_cast<s16>(gpu_min(gpu_max(left, e.area_left), e.area_right - 1));
    b.right = static_cast<s16>(gpu_max(gpu_min(right, e.area_right - 1), e.area_left));
    b.top = static_cast<s16>(gpu_min(gpu_max(top, e.area_top), e.area_bottom - 1));
    b.bottom = static_cast<s16>(gpu_max(gpu_min(bottom, e.area_bottom - 1), e.area_top));

    if (!gpu_box_overlaps_prev_display() && gpu_box_in_display() && d.interlace == 0) {
        // Shift from the displayed buffer to the one being drawn: a display start y of 256 and a
        // previous start y of 0 give dy -256, so y 300 becomes 44.
        s32 dx = gpu_display_adjust.prev_start_x - d.start_x, dy = gpu_display_adjust.prev_start_y - d.start_y;
        for (int i = 0; i < n; i++) {
            gpu_prim_vert[i].x = static_cast<s16>(gpu_prim_vert[i].x + dx);
            gpu_prim_vert[i].y = static_cast<s16>(gpu_prim_vert[i].y + dy);
        }
        // Only set here; the hold path of gpu_altqueue_begin and gpu_altqueue_end clear it.
        gpu_altqueue_redirect = 1;
    }
}

void gpu_altqueue_add_poly(void) { gpu_altqueue_test(4); }

void gpu_altqueue_add_line(void) { gpu_altqueue_test(2); }

void gpu_altqueue_add_rect(s32 w, s32 h)
{
    s16 x = gpu_prim_vert[0].x, y = gpu_prim_vert[0].y;
    // x 10, y 20, w 16, h 8 give corners (10, 20) and (26, 28), each listed twice to fill the
    // four-vertex test.
    GpuVertex far = {static_cast<s16>(x + w), static_cast<s16>(y + h)};
    gpu_prim_vert[1] = far;
    gpu_prim_vert[2] = gpu_prim_vert[0];
    gpu_prim_vert[3] = far;
    gpu_altqueue_add_poly();
}

int gpu_altqueue_begin(u32 *cmd, const int *words, int n, int hold)
{
    if (!gpu_launcher || !gpu_altqueue) return 0;
    for (int i = 0; i < n; i++) {
        // Each vertex word holds x in its low 16 bits and y in its high 16 bits, both signed.
        gpu_prim_vert[i].x = static_cast<s16>(cmd[words[i]] & 0xFFFF);
        gpu_prim_vert[i].y = static_cast<s16>(cmd[words[i]] >> 16);
    }
    if (n == 2) gpu_altqueue_add_line();
    else gpu_altqueue_add_poly();
    if (!gpu_altqueue_redirect) return 0;
    // Moved vertices go back into cmd so the normal handler draws them at the new place.
    for (int i = 0; i < n; i++)
        cmd[words[i]] = static_cast<u16>(gpu_prim_vert[i].x) | static_cast<u32>(static_cast<u16>(gpu_prim_vert[i].y)) << 16;
    if (hold && gpu_held_quad(cmd)) {
        // Cleared because the queue was never switched, so gpu_altqueue_end must not restore it.
        gpu_altqueue_redirect = 0;
        return 1;
    }
    gpu_altqueue_saved = gpu_gs_global->queue;
    gpu_gs_global->queue = gpu_altqueue;
    return 0;
}

void gpu_altqueue_end(void)
{
    if (!gpu_altqueue_redirect) return;
    gpu_gs_global->queue = gpu_altqueue_saved;
    gpu_altqueue_redirect = 0;
}

int gpu_altqueue_run(void)
{
    KitGlobal *g = gpu_gs_global;
    if (!gpu_altqueue || kit_queue_count(gpu_altqueue) == 0) return 0;
    KitQueue *saved = g->queue;
    // The alternate queue is made current for the run, and the caller's queue is restored
    // afterwards.
    g->queue = gpu_altqueue;
    kit_queue_run(g, gpu_altqueue);
    kit_finish(g);
    g->queue = saved;
    // After the run, the alternate queue no longer counts as holding the drawing area's scissor.
    gpu_altqueue_scissor = 0;
    return 1;
}

/* ---- Held quadrilateral ---------------------------------------------------------------------------------- */

int gpu_held_quad(const u32 *cmd)
{
    HeldQuad &q = gpu_held;
    if (cmd) {
        // Layout of a Gouraud quadrilateral: colours in words 0, 2, 4 and 6, vertices in words 1,
        // 3, 5 and 7.
        static const int verts[4] = {1, 3, 5, 7}, colours[4] = {0, 2, 4, 6};
        s16 y0 = static_cast<s16>(cmd[1] >> 16), y2 = static_cast<s16>(cmd[5] >> 16);
        // Held only when y2 is exactly y0 + 13, for example 100 and 113.
        if (y2 != y0 + 13) return 0;
        // Set to 1, not incremented: a second held quadrilateral overwrites the first, and the
        // held one is drawn once.
        gpu_held_quad_count = 1;
        q.prim_semi = gpu_prim.prim_semi;
        q.semi_mode = gpu_draw_env.semi_mode;
        q.tex_mode = gpu_draw_env.tex_mode;
        if (gpu_offsets_dirty) gpu_gs_update_offsets();
        const GsView &v = gpu_gs_view;
        for (int i = 0; i < 4; i++) {
            u32 c = cmd[colours[i]];
            q.r[i] = c & 0xFF;
            q.g[i] = (c >> 8) & 0xFF;
            q.b[i] = (c >> 16) & 0xFF;
            float x = static_cast<s16>(cmd[verts[i]] & 0xFFFF), y = static_cast<s16>(cmd[verts[i]] >> 16);
            // Converted to GS coordinates now, with the offsets and view in effect at hold time,
            // so later changes do not move it.
            q.x[i] = (x + gpu_gs_offset_x + v.offset_x) * v.scale_x;
            q.y[i] = (y + gpu_gs_offset_y + v.offset_y) * v.scale_y;
        }
        return 1;
    }
    if (gpu_held_quad_count == 0) return 0;
    // The held blend state is written back into the globals and stays there after the draw.
    gpu_prim.prim_semi = q.prim_semi;
    gpu_draw_env.semi_mode = q.semi_mode;
    gpu_draw_env.tex_mode = q.tex_mode;
    gpu_gs_set_blend();
    u32 c[4];
    for (int i = 0; i < 4; i++) c[i] = kit_rgba(q.r[i], q.g[i], q.b[i], 0x80);
    kit_prim_quad_gouraud(gpu_gs_global, q.x[0], q.y[0], q.x[1], q.y[1], q.x[2], q.y[2], q.x[3], q.y[3], 0, c[0],
                          c[1], c[2], c[3]);
    gpu_gs_after_prim(KIT_TEST_ATEST_ON);
    gpu_held_quad_count--;
    return 0;
}
