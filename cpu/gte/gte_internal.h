/* Helpers shared by the GTE operations: field reads, 32-bit wrapping arithmetic, saturation, the colour FIFO
 * push and the FLAG summary bit. Sums of products wrap modulo 2^32, so they are formed in u32 and read back
 * as s32; no signed overflow reaches the compiler's arithmetic. */
#pragma once

#include "cpu/cpu_regs.h"
#include "cpu/gte/gte.h"

namespace gte {

inline u32 &data(u32 n) { return cpu_regs->cp2_data[n]; }
inline u32 &ctrl(u32 n) { return cpu_regs->cp2_ctrl[n]; }

inline s32 lo16s(u32 w) { return (s16)(u16)w; }
inline s32 hi16s(u32 w) { return (s16)(u16)(w >> 16); }
inline void set_lo16(u32 &w, u32 v) { w = (w & 0xFFFF0000u) | (v & 0xFFFFu); }
inline void set_hi16(u32 &w, u32 v) { w = (w & 0x0000FFFFu) | (v << 16); }

/* 32-bit two's complement arithmetic. */
inline s32 add32(s32 a, s32 b) { return (s32)((u32)a + (u32)b); }
inline s32 sub32(s32 a, s32 b) { return (s32)((u32)a - (u32)b); }
inline s32 mul32(s32 a, s32 b) { return (s32)((u32)a * (u32)b); }
inline s32 dot32(s32 a1, s32 b1, s32 a2, s32 b2, s32 a3, s32 b3)
{
    return (s32)((u32)a1 * (u32)b1 + (u32)a2 * (u32)b2 + (u32)a3 * (u32)b3);
}

/* Register reads as s32. */
inline s32 ds32(u32 n) { return (s32)data(n); }
inline s32 cs32(u32 n) { return (s32)ctrl(n); }

/* Element e (0-8, row-major) of the 3x3 matrix of s16 halves starting at control register base. */
inline s32 mat(u32 base, u32 e)
{
    u32 w = ctrl(base + e / 2);
    return (e & 1) ? hi16s(w) : lo16s(w);
}

/* Vertex n (0-2) from VXYn/VZn. */
struct Vec3 { s32 x, y, z; };
inline Vec3 vertex(u32 n)
{
    u32 xy = data(GTE_VXY0 + 2 * n);
    return {lo16s(xy), hi16s(xy), lo16s(data(GTE_VZ0 + 2 * n))};
}

/* Row i (0-2) of matrix base times v, as a 32-bit wrapping sum. */
inline s32 mat_row(u32 base, u32 i, s32 x, s32 y, s32 z)
{
    return dot32(mat(base, 3 * i), x, mat(base, 3 * i + 1), y, mat(base, 3 * i + 2), z);
}

/* Byte i (0-2: red, green, blue) of a colour word. */
inline s32 color_byte(u32 w, u32 i) { return (s32)((w >> (8 * i)) & 0xFF); }

inline void flag_or(u32 bits) { ctrl(GTE_FLAG) |= bits; }

/* lo if x < lo, hi if x > hi (ORing bit into FLAG in both cases), x otherwise. */
inline s64 clamp(s64 x, s64 lo, s64 hi, u32 bit)
{
    if (x < lo) {
        flag_or(bit);
        return lo;
    }
    if (x > hi) {
        flag_or(bit);
        return hi;
    }
    return x;
}

/* Silent limit to the 16-bit signed range. */
inline s32 limit16(s32 x) { return x < -0x8000 ? -0x8000 : (x > 0x7FFF ? 0x7FFF : x); }

/* FLAG bit of channel i (0-2) for IR and step saturation: bits 24, 23, 22. */
inline u32 ir_bit(u32 i) { return GTE_FLAG_IR1 >> i; }

/* IR1-IR3 = MAC1-MAC3 limited to lower..0x7FFF, sign-extended words. */
inline void ir_saturate(s32 lower)
{
    for (u32 i = 0; i < 3; i++)
        data(GTE_IR1 + i) = (u32)(s32)clamp(ds32(GTE_MAC1 + i), lower, 0x7FFF, ir_bit(i));
}

/* Colour FIFO push of MAC1-MAC3 (>> 4, limited to 0..255) with CODE from RGBC. */
inline void color_push()
{
    data(GTE_RGB0) = data(GTE_RGB1);
    data(GTE_RGB1) = data(GTE_RGB2);
    u32 rgb = data(GTE_RGBC) & 0xFF000000u;
    for (u32 i = 0; i < 3; i++) {
        s32 mac = ds32(GTE_MAC1 + i);
        u32 byte;
        if (mac < 0) {
            byte = 0;
            flag_or(GTE_FLAG_COLOR_R >> i);
        } else if (mac > 4095) {
            byte = 255;
            flag_or(GTE_FLAG_COLOR_R >> i);
        } else {
            byte = (u32)(mac >> 4);
        }
        rgb |= byte << (8 * i);
    }
    data(GTE_RGB2) = rgb;
}

/* Bit 31 of FLAG from the error bits. */
inline void flag_finish()
{
    if (ctrl(GTE_FLAG) & GTE_FLAG_ERROR_MASK)
        ctrl(GTE_FLAG) |= GTE_FLAG_ERROR;
}

} // namespace gte
