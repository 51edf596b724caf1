/* The WAV writer: a file that is readable while it grows, whose header is rewritten once a second of sound and
 * made exact when it is closed; the names of a recording's further files. */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/audio/wav.h"
#include "tests/support/read_file.h"

namespace {

u32 le32(const u8 *p) { return static_cast<u32>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24); }

TEST(Wav, HeaderCountsWholeSecondsWhileWritingAndAllOnClose)
{
    const std::string path = ::testing::TempDir() + "wav_test.wav";
    WavWriter w;
    ASSERT_EQ(wav_open(&w, path.c_str(), 8000, 8, 1), 0);   /* 8000 bytes a second */
    u8 chunk[100];
    memset(chunk, 0x11, sizeof chunk);
    struct Step {
        u32 written;    /* data bytes appended so far */
        u32 counted;    /* what the header on disk says */
    } steps[] = {{5000, 0}, {8000, 8000}, {15900, 8000}, {16000, 16000}};
    u32 written = 0;
    for (const Step &s : steps) {
        for (; written < s.written; written += sizeof chunk) ASSERT_EQ(wav_append(&w, chunk, sizeof chunk), 0);
        auto f = read_file(path);
        ASSERT_GE(f.size(), 44u + s.counted) << s.written;
        EXPECT_EQ(le32(&f[4]), 36 + s.counted) << s.written;
        EXPECT_EQ(le32(&f[40]), s.counted) << s.written;
    }
    ASSERT_EQ(wav_append(&w, chunk, 50), 0);
    ASSERT_EQ(wav_close(&w), 0);
    auto f = read_file(path);
    ASSERT_EQ(f.size(), 44u + 16050);
    EXPECT_EQ(le32(&f[4]), 36u + 16050);
    EXPECT_EQ(le32(&f[40]), 16050u);
    remove(path.c_str());
}

TEST(Wav, EightBitSamplesAreStoredUnsigned)
{
    const std::string path = ::testing::TempDir() + "wav_test_8bit.wav";
    WavWriter w;
    ASSERT_EQ(wav_open(&w, path.c_str(), 8000, 8, 1), 0);
    const u8 in[] = {0x00, 0x80, 0x7F, 0xFF};  /* 0, -128, 127, -1 as the producers give them */
    ASSERT_EQ(wav_append(&w, in, sizeof in), 0);
    ASSERT_EQ(wav_close(&w), 0);
    auto f = read_file(path);
    ASSERT_EQ(f.size(), 44u + sizeof in);
    const std::vector<u8> want = {0x80, 0x00, 0xFF, 0x7F};
    EXPECT_EQ(std::vector<u8>(f.begin() + 44, f.end()), want);
    remove(path.c_str());
}

/* The files of a recording after the first: the number goes before the file name's extension, whatever it is,
 * and after a name that has none. */
TEST(Wav, NumberedNamesKeepTheExtension)
{
    const struct {
        const char *path;
        int number;
        const char *numbered;
    } cases[] = {
        {"out.wav", 2, "out-2.wav"},
        {"out", 3, "out-3"},
        {"sound.d/out", 2, "sound.d/out-2"},            /* a dot in a directory's name */
        {"/tmp/take.1.WAV", 12, "/tmp/take.1-12.WAV"},
        {"rec/.wav", 2, "rec/.wav-2"},                  /* a name that begins with its only dot */
    };
    for (const auto &c : cases) EXPECT_EQ(wav_numbered_path(c.path, c.number), c.numbered) << c.path;
}

} // namespace
