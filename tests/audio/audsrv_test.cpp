/* The audio server: pacing at the stream's rate on the layer's virtual clock, room in its buffer, the fill
 * callback, format errors, and the WAV files it plays into. */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/audio/audsrv.h"
#include "platform/audio/host_audio.h"
#include "platform/ee/ee_hw.h"
#include "platform/host/host_options.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr u64 kCyclesPerMs = 147456;
const AudsrvFormat kStereo = {44100, 16, 2};

class AudsrvTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ee_hw_clock_virtual(5000 * kCyclesPerMs);
        host_options.wav_path.clear();
    }
    void TearDown() override
    {
        audsrv_quit();
        host_options.wav_path.clear();
    }
};

std::vector<u8> pattern(int n)
{
    std::vector<u8> v(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) v[static_cast<size_t>(i)] = static_cast<u8>(i * 13 + 5);
    return v;
}

TEST_F(AudsrvTest, BufferDrainsAt44100FramesASecond)
{
    ASSERT_EQ(audsrv_init(), 0);
    ASSERT_EQ(audsrv_set_format(&kStereo), 0);
    EXPECT_EQ(audsrv_available(), AUDSRV_BUFFER_SIZE);
    auto data = pattern(30000);
    EXPECT_EQ(audsrv_play_audio(reinterpret_cast<const char *>(data.data()), 30000), 30000);
    EXPECT_EQ(audsrv_available(), AUDSRV_BUFFER_SIZE - 30000);
    /* More than there is room for: whole frames up to the room. */
    EXPECT_EQ(audsrv_play_audio(reinterpret_cast<const char *>(data.data()), 10001), 7600);
    EXPECT_EQ(audsrv_available(), 0);
    ee_hw_clock_advance(10 * kCyclesPerMs);     /* 441 frames */
    EXPECT_EQ(audsrv_available(), 441 * 4);
    EXPECT_EQ(audsrv_played_bytes(), 441u * 4);
    ee_hw_clock_advance(1000 * kCyclesPerMs);   /* runs dry: only what was queued is played */
    EXPECT_EQ(audsrv_available(), AUDSRV_BUFFER_SIZE);
    EXPECT_EQ(audsrv_played_bytes(), 37600u);
    /* Time that passed while dry is not made up later. */
    EXPECT_EQ(audsrv_play_audio(reinterpret_cast<const char *>(data.data()), 4000), 4000);
    EXPECT_EQ(audsrv_available(), AUDSRV_BUFFER_SIZE - 4000);
}

int fill_calls;
int fill_request(void *arg)
{
    fill_calls += static_cast<int>(reinterpret_cast<intptr_t>(arg));
    return 0;
}

TEST_F(AudsrvTest, FillCallbackRunsWhenTheQueueFallsToItsThreshold)
{
    audsrv_init();
    audsrv_set_format(&kStereo);
    fill_calls = 0;
    ASSERT_EQ(audsrv_on_fillbuf(18800, fill_request, reinterpret_cast<void *>(intptr_t{1})), 0);
    auto data = pattern(20000);
    audsrv_play_audio(reinterpret_cast<const char *>(data.data()), 20000);
    ee_hw_clock_advance(5 * kCyclesPerMs);      /* 880 bytes played: 19120 left */
    audsrv_available();
    EXPECT_EQ(fill_calls, 0);
    ee_hw_clock_advance(5 * kCyclesPerMs);      /* below 18800 */
    audsrv_available();
    EXPECT_EQ(fill_calls, 1);
    ee_hw_clock_advance(5 * kCyclesPerMs);
    audsrv_available();
    EXPECT_EQ(fill_calls, 1);                   /* once per crossing */
    EXPECT_EQ(audsrv_on_fillbuf(-1, fill_request, nullptr), -AUDSRV_ERR_ARGS);
}

TEST_F(AudsrvTest, CallsBeforeInitAndUnsupportedFormatsFail)
{
    EXPECT_EQ(audsrv_set_format(&kStereo), -AUDSRV_ERR_NOT_INITIALIZED);
    EXPECT_STREQ(audsrv_get_error_string(), "Not initialized");
    EXPECT_LT(audsrv_available(), 0);
    EXPECT_LT(audsrv_play_audio("abcd", 4), 0);
    audsrv_init();
    EXPECT_LT(audsrv_play_audio("abcd", 4), 0);     /* no format yet */
    const AudsrvFormat bad[] = {{44100, 12, 2}, {44100, 16, 3}, {200000, 16, 2}, {0, 16, 2}};
    for (const AudsrvFormat &f : bad) {
        EXPECT_EQ(audsrv_set_format(&f), -AUDSRV_ERR_FORMAT_NOT_SUPPORTED) << f.freq << " " << f.bits;
        EXPECT_EQ(audsrv_get_error(), AUDSRV_ERR_FORMAT_NOT_SUPPORTED);
    }
    EXPECT_EQ(audsrv_set_format(&kStereo), 0);
    EXPECT_STREQ(audsrv_get_error_string(), "No error");
}

u32 le32(const u8 *p) { return static_cast<u32>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24); }
u32 le16(const u8 *p) { return static_cast<u32>(p[0] | p[1] << 8); }

TEST_F(AudsrvTest, WavFileHoldsWhatWasPlayed)
{
    std::string path = ::testing::TempDir() + "audsrv_test.wav";
    host_options.wav_path = path;
    audsrv_init();
    ASSERT_EQ(audsrv_set_format(&kStereo), 0);
    auto data = pattern(8000);
    audsrv_play_audio(reinterpret_cast<const char *>(data.data()), 8000);
    ee_hw_clock_advance(10 * kCyclesPerMs);
    audsrv_available();
    /* While playing, the file is already readable: its header counts no more than the data there is. */
    auto partial = read_file(path);
    ASSERT_GE(partial.size(), 44u);
    EXPECT_EQ(memcmp(&partial[36], "data", 4), 0);
    EXPECT_LE(le32(&partial[40]), partial.size() - 44);
    audsrv_quit();                              /* the rest is played out into the file */

    auto wav = read_file(path);
    ASSERT_EQ(wav.size(), 44u + 8000);
    EXPECT_EQ(memcmp(wav.data(), "RIFF", 4), 0);
    EXPECT_EQ(le32(&wav[4]), 36u + 8000);
    EXPECT_EQ(memcmp(&wav[8], "WAVEfmt ", 8), 0);
    EXPECT_EQ(le32(&wav[16]), 16u);
    EXPECT_EQ(le16(&wav[20]), 1u);              /* PCM */
    EXPECT_EQ(le16(&wav[22]), 2u);
    EXPECT_EQ(le32(&wav[24]), 44100u);
    EXPECT_EQ(le32(&wav[28]), 44100u * 4);
    EXPECT_EQ(le16(&wav[32]), 4u);
    EXPECT_EQ(le16(&wav[34]), 16u);
    EXPECT_EQ(memcmp(&wav[36], "data", 4), 0);
    EXPECT_EQ(le32(&wav[40]), 8000u);
    EXPECT_EQ(memcmp(&wav[44], data.data(), 8000), 0);
    remove(path.c_str());
}

TEST_F(AudsrvTest, VolumeScalesTheSamplesPlayed)
{
    std::string path = ::testing::TempDir() + "audsrv_volume.wav";
    host_options.wav_path = path;
    audsrv_init();
    audsrv_set_format(&kStereo);
    audsrv_set_volume(AUDSRV_MAX_VOLUME / 2 + 1);       /* 0x2000: about half */
    const s16 samples[4] = {16384, -16384, 32767, -32768};
    audsrv_play_audio(reinterpret_cast<const char *>(samples), sizeof samples);
    audsrv_quit();
    auto wav = read_file(path);
    ASSERT_EQ(wav.size(), 44u + 8);
    s16 got[4];
    memcpy(got, &wav[44], 8);
    EXPECT_EQ(got[0], 16384 * 0x2000 / 0x3FFF);
    EXPECT_EQ(got[1], -16384 * 0x2000 / 0x3FFF);
    EXPECT_EQ(got[3], -32768 * 0x2000 / 0x3FFF);
    remove(path.c_str());
}

/* A complete file: its header names the format and counts exactly the data that follows, which is want. */
::testing::AssertionResult wav_holds(const std::string &path, u32 freq, u32 bits, u32 channels,
                                     const std::vector<u8> &want)
{
    auto f = read_file(path);
    if (f.size() < 44 || memcmp(f.data(), "RIFF", 4) != 0 || memcmp(&f[8], "WAVEfmt ", 8) != 0 ||
        memcmp(&f[36], "data", 4) != 0)
        return ::testing::AssertionFailure() << path << ": no WAV header (" << f.size() << " bytes)";
    if (le32(&f[4]) != f.size() - 8 || le32(&f[40]) != f.size() - 44)
        return ::testing::AssertionFailure() << path << ": the header counts " << le32(&f[40]) << " of "
                                             << f.size() - 44 << " data bytes";
    if (le32(&f[24]) != freq || le16(&f[34]) != bits || le16(&f[22]) != channels)
        return ::testing::AssertionFailure() << path << ": format " << le32(&f[24]) << " " << le16(&f[34]) << " "
                                             << le16(&f[22]);
    if (std::vector<u8>(f.begin() + 44, f.end()) != want)
        return ::testing::AssertionFailure() << path << ": not the data played";
    return ::testing::AssertionSuccess();
}

/* The server's stream opens anew in another format, then again after the server quit: each time the file
 * recorded so far is left complete and the recording goes on in the next file beside it, past a file of that
 * name that was there already. */
TEST_F(AudsrvTest, EachOpeningAfterTheFirstRecordsIntoTheNextFreeFile)
{
    TempDir tmp("audsrv_files_");
    ASSERT_FALSE(tmp.path.empty());
    const std::string path = tmp.path + "/take.wav", users = tmp.path + "/take-2.wav";
    FILE *f = fopen(users.c_str(), "wb");
    ASSERT_TRUE(f);
    fputs("mine", f);
    fclose(f);
    host_options.wav_path = path;

    audsrv_init();
    ASSERT_EQ(audsrv_set_format(&kStereo), 0);
    auto data = pattern(4000);
    audsrv_play_audio(reinterpret_cast<const char *>(data.data()), 4000);
    ee_hw_clock_advance(100 * kCyclesPerMs);
    const AudsrvFormat mono = {22050, 8, 1};
    ASSERT_EQ(audsrv_set_format(&mono), 0);
    EXPECT_TRUE(wav_holds(path, 44100, 16, 2, data)) << "complete as the format changes";
    audsrv_play_audio(reinterpret_cast<const char *>(data.data()), 1000);
    EXPECT_EQ(audsrv_quit(), 0);

    audsrv_init();
    ASSERT_EQ(audsrv_set_format(&kStereo), 0);
    audsrv_play_audio(reinterpret_cast<const char *>(data.data()), 400);
    EXPECT_EQ(audsrv_quit(), 0);

    EXPECT_TRUE(wav_holds(path, 44100, 16, 2, data));
    EXPECT_EQ(read_file(users), std::vector<u8>({'m', 'i', 'n', 'e'}));
    std::vector<u8> unsigned8(data.begin(), data.begin() + 1000);
    for (auto &b : unsigned8) b ^= 0x80;     /* the file stores 8-bit samples unsigned */
    EXPECT_TRUE(wav_holds(tmp.path + "/take-3.wav", 22050, 8, 1, unsigned8));
    EXPECT_TRUE(wav_holds(tmp.path + "/take-4.wav", 44100, 16, 2, std::vector<u8>(data.begin(), data.begin() + 400)));
}

/* A recording the file system cannot take: a file that cannot be made (/dev/full takes no header), and one that
 * fills up as it grows (the process's file-size limit stands in for a full disk, after a second and a bit of
 * sound). Each failure is said once on the log, nothing more goes into the file, and the server's result says
 * so: the format's where the file could not be made, quit's where it could not be written whole. */
TEST_F(AudsrvTest, AWavFileThatCannotBeWrittenIsSaidOnceAndRecordsNoMore)
{
    TempDir tmp("audsrv_full_");
    ASSERT_FALSE(tmp.path.empty());
    const std::string grows = tmp.path + "/grows.wav";
    constexpr u32 kSecond = 44100 * 4;
    const struct {
        std::string path;
        rlim_t size_limit;      /* 0: none */
        std::string said;
        int set_format, quit;
    } cases[] = {
        {"/dev/full", 0, "Cannot create \"/dev/full\": " + std::string(strerror(ENOSPC)), -AUDSRV_ERR_FILE, 0},
        {grows, 44 + kSecond + 20000, "Cannot write \"" + grows + "\": " + strerror(EFBIG), 0, -AUDSRV_ERR_FILE},
    };
    auto data = pattern(kSecond / 10);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        if (c.path == "/dev/full" && access("/dev/full", W_OK) != 0) continue;
        host_options.wav_path = c.path;
        rlimit before;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
        void (*handler)(int) = signal(SIGXFSZ, SIG_IGN);    /* a write past the limit fails instead */
        if (c.size_limit) {
            rlimit limited = before;
            limited.rlim_cur = c.size_limit;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        }
        testing::internal::CaptureStderr();
        audsrv_init();
        int set_format = audsrv_set_format(&kStereo);
        for (int i = 0; i < 20; i++) {                     /* two seconds of sound */
            audsrv_play_audio(reinterpret_cast<const char *>(data.data()), static_cast<int>(data.size()));
            ee_hw_clock_advance(100 * kCyclesPerMs);
            audsrv_available();
        }
        int quit = audsrv_quit();
        std::string log = testing::internal::GetCapturedStderr();
        setrlimit(RLIMIT_FSIZE, &before);
        signal(SIGXFSZ, handler);

        EXPECT_EQ(set_format, c.set_format);
        EXPECT_EQ(quit, c.quit);
        EXPECT_NE(log.find(c.said), std::string::npos) << log;
        size_t lines = 0;
        for (size_t at = log.find("Cannot "); at != std::string::npos; at = log.find("Cannot ", at + 1)) lines++;
        EXPECT_EQ(lines, 1u) << log;
        if (c.size_limit) {
            /* Left readable: its header counts the second that went in whole. */
            auto f = read_file(grows);
            ASSERT_GE(f.size(), 44u + kSecond);
            EXPECT_LE(f.size(), c.size_limit);
            EXPECT_EQ(le32(&f[40]), kSecond);
            EXPECT_EQ(le32(&f[4]), 36 + kSecond);
        }
    }
}

/* The SPU2 plays into a stream of its own beside the server's, whichever opens first: each sets its own format,
 * the WAV file records the one that opened first, unmixed, and quitting the server leaves the SPU2 playing. */
TEST_F(AudsrvTest, TheServerAndTheSpu2PlayIntoStreamsOfTheirOwn)
{
    auto server_bytes = pattern(4000);
    std::vector<u8> spu2_bytes(960);
    for (size_t i = 0; i < spu2_bytes.size(); i++) spu2_bytes[i] = static_cast<u8>(0xF0 ^ i);
    for (bool spu2_first : {true, false}) {
        SCOPED_TRACE(spu2_first ? "SPU2 first" : "server first");
        std::string path = ::testing::TempDir() + (spu2_first ? "audsrv_spu2_first.wav" : "audsrv_server_first.wav");
        host_options.wav_path = path;
        if (spu2_first) {
            ASSERT_EQ(host_audio_open(HOST_AUDIO_SPU2, 48000, 16, 2), 0);
        }
        audsrv_init();
        EXPECT_EQ(audsrv_set_format(&kStereo), 0);
        if (!spu2_first) {
            ASSERT_EQ(host_audio_open(HOST_AUDIO_SPU2, 48000, 16, 2), 0);
        }
        audsrv_play_audio(reinterpret_cast<const char *>(server_bytes.data()), 4000);
        host_audio_play(HOST_AUDIO_SPU2, spu2_bytes.data(), 480);
        ee_hw_clock_advance(100 * kCyclesPerMs);
        audsrv_available();                     /* the server plays its 4000 bytes */
        audsrv_quit();
        EXPECT_TRUE(host_audio_stream_open(HOST_AUDIO_SPU2));
        host_audio_play(HOST_AUDIO_SPU2, spu2_bytes.data() + 480, 480);
        host_audio_close(HOST_AUDIO_SPU2);

        auto wav = read_file(path);
        const std::vector<u8> &want = spu2_first ? spu2_bytes : server_bytes;
        ASSERT_EQ(wav.size(), 44 + want.size());
        EXPECT_EQ(le32(&wav[24]), spu2_first ? 48000u : 44100u);
        EXPECT_EQ(le32(&wav[40]), want.size());
        EXPECT_EQ(memcmp(&wav[44], want.data(), want.size()), 0);
        remove(path.c_str());
    }
}

TEST_F(AudsrvTest, UnwritableWavPathIsReported)
{
    host_options.wav_path = "/nonexistent-dir/x.wav";
    audsrv_init();
    testing::internal::CaptureStderr();
    EXPECT_EQ(audsrv_set_format(&kStereo), -AUDSRV_ERR_FILE);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Cannot create \"/nonexistent-dir/x.wav\""), std::string::npos) << log;
    EXPECT_STREQ(audsrv_get_error_string(), "Output file could not be written");
}

} // namespace
