/* The GPU's entry points: the plug-in operations, the status word, the control port GP1 with the display state
 * it keeps, and the per-vsync display update. */
#include <cstdlib>
#include <cstring>

#include "core/plugins.h"
#include "plugins/gpu/gpu.h"

u32 gpu_status = GPU_STATUS_RESET;
DisplayState gpu_display;
DisplayAdjust gpu_display_adjust;
u32 gpu_ctrl_words[256];
u32 gpu_info_words[8];
u32 gpu_read_latch = 1024;
u16 gpu_mode_widths[8] = {256, 320, 512, 640, 368, 384, 512, 640};
u16 gpu_drawn;
u16 gpu_offsets_dirty;
u16 gpu_first_start_count = 2;
u8 gpu_frame_age;
GpuMessage gpu_message;

static void gpu_empty_hook(void) {}

/* ---- Life cycle ------------------------------------------------------------------------------------------ */

/* Allocates and clears the VRAM copy and puts the display state, the latch and the transfers in their start
 * state. Returns 0, or -1 when the copy cannot be allocated. */
int gpu_init(void)
{
    memset(gpu_ctrl_words, 0, sizeof gpu_ctrl_words);
    gpu_message.text[0] = 0;
    memset(gpu_info_words, 0, sizeof gpu_info_words);

    if (!gpu_vram_alloc) {
        gpu_vram_alloc = static_cast<u8 *>(std::aligned_alloc(128, GPU_VRAM_ALLOC));
        if (!gpu_vram_alloc) return -1;
    }
    memset(gpu_vram_alloc, 0, GPU_VRAM_ALLOC);
    gpu_vram = reinterpret_cast<u16 *>(gpu_vram_alloc + GPU_VRAM_LEAD);
    gpu_vram_end = gpu_vram + GPU_VRAM_WIDTH * gpu_vram_height;

    gpu_empty_hook();
    DisplayState &d = gpu_display;
    DisplayAdjust &a = gpu_display_adjust;
    d.height_mult = 1;
    d.cur_width = 320;
    d.cur_height = 240;
    d.display_off = d.interlace = d.color24 = 0;
    d.draw_off_x = d.draw_off_y = 0;
    d.hrange_x1 = 0;
    d.vrange_y1 = 0;
    d.hrange_width = 320;
    d.vrange_y2 = 240;
    a.shown_width = 320;
    a.shown_hwidth = 320;
    a.shown_height = 240;
    a.unadjusted_height = 240;
    a.v_start_adjust = 0;
    a.h_adjust = 0;
    a.v_adjust = 0;

    gpu_read_latch = 1024;
    memset(&gpu_load_xfer, 0, sizeof gpu_load_xfer);
    memset(&gpu_store_xfer, 0, sizeof gpu_store_xfer);
    gpu_load_active = 0;
    gpu_store_active = 0;
    gpu_drawn = 1;
    gpu_status = GPU_STATUS_RESET;
    return 0;
}

/* Frees the VRAM copy. Returns 0. */
int gpu_shutdown(void)
{
    std::free(gpu_vram_alloc);
    gpu_vram_alloc = nullptr;
    gpu_vram = gpu_vram_end = nullptr;
    return 0;
}

/* Display defaults, the frame clock and the GS; stores the GS start result through display when given.
 * Returns 0 (the GS start cannot fail). */
int gpu_open(int *display, const char *caption, const char *config)
{
    (void)caption;
    (void)config;
    gpu_open_defaults();
    gpu_frame_timer_start();
    gpu_drawn = 1;
    int started = gpu_gs_start();
    if (display) *display = started;
    gpu_offsets_dirty = 1;
    return started ? 0 : -1;
}

/* Tears down the GS. Returns 0. */
int gpu_close(void)
{
    if (gpu_launcher) gpu_altqueue_free();
    else gpu_empty_hook();
    gpu_gs_stop();
    return 0;
}

/* One word of the data port: the next word of an active VRAM read, else the latch. */
u32 gpu_read_data(void)
{
    gpu_read_data_block(&gpu_read_latch, 1);
    return gpu_read_latch;
}

u32 gpu_read_status(void) { return gpu_status; }

void gpu_write_data(u32 word) { gpu_write_data_block(&word, 1); }

/* Stores the message and the time; a null text empties it, a text of more than 511 characters is ignored. */
void gpu_show_message(const char *text)
{
    if (!text) {
        gpu_message.text[0] = 0;
        return;
    }
    size_t n = strlen(text);
    if (n > 511) return;
    gpu_message.time = gpu_timer_clock();
    memcpy(gpu_message.text, text, n + 1);
}

void gpu_take_snapshot(void) {}
void gpu_get_preview_picture(u8 *rgb) { (void)rgb; }

void gpu_show_preview_picture(u8 *rgb)
{
    gpu_empty_hook();
    if (rgb) gpu_empty_hook();
}

static const int GPU_STATE_CTRL = 8;
static const int GPU_STATE_VRAM = GPU_STATE_CTRL + 256 * 4;
static_assert(GPU_STATE_VRAM + static_cast<int>(GPU_VRAM_BYTES) == static_cast<int>(GPU_STATE_BYTES),
              "save-state record layout");

static s32 gpu_preview_slot;

/* Mode 1 saves into the record, mode 0 restores from it (status, control words replayed in the order that
 * rebuilds the display, the drawing state the status keeps, VRAM), mode 2 selects the preview slot given as the
 * record's value. Returns 0, or -1 for a null record or an unknown mode. */
int gpu_state_io(int mode, void *record)
{
    gpu_empty_hook();
    if (mode == 2) {
        gpu_preview_slot = static_cast<s32>(reinterpret_cast<intptr_t>(record));
        return 0;
    }
    if (!record || (mode != 0 && mode != 1)) return -1;
    u8 *r = static_cast<u8 *>(record);
    if (mode == 1) {
        memcpy(r + 4, &gpu_status, 4);
        memcpy(r + GPU_STATE_CTRL, gpu_ctrl_words, sizeof gpu_ctrl_words);
        memcpy(r + GPU_STATE_VRAM, gpu_vram, GPU_VRAM_BYTES);
        return 0;
    }
    u32 saved_status;
    memcpy(&saved_status, r + 4, 4);
    gpu_status = saved_status;
    memcpy(gpu_ctrl_words, r + GPU_STATE_CTRL, sizeof gpu_ctrl_words);
    memcpy(gpu_vram, r + GPU_STATE_VRAM, GPU_VRAM_BYTES);
    /* Every cached page and palette now shows the old VRAM. */
    gpu_dirty_rect(0, 0, GPU_VRAM_WIDTH, GPU_VRAM_HEIGHT, 1, 0);
    for (int m = 0; m < 2; m++)
        for (int i = 0; i < GPU_CLUT_SLOTS; i++) gpu_clut_slots[m][i].dirty = 1;
    static const u8 replay[] = {0, 1, 2, 3, 8, 6, 7, 5, 4};
    u32 words[256];
    memcpy(words, gpu_ctrl_words, sizeof words);
    /* A slot never written holds 0, which would replay as a reset: only written words are replayed. */
    for (u8 c : replay)
        if (words[c] >> 24 == c) gpu_write_control(words[c]);
    /* The replayed reset cleared the drawing state that the status word keeps: the texture page and its mode,
     * semi-transparency, dither and drawing to the display (bits 0-10), and the mask bits (11-12). They come
     * back through the handlers of GP0 0xE1 and 0xE6, so that DrawEnv and the mask state the drawing uses agree
     * with the word. The display words just replayed own bits 13-30 (display mode and off, DMA direction) and
     * no transfer is under way after a load; bit 31, the field the vsync flips, is the saved one. The drawing
     * area and offset and the texture window are not in the record: they stay as the reset left them until the
     * guest sets them again. */
    u32 draw_mode = 0xE1000000u | (saved_status & 0x7FF);
    gpu_cmd_draw_mode(&draw_mode);
    u32 mask_bits = 0xE6000000u | (saved_status >> 11 & 3);
    gpu_cmd_mask_bits(&mask_bits);
    gpu_status = (gpu_status & ~0x80000000u) | (saved_status & 0x80000000u);
    return 0;
}

/* The launcher builds' log routine for the configure operation: it prints nothing. */
static void gpu_quiet_log(const char *text) { (void)text; }

int gpu_configure(void)
{
    if (gpu_launcher) gpu_quiet_log("configure");
    else gpu_empty_hook();
    return 0;
}

int gpu_reserved2(void) { return 0; }

void gpu_about(void) { gpu_about_text(); }

void gpu_set_dither(s32 mode) { gpu_dither_mode = mode; }

void gpu_bind_ops(GpuPluginOps *ops)
{
    ops->init = gpu_init;
    ops->shutdown = gpu_shutdown;
    ops->open = gpu_open;
    ops->close = gpu_close;
    ops->read_data = gpu_read_data;
    ops->read_data_block = gpu_read_data_block;
    ops->read_status = gpu_read_status;
    ops->write_data = gpu_write_data;
    ops->write_data_block = gpu_write_data_block;
    ops->write_control = gpu_write_control;
    ops->write_data_list = gpu_write_data_list;
    ops->vsync = gpu_vsync;
    ops->show_message = gpu_show_message;
    ops->take_snapshot = gpu_take_snapshot;
    ops->state_io = gpu_state_io;
    ops->get_preview_picture = gpu_get_preview_picture;
    ops->show_preview_picture = gpu_show_preview_picture;
    ops->configure = gpu_configure;
    ops->reserved2 = gpu_reserved2;
    ops->about = gpu_about;
}

/* ---- Display state --------------------------------------------------------------------------------------- */

void gpu_mode_width_fix(void) { gpu_mode_widths[4] = 368; }

/* Vertical adjustment of GP1 0x07 and 0x08: lines hidden above the usual first display line. */
static void gpu_vertical_adjust(void)
{
    DisplayState &d = gpu_display;
    DisplayAdjust &a = gpu_display_adjust;
    s32 top = d.pal ? 48 : 28;
    s32 adj = 0;
    if (d.vrange_y1 >= top) {
        a.unadjusted_height = static_cast<s16>(d.height);
        adj = static_cast<s16>(d.height_mult * (d.vrange_y1 - top - 4));
        if (adj < 0) adj = 0;
        d.height += adj;
    }
    if (adj != a.v_adjust) {
        a.v_adjust = static_cast<s16>(adj);
        gpu_offsets_dirty = 1;
    }
}

void gpu_set_hrange(void)
{
    DisplayState &d = gpu_display;
    DisplayAdjust &a = gpu_display_adjust;
    /* A range whose end lies before its start shows nothing more than an empty one: keep what is shown. */
    if (d.hrange_width <= 0) return;
    s64 dw = static_cast<s64>(d.cur_width) * d.hrange_width / 2560;
    s64 e = dw & ~7LL;
    if (e == a.shown_hwidth) return;
    s16 old_adjust = a.h_adjust;
    if (dw < d.cur_width) {
        a.shown_hwidth = static_cast<s16>(e);
        s32 h = (d.hrange_x1 - 500) / 8;
        a.h_adjust = static_cast<s16>(h < 0 ? 0 : h);
        if (d.cur_width < a.h_adjust + dw) {
            a.shown_hwidth = static_cast<s16>(dw);
            a.h_adjust = static_cast<s16>(d.cur_width - dw);
        }
    } else {
        a.h_adjust = 0;
        a.shown_hwidth = static_cast<s16>(d.cur_width);
    }
    if (a.h_adjust != old_adjust) gpu_offsets_dirty = 1;
    gpu_drawn = 1;
}

void gpu_set_display_mode(void)
{
    DisplayState &d = gpu_display;
    DisplayAdjust &a = gpu_display_adjust;
    if (!(d.height == d.cur_height && d.width == d.cur_width && d.color24 == d.color24_req &&
          d.interlace == d.interlace_req && d.pal_req == d.pal)) {
        a.prev_end_y = a.prev_start_y + d.height + a.v_start_adjust;
        d.pal = d.pal_req;
        d.color24 = d.color24_req;
        d.interlace = d.interlace_req;
        a.shown_width = d.width < 640 ? d.width : 640;
        a.shown_height = d.height < 512 ? d.height : 512;
        d.end_x = d.start_x + d.width;
        d.end_y = d.start_y + d.height + a.v_start_adjust;
        a.prev_end_x = a.prev_start_x + d.width;
        d.cur_height = d.height;
        d.cur_width = d.width;
        gpu_offsets_dirty = 1;
    }
    gpu_set_hrange();
    gpu_gs_view_update();
    if (gpu_rate_mode == 2) gpu_frame_rate_set();
}

/* ---- GP1 ------------------------------------------------------------------------------------------------- */

static void gpu_ctrl_reset(void)
{
    memset(gpu_info_words, 0, sizeof gpu_info_words);
    gpu_status = GPU_STATUS_RESET;
    gpu_display.display_off = 1;
    gpu_load_active = 0;
    gpu_store_active = 0;
    gpu_draw_env.area_left = gpu_draw_env.area_top = 0;
    gpu_draw_env.area_right = gpu_draw_env.area_bottom = 0;
    gpu_draw_env.texpage_x = gpu_draw_env.texpage_y = 0;
    gpu_draw_env.tex_mode = gpu_draw_env.semi_mode = 0;
    gpu_draw_env.win_on = 0;
    gpu_mask_check = 0;
    gpu_mask_or16 = 0;
    gpu_mask_or32 = 0;
    gpu_display.interlace = 0;
    gpu_display.draw_off_x = 0;
    gpu_display.draw_off_y = 0;
    gpu_display.color24 = 0;
    /* The drawing offset and area changed: the GS offsets and scissor must follow. */
    gpu_offsets_dirty = 1;
    gpu_gs_view.scissor_valid = 0;
}

static void gpu_ctrl_display_start(u32 w)
{
    DisplayState &d = gpu_display;
    DisplayAdjust &a = gpu_display_adjust;
    s32 x = w & 0x3FF;
    s32 y = (w >> 10) & 0x3FF;
    if (y & 0x200) {
        a.v_start_adjust = (y - 1024) / d.height_mult;
        y = 0;
    } else {
        a.v_start_adjust = 0;
    }
    if (x > 1000) x = 0;
    if (gpu_first_start_count != 0) {
        if (gpu_first_start_count-- == 2) {
            a.prev_start_x = d.start_x = x;
            a.prev_start_y = d.start_y = y;
        }
    }
    if (d.interlace == 0 && x == d.start_x && y == d.start_y) return;
    a.prev_end_y = d.start_y + d.cur_height + a.v_start_adjust;
    a.prev_end_x = d.start_x + d.cur_width;
    d.end_x = x + d.cur_width;
    d.end_y = y + d.cur_height + a.v_start_adjust;
    a.prev_start_x = d.start_x;
    a.prev_start_y = d.start_y;
    d.start_x = x;
    d.start_y = y;
    gpu_offsets_dirty = 1;
}

static void gpu_ctrl_vrange(u32 w)
{
    DisplayState &d = gpu_display;
    DisplayAdjust &a = gpu_display_adjust;
    s32 y1 = w & 0x3FF;
    s32 y2 = (w >> 10) & 0x3FF;
    d.vrange_y1 = static_cast<s16>(y1);
    d.vrange_y2 = static_cast<s16>(y2);
    a.prev_range_height = d.range_height;
    s32 rh = y2 - y1 + a.v_start_adjust;
    d.range_height = rh < 0 ? 0 : rh;  /* an end before the start is an empty range */
    if (d.range_height == a.prev_range_height) return;
    d.height = d.range_height * d.height_mult;
    gpu_vertical_adjust();
    gpu_set_display_mode();
}

static void gpu_ctrl_display_mode(u32 w)
{
    DisplayState &d = gpu_display;
    DisplayAdjust &a = gpu_display_adjust;
    d.width = gpu_mode_widths[(w & 3) | ((w & 0x40) >> 4)];
    d.height_mult = (w & 4) ? 2 : 1;
    d.height = d.range_height * d.height_mult;
    gpu_vertical_adjust();
    d.pal_req = (w >> 3) & 1;
    d.color24_req = (w >> 4) & 1;
    d.interlace_req = (w >> 5) & 1;

    gpu_status &= ~((7u << 16) | (1u << 19) | (1u << 20) | (1u << 21) | (1u << 22));
    gpu_status |= ((w >> 6) & 1) << 16 | (w & 3) << 17;
    if (w & 0x20) {
        gpu_status |= 1u << 22;
        if (d.interlace == 0) {
            a.prev_start_x = d.start_x;
            a.prev_start_y = d.start_y;
        }
    }
    if (d.pal_req) gpu_status |= 1u << 20;
    if (d.height_mult == 2) gpu_status |= 1u << 19;
    if (d.color24_req) gpu_status |= 1u << 21;
    gpu_set_display_mode();
}

/* One GP1 word: recorded for every command byte, then acted on for 0x00, 0x03-0x08 and 0x10. */
void gpu_write_control(u32 w)
{
    u32 c = w >> 24;
    gpu_ctrl_words[c] = w;
    switch (c) {
    case 0x00:
        gpu_ctrl_reset();
        break;
    case 0x03:
        gpu_display_adjust.prev_display_off = gpu_display.display_off;
        gpu_display.display_off = w & 1;
        gpu_status = (gpu_status & ~(1u << 23)) | (w & 1) << 23;
        break;
    case 0x04: {
        u32 dir = w & 3;
        gpu_load_active = dir == 2;
        gpu_store_active = dir == 3;
        gpu_status = (gpu_status & ~(3u << 29)) | dir << 29;
        break;
    }
    case 0x05:
        gpu_ctrl_display_start(w);
        break;
    case 0x06: {
        DisplayState &d = gpu_display;
        d.hrange_x1 = static_cast<s16>(w & 0x7FF);
        d.hrange_width = static_cast<s16>(((w >> 12) & 0xFFF) - d.hrange_x1);
        gpu_set_hrange();
        break;
    }
    case 0x07:
        gpu_ctrl_vrange(w);
        break;
    case 0x08:
        gpu_ctrl_display_mode(w);
        break;
    case 0x10:
        switch (w & 0xFF) {
        case 2: case 3: case 4: case 5: case 6:
            gpu_read_latch = gpu_info_words[w & 0xFF];
            break;
        case 7:
            gpu_read_latch = 2;
            break;
        case 8: case 15:
            gpu_read_latch = 0xBFC03720u;
            break;
        default:
            break;
        }
        break;
    default:
        break;
    }
}

/* ---- Vsync ----------------------------------------------------------------------------------------------- */

/* Once per guest vertical blank: flips the interlace bit, paces the frame and updates the display. */
void gpu_vsync(void)
{
    gpu_status ^= 0x80000000u;
    if (!gpu_launcher) gpu_frame_timing();
    if (gpu_display.interlace) {
        if (gpu_drawn && gpu_display.cur_width > 0 && gpu_display.cur_height > 0) gpu_update_display();
    } else {
        gpu_update_display();
    }
    if (gpu_frame_age >= 1 && gpu_frame_age <= 6) gpu_frame_age++;
    gpu_drawn = 0;
}

void gpu_update_display(void)
{
    if (gpu_display.display_off) {
        gpu_frame_age_reset();
        gpu_offsets_dirty = 1;
        gpu_gs_update_offsets();
        gpu_present_flush();
        return;
    }
    if (gpu_display.color24) gpu_show_24bit();
    gpu_flip_frame();
}
