/* The pad library's stand-in: the controller's states, pad scripts, the keyboard map and the read buffer. */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/pad/pad_library.h"

#if DUNMOR_TEST_SDL2
#include <SDL2/SDL.h>

#include "platform/pad/pad_controllers.h"
#endif

#if DUNMOR_TEST_HOST_OPTIONS
#include "platform/host/frame.h"
#include "platform/host/host_options.h"
#endif

namespace {

// One area per port, aligned to 64 because padPortOpen refuses an area that is not (open at
// areas[0] + 8 fails).
alignas(64) u8 areas[2][256];

class PadLibrary : public testing::Test {
protected:
    // Each test starts from reset host state and a fresh padInit, so scripts, modes and keys from
    // earlier tests do not carry over.
    void SetUp() override
    {
        pad_host_reset();
        padInit(0);
    }
    // name() holds the process id and the test's name, so each test writes and removes its own
    // script file.
    void TearDown() override { remove(name().c_str()); }

    static std::string name()
    {
        return testing::TempDir() + "dunmor_padlib_" + std::to_string(getpid()) + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
    }
    // Writes text to this test's file and loads it for port; returns pad_script_load's result (0
    // or -1) and, when error is given, the message it wrote.
    static int load(int port, const char *text, std::string *error = nullptr)
    {
        std::ofstream(name()) << text;
        char e[256] = "";
        int r = pad_script_load(port, name().c_str(), e, sizeof e);
        if (error) *error = e;
        return r;
    }
    // Each padGetState call moves a transient state on by itself, so up to eight calls reach
    // STABLE; the loop has no body, and the ASSERT leaves only this helper.
    static void open_stable(int port)
    {
        ASSERT_EQ(padPortOpen(port, 0, areas[port]), 1);
        for (int i = 0; i < 8 && padGetState(port, 0) != PAD_STATE_STABLE; i++) {
        }
    }
    static u16 pressed(int port)
    {
        u8 buf[32];
        EXPECT_EQ(padRead(port, 0, buf), 1);
        // Bytes 2 and 3 hold the button word low byte first with a 0 bit for a held button, so
        // inverting gives the held set, e.g. EF BD gives ~0xBDEF = 0x4210.
        return static_cast<u16>(~(buf[2] | buf[3] << 8));
    }
};

TEST_F(PadLibrary, ControllerStatesLeaveTheTransientOnesByThemselves)
{
    // Refused in turn: a misaligned area, a port beyond 1, and a second argument of 1.
    EXPECT_EQ(padPortOpen(0, 0, areas[0] + 8), 0); /* misaligned area */
    EXPECT_EQ(padPortOpen(2, 0, areas[0]), 0);
    EXPECT_EQ(padPortOpen(0, 1, areas[0]), 0);
    ASSERT_EQ(padPortOpen(0, 0, areas[0]), 1);
    u8 buf[32];
    // The first state call after opening reports FINDPAD and the read fails with 0xFF in byte 0;
    // the next call still reports FINDPAD and only the one after it reaches STABLE.
    EXPECT_EQ(padGetState(0, 0), PAD_STATE_FINDPAD);
    EXPECT_EQ(padRead(0, 0, buf), 0);
    EXPECT_EQ(buf[0], 0xFF);
    EXPECT_EQ(padGetState(0, 0), PAD_STATE_FINDPAD);
    EXPECT_EQ(padGetState(0, 0), PAD_STATE_STABLE);
    EXPECT_EQ(padRead(0, 0, buf), 1);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[1], PAD_MODE_DIGITAL);

    EXPECT_EQ(padSetMainMode(0, 0, PAD_MMODE_DUALSHOCK, PAD_MMODE_LOCK), 1);
    // A mode change shows EXECCMD for one state call and takes effect once STABLE comes back.
    EXPECT_EQ(padGetState(0, 0), PAD_STATE_EXECCMD);
    EXPECT_EQ(padGetState(0, 0), PAD_STATE_STABLE);
    EXPECT_EQ(pad_host_mode(0), PAD_MODE_ANALOG);
    EXPECT_EQ(padEnterPressMode(0, 0), 1);
    padGetState(0, 0);
    EXPECT_EQ(pad_host_mode(0), PAD_MODE_PRESSURE);
    EXPECT_EQ(padSetMainMode(0, 0, PAD_MMODE_DIGITAL, 0), 1);
    padGetState(0, 0);
    EXPECT_EQ(padEnterPressMode(0, 0), 0); /* no pressure mode for a digital controller */

    /* Port 1 has no controller without a script. */
    ASSERT_EQ(padPortOpen(1, 0, areas[1]), 1);
    // Closing succeeds only while open, so the second close returns 0.
    EXPECT_EQ(padGetState(1, 0), PAD_STATE_DISCONN);
    EXPECT_EQ(padRead(1, 0, buf), 0);
    EXPECT_EQ(padPortClose(1, 0), 1);
    EXPECT_EQ(padPortClose(1, 0), 0);
}

TEST_F(PadLibrary, ScriptLinesHoldUntilTheNext)
{
    // Comments, blank lines and lower-case words are accepted; the frame-20 line has no words,
    // which releases everything, and the frame-25 line names all sixteen buttons.
    ASSERT_EQ(load(0, "# a comment\n\n0 cross\n10 CIRCLE L1   # press two\n20\n25 SELECT START L3 R3 UP RIGHT DOWN"
                      " LEFT L2 R2 L1 R1 TRIANGLE CIRCLE CROSS SQUARE\n"), 0);
    open_stable(0);
    struct Case { long frame; u16 pressed; };
    // A line holds from its frame up to the frame before the next line, and the last line holds
    // for every later frame.
    const Case cases[] = {{0, PAD_CROSS}, {9, PAD_CROSS}, {10, PAD_CIRCLE | PAD_L1}, {19, PAD_CIRCLE | PAD_L1},
                          {20, 0}, {24, 0}, {25, 0xFFFF}, {100000, 0xFFFF}};
    for (const Case &c : cases) {
        pad_script_set_frame(c.frame);
        EXPECT_EQ(pressed(0), c.pressed) << "frame " << c.frame;
    }
}

TEST_F(PadLibrary, BadScriptsAreRefusedWithTheLine)
{
    struct Case { const char *text; const char *reason; };
    // Frames must be non-negative and must not go backwards, and a stick value outside 0 to 255 or
    // missing is an unknown word; each message carries ":" and the line number.
    const Case cases[] = {
        {"x CROSS\n", ":1: a line must begin with a frame number"},
        {"0\n-1 UP\n", ":2: a line must begin with a frame number"},
        {"0 CROSS\n5 JUMP\n", ":2: unknown word 'JUMP'"},
        {"10 UP\n5 DOWN\n", ":2: frame 5 comes after frame 10"},
        {"0 LX=256\n", ":1: unknown word 'LX=256'"},
        {"0 LX=\n", ":1: unknown word 'LX='"},
    };
    for (const Case &c : cases) {
        std::string error;
        EXPECT_EQ(load(0, c.text, &error), -1) << c.text;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    char e[128];
    // A file that cannot be opened and a port beyond 1 both give -1.
    EXPECT_EQ(pad_script_load(0, "/nonexistent/dir/script.txt", e, sizeof e), -1);
    EXPECT_EQ(pad_script_load(2, name().c_str(), e, sizeof e), -1);
}

TEST_F(PadLibrary, ReadBufferLayout)
{
    ASSERT_EQ(load(0, "0 UP CROSS R2 LX=1 LY=2 RX=3 RY=4\n"), 0);
    open_stable(0);
    padSetMainMode(0, 0, PAD_MMODE_DUALSHOCK, 0);
    padGetState(0, 0);
    padEnterPressMode(0, 0);
    padGetState(0, 0);
    u8 buf[32];
    ASSERT_EQ(padRead(0, 0, buf), 1);
    // UP, CROSS and R2 held is 0x4210, stored inverted as EF BD; bytes 4 to 7 are right x, right
    // y, left x, left y (3 4 1 2), and the twelve pressure bytes read 0xFF only for held buttons.
    const u8 expect[20] = {0x00, 0x79, 0xEF, 0xBD, 3, 4, 1, 2,
                           /* RIGHT LEFT UP DOWN TRIANGLE CIRCLE CROSS SQUARE L1 R1 L2 R2 */
                           0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF};
    for (int i = 0; i < 20; i++) EXPECT_EQ(buf[i], expect[i]) << "byte " << i;
}

TEST_F(PadLibrary, KeyboardMapOnPortZero)
{
    open_stable(0);
    struct Case { int scancode; u16 button; };
    const Case cases[] = {
        {0x52, PAD_UP}, {0x51, PAD_DOWN}, {0x50, PAD_LEFT}, {0x4F, PAD_RIGHT}, {0x1D, PAD_CROSS},
        {0x1B, PAD_CIRCLE}, {0x04, PAD_SQUARE}, {0x16, PAD_TRIANGLE}, {0x14, PAD_L1}, {0x1A, PAD_R1},
        {0x1E, PAD_L2}, {0x1F, PAD_R2}, {0x08, PAD_L3}, {0x15, PAD_R3}, {0x28, PAD_START}, {0x2A, PAD_SELECT},
    };
    // Each key alone shows its one button, and releasing it clears the word again.
    for (const Case &c : cases) {
        pad_host_key(c.scancode, 1);
        EXPECT_EQ(pressed(0), c.button) << std::hex << c.scancode;
        pad_host_key(c.scancode, 0);
        EXPECT_EQ(pressed(0), 0) << std::hex << c.scancode;
    }
    /* Keys add to what the script holds; sticks deflect fully. */
    ASSERT_EQ(load(0, "0 START RX=10\n"), 0);
    // The newly loaded script is taken up over the following state calls.
    for (int i = 0; i < 4; i++) padGetState(0, 0);
    pad_host_key(0x1D, 1);
    pad_host_key(0x0D, 1); /* J: left stick left */
    pad_host_key(0x5A, 1); /* keypad 2: right stick down */
    u8 buf[32];
    ASSERT_EQ(padRead(0, 0, buf), 1);
    // A key's button is ORed with the script's buttons.
    EXPECT_EQ(static_cast<u16>(~(buf[2] | buf[3] << 8)), PAD_START | PAD_CROSS);
    // Right x keeps the script's 10 while keypad 2 pushes right y to 0xFF and J pushes left x to
    // 0x00; left y, which nothing touches, stays at the centre 0x80.
    EXPECT_EQ(buf[4], 10);
    EXPECT_EQ(buf[5], 0xFF);
    EXPECT_EQ(buf[6], 0x00);
    EXPECT_EQ(buf[7], 0x80);

    /* F1 is the analog button; a locked mode ignores it. */
    pad_host_key(0x3A, 1);
    pad_host_key(0x3A, 0);
    EXPECT_EQ(pad_host_mode(0), PAD_MODE_ANALOG);
    padSetMainMode(0, 0, PAD_MMODE_DIGITAL, PAD_MMODE_LOCK);
    pad_host_key(0x3A, 1);
    EXPECT_EQ(pad_host_mode(0), PAD_MODE_DIGITAL);
}

#if DUNMOR_TEST_HOST_OPTIONS
TEST_F(PadLibrary, HostOptionsNameTheScriptsAndPresentedFramesDriveThem)
{
    std::ofstream(name()) << "0 TRIANGLE\n10 SQUARE\n";
    // padInit reads the script name from the options, so it is cleared afterwards to keep it from
    // reaching later tests.
    host_options.pad2_script = name();
    padInit(0);
    host_options.pad2_script.clear();
    open_stable(1);
    EXPECT_EQ(pressed(1), PAD_TRIANGLE);
    // The presented-frame count is the script's frame: at 10 the SQUARE line holds; it is reset so
    // later tests start at frame 0.
    host_frames_presented = 10;
    EXPECT_EQ(pressed(1), PAD_SQUARE);
    host_frames_presented = 0;

    host_options.pad1_script = "/nonexistent/pad1.txt";
    testing::internal::CaptureStderr();
    // A missing script file gives -1 and names the path on stderr.
    EXPECT_EQ(pad_host_load_scripts(), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("/nonexistent/pad1.txt"), std::string::npos);
    host_options.pad1_script.clear();
}
#endif

#if DUNMOR_TEST_SDL2
/* A game controller SDL takes as plugged into the machine (SDL's virtual joystick, typed as a game controller
 * so that SDL maps its buttons and axes in the standard order). */
struct VirtualPad {
    int device = -1;
    SDL_Joystick *joy = nullptr;
    bool attach()
    {
        SDL_VirtualJoystickDesc d;
        SDL_zero(d);
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        d.naxes = SDL_CONTROLLER_AXIS_MAX;
        d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        d.name = "test pad";
        // The device index returned here is how the joystick is opened; -1 means SDL refused the
        // virtual device.
        device = SDL_JoystickAttachVirtualEx(&d);
        if (device >= 0) joy = SDL_JoystickOpen(device);
        return joy != nullptr;
    }
    void button(SDL_GameControllerButton b, bool down) { SDL_JoystickSetVirtualButton(joy, b, down); }
    void axis(SDL_GameControllerAxis a, Sint16 v) { SDL_JoystickSetVirtualAxis(joy, a, v); }
    void detach()
    {
        // The instance id is read before closing, and the device index found from it, because
        // SDL_JoystickDetachVirtual takes a device index, which need not be the one attach
        // returned.
        SDL_JoystickID id = SDL_JoystickInstanceID(joy);
        SDL_JoystickClose(joy);
        for (int i = 0; i < SDL_NumJoysticks(); i++)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
        joy = nullptr;
    }
};

/* Lets the library's next poll of SDL happen (it asks at most every couple of milliseconds). */
void next_poll(void) { usleep(5000); }

class PadControllers : public PadLibrary {
protected:
    // The joystick subsystem comes up before the library's own setup and is shut down only after
    // the library's controllers are closed.
    void SetUp() override
    {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        PadLibrary::SetUp();
    }
    void TearDown() override
    {
        pad_controllers_close();
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        PadLibrary::TearDown();
    }
    // Returns one static buffer, so each call overwrites what an earlier call returned.
    static const u8 *reading(int port)
    {
        static u8 buf[32];
        EXPECT_EQ(padRead(port, 0, buf), 1);
        return buf;
    }
};

TEST_F(PadControllers, TheFirstTwoDrivePortsOneAndTwoHotPlugged)
{
    open_stable(0);
    ASSERT_EQ(padPortOpen(1, 0, areas[1]), 1);
    EXPECT_EQ(padGetState(1, 0), PAD_STATE_DISCONN) << "port 2 has no controller of its own";

    VirtualPad a, b;
    ASSERT_TRUE(a.attach()) << SDL_GetError();
    next_poll();
    // A freshly attached pad reads nothing held, since SDL takes each trigger's first position as
    // its rest.
    EXPECT_EQ(pressed(0), 0) << "plugged in (SDL takes a trigger's first position as its rest)";
    a.button(SDL_CONTROLLER_BUTTON_A, true);
    a.button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    a.axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    a.axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
    a.axis(SDL_CONTROLLER_AXIS_RIGHTY, -32768);
    next_poll();
    const u8 *r = reading(0);
    EXPECT_EQ(static_cast<u16>(~(r[2] | r[3] << 8)), PAD_CROSS | PAD_LEFT | PAD_R2);
    // Full-scale axes map to the ends of the byte range and untouched sticks stay at 0x80: LEFTX
    // 32767 gives left x 0xFF, RIGHTY -32768 gives right y 0x00.
    EXPECT_EQ(r[4], 0x80) << "right x";
    EXPECT_EQ(r[5], 0x00) << "right y";
    EXPECT_EQ(r[6], 0xFF) << "left x";
    EXPECT_EQ(r[7], 0x80) << "left y";
    EXPECT_EQ(padGetState(1, 0), PAD_STATE_DISCONN);

    ASSERT_TRUE(b.attach()) << SDL_GetError();
    b.button(SDL_CONTROLLER_BUTTON_Y, true);
    next_poll();
    open_stable(1);
    EXPECT_EQ(pressed(1), PAD_TRIANGLE);
    b.button(SDL_CONTROLLER_BUTTON_GUIDE, true);
    next_poll();
    pressed(1);
    EXPECT_EQ(pad_host_mode(1), PAD_MODE_ANALOG) << "the guide button is the analog button";

    a.detach();
    next_poll();
    // With the first controller gone, port 1 still reads through the keyboard rather than
    // disconnecting, and the second controller stays on port 2 instead of moving up.
    EXPECT_EQ(pressed(0), 0) << "port 1 keeps a controller (the keyboard's)";
    EXPECT_EQ(pressed(1), PAD_TRIANGLE) << "the second stays on port 2";
    b.detach();
    next_poll();
    EXPECT_EQ(padGetState(1, 0), PAD_STATE_DISCONN);
}

TEST_F(PadControllers, EveryButtonTriggerAndStickHasItsPadControl)
{
    open_stable(0);
    VirtualPad a;
    ASSERT_TRUE(a.attach()) << SDL_GetError();
    next_poll();
    ASSERT_EQ(pressed(0), 0);
    ASSERT_EQ(pad_host_mode(0), PAD_MODE_DIGITAL);
    /* One control at a time: a button (or a trigger pulled, a stick pushed to one end) and what the reading
     * shows then, every other button released and every other stick byte centred. */
    constexpr int BUTTON = -1;
    struct Case {
        int axis;       /* BUTTON, or an SDL_GameControllerAxis */
        int control;    /* the button, or the axis value */
        u16 pad;        /* the pad buttons held */
        int stick_byte; /* the reading's byte (4 to 7) that leaves the centre, or 0 */
        u8 stick;       /* and its value */
    };
    const Case cases[] = {
        {BUTTON, SDL_CONTROLLER_BUTTON_A, PAD_CROSS, 0, 0},
        {BUTTON, SDL_CONTROLLER_BUTTON_B, PAD_CIRCLE, 0, 0},
        {BUTTON, SDL_CONTROLLER_BUTTON_X, PAD_SQUARE, 0, 0},
        {BUTTON, SDL_CONTROLLER_BUTTON_Y, PAD_TRIANGLE, 0, 0},
        {BUTTON, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, PAD_L1, 0, 0},
        {BUTTON, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, PAD_R1, 0, 0},
        {SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767, PAD_L2, 0, 0},
        {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767, PAD_R2, 0, 0},
        {BUTTON, SDL_CONTROLLER_BUTTON_LEFTSTICK, PAD_L3, 0, 0},
        {BUTTON, SDL_CONTROLLER_BUTTON_RIGHTSTICK, PAD_R3, 0, 0},
        {BUTTON, SDL_CONTROLLER_BUTTON_BACK, PAD_SELECT, 0, 0},
        {BUTTON, SDL_CONTROLLER_BUTTON_START, PAD_START, 0, 0},
        {BUTTON, SDL_CONTROLLER_BUTTON_DPAD_UP, PAD_UP, 0, 0},
        {BUTTON, SDL_CONTROLLER_BUTTON_DPAD_DOWN, PAD_DOWN, 0, 0},
        {BUTTON, SDL_CONTROLLER_BUTTON_DPAD_LEFT, PAD_LEFT, 0, 0},
        {BUTTON, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, PAD_RIGHT, 0, 0},
        /* Each stick byte moved the way its axis is pushed: right x, right y, left x, left y. */
        {SDL_CONTROLLER_AXIS_RIGHTX, -32768, 0, 4, 0x00},
        {SDL_CONTROLLER_AXIS_RIGHTY, 32767, 0, 5, 0xFF},
        {SDL_CONTROLLER_AXIS_LEFTX, -32768, 0, 6, 0x00},
        {SDL_CONTROLLER_AXIS_LEFTY, 32767, 0, 7, 0xFF},
    };
    for (const Case &c : cases) {
        const std::string what = c.axis == BUTTON
            ? SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(c.control))
            : SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(c.axis));
        if (c.axis == BUTTON) a.button(static_cast<SDL_GameControllerButton>(c.control), true);
        else a.axis(static_cast<SDL_GameControllerAxis>(c.axis), static_cast<Sint16>(c.control));
        next_poll();
        const u8 *r = reading(0);
        EXPECT_EQ(static_cast<u16>(~(r[2] | r[3] << 8)), c.pad) << what;
        for (int i = 4; i < 8; i++) EXPECT_EQ(r[i], i == c.stick_byte ? c.stick : 0x80) << what << ", byte " << i;
        if (c.axis == BUTTON) a.button(static_cast<SDL_GameControllerButton>(c.control), false);
        else a.axis(static_cast<SDL_GameControllerAxis>(c.axis), c.pad ? -32768 : 0); /* a trigger rests at -32768 */
        next_poll();
        EXPECT_EQ(pressed(0), 0) << what << " released";
        // The mode stays digital after each case, so none of these controls acts as the analog
        // button.
        EXPECT_EQ(pad_host_mode(0), PAD_MODE_DIGITAL) << what;
    }
    /* The guide button is the analog button: each press switches the mode, and it is no pad button. */
    for (u8 mode : {PAD_MODE_ANALOG, PAD_MODE_DIGITAL}) {
        a.button(SDL_CONTROLLER_BUTTON_GUIDE, true);
        next_poll();
        EXPECT_EQ(pressed(0), 0);
        EXPECT_EQ(pad_host_mode(0), mode);
        a.button(SDL_CONTROLLER_BUTTON_GUIDE, false);
        next_poll();
        pressed(0);
    }
    a.detach();
}

TEST_F(PadControllers, APadScriptTakesPrecedence)
{
    ASSERT_EQ(load(0, "0 SQUARE LX=10\n"), 0);
    open_stable(0);
    VirtualPad a;
    ASSERT_TRUE(a.attach()) << SDL_GetError();
    a.button(SDL_CONTROLLER_BUTTON_A, true);
    a.axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
    next_poll();
    const u8 *r = reading(0);
    // The script's SQUARE and left x of 10 are read while the controller's A button and full left
    // x are ignored.
    EXPECT_EQ(static_cast<u16>(~(r[2] | r[3] << 8)), PAD_SQUARE);
    EXPECT_EQ(r[6], 10);
    a.detach();
}
#endif

}  // namespace
