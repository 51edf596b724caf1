/* Screenshots: the TIM2 file byte for byte, the numbering, and the failure report. */
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "tests/gpu/gpu_fixture.h"

namespace {

std::string temp_dir(void)
{
    char tmpl[] = "/tmp/gpu_snapXXXXXX";
    const char *d = mkdtemp(tmpl);
    return d ? std::string(d) + "/" : std::string();
}

std::vector<u8> read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

u32 le32(const std::vector<u8> &b, size_t o) { return b[o] | b[o + 1] << 8 | b[o + 2] << 16 | (u32)b[o + 3] << 24; }

struct SnapCase { bool ntsc, fb32; u32 h, d; size_t size; };

TEST(GpuSnapshot, FileIsTheLastCompletedFrameByteForByte)
{
    const SnapCase cases[] = {
        {false, false, 512, 2, 655424},
        {true, true, 448, 4, 64 + 640 * 448 * 4},
    };
    for (const SnapCase &c : cases) {
        SCOPED_TRACE(c.h);
        gpu_test_start(c.ntsc, c.fb32);
        std::string dir = temp_dir();
        snprintf(PsxConfig.snap_dir, sizeof PsxConfig.snap_dir, "host:%s", dir.c_str());
        strcpy(PsxConfig.game_id, "SLUS_012.34");
        gpu_snapshot_counter = 0;
        gpu_test_display_320x240();
        gp0({0x60FF8040, 10 << 16 | 10, 100 << 16 | 100});
        gpu_vsync();
        gpu_vsync();               /* a present that only flips: the drawn frame is still the one to write */

        gpu_snapshot_write();
        std::vector<u8> f = read_file(dir + "SLUS_012.34_scr0000.tm2");
        ASSERT_EQ(f.size(), c.size);
        const u8 head[16] = {'T', 'I', 'M', '2', 4, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        EXPECT_EQ(memcmp(f.data(), head, 16), 0);
        u32 img = 640 * c.h * c.d;
        EXPECT_EQ(le32(f, 16), img + 48);
        EXPECT_EQ(le32(f, 20), 0u);
        EXPECT_EQ(le32(f, 24), img);
        EXPECT_EQ(f[28] | f[29] << 8, 48);
        EXPECT_EQ(f[30] | f[31] << 8, 0);
        EXPECT_EQ(f[32], 0);
        EXPECT_EQ(f[33], 1);
        EXPECT_EQ(f[34], 0);
        EXPECT_EQ(f[35], c.d == 2 ? 1 : 3);
        EXPECT_EQ(f[36] | f[37] << 8, 640);
        EXPECT_EQ(f[38] | f[39] << 8, (int)c.h);
        for (int i = 40; i < 64; i++) EXPECT_EQ(f[i], 0) << i;

        KitGlobal *g = gpu_gs_global;
        u32 psm = (u32)g->psm, bp = gpu_last_frame_buffer / 256;
        bool differs = false;
        size_t nonzero = 0;
        for (u32 y = 0; y < c.h && !differs; y++)
            for (u32 x = 0; x < 640; x++) {
                u32 want = gs_read_pixel(psm, bp, 10, x, y);
                const u8 *p = &f[64 + (y * 640 + x) * c.d];
                u32 got = c.d == 2 ? (u32)(p[0] | p[1] << 8) : le32(f, 64 + (y * 640 + x) * 4);
                if (c.d == 4) want &= 0xFFFFFFFF;
                if (got != want) {
                    ADD_FAILURE() << "pixel " << x << "," << y << " " << std::hex << got << " != " << want;
                    differs = true;
                    break;
                }
                nonzero += got != 0;
            }
        EXPECT_GT(nonzero, 1000u) << "the drawn square is in the file";
        gpu_test_stop();
    }
}

TEST(GpuSnapshot, NumberingAndFailure)
{
    gpu_test_start();
    std::string dir = temp_dir();
    snprintf(PsxConfig.snap_dir, sizeof PsxConfig.snap_dir, "%s", dir.c_str());
    strcpy(PsxConfig.game_id, "bios");
    gpu_snapshot_counter = 0;
    for (int i = 0; i < 3; i++) {
        char name[64];
        snprintf(name, sizeof name, "bios_scr%04d.tm2", i);
        std::ofstream(dir + name) << "x";
    }
    gpu_snapshot_write();
    EXPECT_EQ(read_file(dir + "bios_scr0003.tm2").size(), 655424u);
    EXPECT_EQ(gpu_snapshot_counter, 4u);
    gpu_snapshot_write();
    EXPECT_EQ(read_file(dir + "bios_scr0004.tm2").size(), 655424u);

    /* A directory that does not exist: reported, no file, the number used up. */
    snprintf(PsxConfig.snap_dir, sizeof PsxConfig.snap_dir, "%snope/", dir.c_str());
    gpu_test_log.clear();
    gpu_snapshot_write();
    EXPECT_EQ(gpu_test_log, "Can't write snapshot \"" + dir + "nope/bios_scr0005.tm2\"\n");
    EXPECT_EQ(gpu_snapshot_counter, 6u);

    /* A file that cannot be written whole (the process may write only 100 KB a file): reported, removed. */
    struct rlimit old_limit, small = {100000, 100000};
    getrlimit(RLIMIT_FSIZE, &old_limit);
    small.rlim_max = old_limit.rlim_max;
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    snprintf(PsxConfig.snap_dir, sizeof PsxConfig.snap_dir, "%s", dir.c_str());
    gpu_test_log.clear();
    setrlimit(RLIMIT_FSIZE, &small);
    gpu_snapshot_write();
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(gpu_test_log, "Can't write snapshot \"" + dir + "bios_scr0006.tm2\"\n");
    EXPECT_NE(access((dir + "bios_scr0006.tm2").c_str(), F_OK), 0) << "the partial file is removed";

    /* The longest name the two fields can form fits. */
    memset(PsxConfig.snap_dir, 'd', 255);
    PsxConfig.snap_dir[255] = 0;
    memset(PsxConfig.game_id, 'g', 255);
    PsxConfig.game_id[255] = 0;
    gpu_test_log.clear();
    gpu_snapshot_write();
    EXPECT_EQ(strlen(gpu_snapshot_name), 255u + 255u + strlen("_scr0007.tm2"));
    gpu_test_stop();
}

} // namespace
