/* The launcher builds' display upload: image uploads and VRAM copies into the area on display are gathered in
 * a dirty rectangle; at present that rectangle is copied from the VRAM copy into an EE picture of the shown
 * area, whose transfer and full-area sprite were queued by the first such write of the frame. */
#include "plugins/gpu/gpu.h"

GpuDirtyRect gpu_display_dirty = {0xFFFF, 0xFFFF, -1, -1};
u16 gpu_display_upload_buf[640 * 512];
TexDesc gpu_display_tex;
u32 gpu_display_tex_ready;
u32 gpu_display_upload_count;

/* The upload counter's value at the previous present. */
static u32 gpu_display_upload_prev;

static bool gpu_display_dirty_empty(void) { return gpu_display_dirty.x1 < gpu_display_dirty.x0; }

void gpu_display_dirty_clear(void) { gpu_display_dirty = {0xFFFF, 0xFFFF, -1, -1}; }

void gpu_display_dirty_add(s32 x, s32 y, s32 w, s32 h)
{
    if (!gpu_launcher || !gpu_gs_global) return;
    const DisplayAdjust &a = gpu_display_adjust;
    if (gpu_display.display_off || w * h < 129) return;
    if (x < a.prev_start_x || y < a.prev_start_y || x + w > a.prev_start_x + a.shown_hwidth ||
        y + h > a.prev_start_y + a.shown_height)
        return;
    if (gpu_display.color24) return;
    if (gpu_display_dirty_empty()) gpu_display_upload_full();
    GpuDirtyRect &r = gpu_display_dirty;
    s32 x0 = x - a.prev_start_x, y0 = y - a.prev_start_y;
    if (x0 < r.x0) r.x0 = x0;
    if (y0 < r.y0) r.y0 = y0;
    if (x0 + w > r.x1) r.x1 = x0 + w;
    if (y0 + h > r.y1) r.y1 = y0 + h;
}

void gpu_display_upload_full(void)
{
    KitGlobal *g = gpu_gs_global;
    s32 w = gpu_display_adjust.shown_hwidth, h = gpu_display_adjust.shown_height;
    if (w <= 0 || h <= 0 || w > 640 || h > 512) return;
    TexDesc &t = gpu_display_tex;
    gpu_display_texture_prepare(t, gpu_display_tex_ready, gpu_display_upload_buf, w, h, GS_PSM_CT16);
    /* The picture is read when the queue runs, after present has copied the dirty rectangle into it. */
    kit_texture_send_ref(g, gpu_display_upload_buf, w, h, t.vram, GS_PSM_CT16, static_cast<int>(t.tbw),
                         KIT_SEND_TEXTURE);
    gpu_gs_after_prim(KIT_TEST_ATEST_OFF);
    gpu_gs_scissor_full();
    gpu_gs_view.scissor_valid = 0;
    const GsView &v = gpu_gs_view;
    float X = v.offset_x * v.scale_x, Y = v.offset_y * v.scale_y;
    kit_prim_sprite_texture(g, &t, X, Y, 0, 0, X + w * v.scale_x - 1, Y + h * v.scale_y - 1, static_cast<float>(w),
                            static_cast<float>(h), 0, 0x80808080u);
    gpu_display_upload_count++;
}

void gpu_display_flush_dirty(void)
{
    GpuDirtyRect &r = gpu_display_dirty;
    if (gpu_display_dirty_empty()) return;
    const DisplayAdjust &a = gpu_display_adjust;
    s32 stride = a.shown_hwidth;
    s32 x0 = r.x0 < 0 ? 0 : r.x0, y0 = r.y0 < 0 ? 0 : r.y0;
    s32 x1 = r.x1 > a.shown_hwidth ? a.shown_hwidth : r.x1;
    s32 y1 = r.y1 > a.shown_height ? a.shown_height : r.y1;
    if (x1 - x0 > 640 || y1 - y0 > 512) return;
    /* The picture holds at most 640 x 512 pixels at the shown width's stride. */
    if (stride <= 0 || stride > 640 || a.shown_height > 512) return;
    for (s32 y = y0; y < y1; y++) {
        const u16 *src = gpu_vram + ((a.prev_start_y + y) & 511) * GPU_VRAM_WIDTH;
        u16 *dst = gpu_display_upload_buf + y * stride;
        for (s32 x = x0; x < x1; x++) dst[x] = src[(a.prev_start_x + x) & 1023];
    }
    gpu_display_dirty_clear();
}

void gpu_display_present_start(void)
{
    GsView &v = gpu_gs_view;
    if (v.frames_since_draw == 0) gpu_display_upload_count = 0;
    if (gpu_display_upload_count > 3 && gpu_display_upload_count > gpu_display_upload_prev) v.frames_since_draw = 0;
    gpu_display_flush_dirty();
    gpu_display_upload_prev = gpu_display_upload_count;
}
