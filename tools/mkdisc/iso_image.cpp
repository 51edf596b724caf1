/* ISO 9660 images of raw Mode 2 Form 1 sectors and their CUE sheets. */
#include "tools/mkdisc/iso_image.h"

#include <cstring>
#include <map>

namespace {

// Sectors 0-15 stay zero, the primary descriptor sits at 16 and its terminator at 17, and the root
// takes 18-19; subdirectories and then file data follow from sector 20.
constexpr u32 PVD = 16, ROOT = 18, ROOT_SECTORS = 2;

void put32(u8 *p, u32 v)
{
    for (int i = 0; i < 4; i++) p[i] = static_cast<u8>(v >> (8 * i));
}
void put32be(u8 *p, u32 v)
{
    for (int i = 0; i < 4; i++) p[i] = static_cast<u8>(v >> (24 - 8 * i));
}
/* The both-byte-order form of ISO 9660: little-endian, then big-endian. */
void put_both(u8 *p, u32 v)
{
    put32(p, v);
    put32be(p + 4, v);
}
// Packs a value below 100 into two decimal digits, so 42 becomes 0x42.
u8 bcd(u32 v) { return static_cast<u8>((v / 10) * 16 + v % 10); }

std::vector<u8> dir_record(const std::string &name, u32 extent, u32 size, bool dir)
{
    size_t n = name.size();
    // A record is 33 bytes plus the name, padded to an even length: a 10-byte name such as
    // "GAME.EXE;1" gives 43, padded to 44.
    size_t len = 33 + n + (n % 2 == 0 ? 1 : 0);
    std::vector<u8> r(len, 0);
    r[0] = static_cast<u8>(len);
    put_both(&r[2], extent);
    put_both(&r[10], size);
    // Bytes 18-20 are the year since 1900, month and day; byte 25 flag 2 marks a directory; bytes
    // 28 and 31 are the volume sequence number 1 in both byte orders.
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
    // A subdirectory gets one sector unless set otherwise; only the root is given two.
    u32 lba = 0, sectors = 1;
    std::string parent;
    std::vector<std::vector<u8>> records;
};

/* Writes records into sectors of user data, never letting one cross a sector boundary. False when they do
 * not fit. */
bool lay_out(const std::vector<std::vector<u8>> &records, u32 sectors, std::vector<u8> *out)
{
    out->assign(sectors * ISO_USER_SECTOR, 0);
    size_t off = 0;
    for (const std::vector<u8> &r : records) {
        // A record that would cross into the next sector starts that sector instead: at offset
        // 2040 a 44-byte record moves to 2048.
        if (off % ISO_USER_SECTOR + r.size() > ISO_USER_SECTOR) off = (off / ISO_USER_SECTOR + 1) * ISO_USER_SECTOR;
        if (off + r.size() > out->size()) return false;
        memcpy(&(*out)[off], r.data(), r.size());
        off += r.size();
    }
    return true;
}

} // namespace

std::vector<u8> iso_build(const IsoSpec &spec)
{
    /* Directories: the root and one for every directory component named by a file path. */
    std::map<std::string, Dir> dirs;
    dirs[""].lba = ROOT;
    dirs[""].sectors = ROOT_SECTORS;
    u32 next = ROOT + ROOT_SECTORS;
    for (const IsoFile &f : spec.files) {
        std::string d;
        size_t pos = 0, sep;
        // Each prefix ending at a backslash becomes a directory, so "SUB\\A\\X" makes "SUB" and
        // then "SUB\\A" with "SUB" as its parent.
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
    std::vector<u32> file_lba;
    for (const IsoFile &f : spec.files) {
        file_lba.push_back(next);
        // Files start on sector boundaries after the directories; an empty file takes no sectors
        // and shares its start with the next file.
        next += static_cast<u32>((f.data.size() + ISO_USER_SECTOR - 1) / ISO_USER_SECTOR);
    }
    const u32 total = next;

    for (auto &[path, d] : dirs) {
        // The root's parent is the root itself; every other parent was added to the map before
        // this loop, so the lookup adds no entry.
        const Dir &parent = dirs[path.empty() ? "" : d.parent];
        // The one-byte names 0 and 1 are the "." and ".." entries, so both records are 34 bytes.
        d.records.push_back(dir_record(std::string(1, '\0'), d.lba, d.sectors * ISO_USER_SECTOR, true));
        d.records.push_back(dir_record(std::string(1, '\1'), parent.lba, parent.sectors * ISO_USER_SECTOR, true));
    }
    for (auto &[path, d] : dirs) {
        if (path.empty()) continue;
        size_t cut = path.rfind('\\');
        std::string leaf = cut == std::string::npos ? path : path.substr(cut + 1);
        // Subdirectory entries go into their parents in the map's key order, before any file
        // entry.
        dirs[d.parent].records.push_back(dir_record(leaf, d.lba, d.sectors * ISO_USER_SECTOR, true));
    }
    for (size_t i = 0; i < spec.files.size(); i++) {
        const std::string &p = spec.files[i].path;
        size_t cut = p.rfind('\\');
        std::string parent = cut == std::string::npos ? "" : p.substr(0, cut);
        std::string leaf = cut == std::string::npos ? p : p.substr(cut + 1);
        dirs[parent].records.push_back(
            dir_record(leaf, file_lba[i], static_cast<u32>(spec.files[i].data.size()), false));
    }

    std::vector<u8> user(total * ISO_USER_SECTOR, 0);
    u8 *pvd = &user[PVD * ISO_USER_SECTOR];
    pvd[0] = 1;
    memcpy(pvd + 1, "CD001", 5);
    pvd[6] = 1;
    memset(pvd + 8, ' ', 64);
    // Bytes 8-71 hold the system and volume identifiers as spaces; the label overwrites the volume
    // identifier at 40, cut to 32 bytes.
    memcpy(pvd + 40, spec.label.data(), spec.label.size() < 32 ? spec.label.size() : 32);
    put_both(pvd + 80, total);
    std::vector<u8> root = dir_record(std::string(1, '\0'), ROOT, ROOT_SECTORS * ISO_USER_SECTOR, true);
    // The root's 34-byte record is copied to offset 156, where readers find the root.
    memcpy(pvd + 156, root.data(), 34);
    u8 *term = &user[(PVD + 1) * ISO_USER_SECTOR];
    term[0] = 255;
    memcpy(term + 1, "CD001", 5);
    term[6] = 1;
    for (auto &[path, d] : dirs) {
        std::vector<u8> bytes;
        // One directory overflowing its sectors makes the whole image empty.
        if (!lay_out(d.records, d.sectors, &bytes)) return {};
        memcpy(&user[d.lba * ISO_USER_SECTOR], bytes.data(), bytes.size());
    }
    for (size_t i = 0; i < spec.files.size(); i++)
        if (!spec.files[i].data.empty())
            memcpy(&user[file_lba[i] * ISO_USER_SECTOR], spec.files[i].data.data(), spec.files[i].data.size());

    /* Raw sectors: sync pattern, header (BCD time from 00:02:00, mode 2), sub-header of a data sector. */
    std::vector<u8> image(total * ISO_RAW_SECTOR, 0);
    for (u32 l = 0; l < total; l++) {
        u8 *s = &image[l * ISO_RAW_SECTOR];
        // The sync pattern is 0x00, ten 0xFF bytes, then 0x00.
        memset(s + 1, 0xFF, 10);
        // 150 sectors are two seconds at 75 sectors a second, so sector 0 is 00:02:00; 4500 is 60
        // × 75 sectors a minute.
        u32 t = l + 150;
        s[12] = bcd(t / 4500);
        s[13] = bcd((t / 75) % 60);
        s[14] = bcd(t % 75);
        s[15] = 2;
        // Both copies of the sub-header get submode 0x08, the data bit.
        s[18] = s[22] = 0x08;
        memcpy(s + 24, &user[l * ISO_USER_SECTOR], ISO_USER_SECTOR);
    }
    return image;
}

std::string iso_cue_sheet(const std::string &bin_name)
{
    // The sheet's index starts at 00:00:00 of the file, since the 00:02:00 offset is already in
    // the sector headers.
    return "FILE \"" + bin_name + "\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n";
}
