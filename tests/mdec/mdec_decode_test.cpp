/* MDEC decoding without DMA: the table load, run-length words, the integer IDCT against a floating-point
 * reference, and the colour conversion with its clamp edges. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "core/psx_config.h"
#include "devices/mdec/mdec.h"
#include "tests/mdec/mdec_guest.h"

namespace {

class MdecDecode : public testing::Test {
protected:
    void SetUp() override { guest_reset(); }
};

/* ---- Tables ------------------------------------------------------------------------------------------- */

TEST_F(MdecDecode, TableLoadScalesByTheIdctFactorAtTheZigzagPosition)
{
    u8 bytes[128];
    for (int i = 0; i < 64; i++) bytes[i] = 1, bytes[64 + i] = (u8)(i + 1);
    mdec_load_tables(bytes);
    EXPECT_EQ(mdec_quant_luma[0], 4);    /* 16384 >> 12 */
    EXPECT_EQ(mdec_quant_luma[1], 5);    /* 22725 >> 12 */
    EXPECT_EQ(mdec_quant_luma[2], 5);    /* zigzag 2 is index 8: 22725 */
    EXPECT_EQ(mdec_quant_luma[63], 0);   /* 1247 >> 12 */
    EXPECT_EQ(mdec_quant_chroma[0], 4);
    EXPECT_EQ(mdec_quant_chroma[4], (5 * 31521) >> 12); /* zigzag 4 is index 9 */
    EXPECT_EQ(mdec_quant_chroma[63], (64 * 1247) >> 12);
}

TEST(MdecTables, ZigzagVisitsEveryIndexAlongAntiDiagonals)
{
    bool seen[64] = {};
    for (int k = 0; k < 64; k++) {
        int i = mdec_zigzag[k];
        ASSERT_FALSE(seen[i]);
        seen[i] = true;
        if (k) {
            int prev = mdec_zigzag[k - 1];
            int d = (i / 8 + i % 8) - (prev / 8 + prev % 8);
            EXPECT_TRUE(d == 0 || d == 1) << k;
        }
    }
    EXPECT_EQ(mdec_aan_scale[9], 31521);
    EXPECT_EQ(mdec_aan_scale[63], 1247);
}

/* ---- Run-length words ----------------------------------------------------------------------------------- */

/* Decodes words and returns how many were read; blocks land in mdec_blocks (after the IDCT). */
int decode_words(const std::vector<u16> &words, int *result = nullptr)
{
    std::vector<u8> bytes(words.size() * 2);
    if (!bytes.empty()) memcpy(bytes.data(), words.data(), bytes.size());
    const u8 *p = bytes.data();
    int r = mdec_decode_blocks(&p, bytes.data() + bytes.size());
    if (result) *result = r;
    return (int)(p - bytes.data()) / 2;
}

/* The block a coefficient list gives after the IDCT. */
std::vector<s32> transformed(std::initializer_list<std::pair<int, s32>> coeffs)
{
    std::vector<s32> b(64, 0);
    for (auto [i, v] : coeffs) b[i] = v;
    mdec_idct(b.data());
    return b;
}

void expect_block(int n, const std::vector<s32> &want)
{
    for (int i = 0; i < 64; i++) ASSERT_EQ(mdec_blocks[64 * n + i], want[i]) << "block " << n << " index " << i;
}

TEST_F(MdecDecode, RunLengthWords)
{
    for (int i = 0; i < 64; i++) mdec_quant_chroma[i] = 200 + i, mdec_quant_luma[i] = 10 + i;
    const u16 E = MDEC_BLOCK_END;
    /* Block 0 (Cr): q 2, dc -5; level 3 at k 1; run 2 to k 4 with level -3: (-3 x 204 x 2) / 8 = -153;
     * level -1 at k 5: (-1 x 205 x 2) / 8 = -51.25, rounded toward zero. Block 1 (Cb): q 1, dc 511,
     * a run of 63 from k 0 gives k 64: the block ends on that word. Blocks 2-5 (luma): dc only, then blocks
     * end on their end words; block 5 has a coefficient at k 63. */
    std::vector<u16> w = {
        0x0BFB, 0x0003, 0x0BFD, 0x03FF, E,  /* block 0 */
        0x05FF, 0xFC07,                     /* block 1 */
        0x0401, E, 0x0402, E, 0x0403, E,    /* blocks 2-4 */
        0x0C04, 0xF801, E,                  /* block 5: run 62 -> k 63, level 1 */
        0x1234,                             /* not read */
    };
    int r;
    EXPECT_EQ(decode_words(w, &r), (int)w.size() - 1);
    EXPECT_EQ(r, 0);
    expect_block(0, transformed({{0, -1000}, {1, (3 * 201 * 2) / 8}, {mdec_zigzag[4], -153}, {mdec_zigzag[5], -51}}));
    expect_block(1, transformed({{0, 511 * 200}}));
    expect_block(2, transformed({{0, 10}}));
    expect_block(4, transformed({{0, 30}}));
    expect_block(5, transformed({{0, 40}, {63, (1 * 73 * 3) / 8}}));
}

TEST_F(MdecDecode, StreamEndingInsideAMacroblockReportsIt)
{
    const u16 E = MDEC_BLOCK_END;
    struct Case {
        std::vector<u16> words;
        int read;
    } cases[] = {
        {{}, 0},
        {{0x0001}, 1},
        {{0x0001, E, 0x0001, E, 0x0001, E, 0x0001, E, 0x0001, E, 0x0001}, 11},
    };
    for (const Case &c : cases) {
        int r;
        EXPECT_EQ(decode_words(c.words, &r), c.read);
        EXPECT_EQ(r, -1);
    }
}

/* ---- Inverse DCT ------------------------------------------------------------------------------------------ */

/* Orthonormal 2-D IDCT of X[u][v] / (s(u) s(v)), divided by 4: what the scaled integer transform gives. */
std::vector<double> reference_idct(const s32 *x)
{
    const double pi = std::acos(-1.0);
    auto s = [](int k) { return k == 0 ? 1.0 : std::sqrt(2.0) * std::cos(k * std::acos(-1.0) / 16); };
    auto c = [](int k) { return k == 0 ? std::sqrt(0.5) : 1.0; };
    std::vector<double> out(64);
    for (int y = 0; y < 8; y++)
        for (int xx = 0; xx < 8; xx++) {
            double sum = 0;
            for (int u = 0; u < 8; u++)
                for (int v = 0; v < 8; v++)
                    sum += c(u) * c(v) / 4 * (x[8 * u + v] / (s(u) * s(v))) * std::cos((2 * y + 1) * u * pi / 16) *
                           std::cos((2 * xx + 1) * v * pi / 16);
            out[8 * y + xx] = sum / 4;
        }
    return out;
}

TEST(MdecIdct, MatchesTheReferenceWithinRounding)
{
    std::mt19937 rng(7);
    for (int n = 0; n < 200; n++) {
        s32 block[64] = {};
        int count = 1 + rng() % (n < 100 ? 6 : 64);
        for (int j = 0; j < count; j++) block[rng() % 64] = (s32)(rng() % 8001) - 4000;
        block[0] = (s32)(rng() % 16001) - 8000;
        auto want = reference_idct(block);
        mdec_idct(block);
        for (int i = 0; i < 64; i++) ASSERT_NEAR(block[i], want[i], 2.0) << "block " << n << " index " << i;
    }
}

/* A block worked by hand: DC 40, A = 200 at row 0 column 1, B = -200 at row 1 column 0. Products are
 * (v x K) >> 8, rounded down: 200 x 473 -> 369, 200 x 362 -> 282, 200 x 277 -> 216; -200 x 473 -> -370,
 * -200 x 362 -> -283, -200 x 277 -> -217.
 * Column 0 (x0 = 40, x1 = -200): z5 = -370, t6 = z5 - odd = -170, t5 = -283 - t6 = -113, t4 = t5 - 217 - z5 = 40;
 * y0..y7 = 40 - 200, 40 + t6, 40 + t5, 40 - t4, 40 + t4, 40 - t5, 40 - t6, 40 + 200
 *        = -160, -130, -73, 0, 80, 153, 210, 240. Column 1 (x0 = 200 alone) stays 200 in every row.
 * Each row then has x0 = c (column 0's value) and x1 = 200: z5 = 369, t6 = 169, t5 = 113, t4 = -40, and its
 * outputs are (c + 200, c + 169, c + 113, c + 40, c - 40, c - 113, c - 169, c - 200) >> 5, arithmetically. */
TEST(MdecIdct, BlockWorkedByHand)
{
    s32 block[64] = {};
    block[0] = 40;
    block[1] = 200;
    block[8] = -200;
    mdec_idct(block);
    const s32 want[8][8] = {
        {1, 0, -2, -4, -7, -9, -11, -12},  /* c = -160: 40, 9, -47, -120, -200, -273, -329, -360 */
        {2, 1, -1, -3, -6, -8, -10, -11},  /* c = -130: 70, 39, -17, -90, -170, -243, -299, -330 */
        {3, 3, 1, -2, -4, -6, -8, -9},     /* c = -73: 127, 96, 40, -33, -113, -186, -242, -273 */
        {6, 5, 3, 1, -2, -4, -6, -7},      /* c = 0: 200, 169, 113, 40, -40, -113, -169, -200 */
        {8, 7, 6, 3, 1, -2, -3, -4},       /* c = 80: 280, 249, 193, 120, 40, -33, -89, -120 */
        {11, 10, 8, 6, 3, 1, -1, -2},      /* c = 153: 353, 322, 266, 193, 113, 40, -16, -47 */
        {12, 11, 10, 7, 5, 3, 1, 0},       /* c = 210: 410, 379, 323, 250, 170, 97, 41, 10 */
        {13, 12, 11, 8, 6, 3, 2, 1},       /* c = 240: 440, 409, 353, 280, 200, 127, 71, 40 */
    };
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) EXPECT_EQ(block[8 * y + x], want[y][x]) << "row " << y << " column " << x;
}

/* The products and sums are 32-bit: with x1 = 2^24 alone in column 0, 2^24 x 473 wraps to -654311424, so
 * z5 = -2555904 (not 30998528), and 2^24 x 362 and x 277 wrap to 1778384896 and 352321536 (>> 8: 6946816 and
 * 1376256). Then t6 = z5 - 2^24 = -19333120, t5 = 6946816 - t6 = 26279936, t4 = t5 + 1376256 - z5 = 30212096;
 * column 0 is 2^24, t6, t5, -t4, t4, -t5, -t6, -2^24, and the row pass makes each row that value >> 5. */
TEST(MdecIdct, ArithmeticWrapsAtThirtyTwoBits)
{
    s32 block[64] = {};
    block[8] = 1 << 24;
    mdec_idct(block);
    const s32 want[8] = {524288, -604160, 821248, -944128, 944128, -821248, 604160, -524288};
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) EXPECT_EQ(block[8 * y + x], want[y]) << "row " << y << " column " << x;
}

TEST(MdecIdct, DcOnlyBlockIsFlatAtAThirtySecond)
{
    for (s32 dc : {0, 31, 32, -1, -33, 100000}) {
        s32 block[64] = {dc};
        mdec_idct(block);
        for (int i = 0; i < 64; i++) ASSERT_EQ(block[i], dc >> 5) << dc;
    }
}

TEST(MdecIdct, AbsurdCoefficientsStayDefined)
{
    s32 block[64];
    for (int i = 0; i < 64; i++) block[i] = (i & 1) ? INT32_MAX : INT32_MIN;
    mdec_idct(block); /* wraps; the sanitizer build traps on signed overflow */
    SUCCEED();
}

/* ---- Colour conversion ------------------------------------------------------------------------------------- */

void fill_blocks(s32 y, s32 cr, s32 cb)
{
    for (int i = 0; i < 64; i++) mdec_blocks[i] = cr, mdec_blocks[64 + i] = cb;
    for (int i = 128; i < 384; i++) mdec_blocks[i] = y;
}

TEST_F(MdecDecode, ColourConversionTable)
{
    struct Case {
        s32 y, cr, cb;
        int grey;
        u8 r, g, b;
    } cases[] = {
        {127, 0, 0, 0, 255, 255, 255}, {-128, 0, 0, 0, 0, 0, 0},       {128, 0, 0, 0, 255, 255, 255},
        {-129, 0, 0, 0, 0, 0, 0},      {0, 0, 0, 0, 128, 128, 128},
        /* The first chroma block is Cr: R = Y + 1.402 Cr, G = Y - 0.714 Cr - 0.344 Cb, B = Y + 1.772 Cb. */
        {0, 50, 0, 0, 198, 92, 128},   {0, 0, 50, 0, 128, 110, 216},   {0, -50, 0, 0, 57, 163, 128},
        {0, 0, -50, 0, 128, 145, 39},  {20, 100, 0, 0, 255, 76, 148},  {-100, 0, -30, 0, 28, 38, 0},
        /* Grey: chroma ignored. */
        {0, 50, -50, 1, 128, 128, 128}, {127, 100, 100, 1, 255, 255, 255}, {-129, 9, 9, 1, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.y << " " << c.cr << " " << c.cb << " " << c.grey);
        fill_blocks(c.y, c.cr, c.cb);
        PsxConfig.mdec_black_white = c.grey;
        u8 out24[768];
        mdec_to_rgb24(out24);
        EXPECT_EQ(out24[0], c.r);
        EXPECT_EQ(out24[1], c.g);
        EXPECT_EQ(out24[2], c.b);
        EXPECT_EQ(out24[767], c.b);
        u8 out15[512];
        mdec_to_rgb15(out15);
        u16 px = (u16)(out15[0] | out15[1] << 8);
        EXPECT_EQ(px, (c.r >> 3) | (c.g >> 3) << 5 | (c.b >> 3) << 10);
        EXPECT_EQ(out15[511], out15[1]);
    }
}

TEST_F(MdecDecode, BlackAndWhitePixelOfZeroLuma)
{
    fill_blocks(0, 77, -77);
    PsxConfig.mdec_black_white = 1;
    u8 out24[768], out15[512];
    mdec_to_rgb24(out24);
    mdec_to_rgb15(out15);
    EXPECT_EQ(out24[0], 0x80);
    EXPECT_EQ(out24[1], 0x80);
    EXPECT_EQ(out24[2], 0x80);
    EXPECT_EQ(out15[0] | out15[1] << 8, 0x4210);
}

TEST_F(MdecDecode, PixelsTakeTheirQuarterAndTheirChromaSample)
{
    /* Distinct values everywhere: luma from the block of the pixel's quarter, chroma at (x / 2, y / 2). */
    for (int b = 2; b < 6; b++)
        for (int i = 0; i < 64; i++) mdec_blocks[64 * b + i] = (b - 2) * 16 + i / 4 - 60;
    for (int i = 0; i < 64; i++) mdec_blocks[i] = 2 * i - 64, mdec_blocks[64 + i] = 60 - 2 * i;
    u8 out[768];
    mdec_to_rgb24(out);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            int luma = mdec_blocks[64 * (2 + (y / 8) * 2 + x / 8) + 8 * (y % 8) + x % 8];
            int c = 8 * (y / 2) + x / 2;
            long cr = mdec_blocks[c], cb = mdec_blocks[64 + c];
            auto clamp = [](long v) { return v < -128 ? 0 : v > 127 ? 255 : (int)v + 128; };
            const u8 *p = out + 3 * (16 * y + x);
            ASSERT_EQ(p[0], clamp(luma + (long)std::floor(cr * 1435 / 1024.0))) << x << "," << y;
            ASSERT_EQ(p[1], clamp(luma + (long)std::floor(cr * -731 / 1024.0) + (long)std::floor(cb * -351 / 1024.0)));
            ASSERT_EQ(p[2], clamp(luma + (long)std::floor(cb * 1814 / 1024.0)));
        }
}

} // namespace
