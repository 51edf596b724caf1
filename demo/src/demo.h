/* The demo's picture, shared by the guest program and the host test that checks it: positions in the
 * 320 x 240 picture and colours as GPU words (0xBBGGRR). */
#ifndef DEMO_H
#define DEMO_H

#define DEMO_TEX_X 640                 /* the texture in VRAM */
#define DEMO_TEX_PAGE 0x50A            /* page (640, 0), 15-bit texels, drawing to the display allowed */

#define DEMO_BACKGROUND 0x602010       /* dark blue */
#define DEMO_GROUND 0x207020           /* green strip at the bottom */
#define DEMO_GROUND_Y 200

#define DEMO_CENTRE_X 160              /* the spinning square */
#define DEMO_CENTRE_Y 100
#define DEMO_RADIUS 70

#define DEMO_SPRITE_Y 160              /* the row of sprites (32 x 32) */

#define DEMO_INDICATOR_X 8             /* the pad indicator (16 x 16) */
#define DEMO_INDICATOR_Y 8
#define DEMO_INDICATOR_OFF 0xFFFFFF
#define DEMO_INDICATOR_ON 0x0000FF     /* red */

/* Buttons as pad_read returns them (set bit: pressed). */
#define DEMO_PAD_RIGHT 0x0020
#define DEMO_PAD_LEFT 0x0080
#define DEMO_PAD_CIRCLE 0x2000
#define DEMO_PAD_CROSS 0x4000

#endif
