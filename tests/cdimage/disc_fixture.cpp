#include "tests/cdimage/disc_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>


namespace {

enum : u32 { SECTOR = 2352, USER = 2048, PVD = 16, ROOT = 18, ROOT_SECTORS = 2 };

void put32(u8 *p, u32 v)
{
    for (int i = 0; i < 4; i++) p[i] = static_cast<u8>(v >> (8 * i));
}
void put32be(u8 *p, u32 v)
{
    for (int i = 0; i < 4; i++) p[i] = static_cast<u8>(v >> (24 - 8 * i));
}
void put_both(u8 *p, u32 v)
{
    put32(p, v);
    put32be(p + 4, v);
}
u8 bcd(u32 v) { return static_cast<u8>((v / 10) * 16 + v % 10); }

std::vector<u8> dir_record(const std::string &name, u32 extent, u32 size, bool dir)
{
    size_t n = name.size();
    size_t len = 33 + n + (n % 2 == 0 ? 1 : 0);
    std::vector<u8> r(len, 0);
    r[0] = static_cast<u8>(len);
    put_both(&r[2], extent);
    put_both(&r[10], size);
    r[18] = 100; /* 2000-01-01 */
    r[19] = 1;
    r[20] = 1;
    r[25] = dir ? 2 : 0;
    r[28] = 1;
    r[31] = 1;
    r[32] = static_cast<u8>(n);
    memcpy(&r[33], name.data(), n);
    return r;
}

struct Dir {
    u32 lba = 0, sectors = 1;
    std::string parent;
    std::vector<std::vector<u8>> records;
};

/* Writes records into sectors of user data, never letting one cross a sector boundary. */
std::vector<u8> lay_out(const std::vector<std::vector<u8>> &records, u32 sectors)
{
    std::vector<u8> out(sectors * USER, 0);
    size_t off = 0;
    for (const std::vector<u8> &r : records) {
        if (off % USER + r.size() > USER) off = (off / USER + 1) * USER;
        if (off + r.size() > out.size()) abort(); /* the fixture's directory is too small */
        memcpy(&out[off], r.data(), r.size());
        off += r.size();
    }
    return out;
}

} // namespace

std::vector<u8> disc_bytes(const std::string &text) { return std::vector<u8>(text.begin(), text.end()); }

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
    for (u32 i = 0; i < text_size; i++) f.push_back(disc_exe_text_byte(i, seed));
    return f;
}

std::vector<u8> disc_build(const DiscSpec &spec)
{
    /* Directories: the root and one for every directory component named by a file path. */
    std::map<std::string, Dir> dirs;
    dirs[""].lba = ROOT;
    dirs[""].sectors = ROOT_SECTORS;
    u32 next = ROOT + ROOT_SECTORS;
    for (const DiscFile &f : spec.files) {
        std::string d;
        size_t pos = 0, sep;
        while ((sep = f.path.find('\\', pos)) != std::string::npos) {
            std::string child = f.path.substr(0, sep);
            if (!dirs.count(child)) {
                dirs[child].lba = next++;
                dirs[child].parent = d;
            }
            d = child;
            pos = sep + 1;
        }
    }
    struct Placed {
        const DiscFile *file;
        u32 lba;
    };
    std::vector<Placed> placed;
    for (const DiscFile &f : spec.files) {
        placed.push_back({&f, next});
        next += static_cast<u32>((f.data.size() + USER - 1) / USER);
    }
    u32 total = next;

    for (auto &[path, d] : dirs) {
        const Dir &parent = dirs[path.empty() ? "" : d.parent];
        d.records.push_back(dir_record(std::string(1, '\0'), d.lba, d.sectors * USER, true));
        d.records.push_back(dir_record(std::string(1, '\1'), parent.lba, parent.sectors * USER, true));
    }
    for (int i = 0; i < spec.root_fillers; i++) {
        char name[32];
        snprintf(name, sizeof name, "FILLER_RECORD_%04d.DAT;1", i);
        dirs[""].records.push_back(dir_record(name, 0, 0, false));
    }
    for (auto &[path, d] : dirs) {
        if (path.empty()) continue;
        size_t cut = path.rfind('\\');
        std::string leaf = cut == std::string::npos ? path : path.substr(cut + 1);
        dirs[d.parent].records.push_back(dir_record(leaf, d.lba, d.sectors * USER, true));
    }
    for (const Placed &p : placed) {
        size_t cut = p.file->path.rfind('\\');
        std::string parent = cut == std::string::npos ? "" : p.file->path.substr(0, cut);
        std::string leaf = cut == std::string::npos ? p.file->path : p.file->path.substr(cut + 1);
        dirs[parent].records.push_back(dir_record(leaf, p.lba, static_cast<u32>(p.file->data.size()), false));
    }

    std::vector<u8> user(total * USER, 0);
    u8 *pvd = &user[PVD * USER];
    pvd[0] = 1;
    memcpy(pvd + 1, "CD001", 5);
    pvd[6] = 1;
    memset(pvd + 8, ' ', 64);
    memcpy(pvd + 40, spec.label.data(), spec.label.size() < 32 ? spec.label.size() : 32);
    put_both(pvd + 80, spec.volume_sectors ? spec.volume_sectors : total);
    std::vector<u8> root = dir_record(std::string(1, '\0'), ROOT, ROOT_SECTORS * USER, true);
    memcpy(pvd + 156, root.data(), 34);
    u8 *term = &user[(PVD + 1) * USER];
    term[0] = 255;
    memcpy(term + 1, "CD001", 5);
    term[6] = 1;
    for (auto &[path, d] : dirs) {
        std::vector<u8> bytes = lay_out(d.records, d.sectors);
        memcpy(&user[d.lba * USER], bytes.data(), bytes.size());
    }
    for (const Placed &p : placed) memcpy(&user[p.lba * USER], p.file->data.data(), p.file->data.size());

    std::vector<u8> image(total * SECTOR, 0);
    for (u32 l = 0; l < total; l++) {
        u8 *s = &image[l * SECTOR];
        memset(s + 1, 0xFF, 10);
        u32 t = l + 150;
        s[12] = bcd(t / 4500);
        s[13] = bcd((t / 75) % 60);
        s[14] = bcd(t % 75);
        s[15] = 2;
        s[18] = s[22] = 0x08; /* sub-mode: data */
        memcpy(s + 24, &user[l * USER], USER);
    }
    return image;
}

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

