/* Software SPU output: the audio ring and its push to the audio server, the no-thread update with and without
 * the interrupt hold, and the mixing thread paced by the server on the layer's virtual clock. */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/audio/audsrv.h"
#include "platform/ee/ee_hw.h"
#include "plugins/gpu/gpu.h"
#include "plugins/spu_soft/spu_soft.h"
#include "tests/spu_soft/spu_test_support.h"

namespace {

class SpuOutputTest : public ::testing::Test {
protected:
    void TearDown() override { spu_test_close(); }
};

void fill_pattern(u8 *p, int n, int seed)
{
    for (int i = 0; i < n; i++) p[i] = static_cast<u8>(i * 7 + seed);
}

TEST_F(SpuOutputTest, FirstAppendIsSentWholeBeforeAnyPoll)
{
    spu_test_open(SPU_THREAD_MODE_NONE, 0);
    u8 data[6480];
    fill_pattern(data, sizeof data, 1);
    spu_audio_append(data, sizeof data);
    EXPECT_EQ(spu_ring_write, 6480);
    EXPECT_EQ(spu_audio_push(), 6480);
    EXPECT_EQ(spu_ring_read, 6480);
    EXPECT_EQ(spu_audio_free, 37600 - 6480);
    EXPECT_EQ(audsrv_available(), 37600 - 6480);
}

TEST_F(SpuOutputTest, AppendNearTheEndWrapsAndTheReaderFollows)
{
    spu_test_open(SPU_THREAD_MODE_NONE, 0);
    spu_ring_write = spu_ring_read = 70000;
    u8 data[6480];
    fill_pattern(data, sizeof data, 2);
    spu_audio_append(data, sizeof data);
    EXPECT_EQ(spu_ring_wrap_end, 76480);
    EXPECT_EQ(spu_ring_write, 0);
    EXPECT_EQ(memcmp(spu_audio_ring + 70000, data, sizeof data), 0);
    EXPECT_EQ(spu_audio_push(), 6480);
    EXPECT_EQ(spu_ring_read, 0);                /* sent up to the wrap end, continues at 0 */
}

TEST_F(SpuOutputTest, WrappedStretchIsJoinedInTheStagingBuffer)
{
    spu_test_open(SPU_THREAD_MODE_NONE, 0);
    fill_pattern(spu_audio_ring, SPU_AUDIO_RING_BYTES, 3);
    spu_ring_wrap_end = 77000;
    spu_ring_read = 76000;
    spu_ring_write = 3000;
    EXPECT_EQ(spu_audio_push(), 4000);
    EXPECT_EQ(spu_ring_read, 3000);
    EXPECT_EQ(memcmp(spu_audio_staging, spu_audio_ring + 76000, 1000), 0);
    EXPECT_EQ(memcmp(spu_audio_staging + 1000, spu_audio_ring, 3000), 0);
    EXPECT_EQ(audsrv_available(), 37600 - 4000);
}

TEST_F(SpuOutputTest, PushWaitsForEnoughDataAndPollsTheServerEveryTenMilliseconds)
{
    spu_test_open(SPU_THREAD_MODE_NONE, 0);
    spu_ring_write = 1000;                      /* less than 1880 bytes: nothing sent */
    EXPECT_EQ(spu_audio_push(), 0);
    EXPECT_EQ(spu_ring_read, 0);
    spu_ring_write = 30000;
    EXPECT_EQ(spu_audio_push(), 30000);
    spu_ring_write = 37000;                     /* 7000 queued, 7600 free as reckoned */
    EXPECT_EQ(spu_audio_push(), 37000);
    EXPECT_EQ(spu_audio_free, 600);
    spu_ring_write = 40000;
    EXPECT_EQ(spu_audio_push(), 37000);         /* free below 1880: nothing sent */
    ee_hw_clock_advance(5 * kCyclesPerMs);      /* 5 ms: not yet polled */
    EXPECT_EQ(spu_audio_push(), 37000);
    ee_hw_clock_advance(6 * kCyclesPerMs);      /* 11 ms since the first poll time: the server played 485 frames */
    int held = spu_audio_push();
    EXPECT_EQ(spu_audio_free, 0);               /* 2540 free (37000 - 1940 held), all of it sent */
    EXPECT_EQ(held, 37600);
    EXPECT_EQ(spu_ring_read, 37000 + 2540);
}

TEST_F(SpuOutputTest, NoThreadUpdateMixesUntilTheServerIsFull)
{
    spu_test_open(SPU_THREAD_MODE_NONE, 0);
    spu_soft_ctrl = SPU_CTRL_UNMUTE;
    play_constant(0, 0x1000, 1);
    spu_soft_update(0);
    EXPECT_EQ(audsrv_available(), 0);
    EXPECT_GT(spu_audio_push(), 35720);
    s32 passes_before = spu_pass_count;
    u32 block_before = spu_soft_voices[0].current_block;
    spu_soft_update(0);                         /* still full: nothing mixed */
    EXPECT_EQ(spu_pass_count, passes_before);
    EXPECT_EQ(spu_soft_voices[0].current_block, block_before);

    ee_hw_clock_advance(100 * kCyclesPerMs);    /* 4410 frames played */
    EXPECT_EQ(audsrv_played_bytes(), 17640u);
    spu_soft_update(0);
    EXPECT_EQ(audsrv_available(), 0);
    EXPECT_NE(spu_soft_voices[0].current_block * 1000 + static_cast<u32>(spu_pass_count),
              block_before * 1000 + static_cast<u32>(passes_before));
}

TEST_F(SpuOutputTest, PendingKeyOnGetsAPassEvenWhileTheServerIsFull)
{
    spu_test_open(SPU_THREAD_MODE_NONE, 0);
    spu_soft_ctrl = SPU_CTRL_UNMUTE;
    spu_soft_update(0);
    EXPECT_EQ(audsrv_available(), 0);
    s32 passes = spu_pass_count;
    play_constant(3, 0x1000, 1);
    spu_soft_update(0);
    EXPECT_EQ(spu_soft_voices[3].key_on, 0);
    EXPECT_EQ(spu_soft_voices[3].playing, 1);
    EXPECT_EQ(spu_keyon_pending, 0u);
    EXPECT_EQ(spu_pass_count, (passes + 1) % 18);   /* one pass, then the wait for room ends the call */
}

TEST_F(SpuOutputTest, NoThreadIrqWaitHoldsTheMixingForSixtyFourUpdates)
{
    spu_test_open(SPU_THREAD_MODE_NONE, 1);
    spu_soft_ctrl = SPU_CTRL_UNMUTE | SPU_CTRL_IRQ_ENABLE;
    play_constant(0, 0x7F0, 1);                 /* blocks at 0x7F0 and 0x800 */
    spu_soft_read_register(0x1F801DA4);
    spu_soft_write_register(0x1F801DA4, 0x100);
    spu_soft_update(0);
    EXPECT_EQ(irq_calls, 1);
    EXPECT_EQ(spu_soft_irq_hold, 1);
    EXPECT_EQ(spu_held_voice, 0);
    EXPECT_EQ(spu_held_frame, 0);
    for (int i = 1; i < 64; i++) {
        spu_soft_update(0);
        ASSERT_EQ(irq_calls, 1) << i;
        ASSERT_EQ(spu_soft_irq_hold, i + 1);
    }
    spu_soft_update(0);                         /* the 64th: mixes again, up to the next loop of the block */
    EXPECT_EQ(irq_calls, 2);
    EXPECT_EQ(spu_held_frame, 56);
    EXPECT_EQ(spu_soft_voices[0].sample_index, 0);
    /* A register access releases the hold at once. */
    spu_soft_read_register(0x1F801C00);
    spu_soft_update(0);
    EXPECT_EQ(irq_calls, 3);
}

TEST_F(SpuOutputTest, OpeningTwiceAndClosingTwiceDoNothingMore)
{
    spu_test_open(SPU_THREAD_MODE_NONE, 0);
    u8 *buffer = spu_out_buffer;
    reg_w(0xDA6, 0x10);
    EXPECT_EQ(spu_soft_open(0), 0);
    EXPECT_EQ(spu_out_buffer, buffer);
    EXPECT_EQ(spu_soft_xfer_addr, 0x80u);
    EXPECT_EQ(spu_soft_close(), 0);
    EXPECT_EQ(spu_out_buffer, nullptr);
    EXPECT_EQ(spu_soft_close(), 0);
    EXPECT_EQ(spu_soft_is_open, 0);
}

/* Waits (at most 10 s of host time) until cond holds, letting the layer deliver timer interrupts. */
template <typename F>
bool eventually(F cond)
{
    for (int i = 0; i < 10000 && !cond(); i++) {
        ee_hw_poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return cond();
}

TEST_F(SpuOutputTest, MixingThreadKeepsTheServerFedAsItPlays)
{
    testing::internal::CaptureStdout();
    spu_test_open(0, 0);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("freesd loadmodule "), std::string::npos);
    EXPECT_NE(printed.find("SPUEE: Creating threads!\n"), std::string::npos);
    EXPECT_NE(printed.find("SPUEE: Thread created and running\n"), std::string::npos);
    ASSERT_GE(spu_mix_thread_id, 2);
    ASSERT_GE(spu_idle_thread_id, 2);
    EXPECT_GE(spu_timer_handler_id, 1);

    /* The mixing thread fills the server until less than a push's worth is free, then sleeps on timer 1. The
     * clock may move only once the timer counts (its count starts at the time it is armed). */
    auto full = [] { return audsrv_available() < 1880 && (ee_hw_read32(EE_T1_MODE) & 0x80) != 0; };
    ASSERT_TRUE(eventually(full));
    EXPECT_EQ(audsrv_played_bytes(), 0u);
    /* Each 100 ms of play lets it refill; the server never runs dry. */
    for (int i = 0; i < 10; i++) {
        ee_hw_clock_advance(100 * kCyclesPerMs);
        ASSERT_TRUE(eventually(full))
            << i << " free " << spu_audio_free << " w " << spu_ring_write << " r " << spu_ring_read << " poll "
            << spu_last_poll << " now " << gpu_timer_clock() << " avail " << audsrv_available();
    }
    EXPECT_EQ(audsrv_played_bytes(), 176400u);

    spu_test_close();
    EXPECT_EQ(spu_mix_thread_id, -1);
    EXPECT_EQ(spu_idle_thread_id, -1);
    EXPECT_EQ(spu_timer_handler_id, -1);
    EXPECT_EQ(spu_mix_started, 0);
}

/* Moves the virtual clock on by ms and gives the mixing thread about 20 ms of host time, delivering the timer
 * interrupts meanwhile. */
void tick(int ms)
{
    ee_hw_clock_advance(static_cast<u64>(ms) * kCyclesPerMs);
    for (int i = 0; i < 20; i++) {
        ee_hw_poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST_F(SpuOutputTest, MixingThreadHeldByAnInterruptWaitsForTheGuest)
{
    testing::internal::CaptureStdout();
    spu_test_open(0, 1);
    testing::internal::GetCapturedStdout();
    spu_soft_ctrl = SPU_CTRL_UNMUTE | SPU_CTRL_IRQ_ENABLE;
    spu_soft_write_register(0x1F801DA4, 0x100);
    play_constant(0, 0x7F0, 1);                 /* every loop of the two blocks hits the IRQ address */
    for (int i = 0; i < 200 && irq_calls == 0; i++) tick(1);
    ASSERT_EQ(irq_calls, 1);
    EXPECT_EQ(spu_soft_irq_hold, 1);
    /* Held: timer ticks go by, the thread sleeps 1 ms at a time, no further interrupt. */
    for (int i = 0; i < 5; i++) tick(2);
    EXPECT_EQ(irq_calls, 1);
    EXPECT_EQ(spu_soft_irq_hold, 1);
    spu_soft_read_register(0x1F801C00);        /* the guest looks at the SPU: the mixing goes on */
    for (int i = 0; i < 200 && irq_calls < 2; i++) tick(2);
    EXPECT_GE(irq_calls, 2);
    spu_test_close();
}

} // namespace
