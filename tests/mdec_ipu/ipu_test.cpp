/* The IPU stand-in: the colour-space conversion with its alpha thresholds and dithering, and channels 4 and 3
 * moving macroblocks in and pixels out by their registers. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/ee/ee.h"
#include "platform/ee/ee_hw.h"
#include "platform/ipu/ipu.h"

namespace {

/* A RAW8 macroblock of one Y, Cb and Cr everywhere. */
std::vector<u8> flat_raw8(u8 y, u8 cb, u8 cr)
{
    std::vector<u8> raw(IPU_RAW8_BYTES, y);
    memset(raw.data() + 256, cb, 64);
    memset(raw.data() + 320, cr, 64);
    return raw;
}

/* A RAW8 macroblock with every byte different from its neighbours. */
std::vector<u8> varied_raw8(void)
{
    std::vector<u8> raw(IPU_RAW8_BYTES);
    for (u32 i = 0; i < IPU_RAW8_BYTES; i++) raw[i] = static_cast<u8>(i * 37 + (i >> 4) * 11);
    return raw;
}

TEST(IpuCsc, PixelsOfFlatMacroblocks)
{
    struct Case {
        u8 y, cb, cr;
        u8 r, g, b;
    } cases[] = {
        {128, 128, 128, 128, 128, 128}, /* grey */
        {100, 128, 178, 170, 64, 100},  /* Cr 50: R + 70, G - 36 */
        {100, 178, 128, 100, 83, 189},  /* Cb 50: B + 89, G - 17 */
        {250, 128, 255, 255, 159, 250}, /* clamped above */
        {5, 0, 128, 5, 49, 0},          /* clamped below */
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "Y " << int(c.y) << " Cb " << int(c.cb) << " Cr " << int(c.cr));
        std::vector<u8> raw = flat_raw8(c.y, c.cb, c.cr), out(IPU_RGB32_BYTES);
        ipu_csc_macroblock(raw.data(), out.data(), 0, 0, 0, 0);
        for (int i : {0, 17, 255}) {
            EXPECT_EQ(out[4 * i], c.r);
            EXPECT_EQ(out[4 * i + 1], c.g);
            EXPECT_EQ(out[4 * i + 2], c.b);
            EXPECT_EQ(out[4 * i + 3], 0x80); /* thresholds 0: every pixel opaque */
        }
        std::vector<u8> out16(IPU_RGB16_BYTES);
        ipu_csc_macroblock(raw.data(), out16.data(), 1, 0, 0, 0);
        u16 px = static_cast<u16>(out16[34] | out16[35] << 8);
        EXPECT_EQ(px, 0x8000 | c.r >> 3 | (c.g >> 3) << 5 | (c.b >> 3) << 10);
    }
}

TEST(IpuCsc, ChromaIsSharedByEachTwoByTwoGroup)
{
    std::vector<u8> raw = flat_raw8(128, 128, 128), out(IPU_RGB32_BYTES);
    raw[320 + 8 * 3 + 5] = 200; /* Cr of pixels (10..11, 6..7) */
    ipu_csc_macroblock(raw.data(), out.data(), 0, 0, 0, 0);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            bool in_group = x / 2 == 5 && y / 2 == 3;
            EXPECT_EQ(out[4 * (16 * y + x)], in_group ? 229 : 128) << x << "," << y;
        }
}

TEST(IpuCsc, ThresholdsAndDithering)
{
    std::vector<u8> dark = flat_raw8(20, 128, 128), out(IPU_RGB32_BYTES);
    ipu_csc_macroblock(dark.data(), out.data(), 0, 0, 21, 40); /* all below TH0: black, transparent */
    EXPECT_EQ(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24, 0);
    ipu_csc_macroblock(dark.data(), out.data(), 0, 0, 20, 40); /* below TH1 only: half alpha */
    EXPECT_EQ(out[0], 20);
    EXPECT_EQ(out[3], 0x40);
    std::vector<u8> out16(IPU_RGB16_BYTES);
    ipu_csc_macroblock(dark.data(), out16.data(), 1, 0, 20, 40); /* RGB16: alpha bit clear */
    EXPECT_EQ(out16[1] & 0x80, 0);

    /* Grey 128 dithered: the matrix entry is added before the cut to five bits. */
    std::vector<u8> grey = flat_raw8(128, 128, 128);
    ipu_csc_macroblock(grey.data(), out16.data(), 1, 1, 0, 0);
    const int expect[4][4] = {{15, 16, 15, 16}, {16, 15, 16, 15}, {15, 16, 15, 16}, {16, 15, 16, 15}};
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) {
            u16 px = static_cast<u16>(out16[2 * (16 * (y + 4) + x + 8)] | out16[2 * (16 * (y + 4) + x + 8) + 1] << 8);
            EXPECT_EQ(px & 0x1F, expect[y][x]) << x << "," << y;
            EXPECT_EQ(px >> 10 & 0x1F, expect[y][x]) << x << "," << y;
        }
}

class IpuDma : public testing::Test {
protected:
    void SetUp() override
    {
        ee_init();
        ipu_hw_reset();
        in = static_cast<u8 *>(ee_memalign(64, 2 * IPU_RAW8_BYTES));
        out = static_cast<u8 *>(ee_memalign(64, 2 * IPU_RGB32_BYTES));
        memset(out, 0xEE, 2 * IPU_RGB32_BYTES);
    }
    void TearDown() override
    {
        ee_free(in);
        ee_free(out);
    }
    /* Starts a channel through the EE's register-access interface, as the program does. */
    static void start(int channel, const void *p, u32 qwc)
    {
        u32 base = channel == IPU_DMA_FROM ? EE_D3_CHCR : EE_D4_CHCR;
        ee_hw_write32(base + 0x10, ee_addr(p));
        ee_hw_write32(base + 0x20, qwc);
        ee_hw_write32(base, EE_DMA_STR);
    }
    u8 *in = nullptr, *out = nullptr;
};

TEST_F(IpuDma, MacroblocksRoundTrip)
{
    std::vector<u8> a = varied_raw8(), b = flat_raw8(90, 30, 220);
    memcpy(in, a.data(), IPU_RAW8_BYTES);
    memcpy(in + IPU_RAW8_BYTES, b.data(), IPU_RAW8_BYTES);
    std::vector<u8> want(2 * IPU_RGB32_BYTES);
    ipu_csc_macroblock(a.data(), want.data(), 0, 0, 0, 0);
    ipu_csc_macroblock(b.data(), want.data() + IPU_RGB32_BYTES, 0, 0, 0, 0);

    start(IPU_DMA_TO, in, 48);
    EXPECT_EQ(ee_hw_read32(EE_D4_CHCR) & EE_DMA_STR, 0u);
    EXPECT_EQ(ee_hw_read32(EE_D4_QWC), 0u);
    EXPECT_EQ(ee_hw_read32(EE_D4_MADR), ee_addr(in) + 768);
    ee_hw_write32(IPU_CMD, IPU_CMD_CSC | 2);
    EXPECT_EQ(ee_hw_read32(IPU_CTRL) & IPU_CTRL_BUSY, 0u);
    /* The output leaves in two transfers of one macroblock each. */
    start(IPU_DMA_FROM, out, 64);
    EXPECT_EQ(ipu_dma_wait(IPU_DMA_FROM, 1000), 0);
    start(IPU_DMA_FROM, out + IPU_RGB32_BYTES, 64);
    EXPECT_EQ(ipu_dma_wait(IPU_DMA_FROM, 1000), 0);
    EXPECT_EQ(memcmp(out, want.data(), want.size()), 0);
}

TEST_F(IpuDma, OutputChannelWaitsForTheConversion)
{
    std::vector<u8> a = varied_raw8(), want(IPU_RGB16_BYTES);
    ipu_csc_macroblock(a.data(), want.data(), 1, 1, 0, 0);
    start(IPU_DMA_FROM, out, 32); /* started before there is anything to move */
    ipu_hw_write32(IPU_CMD, IPU_CMD_CSC | IPU_CSC_RGB16 | IPU_CSC_DITHER | 1);
    EXPECT_NE(ipu_hw_read32(IPU_CTRL) & IPU_CTRL_BUSY, 0u); /* the command waits for its input */
    EXPECT_NE(ipu_hw_read32(EE_D3_CHCR) & EE_DMA_STR, 0u);
    memcpy(in, a.data(), IPU_RAW8_BYTES);
    start(IPU_DMA_TO, in, 24);
    EXPECT_EQ(ipu_hw_read32(IPU_CTRL) & IPU_CTRL_BUSY, 0u);
    EXPECT_EQ(ipu_hw_read32(EE_D3_CHCR) & EE_DMA_STR, 0u);
    EXPECT_EQ(memcmp(out, want.data(), IPU_RGB16_BYTES), 0);
    EXPECT_EQ(out[IPU_RGB16_BYTES], 0xEE); /* nothing beyond the 32 quadwords */
}

TEST_F(IpuDma, WaitTimesOutAndResetClears)
{
    start(IPU_DMA_FROM, out, 64);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ipu_dma_wait(IPU_DMA_FROM, 1000), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Timed out waiting for DMA Channel 3 - fromIPU to be clear.\n");
    EXPECT_EQ(out[0], 0xEE);

    /* A conversion left waiting for input, and input left behind, are dropped by a reset and a clear. */
    ipu_hw_write32(IPU_CMD, IPU_CMD_CSC | 1);
    ipu_hw_write32(IPU_CTRL, IPU_CTRL_RESET);
    EXPECT_EQ(ipu_hw_read32(IPU_CTRL) & IPU_CTRL_BUSY, 0u);
    ipu_hw_write128(IPU_IN_FIFO, 1);
    ipu_hw_write32(IPU_CMD, IPU_CMD_BCLR);
    std::vector<u8> a = varied_raw8(), want(IPU_RGB32_BYTES);
    ipu_csc_macroblock(a.data(), want.data(), 0, 0, 0, 0);
    memcpy(in, a.data(), IPU_RAW8_BYTES);
    start(IPU_DMA_TO, in, 24);
    ipu_hw_write32(IPU_CMD, IPU_CMD_CSC | 1);
    EXPECT_EQ(ipu_dma_wait(IPU_DMA_FROM, 1000), 0); /* channel 3 was still started and now gets its pixels */
    EXPECT_EQ(memcmp(out, want.data(), 16), 0);
    /* The 128-bit output FIFO read finds what the channel left. */
    ipu_hw_write32(EE_D3_CHCR, 0);
    EXPECT_EQ(static_cast<u64>(ipu_hw_read128(IPU_OUT_FIFO)), 0u);
}

TEST_F(IpuDma, AddressesOutsideMainRamMoveNothing)
{
    for (u32 bad : {0x00100000u, static_cast<u32>(EE_SCRATCHPAD_BASE), EE_MAIN_RAM_BASE + EE_MAIN_RAM_SIZE - 16}) {
        SCOPED_TRACE(bad);
        ipu_hw_reset();
        ipu_hw_write32(EE_D4_MADR, bad);
        ipu_hw_write32(EE_D4_QWC, 24);
        ipu_hw_write32(EE_D4_CHCR, EE_DMA_STR);
        EXPECT_EQ(ipu_hw_read32(EE_D4_CHCR) & EE_DMA_STR, 0u); /* ended */
        ipu_hw_write32(IPU_CMD, IPU_CMD_CSC | 1);
        EXPECT_NE(ipu_hw_read32(IPU_CTRL) & IPU_CTRL_BUSY, 0u); /* no input arrived */

        /* Output that would run past the end of main RAM is not written either. */
        memcpy(in, varied_raw8().data(), IPU_RAW8_BYTES);
        start(IPU_DMA_TO, in, 24);
        u8 *last = ee_ptr<u8>(EE_MAIN_RAM_BASE + EE_MAIN_RAM_SIZE - 16);
        u8 before[16];
        memcpy(before, last, 16);
        ipu_hw_write32(EE_D3_MADR, EE_MAIN_RAM_BASE + EE_MAIN_RAM_SIZE - 16);
        ipu_hw_write32(EE_D3_QWC, 64);
        ipu_hw_write32(EE_D3_CHCR, EE_DMA_STR);
        EXPECT_EQ(ipu_hw_read32(EE_D3_CHCR) & EE_DMA_STR, 0u);
        EXPECT_EQ(memcmp(before, last, 16), 0);
    }
}

} // namespace
