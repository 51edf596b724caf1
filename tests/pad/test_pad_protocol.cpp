/* The pad plug-in's controller protocol as the guest sees it through the serial port, with the pad library's
 * stand-in fed by pad scripts: polls in the three modes, the configuration commands, motor mapping, a
 * controller that goes and comes back, and the "-digitizepad" mapping. */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/psx_config.h"
#include "devices/sio/sio.h"
#include "platform/pad/pad_library.h"
#include "plugins/pad/pad.h"
#include "tests/sio/sio_fixture.h"

namespace {

class PadProtocol : public testing::Test {
protected:
    void SetUp() override
    {
        sio_fixture_reset();
        digitize_pad = 0;
        pad_host_reset();
        pad_open_count = 0;
        pad_bind(&pad1_ops, 1);
        pad_bind(&pad2_ops, 2);
    }
    void TearDown() override
    {
        for (const std::string &s : scripts) remove(s.c_str());
    }

    /* Loads a script for port (0 or 1) from its text. */
    void script(int port, const char *text)
    {
        std::string name = sio_temp_name("pad") + std::to_string(scripts.size()) + ".txt";
        std::ofstream(name) << text;
        scripts.push_back(name);
        char error[256] = "";
        ASSERT_EQ(pad_script_load(port, name.c_str(), error, sizeof error), 0) << error;
    }

    /* Opens the plug-in; returns what it printed. */
    std::string open()
    {
        testing::internal::CaptureStdout();
        pad1_ops.open(0);
        pad2_ops.open(0);
        return testing::internal::GetCapturedStdout();
    }

    /* Lets the pad library finish a mode command, as the frames between two polls would. */
    static void settle(int port)
    {
        for (int i = 0; i < 4; i++) padGetState(port, 0);
    }

    /* One transfer on port 1 or 2, as a guest makes it: deselect, select, 0x01, then the bytes; returns the
     * reads. */
    static std::vector<u8> transfer(int port, const std::vector<u8> &bytes)
    {
        sio_write_ctrl(0); /* deselect: whatever was under way ends */
        sio_write_ctrl(port == 2 ? 0x3003 : 0x1003);
        std::vector<u8> all(1, 0x01);
        for (u8 b : bytes) all.push_back(b);
        std::vector<u8> reads;
        for (const SioStep &s : sio_exchange_all(all)) reads.push_back(s.read);
        return reads;
    }

    std::vector<std::string> scripts;
};

using Bytes = std::vector<u8>;

TEST_F(PadProtocol, OpenFindsPortOneAndReportsTheMissingPortTwo)
{
    script(0, "0 CROSS\n");
    EXPECT_EQ(open(), "Pad1 initalization failed!\n");
    EXPECT_EQ(pad_state.opened[0], 1);
    EXPECT_EQ(pad_state.opened[1], 0);
    EXPECT_EQ(pad_state.id[0], PAD_ID_DIGITAL);
    EXPECT_EQ(pad_state.id[1], PAD_ID_NONE);
    /* Only the first open does anything. */
    EXPECT_EQ(open(), "");
}

TEST_F(PadProtocol, DigitalPoll)
{
    script(0, "0 CROSS UP\n");
    open();
    EXPECT_EQ(transfer(1, {0x42, 0x00, 0x00, 0x00}), (Bytes{0xFF, 0x41, 0x5A, 0xEF, 0xBF}));
    /* The missing controller on port 2 answers id 1. */
    EXPECT_EQ(transfer(2, {0x42})[1], 0x01);
}

TEST_F(PadProtocol, AnalogPollFollowsTheControllersAnalogButton)
{
    script(0, "0 SQUARE R1 LX=0 LY=255 RX=16 RY=32\n10 ANALOG SQUARE R1 LX=0 LY=255 RX=16 RY=32\n");
    open();
    EXPECT_EQ(transfer(1, {0x42, 0x00, 0x00, 0x00}), (Bytes{0xFF, 0x41, 0x5A, 0xFF, 0x77}));
    pad_script_set_frame(10);
    EXPECT_EQ(transfer(1, {0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}),
              (Bytes{0xFF, 0x73, 0x5A, 0xFF, 0x77, 16, 32, 0, 255}));
    EXPECT_EQ(pad_state.analog[0], 1u);
}

TEST_F(PadProtocol, ConfigurationSequenceLocksAnalogMode)
{
    script(0, "0 START\n");
    open();
    struct Step { Bytes write; Bytes read; };
    const Step steps[] = {
        /* enter configuration mode (a digital pad's id is answered as 0x43 by the port); 0x43 answers the
         * buttons of the last poll, and none was made yet */
        {{0x43, 0x00, 0x01, 0x00}, {0xFF, 0x43, 0x5A, 0xFF, 0xFF}},
        /* 0x45 in digital mode: byte 4 is 0 */
        {{0x45, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0xFF, 0xF3, 0x5A, 0x03, 0x02, 0x00, 0x02, 0x01, 0x00}},
        /* analog, locked */
        {{0x44, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00}, {0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        /* 0x45 in analog mode */
        {{0x45, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0xFF, 0xF3, 0x5A, 0x03, 0x02, 0x01, 0x02, 0x01, 0x00}},
        /* 0x46 and 0x47 and 0x4C tables */
        {{0x46, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}, {0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x01, 0x01, 0x01, 0x14}},
        {{0x47, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00}},
        {{0x4C, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}, {0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00}},
        /* leave configuration mode: the reply in configuration mode carries zero sticks */
        {{0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0xFF, 0xF3, 0x5A, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const Step &s : steps) EXPECT_EQ(transfer(1, s.write), s.read) << std::hex << int(s.write[0]);
    settle(0);
    EXPECT_EQ(transfer(1, {0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}),
              (Bytes{0xFF, 0x73, 0x5A, 0xF7, 0xFF, 0x80, 0x80, 0x80, 0x80}));
    EXPECT_EQ(pad_host_mode(0), PAD_MODE_ANALOG);

    /* A mode change of the controller no longer changes the emulated mode. */
    padSetMainMode(0, 0, PAD_MMODE_DIGITAL, 0);
    settle(0);
    EXPECT_EQ(pad_host_mode(0), PAD_MODE_DIGITAL);
    EXPECT_EQ(transfer(1, {0x42, 0x00, 0x00, 0x00})[1], 0x73);
}

TEST_F(PadProtocol, UnlockedControllerModeChangeIsFollowed)
{
    open();
    EXPECT_EQ(transfer(1, {0x42})[1], 0x41);
    padSetMainMode(0, 0, PAD_MMODE_DUALSHOCK, 0);
    settle(0);
    EXPECT_EQ(transfer(1, {0x42})[1], 0x73);
    padSetMainMode(0, 0, PAD_MMODE_DIGITAL, 0);
    settle(0);
    EXPECT_EQ(transfer(1, {0x42})[1], 0x41);
}

TEST_F(PadProtocol, MotorMapping)
{
    open();
    transfer(1, {0x42, 0x00, 0x00, 0x00}); /* the first poll takes the controller's mode (and clears the map) */
    /* First 0x4D: nothing mapped yet, every position answers FF; then 00 maps the small motor to position 2
     * and 01 the large one to position 3. */
    EXPECT_EQ(transfer(1, {0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}),
              (Bytes{0xFF, 0xF3, 0x5A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(pad_state.motor_small_index[0], 2u);
    EXPECT_EQ(pad_state.motor_large_index[0], 3u);
    EXPECT_GE(pad_state.id[0] & 0x0F, 1u);
    /* A second 0x4D answers the old mapping. */
    EXPECT_EQ(transfer(1, {0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}),
              (Bytes{0xFF, 0xF3, 0x5A, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}));
    /* A poll carries the motor values at those positions; they are kept, not sent anywhere. */
    transfer(1, {0x42, 0x00, 0xAA, 0xBB});
    EXPECT_EQ(pad_motor[0][0], 0xAA);
    EXPECT_EQ(pad_motor[0][1], 0xBB);
    /* Mapping the large motor at position 7 lets a digital pad's reply grow to 3 halfwords. */
    transfer(1, {0x4D, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01});
    EXPECT_EQ(pad_state.id[0], 0x43u);
}

TEST_F(PadProtocol, PressureModeAfter4F)
{
    open();
    transfer(1, {0x43, 0x00, 0x01, 0x00});
    transfer(1, {0x44, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00});
    settle(0);
    EXPECT_EQ(transfer(1, {0x4F, 0x00, 0xFF, 0xFF, 0x03, 0x00, 0x00, 0x00}),
              (Bytes{0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x5A}));
    transfer(1, {0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    settle(0);
    Bytes poll(20, 0x00);
    poll[0] = 0x42;
    Bytes reply = transfer(1, poll);
    ASSERT_EQ(reply.size(), 21u);
    EXPECT_EQ(reply[1], 0x79);
    EXPECT_EQ(reply[2], 0x5A);
    EXPECT_EQ(Bytes(reply.begin() + 5, reply.begin() + 9), (Bytes{0x80, 0x80, 0x80, 0x80}));
    EXPECT_EQ(Bytes(reply.begin() + 9, reply.end()), Bytes(12, 0x00));
    EXPECT_EQ(sio_pad_phase, 0u); /* the twentieth byte ended the transfer */
    EXPECT_EQ(pad_host_mode(0), PAD_MODE_PRESSURE);
}

TEST_F(PadProtocol, DigitizePadTurnsSticksIntoButtons)
{
    digitize_pad = 1;
    open();
    script(0, "0 ANALOG LX=0 LY=128 RX=255\n");
    settle(0);
    /* The controller itself is analog; the emulated pad stays digital. */
    EXPECT_EQ(transfer(1, {0x42, 0x00, 0x00, 0x00}), (Bytes{0xFF, 0x41, 0x5A, 0x7F, 0xF7}));
    transfer(1, {0x43, 0x00, 0x01, 0x00});
    transfer(1, {0x44, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00});
    transfer(1, {0x4F, 0x00, 0xFF, 0xFF, 0x03, 0x00, 0x00, 0x00});
    transfer(1, {0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(pad_state.id[0], PAD_ID_DIGITAL);
    EXPECT_EQ(transfer(1, {0x42})[1], 0x41);

    struct Case { const char *sticks; u16 pressed; };
    const Case cases[] = {
        {"LX=49", 0x0080}, {"LX=50", 0}, {"LX=207", 0x0020}, {"LY=0", 0x0010}, {"LY=255", 0x0040},
        {"RX=0", 0x0400}, {"RX=210", 0x0800}, {"RY=0", 0},
    };
    for (const Case &c : cases) {
        pad_host_reset();
        script(0, (std::string("0 ANALOG ") + c.sticks + "\n").c_str());
        settle(0);
        Bytes r = transfer(1, {0x42, 0x00, 0x00, 0x00});
        EXPECT_EQ(u16(r[3] | r[4] << 8), u16(~c.pressed)) << c.sticks;
    }
}

TEST_F(PadProtocol, ControllerPulledOutAndPluggedBack)
{
    script(0, "0 CIRCLE\n");
    open();
    pad_host_plug(0, 0);
    EXPECT_EQ(transfer(1, {0x42})[1], 0x01);
    EXPECT_EQ(pad_state.opened[0], 0);
    pad_host_plug(0, 1);
    int polls = 0;
    while (transfer(1, {0x42})[1] != 0x41 && polls < 5) polls++;
    EXPECT_LT(polls, 5);
    EXPECT_EQ(pad_state.opened[0], 1);
    EXPECT_EQ(transfer(1, {0x42, 0x00, 0x00, 0x00}), (Bytes{0xFF, 0x41, 0x5A, 0xFF, 0xDF}));

    /* A script line can pull it out too, for as long as the line holds. */
    pad_host_reset();
    script(0, "0 CIRCLE\n5 UNPLUG\n6 CROSS\n");
    pad_script_set_frame(5);
    EXPECT_EQ(transfer(1, {0x42})[1], 0x01);
}

TEST_F(PadProtocol, GuestModeByteBeyondTheIdTableIsTakenAsAnalog)
{
    open();
    for (u8 mode : {u8(0x02), u8(0x80), u8(0xFF)}) {
        transfer(1, {0x43, 0x00, 0x01, 0x00});
        transfer(1, {0x44, 0x00, mode, 0x00, 0x00, 0x00, 0x00, 0x00});
        EXPECT_EQ(pad_state.analog[0], 1u) << int(mode);
        EXPECT_EQ(pad_state.id[0], PAD_ID_ANALOG) << int(mode);
        transfer(1, {0x44, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
        EXPECT_EQ(pad_state.id[0], PAD_ID_DIGITAL);
    }
}

TEST_F(PadProtocol, ReadStateRecord)
{
    open();
    script(0, "0 ANALOG SELECT LX=1 LY=2 RX=3 RY=4\n");
    settle(0);
    transfer(1, {0x42});
    PadReadRecord r;
    memset(&r, 0xCC, sizeof r);
    EXPECT_EQ(pad1_ops.read_state(&r), 0);
    EXPECT_EQ(r.type, 7);
    EXPECT_EQ(r.buttons[0], 0xFE);
    EXPECT_EQ(r.buttons[1], 0xFF);
    EXPECT_EQ(Bytes(r.analog, r.analog + 4), (Bytes{3, 4, 1, 2}));
    EXPECT_EQ(Bytes(r.rest, r.rest + sizeof r.rest), Bytes(sizeof r.rest, 0));
    EXPECT_EQ(pad2_ops.read_state(&r), 0);
    EXPECT_EQ(r.type, 7); /* id 1 is not a digital id */
    EXPECT_EQ(pad1_ops.get_port_mask(), 3);
}

}  // namespace
