/* Memory-card image files: the three formats as created and as loaded, frame write-back, default names. */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "devices/mcd/mcd.h"

namespace {

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty vector, because
// both stream iterators then compare equal at once.
std::vector<u8> file_bytes(const std::string &name)
{
    std::ifstream f(name, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Truncates first, so a longer file left by an earlier case cannot keep trailing bytes that would
// change the size the loader goes by.
void write_file(const std::string &name, const std::vector<u8> &bytes)
{
    std::ofstream f(name, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Each test gets its own directory under gtest's temp dir, named by process id and test name, so
// concurrent runs and separate tests never share card files; TearDown deletes the directory with
// everything in it.
class Mcd : public testing::Test {
protected:
    void SetUp() override
    {
        dir = std::filesystem::path(testing::TempDir()) /
              ("dunmor_mcd_" + std::to_string(getpid()) + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string path(const char *name) const { return (dir / name).string(); }
    std::filesystem::path dir;
};

TEST(McdBlank, ContentsOfAFormattedCard)
{
    static u8 card[MCD_SIZE];
    // Filling with 0x55 first means any byte mcd_blank_contents skipped would show up below as a
    // nonzero or wrong value.
    memset(card, 0x55, sizeof card);
    mcd_blank_contents(card);
    EXPECT_EQ(card[0], 'M');
    EXPECT_EQ(card[1], 'C');
    EXPECT_EQ(card[127], 0x0E);
    // Each of the first 16 frames of 128 bytes must XOR over bytes 0..126 to its byte 127; in
    // frame 0, 'M' ^ 'C' = 0x4D ^ 0x43 = 0x0E, which matches the check on card[127].
    for (u32 f = 0; f < 16; f++) {
        u8 sum = 0;
        for (int i = 0; i < 127; i++) sum ^= card[f * 128 + i];
        EXPECT_EQ(sum, card[f * 128 + 127]) << "frame " << f;
        if (f) {
            EXPECT_EQ(card[f * 128], 0xA0);
            EXPECT_EQ(card[f * 128 + 127], 0xA0);
        }
    }
    size_t nonzero = 0;
    for (u32 i = 0; i < MCD_SIZE; i++) nonzero += card[i] != 0;
    // Frame 0 holds 3 nonzero bytes ('M', 'C', 0x0E) and frames 1..15 hold 2 each (0xA0 at both
    // ends), so 3 + 30 = 33; every other byte of the card must be zero.
    EXPECT_EQ(nonzero, 3u + 2 * 15);
}

TEST_F(Mcd, CreatedFormatsByName)
{
    static u8 blank[MCD_SIZE];
    mcd_blank_contents(blank);
    struct Case {
        const char *name;
        size_t size;
        size_t header;
        std::vector<std::pair<size_t, u8>> header_bytes;
    };
    // .mcr and .bin give a bare 131072-byte image, .gme adds a 3904-byte header and .vgs or .mem a
    // 64-byte one; only the listed header offsets are checked.
    const Case cases[] = {
        {"a.mcr", 131072, 0, {}},
        {"b.bin", 131072, 0, {}},
        {"c.gme", 134976, 3904,
         {{0, '1'}, {7, '-'}, {10, 'D'}, {11, 0}, {18, 1}, {19, 0}, {20, 1}, {21, 'M'}, {22, 'Q'}, {23, 0xA0},
          {36, 0xA0}, {37, 0}, {38, 0xFF}, {39, 0}, {3903, 0}}},
        {"d.vgs", 131136, 64, {{0, 'V'}, {1, 'g'}, {2, 's'}, {3, 'M'}, {4, 1}, {5, 0}, {8, 1}, {12, 1}, {16, 0},
                               {17, 2}, {18, 0}, {63, 0}}},
        {"e.mem", 131136, 64, {{0, 'V'}, {17, 2}}},
        {"f.gme.mcr", 134976, 3904, {{0, '1'}}}, /* ".gme" anywhere in the name */
    };
    for (const Case &c : cases) {
        std::string p = path(c.name);
        EXPECT_EQ(mcd_create(p.c_str()), 0) << c.name;
        std::vector<u8> f = file_bytes(p);
        ASSERT_EQ(f.size(), c.size) << c.name;
        for (auto [off, v] : c.header_bytes) EXPECT_EQ(f[off], v) << c.name << " @" << off;
        // Whatever the header, the card image right behind it must be byte-for-byte a freshly
        // formatted card.
        EXPECT_EQ(0, memcmp(f.data() + c.header, blank, MCD_SIZE)) << c.name;
    }
}

// The header to skip is picked from the file size, not the name: 131136 bytes skips 64 even as
// .mcr, 134976 skips 3904, and any other size is read from offset 0.
TEST_F(Mcd, LoadSkipsTheHeaderTheSizeImplies)
{
    struct Case { const char *name; size_t size; size_t header; };
    const Case cases[] = {
        {"raw.mcr", 131072, 0}, {"head.mcr", 131136, 64}, {"head.gme", 134976, 3904},
        {"short.mcr", 1000, 0}, {"long.mcr", 140000, 0},
    };
    for (const Case &c : cases) {
        std::vector<u8> f(c.size);
        // The i * 13 + i / 251 pattern keeps neighbouring offsets distinct, so skipping the wrong
        // header length shows up as a mismatch.
        for (size_t i = 0; i < c.size; i++) f[i] = static_cast<u8>(i * 13 + i / 251);
        std::string p = path(c.name);
        write_file(p, f);
        memset(mcd_buf2, 0xEE, MCD_SIZE);
        char name[256];
        snprintf(name, sizeof name, "%s", p.c_str());
        EXPECT_EQ(mcd_load(2, name), 0);
        // short.mcr gives n = min(131072, 1000 - 0) = 1000, so mcd_buf2[1000] must keep the 0xEE
        // fill; long.mcr at 140000 bytes loads only its first 131072.
        size_t n = std::min<size_t>(MCD_SIZE, c.size - c.header);
        EXPECT_EQ(0, memcmp(mcd_buf2, f.data() + c.header, n)) << c.name;
        if (n < MCD_SIZE) {
            EXPECT_EQ(mcd_buf2[n], 0xEE) << c.name; /* a short file fills only its part */
        }
    }
}

// A missing .vgs file is created with its 64-byte header (131136 bytes) and its blank contents are
// loaded; offset 2048 lies past the 16 formatted frames and must be zero.
TEST_F(Mcd, MissingFileIsCreatedBlankAndLoaded)
{
    char name[256];
    snprintf(name, sizeof name, "%s", path("new.vgs").c_str());
    memset(mcd_buf1, 0x11, MCD_SIZE);
    EXPECT_EQ(mcd_load(1, name), 0);
    EXPECT_EQ(file_bytes(name).size(), 131136u);
    EXPECT_EQ(mcd_buf1[0], 'M');
    EXPECT_EQ(mcd_buf1[127], 0x0E);
    EXPECT_EQ(mcd_buf1[128], 0xA0);
    EXPECT_EQ(mcd_buf1[2048], 0x00);
}

// A path that can be neither opened nor created makes mcd_load return a negative value, print
// exactly this line to stdout and leave the buffer untouched, while a frame write to the same name
// still returns 0.
TEST_F(Mcd, CardThatCannotBeHadKeepsItsBuffer)
{
    char name[256] = "mc0:/nowhere/card.mcr";
    memset(mcd_buf1, 0x11, MCD_SIZE);
    testing::internal::CaptureStdout();
    EXPECT_LT(mcd_load(1, name), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed loading MemCard mc0:/nowhere/card.mcr\n");
    EXPECT_EQ(mcd_buf1[0], 0x11);
    EXPECT_EQ(mcd_write_frame(name, mcd_buf1, 0, 128), 0);
}

// An empty name is replaced in place with the default path for its slot, relative to the working
// directory, and the file is created there as a bare 131072-byte card.
TEST_F(Mcd, EmptyNameBecomesTheDefaultCardFile)
{
    std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::create_directories(dir / "mc");
    std::filesystem::current_path(dir);
    char name1[256] = "", name2[256] = "";
    mcd_load_both(name1, name2);
    EXPECT_STREQ(name1, "mc/Mcd001.mcr");
    EXPECT_STREQ(name2, "mc/Mcd002.mcr");
    // Sizes are read before the working directory is restored, because the relative names only
    // resolve inside dir.
    bool made1 = std::filesystem::file_size("mc/Mcd001.mcr") == MCD_SIZE;
    bool made2 = std::filesystem::file_size("mc/Mcd002.mcr") == MCD_SIZE;
    std::filesystem::current_path(old);
    EXPECT_TRUE(made1);
    EXPECT_TRUE(made2);
}

// For each format, writing frame 5 (offset 5 x 128 = 640, 128 bytes) must change only file bytes
// header + 640 up to header + 767 and must keep the file size.
TEST_F(Mcd, WriteFrameTouchesOnlyThatFrameBehindTheHeader)
{
    struct Case { const char *name; size_t header; };
    const Case cases[] = {{"w.mcr", 0}, {"w.gme", 3904}, {"w.vgs", 64}};
    for (const Case &c : cases) {
        std::string p = path(c.name);
        mcd_create(p.c_str());
        std::vector<u8> before = file_bytes(p);
        static u8 card[MCD_SIZE];
        memset(card, 0x77, sizeof card);
        EXPECT_EQ(mcd_write_frame(p.c_str(), card, 5 * 128, 128), 0);
        std::vector<u8> after = file_bytes(p);
        ASSERT_EQ(after.size(), before.size()) << c.name;
        for (size_t i = 0; i < after.size(); i++) {
            bool in_frame = i >= c.header + 640 && i < c.header + 768;
            ASSERT_EQ(after[i], in_frame ? 0x77 : before[i]) << c.name << " @" << i;
        }
    }
    /* A 131,136-byte file named .mcr is written behind its 64-byte header too. */
    std::string p = path("odd.mcr");
    // Write-back finds the header from the file size as load does: 131136 bytes puts frame 1 at
    // file offsets 64 + 128 to 64 + 255, so the bytes just outside stay zero.
    write_file(p, std::vector<u8>(131136, 0));
    static u8 card[MCD_SIZE];
    memset(card, 0x5A, sizeof card);
    mcd_write_frame(p.c_str(), card, 128, 128);
    std::vector<u8> f = file_bytes(p);
    EXPECT_EQ(f[64 + 127], 0);
    EXPECT_EQ(f[64 + 128], 0x5A);
    EXPECT_EQ(f[64 + 255], 0x5A);
    EXPECT_EQ(f[64 + 256], 0);
    /* A missing file is not created by a write-back. */
    EXPECT_EQ(mcd_write_frame(path("absent.mcr").c_str(), card, 0, 128), 0);
    EXPECT_FALSE(std::filesystem::exists(path("absent.mcr")));
}

}  // namespace
