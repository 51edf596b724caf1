/* What the double-buffered guest draws and where, shared by the guest program and its test (guest-picture
 * coordinates, 320 x 240; colours as the GPU takes them, 0xBBGGRR, exact in 15 bits). Frame k is drawn in the
 * colours and places of its parity k & 1. */
#pragma once

#define DBUF_BACKGROUND_0 0x500000u      /* dark blue */
#define DBUF_BACKGROUND_1 0x005000u      /* dark green */
#define DBUF_TRIANGLE_0 0x0000F8u        /* red: (20, 20), (100, 20), (20, 100) */
#define DBUF_TRIANGLE_1 0x00F8F8u        /* yellow */
#define DBUF_RECT_0 0xF8F8F8u            /* white: 80 x 60 at (200, 20) */
#define DBUF_RECT_1 0xF800F8u            /* magenta */
#define DBUF_LINE_0 0x00F800u            /* green: from (10, 120) to (310, 120) */
#define DBUF_LINE_1 0x0080F8u            /* orange */
#define DBUF_TEXEL 0xF8F800u             /* cyan: the sprite's texels */
#define DBUF_SPRITE_X_0 40               /* 32 x 32 textured sprite at (x, 160) */
#define DBUF_SPRITE_X_1 200
#define DBUF_SPRITE_Y 160
