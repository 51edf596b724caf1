/* The hot-key events: each event's effect and message, locked switches, events while the emulator is not
 * running, slot stepping, saving and loading through the slot's file, and the slot preview. */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/boot.h"
#include "core/plugins.h"
#include "core/psx_config.h"
#include "core/state.h"
#include "core/sys.h"
#include "tests/state/state_fixture.h"

namespace {

using Strings = std::vector<std::string>;

// Each case first presses the key while locked, which must change neither the setting nor the
// messages. It then presses it unlocked, which flips the setting with XOR 1. XA is stored as
// xa_off, so a start of 1 yields the message that turns XA on.
TEST_F(StateTest, SwitchEventsFlipTheirSettingUnlessLocked)
{
    struct Case {
        u32 event;
        u32 *flag;
        u32 start;
        const char *message;
    };
    const Case cases[] = {
        {HOTKEY_SIO_IRQ, &PsxConfig.sio_irq_always, 0, "SIrq ON"},
        {HOTKEY_SIO_IRQ, &PsxConfig.sio_irq_always, 1, "SIrq OFF"},
        {HOTKEY_BLACK_WHITE, &PsxConfig.mdec_black_white, 0, "BWM ON"},
        {HOTKEY_BLACK_WHITE, &PsxConfig.mdec_black_white, 1, "BWM OFF"},
        {HOTKEY_XA, &PsxConfig.xa_off, 1, "Xa ON"},
        {HOTKEY_XA, &PsxConfig.xa_off, 0, "XA OFF"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        *c.flag = c.start;
        fake_gpu.messages.clear();
        PsxConfig.hotkeys_locked = 1;
        sys_hotkey_event(c.event);
        EXPECT_EQ(*c.flag, c.start);
        EXPECT_EQ(fake_gpu.messages, Strings{});
        PsxConfig.hotkeys_locked = 0;
        sys_hotkey_event(c.event);
        EXPECT_EQ(*c.flag, c.start ^ 1);
        EXPECT_EQ(fake_gpu.messages, Strings{c.message});
    }

    // The screenshot obeys the same lock.
    PsxConfig.hotkeys_locked = 1;
    sys_hotkey_event(HOTKEY_SNAPSHOT);
    EXPECT_EQ(fake_gpu.snapshots, 0);
    PsxConfig.hotkeys_locked = 0;
    sys_hotkey_event(HOTKEY_SNAPSHOT);
    EXPECT_EQ(fake_gpu.snapshots, 1);
}

TEST_F(StateTest, LidResetAndStopEvents)
{
    PsxConfig.hotkeys_locked = 1; /* locks only the switches and the screenshot */
    cd_lid_open = 0;
    sys_hotkey_event(HOTKEY_LID_OPEN);
    EXPECT_EQ(cd_lid_open, 1u);
    sys_hotkey_event(HOTKEY_LID_CLOSE);
    EXPECT_EQ(cd_lid_open, 0u);
    EXPECT_EQ(fake_gpu.messages, (Strings{"CDR: Case Opened", "CDR: Case Closed"}));

    // CaptureStdout collects the line the reset prints, which is checked together with the reset
    // count.
    testing::internal::CaptureStdout();
    sys_hotkey_event(HOTKEY_CPU_RESET);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "CPU Reset!\n");
    EXPECT_EQ(cpu_resets, 1);

    // Stop clears emu_running and closes the GPU once.
    sys_hotkey_event(HOTKEY_STOP);
    EXPECT_EQ(emu_running, 0u);
    EXPECT_EQ(fake_gpu.closes, 1);
}

TEST_F(StateTest, EventsDoNothingWhileStoppedOrOutOfRange)
{
    scramble(7);
    // A slot-0 file exists here. The direct save itself adds no preview_slots entry, as
    // unchanged() requires.
    ASSERT_EQ(sstate_save("host:sstates\\      GAME.000"), 0);
    const PsxConfigRecord config = PsxConfig;
    cd_lid_open = 0;
    auto unchanged = [&](const char *what) {
        SCOPED_TRACE(what);
        EXPECT_EQ(memcmp(&config, &PsxConfig, sizeof config), 0);
        EXPECT_EQ(sstate_slot, 0u);
        EXPECT_EQ(sstate_preview_shown, 0u);
        EXPECT_EQ(cd_lid_open, 0u);
        EXPECT_EQ(fake_gpu.messages, Strings{});
        EXPECT_TRUE(fake_gpu.shown.empty());
        EXPECT_TRUE(fake_gpu.preview_slots.empty());
        EXPECT_EQ(fake_gpu.snapshots + fake_gpu.closes + cpu_resets, 0);
    };
    // Events 0 and 11, and the values past the handled ones, must change nothing.
    for (u32 e : {0u, 11u, 14u, 15u, 0xFFFFFFFFu}) sys_hotkey_event(e);
    unchanged("events 0, 11 and out of range");

    emu_running = 0;
    // With emu_running at 0, even the stop event does nothing: emu_running stays 0 and the GPU is
    // not closed.
    for (u32 e = 0; e < HOTKEY_EVENTS; e++) sys_hotkey_event(e);
    unchanged("every event while not running");
    EXPECT_EQ(emu_running, 0u);
}

TEST_F(StateTest, NextSlotWrapsAfterTheFifth)
{
    u32 seen[5];
    for (u32 &s : seen) {
        sys_hotkey_event(HOTKEY_NEXT_SLOT);
        // Five steps from slot 0 visit 1, 2, 3 and 4, then wrap to 0. Each step also hands the new
        // slot to the GPU's state_io mode 2.
        s = sstate_slot;
    }
    EXPECT_EQ(std::vector<u32>(seen, seen + 5), (std::vector<u32>{1, 2, 3, 4, 0}));
    EXPECT_EQ(fake_gpu.preview_slots, (std::vector<s32>{1, 2, 3, 4, 0}));
    EXPECT_TRUE(fake_gpu.shown.empty()) << "no preview shown, none refreshed";

    /* While the preview is shown, the next slot's picture replaces it. */
    sys_hotkey_event(HOTKEY_PREVIEW);
    // A slot step while the preview is shown refreshes it as a hide followed by a show, so shown
    // grows from one entry to three. Pictures number slots from 1, so slot 0 shows the digit 1.
    sys_hotkey_event(HOTKEY_NEXT_SLOT);
    ASSERT_EQ(fake_gpu.shown.size(), 3u);
    EXPECT_TRUE(fake_gpu.shown[1].empty());
    EXPECT_NE(fake_gpu.shown[2], fake_gpu.shown[0]) << "slot 2's digit, not slot 1's";
    EXPECT_EQ(sstate_preview_shown, 1u);
}

TEST_F(StateTest, SaveAndLoadEventsUseTheSlotFile)
{
    char name[SSTATE_NAME_SIZE];
    ASSERT_EQ(sstate_file_name(name, sizeof name), 0);
    // The name is the label right-aligned in ten characters, a dot, and the slot in three digits.
    // The file itself appears under sstates/.
    EXPECT_STREQ(name, "sstates\\      GAME.000");

    scramble(8);
    sys_hotkey_event(HOTKEY_SAVE);
    EXPECT_TRUE(std::filesystem::exists("sstates/      GAME.000"));
    EXPECT_EQ(fake_gpu.preview_slots, std::vector<s32>{0});
    const u32 pc = cpu_regs->pc;
    // Spoiling pc after the save shows that the load event brings the saved value back.
    cpu_regs->pc = ~pc;
    sys_hotkey_event(HOTKEY_LOAD);
    EXPECT_EQ(cpu_regs->pc, pc);

    // Slot 1 has no file, so the load fails; with sstates removed, the save fails too. The
    // messages count slots from 1.
    sys_hotkey_event(HOTKEY_NEXT_SLOT);
    sys_hotkey_event(HOTKEY_LOAD);
    std::filesystem::remove_all("sstates");
    sys_hotkey_event(HOTKEY_SAVE);
    EXPECT_EQ(fake_gpu.messages, (Strings{"Saved Savestate in slot 1", "Loaded Savestate 1",
                                          "Loading Savestate 2 failed", "Saving Savestate 2 failed"}));

    snprintf(cd_volume_label, sizeof cd_volume_label, "NOCD_000.00");
    sstate_slot = 4;
    ASSERT_EQ(sstate_file_name(name, sizeof name), 0);
    EXPECT_STREQ(name, "sstates\\NOCD_000.0.004") << "the label is cut to ten characters";
}

TEST_F(StateTest, PreviewShowsTheSlotPictureOrAnEmptySlot)
{
    /* Slot 1 is empty: the built-in picture with a blue frame and the digit 1 at the top right. */
    sys_hotkey_event(HOTKEY_PREVIEW);
    ASSERT_EQ(fake_gpu.shown.size(), 1u);
    EXPECT_EQ(sstate_preview_shown, 1u);
    const std::vector<u8> empty1 = fake_gpu.shown[0];
    // Pictures are 128 by 96 RGB at three bytes a pixel, 0x9000 bytes in all. px packs a pixel as
    // 0xRRGGBB, so pure blue is 0x0000FF.
    auto px = [](const std::vector<u8> &p, u32 x, u32 y) {
        const u8 *q = &p[3 * (y * 128 + x)];
        return u32(q[0]) << 16 | q[1] << 8 | q[2];
    };
    for (auto [x, y] : {std::pair{0u, 0u}, {127u, 95u}, {0u, 50u}, {127u, 50u}, {64u, 95u}})
        EXPECT_EQ(px(empty1, x, y), 0x0000FFu) << x << "," << y;
    int white = 0, black = 0;
    // The digit's box at the top right must hold many white and many black pixels.
    for (u32 y = 1; y < 20; y++)
        for (u32 x = 105; x < 125; x++) {
            white += px(empty1, x, y) == 0xFFFFFFu;
            black += px(empty1, x, y) == 0;
        }
    EXPECT_GT(white, 40);
    EXPECT_GT(black, 40);
    std::vector<u8> builtin(0x9000);
    sstate_empty_picture(builtin.data());
    // Inside the frame and away from the digit, the shown picture matches sstate_empty_picture
    // pixel for pixel.
    for (auto [x, y] : {std::pair{1u, 1u}, {50u, 50u}, {102u, 10u}, {126u, 94u}})
        EXPECT_EQ(px(empty1, x, y), px(builtin, x, y)) << "inside: the built-in picture at " << x << "," << y;
    EXPECT_NE(px(empty1, 103, 10), 0xFFFFFFu) << "the glyph's side columns keep the picture";

    // A second press hides the preview, which is recorded as an empty entry.
    sys_hotkey_event(HOTKEY_PREVIEW);
    EXPECT_EQ(sstate_preview_shown, 0u);
    ASSERT_EQ(fake_gpu.shown.size(), 2u);
    EXPECT_TRUE(fake_gpu.shown[1].empty()) << "hidden";

    /* Slot 2 shows another digit. */
    sys_hotkey_event(HOTKEY_NEXT_SLOT);
    sys_hotkey_event(HOTKEY_PREVIEW);
    ASSERT_EQ(fake_gpu.shown.size(), 3u);
    EXPECT_NE(fake_gpu.shown[2], empty1);

    /* A save while the preview is shown refreshes it with the new picture. */
    fake_gpu.preview_fill = 5;
    // The save refreshes the shown preview with a hide and then the GPU's new picture, filled with
    // 5 + i cut to a byte; at i = 0x8FFF that is 0x04.
    sys_hotkey_event(HOTKEY_SAVE);
    ASSERT_EQ(fake_gpu.shown.size(), 5u);
    EXPECT_TRUE(fake_gpu.shown[3].empty());
    ASSERT_EQ(fake_gpu.shown[4].size(), 0x9000u);
    for (u32 i : {0u, 1u, 0x8FFFu}) EXPECT_EQ(fake_gpu.shown[4][i], static_cast<u8>(5 + i));
    EXPECT_EQ(sstate_preview_shown, 1u);
    // The single 0 comes from calls made on slot 0 before the step; every later call is on slot 1.
    EXPECT_EQ(fake_gpu.preview_slots, (std::vector<s32>{0, 1, 1, 1, 1}));
}

} // namespace
