/* The silent sound plug-in: its register table, the data port and transfer address (including the wrap and
 * the port before the guest sets an address), DMA blocks, the envelope-read cycle and the state record. */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/plugins.h"
#include "plugins/spu_silent/spu_silent.h"

namespace {

constexpr u32 SPU = 0x1F801000u;

class SpuSilent : public testing::Test {
protected:
    /* The plug-in keeps its state for the whole program; each test starts from program start. */
    void SetUp() override
    {
        memset(spu_reg_image, 0, sizeof(spu_reg_image));
        memset(spu_ram_image, 0, sizeof(spu_ram_image));
        memset(spu_env_read_step, 0, sizeof(spu_env_read_step));
        spu_transfer_addr = SPU_ADDR_UNSET;
        spu_irq_addr = spu_control = spu_status = 0;
    }
    u16 ram16(u32 a) { return (u16)(spu_ram_image[a] | spu_ram_image[a + 1] << 8); }
    void wr(u32 reg, u16 v) { spu_silent_write_register(SPU | reg, v); }
    u16 rd(u32 reg) { return spu_silent_read_register(SPU | reg); }
};

TEST_F(SpuSilent, RegisterTable)
{
    struct Case {
        u32 reg;
        u16 written, read, image;
    } cases[] = {
        {0xDAE, 0xFFFF, 0xF800, 0xFFFF},   /* status keeps its top five bits */
        {0xDAE, 0x07FF, 0x0000, 0x07FF},
        {0xDAA, 0xC0FF, 0xC0FF, 0xC0FF},   /* control */
        {0xDA4, 0x1234, 0x1234, 0x1234},   /* IRQ address */
        {0xC04, 0x1000, 0x1000, 0x1000},   /* voice 0 pitch */
        {0xD74, 0x0ABC, 0x0ABC, 0x0ABC},   /* voice 23 pitch */
        {0xC1E, 0x5555, 0x0000, 0x5555},   /* voice 1 loop address reads 0 */
        {0xD7E, 0x5555, 0x0000, 0x5555},
        {0xD80, 0x3FFF, 0x3FFF, 0x3FFF},   /* main volume: image */
        {0xD88, 0xFFFF, 0xFFFF, 0xFFFF},   /* key on: image */
        {0xDAC, 0x0004, 0x0004, 0x0004},   /* transfer control: image */
        {0xDFE, 0x0102, 0x0102, 0x0102},   /* last register of the page */
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.reg);
        wr(c.reg, c.written);
        EXPECT_EQ(rd(c.reg), c.read);
        EXPECT_EQ(spu_reg_image[(c.reg - 0xC00) / 2], c.image);
    }
    /* Only the low 12 bits of the address count. */
    spu_silent_write_register(0xABCDEDAA, 0x8001);
    EXPECT_EQ(rd(0xDAA), 0x8001);
}

TEST_F(SpuSilent, TransferAddressFollowsTheDataPort)
{
    EXPECT_EQ(rd(0xDA6), 0xFFFF); /* not yet set */
    wr(0xDA6, 0x1000);
    EXPECT_EQ(spu_transfer_addr, 0x8000u);
    EXPECT_EQ(rd(0xDA6), 0x1000);
    for (u16 v : {0x1111, 0x2222, 0x3333}) wr(0xDA8, v);
    EXPECT_EQ(rd(0xDA6), 0x1000); /* 0x8006 / 8 */
    wr(0xDA8, 0x4444);
    EXPECT_EQ(rd(0xDA6), 0x1001);
    EXPECT_EQ(ram16(0x8000), 0x1111);
    EXPECT_EQ(ram16(0x8006), 0x4444);
    EXPECT_EQ(spu_reg_image[(0xDA8 - 0xC00) / 2], 0x4444);

    /* Reads step through RAM the same way. */
    wr(0xDA6, 0x1000);
    EXPECT_EQ(rd(0xDA8), 0x1111);
    EXPECT_EQ(rd(0xDA8), 0x2222);
    EXPECT_EQ(spu_silent_read_data(), 0x3333);
    spu_silent_write_data(0x5555);
    EXPECT_EQ(ram16(0x8006), 0x5555);
}

TEST_F(SpuSilent, DataPortWrapsAtTheEndOfSoundRam)
{
    wr(0xDA6, 0xFFFF);
    EXPECT_EQ(spu_transfer_addr, 0x7FFF8u);
    for (u16 v = 1; v <= 5; v++) wr(0xDA8, v);
    EXPECT_EQ(ram16(0x7FFF8), 1);
    EXPECT_EQ(ram16(0x7FFFE), 4);
    EXPECT_EQ(ram16(0), 5);
    EXPECT_EQ(spu_transfer_addr, 2u);
}

TEST_F(SpuSilent, DataPortBeforeAnyAddressStartsAtZero)
{
    spu_silent_write_data(0xAAAA);
    wr(0xDA8, 0xBBBB);
    u16 block[3] = {1, 2, 3};
    spu_silent_write_data_block(block, 3);
    EXPECT_EQ(ram16(0), 0xAAAA);
    EXPECT_EQ(ram16(2), 0xBBBB);
    EXPECT_EQ(ram16(8), 3);

    SetUp();
    spu_ram_image[0] = 0x34, spu_ram_image[1] = 0x12;
    EXPECT_EQ(rd(0xDA8), 0x1234);
    SetUp();
    u16 out[2] = {};
    spu_ram_image[2] = 0x78, spu_ram_image[3] = 0x56;
    spu_silent_read_data_block(out, 2);
    EXPECT_EQ(out[1], 0x5678);
}

TEST_F(SpuSilent, BlockTransfers)
{
    wr(0xDA6, 0x0200);
    std::vector<u16> src(1000);
    for (size_t i = 0; i < src.size(); i++) src[i] = (u16)(i * 37 + 1);
    spu_silent_write_data_block(src.data(), 0);
    spu_silent_write_data_block(src.data(), -5);
    EXPECT_EQ(spu_transfer_addr, 0x1000u);
    spu_silent_write_data_block(src.data(), (int)src.size());
    EXPECT_EQ(spu_transfer_addr, 0x1000u + 2000u);
    EXPECT_EQ(ram16(0x1000 + 2 * 999), src[999]);

    wr(0xDA6, 0x0200);
    std::vector<u16> back(1000);
    spu_silent_read_data_block(back.data(), (int)back.size());
    EXPECT_EQ(back, src);

    /* A block across the end of sound RAM continues at 0. */
    wr(0xDA6, 0xFFFF);
    spu_silent_write_data_block(src.data(), 6);
    EXPECT_EQ(ram16(0x7FFFE), src[3]);
    EXPECT_EQ(ram16(2), src[5]);
}

TEST_F(SpuSilent, EnvelopeReadsCycleByVoice)
{
    for (int n = 1; n <= 64; n++) {
        u16 want = (n % 32 == 31 || n % 32 == 0) ? 0x7FFF : 0;
        ASSERT_EQ(rd(0xC5C), want) << "voice 5, read " << n; /* voice 5: 0xC00 + 0x50 + 0xC */
    }
    EXPECT_EQ(rd(0xC6C), 0); /* voice 6 counts on its own */
    EXPECT_EQ(spu_env_read_step[6], 1);
    EXPECT_EQ(spu_env_read_step[5], 0);
}

TEST_F(SpuSilent, AddressBasedAccess)
{
    spu_ram_image[0x7FFFE] = 0xCD, spu_ram_image[0x7FFFF] = 0xAB;
    EXPECT_EQ(spu_silent_read_ram(0x90000), 0xABCD);
    EXPECT_EQ(spu_silent_write_ram(0x1235, 0x4242), 0);
    EXPECT_EQ(ram16(0x1234), 0x4242);
    EXPECT_EQ(spu_transfer_addr, SPU_ADDR_UNSET);

    /* Once the guest set an address, the given one is ignored and the port steps instead. */
    wr(0xDA6, 0x0010);
    spu_silent_write_ram(0x1234, 0x9999);
    EXPECT_EQ(ram16(0x80), 0x9999);
    EXPECT_EQ(ram16(0x1234), 0x4242);
    wr(0xDA6, 0x0010);
    EXPECT_EQ(spu_silent_read_ram(0x1234), 0x9999);
    EXPECT_EQ(spu_transfer_addr, 0x82u);
}

TEST_F(SpuSilent, StateSizeQueryWritesOnlyTheHeader)
{
    u8 rec[32];
    memset(rec, 0xCC, sizeof(rec));
    EXPECT_EQ(spu_silent_state_io(2, rec), 1);
    EXPECT_EQ(0, memcmp(rec, "PS2_N", 6));
    EXPECT_EQ(rec[6], 0xCC);
    EXPECT_EQ(rec[7], 0xCC);
    u32 version, size;
    memcpy(&version, rec + 8, 4);
    memcpy(&size, rec + 12, 4);
    EXPECT_EQ(version, 1u);
    EXPECT_EQ(size, 558640u);
    EXPECT_EQ(rec[16], 0xCC);
    EXPECT_EQ(spu_silent_state_io(2, nullptr), 0);
    EXPECT_EQ(spu_silent_state_io(1, nullptr), 0);
}

TEST_F(SpuSilent, StateRoundTrip)
{
    for (u32 i = 0; i < SPU_RAM_SIZE; i++) spu_ram_image[i] = (u8)(i * 7 + (i >> 9));
    wr(0xC04, 0x1234);
    wr(0xDA4, 0x0321);
    wr(0xDAA, 0xC000);
    wr(0xDAE, 0xFFFF);
    wr(0xDA6, 0x0100);
    wr(0xDA8, 0xBEEF); /* at 0x800 */
    wr(0xDA6, 0x0200);
    u16 block[3] = {0x1234, 0x5678, 0x9ABC};
    spu_silent_write_data_block(block, 3); /* DMA at 0x1000: the address is then 0x1006 */
    for (int i = 0; i < 5; i++) rd(0xC0C);
    std::vector<u8> ram_before(spu_ram_image, spu_ram_image + SPU_RAM_SIZE);
    std::vector<u16> regs_before(spu_reg_image, spu_reg_image + SPU_REG_COUNT);

    auto rec = std::make_unique<SpuSilentSaveState>();
    memset(rec.get(), 0xCC, sizeof(SpuSilentSaveState));
    ASSERT_EQ(spu_silent_state_io(1, rec.get()), 1);
    EXPECT_EQ(0, memcmp(rec->tag, "PS2_N\0\0", 8));
    EXPECT_EQ(rec->version, 1u);
    EXPECT_EQ(rec->size, 558640u);
    EXPECT_EQ(rec->xfer_kept, (u32)SPU_STATE_XFER_KEPT);
    EXPECT_EQ(rec->xfer_addr, 0x1006u);
    for (u8 b : rec->xa) ASSERT_EQ(b, 0);
    for (u8 b : rec->reserved) ASSERT_EQ(b, 0);

    /* Loaded into a run that set another address: the record's own, one from before the address was kept (the
     * register's), one the guest had never set, and one damaged in the file (kept inside sound RAM). */
    struct Case {
        const char *what;
        u32 kept, addr;
        u32 want;
    } cases[] = {
        {"kept", SPU_STATE_XFER_KEPT, 0x1006, 0x1006},
        {"record without it", 0, 0, 0x1000},
        {"never set", SPU_STATE_XFER_KEPT, SPU_ADDR_UNSET, SPU_ADDR_UNSET},
        {"damaged", SPU_STATE_XFER_KEPT, 0x12345677, 0x45676},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        rec->xfer_kept = c.kept;
        rec->xfer_addr = c.addr;
        SetUp();
        wr(0xDA6, 0x0040);
        wr(0xDA8, 0x4444);
        ASSERT_EQ(spu_silent_state_io(0, rec.get()), 1);
        EXPECT_EQ(std::vector<u8>(spu_ram_image, spu_ram_image + SPU_RAM_SIZE), ram_before)
            << "the data port is not replayed";
        EXPECT_EQ(std::vector<u16>(spu_reg_image, spu_reg_image + SPU_REG_COUNT), regs_before);
        EXPECT_EQ(spu_transfer_addr, c.want);
        EXPECT_EQ(rd(0xC04), 0x1234);
        EXPECT_EQ(rd(0xDA4), 0x0321);
        EXPECT_EQ(rd(0xDAA), 0xC000);
        EXPECT_EQ(rd(0xDAE), 0xF800);
        EXPECT_EQ(spu_env_read_step[0], 0); /* not part of the record */
    }
}

TEST(SpuSilentBind, FillsEverySlot)
{
    SpuPluginOps ops;
    memset(&ops, 0, sizeof(ops));
    spu_silent_bind(&ops);
    static_assert(sizeof(SpuPluginOps) == 27 * sizeof(void *), "27 members");
    void *slots[27];
    memcpy(slots, &ops, sizeof(slots));
    for (int i = 0; i < 27; i++) EXPECT_NE(slots[i], nullptr) << "member " << i;
    EXPECT_EQ(ops.init(), 0);
    EXPECT_EQ(ops.open(1), 0);
    EXPECT_EQ(ops.close(), 0);
    EXPECT_EQ(ops.shutdown(), 0);
}

} // namespace
