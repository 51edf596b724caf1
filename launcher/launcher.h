/* The launcher builds' exit: the pad combination L2 + R2 + L1 + R1 + Up leaves the emulation and starts the
 * launcher program, an ELF file in the boot directory. */
#pragma once

/* The launcher's file name, joined to the boot path; the joined path is also its only argument. */
#define LAUNCHER_FILE_FORMAT "%stavolin-gui-pack.elf"

/* Loads the launcher's ELF into memory and starts it with ExecPS2 after shutting the plug-ins down and
 * closing both pad ports. Returns (-1) only when the launcher file does not open; otherwise it never
 * returns. */
int launcher_exec(void);
