/* Direct boot from a disc image or a PS-X executable. */
#pragma once

#include "cpu/cpu_regs.h"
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

/* A PS-X executable's header: its size, and the little-endian words the boot reads from it. */
enum : u32 {
    EXE_HEADER = 76,
    EXE_PC = 0x10,
    EXE_GP = 0x14,
    EXE_TEXT_ADDR = 0x18,
    EXE_TEXT_SIZE = 0x1C,
    EXE_SP = 0x30,
    EXE_DEFAULT_SP = 0x801FFF00u,
};

static inline u32 boot_le32(const u8 *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24; }

/* Sets pc, gp and sp from an executable's header; a stack pointer of 0 gives EXE_DEFAULT_SP. */
static inline void boot_exe_registers(const u8 *header)
{
    cpu_regs->pc = boot_le32(header + EXE_PC);
    cpu_regs->gpr[28] = boot_le32(header + EXE_GP);
    const u32 sp = boot_le32(header + EXE_SP);
    cpu_regs->gpr[29] = sp ? sp : EXE_DEFAULT_SP;
}
