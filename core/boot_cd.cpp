/* Disc boot: identifying the disc (label, game code, region) and loading its boot executable straight into
 * guest RAM from the ISO 9660 file system, reading sectors through the CD-drive slots. */
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/boot.h"
#include "core/mem.h"
#include "core/plugins.h"
#include "core/psx_config.h"
#include "core/rcnt.h"
#include "core/sys.h"
#include "cpu/cpu.h"

char cd_volume_label[12]; /* names the save states */
char cd_game_id[10];      /* filled from the right; zero at program start */

enum : u32 {
    ISO_USER = 12,           /* user data of a Mode 2 Form 1 sector, from the header on */
    ISO_SECTOR = 2048,
    ISO_DIR_BUFFER = 4096,   /* a directory's first two sectors */
    ISO_PVD_SECTOR = 16,
    ISO_ROOT_RECORD = 156,
    ISO_REC_EXTENT = 2,
    ISO_REC_SIZE = 10,
    ISO_REC_FLAGS = 25,
    ISO_REC_NAME_LEN = 32,
    ISO_REC_NAME = 33,
    BOOT_NAME_MAX = 255,
};

static u8 boot_itob(u32 v) { return static_cast<u8>((v / 10) * 16 + v % 10); }

/* Reads sector lba through the CD-drive slots (flag 1): its user data, or null when the read fails. */
static const u8 *boot_read_sector(u32 lba)
{
    u32 t = lba + 150;
    u8 msf[3] = {boot_itob(t / 4500), boot_itob((t % 4500) / 75), boot_itob(t % 75)};
    if (!cdr_ops.read_sector || cdr_ops.read_sector(msf, 1) < 0) return nullptr;
    u8 *data = cdr_ops.get_sector_data ? cdr_ops.get_sector_data() : nullptr;
    return data ? data + ISO_USER : nullptr;
}

/* The first two sectors of the directory at lba into buf (ISO_DIR_BUFFER bytes). 0 or -1. */
static int boot_read_dir(u32 lba, u8 *buf)
{
    for (u32 i = 0; i < 2; i++) {
        const u8 *d = boot_read_sector(lba + i);
        if (!d) return -1;
        memcpy(buf + i * ISO_SECTOR, d, ISO_SECTOR);
    }
    return 0;
}

/* The root directory into buf and its size in bytes (at most the buffer). 0 or -1. */
static int boot_read_root(u8 *buf, u32 *size)
{
    const u8 *pvd = boot_read_sector(ISO_PVD_SECTOR);
    if (!pvd) return -1;
    u32 lba = boot_le32(pvd + ISO_ROOT_RECORD + ISO_REC_EXTENT);
    *size = boot_le32(pvd + ISO_ROOT_RECORD + ISO_REC_SIZE);
    return boot_read_dir(lba, buf);
}

/* Length of name without a trailing version ";1". */
static size_t boot_base_len(const char *name, size_t len)
{
    return len >= 2 && name[len - 2] == ';' && name[len - 1] == '1' ? len - 2 : len;
}

static bool boot_same_name(const u8 *rec_name, size_t rec_len, const char *want, size_t want_len)
{
    rec_len = boot_base_len(reinterpret_cast<const char *>(rec_name), rec_len);
    want_len = boot_base_len(want, want_len);
    return rec_len == want_len && strncasecmp(reinterpret_cast<const char *>(rec_name), want, rec_len) == 0;
}

/* Looks path (components separated by '\\') up from the directory in dir, whose size in bytes is dir_size:
 * 0 and the file's first sector in *lba, or -1. Records are walked over both sectors of the buffer (the
 * first sector's zero padding skipped), never past the directory's size, and each is checked against it. */
int boot_iso_find_file(const u8 *dir, u32 dir_size, u32 *lba, const char *path)
{
    static u8 sub[ISO_DIR_BUFFER];
    u32 end = dir_size < ISO_DIR_BUFFER ? dir_size : ISO_DIR_BUFFER;
    u32 i = 0;
    while (i < end) {
        u32 len = dir[i];
        if (len == 0) { /* padding to the end of this sector */
            i = (i / ISO_SECTOR + 1) * ISO_SECTOR;
            continue;
        }
        u32 in_sector = ISO_SECTOR - i % ISO_SECTOR;
        if (len < ISO_REC_NAME || len > in_sector || i + len > end) return -1;
        u32 name_len = dir[i + ISO_REC_NAME_LEN];
        if (ISO_REC_NAME + name_len > len) return -1;
        const u8 *rec = dir + i;
        const char *sep = strchr(path, '\\');
        if (rec[ISO_REC_FLAGS] & 2) {
            if (sep && static_cast<size_t>(sep - path) == name_len &&
                strncasecmp(reinterpret_cast<const char *>(rec + ISO_REC_NAME), path, name_len) == 0) {
                u32 sub_size = boot_le32(rec + ISO_REC_SIZE);
                if (boot_read_dir(boot_le32(rec + ISO_REC_EXTENT), sub) < 0) return -1;
                dir = sub;
                end = sub_size < ISO_DIR_BUFFER ? sub_size : ISO_DIR_BUFFER;
                path = sep + 1;
                i = 0;
                continue;
            }
        } else if (!sep && boot_same_name(rec + ISO_REC_NAME, name_len, path, strlen(path))) {
            *lba = boot_le32(rec + ISO_REC_EXTENT);
            return 0;
        }
        i += len;
    }
    return -1;
}

/* The first sector of a file as bounded, terminated text. */
static int boot_read_text(u32 lba, char *text)
{
    const u8 *d = boot_read_sector(lba);
    if (!d) return -1;
    memcpy(text, d, ISO_SECTOR);
    text[ISO_SECTOR] = 0;
    return 0;
}

/* Finds the boot executable named by SYSTEM.CNF (or PSX.EXE) in the root directory. 0 or -1. */
static int boot_find_exe(const u8 *root, u32 root_size, u32 *lba)
{
    u32 cnf;
    if (boot_iso_find_file(root, root_size, &cnf, "SYSTEM.CNF;1") < 0)
        return boot_iso_find_file(root, root_size, lba, "PSX.EXE;1");
    static char text[ISO_SECTOR + 1];
    if (boot_read_text(cnf, text) < 0) return -1;
    char name[BOOT_NAME_MAX + 1];
    if (sscanf(text, "BOOT = cdrom:\\%255s", name) == 1 && boot_iso_find_file(root, root_size, lba, name) == 0)
        return 0;
    if (sscanf(text, "BOOT = cdrom:%255s", name) == 1 && boot_iso_find_file(root, root_size, lba, name) == 0)
        return 0;
    const char *from = strstr(text, "cdrom:");
    if (!from) return -1;
    snprintf(name, sizeof name, "%s", from);
    return boot_iso_find_file(root, root_size, lba, name);
}

/* Without a BIOS: loads the executable SYSTEM.CNF names (else PSX.EXE) into guest RAM and sets pc, gp and sp
 * from its header; with one: returns the guest from the BIOS call so the BIOS boots the disc. 0, or -1 when
 * the disc cannot be booted (the part already loaded stays). */
int boot_cd_direct(void)
{
    if (!PsxConfig.no_bios) {
        cpu_regs->pc = cpu_regs->gpr[31];
        return 0;
    }
    static u8 root[ISO_DIR_BUFFER];
    u32 root_size, lba;
    if (boot_read_root(root, &root_size) < 0) return -1;
    if (boot_find_exe(root, root_size, &lba) < 0) return -1;

    const u8 *d = boot_read_sector(lba);
    if (!d) return -1;
    u8 header[EXE_HEADER];
    memcpy(header, d, EXE_HEADER);
    boot_exe_registers(header);

    /* Sector by sector; text at an address outside guest RAM is read but not copied, and the load stops at the
     * end of the 2 MB (the pages after it are mirrors of low RAM). */
    u32 addr = boot_le32(header + EXE_TEXT_ADDR), left = boot_le32(header + EXE_TEXT_SIZE);
    /* No text is longer than guest RAM: a larger size from the disc reads no sectors past that many. */
    if (left > MEM_RAM_SIZE) left = MEM_RAM_SIZE;
    while (left) {
        d = boot_read_sector(++lba);
        if (!d) return -1;
        u32 n = left < ISO_SECTOR ? left : ISO_SECTOR;
        const u32 room = mem_ram_room(addr);
        if (room && n >= room) {
            mem_copy_to_ram(addr, d, room);
            return 0;
        }
        mem_copy_to_ram(addr, d, n);
        addr += ISO_SECTOR;
        left -= n;
    }
    return 0;
}

/* Reads the volume label and the boot file's game code, sets PsxConfig.game_id and, with region_auto, the
 * PAL flag from an "ES" in the boot name, and prints them. 0 (also when the named file is missing, which
 * changes nothing), or -1 when the descriptor or root directory cannot be read. */
int boot_cd_identify(void)
{
    const u8 *pvd = boot_read_sector(ISO_PVD_SECTOR);
    if (!pvd) return -1;
    memcpy(cd_volume_label, pvd + 40, 11);
    cd_volume_label[11] = 0;

    static u8 root[ISO_DIR_BUFFER];
    u32 root_size, cnf, lba;
    if (boot_read_root(root, &root_size) < 0) return -1;

    char name[33] = "";
    if (boot_iso_find_file(root, root_size, &cnf, "SYSTEM.CNF;1") == 0) {
        static char text[ISO_SECTOR + 1];
        if (boot_read_text(cnf, text) == 0) {
            const char *p = strstr(text, "cdrom:\\");
            if (p) p += 7;
            else if ((p = strstr(text, "cdrom:"))) p += 6;
            size_t n = 0;
            while (p && n < 32 && p[n] && p[n] != ' ' && p[n] != '\\' && p[n] != '\n' && p[n] != '\r') {
                name[n] = p[n];
                n++;
            }
            name[n] = 0;
        }
    }
    if (name[0] && boot_iso_find_file(root, root_size, &lba, name) < 0) return 0;

    size_t len = strlen(name);
    if (len >= 2) {
        int k = static_cast<int>(len) - (name[len - 2] == ';' ? 3 : 1);
        int pos = 8;
        for (; k >= 0 && pos >= 0; k--)
            if (isalnum(static_cast<unsigned char>(name[k]))) cd_game_id[pos--] = name[k];
    }
    if (PsxConfig.region_auto) PsxConfig.pal = strstr(name, "ES") ? 1 : 0;
    rcnt_vsync_rate();
    if (cd_volume_label[0] == ' ') snprintf(cd_volume_label, sizeof cd_volume_label, "%s", cd_game_id);
    snprintf(PsxConfig.game_id, sizeof PsxConfig.game_id, "%s", cd_game_id);
    sys_printf("Cdrom: %s, %s\n", cd_volume_label, cd_game_id);
    return 0;
}
