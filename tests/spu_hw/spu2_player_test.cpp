/* The SPU2's real-time player, in a process of its own since only the first touch of a model never reset starts
 * it: a reset stops it, so the virtual clock alone moves the model afterwards, and completes its WAV file. */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/audio/host_audio.h"
#include "platform/host/host_options.h"
#include "platform/spu2/spu2.h"
#include "tests/support/read_file.h"

namespace {

u32 le32(const u8 *p) { return static_cast<u32>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24); }

TEST(Spu2Player, AResetStopsTheRealTimePlayer)
{
    const std::string path = ::testing::TempDir() + "spu2_player.wav";
    host_options.wav_path = path;
    spu2_read16(SPU2_BASE + SPU2_STATX);        /* the first touch starts the player */
    ASSERT_TRUE(host_audio_stream_open(HOST_AUDIO_SPU2));
    for (int i = 0; i < 2000 && spu2_played_frames() == 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GT(spu2_played_frames(), 0u) << "the player runs";

    spu2_model_reset();
    EXPECT_FALSE(host_audio_stream_open(HOST_AUDIO_SPU2));
    auto wav = read_file(path);
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(le32(&wav[40]), wav.size() - 44) << "the file is complete";
    EXPECT_EQ(le32(&wav[24]), 48000u);

    spu2_capture_enable(true);
    spu2_clock_virtual(100);
    /* A player still running would have moved the frames on meanwhile (it wakes every few milliseconds). */
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(spu2_played_frames(), 100u);
    EXPECT_EQ(spu2_captured().size(), 200u);
    remove(path.c_str());
}

} // namespace
