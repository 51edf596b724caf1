/* The texture-page and palette cache: residency, stale re-reads, the palette slots and their lists, palette
 * conversion, and the GS reset when the texture area is full. */
#include "tests/gpu/gpu_fixture.h"

namespace {

int uploads_of(u32 kind_psm)
{
    int n = 0;
    for (const KitCmd &c : kit_trace)
        if (c.kind == KIT_CMD_UPLOAD && ((c.value >> 56) & 0x3F) == kind_psm) n++;
    return n;
}

TEST_F(GpuTest, PagesStayResidentUntilWrittenAndStartStale)
{
    gpu_vram[0] = 0x1234;
    gpu_tex_bind(0, 0, 2, 0, 0);                /* first bind reads the VRAM, not an unread image */
    EXPECT_EQ(trace_uploads(), 1);
    EXPECT_EQ(((u16 *)gpu_tex_pages[2][0].image)[0], 0x1234);
    u32 addr = gpu_tex_pages[2][0].gs_addr;
    EXPECT_GE(addr, gpu_gs_vram_base);
    EXPECT_EQ(gpu_tex_descs[2][0].vram, addr);

    kit_trace.clear();
    gpu_tex_bind(0, 0, 2, 0, 0);
    EXPECT_EQ(trace_uploads(), 0);

    gp0_block({0xA0000000, 0, 5 << 16 | 2, 0x00015678, 0, 0, 0, 0});
    kit_trace.clear();
    gpu_tex_bind(0, 0, 2, 0, 0);
    EXPECT_EQ(trace_uploads(), 1);
    EXPECT_EQ(gpu_tex_pages[2][0].gs_addr, addr);   /* re-sent to the same place */
    EXPECT_EQ(((u16 *)gpu_tex_pages[2][0].image)[0], 0x5678);
}

TEST_F(GpuTest, EightBitPageReachesIntoItsNeighbourColumn)
{
    gpu_tex_bind(0, 0, 1, 0, 300);
    gpu_tex_bind(1, 0, 1, 0, 300);
    ASSERT_EQ(gpu_tex_pages[1][0].dirty, 0);
    ASSERT_EQ(gpu_tex_pages[1][2].dirty, 0);
    gp0_block({0xA0000000, 64, 5 << 16 | 2, 0x11111111, 0, 0, 0, 0});   /* column 1 */
    EXPECT_EQ(gpu_tex_pages[1][0].dirty, 1);
    EXPECT_EQ(gpu_tex_pages[1][2].dirty, 1);
    gpu_tex_bind(0, 0, 1, 0, 300);
    EXPECT_EQ(gpu_tex_pages[1][0].dirty, 0);
    EXPECT_EQ(gpu_tex_pages[1][2].dirty, 2);    /* read with its left neighbour, still to be read itself */
    EXPECT_EQ(gpu_tex_pages[1][0].image[128], 0x11);
    kit_trace.clear();
    gpu_tex_bind(1, 0, 1, 0, 300);
    EXPECT_EQ(uploads_of(GS_PSM_T8), 1);
    EXPECT_EQ(gpu_tex_pages[1][2].dirty, 0);
    kit_trace.clear();
    gpu_tex_bind(0, 0, 1, 0, 300);              /* the neighbour no longer makes it stale */
    EXPECT_EQ(trace_uploads(), 0);
}

TEST_F(GpuTest, PaletteSlotsAreReusedLeastRecentlyUsedFirst)
{
    s32 first_slot = -1;
    for (int i = 0; i < 141; i++) {
        gpu_tex_bind(0, 0, 0, (i % 64) * 16, 300 + i / 64);
        if (i == 0) first_slot = gpu_tex_pages[0][0].clut_slot;
    }
    EXPECT_EQ(gpu_clut_used[0], 140);
    EXPECT_EQ(gpu_tex_pages[0][0].clut_slot, first_slot);   /* the 141st took the oldest */
    kit_trace.clear();
    gpu_tex_bind(0, 0, 0, 0, 300);                          /* the first palette again: converted and sent */
    EXPECT_EQ(uploads_of(GS_PSM_CT32), 1);
    EXPECT_NE(gpu_tex_pages[0][0].clut_slot, first_slot);

    /* Two pages with one palette share its slot and GS copy. */
    kit_trace.clear();
    gpu_tex_bind(3, 0, 0, 0, 300);
    gpu_tex_bind(4, 0, 0, 0, 300);
    gpu_tex_bind(3, 0, 0, 0, 300);
    EXPECT_EQ(uploads_of(GS_PSM_CT32), 0);
    EXPECT_EQ(gpu_tex_pages[0][6].clut_slot, gpu_tex_pages[0][8].clut_slot);
    EXPECT_EQ(gpu_tex_descs[0][6].vram_clut, gpu_tex_descs[0][8].vram_clut);
}

TEST_F(GpuTest, PaletteConversionAndOrder)
{
    struct Case { u16 in; u32 out; };
    const Case cases[] = {
        {0x0000, 0xFF000000u}, {0x8000, 0x80000000u}, {0x7FFF, 0x00F8F8F8u}, {0x001F, 0x000000F8u},
        {0x83E0, 0x8000F800u}, {0x7C00, 0x00F80000u},
    };
    for (const Case &c : cases) EXPECT_EQ(gpu_clut_convert(c.in), c.out) << std::hex << c.in;

    for (int i = 0; i < 256; i++) gpu_vram[400 * 1024 + i] = (u16)(i + 1);
    gpu_tex_bind(0, 0, 1, 0, 400);
    const u32 *pal = gpu_clut_slots[1][gpu_tex_pages[1][0].clut_slot].image;
    for (int i = 0; i < 256; i++) {
        int src = (i & 0x18) == 0x08 ? i + 8 : (i & 0x18) == 0x10 ? i - 8 : i;
        ASSERT_EQ(pal[i], gpu_clut_convert((u16)(src + 1))) << i;
    }
}

TEST_F(GpuTest, FullTextureAreaDropsEveryGsCopy)
{
    gpu_tex_bind(0, 0, 2, 0, 0);
    gpu_tex_bind(1, 0, 0, 0, 300);
    gpu_gs_global->vram_pointer = gpu_gs_vram_limit - 0x1000;
    kit_trace.clear();
    gpu_tex_bind(5, 1, 2, 0, 0);                 /* does not fit: every GS copy dropped first */
    EXPECT_EQ(gpu_tex_pages[2][11].gs_addr, gpu_gs_vram_base);
    EXPECT_EQ(gpu_tex_pages[2][0].uploaded, 0);
    EXPECT_EQ(gpu_tex_pages[0][2].uploaded, 0);
    EXPECT_EQ(gpu_tex24_ready, 0u);
    kit_trace.clear();
    gpu_tex_bind(0, 0, 2, 0, 0);                 /* sent again, not re-read */
    EXPECT_EQ(trace_uploads(), 1);
    EXPECT_EQ(gpu_tex_pages[2][0].dirty, 0);
    EXPECT_LE(gpu_gs_global->vram_pointer, gpu_gs_vram_limit + 1);
}

} // namespace
