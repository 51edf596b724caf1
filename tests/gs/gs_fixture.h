/* A kit with a 640 x 512 CT32 screen, drawing into its active buffer, for the GS tests. */
#pragma once

#include <gtest/gtest.h>

#include "platform/gs/gs.h"
#include "platform/gs/gs_kit.h"

struct GsScreen : ::testing::Test {
    KitGlobal *g = nullptr;

    void SetUp() override { open(GS_PSM_CT32, 0); }
    void TearDown() override { kit_global_free(g); }

    void open(int psm, int dither)
    {
        kit_global_free(g);
        g = kit_global_create(0x100000, 0x40000);
        kit_set_mode(g, KIT_MODE_PAL);
        g->psm = psm;
        g->dither = (u8)dither;
        kit_init_screen(g);
        kit_set_queue(g, KIT_QUEUE_ONESHOT);
    }

    /* RGBA of a pixel of the active buffer. */
    u32 px(int x, int y) const
    {
        u32 c;
        gs_read_rgba(g->psm, g->screen_buffer[g->active_buffer] / 256, g->width / 64, x, y, 1, 1, &c);
        return c;
    }
    u32 rgb(int x, int y) const { return px(x, y) & 0xFFFFFF; }

    /* Raw pixel of the active buffer in its own format. */
    u32 raw(int x, int y) const
    {
        return gs_read_pixel(g->psm, g->screen_buffer[g->active_buffer] / 256, g->width / 64, x, y);
    }

    void run() { kit_queue_exec(g); }

    /* Places a texture image right after the frame buffers and queues its upload. */
    void place(KitTexture *t, void *mem, int w, int h, int psm, u32 *clut = nullptr)
    {
        *t = {};
        t->width = w;
        t->height = h;
        t->psm = psm;
        t->clut_psm = GS_PSM_CT32;
        t->mem = mem;
        t->clut = clut;
        t->vram = kit_vram_alloc(g, kit_texture_size(w, h, psm), KIT_ALLOC_USER);
        if (clut) t->vram_clut = kit_vram_alloc(g, kit_texture_size(psm == GS_PSM_T4 ? 8 : 16,
                                                                     psm == GS_PSM_T4 ? 2 : 16, GS_PSM_CT32),
                                                KIT_ALLOC_USER);
        kit_texture_upload(g, t);
    }
};
