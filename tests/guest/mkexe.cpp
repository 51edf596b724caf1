/* Turns a guest ELF executable (MIPS, 32-bit, little-endian) into a raw memory image of its loadable segments
 * and a PS-X EXE file: the "PS-X EXE" magic, pc0 at 0x10, gp0 at 0x14, text address and size at 0x18 and
 * 0x1C, stack base and size at 0x30 and 0x34, and the text from offset 0x800, padded to 2 KB.
 *
 *   guest_mkexe program.elf program.bin program.exe stack_base
 */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

static uint32_t rd32(const std::vector<uint8_t> &b, size_t off)
{
    uint32_t v = 0;
    if (off + 4 <= b.size()) memcpy(&v, &b[off], 4);
    return v;
}
static uint16_t rd16(const std::vector<uint8_t> &b, size_t off)
{
    uint16_t v = 0;
    if (off + 2 <= b.size()) memcpy(&v, &b[off], 2);
    return v;
}
static void wr32(std::vector<uint8_t> &b, size_t off, uint32_t v) { memcpy(&b[off], &v, 4); }

static bool write_file(const char *path, const std::vector<uint8_t> &data)
{
    FILE *f = fopen(path, "wb");
    if (!f) return false;
    bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    return fclose(f) == 0 && ok;
}

int main(int argc, char **argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: guest_mkexe program.elf program.bin program.exe stack_base\n");
        return 2;
    }
    FILE *f = fopen(argv[1], "rb");
    if (!f) {
        perror(argv[1]);
        return 1;
    }
    std::vector<uint8_t> elf;
    uint8_t chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) elf.insert(elf.end(), chunk, chunk + n);
    fclose(f);
    // The ELF header is at least 52 bytes; byte 4 equal to 1 means the 32-bit class and byte 5
    // equal to 1 means little-endian data.
    if (elf.size() < 52 || memcmp(elf.data(), "\x7f" "ELF", 4) != 0 || elf[4] != 1 || elf[5] != 1) {
        fprintf(stderr, "%s: not a 32-bit little-endian ELF file\n", argv[1]);
        return 1;
    }
    // These are e_entry, e_phoff, e_phentsize and e_phnum; rd32/rd16 return 0 past the end, so a
    // short header gives zero segments.
    const uint32_t entry = rd32(elf, 24), phoff = rd32(elf, 28);
    const uint16_t phentsize = rd16(elf, 42), phnum = rd16(elf, 44);
    // lo and hi start inverted so the first segment sets both; memsz covers the zero-filled tail
    // as well as file bytes.
    uint32_t lo = 0xFFFFFFFFu, hi = 0;
    for (uint16_t i = 0; i < phnum; i++) {
        const size_t ph = phoff + static_cast<size_t>(i) * phentsize;
        if (rd32(elf, ph) != 1) continue; /* PT_LOAD */
        const uint32_t vaddr = rd32(elf, ph + 8), memsz = rd32(elf, ph + 20);
        if (memsz == 0) continue;
        if (vaddr < lo) lo = vaddr;
        if (vaddr + memsz > hi) hi = vaddr + memsz;
    }
    // lo >= hi means no non-empty PT_LOAD segment, and the span may not exceed 2 MB. Segments at
    // 0x80010000 (0x3000 bytes) and 0x80013000 (0x800) give a 0x3800-byte image.
    if (lo >= hi || hi - lo > 0x200000) {
        fprintf(stderr, "%s: no loadable segments, or larger than guest RAM\n", argv[1]);
        return 1;
    }
    // The image is zero-filled, so bytes between filesz and memsz stay 0.
    std::vector<uint8_t> image(hi - lo, 0);
    for (uint16_t i = 0; i < phnum; i++) {
        const size_t ph = phoff + static_cast<size_t>(i) * phentsize;
        if (rd32(elf, ph) != 1) continue;
        const uint32_t offset = rd32(elf, ph + 4), vaddr = rd32(elf, ph + 8), filesz = rd32(elf, ph + 16);
        // Checks that the file bytes exist and that the copy stays inside the image.
        if (static_cast<size_t>(offset) + filesz > elf.size() || vaddr < lo || vaddr - lo + filesz > image.size()) {
            fprintf(stderr, "%s: a segment lies outside the file\n", argv[1]);
            return 1;
        }
        memcpy(&image[vaddr - lo], &elf[offset], filesz);
    }
    // Rounds the image up to 2 KB after the 0x800 header: 0x3801 bytes become 0x4000, for an exe
    // of 0x4800.
    std::vector<uint8_t> exe(0x800 + ((image.size() + 0x7FF) & ~static_cast<size_t>(0x7FF)), 0);
    memcpy(exe.data(), "PS-X EXE", 8);
    wr32(exe, 0x10, entry);
    wr32(exe, 0x14, 0);
    wr32(exe, 0x18, lo);
    // This is the padded size, not the image size.
    wr32(exe, 0x1C, static_cast<uint32_t>(exe.size() - 0x800));
    // Base 0 also accepts hex with 0x and octal with a leading 0.
    wr32(exe, 0x30, static_cast<uint32_t>(strtoul(argv[4], nullptr, 0)));
    wr32(exe, 0x34, 0);
    memcpy(&exe[0x800], image.data(), image.size());
    // The .bin gets the unpadded image; the exe gets the header and padding.
    if (!write_file(argv[2], image) || !write_file(argv[3], exe)) {
        perror("guest_mkexe");
        return 1;
    }
    return 0;
}
