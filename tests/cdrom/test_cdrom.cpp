/* The CD-ROM controller against a scripted drive: every command's timing, interrupt code and response bytes,
 * the read flow with its sector timing, the data register and DMA channel 3, errors, auto pause, XA hand-over
 * and the sub-channel position. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/hw.h"
#include "core/mem.h"
#include "core/plugins.h"
#include "core/psx_config.h"
#include "core/sys.h"
#include "cpu/cpu.h"
#include "devices/cdrom/cdrom.h"
#include "tests/cdimage/disc_fixture.h"

int identify_calls;
int boot_cd_identify(void)
{
    identify_calls++;
    return 0;
}

namespace {

/* ---- The scripted drive --------------------------------------------------------------------------------- */

struct Drive {
    std::vector<std::vector<u8>> sectors; /* from the header on, 2,340 bytes each, sector 0 at 00:02:00 */
    std::vector<std::string> reads;       /* "mm:ss:ff/flag" in BCD as read_sector got them */
    u8 current[2340];
    bool has = false;
    int fail_reads = 0;                   /* this many next reads fail */
    int track_answer = 0;
    u8 sub[96];
    bool sub_present = false;
    CdDriveStatus status{0, 0};
    int played = 0, stopped = 0;
    std::vector<XaDecoder> xa;
} drive;

int d_read(u8 *msf, int flag)
{
    char b[32];
    snprintf(b, sizeof b, "%02x:%02x:%02x/%d", msf[0], msf[1], msf[2], flag);
    drive.reads.push_back(b);
    if (drive.fail_reads > 0) {
        drive.fail_reads--;
        drive.has = false;
        return -1;
    }
    int lba = (((msf[0] >> 4) * 10 + (msf[0] & 15)) * 60 + (msf[1] >> 4) * 10 + (msf[1] & 15)) * 75 +
              (msf[2] >> 4) * 10 + (msf[2] & 15) - 150;
    drive.has = lba >= 0 && lba < static_cast<int>(drive.sectors.size());
    if (drive.has) memcpy(drive.current, drive.sectors[lba].data(), 2340);
    return drive.has ? 0 : -1;
}
u8 *d_data(void) { return drive.has ? drive.current : nullptr; }
int d_range(u8 *out)
{
    out[0] = 1;
    out[1] = 2;
    return drive.track_answer;
}
int d_start(u8 track, u8 *out)
{
    static const u8 t[3][3] = {{50, 28, 44}, {0, 2, 0}, {70, 0, 11}}; /* frame, second, minute */
    memcpy(out, t[track < 3 ? track : 0], 3);
    return drive.track_answer;
}
u8 *d_sub(void) { return drive.sub_present ? drive.sub : nullptr; }
int d_status(CdDriveStatus *s)
{
    *s = drive.status;
    return 0;
}
int d_play(u8 *) { return ++drive.played, 0; }
int d_stop(void) { return ++drive.stopped, 0; }
void s_play_xa(XaDecoder *xa) { drive.xa.push_back(*xa); }

/* A data sector whose bytes name its position: header, sub-header (file 1, channel 1, sub-mode), data. */
std::vector<u8> data_sector(int lba, u8 submode = 0x08)
{
    std::vector<u8> s(2340, 0);
    int t = lba + 150;
    auto bcd = [](int v) { return static_cast<u8>((v / 10) * 16 + v % 10); };
    s[0] = bcd(t / 4500);
    s[1] = bcd((t / 75) % 60);
    s[2] = bcd(t % 75);
    s[3] = 2;
    s[4] = s[8] = 1;
    s[5] = s[9] = 1;
    s[6] = s[10] = submode;
    for (int i = 12; i < 2340; i++) s[i] = static_cast<u8>(i * 3 + lba);
    return s;
}

class Cdrom : public testing::Test {
protected:
    void SetUp() override
    {
        disc_guest_setup();
        drive = Drive{};
        for (int l = 0; l < 40; l++) drive.sectors.push_back(data_sector(l));
        memset(&cdr_ops, 0, sizeof cdr_ops);
        cdr_ops.read_sector = d_read;
        cdr_ops.get_sector_data = d_data;
        cdr_ops.get_track_range = d_range;
        cdr_ops.get_track_start = d_start;
        cdr_ops.get_subchannel = d_sub;
        cdr_ops.get_status = d_status;
        cdr_ops.play_audio = d_play;
        cdr_ops.stop_audio = d_stop;
        memset(&spu_ops, 0, sizeof spu_ops);
        spu_ops.play_xa = s_play_xa;
        PsxConfig.cdda_off = 0;
        PsxConfig.xa_off = 0;
        sys_build = &sys_build_default;
        identify_calls = 0;
        cdrom_reset();
    }

    u32 &cycles() { return cpu_regs->cycle_count; }
    bool pending(u32 bit) const { return cpu_regs->pending_events & bit; }
    u32 delay(int slot) const { return cpu_regs->event_cycles[slot + 1]; }

    /* Runs the earliest pending controller event at its due cycle (response first when both are due
     * together, as the event test orders them); returns the cycles that passed, or 0 when none is pending. */
    u32 step()
    {
        u32 best = 0xFFFFFFFF;
        int which = -1;
        const int slots[2] = {EVENT_CDROM_SLOT, EVENT_CDROM_READ_SLOT};
        const u32 bits[2] = {EVENT_CDROM, EVENT_CDROM_READ};
        for (int i = 0; i < 2; i++) {
            if (!pending(bits[i])) continue;
            u32 left = cpu_regs->event_cycles[slots[i]] + cpu_regs->event_cycles[slots[i] + 1] - cycles();
            if (left < best) best = left, which = i;
        }
        if (which < 0) return 0;
        cycles() += best;
        cpu_regs->pending_events &= ~bits[which];
        if (which == 0) cdrom_deliver_response();
        else cdrom_sector_ready();
        return best;
    }

    void command(u8 cmd, std::vector<u8> params = {})
    {
        cdrom_write_reg0(0);
        for (u8 p : params) cdrom_write_reg2(p);
        cdrom_write_command(cmd);
    }
    /* Reads the interrupt flags with index 1, which it leaves selected (writing index 0 would drop the
     * response bytes). */
    u8 irq_flags()
    {
        cdrom_write_reg0(1);
        return cdrom_read_reg3();
    }
    std::vector<u8> response()
    {
        std::vector<u8> r;
        while (cdrom_read_reg0() & 0x20) r.push_back(cdrom_read_reg1());
        return r;
    }
    void acknowledge()
    {
        cdrom_write_reg0(1);
        cdrom_write_reg3(7);
        cdrom_write_reg0(0);
        hw_irq_keep(~IRQ_CDROM);
    }
    bool irq_raised() const { return hw_irq_status() & IRQ_CDROM; }
    /* Setloc 00:02:00 and ReadN up to the first sector, acknowledged on the way. */
    void read_first_sector(u8 read = 0x06)
    {
        command(0x02, {0x00, 0x02, 0x00});
        step();
        acknowledge();
        command(read);
        step();
        acknowledge();
        step();
    }
};

/* ---- Commands ------------------------------------------------------------------------------------------- */

struct CommandCase {
    const char *name;
    u8 cmd;
    std::vector<u8> params;
    u32 delay;
    u8 code;
    std::vector<u8> bytes;
    u8 code2;                 /* 0: no second response */
    std::vector<u8> bytes2;
};

std::vector<u8> text(const char *s) { return std::vector<u8>(s, s + strlen(s)); }

TEST_F(Cdrom, CommandTimingAndResponses)
{
    std::vector<u8> tavo = {0x00, 0x80, 0x00, 0x00, 'T', 'A', 'V', 'O'};
    const std::vector<CommandCase> cases = {
        {"Sync", 0x00, {}, 0x800, 3, {0x02}, 0, {}},
        {"Getstat", 0x01, {}, 0x800, 3, {0x02}, 0, {}},
        {"Setloc", 0x02, {0x00, 0x02, 0x10}, 0x800, 3, {0x02}, 0, {}},
        {"Setmode", 0x0E, {0x80}, 0x800, 3, {0x02}, 0, {}},
        {"Setfilter", 0x0D, {0x04, 0x05}, 0x800, 3, {0x02}, 0, {}},
        {"Getparam", 0x0F, {}, 0x800, 3, {0x02, 0x80, 0x04, 0x05, 0x00, 0x00}, 0, {}},
        {"Mute", 0x0B, {}, 0x800, 3, {0x02}, 0, {}},
        {"Demute", 0x0C, {}, 0x800, 3, {0x02}, 0, {}},
        {"Forward", 0x04, {}, 0x800, 2, {0x02}, 0, {}},
        {"Backward", 0x05, {}, 0x800, 2, {0x02}, 0, {}},
        {"GetTN", 0x13, {}, 0x800, 3, {0x02, 0x01, 0x02}, 0, {}},
        {"GetTD end of disc", 0x14, {0x00}, 0x800, 3, {0x02, 0x44, 0x28, 0x50}, 0, {}},
        {"GetTD track 2", 0x14, {0x02}, 0x800, 3, {0x02, 0x11, 0x00, 0x70}, 0, {}},
        {"Test 20", 0x19, {0x20}, 0x800, 3, {0x98, 0x06, 0x10, 0xC3}, 0, {}},
        {"Test 22", 0x19, {0x22}, 0x800, 3, text("for Euro"), 0, {}},
        {"Test 23", 0x19, {0x23}, 0x800, 3, text("CXD2940Q"), 0, {}},
        {"Test 24", 0x19, {0x24}, 0x800, 3, text("CXD2940Q"), 0, {}},
        {"Test 21", 0x19, {0x21}, 0x800, 3, {}, 0, {}},
        {"GetID", 0x1A, {}, 0x800, 3, {0x02}, 2, tavo},
        {"SeekL", 0x15, {}, 0x800, 3, {0x02}, 2, {0x02}},
        {"SeekP", 0x16, {}, 0x800, 3, {0x02}, 2, {0x02}},
        {"ReadTOC", 0x1E, {}, 0x800, 3, {0x02}, 2, {0x02}},
        {"Pause", 0x09, {}, 0x40000, 3, {0x02}, 2, {0x02}},
        {"Init", 0x0A, {}, 0x800, 3, {0x02}, 2, {0x02}},
        {"Standby", 0x07, {}, 0x800, 2, {0x02}, 0, {}},
        {"Stop", 0x08, {}, 0x800, 2, {0x00}, 0, {}},
        {"Reset", 0x1C, {}, 0x800, 3, {0x02}, 0, {}},
        {"Play", 0x03, {}, 0x800, 3, {0x02}, 0, {}},
        {"GetlocL", 0x10, {}, 0x800, 3, {0, 0, 0, 0, 0, 0, 0, 0}, 0, {}},
    };
    for (const CommandCase &c : cases) {
        SCOPED_TRACE(c.name);
        cdrom_reset();
        drive.status = CdDriveStatus{0, 0};
        cdrom_write_reg0(1);
        cdrom_write_reg2(0x1F); /* interrupts enabled */
        cdrom_write_reg0(0);
        if (c.cmd != 0x00) { /* every case but Sync starts with the motor on */
            command(0x00);
            step();
            response();
            acknowledge();
        }
        if (c.cmd == 0x0F) { /* Getparam reports what Setmode and Setfilter left */
            command(0x0E, {0x80});
            step();
            acknowledge();
            command(0x0D, {0x04, 0x05});
            step();
            acknowledge();
        }
        command(c.cmd, c.params);
        EXPECT_TRUE(cdrom_read_reg0() & 0x80); /* busy */
        EXPECT_FALSE(irq_raised());
        ASSERT_TRUE(pending(EVENT_CDROM));
        EXPECT_EQ(delay(EVENT_CDROM_SLOT), c.delay);
        EXPECT_EQ(step(), c.delay);
        EXPECT_EQ(irq_flags(), 0xE0 | c.code);
        EXPECT_TRUE(irq_raised());
        EXPECT_EQ(response(), c.bytes);
        if (c.cmd != 0x09) {
            EXPECT_FALSE(cdrom_read_reg0() & 0x80);
        }
        acknowledge();
        EXPECT_EQ(irq_flags(), 0);
        if (c.code2) {
            ASSERT_TRUE(pending(EVENT_CDROM));
            EXPECT_EQ(step(), 0x800u);
            EXPECT_EQ(irq_flags(), 0xE0 | c.code2);
            EXPECT_EQ(response(), c.bytes2);
            acknowledge();
        }
        EXPECT_FALSE(pending(EVENT_CDROM));
    }
}

TEST_F(Cdrom, CommandSideEffects)
{
    command(0x0C);
    EXPECT_EQ(cdrom_state.xa_enabled, 1);
    command(0x0B);
    EXPECT_EQ(cdrom_state.xa_enabled, 0);
    for (int i = 0; i < 200; i++) command(0x04);
    EXPECT_EQ(cdrom_state.current_track, 170);
    for (int i = 0; i < 200; i++) command(0x05);
    EXPECT_EQ(cdrom_state.current_track, 1);

    /* Play: from the current track's start when no position is set, then Stop stops it. */
    command(0x03);
    EXPECT_EQ(drive.played, 1);
    EXPECT_EQ(cdrom_state.playing, 1);
    step();
    EXPECT_EQ(cdrom_state.drive_stat & 0x80, 0x80);
    acknowledge();
    command(0x08);
    EXPECT_EQ(drive.stopped, 1);
    EXPECT_EQ(cdrom_state.drive_stat & 0x80, 0);
    PsxConfig.cdda_off = 1;
    command(0x03);
    EXPECT_EQ(drive.played, 1);

    /* Commands that answer nothing at all; a write with index 1 is no command. */
    for (u8 cmd : {0x12, 0x17, 0x18, 0x1D, 0x1F, 0x50, 0xFF}) {
        cdrom_reset();
        cpu_regs->pending_events = 0;
        command(cmd);
        EXPECT_FALSE(pending(EVENT_CDROM)) << int(cmd);
        EXPECT_EQ(cdrom_read_reg0() & 0x80, 0);
    }
    cdrom_reset();
    cpu_regs->pending_events = 0;
    cdrom_write_reg0(1);
    cdrom_write_command(0x01);
    EXPECT_FALSE(pending(EVENT_CDROM));

    /* A ninth parameter byte is dropped. */
    cdrom_reset();
    cdrom_write_reg0(0);
    for (int i = 1; i <= 9; i++) cdrom_write_reg2(static_cast<u8>(i));
    EXPECT_EQ(cdrom_state.param_count, 8);
    EXPECT_EQ(cdrom_state.params[7], 8);
}

TEST_F(Cdrom, TrackQuestionsFailing)
{
    drive.track_answer = -1;
    command(0x13);
    step();
    EXPECT_EQ(irq_flags(), 0xE5);
    EXPECT_EQ(response()[0] & 1, 1);
    acknowledge();
    command(0x14, {0x01});
    step();
    EXPECT_EQ(irq_flags(), 0xE5);
    acknowledge();
    command(0x03); /* Play from a track start that cannot be answered: nothing is played */
    EXPECT_EQ(drive.played, 0);
}

TEST_F(Cdrom, ResponsesWaitForTheAcknowledge)
{
    command(0x01);
    step();
    EXPECT_EQ(irq_flags(), 0xE3);
    command(0x1A); /* GetID: its first response clears the waiting one at the write */
    step();
    EXPECT_EQ(irq_flags(), 0xE3);
    /* The queued second response is held while the first is not acknowledged. */
    EXPECT_FALSE(pending(EVENT_CDROM));
    cdrom_write_reg0(1);
    cdrom_write_reg3(7);
    ASSERT_TRUE(pending(EVENT_CDROM));
    cdrom_state.irq_code = 1; /* something else interrupts in between */
    EXPECT_EQ(step(), 0x800u);
    EXPECT_TRUE(pending(EVENT_CDROM)); /* retried */
    EXPECT_EQ(delay(EVENT_CDROM_SLOT), 0x800u);
    cdrom_state.irq_code = 0;
    step();
    EXPECT_EQ(irq_flags(), 0xE2);

    /* With interrupt enable 0x18 responses raise no interrupt. */
    cdrom_reset();
    hw_irq_keep(0);
    cdrom_write_reg0(1);
    cdrom_write_reg2(0x18);
    command(0x01);
    step();
    EXPECT_EQ(irq_flags(), 0xE3);
    EXPECT_FALSE(irq_raised());
    acknowledge();
    read_first_sector(); /* sectors interrupt whatever the enable byte holds */
    EXPECT_EQ(irq_flags(), 0xE1);
    EXPECT_TRUE(irq_raised());
}

TEST_F(Cdrom, LidCheck)
{
    drive.status.status = CD_STATUS_LID_OPEN;
    command(0x01);
    step();
    EXPECT_EQ(irq_flags(), 0xE5);
    EXPECT_EQ(response(), (std::vector<u8>{0x11}));
    acknowledge();
    drive.status.status = 0; /* the lid closes: the disc is identified again */
    command(0x01);
    step();
    EXPECT_EQ(irq_flags(), 0xE3);
    EXPECT_EQ(response(), (std::vector<u8>{0x02}));
    EXPECT_EQ(identify_calls, 1);
    acknowledge();
    drive.status.type = CD_TYPE_NO_DISC;
    command(0x01);
    step();
    EXPECT_EQ(irq_flags(), 0xE5);
}

/* ---- Reading -------------------------------------------------------------------------------------------- */

TEST_F(Cdrom, ReadFlowTiming)
{
    for (u8 speed : {0x00, 0x80}) {
        SCOPED_TRACE(speed);
        cdrom_reset();
        drive.reads.clear();
        command(0x0E, {speed});
        step();
        acknowledge();
        command(0x02, {0x00, 0x02, 0x00});
        step();
        acknowledge();
        command(0x06);
        EXPECT_EQ(step(), 0x800u); /* read acknowledge */
        EXPECT_EQ(irq_flags(), 0xE3);
        EXPECT_EQ(response(), (std::vector<u8>{0x02}));
        EXPECT_EQ(drive.reads, (std::vector<std::string>{"00:02:00/1"}));
        acknowledge();
        EXPECT_EQ(step(), 0x40000u); /* first sector */
        EXPECT_EQ(irq_flags(), 0xE1);
        EXPECT_EQ(response(), (std::vector<u8>{0x22}));
        EXPECT_TRUE(cdrom_read_reg0() & 0x40);
        EXPECT_EQ(memcmp(cdrom_state.sector, drive.sectors[0].data(), 2340), 0);
        EXPECT_EQ(drive.reads.back(), "00:02:01/0"); /* the next sector is asked for at once */
        u32 period = speed ? 0x1B900u : 0x37200u;
        EXPECT_EQ(delay(EVENT_CDROM_READ_SLOT), period);
        /* An unacknowledged sector holds the next one back, retrying every 0x800 cycles. */
        cycles() += period;
        cpu_regs->pending_events &= ~EVENT_CDROM_READ;
        cdrom_sector_ready();
        EXPECT_EQ(delay(EVENT_CDROM_READ_SLOT), 0x800u);
        acknowledge(); /* restarts the sector period from the acknowledge */
        EXPECT_EQ(delay(EVENT_CDROM_READ_SLOT), period);
        EXPECT_EQ(step(), period);
        EXPECT_EQ(memcmp(cdrom_state.sector, drive.sectors[1].data(), 2340), 0);
        acknowledge();
        command(0x09); /* Pause stops the read */
        EXPECT_FALSE(pending(EVENT_CDROM_READ));
        EXPECT_EQ(cdrom_state.reading, 0u);
    }
    /* The launcher builds' sector period is twice as long. */
    BuildProfile launcher = sys_build_default;
    launcher.launcher = 1;
    sys_build = &launcher;
    cdrom_reset();
    command(0x06);
    step();
    acknowledge();
    step();
    EXPECT_EQ(delay(EVENT_CDROM_READ_SLOT), 0x6E400u);
}

TEST_F(Cdrom, DataRegister)
{
    for (u8 mode : {0x00, 0x20}) {
        SCOPED_TRACE(mode);
        cdrom_reset();
        cdrom_state.mode = mode;
        read_first_sector(0x1B);
        EXPECT_EQ(cdrom_read_reg2(), 0); /* nothing before the data request */
        cdrom_write_reg0(0);
        cdrom_write_reg3(0x80);
        u32 start = mode ? 0 : 12, count = mode ? 2340 : 2048;
        bool same = true;
        for (u32 i = 0; i < count; i++) same = same && cdrom_read_reg2() == drive.sectors[0][start + i];
        EXPECT_TRUE(same);
    }
    /* Reads that run past the sector buffer answer 0 and stay inside it. */
    for (int i = 0; i < 100; i++) cdrom_read_reg2();
    EXPECT_EQ(cdrom_read_reg2(), 0);
    EXPECT_EQ(cdrom_state.data_ptr, static_cast<u32>(CDROM_SECTOR_SIZE));
    EXPECT_EQ(cdrom_state.reserved2, 0);
}

TEST_F(Cdrom, DmaChannel3)
{
    read_first_sector();
    cdrom_write_reg0(0);
    cdrom_write_reg3(0x80);
    *hw_io_word(IO_DMA_IRQ) = 1u << 19;
    hw_dma_channel(3)->chcr = 0x11000000;
    cdrom_dma_read(0x80010000, 0x200, 0x11000000); /* 512 words: the 2,048 data bytes */
    EXPECT_EQ(memcmp(guest_ram + 0x10000, drive.sectors[0].data() + 12, 2048), 0);
    EXPECT_EQ(disc_invalidated, (std::vector<std::pair<u32, u32>>{{0x80010000, 0x200}}));
    EXPECT_EQ(hw_dma_channel(3)->chcr, 0x10000000u);
    EXPECT_EQ(*hw_io_word(IO_DMA_IRQ), (1u << 19) | (1u << 27));
    EXPECT_TRUE(hw_irq_status() & IRQ_DMA);

    /* What lies past the sector buffer arrives as zeros; writes stay out of the BIOS and unmapped pages. */
    memset(guest_ram + 0x20000, 0xCC, 0x1000);
    cdrom_dma_read(0x00020000, 0x400, 0x11400100);
    EXPECT_EQ(memcmp(guest_ram + 0x20000, drive.sectors[0].data() + 12 + 2048, 2340 - 2060), 0);
    EXPECT_EQ(guest_ram[0x20000 + 2340 - 2060 + 12 + 50], 0);
    EXPECT_EQ(guest_ram[0x20000 + 0xFFF], 0);
    EXPECT_EQ(cdrom_state.data_ptr, static_cast<u32>(CDROM_SECTOR_SIZE));
    cdrom_state.data_ptr = 12;
    cdrom_dma_read(0xBFC00000, 0x200, 0x11000000);
    EXPECT_EQ(disc_guest_bios[0], 0);
    cdrom_dma_read(0x1F000000, 0x200, 0x11000000);

    /* Other control values move nothing but still complete the channel. */
    memset(guest_ram, 0, 0x1000);
    hw_dma_channel(3)->chcr = 0x01000000;
    cdrom_dma_read(0, 0x10, 0x01000000);
    EXPECT_EQ(guest_ram[0], 0);
    EXPECT_EQ(hw_dma_channel(3)->chcr, 0u);
}

TEST_F(Cdrom, FailedSectorRaisesError)
{
    command(0x02, {0x00, 0x02, 0x05});
    step();
    acknowledge();
    command(0x06);
    step();
    acknowledge();
    drive.has = false; /* the first sector cannot be read; asked again, it can */
    hw_irq_keep(0);
    step();
    EXPECT_EQ(irq_flags(), 0xE5);
    EXPECT_TRUE(irq_raised());
    EXPECT_EQ(response(), (std::vector<u8>{0x23}));
    EXPECT_EQ(drive.reads.back(), "00:02:05/0"); /* the same sector again */
    EXPECT_EQ(cdrom_state.set_msf[2], 5);
    acknowledge();
    step(); /* the drive goes on */
    EXPECT_EQ(irq_flags(), 0xE1);
    EXPECT_EQ(memcmp(cdrom_state.sector, drive.sectors[5].data(), 2340), 0);
}

TEST_F(Cdrom, AutoPauseAtEndOfFile)
{
    drive.sectors[1] = data_sector(1, 0x89);
    command(0x0E, {0x02});
    step();
    acknowledge();
    read_first_sector();
    acknowledge();
    step(); /* sector 1 ends the file */
    EXPECT_EQ(irq_flags(), 0xE1);
    size_t reads = drive.reads.size();
    acknowledge();
    EXPECT_EQ(step(), 0x800u);
    EXPECT_EQ(irq_flags(), 0xE3);
    acknowledge();
    step();
    EXPECT_EQ(irq_flags(), 0xE2);
    EXPECT_EQ(response(), (std::vector<u8>{0x02}));
    EXPECT_EQ(drive.reads.size(), reads);
}

TEST_F(Cdrom, XaSectorsReachTheSoundPlugin)
{
    auto xa_sector = [](u8 file, u8 channel, u8 coding) {
        std::vector<u8> s = data_sector(0, 0x64);
        s[4] = file;
        s[5] = channel;
        s[7] = coding;
        for (int i = 12; i < 2340; i++) s[i] = static_cast<u8>(i & 0x0F ? 0x11 : 0x0C);
        return s;
    };
    struct Case {
        const char *what;
        int mode, xa_enabled, xa_off;
        u8 file, channel, coding;
        size_t handed;
    };
    const Case cases[] = {
        {"selected stream", 0x48, 1, 0, 1, 1, 0x00, 3},
        {"filter off: any channel", 0x40, 1, 0, 1, 7, 0x01, 3},
        {"other channel", 0x48, 1, 0, 1, 2, 0x00, 0},
        {"other file", 0x40, 1, 0, 2, 1, 0x00, 0},
        {"muted", 0x48, 0, 0, 1, 1, 0x00, 0},
        {"XA mode off", 0x08, 1, 0, 1, 1, 0x00, 0},
        {"XA switched off", 0x48, 1, 1, 1, 1, 0x00, 0},
        {"reserved rate stops the stream", 0x48, 1, 0, 1, 1, 0x08, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        cdrom_reset();
        drive.xa.clear();
        for (int l = 0; l < 3; l++) drive.sectors[l] = xa_sector(c.file, c.channel, c.coding);
        PsxConfig.xa_off = c.xa_off;
        cdrom_state.mode = c.mode;
        cdrom_state.xa_enabled = c.xa_enabled;
        read_first_sector();
        acknowledge();
        for (int i = 0; i < 2; i++) {
            step();
            acknowledge();
        }
        EXPECT_EQ(drive.xa.size(), c.handed);
        if (c.handed) {
            EXPECT_EQ(drive.xa[0].freq, 37800);
            EXPECT_EQ(drive.xa[0].stereo, c.coding & 1);
            EXPECT_EQ(cdrom_state.xa_first_sector, 0);
        }
        if (c.coding == 0x08) {
            EXPECT_EQ(cdrom_state.xa_first_sector, -1);
        }
    }
}

TEST_F(Cdrom, SubchannelPosition)
{
    command(0x02, {0x00, 0x02, 0x10});
    step();
    acknowledge();
    command(0x06);
    step();
    acknowledge();
    /* Without a block: the position from the last read, relative seconds without a borrow. */
    command(0x11);
    step();
    EXPECT_EQ(response(), (std::vector<u8>{0x01, 0x01, 0x00, 0x00, 0x10, 0x00, 0x02, 0x10}));
    acknowledge();

    for (int i = 0; i < 96; i++) drive.sub[i] = static_cast<u8>(i);
    drive.sub[13] = 0x02; /* another track: always taken */
    drive.sub_present = true;
    command(0x11);
    step();
    EXPECT_EQ(response(), (std::vector<u8>{0x02, 14, 15, 16, 17, 19, 20, 21}));
    acknowledge();
    /* Track 1 with inconsistent times: the earlier copy stays. */
    drive.sub[13] = 0x01;
    command(0x11);
    step();
    EXPECT_EQ(response()[0], 0x02);
    acknowledge();
    drive.sub[15] = drive.sub[19] = 0x00;
    drive.sub[16] = 0x05;
    drive.sub[20] = 0x07;
    drive.sub[17] = drive.sub[21] = 0x30;
    command(0x11);
    step();
    EXPECT_EQ(response(), (std::vector<u8>{0x01, 14, 0x00, 0x05, 0x30, 0x00, 0x07, 0x30}));
    acknowledge();

    /* GetlocL answers the header and sub-header of the last sector. */
    step();
    acknowledge();
    command(0x10);
    step();
    std::vector<u8> want(drive.sectors[10].begin(), drive.sectors[10].begin() + 8);
    EXPECT_EQ(response(), want);
}

} // namespace
