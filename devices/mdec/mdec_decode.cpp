/* MDEC decoding: quantisation tables, run-length coefficient words, the fast integer inverse DCT and the
 * conversion of a macroblock's blocks into pixels. */
#include <cstring>

#include "core/psx_config.h"
#include "core/sys.h"
#include "devices/mdec/mdec.h"

s32 mdec_quant_luma[64];
s32 mdec_quant_chroma[64];
s32 mdec_blocks[6 * 64];
void (*mdec_colour_path)(u8 *out, int rgb15) = mdec_colour_software;

const u8 mdec_zigzag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

/* round(16384 s(i) s(j)), s(0) = 1, s(k) = sqrt(2) cos(k pi / 16). */
const s32 mdec_aan_scale[64] = {
    16384, 22725, 21407, 19266, 16384, 12873, 8867,  4520,  22725, 31521, 29692, 26722, 22725,
    17855, 12299, 6270,  21407, 29692, 27969, 25172, 21407, 16819, 11585, 5906,  19266, 26722,
    25172, 22654, 19266, 15137, 10426, 5315,  16384, 22725, 21407, 19266, 16384, 12873, 8867,
    4520,  12873, 17855, 16819, 15137, 12873, 10114, 6967,  3552,  8867,  12299, 11585, 10426,
    8867,  6967,  4799,  2446,  4520,  6270,  5906,  5315,  4520,  3552,  2446,  1247,
};

enum {
    MDEC_BLOCK_CR = 0,
    MDEC_BLOCK_CB = 1,
    MDEC_BLOCK_Y = 2,
    IDCT_C_SQRT2 = 362,   /* 1.414213562 x 256 */
    IDCT_C_1847 = 473,    /* 1.847759065 x 256 */
    IDCT_C_1082 = 277,    /* 1.082392200 x 256 */
    IDCT_C_2613 = 669,    /* 2.613125930 x 256 */
};

/* ---- Tables and run-length words ----------------------------------------------------------------------- */

void mdec_load_tables(const u8 *bytes)
{
    for (int i = 0; i < 64; i++) {
        s32 scale = mdec_aan_scale[mdec_zigzag[i]];
        mdec_quant_luma[i] = (bytes[i] * scale) >> 12;
        mdec_quant_chroma[i] = (bytes[64 + i] * scale) >> 12;
    }
}

static inline s32 mdec_sign10(u32 w) { return (s32)(w << 22) >> 22; }

/* A coefficient as the block keeps it: the launcher programs keep their blocks in 16-bit values, so the
 * dequantised values and each inverse-DCT pass's results lose their upper bits there (the arithmetic itself
 * is 32-bit); the main program keeps 32 bits. */
static inline s32 mdec_keep(s64 v, int narrow) { return narrow ? (s32)(s16)v : (s32)v; }

int mdec_decode_blocks(const u8 **src, const u8 *end)
{
    const u8 *p = *src;
    const int narrow = sys_build->launcher;
    memset(mdec_blocks, 0, sizeof(mdec_blocks));
    for (int b = 0; b < 6; b++) {
        const s32 *table = b < MDEC_BLOCK_Y ? mdec_quant_chroma : mdec_quant_luma;
        s32 *block = mdec_blocks + 64 * b;
        if (end - p < 2) {
            *src = p;
            return -1;
        }
        u16 w;
        memcpy(&w, p, 2);
        p += 2;
        s32 q = w >> 10;
        block[0] = mdec_keep((s64)table[0] * mdec_sign10(w), narrow);
        int k = 0;
        for (;;) {
            if (end - p < 2) {
                *src = p;
                return -1;
            }
            memcpy(&w, p, 2);
            p += 2;
            if (w == MDEC_BLOCK_END) break;
            k += (w >> 10) + 1;
            if (k > 63) break;
            block[mdec_zigzag[k]] = mdec_keep((s64)mdec_sign10(w) * table[k] * q / 8, narrow);
        }
        mdec_idct(block);
    }
    *src = p;
    return 0;
}

/* ---- Inverse DCT ---------------------------------------------------------------------------------------- */

/* The transform's arithmetic is 32-bit: sums, differences and products wrap at 32 bits (formed unsigned, so a
 * stream of absurd coefficients wraps instead of overflowing), and a product v x K is shifted right by 8
 * arithmetically. */
static inline s32 idct_add(s32 a, s32 b) { return static_cast<s32>(static_cast<u32>(a) + static_cast<u32>(b)); }
static inline s32 idct_sub(s32 a, s32 b) { return static_cast<s32>(static_cast<u32>(a) - static_cast<u32>(b)); }
static inline s32 idct_mul(s32 v, s32 k) { return static_cast<s32>(static_cast<u32>(v) * static_cast<u32>(k)) >> 8; }

/* One column (stride 8) or row (stride 1) of eight values; shift 0 in the column pass, 5 in the row pass;
 * narrow keeps each result in 16 bits. */
static inline void idct_line(s32 *v, int stride, int shift, int narrow)
{
    s32 x0 = v[0], x1 = v[stride], x2 = v[2 * stride], x3 = v[3 * stride];
    s32 x4 = v[4 * stride], x5 = v[5 * stride], x6 = v[6 * stride], x7 = v[7 * stride];
    if ((x1 | x2 | x3 | x4 | x5 | x6 | x7) == 0) {
        s32 dc = mdec_keep(x0 >> shift, narrow);
        for (int i = 0; i < 8; i++) v[i * stride] = dc;
        return;
    }
    s32 even = idct_add(idct_add(x0, x4), idct_add(x2, x6));
    s32 odd = idct_add(idct_add(x1, x7), idct_add(x3, x5));
    s32 z5 = idct_mul(idct_sub(idct_sub(idct_add(x1, x5), x7), x3), IDCT_C_1847);
    s32 d = idct_sub(x0, x4);
    s32 e = idct_sub(idct_sub(idct_mul(idct_sub(x2, x6), IDCT_C_SQRT2), x2), x6);
    s32 t6 = idct_sub(idct_add(idct_mul(idct_sub(x3, x5), IDCT_C_2613), z5), odd);
    s32 t5 = idct_sub(idct_mul(idct_sub(idct_sub(idct_add(x1, x7), x3), x5), IDCT_C_SQRT2), t6);
    s32 g = idct_sub(idct_sub(idct_add(x0, x4), x2), x6);
    s32 t4 = idct_sub(idct_add(t5, idct_mul(idct_sub(x1, x7), IDCT_C_1082)), z5);
    s32 de = idct_add(d, e), dme = idct_sub(d, e);
    v[0] = mdec_keep(idct_add(even, odd) >> shift, narrow);
    v[7 * stride] = mdec_keep(idct_sub(even, odd) >> shift, narrow);
    v[stride] = mdec_keep(idct_add(de, t6) >> shift, narrow);
    v[6 * stride] = mdec_keep(idct_sub(de, t6) >> shift, narrow);
    v[2 * stride] = mdec_keep(idct_add(dme, t5) >> shift, narrow);
    v[5 * stride] = mdec_keep(idct_sub(dme, t5) >> shift, narrow);
    v[4 * stride] = mdec_keep(idct_add(g, t4) >> shift, narrow);
    v[3 * stride] = mdec_keep(idct_sub(g, t4) >> shift, narrow);
}

void mdec_idct(s32 *block)
{
    const int narrow = sys_build->launcher;
    for (int c = 0; c < 8; c++) idct_line(block + c, 8, 0, narrow);
    for (int r = 0; r < 8; r++) idct_line(block + 8 * r, 1, 5, narrow);
}

/* ---- Colour conversion ------------------------------------------------------------------------------------ */

static inline u8 mdec_clamp(s64 v) { return v < -128 ? 0 : v >= 128 ? 255 : (u8)(v + 128); }

/* Red, green and blue of pixel (x, y) of the macroblock: the first chroma block is Cr, the second Cb. */
static inline void mdec_pixel(int x, int y, int grey, u8 rgb[3])
{
    s64 luma = mdec_blocks[64 * (MDEC_BLOCK_Y + (y >> 3) * 2 + (x >> 3)) + 8 * (y & 7) + (x & 7)];
    if (grey) {
        rgb[0] = rgb[1] = rgb[2] = mdec_clamp(luma);
        return;
    }
    int c = 8 * (y >> 1) + (x >> 1);
    s64 cr = mdec_blocks[64 * MDEC_BLOCK_CR + c], cb = mdec_blocks[64 * MDEC_BLOCK_CB + c];
    rgb[0] = mdec_clamp(luma + ((cr * 1435) >> 10));
    rgb[1] = mdec_clamp(luma + ((cr * -731) >> 10) + ((cb * -351) >> 10));
    rgb[2] = mdec_clamp(luma + ((cb * 1814) >> 10));
}

void mdec_to_rgb24(u8 *out)
{
    int grey = PsxConfig.mdec_black_white != 0;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++, out += 3) mdec_pixel(x, y, grey, out);
}

void mdec_to_rgb15(u8 *out)
{
    int grey = PsxConfig.mdec_black_white != 0;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++, out += 2) {
            u8 rgb[3];
            mdec_pixel(x, y, grey, rgb);
            u16 px = (u16)((rgb[0] >> 3) | (rgb[1] >> 3) << 5 | (rgb[2] >> 3) << 10);
            out[0] = (u8)px;
            out[1] = (u8)(px >> 8);
        }
}

void mdec_colour_software(u8 *out, int rgb15)
{
    if (rgb15) mdec_to_rgb15(out);
    else mdec_to_rgb24(out);
}
