/* Screenshots: the GS frame buffer holding the last completed frame is read back 64 lines at a time and written
 * as a one-picture TIM2 file named after the game, under the first free number in the snapshot directory. */
#include <cstdio>
#include <cstring>

#include "core/psx_config.h"
#include "core/sys.h"
#include "platform/ee/ee.h"
#include "platform/ee/ee_hw.h"
#include "platform/sif/fileio.h"
#include "plugins/gpu/gpu.h"

u32 gpu_snapshot_counter;
char gpu_snapshot_name[2 * 256 + 32];

static void put16(u8 *p, u32 v)
{
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
}

static void put32(u8 *p, u32 v)
{
    put16(p, v);
    put16(p + 2, v >> 16);
}

static void put64(u8 *p, u64 v)
{
    put32(p, static_cast<u32>(v));
    put32(p + 4, static_cast<u32>(v >> 32));
}

/* The GS's local-to-host read-back through VIF1's DMA channel, by the EE's registers: a command packet of VIF
 * codes (PATH3 masked, then DIRECT with a GIF tag of five A+D writes) goes out on the channel, then the channel
 * turns toward memory and takes the rectangle. packet (112 bytes) and dst lie in EE memory. */
void gpu_gs_read_rect(void *packet, void *dst, u32 base, u32 bw, u32 x, u32 y, u32 w, u32 h, u32 psm)
{
    u8 *p = static_cast<u8 *>(packet);
    memset(p, 0, 112);
    put32(p + 0, 0x00000000u);             /* NOP */
    put32(p + 4, 0x06008000u);             /* MSKPATH3 0x8000 */
    put32(p + 8, 0x13000000u);             /* FLUSHA */
    put32(p + 12, 0x50000006u);            /* DIRECT 6 */
    u8 *gif = p + 16;
    put64(gif, 5 | (1ull << 15) | (1ull << 60)); /* NLOOP 5, EOP, PACKED, one register */
    put64(gif + 8, 0x0E);                  /* A+D */
    const u64 regs[5][2] = {
        {static_cast<u64>(base) << 0 | static_cast<u64>(bw) << 16 | static_cast<u64>(psm) << 24, GS_REG_BITBLTBUF},
        {static_cast<u64>(x) | static_cast<u64>(y) << 16, GS_REG_TRXPOS},
        {static_cast<u64>(w) | static_cast<u64>(h) << 32, GS_REG_TRXREG},
        {0, GS_REG_FINISH},
        {1, GS_REG_TRXDIR},
    };
    for (int i = 0; i < 5; i++) {
        put64(gif + 16 + i * 16, regs[i][0]);
        put64(gif + 24 + i * 16, regs[i][1]);
    }

    u64 imr = GsGetIMR();
    GsPutIMR(imr | 0x200);
    u32 chcr = ee_hw_read32(EE_D1_CHCR);
    if (chcr & EE_DN_CHCR_STR) sys_printf("Problem z VIF1!!\n");
    ee_hw_write64(GS_PRIV_CSR, GS_CSR_FINISH);
    FlushCache(0);

    ee_hw_write32(EE_D1_QWC, 7);
    ee_hw_write32(EE_D1_MADR, ee_addr(packet) & 0x0FFFFFFFu);
    ee_hw_write32(EE_D1_CHCR, EE_DN_CHCR_STR | EE_DN_CHCR_DIR);
    while (ee_hw_read32(EE_D1_CHCR) & EE_DN_CHCR_STR) {}
    while (!(ee_hw_read64(GS_PRIV_CSR) & GS_CSR_FINISH)) {}

    while (ee_hw_read32(EE_VIF1_STAT) & EE_VIF1_STAT_BUSY) {}
    ee_hw_write32(EE_VIF1_STAT, EE_VIF1_STAT_FDR);
    ee_hw_write64(GS_PRIV_BUSDIR, 1);
    ee_hw_write32(EE_D1_QWC, psm == GS_PSM_CT16 ? w * h / 8 : w * h / 4);
    ee_hw_write32(EE_D1_MADR, ee_addr(dst) & 0x0FFFFFFFu);
    ee_hw_write32(EE_D1_CHCR, EE_DN_CHCR_STR);
    while (ee_hw_read32(EE_D1_CHCR) & EE_DN_CHCR_STR) {}
    ee_hw_write32(EE_D1_CHCR, chcr);

    while (ee_hw_read32(EE_VIF1_STAT) & EE_VIF1_STAT_BUSY) {}
    ee_hw_write32(EE_VIF1_STAT, 0);
    ee_hw_write64(GS_PRIV_BUSDIR, 0);
    GsPutIMR(imr);
    ee_hw_write64(GS_PRIV_CSR, 0);
    ee_hw_write128(EE_VIF1_FIFO, 0x06000000u);   /* MSKPATH3 0, then three NOPs: PATH3 open again */
}

/* Removes a partly written screenshot. */
static void gpu_snapshot_discard(const char *name)
{
    char host[1024];
    if (sdk_host_path(name, host, sizeof host) == 0) std::remove(host);
}

void gpu_snapshot_write(void)
{
    KitGlobal *g = gpu_gs_global;
    if (!g) return;
    u32 W = static_cast<u32>(g->width), H = static_cast<u32>(g->height);
    u32 d = g->psm == GS_PSM_CT16 ? 2 : 4;

    u8 header[64];
    memset(header, 0, sizeof header);
    memcpy(header, "TIM2", 4);
    header[4] = 4;
    put16(header + 6, 1);
    put32(header + 16, W * H * d + 48);
    put32(header + 24, W * H * d);
    put16(header + 28, 48);
    header[33] = 1;
    header[35] = d == 2 ? 1 : 3;
    put16(header + 36, W);
    put16(header + 38, H);

    u32 strip_bytes = W * d * 64;
    /* In EE memory: VIF1's channel moves the command packet and the strips. */
    u8 *buf = static_cast<u8 *>(ee_memalign(128, strip_bytes));
    if (!buf) return;
    memset(buf, 0, strip_bytes);

    for (;;) {
        u32 n = gpu_snapshot_counter++;
        snprintf(gpu_snapshot_name, sizeof gpu_snapshot_name, "%s%s_scr%04u.tm2", PsxConfig.snap_dir,
                 PsxConfig.game_id, n);
        int fd = fioOpen(gpu_snapshot_name, FIO_O_RDONLY);
        if (fd <= 0) break;
        fioClose(fd);
    }
    int fd = fioOpen(gpu_snapshot_name, FIO_O_WRONLY | FIO_O_CREAT | FIO_O_TRUNC);
    if (fd <= 0) {
        sys_printf("Can't write snapshot \"%s\"\n", gpu_snapshot_name);
        ee_free(buf);
        return;
    }
    bool whole = fioWrite(fd, header, 64) == 64;
    kit_dma_wait(2);
    /* The buffer holding the last completed frame, whether or not its present flipped. */
    u32 base = gpu_last_frame_buffer / 256;
    for (u32 y = 0; y < H && whole; y += 64) {
        u32 lines = H - y < 64 ? H - y : 64;
        memset(buf, 0, strip_bytes);
        gpu_gs_read_rect(buf, buf, base, W / 64, 0, y, W, lines, static_cast<u32>(g->psm));
        int n = static_cast<int>(W * d * lines);
        whole = fioWrite(fd, buf, n) == n;
    }
    fioClose(fd);
    if (!whole) {
        sys_printf("Can't write snapshot \"%s\"\n", gpu_snapshot_name);
        gpu_snapshot_discard(gpu_snapshot_name);
    }
    ee_free(buf);
}
