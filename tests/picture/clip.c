/* A guest that draws into the buffer on display: each primitive is drawn in a 40 x 40 drawing area smaller than
 * itself (clip.h), so the picture shows only the part of it inside that area. Built in two forms:
 * - single-buffered (clip_flip 0): one buffer at VRAM (0, 0) is shown and drawn into; each frame starts with a
 *   background fill;
 * - flipping (clip_flip 1): each frame first moves the display start to the other buffer (VRAM lines 0-239 or
 *   240-479) and then draws into the buffer it has just put on display.
 * The picture is 320 x 240, 15-bit, NTSC, not interlaced. */
#include "clip.h"
#include "picture_gpu.h"

/* 1: each frame first moves the display start to the other buffer and draws there, 0: single-buffered. Each
 * build of the guest links the file that sets it. */
extern const unsigned clip_flip;

/* The run-time's interrupt entry calls it; this program takes no interrupts (it polls the vblank bit). */
void irq_handler(void) {}

/* The drawing area of CLIP_AREA_SIZE pixels square at (x, y) of the buffer whose top is VRAM line top. */
static void area(u32 top, u32 x, u32 y)
{
    u32 x1 = x + CLIP_AREA_SIZE - 1, y1 = y + CLIP_AREA_SIZE - 1;
    gp0(0xE3000000 | (top + y) << 10 | x);
    gp0(0xE4000000 | (top + y1) << 10 | x1);
}

static void draw_frame(u32 top)
{
    gp0(0xE5000000 | top << 11);                              /* drawing offset: the buffer's top */
    if (!clip_flip) {
        gp0(0x02000000 | CLIP_BACKGROUND);                    /* the fill takes VRAM coordinates */
        gp0(xy(0, top));
        gp0(xy(320, 240));
    }

    area(top, CLIP_RECT_AREA_X0, CLIP_RECT_AREA_Y0);
    gp0(0x60000000 | CLIP_RECT);
    gp0(xy(90, 50));
    gp0(xy(60, 60));

    area(top, CLIP_QUAD_AREA_X0, CLIP_QUAD_AREA_Y0);
    gp0(0x28000000 | CLIP_QUAD);
    gp0(xy(190, 50));
    gp0(xy(250, 50));
    gp0(xy(190, 110));
    gp0(xy(250, 110));

    area(top, CLIP_TRIANGLE_AREA_X0, CLIP_TRIANGLE_AREA_Y0);
    gp0(0x20000000 | CLIP_TRIANGLE);
    gp0(xy(90, 140));
    gp0(xy(170, 140));
    gp0(xy(90, 220));
}

int main(void)
{
    display_init();

    guest_puts("clip: start\n");
    for (u32 frame = 0;; frame++) {
        u32 top = 0;
        if (clip_flip) {
            top = (frame & 1) ? 0 : 240;
            gp1(0x05000000 | top << 10);                      /* show the buffer about to be drawn */
        }
        draw_frame(top);
        wait_vsync();
    }
}
