/* The launcher builds' monochrome rectangle: besides the GS drawing, a rectangle painted off-screen is also
 * filled into the VRAM copy, so a guest that later samples it as a texture sees it. The fill applies the
 * guest's semi-transparency modes and mask bits to the 15-bit pixels (red bits 0-4, green 5-9, blue 10-14,
 * mask bit 15). */
#include "plugins/gpu/gpu.h"

// Flipped between 0 and 1 by each one-pixel fill at (1020, 511), whose colour it raises by one.
u32 gpu_fill_toggle;

/* The blended value of colour c over pixel p by the current semi-transparency mode, without the mask bit. */
static u16 gpu_blend_value(u32 p, u32 c)
{
    s32 mode = gpu_draw_env.semi_mode & 3;
    // Masking with 0x7BDE drops each channel's low bit and the mask bit, so the shift halves all
    // three channels without borrowing across them; for example, reds 31 and 1 give 15 + 0 = 15.
    if (mode == 0) return static_cast<u16>(((p & 0x7BDE) >> 1) + ((c & 0x7BDE) >> 1));
    u32 out = 0;
    // Each 5-bit channel at shift 0, 5 and 10 is blended on its own and clamped to 0..31; for
    // example, mode 1 with reds 20 and 20 gives 31, and mode 2 with 5 and 9 gives 0.
    for (int s = 0; s < 15; s += 5) {
        s32 a = (p >> s) & 31, b = (c >> s) & 31, v;
        if (mode == 1) v = a + b;
        else if (mode == 2) v = a - b;
        else v = a + b / 4;
        v = v < 0 ? 0 : v > 31 ? 31 : v;
        out |= static_cast<u32>(v) << s;
    }
    return static_cast<u16>(out);
}

void gpu_blend_pixel(u16 *p, u16 c)
{
    // A pixel whose mask bit is set is left untouched while mask checking is on; any written pixel
    // gets gpu_mask_or16.
    if (gpu_mask_check && (*p & 0x8000)) return;
    if (!gpu_prim.prim_semi) *p = c | gpu_mask_or16;
    else *p = gpu_blend_value(*p, c) | gpu_mask_or16;
}

void gpu_blend_pixel_pair(u16 *p, u32 q)
{
    // q holds two pixels: the low half goes to p[0] and the high half to p[1].
    for (int i = 0; i < 2; i++) {
        if (gpu_mask_check && (p[i] & 0x8000)) continue;
        u16 c = static_cast<u16>(q >> (16 * i));
        u16 v = gpu_prim.prim_semi ? gpu_blend_value(p[i], c) : c;
        p[i] = v | gpu_mask_or16;
    }
}

void gpu_vram_fill_blended(s16 x0_in, s16 y0_in, s16 x1_in, s16 y1_in, u16 c)
{
    const DrawEnv &e = gpu_draw_env;
    s32 x0 = x0_in, y0 = y0_in, x1 = x1_in, y1 = y1_in;
    if (y0 < 0) y0 = 0;
    // x1 and y1 are exclusive while the drawing area's edges are inclusive, which is why the
    // clamps below use area_right + 1 and area_bottom + 1.
    if (y0 > y1 || x0 > x1 || x1 < e.area_left || y1 < e.area_top || x0 > e.area_right || y0 > e.area_bottom)
        return;
    if (y0 < e.area_top) y0 = e.area_top;
    if (x1 > e.area_right + 1) x1 = e.area_right + 1;
    if (y1 > e.area_bottom + 1) y1 = e.area_bottom + 1;
    if (x0 < e.area_left) x0 = e.area_left;
    if (y0 >= GPU_VRAM_HEIGHT || x0 >= GPU_VRAM_WIDTH) return;
    if (x1 > GPU_VRAM_WIDTH) x1 = GPU_VRAM_WIDTH;
    if (y1 > GPU_VRAM_HEIGHT) y1 = GPU_VRAM_HEIGHT;
    s32 width = x1 - x0, height = y1 - y0;
    /* An inverted drawing area (right left of left) clips to nothing. */
    if (width <= 0 || height <= 0 || x0 < 0) return;

    if (width == 1 && height == 1 && x0 == 1020 && y0 == 511) {
        c = static_cast<u16>(c + gpu_fill_toggle);
        gpu_fill_toggle = gpu_fill_toggle != 1 ? 1 : 0;
    }

    // Even widths go two pixels at a time, and straight stores are used when neither mask checking
    // nor semi-transparency applies.
    if ((width & 1) == 0) {
        u32 pair = gpu_mask_or32 | static_cast<u32>(c) << 16 | c;
        bool plain = !gpu_mask_check && !gpu_prim.prim_semi;
        for (s32 y = y0; y < y1; y++) {
            u16 *row = gpu_vram + y * GPU_VRAM_WIDTH + x0;
            for (s32 x = 0; x < width; x += 2) {
                if (plain) {
                    row[x] = static_cast<u16>(pair);
                    row[x + 1] = static_cast<u16>(pair >> 16);
                } else {
                    gpu_blend_pixel_pair(row + x, pair);
                }
            }
        }
    } else {
        for (s32 y = y0; y < y1; y++) {
            u16 *row = gpu_vram + y * GPU_VRAM_WIDTH + x0;
            for (s32 x = 0; x < width; x++) gpu_blend_pixel(row + x, c);
        }
    }
}

void gpu_cmd_rect_blend(u32 *cmd)
{
    u32 w0 = cmd[0];
    // Width is 10 bits and height 9 bits of the size word.
    s32 w = cmd[2] & 0x3FF, h = (cmd[2] >> 16) & 511;
    gpu_prim.prim_semi = (w0 >> 25) & 1;
    gpu_prim_vert[0].x = static_cast<s16>(cmd[1] & 0xFFFF);
    gpu_prim_vert[0].y = static_cast<s16>(cmd[1] >> 16);
    if (gpu_altqueue) gpu_altqueue_add_rect(w, h);
    u32 redirected = gpu_altqueue_redirect;
    // The current queue is saved so that gpu_gs_set_scissor can still reach the frame queue, and
    // gpu_altqueue_end runs after the rectangle.
    if (redirected) {
        gpu_altqueue_saved = gpu_gs_global->queue;
        gpu_gs_global->queue = gpu_altqueue;
    }
    s16 x = gpu_prim_vert[0].x, y = gpu_prim_vert[0].y;

    const DisplayState &d = gpu_display;
    const DisplayAdjust &a = gpu_display_adjust;
    // Only rectangles larger than 4x4 that start past the right or bottom of the buffer drawn into
    // reach the VRAM copy.
    if (w > 4 && h > 4 && !redirected &&
        (x + d.draw_off_x > a.prev_start_x + d.cur_width || y + d.draw_off_y > a.prev_start_y + d.cur_height)) {
        s16 x0 = static_cast<s16>(x + d.draw_off_x), y0 = static_cast<s16>(y + d.draw_off_y);
        gpu_dirty_rect(x0, y0, w, h, 1, w >= 9);
        // The top 5 bits of each 8-bit channel are kept, so a red of 0xF8 becomes 31, and bit 31
        // of the command word becomes the mask bit.
        u16 c = static_cast<u16>(((w0 >> 3) & 31) | ((w0 >> 11) & 31) << 5 | ((w0 >> 19) & 31) << 10 |
                                 ((w0 >> 31) & 1) << 15);
        gpu_vram_fill_blended(x0, y0, static_cast<s16>(x0 + w), static_cast<s16>(y0 + h), c);
    }
    gpu_gs_rect(w0 & 0xFFFFFF, x, y, static_cast<float>(w), static_cast<float>(h));
    if (redirected) gpu_altqueue_end();
    gpu_drawn = 1;
}
