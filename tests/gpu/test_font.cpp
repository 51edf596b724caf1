/* The overlay font: TIM2 parsing, width measurement, and text drawn as glyph sprites. */
#include <cstring>

#include "tests/gpu/gpu_fixture.h"

namespace {

// 288 x 168 four-bit pixels take 288 * 168 / 2 = 24192 bytes, so the palette follows the pixels,
// which start 64 bytes into the image.
TEST_F(GpuTest, FontImageIsParsedAndMeasured)
{
    TexDesc t = gpu_font_texture;
    EXPECT_EQ(t.width, 288u);
    EXPECT_EQ(t.height, 168u);
    EXPECT_EQ(t.psm, (u32)GS_PSM_T4);
    EXPECT_EQ((const u8 *)t.mem, gpu_font_image + 64);
    EXPECT_EQ((const u8 *)t.clut, gpu_font_image + 64 + 24192);
    EXPECT_EQ(t.clut[0] >> 24, 0u);           /* entry 0 transparent */
    EXPECT_EQ(t.clut[15], 0x80FFFFFFu);
    // Two 640 x 512 16-bit buffers take 2 * 640 * 512 * 2 bytes, so the font must lie at or past
    // their end.
    EXPECT_GE(t.vram, 2 * 640 * 512 * 2u - 1) << "after both frame buffers";
    EXPECT_GT(gpu_gs_vram_base, t.vram_clut);
    EXPECT_EQ(gpu_font_glyph_widths[95], 8);
    for (int i = 0; i < 95; i++) {
        EXPECT_GT(gpu_font_glyph_widths[i], 0) << i;
        EXPECT_LE(gpu_font_glyph_widths[i], 18) << i;
    }
    EXPECT_LT(gpu_font_glyph_widths[70], gpu_font_glyph_widths[12]) << "'.' narrower than 'M'";

    /* measurement on a synthetic image: rightmost pixel + 1, nibble by nibble */
    static u8 img[144 * 168];
    memset(img, 0, sizeof img);
    img[144 * 3 + 2] = 0x01;                  /* glyph 0, line 3, pixel 4 */
    img[144 * (28 + 5) + 9 + 3] = 0x10;       /* glyph 17, pixel 7 */
    TexDesc s = t;
    s.mem = img;
    // A grid of 16 glyphs 18 pixels wide spans 288 pixels, and 6 rows 28 high span 168.
    gpu_font_measure(&s, 6, 16, 28, 18);
    EXPECT_EQ(gpu_font_glyph_widths[0], 5);
    EXPECT_EQ(gpu_font_glyph_widths[17], 8);
    EXPECT_EQ(gpu_font_glyph_widths[1], 0);
    EXPECT_EQ(gpu_font_glyph_widths[95], 8);
    // The widths are global, so the real font is measured again; later tests would otherwise see
    // the synthetic widths.
    gpu_font_measure(&gpu_font_texture, 6, 16, 28, 18);
}

struct Glyph { float x, w, ua; };

// Only textured sprites are kept (bit 4 of the GS PRIM value). u is read from the low 14 bits of
// UV, which carry 4 fraction bits, hence the division by 16.
std::vector<Glyph> glyphs(void)
{
    std::vector<Glyph> out;
    for (const KitCmd &c : kit_trace)
        if (c.kind == KIT_CMD_PRIM && (c.value & 7) == GS_PRIM_SPRITE && (c.value & 0x10)) {
            float x0 = kit_vertex_x(&c.v[0]), x1 = kit_vertex_x(&c.v[1]);
            out.push_back({x0, x1 - x0, (c.v[0].uv & 0x3FFF) / 16.0f});
        }
    return out;
}

TEST_F(GpuTest, TextIsDrawnGlyphByGlyph)
{
    gp0({0xE2000003});
    gpu_font_draw_text(128, 128, 0, "1#A", 1.0f, 220, 16, 1.2f);
    std::vector<Glyph> g = glyphs();
    ASSERT_EQ(g.size(), 3u);
    float w1 = gpu_font_glyph_widths[86];     /* '1': column 6 */
    EXPECT_NEAR(g[0].x, 219, 1.0 / 16);
    EXPECT_NEAR(g[0].w, w1 * 1.2f + 2, 1.0 / 8);
    EXPECT_NEAR(g[0].ua, 6 * 18 - 1, 1.0 / 16);
    // Each glyph advances the pen by (width - 0.5) * scale.
    float a = (w1 - 0.5f) * 1.2f;
    EXPECT_NEAR(g[1].x, 220 + a - 1, 1.0 / 16);
    EXPECT_NEAR(g[1].ua, 15 * 18 - 1, 1.0 / 16) << "'#' is drawn as the space";
    a += (8 - 0.5f) * 1.2f;
    EXPECT_NEAR(g[2].x, 220 + a, 1.0 / 16) << "column-0 glyph: not moved left";
    EXPECT_NEAR(g[2].ua, 0, 1.0 / 16);
    EXPECT_NEAR(g[2].w, gpu_font_glyph_widths[0] * 1.2f + 1, 1.0 / 8);

    /* glyphs set their own wrap, whatever texture window the guest left */
    std::vector<u64> clamp = trace_reg(GS_REG_CLAMP_1 + gpu_gs_global->prim_context);
    ASSERT_EQ(clamp.size(), 3u);
    for (u64 c : clamp) EXPECT_EQ(c & 0xF, 0x5u);

    kit_trace.clear();
    std::string line(200, 'M');
    gpu_font_draw_text(255, 255, 255, line.c_str(), 1.0f, 0, 0, 1.0f);
    g = glyphs();
    float step = gpu_font_glyph_widths[12] - 0.5f;
    // With 200 'M's the glyphs stop at x 660, one past 660 / step, so the line is cut well before
    // its end.
    EXPECT_EQ(g.size(), (size_t)(660 / step) + 1);
    EXPECT_LT(g.size(), 200u);
}

} // namespace
