/* The effect unit (reverb) of one SPU2 core. It works in a part of sound memory, the work area from ESA to
 * the end EEA gives ((EEA << 16) OR 0xFFFF), around a current position that moves on by one halfword a step
 * and wraps to ESA. A step (at 24 kHz: once every two 48 kHz frames) takes the effect input times vLIN/vRIN,
 * runs two reflections a side (same side and crossed: a one-pole filter of the input and an earlier value of
 * the area times vWALL, through vIIR), four comb taps, two all-pass filters, and gives their result times the
 * output volumes EVOLL/EVOLR. Every offset counts halfwords from the current position; every coefficient and
 * volume is a signed 16-bit fraction (0x7FFF just under 1); a product is (a x b) >> 15 and every value stored
 * or passed on is clamped to 16 bits.
 *
 * Offsets, sizes and the area come from the program: every position wraps inside the work area, and the work
 * area inside sound memory (an ESA above the end runs to the top of sound memory and on from halfword 0). */
#pragma once

#include "platform/types.h"

/* The twenty buffer offsets, in their register order (0x2EC/0x2EE onwards, a high/low pair each). */
enum Spu2EffectOffset {
    SPU2_FX_L_SAME, SPU2_FX_R_SAME, SPU2_FX_L_COMB1, SPU2_FX_R_COMB1, SPU2_FX_L_COMB2, SPU2_FX_R_COMB2,
    SPU2_FX_DL_SAME, SPU2_FX_DR_SAME, SPU2_FX_L_DIFF, SPU2_FX_R_DIFF, SPU2_FX_L_COMB3, SPU2_FX_R_COMB3,
    SPU2_FX_L_COMB4, SPU2_FX_R_COMB4, SPU2_FX_DL_DIFF, SPU2_FX_DR_DIFF, SPU2_FX_L_APF1, SPU2_FX_R_APF1,
    SPU2_FX_L_APF2, SPU2_FX_R_APF2,
    SPU2_FX_OFFSETS
};

/* The eight coefficients (0x774-0x782), in register order. */
enum Spu2EffectCoef {
    SPU2_FX_IIR, SPU2_FX_COMB1, SPU2_FX_COMB2, SPU2_FX_COMB3, SPU2_FX_COMB4, SPU2_FX_WALL, SPU2_FX_APF1,
    SPU2_FX_APF2,
    SPU2_FX_COEFS
};

/* What the steps work with, read from a core's registers; positions are already reduced into the area. */
struct Spu2EffectSetup {
    bool on;                    /* ATTR bit 7 */
    u32 start;                  /* ESA, halfwords */
    u32 size;                   /* halfwords in the work area, 1 to all of sound memory */
    u32 at[SPU2_FX_OFFSETS];    /* each offset, within the area */
    u32 before_same[2];         /* mLSAME - 1, mRSAME - 1 */
    u32 before_diff[2];         /* mLDIFF - 1, mRDIFF - 1 */
    u32 apf_src[2][2];          /* [k][side]: mLAPFk - dAPFk, mRAPFk - dAPFk */
    s32 coef[SPU2_FX_COEFS];
    s32 in_vol[2];              /* vLIN, vRIN */
    s32 out_vol[2];             /* EVOLL, EVOLR */
};

/* The unit's state. */
struct Spu2Effect {
    u32 pos;                    /* the current position, halfwords from ESA */
    int half;                   /* 1: the first frame of a step's pair has come */
    s32 in[2];                  /* that frame's input */
    s32 out[2];                 /* the last step's output */
    s32 out_before[2];          /* the output of the step before it */
};

/* Off and at the start of the area, nothing in flight. */
void spu2_effect_reset(Spu2Effect *e);

/* The setup of core (0 or 1) from the register file (regs[offset / 2] for each offset of the block). */
void spu2_effect_setup(Spu2EffectSetup *s, const u16 *regs, int core);

/* One step on sound memory ram (SPU2_RAM_HALFWORDS halfwords) with the input in_left/in_right (before the
 * input volumes); the output (after the output volumes) into out[0], out[1]. The position moves on. */
void spu2_effect_step(Spu2Effect *e, const Spu2EffectSetup *s, u16 *ram, s32 in_left, s32 in_right, s32 out[2]);

/* n frames at 48 kHz: the input of each pair of frames is averaged into one step; the output is added to
 * out_left/out_right, interpolated between the last two steps' outputs (the frame after a step gets their mean,
 * the next one the step's own). While the unit is off it neither reads nor writes sound memory, adds nothing,
 * and forgets what was in flight. */
void spu2_effect_run(Spu2Effect *e, const Spu2EffectSetup *s, u16 *ram, int n, const s32 *in_left,
                     const s32 *in_right, s32 *out_left, s32 *out_right);
