/* What the clipping guest draws and where, shared by the guest program and its test (guest-picture
 * coordinates, 320 x 240; colours as the GPU takes them, 0xBBGGRR, exact in 15 bits). Each primitive is larger
 * than the 40 x 40 drawing area it is drawn in, so only the part inside that area may show. */
#pragma once

#define CLIP_BACKGROUND 0x500000u        /* dark blue: the fill of the whole picture (single-buffered only) */
#define CLIP_RECT 0xF8F8F8u              /* white: 60 x 60 at (90, 50) */
#define CLIP_QUAD 0x00F8F8u              /* yellow: flat quadrilateral (190, 50) - (249, 109) */
#define CLIP_TRIANGLE 0x0000F8u          /* red: (90, 140), (170, 140), (90, 220) */

/* The drawing areas (inclusive), one for each primitive. */
#define CLIP_RECT_AREA_X0 100
#define CLIP_RECT_AREA_Y0 60
#define CLIP_QUAD_AREA_X0 200
#define CLIP_QUAD_AREA_Y0 60
#define CLIP_TRIANGLE_AREA_X0 100
#define CLIP_TRIANGLE_AREA_Y0 150
#define CLIP_AREA_SIZE 40
