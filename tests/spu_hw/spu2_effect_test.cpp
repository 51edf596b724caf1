/* The SPU2 effect unit on hand-set registers and its own sound memory: an echo through a comb tap, the
 * all-pass filters and the reflections against values worked out by hand, clamping, the work area's wrap
 * (also over the top of sound memory, and areas of one and three halfwords), and the 48 kHz frames around
 * the 24 kHz steps. */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/spu2/spu2.h"
#include "platform/spu2/spu2_effect.h"

namespace {

class Spu2EffectUnit : public testing::Test {
protected:
    std::vector<u16> regs = std::vector<u16>(SPU2_REG_BYTES / 2);
    std::vector<u16> ram = std::vector<u16>(SPU2_RAM_HALFWORDS);
    Spu2Effect e;
    Spu2EffectSetup s;
    int core = 0;

    void SetUp() override { spu2_effect_reset(&e); }
    void set(u32 off, u16 v) { regs[off >> 1] = v; }
    void set_addr(u32 high, u32 a)
    {
        set(high, static_cast<u16>(a >> 16));
        set(high + 2, static_cast<u16>(a));
    }
    /* Registers of the core under test. */
    u32 c() const { return static_cast<u32>(core) * SPU2_CORE_STRIDE; }
    u32 v() const { return static_cast<u32>(core) * SPU2_VOLUME_STRIDE; }
    void area(u32 esa, u16 eea)
    {
        set_addr(c() + SPU2_ESAH, esa);
        set(c() + SPU2_EEA, eea);
    }
    void offset(int which, u32 halfwords) { set_addr(c() + SPU2_EFFECT_OFFSETS + 4 * which, halfwords); }
    void apf_size(int k, u32 halfwords) { set_addr(c() + (k == 1 ? SPU2_EFFECT_APF1 : SPU2_EFFECT_APF2), halfwords); }
    void coef(int which, u16 value) { set(v() + SPU2_COEF_FIRST + 2 * which, value); }
    void volumes(u16 in_left, u16 in_right, u16 out)
    {
        set(v() + SPU2_IN_COEF_L, in_left);
        set(v() + SPU2_IN_COEF_R, in_right);
        set(v() + SPU2_EVOLL, out);
        set(v() + SPU2_EVOLR, out);
    }
    void load() { spu2_effect_setup(&s, regs.data(), core); }
    s16 at(u32 rel) const { return static_cast<s16>(ram[(s.start + rel) & (SPU2_RAM_HALFWORDS - 1)]); }
    void put(u32 rel, s16 value) { ram[(s.start + rel) & (SPU2_RAM_HALFWORDS - 1)] = static_cast<u16>(value); }

    /* An impulse through the left reflection (vIIR and vLIN full, no wall), one comb tap of full volume at
     * distance 100 behind it, all-pass filters of the given volumes and sizes at their own places, full output
     * volume. The right side is silent. */
    void echo_setup(u16 apf1_vol, u32 apf1_size, u16 apf2_vol, u32 apf2_size, u32 comb_distance)
    {
        coef(SPU2_FX_IIR, 0x7FFF);
        coef(SPU2_FX_COMB1, 0x7FFF);
        coef(SPU2_FX_APF1, apf1_vol);
        coef(SPU2_FX_APF2, apf2_vol);
        volumes(0x7FFF, 0x7FFF, 0x7FFF);
        offset(SPU2_FX_L_SAME, 0x800);
        offset(SPU2_FX_L_DIFF, 0x800); /* with no wall, the same value at the same place */
        offset(SPU2_FX_L_COMB1, 0x800 - comb_distance);
        offset(SPU2_FX_L_APF1, 0x400);
        offset(SPU2_FX_L_APF2, 0x200);
        apf_size(1, apf1_size);
        apf_size(2, apf2_size);
    }
    /* Left outputs of steps with the impulse at the first. */
    std::vector<s32> impulse_response(s32 impulse, int steps)
    {
        std::vector<s32> out;
        for (int i = 0; i < steps; i++) {
            s32 o[2];
            spu2_effect_step(&e, &s, ram.data(), i == 0 ? impulse : 0, 0, o);
            out.push_back(o[0]);
            EXPECT_EQ(o[1], 0) << "step " << i;
        }
        return out;
    }
};

TEST_F(Spu2EffectUnit, CombTapTurnsAnImpulseIntoAnEchoAtItsDistanceWhereverTheAreaWraps)
{
    /* 16384 in: 16383 after vLIN, stored as 16382 after vIIR, 16381 through the comb tap and 16380 out; it
     * takes the tap's distance (100) and the two all-pass sizes (10 and 20, volume 0: pure delays). The
     * position starts 50 steps before the end of the area, so it wraps to ESA on the way. */
    struct Case {
        const char *what;
        int core;
        u32 esa;
        u16 eea;
        u32 size;
    } cases[] = {
        {"core 0, 4K halfwords", 0, 0x1F000, 1, 0x1000},
        {"core 1's registers", 1, 0x1F000, 1, 0x1000},
        {"ESA above the end: over the top of sound memory", 0, 0xFF800, 0, 0x10800},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        std::fill(regs.begin(), regs.end(), 0);
        std::fill(ram.begin(), ram.end(), 0);
        core = k.core;
        area(k.esa, k.eea);
        echo_setup(0, 10, 0, 20, 100);
        load();
        ASSERT_EQ(s.size, k.size);
        spu2_effect_reset(&e);
        e.pos = k.size - 50;
        std::vector<s32> out = impulse_response(16384, 200);
        for (int i = 0; i < 200; i++) EXPECT_EQ(out[i], i == 130 ? 16380 : 0) << "step " << i;
        EXPECT_EQ(e.pos, 150u);
    }
}

TEST_F(Spu2EffectUnit, AllPassFiltersAgainstValuesWorkedOutByHand)
{
    /* The comb gives 16381 at step 0 only. All-pass 1 (volume 0.5, size 3): 8190 at step 0, 12286 at 3, -6143
     * at 6; all-pass 2 (volume 0, size 1) delays that by a step; x 0x7FFF out. */
    area(0x1F000, 1);
    echo_setup(0x4000, 3, 0, 1, 0);
    load();
    EXPECT_EQ(impulse_response(16384, 8), (std::vector<s32>{0, 8189, 0, 0, 12285, 0, 0, -6143}));
    EXPECT_EQ(at(0x400 + 6), 4095) << "all-pass 1 stored 0 - (-8190 x 0.5) at step 6";
}

TEST_F(Spu2EffectUnit, ReflectionsAgainstValuesWorkedOutByHandAndClamped)
{
    area(0x1F000, 1);
    coef(SPU2_FX_IIR, 0x4000);
    coef(SPU2_FX_WALL, 0x4000);
    volumes(0x4000, 0x7FFF, 0);
    const u32 m[4] = {0x100, 0x200, 0x300, 0x400}; /* L same, R same, L diff, R diff */
    const u32 d[4] = {0x080, 0x180, 0x280, 0x380}; /* their d offsets: L same, R same, L diff, R diff */
    offset(SPU2_FX_L_SAME, m[0]);
    offset(SPU2_FX_R_SAME, m[1]);
    offset(SPU2_FX_L_DIFF, m[2]);
    offset(SPU2_FX_R_DIFF, m[3]);
    offset(SPU2_FX_DL_SAME, d[0]);
    offset(SPU2_FX_DR_SAME, d[1]);
    offset(SPU2_FX_DL_DIFF, d[2]);
    offset(SPU2_FX_DR_DIFF, d[3]);
    load();
    put(d[0], 1000);
    put(m[0] - 1, 200);
    put(d[2], 600);
    put(m[3] - 1, 100);
    put(d[3], -3000);
    s32 o[2];
    /* Lin = 4000 x 0.5 = 2000, Rin = -8000 x 0x7FFF = -8000 (rounded down). */
    spu2_effect_step(&e, &s, ram.data(), 4000, -8000, o);
    EXPECT_EQ(at(m[0]), 1350) << "((2000 + 1000 x 0.5 - 200) x 0.5) + 200";
    EXPECT_EQ(at(m[1]), -4000) << "((-8000 + 0 - 0) x 0.5) + 0";
    EXPECT_EQ(at(m[2]), 250) << "the left's crossed: ((2000 + (-3000, from dRDIFF) x 0.5 - 0) x 0.5) + 0";
    EXPECT_EQ(at(m[3]), -3800) << "the right's crossed: ((-8000 + (600, from dLDIFF) x 0.5 - 100) x 0.5) + 100";

    /* Full coefficients at the limits: ((32766 + 32766 + 32768) x 0x7FFF) - 32768 is far above 16 bits, and
     * the right's far below. Four full comb taps on 32767 sum to four times 16 bits, clamped before the
     * all-pass filter takes them. */
    coef(SPU2_FX_IIR, 0x7FFF);
    coef(SPU2_FX_WALL, 0x7FFF);
    volumes(0x7FFF, 0x7FFF, 0x7FFF);
    const int combs[4] = {SPU2_FX_L_COMB1, SPU2_FX_L_COMB2, SPU2_FX_L_COMB3, SPU2_FX_L_COMB4};
    for (int k = 0; k < 4; k++) {
        coef(SPU2_FX_COMB1 + k, 0x7FFF);
        offset(combs[k], 0x500 + static_cast<u32>(k));
    }
    offset(SPU2_FX_L_APF1, 0x600);
    apf_size(1, 0x10);
    coef(SPU2_FX_APF1, 0x4000);
    load();
    e.pos = 0;
    put(d[0], 32767);
    put(m[0] - 1, -32768);
    put(d[1], -32768);
    put(m[1] - 1, 32767);
    for (u32 k = 0; k < 4; k++) put(0x500 + k, 32767);
    put(0x600 - 0x10, 32767);
    spu2_effect_step(&e, &s, ram.data(), 40000, -40000, o);
    EXPECT_EQ(at(m[0]), 32767);
    EXPECT_EQ(at(m[1]), -32768);
    EXPECT_EQ(at(0x600), 16384) << "the comb taps' sum, clamped, less 0.5 x 32767 (16383) by the all-pass";
}

TEST_F(Spu2EffectUnit, StaysInsideTinyAreasWhateverTheOffsets)
{
    struct Case {
        const char *what;
        u32 esa;
        u16 eea;
        u32 size;
    } cases[] = {
        {"one halfword", 0x0FFFF, 0, 1},
        {"three halfwords", 0x2FFFD, 2, 3},
        {"ESA above the end, a few halfwords over the top", 0xFFFFE, 0x0, 0x10002},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        std::fill(ram.begin(), ram.end(), 0x5A5A);
        area(k.esa, k.eea);
        for (int i = 0; i < SPU2_FX_OFFSETS; i++) offset(i, 0xFFFFF - 7 * static_cast<u32>(i));
        apf_size(1, 0xFFFFF);
        apf_size(2, 0x12345);
        for (int i = 0; i < SPU2_FX_COEFS; i++) coef(i, static_cast<u16>(0x6000 - 0x1800 * i));
        volumes(0x7FFF, 0x7FFF, 0x7FFF);
        load();
        ASSERT_EQ(s.size, k.size);
        spu2_effect_reset(&e);
        for (int i = 0; i < 300; i++) {
            s32 o[2];
            spu2_effect_step(&e, &s, ram.data(), 30000, -30000, o);
            ASSERT_LT(e.pos, k.size);
        }
        for (u32 h = 0; h < SPU2_RAM_HALFWORDS; h++) {
            if (((h - k.esa) & (SPU2_RAM_HALFWORDS - 1)) < k.size) continue;
            ASSERT_EQ(ram[h], 0x5A5A) << std::hex << h;
        }
    }
}

TEST_F(Spu2EffectUnit, RunsAStepEveryTwoFramesWhileOn)
{
    area(0x1F000, 1);
    echo_setup(0, 10, 0, 20, 100);
    set(SPU2_ATTR, 0xC000);
    load();
    constexpr int N = 300;
    std::vector<s32> in_l(N), in_r(N), out_l(N, 7), out_r(N, 7);
    in_l[0] = 16384;
    spu2_effect_run(&e, &s, ram.data(), N, in_l.data(), in_r.data(), out_l.data(), out_r.data());
    EXPECT_EQ(out_l, std::vector<s32>(N, 7)) << "off: adds nothing";
    EXPECT_EQ(std::count(ram.begin(), ram.end(), 0), (long)ram.size()) << "off: writes nothing";
    EXPECT_EQ(e.pos, 0u);

    /* On: frames 0 and 1 average to 8192 at step 0, whose echo (8188) is step 130's output: frame 262, with
     * the means of neighbouring steps' outputs on the frames either side. */
    set(SPU2_ATTR, 0xC080);
    load();
    for (int chunk = 0; chunk < N; chunk += 61) {
        int n = std::min(61, N - chunk);
        spu2_effect_run(&e, &s, ram.data(), n, in_l.data() + chunk, in_r.data() + chunk, out_l.data() + chunk,
                        out_r.data() + chunk);
    }
    for (int f = 0; f < N; f++) {
        int expect = 7 + (f == 262 ? 8188 : f == 261 || f == 263 ? 4094 : 0);
        EXPECT_EQ(out_l[f], expect) << "frame " << f;
        EXPECT_EQ(out_r[f], 7) << "frame " << f;
    }
    EXPECT_EQ(e.pos, static_cast<u32>(N / 2));
}

} // namespace
