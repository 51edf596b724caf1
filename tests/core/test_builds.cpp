/* The five programs' profiles: options table, defaults, timing, sound plug-in and reduced binding. */
#include <gtest/gtest.h>

#include <string>

#include "builds/emu-hwsound-a/profile.h"
#include "builds/emu-hwsound-b/profile.h"
#include "builds/emu-hwsound/profile.h"
#include "builds/emu-main/profile.h"
#include "builds/emu-softsound/profile.h"
#include "core/psx_config.h"
#include "core/rcnt.h"
#include "launcher/rcnt_hsync.h"
#include "tests/core/fakes.h"

namespace {

// For each build, its select function must point sys_build at that build's profile with the listed
// fields, and its config defaults and option parsing must follow from it.
TEST(BuildProfiles, Table)
{
    struct Case {
        const BuildProfile *profile;
        void (*select)(void);
        const char *name;
        int launcher;
        u32 xa_off;
        u32 cycles;
        u32 dma_shift;
        int sound;
        int reduced;
    };
    // emu-main is the only build that is not a launcher, so it is the only one expected to use the
    // vsync counter model and to leave frame_limit at 0 after "-limit".
    const Case cases[] = {
        {&build_emu_main, build_emu_main_select, "emu-main", 0, 1, 1, 3, SOUND_SILENT, 0},
        {&build_emu_softsound, build_emu_softsound_select, "emu-softsound", 1, 0, 3, 0, SOUND_SOFTWARE, 0},
        {&build_emu_hwsound_a, build_emu_hwsound_a_select, "emu-hwsound-a", 1, 1, 3, 0, SOUND_HARDWARE_FIRST, 0},
        {&build_emu_hwsound_b, build_emu_hwsound_b_select, "emu-hwsound-b", 1, 1, 3, 0, SOUND_HARDWARE, 1},
        {&build_emu_hwsound, build_emu_hwsound_select, "emu-hwsound", 1, 1, 3, 0, SOUND_HARDWARE, 1},
    };
    for (const Case &c : cases) {
        c.select();
        // ASSERT rather than EXPECT, because every later check reads through sys_build and would
        // be meaningless if it pointed elsewhere.
        ASSERT_EQ(sys_build, c.profile);
        EXPECT_EQ(std::string(sys_build->name), c.name);
        EXPECT_EQ(sys_build->launcher, c.launcher) << c.name;
        EXPECT_EQ(sys_build->cycles_per_insn, c.cycles) << c.name;
        EXPECT_EQ(sys_build->gpu_dma_delay_shift, c.dma_shift) << c.name;
        EXPECT_EQ(sys_build->sound, c.sound) << c.name;
        EXPECT_EQ(sys_build->reduced_ops, c.reduced) << c.name;
        // Launcher builds must carry the hsync counter model and the others the fake vsync model.
        EXPECT_EQ(sys_build->rcnt, c.launcher ? &rcnt_hsync_model : &rcnt_vsync_model) << c.name;
        EXPECT_TRUE(sys_build->bind_cdr && sys_build->bind_gpu && sys_build->bind_spu && sys_build->bind_pad1 &&
                    sys_build->bind_pad2) << c.name;

        sys_set_boot_path("host:x");
        sys_config_defaults();
        EXPECT_EQ(PsxConfig.xa_off, c.xa_off) << c.name;
        // frame_limit is cleared first, so the check below sees only what "-limit" did: 1 for
        // launcher builds and 0 for emu-main.
        PsxConfig.frame_limit = 0;
        // The arguments are writable arrays because sys_apply_options takes char *.
        char prog[] = "host:x", limit[] = "-limit";
        char *argv[] = {prog, limit};
        sys_apply_options(2, argv);
        EXPECT_EQ(PsxConfig.frame_limit, c.launcher) << c.name;
    }
}

} // namespace
