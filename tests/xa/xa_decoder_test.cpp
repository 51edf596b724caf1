/* The XA-ADPCM decoder: set-up from the coding byte, single units against hand-worked values, and whole
 * sectors (4 and 8 bits, mono and stereo, every filter number) against a sample-by-sample reference that reads
 * the sector layout directly. */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "devices/cdrom/xa_decoder.h"

namespace {

constexpr int SECTOR_BYTES = 8 + 18 * 128;

struct RefChannel {
    long long p1 = 0, p2 = 0;
};

/* One sample the plain way: x = 16d + ceil((k0 p1 + k1 p2) / 1024), in 64 bits. */
s16 ref_sample(RefChannel &c, int filter, int shift, int value_in_top)
{
    static const long long k0[4] = {0, 960, 1840, 1568}, k1[4] = {0, 0, -832, -880};
    long long d = value_in_top >> shift;  /* floor division by 2^shift */
    long long a = k0[filter & 3] * c.p1 + k1[filter & 3] * c.p2;
    long long ceil_div = -((-a) >> 10);
    long long x = 16 * d + ceil_div;
    c.p2 = c.p1;
    c.p1 = x;
    long long y = x < -0x80000 ? -0x80000 : x > 0x7FFF0 ? 0x7FFF0 : x;
    return (s16)(y >> 4);
}

/* Decodes a sector's groups: unit u of a group has its parameter byte at {0,1,2,3,8,9,10,11}[u] (4 bits) or
 * u (8 bits); sample k of a 4-bit unit is nibble (u & 1) of byte 16 + u/2 + 4k, of an 8-bit unit the byte
 * 16 + u + 4k. Mono units follow one another; stereo units alternate left and right. */
std::vector<s16> ref_decode(const u8 *sector, int bits, int stereo, RefChannel &l, RefChannel &r)
{
    static const int param_at[8] = {0, 1, 2, 3, 8, 9, 10, 11};
    std::vector<s16> out;
    std::vector<s16> left, right;
    int units = bits == 4 ? 8 : 4;
    for (int g = 0; g < 18; g++) {
        const u8 *grp = sector + 8 + 128 * g;
        for (int u = 0; u < units; u++) {
            u8 p = bits == 4 ? grp[param_at[u]] : grp[u];
            bool right_unit = stereo && (u & 1);
            RefChannel &c = right_unit ? r : l;
            std::vector<s16> unit;
            for (int k = 0; k < 28; k++) {
                int v;
                if (bits == 4) {
                    u8 b = grp[16 + u / 2 + 4 * k];
                    int n = (u & 1) ? b >> 4 : b & 15;
                    v = (n >= 8 ? n - 16 : n) * 4096;
                } else {
                    v = (s8)grp[16 + u + 4 * k] * 256;
                }
                unit.push_back(ref_sample(c, p >> 4, p & 15, v));
            }
            if (!stereo) out.insert(out.end(), unit.begin(), unit.end());
            else if (right_unit) right.insert(right.end(), unit.begin(), unit.end());
            else left.insert(left.end(), unit.begin(), unit.end());
        }
        for (size_t i = 0; i < left.size(); i++) {
            out.push_back(left[i]);
            out.push_back(right[i]);
        }
        left.clear();
        right.clear();
    }
    return out;
}

std::vector<u8> random_sector(u8 coding, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<u8> s(SECTOR_BYTES);
    for (auto &b : s) b = (u8)rng();
    s[3] = coding;
    /* Every filter number; shifts of 6 and up keep the weighted history inside 32 bits, where the reference's
     * 64-bit arithmetic and the decoder's wrapping one agree. */
    for (int g = 0; g < 18; g++)
        for (int i = 0; i < 16; i++) s[8 + 128 * g + i] = (u8)((rng() & 0xF0) | (6 + rng() % 7));
    return s;
}

std::unique_ptr<XaDecoder> fresh(void)
{
    auto xa = std::make_unique<XaDecoder>();
    memset(xa.get(), 0, sizeof(XaDecoder));
    return xa;
}

/* ---- Set-up from the coding byte --------------------------------------------------------------------- */

TEST(XaDecoder, CodingByteSetsUpTheStream)
{
    struct Case {
        u8 coding;
        int result, freq, bits, stereo, samples;
    } cases[] = {
        {0x00, 0, 37800, 4, 0, 4032}, {0x01, 0, 37800, 4, 1, 2016}, {0x04, 0, 18900, 4, 0, 4032},
        {0x05, 0, 18900, 4, 1, 2016}, {0x02, 0, 37800, 4, 0, 4032}, {0x03, 0, 37800, 4, 0, 4032},
        {0x10, 0, 37800, 8, 0, 2016}, {0x15, 0, 18900, 8, 1, 1008}, {0xC0, 0, 37800, 4, 0, 4032},
        /* Reserved rate or width: nothing decoded, samples kept. */
        {0x08, -1, 0, 4, 0, 1234},    {0x0D, -1, 0, 4, 1, 1234},    {0x20, -1, 37800, 0, 0, 1234},
        {0x31, -1, 37800, 0, 1, 1234},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.coding);
        auto xa = fresh();
        xa->samples = 1234;
        xa->left = {5, 6};
        xa->pcm[0] = 77;
        auto s = random_sector(c.coding, 1);
        EXPECT_EQ(xa_sector_to_pcm(xa.get(), s.data(), 1), c.result);
        EXPECT_EQ(xa->freq, c.freq);
        EXPECT_EQ(xa->bits, c.bits);
        EXPECT_EQ(xa->stereo, c.stereo);
        EXPECT_EQ(xa->samples, c.samples);
        if (c.result < 0) {
            EXPECT_EQ(xa->pcm[0], 77);
            EXPECT_EQ(xa->left.prev1, 5);
        }
    }
}

TEST(XaDecoder, LaterSectorWithoutStartedStreamDecodesNothing)
{
    auto xa = fresh();
    auto s = random_sector(0x00, 2);
    xa->pcm[0] = 77;
    EXPECT_EQ(xa_sector_to_pcm(xa.get(), s.data(), 0), -1);
    EXPECT_EQ(xa->pcm[0], 77);

    /* A failed first sector leaves the stream failed for the sectors after it too. */
    auto bad = random_sector(0x20, 3);
    EXPECT_EQ(xa_sector_to_pcm(xa.get(), bad.data(), 1), -1);
    EXPECT_EQ(xa_sector_to_pcm(xa.get(), s.data(), 0), -1);
    EXPECT_EQ(xa->pcm[0], 77);
}

/* ---- One unit ------------------------------------------------------------------------------------------- */

u16 nibble_word(int n) { return (u16)((n & 15) * 0x1111); }

TEST(XaDecoder, UnitValuesByShift)
{
    struct Case {
        u8 param;
        int nibble;
        s16 first;
    } cases[] = {
        {0x0C, 7, 7},   {0x0C, -8, -8},     {0x00, 7, 28672}, {0x00, -8, -32768},
        {0x0D, 7, 3},   {0x0D, -1, -1},     {0x0E, 7, 1},     {0x0E, -8, -2},
        {0x0F, 7, 0},   {0x0F, -1, -1},     {0x04, 5, 1280},  {0x01, -3, -6144},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << (int)c.param << " " << c.nibble);
        AdpcmHistory h = {123456, -98765}; /* filter 0 ignores the history */
        u16 words[7];
        for (auto &w : words) w = nibble_word(c.nibble);
        s16 out[28];
        xa_filter_unit(&h, c.param, words, out, 1);
        for (int k = 0; k < 28; k++) ASSERT_EQ(out[k], c.first) << k;
        EXPECT_EQ(h.prev1, 16 * c.first);
    }
}

TEST(XaDecoder, PredictionRoundsTowardPlusInfinityOfTheWeightedHistory)
{
    /* Filter 1: x = 16d + ceil(0.9375 prev1). From prev1 = 1600 with zero input: 1500, then 1407 (not 1406). */
    AdpcmHistory h = {1600, 0};
    u16 words[7] = {0};
    s16 out[28];
    xa_filter_unit(&h, 0x10, words, out, 1);
    EXPECT_EQ(out[0], 1500 >> 4);
    EXPECT_EQ(out[1], 1407 >> 4);
    /* Negative history: ceil(0.9375 x -1600) = -1500, then ceil(-1406.25) = -1406. */
    h = {-1600, 0};
    xa_filter_unit(&h, 0x10, words, out, 1);
    EXPECT_EQ(out[0], -1500 >> 4);
    EXPECT_EQ(out[1], -1406 >> 4);
}

TEST(XaDecoder, ClampedOutputKeepsTheUnclampedHistory)
{
    /* Filter 2, nibble 7 at shift 0: 458752, then 458752 + 824320 (prev1 x 1840 / 1024) = 1283072: clamped. */
    AdpcmHistory h = {0, 0};
    u16 words[7];
    for (auto &w : words) w = nibble_word(7);
    s16 out[28];
    xa_filter_unit(&h, 0x20, words, out, 1);
    EXPECT_EQ(out[0], 28672);
    EXPECT_EQ(out[1], 32767);
    /* Third: 458752 + ceil((1840 x 1283072 - 832 x 458752) / 1024) = 458752 + 1932800 = 2391552. */
    EXPECT_EQ(out[2], 32767);
    /* From there the history outgrows 32-bit products, which wrap (no trap under the sanitizers). */
}

TEST(XaDecoder, HistoryKeepsTheUnclampedValue)
{
    /* Filter 1 from prev1 = 600000 with zero input: 562500 and 527344 are written clamped, and each next
     * value is predicted from the unclamped one, so the third is 494385 (from a clamped history it would be
     * far smaller). */
    AdpcmHistory h = {600000, 0};
    u16 words[7] = {0};
    s16 out[28];
    xa_filter_unit(&h, 0x10, words, out, 1);
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], 32767);
    EXPECT_EQ(out[2], 494385 >> 4);
}

TEST(XaDecoder, FilterNumbersAboveThreeUseTheLowTwoBits)
{
    u16 words[7] = {0x1234, 0x8F7A, 0x0000, 0xFFFF, 0x7777, 0x8888, 0x4C3B};
    for (int f = 4; f < 16; f++) {
        SCOPED_TRACE(f);
        AdpcmHistory a = {3000, -2000}, b = a;
        s16 out_a[28], out_b[28];
        xa_filter_unit(&a, (u8)(f << 4 | 6), words, out_a, 1);
        xa_filter_unit(&b, (u8)((f & 3) << 4 | 6), words, out_b, 1);
        EXPECT_EQ(0, memcmp(out_a, out_b, sizeof(out_a)));
        EXPECT_EQ(a.prev1, b.prev1);
        EXPECT_EQ(a.prev2, b.prev2);
    }
}

/* ---- Whole sectors -------------------------------------------------------------------------------------- */

TEST(XaDecoder, SectorsMatchTheReferenceAcrossAStream)
{
    struct Case {
        u8 coding;
        int bits, stereo, entries;
    } cases[] = {
        {0x00, 4, 0, 4032}, {0x01, 4, 1, 4032}, {0x05, 4, 1, 4032},
        {0x10, 8, 0, 2016}, {0x11, 8, 1, 2016}, {0x14, 8, 0, 2016},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.coding);
        auto xa = fresh();
        memset(xa->pcm, 0x55, sizeof(xa->pcm));
        RefChannel l, r;
        for (int n = 0; n < 3; n++) {
            SCOPED_TRACE(n);
            /* Later sectors carry a different coding byte, which the stream ignores. */
            auto s = random_sector(n == 0 ? c.coding : (u8)(c.coding ^ 0x15), 10 + n);
            ASSERT_EQ(xa_sector_to_pcm(xa.get(), s.data(), n == 0), 0);
            ASSERT_EQ(xa->bits, c.bits);
            ASSERT_EQ(xa->samples * (c.stereo ? 2 : 1), c.entries);
            auto want = ref_decode(s.data(), c.bits, c.stereo, l, r);
            ASSERT_EQ((int)want.size(), c.entries);
            for (int i = 0; i < c.entries; i++) ASSERT_EQ(xa->pcm[i], want[i]) << "entry " << i;
            EXPECT_EQ(xa->left.prev1, (s32)l.p1);
            EXPECT_EQ(xa->right.prev1, (s32)r.p1);
        }
    }
}

TEST(XaDecoder, FirstSectorRestartsTheHistories)
{
    auto xa = fresh();
    auto s = random_sector(0x01, 20);
    ASSERT_EQ(xa_sector_to_pcm(xa.get(), s.data(), 1), 0);
    std::vector<s16> once(xa->pcm, xa->pcm + 4032);
    ASSERT_EQ(xa_sector_to_pcm(xa.get(), s.data(), 0), 0);
    EXPECT_NE(0, memcmp(once.data(), xa->pcm, 4032 * 2)); /* continued from the first pass's history */
    ASSERT_EQ(xa_sector_to_pcm(xa.get(), s.data(), 1), 0);
    EXPECT_EQ(0, memcmp(once.data(), xa->pcm, 4032 * 2));
}

} // namespace
