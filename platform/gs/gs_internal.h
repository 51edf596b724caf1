/* Pieces shared by the GS's own files (not for the rest of the program). */
#pragma once

#include <algorithm>
#include <functional>

#include "platform/gs/gs_layout.h"
#include "platform/types.h"

/* True on the GS thread (gs_thread.cpp). */
extern thread_local bool gs_in_thread;

/* Hands job to the GS thread (moving it), to run after everything handed before; false, with job left as it
 * is, when the thread is not running. */
bool gs_thread_submit(std::function<void()> &job);

/* A register write that reaches the GS after everything handed over before it: with the thread it goes with
 * the next job handed over (or on its own when the program next waits), without one it is made at once. */
void gs_thread_post_reg(int reg, u64 value);

/* gs_read_rgba with the bits of set ORed into every word (the display makes its picture opaque so). */
void gs_read_rgba_set(u32 psm, u32 bp, u32 bw, u32 x, u32 y, u32 w, u32 h, u32 *out, u32 set);

/* CT16 (R 0-4, G 5-9, B 10-14, A 15) to RGBA bytes: channels << 3, alpha bit -> 0x80 or 0. */
static inline u32 gs_ct16_to_rgba(u32 p)
{
    return ((p & 0x1F) << 3) | (((p >> 5) & 0x1F) << 11) | (((p >> 10) & 0x1F) << 19) | ((p & 0x8000) ? 0x80000000u : 0);
}

/* ---- Rows of a buffer, a block row at a time (the drawing's and the read-back's fast paths) ------------------ */

namespace gs {

/* One row of a buffer: index(x) is gs_index_of<C>(bp, bw, x, y). */
template <int C>
struct RowAt {
    using L = Lay<C>;
    u32 blk, off;

    inline __attribute__((always_inline)) RowAt(u32 bp, u32 bw, u32 y)
        : blk(L::row_block(bp, L::row_stride(bw), y)), off(L::row_offset(y))
    {
    }
    inline __attribute__((always_inline)) u32 index(u32 x) const { return L::at(blk, off, x); }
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
