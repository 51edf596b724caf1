/* Disc identification and direct boot on disc images built here, read through the disc-image plug-in and the
 * built-in disc-reader service. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/boot.h"
#include "core/mem.h"
#include "core/plugins.h"
#include "core/psx_config.h"
#include "cpu/cpu.h"
#include "platform/sif/disc_reader.h"
#include "platform/sif/rpc.h"
#include "plugins/cdimage/cdimage.h"
#include "tests/cdimage/disc_fixture.h"

// Both are filled by boot_cd_identify; the tests read the volume label and the game code from them
// directly.
extern char cd_volume_label[12];
extern char cd_game_id[10];

namespace {

// Each test starts with no disc open, the disc-reader service and RPC reset, a freshly bound
// zeroed cdr_ops table, no BIOS, automatic region selection with NTSC, a new temporary directory
// and a cleared guest machine.
class BootCd : public testing::Test {
protected:
    std::string dir;

    void SetUp() override
    {
        cdr_close();
        disc_reader_reset();
        sif_rpc_reset();
        snprintf(PsxConfig.boot_path, sizeof PsxConfig.boot_path, "host:");
        // What cdr_init prints is captured and discarded so it stays out of the test log.
        testing::internal::CaptureStdout();
        cdr_init();
        testing::internal::GetCapturedStdout();
        memset(&cdr_ops, 0, sizeof cdr_ops);
        cdr_bind(&cdr_ops);
        // With no BIOS, boot_cd_direct loads the executable itself; WithBiosAndLabels shows that
        // with one it only returns through ra.
        PsxConfig.no_bios = 1;
        PsxConfig.region_auto = 1;
        PsxConfig.pal = 0;
        dir = disc_tmp_dir();
        disc_guest_setup();
        // Cleared so that a code identified in an earlier test cannot satisfy a later check.
        memset(cd_game_id, 0, sizeof cd_game_id);
    }
    void TearDown() override
    {
        cdr_close();
        disc_tmp_clean(dir);
    }
    /* Writes the image and opens it as the disc. */
    void insert(const std::vector<u8> &image)
    {
        // The previous disc is closed first so that cdr_open reads the newly written image at the
        // same path.
        cdr_close();
        std::string path = dir + "/disc.bin";
        disc_write_file(path, image);
        snprintf(cd_image_path, sizeof cd_image_path, "%s", path.c_str());
        testing::internal::CaptureStdout();
        ASSERT_EQ(cdr_open(), 0);
        testing::internal::GetCapturedStdout();
    }
    // Captures what boot_cd_identify prints, such as "Cdrom: TEST_LABEL_, ABCD12345" and a
    // newline, into out, and returns its result.
    int identify(std::string *out)
    {
        testing::internal::CaptureStdout();
        int r = boot_cd_identify();
        *out = testing::internal::GetCapturedStdout();
        return r;
    }
};

// The BOOT line is followed by TCB and EVENT lines, so the expected game codes only come out if
// the BOOT value ends at the CR.
std::vector<u8> cnf(const std::string &boot) { return disc_bytes("BOOT = " + boot + "\r\nTCB = 4\r\nEVENT = 10\r\n"); }

// Compares the seeded pattern with guest RAM from addr's offset in the 2 MB; 0x80010000, for
// example, masks to 0x10000.
bool text_loaded(u32 addr, u32 size, u8 seed)
{
    for (u32 i = 0; i < size; i++)
        if (guest_ram[(addr & 0x1FFFFF) + i] != disc_exe_text_byte(i, seed)) return false;
    return true;
}

// One disc layout with what identification and boot_cd_direct should give; an empty game_id means
// no code is expected, and the printed line and region are then not checked.
struct BootCase {
    const char *what;
    std::vector<DiscFile> files;
    int root_fillers;
    int result;         /* boot_cd_direct */
    u8 seed;            /* which executable was loaded (its text seed) */
    const char *game_id; /* after identification */
    u32 pal;
};

TEST_F(BootCd, LookupAndBootTable)
{
    const u32 pc = 0x80010000, gp = 0x80090000, text = 0x80010000, sp = 0x801FFF00;
    auto exe = [&](u8 seed) { return disc_exe(pc, gp, text, 0x1800, 0x801FF000, seed); };
    // A code is the executable's name without underscore, dot and version, with its case kept:
    // ABCD_123.45;1 gives ABCD12345. A BOOT name matched only as a prefix, or one naming a
    // directory, fails with -1.
    const std::vector<BootCase> cases = {
        {"SYSTEM.CNF with a backslash", {{"SYSTEM.CNF;1", cnf("cdrom:\\ABCD_123.45;1")}, {"ABCD_123.45;1", exe(3)}},
         0, 0, 3, "ABCD12345", 0},
        {"no blanks around the equals sign", {{"SYSTEM.CNF;1", disc_bytes("BOOT=cdrom:\\ABCD_123.45;1\n")},
         {"ABCD_123.45;1", exe(4)}}, 0, 0, 4, "ABCD12345", 0},
        {"without the backslash", {{"SYSTEM.CNF;1", cnf("cdrom:ABCD_123.45;1")}, {"ABCD_123.45;1", exe(5)}},
         0, 0, 5, "ABCD12345", 0},
        {"a European code selects PAL", {{"SYSTEM.CNF;1", cnf("cdrom:\\SLES_012.34;1")}, {"SLES_012.34;1", exe(6)}},
         0, 0, 6, "SLES01234", 1},
        {"lower-case name, no version", {{"SYSTEM.CNF;1", cnf("cdrom:\\slus_555.55")}, {"SLUS_555.55;1", exe(7)}},
         0, 0, 7, "slus55555", 0},
        {"in a subdirectory", {{"SYSTEM.CNF;1", cnf("cdrom:\\GAMEDIR\\MAIN.EXE;1")}, {"GAMEDIR\\MAIN.EXE;1", exe(8)}},
         0, 0, 8, "", 0},
        {"PSX.EXE only", {{"PSX.EXE;1", exe(9)}}, 0, 0, 9, "", 0},
        {"records in the root's second sector", {{"SYSTEM.CNF;1", cnf("cdrom:\\ABCD_123.45;1")},
         {"ABCD_123.45;1", exe(10)}}, 50, 0, 10, "ABCD12345", 0},
        {"nothing to boot", {{"README.TXT;1", disc_bytes("hello")}}, 0, -1, 0, "", 0},
        {"named executable missing", {{"SYSTEM.CNF;1", cnf("cdrom:\\ABCD_123.45;1")}, {"PSX.EXE;1", exe(11)}},
         0, -1, 0, "", 0},
        {"a name that only begins with the wanted one", {{"SYSTEM.CNF;1", cnf("cdrom:\\GAME")}, {"GAME.EXE;1", exe(12)}},
         0, -1, 0, "", 0},
        {"a directory is no file", {{"SYSTEM.CNF;1", cnf("cdrom:\\GAMEDIR")}, {"GAMEDIR\\X;1", exe(13)}}, 0, -1, 0,
         "", 0},
    };
    for (const BootCase &c : cases) {
        SCOPED_TRACE(c.what);
        DiscSpec spec;
        // Twelve characters, while the printed line expects only the first eleven, TEST_LABEL_.
        spec.label = "TEST_LABEL_X";
        spec.files = c.files;
        spec.root_fillers = c.root_fillers;
        insert(disc_build(spec));
        // RAM is cleared for each case so that text_loaded and the zero check see only this case's
        // load.
        disc_guest_setup();
        memset(cd_game_id, 0, sizeof cd_game_id);
        // pal starts as the opposite of the expected value, so the check below shows that
        // identification set it.
        PsxConfig.pal = 1 - c.pal;
        std::string out;
        EXPECT_EQ(identify(&out), 0);
        EXPECT_STREQ(cd_game_id, c.game_id);
        // Only cases with a code check the printed line, the stored code, the region and a single
        // vsync-rate update.
        if (*c.game_id) {
            EXPECT_EQ(out, std::string("Cdrom: TEST_LABEL_, ") + c.game_id + "\n");
            EXPECT_STREQ(PsxConfig.game_id, c.game_id);
            EXPECT_EQ(PsxConfig.pal, c.pal);
            EXPECT_EQ(disc_vsync_rate_calls, 1);
        }
        EXPECT_EQ(boot_cd_direct(), c.result);
        if (c.result == 0) {
            // pc, gp (r28) and sp (r29) come from the header; its stack 0x801FF000 is used instead
            // of the default 0x801FFF00.
            EXPECT_EQ(cpu_regs->pc, pc);
            EXPECT_EQ(cpu_regs->gpr[28], gp);
            EXPECT_EQ(cpu_regs->gpr[29], 0x801FF000u);
            EXPECT_TRUE(text_loaded(text, 0x1800, c.seed));
            // Byte 0x1800 of the pattern would be (0x1800 * 7 + seed) & 0xFF, which is the seed
            // itself and never zero here, so a zero shows the load stopped at the text size.
            EXPECT_EQ(guest_ram[(text & 0x1FFFFF) + 0x1800], 0); /* nothing after the text */
        }
    }
    (void)sp;
}

TEST_F(BootCd, ExecutableLoading)
{
    // size goes into the header and may differ from file_size.
    struct Case {
        const char *what;
        u32 text, size, sp, file_size; /* file_size: text bytes the file holds */
        int result;
        u32 loaded;                    /* bytes expected in RAM at text */
        u32 want_sp;
    };
    // At 0x801FF000 the RAM offset is 0x1FF000, so only 0x1000 of the 0x2000 bytes fit below
    // 0x200000, and at 0x801FFC00 only 0x400 do. BIOS and unmapped addresses load nothing, yet the
    // boot still returns 0.
    const Case cases[] = {
        {"stack 0 gives the default", 0x80020000, 0x800, 0, 0x800, 0, 0x800, 0x801FFF00},
        {"size 0 loads nothing", 0x80020000, 0, 0x801F0000, 0, 0, 0, 0x801F0000},
        {"a size that is not a whole sector", 0x80020000, 3000, 0x801F0000, 3000, 0, 3000, 0x801F0000},
        {"text that runs past the image: zeros", 0x80020000, 0x3000, 0x801F0000, 0x1000, 0, 0x1000, 0x801F0000},
        {"text in the BIOS is not written", 0xBFC00000, 0x800, 0x801F0000, 0x800, 0, 0, 0x801F0000},
        {"text on an unmapped page", 0x1F000000, 0x800, 0x801F0000, 0x800, 0, 0, 0x801F0000},
        {"text past the end of RAM stops there", 0x801FF000, 0x2000, 0x801F0000, 0x2000, 0, 0x1000, 0x801F0000},
        {"a sector across the end of RAM", 0x801FFC00, 0x1000, 0x801F0000, 0x1000, 0, 0x400, 0x801F0000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<u8> exe = disc_exe(0x80020000, 0, c.text, c.file_size, c.sp, 2);
        // Replaces the header's text size at 0x1C so the header can claim more or less than the
        // file holds.
        memcpy(&exe[0x1C], &c.size, 4);
        DiscSpec spec;
        spec.files = {{"PSX.EXE;1", exe}};
        insert(disc_build(spec));
        disc_guest_setup();
        EXPECT_EQ(boot_cd_direct(), c.result);
        EXPECT_EQ(cpu_regs->gpr[29], c.want_sp);
        EXPECT_EQ(cpu_regs->pc, 0x80020000u);
        if (c.loaded) {
            EXPECT_TRUE(text_loaded(c.text, c.loaded, 2));
        }
        // In the end-of-RAM cases end is exactly MEM_RAM_SIZE, past the array, so the following
        // byte is only checked below it.
        const u32 end = (c.text & 0x1FFFFF) + c.loaded;
        if (c.result == 0 && c.loaded && end < MEM_RAM_SIZE) {
            EXPECT_EQ(guest_ram[end], 0);
        }
        /* nothing wraps round into low RAM through the mirror that follows the 2 MB */
        for (u32 i = 0; i < 0x4000; i++) ASSERT_EQ(guest_ram[i], 0) << i;
        // The BIOS case must leave the BIOS image untouched even though its pages are mapped for
        // reading.
        EXPECT_EQ(disc_guest_bios[0], 0);
    }
}

/* A text size from the disc buys at most guest RAM's worth of sector reads, not four gigabytes of them. */
TEST_F(BootCd, TextSizeBeyondGuestRamIsCut)
{
    std::vector<u8> exe = disc_exe(0x80010000, 0, 0x80010000, 0x800, 0, 2);
    const u32 size = 0xFFFFF800u;
    memcpy(&exe[0x1C], &size, 4);
    DiscSpec spec;
    spec.files = {{"PSX.EXE;1", exe}};
    insert(disc_build(spec));
    disc_guest_setup();
    disc_reader_calls[DISC_READER_READ] = 0;
    EXPECT_EQ(boot_cd_direct(), 0);
    EXPECT_TRUE(text_loaded(0x80010000, 0x800, 2));
    // With 2 MB of RAM the bound works out as 0x200000 / 2048 = 1024, / 12 = 85, + 2 = 87 read
    // calls.
    EXPECT_LE(disc_reader_calls[DISC_READER_READ], MEM_RAM_SIZE / 2048 / 12 + 2);
}

TEST_F(BootCd, DamagedDiscs)
{
    DiscSpec spec;
    spec.files = {{"SYSTEM.CNF;1", cnf("cdrom:\\ABCD_123.45;1")}, {"ABCD_123.45;1", disc_exe(0x80010000, 0, 0x80010000, 0x800, 0)}};
    std::vector<u8> good = disc_build(spec);
    // Byte offset of the root's records in the raw image: sector 18, past the 24 bytes of sync,
    // header and subheader that come before a Mode 2 Form 1 sector's data.
    const u32 root = 18 * 2352 + 24;
    // Steps by each record's first byte, which is its length in ISO 9660; records 0 and 1 are the
    // directory itself and its parent, so record 2 is the first file.
    auto record = [&](std::vector<u8> &img, int n) { /* offset of the root's record n */
        u32 off = root;
        for (int i = 0; i < n; i++) off += img[off];
        return off;
    };
    struct Case {
        const char *what;
        void (*damage)(std::vector<u8> &img, u32 rec);
    };
    // Byte 32 of a record is its name length and the name starts at 33, so a length of 200 runs
    // past the record, and a record length of 20 leaves no room for a name.
    const Case cases[] = {
        {"a name longer than its record", [](std::vector<u8> &img, u32 rec) { img[rec + 32] = 200; }},
        {"a record too short for a name", [](std::vector<u8> &img, u32 rec) { img[rec] = 20; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<u8> img = good;
        c.damage(img, record(img, 2));
        insert(img);
        // A damaged record makes the boot fail, but identification still succeeds.
        EXPECT_EQ(boot_cd_direct(), -1);
        std::string out;
        EXPECT_EQ(identify(&out), 0);
    }

    /* SYSTEM.CNF filling its whole sector with no terminator and an over-long name. */
    DiscSpec full;
    // The 14-character prefix plus 2034 letters fill exactly 2048 bytes.
    std::string text = "BOOT = cdrom:\\" + std::string(2048 - 14, 'A');
    full.files = {{"SYSTEM.CNF;1", disc_bytes(text)}, {"PSX.EXE;1", disc_exe(0x80010000, 0, 0x80010000, 0, 0)}};
    insert(disc_build(full));
    // The PSX.EXE on the disc does not change the result.
    EXPECT_EQ(boot_cd_direct(), -1);
    std::string out;
    EXPECT_EQ(identify(&out), 0);

    /* No disc: nothing can be read. */
    cdr_close();
    EXPECT_EQ(boot_cd_direct(), -1);
    EXPECT_EQ(identify(&out), -1);
}

TEST_F(BootCd, WithBiosAndLabels)
{
    DiscSpec spec;
    spec.label = " BLANK";
    spec.files = {{"SYSTEM.CNF;1", cnf("cdrom:\\ABCD_123.45;1")}, {"ABCD_123.45;1", disc_exe(0x80010000, 0, 0x80010000, 0x800, 0)}};
    insert(disc_build(spec));
    std::string out;
    EXPECT_EQ(identify(&out), 0);
    EXPECT_STREQ(cd_volume_label, "ABCD12345"); /* a label beginning with a blank gives way to the code */
    EXPECT_EQ(out, "Cdrom: ABCD12345, ABCD12345\n");

    /* With a BIOS the disc is left to it: the guest returns from the BIOS call. */
    PsxConfig.no_bios = 0;
    // ra is where the guest returns from the BIOS call, and the boot sets pc to it.
    cpu_regs->gpr[31] = 0x80030ABC;
    EXPECT_EQ(boot_cd_direct(), 0);
    EXPECT_EQ(cpu_regs->pc, 0x80030ABCu);
    // Offset 0x10000 is where text at 0x80010000 would land, so a zero shows that nothing was
    // loaded.
    EXPECT_EQ(guest_ram[0x10000], 0);

    /* Region selection off: pal stays. */
    PsxConfig.region_auto = 0;
    // The code is not European, so automatic selection would have set pal to 0.
    PsxConfig.pal = 1;
    identify(&out);
    EXPECT_EQ(PsxConfig.pal, 1u);
}

} // namespace
