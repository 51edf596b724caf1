/* GS local memory: the layouts by pixel format (gs_layout.h), raw pixel access, RGBA read-back. */
#include <cstring>

#include "platform/gs/gs.h"
#include "platform/gs/gs_internal.h"

// All of GS local memory lives in this one static array, reached through gs_mem at byte offsets
// derived from pixel indices.
alignas(64) static u8 gs_mem_store[GS_MEM_SIZE];
u8 *gs_mem = gs_mem_store;

// Copies the compile-time traits of layout class C into a runtime GsFormat, so the table below and
// the templates in gs::Lay describe each layout the same way.
template <int C>
static constexpr GsFormat format_of()
{
    using L = gs::Lay<C>;
    return {(u8)C, (u8)L::bits, (u8)L::page_w, (u8)L::page_h, (u8)L::blk_w, (u8)L::blk_h};
}
// gs_format and gs_frame_format index this table by the layout constants, so its entries must stay
// in the order LAY_32, LAY_16, LAY_8, LAY_4.
static constexpr GsFormat FORMATS[4] = {format_of<gs::LAY_32>(), format_of<gs::LAY_16>(), format_of<gs::LAY_8>(),
                                        format_of<gs::LAY_4>()};

const GsFormat *gs_format(u32 psm)
{
    // CT16 and CT16S share the 16-bit layout. Any format not named here, CT32 and CT24 among them,
    // falls back to the 32-bit layout.
    switch (psm) {
    case GS_PSM_CT16:
    case GS_PSM_CT16S: return &FORMATS[gs::LAY_16];
    case GS_PSM_T8: return &FORMATS[gs::LAY_8];
    case GS_PSM_T4: return &FORMATS[gs::LAY_4];
    default: return &FORMATS[gs::LAY_32];
    }
}

const GsFormat *gs_frame_format(u32 psm)
{
    // A frame is drawn either as 16-bit or as 32-bit, so the T8 and T4 classes are mapped to the
    // 32-bit layout here.
    return &FORMATS[gs_format(psm)->cls == gs::LAY_16 ? gs::LAY_16 : gs::LAY_32];
}

u32 gs_extent_blocks(const GsFormat *f, u32 bw, u32 x1, u32 y1)
{
    // Picks the compile-time extent of the layout class, so callers can pass a runtime format.
    switch (f->cls) {
    case gs::LAY_32: return gs::Lay<gs::LAY_32>::extent(bw, x1, y1);
    case gs::LAY_16: return gs::Lay<gs::LAY_16>::extent(bw, x1, y1);
    case gs::LAY_8: return gs::Lay<gs::LAY_8>::extent(bw, x1, y1);
    default: return gs::Lay<gs::LAY_4>::extent(bw, x1, y1);
    }
}

u32 gs_pixel_addr(u32 psm, u32 bp, u32 bw, u32 x, u32 y)
{
    const GsFormat *f = gs_format(psm);
    u32 idx = gs_pixel_index(f, bp, bw, x, y);
    // Gives a byte offset for 8, 16 and 32-bit formats, but a nibble index for 4-bit ones.
    // Example: 16-bit index 100 gives byte 200; T4 index 100 stays 100, meaning the low nibble of
    // byte 50.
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
        // CT24 uses only the low 24 bits of its 32-bit word, so the top byte is masked off the
        // result.
        return psm == GS_PSM_CT24 ? v & 0xFFFFFF : v;
    }
    case 16: {
        u16 v;
        memcpy(&v, gs_mem + idx * 2, 2);
        return v;
    }
    case 8: return gs_mem[idx];
    // T4 packs two pixels per byte, the even index in the low nibble. Example: idx 5 reads byte 2,
    // shifted right by 4.
    default: return (gs_mem[idx >> 1] >> ((idx & 1) * 4)) & 0xF;
    }
}

void gs_write_pixel(u32 psm, u32 bp, u32 bw, u32 x, u32 y, u32 value)
{
    gs_sync();
    // Bumping mem_gen makes load_clut treat a palette it has already loaded as stale.
    gs_state.mem_gen++;
    const GsFormat *f = gs_format(psm);
    u32 idx = gs_pixel_index(f, bp, bw, x, y);
    switch (f->bits) {
    case 32: {
        // CT24 must leave the word's top byte as it was, so it is read back and merged with the
        // new 24 bits.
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
        // Clears the target nibble and inserts the new one. Example: idx 3 touches byte 1 with sh
        // 4, keeping its low nibble.
        u8 *p = gs_mem + (idx >> 1);
        int sh = (idx & 1) * 4;
        *p = (u8)((*p & ~(0xF << sh)) | ((value & 0xF) << sh));
        break;
    }
    }
}

/* One row of a buffer as RGBA words ORed with set: w pixels from (x, y) into out, a block row at a time. */
typedef u32 U4 __attribute__((vector_size(16)));
// Four 16-bit lanes, widened to U4 with __builtin_convertvector so four CT16 pixels convert at
// once.
typedef u16 H4 __attribute__((vector_size(8)));

static inline U4 ct16_to_rgba4(U4 p)
{
    // Each 5-bit channel is shifted left by 3 into its byte, and bit 15 moves to bit 31, so alpha
    // becomes 0x80 or 0. Example: 0x801F gives 0x800000F8.
    return ((p & 0x1F) << 3) | (((p >> 5) & 0x1F) << 11) | (((p >> 10) & 0x1F) << 19) | ((p & 0x8000) << 16);
}

static void read_row(u32 psm, u32 bp, u32 bw, u32 x, u32 y, u32 w, u32 *out, u32 set)
{
    // xb is inclusive, so w must be at least 1; gs_read_rgba_set returns early on w == 0.
    int xa = (int)x, xb = (int)(x + w - 1);
    if (psm == GS_PSM_CT16 || psm == GS_PSM_CT16S) {
        gs::for_runs(gs::RowAt<gs::LAY_16>(bp, bw, y), xa, xb, [&](u32 idx, int px, int n) {
            const u16 *src = reinterpret_cast<const u16 *>(gs_mem) + idx;
            u32 *d = out + (px - xa);
            int i = 0;
            // Converts four pixels at a time while a whole group remains, then finishes the run
            // one pixel at a time.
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
    gs::for_runs(gs::RowAt<gs::LAY_32>(bp, bw, y), xa, xb, [&](u32 idx, int px, int n) {
        const u32 *src = reinterpret_cast<const u32 *>(gs_mem) + idx;
        u32 *d = out + (px - xa);
        for (int i = 0; i < n; i++) d[i] = (src[i] & keep) | add;
    });
}

// out holds h rows of w words each. CT32, CT24, CT16 and CT16S go through read_row; other formats
// are read one pixel at a time, and each value is spread over R, G and B with alpha 0x80.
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
    // Same as gs_read_rgba_set with nothing ORed in.
    gs_read_rgba_set(psm, bp, bw, x, y, w, h, out, 0);
}
