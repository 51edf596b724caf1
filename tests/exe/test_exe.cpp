/* Loading PS-X executables from host files: header fields, the text in guest RAM and the compiled code it
 * replaces, the refused kinds and short files, and text kept inside guest RAM. */
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/boot.h"
#include "core/mem.h"
#include "tests/rcnt/machine.h"

namespace {

// Copies in host byte order, so the header comes out little-endian only on a little-endian host.
void put32(std::vector<u8> &b, size_t off, u32 v) { memcpy(&b[off], &v, 4); }

/* A PS-X EXE with text_size bytes of text (byte i = i * 7 + 1) of which the file holds file_text bytes. */
std::vector<u8> make_exe(u32 pc, u32 gp, u32 text, u32 text_size, u32 sp, u32 file_text)
{
    // The header takes 0x800 bytes and the text follows it. file_text below text_size makes a file
    // shorter than its header claims.
    std::vector<u8> b(0x800 + file_text, 0);
    memcpy(b.data(), "PS-X EXE", 8);
    put32(b, 0x10, pc);
    put32(b, 0x14, gp);
    put32(b, 0x18, text);
    put32(b, 0x1C, text_size);
    put32(b, 0x30, sp);
    for (u32 i = 0; i < file_text; i++) b[0x800 + i] = static_cast<u8>(i * 7 + 1);
    return b;
}

class Exe : public MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        // Naming the file after the process id keeps test processes that run at once from sharing
        // a file.
        snprintf(path, sizeof path, "/tmp/dunmor_exe_%d.exe", static_cast<int>(getpid()));
    }
    void TearDown() override
    {
        unlink(path);
        MachineTest::TearDown();
    }
    /* Writes bytes to the file, loads it and returns what it printed. */
    std::string load(const std::vector<u8> &bytes, int want = 1)
    {
        FILE *f = fopen(path, "wb");
        // An empty vector writes nothing and leaves an empty file.
        if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        testing::internal::CaptureStdout();
        EXPECT_EQ(boot_exe_load(path), want);
        return testing::internal::GetCapturedStdout();
    }
    // Guest addresses are masked to the 2 MiB of RAM, so 0x80010000 and 0x00010000 both reach
    // offset 0x10000. Bytes are compared with the i * 7 + 1 pattern that make_exe writes.
    bool text_in_ram(u32 at, u32 n)
    {
        for (u32 i = 0; i < n; i++)
            if (guest_ram[(at + i) & 0x1FFFFF] != static_cast<u8>(i * 7 + 1)) return false;
        return true;
    }
    char path[64];
};

TEST_F(Exe, LoadsTheTextAndSetsTheRegisters)
{
    struct Case {
        const char *what;
        u32 text, size, sp, want_sp, loaded;
    };
    const Case cases[] = {
        {"two sectors", 0x80010000, 0x1000, 0x801FF000, 0x801FF000, 0x1000},
        {"stack 0 gives the default", 0x80010000, 0x800, 0, 0x801FFF00, 0x800},
        {"a size that is not a whole sector", 0x00020000, 3001, 0x801F0000, 0x801F0000, 3001},
        {"text past the end of RAM stops there", 0x801FF800, 0x1000, 0, 0x801FFF00, 0x800},
        {"text in the BIOS is not written", 0xBFC00000, 0x800, 0, 0x801FFF00, 0},
        {"size 0", 0x80010000, 0, 0, 0x801FFF00, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case calls SetUp again, so it starts from a fresh machine.
        SetUp();
        // The marker in the last four bytes of RAM is overwritten only when the text reaches the
        // end of RAM; text_in_ram checks that this happens.
        memset(guest_ram + MEM_RAM_SIZE - 4, 0x33, 4);
        std::string out = load(make_exe(0x80010040, 0x80090000, c.text, c.size, c.sp, c.size));
        EXPECT_EQ(out, "");
        EXPECT_EQ(cpu_regs->pc, 0x80010040u);
        EXPECT_EQ(cpu_regs->gpr[28], 0x80090000u);
        // A stack of 0 in the header falls back to 0x801FFF00.
        EXPECT_EQ(cpu_regs->gpr[29], c.want_sp);
        EXPECT_TRUE(text_in_ram(c.text, c.loaded));
        // The byte just past a fully loaded text stays zero, so 3001 bytes are not rounded up to a
        // whole sector.
        if (c.loaded && c.loaded == c.size) {
            EXPECT_EQ(guest_ram[(c.text + c.loaded) & 0x1FFFFF], 0);
        }
        // The case that runs past the end stops there: the 0x800 bytes from 0x801FF800 end exactly
        // at RAM's end, and offset 0 stays 0.
        EXPECT_EQ(guest_ram[0], 0); /* nothing wraps to the start of RAM */
        // The BIOS case must leave BIOS memory unwritten.
        for (u32 i = 0; i < 0x800; i++) ASSERT_EQ(guest_bios[i], 0);
        std::vector<std::pair<u32, u32>> inv;
        // The compiled code over the text is invalidated once, counted in words rounded up: 3001
        // bytes give 751 words.
        if (c.loaded) inv.emplace_back(c.text, (c.loaded + 3) / 4);
        EXPECT_EQ(machine_calls.invalidate, inv);
        EXPECT_STREQ(cd_game_id, "NOCDINDRV");
        EXPECT_STREQ(cd_volume_label, "NOCD_000.00");
    }
}

TEST_F(Exe, RefusedFiles)
{
    std::vector<u8> cpe = {'C', 'P', 'E', 1, 0, 0}, coff = {0x62, 0x01, 3, 0}, other(100, 0xEE);
    std::vector<u8> short_text = make_exe(0x80010000, 0, 0x80010000, 0x1000, 0, 0x7FF);
    // 0xFFFFF900 plus the 0x800-byte header, taken in 32 bits, wraps to 0x100, which is smaller
    // than the file, yet the load must still be refused.
    std::vector<u8> huge_text = make_exe(0x80010000, 0, 0x80010000, 0xFFFFF900u, 0, 0x800);
    std::vector<u8> header_only = make_exe(0x80010000, 0, 0x80010000, 0x800, 0, 0);
    // 40 bytes end before the stack field at 0x30, so the header itself is cut.
    header_only.resize(40);
    struct Case {
        const char *what;
        const std::vector<u8> &bytes;
        const char *message;
    };
    const Case cases[] = {
        {"CPE", cpe, "CPE executables not supported"},
        {"COFF", coff, "COFF executables not supported"},
        {"other", other, "Not a valid PSX-EXE"},
        {"empty", std::vector<u8>(), "Not a valid PSX-EXE"},
        {"text shorter than the header says", short_text, "PS-X EXE file shorter than its header says: "},
        {"a size that wraps", huge_text, "PS-X EXE file shorter than its header says: "},
        {"a cut header", header_only, "PS-X EXE file shorter than its header says: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // pc is set first so that a refused load can be seen leaving it untouched.
        cpu_regs->pc = 0xBFC00000;
        std::string out = load(c.bytes);
        // rfind at position 0 tests for a prefix, because the short-file message goes on after the
        // text compared.
        EXPECT_EQ(out.rfind(c.message, 0), 0u) << out;
        EXPECT_EQ(cpu_regs->pc, 0xBFC00000u);
        EXPECT_EQ(guest_ram[0x10000], 0);
        EXPECT_TRUE(machine_calls.invalidate.empty());
    }

    // A file that does not exist makes the load return 0, not the 1 that load() expects, and the
    // error message carries the path with no newline.
    std::string missing = std::string(path) + ".none";
    testing::internal::CaptureStdout();
    EXPECT_EQ(boot_exe_load(missing.c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error opening file: " + missing);
}

} // namespace
