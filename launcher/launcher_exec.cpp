/* The exit to the launcher: the launcher's ELF is read from the boot directory, its loadable segments are
 * copied to their own addresses and the EE kernel starts it in place of this program. */
#include "launcher/launcher.h"

#include <cstdio>
#include <cstring>

#include "core/plugins.h"
#include "core/psx_config.h"
#include "core/sys.h"
#include "platform/ee/ee.h"
#include "platform/ee/ee_kernel.h"
#include "platform/pad/pad_library.h"
#include "platform/sif/fileio.h"
#include "platform/sif/sif_exit.h"

enum : u32 {
    ELF_HEADER_SIZE = 52,
    ELF_ENTRY = 0x18,
    ELF_PHOFF = 0x1C,
    ELF_PHNUM = 0x2C,
    ELF_PHDR_SIZE = 32,
    ELF_PH_TYPE = 0x00,
    ELF_PH_OFFSET = 0x04,
    ELF_PH_VADDR = 0x08,
    ELF_PH_FILESZ = 0x10,
    ELF_PH_MEMSZ = 0x14,
    ELF_PT_LOAD = 1,
};

/* Outlives launcher_exec: it is the launcher's argument. */
static char launcher_path[CONFIG_TEXT_SIZE + 32];

static u32 elf_u32(const u8 *p)
{
    return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
           static_cast<u32>(p[3]) << 24;
}
static u32 elf_u16(const u8 *p) { return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8; }

/* Whether a segment of size bytes at addr lies wholly inside EE main RAM. */
static bool launcher_segment_fits(u32 addr, u32 size)
{
    const u64 start = addr, end = start + size;
    return start >= EE_MAIN_RAM_BASE && end <= u64{EE_MAIN_RAM_BASE} + EE_MAIN_RAM_SIZE;
}

/* Copies one loadable segment from the file to its address and zeroes what its memory size adds. A
 * segment that would reach outside main RAM is skipped. */
static void launcher_load_segment(int fd, int index, const u8 *ph)
{
    const u32 offset = elf_u32(ph + ELF_PH_OFFSET), vaddr = elf_u32(ph + ELF_PH_VADDR);
    const u32 filesz = elf_u32(ph + ELF_PH_FILESZ), memsz = elf_u32(ph + ELF_PH_MEMSZ);
    if (!launcher_segment_fits(vaddr, filesz > memsz ? filesz : memsz)) {
        printf("Launcher: segment %d at 0x%08x (0x%x bytes) lies outside memory, skipped\n", index, vaddr,
               filesz > memsz ? filesz : memsz);
        return;
    }
    fioLseek(fd, static_cast<int>(offset), FIO_SEEK_SET);
    fioRead(fd, ee_ptr(vaddr), static_cast<int>(filesz));
    if (memsz > filesz) memset(ee_ptr<u8>(vaddr) + filesz, 0, memsz - filesz);
}

/* Opens the launcher file (returns -1 when it does not open), shuts the plug-ins down and closes the pad
 * ports, loads the ELF's segments, ends the SIF clients and hands over with ExecPS2; never returns then. */
int launcher_exec(void)
{
    snprintf(launcher_path, sizeof launcher_path, LAUNCHER_FILE_FORMAT, PsxConfig.boot_path);
    const int fd = fioOpen(launcher_path, FIO_O_RDONLY);
    if (fd <= 0) return -1;

    plugins_shutdown();
    padPortClose(0, 0);
    padPortClose(1, 0);

    u8 header[ELF_HEADER_SIZE] = {};
    fioRead(fd, header, ELF_HEADER_SIZE);
    const u32 entry = elf_u32(header + ELF_ENTRY);
    const u32 phoff = elf_u32(header + ELF_PHOFF);
    u32 phnum = elf_u16(header + ELF_PHNUM);

    u8 *phdrs = static_cast<u8 *>(ee_memalign(16, phnum * ELF_PHDR_SIZE + 16));
    if (!phdrs) phnum = 0;
    else memset(phdrs, 0, phnum * ELF_PHDR_SIZE);
    fioLseek(fd, static_cast<int>(phoff), FIO_SEEK_SET);
    if (phnum) fioRead(fd, phdrs, static_cast<int>(phnum * ELF_PHDR_SIZE));
    for (u32 i = 0; i < phnum; i++) {
        const u8 *ph = phdrs + i * ELF_PHDR_SIZE;
        if (elf_u32(ph + ELF_PH_TYPE) == ELF_PT_LOAD) launcher_load_segment(fd, static_cast<int>(i), ph);
    }
    ee_free(phdrs);

    fioExit();
    fioExit();
    SifExitRpc();
    FlushCache(0);
    FlushCache(2);

    char *args[1] = {launcher_path};
    ExecPS2(ee_ptr(entry), nullptr, 1, args);
    for (;;) SleepThread();
}
