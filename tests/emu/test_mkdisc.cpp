/* The disc images mkdisc builds: volume descriptor, directories walked as a reader walks them, file data, the
 * raw sectors' headers, and the directory that overflows. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/mkdisc/iso_image.h"

namespace {

// Reads a little-endian 32-bit value; the top byte is cast to u32 before the shift by 24, so a top
// byte of 0x80 or more does not shift into an int's sign bit.
u32 le32(const u8 *p) { return p[0] | p[1] << 8 | p[2] << 16 | (u32)p[3] << 24; }

// A raw sector is ISO_RAW_SECTOR bytes, and its user data starts 24 bytes in: 12 bytes of sync, a
// 4-byte header and an 8-byte sub-header, the layout the raw-sector test checks.
const u8 *user(const std::vector<u8> &img, u32 lba) { return &img[lba * ISO_RAW_SECTOR + 24]; }

/* Looks name up in the directory at lba (size bytes), as a disc reader does; false when it is missing. */
bool find(const std::vector<u8> &img, u32 lba, u32 size, const std::string &name, u32 *out_lba, u32 *out_size)
{
    // Only whole sectors are walked, so a size below ISO_USER_SECTOR looks at no sector and finds
    // nothing.
    for (u32 s = 0; s < size / ISO_USER_SECTOR; s++) {
        const u8 *d = user(img, lba + s);
        // A zero length byte ends the records in this sector; the walk then goes on to the next
        // sector, and the rest of this one is padding.
        for (u32 off = 0; off < ISO_USER_SECTOR && d[off];) {
            const u8 *r = d + off;
            // Uses the ISO 9660 record layout: the name length is at byte 32 and the name at 33,
            // and the little-endian halves of the extent LBA and data size are at 2 and 10.
            if (r[32] == name.size() && memcmp(r + 33, name.data(), name.size()) == 0) {
                *out_lba = le32(r + 2);
                *out_size = le32(r + 10);
                return true;
            }
            // Each record starts with its own length, so a record with length 0 is never reached
            // here because the loop test stops on it.
            off += r[0];
        }
    }
    return false;
}

TEST(MkDisc, FilesAreFoundWhereTheDirectoriesSay)
{
    IsoSpec spec;
    spec.label = "DEMO_LABEL";
    std::vector<u8> big(5000);
    for (size_t i = 0; i < big.size(); i++) big[i] = (u8)(i * 7);
    // The backslash puts BIG.BIN in a DATA subdirectory, and EMPTY.DAT checks that a file with no
    // data still gets a record.
    spec.files = {{"SYSTEM.CNF;1", {'B', 'O', 'O', 'T'}}, {"DATA\\BIG.BIN;1", big}, {"EMPTY.DAT;1", {}}};
    std::vector<u8> img = iso_build(spec);
    ASSERT_FALSE(img.empty());
    ASSERT_EQ(img.size() % ISO_RAW_SECTOR, 0u);
    const u32 sectors = (u32)(img.size() / ISO_RAW_SECTOR);

    // The primary volume descriptor is at sector 16. The 10-character label fills the start of the
    // volume id at byte 40, so byte 50 must be the space padding, and byte 80 holds the volume
    // size in sectors.
    const u8 *pvd = user(img, 16);
    EXPECT_EQ(pvd[0], 1);
    EXPECT_EQ(0, memcmp(pvd + 1, "CD001", 5));
    EXPECT_EQ(std::string((const char *)pvd + 40, 10), "DEMO_LABEL");
    EXPECT_EQ(pvd[50], ' ');
    EXPECT_EQ(le32(pvd + 80), sectors);
    EXPECT_EQ(user(img, 17)[0], 255) << "descriptor set terminator";

    // The root directory record sits at byte 156 of the descriptor, with the same +2 extent and
    // +10 size fields that find reads.
    const u32 root = le32(pvd + 156 + 2), root_size = le32(pvd + 156 + 10);
    u32 lba, size;
    ASSERT_TRUE(find(img, root, root_size, "SYSTEM.CNF;1", &lba, &size));
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(0, memcmp(user(img, lba), "BOOT", 4));
    ASSERT_TRUE(find(img, root, root_size, "EMPTY.DAT;1", &lba, &size));
    EXPECT_EQ(size, 0u);

    u32 dir, dir_size;
    ASSERT_TRUE(find(img, root, root_size, "DATA", &dir, &dir_size));
    u32 parent, parent_size;
    // The parent entry ".." is stored under the one-byte name 0x01, and its extent must lead back
    // to the root.
    ASSERT_TRUE(find(img, dir, dir_size, std::string(1, '\1'), &parent, &parent_size));
    EXPECT_EQ(parent, root);
    ASSERT_TRUE(find(img, dir, dir_size, "BIG.BIN;1", &lba, &size));
    ASSERT_EQ(size, 5000u);
    // 5000 bytes need ceil(5000 / 2048) = 3 sectors, which must all lie inside the image.
    ASSERT_LE(lba + 3, sectors);
    std::vector<u8> back;
    // Joins the three user areas (6144 bytes) and then cuts them to the file's 5000 bytes.
    for (u32 s = 0; s < 3; s++) back.insert(back.end(), user(img, lba + s), user(img, lba + s) + ISO_USER_SECTOR);
    back.resize(5000);
    EXPECT_EQ(back, big) << "a file over several sectors";
}

TEST(MkDisc, RawSectorsCarryTheirTimeAndDataSubHeader)
{
    IsoSpec spec;
    // 80 sectors of data carry the image past LBA 75, where the seconds field of the address first
    // rolls over.
    spec.files = {{"A.BIN;1", std::vector<u8>(80 * ISO_USER_SECTOR, 1)}};
    std::vector<u8> img = iso_build(spec);
    ASSERT_GT(img.size(), 76u * ISO_RAW_SECTOR);
    // Addresses are BCD minute, second and frame with a 150-frame offset: LBA 0 is 00:02:00, LBA
    // 74 puts frame 74 as the byte 0x74, and LBA 75 is 00:03:00.
    struct Case {
        u32 lba;
        u8 m, s, f;
    } cases[] = {{0, 0x00, 0x02, 0x00}, {74, 0x00, 0x02, 0x74}, {75, 0x00, 0x03, 0x00}};
    for (const Case &c : cases) {
        const u8 *s = &img[c.lba * ISO_RAW_SECTOR];
        EXPECT_EQ(s[0], 0);
        EXPECT_EQ(s[1], 0xFF);
        EXPECT_EQ(s[11], 0);
        EXPECT_EQ(s[12], c.m) << c.lba;
        EXPECT_EQ(s[13], c.s) << c.lba;
        EXPECT_EQ(s[14], c.f) << c.lba;
        EXPECT_EQ(s[15], 2) << "mode 2";
        // The sub-header's submode byte carries the data flag, and the sub-header is written
        // twice, so byte 22 repeats byte 18.
        EXPECT_EQ(s[18], 0x08);
        EXPECT_EQ(s[22], 0x08);
    }
}

TEST(MkDisc, ADirectoryThatOverflowsGivesNoImage)
{
    IsoSpec spec;
    // Two hundred long names are more than the root directory can hold, so iso_build returns an
    // empty image instead of a partial one.
    for (int i = 0; i < 200; i++) spec.files.push_back({"FILE_WITH_A_LONG_NAME_" + std::to_string(i) + ".BIN;1", {1}});
    EXPECT_TRUE(iso_build(spec).empty());
    EXPECT_EQ(iso_cue_sheet("d.bin"), "FILE \"d.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n");
}

} // namespace
