/* Matrix and interpolation operations: MVMVA, SQR, OP, GPF, GPL, DPCS, DPCT, INTPL, DCPL. */
#include "cpu/gte/gte_internal.h"

using namespace gte;

/* Right shift by 12 when the command word's sf bit is set. */
static s32 shift_sf(s32 v)
{
    return (cpu_regs->insn & GTE_CMD_SF) ? v >> 12 : v;
}

/* Control register of the matrix selected by mx 0-2, and of the translation selected by cv 0-2. */
static const u32 mvmva_matrix[3] = {GTE_R11R12, GTE_L11L12, GTE_LR1LR2};
static const u32 mvmva_translation[3] = {GTE_TRX, GTE_RBK, GTE_RFC};

/* MVMVA: MAC = (matrix mx x vector v) [>> 12 with sf] + translation cv, checked against the 32-bit range;
 * IR saturation with the lower limit chosen by lm. Fields come from cpu_regs->insn. */
void gte_mvmva(void)
{
    u32 insn = cpu_regs->insn;
    u32 mx = (insn >> 17) & 3, vsel = (insn >> 15) & 3, cv = (insn >> 13) & 3;
    ctrl(GTE_FLAG) = 0;

    Vec3 v;
    if (vsel == 3)
        v = {lo16s(data(GTE_IR1)), lo16s(data(GTE_IR2)), lo16s(data(GTE_IR3))};
    else
        v = vertex(vsel);

    for (u32 i = 0; i < 3; i++) {
        s32 s = mx == 3 ? 0 : shift_sf(mat_row(mvmva_matrix[mx], i, v.x, v.y, v.z));
        s64 r = (s64)s + (cv == 3 ? 0 : (s64)cs32(mvmva_translation[cv] + i));
        if (r < -0x80000000ll)
            flag_or(GTE_FLAG_MAC1_NEG >> i);
        else if (r > 0x7FFFFFFFll)
            flag_or(GTE_FLAG_MAC1_POS >> i);
        data(GTE_MAC1 + i) = (u32)r;
    }
    ir_saturate((insn & GTE_CMD_LM) ? 0 : -0x8000);
    flag_finish();
}

/* SQR: MACi = IRi squared [>> 12 with sf]; IR lower limit 0. */
void gte_sqr(void)
{
    ctrl(GTE_FLAG) = 0;
    for (u32 i = 0; i < 3; i++) {
        s32 ir = ds32(GTE_IR1 + i);
        data(GTE_MAC1 + i) = (u32)shift_sf(mul32(ir, ir));
    }
    ir_saturate(0);
    flag_finish();
}

/* OP: outer product of the rotation diagonal and IR1-IR3 [>> 12 with sf]; IR lower limit -0x8000. */
void gte_op(void)
{
    ctrl(GTE_FLAG) = 0;
    s32 d1 = lo16s(ctrl(GTE_R11R12)), d2 = lo16s(ctrl(GTE_R22R23)), d3 = lo16s(ctrl(GTE_R33));
    s32 ir1 = ds32(GTE_IR1), ir2 = ds32(GTE_IR2), ir3 = ds32(GTE_IR3);
    data(GTE_MAC1) = (u32)shift_sf(sub32(mul32(d2, ir3), mul32(d3, ir2)));
    data(GTE_MAC2) = (u32)shift_sf(sub32(mul32(d3, ir1), mul32(d1, ir3)));
    data(GTE_MAC3) = (u32)shift_sf(sub32(mul32(d1, ir2), mul32(d2, ir1)));
    ir_saturate(-0x8000);
    flag_finish();
}

/* GPF (accumulate 0) and GPL (accumulate 1): MAC = [MAC +] (IR0 * IR) [>> 12]. */
static void general_product(bool accumulate)
{
    ctrl(GTE_FLAG) = 0;
    s32 ir0 = ds32(GTE_IR0);
    for (u32 i = 0; i < 3; i++) {
        s32 p = shift_sf(mul32(ir0, ds32(GTE_IR1 + i)));
        data(GTE_MAC1 + i) = (u32)(accumulate ? add32(ds32(GTE_MAC1 + i), p) : p);
    }
    ir_saturate(-0x8000);
    color_push();
    flag_finish();
}

/* GPF: MAC = IR0 x IR [>> 12 with sf]; GPL adds that to the old MAC. Both push a colour. */
void gte_gpf(void) { general_product(false); }
void gte_gpl(void) { general_product(true); }

/* MACi = s[i] + IR0 * (FCi - s[i], silently limited to 16 bits) >> 12, then the common tail: FLAG cleared
 * (nothing from the limit survives), IR saturation, colour push. The bit-31 summary is left to the caller. */
static void interpolate(const s32 s[3])
{
    s32 ir0 = ds32(GTE_IR0);
    for (u32 i = 0; i < 3; i++) {
        s32 dc = limit16(sub32(cs32(GTE_RFC + i), s[i]));
        data(GTE_MAC1 + i) = (u32)add32(s[i], mul32(ir0, dc) >> 12);
    }
    ctrl(GTE_FLAG) = 0;
    ir_saturate(-0x8000);
    color_push();
}

/* Start values byte << 4 from a colour word. */
static void color_start(u32 rgb, s32 s[3])
{
    for (u32 i = 0; i < 3; i++)
        s[i] = color_byte(rgb, i) << 4;
}

/* DPCS: depth cue of RGBC toward the far colour by IR0; pushes the result. */
void gte_dpcs(void)
{
    s32 s[3];
    color_start(data(GTE_RGBC), s);
    interpolate(s);
    flag_finish();
}

/* DPCT: DPCS applied to RGB0 three times, replacing the colour FIFO oldest first; FLAG keeps the last
 * pass only. */
void gte_dpct(void)
{
    for (int pass = 0; pass < 3; pass++) {
        s32 s[3];
        color_start(data(GTE_RGB0), s);
        interpolate(s);
    }
    flag_finish();
}

/* INTPL: interpolation of IR1-IR3 toward the far colour by IR0; pushes the result. */
void gte_intpl(void)
{
    s32 s[3] = {ds32(GTE_IR1), ds32(GTE_IR2), ds32(GTE_IR3)};
    interpolate(s);
    flag_finish();
}

/* DCPL: depth cue of IR x RGBC (unshifted, then >> 8) toward the far colour by IR0; pushes the result. */
void gte_dcpl(void)
{
    s32 ir0 = ds32(GTE_IR0);
    u32 rgbc = data(GTE_RGBC);
    for (u32 i = 0; i < 3; i++) {
        s32 a = mul32(ds32(GTE_IR1 + i), color_byte(rgbc, i));
        s32 dc = limit16(sub32(cs32(GTE_RFC + i), a));
        data(GTE_MAC1 + i) = (u32)(add32(a, mul32(ir0, dc) >> 12) >> 8);
    }
    ctrl(GTE_FLAG) = 0;
    ir_saturate(-0x8000);
    color_push();
    flag_finish();
}
