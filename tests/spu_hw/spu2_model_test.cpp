/* The SPU2 register file model and the IOP register dispatch: transfers, busy and settling status, resets,
 * envelopes, the core interrupt, and the two address views. */
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "platform/iop/iop_hw.h"
#include "platform/spu2/spu2.h"

namespace {

constexpr u32 B = SPU2_BASE;

std::vector<int> raised;
void record_line(int core) { raised.push_back(core); }

class Spu2Model : public testing::Test {
protected:
    void SetUp() override
    {
        spu2_model_reset();
        iop_hw_reset();
        raised.clear();
        spu2_set_irq_line(record_line);
    }
    void TearDown() override { spu2_set_irq_line(nullptr); }
    static void w(u32 off, u16 v) { spu2_write16(B + off, v); }
    static u16 r(u32 off) { return spu2_read16(B + off); }
    /* STATX reads until the busy or settling bits in mask go away; the count of reads that showed them. */
    static int reads_while(int core, u16 mask)
    {
        int n = 0;
        while (r(core * SPU2_CORE_STRIDE + SPU2_STATX) & mask) {
            if (++n > 100) break;
        }
        return n;
    }
};

TEST_F(Spu2Model, ManualTransferMovesTheFifoAndIsBusyForAFewReads)
{
    for (int core = 0; core < 2; core++) {
        const u32 c = core * SPU2_CORE_STRIDE;
        w(c + SPU2_ATTR, 0x8000);
        EXPECT_EQ(reads_while(core, 0x7FF), SPU2_SETTLE_READS);
        const u32 at = 0x1FFFE + 0x40000 * core; /* across a 64K boundary */
        w(c + SPU2_TSAH, static_cast<u16>(at >> 16));
        w(c + SPU2_TSAL, 0xFFFE);
        for (u16 i = 0; i < 3; i++) w(c + SPU2_FIFO, static_cast<u16>(0xA0 + i + core));
        EXPECT_EQ(spu2_model_fifo_count(core), 3);
        EXPECT_EQ(spu2_model_ram(at), 0) << "nothing moves before the transfer";
        w(c + SPU2_ATTR, 0x8010);
        EXPECT_EQ(spu2_model_ram(at), 0xA0 + core);
        EXPECT_EQ(spu2_model_ram(at + 1), 0xA1 + core);
        EXPECT_EQ(spu2_model_ram(at + 2), 0xA2 + core);
        EXPECT_EQ(r(c + SPU2_TSAH), (at + 3) >> 16);
        EXPECT_EQ(r(c + SPU2_TSAL), 1);
        EXPECT_EQ(reads_while(core, SPU2_STATX_BUSY), SPU2_BUSY_READS) << "core " << core;
        EXPECT_EQ(spu2_model_fifo_count(core), 0);
    }
    /* An empty FIFO moves nothing and is not busy; a 33rd halfword is dropped. */
    w(SPU2_ATTR, 0x8010);
    EXPECT_EQ(reads_while(0, SPU2_STATX_BUSY), 0);
    for (int i = 0; i < 33; i++) w(SPU2_FIFO, 1);
    EXPECT_EQ(spu2_model_fifo_count(0), 32);
    EXPECT_EQ(spu2_stats().fifo_dropped, 1u);
    /* The transfer address wraps at the end of sound memory. */
    w(SPU2_TSAH, 0xF);
    w(SPU2_TSAL, 0xFFFF);
    w(SPU2_ATTR, 0x8010);
    EXPECT_EQ(r(SPU2_TSAH), 0);
    EXPECT_EQ(r(SPU2_TSAL), 31);
}

TEST_F(Spu2Model, ResetClearsTheCoreAndSettlesAfterAFewReads)
{
    w(SPU2_KON0, 0x3);
    w(SPU2_STATX, 0x0C81);  /* bit 10 belongs to the model */
    EXPECT_EQ(r(SPU2_STATX), 0x0881);
    w(SPU2_FIFO, 7);
    w(SPU2_ATTR, 0);
    EXPECT_EQ(spu2_model_fifo_count(0), 0);
    EXPECT_EQ(spu2_model_envx(0, 0), 0);
    EXPECT_EQ(r(SPU2_STATX), 0);
    w(SPU2_ATTR, 0x8000);
    EXPECT_EQ(reads_while(0, 0x7FF), SPU2_SETTLE_READS);
    EXPECT_EQ(reads_while(1, 0x7FF), 0) << "the other core is not reset";
    w(SPU2_ATTR, 0xC000); /* staying on is no new reset */
    EXPECT_EQ(reads_while(0, 0x7FF), 0);
    EXPECT_EQ(spu2_stats().resets, 1u);
}

TEST_F(Spu2Model, KeyOffReleasesTheEnvelopeToZero)
{
    const u32 c1 = SPU2_CORE_STRIDE;
    w(SPU2_KON0, 0x8001);     /* voices 0 and 15 */
    w(c1 + SPU2_KON1, 0x80);  /* core 1 voice 23 */
    EXPECT_EQ(r(0 * 16 + SPU2_VOICE_ENVX), 0x7FFF);
    EXPECT_EQ(r(0 * 16 + SPU2_VOICE_ENVX), 0x7FFF) << "a keyed voice holds its level";
    EXPECT_EQ(r(15 * 16 + SPU2_VOICE_ENVX), 0x7FFF);
    EXPECT_EQ(r(1 * 16 + SPU2_VOICE_ENVX), 0);
    EXPECT_EQ(r(c1 + 23 * 16 + SPU2_VOICE_ENVX), 0x7FFF);
    EXPECT_EQ(r(23 * 16 + SPU2_VOICE_ENVX), 0);

    w(SPU2_KOFF0, 0x0001);
    int reads = 1;
    u16 last = r(SPU2_VOICE_ENVX), level;
    while ((level = r(SPU2_VOICE_ENVX)) != 0 && reads < 100) {
        EXPECT_LT(level, last);
        last = level;
        reads++;
    }
    EXPECT_EQ(level, 0);
    EXPECT_LE(reads, 16);
    EXPECT_EQ(r(15 * 16 + SPU2_VOICE_ENVX), 0x7FFF) << "only the keyed-off voice releases";
}

/* Writes the flag byte of each ADPCM block from halfword at through a manual transfer of core 0. */
void put_blocks(u32 at, std::initializer_list<u8> flags)
{
    spu2_write16(B + SPU2_TSAH, static_cast<u16>(at >> 16));
    spu2_write16(B + SPU2_TSAL, static_cast<u16>(at));
    for (u8 f : flags) {
        for (int i = 0; i < 8; i++) spu2_write16(B + SPU2_FIFO, i == 0 ? static_cast<u16>(f << 8) : 0);
        spu2_write16(B + SPU2_ATTR, 0x8010);
    }
}

TEST_F(Spu2Model, AOneShotSampleEndsOnceItHasPlayedOut)
{
    spu2_clock_virtual(1000);
    put_blocks(0x20000, {0x00, 0x01});     /* two blocks, end: 56 samples */
    put_blocks(0x20100, {0x00, 0x03});     /* end with repeat: loops */
    struct Voice {
        int voice;
        u32 start;
        u16 pitch;
        u64 plays; /* samples at 48 kHz, 0 for never */
    } voices[] = {
        {0, 0x20000, 0x1000, 56},
        {1, 0x20000, 0x0800, 112},
        {2, 0x20000, 0x3FFF, 15},   /* 56 x 0x1000 / 0x3FFF, rounded up */
        {3, 0x20100, 0x1000, 0},
        {4, 0x20000, 0x0000, 0},
        {5, 0x30000, 0x1000, 0},    /* no end flag in reach */
    };
    for (const Voice &v : voices) {
        w(16 * v.voice + 4, v.pitch);
        w(0x1C0 + 12 * v.voice, static_cast<u16>(v.start >> 16));
        w(0x1C2 + 12 * v.voice, static_cast<u16>(v.start));
    }
    w(SPU2_KON0, 0x3F);
    for (const Voice &v : voices) {
        u64 end = v.plays ? 1000 + v.plays : 1000000;
        spu2_clock_virtual(end - 1);
        EXPECT_EQ(r(16 * v.voice + SPU2_VOICE_ENVX), 0x7FFF) << "voice " << v.voice;
        spu2_clock_virtual(end);
        EXPECT_EQ(r(16 * v.voice + SPU2_VOICE_ENVX), v.plays ? 0 : 0x7FFF) << "voice " << v.voice;
    }
}

TEST_F(Spu2Model, TransferOverTheIrqAddressRaisesTheCoreInterruptWhenEnabled)
{
    for (int core = 0; core < 2; core++) {
        const u32 c = core * SPU2_CORE_STRIDE;
        w(c + SPU2_IRQAH, 0);
        w(c + SPU2_IRQAL, 0x102);
        for (u16 attr : {u16(0x8010), u16(0x8050)}) {
            w(c + SPU2_TSAH, 0);
            w(c + SPU2_TSAL, 0x100);
            for (int i = 0; i < 4; i++) w(c + SPU2_FIFO, 1);
            w(c + SPU2_ATTR, attr);
        }
    }
    EXPECT_EQ(raised, (std::vector<int>{0, 1})) << "only with bit 6 of ATTR";
    EXPECT_EQ(r(SPU2_IRQINFO), 0xC);
    EXPECT_EQ(spu2_raise_irq(0), 1);
    w(SPU2_ATTR, 0x8000);
    EXPECT_EQ(spu2_raise_irq(0), 0);
    EXPECT_EQ(raised.size(), 3u);
}

TEST_F(Spu2Model, IopAndEeAddressesReachTheSameRegisters)
{
    spu2_write16(0xBF900198, 0x0FF0);
    EXPECT_EQ(spu2_read16(0x1F900198), 0x0FF0);
    EXPECT_EQ(iop_hw_read16(0xBF900198), 0x0FF0);
    iop_hw_write16(0x1F900598, 0x0FFC);
    EXPECT_EQ(spu2_model_reg(0x598), 0x0FFC);
    EXPECT_EQ(spu2_read16(0x1F900800), 0) << "outside the block";

    iop_hw_write32(0x1F8010F0, 0x11);
    iop_hw_write16(0xBF8010F2, 0x8);
    EXPECT_EQ(iop_hw_read32(0x1F8010F0), 0x80011u);
    EXPECT_EQ(iop_hw_read16(0x1F8010F0), 0x11);
    EXPECT_EQ(iop_hw_read32(0x1F802000), 0u);
    ASSERT_EQ(iop_hw_trace().size(), 2u);
    EXPECT_EQ(iop_hw_trace()[1].value, 0x80011u);
}

} // namespace
