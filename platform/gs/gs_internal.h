/* Pieces shared by the GS's own files (not for the rest of the program). */
#pragma once

#include <algorithm>
#include <functional>

#include "platform/types.h"

/* True on the GS thread (gs_thread.cpp). */
extern thread_local bool gs_in_thread;

/* Hands job to the GS thread (moving it), to run after everything handed before; false, with job left as it
 * is, when the thread is not running. */
bool gs_thread_submit(std::function<void()> &job);

/* A register write that reaches the GS after everything handed over before it: with the thread it goes with
 * the next job handed over (or on its own when the program next waits), without one it is made at once. */
void gs_thread_post_reg(int reg, u64 value);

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

/* gs_read_rgba with the bits of set ORed into every word (the display makes its picture opaque so). */
void gs_read_rgba_set(u32 psm, u32 bp, u32 bw, u32 x, u32 y, u32 w, u32 h, u32 *out, u32 set);

/* CT16 (R 0-4, G 5-9, B 10-14, A 15) to RGBA bytes: channels << 3, alpha bit -> 0x80 or 0. */
static inline u32 gs_ct16_to_rgba(u32 p)
{
    return ((p & 0x1F) << 3) | (((p >> 5) & 0x1F) << 11) | (((p >> 10) & 0x1F) << 19) | ((p & 0x8000) ? 0x80000000u : 0);
}

/* ---- Rows of a buffer, a block row at a time (the drawing's and the read-back's fast paths) ------------------ */

namespace gs {

/* Block numbers inside a page separate into a column part and a row part: bits of the block's column and row
 * spread over alternate bits (gs_block_order_8x4 and _4x8). */
constexpr u8 SPREAD_3[8] = {0, 1, 4, 5, 16, 17, 20, 21};
constexpr u8 SPREAD_2[4] = {0, 2, 8, 10};

/* Layout class C as in gs_index_of: 0 CT32/CT24, 1 CT16, 2 T8, 3 T4. */
template <int C>
struct Lay {
    static constexpr u32 page_w = C == 0 || C == 1 ? 6 : 7;
    static constexpr u32 page_h = C == 0 ? 5 : (C == 3 ? 7 : 6);
    static constexpr u32 blk_w = C == 0 ? 3 : (C == 3 ? 5 : 4);
    static constexpr u32 blk_h = C == 1 ? 3 : (C == 0 ? 3 : 4);
    static constexpr u32 px_shift = C == 0 ? 6 : (C == 1 ? 7 : (C == 2 ? 8 : 9));
    static constexpr u32 run = 1u << blk_w;   /* pixels in a block's row */
    static constexpr bool wide = C == 0 || C == 2;   /* 8 x 4 blocks a page */

    /* Block offset of run k (pixels k * run ...) of a row, pages included. */
    static constexpr inline __attribute__((always_inline)) u32 col(u32 k)
    {
        constexpr u32 s = page_w - blk_w;
        u32 in = k & ((1u << s) - 1);
        return (k >> s) * 32 + (wide ? SPREAD_3[in] : SPREAD_2[in]);
    }
};

/* One row of a buffer: index(x) is gs_index_of<C>(bp, bw, x, y). */
template <int C>
struct RowAt {
    using L = Lay<C>;
    u32 blk, off;

    inline __attribute__((always_inline)) RowAt(u32 bp, u32 bw, u32 y)
    {
        u32 ppr = (bw << 6) >> L::page_w;
        if (ppr == 0) ppr = 1;
        u32 by = (y >> L::blk_h) & ((1u << (L::page_h - L::blk_h)) - 1);
        blk = bp + (y >> L::page_h) * ppr * 32 + (L::wide ? SPREAD_2[by] : SPREAD_3[by]);
        off = (y & ((1u << L::blk_h) - 1)) << L::blk_w;
    }
    inline __attribute__((always_inline)) u32 index(u32 x) const
    {
        return (((blk + L::col(x >> L::blk_w)) & 0x3FFF) << L::px_shift) + off + (x & (L::run - 1));
    }
};

/* Calls f(index, x, n) for each run of pixels xa..xb of the row that lie side by side in memory. */
template <int C, typename F>
inline __attribute__((always_inline)) void for_runs(const RowAt<C> &row, int xa, int xb, F &&f)
{
    constexpr int RUN = (int)Lay<C>::run;
    for (int x = xa; x <= xb;) {
        int end = std::min(x | (RUN - 1), xb);
        f(row.index((u32)x), x, end - x + 1);
        x = end + 1;
    }
}

} // namespace gs

/* Primitive drawing (gs_draw.cpp), from the vertex queue of gs_regs.cpp. */
struct GsVertex;
void gs_draw_point(const GsVertex *v);
void gs_draw_line(const GsVertex *a, const GsVertex *b);
void gs_draw_triangle(const GsVertex *a, const GsVertex *b, const GsVertex *c);
void gs_draw_sprite(const GsVertex *a, const GsVertex *b);
