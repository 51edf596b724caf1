/* GS local memory: block and page addressing of the pixel formats, raw pixel access, RGBA read-back. */
#include <cstring>

#include "platform/gs/gs.h"
#include "platform/gs/gs_internal.h"

alignas(64) static u8 gs_mem_store[GS_MEM_SIZE];
u8 *gs_mem = gs_mem_store;

/* Block order inside a page, as the GS arranges them: 8 x 4 blocks (CT32, CT24, T8) and 4 x 8 (CT16, T4). */
const u8 gs_block_order_8x4[32] = {
    0, 1, 4, 5, 16, 17, 20, 21,
    2, 3, 6, 7, 18, 19, 22, 23,
    8, 9, 12, 13, 24, 25, 28, 29,
    10, 11, 14, 15, 26, 27, 30, 31,
};
const u8 gs_block_order_4x8[32] = {
    0, 2, 8, 10,
    1, 3, 9, 11,
    4, 6, 12, 14,
    5, 7, 13, 15,
    16, 18, 24, 26,
    17, 19, 25, 27,
    20, 22, 28, 30,
    21, 23, 29, 31,
};

/* bits, log2 bits, class, page width/height shifts, block width/height shifts, block columns, block table */
static const GsFormat fmt_ct32 = {32, 5, 0, 6, 5, 3, 3, 3, gs_block_order_8x4};
static const GsFormat fmt_ct16 = {16, 4, 1, 6, 6, 4, 3, 2, gs_block_order_4x8};
static const GsFormat fmt_t8 = {8, 3, 2, 7, 6, 4, 4, 3, gs_block_order_8x4};
static const GsFormat fmt_t4 = {4, 2, 3, 7, 7, 5, 4, 2, gs_block_order_4x8};

const GsFormat *gs_format(u32 psm)
{
    switch (psm) {
    case GS_PSM_CT16:
    case GS_PSM_CT16S: return &fmt_ct16;
    case GS_PSM_T8: return &fmt_t8;
    case GS_PSM_T4: return &fmt_t4;
    default: return &fmt_ct32;
    }
}

u32 gs_pixel_addr(u32 psm, u32 bp, u32 bw, u32 x, u32 y)
{
    const GsFormat *f = gs_format(psm);
    u32 idx = gs_pixel_index(f, bp, bw, x, y);
    return f->bits == 4 ? idx : idx * (f->bits / 8);
}

u32 gs_read_pixel(u32 psm, u32 bp, u32 bw, u32 x, u32 y)
{
    gs_sync();
    const GsFormat *f = gs_format(psm);
    u32 idx = gs_pixel_index(f, bp, bw, x, y);
    switch (f->bits) {
    case 32: {
        u32 v;
        memcpy(&v, gs_mem + idx * 4, 4);
        return psm == GS_PSM_CT24 ? v & 0xFFFFFF : v;
    }
    case 16: {
        u16 v;
        memcpy(&v, gs_mem + idx * 2, 2);
        return v;
    }
    case 8: return gs_mem[idx];
    default: return (gs_mem[idx >> 1] >> ((idx & 1) * 4)) & 0xF;
    }
}

void gs_write_pixel(u32 psm, u32 bp, u32 bw, u32 x, u32 y, u32 value)
{
    gs_sync();
    gs_state.mem_gen++;
    const GsFormat *f = gs_format(psm);
    u32 idx = gs_pixel_index(f, bp, bw, x, y);
    switch (f->bits) {
    case 32: {
        if (psm == GS_PSM_CT24) {
            u32 old;
            memcpy(&old, gs_mem + idx * 4, 4);
            value = (old & 0xFF000000u) | (value & 0xFFFFFF);
        }
        memcpy(gs_mem + idx * 4, &value, 4);
        break;
    }
    case 16: {
        u16 v = (u16)value;
        memcpy(gs_mem + idx * 2, &v, 2);
        break;
    }
    case 8: gs_mem[idx] = (u8)value; break;
    default: {
        u8 *p = gs_mem + (idx >> 1);
        int sh = (idx & 1) * 4;
        *p = (u8)((*p & ~(0xF << sh)) | ((value & 0xF) << sh));
        break;
    }
    }
}

/* One row of a buffer as RGBA words ORed with set: w pixels from (x, y) into out, a block row at a time. */
typedef u32 U4 __attribute__((vector_size(16)));
typedef u16 H4 __attribute__((vector_size(8)));

static inline U4 ct16_to_rgba4(U4 p)
{
    return ((p & 0x1F) << 3) | (((p >> 5) & 0x1F) << 11) | (((p >> 10) & 0x1F) << 19) | ((p & 0x8000) << 16);
}

static void read_row(u32 psm, u32 bp, u32 bw, u32 x, u32 y, u32 w, u32 *out, u32 set)
{
    int xa = (int)x, xb = (int)(x + w - 1);
    if (psm == GS_PSM_CT16 || psm == GS_PSM_CT16S) {
        gs::for_runs(gs::RowAt<1>(bp, bw, y), xa, xb, [&](u32 idx, int px, int n) {
            const u16 *src = reinterpret_cast<const u16 *>(gs_mem) + idx;
            u32 *d = out + (px - xa);
            int i = 0;
            for (; i + 4 <= n; i += 4) {
                H4 h;
                memcpy(&h, src + i, 8);
                U4 v = ct16_to_rgba4(__builtin_convertvector(h, U4)) | set;
                memcpy(d + i, &v, 16);
            }
            for (; i < n; i++) d[i] = gs_ct16_to_rgba(src[i]) | set;
        });
        return;
    }
    /* CT32, CT24 (alpha 0x80) */
    u32 keep = psm == GS_PSM_CT24 ? 0xFFFFFF : 0xFFFFFFFFu, add = (psm == GS_PSM_CT24 ? 0x80000000u : 0) | set;
    gs::for_runs(gs::RowAt<0>(bp, bw, y), xa, xb, [&](u32 idx, int px, int n) {
        const u32 *src = reinterpret_cast<const u32 *>(gs_mem) + idx;
        u32 *d = out + (px - xa);
        for (int i = 0; i < n; i++) d[i] = (src[i] & keep) | add;
    });
}

void gs_read_rgba_set(u32 psm, u32 bp, u32 bw, u32 x, u32 y, u32 w, u32 h, u32 *out, u32 set)
{
    gs_sync();
    if (w == 0) return;
    for (u32 j = 0; j < h; j++) {
        u32 *line = out + (size_t)j * w;
        switch (psm) {
        case GS_PSM_CT32:
        case GS_PSM_CT24:
        case GS_PSM_CT16:
        case GS_PSM_CT16S: read_row(psm, bp, bw, x, y + j, w, line, set); continue;
        default: break;
        }
        for (u32 i = 0; i < w; i++) {
            u32 v = gs_read_pixel(psm, bp, bw, x + i, y + j);
            line[i] = v | v << 8 | v << 16 | 0x80000000u | set;
        }
    }
}

void gs_read_rgba(u32 psm, u32 bp, u32 bw, u32 x, u32 y, u32 w, u32 h, u32 *out)
{
    gs_read_rgba_set(psm, bp, bw, x, y, w, h, out, 0);
}
