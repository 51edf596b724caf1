/* The overlay font: a built-in TIM2 image of 96 glyphs, measured for proportional widths, placed in GS memory at
 * GS start and drawn glyph by glyph as alpha-blended sprites in GS pixels. */
#include <cstring>

#include "plugins/gpu/gpu.h"

/* The 96 characters in glyph order (code page 1250), then two bytes the lookup never reaches. */
const char gpu_font_glyph_order[99] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    "\xA5\xC6\xCA\xA3\xD1\xD3\x8C\xAF\x8F"
    "abcdefghijklmnopqrstuvwxyz"
    "\xB9\xE6\xEA\xB3\xF1\xF3\x9C\xBF\x9F"
    ".,!?()/\\\"'[]-:%"
    "0123456789 "
    "\x01\x01";

u8 gpu_font_glyph_widths[96];
TexDesc gpu_font_texture;

static u16 rd16(const u8 *p) { return static_cast<u16>(p[0] | p[1] << 8); }

/* Describes the TIM2 picture at file + 16 in tex: size, format, image and palette. */
void gpu_font_parse_tim2(const u8 *file, TexDesc *tex, u32 filter)
{
    const u8 *pic = file + 16;
    u32 width = rd16(file + 36), height = rd16(file + 38);
    u32 header = rd16(file + 28);
    bool t8 = file[35] == 5;
    if (!t8) width = (width + 1) & ~1u;
    tex->width = width;
    tex->height = height;
    tex->psm = t8 ? GS_PSM_T8 : GS_PSM_T4;
    tex->clut_psm = GS_PSM_CT32;
    tex->filter = filter;
    tex->mem = const_cast<u8 *>(pic + header);
    u32 image_bytes = t8 ? width * height : width * height / 2;
    tex->clut = reinterpret_cast<u32 *>(const_cast<u8 *>(file + ((header + image_bytes + 31) & ~15u)));
}

/* Width of each glyph: the x of its rightmost non-transparent pixel plus 1; the space is 8. */
void gpu_font_measure(const TexDesc *tex, int rows, int cols, int cell_h, int cell_w)
{
    const u8 *img = static_cast<const u8 *>(tex->mem);
    u32 pitch = tex->width / 2;
    int bytes = cell_w / 2;
    memset(gpu_font_glyph_widths, 0, sizeof gpu_font_glyph_widths);
    for (int r = 0; r < rows; r++)
        for (int k = 0; k < cols; k++) {
            int g = r * cols + k;
            if (g >= 96) continue;
            u8 w = 0;
            for (int line = 0; line < cell_h; line++)
                for (int b = 0; b < bytes; b++) {
                    u8 v = img[pitch * (cell_h * r + line) + bytes * k + b];
                    if ((v & 0x0F) && w < 2 * b + 1) w = static_cast<u8>(2 * b + 1);
                    if ((v & 0xF0) && w < 2 * b + 2) w = static_cast<u8>(2 * b + 2);
                }
            gpu_font_glyph_widths[g] = w;
        }
    gpu_font_glyph_widths[95] = 8;
}

void gpu_font_upload(KitGlobal *g, TexDesc *tex)
{
    u32 image = kit_texture_size(static_cast<int>(tex->width), static_cast<int>(tex->height),
                                 static_cast<int>(tex->psm));
    u32 clut = tex->psm == GS_PSM_T4 ? kit_texture_size(8, 2, GS_PSM_CT32) : kit_texture_size(16, 16, GS_PSM_CT32);
    if (g->vram_pointer + ((image + 255) & ~255u) + ((clut + 255) & ~255u) > gpu_gs_vram_limit) {
        gpu_gs_vram_rewind();
        gpu_tex_reset();
    }
    tex->vram = kit_vram_alloc(g, image, KIT_ALLOC_USER);
    tex->vram_clut = kit_vram_alloc(g, clut, KIT_ALLOC_USER);
    kit_texture_set_bw(tex);
    kit_texture_upload(g, tex);
}

void gpu_font_load(void)
{
    gpu_font_parse_tim2(gpu_font_image, &gpu_font_texture, KIT_FILTER_LINEAR);
    gpu_font_measure(&gpu_font_texture, 6, 16, 28, 18);
    gpu_font_upload(gpu_gs_global, &gpu_font_texture);
}

void gpu_gs_glyph(TexDesc *tex, u8 r, u8 g8, u8 b, float x, float y, float w, float h, float ua, float va,
                  float ub, float vb, float opacity)
{
    KitGlobal *g = gpu_gs_global;
    g->prim_alpha_enable = 1;
    kit_set_alpha(g, 0x44, 0);
    kit_set_test(g, KIT_TEST_ATEST_OFF);
    /* The glyph's own wrap: the guest's texture window must not reach the font. */
    g->clamp.wms = g->clamp.wmt = 1;
    g->clamp.minu = g->clamp.maxu = g->clamp.minv = g->clamp.maxv = 0;
    kit_set_clamp(g);
    u32 alpha = static_cast<u32>(opacity * 128 + 0.5f);
    kit_prim_sprite_texture(g, tex, x, y, ua, va, x + w - 1, y + h - 1, ub, vb, 0, kit_rgba(r, g8, b, alpha));
    kit_set_test(g, KIT_TEST_ATEST_ON);
    kit_set_alpha(g, 0x01, 0);
    g->prim_alpha_enable = 0;
}

/* The glyph index of a character byte; anything not in the font is the space. */
static int gpu_font_index(u8 c)
{
    for (int i = 0; i < 96; i++)
        if (static_cast<u8>(gpu_font_glyph_order[i]) == c) return i;
    return 95;
}

void gpu_font_draw_text(u8 r, u8 g, u8 b, const char *text, float opacity, float x, float y, float scale)
{
    float a = 0;
    for (const u8 *p = reinterpret_cast<const u8 *>(text); *p; p++) {
        int gi = gpu_font_index(*p);
        if (gi == 29) a -= 1;
        if (gi == 44) a -= 2;
        if (a > 660) break;
        float w = gpu_font_glyph_widths[gi];
        if (a > -20) {
            int col = gi % 16, row = gi / 16;
            float va = static_cast<float>(row * 28), vb = va + 28, h = scale * 28;
            if (col > 0)
                gpu_gs_glyph(&gpu_font_texture, r, g, b, x + a - 1, y, w * scale + 2, h,
                             static_cast<float>(col * 18 - 1), va, col * 18 + w + 1, vb, opacity);
            else
                gpu_gs_glyph(&gpu_font_texture, r, g, b, x + a, y, w * scale + 1, h, 0, va, w + 1, vb, opacity);
        }
        a += (w - 0.5f) * scale;
    }
}
