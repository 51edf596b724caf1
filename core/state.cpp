/* Save states: the state file's framing, the blocks the core keeps for the CD-ROM controller, the hardware
 * registers and the root counters, and the slot preview. Each device and plug-in lays out its own block; this
 * file writes them one after another and reads them back in the same order. */
#include "core/state.h"

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/boot.h"
#include "core/mem.h"
#include "core/plugins.h"
#include "core/rcnt.h"
#include "cpu/cpu.h"
#include "devices/cdrom/cdrom.h"
#include "devices/mdec/mdec.h"
#include "devices/sio/sio.h"
#include "platform/sif/fileio.h"

static_assert(sizeof(CpuRegs) == SSTATE_CPU_REGS_SIZE, "CpuRegs is saved whole");
static_assert(sizeof(CdromState) + 4 == SSTATE_CDROM_SIZE, "the CD-ROM block is its state and the data offset");
static_assert(static_cast<u32>(MDEC_STATE_BLOCK_SIZE) == static_cast<u32>(SSTATE_MDEC_SIZE), "the MDEC block");
static_assert(sizeof(RootCounter) == 7 * 4 && RCNT_RECORDS == 5, "the counter block holds 35 words");

u32 sstate_slot;
u32 sstate_preview_shown;

enum : u32 {
    SSTATE_PATH_SIZE = 1024,
    SSTATE_SPU_MAX = 0x1000000u, /* a sound record larger than this is not a record */
    SSTATE_SKIP_CHUNK = 0x4000,
};

static void put32(u8 *p, u32 v)
{
    for (int i = 0; i < 4; i++) p[i] = static_cast<u8>(v >> (8 * i));
}

static u32 get32(const u8 *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24; }

/* Writes n bytes; true when all of them went out. */
static bool state_put(gzFile f, const void *p, u32 n) { return n == 0 || gzwrite(f, p, n) == static_cast<int>(n); }

/* Reads exactly n bytes; false on a short read or a damaged stream. */
static bool state_get(gzFile f, void *p, u32 n) { return n == 0 || gzread(f, p, n) == static_cast<int>(n); }

/* Reads and drops exactly n bytes. */
static bool state_skip(gzFile f, u32 n)
{
    static u8 scratch[SSTATE_SKIP_CHUNK];
    while (n) {
        u32 take = n < SSTATE_SKIP_CHUNK ? n : SSTATE_SKIP_CHUNK;
        if (!state_get(f, scratch, take)) return false;
        n -= take;
    }
    return true;
}

/* The size the bound sound plug-in reports for its record, 0 without one. */
static u32 sstate_spu_size(void)
{
    if (!spu_ops.state_io) return 0;
    u8 query[SSTATE_SPU_QUERY_SIZE] = {};
    spu_ops.state_io(2, query);
    return get32(query + 12);
}

void sstate_select_preview_slot(void)
{
    if (gpu_ops.state_io) gpu_ops.state_io(2, reinterpret_cast<void *>(static_cast<intptr_t>(sstate_slot)));
}

int sstate_file_name(char *out, size_t n)
{
    int len = snprintf(out, n, STATE_FILE_NAME, cd_volume_label, static_cast<int>(sstate_slot));
    return len < 0 || static_cast<size_t>(len) >= n ? -1 : 0;
}

/* ---- Saving ---------------------------------------------------------------------------------------------- */

/* Everything after the header; false when a buffer cannot be allocated or a write fails. */
static bool sstate_write_blocks(gzFile f)
{
    u8 *picture = static_cast<u8 *>(calloc(1, SSTATE_PREVIEW_SIZE));
    if (!picture) return false;
    if (gpu_ops.get_preview_picture) gpu_ops.get_preview_picture(picture);
    bool ok = state_put(f, picture, SSTATE_PREVIEW_SIZE);
    free(picture);

    ok = ok && state_put(f, guest_ram, MEM_RAM_SIZE) && state_put(f, guest_bios, MEM_BIOS_SIZE) &&
         state_put(f, guest_io, MEM_IO_SIZE) && state_put(f, cpu_regs, sizeof(CpuRegs));
    if (!ok) return false;

    GpuSaveState *gpu = static_cast<GpuSaveState *>(calloc(1, sizeof(GpuSaveState)));
    if (!gpu) return false;
    gpu->version = SSTATE_GPU_VERSION;
    if (gpu_ops.state_io) gpu_ops.state_io(1, gpu);
    ok = state_put(f, gpu, sizeof(GpuSaveState));
    free(gpu);
    if (!ok) return false;

    const u32 n = sstate_spu_size();
    if (n > SSTATE_SPU_MAX) return false;
    u8 size_word[4];
    put32(size_word, n);
    u8 *spu = static_cast<u8 *>(calloc(1, n ? n : 1));
    if (!spu) return false;
    if (n) spu_ops.state_io(1, spu);
    ok = state_put(f, size_word, 4) && state_put(f, spu, n);
    free(spu);
    if (!ok) return false;

    sio_state_io(f, 1);
    cdrom_state_io(f, 1);
    hw_state_io(f, 1);
    rcnt_state_io(f, 1);
    mdec_state_io(f, 1);
    int err = Z_OK;
    gzerror(f, &err);
    return err == Z_OK;
}

int sstate_save(const char *name)
{
    char path[SSTATE_PATH_SIZE], part[SSTATE_PATH_SIZE + 8];
    if (!name || sdk_host_path(name, path, sizeof path) < 0) return -1;
    snprintf(part, sizeof part, "%s.part", path);
    /* The state goes to a side file first, so that a failed save leaves the slot's earlier state alone. */
    gzFile f = gzopen(part, "wb");
    if (!f) return -1;
    StateHeader header = {};
    memcpy(header.text, STATE_HEADER_TEXT, SSTATE_HEADER_MATCH);
    bool ok = state_put(f, &header, sizeof header) && sstate_write_blocks(f);
    if (gzclose(f) != Z_OK) ok = false;
    if (ok && rename(part, path) == 0) return 0;
    remove(part);
    return -1;
}

/* ---- Loading --------------------------------------------------------------------------------------------- */

/* Reads the file behind the header to its end without changing the machine: the GPU record into gpu and the
 * sound record (spu_size bytes) into spu. False when the file is short, long, damaged or its sound record is
 * not of spu_size bytes. */
static bool sstate_check(gzFile f, u8 *gpu, u8 *spu, u32 spu_size)
{
    u8 size_word[4], tail;
    if (!state_skip(f, u32{SSTATE_PREVIEW_SIZE} + MEM_RAM_SIZE + MEM_BIOS_SIZE + MEM_IO_SIZE + sizeof(CpuRegs)))
        return false;
    if (!state_get(f, gpu, SSTATE_GPU_SIZE) || !state_get(f, size_word, 4)) return false;
    if (get32(size_word) != spu_size || !state_get(f, spu, spu_size)) return false;
    if (!state_skip(f, SSTATE_SIO_SIZE + SSTATE_CDROM_SIZE + SSTATE_HW_SIZE + SSTATE_RCNT_SIZE + SSTATE_MDEC_SIZE))
        return false;
    /* The end of the stream also checks its length and check sum. */
    if (gzread(f, &tail, 1) != 0) return false;
    int err = Z_OK;
    gzerror(f, &err);
    return err == Z_OK;
}

/* Restores the machine from a checked file. */
static bool sstate_apply(gzFile f, u8 *gpu, u8 *spu, u32 spu_size)
{
    if (gzseek(f, SSTATE_HEADER_SIZE + SSTATE_PREVIEW_SIZE, SEEK_SET) < 0) return false;
    bool ok = state_get(f, guest_ram, MEM_RAM_SIZE) && state_get(f, guest_bios, MEM_BIOS_SIZE) &&
              state_get(f, guest_io, MEM_IO_SIZE) && state_get(f, cpu_regs, sizeof(CpuRegs));
    if (!ok || gzseek(f, SSTATE_GPU_SIZE + 4 + spu_size, SEEK_CUR) < 0) return false;
    if (gpu_ops.state_io) gpu_ops.state_io(0, gpu);
    if (spu_size) spu_ops.state_io(0, spu);
    sio_state_io(f, 0);
    cdrom_state_io(f, 0);
    hw_state_io(f, 0);
    rcnt_state_io(f, 0);
    mdec_state_io(f, 0);
    return true;
}

int sstate_load(const char *name)
{
    char path[SSTATE_PATH_SIZE];
    if (!name || sdk_host_path(name, path, sizeof path) < 0) return -1;
    gzFile f = gzopen(path, "rb");
    if (!f) return -1;
    if (cpu_iface && cpu_iface->reset) cpu_iface->reset();
    StateHeader header;
    if (!state_get(f, &header, sizeof header) || memcmp(header.text, STATE_HEADER_TEXT, SSTATE_HEADER_MATCH) != 0) {
        gzclose(f);
        return -1;
    }
    const u32 spu_size = sstate_spu_size();
    u8 *gpu = static_cast<u8 *>(malloc(SSTATE_GPU_SIZE));
    u8 *spu = spu_size <= SSTATE_SPU_MAX ? static_cast<u8 *>(malloc(spu_size ? spu_size : 1)) : nullptr;
    /* The whole file is read once before anything is restored, so a short or damaged file changes nothing. */
    bool ok = gpu && spu && sstate_check(f, gpu, spu, spu_size) && sstate_apply(f, gpu, spu, spu_size);
    free(gpu);
    free(spu);
    gzclose(f);
    return ok ? 0 : -1;
}

/* ---- Blocks kept by the core ------------------------------------------------------------------------------ */

int cdrom_state_io(gzFile_s *file, int mode)
{
    static u8 block[SSTATE_CDROM_SIZE];
    if (mode == 1) {
        memcpy(block, &cdrom_state, sizeof(CdromState));
        put32(block + sizeof(CdromState), cdrom_state.data_ptr);
        gzwrite(file, block, sizeof block);
    } else if (gzread(file, block, sizeof block) == static_cast<int>(sizeof block)) {
        memcpy(&cdrom_state, block, sizeof(CdromState));
        /* The data offset and the decoded sector's length come from the file: keep them inside the buffers. */
        const u32 offset = get32(block + sizeof(CdromState));
        cdrom_state.data_ptr = offset < CDROM_SECTOR_SIZE ? offset : CDROM_SECTOR_SIZE;
        XaDecoder *xa = &cdrom_state.xa;
        xa->stereo = xa->stereo ? 1 : 0;
        const s32 most = XA_PCM_ENTRIES >> xa->stereo;
        if (xa->samples < 0 || xa->samples > most) xa->samples = 0;
    }
    return 0;
}

int hw_state_io(gzFile_s *file, int mode)
{
    static u8 filler[SSTATE_HW_SIZE];
    if (mode == 1) {
        memset(filler, 0, sizeof filler);
        gzwrite(file, filler, sizeof filler);
    } else {
        gzread(file, filler, sizeof filler);
    }
    return 0;
}

int rcnt_state_io(gzFile_s *file, int mode)
{
    static u8 block[SSTATE_RCNT_SIZE];
    if (mode == 1) {
        memset(block, 0, sizeof block);
        for (int n = 0; n < RCNT_RECORDS; n++) {
            const RootCounter *c = &rcnt_counters[n];
            const u32 words[7] = {c->count, c->mode, c->target, c->start_cycle, c->cycles, c->rate, c->irq_bits};
            for (int i = 0; i < 7; i++) put32(block + 28 * n + 4 * i, words[i]);
        }
        gzwrite(file, block, sizeof block);
    } else if (gzread(file, block, sizeof block) == static_cast<int>(sizeof block)) {
        for (int n = 0; n < RCNT_RECORDS; n++) {
            RootCounter *c = &rcnt_counters[n];
            const u8 *p = block + 28 * n;
            c->count = get32(p);
            c->mode = get32(p + 4);
            c->target = get32(p + 8);
            c->start_cycle = get32(p + 12);
            c->cycles = get32(p + 16);
            c->rate = get32(p + 20);
            c->irq_bits = get32(p + 24);
            if (c->rate == 0) c->rate = 1; /* a count read divides by it */
        }
        /* The next event test looks at every counter again and plans the next event from the restored ones. */
        rcnt_next_start = cpu_regs->cycle_count;
        rcnt_next_delta = 0;
    }
    return 0;
}

/* ---- Slot preview ----------------------------------------------------------------------------------------- */

/* Digits 0 to 9 as 5 x 5 bitmaps, a row a byte, its bit 4 the leftmost pixel. */
static constexpr u8 sstate_digit_rows[10][5] = {
    {0x1F, 0x11, 0x11, 0x11, 0x1F}, {0x04, 0x0C, 0x04, 0x04, 0x0E}, {0x1F, 0x01, 0x1F, 0x10, 0x1F},
    {0x1F, 0x01, 0x0F, 0x01, 0x1F}, {0x11, 0x11, 0x1F, 0x01, 0x01}, {0x1F, 0x10, 0x1F, 0x01, 0x1F},
    {0x1F, 0x10, 0x1F, 0x11, 0x1F}, {0x1F, 0x01, 0x02, 0x04, 0x04}, {0x1F, 0x11, 0x1F, 0x11, 0x1F},
    {0x1F, 0x11, 0x1F, 0x01, 0x1F},
};

enum : u32 {
    GLYPH_X = 103,
    GLYPH_WIDTH = 24,
    GLYPH_HEIGHT = 20,
    GLYPH_ROW_BYTES = 6,
    GLYPH_BYTES = GLYPH_ROW_BYTES * GLYPH_HEIGHT, /* 120 */
    GLYPH_BLACK = 0,
    GLYPH_WHITE = 1,
    GLYPH_BLUE = 2,
    GLYPH_KEEP = 3,
};

struct GlyphTable {
    u8 bytes[10][GLYPH_BYTES];
};

/* Each digit: its bitmap four times enlarged, white on black, in the middle 20 columns of the 24; the two
 * columns on each side keep the picture. Four 2-bit pixels a byte from the high bits down. */
static constexpr GlyphTable sstate_make_glyphs(void)
{
    GlyphTable t{};
    for (u32 d = 0; d < 10; d++)
        for (u32 y = 0; y < GLYPH_HEIGHT; y++)
            for (u32 x = 0; x < GLYPH_WIDTH; x++) {
                u32 px = GLYPH_KEEP;
                if (x >= 2 && x < 22) {
                    const u32 col = (x - 2) / 4, row = y / 4;
                    px = (sstate_digit_rows[d][row] >> (4 - col)) & 1 ? GLYPH_WHITE : GLYPH_BLACK;
                }
                t.bytes[d][y * GLYPH_ROW_BYTES + x / 4] |= static_cast<u8>(px << (6 - 2 * (x % 4)));
            }
    return t;
}
static constexpr GlyphTable sstate_glyphs = sstate_make_glyphs();

static void sstate_pixel(u8 *picture, u32 x, u32 y, u8 r, u8 g, u8 b)
{
    u8 *p = picture + 3 * (y * SSTATE_PREVIEW_WIDTH + x);
    p[0] = r;
    p[1] = g;
    p[2] = b;
}

void sstate_empty_picture(u8 *picture)
{
    /* A dark slate grey that lightens towards the bottom. */
    for (u32 y = 0; y < SSTATE_PREVIEW_HEIGHT; y++)
        for (u32 x = 0; x < SSTATE_PREVIEW_WIDTH; x++)
            sstate_pixel(picture, x, y, 0x20, 0x24, static_cast<u8>(0x30 + y / 3));
}

void sstate_preview_blank(u8 *picture, int digit)
{
    if (!picture) return;
    if (digit >= 0 && digit <= 9) {
        const u8 *glyph = sstate_glyphs.bytes[digit];
        for (u32 y = 0; y < GLYPH_HEIGHT; y++)
            for (u32 x = 0; x < GLYPH_WIDTH; x++) {
                const u32 px = (glyph[y * GLYPH_ROW_BYTES + x / 4] >> (6 - 2 * (x % 4))) & 3;
                if (px == GLYPH_BLACK) sstate_pixel(picture, GLYPH_X + x, y, 0, 0, 0);
                else if (px == GLYPH_WHITE) sstate_pixel(picture, GLYPH_X + x, y, 0xFF, 0xFF, 0xFF);
                else if (px == GLYPH_BLUE) sstate_pixel(picture, GLYPH_X + x, y, 0, 0, 0xFF);
            }
    }
    for (u32 x = 0; x < SSTATE_PREVIEW_WIDTH; x++) {
        sstate_pixel(picture, x, 0, 0, 0, 0xFF);
        sstate_pixel(picture, x, SSTATE_PREVIEW_HEIGHT - 1, 0, 0, 0xFF);
    }
    for (u32 y = 0; y < SSTATE_PREVIEW_HEIGHT; y++) {
        sstate_pixel(picture, 0, y, 0, 0, 0xFF);
        sstate_pixel(picture, SSTATE_PREVIEW_WIDTH - 1, y, 0, 0, 0xFF);
    }
}

void sstate_preview_toggle(void)
{
    if (sstate_preview_shown) {
        if (gpu_ops.show_preview_picture) gpu_ops.show_preview_picture(nullptr);
        sstate_preview_shown = 0;
        return;
    }
    u8 *picture = static_cast<u8 *>(calloc(1, SSTATE_PREVIEW_SIZE));
    if (!picture) return;
    sstate_select_preview_slot();
    char name[SSTATE_NAME_SIZE], path[SSTATE_PATH_SIZE];
    gzFile f = nullptr;
    if (sstate_file_name(name, sizeof name) == 0 && sdk_host_path(name, path, sizeof path) == 0)
        f = gzopen(path, "rb");
    if (f) {
        /* What a short file does not hold stays black. */
        if (gzseek(f, SSTATE_HEADER_SIZE, SEEK_SET) == SSTATE_HEADER_SIZE) gzread(f, picture, SSTATE_PREVIEW_SIZE);
        gzclose(f);
    } else {
        sstate_empty_picture(picture);
        sstate_preview_blank(picture, static_cast<int>(sstate_slot + 1));
    }
    if (gpu_ops.show_preview_picture) gpu_ops.show_preview_picture(picture);
    free(picture);
    sstate_preview_shown = 1;
}
