/* The drawing kit: the layer between the GPU plug-in and the GS.
 *
 * One global record (KitGlobal) holds the screen set-up, the frame buffers, the GS memory allocation pointer,
 * the current drawing context and the preset records that the setters send. Every setter and primitive call
 * adds GS register writes to the kit's current queue (g->queue); nothing reaches the GS before the queue is
 * executed (kit_queue_exec), which is the only moment anything is drawn into GS memory. The two exceptions,
 * as on the console: kit_set_active sends its registers at once, and the display registers (DISPFB2 and the
 * rest) are written straight to the GS through gs_priv_write64 (platform/gs/gs.h).
 *
 * Conventions of the kit:
 * - Coordinates are floats in GS window pixels. The kit adds its primitive offset of 2048 pixels and converts
 *   to the GS's 12.4 fixed point, rounding to the nearest 1/16 (halves away from zero); XYOFFSET of both
 *   contexts is 2048 << 4, so a vertex at (0, 0) lands on the frame's top-left pixel centre.
 * - Colours are packed R | G << 8 | B << 16 | A << 24 (kit_rgba); Q is always 1.0.
 * - Textured primitives take their texture coordinates in texels (FST = 1, the GS's UV register: 4 fraction
 *   bits, rounded to the nearest 1/16) and are always MODULATE; TCC (texel alpha used) is the record's
 *   prim_alpha_enable, as is ABE of PRIM. Each textured primitive queues TEX1 and TEX0 of the current context
 *   first (TEX0 with CLD = 1 for palette formats, so its palette is loaded with it).
 * - Sprite calls take their second corner inclusively: a sprite from (x1, y1) to (x2, y2) covers the pixels
 *   x1 .. x2 and y1 .. y2 (the kit sends x2 + 1, y2 + 1 as the GS's exclusive end); the texture corners are
 *   sent as given, so a sprite from (0, 0) to (W - 1, H - 1) with texture (0, 0) to (W, H) is an exact copy.
 * - Setters and primitives use the record's current drawing context (prim_context, 0 or 1): PRIM.CTXT and
 *   the _1 or _2 register of TEST, ALPHA, CLAMP, TEX0 and TEX1. SCISSOR is written for both contexts.
 * - Queues never drop anything: a queue that passes its nominal size grows; its commands run in order.
 */
#pragma once

#include <vector>

#include "platform/gs/gs.h"
#include "platform/types.h"

/* ---- Constants ------------------------------------------------------------------------------------------ */

enum {
    KIT_MODE_NTSC = 2,        /* 640 x 448, interlaced frame mode */
    KIT_MODE_PAL = 3,         /* 640 x 512, interlaced frame mode */
    KIT_MODE_NTSC_FULL = 127, /* NTSC with 240 display lines a field: 640 x 480 */
};

enum {
    KIT_QUEUE_ONESHOT = 0,    /* emptied by each execution */
    KIT_QUEUE_PERSISTENT = 1, /* kept, and executed again each time */
};

enum {
    KIT_ALLOC_SYSTEM = 0,     /* frame buffers: aligned to 8 KB */
    KIT_ALLOC_USER = 1,       /* textures and palettes: aligned to 256 bytes */
};
static const u32 KIT_ALLOC_ERROR = 0xFFFFFFFFu;

/* kit_set_test presets */
enum {
    KIT_TEST_ZTEST_OFF = 1, KIT_TEST_ZTEST_ON = 2, /* accepted; no Z buffer is modelled */
    KIT_TEST_ATEST_OFF = 3, KIT_TEST_ATEST_ON = 4, /* TEST with ATE 0 / 1 and the record's other fields */
    KIT_TEST_DTEST_OFF = 5, KIT_TEST_DTEST_ON = 6, /* destination alpha test (DATE) off / on */
};

/* Third argument of kit_texture_send: what the image is. */
enum {
    KIT_SEND_TEXTURE = 0,     /* a direct-colour texture */
    KIT_SEND_CLUT = 1,        /* a palette image (8 x 2 or 16 x 16 CT32) */
    KIT_SEND_INDEXED = 2,     /* a T4 or T8 texture (its palette is sent separately) */
};

enum { KIT_FILTER_NEAREST = 0, KIT_FILTER_LINEAR = 1 };

/* ---- Records -------------------------------------------------------------------------------------------- */

/* A texture as the kit knows it: the EE image and palette it is sent from and its place in GS memory. */
struct KitTexture {
    u32 width, height;
    u32 psm;                  /* GS_PSM_CT32, CT24, CT16, T8, T4 */
    u32 clut_psm;             /* GS_PSM_CT32 */
    u32 tbw;                  /* buffer width in 64-texel units (kit_texture_set_bw) */
    void *mem;                /* EE image: rows of width texels (T4: two a byte, low nibble first; CT24: 3 bytes) */
    u32 *clut;                /* EE palette: 16 (T4, laid out 8 x 2) or 256 (T8, 16 x 16) CT32 words */
    u32 vram;                 /* GS byte address of the image */
    u32 vram_clut;            /* GS byte address of the palette */
    u32 filter;               /* KIT_FILTER_NEAREST or KIT_FILTER_LINEAR */
};

/* The alpha-test preset that kit_set_test sends (fields as in the GS's TEST register). */
struct KitTest {
    u8 ate, atst, aref, afail;
    u8 date, datm, zte, ztst;
};

/* The texture-wrap preset that kit_set_clamp sends (CLAMP fields). */
struct KitClamp {
    u8 wms, wmt;              /* 0 REPEAT, 1 CLAMP, 2 REGION_CLAMP, 3 REGION_REPEAT */
    u16 minu, maxu, minv, maxv;
};

/* One command of a queue, also the unit of the trace. */
enum {
    KIT_CMD_REG = 0,          /* GS register write: reg, value */
    KIT_CMD_PRIM = 1,         /* PRIM = value, then nverts vertices (RGBAQ, UV, XYZ2 each) */
    KIT_CMD_UPLOAD = 2,       /* host-to-local transfer: BITBLTBUF = value, then TRXPOS, TRXREG, data */
    KIT_CMD_EXEC = 3,         /* trace only: a queue was executed here */
};

struct KitVertex {
    u64 rgbaq;
    u64 uv;
    u64 xyz;                  /* XYZ2: X 0-15, Y 16-31 (12.4, with the 2048 offset), Z 32-63 */
};

struct KitCmd {
    u8 kind;
    u8 reg;                   /* KIT_CMD_REG: GS register address (GS_REG_...); KIT_CMD_UPLOAD: the send kind */
    u8 nverts;                /* KIT_CMD_PRIM: 1 to 4 */
    u8 immediate;             /* trace only: 1 when sent at once (kit_set_active), not queued */
    u64 value;
    KitVertex v[4];
    u64 trxpos, trxreg;       /* KIT_CMD_UPLOAD */
    u32 data_index;           /* KIT_CMD_UPLOAD: index into the queue's copied data blocks */
    u32 data_bytes;
    const u8 *ref;            /* KIT_CMD_UPLOAD by reference: data_bytes read from here when the queue runs */
};

struct KitQueue {
    int mode;                 /* KIT_QUEUE_ONESHOT or KIT_QUEUE_PERSISTENT */
    u32 nominal_bytes;        /* the size asked for; passing it grows the queue */
    std::vector<KitCmd> cmds;
    std::vector<std::vector<u8>> data;  /* upload data, copied when queued */
};

/* The kit's global record. The GPU plug-in reads and writes these members directly. */
struct KitGlobal {
    s16 mode;                 /* KIT_MODE_NTSC, KIT_MODE_PAL, KIT_MODE_NTSC_FULL */
    s32 width, height;        /* frame size in pixels (640 x 448, 512 or 480: set from mode by kit_set_mode) */
    s32 psm;                  /* frame-buffer format: GS_PSM_CT16 or GS_PSM_CT32 */
    u8 dither;                /* DTHE sent by kit_set_dither / kit_init_screen */
    u8 double_buffering;      /* 1: two frame buffers */
    u8 zbuffering;            /* no Z buffer is modelled; kept for the record */
    u8 lock_buffer;           /* 1: flips leave DISPFB2 and the active buffer alone */
    u8 active_buffer;         /* 0 or 1: the buffer drawn into */
    u32 screen_buffer[2];     /* GS byte addresses of the two frame buffers */
    u8 prim_context;          /* current drawing context, 0 or 1 */
    u32 vram_pointer;         /* GS memory allocation pointer (bytes) */
    s32 start_x, start_y;     /* display start moved from the mode's default (display-start units) */
    u8 prim_aa;               /* AA1 of PRIM */
    u8 prim_alpha_enable;     /* ABE of PRIM, and TCC of textured primitives */
    KitTest test;             /* sent by kit_set_test */
    KitClamp clamp;           /* sent by kit_set_clamp */
    u8 queue_mode;            /* the selected queue: KIT_QUEUE_ONESHOT or KIT_QUEUE_PERSISTENT */
    KitQueue *os_queue;       /* one-shot queue */
    KitQueue *per_queue;      /* persistent queue */
    KitQueue *queue;          /* the current queue: where setters and primitives add (may be swapped) */
};

/* ---- Trace ---------------------------------------------------------------------------------------------- */

/* While kit_trace_on is set, every queued command (and every immediate write of kit_set_active, with
 * immediate = 1) is appended to kit_trace in order, and each queue execution appends a KIT_CMD_EXEC entry.
 * Upload entries carry the copied bytes' size (data_bytes) but not the bytes; data_index is then a running
 * checksum of them (FNV-1a). Off by default. */
extern bool kit_trace_on;
extern std::vector<KitCmd> kit_trace;

/* Window pixel coordinates of a traced vertex (the 2048 offset and the 12.4 scaling removed). */
float kit_vertex_x(const KitVertex *v);
float kit_vertex_y(const KitVertex *v);

/* ---- Helpers -------------------------------------------------------------------------------------------- */

static inline u32 kit_rgba(u32 r, u32 g, u32 b, u32 a)
{
    return (r & 0xFF) | (g & 0xFF) << 8 | (b & 0xFF) << 16 | (a & 0xFF) << 24;
}

/* SCISSOR register word from inclusive window coordinates. */
static inline u64 kit_scissor(u32 x0, u32 x1, u32 y0, u32 y1)
{
    return (u64)(x0 & 0x7FF) | (u64)(x1 & 0x7FF) << 16 | (u64)(y0 & 0x7FF) << 32 | (u64)(y1 & 0x7FF) << 48;
}

/* ---- Set-up and tear-down ------------------------------------------------------------------------------- */

/* DMA controller and channel set-up. Nothing is modelled: kit_dmac_init records the priority mask;
 * kit_dma_channel_init accepts channels 0-9 (returns 0) and prints "Invalid DMA Channel Specified: %i\n" and
 * "Failed to Initialize DMA Channel.\n" for any other (returns -1). kit_dma_wait returns at once. */
void kit_dmac_init(u32 pcr_mask);
int kit_dma_channel_init(int channel);
void kit_dma_wait(int channel);

/* Creates the global record with a one-shot queue of oneshot_bytes and a persistent queue of
 * persistent_bytes (nominal sizes). Defaults: NTSC, 640 x 448, CT16 with dithering, double buffering, no Z,
 * start 0, 0, context 0, one-shot queue selected, test ATE 0 / ATST ALWAYS, clamp REPEAT. Never null. */
KitGlobal *kit_global_create(u32 oneshot_bytes, u32 persistent_bytes);

/* Frees the record and its queues (null is allowed). */
void kit_global_free(KitGlobal *g);

/* Sets g->mode and g->height from the mode (448, 512 or 480); width stays 640. */
void kit_set_mode(KitGlobal *g, int mode);

/* Screen set-up from the record: resets the GS, allocates the two frame buffers from the start of GS memory
 * (g->vram_pointer := 0 first), programs PMODE (read circuit 2), SMODE2 (interlaced, frame mode), DISPLAY2
 * (the mode's default start moved by start_x, start_y; 640 pixels with magnification 4) and DISPFB2 (buffer 0
 * shown), sends at once the kit's initial registers (XYOFFSET 2048 << 4 for both contexts, PRMODECONT 1,
 * COLCLAMP 1, DIMX with the customary matrix, DTHE from g->dither, TEXA 0 / 0x80, TEST and CLAMP from the
 * records) and makes buffer 1 active (kit_set_active). Returns 0. */
int kit_init_screen(KitGlobal *g);

/* ---- Queues --------------------------------------------------------------------------------------------- */

/* Selects the queue the setters and primitives add to: g->queue_mode := mode and g->queue := that queue. */
void kit_set_queue(KitGlobal *g, int mode);

/* Executes the persistent queue and then the one-shot queue in order into the GS, then empties the one-shot
 * queue. With the GS thread the commands are handed to it and drawn there while the caller goes on. */
void kit_queue_exec(KitGlobal *g);

/* A queue of its own (e.g. an alternate draw queue), to be swapped into g->queue while commands are added and
 * run with kit_queue_run. */
KitQueue *kit_queue_create(u32 nominal_bytes, int mode);
void kit_queue_free(KitQueue *q);

/* Executes q's commands in order; a one-shot queue is emptied afterwards. */
void kit_queue_run(KitGlobal *g, KitQueue *q);

/* Number of commands in q. */
u32 kit_queue_count(const KitQueue *q);

/* Waits until the GS has finished what was executed (gs_sync). */
void kit_finish(KitGlobal *g);

/* ---- Frame buffers -------------------------------------------------------------------------------------- */

/* Sends at once (not queued) SCISSOR_1, FRAME_1, SCISSOR_2 and FRAME_2 for screen_buffer[active_buffer]: the
 * whole frame, both contexts drawing into the active buffer. */
void kit_set_active(KitGlobal *g);

/* ---- GS memory and textures ----------------------------------------------------------------------------- */

/* Allocates size bytes of GS memory at g->vram_pointer (aligned to 8 KB for KIT_ALLOC_SYSTEM, 256 bytes for
 * KIT_ALLOC_USER) and returns the byte address; KIT_ALLOC_ERROR, with nothing allocated, when the allocation
 * would pass the end of GS memory (4 MB). */
u32 kit_vram_alloc(KitGlobal *g, u32 size, int kind);

/* GS memory a width x height picture of format psm occupies from a 256-byte aligned address, in bytes: the
 * exact extent of its blocks under the kit's buffer-width rule (a multiple of 256). */
u32 kit_texture_size(int width, int height, int psm);

/* The kit's buffer-width rule: width rounded up to 128 for T4 and T8, to 64 otherwise, divided by 64, at
 * least 1. kit_texture_set_bw stores it in tex->tbw. */
u32 kit_texture_bw(int width, int psm);
void kit_texture_set_bw(KitTexture *tex);

/* Queues a host-to-local transfer of a width x height image of format psm from mem (copied now) to GS byte
 * address vram with buffer width tbw. kind (KIT_SEND_...) only labels the transfer (in the trace). Data bytes:
 * CT32 4 a pixel, CT24 3 (R, G, B), CT16 2, T8 1, T4 two pixels a byte, low nibble first. */
void kit_texture_send(KitGlobal *g, const void *mem, int width, int height, u32 vram, int psm, int tbw,
                      int kind);

/* The same transfer, but the image is read from mem when the queue runs, not when it is queued (an EE
 * picture that is brought up to date between the two); mem must stay valid until then. */
void kit_texture_send_ref(KitGlobal *g, const void *mem, int width, int height, u32 vram, int psm, int tbw,
                          int kind);

/* Queues the upload of tex's image to tex->vram and, for T4 and T8, of its palette (8 x 2 or 16 x 16 CT32,
 * buffer width 1) to tex->vram_clut. Sets tex->tbw by the buffer-width rule first. */
void kit_texture_upload(KitGlobal *g, KitTexture *tex);

/* ---- State setters (queued) ----------------------------------------------------------------------------- */

/* DTHE := on (g->dither := on). */
void kit_set_dither(KitGlobal *g, int on);

/* TEXA: TA0, AEM, TA1. */
void kit_set_texa(KitGlobal *g, u8 ta0, u8 aem, u8 ta1);

/* TEST of the current context from g->test, with ATE (presets 3, 4), ZTE (1, 2) or DATE (5, 6) forced as
 * the preset says; the record is updated to match. */
void kit_set_test(KitGlobal *g, int preset);

/* CLAMP of the current context from g->clamp. */
void kit_set_clamp(KitGlobal *g);

/* ALPHA of the current context := alpha (the packed register word: A, B, C, D and FIX), then PABE := pabe. */
void kit_set_alpha(KitGlobal *g, u64 alpha, u8 pabe);

/* SCISSOR_1 and SCISSOR_2 := scissor (kit_scissor). */
void kit_set_scissor(KitGlobal *g, u64 scissor);

/* Any other GS register (GS_REG_...) := value. */
void kit_set_reg(KitGlobal *g, int reg, u64 value);

/* Queues a clear of the whole frame (0, 0 .. width - 1, height - 1) to colour (alpha test and blending off
 * for the clear, the record's TEST sent again after it). Honours the scissor in force. */
void kit_clear(KitGlobal *g, u32 colour);

/* ---- Primitives (queued) -------------------------------------------------------------------------------- */

/* Untextured. Flat calls use one colour for every vertex; Gouraud calls one per vertex. A quad is a strip:
 * triangles (1, 2, 3) and (2, 3, 4). */
void kit_prim_line(KitGlobal *g, float x1, float y1, float x2, float y2, int z, u32 colour);
void kit_prim_line_gouraud(KitGlobal *g, float x1, float y1, float x2, float y2, int z, u32 c1, u32 c2);
void kit_prim_triangle(KitGlobal *g, float x1, float y1, float x2, float y2, float x3, float y3, int z,
                       u32 colour);
void kit_prim_triangle_gouraud(KitGlobal *g, float x1, float y1, float x2, float y2, float x3, float y3, int z,
                               u32 c1, u32 c2, u32 c3);
void kit_prim_quad(KitGlobal *g, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                   int z, u32 colour);
void kit_prim_quad_gouraud(KitGlobal *g, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                           float y4, int z, u32 c1, u32 c2, u32 c3, u32 c4);
void kit_prim_sprite(KitGlobal *g, float x1, float y1, float x2, float y2, int z, u32 colour);

/* Textured (MODULATE; u, v in texels). */
void kit_prim_triangle_texture(KitGlobal *g, const KitTexture *tex, float x1, float y1, float u1, float v1,
                               float x2, float y2, float u2, float v2, float x3, float y3, float u3, float v3,
                               int z, u32 colour);
void kit_prim_triangle_gouraud_texture(KitGlobal *g, const KitTexture *tex, float x1, float y1, float u1,
                                       float v1, float x2, float y2, float u2, float v2, float x3, float y3,
                                       float u3, float v3, int z, u32 c1, u32 c2, u32 c3);
void kit_prim_quad_texture(KitGlobal *g, const KitTexture *tex, float x1, float y1, float u1, float v1, float x2,
                           float y2, float u2, float v2, float x3, float y3, float u3, float v3, float x4,
                           float y4, float u4, float v4, int z, u32 colour);
void kit_prim_quad_gouraud_texture(KitGlobal *g, const KitTexture *tex, float x1, float y1, float u1, float v1,
                                   float x2, float y2, float u2, float v2, float x3, float y3, float u3,
                                   float v3, float x4, float y4, float u4, float v4, int z, u32 c1, u32 c2,
                                   u32 c3, u32 c4);
void kit_prim_sprite_texture(KitGlobal *g, const KitTexture *tex, float x1, float y1, float u1, float v1,
                             float x2, float y2, float u2, float v2, int z, u32 colour);
