/* The GS side of the plug-in's life cycle: the display defaults of open, the start-up of the GS through the
 * drawing kit (video mode, frame buffers, the font, the texture area), the flip of the two frame buffers and the
 * tear-down at close. */
#include <cstdio>

#include "core/psx_config.h"
#include "core/sys.h"
#include "plugins/gpu/gpu.h"

KitGlobal *gpu_gs_global;
u32 gpu_gs_vram_base;
const u32 gpu_gs_vram_limit = 0x3FFFFF;
void (*gpu_present_hook)(void);
GsView gpu_gs_view;
float gpu_user_fps;
s32 gpu_rate_mode;
u32 gpu_frame_limiter_on;
u32 gpu_frame_skip_on;
s32 gpu_dither_mode = 2;
u32 gpu_fps_switch;

static void gpu_gs_hook(void) {}

void gpu_open_defaults(void)
{
    gpu_launcher = sys_build->launcher ? 1 : 0;
    gpu_user_fps = 50.0f;
    gpu_rate_mode = 2;
    gpu_frame_limiter_on = gpu_launcher ? PsxConfig.frame_limit : 0;
    gpu_frame_skip_on = 0;
    gpu_dither_mode = 2;
    gpu_mode_width_fix();
}

/* Starts the GS and the plug-in's drawing state. Always succeeds: returns 1. */
int gpu_gs_start(void)
{
    gpu_present_hook = gpu_present;
    gpu_draw_env.win_on = 0;
    gpu_gs_hook();
    gpu_fps_switch = 1;
    gpu_gs_hook();
    gpu_gs_init();
    return 1;
}

void gpu_gs_init(void)
{
    kit_dmac_init(4);
    kit_dma_channel_init(2);
    kit_dma_channel_init(8);
    kit_dma_channel_init(9);
    if (gpu_launcher) {
        kit_dma_channel_init(3);
        kit_dma_channel_init(4);
    }

    KitGlobal *g = kit_global_create(0x100000, 0x40000);
    gpu_gs_global = g;
    if (PsxConfig.ntsc == 1) kit_set_mode(g, gpu_launcher ? KIT_MODE_NTSC_FULL : KIT_MODE_NTSC);
    else kit_set_mode(g, KIT_MODE_PAL);
    g->width = 640;
    if (PsxConfig.fb_32bit == 1) {
        g->psm = GS_PSM_CT32;
        g->dither = 0;
    } else {
        g->psm = GS_PSM_CT16;
        g->dither = 1;
    }
    g->zbuffering = 0;
    g->prim_aa = 0;
    g->start_x += screen_x_offset;
    g->start_y += screen_y_offset;
    kit_init_screen(g);

    kit_set_queue(g, KIT_QUEUE_ONESHOT);
    kit_set_dither(g, g->dither);
    kit_clear(g, 0);
    kit_set_texa(g, 0, 1, 0x80);

    gpu_gs_vram_base = g->vram_pointer;  /* the font's place, should it have to be rewound */
    gpu_font_load();
    gpu_gs_vram_base = g->vram_pointer;

    gpu_gs_flip(g);
    kit_queue_exec(g);
    kit_set_dither(g, g->dither);
    kit_clear(g, 0);
    gpu_gs_flip(g);
    kit_queue_exec(g);

    gpu_tex_cache_init();

    GsView &v = gpu_gs_view;
    v.scale_x = v.scale_y = 1.0f;
    v.screen_width = static_cast<float>(g->width);
    v.screen_height = static_cast<float>(g->height);
    v.offset_x = v.offset_y = 0.0f;
    v.frames_since_draw = 0;
    v.frames_prev = 0;
    v.scissor_valid = 0;
    gpu_tex24_ready = 0;
    gpu_blend_state = -1;
    gpu_last_frame_buffer = g->screen_buffer[g->active_buffer];
    if (gpu_launcher) gpu_altqueue_init();
}

/* Shows the buffer drawn into and makes the other one the drawing target (unless the kit's buffers are locked
 * or single); the frame and scissor registers of the active buffer are sent at once in any case. */
void gpu_gs_flip(KitGlobal *g)
{
    if (g->lock_buffer == 0 && g->double_buffering == 1) {
        u64 fbp = g->screen_buffer[g->active_buffer] / 8192;
        u64 fbw = static_cast<u64>(g->width / 64);
        u64 psm = static_cast<u64>(g->psm);
        gs_priv_write64(GS_PRIV_DISPFB2, (fbp & 0x1FF) | (fbw & 0x3F) << 9 | (psm & 0x1F) << 15);
        g->prim_context ^= 1;
        g->active_buffer ^= 1;
    }
    kit_set_active(g);
}

void gpu_gs_stop(void)
{
    kit_global_free(gpu_gs_global);
    gpu_gs_global = nullptr;
}

void gpu_about_text(void)
{
    char text[256];
    snprintf(text, sizeof text, "about %d %d %s", 1, 1, "01.06.2007");
    (void)text;
}
