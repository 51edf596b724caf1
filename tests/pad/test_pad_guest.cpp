/* Guest programs run through the recompiler that talk to the serial port: one polls controller 1 and prints
 * what it reads while a pad script presses buttons, one writes a memory-card frame and reads it back, and the
 * card file holds the frame afterwards. */
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/hw.h"
#include "core/mem.h"
#include "core/psx_config.h"
#include "core/vectors.h"
#include "devices/mcd/mcd.h"
#include "devices/sio/sio.h"
#include "platform/pad/pad_library.h"
#include "plugins/pad/pad.h"
#include "tests/rec/rec_fixture.h"

namespace {

// Stop address passed to run_until in every test here; each guest program is expected to reach it
// once it has done its work.
constexpr u32 GUEST_STOP = 0x80100000u;

// Reads the whole file as bytes; a missing or unreadable file gives an empty vector, which load
// asserts against.
std::vector<u8> file_bytes(const std::string &name)
{
    std::ifstream f(name, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The process id in the name keeps test processes running at the same time from sharing a file;
// callers push each name onto files so TearDown removes it.
std::string temp_name(const char *stem)
{
    return testing::TempDir() + "dunmor_guest_" + stem + "_" + std::to_string(getpid());
}

class PadGuest : public RecTest {
protected:
    // The pad counters are cleared and both ports bound before the open, and pad_open_count is
    // reset so that this open is not skipped as a repeat.
    void SetUp() override
    {
        RecTest::SetUp();
        exc_install_vectors(); /* serial-port accesses complete through the fault vectors */
        sio_write_ctrl(0x40);
        pad_host_reset();
        pad_open_count = 0;
        digitize_pad = 0;
        pad_bind(&pad1_ops, 1);
        pad_bind(&pad2_ops, 2);
        testing::internal::CaptureStdout();
        // Whatever the open prints, such as its report of a port without a controller, is captured
        // and dropped so it cannot mix with the output the first test compares.
        pad1_ops.open(0);
        testing::internal::GetCapturedStdout();
    }
    void TearDown() override
    {
        // Runs even after a failed assertion, so script and card files do not pile up in the temp
        // directory.
        for (const std::string &f : files) remove(f.c_str());
    }

    /* Loads the raw image of a guest program at its load address. */
    void load(const char *bin, u32 load_address)
    {
        std::vector<u8> image = file_bytes(bin);
        ASSERT_FALSE(image.empty()) << bin;
        // Masking with 0x1FFFFF turns a segment address into a RAM offset, e.g. 0x80010000 becomes
        // 0x10000; the image size is not checked against the RAM size.
        memcpy(guest_ram + (load_address & 0x1FFFFF), image.data(), image.size());
        // The count is in words, rounded up by one, e.g. a 10-byte image invalidates 3 words, so
        // code left over from a previous program is not run.
        cpu_iface->invalidate(load_address, static_cast<u32>(image.size() / 4 + 1));
    }

    std::vector<std::string> files;
};

TEST_F(PadGuest, ProgramPrintsThePadAsTheScriptPressesButtons)
{
    std::string script = temp_name("pad1.txt");
    files.push_back(script);
    std::ofstream(script) << "0 CROSS\n2 CIRCLE L1\n3\n";
    char error[256] = "";
    ASSERT_EQ(pad_script_load(0, script.c_str(), error, sizeof error), 0) << error;
    load(GUEST_PAD_PRINT_BIN, GUEST_PAD_PRINT_LOAD);

    testing::internal::CaptureStdout();
    // Frame 1 still holds the frame-0 line, so the first two lines match; each line is the id byte
    // and then the active-low button word, e.g. CIRCLE with L1 is ~0x2400 = dbff.
    for (long frame = 0; frame < 4; frame++) {
        pad_script_set_frame(frame);
        ASSERT_TRUE(run_until(GUEST_PAD_PRINT_LOAD, GUEST_STOP, 100000)) << "frame " << frame;
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "41 bfff\n41 bfff\n41 dbff\n41 ffff\n");
}

TEST_F(PadGuest, ProgramWaitsForTheSerialInterruptOfEachByte)
{
    /* The event test of the CPU itself, which raises the serial interrupt when its delay has passed. */
    rec_gate_check_events = ee_gate(cpu_check_events, "cpu_check_events");
    // With this at 0 the serial interrupt waits for its delay instead of being raised at once,
    // which the cycle count below depends on.
    PsxConfig.sio_irq_always = 0;
    std::string script = temp_name("pad1irq.txt");
    files.push_back(script);
    std::ofstream(script) << "0 TRIANGLE START\n";
    char error[256] = "";
    ASSERT_EQ(pad_script_load(0, script.c_str(), error, sizeof error), 0) << error;
    load(GUEST_PAD_IRQ_BIN, GUEST_PAD_IRQ_LOAD);

    ASSERT_TRUE(run_until(GUEST_PAD_IRQ_LOAD, GUEST_STOP, 100000));
    u32 id, buttons;
    // The program leaves the id and the button word at these RAM offsets; 0xEFF7 is ~(TRIANGLE
    // 0x1000 | START 0x0008).
    memcpy(&id, guest_ram + 0x80000, 4);
    memcpy(&buttons, guest_ram + 0x80004, 4);
    EXPECT_EQ(id, 0x41u);
    EXPECT_EQ(buttons, 0xEFF7u);
    EXPECT_GE(cpu_regs->cycle_count, 4u * SIO_IRQ_DELAY) << "each of four bytes waited for its interrupt";
    EXPECT_EQ(hw_irq_status() & IRQ_SIO, 0u) << "acknowledged by the program";
}

TEST_F(PadGuest, ProgramWritesACardFrameThatReachesTheFile)
{
    std::string card = temp_name("card.mcr");
    files.push_back(card);
    mcd_create(card.c_str());
    snprintf(PsxConfig.mcd1_path, sizeof PsxConfig.mcd1_path, "%s", card.c_str());
    mcd_load(1, PsxConfig.mcd1_path);
    load(GUEST_CARD_WRITE_BIN, GUEST_CARD_WRITE_LOAD);

    ASSERT_TRUE(run_until(GUEST_CARD_WRITE_LOAD, GUEST_STOP, 200000));

    std::vector<u8> data(128);
    // The checksum starts from the two address bytes the head echoes (0x00 ^ 0x21) and XORs in
    // each data byte; data byte i is 3*i truncated, e.g. byte 100 is 300 & 0xFF = 0x2C.
    u8 sum = 0x21;
    for (int i = 0; i < 128; i++) {
        data[i] = static_cast<u8>(3 * i);
        sum ^= data[i];
    }
    // Layout of the program's record: ten header replies, the 128 frame bytes at 10 to 137, the
    // checksum at 138 and the end byte at 139.
    const u8 *replies = guest_ram + 0x80000;
    EXPECT_EQ(guest_ram[0x80100], 0x47) << "end byte of the write";
    const u8 head[10] = {0x00, 0x00, 0x5A, 0x5D, 0x00, 0x00, 0x5C, 0x5D, 0x00, 0x21};
    EXPECT_EQ(0, memcmp(replies, head, sizeof head));
    EXPECT_EQ(std::vector<u8>(replies + 10, replies + 138), data) << "the frame read back";
    EXPECT_EQ(replies[138], sum);
    EXPECT_EQ(replies[139], 0x47);

    std::vector<u8> file = file_bytes(card);
    ASSERT_EQ(file.size(), MCD_SIZE);
    // Frame 0x21 of 128 bytes sits at file offsets 4224 to 4351, so this shows the write reached
    // the card file, not just the emulated card.
    EXPECT_EQ(std::vector<u8>(file.begin() + 0x21 * 128, file.begin() + 0x22 * 128), data);
    EXPECT_EQ(file[0], 'M');
}

}  // namespace
