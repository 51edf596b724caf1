/* The EE copy of the guest's VRAM and the commands that move pixels in it: uploads (GP0 0xA0) over the data
 * port and DMA, read-back (0xC0), VRAM-to-VRAM copies (0x80) and fills (0x02); the DMA linked-list walk; and
 * the marking of cached texture pages and palettes that a write makes stale. */
#include <cstring>

#include "plugins/gpu/gpu.h"

u8 *gpu_vram_alloc;
u16 *gpu_vram;
u16 *gpu_vram_end;
const s32 gpu_vram_height = GPU_VRAM_HEIGHT;
VramXfer gpu_load_xfer, gpu_store_xfer;
u16 gpu_load_active, gpu_store_active;
u32 gpu_load_mask;
u32 gpu_dma_guard[3];

enum : s32 { VRAM_PIXELS = GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT };

/* The pixel pointer moved by n pixels and brought back into the copy at either end. */
static inline u16 *gpu_vram_step(u16 *p, s32 n)
{
    s32 i = static_cast<s32>(p - gpu_vram) + n;
    i %= VRAM_PIXELS;
    if (i < 0) i += VRAM_PIXELS;
    return gpu_vram + i;
}

static inline u16 &gpu_vram_at(s32 x, s32 y) { return gpu_vram[(y & 511) * GPU_VRAM_WIDTH + (x & 1023)]; }

/* ---- Stale marking --------------------------------------------------------------------------------------- */

/* Extra page columns to the left whose image reaches the written column, by colour mode: an 8-bit page spans
 * two columns, a 15-bit page four. */
static const s32 gpu_page_reach[3] = {0, 1, 3};

void gpu_dirty_rect(s32 x0, s32 y0, s32 w, s32 h, int mark_pages, int mark_cluts)
{
    s32 x1 = x0 + w - 1;
    s32 y1 = y0 + h - 1;
    if (mark_pages) {
        /* A rectangle past the copy's edge wraps; each page is visited at most once. */
        s32 r0 = y0 / 256, r1 = y1 / 256;
        if (r1 - r0 > 1) r1 = r0 + 1;
        for (int m = 0; m < 3; m++) {
            s32 c0 = x0 / 64 - gpu_page_reach[m], c1 = x1 / 64;
            if (c1 - c0 > 15) c1 = c0 + 15;
            for (s32 r = r0; r <= r1; r++)
                for (s32 c = c0; c <= c1; c++) gpu_tex_pages[m][(c & 15) * 2 + (r & 1)].dirty = 1;
        }
    }
    if (mark_cluts) {
        static const s32 span[2] = {16, 256};
        for (int m = 0; m < 2; m++) {
            for (int s = 0; s < GPU_CLUT_SLOTS; s++) {
                ClutSlot &slot = gpu_clut_slots[m][s];
                if (slot.dirty != 0) continue;
                s32 x = slot.x, y = slot.y, xe = x + span[m];
                if (y < y0 || y > y1) continue;
                if ((x >= x0 && x <= x1) || (xe >= x0 && xe <= x1) || (x < x0 && xe > x1)) slot.dirty = 1;
            }
        }
    }
}

/* ---- Upload (CPU to VRAM) -------------------------------------------------------------------------------- */

/* Sets a transfer record up from a load or store command's position and size words. */
static void gpu_xfer_start(VramXfer &t, const u32 *cmd)
{
    t.x = cmd[1] & 0x3FF;
    t.y = (cmd[1] >> 16) & 511;
    t.w = static_cast<s16>(cmd[2] & 0xFFFF);
    t.h = static_cast<s16>(cmd[2] >> 16);
    t.ptr = gpu_vram + (t.y * GPU_VRAM_WIDTH + t.x);
    t.cols_left = t.w;
    t.rows_left = t.h;
}

void gpu_cmd_load_image(u32 *cmd)
{
    VramXfer &t = gpu_load_xfer;
    gpu_xfer_start(t, cmd);
    gpu_load_mask = 0;
    gpu_load_active = 1;
    const DisplayState &d = gpu_display;
    if (t.h == d.range_height && t.w == 16 && d.color24 == 0 && t.x >= d.end_x) gpu_load_mask = 0x80008000u;
}

static void gpu_load_end(bool row_done)
{
    gpu_load_active = 0;
    memset(&gpu_load_xfer, 0, sizeof gpu_load_xfer);
    if (row_done) gpu_drawn = 1;
}

/* Stores one pixel; returns true when it was the transfer's last. */
static inline bool gpu_load_pixel(VramXfer &t, u16 p, bool &row_done)
{
    *t.ptr = p;
    t.ptr = gpu_vram_step(t.ptr, 1);
    if (--t.cols_left > 0) return false;
    row_done = true;
    if (--t.rows_left <= 0) return true;
    t.cols_left = t.w;
    t.ptr = gpu_vram_step(t.ptr, GPU_VRAM_WIDTH - t.w);
    return false;
}

int gpu_load_image_data(u32 *words, int count)
{
    VramXfer &t = gpu_load_xfer;
    /* A record emptied by the end of a transfer, or a size with nothing to store, ends it without a word. */
    if (!t.ptr || t.rows_left <= 0 || t.w <= 0 || t.cols_left <= 0) {
        gpu_load_end(false);
        return 0;
    }
    t.ptr = gpu_vram_step(t.ptr, 0);
    gpu_display_dirty_add(t.x, t.y, t.w, t.h);
    gpu_dirty_rect(t.x, t.y, t.w, t.h, t.w >= 2 && t.h >= 5, t.w >= 9);

    bool row_done = false;
    int i = 0;
    while (i < count) {
        u32 w = words[i++] | gpu_load_mask;
        gpu_read_latch = w;
        if (gpu_load_pixel(t, static_cast<u16>(w), row_done)) {
            gpu_read_latch = (w & 0xFFFF) | static_cast<u32>(*t.ptr) << 16;
            gpu_load_end(true);
            return i;
        }
        if (gpu_load_pixel(t, static_cast<u16>(w >> 16), row_done)) {
            gpu_load_end(true);
            return i;
        }
    }
    if (row_done) gpu_drawn = 1;
    return i;
}

/* ---- Read-back (VRAM to CPU) ----------------------------------------------------------------------------- */

void gpu_cmd_store_image(u32 *cmd)
{
    gpu_xfer_start(gpu_store_xfer, cmd);
    gpu_status |= 1u << 27;
    gpu_store_active = 1;
}

static void gpu_store_end(void)
{
    gpu_status &= ~(1u << 27);
    gpu_store_active = 0;
    memset(&gpu_store_xfer, 0, sizeof gpu_store_xfer);
}

/* Steps past one pixel of the read-back; returns true when that ended the last row. */
static inline bool gpu_store_step(VramXfer &t)
{
    t.ptr = gpu_vram_step(t.ptr, 1);
    if (--t.cols_left > 0) return false;
    t.rows_left--;
    t.cols_left = t.w;
    t.ptr = gpu_vram_step(t.ptr, GPU_VRAM_WIDTH - t.w);
    return t.rows_left == 0;
}

void gpu_read_data_block(u32 *dst, int count)
{
    if (!gpu_store_active) return;
    VramXfer &t = gpu_store_xfer;
    gpu_status &= ~(1u << 26);
    if (t.ptr) t.ptr = gpu_vram_step(t.ptr, 0);
    for (int i = 0; i < count; i++) {
        if (!t.ptr || t.rows_left < 1 || t.cols_left < 1) {
            gpu_store_end();
            break;
        }
        u32 lo = *t.ptr;
        bool done = gpu_store_step(t);
        u32 word = lo | static_cast<u32>(*t.ptr) << 16;
        dst[i] = word;
        gpu_read_latch = word;
        if (done || gpu_store_step(t)) {
            gpu_store_end();
            break;
        }
    }
    gpu_status |= 1u << 26;
}

/* ---- VRAM to VRAM ---------------------------------------------------------------------------------------- */

/* The copy's size from one signed half of the size word: zero or negative stays as it is (the copy does nothing),
 * a positive size folds as the GPU takes it, 1 to 1024 columns or 1 to 512 rows. So one command copies at most the
 * whole VRAM once, whatever the guest wrote. */
static inline s32 gpu_copy_size(s16 field, s32 mask) { return field <= 0 ? field : ((field - 1) & mask) + 1; }

void gpu_cmd_vram_copy(u32 *cmd)
{
    s32 sx = cmd[1] & 0x3FF, sy = (cmd[1] >> 16) & 511;
    s32 dx = cmd[2] & 0x3FF, dy = (cmd[2] >> 16) & 511;
    s32 w = gpu_copy_size(static_cast<s16>(cmd[3]), 0x3FF), h = gpu_copy_size(static_cast<s16>(cmd[3] >> 16), 0x1FF);
    if ((sx == dx && sy == dy) || w <= 0 || h <= 0) return;
    gpu_display_dirty_add(dx, dy, w, h);
    gpu_dirty_rect(dx, dy, w, h, w >= 3 && h >= 3, w >= 9);
    /* Pixel by pixel, rows from the top and each row from the left, so an overlapping copy reads what it has
     * already written, as the guest's own copy does. */
    if (sx + w <= GPU_VRAM_WIDTH && dx + w <= GPU_VRAM_WIDTH && sy + h <= GPU_VRAM_HEIGHT &&
        dy + h <= GPU_VRAM_HEIGHT) {
        for (s32 j = 0; j < h; j++) {
            const u16 *s = gpu_vram + (sy + j) * GPU_VRAM_WIDTH + sx;
            u16 *d = gpu_vram + (dy + j) * GPU_VRAM_WIDTH + dx;
            for (s32 i = 0; i < w; i++) d[i] = s[i];
        }
    } else {
        for (s32 j = 0; j < h; j++)
            for (s32 i = 0; i < w; i++) gpu_vram_at(dx + i, dy + j) = gpu_vram_at(sx + i, sy + j);
    }
    gpu_drawn = 1;
}

/* ---- Fill ------------------------------------------------------------------------------------------------ */

void gpu_vram_fill(s32 x0, s32 y0, s32 x1, s32 y1, u16 c)
{
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (!(y0 <= y1 && x0 <= x1 && y0 < GPU_VRAM_HEIGHT && x0 < GPU_VRAM_WIDTH)) return;
    if (y1 > GPU_VRAM_HEIGHT) y1 = GPU_VRAM_HEIGHT;
    if (x1 > GPU_VRAM_WIDTH) x1 = GPU_VRAM_WIDTH;
    for (s32 y = y0; y < y1; y++) {
        u16 *row = gpu_vram + y * GPU_VRAM_WIDTH;
        for (s32 x = x0; x < x1; x++) row[x] = c;
    }
}

void gpu_cmd_fill(u32 *cmd)
{
    s32 x = static_cast<s16>(cmd[1] & 0xFFFF);
    s32 y = static_cast<s16>(cmd[1] >> 16);
    s32 w = ((cmd[2] & 0x3FF) + 15) & 0x7F0;
    if (w >= 1023) w = 1024;
    s32 h = (cmd[2] >> 16) & 0x3FF;
    if (h >= 1023) h = 1024;
    u32 r = cmd[0] & 0xFF, g = (cmd[0] >> 8) & 0xFF, b = (cmd[0] >> 16) & 0xFF;
    u16 colour = static_cast<u16>((r >> 3) | (g >> 3) << 5 | (b >> 3) << 10 | ((cmd[0] >> 31) << 15));
    gpu_vram_fill(x, y, x + w, y + h, colour);
    gpu_gs_scissor_full();
    gpu_gs_view.scissor_valid = 0;
    gpu_gs_fill(cmd[0] & 0xFFFFFF, static_cast<float>(x), static_cast<float>(y), static_cast<float>(w),
                static_cast<float>(h));
    gpu_drawn = 1;
}

/* ---- DMA linked list ------------------------------------------------------------------------------------- */

enum : u32 { GUEST_RAM_BYTES = 0x200000, GUEST_RAM_MASK = 0x1FFFFC };

int gpu_write_data_list(u32 *ram, u32 a)
{
    gpu_status &= ~(1u << 26);
    gpu_dma_guard[0] = gpu_dma_guard[1] = gpu_dma_guard[2] = 0xFFFFFF;
    u8 *base = reinterpret_cast<u8 *>(ram);
    u32 packet[256];
    /* Packets already taken in this walk: a list that comes back to one of them is a ring the address guard
     * may miss (four packets suffice), and each lap would draw its packets again, up to two million times. */
    static u8 seen[GUEST_RAM_BYTES / 4 / 8];
    memset(seen, 0, sizeof seen);
    for (u32 n = 0; n <= 2000000; n++) {
        a &= GUEST_RAM_MASK;
        if (a == gpu_dma_guard[1] || a == gpu_dma_guard[2]) break;
        u8 &seen_byte = seen[a / 4 / 8];
        const u8 seen_bit = static_cast<u8>(1u << (a / 4 % 8));
        if (seen_byte & seen_bit) break;
        seen_byte |= seen_bit;
        if (a < gpu_dma_guard[0]) gpu_dma_guard[1] = a;
        else gpu_dma_guard[2] = a;
        gpu_dma_guard[0] = a;
        u32 header;
        memcpy(&header, base + a, 4);
        u32 k = header >> 24;
        if (k > 0) {
            u32 first = a + 4;
            if (first + k * 4 <= GUEST_RAM_BYTES) {
                gpu_write_data_block(reinterpret_cast<u32 *>(base + first), static_cast<int>(k));
            } else {
                /* A packet running past the end of guest RAM continues at its start, as the address bus wraps. */
                for (u32 i = 0; i < k; i++) memcpy(&packet[i], base + ((first + i * 4) & GUEST_RAM_MASK), 4);
                gpu_write_data_block(packet, static_cast<int>(k));
            }
        }
        a = header & 0xFFFFFF;
        if (a == 0xFFFFFF) break;
    }
    gpu_status |= 1u << 26;
    return 0;
}
