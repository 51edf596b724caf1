/* Mixing passes a second of the software SPU with all 24 voices playing looped ADPCM data. */
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/psx_config.h"
#include "platform/ee/ee_hw.h"
#include "plugins/gpu/gpu.h"
#include "plugins/spu_soft/spu_soft.h"

PsxConfigRecord PsxConfig;
u32 gpu_timer_clock(void) { return static_cast<u32>(ee_hw_clock() * 25 / 36864); }

static void reg_w(u32 reg, u16 value) { spu_soft_write_register(0x1F801000u | reg, value); }

static void BM_MixPass24Voices(benchmark::State &state)
{
    ee_hw_clock_virtual(0);
    PsxConfig.spu_nothread = SPU_THREAD_MODE_NONE;
    spu_soft_init();
    spu_soft_open(0);
    reg_w(0xDAA, 0xC000);
    for (u32 i = 0; i < 64; i++) {
        u32 a = 0x1000 + 16 * i;
        spu_soft_ram[a] = static_cast<u8>(((i % 5) << 4) | 4);
        spu_soft_ram[a + 1] = i == 0 ? 4 : i == 63 ? 3 : 0;
        for (u32 b = 2; b < 16; b++) spu_soft_ram[a + b] = static_cast<u8>(i * 31 + b * 17);
    }
    for (int v = 0; v < 24; v++) {
        u32 r = 0xC00 + 16 * static_cast<u32>(v);
        reg_w(r + 0x0, 0x0800);
        reg_w(r + 0x2, 0x0800);
        reg_w(r + 0x4, static_cast<u16>(0x0800 + 0x80 * v));
        reg_w(r + 0x6, 0x1000 / 8);
        reg_w(r + 0x8, 0x00FF);
        reg_w(r + 0xA, 0x5FC0);
    }
    reg_w(0xD94, 0x0001);       /* one noise voice */
    reg_w(0xD90, 0x0004);       /* voice 2 modulated by voice 1 */
    reg_w(0xD88, 0xFFFF);
    reg_w(0xD8A, 0x00FF);
    for (auto _ : state) {
        spu_mix_pass();
        /* Keep the ring from filling: the bench measures mixing, not the audio server. */
        spu_ring_read = spu_ring_write;
    }
    state.SetItemsProcessed(state.iterations());
    spu_soft_close();
}
BENCHMARK(BM_MixPass24Voices);
