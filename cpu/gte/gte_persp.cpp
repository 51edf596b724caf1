/* Perspective and depth-sort operations: RTPS, RTPT, NCLIP, AVSZ3, AVSZ4. */
#include "cpu/gte/gte_internal.h"

using namespace gte;

/* MAC1-MAC3 = translation + (rotation x vertex n) >> 12; the sums and the addition wrap in 32 bits. */
static void transform_vertex(u32 n)
{
    Vec3 v = vertex(n);
    for (u32 i = 0; i < 3; i++) {
        s32 s = mat_row(GTE_R11R12, i, v.x, v.y, v.z) >> 12;
        data(GTE_MAC1 + i) = (u32)add32(cs32(GTE_TRX + i), s);
    }
}

/* SZk's low half = MAC3 limited to 0..0xFFFF. */
static void store_depth(u32 k)
{
    set_lo16(data(GTE_SZ0 + k), (u32)clamp(ds32(GTE_MAC3), 0, 0xFFFF, GTE_FLAG_SZ));
}

/* Project IR1/IR2 through the depth in SZk into SXYj; returns the quotient for the depth cue. */
static u64 project(u32 k, u32 j)
{
    u64 z = data(GTE_SZ0 + k) & 0xFFFF;
    u64 q;
    if (z == 0) {
        q = GTE_DIVIDE_LIMIT;
        flag_or(GTE_FLAG_DIVIDE);
    } else {
        u64 h = ctrl(GTE_H) & 0xFFFF;
        q = (h << 32) / (z << 16);
        if (q > GTE_DIVIDE_LIMIT) {
            q = GTE_DIVIDE_LIMIT;
            flag_or(GTE_FLAG_DIVIDE);
        }
    }
    s64 x = ((s64)cs32(GTE_OFX) + (s64)ds32(GTE_IR1) * (s64)q) >> 16;
    s64 y = ((s64)cs32(GTE_OFY) + (s64)ds32(GTE_IR2) * (s64)q) >> 16;
    u32 &sxy = data(GTE_SXY0 + j);
    set_lo16(sxy, (u32)clamp(x, -0x400, 0x3FF, GTE_FLAG_SX));
    set_hi16(sxy, (u32)clamp(y, -0x400, 0x3FF, GTE_FLAG_SY));
    return q;
}

/* MAC0 and IR0 from the last quotient: DQB + DQA * q. */
static void depth_cue(u64 q)
{
    s64 t = (s64)cs32(GTE_DQB) + (s64)lo16s(ctrl(GTE_DQA)) * (s64)q;
    data(GTE_MAC0) = (u32)t;
    data(GTE_IR0) = (u32)clamp(t >> 12, 0, 0xFFFF, GTE_FLAG_IR0);
}

/* RTPS: transform vertex 0, saturate IR1-IR3, push the screen Z and XY FIFOs, project, depth-cue into
 * MAC0/IR0. FLAG is rebuilt from 0. */
void gte_rtps(void)
{
    ctrl(GTE_FLAG) = 0;
    transform_vertex(0);
    ir_saturate(-0x8000);
    for (u32 k = 0; k < 3; k++)
        set_lo16(data(GTE_SZ0 + k), data(GTE_SZ1 + k));
    store_depth(3);
    data(GTE_SXY0) = data(GTE_SXY1);
    data(GTE_SXY1) = data(GTE_SXY2);
    u64 q = project(3, 2);
    data(GTE_SXYP) = data(GTE_SXY2);
    depth_cue(q);
    flag_finish();
}

/* RTPT: RTPS for vertices 0-2, writing SZ1-SZ3 and SXY0-SXY2 in place (SZ0 keeps the former SZ3); IR3
 * and the depth cue come from vertex 2 only. */
void gte_rtpt(void)
{
    ctrl(GTE_FLAG) = 0;
    set_lo16(data(GTE_SZ0), data(GTE_SZ3));
    for (u32 n = 0; n < 2; n++) {
        transform_vertex(n);
        store_depth(n + 1);
        for (u32 i = 0; i < 2; i++)
            data(GTE_IR1 + i) = (u32)(s32)clamp(ds32(GTE_MAC1 + i), -0x8000, 0x7FFF, ir_bit(i));
        project(n + 1, n);
    }
    transform_vertex(2);
    ir_saturate(-0x8000);
    store_depth(3);
    u64 q = project(3, 2);
    data(GTE_SXYP) = data(GTE_SXY2);
    depth_cue(q);
    flag_finish();
}

/* NCLIP: MAC0 = signed doubled area of the three screen points (32-bit, wrapping); FLAG = 0, no bits. */
void gte_nclip(void)
{
    ctrl(GTE_FLAG) = 0;
    s32 sx0 = lo16s(data(GTE_SXY0)), sy0 = hi16s(data(GTE_SXY0));
    s32 sx1 = lo16s(data(GTE_SXY1)), sy1 = hi16s(data(GTE_SXY1));
    s32 sx2 = lo16s(data(GTE_SXY2)), sy2 = hi16s(data(GTE_SXY2));
    data(GTE_MAC0) = (u32)dot32(sx1, sub32(sy2, sy0), sx0, sub32(sy1, sy2), sx2, sub32(sy0, sy1));
}

/* OTZ = (sum of the depths from SZ[first] to SZ3, times weight) >> 12, limited to 0..0xFFFF. */
static void average_z(u32 first, u32 weight_reg)
{
    ctrl(GTE_FLAG) = 0;
    s32 s = 0;
    for (u32 k = first; k < 4; k++)
        s += (s32)(data(GTE_SZ0 + k) & 0xFFFF);
    s32 m = mul32(s, lo16s(ctrl(weight_reg))) >> 12;
    data(GTE_MAC0) = (u32)m;
    set_lo16(data(GTE_OTZ), (u32)clamp(m, 0, 0xFFFF, GTE_FLAG_SZ));
    flag_finish();
}

/* AVSZ3 / AVSZ4: OTZ = weighted sum of three or four screen depths >> 12; MAC0 holds the shifted value. */
void gte_avsz3(void) { average_z(1, GTE_ZSF3); }
void gte_avsz4(void) { average_z(0, GTE_ZSF4); }
