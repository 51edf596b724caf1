/* Where the pixels of a buffer lie in GS memory: the one definition every reader and writer of GS memory uses
 * (drawing, the span routines and the reference routine, textures, palettes, transfers, read-back, the
 * display, the kit's texture sizes). Only the GS's own files include it.
 *
 * A buffer (base bp in 256-byte blocks, width bw in units of 64 pixels) is laid out in pages of 32 blocks
 * (8 KB), row by row of pages, bw * 64 pixels to a row of pages (at least one page). Inside a page the blocks
 * follow the order below; inside a block the pixels are stored row by row. Block numbers past the end of GS
 * memory wrap to its start. There are four layouts, by pixel size; the layout class of a format:
 *   0 CT32, CT24   pages 64 x 32, blocks 8 x 8, 8 x 4 blocks a page
 *   1 CT16, CT16S  pages 64 x 64, blocks 16 x 8, 4 x 8
 *   2 T8           pages 128 x 64, blocks 16 x 16, 8 x 4
 *   3 T4           pages 128 x 128, blocks 32 x 16, 4 x 8
 * Drawing addresses a frame as CT16 when its format is CT16 or CT16S and as CT32 in every other format
 * (gs_frame_format). Pixel indices are in units of the pixel size (T4: nibbles, the low one first). */
#pragma once

#include "platform/gs/gs.h"
#include "platform/types.h"

namespace gs {

enum { LAY_32 = 0, LAY_16 = 1, LAY_8 = 2, LAY_4 = 3 };

/* A block's number inside its page is the sum of a part its column gives and a part its row gives: the bits
 * of the column and of the row spread over alternate bits. A page of 8 x 4 blocks numbers its columns with
 * SPREAD_3 and its rows with SPREAD_2; a page of 4 x 8 blocks the other way round. */
constexpr u8 SPREAD_3[8] = {0, 1, 4, 5, 16, 17, 20, 21};
constexpr u8 SPREAD_2[4] = {0, 2, 8, 10};

/* Layout class C. */
template <int C>
struct Lay {
    static constexpr u32 bits = 32u >> C;                                   /* bits a pixel */
    static constexpr u32 page_w = C == LAY_32 || C == LAY_16 ? 6 : 7;       /* log2 of the page size in pixels */
    static constexpr u32 page_h = C == LAY_32 ? 5 : (C == LAY_4 ? 7 : 6);
    static constexpr u32 blk_w = C == LAY_32 ? 3 : (C == LAY_4 ? 5 : 4);    /* log2 of the block size in pixels */
    static constexpr u32 blk_h = C == LAY_32 || C == LAY_16 ? 3 : 4;
    static constexpr u32 px_shift = blk_w + blk_h;                          /* log2 of the pixels a block */
    static constexpr u32 run = 1u << blk_w;                                 /* pixels side by side: a block's row */
    static constexpr bool wide = C == LAY_32 || C == LAY_8;                 /* 8 x 4 blocks a page */

    /* Pages in a row of pages of a buffer bw * 64 pixels wide. */
    static constexpr inline __attribute__((always_inline)) u32 pages_across(u32 bw)
    {
        u32 n = (bw << 6) >> page_w;
        return n ? n : 1;
    }

    /* Block offset of run k of a row (pixels k * run ...), its pages included. */
    static constexpr inline __attribute__((always_inline)) u32 col(u32 k)
    {
        constexpr u32 s = page_w - blk_w;
        u32 in = k & ((1u << s) - 1);
        return (k >> s) * 32 + (wide ? SPREAD_3[in] : SPREAD_2[in]);
    }

    /* Blocks a row of pages of a buffer bw * 64 pixels wide. */
    static constexpr inline __attribute__((always_inline)) u32 row_stride(u32 bw) { return pages_across(bw) * 32; }

    /* Row y of a buffer at bp whose rows of pages are stride blocks apart: the block of its first run (not yet
     * wrapped at the end of GS memory) and the offset of the row inside its blocks. */
    static constexpr inline __attribute__((always_inline)) u32 row_block(u32 bp, u32 stride, u32 y)
    {
        u32 by = (y >> blk_h) & ((1u << (page_h - blk_h)) - 1);
        return bp + (y >> page_h) * stride + (wide ? SPREAD_2[by] : SPREAD_3[by]);
    }
    static constexpr inline __attribute__((always_inline)) u32 row_offset(u32 y)
    {
        return (y & ((1u << blk_h) - 1)) << blk_w;
    }

    /* Index of pixel x of the row whose row_block and row_offset are blk and off. */
    static constexpr inline __attribute__((always_inline)) u32 at(u32 blk, u32 off, u32 x)
    {
        return (((blk + col(x >> blk_w)) & 0x3FFF) << px_shift) + off + (x & (run - 1));
    }

    /* Index of pixel (x, y) of a buffer. */
    static constexpr inline __attribute__((always_inline)) u32 index(u32 bp, u32 bw, u32 x, u32 y)
    {
        return at(row_block(bp, row_stride(bw), y), row_offset(y), x);
    }

    /* The blocks bp .. bp + n - 1 (modulo GS memory) hold every pixel (x, y) of a buffer with x <= x1 and
     * y <= y1: n. */
    static constexpr u32 extent(u32 bw, u32 x1, u32 y1)
    {
        return ((y1 >> page_h) * pages_across(bw) + (x1 >> page_w) + 1) * 32;
    }
};

} // namespace gs

/* A layout for code that picks it at run time: Lay<cls>'s sizes. */
struct GsFormat {
    u8 cls;                   /* layout class */
    u8 bits;                  /* bits a pixel */
    u8 page_w, page_h;        /* log2 of the page size in pixels */
    u8 blk_w, blk_h;          /* log2 of the block size in pixels */
};

/* The layout of format psm's pixels (textures, palettes, transfers, read-back). */
const GsFormat *gs_format(u32 psm);

/* The layout drawing gives a frame in format psm: CT16's for CT16 and CT16S, CT32's for every other. */
const GsFormat *gs_frame_format(u32 psm);

/* Lay<f->cls>::extent. */
u32 gs_extent_blocks(const GsFormat *f, u32 bw, u32 x1, u32 y1);

/* Pixel index in layout C (Lay<C>::index). */
template <int C>
static inline u32 gs_index_of(u32 bp, u32 bw, u32 x, u32 y)
{
    return gs::Lay<C>::index(bp, bw, x, y);
}

static inline u32 gs_pixel_index(const GsFormat *f, u32 bp, u32 bw, u32 x, u32 y)
{
    switch (f->cls) {
    case gs::LAY_32: return gs_index_of<gs::LAY_32>(bp, bw, x, y);
    case gs::LAY_16: return gs_index_of<gs::LAY_16>(bp, bw, x, y);
    case gs::LAY_8: return gs_index_of<gs::LAY_8>(bp, bw, x, y);
    default: return gs_index_of<gs::LAY_4>(bp, bw, x, y);
    }
}
