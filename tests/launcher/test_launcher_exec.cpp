/* The exit to the launcher: nothing happens without a launcher file; with one, the plug-ins are shut down, the
 * pad ports closed, the loadable segments copied to their addresses in EE main RAM with their excess zeroed,
 * the SIF clients ended, and ExecPS2 hands over to the entry point with the launcher's path. */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/plugins.h"
#include "core/psx_config.h"
#include "launcher/launcher.h"
#include "platform/ee/ee.h"
#include "platform/ee/ee_kernel.h"
#include "platform/pad/pad_library.h"
#include "platform/sif/sif_exit.h"
#include "tests/rcnt/machine.h"

namespace {

std::string shutdowns;
void note_shutdown(const char *what)
{
    if (!shutdowns.empty()) shutdowns += ' ';
    shutdowns += what;
}
int cdr_shutdown() { note_shutdown("CDR"); return 0; }
int gpu_shutdown() { note_shutdown("GPU"); return 0; }
int spu_shutdown() { note_shutdown("SPU"); return 0; }
void pad1_shutdown() { note_shutdown("PAD1"); }
void pad2_shutdown() { note_shutdown("PAD2"); }

/* A little-endian ELF file: the 52-byte header and a program-header table, then the segment data. */
struct ElfSegment {
    u32 type, vaddr, memsz;
    std::vector<u8> data;
};
std::vector<u8> make_elf(u32 entry, const std::vector<ElfSegment> &segments)
{
    std::vector<u8> f(52 + 32 * segments.size());
    auto put32 = [&f](size_t at, u32 v) { for (int i = 0; i < 4; i++) f[at + i] = static_cast<u8>(v >> (8 * i)); };
    const u8 ident[] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
    memcpy(f.data(), ident, sizeof ident);
    put32(0x18, entry);
    put32(0x1C, 52);
    f[0x2C] = static_cast<u8>(segments.size());
    for (size_t i = 0; i < segments.size(); i++) {
        const size_t ph = 52 + 32 * i;
        put32(ph + 0x00, segments[i].type);
        put32(ph + 0x04, static_cast<u32>(f.size()));
        put32(ph + 0x08, segments[i].vaddr);
        put32(ph + 0x10, static_cast<u32>(segments[i].data.size()));
        put32(ph + 0x14, segments[i].memsz);
        f.insert(f.end(), segments[i].data.begin(), segments[i].data.end());
    }
    return f;
}

/* What the loaded program's memory should hold when ExecPS2 is reached; the observer ends the process with
 * status 3 and a line on standard error at the first difference. */
struct Expected {
    u32 addr;
    std::vector<u8> bytes;
};
std::vector<Expected> expected_memory;
std::string expected_shutdowns = "CDR GPU SPU PAD1 PAD2";

void check_handover(u32, u32, int, char **)
{
    auto fail = [](const char *what) {
        fprintf(stderr, "observer: %s\n", what);
        fflush(stderr);
        _exit(3);
    };
    for (const Expected &e : expected_memory)
        if (memcmp(ee_ptr(e.addr), e.bytes.data(), e.bytes.size()) != 0) fail("memory differs");
    if (shutdowns != expected_shutdowns) fail("plug-ins not shut down in order");
    if (padPortClose(0, 0) != 0 || padPortClose(1, 0) != 0) fail("a pad port was left open");
    if (fio_exit_count() != 2 || sif_exit_rpc_count() != 1) fail("SIF clients not ended");
    fprintf(stderr, "observer: ok\n");
}

class LauncherExit : public MachineTest {
protected:
    std::string dir;
    void SetUp() override
    {
        MachineTest::SetUp();
        char tmpl[] = "/tmp/dunmor-launcher-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        snprintf(PsxConfig.boot_path, sizeof PsxConfig.boot_path, "host:%s/", dir.c_str());
        shutdowns.clear();
        cdr_ops.shutdown = cdr_shutdown;
        gpu_ops.shutdown = gpu_shutdown;
        spu_ops.shutdown = spu_shutdown;
        pad1_ops.shutdown = pad1_shutdown;
        pad2_ops.shutdown = pad2_shutdown;
    }
    void TearDown() override
    {
        std::string launcher = dir + "/tavolin-gui-pack.elf";
        unlink(launcher.c_str());
        rmdir(dir.c_str());
        MachineTest::TearDown();
    }
    void write_launcher(const std::vector<u8> &bytes)
    {
        FILE *f = fopen((dir + "/tavolin-gui-pack.elf").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        fclose(f);
    }
};

TEST_F(LauncherExit, NoLauncherFileChangesNothing)
{
    const int fio_exits = fio_exit_count();
    EXPECT_EQ(launcher_exec(), -1);
    EXPECT_EQ(shutdowns, "");
    EXPECT_EQ(fio_exit_count(), fio_exits);
}

TEST_F(LauncherExit, LoadsSegmentsAndHandsOver)
{
    /* Room in main RAM for the launcher, filled with a marker so copies and zeroing show. */
    u8 *room = static_cast<u8 *>(ee_memalign(16, 0x3000));
    ASSERT_NE(room, nullptr);
    memset(room, 0xAA, 0x3000);
    const u32 base = ee_addr(room);

    std::vector<u8> text(40), data(24);
    for (size_t i = 0; i < text.size(); i++) text[i] = static_cast<u8>(i + 1);
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<u8>(0x80 + i);
    const std::vector<ElfSegment> segments = {
        {1, base, 40, text},                          /* code: memory size = file size */
        {4, base + 0x1000, 16, {9, 9, 9, 9}},         /* a note: not loaded */
        {1, base + 0x2000, 24 + 0x100, data},         /* data with 0x100 bytes of bss */
        {1, 0x00100000, 4, {1, 2, 3, 4}},             /* outside main RAM: skipped */
    };
    write_launcher(make_elf(base + 8, segments));

    std::vector<u8> bss(0x100, 0), untouched(16, 0xAA);
    expected_memory = {
        {base, text},
        {base + 40, untouched},
        {base + 0x1000, untouched},
        {base + 0x2000, data},
        {base + 0x2000 + 24, bss},
        {base + 0x2000 + 24 + 0x100, untouched},
    };
    alignas(64) static u8 pad_area[2][PAD_PORT_AREA_SIZE];
    char entry[16];
    snprintf(entry, sizeof entry, "0x%08x", base + 8);
    const std::string handover = std::string("ExecPS2: entry ") + entry + " gp 0x00000000 argc 1\n" +
                                 "ExecPS2: argv\\[0\\] host:" + dir + "/tavolin-gui-pack.elf\n" +
                                 "observer: ok";
    EXPECT_EXIT(
        {
            dup2(2, 1); /* the hand-over is printed on standard output */
            padInit(0);
            padPortOpen(0, 0, pad_area[0]);
            padPortOpen(1, 0, pad_area[1]);
            ee_set_exec_observer(check_handover);
            launcher_exec();
            fprintf(stderr, "launcher_exec returned\n");
        },
        testing::ExitedWithCode(0), "segment 3 at 0x00100000 .* skipped.*" + handover);
}

} // namespace
