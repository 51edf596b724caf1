/* The hardware sound plug-in on the SPU2 model: which guest writes reach the SPU2 and how, per form; what stays
 * in the image; reads; the data port, DMA bursts and the wraps; the set-up; the earlier form's data port; the
 * bound members. */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/plugins.h"
#include "platform/iop/iop_hw.h"
#include "platform/spu2/spu2.h"
#include "plugins/spu_hw/spu_hw.h"
#include "plugins/spu_silent/spu_silent.h"

namespace {

constexpr u32 SPU = 0x1F801000u;
constexpr int FORMS[] = {SPU_HW_FULL, SPU_HW_B, SPU_HW_A};
const char *form_name(int f) { return f == SPU_HW_FULL ? "full" : f == SPU_HW_B ? "b" : "a"; }
// Form A puts guest sound memory at SPU2_GUEST_RAM_BASE_FIRST and the other two forms at
// SPU2_GUEST_RAM_BASE. A guest byte address maps to the halfword base + address / 2, so guest byte
// 0x8000 lands at base + 0x4000, which is the offset the data-port and DMA tests add.
u32 base_of(int f) { return f == SPU_HW_A ? SPU2_GUEST_RAM_BASE_FIRST : SPU2_GUEST_RAM_BASE; }

// A trace as (SPU2 offset, value) pairs in the order they were written, so an expected list must
// match the order as well as the contents.
typedef std::vector<std::pair<u32, u16>> Writes;

class SpuHw : public testing::Test {
protected:
    // Zeroed in start() before binding, so any member a form does not bind stays null;
    // BindingPerForm relies on this.
    SpuPluginOps ops{};

    void SetUp() override { start(SPU_HW_FULL); }
    /* Program start for the plug-in and power-on for the SPU2, as form f; SPU2 writes traced from here. */
    void start(int f)
    {
        // Clearing the byte images means ram16() reads 0 wherever no test wrote. Clearing
        // spu_hw_is_up lets the next open() run the full set-up.
        memset(spu_reg_image, 0, sizeof(spu_reg_image));
        memset(spu_ram_image, 0, sizeof(spu_ram_image));
        spu_hw_xfer_addr = 0;
        spu_dma_mode = 0;
        spu_hw_is_up = 0;
        spu2_model_reset();
        iop_hw_reset();
        memset(&ops, 0, sizeof ops);
        spu_hw_bind(&ops, f);
        spu2_trace_enable(true);
    }
    /* Core 0 switched on and settled, as the set-up leaves it; transfers need it. */
    static void core0_on()
    {
        // ATTR 0x8000 on a core that is off starts a reset. The model shows settling bits in STATX
        // for a few reads, and a transfer must wait until they clear. The poll has no bound, so it
        // depends on the model settling.
        spu2_write16(SPU2_BASE + SPU2_ATTR, 0x8000);
        while (spu2_read16(SPU2_BASE + SPU2_STATX) & 0x7FF) {
        }
        // The reset's own writes are dropped from the trace, so a test's expected lists start
        // after core 0 is on.
        spu2_trace_clear();
    }
    // reg is a guest offset in 0xC00..0xDFF; OR-ing it into SPU gives the guest register address
    // the plug-in decodes.
    static void wr(u32 reg, u16 v) { spu_hw_write_register(SPU | reg, v); }
    static u16 rd(u32 reg) { return spu_hw_read_register(SPU | reg); }
    // Little-endian halfword from the byte image at byte address a, which must be even and leave
    // room for a + 1.
    static u16 ram16(u32 a) { return static_cast<u16>(spu_ram_image[a] | spu_ram_image[a + 1] << 8); }
    static Writes traced()
    {
        Writes out;
        for (const Spu2Write &w : spu2_trace()) out.push_back({w.offset, w.value});
        return out;
    }
    static std::vector<int> transfer_sizes()
    {
        std::vector<int> out;
        for (const Spu2Transfer &t : spu2_transfers()) out.push_back(t.count);
        return out;
    }
};

/* ---- Mirrored writes ---------------------------------------------------------------------------------------- */

TEST_F(SpuHw, GuestWritesReachTheSpu2PerForm)
{
    const Writes none;
    // The expected lists come from the plug-in's translation. In the full form, pitch 0x1000
    // becomes 0x0EB3 and 0xFFFF becomes 0xEB32, while b and a pass pitch unchanged. Start 0x0200
    // is guest byte 0x1000, so halfword 0x800; it appears as the pair (2, 0x0800) in full and b
    // and as (0, 0x8800) in a. Form a passes control bit 5 (0xC020) and drops bit 7 (0xC080). It
    // also passes status 0x0030 as 0.
    struct Case {
        u32 reg;
        u16 value;
        Writes full, b, a; /* the SPU2 writes each form makes */
    } cases[] = {
        /* voices: volume, pitch, start, envelope, loop; the envelope level and odd offsets reach nothing */
        {0xC30, 0x1234, {{0x030, 0x1234}}, {{0x030, 0x1234}}, {{0x030, 0x1234}}},
        {0xC32, 0x4321, {{0x032, 0x4321}}, {{0x032, 0x4321}}, {{0x032, 0x4321}}},
        {0xC54, 0x1000, {{0x054, 0x0EB3}}, {{0x054, 0x1000}}, {{0x054, 0x1000}}},
        {0xC54, 0xFFFF, {{0x054, 0xEB32}}, {{0x054, 0xFFFF}}, {{0x054, 0xFFFF}}},
        {0xC26, 0x0200, {{0x1D8, 2}, {0x1DA, 0x0800}}, {{0x1D8, 2}, {0x1DA, 0x0800}}, {{0x1D8, 0}, {0x1DA, 0x8800}}},
        {0xC18, 0x8F00, {{0x016, 0x8F00}}, {{0x016, 0x8F00}}, {{0x016, 0x8F00}}},
        {0xC1A, 0x1FC0, {{0x018, 0x1FC0}}, {{0x018, 0x1FC0}}, {{0x018, 0x1FC0}}},
        {0xD7E, 0x0010, {{0x2D8, 2}, {0x2DA, 0x0040}}, {{0x2D8, 2}, {0x2DA, 0x0040}}, {{0x2D8, 0}, {0x2DA, 0x8040}}},
        {0xC0C, 0x7FFF, none, none, none},
        {0xC01, 0x1111, none, none, none},
        /* reverb output volume, key on and off, pitch modulation, noise */
        {0xD84, 0x3000, {{0x764, 0x3000}}, {{0x764, 0x3000}}, {{0x764, 0x3000}}},
        {0xD86, 0x3001, {{0x766, 0x3001}}, {{0x766, 0x3001}}, {{0x766, 0x3001}}},
        {0xD88, 0x00F1, {{0x1A0, 0x00F1}}, {{0x1A0, 0x00F1}}, {{0x1A0, 0x00F1}}},
        {0xD8A, 0x0081, {{0x1A2, 0x0081}}, {{0x1A2, 0x0081}}, {{0x1A2, 0x0081}}},
        {0xD8C, 0x0002, {{0x1A4, 0x0002}}, {{0x1A4, 0x0002}}, {{0x1A4, 0x0002}}},
        {0xD8E, 0x0003, {{0x1A6, 0x0003}}, {{0x1A6, 0x0003}}, {{0x1A6, 0x0003}}},
        {0xD90, 0x0006, {{0x180, 0x0006}}, {{0x180, 0x0006}}, {{0x180, 0x0006}}},
        {0xD92, 0x0007, {{0x182, 0x0007}}, {{0x182, 0x0007}}, {{0x182, 0x0007}}},
        {0xD94, 0x0008, {{0x184, 0x0008}}, {{0x184, 0x0008}}, {{0x184, 0x0008}}},
        {0xD96, 0x0009, {{0x186, 0x0009}}, {{0x186, 0x0009}}, {{0x186, 0x0009}}},
        /* reverb enable and settings: not in the earlier form */
        {0xD98, 0x00F0, {{0x18C, 0x00F0}, {0x194, 0x00F0}}, {{0x18C, 0x00F0}, {0x194, 0x00F0}}, none},
        {0xD9A, 0x000F, {{0x18E, 0x000F}, {0x196, 0x000F}}, {{0x18E, 0x000F}, {0x196, 0x000F}}, none},
        {0xDC0, 0x0100, {{0x2E6, 0x0400}}, {{0x2E6, 0x0400}}, none},
        {0xDC2, 0x4001, {{0x2EA, 0x0004}}, {{0x2EA, 0x0004}}, none},
        {0xDC4, 0x7D00, {{0x774, 0x7D00}}, {{0x774, 0x7D00}}, none},
        {0xDD2, 0x5000, {{0x782, 0x5000}}, {{0x782, 0x5000}}, none},
        {0xDD4, 0x1234, {{0x2EE, 0x48D0}}, {{0x2EE, 0x48D0}}, none},
        {0xDFA, 0x0002, {{0x33A, 0x0008}}, {{0x33A, 0x0008}}, none},
        {0xDFC, 0x8000, {{0x784, 0x8000}}, {{0x784, 0x8000}}, none},
        {0xDFE, 0x8001, {{0x786, 0x8001}}, {{0x786, 0x8001}}, none},
        /* control and status */
        {0xDAA, 0xC020, {{0x19A, 0xC000}}, {{0x19A, 0xC000}}, {{0x19A, 0xC020}}},
        {0xDAA, 0xC010, {{0x19A, 0xC010}}, {{0x19A, 0xC010}}, {{0x19A, 0xC010}}},
        {0xDAA, 0xC080, {{0x19A, 0xC080}}, {{0x19A, 0xC080}}, {{0x19A, 0xC000}}}, /* the effect unit: reverb forms */
        {0xDAE, 0x0030, {{0x344, 0x0030}}, {{0x344, 0x0030}}, {{0x344, 0x0000}}},
        {0xDAE, 0x0810, {{0x344, 0x0810}}, {{0x344, 0x0810}}, {{0x344, 0x0810}}},
        /* image only: main, CD and external volumes, IRQ address, voice end flags, transfer control (the end flags
         * read back from the SPU2) */
        {0xD80, 0x3FFF, none, none, none},
        {0xD82, 0x3FFF, none, none, none},
        {0xDB0, 0x1000, none, none, none},
        {0xDB6, 0x1000, none, none, none},
        {0xDA4, 0x0123, none, none, none},
        {0xD9C, 0xFFFF, none, none, none},
        {0xDAC, 0x0004, none, none, none},
    };
    // Each form and case starts from power-on, so every trace holds only the writes caused by the
    // one guest write.
    for (int f : FORMS) {
        for (const Case &c : cases) {
            start(f);
            wr(c.reg, c.value);
            const Writes &want = f == SPU_HW_FULL ? c.full : f == SPU_HW_B ? c.b : c.a;
            EXPECT_EQ(traced(), want) << form_name(f) << " reg " << std::hex << c.reg;
            // The image is indexed by halfword from 0xC00, with the low bit masked off. 0xC01
            // lands in index 0, and 0xD84 lands in (0x184) / 2 = 0xC2.
            EXPECT_EQ(spu_reg_image[((c.reg & 0xFFE) - 0xC00) / 2], c.value) << "every write lands in the image";
        }
    }
}

TEST_F(SpuHw, ReverbWorkAreaFollowsTheEndAddressTheSpu2Holds)
{
    // The model's EEA pair is preloaded as (5, 0xFFFF), and the work area's start is computed from
    // this end address, not from the image.
    spu2_write16(SPU2_BASE + 0x33C, 5);
    spu2_write16(SPU2_BASE + 0x33E, 0xFFFF);
    spu2_trace_clear();
    wr(0xDA2, 0xF000); /* (0xBFFFE - 0x1000 x 8 + 2) = 0xB8000 */
    // The pair (5, 0xC000) is halfword 0x5C000, half the byte address 0xB8000 derived beside the
    // guest write. Guest value 0xF000 gives a size of 0x10000 - 0xF000 = 0x1000 units of 8 bytes.
    EXPECT_EQ(traced(), (Writes{{0x2E0, 5}, {0x2E2, 0xC000}}));

    // Form a has no reverb settings, so the same write reaches nothing.
    start(SPU_HW_A);
    wr(0xDA2, 0xF000);
    EXPECT_TRUE(traced().empty());
}

/* ---- Reads -------------------------------------------------------------------------------------------------- */

TEST_F(SpuHw, ReadsComeFromTheSpu2WhereItKeepsTheRegister)
{
    /* A one-block sample with the end flag at guest address 0x800. */
    u16 block[8] = {0x0100, 0x7777, 0x7777, 0x7777, 0x7777, 0x7777, 0x7777, 0x7777};
    // Per form, one end-flagged block is written by DMA at guest 0x800. Voice 0 plays it at pitch
    // 0x1000 and voice 1 at 0x0100, a sixteenth of that. Both are keyed on together by the 0x0003
    // write to 0xD88.
    for (int f : FORMS) {
        start(f);
        core0_on();
        spu2_clock_virtual(0);
        wr(0xDAA, 0xC000);
        wr(0xDA6, 0x0100);
        spu_hw_write_data_block(block, 8);
        wr(0xC06, 0x0100);
        wr(0xC04, 0x1000);
        wr(0xC08, 0x00FF);
        wr(0xC0A, 0x1FC0);
        wr(0xC16, 0x0100);
        wr(0xC14, 0x0100);      /* voice 1 plays it slowly */
        wr(0xC18, 0x00FF);
        wr(0xC1A, 0x1FC0);
        // The envelope-level register reaches nothing, so the value read back below must be the
        // SPU2's own.
        wr(0xC0C, 0x1234);
        wr(0xD88, 0x0003);
        EXPECT_EQ(rd(0xC0C), 1) << "a key-on the SPU2 has not played yet";
        spu2_clock_virtual(20);
        EXPECT_GT(rd(0xC0C), 0x7000) << "envelope level: the SPU2's own, not the image";
        EXPECT_EQ(rd(0xD9C), 0) << form_name(f);
        spu2_clock_virtual(40);
        EXPECT_EQ(rd(0xC0C), 0) << "the sample has played out";
        EXPECT_EQ(rd(0xD9C), 1) << "voice end flags from the SPU2";
        EXPECT_GT(rd(0xC1C), 0x7000) << "voice 1 still plays";

        // 0xC3E is voice 3's loop address. It goes to the SPU2 as an LSAX pair and is converted
        // back on read, so the guest value returns unchanged.
        wr(0xC3E, 0x1234);
        EXPECT_EQ(rd(0xC3E), 0x1234) << "loop address back from LSAX";
        wr(0xDA4, 0x0456);
        EXPECT_EQ(rd(0xDA4), 0x0456);
        wr(0xDA6, 0x1000);
        EXPECT_EQ(rd(0xDA6), 0x1000);
        wr(0xDAE, 0x0801);
        EXPECT_EQ(rd(0xDAE), 0x0801);
        wr(0xD80, 0x3FFF);
        EXPECT_EQ(rd(0xD80), 0x3FFF) << "the rest from the image";
        wr(0xC34, 0x1000);
        EXPECT_EQ(rd(0xC34), 0x1000) << "pitch reads back as the guest wrote it";
    }
}

TEST_F(SpuHw, ControlKeepsTheDmaBitsApartUntilTheNextBlock)
{
    // The DMA bits (0x30) stay out of the SPU2's ATTR and are kept in spu_dma_mode. A read of
    // 0xDAA ORs them back in until a data block ends the DMA.
    wr(0xDAA, 0xC020);
    EXPECT_EQ(spu_dma_mode, 0x20);
    EXPECT_EQ(spu2_model_reg(0x19A), 0xC000);
    EXPECT_EQ(rd(0xDAA), 0xC020);
    wr(0xDAA, 0xC030);
    EXPECT_EQ(rd(0xDAA), 0xC030);
    // A block of zero halfwords still counts as the end of the DMA and clears the kept bits.
    spu_hw_write_data_block(nullptr, 0);
    EXPECT_EQ(spu_dma_mode, 0);
    EXPECT_EQ(rd(0xDAA), 0xC000);
    wr(0xDAA, 0xC020);
    wr(0xDAA, 0xC010);
    EXPECT_EQ(spu_dma_mode, 0) << "a write without bit 5 clears the kept bits";
    EXPECT_EQ(rd(0xDAA), 0xC010);

    start(SPU_HW_A);
    // Form a sends bit 5 to the SPU2 unchanged and keeps nothing apart.
    wr(0xDAA, 0xC020);
    EXPECT_EQ(spu_dma_mode, 0);
    EXPECT_EQ(rd(0xDAA), 0xC020);
    wr(0xDAA, 0xC0A0);
    EXPECT_EQ(rd(0xDAA), 0xC0A0) << "the reverb bit reads back, though the SPU2 does not have it";
}

/* ---- The data port and DMA ---------------------------------------------------------------------------------- */

TEST_F(SpuHw, DataPortFillsTheFifoAndTheGuestsManualWriteMovesIt)
{
    for (int f : FORMS) {
        start(f);
        // 0x1000 is in 8-byte units, so the port starts at byte 0x8000. Three 2-byte writes leave
        // the address at 0x8006 and three halfwords in core 0's FIFO.
        wr(0xDA6, 0x1000);
        for (u16 v : {0x1111, 0x2222, 0x3333}) wr(0xDA8, v);
        EXPECT_EQ(ram16(0x8000), 0x1111);
        EXPECT_EQ(ram16(0x8004), 0x3333);
        EXPECT_EQ(spu_hw_xfer_addr, 0x8006u);
        EXPECT_EQ(spu2_model_fifo_count(0), 3);
        EXPECT_TRUE(spu2_transfers().empty()) << "the port itself starts no transfer";
        const u32 hw = base_of(f) + 0x4000;
        // Only the guest's manual-write bit (0x10) moves the FIFO to the SPU2, at base + 0x8000 /
        // 2.
        wr(0xDAA, 0xC010);
        EXPECT_EQ(spu2_model_ram(hw), 0x1111) << form_name(f);
        EXPECT_EQ(spu2_model_ram(hw + 2), 0x3333);
        int polls = 0;
        // Bit 10 of the status mirrors the SPU2's busy flag. The count is capped at 100 so a flag
        // that never clears fails the test instead of hanging it.
        while ((rd(0xDAE) & 0x400) && ++polls < 100) {
        }
        EXPECT_GT(polls, 0) << "the status shows the transfer busy for a while";
        EXPECT_LT(polls, 100);
        /* Reading the port reads the image and moves the address on. */
        wr(0xDA6, 0x1000);
        EXPECT_EQ(rd(0xDA8), 0x1111);
        EXPECT_EQ(rd(0xDA8), 0x2222);
    }
}

TEST_F(SpuHw, DataPortWrapsToTheStartOfGuestRam)
{
    for (int f : FORMS) {
        start(f);
        // 0xFFFF × 8 = 0x7FFF8. Three writes bring the address to 0x7FFFE, the last halfword of
        // the image.
        wr(0xDA6, 0xFFFF); /* 0x7FFF8 */
        for (int i = 0; i < 3; i++) wr(0xDA8, 0);
        spu2_trace_clear();
        wr(0xDA8, 0xBEEF);
        EXPECT_EQ(ram16(0x7FFFE), 0xBEEF);
        EXPECT_EQ(spu_hw_xfer_addr, 0u);
        const u32 b = base_of(f);
        // At the wrap, the halfword first goes into the FIFO at the old address. Then the SPU2's
        // transfer address is set to the form's base, so the next halfword follows guest byte 0 on
        // both sides.
        EXPECT_EQ(traced(), (Writes{{SPU2_FIFO, 0xBEEF}, {SPU2_TSAH, u16(b >> 16)}, {SPU2_TSAL, u16(b)}}))
            << form_name(f);
        wr(0xDA8, 0xCAFE);
        EXPECT_EQ(ram16(0), 0xCAFE);
        /* A read at the wrap re-points the SPU2 as well. */
        wr(0xDA6, 0xFFFF);
        // The port address is set directly to the last halfword, so this single read crosses the
        // wrap.
        spu_hw_xfer_addr = 0x7FFFE;
        spu2_trace_clear();
        EXPECT_EQ(rd(0xDA8), 0xBEEF);
        EXPECT_EQ(traced(), (Writes{{SPU2_TSAH, u16(b >> 16)}, {SPU2_TSAL, u16(b)}}));
    }
}

TEST_F(SpuHw, BlockWriteGoesThroughTheSpu2InBurstsOf32)
{
    for (int f : FORMS) {
        start(f);
        // 70 halfwords split into the FIFO's 32-halfword limit: 32 + 32 + 6.
        std::vector<u16> data(70);
        for (int i = 0; i < 70; i++) data[i] = static_cast<u16>(0x100 + i);
        wr(0xDA6, 0x1000);
        wr(0xDAA, 0xC020);
        spu2_trace_clear();
        spu_hw_write_data_block(data.data(), 70);
        EXPECT_EQ(transfer_sizes(), (std::vector<int>{32, 32, 6})) << form_name(f);
        const u32 hw = base_of(f) + 0x4000;
        // Bursts are contiguous: each one starts 32 halfwords after the previous start.
        EXPECT_EQ(spu2_transfers()[1].address, hw + 32);
        EXPECT_EQ(spu2_transfers()[2].address, hw + 64);
        for (int i = 0; i < 70; i++) {
            ASSERT_EQ(spu2_model_ram(hw + i), data[i]) << i;
            ASSERT_EQ(ram16(0x8000 + 2 * i), data[i]) << i;
        }
        // The port address advances 2 bytes per halfword, 140 in all. The register reads back in
        // 8-byte units, truncated: 140 / 8 = 17.
        EXPECT_EQ(spu_hw_xfer_addr, 0x8000u + 140);
        EXPECT_EQ(rd(0xDA6), 0x1000 + 140 / 8);
        EXPECT_EQ(spu_dma_mode, 0);
        // At least one busy wait per burst, three bursts in all.
        EXPECT_GE(spu2_stats().busy_reads, 3u) << "each burst waited for the SPU2";
    }
}

TEST_F(SpuHw, BlockWriteAcrossTheEndOfSoundRamWrapsOnBothSides)
{
    core0_on();
    std::vector<u16> data(40);
    for (int i = 0; i < 40; i++) data[i] = static_cast<u16>(0x7000 + i);
    // 0x80000 - 0x7FFC8 = 0x38 bytes, which is 28 halfwords before the image ends. The remaining
    // 12 wrap to the start.
    spu_hw_xfer_addr = 0x7FFC8; /* 28 halfwords before the end */
    spu_hw_write_data_block(data.data(), 40);
    EXPECT_EQ(transfer_sizes(), (std::vector<int>{28, 12}));
    EXPECT_EQ(spu2_transfers()[1].address, SPU2_GUEST_RAM_BASE);
    EXPECT_EQ(spu2_model_ram(SPU2_GUEST_RAM_BASE + 11), 0x7000 + 39);
    EXPECT_EQ(ram16(0x7FFFE), 0x7000 + 27);
    EXPECT_EQ(ram16(0), 0x7000 + 28);
    // The 12 wrapped halfwords leave the port at byte 24, which reads back as 24 / 8 = 3.
    EXPECT_EQ(spu_hw_xfer_addr, 24u);
    EXPECT_EQ(rd(0xDA6), 3);
}

TEST_F(SpuHw, BlockReadComesFromTheImage)
{
    // Bytes 0x10..0x13 form the halfwords 0x1110 and 0x1312. After the wrap, byte 0 (0x99) pairs
    // with byte 1 (still 0) to give 0x0099.
    for (u32 i = 0; i < 4; i++) spu_ram_image[0x7FFFC + i] = static_cast<u8>(0x10 + i);
    spu_ram_image[0] = 0x99;
    spu_hw_xfer_addr = 0x7FFFC;
    spu_dma_mode = 0x30;
    u16 out[3];
    spu_hw_read_data_block(out, 3);
    EXPECT_EQ(out[0], 0x1110);
    EXPECT_EQ(out[1], 0x1312);
    EXPECT_EQ(out[2], 0x0099);
    EXPECT_EQ(spu_dma_mode, 0);
    // Reads take data only from the image. The only SPU2 writes are the re-point at the wrap, to
    // TSA (2, 0).
    EXPECT_EQ(traced(), (Writes{{SPU2_TSAH, 2}, {SPU2_TSAL, 0}})) << "the SPU2 is only re-pointed at the wrap";
}

/* ---- Set-up ------------------------------------------------------------------------------------------------- */

/* Fills a few SPU2 halfwords through a transfer of core 0, as earlier sound would have left them. */
void spu2_dirty(u32 halfword, u16 value)
{
    // Each call moves one halfword. ATTR 0x8010 also switches core 0 on if it was off, which the
    // model counts as a reset.
    spu2_write16(SPU2_BASE + SPU2_TSAH, static_cast<u16>(halfword >> 16));
    spu2_write16(SPU2_BASE + SPU2_TSAL, static_cast<u16>(halfword));
    spu2_write16(SPU2_BASE + SPU2_FIFO, value);
    spu2_write16(SPU2_BASE + SPU2_ATTR, 0x8010);
}

TEST_F(SpuHw, OpenSetsUpTheSpu2PerForm)
{
    struct Expect {
        u32 offset;
        u16 full, b, a;
    } regs[] = {
        {0x7C0, 0xC032, 0xC032, 0xC032},    /* SPDIF_OUT */
        {0x19A, 0xC090, 0xC090, 0xC010},    /* core 0 ATTR, left in manual write by the RAM clear */
        {0x59A, 0xC010, 0xC010, 0xC001},    /* core 1 ATTR; the earlier form does not clear through it */
        {0x198, 0x0FF0, 0x0FF0, 0x0FF0},    /* MMIX */
        {0x598, 0x0FFC, 0x0FFC, 0x0FFC},
        {0x188, 0xFFFF, 0xFFFF, 0xFFFF},    /* VMIXL0, VMIXER1 of both cores */
        {0x196, 0x00FF, 0x00FF, 0x00FF},
        {0x588, 0xFFFF, 0xFFFF, 0xFFFF},
        {0x596, 0x00FF, 0x00FF, 0x00FF},
        {0x33C, 0x0005, 0x0005, 0x000E},    /* EEA and the halfword after it */
        {0x33E, 0xFFFF, 0xFFFF, 0x0000},
        {0x73C, 0x000F, 0x000F, 0x000F},
        {0x2E0, 0x0005, 0x0005, 0x6CA0},    /* effect-area starts */
        {0x2E2, 0xFFF7, 0xFFF7, 0xFFF8},
        {0x6E0, 0x6CAF, 0x6CAF, 0x6CA0},
        {0x6E2, 0xFFF8, 0xFFF8, 0xFFF8},
        {0x1A4, 0xFFFF, 0xFFFF, 0xFFFF},    /* every voice keyed off on both cores */
        {0x5A6, 0x00FF, 0x00FF, 0x00FF},
        {0x760, 0x3FFF, 0x3FFF, 0x3FFF},    /* core 0 volumes */
        {0x768, 0x0000, 0x0000, 0x0000},
        {0x772, 0x0000, 0x0000, 0x0000},
        {0x788, 0x3FFF, 0x3FFF, 0x3FFF},    /* core 1: MVOL, EVOL, AVOL, BVOL, MVOLX */
        {0x78E, 0x3FFF, 0x3FFF, 0x3FFF},
        {0x790, 0x7FFF, 0x3FFF, 0x3FFF},
        {0x792, 0x7FFF, 0x3FFF, 0x3FFF},
        {0x794, 0x0000, 0x0000, 0x0000},
        {0x798, 0x3FFF, 0x3FFF, 0x3FFF},
        {0x2F0, 0x0000, 0x0000, 0x1234},    /* core 0 effect registers cleared but in the earlier form */
        {0x774, 0x0000, 0x0000, 0x0055},
        {0x786, 0x0000, 0x0000, 0x0066},
    };
    for (int f : FORMS) {
        start(f);
        spu2_trace_enable(false);
        // The DMA control register already holds 0x1. After open it reads 0xB0001, so open adds
        // bits to what is there.
        iop_hw_write32(IOP_DMA_CONTROL, 0x1);
        // Nonzero effect registers: the full and b forms clear them during open, while form a
        // leaves them as set here.
        spu2_write16(SPU2_BASE + 0x2F0, 0x1234);
        spu2_write16(SPU2_BASE + 0x774, 0x0055);
        spu2_write16(SPU2_BASE + 0x786, 0x0066);
        // Dirt inside the cleared range (base + 0x100 and halfword 0x7FFFF), and dirt just past it
        // (0x80000) that must survive.
        spu2_dirty(SPU2_GUEST_RAM_BASE + 0x100, 0xDEAD);
        spu2_dirty(0x7FFFF, 0xDEAD);
        spu2_dirty(0x80000, 0xBEEF);
        // Core 1's transfer address is preloaded with 3, so its own clear is visible as a move to
        // 8.
        spu2_write16(SPU2_BASE + 0x400 + SPU2_TSAH, 3);

        ASSERT_EQ(ops.open(0), 0);
        EXPECT_EQ(spu_hw_is_up, 1);
        for (const Expect &e : regs) {
            u16 want = f == SPU_HW_FULL ? e.full : f == SPU_HW_B ? e.b : e.a;
            EXPECT_EQ(spu2_model_reg(e.offset), want) << form_name(f) << " offset " << std::hex << e.offset;
        }
        EXPECT_EQ(spu2_model_ram(SPU2_GUEST_RAM_BASE + 0x100), 0) << "sound memory cleared";
        EXPECT_EQ(spu2_model_ram(0x7FFFF), 0);
        EXPECT_EQ(spu2_model_ram(0x80000), 0xBEEF) << "only the first megabyte";
        // TSAH 8 is halfword 0x80000, just past the last cleared halfword 0x7FFFF.
        EXPECT_EQ(spu2_read16(SPU2_BASE + SPU2_TSAH), 8);
        EXPECT_EQ(spu2_read16(SPU2_BASE + 0x400 + SPU2_TSAH), f == SPU_HW_A ? 3 : 8) << "core 1 clears too";
        // One reset when the first fill switched core 0 on, plus one for each core in open.
        EXPECT_EQ(spu2_stats().resets, 1u + 2u) << "both cores reset (after the fills switched core 0 on)";
        EXPECT_EQ(spu2_model_fifo_count(0), 0);

        const struct {
            u32 address, value;
        } bus[] = {{0x1F801404, 0xBF900000}, {0x1F80140C, 0xBF900800}, {0x1F8010F0, 0xB0001},
                   {0x1F801570, 0x8},        {0x1F801014, 0x200B31E1}, {0x1F801414, 0x200B31E1}};
        // The IOP bus state open leaves behind: the two SPU2 DMA base addresses, the DMA control
        // value with bits added, and the timing registers.
        for (const auto &b : bus) EXPECT_EQ(iop_hw_read32(b.address), b.value) << std::hex << b.address;
    }
}

TEST_F(SpuHw, OpenRunsOnceUntilClosed)
{
    ASSERT_EQ(ops.open(0), 0);
    ASSERT_GE(spu2_trace().size(), 12u);
    Writes first;
    for (size_t i = 0; i < 12; i++) first.push_back({spu2_trace()[i].offset, spu2_trace()[i].value});
    // The start of the set-up in order: SPDIF off and on, a write to 0x1B0, and core 0's ATTR
    // reset (0 then 0x8000). Then core 0's main volume is cleared and every voice keyed off,
    // followed by another write to 0x1B0 and the same ATTR reset for core 1.
    EXPECT_EQ(first, (Writes{{0x7C0, 0}, {0x7C0, 0x8000}, {0x1B0, 0}, {0x19A, 0}, {0x19A, 0x8000}, {0x760, 0},
                              {0x762, 0}, {0x1A4, 0xFFFF}, {0x1A6, 0xFF}, {0x1B0, 0}, {0x59A, 0}, {0x59A, 0x8000}}));
    spu2_trace_clear();
    // A second open while spu_hw_is_up is set returns 0 and writes nothing.
    ASSERT_EQ(ops.open(0), 0);
    EXPECT_TRUE(traced().empty()) << "already up";
    ASSERT_EQ(ops.close(), 0);
    EXPECT_EQ(spu_hw_is_up, 0);
    spu2_trace_enable(false);
    ASSERT_EQ(ops.open(0), 0);
    EXPECT_EQ(spu_hw_is_up, 1);
    // Two resets from the first open plus two from the open after close.
    EXPECT_EQ(spu2_stats().resets, 4u);
}

/* ---- The earlier form's data port ------------------------------------------------------------------------- */

TEST_F(SpuHw, EarlierFormDataPortTransfersEveryHalfword)
{
    start(SPU_HW_A);
    core0_on();
    wr(0xDA6, 0x0100); /* 0x800, SPU2 halfword 0x8400 */
    spu2_trace_clear();
    // In form a, every data-port halfword is its own one-halfword manual transfer. write_ram
    // ignores its address argument and writes at the port address like write_data.
    ops.write_data(0xAAAA);
    EXPECT_EQ(ops.write_ram(0x12345, 0xBBBB), 0) << "the address is not used";
    EXPECT_EQ(ram16(0x800), 0xAAAA);
    EXPECT_EQ(ram16(0x802), 0xBBBB);
    EXPECT_EQ(transfer_sizes(), (std::vector<int>{1, 1}));
    EXPECT_EQ(spu2_model_ram(0x8400), 0xAAAA);
    EXPECT_EQ(spu2_model_ram(0x8401), 0xBBBB);
    // After each transfer, ATTR's transfer bits are left at manual write (0x10).
    EXPECT_EQ(spu2_model_reg(SPU2_ATTR) & 0x30, 0x10);
    EXPECT_GE(spu2_stats().busy_reads, 2u) << "each transfer waited for";
    EXPECT_EQ(spu_hw_xfer_addr, 0x804u);

    spu_hw_xfer_addr = 0x7FFFE;
    spu2_trace_clear();
    ops.write_data(0xCCCC);
    EXPECT_EQ(ram16(0x7FFFE), 0xCCCC);
    EXPECT_EQ(spu_hw_xfer_addr, 0u);
    // At the wrap, the SPU2 is re-pointed to (0, 0x8000), form a's base halfword.
    EXPECT_EQ(spu2_read16(SPU2_BASE + SPU2_TSAH), 0);
    EXPECT_EQ(spu2_read16(SPU2_BASE + SPU2_TSAL), 0x8000);

    spu_hw_xfer_addr = 0x800;
    // read_ram also ignores its argument. It and read_data both read the image at the port address
    // and advance it, so they return the halfwords at 0x800 and 0x802 in turn.
    EXPECT_EQ(ops.read_ram(0), 0xAAAA);
    EXPECT_EQ(ops.read_data(), 0xBBBB);
}

/* ---- Binding and the state record ------------------------------------------------------------------------- */

TEST_F(SpuHw, BindingPerForm)
{
    for (int f : FORMS) {
        start(f);
        EXPECT_EQ(spu_hw_form, f);
        EXPECT_EQ(ops.write_register, spu_hw_write_register);
        EXPECT_EQ(ops.read_register, spu_hw_read_register);
        EXPECT_EQ(ops.write_data_block, spu_hw_write_data_block);
        EXPECT_EQ(ops.read_data_block, spu_hw_read_data_block);
        EXPECT_EQ(ops.open, spu_hw_open);
        EXPECT_EQ(ops.init(), 0);
        EXPECT_EQ(ops.reserved1(), 0);
        // Only form a binds the earlier form's data-port and RAM members; the full and b forms
        // leave them null.
        const bool all = f == SPU_HW_A;
        EXPECT_EQ(ops.reserved2 != nullptr, all) << form_name(f);
        EXPECT_EQ(ops.reserved3 != nullptr, all);
        EXPECT_EQ(ops.write_ram != nullptr, all);
        EXPECT_EQ(ops.read_ram != nullptr, all);
        EXPECT_EQ(ops.write_data == spu_hw_write_data, all);
        EXPECT_EQ(ops.read_data != nullptr, all);
    }
    SpuPluginOps b{};
    // spu_hw_bind_b binds as form B.
    spu_hw_bind_b(&b);
    EXPECT_EQ(spu_hw_form, SPU_HW_B);
}

TEST_F(SpuHw, StateLoadReplaysTheRegistersOntoTheSpu2KeyOnLast)
{
    core0_on();
    wr(0xDAA, 0xC000);
    wr(0xC04, 0x1000);
    wr(0xD88, 0x0001);
    wr(0xDA6, 0x0200);
    wr(0xDA8, 0x5555);                      /* through the port at 0x1000 */
    wr(0xDA6, 0x0300);
    u16 block[2] = {0x1234, 0x4321};
    spu_hw_write_data_block(block, 2);      /* DMA at 0x1800: the address is then 0x1804 */
    std::vector<u8> record(SPU_STATE_SIZE);
    // state_io with 1 saves to the record and with 0 loads from it, each returning 1. The load
    // happens after a fresh start, so the model holds only what the replay writes.
    ASSERT_EQ(ops.state_io(1, record.data()), 1);
    start(SPU_HW_FULL);
    ASSERT_EQ(ops.state_io(0, record.data()), 1);
    // The replayed pitch is translated again for the full form: 0x1000 becomes 0x0EB3.
    EXPECT_EQ(spu2_model_reg(0x004), 0x0EB3);
    const Writes t = traced();
    ASSERT_GE(t.size(), 2u);
    // Key on is replayed last, as the pair (1, 0), so the voice starts with every other register
    // already in place.
    EXPECT_EQ(t[t.size() - 2], (std::pair<u32, u16>{0x1A0, 0x0001}));
    EXPECT_EQ(t[t.size() - 1], (std::pair<u32, u16>{0x1A2, 0x0000}));
    /* The data port is not replayed: the image keeps the block, the FIFO holds nothing that a later manual
     * transfer would store, and both addresses stand where the block left them. */
    EXPECT_EQ(ram16(0x1000), 0x5555);
    EXPECT_EQ(ram16(0x1800), 0x1234);
    EXPECT_EQ(spu2_model_fifo_count(0), 0);
    EXPECT_EQ(spu_hw_xfer_addr, 0x1804u);
    // The byte address 0x1804 becomes halfword base + 0xC02, which is split into TSAH and TSAL.
    const u32 tsa = SPU2_GUEST_RAM_BASE + 0x1804 / 2;
    EXPECT_EQ(spu2_model_reg(SPU2_TSAH), tsa >> 16);
    EXPECT_EQ(spu2_model_reg(SPU2_TSAL), tsa & 0xFFFF);
}

} // namespace
