/* Software SPU registers: voice parameters from their registers, read-back, the data port, the interrupt at the
 * IRQ address and its hold, the XA input and its mixing, and the state record. */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "devices/cdrom/xa_decoder.h"
#include "plugins/spu_soft/spu_soft.h"
#include "tests/spu_soft/spu_test_support.h"

namespace {

class SpuRegsTest : public ::testing::Test {
protected:
    void SetUp() override { spu_test_open(SPU_THREAD_MODE_NONE, 0); }
    void TearDown() override { spu_test_close(); }
    SpuVoice &voice(int i) { return spu_soft_voices[i]; }
};

TEST_F(SpuRegsTest, VolumeRegistersGiveFourteenBitVolumes)
{
    struct Case {
        u16 value;
        s32 volume;
    } cases[] = {
        {0x1234, 0x1234}, {0x3FFF, 0x3FFF}, {0x7FFF, 0}, {0x4123, 0x3EDC},   /* fixed; phase invert */
        {0x8040, 6144},   {0xA040, 2048},                       /* sweep up and down */
        {0x807F, (64 + 32) * 128}, {0x8000, 0},
    };
    for (const Case &c : cases) {
        reg_w(0xC10, c.value);
        reg_w(0xC12, c.value);
        EXPECT_EQ(voice(1).volume_left, c.volume) << std::hex << c.value;
        EXPECT_EQ(voice(1).volume_right, c.volume) << std::hex << c.value;
        EXPECT_EQ(reg_r(0xC10), c.value);        /* the image reads back */
    }
}

TEST_F(SpuRegsTest, PitchIsClampedAndGivesAFrequency)
{
    struct Case {
        u16 value;
        s32 raw, frequency;
    } cases[] = {{0x1000, 0x1000, 44100}, {0x5000, 0x3FFF, 0x3FFF * 44100 / 4096}, {0, 0, 1}, {1, 1, 10}};
    for (const Case &c : cases) {
        reg_w(0xC24, c.value);
        EXPECT_EQ(voice(2).raw_pitch, c.raw) << c.value;
        EXPECT_EQ(voice(2).frequency, c.frequency) << c.value;
    }
}

TEST_F(SpuRegsTest, EnvelopeRegistersSetTheEnvelopeParameters)
{
    reg_w(0xC08, 0x8A35);       /* exp attack, attack bits 0x0A, decay bits 3, sustain level 5 */
    EXPECT_EQ(voice(0).attack_exp, 1);
    EXPECT_EQ(voice(0).attack_rate, 0x0A ^ 0x7F);
    EXPECT_EQ(voice(0).decay_rate, (3 ^ 0x1F) * 4);
    EXPECT_EQ(voice(0).sustain_level, 5 << 27);
    reg_w(0xC0A, 0xC2A7);       /* exp sustain, decreasing, sustain bits 0x0A, exp release, release bits 7 */
    EXPECT_EQ(voice(0).sustain_exp, 1);
    EXPECT_EQ(voice(0).sustain_up, 0);
    EXPECT_EQ(voice(0).sustain_rate, 0x0A ^ 0x7F);
    EXPECT_EQ(voice(0).release_exp, 1);
    EXPECT_EQ(voice(0).release_rate, (7 ^ 0x1F) * 4);
    reg_w(0xC0A, 0x0000);
    EXPECT_EQ(voice(0).sustain_up, 1);
}

TEST_F(SpuRegsTest, ComputedReadBack)
{
    reg_w(0xC2E, 0x1234);                       /* loop address of voice 2 */
    EXPECT_EQ(voice(2).loop_addr, 0x1234u * 8);
    EXPECT_EQ(voice(2).loop_from_register, 1);
    EXPECT_EQ(reg_r(0xC2E), 0x1234);
    voice(2).env_volume = 0x7FFFFFFF;
    EXPECT_EQ(reg_r(0xC2C), 0x7FFF);
    voice(2).env_volume = 0;
    voice(2).env_level = 1;                     /* keyed on, no frame yet */
    EXPECT_EQ(reg_r(0xC2C), 1);
    reg_w(0xDA6, 0x0100);
    EXPECT_EQ(reg_r(0xDA6), 0x0100);
    reg_w(0xDA4, 0x0321);
    EXPECT_EQ(reg_r(0xDA4), 0x0321);
    EXPECT_EQ(spu_soft_irq_ptr, 0x0321u * 8);
    reg_w(0xDAA, 0xC040);
    EXPECT_EQ(reg_r(0xDAA), 0xC040);
    reg_w(0xDAE, 0xFFFF);
    EXPECT_EQ(reg_r(0xDAE), 0xF800);
    reg_w(0xDB0, 0xFFFF);
    EXPECT_EQ(spu_cd_volume[0], 0x7FFFu);
    EXPECT_EQ(reg_r(0xDB0), 0xFFFF);            /* the image */
    reg_w(0xDC0, 0x4444);                       /* reverb: stored only */
    EXPECT_EQ(reg_r(0xDC0), 0x4444);
}

TEST_F(SpuRegsTest, KeyOnAndOffMasksReachTheirVoices)
{
    reg_w(0xD8A, 0xFF81);       /* bits 8-15 of the high half are ignored */
    for (int i = 0; i < 24; i++) EXPECT_EQ(voice(i).key_on, i == 16 || i == 23) << i;
    EXPECT_EQ(spu_keyon_pending, (1u << 16) | (1u << 23));
    reg_w(0xD88, 0x8001);
    EXPECT_EQ(voice(0).key_on, 1);
    EXPECT_EQ(voice(15).key_on, 1);
    reg_w(0xD8E, 0x0080);
    EXPECT_EQ(voice(23).key_off, 1);
    reg_w(0xD8E, 0x0000);       /* clear bits change nothing */
    EXPECT_EQ(voice(23).key_off, 1);
    reg_w(0xD96, 0x0003);
    EXPECT_EQ(voice(16).noise_on, 1);
    EXPECT_EQ(voice(17).noise_on, 1);
    EXPECT_EQ(voice(18).noise_on, 0);
}

TEST_F(SpuRegsTest, DataPortAndBlocksStayInsideSoundRam)
{
    /* Not yet set: the port starts at 0. */
    spu_soft_write_data(0xBEEF);
    EXPECT_EQ(spu_soft_ram[0], 0xEF);
    EXPECT_EQ(spu_soft_ram[1], 0xBE);
    reg_w(0xDA6, 0xFFFF);       /* byte 0x7FFF8: four halfwords to the end, then wrap */
    u16 src[6] = {1, 2, 3, 4, 5, 6};
    spu_soft_write_data_block(src, 6);
    EXPECT_EQ(spu_soft_ram[0x7FFFE], 4);
    EXPECT_EQ(spu_soft_ram[0], 5);
    EXPECT_EQ(spu_soft_ram[2], 6);
    reg_w(0xDA6, 0xFFFF);
    u16 dst[6] = {};
    spu_soft_read_data_block(dst, 6);
    EXPECT_EQ(dst[3], 4);
    EXPECT_EQ(dst[4], 5);
    spu_soft_write_data_block(src, 0);
    spu_soft_write_data_block(src, -3);
    EXPECT_EQ(spu_soft_xfer_addr, 4u);
    reg_w(0xDA8, 0x1122);
    EXPECT_EQ(spu_soft_ram[4], 0x22);
}

TEST_F(SpuRegsTest, InterruptAtTheIrqAddressRaisesThroughTheCallback)
{
    spu_soft_ctrl = SPU_CTRL_UNMUTE | SPU_CTRL_IRQ_ENABLE;
    struct Case {
        u32 block;
        int flags;
        u32 loop;
        int hit;
    } cases[] = {
        {0x7F0, 0, 0, 1},       /* the block that ends at the address */
        {0x800, 0, 0, 0},       /* the block that starts there: the previous block raised it */
        {0x7E0, 0, 0, 0},
        {0x100, 1, 0x800, 1},   /* an end block while the loop address reaches it */
        {0x100, 3, 0x810, 0},
        {0x100, 0, 0x800, 0},   /* loop address counts only for end blocks */
    };
    for (const Case &c : cases) {
        spu_soft_irq_ptr = SPU_SOFT_UNSET;
        reg_w(0xDA4, 0x100);    /* byte 0x800 */
        irq_calls = 0;
        SpuVoice &v = voice(0);
        put_block(c.block, 0, 0, c.flags, 1);
        v.current_block = c.block;
        v.loop_addr = c.loop;
        v.playing = 1;
        spu_voice_decode_block(&spu_soft_bank, &v);
        EXPECT_EQ(irq_calls, c.hit) << std::hex << c.block << " flags " << c.flags;
    }
}

TEST_F(SpuRegsTest, NoInterruptWithoutAnIrqAddressOrTheEnableBit)
{
    put_block(0x7F0, 0, 0, 0, 1);
    spu_soft_ctrl = SPU_CTRL_IRQ_ENABLE;
    voice(0).current_block = 0x7F0;
    spu_voice_decode_block(&spu_soft_bank, &voice(0));          /* no write of the IRQ address since open */
    reg_w(0xDA4, 0x100);
    spu_soft_ctrl = 0;
    voice(0).current_block = 0x7F0;
    spu_voice_decode_block(&spu_soft_bank, &voice(0));          /* enable bit clear */
    spu_soft_set_irq_callback(nullptr);
    spu_soft_ctrl = SPU_CTRL_IRQ_ENABLE;
    voice(0).current_block = 0x7F0;
    spu_voice_decode_block(&spu_soft_bank, &voice(0));          /* no callback */
    EXPECT_EQ(irq_calls, 0);
}

TEST_F(SpuRegsTest, IrqWaitHoldsUntilAnySpuAccess)
{
    spu_test_open(SPU_THREAD_MODE_NONE, 1);
    spu_soft_ctrl = SPU_CTRL_IRQ_ENABLE;
    reg_w(0xDA4, 0x100);
    struct Release {
        const char *what;
        void (*touch)(void);
    } releases[] = {
        {"write of a register without effect", [] { reg_w(0xDFE, 0); }},
        {"register read", [] { reg_r(0xC00); }},
        {"data port", [] { spu_soft_read_data(); }},
        {"block transfer", [] {
             u16 h = 0;
             spu_soft_write_data_block(&h, 1);
         }},
    };
    for (const Release &r : releases) {
        put_block(0x7F0, 0, 0, 0, 1);
        voice(0).current_block = 0x7F0;
        EXPECT_EQ(spu_voice_decode_block(&spu_soft_bank, &voice(0)), 1) << r.what;
        EXPECT_EQ(spu_soft_irq_hold, 1);
        r.touch();
        EXPECT_EQ(spu_soft_irq_hold, 0) << r.what;
    }
}

std::unique_ptr<XaDecoder> mono_sector(s32 freq, s16 first)
{
    auto xa = std::make_unique<XaDecoder>();
    memset(xa.get(), 0, sizeof *xa);
    xa->freq = freq;
    xa->bits = 4;
    xa->stereo = 0;
    xa->samples = XA_SAMPLES_4BIT;
    for (int i = 0; i < XA_SAMPLES_4BIT; i++) xa->pcm[i] = static_cast<s16>(first + i);
    return xa;
}

TEST_F(SpuRegsTest, XaSectorsAreResampledTo44100Hz)
{
    auto xa = mono_sector(37800, 100);
    spu_soft_play_xa(xa.get());
    EXPECT_EQ(spu_xa_write, 4704u);
    EXPECT_EQ(spu_xa_repeat, 100);
    EXPECT_EQ(spu_xa_ring[0], 100u * 0x10001u);
    /* Held samples, no interpolation: 4032 sources over 4704 entries, the last one reached. */
    EXPECT_EQ(spu_xa_ring[4703] & 0xFFFF, static_cast<u32>(100 + 4031));
    for (u32 i = 1; i < 4704; i++) {
        u32 d = (spu_xa_ring[i] & 0xFFFF) - (spu_xa_ring[i - 1] & 0xFFFF);
        ASSERT_LE(d, 1u) << i;
        ASSERT_EQ(spu_xa_ring[i] >> 16, spu_xa_ring[i] & 0xFFFF) << i;
    }

    spu_xa_write = spu_xa_read = 0;
    auto st = mono_sector(18900, 0);
    st->stereo = 1;
    st->samples = XA_SAMPLES_4BIT / 2;
    for (int i = 0; i < st->samples; i++) {
        st->pcm[2 * i] = static_cast<s16>(i);
        st->pcm[2 * i + 1] = static_cast<s16>(-i);
    }
    spu_soft_play_xa(st.get());
    EXPECT_EQ(spu_xa_write, 4704u);             /* 2016 frames at 18900 Hz */
    EXPECT_EQ(spu_xa_ring[2], 0u);                 /* the first three entries hold frame 0 */
    EXPECT_EQ(spu_xa_ring[4], 1u | static_cast<u32>(static_cast<u16>(-1)) << 16);

    /* Ignored: no sector, a rate of 0, a closed plug-in. */
    u32 before = spu_xa_write;
    spu_soft_play_xa(nullptr);
    xa->freq = 0;
    spu_soft_play_xa(xa.get());
    EXPECT_EQ(spu_xa_write, before);
    /* A frame count beyond the sample buffer is kept inside it. */
    auto big = mono_sector(37800, 0);
    big->samples = 1 << 30;
    spu_soft_play_xa(big.get());
}

TEST_F(SpuRegsTest, FullXaRingStopsOneEntryBehindTheReader)
{
    spu_xa_write = spu_xa_read = 1000;
    auto xa = mono_sector(18900, 1);
    for (int i = 0; i < 6; i++) spu_soft_play_xa(xa.get());    /* 6 x 9408 entries > 44100 */
    EXPECT_EQ(spu_xa_write, 999u);
    EXPECT_EQ(spu_xa_read, 1000u);
}

TEST_F(SpuRegsTest, XaMixingScalesByTheCdVolumesAndRepeatsTheLastEntry)
{
    reg_w(0xDB0, 0x7FFF);
    reg_w(0xDB2, 0x4000);
    for (u32 i = 0; i < 50; i++) spu_xa_ring[i] = static_cast<u32>(static_cast<u16>(-1000)) | 2000u << 16;
    spu_xa_write = 50;
    spu_xa_repeat = 2;
    spu_cd_mix();
    EXPECT_EQ(spu_mix_left[0], -1000);
    EXPECT_EQ(spu_mix_right[0], 2000 * 0x4000 / 0x7FFF);
    EXPECT_EQ(spu_mix_left[89], -1000);         /* frames 50-89 repeat the last entry */
    EXPECT_EQ(spu_xa_repeat, 1);
    memset(spu_mix_left, 0, sizeof spu_mix_left);
    memset(spu_mix_right, 0, sizeof spu_mix_right);

    /* Through the pass: the stream is heard until the repeat runs out. */
    spu_mix_pass();
    EXPECT_EQ(out_sample(10, 0), -1000);
    EXPECT_EQ(spu_xa_repeat, 0);
    spu_mix_pass();
    EXPECT_EQ(out_sample(10, 0), 0);
}

/* The program thread may feed a sector between the mixing side's read of the repeat count and its write of the
 * count less one: each row is one such interleaving, played in that order on this thread. */
TEST_F(SpuRegsTest, XaRepeatCountLosesNoSectorFedDuringItsDecrement)
{
    struct Case {
        s32 count;          /* before the mixing side reads it */
        bool fed_between;   /* a sector arrives after the read, before the decrement */
        s32 after;
        int held;           /* the pass repeats the last entry */
    } cases[] = {
        {2, false, 1, 1}, {1, false, 0, 1}, {0, false, 0, 0},
        {1, true, SPU_XA_REPEAT_PASSES, 1},     /* the new sector keeps its whole hold */
        {0, true, SPU_XA_REPEAT_PASSES, 0},
    };
    auto xa = mono_sector(37800, 7);
    for (const Case &c : cases) {
        spu_xa_write = spu_xa_read = 0;
        spu_xa_repeat = c.count;
        s32 seen = spu_shared_load(&spu_xa_repeat);
        if (c.fed_between) spu_soft_play_xa(xa.get());
        EXPECT_EQ(spu_xa_repeat_use(seen), c.held) << c.count << " " << c.fed_between;
        EXPECT_EQ(spu_xa_repeat, c.after) << c.count << " " << c.fed_between;
    }
}

TEST_F(SpuRegsTest, StateRecordRoundTrip)
{
    auto rec = std::make_unique<u8[]>(SPU_SOFT_STATE_SIZE);
    memset(rec.get(), 0xAA, SPU_SOFT_STATE_SIZE);
    EXPECT_EQ(spu_soft_state_io(2, rec.get()), 1);
    EXPECT_EQ(memcmp(rec.get(), "PS2_V\0", 6), 0);
    EXPECT_EQ(spu_soft_state_io(1, nullptr), 0);

    spu_soft_ctrl = SPU_CTRL_UNMUTE;
    play_constant(5, 0x3000, 2);
    reg_w(0xDA4, 0x0200);
    reg_w(0xDAA, 0x0040);       /* control saved without the unmute bit */
    spu_mix_pass();
    SpuVoice saved = voice(5);
    EXPECT_EQ(spu_soft_state_io(1, rec.get()), 1);
    u32 version, size;
    memcpy(&version, rec.get() + 8, 4);
    memcpy(&size, rec.get() + 12, 4);
    EXPECT_EQ(version, 5u);
    EXPECT_EQ(size, 569352u);

    spu_test_open(SPU_THREAD_MODE_NONE, 0);
    EXPECT_EQ(spu_soft_state_io(0, rec.get()), 1);
    EXPECT_EQ(spu_soft_ram[0x3002], 0x22);
    EXPECT_EQ(voice(5).current_block, saved.current_block);
    EXPECT_EQ(voice(5).env_volume, saved.env_volume);
    EXPECT_EQ(voice(5).playing, 1);
    EXPECT_EQ(spu_soft_irq_ptr, 0x1000u);
    EXPECT_EQ(spu_soft_ctrl, 0x4040);           /* replayed with the unmute bit forced */

    /* Another tag: the voices restart from the register image, stopped. */
    memcpy(rec.get(), "PS2_X", 5);
    EXPECT_EQ(spu_soft_state_io(0, rec.get()), 1);
    EXPECT_EQ(voice(5).playing, 0);
    EXPECT_EQ(voice(5).start_addr, 0x3000u);
    EXPECT_EQ(voice(5).raw_pitch, 0x1000);
    EXPECT_EQ(spu_soft_irq_ptr, SPU_SOFT_UNSET);

    /* Voice addresses out of range in a record are brought into sound RAM. */
    memcpy(rec.get(), "PS2_V", 5);
    u32 wild = 0xFFFF0000u;
    memcpy(rec.get() + 557640 + offsetof(SpuVoice, current_block), &wild, 4);
    spu_soft_state_io(0, rec.get());
    EXPECT_LT(voice(0).current_block, SPU_SOFT_RAM_SIZE);
}

} // namespace
