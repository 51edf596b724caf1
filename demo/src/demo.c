/* The guest demo: a spinning Gouraud-shaded square and a row of textured sprites scrolling over a flat-coloured
 * background, drawn through the GPU ports once per vertical blank; pad 1, read through the serial port, changes
 * what is shown (CROSS: the square's colours and the indicator in the top-left corner; CIRCLE: the spin
 * direction; LEFT / RIGHT: the scroll direction). The picture is 320 x 240, 15-bit, NTSC. */
#include "demo.h"

typedef unsigned int u32;
typedef unsigned short u16;
typedef unsigned char u8;
typedef int s32;

#define IO32(a) (*(volatile u32 *)(a))
#define IO16(a) (*(volatile u16 *)(a))
#define IO8(a) (*(volatile u8 *)(a))

#define GPU_GP0 IO32(0x1F801810)
#define GPU_GP1 IO32(0x1F801814)
#define IRQ_STATUS IO32(0x1F801070)
#define IRQ_MASK IO32(0x1F801074)
#define SIO_DATA IO8(0x1F801040)
#define SIO_STAT IO16(0x1F801044)
#define SIO_CTRL IO16(0x1F80104A)

void bios_puts(const char *text);

/* The compiler may turn loops into calls of these. */
void *memset(void *dst, int c, unsigned n)
{
    u8 *d = dst;
    while (n--) *d++ = (u8)c;
    return dst;
}
void *memcpy(void *dst, const void *src, unsigned n)
{
    u8 *d = dst;
    const u8 *s = src;
    while (n--) *d++ = *s++;
    return dst;
}

/* A quarter of a sine wave, 64 steps to a right angle, scaled by 4096. */
static const short sine_quarter[65] = {
    0, 101, 201, 301, 401, 501, 601, 700, 799, 897, 995, 1092, 1189,
    1285, 1380, 1474, 1567, 1660, 1751, 1842, 1931, 2019, 2106, 2191, 2276, 2359,
    2440, 2520, 2598, 2675, 2751, 2824, 2896, 2967, 3035, 3102, 3166, 3229, 3290,
    3349, 3406, 3461, 3513, 3564, 3612, 3659, 3703, 3745, 3784, 3822, 3857, 3889,
    3920, 3948, 3973, 3996, 4017, 4036, 4052, 4065, 4076, 4085, 4091, 4095, 4096,
};

/* sin of angle a (256 steps a turn), scaled by 4096. */
static s32 sine(u32 a)
{
    a &= 255;
    if (a < 64) return sine_quarter[a];
    if (a < 128) return sine_quarter[128 - a];
    if (a < 192) return -sine_quarter[a - 128];
    return -sine_quarter[256 - a];
}
static s32 cosine(u32 a) { return sine(a + 64); }

static u32 xy(s32 x, s32 y) { return ((u32)(y & 0x7FF) << 16) | (u32)(x & 0x7FF); }

/* 15-bit texel from 5-bit components (never 0: texel 0 would be transparent). */
static u16 texel(u32 r, u32 g, u32 b) { return (u16)(r | g << 5 | b << 10 | 0x8000); }

static void gpu_setup(void)
{
    GPU_GP1 = 0x00000000;                                   /* reset */
    GPU_GP1 = 0x03000000;                                   /* display on */
    GPU_GP1 = 0x05000000;                                   /* display start (0, 0) */
    GPU_GP1 = 0x06000000 | (608 + 2560) << 12 | 608;        /* horizontal range */
    GPU_GP1 = 0x07000000 | (16 + 240) << 10 | 16;           /* vertical range */
    GPU_GP1 = 0x08000001;                                   /* 320 x 240, NTSC, 15-bit */
    GPU_GP0 = 0xE1000000 | DEMO_TEX_PAGE;                   /* texture page, drawing to the display allowed */
    GPU_GP0 = 0xE2000000;                                   /* no texture window */
    GPU_GP0 = 0xE3000000;                                   /* drawing area from (0, 0) */
    GPU_GP0 = 0xE4000000 | 239 << 10 | 319;                 /* to (319, 239) */
    GPU_GP0 = 0xE5000000;                                   /* no drawing offset */
    GPU_GP0 = 0xE6000000;                                   /* no mask bit */
}

/* The sprite's texture: a 32 x 32 tile of orange and yellow squares inside a white border, uploaded to VRAM
 * at (DEMO_TEX_X, 0). */
static void upload_texture(void)
{
    GPU_GP0 = 0xA0000000;
    GPU_GP0 = xy(DEMO_TEX_X, 0);
    GPU_GP0 = 32 << 16 | 32;
    for (u32 y = 0; y < 32; y++) {
        for (u32 x = 0; x < 32; x += 2) {
            u16 t[2];
            for (u32 k = 0; k < 2; k++) {
                u32 px = x + k;
                if (px < 2 || px >= 30 || y < 2 || y >= 30) t[k] = texel(31, 31, 31);
                else if (((px >> 3) ^ (y >> 3)) & 1) t[k] = texel(31, 31, 0);
                else t[k] = texel(31, 12, 0);
            }
            GPU_GP0 = t[0] | (u32)t[1] << 16;
        }
    }
}

/* One byte through the serial port to the selected controller; its reply (0xFF when none comes). */
static u32 pad_exchange(u32 out)
{
    SIO_DATA = (u8)out;
    for (u32 wait = 0; !(SIO_STAT & 2); wait++)
        if (wait > 2000) return 0xFF;
    u32 in = SIO_DATA;
    SIO_CTRL = SIO_CTRL | 0x10;                             /* acknowledge */
    return in;
}

/* The buttons held on pad 1 (a set bit for a pressed button; 0 without a controller). */
static u32 pad_read(void)
{
    SIO_CTRL = 0;
    SIO_CTRL = 0x1003;                                      /* select port 1 */
    pad_exchange(0x01);
    u32 id = pad_exchange(0x42);
    pad_exchange(0);
    u32 lo = pad_exchange(0);
    u32 hi = pad_exchange(0);
    SIO_CTRL = 0;
    if (id == 0xFF) return 0;
    return ~(lo | hi << 8) & 0xFFFF;
}

/* Waits for the vertical blank interrupt bit and acknowledges it. */
static void wait_vsync(void)
{
    while (!(IRQ_STATUS & 1)) {
    }
    IRQ_STATUS = ~1u;
}

struct DemoState {
    u32 frame;
    u32 angle;
    s32 spin;         /* angle steps a frame: 1 or -1 */
    s32 scroll;       /* sprite row position */
    s32 scroll_step;  /* pixels a frame: 2 or -2 */
    u32 held;         /* buttons of the previous frame */
    u32 announced;    /* 1 once the first CROSS press was printed */
};

static void draw(const struct DemoState *s, u32 buttons)
{
    GPU_GP0 = 0x02000000 | DEMO_BACKGROUND;                 /* background */
    GPU_GP0 = 0;
    GPU_GP0 = 240 << 16 | 320;

    GPU_GP0 = 0x60000000 | DEMO_GROUND;                     /* ground strip */
    GPU_GP0 = xy(0, DEMO_GROUND_Y);
    GPU_GP0 = (240 - DEMO_GROUND_Y) << 16 | 320;

    /* The square: four corners around the centre, a colour each; CROSS held swaps the colours. */
    static const u32 colours[2][4] = {
        {0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF},
        {0xFF00FF, 0xFFFFFF, 0x0080FF, 0x808000},
    };
    const u32 *c = colours[(buttons & DEMO_PAD_CROSS) ? 1 : 0];
    s32 vx[4], vy[4];
    for (u32 k = 0; k < 4; k++) {
        u32 a = s->angle + k * 64;
        vx[k] = DEMO_CENTRE_X + (DEMO_RADIUS * cosine(a) >> 12);
        vy[k] = DEMO_CENTRE_Y + (DEMO_RADIUS * sine(a) >> 12);
    }
    static const u32 order[4] = {0, 1, 3, 2};               /* triangles 0-1-3 and 1-3-2 */
    for (u32 i = 0; i < 4; i++) {
        u32 k = order[i];
        GPU_GP0 = (i == 0 ? 0x38000000 : 0) | c[k];
        GPU_GP0 = xy(vx[k], vy[k]);
    }

    /* The sprites: a row of four, 32 x 32, wrapping round the screen. */
    for (s32 i = 0; i < 4; i++) {
        s32 x = s->scroll + i * 80;
        if (x >= 320) x -= 352;
        GPU_GP0 = 0x65808080;
        GPU_GP0 = xy(x, DEMO_SPRITE_Y);
        GPU_GP0 = 0;                                        /* texel (0, 0) of the page */
        GPU_GP0 = 32 << 16 | 32;
    }

    /* The indicator: white, red while CROSS is held. */
    GPU_GP0 = 0x60000000 | ((buttons & DEMO_PAD_CROSS) ? DEMO_INDICATOR_ON : DEMO_INDICATOR_OFF);
    GPU_GP0 = xy(DEMO_INDICATOR_X, DEMO_INDICATOR_Y);
    GPU_GP0 = 16 << 16 | 16;
}

int main(void)
{
    bios_puts("demo: start\n");
    IRQ_MASK = 0;
    gpu_setup();
    upload_texture();

    struct DemoState s;
    s.frame = 0;
    s.angle = 0;
    s.spin = 1;
    s.scroll = 0;
    s.scroll_step = 2;
    s.held = 0;
    s.announced = 0;
    for (;;) {
        u32 buttons = pad_read();
        u32 pressed = buttons & ~s.held;
        s.held = buttons;
        if ((pressed & DEMO_PAD_CROSS) && !s.announced) {
            bios_puts("demo: CROSS pressed\n");
            s.announced = 1;
        }
        if (pressed & DEMO_PAD_CIRCLE) s.spin = -s.spin;
        if (buttons & DEMO_PAD_LEFT) s.scroll_step = -2;
        if (buttons & DEMO_PAD_RIGHT) s.scroll_step = 2;

        draw(&s, buttons);
        wait_vsync();

        s.frame++;
        s.angle += (u32)s.spin * 2;
        s.scroll += s.scroll_step;
        if (s.scroll >= 352) s.scroll -= 352;
        if (s.scroll < 0) s.scroll += 352;
    }
}
