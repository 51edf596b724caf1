/* Loading a PS-X executable from the host file system straight into guest RAM. */
#include <cstdio>
#include <cstring>

#include "core/boot.h"
#include "core/mem.h"
#include "core/sys.h"
#include "cpu/cpu.h"
#include "platform/sif/fileio.h"

enum : u32 {
    EXE_PROBE = 2048,            /* bytes read to tell the file's kind */
    EXE_TEXT_OFFSET = 0x800,
    COFF_MAGIC = 0x0162,
};

/* Size of an open file in bytes, or -1. The position is left at the start. */
static long exe_file_size(FILE *f)
{
    if (fseek(f, 0, SEEK_END) != 0) return -1;
    long size = ftell(f);
    if (fseek(f, 0, SEEK_SET) != 0) return -1;
    return size;
}

/* Reads `size` bytes of text from f into guest RAM at guest address `text` through the write table. Text
 * that does not start in guest RAM is skipped; text running past the end of RAM stops there. The compiled
 * code of the loaded range is dropped. */
static void exe_load_text(FILE *f, u32 text, u32 size)
{
    const u32 room = mem_ram_room(text);
    if (!room) return;
    const u32 n = size < room ? size : room;
    if (fread(mem_write_host(text), 1, n, f) != n) return;
    if (cpu_iface && n) cpu_iface->invalidate(text, (n + 3) / 4);
}

/* Loads the PS-X executable at path (text into guest RAM, pc, gp and sp from its header) or refuses a CPE,
 * COFF, short or unknown file with a message. 1 after an attempt on an opened file, 0 when it does not
 * open ("Error opening file: %s"). */
int boot_exe_load(const char *path)
{
    snprintf(cd_game_id, sizeof cd_game_id, "NOCDINDRV");
    snprintf(cd_volume_label, sizeof cd_volume_label, "NOCD_000.00");
    FILE *f = sdk_fopen(path, "rb");
    if (!f) {
        sys_message("Error opening file: %s", path);
        return 0;
    }
    u8 probe[EXE_PROBE] = {};
    const size_t got = fread(probe, 1, sizeof probe, f);
    const long file_size = exe_file_size(f);
    if (got >= 8 && memcmp(probe, "PS-X EXE", 8) == 0) {
        const u32 text = boot_le32(probe + EXE_TEXT_ADDR), size = boot_le32(probe + EXE_TEXT_SIZE);
        if (file_size < 0 || static_cast<unsigned long>(file_size) < EXE_TEXT_OFFSET + static_cast<u64>(size)) {
            sys_message("PS-X EXE file shorter than its header says: %s", path);
        } else {
            if (fseek(f, EXE_TEXT_OFFSET, SEEK_SET) == 0) exe_load_text(f, text, size);
            boot_exe_registers(probe);
        }
    } else if (got >= 3 && memcmp(probe, "CPE", 3) == 0) {
        sys_message("CPE executables not supported");
    } else if (got >= 2 && (probe[0] | probe[1] << 8) == COFF_MAGIC) {
        sys_message("COFF executables not supported");
    } else {
        sys_message("Not a valid PSX-EXE");
    }
    fclose(f);
    return 1;
}
