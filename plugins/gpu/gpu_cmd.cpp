/* GP0: the words written to the data port are either image data of an active upload or command words, which
 * are collected by the length table and handed to the command byte's handler when the last one arrives. */
#include "plugins/gpu/gpu.h"

/* Words per command byte; 0: not a command, 254: flat polyline, 255: Gouraud polyline. */
const u8 gpu_cmd_len[256] = {
    /* 0x00 */ 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /* 0x10 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /* 0x20 */ 4, 4, 4, 4, 7, 7, 7, 7, 5, 5, 5, 5, 9, 9, 9, 9,
    /* 0x30 */ 6, 6, 6, 6, 9, 9, 9, 9, 8, 8, 8, 8, 12, 12, 12, 12,
    /* 0x40 */ 3, 3, 3, 3, 0, 0, 0, 0, 254, 254, 254, 254, 254, 254, 254, 254,
    /* 0x50 */ 4, 4, 4, 4, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255,
    /* 0x60 */ 3, 3, 3, 3, 4, 4, 4, 4, 2, 2, 2, 2, 3, 3, 3, 3,
    /* 0x70 */ 2, 2, 2, 2, 3, 3, 3, 3, 2, 2, 2, 2, 3, 3, 3, 3,
    /* 0x80 */ 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /* 0x90 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /* 0xA0 */ 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /* 0xB0 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /* 0xC0 */ 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /* 0xD0 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /* 0xE0 */ 0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /* 0xF0 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

GpuCmdAssembly gpu_cmd_asm;
u32 gpu_cmd_buf[256];
GpuCmdHandler gpu_cmd_table[256];
GpuCmdHandler gpu_cmd_skip_table[256];
u16 gpu_frame_skip;

/* Fills both handler tables once: a range of command bytes to one handler, for the normal table and the
 * frame-skipping one (which keeps only state, transfer and polyline commands and 0x3B). */
static void gpu_cmd_range(int first, int last, GpuCmdHandler normal, GpuCmdHandler skip)
{
    for (int c = first; c <= last; c++) {
        gpu_cmd_table[c] = normal;
        gpu_cmd_skip_table[c] = skip;
    }
}

static bool gpu_cmd_tables_built;

static void gpu_cmd_build_tables(void)
{
    gpu_cmd_range(0x00, 0xFF, gpu_cmd_nop, gpu_cmd_nop);
    gpu_cmd_range(0x02, 0x02, gpu_cmd_fill, gpu_cmd_fill);
    gpu_cmd_range(0x20, 0x23, gpu_cmd_tri_flat, gpu_cmd_nop);
    gpu_cmd_range(0x24, 0x27, gpu_cmd_tri_flat_tex, gpu_cmd_nop);
    gpu_cmd_range(0x28, 0x2B, gpu_cmd_quad_flat, gpu_cmd_nop);
    gpu_cmd_range(0x2C, 0x2F, gpu_cmd_quad_flat_tex, gpu_cmd_nop);
    gpu_cmd_range(0x30, 0x33, gpu_cmd_tri_gouraud, gpu_cmd_nop);
    gpu_cmd_range(0x34, 0x37, gpu_cmd_tri_gouraud_tex, gpu_cmd_nop);
    gpu_cmd_range(0x38, 0x3A, gpu_cmd_quad_gouraud, gpu_cmd_nop);
    gpu_cmd_range(0x3B, 0x3B, gpu_cmd_quad_gouraud, gpu_cmd_quad_gouraud);
    gpu_cmd_range(0x3C, 0x3F, gpu_cmd_quad_gouraud_tex, gpu_cmd_nop);
    gpu_cmd_range(0x40, 0x43, gpu_cmd_line_flat, gpu_cmd_nop);
    gpu_cmd_range(0x48, 0x4F, gpu_cmd_polyline_flat, gpu_cmd_polyline_flat);
    gpu_cmd_range(0x50, 0x53, gpu_cmd_line_gouraud, gpu_cmd_nop);
    gpu_cmd_range(0x58, 0x5F, gpu_cmd_polyline_gouraud, gpu_cmd_polyline_gouraud);
    gpu_cmd_range(0x60, 0x63, gpu_cmd_rect, gpu_cmd_nop);
    gpu_cmd_range(0x64, 0x67, gpu_cmd_sprite, gpu_cmd_nop);
    gpu_cmd_range(0x68, 0x6B, gpu_cmd_rect1, gpu_cmd_nop);
    gpu_cmd_range(0x6C, 0x6F, gpu_cmd_sprite1, gpu_cmd_nop);
    gpu_cmd_range(0x70, 0x73, gpu_cmd_rect8, gpu_cmd_nop);
    gpu_cmd_range(0x74, 0x77, gpu_cmd_sprite8, gpu_cmd_nop);
    gpu_cmd_range(0x78, 0x7B, gpu_cmd_rect16, gpu_cmd_nop);
    gpu_cmd_range(0x7C, 0x7F, gpu_cmd_sprite16, gpu_cmd_nop);
    gpu_cmd_range(0x80, 0x80, gpu_cmd_vram_copy, gpu_cmd_vram_copy);
    gpu_cmd_range(0xA0, 0xA0, gpu_cmd_load_image, gpu_cmd_load_image);
    gpu_cmd_range(0xC0, 0xC0, gpu_cmd_store_image, gpu_cmd_store_image);
    gpu_cmd_range(0xE1, 0xE1, gpu_cmd_draw_mode, gpu_cmd_draw_mode);
    gpu_cmd_range(0xE2, 0xE2, gpu_cmd_tex_window, gpu_cmd_tex_window);
    gpu_cmd_range(0xE3, 0xE3, gpu_cmd_area_start, gpu_cmd_area_start);
    gpu_cmd_range(0xE4, 0xE4, gpu_cmd_area_end, gpu_cmd_area_end);
    gpu_cmd_range(0xE5, 0xE5, gpu_cmd_draw_offset, gpu_cmd_draw_offset);
    gpu_cmd_range(0xE6, 0xE6, gpu_cmd_mask_bits, gpu_cmd_mask_bits);
    gpu_cmd_tables_built = true;
}

/* Status bits 26 (ready for a command) and 28 (ready for a DMA block). */
enum : u32 { GPU_STATUS_READY = (1u << 26) | (1u << 28) };

void gpu_write_data_block(u32 *words, int count)
{
    if (!gpu_cmd_tables_built) gpu_cmd_build_tables();
    gpu_status &= ~GPU_STATUS_READY;
    u32 last = 0;
    GpuCmdHandler *table = gpu_frame_skip ? gpu_cmd_skip_table : gpu_cmd_table;
    int i = 0;
    bool image_last = false;

    /* Image data first when an upload is active; after a load command, only when words remain. */
    for (bool first = true;; first = false) {
        if (gpu_load_active && (first || i < count)) {
            int used = gpu_load_image_data(words + i, count - i);
            i += used;
            gpu_load_mask = 0;
            image_last = used > 0;
            if (gpu_load_active) break;    /* words used up, transfer goes on in the next call */
        }
        if (i >= count) break;
        u32 w = words[i++];
        last = w;
        image_last = false;
        GpuCmdAssembly &a = gpu_cmd_asm;
        if (a.count == 0) {
            u32 l = gpu_cmd_len[w >> 24];
            if (l == 0) continue;
            a.count = l;
            a.code = static_cast<u8>(w >> 24);
            gpu_cmd_buf[0] = w;
            a.index = 1;
        } else {
            gpu_cmd_buf[a.index] = w;
            if ((w & 0xF000F000u) == 0x50005000u &&
                ((a.count == 254 && a.index >= 3) || (a.count == 255 && a.index >= 4 && (a.index & 1) == 0)))
                a.index = a.count - 1;
            a.index++;
        }
        if (a.index == a.count) {
            a.index = 0;
            a.count = 0;
            table[a.code](gpu_cmd_buf);
        }
    }
    /* After image data the transfer path has left its own value in the latch. */
    if (!image_last) gpu_read_latch = last;
    gpu_status |= GPU_STATUS_READY;
}
