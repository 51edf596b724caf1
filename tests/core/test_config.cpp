/* The configuration defaults, the boot path and the option pass. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/psx_config.h"
#include "tests/core/fakes.h"

namespace {

/* Resets the option globals to their start values and applies defaults on the given boot path. */
void fresh(const char *program = "host:emu/emu-main.elf", int launcher = 0)
{
    // Static so that sys_build, which keeps this address, still points at live storage after fresh
    // returns; each call rebuilds it in place, and the second fake_profile argument stays 0 here.
    static BuildProfile profile;
    fake_reset();
    profile = fake_profile(launcher, 0);
    sys_build = &profile;
    // Output paths and flags are cleared so that a value set by an earlier test cannot leak into
    // the next one.
    cd_image_path[0] = exe_path[0] = 0;
    digitize_pad = spfix_flag = use_sub_file = exception_trap_enabled = forever_flag = 0;
    screen_x_offset = screen_y_offset = 0;
    // 2 is the start value that ConfigDefaults.FormedOnBootPath expects to come through the
    // defaults unchanged.
    dither_mode = 2;
    memset(&PsxConfig, 0, sizeof PsxConfig);
    // The boot path is set before the defaults, which are built from it: the boot path host:emu/
    // gives bios_dir host:emu/bios/.
    sys_set_boot_path(program);
    sys_config_defaults();
}

// Builds a command line with a fixed program name as argv[0] and the given options after it, and
// returns what sys_apply_options returns: SYS_BOOT_CD and/or SYS_BOOT_EXE, or 0.
int apply(std::vector<std::string> args)
{
    std::vector<char *> argv{const_cast<char *>("host:emu/emu-main.elf")};
    // args is taken by value, so these writable pointers stay valid for the whole call.
    for (std::string &a : args) argv.push_back(a.data());
    return sys_apply_options(static_cast<int>(argv.size()), argv.data());
}

TEST(BootPath, CutAfterTheLastSeparator)
{
    // Each case pairs a program path with the boot path kept. A '/' takes precedence over a
    // backslash even when the backslash comes later, and a backslash is used when there is no '/'.
    // The device colon is used when there is neither, and a null or empty path gives host:.
    struct Case { const char *program; const char *boot; };
    const Case cases[] = {
        {"mc0:/EMU/dunmor.elf", "mc0:/EMU/"},
        {"host:dir\\sub\\emu.elf", "host:dir\\sub\\"},
        {"host:emu.elf", "host:"},
        {"emu.elf", "emu.elf"},                 /* no separator: stays whole */
        {"", "host:"},
        {nullptr, "host:"},                     /* no program path at all */
        {"host:a/b\\c.elf", "host:a/"},          /* '/' wins over a later '\\' */
    };
    for (const Case &c : cases) {
        sys_set_boot_path(c.program);
        // A null program cannot be streamed, so the failure message shows (null) instead.
        EXPECT_STREQ(PsxConfig.boot_path, c.boot) << (c.program ? c.program : "(null)");
    }
}

TEST(ConfigDefaults, FormedOnBootPath)
{
    fresh("host:emu/x.elf");
    EXPECT_STREQ(PsxConfig.mcd1_path, "host:emu/mc/movra000.mcr");
    EXPECT_STREQ(PsxConfig.mcd2_path, "host:emu/mc/movra001.mcr");
    EXPECT_STREQ(PsxConfig.bios_dir, "host:emu/bios/");
    EXPECT_STREQ(PsxConfig.plugins_dir, "host:emu/plugins/");
    EXPECT_STREQ(PsxConfig.snap_dir, "host:emu/snap/");
    EXPECT_STREQ(PsxConfig.bios_name, "scph7502.bin");
    EXPECT_STREQ(PsxConfig.net_name, "Disabled");
    EXPECT_STREQ(PsxConfig.lang, "English");
    EXPECT_EQ(PsxConfig.xa_off, 1u);
    EXPECT_EQ(PsxConfig.region_auto, 1u);
    EXPECT_EQ(PsxConfig.spare_flag, 1u);
    EXPECT_EQ(PsxConfig.show_fps, 1);
    EXPECT_EQ(PsxConfig.sprite_filter, 1);
    EXPECT_EQ(PsxConfig.polygon_filter, 1);
    EXPECT_EQ(PsxConfig.dither, 1);
    EXPECT_EQ(PsxConfig.fb_32bit, 0);
    EXPECT_EQ(dither_mode, 2);
}

TEST(ConfigDefaults, XaOffFollowsTheProgram)
{
    // With the launcher flag set, xa_off starts at 0 instead of 1.
    fresh("host:x", 1);
    EXPECT_EQ(PsxConfig.xa_off, 0u);
}

TEST(ConfigDefaults, LongBootPathIsCutNotOverflowed)
{
    // 5 + 249 + 1 = 255 characters, so the boot path exactly fills what the path fields keep.
    std::string dir = "host:" + std::string(249, 'd') + "/";   /* 255 characters */
    fresh((dir + "emu.elf").c_str());
    EXPECT_EQ(strlen(PsxConfig.boot_path), 255u);
    EXPECT_EQ(strlen(PsxConfig.mcd1_path), 255u);
    EXPECT_EQ(strlen(PsxConfig.snap_dir), 255u);
    // The defaults are cut to 255 characters, which leaves bios_dir as the bare boot directory:
    // the bios/ suffix is lost entirely.
    EXPECT_EQ(std::string(PsxConfig.bios_dir), dir);
    std::string huge = std::string(300, 'z');
    // Each 300-character value is cut to 255 characters rather than overflowing, and both boot
    // bits are still returned.
    EXPECT_EQ(apply({"-cdimage=" + huge, "-bios=" + huge, "-exepath=" + huge}), SYS_BOOT_CD | SYS_BOOT_EXE);
    EXPECT_EQ(strlen(cd_image_path), 255u);
    EXPECT_EQ(strlen(PsxConfig.bios_path), 255u);
    EXPECT_EQ(strlen(exe_path), 255u);
}

TEST(Options, NoArgumentsBootNothing)
{
    fresh();
    // Only argv[0] is present, so no option is seen and nothing is booted.
    EXPECT_EQ(apply({}), 0);
    EXPECT_EQ(apply({"plain", "", "x-sub"}), 0);  /* arguments without a leading '-' are ignored */
    EXPECT_EQ(use_sub_file, 0u);
}

TEST(Options, Numbers)
{
    // The offsets accept C-style prefixes, so 0x10 gives 16 and 010 gives 8, and text that is not
    // a number gives 0. -dith is held to 0..2, so 7 gives 2 and -3 gives 0.
    struct Case { const char *arg; s32 *field; s32 want; };
    const Case cases[] = {
        {"-xoff=0x10", &screen_x_offset, 16}, {"-xoff=010", &screen_x_offset, 8},
        {"-yoff=-8", &screen_y_offset, -8},   {"-yoff=abc", &screen_y_offset, 0},
        {"-dith=7", &dither_mode, 2},         {"-dith=-3", &dither_mode, 0},
        {"-dith=zz", &dither_mode, 0},        {"-dith=1", &dither_mode, 1},
    };
    for (const Case &c : cases) {
        fresh();
        *c.field = 99;
        // fresh resets the field and it is then set to 99, so reading 0 or 2 afterwards proves
        // that the option wrote it.
        apply({c.arg});
        EXPECT_EQ(*c.field, c.want) << c.arg;
    }
}

TEST(Options, PathsAndGameId)
{
    fresh("host:emu/x.elf");
    // A relative image path is joined to the boot directory: host:emu/ plus games/a.cue.
    EXPECT_EQ(apply({"-cdimage=games/a.cue"}), SYS_BOOT_CD);
    EXPECT_STREQ(cd_image_path, "host:emu/games/a.cue");
    // A path with its own device colon is kept as given.
    apply({"-cdimage=mass:/a.cue"});
    EXPECT_STREQ(cd_image_path, "mass:/a.cue");
    apply({"-bios=b.bin"});
    EXPECT_STREQ(PsxConfig.bios_path, "host:emu/b.bin");

    // game_id is the part after the last separator of the final path, and with no separator at all
    // it becomes unkexec. The boot path plain has no separator, so it is prefixed whole.
    struct Case { const char *boot; const char *arg; const char *path; const char *game; };
    const Case cases[] = {
        {"host:emu/x", "-exepath=demo/GAME.EXE", "host:emu/demo/GAME.EXE", "GAME.EXE"},
        {"host:x", "-exepath=MAIN.EXE", "host:MAIN.EXE", "MAIN.EXE"},      /* found behind the ':' */
        {"host:x", "-exepath=mc0:A\\B\\C.EXE", "mc0:A\\B\\C.EXE", "C.EXE"},
        {"plain", "-exepath=NAME", "plainNAME", "unkexec"},               /* no separator at all */
    };
    for (const Case &c : cases) {
        fresh(c.boot);
        EXPECT_EQ(apply({c.arg}), SYS_BOOT_EXE);
        EXPECT_STREQ(exe_path, c.path) << c.arg;
        EXPECT_STREQ(PsxConfig.game_id, c.game) << c.arg;
    }
}

TEST(Options, PrefixMatchingAndFlags)
{
    fresh();
    // Options match by prefix, so -nofpsXYZ and -4everandever still count, and an unknown option
    // is skipped without stopping the rest.
    apply({"-subchannel", "-nofpsXYZ", "-4everandever", "-digitizepad", "-spfix", "-excep", "-nosprtf",
           "-nopolyf", "-ntsc", "-unknown"});
    EXPECT_EQ(use_sub_file, 1u);
    EXPECT_EQ(PsxConfig.show_fps, 0);
    EXPECT_EQ(forever_flag, 1u);
    EXPECT_EQ(digitize_pad, 1u);
    EXPECT_EQ(spfix_flag, 1u);
    EXPECT_EQ(exception_trap_enabled, 1u);
    EXPECT_EQ(PsxConfig.sprite_filter, 0);
    EXPECT_EQ(PsxConfig.polygon_filter, 0);
    EXPECT_EQ(PsxConfig.ntsc, 1);

    fresh();
    // -32bpp both turns dithering off and selects the 32-bit frame buffer, while -nodith only
    // turns dithering off.
    apply({"-32bpp"});
    EXPECT_EQ(PsxConfig.dither, 0);
    EXPECT_EQ(PsxConfig.fb_32bit, 1);
    fresh();
    apply({"-nodith"});
    EXPECT_EQ(PsxConfig.dither, 0);
    EXPECT_EQ(PsxConfig.fb_32bit, 0);
}

TEST(Options, LaterArgumentWins)
{
    fresh();
    // Repeated options overwrite each other in order, and the last image is still joined to the
    // boot directory.
    apply({"-xoff=5", "-xoff=7", "-cdimage=a", "-cdimage=b"});
    EXPECT_EQ(screen_x_offset, 7);
    EXPECT_STREQ(cd_image_path, "host:emu/b");
}

TEST(Options, LauncherOnlyOptions)
{
    // With the launcher flag clear these three options change nothing; with it set they give
    // frame_limit 1, spu_nothread 2 and spu_irq_wait 1.
    fresh("host:x", 0);
    apply({"-limit", "-nothread", "-spuirq"});
    EXPECT_EQ(PsxConfig.frame_limit, 0);
    EXPECT_EQ(PsxConfig.spu_nothread, 0);
    EXPECT_EQ(PsxConfig.spu_irq_wait, 0);
    fresh("host:x", 1);
    apply({"-limit", "-nothread", "-spuirq"});
    EXPECT_EQ(PsxConfig.frame_limit, 1);
    EXPECT_EQ(PsxConfig.spu_nothread, 2);
    EXPECT_EQ(PsxConfig.spu_irq_wait, 1);
}

} // namespace
