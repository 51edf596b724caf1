/* The serial port's byte exchange: controller transfers through the pad slots, memory-card frame reads and
 * writes, the control register, and the interrupt that follows each byte. */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/hw.h"
#include "core/psx_config.h"
#include "core/sys.h"
#include "devices/mcd/mcd.h"
#include "devices/sio/sio.h"
#include "tests/sio/sio_fixture.h"

namespace {

/* A controller that answers from a list and notes every call as "port:begin" or "port:byte". */
struct FakePad {
    // Replies given in order, one per byte after the first.
    std::vector<u8> answers;
    size_t next = 0;
    std::vector<std::string> calls;
};
// One fake per port, indexed by port number minus one.
FakePad fake_pads[2];

u8 fake_answer(int port, u8 in)
{
    FakePad &p = fake_pads[port - 1];
    char b[16];
    snprintf(b, sizeof b, "%d:%02X", port, in);
    p.calls.push_back(b);
    // Once the list runs out, each further byte gets 0.
    return p.next < p.answers.size() ? p.answers[p.next++] : 0;
}
u8 fake_begin(int pad)
{
    fake_pads[pad - 1].calls.push_back(std::to_string(pad) + ":begin");
    // 0xFF is what the guest reads back for the first byte of a transfer.
    return 0xFF;
}
u8 fake_byte1(u8 in) { return fake_answer(1, in); }
u8 fake_byte2(u8 in) { return fake_answer(2, in); }

class Sio : public testing::Test {
protected:
    void SetUp() override
    {
        sio_fixture_reset();
        for (FakePad &p : fake_pads) p = FakePad();
        // Both slots share one begin hook, which logs under the pad number it is given.
        pad1_ops.begin_transfer = pad2_ops.begin_transfer = fake_begin;
        pad1_ops.transfer_byte = fake_byte1;
        pad2_ops.transfer_byte = fake_byte2;
        // With 0, each write schedules EVENT_SIO; InterruptDelayByBuild shows that 1 schedules
        // nothing.
        PsxConfig.sio_irq_always = 0;
        sys_build = &sys_build_default;
        // A fresh card file for each test, set as card 1, with mcd_buf1 given blank contents for
        // the frame tests.
        card_file = sio_temp_name("card") + ".mcr";
        mcd_create(card_file.c_str());
        snprintf(PsxConfig.mcd1_path, sizeof PsxConfig.mcd1_path, "%s", card_file.c_str());
        mcd_blank_contents(mcd_buf1);
    }
    void TearDown() override { remove(card_file.c_str()); }

    /* Plays bytes and compares reads and interrupts with the expectation. */
    void expect_exchange(const std::vector<u8> &bytes, const std::vector<u8> &reads, const std::vector<bool> &irqs)
    {
        std::vector<SioStep> steps = sio_exchange_all(bytes);
        std::vector<u8> got_reads;
        std::vector<bool> got_irqs;
        for (const SioStep &s : steps) {
            got_reads.push_back(s.read);
            got_irqs.push_back(s.irq);
        }
        EXPECT_EQ(got_reads, reads) << sio_steps_text(steps);
        EXPECT_EQ(got_irqs, irqs) << sio_steps_text(steps);
    }

    std::string card_file;
};

// Reads the whole file; a missing file gives an empty vector.
std::vector<u8> file_bytes(const std::string &name)
{
    std::ifstream f(name, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

/* ---- Controller transfers ----------------------------------------------------------------------------- */

TEST_F(Sio, DigitalPollGoesThroughPortOnesPad)
{
    // The ID 0x41 has low nibble 1, so three bytes follow the command and the fifth byte, past the
    // end, gets no interrupt.
    fake_pads[0].answers = {0x41, 0x5A, 0xFE, 0xBF};
    expect_exchange({0x01, 0x42, 0x00, 0x00, 0x00}, {0xFF, 0x41, 0x5A, 0xFE, 0xBF},
                    {true, true, true, true, false});
    // The first byte goes to begin_transfer, and each later byte goes to transfer_byte.
    EXPECT_EQ(fake_pads[0].calls, (std::vector<std::string>{"1:begin", "1:42", "1:00", "1:00", "1:00"}));
    EXPECT_TRUE(fake_pads[1].calls.empty());
    EXPECT_EQ(sio_pad_phase, 0u);
    EXPECT_TRUE(sio_fixture_irq_status() & IRQ_SIO);
    /* The transfer is over: a further byte is ignored. */
    EXPECT_FALSE(sio_exchange(0x00).irq);
}

TEST_F(Sio, PortTwoIsSelectedByControlBitThirteen)
{
    // 0x3003 is port 1's 0x1003 with bit 13 (0x2000) set.
    sio_write_ctrl(0x3003);
    fake_pads[1].answers = {0x41, 0x5A, 0xFF, 0xFF};
    expect_exchange({0x01, 0x42, 0x00, 0x00, 0x00}, {0xFF, 0x41, 0x5A, 0xFF, 0xFF},
                    {true, true, true, true, false});
    EXPECT_EQ(fake_pads[1].calls.front(), "2:begin");
    EXPECT_TRUE(fake_pads[0].calls.empty());
}

TEST_F(Sio, ReplyLengthFollowsTheIdsLowNibble)
{
    struct Case { u8 id; int bytes_after_command; };
    // The length is 2 × nibble + 1, with nibble 0 counting as 16: 0x41 gives 3, 0x79 gives 19,
    // 0x80 gives 33.
    const Case cases[] = {{0x41, 3}, {0x73, 7}, {0x79, 19}, {0xF3, 7}, {0x80, 33}};
    for (const Case &c : cases) {
        sio_fixture_reset();
        fake_pads[0] = FakePad();
        fake_pads[0].answers = {c.id};
        sio_exchange(0x01);
        sio_exchange(0x42);
        int n = 0;
        // The cap of 64 bytes stops the loop if the transfer never ends.
        while (sio_pad_phase == 2 && n < 64) {
            SioStep s = sio_exchange(0x00);
            n++;
            // Every byte but the one that ends the transfer raises the interrupt.
            EXPECT_EQ(s.irq, sio_pad_phase == 2) << "id " << int(c.id) << " byte " << n;
        }
        EXPECT_EQ(n, c.bytes_after_command) << "id " << int(c.id);
    }
}

TEST_F(Sio, DigitalIdWithCommand43Or45IsRewritten)
{
    struct Case { u8 command; u8 pad_answer; u8 read; };
    // A digital ID 0x41 reads back as 0x43 after command 0x43 and as 0xF3 after 0x45; command
    // 0x42, or any other ID, passes it through.
    const Case cases[] = {{0x43, 0x41, 0x43}, {0x45, 0x41, 0xF3}, {0x42, 0x41, 0x41}, {0x43, 0xF3, 0xF3}};
    for (const Case &c : cases) {
        sio_fixture_reset();
        fake_pads[0] = FakePad();
        fake_pads[0].answers = {c.pad_answer};
        sio_exchange(0x01);
        EXPECT_EQ(sio_exchange(c.command).read, c.read) << std::hex << int(c.command);
    }
}

TEST_F(Sio, CommandWithoutBitSixEndsTheTransfer)
{
    sio_exchange(0x01);
    // 0x02 lacks bit 6 (0x40): its byte still interrupts, but the transfer ends and the pad gets
    // nothing more.
    EXPECT_TRUE(sio_exchange(0x02).irq);
    EXPECT_EQ(sio_pad_phase, 0u);
    EXPECT_FALSE(sio_exchange(0x00).irq);
    EXPECT_EQ(fake_pads[0].calls, (std::vector<std::string>{"1:begin"}));
}

TEST_F(Sio, ByteForAPortNoLongerSelectedAnswersFFWithoutThePad)
{
    struct Case { u16 ctrl_after_begin; };
    // Each control value leaves port 1 selected no longer: 0x1001 drops bit 1, 0x3003 switches to
    // port 2, and 0x0001 has neither.
    const Case cases[] = {{0x1001}, {0x3003}, {0x0000 | 0x0001}};
    for (const Case &c : cases) {
        sio_fixture_reset();
        fake_pads[0] = FakePad();
        fake_pads[1] = FakePad();
        fake_pads[0].answers = {0x41, 0x5A, 0x00, 0x00};
        fake_pads[1].answers = {0x41, 0x5A, 0x00, 0x00};
        sio_exchange(0x01);
        sio_write_ctrl(c.ctrl_after_begin);
        EXPECT_EQ(sio_exchange(0x42).read, 0xFF) << std::hex << c.ctrl_after_begin;
        EXPECT_EQ(fake_pads[0].calls.size(), 1u);
        EXPECT_TRUE(fake_pads[1].calls.empty());
    }
}

/* ---- Memory cards ------------------------------------------------------------------------------------- */

TEST_F(Sio, CardFrameReadRepliesHeaderDataChecksumAndEnd)
{
    const u32 frame = 0x123;
    // Frame 0x123 is 291, so its data starts at byte 291 × 128 of the card image.
    for (int i = 0; i < 128; i++) mcd_buf1[frame * 128 + i] = static_cast<u8>(i * 7 + 3);
    std::vector<u8> bytes = {0x81, 0x52, 0x00, 0x00, 0x01, 0x23, 0x00};
    std::vector<u8> reads = {0x00, 0x00, 0x5A, 0x5D, 0x00, 0x01, 0x5C, 0x5D, 0x01, 0x23};
    // The checksum is the XOR of the frame high and low bytes and all 128 data bytes.
    u8 sum = 0x01 ^ 0x23;
    for (int i = 0; i < 128; i++) {
        reads.push_back(mcd_buf1[frame * 128 + i]);
        sum ^= mcd_buf1[frame * 128 + i];
    }
    reads.push_back(sum);
    reads.push_back(0x47);
    // Zeros are written after the command so every expected read has a write.
    bytes.resize(reads.size(), 0x00);
    expect_exchange(bytes, reads, std::vector<bool>(reads.size(), true));
    EXPECT_EQ(mcd_step, 0u);
    EXPECT_FALSE(sio_status & SIO_STAT_RX_READY);
}

TEST_F(Sio, CardFrameWriteCommitsToImageAndFile)
{
    std::vector<u8> data(128);
    for (int i = 0; i < 128; i++) data[i] = static_cast<u8>(0xC0 ^ i);
    // 0x57 is the write command; frame 1 is given as 0x00, 0x01, and 138 bytes are sent in all.
    std::vector<u8> bytes = {0x81, 0x57, 0x00, 0x00, 0x00, 0x01};
    for (u8 d : data) bytes.push_back(d);
    for (u8 b : {0x99 /* checksum, not looked at */, 0x00, 0x00, 0x00}) bytes.push_back(b);
    std::vector<SioStep> steps = sio_exchange_all(bytes);
    ASSERT_EQ(steps.size(), 138u);
    EXPECT_EQ(steps[4].read, 0x00);  /* frame high */
    EXPECT_EQ(steps[5].read, 0x00);  /* frame high again */
    EXPECT_EQ(steps[6].read, 0x01);  /* frame low */
    // After the data and checksum come 0x5C, 0x5D, then the end byte 0x47.
    EXPECT_EQ(steps[135].read, 0x5C);
    EXPECT_EQ(steps[136].read, 0x5D);
    EXPECT_EQ(steps[137].read, 0x47);
    EXPECT_EQ(mcd_step, 0u);
    // Frame 1 occupies bytes 128..255 of the image and of the file.
    EXPECT_EQ(std::vector<u8>(mcd_buf1 + 128, mcd_buf1 + 256), data);
    std::vector<u8> file = file_bytes(card_file);
    ASSERT_EQ(file.size(), MCD_SIZE);
    EXPECT_EQ(std::vector<u8>(file.begin() + 128, file.begin() + 256), data);
    EXPECT_EQ(file[0], 'M'); /* the rest of the file is untouched */
}

TEST_F(Sio, CardFramePastTheEndEndsWithErrorAndTouchesNothing)
{
    std::vector<u8> before(mcd_buf1, mcd_buf1 + MCD_SIZE);
    std::vector<u8> file_before = file_bytes(card_file);

    // Frame 0x400, which the test treats as past the end: the data reads stay 0 and the last byte
    // reads 0xFF.
    std::vector<u8> read = {0x81, 0x52, 0x00, 0x00, 0x04, 0x00};
    read.resize(read.size() + 134, 0x00);
    std::vector<SioStep> steps = sio_exchange_all(read);
    EXPECT_EQ(steps.back().read, 0xFF);
    for (size_t i = 10; i < 138; i++) EXPECT_EQ(steps[i].read, 0x00) << i;
    EXPECT_EQ(mcd_step, 0u);

    // Frame 0xFFFF: the write must change neither the image nor the file.
    std::vector<u8> write = {0x81, 0x57, 0x00, 0x00, 0xFF, 0xFF};
    write.resize(write.size() + 132, 0xAB);
    steps = sio_exchange_all(write);
    EXPECT_EQ(steps.back().read, 0xFF);
    EXPECT_EQ(mcd_step, 0u);
    EXPECT_EQ(std::vector<u8>(mcd_buf1, mcd_buf1 + MCD_SIZE), before);
    EXPECT_EQ(file_bytes(card_file), file_before);
}

TEST_F(Sio, UnknownCardCommandEndsTheTransfer)
{
    sio_exchange(0x81);
    // An unknown command byte still interrupts but ends the transfer.
    EXPECT_TRUE(sio_exchange('X').irq);
    EXPECT_EQ(mcd_step, 0u);
    EXPECT_EQ(mcd_rw, 0u);
}

TEST_F(Sio, ReplyPositionStaysInsideTheBuffer)
{
    /* A guest that writes on and on without reading the end byte. */
    for (u8 b : {0x81, 0x52, 0x00, 0x00, 0x00, 0x00, 0x00}) sio_exchange(b);
    // 400 writes with no read; sio_reply_pos must stay below SIO_BUFFER_SIZE.
    for (int i = 0; i < 400; i++) sio_write_data(0x00);
    EXPECT_LT(sio_reply_pos, SIO_BUFFER_SIZE);
    sio_read_data();
    // Reset and select port 1 again, so the same check runs through a pad transfer.
    sio_write_ctrl(0x40);
    sio_write_ctrl(0x1003);
    fake_pads[0].answers = {0x41};
    sio_exchange(0x01);
    sio_exchange(0x42);
    for (int i = 0; i < 400; i++) sio_write_data(0x00);
    EXPECT_LT(sio_reply_pos, SIO_BUFFER_SIZE);
}

/* ---- Control register and interrupt ------------------------------------------------------------------- */

TEST_F(Sio, ControlResetReturnsToIdleAndDropsTheInterrupt)
{
    // Both 0x40 and a zero control reset the port.
    for (u16 reset : {u16(0x0040), u16(0x0000)}) {
        sio_fixture_reset();
        sio_exchange(0x81);
        // The write is left unread, so EVENT_SIO is still pending when the reset comes.
        sio_write_data(0x52);
        ASSERT_TRUE(cpu_regs->pending_events & EVENT_SIO);
        sio_write_ctrl(reset);
        EXPECT_EQ(mcd_step, 0u);
        EXPECT_EQ(sio_reply_pos, 0u);
        EXPECT_EQ(sio_status, SIO_STATUS_RESET);
        EXPECT_FALSE(cpu_regs->pending_events & EVENT_SIO);
    }
    sio_fixture_reset();
    sio_raise_irq();
    EXPECT_TRUE(sio_status & SIO_STAT_IRQ);
    sio_write_ctrl(0x1013);
    EXPECT_FALSE(sio_status & SIO_STAT_IRQ);
    EXPECT_EQ(sio_ctrl, 0x1003); /* the acknowledge bit is not kept */
}

TEST_F(Sio, InterruptDelayByBuild)
{
    sio_write_data(0x81);
    // Events seem stored as pairs (start, delay); the default build uses the fixed SIO_IRQ_DELAY.
    EXPECT_EQ(cpu_regs->event_cycles[EVENT_SIO_SLOT + 1], SIO_IRQ_DELAY);

    BuildProfile launcher = sys_build_default;
    launcher.launcher = 1;
    sys_build = &launcher;
    sio_baud = 0x88;
    cpu_regs->cycle_count = 1000;
    sio_write_data(0x52);
    EXPECT_EQ(cpu_regs->event_cycles[EVENT_SIO_SLOT], 1000u);
    // The launcher build starts at the current count, 1000, with a delay of baud × 8: 0x88 × 8 =
    // 1088.
    EXPECT_EQ(cpu_regs->event_cycles[EVENT_SIO_SLOT + 1], 0x88u * 8);

    cpu_regs->pending_events = 0;
    PsxConfig.sio_irq_always = 1;
    sio_write_data(0x00);
    EXPECT_EQ(cpu_regs->pending_events, 0u);
}

TEST_F(Sio, StateBlockLayoutAndRoundTrip)
{
    sio_exchange(0x81);
    sio_exchange(0x52);
    sio_mode = 0x000D;
    sio_baud = 0x0088;
    mcd_frame_hi = 0x02;
    mcd_frame_lo = 0x34;
    u8 block[SIO_STATE_SIZE];
    sio_state_save(block);
    // Little-endian 16-bit field at a byte offset of the block.
    auto u16_at = [&](int off) { return u16(block[off] | block[off + 1] << 8); };
    // Control 0x1003 appears at 264 and at 270, mode at 260 and 266, and frame low at 290 and 292.
    EXPECT_EQ(u16_at(256), sio_status);
    EXPECT_EQ(u16_at(258), 0);
    EXPECT_EQ(u16_at(260), 0x000D);
    EXPECT_EQ(u16_at(264), 0x1003);
    EXPECT_EQ(u16_at(266), 0x000D);
    EXPECT_EQ(u16_at(268), 0x0088);
    EXPECT_EQ(u16_at(270), 0x1003);
    // After 0x81 and 0x52 the card read is at step 1, with mcd_rw at 1.
    EXPECT_EQ(block[280], 1);  /* mcd_step */
    EXPECT_EQ(block[284], 1);  /* mcd_rw */
    EXPECT_EQ(u16_at(288), 0x02);
    EXPECT_EQ(u16_at(290), 0x34);
    EXPECT_EQ(u16_at(292), 0x34);

    std::vector<u8> saved(block, block + SIO_STATE_SIZE);
    sio_fixture_reset();
    sio_state_load(saved.data());
    u8 again[SIO_STATE_SIZE];
    sio_state_save(again);
    // Saving after a load must give the same bytes back.
    EXPECT_EQ(std::vector<u8>(again, again + SIO_STATE_SIZE), saved);
    /* The transfer goes on where it was. */
    EXPECT_EQ(sio_exchange(0x00).read, 0x5A);

    /* In a save-state file: the block, then 4,096 zero bytes; a short block on load changes nothing. */
    std::string gz = sio_temp_name("state") + ".gz";
    sio_state_load(saved.data());
    gzFile f = gzopen(gz.c_str(), "wb");
    ASSERT_TRUE(f);
    EXPECT_EQ(sio_state_io(f, 1), 0);
    // A marker after the block checks that loading reads exactly the block and the 4,096 zeros.
    gzwrite(f, "after", 5);
    gzclose(f);
    sio_fixture_reset();
    f = gzopen(gz.c_str(), "rb");
    EXPECT_EQ(sio_state_io(f, 0), 0);
    char tail[6] = "";
    EXPECT_EQ(gzread(f, tail, 5), 5);
    gzclose(f);
    EXPECT_STREQ(tail, "after");
    sio_state_save(again);
    EXPECT_EQ(std::vector<u8>(again, again + SIO_STATE_SIZE), saved);
    sio_fixture_reset();
    f = gzopen(gz.c_str(), "rb");
    // From offset 100, fewer bytes remain than the block and its zeros need, so the load must
    // leave the fixture-reset state, mcd_step 0.
    gzseek(f, 100, SEEK_SET);
    EXPECT_EQ(sio_state_io(f, 0), 0); /* only 4,301 bytes remain: short */
    gzclose(f);
    EXPECT_EQ(mcd_step, 0u);
    remove(gz.c_str());
}

}  // namespace
