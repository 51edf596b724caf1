/*
 * Builds the inputs of the disc tests: byte vectors from text, PS-X executables whose text follows
 * a seeded pattern, pointers into raw sectors, and temporary directories and files, aborting when
 * a directory or file cannot be made.
 */
#include "tests/cdimage/disc_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

constexpr u32 SECTOR = ISO_RAW_SECTOR;

void put32(u8 *p, u32 v)
{
    for (int i = 0; i < 4; i++) p[i] = static_cast<u8>(v >> (8 * i));
}

} // namespace

std::vector<u8> disc_bytes(const std::string &text) { return std::vector<u8>(text.begin(), text.end()); }

// The pattern wraps at 8 bits: i = 37 with seed 1 gives 260, stored as 4.
u8 disc_exe_text_byte(u32 i, u8 seed) { return static_cast<u8>(i * 7 + seed); }

std::vector<u8> disc_exe(u32 pc, u32 gp, u32 text_addr, u32 text_size, u32 sp, u8 seed)
{
    std::vector<u8> f(0x800, 0);
    memcpy(f.data(), "PS-X EXE", 8);
    put32(&f[0x10], pc);
    put32(&f[0x14], gp);
    put32(&f[0x18], text_addr);
    put32(&f[0x1C], text_size);
    put32(&f[0x30], sp);
    // Exactly text_size bytes of text follow the 2048-byte header.
    for (u32 i = 0; i < text_size; i++) f.push_back(disc_exe_text_byte(i, seed));
    return f;
}

// The 12 bytes skipped are the sector's sync pattern.
const u8 *disc_sector(const std::vector<u8> &image, u32 lba) { return &image[lba * SECTOR + 12]; }

std::string disc_tmp_dir(void)
{
    char tmpl[] = "/tmp/dunmor-disc-XXXXXX";
    char *d = mkdtemp(tmpl);
    if (!d) abort();
    return d;
}

void disc_tmp_clean(const std::string &dir)
{
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

void disc_write_file(const std::string &path, const std::vector<u8> &data)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) abort();
    if (!data.empty()) fwrite(data.data(), 1, data.size(), f);
    fclose(f);
}

