/* The hardware sound plug-in's open and close: the SPU2's set-up through the IOP bus, the core resets, mixing,
 * effect areas and volumes, and the clearing of sound memory. */
#include "platform/iop/iop_hw.h"
#include "plugins/spu_hw/spu_hw_internal.h"

/* The pause the SPU2 needs after a reset or an output change: a busy loop of 1,048,577 passes. */
static void spu_hw_delay(void)
{
    volatile u32 pass = 0;
    while (pass <= 0x100000u) {
        pass = pass + 1;
    }
}

static void spu_hw_bus_or(u32 address, u32 bits) { iop_hw_write32(address, iop_hw_read32(address) | bits); }

/* Resets core n: transfers and output stopped, then the core switched on again and waited for. */
static void spu_hw_reset_core(int n)
{
    const u32 c = static_cast<u32>(n) * SPU2_CORE_STRIDE, vol = static_cast<u32>(n) * SPU2_VOLUME_STRIDE;
    if (n == 0) spu2_w(SPU2_ADMAS, 0);
    spu2_w(c + SPU2_ATTR, 0);
    spu_hw_delay();
    spu2_w(c + SPU2_ATTR, 0x8000);
    spu2_w(vol + SPU2_MVOLL, 0);
    spu2_w(vol + SPU2_MVOLR, 0);
    while (spu2_r(c + SPU2_STATX) & 0x7FF) {
    }
}

/* Dry and effect mixes of every voice on both sides. */
static void spu_hw_mix_all(u32 c)
{
    spu2_w(c + SPU2_VMIXL0, 0xFFFF);
    spu2_w(c + SPU2_VMIXEL0, 0xFFFF);
    spu2_w(c + SPU2_VMIXR0, 0xFFFF);
    spu2_w(c + SPU2_VMIXER0, 0xFFFF);
    spu2_w(c + SPU2_VMIXL1, 0xFF);
    spu2_w(c + SPU2_VMIXEL1, 0xFF);
    spu2_w(c + SPU2_VMIXR1, 0xFF);
    spu2_w(c + SPU2_VMIXER1, 0xFF);
}

/* Effect-area start of core n computed from its end address as the SPU2 holds it; a is wrapped to 32 bits. */
static void spu_hw_effect_start(u32 c, u32 a)
{
    spu2_w(c + SPU2_ESAH, static_cast<u16>(a >> 17));
    spu2_w(c + SPU2_ESAL, static_cast<u16>(a >> 1));
}

static u32 spu_hw_effect_end_of(u32 c) { return (static_cast<u32>(spu2_r(c + SPU2_EEA)) << 17 | 0x1FFFFu) + 0xD93FFFF2u; }

static void spu_hw_volumes(u32 vol, u16 mvol, u16 evol, u16 avol, u16 bvol, u16 mvolx)
{
    const u16 v[5] = {mvol, evol, avol, bvol, mvolx};
    for (u32 i = 0; i < 5; i++) {
        spu2_w(vol + SPU2_MVOLL + 4 * i, v[i]);
        spu2_w(vol + SPU2_MVOLR + 4 * i, v[i]);
    }
}

int spu_hw_open(int display)
{
    (void)display;
    if (spu_hw_is_up) return 0;
    const SpuHwForm &f = spu_hw_current();
    const u32 c1 = SPU2_CORE_STRIDE, v1 = SPU2_VOLUME_STRIDE;

    /* The IOP bus: where the SPU2 lies, its DMA channels, its access timing. */
    iop_hw_write32(IOP_SPU2_BASE, 0xBF900000u);
    iop_hw_write32(IOP_SPU2_BASE2, 0xBF900800u);
    spu_hw_bus_or(IOP_DMA_CONTROL, 0x80000u);
    spu_hw_bus_or(IOP_DMA_CONTROL2, 8);
    spu_hw_is_up = 1;
    iop_hw_write32(IOP_SPU2_DELAY, 0x200B31E1u);
    iop_hw_write32(IOP_SPU2_DELAY2, 0x200B31E1u);

    spu2_w(SPU2_SPDIF_OUT, 0);
    spu_hw_delay();
    spu2_w(SPU2_SPDIF_OUT, 0x8000);
    spu_hw_delay();
    spu_hw_bus_or(IOP_DMA_CONTROL, 0xB0000u);

    spu_hw_reset_core(0);
    spu2_w(SPU2_KOFF0, 0xFFFF);
    spu2_w(SPU2_KOFF1, 0xFF);
    spu2_w(SPU2_ADMAS, 0);
    spu_hw_reset_core(1);
    spu2_w(c1 + SPU2_KOFF0, 0xFFFF);
    spu2_w(c1 + SPU2_KOFF1, 0xFF);

    if (f.earlier_open) {
        /* The earlier set-up places both effect areas from the end addresses found before it writes them. */
        spu_hw_effect_start(0, spu_hw_effect_end_of(0));
        spu_hw_effect_start(c1, spu_hw_effect_end_of(c1));
    }

    spu2_w(SPU2_SPDIF_OUT, 0xC032);
    spu2_w(SPU2_ATTR, f.earlier_open ? 0xC000 : 0xC080);
    spu_hw_mix_all(0);
    spu2_w(SPU2_MMIX, 0xFF0);
    if (f.earlier_open) {
        spu2_w(SPU2_EEA, 0xE);
    } else {
        spu2_w(SPU2_EEA, 5);
        spu2_w(SPU2_EEA_LOW, 0xFFFF);
    }

    /* Core 1 mixes core 0's output in and sends it on. */
    spu2_w(c1 + SPU2_ATTR, f.earlier_open ? 0xC001 : 0xC000);
    spu_hw_mix_all(c1);
    spu2_w(c1 + SPU2_MMIX, 0xFFC);
    spu2_w(c1 + SPU2_EEA, 0xF);
    spu2_w(v1 + SPU2_AVOLL, f.core1_avol);
    spu2_w(v1 + SPU2_AVOLR, f.core1_avol);

    if (!f.earlier_open) {
        u32 end = static_cast<u32>(spu2_r(SPU2_EEA)) << 17 | static_cast<u32>(spu2_r(SPU2_EEA_LOW)) << 1;
        spu_hw_effect_start(0, end - 15);
        spu_hw_effect_start(c1, spu_hw_effect_end_of(c1));
    }

    spu_hw_volumes(0, 0x3FFF, 0, 0, 0, 0);
    spu_hw_volumes(v1, 0x3FFF, 0x3FFF, f.core1_avol, 0, 0x3FFF);

    if (!f.earlier_open) {
        for (u32 r = SPU2_EFFECT_FIRST; r < SPU2_EFFECT_FIRST + 8; r += 2) spu2_w(r, 0);
        for (u32 r = SPU2_COEF_FIRST; r <= SPU2_COEF_LAST; r += 2) spu2_w(r, 0);
        for (u32 r = SPU2_EFFECT_FIRST + 8; r <= SPU2_EFFECT_LAST; r += 2) spu2_w(r, 0);
        spu2_w(SPU2_IN_COEF_L, 0);
        spu2_w(SPU2_IN_COEF_R, 0);
    }

    spu_hw_clear_spu2_ram(0);
    if (!f.earlier_open) spu_hw_clear_spu2_ram(1);
    return 0;
}

int spu_hw_close(void)
{
    spu_hw_is_up = 0;
    return 0;
}

void spu_hw_clear_spu2_ram(int core)
{
    const u32 c = static_cast<u32>(core) * SPU2_CORE_STRIDE;
    spu2_w(c + SPU2_TSAH, 0);
    spu2_w(c + SPU2_TSAL, 0);
    /* Each burst goes on where the one before ended, so the whole first megabyte is cleared. */
    for (u32 i = 1; i <= 0x80000u; i++) {
        spu2_w(c + SPU2_FIFO, 0);
        if (i % SPU2_FIFO_SIZE == 0) spu_hw_burst(core);
    }
    spu2_w(c + SPU2_TSAH, 8);
    spu2_w(c + SPU2_TSAL, 0);
    spu_dma_mode = 0;
}
