/* The SPU2's mixing: each core's voices into its dry output by VMIXL/VMIXR and MMIX and into its effect unit by
 * VMIXEL/VMIXER and MMIX, core 0's output into core 1 (dry and effect) by MMIX and AVOL, the effect unit's output
 * added, each core's output scaled by its MVOL. */
#include <cstring>

#include "platform/spu2/spu2_internal.h"

namespace {

inline s32 clamp16(s64 x) { return x > 32767 ? 32767 : x < -32768 ? -32768 : static_cast<s32>(x); }

/* A plain volume register: 0x7FFF is 1. */
inline s64 scaled(s64 x, u16 volume) { return x * static_cast<s16>(volume) >> 15; }
/* A voice-style volume register (fixed or sweep): 0x3FFF is 1. */
inline s64 scaled_main(s64 x, u16 volume) { return x * spu_volume_of(static_cast<s16>(volume)) >> 14; }

/* A bit per voice from a pair of mix registers (voices 0-15, then 16-23 in the next). */
inline u32 voice_mask(u32 base, u32 low) { return spu2_reg(base + low) | (spu2_reg(base + low + 2) & 0xFFu) << 16; }

} // namespace

void spu2_mix(int n, s16 *out)
{
    s32 core_out[2][2][SPU2_MIX_CHUNK];
    for (int c = 0; c < 2; c++) {
        Spu2Core &k = spu2_state.cores[c];
        SpuVoiceBank *b = &k.bank;
        const u32 base = spu2_core_base(c), vol = spu2_volume_base(c);
        const u16 mmix = spu2_reg(base + SPU2_MMIX);
        Spu2EffectSetup fx;
        spu2_effect_setup(&fx, spu2_state.regs, c);

        /* On each side a voice goes to one of four sums by its bits: 0 neither, 1 the dry output, 2 the effect
         * input, 3 both. Sum 0 is added to as well, so it too starts from 0 (not from what the stack held,
         * which the adding could overflow). */
        s32 sums[4][2][SPU2_MIX_CHUNK];
        memset(sums, 0, sizeof sums);
        u32 to_dry[2], to_effect[2];
        for (int side = 0; side < 2; side++) {
            to_dry[side] = (mmix & (0x800u >> side)) ? voice_mask(base, side ? SPU2_VMIXR0 : SPU2_VMIXL0) : 0;
            to_effect[side] =
                fx.on && (mmix & (0x200u >> side)) ? voice_mask(base, side ? SPU2_VMIXER0 : SPU2_VMIXEL0) : 0;
        }
        for (int v = 0; v < SPU_VOICE_COUNT; v++) {
            if (!spu_voice_begin(b, v)) continue;
            const u32 left = (to_dry[0] >> v & 1) | (to_effect[0] >> v & 1) << 1;
            const u32 right = (to_dry[1] >> v & 1) | (to_effect[1] >> v & 1) << 1;
            spu_voice_mix(b, v, 0, n, sums[left][0], sums[right][1]);
        }

        /* The core's output before its main volume: the dry voices, core 1's input from core 0 where MMIX bits
         * 3/2 take it, and the effect unit's output; the effect input is the effect voices and, where MMIX bits
         * 1/0 take it, core 1's input. */
        s32 pre[2][SPU2_MIX_CHUNK], effect_in[2][SPU2_MIX_CHUNK];
        for (int side = 0; side < 2; side++) {
            const bool input = c == 1 && (mmix & (0x8u >> side)), input_effect = c == 1 && (mmix & (0x2u >> side));
            const u16 avol = spu2_reg(SPU2_AVOLL + vol + 2 * side);
            for (int f = 0; f < n; f++) {
                const s32 from_core0 = c == 1 ? static_cast<s32>(scaled(core_out[0][side][f], avol)) : 0;
                pre[side][f] = sums[1][side][f] + sums[3][side][f] + (input ? from_core0 : 0);
                effect_in[side][f] = sums[2][side][f] + sums[3][side][f] + (input_effect ? from_core0 : 0);
            }
        }
        spu2_effect_run(&k.effect, &fx, spu2_state.ram, n, effect_in[0], effect_in[1], pre[0], pre[1]);
        for (int side = 0; side < 2; side++) {
            const u16 main = spu2_reg(SPU2_MVOLL + vol + 2 * side);
            for (int f = 0; f < n; f++) core_out[c][side][f] = clamp16(scaled_main(clamp16(pre[side][f]), main));
        }
    }
    for (int f = 0; f < n; f++) {
        out[2 * f] = static_cast<s16>(core_out[1][0][f]);
        out[2 * f + 1] = static_cast<s16>(core_out[1][1][f]);
    }
}
