/* The launcher programs' MDEC colour path on the IPU, through EE DMA channels 4 and 3. */
#include "devices/mdec/mdec_ipu.h"

#include <cstring>

#include "devices/mdec/mdec.h"
#include "platform/ee/ee.h"
#include "platform/ee/ee_hw.h"
#include "platform/ipu/ipu.h"

u8 *mdec_ipu_in;
u8 *mdec_ipu_out;

enum : u32 {
    MDEC_IPU_IN_QWC = IPU_RAW8_BYTES / 16,
    MDEC_IPU_RGB16_QWC = IPU_RGB16_BYTES / 16,
    MDEC_IPU_RGB32_QWC = IPU_RGB32_BYTES / 16,
};

static inline u32 mdec_ipu_read(u32 addr) { return ee_hw_read32(addr); }
static inline void mdec_ipu_write(u32 addr, u32 value) { ee_hw_write32(addr, value); }

/* Writes a value to a register and waits for the IPU to finish with it. */
static void mdec_ipu_step(u32 addr, u32 value)
{
    mdec_ipu_write(addr, value);
    while (mdec_ipu_read(IPU_CTRL) & IPU_CTRL_BUSY) {}
}

void mdec_ipu_init(void)
{
    mdec_ipu_step(IPU_CTRL, IPU_CTRL_RESET);
    mdec_ipu_step(IPU_CMD, IPU_CMD_BCLR);
    mdec_ipu_step(IPU_CMD, IPU_CMD_SETTH);
    mdec_ipu_step(IPU_CTRL, IPU_CTRL_RESET);
    mdec_ipu_step(IPU_CMD, IPU_CMD_BCLR);
    if (!mdec_ipu_in) mdec_ipu_in = static_cast<u8 *>(ee_memalign(64, IPU_RAW8_BYTES));
    if (!mdec_ipu_out) mdec_ipu_out = static_cast<u8 *>(ee_memalign(64, IPU_RGB32_BYTES));
    if (mdec_ipu_in && mdec_ipu_out) mdec_colour_path = mdec_colour_ipu;
}

static inline u8 mdec_ipu_luma(s32 v)
{
    s32 s = static_cast<s16>(v) + 128; /* the stored halfword, 128 added with saturation (never overflows here) */
    return static_cast<u8>(s < 0 ? 0 : s > 255 ? 255 : s);
}

void mdec_ipu_pack(u8 *raw8)
{
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            int b = 2 + (y >> 3) * 2 + (x >> 3);
            raw8[16 * y + x] = mdec_ipu_luma(mdec_blocks[64 * b + 8 * (y & 7) + (x & 7)]);
        }
    /* Block 0 is Cr and block 1 Cb in both output formats. */
    for (int i = 0; i < 64; i++) {
        raw8[256 + i] = static_cast<u8>(mdec_blocks[64 + i] - 0x80);
        raw8[320 + i] = static_cast<u8>(mdec_blocks[i] - 0x80);
    }
}

void mdec_colour_ipu(u8 *out, int rgb15)
{
    mdec_ipu_pack(mdec_ipu_in);
    FlushCache(0);
    mdec_ipu_write(EE_D4_MADR, ee_addr(mdec_ipu_in) & 0x7FFFFFFFu);
    mdec_ipu_write(EE_D4_QWC, MDEC_IPU_IN_QWC);
    mdec_ipu_write(EE_D4_CHCR, EE_DMA_STR);
    mdec_ipu_write(IPU_CMD, rgb15 ? MDEC_IPU_CSC_RGB16 : MDEC_IPU_CSC_RGB32);
    mdec_ipu_write(EE_D3_MADR, ee_addr(mdec_ipu_out) & 0x7FFFFFFFu);
    mdec_ipu_write(EE_D3_QWC, rgb15 ? MDEC_IPU_RGB16_QWC : MDEC_IPU_RGB32_QWC);
    mdec_ipu_write(EE_D3_CHCR, EE_DMA_STR);
    ipu_dma_wait(IPU_DMA_FROM, MDEC_IPU_DMA_POLLS); /* on a time-out the buffer is used as it is */
    FlushCache(0);
    if (rgb15) {
        memcpy(out, mdec_ipu_out, IPU_RGB16_BYTES);
        return;
    }
    for (int i = 0; i < 256; i++) {
        out[3 * i] = mdec_ipu_out[4 * i];
        out[3 * i + 1] = mdec_ipu_out[4 * i + 1];
        out[3 * i + 2] = mdec_ipu_out[4 * i + 2];
    }
}
