/* Direct boot from a disc image or a PS-X executable. */
#pragma once

#include "platform/types.h"

/* The disc's volume label and game code (or the placeholders of an executable); they name the save states. */
extern char cd_volume_label[12];
extern char cd_game_id[10];

/* Reads the disc's label and game code into PsxConfig.game_id and, with region_auto, chooses PsxConfig.pal.
 * 0, or -1 when the volume descriptor cannot be read. */
int boot_cd_identify(void);

/* Prepares the guest to run the disc: 0, or -1 when the disc cannot be booted. */
int boot_cd_direct(void);

/* Loads a PS-X executable: 1 after an attempt on an opened file (loaded or refused), 0 when it does not open. */
int boot_exe_load(const char *path);
