/* The VRAM copy: uploads, read-back, copies and fills with odd sizes and wrap, the stale marking of cached
 * pages and palettes, and the DMA list walk. */
#include <vector>

#include "tests/gpu/gpu_fixture.h"

namespace {

/* Pixel k of a transfer of width w at (x, y) lies k % w columns and k / w rows on, running on linearly
 * through the copy (a row crossing column 1023 continues on the next line) and wrapping at its end. */
u32 xfer_index(int x, int y, int w, int k) { return (u32)((y * 1024 + x + (k / w) * 1024 + k % w) % (1024 * 512)); }

TEST_F(GpuTest, UploadsAndReadBackWithOddSizesAndWrap)
{
    struct Case { int x, y, w, h; bool word_by_word; };
    const Case cases[] = {
        {0, 0, 3, 2, false}, {5, 7, 3, 3, true}, {1022, 5, 5, 3, false}, {10, 510, 4, 4, true},
        {1023, 511, 3, 3, false}, {64, 0, 256, 5, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
        memset(gpu_vram, 0, GPU_VRAM_BYTES);
        int n = c.w * c.h;
        std::vector<u32> data;
        for (int k = 0; k < n; k += 2) data.push_back((u32)(k + 1) | (u32)(k + 2) << 16);
        std::vector<u32> words = {0xA0000000, (u32)c.y << 16 | (u32)c.x, (u32)c.h << 16 | (u32)c.w};
        if (c.word_by_word) {
            gp0_block(words);
            for (u32 w : data) gpu_write_data(w);
        } else {
            words.insert(words.end(), data.begin(), data.end());
            gp0_block(words);
        }
        EXPECT_EQ(gpu_load_active, 0);
        for (int k = 0; k < n; k++) ASSERT_EQ(gpu_vram[xfer_index(c.x, c.y, c.w, k)], k + 1) << "pixel " << k;
        EXPECT_EQ(gpu_vram[xfer_index(c.x, c.y, c.w, n)], 0) << "one past the end";

        /* And back: each word is two pixels; an odd count takes the following pixel in its high half. */
        gp0_block({0xC0000000, (u32)c.y << 16 | (u32)c.x, (u32)c.h << 16 | (u32)c.w});
        EXPECT_TRUE(gpu_read_status() & 1u << 27);
        std::vector<u32> back((n + 1) / 2 + 2, 0xDEADBEEF);
        gpu_read_data_block(back.data(), (int)back.size());
        for (int k = 0; k < n; k++) {
            u32 half = (back[k / 2] >> (16 * (k & 1))) & 0xFFFF;
            ASSERT_EQ(half, (u32)k + 1) << "read pixel " << k;
        }
        EXPECT_EQ(back[(n + 1) / 2], 0xDEADBEEFu) << "the transfer ended";
        EXPECT_FALSE(gpu_read_status() & 1u << 27);
        EXPECT_EQ(gpu_store_active, 0);
    }
}

TEST_F(GpuTest, ReadBackOfThreePixelsTakesTheNextRowsPixel)
{
    gpu_vram[10 * 1024 + 20] = 1;
    gpu_vram[10 * 1024 + 21] = 2;
    gpu_vram[10 * 1024 + 22] = 3;
    gpu_vram[11 * 1024 + 20] = 9;
    gp0({0xC0000000, 10 << 16 | 20, 1 << 16 | 3});
    EXPECT_EQ(gpu_read_data(), 0x00020001u);
    EXPECT_EQ(gpu_read_data(), 0x00090003u);
    EXPECT_EQ(gpu_read_data(), 0x00090003u);   /* ended: the latch again */
}

TEST_F(GpuTest, VramCopies)
{
    /* size is the command's size word; w and h the size the copy takes from it. */
    struct Case { const char *name; int sx, sy, dx, dy; u32 size; int w, h; };
    const Case cases[] = {
        {"plain", 0, 0, 100, 100, 3 << 16 | 5, 5, 3},
        {"overlap to the right", 0, 0, 1, 0, 2 << 16 | 4, 4, 2},
        {"overlap downward", 0, 0, 0, 1, 4 << 16 | 3, 3, 4},
        {"source wraps columns", 1020, 0, 0, 100, 2 << 16 | 8, 8, 2},
        {"destination wraps rows", 0, 0, 200, 510, 5 << 16 | 4, 4, 5},
        {"width 1025 and height 513 fold to 1", 7, 9, 300, 200, 513u << 16 | 1025, 1, 1},
        {"a zero width copies nothing", 0, 0, 5, 3, 7u << 16, 0, 0},
        {"a zero height copies nothing", 0, 0, 5, 3, 7u, 0, 0},
        {"the largest fields fold to 1023 x 511", 10, 20, 30, 40, 0x7FFF7FFF, 1023, 511},
        {"a negative height copies nothing", 0, 0, 64, 0, 0xFFFE0004, 0, 0},
        {"a width of 2048 folds to 1024", 0, 0, 64, 0, 0x00020800, 1024, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<u16> ref(1024 * 512);
        for (u32 i = 0; i < ref.size(); i++) ref[i] = gpu_vram[i] = (u16)(i * 7 + 1);
        /* per pixel, rows from the top, each from the left */
        for (int j = 0; j < c.h; j++)
            for (int i = 0; i < c.w; i++)
                ref[((c.dy + j) & 511) * 1024 + ((c.dx + i) & 1023)] = ref[((c.sy + j) & 511) * 1024 + ((c.sx + i) & 1023)];
        gp0({0x80000000, (u32)(c.sy << 16 | c.sx), (u32)(c.dy << 16 | c.dx), c.size});
        for (u32 i = 0; i < ref.size(); i++) ASSERT_EQ(gpu_vram[i], ref[i]) << "pixel " << i;
    }
}

TEST_F(GpuTest, Fills)
{
    struct Case { const char *name; u32 pos, size; int x0, y0, x1, y1; };
    const Case cases[] = {
        {"width 1 fills 16", 0x00100010, 0x00010001, 16, 16, 32, 17},
        {"height 0 fills nothing", 0x00100010, 0x00000010, 0, 0, 0, 0},
        {"negative position clipped", 0xFFFEFFF0, 0x00040020, 0, 0, 16, 2},
        {"past the right edge clipped", 0x00000400, 0x00010010, 0, 0, 0, 0},
        {"right edge", 0x000103F8, 0x00020008, 1016, 1, 1024, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        memset(gpu_vram, 0, GPU_VRAM_BYTES);
        gp0({0x02F8F8F8, c.pos, c.size});
        int count = 0;
        for (int y = 0; y < 512; y++)
            for (int x = 0; x < 1024; x++) {
                bool in = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
                if (in) {
                    ASSERT_EQ(vram_px(x, y), 0x7FFF) << x << "," << y;
                }
                count += vram_px(x, y) != 0;
            }
        EXPECT_EQ(count, (c.x1 - c.x0) * (c.y1 - c.y0));
    }
}

TEST_F(GpuTest, DisplayStripUploadGetsTheMaskBitOnlyInItsFirstCall)
{
    gpu_test_display_320x240();
    std::vector<u32> block = {0xA0000000, 320, 240 << 16 | 16};
    for (int i = 0; i < 16 * 240 / 2; i++) block.push_back(0x00010001);
    gp0_block(block);
    EXPECT_EQ(vram_px(320, 0), 0x8001);
    EXPECT_EQ(vram_px(335, 239), 0x8001);

    gp0({0xA0000000, 400, 240 << 16 | 16});
    for (int i = 0; i < 16 * 240 / 2; i++) gpu_write_data(0x00010001);
    EXPECT_EQ(vram_px(400, 0), 0x8001);
    EXPECT_EQ(vram_px(401, 0), 0x8001);
    EXPECT_EQ(vram_px(402, 0), 0x0001);
}

TEST_F(GpuTest, EndedTransferRecordTakesNoWord)
{
    gp0({0xA0000000, 0, 1 << 16 | 2, 0x00020001});
    EXPECT_EQ(gpu_load_active, 0);
    gp1(0x04000002);                        /* direction 2 again: the record is empty */
    EXPECT_EQ(gpu_load_active, 1);
    gp0({0xE1000005});                      /* ends the transfer and is a command */
    EXPECT_EQ(gpu_load_active, 0);
    EXPECT_EQ(gpu_read_status() & 0x7FF, 5u);
    gp1(0x04000003);
    u32 w = 0x12345678;
    gpu_read_data_block(&w, 1);             /* an empty read record ends at once */
    EXPECT_EQ(gpu_store_active, 0);
    EXPECT_EQ(w, 0x12345678u);
}

TEST_F(GpuTest, WritesMarkPagesAndPalettesStale)
{
    struct Case {
        const char *name;
        std::vector<u32> cmd;        /* an upload header (data follows as zeros) or a copy */
        int page_mode, page_index;   /* the page to look at */
        u8 page_dirty;
        bool clut_dirty;             /* 4-bit palette slot at (0, 300) */
    };
    const Case cases[] = {
        {"256 x 4 upload marks no page", {0xA0000000, 0, 4 << 16 | 256}, 0, 0, 0, false},
        {"256 x 5 upload marks the page", {0xA0000000, 0, 5 << 16 | 256}, 0, 0, 1, false},
        {"16 x 1 palette upload marks the palette only", {0xA0000000, 300 << 16, 1 << 16 | 16}, 0, 1, 0, true},
        {"8 x 1 palette upload marks nothing", {0xA0000000, 300 << 16, 1 << 16 | 8}, 0, 1, 0, false},
        {"write in column 1 marks the 8-bit page of column 0", {0xA0000000, 64, 8 << 16 | 8}, 1, 0, 1, false},
        {"write in column 3 marks the 15-bit page of column 0", {0xA0000000, 192, 8 << 16 | 8}, 2, 0, 1, false},
        {"write in column 1 leaves the 4-bit page of column 0", {0xA0000000, 64, 8 << 16 | 8}, 0, 0, 0, false},
        {"2 x 3 copy marks nothing", {0x80000000, 0, 0, 3 << 16 | 2}, 0, 0, 0, false},
        {"3 x 3 copy marks the page", {0x80000000, 0x100, 0, 3 << 16 | 3}, 0, 0, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int m = 0; m < 3; m++) {
            gpu_tex_bind(0, 0, m, 0, 300);
            gpu_tex_bind(0, 1, m, 0, 300);
        }
        ASSERT_EQ(gpu_tex_pages[c.page_mode][c.page_index].dirty, 0);
        std::vector<u32> block = c.cmd;
        if (c.cmd[0] == 0xA0000000) {
            u32 n = (c.cmd[2] & 0xFFFF) * (c.cmd[2] >> 16);
            block.resize(block.size() + (n + 1) / 2, 0);
        }
        gp0_block(block);
        EXPECT_EQ(gpu_tex_pages[c.page_mode][c.page_index].dirty, c.page_dirty);
        s32 slot = gpu_tex_pages[0][1].clut_slot;
        ASSERT_GE(slot, 0);
        EXPECT_EQ(gpu_clut_slots[0][slot].dirty != 0, c.clut_dirty);
    }
}

TEST_F(GpuTest, StaleMarkingStaysInsideThePageGrid)
{
    /* Rectangles reaching far past the copy's edges: every index must stay inside the arrays (the sanitizer
     * build checks), and pages are marked by wrapping. */
    gpu_dirty_rect(1000, 500, 30000, 30000, 1, 1);
    gpu_dirty_rect(0, 0, 32767, 2, 1, 1);
    gpu_dirty_rect(-5000, -700, 100, 100, 1, 1);
    gp0_block({0xA0000000, 0x01FF03FF, 0x7FFF7FFF, 1, 2, 3});
    for (int m = 0; m < 3; m++)
        for (int i = 0; i < GPU_PAGES; i++) EXPECT_LE(gpu_tex_pages[m][i].dirty, 2);
}

TEST_F(GpuTest, DmaListWalk)
{
    std::vector<u32> ram(0x200000 / 4, 0);
    auto at = [&](u32 a) -> u32 & { return ram[a / 4]; };
    /* 0x100: a fill packet pointing to 0x200; 0x200: a packet running past the end of RAM... no: pointing to
     * 0x1FFFF8, whose three words wrap to the start of RAM; it ends the list. */
    at(0x100) = 3u << 24 | 0x200;
    at(0x104) = 0x020000F8;
    at(0x108) = 0x00000000;
    at(0x10C) = 0x00010010;
    at(0x200) = 0u << 24 | 0x1FFFF8;
    at(0x1FFFF8) = 3u << 24 | 0xFFFFFF;
    at(0x1FFFFC) = 0x0200F800;
    at(0x000000) = 0x00050000;
    at(0x000004) = 0x00010010;
    EXPECT_EQ(gpu_write_data_list(ram.data(), 0x100), 0);
    EXPECT_EQ(vram_px(0, 0), 0x001F);
    EXPECT_EQ(vram_px(0, 5), 0x03E0);
    EXPECT_TRUE(gpu_read_status() & 1u << 26);

    /* A packet pointing to itself is processed once. */
    memset(gpu_vram, 0, GPU_VRAM_BYTES);
    at(0x300) = 3u << 24 | 0x300;
    at(0x304) = 0x020000F8;
    at(0x308) = 0x00000000;
    at(0x30C) = 0x00010010;
    gpu_write_data_list(ram.data(), 0x300);
    EXPECT_EQ(vram_px(0, 0), 0x001F);

    /* A ring of four packets that the address guard misses (up, down, up, back to the first) is walked once
     * round: the image load that takes their words gets four words, eight pixels, and no more. */
    memset(gpu_vram, 0, GPU_VRAM_BYTES);
    gp0_block({0xA0000000, 0x00000000, 0x00100010});
    const u32 ring[4][2] = {{0x400, 0x600}, {0x600, 0x500}, {0x500, 0x700}, {0x700, 0x400}};
    for (u32 i = 0; i < 4; i++) {
        at(ring[i][0]) = 1u << 24 | ring[i][1];
        at(ring[i][0] + 4) = 0x00010001u * (i + 1);
    }
    gpu_write_data_list(ram.data(), 0x400);
    EXPECT_EQ(vram_px(7, 0), 4);
    EXPECT_EQ(vram_px(8, 0), 0);
}

} // namespace
