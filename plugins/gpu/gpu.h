/* The GPU plug-in: the guest GPU's control and data ports, the EE copy of its 1 MB VRAM, the drawing of guest
 * primitives on the GS through the drawing kit, the texture-page and palette cache, display modes and frame
 * presentation, frame pacing with the frame-rate line in the overlay font, and TIM2 screenshots.
 *
 * Everything runs on the emulation thread. The state is kept in global records, as the rest of the core does;
 * the files of this folder share them through this header. */
#pragma once

#include "platform/gs/gs_kit.h"
#include "platform/types.h"

struct GpuPluginOps;

/* ==== Entry points and control port (gpu_ctrl.cpp) ========================================================= */

struct DisplayState {
    s32 width, height;             /* requested display size */
    s32 cur_width, cur_height;     /* the size in effect */
    s32 start_x, start_y;          /* display start in VRAM */
    s32 end_x, end_y;
    s32 height_mult;               /* 1, or 2 for the 480-line modes */
    s32 range_height;              /* vertical display range in lines, never negative */
    s32 pal_req, pal;
    s32 interlace_req, interlace;
    s32 color24_req, color24;
    s16 draw_off_x, draw_off_y;    /* drawing offset of GP0 0xE5 */
    s32 display_off;
    s16 hrange_x1, hrange_width;   /* GP1 0x06 */
    s16 vrange_y1, vrange_y2;      /* GP1 0x07 */
};

struct DisplayAdjust {
    s32 v_start_adjust;
    s32 shown_width, shown_height; /* cur_width at most 640, cur_height at most 512 */
    s32 prev_start_x, prev_start_y;/* the buffer the guest is drawing into */
    s32 prev_end_x, prev_end_y;
    s32 prev_range_height;
    s32 prev_display_off;
    s16 h_adjust;
    s16 shown_hwidth;
    s16 v_adjust;
    s16 unadjusted_height;
};

struct GpuMessage {
    char text[512];
    u32 time;
};

enum { GPU_STATUS_RESET = 0x14802000u };

extern u32 gpu_status;
extern DisplayState gpu_display;
extern DisplayAdjust gpu_display_adjust;
extern u32 gpu_ctrl_words[256];
extern u32 gpu_info_words[8];      /* GP1 0x10 replies, indices 2 to 6 */
extern u32 gpu_read_latch;
extern u16 gpu_mode_widths[8];
extern u16 gpu_drawn;
extern u16 gpu_offsets_dirty;
extern u16 gpu_first_start_count;
extern u8 gpu_frame_age;
extern GpuMessage gpu_message;

/* Fills every GpuPluginOps member this plug-in provides. reserved1 and set_reset_callback are the core's own
 * do-nothing functions and are left for the caller to bind. */
void gpu_bind_ops(GpuPluginOps *ops);

/* Copies the start-up dither option into the plug-in's dither setting. */
void gpu_set_dither(s32 mode);

/* The plug-in operations. init allocates and clears the VRAM copy and resets the display state (0); open
 * starts the GS and the frame clock (0); close tears the GS down (0); shutdown frees the VRAM copy (0). */
int gpu_init(void);
int gpu_shutdown(void);
int gpu_open(int *display, const char *caption, const char *config);
int gpu_close(void);
/* The data port (read: the next word of a VRAM read, else the latch; write: one GP0 word), the status word and
 * the control port GP1. */
u32 gpu_read_data(void);
u32 gpu_read_status(void);
void gpu_write_data(u32 word);
void gpu_write_control(u32 word);
/* Once per guest vertical blank: flips status bit 31, paces the frame and presents it. */
void gpu_vsync(void);
/* Stores a message and its time (null empties it; more than 511 characters are ignored); nothing shows it. */
void gpu_show_message(const char *text);
/* Members without behaviour in this plug-in: they do nothing and return 0. */
void gpu_take_snapshot(void);
void gpu_get_preview_picture(u8 *rgb);
void gpu_show_preview_picture(u8 *rgb);
/* Save state: mode 1 saves into the record, 0 restores from it, 2 selects the preview slot. 0, or -1. */
int gpu_state_io(int mode, void *record);
/* Size of the save-state record: version word, status word, 256 control words, the VRAM copy. */
enum { GPU_STATE_BYTES = 8 + 256 * 4 + 1024 * 512 * 2 };
int gpu_configure(void);
int gpu_reserved2(void);
void gpu_about(void);

/* Presents or paces the frame at a guest vsync (display off: nothing is shown). */
void gpu_update_display(void);
/* Applies the requested display size and flags when they changed, then the horizontal range and scaling. */
void gpu_set_display_mode(void);
/* Recomputes the shown width and horizontal adjustment from the GP1 0x06 range. */
void gpu_set_hrange(void);
/* Writes 368 into entry 4 of the mode-width table. */
void gpu_mode_width_fix(void);

/* ==== GP0 command assembly (gpu_cmd.cpp) ===================================================================== */

struct GpuCmdAssembly {
    u8 code;     /* the command byte being collected */
    u32 count;   /* words expected; 0 when no command is open */
    u32 index;   /* words received */
};

typedef void (*GpuCmdHandler)(u32 *cmd);

extern const u8 gpu_cmd_len[256];
extern GpuCmdAssembly gpu_cmd_asm;
extern u32 gpu_cmd_buf[256];
extern GpuCmdHandler gpu_cmd_table[256];
extern GpuCmdHandler gpu_cmd_skip_table[256];
extern u16 gpu_frame_skip;

/* Every word written to GP0 (the data port, DMA blocks, list packets): image data while a CPU-to-VRAM
 * transfer is active, otherwise command words assembled by the length table and dispatched when complete. */
void gpu_write_data_block(u32 *words, int count);

/* ==== VRAM copy and transfers (gpu_vram.cpp) ================================================================ */

enum {
    GPU_VRAM_WIDTH = 1024,
    GPU_VRAM_HEIGHT = 512,
    GPU_VRAM_BYTES = GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT * 2,
    GPU_VRAM_LEAD = 128 * 1024,            /* bytes of the allocation before the copy */
    GPU_VRAM_ALLOC = GPU_VRAM_BYTES + 1024 * 1024,
};

struct VramXfer {
    u16 x, y;
    s16 w, h;
    s16 cols_left, rows_left;
    u16 *ptr;
};

extern u8 *gpu_vram_alloc;
extern u16 *gpu_vram;
extern u16 *gpu_vram_end;
extern const s32 gpu_vram_height;
extern VramXfer gpu_load_xfer, gpu_store_xfer;
extern u16 gpu_load_active, gpu_store_active;
extern u32 gpu_load_mask;
extern u32 gpu_dma_guard[3];

/* GP0 0xA0 starts an upload, 0xC0 a read-back; 0x80 copies a rectangle pixel by pixel (overlaps read what was
 * just written) with coordinates wrapping; 0x02 fills the copy and the GS with a colour, in steps of 16
 * columns. Each takes the whole command. */
void gpu_cmd_load_image(u32 *cmd);
void gpu_cmd_store_image(u32 *cmd);
void gpu_cmd_vram_copy(u32 *cmd);
void gpu_cmd_fill(u32 *cmd);

/* Takes image words of the active CPU-to-VRAM transfer from words[0..count-1]; returns the words used. The
 * transfer ends (and the following words are commands again) when its last row is complete. */
int gpu_load_image_data(u32 *words, int count);

/* Reads up to count words of the active VRAM-to-CPU transfer into dst (also into gpu_read_latch). */
void gpu_read_data_block(u32 *dst, int count);

/* Walks a DMA linked list in guest RAM (ram: 2 MB) from address start, handing each packet to GP0. 0. */
int gpu_write_data_list(u32 *ram, u32 start);

/* Fills [x0, x1) x [y0, y1) of the VRAM copy with colour c, clipped to the copy. */
void gpu_vram_fill(s32 x0, s32 y0, s32 x1, s32 y1, u16 c);

/* Marks stale the texture pages and palette slots a write of the rectangle reaches (pages only when
 * mark_pages, palettes only when mark_cluts). */
void gpu_dirty_rect(s32 x0, s32 y0, s32 w, s32 h, int mark_pages, int mark_cluts);

/* ==== Primitive decoding (gpu_prim.cpp) ===================================================================== */

struct DrawEnv {
    s32 texpage_x, texpage_y;      /* 0..960 step 64; 0 or 256 */
    s32 tex_mode;                  /* 0 4-bit, 1 8-bit, 2 15-bit */
    s32 semi_mode;                 /* 0..3 */
    u16 win_off_x, win_width, win_off_y, win_height;
    u16 win_on;
    s32 area_left, area_top, area_right, area_bottom;
};

struct GpuPrim {
    u16 prim_r, prim_g, prim_b;
    u16 prim_semi;
};

extern DrawEnv gpu_draw_env;
extern GpuPrim gpu_prim;
extern u16 gpu_mask_check;
extern u16 gpu_mask_or16;
extern u32 gpu_mask_or32;

/* Makes a texture-page value (GP0 0xE1, or a textured polygon's page word) the current page and mode, and
 * copies its bits 0-10 into the status word. */
void gpu_set_texpage(u16 value);
/* Drawing commands: each decodes its words and hands the primitive, with the command's own coordinates and
 * colour bytes, to its GS emitter; textured ones bind their page and palette first. The 0xE1-0xE6 handlers
 * keep the drawing environment. Polylines are drawn as chains of single lines. */
void gpu_cmd_nop(u32 *cmd);
void gpu_cmd_tri_flat(u32 *cmd);
void gpu_cmd_tri_flat_tex(u32 *cmd);
void gpu_cmd_quad_flat(u32 *cmd);
void gpu_cmd_quad_flat_tex(u32 *cmd);
void gpu_cmd_tri_gouraud(u32 *cmd);
void gpu_cmd_tri_gouraud_tex(u32 *cmd);
void gpu_cmd_quad_gouraud(u32 *cmd);
void gpu_cmd_quad_gouraud_tex(u32 *cmd);
void gpu_cmd_line_flat(u32 *cmd);
void gpu_cmd_line_gouraud(u32 *cmd);
void gpu_cmd_polyline_flat(u32 *cmd);
void gpu_cmd_polyline_gouraud(u32 *cmd);
void gpu_cmd_rect(u32 *cmd);
void gpu_cmd_sprite(u32 *cmd);
void gpu_cmd_rect1(u32 *cmd);
void gpu_cmd_rect8(u32 *cmd);
void gpu_cmd_rect16(u32 *cmd);
void gpu_cmd_sprite1(u32 *cmd);
void gpu_cmd_sprite8(u32 *cmd);
void gpu_cmd_sprite16(u32 *cmd);
void gpu_cmd_draw_mode(u32 *cmd);
void gpu_cmd_tex_window(u32 *cmd);
void gpu_cmd_area_start(u32 *cmd);
void gpu_cmd_area_end(u32 *cmd);
void gpu_cmd_draw_offset(u32 *cmd);
void gpu_cmd_mask_bits(u32 *cmd);

/* ==== Texture-page and palette cache (gpu_texcache.cpp) ====================================================== */

typedef KitTexture TexDesc;

enum { GPU_PAGES = 32, GPU_CLUT_SLOTS = 140 };

struct TexPage {
    u8 *image;
    u32 gs_addr;
    s32 clut_slot;
    u8 dirty;      /* 0 clean, 1 written, 2 written and already re-read with its left neighbour */
    u8 uploaded;
};

struct ClutNode {
    s16 prev, next;   /* -1 at the ends */
    s16 slot;
};

struct ClutSlot {
    u32 *image;
    s16 node;
    u32 gs_addr;
    u16 x, y;
    u8 dirty;
    u8 uploaded;
    u8 mode;          /* 255: never used */
};

extern TexPage gpu_tex_pages[3][GPU_PAGES];
extern TexDesc gpu_tex_descs[3][GPU_PAGES];
extern ClutSlot gpu_clut_slots[2][GPU_CLUT_SLOTS];
extern ClutNode gpu_clut_nodes[2][GPU_CLUT_SLOTS];
extern s32 gpu_clut_mru[2], gpu_clut_lru[2], gpu_clut_used[2];
extern const u32 gpu_page_row_bytes[3];

/* Makes page (c, r) of mode m, and in modes 0 and 1 the palette at (px, py), resident in GS memory; the
 * page's TexDesc names both afterwards. */
void gpu_tex_bind(s32 c, s32 r, s32 m, s32 px, s32 py);
/* Every page, palette slot and the 24-bit texture lose their GS memory; images and dirty flags stay. */
void gpu_tex_reset(void);
/* Returns the kit's allocation pointer to the start of the texture area. */
void gpu_gs_vram_rewind(void);
/* The texture cache's initial state: nothing resident, every page stale, palette lists in slot order. */
void gpu_tex_cache_init(void);
/* The GS palette word of a guest 16-bit colour. */
u32 gpu_clut_convert(u16 p);

/* ==== GS set-up and flip (gpu_gs.cpp) ======================================================================= */

struct GsView {
    float scale_x, scale_y;
    float screen_width, screen_height;
    float offset_x, offset_y;
    u32 frames_since_draw;
    u32 frames_prev;
    u32 scissor_valid;
};

extern KitGlobal *gpu_gs_global;
extern u32 gpu_gs_vram_base;
extern const u32 gpu_gs_vram_limit;
extern void (*gpu_present_hook)(void);
extern GsView gpu_gs_view;
extern float gpu_user_fps;
extern s32 gpu_rate_mode;
extern u32 gpu_frame_limiter_on;
extern u32 gpu_frame_skip_on;
extern s32 gpu_dither_mode;
extern u32 gpu_fps_switch;         /* set at GS start: the frame-rate line is produced */

/* The display defaults of open: rate mode, user rate, limiter and skipping off, mode-width table. */
void gpu_open_defaults(void);
/* Starts the GS and the drawing state; returns 1 (it cannot fail). */
int gpu_gs_start(void);
/* Kit record, video mode and frame buffers, font, texture area, both buffers cleared, texture cache reset. */
void gpu_gs_init(void);
/* Shows the buffer just drawn (DISPFB2) and draws into the other one next. */
void gpu_gs_flip(KitGlobal *g);
/* Frees the kit record and its queues. */
void gpu_gs_stop(void);
/* Formats the about text; nothing shows it. */
void gpu_about_text(void);

/* ==== Drawing on the GS (gpu_draw.cpp) ====================================================================== */

extern float gpu_gs_offset_x, gpu_gs_offset_y;
extern s32 gpu_blend_state;

/* Recomputes the display scaling from the display size in effect. */
void gpu_gs_view_update(void);
/* The drawing offset moved into the coordinates of the buffer being drawn. */
void gpu_gs_update_offsets(void);
/* Alpha test, TEXA and blending of the current primitive's semi-transparency and texture mode. */
void gpu_gs_set_blend(void);
/* The GS scissor of a guest drawing area (inclusive VRAM coordinates), edges included; an area that maps to
 * no GS pixel makes the following guest primitives draw nothing. */
void gpu_gs_set_scissor(s32 left, s32 right, s32 top, s32 bottom);
/* Queues the whole-frame scissor. */
void gpu_gs_scissor_full(void);

/* The emitters: guest coordinates (before the drawing offset) and colour bytes r | g << 8 | b << 16 in;
 * transformed, blended, scissored primitives queued. Polygons past the GS range are dropped. */
void gpu_gs_tri_flat(u32 colour, float x0, float y0, float x1, float y1, float x2, float y2);
void gpu_gs_tri_gouraud(u32 c0, u32 c1, u32 c2, float x0, float y0, float x1, float y1, float x2, float y2);
void gpu_gs_quad_flat(u32 colour, float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3);
void gpu_gs_quad_gouraud(u32 c0, u32 c1, u32 c2, u32 c3, float x0, float y0, float x1, float y1, float x2,
                         float y2, float x3, float y3);
/* Textured vertices: x, y, u, v per vertex. */
void gpu_gs_tri_flat_tex(TexDesc *tex, u32 colour, const float *v);
void gpu_gs_tri_gouraud_tex(TexDesc *tex, u32 c0, u32 c1, u32 c2, const float *v);
void gpu_gs_quad_flat_tex(TexDesc *tex, u32 colour, const float *v);
void gpu_gs_quad_gouraud_tex(TexDesc *tex, u32 c0, u32 c1, u32 c2, u32 c3, const float *v);
void gpu_gs_sprite(TexDesc *tex, u32 colour, float x, float y, float w, float h, float u, float v);
void gpu_gs_rect(u32 colour, float x, float y, float w, float h);
void gpu_gs_fill(u32 colour, float x, float y, float w, float h);
void gpu_gs_line_flat(u32 colour, float x0, float y0, float x1, float y1);
void gpu_gs_line_gouraud(u32 c0, u32 c1, float x0, float y0, float x1, float y1);

/* Guest colour bytes (r | g << 8 | b << 16) to the kit's colour with alpha 0x80. */
static inline u32 gpu_gs_colour(u32 rgb) { return (rgb & 0xFFFFFF) | 0x80000000u; }

/* ==== Presentation (gpu_present.cpp) ======================================================================== */

extern TexDesc gpu_present_tex;
extern TexDesc gpu_tex24;
extern u8 gpu_tex24_buf[320 * 256 * 3];
extern u32 gpu_tex24_ready;
extern u32 gpu_last_frame_buffer;  /* GS address of the buffer holding the last completed frame */
void gpu_display_texture_prepare(TexDesc &t, u32 &ready, void *buf, s32 w, s32 h, u32 psm);

/* Presents the frame through the present hook. */
void gpu_flip_frame(void);
void gpu_frame_age_reset(void);
/* Borders, frame-rate line, flip, queue execution and the copy that starts the next frame. */
void gpu_present(void);
/* Shows a 24-bit display area of at most 320 x 256 as a texture over the frame. */
void gpu_show_24bit(void);
/* An opaque overlay rectangle in GS pixels. */
void gpu_gs_box(u8 r, u8 g, u8 b, float x, float y, float w, float h);
/* Runs what is queued when nothing is presented, and queues the copy of the buffer just drawn so that the
 * next frame still starts from it. */
void gpu_present_flush(void);

/* ==== Frame pacing (gpu_pacing.cpp) ========================================================================= */

struct FrameTimer {
    float target_fps;
    u32 period;
    u32 slack, limit_start;
    u32 fps_count, fps_sum, fps_last;
    float measured_fps;
    u32 lace_count, lace_sum, skip_left, late_count;
    u16 skip_resync;
    u32 skip_last, skip_elapsed;
    s32 irq_id;
};

extern FrameTimer gpu_frame_timer;
extern char gpu_fps_text[104];
extern u32 gpu_timer_overflows;

/* The frame clock in 10-microsecond units: EE timer 0's count and the overflows its interrupt handler counted.
 * (Tests drive it through the EE layer's virtual clock.) */
u32 gpu_timer_clock(void);
/* The timer 0 overflow handler (INTC cause 9): counts the overflow, acknowledges it, returns -1. */
int gpu_frame_timer_irq(int cause);
/* Restarts timer 0 at 0 (576 kHz, overflow interrupt) with its handler installed afresh, and sets the first
 * target rate. */
void gpu_frame_timer_start(void);
/* Target rate and period from the display's standard (or the user rate in rate mode 1). */
void gpu_frame_rate_set(void);
/* Per vsync: the limiter wait when it is on, then the frame-rate measurement. */
void gpu_frame_timing(void);
/* Holds the frame back until its allowance has passed; an overrun shortens the next allowance. */
void gpu_frame_time_sample(void);
/* Every fifth call (every tenth in the launcher builds): the measured rate and the frame-rate line. */
void gpu_fps_update(void);

/* ==== Overlay font (gpu_font.cpp) =========================================================================== */

enum { GPU_FONT_IMAGE_BYTES = 24320 };

extern const u8 gpu_font_image[GPU_FONT_IMAGE_BYTES];
extern const char gpu_font_glyph_order[99];
extern u8 gpu_font_glyph_widths[96];
extern TexDesc gpu_font_texture;

/* Parses, measures and uploads the built-in font (at GS start). */
void gpu_font_load(void);
/* Describes a TIM2 file's first picture in tex: size, 4- or 8-bit format, image and palette pointers. */
void gpu_font_parse_tim2(const u8 *file, TexDesc *tex, u32 filter);
/* Measures each glyph's width from its pixels (the space is 8). */
void gpu_font_measure(const TexDesc *tex, int rows, int cols, int cell_h, int cell_w);
/* Places the image and palette in GS memory and queues their upload. */
void gpu_font_upload(KitGlobal *g, TexDesc *tex);
/* One line of text in GS pixels; characters outside the font are spaces; past 660 units the line is cut. */
void gpu_font_draw_text(u8 r, u8 g, u8 b, const char *text, float opacity, float x, float y, float scale);
/* One alpha-blended glyph sprite. */
void gpu_gs_glyph(TexDesc *tex, u8 r, u8 g, u8 b, float x, float y, float w, float h, float ua, float va,
                  float ub, float vb, float opacity);

/* ==== Screenshots (gpu_snapshot.cpp) ======================================================================== */

extern u32 gpu_snapshot_counter;
extern char gpu_snapshot_name[2 * 256 + 32];

/* Writes the last completed frame as a TIM2 file into the snapshot directory under the first free number. */
void gpu_snapshot_write(void);
/* Reads a w x h rectangle at (x, y) of a GS buffer (base in 256-byte units, width in 64-pixel units) into
 * dst, through the GS's local-to-host transfer on VIF1's DMA channel; the command packet is built in packet
 * (112 bytes). Both lie in EE memory. Prints "Problem z VIF1!!" when the channel is busy at entry. */
void gpu_gs_read_rect(void *packet, void *dst, u32 base, u32 bw, u32 x, u32 y, u32 w, u32 h, u32 psm);

/* ==== Additions of the launcher builds (gpu_altqueue.cpp, gpu_display_upload.cpp, gpu_fill_blend.cpp) ======= */

/* 1 while the running program is a launcher build (taken from the program profile at open). Every addition
 * below is inert while it is 0, so the main build behaves as without them. */
extern u32 gpu_launcher;

struct GpuPrimBox {
    s16 left, right, top, bottom;
};

struct GpuVertex {
    s16 x, y;
};

struct HeldQuad {
    float x[4], y[4];              /* GS coordinates */
    u8 r[4], g[4], b[4];
    u16 prim_semi;
    s32 semi_mode, tex_mode;
};

struct GpuDirtyRect {
    s32 x0, y0, x1, y1;            /* relative to the previous display start; x1, y1 exclusive */
};

extern KitQueue *gpu_altqueue;
extern KitQueue *gpu_altqueue_saved;
extern u32 gpu_altqueue_redirect;
/* 1 while the alternate queue holds the scissor of the drawing area in force (the frame queue always gets an
 * area's scissor when it is computed, the alternate queue not always: see gpu_gs_set_scissor). */
extern u32 gpu_altqueue_scissor;
extern GpuPrimBox gpu_prim_box;
extern GpuVertex gpu_prim_vert[4];
extern u32 gpu_held_quad_count;
extern HeldQuad gpu_held;
extern GpuDirtyRect gpu_display_dirty;
extern u16 gpu_display_upload_buf[640 * 512];
extern TexDesc gpu_display_tex;
extern u32 gpu_display_tex_ready;
extern u32 gpu_display_upload_count;
extern u32 gpu_fill_toggle;

/* Creates the alternate draw queue and clears the redirection, held-quad and dirty-rectangle state (GS start). */
void gpu_altqueue_init(void);
/* Lets the kit finish and frees the alternate draw queue (GPU close). */
void gpu_altqueue_free(void);
/* The redirection test on the four scratch vertices (quadrilaterals, rectangles) or the first two (lines): a
 * primitive wholly inside the displayed buffer, clear of the buffer being drawn, in a non-interlaced mode, is
 * moved into the drawing buffer's coordinates and gpu_altqueue_redirect is set. */
void gpu_altqueue_add_poly(void);
void gpu_altqueue_add_line(void);
/* Scratch vertices (x, y), (x + w, y + h), (x, y), (x + w, y + h) from scratch vertex 0, then the test. */
void gpu_altqueue_add_rect(s32 w, s32 h);
bool gpu_box_in_display(void);
bool gpu_box_overlaps_prev_display(void);
/* Around a drawing command (launcher builds only; nothing otherwise): runs the test on the vertex words
 * words[0..n-1] of cmd (n 4: a quadrilateral, 2: a line), writes moved vertices back into cmd and makes the
 * alternate queue the kit's current queue. With hold set a redirected quadrilateral may be held back instead:
 * then 1 is returned and the command must not be drawn. */
int gpu_altqueue_begin(u32 *cmd, const int *words, int n, int hold);
/* Restores the kit's queue after a redirected command. */
void gpu_altqueue_end(void);
/* Runs the alternate queue when it holds packets (present); returns 1 when it ran. */
int gpu_altqueue_run(void);
/* With a Gouraud quadrilateral command: holds it when its third vertex lies 13 lines below its first (1),
 * else 0. With null: queues the held quadrilateral, if any, once (present). */
int gpu_held_quad(const u32 *cmd);

/* Gathers an upload or copy into the shown area (rectangle in VRAM coordinates) into the dirty rectangle,
 * queuing the full-picture draw when the rectangle was empty. */
void gpu_display_dirty_add(s32 x, s32 y, s32 w, s32 h);
void gpu_display_dirty_clear(void);
/* Queues the upload picture's transfer (read when the queue runs) and a sprite of it over the display area. */
void gpu_display_upload_full(void);
/* Copies the dirty rectangle from the VRAM copy into the upload picture and empties it (present). */
void gpu_display_flush_dirty(void);
/* The launcher builds' steps at the start of present: upload counter, forced draw, dirty flush. */
void gpu_display_present_start(void);

/* The launcher builds' monochrome rectangle (GP0 0x60-0x63): drawn on the GS and, when at least 5 x 5 and
 * starting outside the shown area, filled into the VRAM copy with the guest's blending and mask bits. */
void gpu_cmd_rect_blend(u32 *cmd);
/* Fills [x0, x1) x [y0, y1) of the VRAM copy, clipped to the drawing area and the copy, through the blend
 * rules. */
void gpu_vram_fill_blended(s16 x0, s16 y0, s16 x1, s16 y1, u16 c);
/* One pixel, or two (p[0] the low half of the pair), under the semi-transparency and mask rules. */
void gpu_blend_pixel(u16 *p, u16 c);
void gpu_blend_pixel_pair(u16 *p, u32 q);

/* The state and scissor reset queued after every guest primitive, with the given alpha-test preset. */
void gpu_gs_after_prim(int test_preset);
