/* Pieces shared by the GS's own files (not for the rest of the program). */
#pragma once

#include "platform/types.h"

struct GsFormat {
    u8 bits;                  /* bits a pixel */
    u8 page_w, page_h;        /* log2 of the page size in pixels */
    u8 blk_w, blk_h;          /* log2 of the block size in pixels */
    u8 cols_shift;            /* log2 of the blocks across a page */
    const u8 *table;          /* block order inside a page, row by row */
};

const GsFormat *gs_format(u32 psm);

/* Index of a pixel in units of the format's pixel size (T4: nibbles). */
u32 gs_pixel_index(const GsFormat *f, u32 bp, u32 bw, u32 x, u32 y);

/* CT16 (R 0-4, G 5-9, B 10-14, A 15) to RGBA bytes: channels << 3, alpha bit -> 0x80 or 0. */
static inline u32 gs_ct16_to_rgba(u32 p)
{
    return ((p & 0x1F) << 3) | (((p >> 5) & 0x1F) << 11) | (((p >> 10) & 0x1F) << 19) | ((p & 0x8000) ? 0x80000000u : 0);
}

/* Primitive drawing (gs_draw.cpp), from the vertex queue of gs_regs.cpp. */
struct GsVertex;
void gs_draw_point(const GsVertex *v);
void gs_draw_line(const GsVertex *a, const GsVertex *b);
void gs_draw_triangle(const GsVertex *a, const GsVertex *b, const GsVertex *c);
void gs_draw_sprite(const GsVertex *a, const GsVertex *b);
