/* The configuration record, its defaults and the command-line option pass. */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/psx_config.h"
#include "core/sys.h"

// Global, so every field starts at zero until sys_config_defaults fills it; sys_apply_options then
// changes only what the command line names.
PsxConfigRecord PsxConfig;

char cd_image_path[CONFIG_TEXT_SIZE];
char exe_path[CONFIG_TEXT_SIZE];
u32 digitize_pad;
u32 spfix_flag;
s32 screen_x_offset;
s32 screen_y_offset;
// Starts at 2; "-dith=" replaces it with a value kept within 0..2.
s32 dither_mode = 2;
u32 use_sub_file;
u32 exception_trap_enabled;
u32 forever_flag;

// Copies a, then b, into dst, stopping after CONFIG_TEXT_SIZE - 1 characters so dst is always
// terminated; when a fills the field, b is dropped in part or whole. dst must hold
// CONFIG_TEXT_SIZE bytes, and a and b must not be null.
void sys_text_join(char *dst, const char *a, const char *b)
{
    size_t n = 0;
    for (const char *s : {a, b})
        while (*s && n < CONFIG_TEXT_SIZE - 1) dst[n++] = *s++;
    dst[n] = 0;
}

/* Copies src into a text field, cut to 255 characters. */
static void config_copy(char *dst, const char *src) { sys_text_join(dst, src, ""); }

/* Forms boot_path followed by tail into a text field, cut to 255 characters. */
static void config_on_boot_path(char *dst, const char *tail) { sys_text_join(dst, PsxConfig.boot_path, tail); }

// The path fields are built on PsxConfig.boot_path, so sys_set_boot_path has to run first, or they
// stay relative such as "mc/movra000.mcr". The return is always 0.
int sys_config_defaults(void)
{
    PsxConfig.gpu_name[0] = 0;
    PsxConfig.spu_name[0] = 0;
    PsxConfig.cdr_name[0] = 0;
    PsxConfig.pad1_name[0] = 0;
    PsxConfig.pad2_name[0] = 0;
    config_copy(PsxConfig.net_name, "Disabled");
    config_on_boot_path(PsxConfig.mcd1_path, "mc/movra000.mcr");
    config_on_boot_path(PsxConfig.mcd2_path, "mc/movra001.mcr");
    config_copy(PsxConfig.bios_name, "scph7502.bin");
    config_on_boot_path(PsxConfig.bios_dir, "bios/");
    config_on_boot_path(PsxConfig.plugins_dir, "plugins/");
    config_copy(PsxConfig.lang, "English");
    PsxConfig.bios_path[0] = 0;
    config_on_boot_path(PsxConfig.snap_dir, "snap/");
    PsxConfig.game_id[0] = 0;

    // Read from the selected profile, so the program's profile must already be chosen: emu-main's
    // profile gives 1.
    PsxConfig.xa_off = sys_build->xa_off_default;
    PsxConfig.sio_irq_always = 0;
    PsxConfig.mdec_black_white = 0;
    PsxConfig.region_auto = 1;
    PsxConfig.pal = 0;
    PsxConfig.hotkeys_locked = 0;
    PsxConfig.cdda_off = 0;
    PsxConfig.skip_block_invalidation = 0;
    PsxConfig.spare_flag = 1;
    PsxConfig.spu_irq_always = 0;
    PsxConfig.counter2_div3 = 0;
    PsxConfig.triple_vsync = 0;

    PsxConfig.show_fps = 1;
    PsxConfig.fb_32bit = 0;
    PsxConfig.sprite_filter = 1;
    PsxConfig.polygon_filter = 1;
    PsxConfig.dither = 1;
    PsxConfig.ntsc = 0;
    PsxConfig.frame_limit = 0;
    PsxConfig.spu_nothread = 0;
    PsxConfig.spu_irq_wait = 0;
    return 0;
}

// Keeps the program path up to and including its last separator, trying '/' first, then '\\', then
// ':'. For example "host:emu/emu.elf" gives "host:emu/", a null or empty path gives "host:", and a
// bare "emu.elf" stays whole.
void sys_set_boot_path(const char *program_path)
{
    char *p = PsxConfig.boot_path;
    config_copy(p, program_path ? program_path : "");
    if (!p[0]) config_copy(p, "host:");
    char *cut = strrchr(p, '/');
    if (!cut) cut = strrchr(p, '\\');
    if (!cut) cut = strrchr(p, ':');
    if (cut) cut[1] = 0;
}

/* ---- Option pass ---------------------------------------------------------------------------------------- */

enum OptionId {
    OPT_CDIMAGE, OPT_EXEPATH, OPT_BIOS, OPT_DIGITIZEPAD, OPT_SPFIX, OPT_XOFF, OPT_YOFF, OPT_DITH, OPT_SUB,
    OPT_EXCEP, OPT_4EVER, OPT_32BPP, OPT_NOFPS, OPT_NOSPRTF, OPT_NOPOLYF, OPT_NODITH, OPT_NTSC, OPT_LIMIT,
    OPT_NOTHREAD, OPT_SPUIRQ,
};

// Entries with launcher_only set are skipped unless sys_build->launcher is set, so in emu-main
// "-limit", "-nothread" and "-spuirq" are ignored.
struct OptionEntry {
    const char *text;
    OptionId id;
    int launcher_only;
};

/* Matched in this order by each option's own length; the first match wins. */
static const OptionEntry option_table[] = {
    {"-cdimage=", OPT_CDIMAGE, 0},   {"-exepath=", OPT_EXEPATH, 0},   {"-bios=", OPT_BIOS, 0},
    {"-digitizepad", OPT_DIGITIZEPAD, 0}, {"-spfix", OPT_SPFIX, 0},   {"-xoff=", OPT_XOFF, 0},
    {"-yoff=", OPT_YOFF, 0},         {"-dith=", OPT_DITH, 0},         {"-sub", OPT_SUB, 0},
    {"-excep", OPT_EXCEP, 0},        {"-4ever", OPT_4EVER, 0},        {"-32bpp", OPT_32BPP, 0},
    {"-nofps", OPT_NOFPS, 0},        {"-nosprtf", OPT_NOSPRTF, 0},    {"-nopolyf", OPT_NOPOLYF, 0},
    {"-nodith", OPT_NODITH, 0},      {"-ntsc", OPT_NTSC, 0},          {"-limit", OPT_LIMIT, 1},
    {"-nothread", OPT_NOTHREAD, 1},  {"-spuirq", OPT_SPUIRQ, 1},
};

/* A path option's value: taken unchanged when it names a device (contains ':'), else appended to boot_path. */
static void option_path(char *dst, const char *value)
{
    // For example "cdrom:\GAME.BIN" is kept as it is, while "games/x.bin" becomes boot_path
    // followed by "games/x.bin".
    if (strchr(value, ':')) config_copy(dst, value);
    else config_on_boot_path(dst, value);
}

/* A number option's value, read like strtol with base 0 (0x hexadecimal, leading 0 octal); no number is 0. */
static s32 option_number(const char *value)
{
    return static_cast<s32>(strtol(value, nullptr, 0));
}

/* The executable's name for game_id: behind the last '/', else '\\', else ':'; "unkexec" with none. */
static void option_exe_game_id(void)
{
    // For example "host:dir/GAME.EXE" gives "GAME.EXE", and a path with no '/', '\\' or ':' gives
    // "unkexec".
    const char *name = strrchr(exe_path, '/');
    if (!name) name = strrchr(exe_path, '\\');
    if (!name) name = strrchr(exe_path, ':');
    config_copy(PsxConfig.game_id, name ? name + 1 : "unkexec");
}

// Returns SYS_BOOT_CD and SYS_BOOT_EXE ORed together for whichever image options appear, so both
// bits can be set. A later copy of the same option overwrites the earlier value. argv[0],
// arguments without a leading '-' and unknown options are skipped without a message.
int sys_apply_options(int argc, char **argv)
{
    int boot = 0;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (!arg || arg[0] != '-') continue;
        const OptionEntry *opt = nullptr;
        for (const OptionEntry &e : option_table) {
            if (e.launcher_only && !sys_build->launcher) continue;
            // Only the table text's own length is compared, so anything after a flag option's name
            // is ignored, and everything after '=' becomes the value.
            if (strncmp(arg, e.text, strlen(e.text)) == 0) {
                opt = &e;
                break;
            }
        }
        if (!opt) continue;
        const char *value = arg + strlen(opt->text);
        switch (opt->id) {
        case OPT_CDIMAGE: option_path(cd_image_path, value); boot |= SYS_BOOT_CD; break;
        case OPT_EXEPATH:
            option_path(exe_path, value);
            option_exe_game_id();
            boot |= SYS_BOOT_EXE;
            break;
        case OPT_BIOS: option_path(PsxConfig.bios_path, value); break;
        case OPT_DIGITIZEPAD: digitize_pad = 1; break;
        case OPT_SPFIX: spfix_flag = 1; break;
        case OPT_XOFF: screen_x_offset = option_number(value); break;
        case OPT_YOFF: screen_y_offset = option_number(value); break;
        case OPT_DITH: {
            s32 v = option_number(value);
            // For example "-dith=5" stores 2 and "-dith=-1" stores 0.
            dither_mode = v < 0 ? 0 : v > 2 ? 2 : v;
            break;
        }
        case OPT_SUB: use_sub_file = 1; break;
        case OPT_EXCEP: exception_trap_enabled = 1; break;
        case OPT_4EVER: forever_flag = 1; break;
        // Turns dithering off as well, so in 32-bit mode PsxConfig.dither ends at 0 whatever the
        // other options say.
        case OPT_32BPP: PsxConfig.dither = 0; PsxConfig.fb_32bit = 1; break;
        case OPT_NOFPS: PsxConfig.show_fps = 0; break;
        case OPT_NOSPRTF: PsxConfig.sprite_filter = 0; break;
        case OPT_NOPOLYF: PsxConfig.polygon_filter = 0; break;
        case OPT_NODITH: PsxConfig.dither = 0; break;
        case OPT_NTSC: PsxConfig.ntsc = 1; break;
        case OPT_LIMIT: PsxConfig.frame_limit = 1; break;
        case OPT_NOTHREAD: PsxConfig.spu_nothread = 2; break;
        case OPT_SPUIRQ: PsxConfig.spu_irq_wait = 1; break;
        }
    }
    return boot;
}
