/* The software GS: 4 MB of local memory, the drawing registers of two contexts, the primitives the drawing
 * kit sends (points, lines, triangles, strips, fans, sprites; flat, Gouraud, textured), host-to-local and
 * local-to-host transfers, and the display circuit that shows the buffer DISPFB2 names.
 *
 * Memory layout: GS memory is addressed by blocks of 256 bytes. A buffer (base in blocks, width in 64-pixel
 * units, pixel format) is laid out in 8 KB pages as the GS lays it out (CT32/CT24 pages of 64 x 32 pixels,
 * CT16 64 x 64, T8 128 x 64, T4 128 x 128), with the GS's block order inside a page; inside a block the pixels
 * are stored row by row. Every reader and writer (drawing, textures, palettes, transfers, display) uses the
 * same addressing (gs_layout.h), so a picture read back is the picture written. Drawing writes a frame in
 * CT16 or CT16S in CT16's layout, and a frame in any other format (CT24, T8 and T4 too) in CT32's.
 *
 * Rasterisation rule (the same for every primitive):
 * - Vertices are 12.4 fixed point; window position = XYZ - XYOFFSET. Pixel centres lie at integer positions.
 * - Triangles cover the pixels whose centre lies inside; a centre on an edge belongs to the triangle when the
 *   edge is a top edge or a left edge (top-left rule).
 * - Sprites cover the pixels whose centre lies in [x0, x1) x [y0, y1).
 * - Lines step along their major axis over the centres c with start <= c < end (the end pixel is not drawn);
 *   the minor coordinate is rounded to the nearest pixel (halves down).
 * - Colours, texture coordinates are interpolated linearly at the pixel centre (colours truncated). Flat
 *   primitives use the last vertex's colour.
 * - Texel centres: the texel (i, j) covers [i, i + 1) x [j, j + 1) in texture coordinates; nearest sampling
 *   takes floor(u), floor(v); bilinear sampling blends the four texels around (u - 0.5, v - 0.5) with 4-bit
 *   weights. The magnification filter of TEX1 (MMAG) is used; there are no mipmaps.
 * - Window coordinates are clipped to the scissor and to 0 .. 2047; nothing wraps across the frame.
 * Z is not modelled (no Z buffer is written or tested); fog is not applied; texture coordinates come from UV
 * only (ST and Q are not used).
 */
#pragma once

#include "platform/types.h"

/* ---- Pixel formats and register addresses --------------------------------------------------------------- */

enum {
    GS_PSM_CT32 = 0x00, GS_PSM_CT24 = 0x01, GS_PSM_CT16 = 0x02, GS_PSM_CT16S = 0x0A,
    GS_PSM_T8 = 0x13, GS_PSM_T4 = 0x14,
};

enum {
    GS_PRIM_POINT = 0, GS_PRIM_LINE = 1, GS_PRIM_LINESTRIP = 2, GS_PRIM_TRIANGLE = 3,
    GS_PRIM_TRISTRIP = 4, GS_PRIM_TRIFAN = 5, GS_PRIM_SPRITE = 6,
};

/* Drawing registers, by the address a register write (A+D) names. */
enum {
    GS_REG_PRIM = 0x00, GS_REG_RGBAQ = 0x01, GS_REG_ST = 0x02, GS_REG_UV = 0x03, GS_REG_XYZF2 = 0x04,
    GS_REG_XYZ2 = 0x05, GS_REG_TEX0_1 = 0x06, GS_REG_TEX0_2 = 0x07, GS_REG_CLAMP_1 = 0x08,
    GS_REG_CLAMP_2 = 0x09, GS_REG_FOG = 0x0A, GS_REG_XYZF3 = 0x0C, GS_REG_XYZ3 = 0x0D,
    GS_REG_TEX1_1 = 0x14, GS_REG_TEX1_2 = 0x15, GS_REG_TEX2_1 = 0x16, GS_REG_TEX2_2 = 0x17,
    GS_REG_XYOFFSET_1 = 0x18, GS_REG_XYOFFSET_2 = 0x19, GS_REG_PRMODECONT = 0x1A, GS_REG_PRMODE = 0x1B,
    GS_REG_TEXCLUT = 0x1C, GS_REG_SCANMSK = 0x22, GS_REG_TEXA = 0x3B, GS_REG_FOGCOL = 0x3D,
    GS_REG_TEXFLUSH = 0x3F, GS_REG_SCISSOR_1 = 0x40, GS_REG_SCISSOR_2 = 0x41, GS_REG_ALPHA_1 = 0x42,
    GS_REG_ALPHA_2 = 0x43, GS_REG_DIMX = 0x44, GS_REG_DTHE = 0x45, GS_REG_COLCLAMP = 0x46,
    GS_REG_TEST_1 = 0x47, GS_REG_TEST_2 = 0x48, GS_REG_PABE = 0x49, GS_REG_FBA_1 = 0x4A, GS_REG_FBA_2 = 0x4B,
    GS_REG_FRAME_1 = 0x4C, GS_REG_FRAME_2 = 0x4D, GS_REG_ZBUF_1 = 0x4E, GS_REG_ZBUF_2 = 0x4F,
    GS_REG_BITBLTBUF = 0x50, GS_REG_TRXPOS = 0x51, GS_REG_TRXREG = 0x52, GS_REG_TRXDIR = 0x53,
    GS_REG_HWREG = 0x54, GS_REG_SIGNAL = 0x60, GS_REG_FINISH = 0x61, GS_REG_LABEL = 0x62,
};

/* Privileged registers, by their EE address. */
enum : u32 {
    GS_PRIV_PMODE = 0x12000000u, GS_PRIV_SMODE1 = 0x12000010u, GS_PRIV_SMODE2 = 0x12000020u,
    GS_PRIV_SRFSH = 0x12000030u, GS_PRIV_SYNCH1 = 0x12000040u, GS_PRIV_SYNCH2 = 0x12000050u,
    GS_PRIV_SYNCV = 0x12000060u, GS_PRIV_DISPFB1 = 0x12000070u, GS_PRIV_DISPLAY1 = 0x12000080u,
    GS_PRIV_DISPFB2 = 0x12000090u, GS_PRIV_DISPLAY2 = 0x120000A0u, GS_PRIV_EXTBUF = 0x120000B0u,
    GS_PRIV_EXTDATA = 0x120000C0u, GS_PRIV_EXTWRITE = 0x120000D0u, GS_PRIV_BGCOLOR = 0x120000E0u,
    GS_PRIV_CSR = 0x12001000u, GS_PRIV_IMR = 0x12001010u, GS_PRIV_BUSDIR = 0x12001040u,
    GS_PRIV_SIGLBLID = 0x12001080u,
};

enum : u64 {
    GS_CSR_SIGNAL = 1u << 0, GS_CSR_FINISH = 1u << 1, GS_CSR_HSINT = 1u << 2, GS_CSR_VSINT = 1u << 3,
    GS_CSR_FLUSH = 1u << 8, GS_CSR_RESET = 1u << 9, GS_CSR_FIELD = 1u << 13,
};

enum : u32 { GS_MEM_SIZE = 4u * 1024 * 1024 };

/* ---- State ---------------------------------------------------------------------------------------------- */

struct GsContext {
    u64 xyoffset, scissor, alpha, test, clamp, tex0, tex1, frame, fba, zbuf;
};

struct GsVertex {
    s32 x, y;                 /* window position, 12.4 fixed point (XYOFFSET removed) */
    u32 rgba;
    u32 u, v;                 /* texel coordinates, 4 fraction bits (UV register) */
};

struct GsState {
    GsContext ctx[2];
    u64 prim, prmode, prmodecont, rgbaq, uv, texa, dthe, dimx, pabe, colclamp, texclut;
    u64 bitbltbuf, trxpos, trxreg, trxdir;
    /* vertex queue */
    GsVertex vq[3];
    int vq_count;
    int vq_total;             /* vertices kicked since PRIM (fans keep their first) */
    /* palette buffer, loaded by TEX0 with CLD */
    u32 clut[256];
    u64 clut_cbp[2];          /* CBP0/CBP1 for CLD 2..5 */
    u64 clut_key;             /* what the palette buffer holds (format, CBP, CPSM, CSA) while clut_valid */
    bool clut_valid;
    u32 clut_gen;             /* mem_gen when it was loaded */
    u32 mem_gen;              /* changes with every transfer into GS memory */
    /* transfer in progress */
    int trx_active;           /* 0 none, 1 host to local, 2 local to host */
    u32 trx_x, trx_y;         /* next pixel, relative to the rectangle */
    /* privileged registers */
    u64 pmode, smode1, smode2, dispfb1, display1, dispfb2, display2, bgcolor, csr, imr, busdir, siglblid;
};

extern GsState gs_state;
extern u8 *gs_mem;            /* GS_MEM_SIZE bytes */

/* ---- Drawing side --------------------------------------------------------------------------------------- */

/* Clears GS memory and every register (COLCLAMP 1, DIMX the customary matrix, PRMODECONT 1). */
void gs_reset(void);

/* One register write, as a GIF A+D pair names it: vertices are kicked, transfers started, TEX0 loads the
 * palette, FINISH sets CSR.FINISH. */
void gs_write_reg(int addr, u64 value);

/* Pixel data of the host-to-local transfer in progress (bytes in the transfer's format: CT32 4 a pixel, CT24
 * 3, CT16 2, T8 1, T4 two a byte low nibble first). Data past the rectangle is ignored. */
void gs_transfer_write(const void *data, u32 bytes);

/* Data of the local-to-host transfer in progress into dst (the same byte formats); returns the bytes
 * delivered (less than asked when the rectangle ends; the transfer then ends). */
u32 gs_transfer_read(void *dst, u32 bytes);

/* A GIF packet from EE memory: qwords quadwords of GIF tags and their data (PACKED with A+D or any register
 * descriptor the kit's packets use, REGLIST, IMAGE). Returns the quadwords consumed, or -1 for a malformed
 * packet (it stops there). */
int gs_gif_packet(const void *data, u32 qwords);

/* VIF1's DMA channel into and out of the GS, for the register-access interface's D1_CHCR:
 * gs_vif1_send runs qwc quadwords of VIF codes from EE memory (NOP, MSKPATH3, the flushes, DIRECT with its GIF
 * data, and the settings codes that carry no GS data); returns 0, or -1 at a code it does not take or data
 * running past qwc. gs_vif1_receive fills qwc quadwords at dst with the local-to-host transfer in progress
 * (zeros past its end) and returns the quadwords the transfer delivered. A write of VIF1_FIFO is a send of
 * one quadword. */
int gs_vif1_send(const void *data, u32 qwc);
u32 gs_vif1_receive(void *dst, u32 qwc);
extern bool gs_vif1_path3_masked;

/* Sprites and triangles are drawn by span routines chosen per primitive from its state. When this is set,
 * every primitive is drawn pixel by pixel by the general routine instead: the reference the span routines
 * must match pixel for pixel (tests compare the two). */
extern bool gs_reference_raster;

/* Whether the span routines use eight pixels a vector: set at start-up where the build has them and the host
 * has AVX2 and BMI2; tests clear it to check the four-pixel ones too. */
extern bool gs_span_wide;

/* ---- Memory access ---------------------------------------------------------------------------------------- */

/* Byte address of pixel (x, y) of a buffer at block base bp (256-byte units), width bw (64-pixel units),
 * format psm. For T4 the result is the nibble address (byte address * 2 + 1 for the high nibble). */
u32 gs_pixel_addr(u32 psm, u32 bp, u32 bw, u32 x, u32 y);

/* Raw pixel read and write in the buffer's own format (CT24 keeps the upper byte on write). */
u32 gs_read_pixel(u32 psm, u32 bp, u32 bw, u32 x, u32 y);
void gs_write_pixel(u32 psm, u32 bp, u32 bw, u32 x, u32 y, u32 value);

/* Reads a w x h rectangle at (x, y) of a buffer as RGBA bytes (R, G, B, A per pixel; CT16 alpha bit -> 0x80 or
 * 0, CT24 alpha 0x80, T8/T4 as indices in R, G and B with A 0x80). out holds w * h words. */
void gs_read_rgba(u32 psm, u32 bp, u32 bw, u32 x, u32 y, u32 w, u32 h, u32 *out);

/* ---- Privileged registers ------------------------------------------------------------------------------- */

/* The GS's part of the register-access interface, by EE address (0x12000000-0x120000F0, 0x12001000-0x12001080).
 * Writing CSR: 1 bits in SIGNAL, FINISH, HSINT, VSINT, EDWINT clear those events; RESET resets the GS.
 * Writing DISPFB2 with another buffer (FBP) than the one shown presents the new picture (gs_present_sink).
 * Reading CSR gives the pending events only (FINISH after a FINISH register write, SIGNAL). Unknown addresses
 * read 0 and ignore writes. The 32-bit forms reach either half. */
void gs_priv_write64(u32 addr, u64 value);
u64 gs_priv_read64(u32 addr);
void gs_priv_write32(u32 addr, u32 value);
u32 gs_priv_read32(u32 addr);

/* The SDK's interrupt-mask calls: IMR read and write. */
u64 GsGetIMR(void);
u64 GsPutIMR(u64 imr);

/* ---- The GS thread ------------------------------------------------------------------------------------------ */

/* The GS can run on a host thread of its own, beside the program, as the console's GS runs beside the EE. The
 * kit hands it each queue execution and the registers kit_set_active sends, in order, and returns at once.
 * Everything else that reaches GS state from the program's side (register writes, transfers, GIF and VIF1
 * packets, pixel reads and writes, CSR, the display picture, gs_reset) first waits until the thread has run all
 * it was handed, so every read-back, present and dump sees exactly what a GS drawing in order would have drawn.
 * kit_global_create starts the thread when gs_thread_wanted is set (the default); it ends at exit. */
extern bool gs_thread_wanted;
void gs_thread_start(void);
void gs_thread_stop(void);       /* runs what was handed over, then ends the thread */
bool gs_thread_running(void);

/* Waits until the GS thread has run everything handed to it (at once without a thread). */
void gs_sync(void);

/* ---- Display -------------------------------------------------------------------------------------------- */

/* The picture the display circuit shows now: the buffer DISPFB2 names (from DBX, DBY), (DW + 1) / (MAGH + 1)
 * pixels across and (DH + 1) / (MAGV + 1) lines (doubled in interlaced field mode), as RGBA words with alpha
 * 0xFF; black when read circuit 2 is off (PMODE.EN2 = 0). out needs room for the picture (2048 x 2048 words at
 * most); returns 0, or -1 when DISPLAY2 gives no picture (w or h is 0, or larger than 2048). */
int gs_display_picture(u32 *out, int *w, int *h);

/* Called with the shown picture each time DISPFB2 changes the shown buffer; null: nobody is told. An inline
 * variable, so the host's output can set it without linking the GS. */
typedef void (*GsPresentFn)(const u32 *rgba, int w, int h);
inline GsPresentFn gs_present_sink = nullptr;

/* When false, the sink is told of each new picture with rgba null (w and h still given), which saves making
 * the picture when nobody looks at it. */
inline bool gs_present_picture = true;

/* Pictures presented since the program started. */
extern u64 gs_presented_frames;
