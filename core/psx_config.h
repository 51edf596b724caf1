/* The configuration record and the option globals beside it. sys_config_defaults fills the record once the
 * boot path is known; the option pass of emu_main then applies the command line over it. */
#pragma once

#include "platform/types.h"

enum { CONFIG_TEXT_SIZE = 256 }; /* every text field: at most 255 characters and the terminating NUL */

struct PsxConfigRecord {
    char gpu_name[CONFIG_TEXT_SIZE];
    char spu_name[CONFIG_TEXT_SIZE];
    char cdr_name[CONFIG_TEXT_SIZE];
    char pad1_name[CONFIG_TEXT_SIZE];
    char pad2_name[CONFIG_TEXT_SIZE];
    char net_name[CONFIG_TEXT_SIZE];
    char mcd1_path[CONFIG_TEXT_SIZE];
    char mcd2_path[CONFIG_TEXT_SIZE];
    char bios_name[CONFIG_TEXT_SIZE];   /* "HLE": no BIOS image */
    char bios_dir[CONFIG_TEXT_SIZE];
    char plugins_dir[CONFIG_TEXT_SIZE];
    char lang[CONFIG_TEXT_SIZE];
    u32 xa_off;
    u32 sio_irq_always;
    u32 mdec_black_white;
    u32 region_auto;
    u32 pal;
    u32 hotkeys_locked;
    u32 cdda_off;
    u32 no_bios;
    u32 skip_block_invalidation;
    u32 spare_flag;
    u32 spu_irq_always;
    u32 counter2_div3;
    u32 pad_transfer_bypass;
    u32 triple_vsync;
    char bios_path[CONFIG_TEXT_SIZE];   /* "-bios=": replaces bios_dir + bios_name when not empty */
    char boot_path[CONFIG_TEXT_SIZE];   /* directory of the program's own path */
    char snap_dir[CONFIG_TEXT_SIZE];
    char game_id[CONFIG_TEXT_SIZE];
    u8 show_fps;
    u8 fb_32bit;
    u8 sprite_filter;
    u8 polygon_filter;
    u8 dither;
    u8 ntsc;
    /* Read only by the launcher builds; the main build leaves them zero. */
    u8 frame_limit;
    u8 spu_nothread;
    u8 spu_irq_wait;
};

extern PsxConfigRecord PsxConfig;

/* Option globals outside the record (zero at program start unless said). */
extern char cd_image_path[CONFIG_TEXT_SIZE];
extern char exe_path[CONFIG_TEXT_SIZE];
extern u32 digitize_pad;
extern u32 spfix_flag;
extern s32 screen_x_offset;
extern s32 screen_y_offset;
extern s32 dither_mode;              /* 2 at start, clamped to 0..2 */
extern u32 use_sub_file;
extern u32 exception_trap_enabled;
extern u32 forever_flag;

/* Stores every default of the record (text fields first, then words and bytes); five of them are formed on
 * PsxConfig.boot_path, so it must be set first. Returns 0. */
int sys_config_defaults(void);

/* Flags returned by the option pass. */
enum { SYS_BOOT_CD = 1, SYS_BOOT_EXE = 2 };

/* The option pass over argv[1..argc-1]: options are matched in table order by their own length, later
 * arguments overwrite earlier ones, anything unknown is ignored. Returns SYS_BOOT_CD and/or SYS_BOOT_EXE when
 * "-cdimage=" or "-exepath=" occurred. Never fails. */
int sys_apply_options(int argc, char **argv);

/* Text a followed by b into a text field of CONFIG_TEXT_SIZE bytes, cut to 255 characters. */
void sys_text_join(char *dst, const char *a, const char *b);

/* Sets PsxConfig.boot_path from the program's own path: cut after its last '/', else '\\', else ':'; an
 * empty or missing path gives "host:". */
void sys_set_boot_path(const char *program_path);
