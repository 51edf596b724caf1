/* What the spanning-area clipping guest draws and where, shared by the guest program and its test (guest-picture
 * coordinates, 320 x 240; colours as the GPU takes them, 0xBBGGRR, exact in 15 bits). Two drawing areas span
 * both buffers (all of VRAM lines 0-479) but only SPAN_AREA_WIDTH columns; in each a 40 x 40 quadrilateral starts
 * SPAN_QUAD_INSET columns inside the area's left edge, so only its left SPAN_AREA_WIDTH - SPAN_QUAD_INSET columns
 * may show. */
#pragma once

#define SPAN_BACKGROUND 0x500000u        /* dark blue: a rectangle over the whole buffer */
#define SPAN_TRIANGLE 0x0000F8u          /* red: the small triangle of each area, (x0 + 2, 120) - (x0 + 6, 124) */
#define SPAN_QUAD_AFTER 0x00F8F8u        /* yellow: the quadrilateral drawn after its area's triangle */
#define SPAN_QUAD_BEFORE 0xF8F800u       /* cyan: the quadrilateral drawn before its area's triangle */
#define SPAN_MARKER 0xF8F8F8u            /* white: 16 x 16 at (SPAN_MARKER_X, SPAN_MARKER_Y) */

#define SPAN_AFTER_AREA_X0 20
#define SPAN_BEFORE_AREA_X0 120
#define SPAN_AREA_WIDTH 30
#define SPAN_QUAD_INSET 10
#define SPAN_QUAD_Y0 40
#define SPAN_QUAD_SIZE 40
/* A third spanning area reaches from VRAM line SPAN_PART_EDGE of the top buffer to the bottom of VRAM, or from
 * the top of VRAM to line SPAN_PART_EDGE of the bottom buffer, whichever buffer is shown: it covers the shown
 * buffer below, or above, line SPAN_PART_EDGE, which cuts its quadrilateral (lines SPAN_QUAD_Y0 to
 * SPAN_QUAD_Y0 + SPAN_QUAD_SIZE) across. */
#define SPAN_PART_AREA_X0 200
#define SPAN_PART_EDGE 60
#define SPAN_QUAD_PART 0x00F800u         /* green: the quadrilateral of the third area */
#define SPAN_MARKER_X 240
#define SPAN_MARKER_Y 160
