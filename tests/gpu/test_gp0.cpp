/* GP0 assembly: commands split over any number of calls, dropped words, polyline terminators, and uploads
 * followed by commands in one block. */
#include "tests/gpu/gpu_fixture.h"

namespace {

TEST_F(GpuTest, CommandSplitAcrossCallsRunsAtItsLastWord)
{
    gpu_test_display_320x240();
    const u32 fill[] = {0x020000F8, 0x00200010, 0x00020010};   /* red, at (16, 32), 16 x 2 */
    gpu_write_data(fill[0]);
    gpu_write_data(fill[1]);
    EXPECT_EQ(vram_px(16, 32), 0);
    gpu_write_data(fill[2]);
    EXPECT_EQ(vram_px(16, 32), 0x001F);
    EXPECT_EQ(vram_px(31, 33), 0x001F);
    EXPECT_EQ(vram_px(32, 33), 0);

    /* A triangle split 3 + 1 over two blocks reaches the emitter once, after the second. */
    kit_trace.clear();
    gp0_block({0x20102030, 0x00000000, 0x00000010});
    EXPECT_EQ(trace_prims().size(), 0u);
    gp0_block({0x00100000});
    EXPECT_EQ(trace_prims().size(), 1u);
}

TEST_F(GpuTest, WordsOutsideCommandsAreDropped)
{
    gp0({0x01000000, 0x1F000000, 0x00000000, 0xE7000000});
    EXPECT_EQ(gpu_cmd_asm.count, 0u);
    gp0({0xE1000210});                      /* a command right after is taken */
    EXPECT_EQ(gpu_read_status() & 0x7FF, 0x210u);
}

TEST_F(GpuTest, PolylineTerminators)
{
    struct Case {
        const char *name;
        std::vector<u32> words;
        u32 open_after;   /* words still collected after the stream (0: closed) */
    };
    const u32 T = 0x55555555;
    const Case cases[] = {
        {"flat: terminator-like third word does not end it", {0x48FFFFFF, 0x00010001, T}, 254},
        {"flat: terminator at the fourth word ends it", {0x48FFFFFF, 0x00010001, 0x00020002, T}, 0},
        {"gouraud: terminator at a vertex continues", {0x58FFFFFF, 1, 2, 3, 4, T}, 255},
        {"gouraud: terminator at a colour ends it", {0x58FFFFFF, 1, 2, 3, 4, 5, T}, 0},
        {"gouraud: terminator at the third word does not end it", {0x58FFFFFF, 1, T}, 255},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        gpu_cmd_asm = {};
        for (u32 w : c.words) gpu_write_data(w);
        EXPECT_EQ(gpu_cmd_asm.count, c.open_after);
    }
    gpu_cmd_asm = {};
}

TEST_F(GpuTest, EmptyCallAndReadyBits)
{
    gpu_write_data_block(nullptr, 0);
    EXPECT_EQ(gpu_read_latch, 0u);
    EXPECT_EQ(gpu_read_status() & (1u << 26 | 1u << 28), 1u << 26 | 1u << 28);
}

TEST_F(GpuTest, UploadAndCommandsInOneBlock)
{
    gpu_test_display_320x240();
    /* 3 x 1 at (100, 10): two words, the last high half not stored; then a fill of (0, 0) 16 x 1. */
    gp0_block({0xA0000000, 0x000A0064, 0x00010003, 0x22221111, 0x44443333, 0x02F80000, 0x00000000, 0x00010010});
    EXPECT_EQ(vram_px(100, 10), 0x1111);
    EXPECT_EQ(vram_px(101, 10), 0x2222);
    EXPECT_EQ(vram_px(102, 10), 0x3333);
    EXPECT_EQ(vram_px(103, 10), 0);
    EXPECT_EQ(gpu_load_active, 0);
    EXPECT_EQ(vram_px(0, 0), 0x7C00);
    EXPECT_EQ(vram_px(15, 0), 0x7C00);
}

} // namespace
