/* MDEC registers and DMA: the status toggle, table loads, whole macroblocks decoded through channels 0 and 1,
 * completion interrupts, transfers kept inside guest RAM, and the save-state block. */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/hw.h"
#include "core/mem.h"
#include "cpu/cpu_regs.h"
#include "devices/mdec/mdec.h"
#include "tests/mdec/mdec_guest.h"

namespace {

// The word that ends a block in the run-length stream.
constexpr u16 E = MDEC_BLOCK_END;
// The two decode commands differ only in bit 27: with it set, output is 15-bit (128 words per
// macroblock), and without it, 24-bit (192 words per macroblock).
constexpr u32 DECODE15 = 0x38000000u, DECODE24 = 0x30000000u;
// Guest RAM offsets for the tables, the input stream and the output, spaced far enough apart that
// no test's data overlaps another's.
constexpr u32 TABLES_AT = 0x8000, STREAM_AT = 0x10000, OUT_AT = 0x40000;

class MdecDma : public testing::Test {
protected:
    void SetUp() override { guest_reset(); }

    void put_words(u32 at, const std::vector<u16> &w)
    {
        // Lays out the 16-bit words one after another, 2 bytes apart, from guest address at.
        for (size_t i = 0; i < w.size(); i++) guest_put16(at + 2 * (u32)i, w[i]);
    }
    /* Channel 0 with the tables: every table byte 2, so table[0] = 8 and a DC of 4n decodes to n. */
    void load_tables(void)
    {
        memset(guest_ram_at(TABLES_AT), 2, 128);
        mdec_write_command(MDEC_CMD_LOAD_TABLES);
        // Bit 31 gives a cached-segment address for the same RAM; block control 0x00010020 is one
        // block of 0x20 words, that is the 128 table bytes.
        mdec_dma_in(0x80000000u | TABLES_AT, 0x00010020, MDEC_DMA_IN_CHCR);
    }
    /* A macroblock of DC values only: Cr, Cb, then the four luma blocks, each dc x 4 so that they decode to dc. */
    std::vector<u16> dc_macroblock(int cr, int cb, int y1, int y2, int y3, int y4)
    {
        std::vector<u16> w;
        for (int v : {cr, cb, y1, y2, y3, y4}) {
            // 0x0400 puts a scale of 1 above the 10-bit DC field; for v = -50, 4v = -200 and &
            // 0x3FF gives 0x338. The DC is multiplied by table[0] = 8, giving 32v, and the IDCT's
            // >> 5 brings it back to v.
            w.push_back((u16)(0x0400 | ((4 * v) & 0x3FF)));
            w.push_back(E);
        }
        return w;
    }
    // The control word of DMA channel n, read to see whether a transfer cleared its busy bit.
    u32 chcr(int n) { return hw_dma_channel(n)->chcr; }
};

// Packs 8-bit components into the 15-bit pixel the decoder writes, with red in the low five bits
// and blue in the high.
u16 rgb15(int r, int g, int b) { return (u16)((r >> 3) | (g >> 3) << 5 | (b >> 3) << 10); }

/* ---- Registers ------------------------------------------------------------------------------------------- */

TEST_F(MdecDma, CommandAndControlRegisters)
{
    struct Case {
        u32 command, length;
    } cases[] = {
        {0x38000040, 0x40}, {0x3200ABCD, 0xABCD}, {0x3A001234, 0x1234},
        {0x60000000, 0x1234}, {0x31000007, 0x1234}, {0x40000001, 0x1234},
    };
    // Every command reads back as the data register; only the first three set the length from
    // their low 16 bits, and the last three leave the previous 0x1234 in place.
    for (const Case &c : cases) {
        mdec_write_command(c.command);
        EXPECT_EQ(mdec_read_data(), c.command);
        EXPECT_EQ(mdec_state.length, c.length) << std::hex << c.command;
    }
    // A control write with bit 31 clear changes nothing; with bit 31 set, data and status read 0
    // and the status toggle is cleared.
    mdec_state.status = MDEC_STATUS_BUSY;
    mdec_write_control(0x7FFFFFFF);
    EXPECT_EQ(mdec_read_data(), 0x40000001u);
    EXPECT_EQ(mdec_state.status, MDEC_STATUS_BUSY);
    mdec_write_control(0x80000000);
    EXPECT_EQ(mdec_read_data(), 0u);
    EXPECT_EQ(mdec_state.status, 0u);
    EXPECT_EQ(mdec_status_toggle, 0);
}

TEST_F(MdecDma, BusyShowsOnceAfterEachDmaStart)
{
    mdec_write_command(DECODE15);
    mdec_dma_in(STREAM_AT, 0x00010001, MDEC_DMA_IN_CHCR);
    // Busy is reported on the first status read after a DMA start and then clears, even though no
    // output was taken.
    EXPECT_EQ(mdec_read_status(), MDEC_STATUS_BUSY);
    EXPECT_EQ(mdec_read_status(), 0u);
    EXPECT_EQ(mdec_read_status(), 0u);

    /* Channel 1 does not clear busy itself; only the read after the first one does. */
    mdec_dma_in(STREAM_AT, 0x00010001, MDEC_DMA_IN_CHCR);
    // 0x00010080 is one block of 128 words, exactly one 15-bit macroblock.
    mdec_dma_out(OUT_AT, 0x00010080, MDEC_DMA_OUT_CHCR);
    EXPECT_EQ(mdec_read_status(), MDEC_STATUS_BUSY);
    EXPECT_EQ(mdec_read_status(), 0u);

    /* A table load leaves busy alone. */
    mdec_write_command(MDEC_CMD_LOAD_TABLES);
    mdec_dma_in(TABLES_AT, 0x00010020, MDEC_DMA_IN_CHCR);
    EXPECT_EQ(mdec_read_status(), 0u);
}

/* ---- DMA ------------------------------------------------------------------------------------------------- */

TEST_F(MdecDma, TableCommandsAndChannelControl)
{
    // With every table byte 1, entry 1 becomes 22725 >> 12 = 5 in both tables when a load takes
    // place.
    memset(guest_ram_at(TABLES_AT), 1, 128);
    struct Case {
        u32 command, chcr;
        s32 luma1;
        bool completes;
    } cases[] = {
        {MDEC_CMD_LOAD_TABLES, MDEC_DMA_IN_CHCR, 5, true},
        {0x40000000, MDEC_DMA_IN_CHCR, 0, true},           /* no bit 0: nothing loaded */
        {0x60000000, MDEC_DMA_IN_CHCR, 0, true},
        {MDEC_CMD_LOAD_TABLES, 0x01000200, 0, false},       /* another control word: ignored entirely */
        {MDEC_CMD_LOAD_TABLES, 0x01000000, 0, false},
    };
    // Only the table command with bit 0 set loads anything; with a control word other than
    // MDEC_DMA_IN_CHCR the transfer is ignored completely, so busy stays set, no flag is raised
    // and no interrupt is raised.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.command << " " << c.chcr);
        guest_reset();
        memset(guest_ram_at(TABLES_AT), 1, 128);
        *hw_io_word(IO_DMA_IRQ) = 0x00010000;
        hw_dma_channel(0)->chcr = c.chcr;
        mdec_write_command(c.command);
        mdec_dma_in(TABLES_AT, 0x00010020, c.chcr);
        EXPECT_EQ(mdec_quant_luma[1], c.luma1);
        EXPECT_EQ(mdec_quant_chroma[1], c.luma1);
        EXPECT_EQ((chcr(0) & DMA_CHCR_BUSY) == 0, c.completes);
        // DICR 0x00010000 enables channel 0, so completion sets its flag in bit 24, giving
        // 0x01010000.
        EXPECT_EQ(*hw_io_word(IO_DMA_IRQ), c.completes ? 0x01010000u : 0x00010000u);
        EXPECT_EQ(*hw_io_word(IO_IRQ_STATUS), c.completes ? IRQ_DMA : 0u);
    }
}

// Completion sets flag bit 24 + n only when enable bit 16 + n is set, and IRQ_DMA is raised only
// then; a block size of 0 still completes, and busy is cleared whether or not the channel is
// enabled.
TEST_F(MdecDma, CompletionFlagsOnlyEnabledChannels)
{
    struct Case {
        int channel;
        u32 dicr, dicr_after, irq;
    } cases[] = {
        {0, 0x00010000, 0x01010000, IRQ_DMA}, {0, 0x00020000, 0x00020000, 0},
        {1, 0x00020000, 0x02020000, IRQ_DMA}, {1, 0x00010000, 0x00010000, 0},
    };
    for (const Case &c : cases) {
        guest_reset();
        *hw_io_word(IO_DMA_IRQ) = c.dicr;
        hw_dma_channel(c.channel)->chcr = c.channel ? MDEC_DMA_OUT_CHCR : MDEC_DMA_IN_CHCR;
        if (c.channel) mdec_dma_out(OUT_AT, 0, MDEC_DMA_OUT_CHCR);
        else mdec_dma_in(STREAM_AT, 0, MDEC_DMA_IN_CHCR);
        EXPECT_EQ(chcr(c.channel), c.channel ? 0x00000200u : 0x00000201u);
        EXPECT_EQ(*hw_io_word(IO_DMA_IRQ), c.dicr_after);
        EXPECT_EQ(*hw_io_word(IO_IRQ_STATUS), c.irq);
    }
}

// Worked example for quarter 0 with Y 10, Cr 50, Cb -50: R = 128 + 10 + 70 = 208, G = 128 + 10 -
// 36 + 17 = 119, B = 128 + 10 - 89 = 49.
TEST_F(MdecDma, WholeMacroblocksThroughBothChannels)
{
    load_tables();
    ASSERT_EQ(mdec_quant_luma[0], 8);
    /* Quarters Y 10, -10, 100, -100 with Cr 50 and Cb -50: R = Y + 70, G = Y - 36 + 17, B = Y - 89. */
    std::vector<u16> stream = dc_macroblock(50, -50, 10, -10, 100, -100);
    std::vector<u16> second = dc_macroblock(0, 0, 1, 1, 1, 1);
    stream.insert(stream.end(), second.begin(), second.end());
    put_words(STREAM_AT, stream);
    memset(guest_ram_at(OUT_AT), 0xAA, 2048);

    mdec_write_command(DECODE15);
    mdec_dma_in(STREAM_AT, 0x00010010, MDEC_DMA_IN_CHCR);
    mdec_dma_out(0xA0000000u | OUT_AT, 0x00010080, MDEC_DMA_OUT_CHCR);
    // The cycle count grows by a quarter of the words output: 128 words add 32 here, and the
    // 192-word transfer below adds 48.
    EXPECT_EQ(cpu_regs->cycle_count, 32u);
    const u16 quarter[4] = {rgb15(208, 119, 49), rgb15(188, 99, 29), rgb15(255, 209, 139), rgb15(98, 9, 0)};
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            const u8 *p = guest_ram_at(OUT_AT + 2 * (16 * y + x));
            ASSERT_EQ(p[0] | p[1] << 8, quarter[(y / 8) * 2 + x / 8]) << x << "," << y;
        }
    EXPECT_EQ(*guest_ram_at(OUT_AT + 512), 0xAA);
    // One macroblock was consumed: 6 blocks of 2 words each, 24 bytes, so the input pointer is
    // left at the second macroblock.
    EXPECT_EQ(mdec_state.input, (u32)(uintptr_t)guest_ram_at(STREAM_AT + 24));

    /* The next channel-1 transfer goes on from there, here in 24 bits: Y 1 everywhere, no chroma. */
    mdec_write_command(DECODE24);
    mdec_dma_out(OUT_AT + 1024, 0x000100C0, MDEC_DMA_OUT_CHCR);
    EXPECT_EQ(cpu_regs->cycle_count, 32u + 48u);
    // With Y 1 and chroma 0, each component is 128 + 1 = 129, and output stops after 768 bytes.
    for (int i = 0; i < 768; i++) ASSERT_EQ(*guest_ram_at(OUT_AT + 1024 + i), 129) << i;
    EXPECT_EQ(*guest_ram_at(OUT_AT + 1024 + 768), 0xAA);
}

// 191 words are one short of a 24-bit macroblock, so nothing is written and the input stays put,
// yet the channel still finishes with chcr cleared.
TEST_F(MdecDma, PartialMacroblockWordsAreNotDecoded)
{
    load_tables();
    put_words(STREAM_AT, dc_macroblock(0, 0, 1, 1, 1, 1));
    memset(guest_ram_at(OUT_AT), 0xAA, 1024);
    mdec_write_command(DECODE24);
    mdec_dma_in(STREAM_AT, 0, MDEC_DMA_IN_CHCR);
    mdec_dma_out(OUT_AT, 0x000100BF, MDEC_DMA_OUT_CHCR); /* 191 words: no whole 24-bit macroblock */
    EXPECT_EQ(*guest_ram_at(OUT_AT), 0xAA);
    EXPECT_EQ(mdec_state.input, (u32)(uintptr_t)guest_ram_at(STREAM_AT));
    EXPECT_EQ(chcr(1), 0u);
}

/* ---- Transfers stay inside guest RAM -------------------------------------------------------------------- */

TEST_F(MdecDma, TransfersNeverLeaveGuestRam)
{
    // Each case gives the number of bytes expected from out_base; 0x00020080 asks for two 15-bit
    // macroblocks (1024 bytes), so ending 768 bytes before the end of RAM leaves room for only one
    // (512).
    const u32 RAM_END = MEM_RAM_SIZE;
    struct Case {
        const char *what;
        u32 in_base, out_base, block;
        u32 written;    /* bytes of output expected from out_base */
    } cases[] = {
        {"fits", STREAM_AT, RAM_END - 1024, 0x00020080, 1024},
        {"second macroblock would cross the end", STREAM_AT, RAM_END - 768, 0x00020080, 512},
        {"no room for one", STREAM_AT, RAM_END - 256, 0x00010080, 0},
        {"huge block control", STREAM_AT, RAM_END - 4096, 0xFFFFFFFF, 4096},
        {"output unmapped", STREAM_AT, 0x1F000000, 0x00010080, 0},
        {"output in the BIOS", STREAM_AT, 0xBFC00000, 0x00010080, 0},
        {"input unmapped", 0x1F000000, OUT_AT, 0x00010080, 0},
        {"input in the BIOS", 0xBFC00000, OUT_AT, 0x00010080, 0},
        {"input runs into the end", RAM_END - 8, OUT_AT, 0x00010080, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        guest_reset();
        load_tables();
        /* A stream of zero words: every block reads 65 of them, so it never runs short here. */
        u32 out_at = (c.out_base & 0x1FFFFF);
        // Only output that lands in RAM is checked byte by byte; an unmapped address or one in the
        // BIOS must write nothing and must still clear chcr.
        bool out_in_ram = c.out_base < RAM_END;
        if (out_in_ram) memset(guest_ram_at(out_at), 0xAA, RAM_END - out_at);
        mdec_write_command(DECODE15);
        mdec_dma_in(c.in_base, 0, MDEC_DMA_IN_CHCR);
        if (c.in_base >= RAM_END) {
            // An input base outside RAM leaves no input pointer at all.
            EXPECT_EQ(mdec_state.input, 0u);
        }
        mdec_dma_out(c.out_base, c.block, MDEC_DMA_OUT_CHCR);
        EXPECT_EQ(chcr(1), 0u);
        if (!out_in_ram) continue;
        for (u32 i = 0; i < RAM_END - out_at; i++)
            ASSERT_EQ(*guest_ram_at(out_at + i) != 0xAA, i < c.written) << "byte " << i;
        u32 input = mdec_state.input;
        // Whatever the case, any input pointer left behind must lie within the host copy of guest
        // RAM.
        if (input) {
            EXPECT_GE(input, (u32)(uintptr_t)guest_ram_at(0));
            EXPECT_LE(input, (u32)(uintptr_t)guest_ram_at(0) + RAM_END);
        }
    }
}

TEST_F(MdecDma, TableLoadAtTheEndOfRamOrOutsideLoadsNothing)
{
    // A table load needs 128 bytes; 64 bytes before the end of RAM, in the BIOS or unmapped,
    // nothing is loaded, although the last 64 bytes of RAM are set to 1 and would otherwise give
    // luma[0] = 4.
    for (u32 base : {(u32)MEM_RAM_SIZE - 64, 0xBFC00000u, 0x1F000000u}) {
        guest_reset();
        memset(guest_ram_at(MEM_RAM_SIZE - 64), 1, 64);
        mdec_write_command(MDEC_CMD_LOAD_TABLES);
        mdec_dma_in(base, 0, MDEC_DMA_IN_CHCR);
        EXPECT_EQ(mdec_quant_luma[0], 0) << std::hex << base;
    }
}

/* ---- Save state ------------------------------------------------------------------------------------------ */

TEST_F(MdecDma, StateBlockRoundTrip)
{
    load_tables();
    mdec_write_command(0x38001234);
    mdec_dma_in(STREAM_AT, 0, MDEC_DMA_IN_CHCR);
    MdecState before = mdec_state;
    s32 luma[64], chroma[64];
    memcpy(luma, mdec_quant_luma, sizeof(luma));
    memcpy(chroma, mdec_quant_chroma, sizeof(chroma));

    std::string path = testing::TempDir() + "mdec_state.gz";
    gzFile f = gzopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(mdec_state_io(f, 1), 0);
    gzclose(f);

    guest_reset();
    // Non-zero junk, so the restore has to overwrite the state rather than find it already
    // matching.
    mdec_state = MdecState{1, 2, 3, 4};
    f = gzopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(mdec_state_io(f, 0), 0);
    // The read must consume exactly one state block from the gzip stream.
    EXPECT_EQ(gzseek(f, 0, SEEK_CUR), (z_off_t)MDEC_STATE_BLOCK_SIZE);
    gzclose(f);
    remove(path.c_str());

    EXPECT_EQ(0, memcmp(&mdec_state, &before, sizeof(before)));
    EXPECT_EQ(0, memcmp(luma, mdec_quant_luma, sizeof(luma)));
    EXPECT_EQ(0, memcmp(chroma, mdec_quant_chroma, sizeof(chroma)));

    u8 block[MDEC_STATE_BLOCK_SIZE];
    mdec_state_save(block);
    EXPECT_EQ(block[4], 0x00);
    EXPECT_EQ(block[7], 0x20); /* status, little-endian: busy */
    EXPECT_EQ(block[16], 8);   /* luma[0] */
    // Status sits at bytes 4 to 7 and the input pointer at 8 to 11; the luma table starts at 16,
    // and with the chroma table it fills 512 bytes, so everything after byte 528 is zero padding.
    for (u32 i = 16 + 512; i < MDEC_STATE_BLOCK_SIZE; i++) ASSERT_EQ(block[i], 0) << i;
}

TEST_F(MdecDma, RestoredInputOutsideGuestRamDecodesNothing)
{
    load_tables();
    u8 block[MDEC_STATE_BLOCK_SIZE];
    mdec_write_command(DECODE15);
    mdec_state_save(block);
    // Overwrites the little-endian input pointer in the saved block with 0x10, an address outside
    // guest RAM.
    block[8] = 0x10, block[9] = 0, block[10] = 0, block[11] = 0; /* input 0x10: not guest RAM */
    mdec_state_load(block);
    memset(guest_ram_at(OUT_AT), 0xAA, 512);
    mdec_dma_out(OUT_AT, 0x00010080, MDEC_DMA_OUT_CHCR);
    // A restored input pointer outside guest RAM decodes nothing, so the output keeps its 0xAA
    // fill from the first byte to the last.
    EXPECT_EQ(*guest_ram_at(OUT_AT), 0xAA);
    EXPECT_EQ(*guest_ram_at(OUT_AT + 511), 0xAA);
}

} // namespace
