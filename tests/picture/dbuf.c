/* A double-buffered guest: each frame is drawn into the buffer that is not on display (VRAM lines 240-479
 * while lines 0-239 are shown, then the other way round; or, with dbuf_side_by_side set, columns 320-639
 * and 0-319), with the drawing area, offset and background fill moved there; after the vertical blank the
 * display start moves to the buffer just drawn. The picture is 320 x 240, 15-bit, NTSC. Each frame's
 * background fill, triangle, rectangle, line and textured sprite take their colours or places from the frame's
 * parity (dbuf.h), so a shown picture that mixes two frames or lacks a primitive tells. */
#include "dbuf.h"
#include "picture_gpu.h"

/* 1: the two buffers lie side by side (VRAM columns 0 and 320), 0: one above the other (lines 0 and 240). Each
 * build of the guest links the file that sets it. */
extern const unsigned dbuf_side_by_side;

enum { TEX_X = 640 };

/* The run-time's interrupt entry calls it; this program takes no interrupts (it polls the vblank bit). */
void irq_handler(void) {}

/* The VRAM origin of the buffer that frame parity is drawn into; frame 0 goes beside or below the buffer shown
 * first, at (0, 0). */
static u32 buffer_x(u32 parity) { return dbuf_side_by_side && !parity ? 320 : 0; }
static u32 buffer_y(u32 parity) { return !dbuf_side_by_side && !parity ? 240 : 0; }

static void draw_frame(u32 parity)
{
    u32 left = buffer_x(parity), top = buffer_y(parity);
    gp0(0xE3000000 | top << 10 | left);                       /* drawing area: the back buffer */
    gp0(0xE4000000 | (top + 239) << 10 | (left + 319));
    gp0(0xE5000000 | top << 11 | left);                       /* drawing offset: its corner */

    gp0(0x02000000 | (parity ? DBUF_BACKGROUND_1 : DBUF_BACKGROUND_0));
    gp0(xy(left, top));                                       /* the fill takes VRAM coordinates */
    gp0(xy(320, 240));

    gp0(0x20000000 | (parity ? DBUF_TRIANGLE_1 : DBUF_TRIANGLE_0));
    gp0(xy(20, 20));
    gp0(xy(100, 20));
    gp0(xy(20, 100));

    gp0(0x60000000 | (parity ? DBUF_RECT_1 : DBUF_RECT_0));
    gp0(xy(200, 20));
    gp0(xy(80, 60));

    gp0(0x40000000 | (parity ? DBUF_LINE_1 : DBUF_LINE_0));
    gp0(xy(10, 120));
    gp0(xy(310, 120));

    gp0(0xE1000000 | 0x100 | TEX_X / 64);                     /* texture page (640, 0), 15-bit */
    gp0(0x65808080);                                          /* raw textured sprite */
    gp0(xy(parity ? DBUF_SPRITE_X_1 : DBUF_SPRITE_X_0, DBUF_SPRITE_Y));
    gp0(0);
    gp0(xy(32, 32));
}

int main(void)
{
    display_init();                                           /* lines 0-239 shown first */

    /* 32 x 32 texels of one colour at (640, 0), the mask bit set so that none is transparent. */
    u32 t = (DBUF_TEXEL & 0xF8) >> 3 | (DBUF_TEXEL & 0xF800) >> 6 | (DBUF_TEXEL & 0xF80000) >> 9 | 0x8000;
    gp0(0xA0000000);
    gp0(xy(TEX_X, 0));
    gp0(xy(32, 32));
    for (int i = 0; i < 32 * 32 / 2; i++) gp0(t | t << 16);

    guest_puts("dbuf: start\n");
    for (u32 frame = 0;; frame++) {
        u32 parity = frame & 1;
        draw_frame(parity);
        wait_vsync();
        gp1(0x05000000 | buffer_y(parity) << 10 | buffer_x(parity));   /* show the buffer just drawn */
    }
}
