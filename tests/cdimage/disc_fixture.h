/* Disc-image fixtures built by the tests themselves: ISO 9660 images of raw Mode 2 Form 1 sectors with files and
 * subdirectories, PS-X executables, CUE sheets and CCD descriptions; and a guest machine small enough for the
 * disc tests (guest RAM and page tables in EE memory, an I/O image, the CPU registers). */
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/types.h"
#include "tools/mkdisc/iso_image.h"

/* One file of the disc (see IsoFile: '\\' between path components, directories made for all but the last). */
using DiscFile = IsoFile;

struct DiscSpec {
    std::string label = "DUNMOR_DISC";
    std::vector<DiscFile> files;
    int root_fillers = 0;   /* dummy records put before the files in the root, to push them into its 2nd sector */
    u32 volume_sectors = 0; /* volume space size written in the descriptor; 0: the image's own size */
};

/* The raw image (2,352 bytes a sector, sector 0 at 00:02:00), built by iso_build (disc_image.cpp, which links
 * tools_mkdisc_image). */
std::vector<u8> disc_build(const DiscSpec &spec);

/* Sector lba of a raw image as the disc-image plug-in hands it: from the header on (2,340 bytes). */
const u8 *disc_sector(const std::vector<u8> &image, u32 lba);

/* A PS-X executable: header and text (padded to whole 2,048-byte sectors unless exact_size is set, in which
 * case the file holds text_size bytes of text). Text byte i is (i * 7 + seed) & 0xFF. */
std::vector<u8> disc_exe(u32 pc, u32 gp, u32 text_addr, u32 text_size, u32 sp, u8 seed = 1);
u8 disc_exe_text_byte(u32 i, u8 seed = 1);

std::vector<u8> disc_bytes(const std::string &text);

/* A fresh directory under the system's temporary directory; removed with its files by disc_tmp_clean. */
std::string disc_tmp_dir(void);
void disc_tmp_clean(const std::string &dir);
void disc_write_file(const std::string &path, const std::vector<u8> &data);

/* Guest machine for the disc tests: 2 MB guest RAM and both page tables (RAM mirrors and a BIOS image in the
 * read table) in EE memory, a zeroed I/O image and CpuRegs. Safe to call again: everything is cleared. */
void disc_guest_setup(void);
extern u8 *disc_guest_bios; /* the BIOS pages the read table names */
extern std::vector<std::pair<u32, u32>> disc_invalidated; /* cpu_iface->invalidate calls (address, words) */
extern int disc_vsync_rate_calls;
