/* The SPU2 model and the IOP register dispatch: transfers, busy and settling status, resets, voices that play
 * over time (envelopes, end flags, loop and current addresses), the cores' mixing, the core interrupt, and the
 * two address views. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <vector>

#include "platform/iop/iop_hw.h"
#include "platform/spu2/spu2.h"
#include "platform/spu2/spu2_effect.h"

namespace {

constexpr u32 B = SPU2_BASE;

std::vector<int> raised;
void record_line(int core) { raised.push_back(core); }

class Spu2Model : public testing::Test {
protected:
    void SetUp() override
    {
        spu2_model_reset();
        iop_hw_reset();
        raised.clear();
        spu2_set_irq_line(record_line);
    }
    void TearDown() override { spu2_set_irq_line(nullptr); }
    static void w(u32 off, u16 v) { spu2_write16(B + off, v); }
    static u16 r(u32 off) { return spu2_read16(B + off); }
    /* STATX reads until the busy or settling bits in mask go away; the count of reads that showed them. */
    static int reads_while(int core, u16 mask)
    {
        int n = 0;
        while (r(core * SPU2_CORE_STRIDE + SPU2_STATX) & mask) {
            if (++n > 100) break;
        }
        return n;
    }
};

TEST_F(Spu2Model, ManualTransferMovesTheFifoAndIsBusyForAFewReads)
{
    for (int core = 0; core < 2; core++) {
        const u32 c = core * SPU2_CORE_STRIDE;
        w(c + SPU2_ATTR, 0x8000);
        EXPECT_EQ(reads_while(core, 0x7FF), SPU2_SETTLE_READS);
        const u32 at = 0x1FFFE + 0x40000 * core; /* across a 64K boundary */
        w(c + SPU2_TSAH, static_cast<u16>(at >> 16));
        w(c + SPU2_TSAL, 0xFFFE);
        for (u16 i = 0; i < 3; i++) w(c + SPU2_FIFO, static_cast<u16>(0xA0 + i + core));
        EXPECT_EQ(spu2_model_fifo_count(core), 3);
        EXPECT_EQ(spu2_model_ram(at), 0) << "nothing moves before the transfer";
        w(c + SPU2_ATTR, 0x8010);
        EXPECT_EQ(spu2_model_ram(at), 0xA0 + core);
        EXPECT_EQ(spu2_model_ram(at + 1), 0xA1 + core);
        EXPECT_EQ(spu2_model_ram(at + 2), 0xA2 + core);
        EXPECT_EQ(r(c + SPU2_TSAH), (at + 3) >> 16);
        EXPECT_EQ(r(c + SPU2_TSAL), 1);
        EXPECT_EQ(reads_while(core, SPU2_STATX_BUSY), SPU2_BUSY_READS) << "core " << core;
        EXPECT_EQ(spu2_model_fifo_count(core), 0);
    }
    /* An empty FIFO moves nothing and is not busy; a 33rd halfword is dropped. */
    w(SPU2_ATTR, 0x8010);
    EXPECT_EQ(reads_while(0, SPU2_STATX_BUSY), 0);
    for (int i = 0; i < 33; i++) w(SPU2_FIFO, 1);
    EXPECT_EQ(spu2_model_fifo_count(0), 32);
    EXPECT_EQ(spu2_stats().fifo_dropped, 1u);
    /* The transfer address wraps at the end of sound memory. */
    w(SPU2_TSAH, 0xF);
    w(SPU2_TSAL, 0xFFFF);
    w(SPU2_ATTR, 0x8010);
    EXPECT_EQ(r(SPU2_TSAH), 0);
    EXPECT_EQ(r(SPU2_TSAL), 31);
}

TEST_F(Spu2Model, ResetClearsTheCoreAndSettlesAfterAFewReads)
{
    w(SPU2_KON0, 0x3);
    w(SPU2_STATX, 0x0C81);  /* bit 10 belongs to the model */
    EXPECT_EQ(r(SPU2_STATX), 0x0881);
    w(SPU2_FIFO, 7);
    w(SPU2_ATTR, 0);
    EXPECT_EQ(spu2_model_fifo_count(0), 0);
    EXPECT_EQ(spu2_model_envx(0, 0), 0);
    EXPECT_EQ(r(SPU2_STATX), 0);
    w(SPU2_ATTR, 0x8000);
    EXPECT_EQ(reads_while(0, 0x7FF), SPU2_SETTLE_READS);
    EXPECT_EQ(reads_while(1, 0x7FF), 0) << "the other core is not reset";
    w(SPU2_ATTR, 0xC000); /* staying on is no new reset */
    EXPECT_EQ(reads_while(0, 0x7FF), 0);
    EXPECT_EQ(spu2_stats().resets, 1u);
}

/* Writes ADPCM blocks from halfword at through manual transfers of core 0: each block's flags as given, its
 * samples all 0x7 (shift 0, filter 0: a constant 0x7000). */
void put_blocks(u32 at, std::initializer_list<u8> flags)
{
    spu2_write16(B + SPU2_TSAH, static_cast<u16>(at >> 16));
    spu2_write16(B + SPU2_TSAL, static_cast<u16>(at));
    for (u8 f : flags) {
        for (int i = 0; i < 8; i++) spu2_write16(B + SPU2_FIFO, i == 0 ? static_cast<u16>(f << 8) : 0x7777);
        spu2_write16(B + SPU2_ATTR, 0xC010);
    }
}

/* Voice v of core 0 at start (halfwords) and pitch: fastest attack, slowest decay to the top sustain level,
 * sustain held, volumes 0x3FFF. */
void set_voice(int v, u32 start, u16 pitch)
{
    spu2_write16(B + 16 * v + 0x0, 0x3FFF);
    spu2_write16(B + 16 * v + 0x2, 0x3FFF);
    spu2_write16(B + 16 * v + 0x4, pitch);
    spu2_write16(B + 16 * v + 0x6, 0x00FF);
    spu2_write16(B + 16 * v + 0x8, 0x1FC0);
    spu2_write16(B + SPU2_SSAH + 12 * v, static_cast<u16>(start >> 16));
    spu2_write16(B + SPU2_SSAH + 2 + 12 * v, static_cast<u16>(start));
}

u32 read_addr(u32 high) { return (spu2_read16(B + high) & 0xFu) << 16 | spu2_read16(B + high + 2); }

TEST_F(Spu2Model, VoicesPlayTheirSamplesOverTime)
{
    spu2_clock_virtual(1000);
    put_blocks(0x20000, {0x04, 0x01});     /* loop start, end: 56 samples, then the voice stops */
    put_blocks(0x20100, {0x04, 0x03});     /* loop start, end with repeat: loops */
    struct Voice {
        int voice;
        u32 start;
        u16 pitch;
        u64 plays; /* frames until it stops, 0 for never */
    } voices[] = {                          /* in the order they stop */
        {17, 0x20000, 0x2000, 29},          /* voices 16-23: the upper half of key on and the flags */
        {0, 0x20000, 0x1000, 57},
        {1, 0x20000, 0x0800, 113},
        {2, 0x20100, 0x1000, 0},
        {3, 0x20000, 0x0000, 0},            /* pitch 0 holds its first sample */
        {20, 0x20100, 0x1000, 0},
    };
    for (const Voice &v : voices) set_voice(v.voice, v.start, v.pitch);
    w(SPU2_ATTR, 0xC000);
    w(SPU2_KON0, 0xF);
    w(SPU2_KON1, 0x12);
    EXPECT_EQ(r(SPU2_VOICE_ENVX), 1) << "a key-on not yet played";
    spu2_clock_virtual(1010);
    EXPECT_GT(r(16 * 2 + SPU2_VOICE_ENVX), 0x7F00) << "the attack is over";
    EXPECT_EQ(read_addr(SPU2_NAXH + 12 * 0), 0x20008u) << "the second block is next";
    EXPECT_EQ(read_addr(SPU2_LSAXH + 12 * 2), 0x20100u) << "its loop start is the first block";
    EXPECT_EQ(r(SPU2_ENDX0), 0);
    for (const Voice &v : voices) {
        SCOPED_TRACE(v.voice);
        u64 end = v.plays ? 1000 + v.plays : 100000;
        spu2_clock_virtual(end - 1);
        EXPECT_NE(r(16 * v.voice + SPU2_VOICE_ENVX), 0);
        spu2_clock_virtual(end);
        EXPECT_EQ(r(16 * v.voice + SPU2_VOICE_ENVX) == 0, v.plays != 0);
    }
    EXPECT_EQ(r(SPU2_ENDX0), 0x7) << "the end flags of the voices that played an end block, looped or not";
    EXPECT_EQ(r(SPU2_ENDX1), 0x12) << "voices 17 and 20";
    w(SPU2_KON0, 0x1);
    spu2_clock_virtual(100001);
    EXPECT_EQ(r(SPU2_ENDX0), 0x6) << "a key-on clears its voice's flag";
}

TEST_F(Spu2Model, KeyOffReleasesOverTimeNotByReads)
{
    spu2_clock_virtual(0);
    put_blocks(0x20100, {0x04, 0x03});
    set_voice(0, 0x20100, 0x1000);
    set_voice(15, 0x20100, 0x1000);
    w(16 * 0 + 8, 0x1FC8);                 /* a slow linear release */
    w(SPU2_KON0, 0x8001);
    spu2_clock_virtual(100);
    w(SPU2_KOFF0, 0x0001);
    u16 last = r(SPU2_VOICE_ENVX);
    EXPECT_EQ(r(SPU2_VOICE_ENVX), last) << "reading does not move it";
    int steps = 0;
    for (u64 t = 200; last != 0 && steps < 1000; t += 100, steps++) {
        spu2_clock_virtual(t);
        u16 level = r(SPU2_VOICE_ENVX);
        EXPECT_LT(level, last);
        last = level;
    }
    EXPECT_EQ(last, 0);
    EXPECT_GT(steps, 3);
    EXPECT_GT(r(15 * 16 + SPU2_VOICE_ENVX), 0x7800) << "only the keyed-off voice releases";
}

/* The routing the hardware sound plug-in sets up: every voice to core 0's dry output, core 0 into core 1. */
void route(u16 core1_input_volume, u16 core1_mmix)
{
    const u32 c1 = SPU2_CORE_STRIDE, v1 = SPU2_VOLUME_STRIDE;
    for (u32 c : {0u, c1}) {
        for (u32 reg : {0x188u, 0x190u}) {
            spu2_write16(B + c + reg, 0xFFFF);
            spu2_write16(B + c + reg + 2, 0xFF);
        }
    }
    spu2_write16(B + SPU2_MMIX, 0xFF0);
    spu2_write16(B + c1 + SPU2_MMIX, core1_mmix);
    for (u32 side : {0u, 2u}) {
        spu2_write16(B + SPU2_MVOLL + side, 0x3FFF);
        spu2_write16(B + v1 + SPU2_MVOLL + side, 0x3FFF);
        spu2_write16(B + v1 + SPU2_AVOLL + side, core1_input_volume);
    }
    spu2_write16(B + SPU2_ATTR, 0xC000);
    spu2_write16(B + c1 + SPU2_ATTR, 0xC000);
}

TEST_F(Spu2Model, CoreOneOutputsCoreZeroAtItsInputVolume)
{
    struct Case {
        u16 avol, mmix;
        int peak; /* of the output, about */
    } cases[] = {
        {0x7FFF, 0xFFC, 0x7000},
        {0x3FFF, 0xFFC, 0x3800},
        {0x7FFF, 0xFF0, 0},                /* core 1 does not take its input */
    };
    for (const Case &c : cases) {
        spu2_model_reset();
        spu2_clock_virtual(0);
        spu2_capture_enable(true);
        route(c.avol, c.mmix);
        put_blocks(0x20100, {0x04, 0x03});
        set_voice(0, 0x20100, 0x1000);
        w(SPU2_KON0, 0x1);
        spu2_clock_virtual(480);
        int peak = 0;
        for (s16 x : spu2_captured()) peak = std::max(peak, std::abs((int)x));
        EXPECT_EQ(spu2_captured().size(), 960u);
        EXPECT_NEAR(peak, c.peak, 0x100) << std::hex << c.avol << " " << c.mmix;
    }
}

/* Core c's effect unit set up for one echo a side, 0x100 steps (512 frames) behind the input, through full
 * comb taps and pure-delay all-pass filters of one step each, in a work area of 0x1000 halfwords at 0x7F000;
 * full input and output volumes. The ATTR bit is left to the caller. */
void set_echo(u32 c, u16 evol)
{
    const u32 b = B + c * SPU2_CORE_STRIDE, vol = B + c * SPU2_VOLUME_STRIDE;
    auto pair = [&](u32 high, u32 value) {
        spu2_write16(b + high, static_cast<u16>(value >> 16));
        spu2_write16(b + high + 2, static_cast<u16>(value));
    };
    pair(SPU2_ESAH, 0x7F000);
    spu2_write16(b + SPU2_EEA, 0x7);
    pair(SPU2_EFFECT_APF1, 1);
    pair(SPU2_EFFECT_APF2, 1);
    const u32 place[2][5] = {{0x800, 0x800, 0x700, 0x400, 0x200},   /* same, diff, comb 1, all-pass 1 and 2 */
                             {0xC00, 0xC00, 0xB00, 0x600, 0x300}};
    for (int side = 0; side < 2; side++) {
        pair(SPU2_EFFECT_OFFSETS + 4 * (SPU2_FX_L_SAME + side), place[side][0]);
        pair(SPU2_EFFECT_OFFSETS + 4 * (SPU2_FX_L_DIFF + side), place[side][1]);
        pair(SPU2_EFFECT_OFFSETS + 4 * (SPU2_FX_L_COMB1 + side), place[side][2]);
        pair(SPU2_EFFECT_OFFSETS + 4 * (SPU2_FX_L_APF1 + side), place[side][3]);
        pair(SPU2_EFFECT_OFFSETS + 4 * (SPU2_FX_L_APF2 + side), place[side][4]);
    }
    spu2_write16(vol + SPU2_COEF_FIRST + 2 * SPU2_FX_IIR, 0x7FFF);
    spu2_write16(vol + SPU2_COEF_FIRST + 2 * SPU2_FX_COMB1, 0x7FFF);
    for (u32 reg : {SPU2_IN_COEF_L, SPU2_IN_COEF_R}) spu2_write16(vol + reg, 0x7FFF);
    for (u32 reg : {SPU2_EVOLL, SPU2_EVOLR}) spu2_write16(vol + reg, evol);
}

int peak_of(const std::vector<s16> &frames, size_t from, size_t to)
{
    int peak = 0;
    for (size_t i = 2 * from; i < 2 * to && i < frames.size(); i++) peak = std::max(peak, std::abs((int)frames[i]));
    return peak;
}

/* Fills the stack below the caller with values a few steps short of the largest int, as earlier calls may have
 * left it. */
__attribute__((noinline)) void leave_large_values_on_the_stack(void)
{
    volatile s32 junk[32768];
    for (int i = 0; i < 32768; i++) junk[i] = 0x7FFFFFF0;
}

TEST_F(Spu2Model, AVoiceRoutedNowhereMovesOnSilentlyWhateverTheStackHolds)
{
    /* Its output goes to no sum of the mixing, which must still add it to nothing that overflows (the sanitizer
     * build stops on a signed overflow). */
    spu2_clock_virtual(0);
    spu2_capture_enable(true);
    route(0x7FFF, 0xFFC);
    w(SPU2_VMIXL0, 0);      /* core 0's voices to neither side */
    w(SPU2_VMIXR0, 0);
    put_blocks(0x20100, {0x04, 0x03});
    set_voice(0, 0x20100, 0x1000);
    w(SPU2_KON0, 0x1);
    leave_large_values_on_the_stack();
    spu2_clock_virtual(480);
    EXPECT_GT(r(SPU2_VOICE_ENVX), 0x7F00) << "the voice plays";
    EXPECT_EQ(peak_of(spu2_captured(), 0, 480), 0) << "into nothing";
}

TEST_F(Spu2Model, TheEffectUnitEchoesWhatItsMixBitsFeedItWhileOn)
{
    /* A short sound (56 frames of 0x7000) on core 0's voice 0, through the routing of the hardware sound
     * plug-in; what core 1 plays for 1000 frames. */
    auto play = [](u16 core1_mmix, const std::function<void()> &setup) {
        spu2_model_reset();
        spu2_clock_virtual(0);
        spu2_capture_enable(true);
        route(0x7FFF, core1_mmix);
        put_blocks(0x20000, {0x04, 0x01});
        set_voice(0, 0x20000, 0x1000);
        setup();
        w(SPU2_KON0, 0x1);
        spu2_clock_virtual(1000);
        return spu2_captured();
    };
    const std::vector<s16> dry = play(0xFFC, [] {});
    ASSERT_GT(peak_of(dry, 0, 60), 0x6000);
    ASSERT_EQ(peak_of(dry, 60, 1000), 0);
    auto effect_voices = [](u16 left, u16 right) {
        for (u32 reg : {SPU2_VMIXEL0, SPU2_VMIXER0}) spu2_write16(B + reg, reg == SPU2_VMIXEL0 ? left : right);
    };

    struct Case {
        const char *what;
        u16 core1_mmix;
        std::function<void()> setup;
        int echo_left, echo_right;  /* the echo's peak a side, about; 0: the output is exactly the dry one */
    } cases[] = {
        {"core 0 on, every voice feeds it", 0xFFC, [&] { set_echo(0, 0x7FFF); effect_voices(1, 1); w(SPU2_ATTR, 0xC080); }, 0x7000, 0x7000},
        {"only the left's bit", 0xFFC, [&] { set_echo(0, 0x7FFF); effect_voices(1, 0); w(SPU2_ATTR, 0xC080); }, 0x7000, 0},
        {"half the output volume", 0xFFC, [&] { set_echo(0, 0x4000); effect_voices(1, 1); w(SPU2_ATTR, 0xC080); }, 0x3800, 0x3800},
        {"no voice's effect bit", 0xFFC, [&] { set_echo(0, 0x7FFF); effect_voices(0, 0); w(SPU2_ATTR, 0xC080); }, 0, 0},
        {"MMIX bits 9/8 clear", 0xFFC, [&] { set_echo(0, 0x7FFF); effect_voices(1, 1); w(SPU2_MMIX, 0xCF0); w(SPU2_ATTR, 0xC080); }, 0, 0},
        {"ATTR bit 7 clear", 0xFFC, [&] { set_echo(0, 0x7FFF); effect_voices(1, 1); }, 0, 0},
        {"output volume 0", 0xFFC, [&] { set_echo(0, 0); effect_voices(1, 1); w(SPU2_ATTR, 0xC080); }, 0, 0},
        {"core 1 on, fed core 0's output by MMIX bits 1/0", 0xFFF, [&] { set_echo(1, 0x7FFF); w(SPU2_CORE_STRIDE + SPU2_ATTR, 0xC080); }, 0x7000, 0x7000},
        {"core 1 on, MMIX bits 1/0 clear", 0xFFC, [&] { set_echo(1, 0x7FFF); w(SPU2_CORE_STRIDE + SPU2_ATTR, 0xC080); }, 0, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        const std::vector<s16> out = play(k.core1_mmix, k.setup);
        ASSERT_EQ(out.size(), dry.size());
        if (!k.echo_left && !k.echo_right) {
            EXPECT_EQ(out, dry);
            continue;
        }
        EXPECT_EQ(peak_of(out, 60, 510), 0) << "nothing before the echo";
        for (int side = 0; side < 2; side++) {
            int peak = 0;
            for (size_t f = 510; f < 600; f++) peak = std::max(peak, std::abs((int)out[2 * f + side]));
            EXPECT_NEAR(peak, side ? k.echo_right : k.echo_left, 0x200) << "side " << side;
        }
        EXPECT_EQ(peak_of(out, 600, 1000), 0) << "one echo only";
    }
    /* Off, the unit leaves its work area alone. */
    play(0xFFC, [&] { set_echo(0, 0x7FFF); effect_voices(1, 1); });
    for (u32 h = 0x7F000; h < 0x80000; h++) ASSERT_EQ(spu2_model_ram(h), 0) << std::hex << h;
}

TEST_F(Spu2Model, AVoiceThatPlaysTheIrqAddressRaisesTheCoreInterrupt)
{
    spu2_clock_virtual(0);
    put_blocks(0x20100, {0x04, 0x00, 0x03});
    set_voice(0, 0x20100, 0x1000);
    w(SPU2_IRQAH, 0x2);
    w(SPU2_IRQAL, 0x0112);                  /* inside the third block */
    w(SPU2_ATTR, 0xC040);
    w(SPU2_KON0, 0x1);
    spu2_clock_virtual(56);
    EXPECT_TRUE(raised.empty()) << "two blocks played";
    spu2_clock_virtual(57);
    EXPECT_EQ(raised, (std::vector<int>{0}));
    EXPECT_EQ(r(SPU2_IRQINFO), 0x4);
}

TEST_F(Spu2Model, TransferOverTheIrqAddressRaisesTheCoreInterruptWhenEnabled)
{
    for (int core = 0; core < 2; core++) {
        const u32 c = core * SPU2_CORE_STRIDE;
        w(c + SPU2_IRQAH, 0);
        w(c + SPU2_IRQAL, 0x102);
        for (u16 attr : {u16(0x8010), u16(0x8050)}) {
            w(c + SPU2_TSAH, 0);
            w(c + SPU2_TSAL, 0x100);
            for (int i = 0; i < 4; i++) w(c + SPU2_FIFO, 1);
            w(c + SPU2_ATTR, attr);
        }
    }
    EXPECT_EQ(raised, (std::vector<int>{0, 1})) << "only with bit 6 of ATTR";
    EXPECT_EQ(r(SPU2_IRQINFO), 0xC);
    EXPECT_EQ(spu2_raise_irq(0), 1);
    w(SPU2_ATTR, 0x8000);
    EXPECT_EQ(spu2_raise_irq(0), 0);
    EXPECT_EQ(raised.size(), 3u);
}

TEST_F(Spu2Model, IopAndEeAddressesReachTheSameRegisters)
{
    spu2_write16(0xBF900198, 0x0FF0);
    EXPECT_EQ(spu2_read16(0x1F900198), 0x0FF0);
    EXPECT_EQ(iop_hw_read16(0xBF900198), 0x0FF0);
    iop_hw_write16(0x1F900598, 0x0FFC);
    EXPECT_EQ(spu2_model_reg(0x598), 0x0FFC);
    EXPECT_EQ(spu2_read16(0x1F900800), 0) << "outside the block";

    iop_hw_write32(0x1F8010F0, 0x11);
    iop_hw_write16(0xBF8010F2, 0x8);
    EXPECT_EQ(iop_hw_read32(0x1F8010F0), 0x80011u);
    EXPECT_EQ(iop_hw_read16(0x1F8010F0), 0x11);
    EXPECT_EQ(iop_hw_read32(0x1F802000), 0u);
    ASSERT_EQ(iop_hw_trace().size(), 2u);
    EXPECT_EQ(iop_hw_trace()[1].value, 0x80011u);
}

} // namespace
