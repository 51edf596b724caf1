/* The effect unit of an SPU2 core: its setup from the registers and its steps on sound memory. */
#include "platform/spu2/spu2_effect.h"

#include <cstring>

#include "platform/spu2/spu2.h"

namespace {

// Masking a halfword index with this wraps it into sound memory, which relies on the halfword
// count being a power of two.
constexpr u32 RAM_MASK = SPU2_RAM_HALFWORDS - 1;

// Saturates to the signed 16-bit range, so 40000 becomes 32767 and -40000 becomes -32768.
inline s32 clamp16(s64 x) { return x > 32767 ? 32767 : x < -32768 ? -32768 : static_cast<s32>(x); }
/* A value times a 16-bit fraction. */
inline s64 times(s64 x, s32 fraction) { return x * fraction >> 15; }

/* The halfword at a position within the area (less than the size). */
inline u32 addr_of(const Spu2EffectSetup *s, u32 pos, u32 at)
{
    // Both pos and at are below the size, so their sum is below twice the size and one subtraction
    // brings it back into the area. For example, with size 100, pos 70 and at 50, p is 120 and
    // becomes 20; the mask then wraps an area that runs past the top of sound memory.
    u32 p = pos + at;
    if (p >= s->size) p -= s->size;
    return (s->start + p) & RAM_MASK;
}

// The stored halfword is read back as a signed sample.
inline s32 load(u16 *ram, const Spu2EffectSetup *s, u32 pos, u32 at)
{
    return static_cast<s16>(ram[addr_of(s, pos, at)]);
}
// Callers pass clamped values, so the truncation to 16 bits keeps the value.
inline void store(u16 *ram, const Spu2EffectSetup *s, u32 pos, u32 at, s32 value)
{
    ram[addr_of(s, pos, at)] = static_cast<u16>(value);
}

/* at - back within the area. */
inline u32 behind(const Spu2EffectSetup *s, u32 at, u32 back) { return (at + s->size - back % s->size) % s->size; }

/* One reflection: [m] = ((in + [d] x vWALL - [m - 1]) x vIIR) + [m - 1]. */
inline void reflect(u16 *ram, const Spu2EffectSetup *s, u32 pos, u32 m, u32 m_before, u32 d, s32 in)
{
    // The earlier value is read before the target is written; with a one-halfword area both
    // positions are the same, and this order still gives the old value.
    s32 before = load(ram, s, pos, m_before);
    // This is kept in 64 bits so that the input plus the wall product minus the earlier value
    // cannot overflow before the IIR scaling.
    s64 x = in + times(load(ram, s, pos, d), s->coef[SPU2_FX_WALL]) - before;
    store(ram, s, pos, m, clamp16(times(x, s->coef[SPU2_FX_IIR]) + before));
}

} // namespace

void spu2_effect_reset(Spu2Effect *e) { memset(e, 0, sizeof *e); }

void spu2_effect_setup(Spu2EffectSetup *s, const u16 *regs, int core)
{
    // Byte offsets are masked into the register block and halved to index the halfword array.
    auto reg = [&](u32 offset) { return regs[(offset & (SPU2_REG_BYTES - 1)) >> 1]; };
    // Builds a 20-bit halfword address from the low 4 bits of the high register and the register
    // two bytes on; a high of 0x3 and a low of 0x1234 give 0x31234.
    auto addr = [&](u32 high) { return (reg(high) & 0xFu) << 16 | reg(high + 2); };
    const u32 c = static_cast<u32>(core) * SPU2_CORE_STRIDE, v = static_cast<u32>(core) * SPU2_VOLUME_STRIDE;
    s->on = reg(c + SPU2_ATTR) & SPU2_ATTR_EFFECT;
    s->start = addr(c + SPU2_ESAH);
    // The end always falls on the last halfword of a 64K-halfword block.
    const u32 end = (reg(c + SPU2_EEA) & 0xFu) << 16 | 0xFFFFu;
    // The masked difference plus one gives a size from 1 to all of memory, so the later % never
    // divides by zero. For example, start 0xE0000 and end 0xEFFFF give 0x10000; a start above the
    // end wraps through the top of memory.
    s->size = ((end - s->start) & RAM_MASK) + 1;
    // Reducing each offset modulo the size keeps the precondition of addr_of.
    for (int i = 0; i < SPU2_FX_OFFSETS; i++) s->at[i] = addr(c + SPU2_EFFECT_OFFSETS + 4 * i) % s->size;
    for (int side = 0; side < 2; side++) {
        // Gives the position one halfword behind the target, wrapping; a target at 0 in a
        // 100-halfword area gives 99.
        s->before_same[side] = behind(s, s->at[SPU2_FX_L_SAME + side], 1);
        s->before_diff[side] = behind(s, s->at[SPU2_FX_L_DIFF + side], 1);
        s->apf_src[0][side] = behind(s, s->at[SPU2_FX_L_APF1 + side], addr(c + SPU2_EFFECT_APF1));
        s->apf_src[1][side] = behind(s, s->at[SPU2_FX_L_APF2 + side], addr(c + SPU2_EFFECT_APF2));
    }
    // The coefficient registers lie two bytes apart and are sign-extended.
    for (int i = 0; i < SPU2_FX_COEFS; i++) s->coef[i] = static_cast<s16>(reg(v + SPU2_COEF_FIRST + 2 * i));
    s->in_vol[0] = static_cast<s16>(reg(v + SPU2_IN_COEF_L));
    s->in_vol[1] = static_cast<s16>(reg(v + SPU2_IN_COEF_R));
    s->out_vol[0] = static_cast<s16>(reg(v + SPU2_EVOLL));
    s->out_vol[1] = static_cast<s16>(reg(v + SPU2_EVOLR));
}

void spu2_effect_step(Spu2Effect *e, const Spu2EffectSetup *s, u16 *ram, s32 in_left, s32 in_right, s32 out[2])
{
    // spu2_mix rebuilds the setup from the registers on every call, so a smaller area can leave
    // pos outside it; this brings it back in.
    if (e->pos >= s->size) e->pos %= s->size;
    const u32 pos = e->pos;
    const s32 in[2] = {clamp16(times(clamp16(in_left), s->in_vol[0])),
                       clamp16(times(clamp16(in_right), s->in_vol[1]))};

    /* Reflections: the same side's, then the crossed ones (the left takes the right's earlier value). */
    for (int side = 0; side < 2; side++)
        reflect(ram, s, pos, s->at[SPU2_FX_L_SAME + side], s->before_same[side], s->at[SPU2_FX_DL_SAME + side],
                in[side]);
    // Side 0 reads index DR_DIFF and side 1 reads DR_DIFF - 1, which is DL_DIFF, so each side
    // reads the other's earlier value.
    for (int side = 0; side < 2; side++)
        reflect(ram, s, pos, s->at[SPU2_FX_L_DIFF + side], s->before_diff[side],
                s->at[SPU2_FX_DR_DIFF - side], in[side]);

    for (int side = 0; side < 2; side++) {
        /* Early echo: the four comb taps. */
        s64 sum = 0;
        static const int combs[4] = {SPU2_FX_L_COMB1, SPU2_FX_L_COMB2, SPU2_FX_L_COMB3, SPU2_FX_L_COMB4};
        // The four products are summed in 64 bits and clamped once.
        for (int k = 0; k < 4; k++)
            sum += times(load(ram, s, pos, s->at[combs[k] + side]), s->coef[SPU2_FX_COMB1 + k]);
        s32 x = clamp16(sum);
        /* The two all-pass filters. */
        for (int k = 0; k < 2; k++) {
            const s32 vol = s->coef[SPU2_FX_APF1 + k];
            const s32 t = load(ram, s, pos, s->apf_src[k][side]);
            x = clamp16(x - times(t, vol));
            // The value before the all-pass gain is what goes back into the area; the value passed
            // on adds the delayed tap.
            store(ram, s, pos, s->at[SPU2_FX_L_APF1 + 2 * k + side], x);
            x = clamp16(times(x, vol) + t);
        }
        out[side] = clamp16(times(x, s->out_vol[side]));
    }

    // Position 0 is ESA itself.
    if (++e->pos >= s->size) e->pos = 0;
}

void spu2_effect_run(Spu2Effect *e, const Spu2EffectSetup *s, u16 *ram, int n, const s32 *in_left,
                     const s32 *in_right, s32 *out_left, s32 *out_right)
{
    // While the unit is off, its state is cleared but the position is kept.
    if (!s->on) {
        const u32 pos = e->pos;
        spu2_effect_reset(e);
        e->pos = pos;
        return;
    }
    for (int f = 0; f < n; f++) {
        // On the first frame of a pair, the input is held and the last step's output is added.
        if (!e->half) {
            e->in[0] = in_left[f];
            e->in[1] = in_right[f];
            e->half = 1;
            out_left[f] += e->out[0];
            out_right[f] += e->out[1];
            continue;
        }
        e->half = 0;
        e->out_before[0] = e->out[0];
        e->out_before[1] = e->out[1];
        // Each input is the mean of the pair, floored by the arithmetic shift, so -3 and 0 give
        // -2.
        spu2_effect_step(e, s, ram, (e->in[0] + in_left[f]) >> 1, (e->in[1] + in_right[f]) >> 1, e->out);
        // The step's frame gets the mean of the previous and the new output, which smooths the 24
        // kHz output at 48 kHz.
        out_left[f] += (e->out_before[0] + e->out[0]) >> 1;
        out_right[f] += (e->out_before[1] + e->out[1]) >> 1;
    }
}
