/* Pieces shared by the GS's own files (not for the rest of the program). */
#pragma once

#include "platform/types.h"

struct GsFormat {
    u8 bits;                  /* bits a pixel */
    u8 bits_shift;            /* log2 of bits */
    u8 cls;                   /* layout class: 0 CT32/CT24, 1 CT16, 2 T8, 3 T4 */
    u8 page_w, page_h;        /* log2 of the page size in pixels */
    u8 blk_w, blk_h;          /* log2 of the block size in pixels */
    u8 cols_shift;            /* log2 of the blocks across a page */
    const u8 *table;          /* block order inside a page, row by row */
};

const GsFormat *gs_format(u32 psm);

/* Block order inside a page (gs_mem.cpp). */
extern const u8 gs_block_order_8x4[32];
extern const u8 gs_block_order_4x8[32];

/* Pixel index in one of the four layouts, with the layout's sizes as constants: class 0 CT32/CT24, 1 CT16,
 * 2 T8, 3 T4. The index is in units of the pixel size (T4: nibbles). */
template <int C>
static inline u32 gs_index_of(u32 bp, u32 bw, u32 x, u32 y)
{
    constexpr u32 page_w = C == 0 || C == 1 ? 6 : 7;
    constexpr u32 page_h = C == 0 ? 5 : (C == 3 ? 7 : 6);
    constexpr u32 blk_w = C == 0 ? 3 : (C == 3 ? 5 : 4);
    constexpr u32 blk_h = C == 1 ? 3 : (C == 0 ? 3 : 4);
    constexpr u32 cols = C == 0 || C == 2 ? 3 : 2;
    constexpr u32 px_shift = C == 0 ? 6 : (C == 1 ? 7 : (C == 2 ? 8 : 9)); /* pixels a block, log2 */
    const u8 *table = C == 0 || C == 2 ? gs_block_order_8x4 : gs_block_order_4x8;
    u32 ppr = (bw << 6) >> page_w;
    if (ppr == 0) ppr = 1;
    u32 page = (y >> page_h) * ppr + (x >> page_w);
    u32 bx = (x & ((1u << page_w) - 1)) >> blk_w;
    u32 by = (y & ((1u << page_h) - 1)) >> blk_h;
    u32 block = (bp + page * 32 + table[(by << cols) + bx]) & 0x3FFF;
    return (block << px_shift) + ((y & ((1u << blk_h) - 1)) << blk_w) + (x & ((1u << blk_w) - 1));
}

static inline u32 gs_pixel_index(const GsFormat *f, u32 bp, u32 bw, u32 x, u32 y)
{
    switch (f->cls) {
    case 0: return gs_index_of<0>(bp, bw, x, y);
    case 1: return gs_index_of<1>(bp, bw, x, y);
    case 2: return gs_index_of<2>(bp, bw, x, y);
    default: return gs_index_of<3>(bp, bw, x, y);
    }
}

/* Raw pixel of a buffer in the format f describes (CT24 is read as 32 bits). */
static inline u32 gs_fetch(const GsFormat *f, const u8 *mem, u32 bp, u32 bw, u32 x, u32 y)
{
    switch (f->cls) {
    case 0: {
        u32 v;
        __builtin_memcpy(&v, mem + gs_index_of<0>(bp, bw, x, y) * 4, 4);
        return v;
    }
    case 1: {
        u16 v;
        __builtin_memcpy(&v, mem + gs_index_of<1>(bp, bw, x, y) * 2, 2);
        return v;
    }
    case 2: return mem[gs_index_of<2>(bp, bw, x, y)];
    default: {
        u32 idx = gs_index_of<3>(bp, bw, x, y);
        return (mem[idx >> 1] >> ((idx & 1) * 4)) & 0xF;
    }
    }
}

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
