/* The fast paths against the per-pixel ones. Random primitives in random states (frame and texture formats,
 * dithering, masks, tests, blending, wrap modes, filters, texture functions, scissors) are drawn by the span
 * routines and by the reference routine over the same random GS memory, and every byte of GS memory must come
 * out the same; rectangles read back as RGBA must be their pixels one by one. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/gs/gs.h"

namespace {

struct Rng {
    u64 s;
    u32 next()
    {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return (u32)(s >> 33);
    }
    u32 below(u32 n) { return next() % n; }
    bool chance(u32 percent) { return below(100) < percent; }
};

/* GS register writes of one scene, replayed the same way for both drawings. */
struct Scene {
    std::vector<std::pair<int, u64>> writes;
    std::string what;
    void reg(int r, u64 v) { writes.push_back({r, v}); }
};

const u32 FRAME_BP = 0;          /* frame at block 0, 640 wide */
const u32 TEX_BP = 0x2000;       /* textures from 2 MB on */
const u32 CLUT_BP = 0x3F00;

Scene make_scene(u32 seed)
{
    Rng r{seed * 0x9E3779B97F4A7C15ull + 1};
    Scene s;
    /* palette formats as frames are drawn as CT32 */
    const u32 fpsms[] = {GS_PSM_CT16, GS_PSM_CT32, GS_PSM_CT24, GS_PSM_CT16S, GS_PSM_T8, GS_PSM_T4};
    u32 fpsm = fpsms[r.below(6)];
    u64 fbmsk = r.chance(15) ? (u64)r.next() : 0;
    s.reg(GS_REG_FRAME_1, (FRAME_BP / 32) | 10ull << 16 | (u64)fpsm << 24 | fbmsk << 32);
    s.reg(GS_REG_XYOFFSET_1, 0);
    u32 sx0 = r.below(64), sy0 = r.below(64);
    u32 sx1 = r.chance(70) ? 639 : sx0 + r.below(300), sy1 = r.chance(70) ? 511 : sy0 + r.below(300);
    s.reg(GS_REG_SCISSOR_1, (u64)sx0 | (u64)sx1 << 16 | (u64)sy0 << 32 | (u64)sy1 << 48);
    s.reg(GS_REG_DTHE, r.chance(50));
    s.reg(GS_REG_COLCLAMP, r.chance(85));
    s.reg(GS_REG_PABE, r.chance(30));
    s.reg(GS_REG_FBA_1, r.chance(15));
    /* alpha test: mostly the GPU's own settings */
    u64 test = 0;
    switch (r.below(4)) {
    case 0: break;
    case 1: test = 1 | 2 << 1 | 0xBF << 4; break;
    case 2: test = 1 | 7 << 1; break;
    default: test = 1 | (u64)r.below(8) << 1 | (u64)r.below(256) << 4 | (u64)r.below(4) << 12; break;
    }
    if (r.chance(10)) test |= 1 << 14 | (u64)r.below(2) << 15;
    s.reg(GS_REG_TEST_1, test);
    const u64 alphas[] = {0x0A, 0x4000000021ull, 0x8000000029ull, 0x8000000062ull, 0x2000000068ull, 0x44};
    u64 alpha = r.chance(80) ? alphas[r.below(6)] : ((u64)r.below(256) | (u64)r.below(256) << 32);
    s.reg(GS_REG_ALPHA_1, alpha);
    s.reg(GS_REG_TEXA, (u64)r.below(256) | (u64)r.below(2) << 15 | (u64)r.below(256) << 32);

    const u32 tpsms[] = {GS_PSM_CT32, GS_PSM_CT24, GS_PSM_CT16, GS_PSM_T8, GS_PSM_T4, GS_PSM_CT16S};
    u32 tpsm = tpsms[r.below(6)];
    u32 tw = 3 + r.below(6), th = 3 + r.below(6);
    u32 tbw = std::max<u32>(1, (1u << tw) / 64 + r.below(2));
    if (tpsm == GS_PSM_T8 || tpsm == GS_PSM_T4) tbw = (tbw + 1) & ~1u;
    u32 cpsm = r.chance(70) ? GS_PSM_CT32 : GS_PSM_CT16;
    u64 tex0 = TEX_BP | (u64)tbw << 14 | (u64)tpsm << 20 | (u64)tw << 26 | (u64)th << 30 | (u64)r.below(2) << 34 |
               (u64)(r.chance(70) ? 0 : r.below(4)) << 35 | (u64)CLUT_BP << 37 | (u64)cpsm << 51 |
               (u64)r.below(32) << 56 | 1ull << 61;
    s32 feed_x = -1, feed_y = -1;
    if (r.chance(20)) {
        /* the frame itself as the texture, read in the frame's format, from its start or from a page further
         * on: copies within one buffer, and pictures fed back onto themselves */
        u32 page = r.chance(50) ? 0 : r.below(40);
        if (page > 0) {
            /* one-texel-a-pixel sprites start one pixel right of the page's first pixel in the frame (the
             * texture's texel 0, 0), sampling what they have just drawn */
            bool f16 = fpsm == GS_PSM_CT16 || fpsm == GS_PSM_CT16S;
            feed_x = (s32)(page % 10) * 64 + 1;
            feed_y = (s32)(page / 10) * (f16 ? 64 : 32);
        }
        tpsm = fpsm;
        tw = 10;
        th = 9;
        tbw = 10;
        tex0 = (FRAME_BP + 32 * page) | 10ull << 14 | (u64)fpsm << 20 | 10ull << 26 | 9ull << 30 |
               (u64)r.below(2) << 34 | (u64)CLUT_BP << 37 | (u64)cpsm << 51 | 1ull << 61;
    }
    if (r.chance(15) && (tex0 & 0x3FFF) == TEX_BP) {
        /* a texture whose blocks wrap around the end of GS memory, the frame out of its way */
        tex0 = (tex0 & ~0x3FFFull) | 0x3FE0;
        s.reg(GS_REG_FRAME_1, (0x1000 / 32) | 10ull << 16 | (u64)fpsm << 24 | fbmsk << 32);
    }
    s.reg(GS_REG_TEX0_1, tex0);
    bool bilinear = r.chance(40);
    s.reg(GS_REG_TEX1_1, (u64)bilinear << 5 | (u64)bilinear << 6);
    u64 clamp = r.below(4) | (u64)r.below(4) << 2 | (u64)r.below(256) << 4 | (u64)r.below(256) << 14 |
                (u64)r.below(256) << 24 | (u64)r.below(256) << 34;
    if (r.chance(50)) clamp = 1 | 1 << 2;
    s.reg(GS_REG_CLAMP_1, clamp);

    /* A quarter of the scenes copy: the frame's format as the texture, one texel a pixel, nothing that
     * changes a copied colour. */
    bool copies = r.chance(25) && fpsm != GS_PSM_CT24;
    if (copies) {
        s.reg(GS_REG_FRAME_1, (FRAME_BP / 32) | 10ull << 16 | (u64)fpsm << 24);
        s.reg(GS_REG_DTHE, 0);
        s.reg(GS_REG_TEST_1, test & ~(1ull << 14));
        s.reg(GS_REG_ALPHA_1, 0x0A);
        s.reg(GS_REG_TEX1_1, 0);
        if (r.chance(60)) {
            /* the GPU's two settings: palette textures, and 15-bit ones whose 0x0000 is transparent */
            bool direct = r.chance(50);
            s.reg(GS_REG_TEXA, direct ? 0x40 | 1 << 15 | 0x80ull << 32 : 0x80ull << 32);
            s.reg(GS_REG_TEST_1, direct ? 1 | 7 << 1 : 1 | 2 << 1 | 0xBF << 4);
        }
        bool own = r.chance(40);
        feed_x = feed_y = -1;
        tpsm = fpsm;
        tw = own ? 10 : 3 + r.below(6);
        th = own ? 9 : 3 + r.below(6);
        tbw = own ? 10 : std::max<u32>(1, (1u << tw) / 64);
        s.reg(GS_REG_TEX0_1, (own ? FRAME_BP : TEX_BP) | (u64)tbw << 14 | (u64)tpsm << 20 | (u64)tw << 26 |
                                 (u64)th << 30 | (u64)r.below(2) << 34);
    }
    int prims = 1 + (int)r.below(6);
    for (int i = 0; i < prims; i++) {
        bool sprite = r.chance(45);
        bool tex = r.chance(55), gouraud = r.chance(50);
        bool abe = r.chance(40);
        u64 prim = (sprite ? GS_PRIM_SPRITE : (r.chance(70) ? GS_PRIM_TRIANGLE : GS_PRIM_TRISTRIP)) |
                   (u64)gouraud << 3 | (u64)tex << 4 | (u64)abe << 6 | 1ull << 8;
        s.reg(GS_REG_PRIM, prim);
        int n = sprite ? 2 : (prim == GS_PRIM_TRISTRIP ? 4 : 3);
        bool big = r.chance(15);
        s32 cx = (s32)r.below(700 * 16) - 30 * 16, cy = (s32)r.below(560 * 16) - 30 * 16;
        s32 span = big ? 400 * 16 : 48 * 16;
        if (copies) {
            sprite = tex = true;
            s.writes.back().second = GS_PRIM_SPRITE | 1 << 4 | 1ull << 8;
        }
        bool copy = sprite && tex && (copies || feed_x >= 0 || r.chance(40));
        s32 x0 = cx, y0 = cy;
        u32 u0 = r.below(1 << tw) * 16 + (r.chance(50) ? 0 : r.below(16)), v0 = r.below(1 << th) * 16;
        if (copies && r.chance(60)) {
            /* texels and pixels at the same place in a block's row */
            x0 = cx = std::max<s32>(0, cx) & ~15;
            u0 = (((u32)x0 >> 4 & 15) + 16 * r.below(std::max(1u, (1u << tw) / 16))) * 16;
        }
        for (int k = 0; k < n; k++) {
            s32 x = cx + (s32)r.below(span) - span / 2, y = cy + (s32)r.below(span) - span / 2;
            u32 u = r.below((1 << tw) * 16 + 64), v = r.below((1 << th) * 16 + 64);
            if (r.chance(30)) { /* on a texture's first or last texel, where wrapping starts */
                u = r.chance(50) ? r.below(16) : (1u << tw) * 16 - 1 - r.below(16);
                v = r.chance(50) ? r.below(16) : (1u << th) * 16 - 1 - r.below(16);
            }
            if (r.chance(20)) x &= ~15, y &= ~15;
            if (copy && k == 1) {
                /* one texel a pixel */
                x = x0 + (s32)(r.below(200) + 1) * 16;
                y = y0 + (s32)(r.below(100) + 1) * 16;
                u = u0 + (u32)(x - x0);
                v = v0 + (u32)(y - y0);
            }
            if (copy && k == 0 && feed_x >= 0) x0 = feed_x * 16, y0 = feed_y * 16, u0 = v0 = 0;
            if (copy && k == 0) x = x0, y = y0, u = u0, v = v0;
            u32 colour = r.next();
            if (copies) colour = (colour & 0xFF000000u) | 0x808080;
            if (r.chance(30)) colour = (colour & 0xFF000000u) | 0x808080;
            if (r.chance(30)) colour = (colour & 0x00FFFFFFu) | 0x80000000u;
            s.reg(GS_REG_RGBAQ, colour);
            s.reg(GS_REG_UV, (u64)(u & 0x3FFF) | (u64)(v & 0x3FFF) << 16);
            s.reg(GS_REG_XYZ2, (u64)(u32)(x & 0xFFFF) | (u64)(u32)(y & 0xFFFF) << 16);
        }
    }
    char buf[160];
    snprintf(buf, sizeof buf, "seed %u: frame psm %u, texture psm %u (%ux%u, bw %u), alpha %llx, test %llx", seed,
             fpsm, tpsm, 1u << tw, 1u << th, tbw, (unsigned long long)alpha, (unsigned long long)test);
    s.what = buf;
    return s;
}

/* Random GS memory, the same for every drawing (made once). */
const std::vector<u8> &random_memory(void)
{
    static std::vector<u8> mem;
    if (mem.empty()) {
        Rng r{77};
        mem.resize(GS_MEM_SIZE);
        for (u32 i = 0; i < GS_MEM_SIZE; i += 4) {
            u32 v = r.next();
            if ((v & 7) == 0) v &= 0xFFFF0000u; /* some 0x0000 texels, which AEM makes transparent */
            if ((v & 0x38) == 0) v &= 0x0000FFFFu;
            memcpy(&mem[i], &v, 4);
        }
    }
    return mem;
}

void draw(const Scene &s, bool reference)
{
    gs_reset();
    memcpy(gs_mem, random_memory().data(), GS_MEM_SIZE);
    gs_reference_raster = reference;
    for (const auto &w : s.writes) gs_write_reg(w.first, w.second);
    gs_reference_raster = false;
}

/* Draws s with the reference routine, then with the four-pixel span routines and the eight-pixel ones where
 * the host has them; every byte of GS memory must be the same. */
void expect_same_as_reference(const Scene &s)
{
    const bool wide = gs_span_wide;
    static std::vector<u8> want(GS_MEM_SIZE);
    draw(s, true);
    memcpy(want.data(), gs_mem, GS_MEM_SIZE);
    for (bool w : {false, true}) {
        if (w && !wide) continue;
        gs_span_wide = w;
        draw(s, false);
        gs_span_wide = wide;
        if (memcmp(want.data(), gs_mem, GS_MEM_SIZE) != 0) {
            size_t at = 0, bytes = 0;
            while (want[at] == gs_mem[at]) at++;
            for (size_t i = at; i < GS_MEM_SIZE; i++) bytes += want[i] != gs_mem[i];
            ADD_FAILURE() << s.what << (w ? " (8 pixels a vector)" : " (4 pixels a vector)") << ": " << bytes
                          << " bytes differ, the first at 0x" << std::hex << at << " (reference "
                          << (int)want[at] << ", spans " << (int)gs_mem[at] << ")";
        }
    }
}

TEST(GsSpans, RandomPrimitivesMatchTheReferencePixelForPixel)
{
    for (u32 seed = 1; seed <= 400; seed++) {
        expect_same_as_reference(make_scene(seed));
        if (HasFailure()) return;
    }
}

/* A frame in T8 or T4 is drawn as CT32 pixels, four to sixteen times the blocks its own format would give a
 * rectangle. A 64 x 32 sprite at (1, 32) of a 64-pixel-wide frame at block 0 writes blocks 32-63 and 64-95;
 * its texture, the frame's memory at block 32 read in the frame's format, is the frame one pixel to the left. */
TEST(GsSpans, SpriteSamplingItsOwnPaletteFrameMatchesTheReference)
{
    for (u32 psm : {GS_PSM_T8, GS_PSM_T4}) {
        Scene s;
        s.what = "sprite sampling its own frame, psm " + std::to_string(psm);
        s.reg(GS_REG_FRAME_1, 0 | 1ull << 16 | (u64)psm << 24);
        s.reg(GS_REG_XYOFFSET_1, 0);
        s.reg(GS_REG_SCISSOR_1, 639ull << 16 | 511ull << 48);
        s.reg(GS_REG_TEX0_1, 32 | 1ull << 14 | (u64)psm << 20 | 6ull << 26 | 5ull << 30 | 1ull << 34 |
                                 (u64)CLUT_BP << 37 | 1ull << 61);
        s.reg(GS_REG_CLAMP_1, 1 | 1 << 2);
        s.reg(GS_REG_PRIM, GS_PRIM_SPRITE | 1 << 4);
        s.reg(GS_REG_RGBAQ, 0x80808080u);
        s.reg(GS_REG_UV, 0);
        s.reg(GS_REG_XYZ2, 16 | (32 * 16) << 16);
        s.reg(GS_REG_UV, 64 * 16 | (32 * 16) << 16);
        s.reg(GS_REG_XYZ2, 65 * 16 | (64 * 16) << 16);
        expect_same_as_reference(s);
    }
}

TEST(GsSpans, RectanglesReadBackAsTheirPixels)
{
    gs_reset();
    memcpy(gs_mem, random_memory().data(), GS_MEM_SIZE);
    Rng r{5};
    for (u32 psm : {GS_PSM_CT32, GS_PSM_CT24, GS_PSM_CT16, GS_PSM_CT16S, GS_PSM_T8, GS_PSM_T4}) {
        for (int k = 0; k < 20; k++) {
            u32 bp = r.below(0x4000), bw = 1 + r.below(16), x = r.below(700), y = r.below(600);
            u32 w = 1 + r.below(90), h = 1 + r.below(3);
            std::vector<u32> got(w * h);
            gs_read_rgba(psm, bp, bw, x, y, w, h, got.data());
            for (u32 j = 0; j < h; j++)
                for (u32 i = 0; i < w; i++) {
                    u32 v = gs_read_pixel(psm, bp, bw, x + i, y + j), want;
                    if (psm == GS_PSM_CT32) want = v;
                    else if (psm == GS_PSM_CT24) want = v | 0x80000000u;
                    else if (psm == GS_PSM_CT16 || psm == GS_PSM_CT16S)
                        want = (v & 0x1F) << 3 | ((v >> 5) & 0x1F) << 11 | ((v >> 10) & 0x1F) << 19 | (v >> 15) << 31;
                    else want = v | v << 8 | v << 16 | 0x80000000u;
                    ASSERT_EQ(got[j * w + i], want) << "psm " << psm << " at " << x + i << "," << y + j;
                }
        }
    }
}

} // namespace
