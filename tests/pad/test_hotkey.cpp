/* The pad hot keys on port 1's read buffer: which combinations act in which builds, and that a press acts
 * once per poll. */
#include <gtest/gtest.h>

#include "core/sys.h"
#include "plugins/pad/pad.h"
#include "plugins/pad/pad_hotkey.h"

static int screenshots;
static int launcher_calls;
void gpu_snapshot_write(void) { screenshots++; }
int launcher_exec(void)
{
    launcher_calls++;
    return 0;
}

namespace {

void set_pressed(u16 pressed)
{
    u16 word = static_cast<u16>(~pressed);
    pad_lib_buffers[2] = static_cast<u8>(word);
    pad_lib_buffers[3] = static_cast<u8>(word >> 8);
}
u16 word_now(void) { return static_cast<u16>(pad_lib_buffers[2] | pad_lib_buffers[3] << 8); }

TEST(PadHotkey, CombinationsByBuild)
{
    struct Case { u16 pressed; int launcher_build; int screenshots; int launcher_calls; };
    const Case cases[] = {
        {0x3F00, 0, 1, 0},           /* L2 R2 L1 R1 TRIANGLE CIRCLE */
        {0x3F00 | 0x40FF, 0, 1, 0},  /* other buttons held too */
        {0x3F10, 1, 1, 0},           /* with Up as well: the screenshot is tested first */
        {0x0F10, 0, 0, 0},           /* the launcher combination does nothing in the main build */
        {0x0F10, 1, 0, 1},
        {0x3E00, 0, 0, 0},           /* one button short */
        {0x0F00, 1, 0, 0},
        {0xFFFF, 1, 0, 0},           /* a word of 0 is no valid reading */
        {0x0000, 1, 0, 0},
    };
    BuildProfile profile = sys_build_default;
    for (const Case &c : cases) {
        profile.launcher = c.launcher_build;
        sys_build = &profile;
        screenshots = launcher_calls = 0;
        set_pressed(c.pressed);
        u32 r = pad_hotkey_check();
        bool acted = c.screenshots || c.launcher_calls;
        EXPECT_EQ(r, acted ? 0u : 0xFFFFu) << std::hex << c.pressed;
        EXPECT_EQ(screenshots, c.screenshots) << std::hex << c.pressed;
        EXPECT_EQ(launcher_calls, c.launcher_calls) << std::hex << c.pressed;
        EXPECT_EQ(word_now(), acted ? 0xFFFF : u16(~c.pressed)) << std::hex << c.pressed;
    }
    sys_build = &sys_build_default;
}

TEST(PadHotkey, OnePressActsOncePerPoll)
{
    screenshots = 0;
    set_pressed(0x3F00);
    sys_snapshot_hotkey();
    sys_snapshot_hotkey();
    EXPECT_EQ(screenshots, 1);
    set_pressed(0x3F00); /* the next poll still sees the buttons held */
    sys_snapshot_hotkey();
    EXPECT_EQ(screenshots, 2);
}

}  // namespace
