/* What the picture guests share: the GPU's ports, a vblank wait that polls the interrupt status (they take no
 * interrupts), and the display they draw for, 320 x 240, 15-bit, NTSC, not interlaced, starting at VRAM (0, 0). */
#pragma once

#include "../guest/psx_rt.h"

enum { PICTURE_I_STAT = 0x1070, PICTURE_GP0 = 0x1810, PICTURE_GP1 = 0x1814 };

static inline void gp0(u32 w) { IO32(PICTURE_GP0) = w; }
static inline void gp1(u32 w) { IO32(PICTURE_GP1) = w; }
static inline u32 xy(u32 x, u32 y) { return y << 16 | x; }

/* Waits for the vblank bit, then acknowledges it. */
static inline void wait_vsync(void)
{
    while (!(IO32(PICTURE_I_STAT) & 1)) {
    }
    IO32(PICTURE_I_STAT) = ~1u;
}

static inline void display_init(void)
{
    gp1(0x00000000);
    gp1(0x03000000);
    gp1(0x05000000);                                          /* VRAM (0, 0) shown */
    gp1(0x06000000 | (608 + 2560) << 12 | 608);
    gp1(0x07000000 | (16 + 240) << 10 | 16);
    gp1(0x08000001);                                          /* 320 x 240, NTSC, 15-bit */
}
