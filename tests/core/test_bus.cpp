/* The hardware-register bus: dispatch by offset and width, the interrupt acknowledge, DMA starts and the
 * DMA interrupt register, the reset. */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "core/hw.h"
#include "core/plugins.h"
#include "core/psx_config.h"
#include "core/rcnt.h"
#include "cpu/cpu.h"
#include "devices/sio/sio.h"
#include "tests/core/fakes.h"

namespace {

// The fixture keeps its own profile, whose address sys_build holds for the test's lifetime. It
// clears both always-raise IRQ flags and loads the plug-ins so the ops tables hold the logging
// fakes. It then clears the log so plugins_load's own entries never appear in a test's expected
// calls.
class Bus : public testing::Test {
protected:
    BuildProfile profile;
    void SetUp() override
    {
        fake_reset();
        profile = fake_profile(0, 0);
        sys_build = &profile;
        PsxConfig.sio_irq_always = PsxConfig.spu_irq_always = 0;
        plugins_load();
        fake_log.clear();
    }
};

// memcpy reads the image in host byte order without an unaligned or type-punned access; the
// expected values here assume a little-endian host.
u32 image32(u32 off)
{
    u32 v;
    memcpy(&v, guest_io + off, 4);
    return v;
}
u16 image16(u32 off)
{
    u16 v;
    memcpy(&v, guest_io + off, 2);
    return v;
}

// 0x1F801234, 0x1234 and 0xFFFF1234 all reach the same slot. Traced: after the word write, the
// halfword at 0x1236 is 0xA1B2 and the byte at 0x1235 is 0xC3. The halfword and byte writes then
// give 0x5566C377.
TEST_F(Bus, UnlistedRegistersLiveInTheImage)
{
    hw_write32(0x1F801234, 0xA1B2C3D4);
    EXPECT_EQ(hw_read32(0x1234), 0xA1B2C3D4u);
    EXPECT_EQ(hw_read16(0x1236), 0xA1B2u);
    EXPECT_EQ(hw_read8(0x1235), 0xC3u);
    hw_write16(0x1236, 0x5566);
    hw_write8(0x1234, 0x77);
    EXPECT_EQ(hw_read32(0xFFFF1234), 0x5566C377u); /* only the low 16 bits of the address count */
    EXPECT_TRUE(fake_log.empty());
}

TEST_F(Bus, ReadDispatch)
{
    fake.gpu_read_data = 0x11111111;
    fake.gpu_read_status = 0x1C000000;
    fake.mdec_data = 0x33;
    fake.mdec_status = 0x80040000;
    fake.spu_read_register = 0xBEEF;
    fake.rcnt_count = 0x12345;
    fake.cdrom_regs[0] = 0x18; fake.cdrom_regs[1] = 0x21; fake.cdrom_regs[2] = 0x32; fake.cdrom_regs[3] = 0xE3;
    sio_status = 0x5; sio_mode = 0x4D; sio_ctrl = 0x1003; sio_baud = 0x88;
    rcnt_counters[1].mode = 0x11158;
    rcnt_counters[2].target = 0x10064;
    // The 0xEE fill marks any read answered from the image rather than a device, so the two
    // sources can be told apart.
    memset(guest_io + 0x1000, 0xEE, 0x1000); /* image behind every register */

    struct Case { int width; u32 off; u32 want; };
    // Counter n sits at 0x1100+16n, with count, mode and target at +0, +4 and +8. A halfword read
    // truncates, so 0x12345 reads as 0x2345, while byte reads there fall to the image. SPU
    // halfwords between 0x1C00 and 0x1DFE go to the plug-in. 0x1BFE, 0x1E00 and 0x110C lie outside
    // every device.
    const Case cases[] = {
        {16, 0x1044, 0x5},    {16, 0x1048, 0x4D},   {16, 0x104A, 0x1003}, {16, 0x104E, 0x88},
        {32, 0x1044, 0xEEEEEEEE}, {8, 0x1044, 0xEE},
        {16, 0x1110, 0x2345}, {32, 0x1110, 0x12345}, {8, 0x1110, 0xEE},
        {16, 0x1114, 0x1158}, {32, 0x1114, 0x11158},
        {16, 0x1128, 0x0064}, {32, 0x1128, 0x10064},
        {8, 0x1800, 0x18}, {8, 0x1801, 0x21}, {8, 0x1802, 0x32}, {8, 0x1803, 0xE3},
        {16, 0x1800, 0x2118}, {32, 0x1800, 0xE3322118}, /* the byte reads above were left in the image */
        {32, 0x1810, 0x11111111}, {32, 0x1814, 0x1C000000}, {16, 0x1810, 0xEEEE}, {8, 0x1814, 0xEE},
        {32, 0x1820, 0x33}, {32, 0x1824, 0x80040000}, {16, 0x1824, 0xEEEE},
        {16, 0x1C00, 0xBEEF}, {16, 0x1DFE, 0xBEEF}, {32, 0x1C00, 0xBEEFBEEF}, {8, 0x1C00, 0xEE},
        {16, 0x1E00, 0xEEEE}, {16, 0x1BFE, 0xEEEE}, {16, 0x110C, 0xEEEE},
    };
    for (const Case &c : cases) {
        u32 got = c.width == 8 ? hw_read8(c.off) : c.width == 16 ? hw_read16(c.off) : hw_read32(c.off);
        EXPECT_EQ(got, c.want) << c.width << "-bit read of " << std::hex << c.off;
    }
}

// The low half comes from the read at the lower address, which is logged first.
TEST_F(Bus, SpuWordReadIsTwoHalfwordReadsLowFirst)
{
    fake.spu_read_register = 0x1234;
    EXPECT_EQ(hw_read32(0x1DA8), 0x12341234u);
    EXPECT_EQ(fake_joined(), "spu.read_register(1da8) spu.read_register(1daa)");
}

// Each read of 0x1040 takes width/8 queued bytes, the first in the lowest bits: the halfword takes
// 02,03 to give 0x0302, the word takes 04 to 07 to give 0x07060504, and then the queue is empty.
TEST_F(Bus, SerialDataAssemblesBytesLowestFirst)
{
    fake.sio_bytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
    EXPECT_EQ(hw_read8(0x1040), 0x01);
    EXPECT_EQ(hw_read16(0x1040), 0x0302);
    EXPECT_EQ(hw_read32(0x1040), 0x07060504u);
    EXPECT_EQ(hw_read16(0x1040), 0x0000); /* nothing left to read */

    fake_log.clear();
    // A word write sends all four bytes lowest first, zeros included, so 0x0102 becomes 02, 01,
    // 00, 00.
    hw_write32(0x1040, 0x0102);
    hw_write16(0x1040, 0xAABB);
    hw_write8(0x1040, 0x42);
    EXPECT_EQ(fake_joined(), "sio_write_data(02) sio_write_data(01) sio_write_data(00) sio_write_data(00) "
                             "sio_write_data(bb) sio_write_data(aa) sio_write_data(42)");
    EXPECT_EQ(guest_io[0x1040], 0x42); /* every byte write is also stored */
}

// Each case starts with an empty log and must produce exactly the listed calls. An empty string
// means the write reached no device.
TEST_F(Bus, WriteDispatch)
{
    struct Case { int width; u32 off; u32 value; const char *calls; };
    // Counter writes keep only 16 bits (0x12345 logs as 2345). A SPU word splits into its low half
    // at the address and its high half at address+2: 0x02001000 gives (1c04,1000) then (1c06,200).
    const Case cases[] = {
        {16, 0x104A, 0x1234, "sio_write_ctrl(1234)"},
        {16, 0x1100, 0x12, "rcnt_write_count(0,12)"},
        {32, 0x1110, 0x12345, "rcnt_write_count(1,2345)"},
        {16, 0x1124, 0x210, "rcnt_write_mode(2,210)"},
        {32, 0x1104, 0x12345, "rcnt_write_mode(0,12345)"},
        {16, 0x1118, 0x64, "rcnt_write_target(1,64)"},
        {32, 0x1128, 0xABCDE, "rcnt_write_target(2,bcde)"},
        {8, 0x1100, 0x12, ""},
        {8, 0x1800, 0x01, "cdrom_write_reg0(1)"},
        {8, 0x1801, 0x19, "cdrom_write_command(19)"},
        {8, 0x1802, 0x1F, "cdrom_write_reg2(1f)"},
        {8, 0x1803, 0x07, "cdrom_write_reg3(7)"},
        {16, 0x1800, 0x0101, ""},
        {32, 0x1810, 0xE1000000, "gpu.write_data(e1000000)"},
        {32, 0x1814, 0x08000001, "gpu.write_control(8000001)"},
        {16, 0x1810, 0x1, ""},
        {32, 0x1820, 0x30000040, "mdec_write_command(30000040)"},
        {32, 0x1824, 0x80000000, "mdec_write_control(80000000)"},
        {16, 0x1C00, 0x3FFF, "spu.write_register(1c00,3fff)"},
        {16, 0x1DAA, 0xC000, "spu.write_register(1daa,c000)"},
        {32, 0x1C04, 0x02001000, "spu.write_register(1c04,1000) spu.write_register(1c06,200)"},
        {32, 0x1D88, 0x00010001, "spu.write_register(1d88,1) spu.write_register(1d8a,1)"},
        {8, 0x1C00, 0x3F, ""},
    };
    for (const Case &c : cases) {
        fake_log.clear();
        if (c.width == 8) hw_write8(c.off, static_cast<u8>(c.value));
        else if (c.width == 16) hw_write16(c.off, static_cast<u16>(c.value));
        else hw_write32(c.off, c.value);
        EXPECT_EQ(fake_joined(), c.calls) << c.width << "-bit write of " << std::hex << c.off;
    }
}

// After the 0xEE fill, the CD-ROM byte and the MDEC command are stored, while GPU and SPU writes
// are not. The serial mode and baud land in their variables. At 0x1044 the halfword write is
// dropped and the word is stored.
TEST_F(Bus, WhatWritesLeaveInTheImage)
{
    memset(guest_io + 0x1000, 0xEE, 0x1000);
    hw_write8(0x1801, 0x19);
    hw_write32(0x1810, 0x12345678);
    hw_write16(0x1C00, 0x1234);
    hw_write32(0x1C04, 0x12345678);
    hw_write32(0x1820, 0x30000040);
    hw_write16(0x1048, 0x4D);
    hw_write16(0x104E, 0x88);
    hw_write16(0x1044, 0x1234);
    hw_write32(0x1044, 0x11223344);
    EXPECT_EQ(guest_io[0x1801], 0x19);
    EXPECT_EQ(image32(0x1810), 0xEEEEEEEEu);
    EXPECT_EQ(image16(0x1C00), 0xEEEE);
    EXPECT_EQ(image32(0x1C04), 0xEEEEEEEEu); /* SPU words go to the plug-in, as its halfwords do */
    EXPECT_EQ(image32(0x1820), 0x30000040u);
    EXPECT_EQ(sio_mode, 0x4D);
    EXPECT_EQ(sio_baud, 0x88);
    EXPECT_EQ(image32(0x1044), 0x11223344u); /* 16-bit ignored, 32-bit stored */
}

// Cases show the written value being ANDed into the status: 0xC with 0xFFFFFFFB leaves 0x8. From
// status 0 with sio_irq_always set, an all-ones write leaves 0x80; with spu_irq_always also set it
// leaves 0x280. A halfword write leaves the upper half, 0x10000, untouched.
TEST_F(Bus, InterruptAcknowledge)
{
    struct Case { u32 status, mask; int width; u32 value; u32 sio, spu; u32 want; };
    const Case cases[] = {
        {0x2FD, 0x2FD, 16, 0, 0, 0, 0},
        {0x2FD, 0x2FD, 16, 0, 1, 0, 0},                 /* the forced bit is ANDed away too */
        {0x2FD, 0x001, 32, 0xFFFFFFFF, 0, 0, 0x001},
        {0x00C, 0x00C, 32, 0xFFFFFFFB, 0, 0, 0x008},    /* writing 0 acknowledges that bit */
        {0x000, 0x080, 32, 0xFFFFFFFF, 1, 0, 0x080},
        {0x000, 0x280, 32, 0xFFFFFFFF, 1, 1, 0x280},
        {0x10004, 0x4, 16, 0xFFFF, 0, 0, 0x10004},      /* a halfword write keeps the upper half */
    };
    for (const Case &c : cases) {
        memcpy(guest_io + IO_IRQ_STATUS, &c.status, 4);
        memcpy(guest_io + IO_IRQ_MASK, &c.mask, 4);
        PsxConfig.sio_irq_always = c.sio;
        PsxConfig.spu_irq_always = c.spu;
        if (c.width == 16) hw_write16(IO_IRQ_STATUS, static_cast<u16>(c.value));
        else hw_write32(IO_IRQ_STATUS, c.value);
        EXPECT_EQ(image32(IO_IRQ_STATUS), c.want) << std::hex << c.status << " " << c.value;
    }
    // Writes to the mask register are stored as written.
    hw_write16(IO_IRQ_MASK, 0x0D);
    EXPECT_EQ(image32(IO_IRQ_MASK) & 0xFFFF, 0x0Du);
}

// A second thread keeps writing ~IRQ_VBLANK to the status register while this thread raises the
// SPU interrupt; the raised bit must be visible right after every raise.
TEST_F(Bus, SoundThreadRaiseSurvivesAcknowledges)
{
    u32 mask = 0xFFFFFFFF;
    memcpy(guest_io + IO_IRQ_MASK, &mask, 4);
    std::atomic<bool> stop{false};
    /* The main thread acknowledges bit 0 over and over while another thread raises IRQ_SPU. */
    std::thread ack([&] {
        while (!stop.load()) hw_write32(IO_IRQ_STATUS, ~IRQ_VBLANK);
    });
    // Many iterations give the two threads many chances to interleave.
    for (int i = 0; i < 20000; i++) {
        hw_spu_irq_callback();
        ASSERT_TRUE(hw_irq_status() & IRQ_SPU);
        // Every bit except IRQ_SPU is passed to hw_irq_keep before the next raise.
        hw_irq_keep(~IRQ_SPU);
    }
    // The writer thread is stopped and joined before the test returns, so it never touches
    // guest_io after the fixture is gone.
    stop = true;
    ack.join();
}

// Each case reruns SetUp for a fresh log and image. A start write to channel n's control register
// at 0x1088+16n must call that channel's handler with base, block and control. Channel 5 calls
// nothing.
TEST_F(Bus, DmaChannelStart)
{
    struct Case { int channel; const char *call; };
    const Case cases[] = {
        {0, "mdec_dma_in(100,10,1000201)"}, {1, "mdec_dma_out(100,10,1000201)"}, {2, "dma_gpu(100,10,1000201)"},
        {3, "cdrom_dma_read(100,10,1000201)"}, {4, "dma_spu(100,10,1000201)"}, {5, ""},
        {6, "dma_otc(100,10,1000201)"},
    };
    for (const Case &c : cases) {
        SetUp();
        DmaChannelRegs *ch = hw_dma_channel(c.channel);
        ch->base = 0x100;
        ch->block = 0x10;
        // Channel n is enabled by bit 4n+3 of the control register, so 0x08888888 enables channels
        // 0 through 6.
        u32 enable = 0x08888888u;
        memcpy(guest_io + IO_DMA_CONTROL, &enable, 4);
        hw_write32(0x1088 + 16 * c.channel, 0x01000201);
        EXPECT_EQ(fake_joined(), c.call) << c.channel;
        EXPECT_EQ(ch->chcr, 0x01000201u) << c.channel;
    }
}

TEST_F(Bus, DmaBusyChannelDropsWritesAndDisabledChannelDoesNotRun)
{
    DmaChannelRegs *ch = hw_dma_channel(2);
    // The control register is still zero, so channel 2 is disabled: the start is kept with its
    // busy bit and nothing runs.
    hw_write32(0x10A8, 0x01000201); /* channel not enabled: stored busy, nothing runs */
    EXPECT_EQ(fake_joined(), "");
    EXPECT_EQ(ch->chcr, 0x01000201u);
    u32 enable = 0x800;
    memcpy(guest_io + IO_DMA_CONTROL, &enable, 4);
    // A write while the busy bit is set leaves the stored value untouched.
    hw_write32(0x10A8, 0x00000401);  /* busy: dropped entirely */
    EXPECT_EQ(ch->chcr, 0x01000201u);
    ch->chcr &= ~DMA_CHCR_BUSY;      /* what the completion does */
    hw_write32(0x10A8, 0x01000401);
    // base and block are still zero because this test never set them.
    EXPECT_EQ(fake_joined(), "dma_gpu(0,0,1000401)");
    ch->chcr = 0;
    hw_write32(0x10A8, 0x00000401);  /* no start bit: stored only */
    EXPECT_EQ(fake_log.size(), 1u);
    EXPECT_EQ(ch->chcr, 0x401u);
    // Halfword writes neither start the transfer nor log anything.
    hw_write16(0x10A8, 0x0201);      /* narrower writes only reach the image */
    hw_write16(0x10AA, 0x0100);
    EXPECT_EQ(fake_log.size(), 1u);
}

TEST_F(Bus, DmaStartWrittenWhileDisabledRunsWhenAWriteEnablesTheChannel)
{
    // cpu_regs is pointed at a local so the last phase can set pending_events; it is restored at
    // the end.
    CpuRegs regs{};
    CpuRegs *saved = cpu_regs;
    cpu_regs = &regs;
    auto write_control = [](int width, u32 off, u32 value) {
        if (width == 32) hw_write32(off, value);
        else if (width == 16) hw_write16(off, static_cast<u16>(value));
        else hw_write8(off, static_cast<u8>(value));
    };
    struct Case {
        const char *what;
        int channel;
        int width;
        u32 off, value;  /* the priority-control write */
        const char *runs;
    };
    // 0x800 is bit 11 (channel 2), 0x08000000 is bit 27 (channel 6), a halfword 0x0008 at 0x10F2
    // is bit 19 (channel 4), and a byte 0x08 at 0x10F1 is bit 11. 0x0700 sets bits 8 to 10 only,
    // so channel 2 stays disabled.
    const Case cases[] = {
        {"a word write enabling the channel", 6, 32, 0x10F0, 0x08000000, "dma_otc(100,10,1000201)"},
        {"a word write enabling another channel", 6, 32, 0x10F0, 0x00000800, ""},
        {"a halfword write of the upper half", 4, 16, 0x10F2, 0x0008, "dma_spu(100,10,1000201)"},
        {"a byte write", 2, 8, 0x10F1, 0x08, "dma_gpu(100,10,1000201)"},
        {"a halfword write leaving the channel disabled", 2, 16, 0x10F0, 0x0700, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        DmaChannelRegs *ch = hw_dma_channel(c.channel);
        ch->base = 0x100;
        ch->block = 0x10;
        hw_write32(0x1088 + 16 * c.channel, 0x01000201); /* disabled: stored busy, nothing runs */
        EXPECT_EQ(fake_joined(), "");
        write_control(c.width, c.off, c.value);
        EXPECT_EQ(fake_joined(), c.runs);
        fake_log.clear();
        write_control(c.width, c.off, c.value); /* a write that enables nothing new starts nothing */
        EXPECT_EQ(fake_joined(), "");
    }

    /* Channel 2's block write waits for its completion event busy: running, not pending, when the channel is
     * disabled and enabled again meanwhile. */
    SetUp();
    hw_write32(IO_DMA_CONTROL, 0x800);
    hw_write32(0x10A8, 0x01000201);
    EXPECT_EQ(fake_joined(), "dma_gpu(0,0,1000201)");
    // This marks a GPU DMA completion as pending, as after a block transfer, so disabling and
    // re-enabling the channel must not start it a second time.
    cpu_regs->pending_events = EVENT_GPU_DMA;
    hw_write32(IO_DMA_CONTROL, 0);
    hw_write32(IO_DMA_CONTROL, 0x800);
    EXPECT_EQ(fake_log.size(), 1u);
    cpu_regs = saved;
}

// The cases show the low 24 bits taken from the written value, and each upper-byte bit written as
// 1 cleared in the old value. 0x84FF8000 written with 0x04000000 clears bit 26 and the low bits,
// leaving 0x80000000.
TEST_F(Bus, DmaInterruptRegister)
{
    struct Case { u32 old, value, want; };
    const Case cases[] = {
        {0xFF000000, 0xFF000000, 0x00000000},
        {0x84FF8000, 0x00FF0000, 0x84FF0000},
        {0x84FF8000, 0x04000000, 0x80000000},
        {0x00000000, 0x12345678, 0x00345678}, /* flags are never set by a write */
    };
    for (const Case &c : cases) {
        memcpy(guest_io + IO_DMA_IRQ, &c.old, 4);
        hw_write32(IO_DMA_IRQ, c.value);
        EXPECT_EQ(image32(IO_DMA_IRQ), c.want) << std::hex << c.old << " " << c.value;
    }
}

// The reset must zero every byte of the image and reset the devices in this order: MDEC, CD-ROM,
// then the counter model's init.
TEST_F(Bus, ResetClearsTheImageAndResetsDevices)
{
    memset(guest_io, 0x5A, MEM_IO_SIZE);
    hw_reset();
    for (u32 i = 0; i < MEM_IO_SIZE; i++) ASSERT_EQ(guest_io[i], 0) << i;
    EXPECT_EQ(fake_joined(), "mdec_init cdrom_reset rcnt_init");
}

} // namespace
