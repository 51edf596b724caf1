/* Lighting operations: NCS, NCT, NCCS, NCCT, NCDS, NCDT, CC and CDP. All use the fixed shift of 12 and the
 * IR lower limit 0; CDP alone computes in double precision (built without contracted floating point, so
 * every multiply and add rounds on its own). */
#include "cpu/gte/gte_internal.h"

using namespace gte;

/* Light step for vertex n, then colour step: m[i] = BKi + (light colour row i x l) >> 12, limited to
 * 0..0x7FFF000. Negative light products become 0. */
static void light_color(u32 n, s32 m[3])
{
    Vec3 v = vertex(n);
    s32 l[3];
    for (u32 i = 0; i < 3; i++) {
        l[i] = mat_row(GTE_L11L12, i, v.x, v.y, v.z) >> 12;
        if (l[i] < 0) {
            l[i] = 0;
            flag_or(ir_bit(i));
        }
    }
    for (u32 i = 0; i < 3; i++) {
        s32 c = add32(cs32(GTE_RBK + i), mat_row(GTE_LR1LR2, i, l[0], l[1], l[2]) >> 12);
        m[i] = (s32)clamp(c, 0, 0x7FFF000, ir_bit(i));
    }
}

/* Per-vertex results of the three families. */
enum LightKind { LIGHT_PLAIN, LIGHT_COLOR, LIGHT_DEPTH };

static void light_vertex(u32 n, LightKind kind)
{
    s32 m[3];
    light_color(n, m);
    u32 rgbc = data(GTE_RGBC);
    s32 ir0 = ds32(GTE_IR0);
    for (u32 i = 0; i < 3; i++) {
        s32 b = color_byte(rgbc, i);
        s32 mac;
        if (kind == LIGHT_PLAIN) {
            mac = m[i];
        } else if (kind == LIGHT_COLOR) {
            mac = (s32)(((s64)b * m[i]) >> 8);
        } else {
            s32 p = mul32(b, m[i]);
            s32 fc = (s32)((u32)cs32(GTE_RFC + i) << 8);
            s64 o = clamp((s64)fc - p, -0x8000000, 0x7FFF000, ir_bit(i));
            mac = (s32)(u32)((p + ((ir0 * o) >> 12)) >> 8);
        }
        data(GTE_MAC1 + i) = (u32)mac;
    }
    color_push();
    ir_saturate(0);
}

static void light_run(u32 vertices, LightKind kind)
{
    ctrl(GTE_FLAG) = 0;
    for (u32 n = 0; n < vertices; n++)
        light_vertex(n, kind);
    flag_finish();
}

/* NCS/NCT: lit colour of vertex 0 (or of 0, 1, 2) from the light and light colour matrices plus the
 * background; NCCS/NCCT multiply by RGBC; NCDS/NCDT also depth-cue toward the far colour by IR0. Each
 * vertex pushes one colour; FLAG collects every vertex's bits. */
void gte_ncs(void) { light_run(1, LIGHT_PLAIN); }
void gte_nct(void) { light_run(3, LIGHT_PLAIN); }
void gte_nccs(void) { light_run(1, LIGHT_COLOR); }
void gte_ncct(void) { light_run(3, LIGHT_COLOR); }
void gte_ncds(void) { light_run(1, LIGHT_DEPTH); }
void gte_ncdt(void) { light_run(3, LIGHT_DEPTH); }

/* CC: colour of IR1-IR3 through the light colour matrix plus background, times RGBC >> 8; pushes it. */
void gte_cc(void)
{
    ctrl(GTE_FLAG) = 0;
    s32 ir1 = ds32(GTE_IR1), ir2 = ds32(GTE_IR2), ir3 = ds32(GTE_IR3);
    u32 rgbc = data(GTE_RGBC);
    for (u32 i = 0; i < 3; i++) {
        s32 m = add32(cs32(GTE_RBK + i), mat_row(GTE_LR1LR2, i, ir1, ir2, ir3) >> 12);
        data(GTE_MAC1 + i) = (u32)(mul32(m, color_byte(rgbc, i)) >> 8);
    }
    ir_saturate(0);
    color_push();
    flag_finish();
}

/* Truncation toward zero into the 32-bit range, saturating outside it. */
static s32 double_to_s32(double x)
{
    if (x >= 2147483648.0)
        return 0x7FFFFFFF;
    if (x <= -2147483649.0)
        return (s32)0x80000000u;
    if (x != x)
        return 0;
    return (s32)x;
}

/* CDP: as CC with a depth cue toward the far colour, unscaled and in double precision; the results
 * are truncated into the 32-bit range with saturation. */
void gte_cdp(void)
{
    ctrl(GTE_FLAG) = 0;
    s32 ir1 = ds32(GTE_IR1), ir2 = ds32(GTE_IR2), ir3 = ds32(GTE_IR3);
    double ir0 = (double)ds32(GTE_IR0);
    u32 rgbc = data(GTE_RGBC);
    for (u32 i = 0; i < 3; i++) {
        double a = (double)add32(cs32(GTE_RBK + i), mat_row(GTE_LR1LR2, i, ir1, ir2, ir3));
        double d = (double)color_byte(rgbc, i) * a;
        double f = (double)cs32(GTE_RFC + i) - d;
        if (f < -32768.0) {
            f = -32768.0;
            flag_or(ir_bit(i));
        } else if (f > 32767.0) {
            f = 32767.0;
            flag_or(ir_bit(i));
        }
        data(GTE_MAC1 + i) = (u32)double_to_s32(d + ir0 * f);
    }
    ir_saturate(0);
    color_push();
    flag_finish();
}
