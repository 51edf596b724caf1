/* Software SPU voices: ADPCM blocks, envelopes, pitch, noise, key on and off, block flags, and the mixing
 * pass's output. */
#include <gtest/gtest.h>

#include <cstring>

#include "plugins/spu_soft/spu_soft.h"
#include "tests/spu_soft/spu_test_support.h"

namespace {

// Opens the plug-in without a mixing thread, so each test calls spu_mix_pass and the voice
// routines itself on the test thread. voice() returns the plug-in's own voice record, so any write
// through it changes what the next pass sees.
class SpuVoiceTest : public ::testing::Test {
protected:
    void SetUp() override { spu_test_open(SPU_THREAD_MODE_NONE, 0); }
    void TearDown() override { spu_test_close(); }
    SpuVoice &voice(int i) { return spu_soft_voices[i]; }
};

TEST_F(SpuVoiceTest, RateTableStartsWithZerosThenDoublesEveryFourEntries)
{
    const s32 first[12] = {4, 5, 6, 7, 8, 10, 12, 14, 16, 20, 24, 28};
    for (int i = 0; i < 32; i++) EXPECT_EQ(spu_env_rates[i], 0) << i;
    // The doubling every four entries shows here: entry 36 (8) is twice entry 32 (4), and entry 40
    // (16) is twice entry 36.
    for (int i = 0; i < 12; i++) EXPECT_EQ(spu_env_rates[32 + i], first[i]) << i;
    // This is the attack test's first step, 0x38000000.
    EXPECT_EQ(spu_env_rates[143], 0x38000000);
    for (int i = 144; i < 160; i++) EXPECT_EQ(spu_env_rates[i], 0x3FFFFFFF) << i;
}

TEST_F(SpuVoiceTest, BlockDecodingUsesFilterShiftAndHistoryWithFlooringShifts)
{
    // Nibble 7 at shift 3 gives 7 << 12 >> 3 = 3584. The filter 1 case fits adding 4096 * 60 / 64
    // = 3840 of the previous sample to the next 4096, which gives 7936. Byte 0xF1 decodes its low
    // nibble first, so filter 2 at shift 4 starts with 256, and then the second sample is -256
    // plus the prediction, 204.
    struct Case {
        int filter, shift;
        u8 byte;
        s32 expect[4];
    } cases[] = {
        {0, 0, 0x88, {-32768, -32768, -32768, -32768}}, /* nibble 8 is the most negative value */
        {0, 3, 0x77, {3584, 3584, 3584, 3584}},
        {1, 0, 0x11, {4096, 7936, 11536, 14911}},
        {2, 4, 0xF1, {256, 204, 414, 321}},             /* the -165.75 product floors to -166 */
        {9, 0, 0x11, {4096, 4096, 4096, 4096}},         /* a filter number without coefficients predicts nothing */
    };
    for (const Case &c : cases) {
        SpuVoice &v = voice(0);
        // Zeroing the voice clears both history samples, so the predicting filters start from 0 in
        // every case.
        memset(&v, 0, sizeof v);
        u8 bytes[14];
        memset(bytes, c.byte, sizeof bytes);
        put_block_bytes(0x1000, c.filter, c.shift, 0, bytes);
        v.current_block = 0x1000;
        v.playing = 1;
        EXPECT_EQ(spu_voice_decode_block(&spu_soft_bank, &v), 0);
        for (int i = 0; i < 4; i++) EXPECT_EQ(v.decoded[i], c.expect[i]) << "filter " << c.filter << " sample " << i;
        // The last two samples become the history the next block predicts from; the block pointer
        // moves on 16 bytes and the read index goes back to 0.
        EXPECT_EQ(v.adpcm_prev1, v.decoded[27]);
        EXPECT_EQ(v.adpcm_prev2, v.decoded[26]);
        EXPECT_EQ(v.sample_index, 0);
        EXPECT_EQ(v.current_block, 0x1010u);
    }
}

TEST_F(SpuVoiceTest, BlockFlagsChooseTheNextBlock)
{
    // As the cases use them, flag bit 1 ends the chain, bit 2 repeats to the loop address and bit
    // 4 marks a loop start.
    struct Case {
        int flags;
        int from_register;
        u32 next, loop;
    } cases[] = {
        {0, 0, 0x2010, 0x500},                 /* plain: the block after */
        {4, 0, 0x2010, 0x2000},                /* loop start records the block */
        {4, 1, 0x2010, 0x500},                 /* unless the guest wrote the loop address */
        {3, 0, 0x500, 0x500},                  /* end with repeat: back to the loop */
        {1, 0, SPU_SOFT_END_MARK, 0x500},      /* end without repeat */
        {7, 0, SPU_SOFT_END_MARK, 0x2000},     /* start, end and repeat together end the voice */
    };
    for (const Case &c : cases) {
        SpuVoice &v = voice(0);
        memset(&v, 0, sizeof v);
        put_block(0x2000, 0, 0, c.flags, 1);
        v.current_block = 0x2000;
        v.loop_addr = 0x500;
        v.loop_from_register = c.from_register;
        v.playing = 1;
        spu_voice_decode_block(&spu_soft_bank, &v);
        EXPECT_EQ(v.current_block, c.next) << "flags " << c.flags;
        EXPECT_EQ(v.loop_addr, c.loop) << "flags " << c.flags;
    }
    /* The end mark stops the voice when its next block is due. */
    SpuVoice &v = voice(0);
    // v still holds the last case (flags 7), whose current_block is the end mark, so this decode
    // is the one that meets it. Reordering the cases would change what is decoded here.
    v.env_volume = 0x40000000;
    v.env_level = 0x200;
    spu_voice_decode_block(&spu_soft_bank, &v);
    EXPECT_EQ(v.playing, 0);
    EXPECT_EQ(v.env_volume, 0);
    EXPECT_EQ(v.env_level, 0);
}

TEST_F(SpuVoiceTest, BlockAtTheTopOfSoundRamWrapsInsteadOfReadingPastIt)
{
    SpuVoice &v = voice(0);
    // After the header at 0x7FFF8 there are six data bytes before the end of sound RAM, giving 12
    // samples of 4096; the rest of the block is read from address 0 as 0x22, giving samples of
    // 8192.
    spu_soft_ram[0x7FFF8] = 0x00;
    spu_soft_ram[0x7FFF9] = 0x00;
    memset(spu_soft_ram + 0x7FFFA, 0x11, 6);
    memset(spu_soft_ram, 0x22, 8);
    v.current_block = 0x7FFF8;
    spu_voice_decode_block(&spu_soft_bank, &v);
    EXPECT_EQ(v.decoded[0], 4096);
    EXPECT_EQ(v.decoded[12], 8192);        /* bytes 8-15 of the block come from the start of sound RAM */
    // 0x7FFF8 + 16 = 0x80008, which wraps to 0x8.
    EXPECT_EQ(v.current_block, 0x8u);
}

TEST_F(SpuVoiceTest, AttackAtTheFastestRateReachesFullVolumeInThreeFrames)
{
    SpuVoice &v = voice(0);
    // With the attack bits clear the rate value is 127, and its step 0x38000000 is entry 143 of
    // the rate table.
    reg_w(0xC08, 0x00FF);
    spu_voice_env_start(&v);
    spu_voice_env_step(&v);
    EXPECT_EQ(v.env_volume, 0x38000000);
    spu_voice_env_step(&v);
    EXPECT_EQ(v.env_volume, 0x70000000);
    EXPECT_EQ(v.env_phase, SPU_ENV_ATTACK);
    // A third step of 0x38000000 would pass 0x7FFFFFFF, so the volume stops there and the phase
    // moves on. The returned level fits volume >> 21: 0x7FFFFFFF >> 21 = 1023.
    EXPECT_EQ(spu_voice_env_step(&v), 1023);
    EXPECT_EQ(v.env_volume, 0x7FFFFFFF);
    EXPECT_EQ(v.env_phase, SPU_ENV_DECAY);

    reg_w(0xC08, 0x7F00);           /* attack bits all set: rate value 0 */
    spu_voice_env_start(&v);
    // Rate value 127 read entry 143, that is value + 16, so rate value 0 lands on entry 16, one of
    // the 32 zeros, and the volume never moves.
    for (int i = 0; i < 100; i++) spu_voice_env_step(&v);
    EXPECT_EQ(v.env_volume, 0);
    EXPECT_EQ(v.env_phase, SPU_ENV_ATTACK);
}

TEST_F(SpuVoiceTest, DecaySustainAndReleasePhases)
{
    SpuVoice &v = voice(0);
    /* Decay bits 4 (rate value 0x6C), sustain level 8 (0x40000000), sustain rising linearly at rate value
     * 0x7F - 0x10, release linear at the fastest rate. */
    reg_w(0xC08, 0x0048);
    reg_w(0xC0A, static_cast<u16>(0x10 << 6));
    v.env_volume = 0x7FFFFFFF;
    v.env_phase = SPU_ENV_DECAY;
    v.playing = 1;
    int frames = 0;
    // The frame cap stops a decay that never reaches the sustain level from hanging the test; the
    // check after the loop then fails instead.
    while (v.env_phase == SPU_ENV_DECAY && frames < 1000) {
        spu_voice_env_step(&v);
        frames++;
    }
    EXPECT_EQ(v.env_phase, SPU_ENV_SUSTAIN);
    EXPECT_LE(v.env_volume, 0x40000000);
    EXPECT_GT(frames, 1);
    s32 before = v.env_volume;
    spu_voice_env_step(&v);
    // A rising sustain at rate value 0x7F ^ 0x10 = 0x6F adds entry 0x6F + 16 = 127 each frame.
    EXPECT_EQ(v.env_volume - before, spu_env_rates[(0x7F ^ 0x10) + 16]);
    EXPECT_EQ(v.env_phase, SPU_ENV_SUSTAIN);

    /* Key off: release (rate value 0x7C + 20 -> 0x3FFFFFFF a frame) whatever the phase. */
    reg_w(0xD8C, 1);
    EXPECT_EQ(v.key_off, 1);
    // A release step of 0x3FFFFFFF empties a volume near 0x40000000 within two or three frames;
    // the bound ends the loop if it never does.
    for (int i = 0; i < 3 && v.playing; i++) spu_voice_env_step(&v);
    EXPECT_EQ(v.playing, 0);
    EXPECT_EQ(v.env_volume, 0);
    EXPECT_EQ(v.env_level, 0);
}

TEST_F(SpuVoiceTest, ExponentialSustainDecreaseSlowsAsTheVolumeFalls)
{
    SpuVoice &v = voice(0);
    // The step is looked up at spu_env_offsets[8 + t], where t is the volume's top nibble:
    // 0x70000000 >> 28 = 7.
    reg_w(0xC0A, static_cast<u16>(0x8000 | 0x4000 | (0x40 << 6)));  /* exponential decrease */
    v.env_phase = SPU_ENV_SUSTAIN;
    v.env_volume = 0x70000000;                  /* t = 7 */
    spu_voice_env_step(&v);
    s32 high_step = 0x70000000 - v.env_volume;
    EXPECT_EQ(high_step, spu_env_rates[(0x7F ^ 0x40) + spu_env_offsets[8 + 7]]);
    v.env_volume = 0x10000000;                  /* t = 1 */
    spu_voice_env_step(&v);
    s32 low_step = 0x10000000 - v.env_volume;
    EXPECT_EQ(low_step, spu_env_rates[(0x7F ^ 0x40) + spu_env_offsets[8 + 1]]);
    EXPECT_GT(high_step, low_step);
}

TEST_F(SpuVoiceTest, NoiseSmoothingDivisorFollowsTheControlRegister)
{
    struct Case {
        u16 ctrl;
        s32 expect;
    } cases[] = {{0x0000, 2048 / 32}, {0x3E00, 2048}, {0x0200, 2048 / 31}};
    for (const Case &c : cases) {
        SpuVoice &v = voice(0);
        v.noise_value = 0;
        spu_soft_ctrl = c.ctrl;
        spu_noise_seed = 0x1000;       /* shifted to 0x2000: raw (0x2000 >> 2) = 2048 */
        EXPECT_EQ(spu_noise_sample(&spu_soft_bank, &v), c.expect) << std::hex << c.ctrl;
        EXPECT_EQ(v.held_sample, c.expect);
    }
    /* Bit 31 after the shift: the seed takes the feedback and the sample is negative. */
    SpuVoice &v = voice(0);
    v.noise_value = 0;
    spu_soft_ctrl = 0x3E00;
    // The left shift carries bit 30 into bit 31, which makes the sample negative.
    spu_noise_seed = 0x40001000;
    EXPECT_EQ(spu_noise_sample(&spu_soft_bank, &v), -2048);
    EXPECT_EQ(spu_noise_seed, 0x80042001u);
}

TEST_F(SpuVoiceTest, KeyOnStartsTheVoiceAtItsStartAddressInTheNextPass)
{
    spu_soft_ctrl = SPU_CTRL_UNMUTE;
    play_constant(3, 0x1000, 1);
    SpuVoice &v = voice(3);
    EXPECT_EQ(v.key_on, 1);
    // Key-on only marks the voice; the following pass starts it and clears the pending bit (bit 3
    // for voice 3).
    EXPECT_EQ(spu_keyon_pending, 1u << 3);
    EXPECT_EQ(reg_r(0xC3C), 1);                 /* envelope read while the key-on waits */
    spu_mix_pass();
    EXPECT_EQ(v.key_on, 0);
    EXPECT_EQ(spu_keyon_pending, 0u);
    EXPECT_EQ(v.playing, 1);
    // Pitch 0x1000 gives a step of 0x10000, one sample a frame, so 90 frames take 90 samples.
    EXPECT_EQ(v.step, 0x10000);
    EXPECT_EQ(v.loop_addr, 0x1000u);
    /* 90 samples: the two blocks twice, the second sending the voice back to the loop address. */
    EXPECT_EQ(v.current_block, 0x1000u);
    // Frame 0 mixes at envelope level 0x38000000 >> 21 = 448 of 1023: 4096 * 448 / 1023 = 1793,
    // and 1793 * 0x3FFF >> 14 = 1792. From frame 2 on the level is 1023, and 4096 * 0x3FFF >> 14 =
    // 4095.
    EXPECT_EQ(out_sample(0, 0), 4096 * 448 / 1023 * 0x3FFF >> 14);
    for (int f = 2; f < 60; f++) {
        ASSERT_EQ(out_sample(f, 0), 4095) << f;
        ASSERT_EQ(out_sample(f, 1), 4095) << f;
    }
    // After the pass, the envelope register shows the top 16 bits of the volume.
    EXPECT_EQ(reg_r(0xC3C), static_cast<u16>(v.env_volume >> 16));
}

TEST_F(SpuVoiceTest, VoiceKeyedOnBeforeAnyPitchHoldsItsFirstSample)
{
    spu_soft_ctrl = SPU_CTRL_UNMUTE;
    play_constant(0, 0x1000, 1);
    SpuVoiceTest::voice(0).frequency = SpuVoiceTest::voice(0).used_frequency = 0;
    spu_mix_pass();
    EXPECT_EQ(voice(0).step, 0);
    // The first block is decoded and one sample is taken, but with a step of 0 the index stays at
    // 1 for the whole pass.
    EXPECT_EQ(voice(0).sample_index, 1);
    EXPECT_EQ(voice(0).current_block, 0x1010u);
}

TEST_F(SpuVoiceTest, PitchSetsTheStep)
{
    struct Case {
        u16 pitch;
        s32 step, samples_taken;
    } cases[] = {{0x1000, 0x10000, 90}, {0x2000, 0x20000, 179}, {0x0800, 0x8000, 45}, {0x5000, 0x3FFF0, 356}};
    for (const Case &c : cases) {
        // Each case reopens the plug-in, which first closes the one opened by SetUp or by the case
        // before, so voice 0 starts fresh.
        spu_test_open(SPU_THREAD_MODE_NONE, 0);
        spu_soft_ctrl = SPU_CTRL_UNMUTE;
        for (u32 a = 0x1000; a < 0x1200; a += 16) put_block(a, 0, 0, 0, 1);
        reg_w(0xC04, c.pitch);
        reg_w(0xC06, 0x1000 / 8);
        reg_w(0xD88, 1);
        spu_mix_pass();
        SpuVoice &v = voice(0);
        EXPECT_EQ(v.step, c.step) << std::hex << c.pitch;
        // current_block is one past the block being read, so blocks passed times 28, less one
        // block, plus the index gives the samples taken. For pitch 0x1000 that is 90.
        u32 taken = (v.current_block - 0x1000) / 16 * 28 - 28 + static_cast<u32>(v.sample_index);
        EXPECT_EQ(taken, static_cast<u32>(c.samples_taken)) << std::hex << c.pitch;
        spu_test_close();
    }
}

TEST_F(SpuVoiceTest, OutputIsLimitedToPlusMinus32767)
{
    spu_soft_ctrl = SPU_CTRL_UNMUTE;
    /* Left: 12 voices of 4095; right: 12 voices of -4096. */
    for (int i = 0; i < 12; i++) {
        play_constant(i, 0x1000, 1);
        // Left voices get right volume 0 and right voices get left volume 0, so each side sums
        // twelve equal samples.
        reg_w(0xC00 + 16 * i + 2, 0);
    }
    for (int i = 12; i < 24; i++) {
        play_constant(i, 0x2000, 0xF);
        reg_w(0xC00 + 16 * i, 0);
    }
    spu_mix_pass();
    // 12 * 4095 = 49140 is cut to 32767, and 12 * -4096 = -49152 is cut to -32767, not -32768.
    EXPECT_EQ(out_sample(30, 0), 32767);
    EXPECT_EQ(out_sample(30, 1), -32767);
}

TEST_F(SpuVoiceTest, MutedControlSilencesSampleVoicesButNotNoiseOrModulation)
{
    spu_soft_ctrl = 0;          /* bit 14 clear */
    play_constant(0, 0x1000, 1);
    spu_mix_pass();
    for (int f = 0; f < 90; f++) ASSERT_EQ(out_sample(f, 0), 0) << f;

    /* A noise voice sounds while muted. */
    spu_test_open(SPU_THREAD_MODE_NONE, 0);
    spu_soft_ctrl = 0x3E00;
    play_constant(0, 0x1000, 1);
    reg_w(0xD94, 1);
    spu_noise_seed = 0x12345678;
    spu_mix_pass();
    int nonzero = 0;
    for (int f = 0; f < 90; f++) nonzero += out_sample(f, 0) != 0;
    // Noise samples can be 0, so the check asks for most frames to be nonzero rather than all of
    // them.
    EXPECT_GT(nonzero, 60);

    /* A modulator drives the next voice's pitch while muted, and is not heard itself. */
    spu_test_open(SPU_THREAD_MODE_NONE, 0);
    spu_soft_ctrl = 0;
    play_constant(0, 0x1000, 3);
    play_constant(1, 0x2000, 1);
    reg_w(0xD90, 2);            /* voice 1 modulated by voice 0 */
    // Role 2 marks the modulator and role 1 the modulated voice.
    EXPECT_EQ(voice(0).fm_role, 2);
    EXPECT_EQ(voice(1).fm_role, 1);
    spu_mix_pass();
    EXPECT_NE(voice(1).step, 0x10000);
    EXPECT_GT(voice(1).step, 0x10000);      /* a positive modulator raises the pitch */
    for (int f = 0; f < 90; f++) ASSERT_EQ(out_sample(f, 0), 0) << f;
}

TEST_F(SpuVoiceTest, PitchModulationFormula)
{
    SpuVoice &v = voice(1);
    v.raw_pitch = 0x1000;
    struct Case {
        s32 modulator;
        s32 np;
    } cases[] = {{16384, 0x1800}, {-16384, 0x800}, {-32768, 1}, {100000, 0x3FFF}};
    for (const Case &c : cases) {
        spu_fm_buffer[5] = c.modulator;
        spu_voice_apply_fm(&spu_soft_bank, &v, 5);
        s32 freq = c.np * 44100 / 4096;
        EXPECT_EQ(v.frequency, freq) << c.modulator;
        EXPECT_EQ(v.used_frequency, freq);
        // For 0x1800: 6144 * 44100 / 4096 = 66150, then 6615 * 65536 / 4410 = 0x18000. The step is
        // kept at 1 or more.
        s32 step = (freq / 10) * 65536 / 4410;
        EXPECT_EQ(v.step, step < 1 ? 1 : step);
        // The modulator slot is cleared once it has been read.
        EXPECT_EQ(spu_fm_buffer[5], 0);
    }
}

TEST_F(SpuVoiceTest, PitchModulationBitOfVoiceZeroIsIgnored)
{
    reg_w(0xD90, 1);
    EXPECT_EQ(voice(0).fm_role, 0);
    // 6 sets bits 1 and 2. Voice 1 is then modulated by voice 0 and also modulates voice 2, and
    // the modulator role is the one it keeps.
    reg_w(0xD90, 6);            /* voices 1 and 2: voice 1 ends as a modulator */
    EXPECT_EQ(voice(0).fm_role, 2);
    EXPECT_EQ(voice(1).fm_role, 2);
    EXPECT_EQ(voice(2).fm_role, 1);
    reg_w(0xD92, 1);            /* voice 16, modulated by voice 15 */
    EXPECT_EQ(voice(15).fm_role, 2);
    EXPECT_EQ(voice(16).fm_role, 1);
}

TEST_F(SpuVoiceTest, TheFirstHandOverComesAfterTheEighteenthPass)
{
    spu_soft_ctrl = SPU_CTRL_UNMUTE;
    play_constant(0, 0x1000, 1);
    for (int i = 0; i < 17; i++) spu_mix_pass();
    // Until the eighteenth pass, mixed frames build up in the output buffer and the ring stays
    // empty.
    EXPECT_EQ(spu_ring_write, 0);
    EXPECT_EQ(spu_pass_count, 17);
    spu_mix_pass();
    // 18 passes * 90 frames * 4 bytes = 6480 bytes move to the ring at once, and both the pass
    // count and the output position start again.
    EXPECT_EQ(spu_ring_write, 6480);
    EXPECT_EQ(spu_pass_count, 0);
    EXPECT_EQ(spu_out_pos, 0u);
    const u8 *p = spu_audio_ring + 4 * 1000;      /* frame 1000: the 12th pass */
    EXPECT_GT(static_cast<s16>(p[0] | p[1] << 8), 4000);
}

TEST_F(SpuVoiceTest, ReleaseToZeroStopsTheVoiceFromTheNextPass)
{
    spu_soft_ctrl = SPU_CTRL_UNMUTE;
    play_constant(0, 0x1000, 1);
    spu_mix_pass();
    reg_w(0xD8C, 1);
    spu_mix_pass();
    EXPECT_EQ(voice(0).playing, 0);
    // The release empties the envelope within this pass, so its last frame is silent.
    EXPECT_EQ(out_sample(89, 0), 0);
    u32 block = voice(0).current_block;
    spu_mix_pass();
    // A stopped voice reads no more blocks.
    EXPECT_EQ(voice(0).current_block, block);
}

} // namespace
