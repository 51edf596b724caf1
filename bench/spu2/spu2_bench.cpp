/* A second (48000 frames) of the SPU2 stand-in on its virtual clock: both cores with all 24 voices playing
 * looped ADPCM data into their dry outputs and their effect inputs, core 0 into core 1, with the effect units
 * off (the voices alone) or on (a reverb of long delays over a 64 KB work area each). */
#include <benchmark/benchmark.h>

#include "platform/spu2/spu2.h"
#include "platform/spu2/spu2_effect.h"

static void w(u32 off, u16 value) { spu2_write16(SPU2_BASE + off, value); }
static void w_pair(u32 high, u32 value)
{
    w(high, static_cast<u16>(value >> 16));
    w(high + 2, static_cast<u16>(value));
}

/* 64 blocks of varied samples at halfword at, the first marking the loop start, the last ending with a repeat,
 * written through core 0's manual transfers. */
static void put_data(u32 at)
{
    w_pair(SPU2_TSAH, at);
    for (u32 i = 0; i < 64; i++) {
        u16 flags = i == 0 ? 0x04 : i == 63 ? 0x03 : 0x00;
        w(SPU2_FIFO, static_cast<u16>(flags << 8 | (i % 5) << 4 | 4));
        for (u32 h = 1; h < 8; h++) w(SPU2_FIFO, static_cast<u16>((i * 31 + h * 17) * 0x0101));
        w(SPU2_ATTR, 0xC010);
    }
}

static void set_core(int c, bool effect)
{
    const u32 b = static_cast<u32>(c) * SPU2_CORE_STRIDE, v = static_cast<u32>(c) * SPU2_VOLUME_STRIDE;
    for (int voice = 0; voice < 24; voice++) {
        const u32 r = b + 16 * static_cast<u32>(voice);
        w(r + 0x0, 0x0800);
        w(r + 0x2, 0x0800);
        w(r + 0x4, static_cast<u16>(0x0800 + 0x80 * voice));
        w(r + 0x6, 0x00FF);
        w(r + 0x8, 0x5FC0);
        w_pair(b + SPU2_SSAH + 12 * static_cast<u32>(voice), 0x20000);
    }
    const u32 mixes[4] = {SPU2_VMIXL0, SPU2_VMIXEL0, SPU2_VMIXR0, SPU2_VMIXER0};
    for (u32 reg : mixes) {
        w(b + reg, 0xFFFF);
        w(b + reg + 2, 0xFF);
    }
    w(b + SPU2_MMIX, c == 0 ? 0xFF0 : 0xFFF);
    for (u32 side : {0u, 2u}) {
        w(v + SPU2_MVOLL + side, 0x3FFF);
        w(v + SPU2_AVOLL + side, 0x3FFF);
        w(v + SPU2_EVOLL + side, 0x6000);
    }
    /* The reverb of tests/guest/spu_reverb.c, in halfwords. */
    w_pair(b + SPU2_ESAH, 0x60000 + 0x10000 * static_cast<u32>(c));
    w(b + SPU2_EEA, static_cast<u16>(6 + c));
    w_pair(b + SPU2_EFFECT_APF1, 0x00FF * 4);
    w_pair(b + SPU2_EFFECT_APF2, 0x007F * 4);
    const u16 coefs[SPU2_FX_COEFS] = {0x7000, 0x4000, 0x3000, 0x2000, 0x1000, 0x6000, 0x4000, 0x3000};
    for (int i = 0; i < SPU2_FX_COEFS; i++) w(v + SPU2_COEF_FIRST + 2 * static_cast<u32>(i), coefs[i]);
    const u16 offsets[SPU2_FX_OFFSETS] = {0x1FFF, 0x17FF, 0x1C00, 0x1400, 0x0E00, 0x0A00, 0x1800, 0x1000, 0x0FFF, 0x0BFF,
                                          0x1E00, 0x1600, 0x0F00, 0x0B00, 0x0C00, 0x0800, 0x07FF, 0x06FF, 0x05FF, 0x057F};
    for (int i = 0; i < SPU2_FX_OFFSETS; i++) w_pair(b + SPU2_EFFECT_OFFSETS + 4 * static_cast<u32>(i), offsets[i] * 4u);
    w(v + SPU2_IN_COEF_L, 0x7FFF);
    w(v + SPU2_IN_COEF_R, 0x7FFF);
    w(b + SPU2_ATTR, effect ? 0xC080 : 0xC000);
}

static void BM_Spu2Second(benchmark::State &state)
{
    const bool effect = state.range(0) != 0;
    spu2_model_reset();
    spu2_clock_virtual(0);
    put_data(0x20000);
    set_core(0, effect);
    set_core(1, effect);
    w(SPU2_KON0, 0xFFFF);
    w(SPU2_KON1, 0xFF);
    w(SPU2_CORE_STRIDE + SPU2_KON0, 0xFFFF);
    w(SPU2_CORE_STRIDE + SPU2_KON1, 0xFF);
    u64 t = 0;
    for (auto _ : state) {
        t += SPU2_RATE;
        spu2_clock_virtual(t);
    }
    state.SetLabel(effect ? "effect on" : "effect off");
}
BENCHMARK(BM_Spu2Second)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
