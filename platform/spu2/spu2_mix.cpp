/* The SPU2's mixing: each core's voices into its dry output by VMIXL/VMIXR and MMIX, core 0's output into
 * core 1 by MMIX and AVOL, each core's output scaled by its MVOL. */
#include "platform/spu2/spu2_internal.h"

namespace {

inline s32 clamp16(s64 x) { return x > 32767 ? 32767 : x < -32768 ? -32768 : static_cast<s32>(x); }

/* A plain volume register: 0x7FFF is 1. */
inline s64 scaled(s64 x, u16 volume) { return x * static_cast<s16>(volume) >> 15; }
/* A voice-style volume register (fixed or sweep): 0x3FFF is 1. */
inline s64 scaled_main(s64 x, u16 volume) { return x * spu_volume_of(static_cast<s16>(volume)) >> 14; }

} // namespace

void spu2_mix(int n, s16 *out)
{
    s32 core_out[2][2][SPU2_MIX_CHUNK];
    for (int c = 0; c < 2; c++) {
        SpuVoiceBank *b = &spu2_state.cores[c].bank;
        const u32 base = spu2_core_base(c), vol = spu2_volume_base(c);
        s32 dry[2][SPU2_MIX_CHUNK] = {}, unused[2][SPU2_MIX_CHUNK];
        const u32 vmixl = spu2_reg(base + SPU2_VMIXL0) | (spu2_reg(base + SPU2_VMIXL0 + 2) & 0xFFu) << 16;
        const u32 vmixr = spu2_reg(base + SPU2_VMIXR0) | (spu2_reg(base + SPU2_VMIXR0 + 2) & 0xFFu) << 16;
        for (int v = 0; v < SPU_VOICE_COUNT; v++) {
            if (!spu_voice_begin(b, v)) continue;
            spu_voice_mix(b, v, 0, n, (vmixl >> v & 1) ? dry[0] : unused[0], (vmixr >> v & 1) ? dry[1] : unused[1]);
        }
        const u16 mmix = spu2_reg(base + SPU2_MMIX);
        for (int side = 0; side < 2; side++) {
            const bool voices = mmix & (0x800u >> side), input = mmix & (0x8u >> side);
            const u16 main = spu2_reg(SPU2_MVOLL + vol + 2 * side), avol = spu2_reg(SPU2_AVOLL + vol + 2 * side);
            for (int f = 0; f < n; f++) {
                s64 x = voices ? dry[side][f] : 0;
                if (c == 1 && input) x += scaled(core_out[0][side][f], avol);
                core_out[c][side][f] = clamp16(scaled_main(clamp16(x), main));
            }
        }
    }
    for (int f = 0; f < n; f++) {
        out[2 * f] = static_cast<s16>(core_out[1][0][f]);
        out[2 * f + 1] = static_cast<s16>(core_out[1][1][f]);
    }
}
