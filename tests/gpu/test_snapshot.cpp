/* Screenshots: the TIM2 file byte for byte, the numbering, the failure report, and a busy VIF1 channel. */
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/ee/ee.h"
#include "platform/ee/ee_hw.h"
#include "tests/gpu/gpu_fixture.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_dir.h"

namespace {

u32 le32(const std::vector<u8> &b, size_t o) { return b[o] | b[o + 1] << 8 | b[o + 2] << 16 | (u32)b[o + 3] << 24; }

/* The file's pixels (after the 64-byte header) are the frame at gpu_last_frame_buffer, and the frame is not
 * empty. */
void expect_frame_in_file(const std::vector<u8> &f, u32 h, u32 d)
{
    KitGlobal *g = gpu_gs_global;
    u32 psm = (u32)g->psm, bp = gpu_last_frame_buffer / 256;
    size_t nonzero = 0;
    for (u32 y = 0; y < h; y++)
        for (u32 x = 0; x < 640; x++) {
            u32 want = gs_read_pixel(psm, bp, 10, x, y);
            const u8 *p = &f[64 + (y * 640 + x) * d];
            u32 got = d == 2 ? (u32)(p[0] | p[1] << 8) : le32(f, 64 + (y * 640 + x) * 4);
            if (got != want) {
                ADD_FAILURE() << "pixel " << x << "," << y << " " << std::hex << got << " != " << want;
                return;
            }
            nonzero += got != 0;
        }
    EXPECT_GT(nonzero, 1000u) << "the drawn square is in the file";
}

/* A frame with a square drawn, presented, then a present that only flips: the drawn frame is still the one
 * a screenshot writes. */
void draw_and_present(void)
{
    gpu_test_display_320x240();
    gp0({0x60FF8040, 10 << 16 | 10, 100 << 16 | 100});
    gpu_vsync();
    gpu_vsync();
}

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
        TempDir dir("gpu_snap");
        snprintf(PsxConfig.snap_dir, sizeof PsxConfig.snap_dir, "host:%s/", dir.path.c_str());
        strcpy(PsxConfig.game_id, "SLUS_012.34");
        gpu_snapshot_counter = 0;
        draw_and_present();

        gpu_snapshot_write();
        std::vector<u8> f = read_file(dir.path + "/SLUS_012.34_scr0000.tm2");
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
        expect_frame_in_file(f, c.h, c.d);
        EXPECT_EQ(gpu_test_log, "");
        gpu_test_stop();
    }
}

/* The read-back goes through VIF1's DMA channel: a channel still busy when it starts is reported, and the
 * read-back goes on. */
TEST(GpuSnapshot, BusyVif1ChannelIsReportedAndTheReadBackGoesOn)
{
    gpu_test_start();
    TempDir dir("gpu_snap");
    snprintf(PsxConfig.snap_dir, sizeof PsxConfig.snap_dir, "%s/", dir.path.c_str());
    strcpy(PsxConfig.game_id, "bios");
    gpu_snapshot_counter = 0;
    draw_and_present();

    /* A transfer toward memory while the FIFO still faces the GS waits. */
    void *elsewhere = ee_memalign(16, 16);
    ee_hw_write32(EE_D1_MADR, ee_addr(elsewhere));
    ee_hw_write32(EE_D1_QWC, 1);
    ee_hw_write32(EE_D1_CHCR, EE_DN_CHCR_STR);
    ASSERT_TRUE(ee_hw_read32(EE_D1_CHCR) & EE_DN_CHCR_STR);

    gpu_snapshot_write();
    /* Only the first strip finds it busy: the channel's control word put back after that strip has nothing
     * left to move. */
    EXPECT_EQ(gpu_test_log, "Problem z VIF1!!\n");
    EXPECT_FALSE(ee_hw_read32(EE_D1_CHCR) & EE_DN_CHCR_STR);
    std::vector<u8> f = read_file(dir.path + "/bios_scr0000.tm2");
    ASSERT_EQ(f.size(), 655424u);
    expect_frame_in_file(f, 512, 2);
    ee_free(elsewhere);
    gpu_test_stop();
}

TEST(GpuSnapshot, NumberingAndFailure)
{
    gpu_test_start();
    TempDir tmp("gpu_snap");
    std::string dir = tmp.path + "/";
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
