/* VIF1's DMA channel behind the register-access interface: a packet from memory reaches the GS at the start
 * write, a transfer toward memory waits for the FIFO direction and then takes the GS's local-to-host data,
 * the FIFO register takes a quadword of VIF codes, and nothing moves outside main RAM. */
#include <cstring>

#include "platform/ee/ee.h"
#include "platform/gs/gs.h"
#include "tests/eehw/eehw_fixture.h"

namespace {

using Vif1 = EeHwTest;

void put64(u32 *w, u64 v)
{
    w[0] = (u32)v;
    w[1] = (u32)(v >> 32);
}

/* Starts the channel on qwc quadwords at the EE address madr. */
void start(u32 madr, u32 qwc, u32 dir)
{
    ee_hw_write32(EE_D1_MADR, madr);
    ee_hw_write32(EE_D1_QWC, qwc);
    ee_hw_write32(EE_D1_CHCR, EE_DN_CHCR_STR | dir);
}

TEST_F(Vif1, ChannelCarriesPacketsToTheGsAndItsDataBack)
{
    gs_reset();
    for (u32 x = 0; x < 4; x++) gs_write_pixel(GS_PSM_CT32, 0, 1, x, 0, 0x11111111u * (x + 1));

    /* NOP, MSKPATH3 0x8000, FLUSHA, DIRECT 6; a GIF tag and five A+D writes: read 4 x 1 pixels at block 0,
     * FINISH, local to host. */
    u32 *pk = static_cast<u32 *>(ee_memalign(16, 7 * 16));
    memset(pk, 0, 7 * 16);
    pk[1] = 0x06008000;
    pk[2] = 0x13000000;
    pk[3] = 0x50000006;
    put64(pk + 4, 5 | 1ull << 15 | 1ull << 60);
    put64(pk + 6, 0x0E);
    const u64 writes[5][2] = {{1ull << 16, GS_REG_BITBLTBUF}, {0, GS_REG_TRXPOS}, {4 | 1ull << 32, GS_REG_TRXREG},
                              {0, GS_REG_FINISH}, {1, GS_REG_TRXDIR}};
    for (int i = 0; i < 5; i++) {
        put64(pk + 8 + 4 * i, writes[i][0]);
        put64(pk + 10 + 4 * i, writes[i][1]);
    }
    const u32 packet = ee_addr(pk);
    start(packet, 7, EE_DN_CHCR_DIR);
    EXPECT_EQ(ee_hw_read32(EE_D1_CHCR) & EE_DN_CHCR_STR, 0u);
    EXPECT_EQ(ee_hw_read32(EE_D1_MADR), packet + 7 * 16);
    EXPECT_EQ(ee_hw_read32(EE_D1_QWC), 0u);
    EXPECT_TRUE(gs_vif1_path3_masked);
    EXPECT_EQ(ee_hw_read64(GS_PRIV_CSR) & GS_CSR_FINISH, GS_CSR_FINISH);

    /* Toward memory: waits while the FIFO faces the GS, runs when it is turned. */
    u32 *back = static_cast<u32 *>(ee_memalign(16, 16));
    memset(back, 0, 16);
    start(ee_addr(back), 1, 0);
    EXPECT_TRUE(ee_hw_read32(EE_D1_CHCR) & EE_DN_CHCR_STR);
    EXPECT_EQ(back[0], 0u);
    ee_hw_write32(EE_VIF1_STAT, EE_VIF1_STAT_FDR);
    EXPECT_EQ(ee_hw_read32(EE_VIF1_STAT), EE_VIF1_STAT_FDR);
    EXPECT_EQ(ee_hw_read32(EE_D1_CHCR) & EE_DN_CHCR_STR, 0u);
    for (u32 x = 0; x < 4; x++) EXPECT_EQ(back[x], 0x11111111u * (x + 1)) << x;

    /* The FIFO register: one quadword, here MSKPATH3 0. */
    ee_hw_write128(EE_VIF1_FIFO, 0x06000000u);
    EXPECT_FALSE(gs_vif1_path3_masked);

    /* Outside main RAM nothing moves and the transfer ends. */
    start(0x00100000u, 4, EE_DN_CHCR_DIR);
    EXPECT_EQ(ee_hw_read32(EE_D1_CHCR) & EE_DN_CHCR_STR, 0u);
    EXPECT_EQ(ee_hw_read32(EE_D1_MADR), 0x00100000u);
    start(EE_MAIN_RAM_BASE + EE_MAIN_RAM_SIZE - 16, 2, 0);   /* reaching past its end */
    EXPECT_EQ(ee_hw_read32(EE_D1_CHCR) & EE_DN_CHCR_STR, 0u);
    EXPECT_EQ(ee_hw_read32(EE_D1_QWC), 2u);
    ee_free(back);
    ee_free(pk);
}

} // namespace
