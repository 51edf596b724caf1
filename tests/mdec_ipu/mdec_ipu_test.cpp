/* The launcher programs' MDEC: the IPU colour path against the software one, its installation and IPU reset in
 * mdec_init, and the channel-1 cycle charge of both kinds of program. */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/mem.h"
#include "core/sys.h"
#include "cpu/cpu_regs.h"
#include "devices/mdec/mdec.h"
#include "devices/mdec/mdec_ipu.h"
#include "platform/ee/ee.h"
#include "platform/ipu/ipu.h"
#include "tests/mdec/mdec_guest.h"

namespace {

class MdecIpu : public testing::Test {
protected:
    void SetUp() override
    {
        ee_init(); /* main RAM first, before the guest's low mappings */
        launcher = sys_build_default;
        launcher.name = "emu-hwsound";
        launcher.launcher = 1;
        sys_build = &launcher;
        guest_reset(); /* runs mdec_init */
    }
    void TearDown() override
    {
        sys_build = &sys_build_default;
        mdec_colour_path = mdec_colour_software;
    }
    /* Fills mdec_blocks from the seed with values of -128..127, the range the IPU's bytes hold unchanged (it
     * takes luma clamped to it and chroma's low byte). */
    static void random_blocks(unsigned seed)
    {
        srand(seed);
        for (int i = 0; i < 384; i++) mdec_blocks[i] = rand() % 256 - 128;
    }
    BuildProfile launcher;
};

TEST_F(MdecIpu, InitResetsTheIpuAndInstallsItsPath)
{
    EXPECT_EQ(mdec_colour_path, mdec_colour_ipu);
    ASSERT_NE(mdec_ipu_in, nullptr);
    ASSERT_NE(mdec_ipu_out, nullptr);
    EXPECT_EQ(ee_addr(mdec_ipu_in) - EE_MAIN_RAM_BASE < EE_MAIN_RAM_SIZE, true);
    /* A conversion left waiting and stray input are gone after the reset. */
    ipu_hw_write128(IPU_IN_FIFO, 7);
    ipu_hw_write32(IPU_CMD, IPU_CMD_CSC | 1);
    ASSERT_NE(ipu_hw_read32(IPU_CTRL) & IPU_CTRL_BUSY, 0u);
    mdec_init();
    EXPECT_EQ(ipu_hw_read32(IPU_CTRL) & IPU_CTRL_BUSY, 0u);
    random_blocks(3);
    std::vector<u8> a(768), b(768);
    mdec_colour_ipu(a.data(), 0);
    mdec_colour_ipu(b.data(), 0); /* a leftover quadword would shift the second macroblock */
    EXPECT_EQ(a, b);
}

TEST_F(MdecIpu, SamePixelsAsTheSoftwarePath)
{
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        random_blocks(seed);
        std::vector<u8> soft(768), ipu(768);
        mdec_colour_software(soft.data(), 0);
        mdec_colour_ipu(ipu.data(), 0);
        for (int i = 0; i < 768; i++) ASSERT_NEAR(ipu[i], soft[i], 2) << "byte " << i;

        std::vector<u8> soft15(512), ipu15(512);
        mdec_colour_software(soft15.data(), 1);
        mdec_colour_ipu(ipu15.data(), 1);
        for (int i = 0; i < 256; i++) {
            int s = soft15[2 * i] | soft15[2 * i + 1] << 8, p = ipu15[2 * i] | ipu15[2 * i + 1] << 8;
            for (int shift : {0, 5, 10}) ASSERT_NEAR(p >> shift & 31, s >> shift & 31, 1) << "pixel " << i;
            ASSERT_EQ(p & 0x8000, 0x8000); /* the IPU's alpha bit with thresholds 0 */
        }
    }
}

TEST_F(MdecIpu, MacroblockBytesForTheIpu)
{
    /* Luma: the stored halfword plus 128, clamped; chroma: the low byte plus 0x80, wrapping. */
    struct Case {
        s32 value;
        u8 luma, chroma;
    } cases[] = {
        {-200, 0, 0xB8}, {-129, 0, 0xFF}, {-128, 0, 0x00}, {0, 128, 0x80},
        {127, 255, 0xFF}, {128, 255, 0x00}, {300, 255, 0xAC}, {0x10000 + 10, 138, 0x8A},
    };
    std::vector<u8> raw(IPU_RAW8_BYTES);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        for (int i = 0; i < 384; i++) mdec_blocks[i] = c.value;
        mdec_blocks[64 * 2 + 9] = 1;  /* Y1 (1, 1) */
        mdec_blocks[64 * 5 + 63] = 2; /* Y4 (7, 7) */
        mdec_blocks[0] = 3;           /* Cr (0, 0) */
        mdec_blocks[64 + 1] = 4;      /* Cb (1, 0) */
        mdec_ipu_pack(raw.data());
        EXPECT_EQ(raw[0], c.luma);
        EXPECT_EQ(raw[16 + 1], 129);
        EXPECT_EQ(raw[255], 130);
        EXPECT_EQ(raw[256], c.chroma);
        EXPECT_EQ(raw[256 + 1], 0x84);
        EXPECT_EQ(raw[320], 0x83);
        EXPECT_EQ(raw[383], c.chroma);
    }
}

TEST_F(MdecIpu, FirstChromaBlockIsCrInBothFormats)
{
    /* Y 0, block 0 = 50, block 1 = 0: red rises by 70, blue stays. */
    memset(mdec_blocks, 0, sizeof(mdec_blocks));
    for (int i = 0; i < 64; i++) mdec_blocks[i] = 50;
    std::vector<u8> px(768), px15(512);
    mdec_colour_ipu(px.data(), 0);
    EXPECT_EQ(px[0], 198);
    EXPECT_EQ(px[1], 92);
    EXPECT_EQ(px[2], 128);
    mdec_colour_ipu(px15.data(), 1);
    u16 p = static_cast<u16>(px15[2 * 17] | px15[2 * 17 + 1] << 8); /* pixel (1, 1): dither -2 */
    EXPECT_EQ(p & 31, 196 >> 3);
    EXPECT_EQ(p >> 10 & 31, 126 >> 3);
}

TEST_F(MdecIpu, ChannelOneDecodesThroughTheIpuAndChargesEightCyclesAWord)
{
    /* Tables of 2 and one DC-only macroblock (Cr 40, Cb -30, luma 10, 20, 30, 40), decoded to 15-bit pixels. */
    memset(guest_ram_at(0x8000), 2, 128);
    mdec_write_command(MDEC_CMD_LOAD_TABLES);
    mdec_dma_in(0x8000, 0x00010020, MDEC_DMA_IN_CHCR);
    int values[6] = {40, -30, 10, 20, 30, 40};
    for (int b = 0; b < 6; b++) {
        guest_put16(0x10000 + 4 * b, static_cast<u16>(0x0400 | ((4 * values[b]) & 0x3FF)));
        guest_put16(0x10000 + 4 * b + 2, MDEC_BLOCK_END);
    }
    struct Case {
        int launcher;
        u64 cycles;
    } cases[] = {{1, 1024}, {0, 32}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.launcher);
        launcher.launcher = c.launcher;
        mdec_colour_path = c.launcher ? mdec_colour_ipu : mdec_colour_software;
        memset(guest_ram_at(0x40000), 0, 512);
        mdec_write_command(0x38000000);
        mdec_dma_in(0x10000, 0x00010000, MDEC_DMA_IN_CHCR);
        u64 before = cpu_regs->cycle_count;
        mdec_dma_out(0x40000, 0x00010080, MDEC_DMA_OUT_CHCR);
        EXPECT_EQ(cpu_regs->cycle_count - before, c.cycles);
        u16 px = static_cast<u16>(guest_ram_at(0x40000)[2 * 17] | guest_ram_at(0x40000)[2 * 17 + 1] << 8);
        /* Y 10, Cr 40, Cb -30: R 194, G 121, B 85 before the cut (the IPU dithers pixel (1, 1) by -2). */
        EXPECT_NEAR(px & 31, 194 >> 3, 1);
        EXPECT_NEAR(px >> 5 & 31, 121 >> 3, 1);
        EXPECT_NEAR(px >> 10 & 31, 85 >> 3, 1);
        EXPECT_EQ(px >> 15, c.launcher ? 1 : 0);
    }
}

TEST_F(MdecIpu, MainProgramKeepsTheSoftwarePath)
{
    mdec_colour_path = mdec_colour_software;
    sys_build = &sys_build_default;
    ipu_hw_write32(IPU_CMD, IPU_CMD_CSC | 1); /* left busy: the main program's reset does not touch the IPU */
    mdec_init();
    EXPECT_EQ(mdec_colour_path, mdec_colour_software);
    EXPECT_NE(ipu_hw_read32(IPU_CTRL) & IPU_CTRL_BUSY, 0u);
    ipu_hw_write32(IPU_CTRL, IPU_CTRL_RESET);
}

} // namespace
