/* A double-buffered guest that draws into the buffer it shows, in drawing areas that span both buffers
 * (clip_span.h). Each frame first moves the display start to the other buffer (VRAM lines 0-239 or 240-479) and
 * then draws into it:
 * - a background rectangle, in a drawing area of that whole buffer;
 * - in one spanning area a small triangle, then a quadrilateral wider than the area;
 * - in another spanning area the quadrilateral first, then the triangle;
 * - in a third the triangle, then a quadrilateral that the area cuts across, from above in the top buffer and
 *   from below in the bottom one;
 * - a marker rectangle in the whole buffer's area again, so that the frame ends with a larger area than the
 *   one the next frame's primitives start in.
 * The launcher programs move rectangles and quadrilaterals drawn into the displayed buffer into a queue of
 * their own and keep triangles in the frame's queue, so each area feeds both queues, in both orders. The
 * picture is 320 x 240, 15-bit, NTSC, not interlaced. */
#include "clip_span.h"
#include "picture_gpu.h"

/* The run-time's interrupt entry calls it; this program takes no interrupts (it polls the vblank bit). */
void irq_handler(void) {}

static void area(u32 x0, u32 y0, u32 x1, u32 y1)
{
    gp0(0xE3000000 | y0 << 10 | x0);
    gp0(0xE4000000 | y1 << 10 | x1);
}

static void rect(u32 colour, u32 x, u32 y, u32 w, u32 h)
{
    gp0(0x60000000 | colour);
    gp0(xy(x, y));
    gp0(xy(w, h));
}

static void triangle(u32 x0)
{
    gp0(0x20000000 | SPAN_TRIANGLE);
    gp0(xy(x0 + 2, 120));
    gp0(xy(x0 + 6, 120));
    gp0(xy(x0 + 2, 124));
}

static void quad(u32 colour, u32 x0)
{
    u32 x = x0 + SPAN_QUAD_INSET, y = SPAN_QUAD_Y0, s = SPAN_QUAD_SIZE;
    gp0(0x28000000 | colour);
    gp0(xy(x, y));
    gp0(xy(x + s, y));
    gp0(xy(x, y + s));
    gp0(xy(x + s, y + s));
}

static void draw_frame(u32 top)
{
    gp0(0xE5000000 | top << 11);                              /* drawing offset: the buffer's top */
    area(0, top, 319, top + 239);
    rect(SPAN_BACKGROUND, 0, 0, 320, 240);

    area(SPAN_AFTER_AREA_X0, 0, SPAN_AFTER_AREA_X0 + SPAN_AREA_WIDTH - 1, 479);
    triangle(SPAN_AFTER_AREA_X0);
    quad(SPAN_QUAD_AFTER, SPAN_AFTER_AREA_X0);

    area(SPAN_BEFORE_AREA_X0, 0, SPAN_BEFORE_AREA_X0 + SPAN_AREA_WIDTH - 1, 479);
    quad(SPAN_QUAD_BEFORE, SPAN_BEFORE_AREA_X0);
    triangle(SPAN_BEFORE_AREA_X0);

    if (top == 0) area(SPAN_PART_AREA_X0, SPAN_PART_EDGE, SPAN_PART_AREA_X0 + SPAN_AREA_WIDTH - 1, 479);
    else area(SPAN_PART_AREA_X0, 0, SPAN_PART_AREA_X0 + SPAN_AREA_WIDTH - 1, 240 + SPAN_PART_EDGE - 1);
    triangle(SPAN_PART_AREA_X0);
    quad(SPAN_QUAD_PART, SPAN_PART_AREA_X0);

    area(0, top, 319, top + 239);
    rect(SPAN_MARKER, SPAN_MARKER_X, SPAN_MARKER_Y, 16, 16);
}

int main(void)
{
    display_init();

    guest_puts("clip: start\n");
    for (u32 frame = 0;; frame++) {
        u32 top = (frame & 1) ? 0 : 240;
        gp1(0x05000000 | top << 10);                          /* show the buffer about to be drawn */
        draw_frame(top);
        wait_vsync();
    }
}
