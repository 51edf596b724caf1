/* GS registers: drawing-register writes and the vertex queue, palette loading, transfers, GIF packets,
 * privileged registers and the display circuit. */
#include <cstring>
#include <vector>

#include "platform/gs/gs.h"
#include "platform/gs/gs_internal.h"

// The single register and drawing state that every function in these files reads and changes.
GsState gs_state;
// Counts DISPFB2 base changes in present_shown, whether or not a sink is set.
u64 gs_presented_frames = 0;

/* The customary dither matrix: -4 2 -3 3 / 0 -2 1 -1 / -3 3 -4 2 / 1 -1 0 -2, 3-bit entries in 4-bit slots. */
static const u64 DIMX_DEFAULT = 0x3524ull | 0x7160ull << 16 | 0x2435ull << 32 | 0x6071ull << 48;

/* Partial pixel bytes of a transfer whose data arrives in pieces (CT24 across quadwords). */
static u8 trx_carry[4];
// Number of bytes waiting in trx_carry; both start_transfer and gs_reset set it to 0, so a new
// transfer never picks up stale bytes.
static u32 trx_carry_len;

void gs_reset(void)
{
    gs_sync();
    memset(gs_mem, 0, GS_MEM_SIZE);
    memset(&gs_state, 0, sizeof gs_state);
    // Once memory and state are zeroed, the non-zero defaults are restored: colour clamping on,
    // the default dither matrix, PRMODECONT 1 so attributes come from PRIM, and TRXDIR 3 so no
    // transfer is running.
    gs_state.colclamp = 1;
    gs_state.dimx = DIMX_DEFAULT;
    gs_state.prmodecont = 1;
    gs_state.trxdir = 3;
    trx_carry_len = 0;
}

/* ---- Palette loading ------------------------------------------------------------------------------------ */

/* Loads the palette buffer as TEX0/TEX2 with CLD asks: T8 takes 256 entries from a 16 x 16 image whose entry i
 * is at position i with bits 3 and 4 exchanged; T4 takes 16 entries from an 8 x 2 image into entries
 * CSA * 16 onward. */
static void load_clut(u64 tex0)
{
    // TEX0 fields: PSM in bits 20-25, CBP in 37-50, CPSM in 51-54, CSA in 56-60, CLD in 61-63.
    u32 psm = (tex0 >> 20) & 0x3F;
    u32 cbp = (tex0 >> 37) & 0x3FFF;
    u32 cpsm = (tex0 >> 51) & 0xF;
    u32 csa = (tex0 >> 56) & 0x1F;
    u32 cld = (tex0 >> 61) & 7;
    if (psm != GS_PSM_T8 && psm != GS_PSM_T4) return;
    // CLD 1 always loads. CLD 2 and 3 load and record CBP in slot 0 or 1. CLD 4 and 5 load only
    // when CBP differs from the recorded slot. CLD 0 and values above 5 load nothing.
    switch (cld) {
    case 0: return;
    case 1: break;
    case 2: gs_state.clut_cbp[0] = cbp; break;
    case 3: gs_state.clut_cbp[1] = cbp; break;
    case 4: if (gs_state.clut_cbp[0] == cbp) return; gs_state.clut_cbp[0] = cbp; break;
    case 5: if (gs_state.clut_cbp[1] == cbp) return; gs_state.clut_cbp[1] = cbp; break;
    default: return;
    }
    /* The same palette from unchanged memory is in the buffer already. Drawing into it drops it (gs_draw). */
    u64 key = psm | (u64)cbp << 8 | (u64)cpsm << 24 | (u64)csa << 32;
    // A load is skipped only if the key matches and mem_gen has not moved since the last load,
    // because any memory write or transfer bumps mem_gen.
    if (gs_state.clut_valid && gs_state.clut_key == key && gs_state.clut_gen == gs_state.mem_gen) return;
    gs_state.clut_key = key;
    gs_state.clut_valid = true;
    gs_state.clut_gen = gs_state.mem_gen;
    // CT16 and CT16S palettes are read as CT16 and any other CPSM as CT32, so each entry keeps its
    // raw stored value.
    u32 cfmt = (cpsm == GS_PSM_CT16 || cpsm == GS_PSM_CT16S) ? GS_PSM_CT16 : GS_PSM_CT32;
    if (psm == GS_PSM_T8) {
        for (u32 i = 0; i < 256; i++) {
            // Exchanges bits 3 and 4 of i. Example: i = 8 gives p = 16, read from (0, 1); i = 16
            // gives p = 8, read from (8, 0).
            u32 p = (i & 0xE7) | ((i & 0x08) << 1) | ((i & 0x10) >> 1);
            gs_state.clut[i] = gs_read_pixel(cfmt, cbp, 1, p & 15, p >> 4);
        }
    } else {
        // Reads an 8 x 2 image, e.g. i = 9 from (1, 1). The & 0xFF keeps a large CSA inside the
        // 256-entry buffer.
        for (u32 i = 0; i < 16; i++)
            gs_state.clut[(csa * 16 + i) & 0xFF] = gs_read_pixel(cfmt, cbp, 1, i & 7, i >> 3);
    }
}

/* ---- Vertex queue --------------------------------------------------------------------------------------- */

static u64 prim_attr(void)
{
    // With PRMODECONT set, PRIM supplies all attributes. Otherwise PRIM still supplies the
    // primitive type in bits 0-2 and PRMODE supplies the rest.
    return gs_state.prmodecont & 1 ? gs_state.prim : ((gs_state.prim & 7) | (gs_state.prmode & ~7ull));
}

// draw is false for XYZ2's no-kick counterparts, XYZ3 and XYZF3: the vertex still enters the queue
// and moves strips and fans along, but nothing is drawn.
static void vertex_kick(u64 xyz, bool draw)
{
    u64 attr = prim_attr();
    // Bit 9 of the attributes chooses which context's XYOFFSET applies.
    int ctx = (attr >> 9) & 1;
    u64 off = gs_state.ctx[ctx].xyoffset;
    GsVertex v;
    // Only the low 16 bits of X and Y are used. XYOFFSET's X is in bits 0-15 and its Y in bits
    // 32-47, and the units stay the same, so vertices keep 1/16-pixel precision.
    v.x = (s32)(xyz & 0xFFFF) - (s32)(off & 0xFFFF);
    v.y = (s32)((xyz >> 16) & 0xFFFF) - (s32)((off >> 32) & 0xFFFF);
    // Only the low 32 bits, the RGBA colour, go into the vertex; Q is not used.
    v.rgba = (u32)gs_state.rgbaq;
    v.u = gs_state.uv & 0x3FFF;
    v.v = (gs_state.uv >> 16) & 0x3FFF;

    int kind = gs_state.prim & 7;
    GsState &s = gs_state;
    switch (kind) {
    case GS_PRIM_POINT:
        if (draw) gs_draw_point(&v);
        return;
    case GS_PRIM_LINE:
    case GS_PRIM_SPRITE:
        // Lines and sprites take their vertices in pairs, and the queue empties after each pair.
        s.vq[s.vq_count++] = v;
        if (s.vq_count == 2) {
            if (draw) {
                if (kind == GS_PRIM_LINE) gs_draw_line(&s.vq[0], &s.vq[1]);
                else gs_draw_sprite(&s.vq[0], &s.vq[1]);
            }
            s.vq_count = 0;
        }
        return;
    case GS_PRIM_LINESTRIP:
        // A line strip needs one stored vertex. After that, each new vertex draws from the
        // previous one and then replaces it.
        if (s.vq_count == 0) {
            s.vq[0] = v;
            s.vq_count = 1;
            return;
        }
        if (draw) gs_draw_line(&s.vq[0], &v);
        s.vq[0] = v;
        return;
    case GS_PRIM_TRIANGLE:
        s.vq[s.vq_count++] = v;
        if (s.vq_count == 3) {
            if (draw) gs_draw_triangle(&s.vq[0], &s.vq[1], &s.vq[2]);
            s.vq_count = 0;
        }
        return;
    case GS_PRIM_TRISTRIP:
        // A triangle strip keeps the last two vertices as a sliding window once it has two.
        if (s.vq_count < 2) {
            s.vq[s.vq_count++] = v;
            return;
        }
        if (draw) gs_draw_triangle(&s.vq[0], &s.vq[1], &v);
        s.vq[0] = s.vq[1];
        s.vq[1] = v;
        return;
    case GS_PRIM_TRIFAN:
        // vq[0] stays as the centre of the fan and only vq[1] is replaced, so every triangle
        // shares the fan's first vertex.
        if (s.vq_count < 2) {
            s.vq[s.vq_count++] = v;
            return;
        }
        if (draw) gs_draw_triangle(&s.vq[0], &s.vq[1], &v);
        s.vq[1] = v;
        return;
    // Primitive types not handled here are ignored and the queue is left as it is.
    default:
        return;
    }
}

/* ---- Transfers ------------------------------------------------------------------------------------------ */

static u32 trx_bytes_per_pixel(u32 psm)
{
    switch (psm) {
    case GS_PSM_CT32: return 4;
    // CT24 is sent as 3 packed bytes per pixel, so pixels can straddle data chunks.
    case GS_PSM_CT24: return 3;
    case GS_PSM_CT16:
    case GS_PSM_CT16S: return 2;
    default: return 1; /* T8; T4 is handled by nibbles */
    }
}

// Direction 0 starts a write into local memory (trx_active 1) and 1 starts a read out (trx_active
// 2). Direction 2 copies inside memory at once. 3 stops any transfer.
static void start_transfer(u64 dir)
{
    GsState &s = gs_state;
    s.trx_x = s.trx_y = 0;
    trx_carry_len = 0;
    // Width comes from bits 0-11 and height from bits 32-43 of TRXREG; a zero in either means no
    // transfer starts.
    u32 w = s.trxreg & 0xFFF, h = (s.trxreg >> 32) & 0xFFF;
    switch (dir & 3) {
    case 0: s.trx_active = (w && h) ? 1 : 0; break;
    case 1: s.trx_active = (w && h) ? 2 : 0; break;
    case 2: {
        s.trx_active = 0;
        s.mem_gen++;
        u32 sbp = s.bitbltbuf & 0x3FFF, sbw = (s.bitbltbuf >> 16) & 0x3F, spsm = (s.bitbltbuf >> 24) & 0x3F;
        u32 dbp = (s.bitbltbuf >> 32) & 0x3FFF, dbw = (s.bitbltbuf >> 48) & 0x3F;
        u32 dpsm = (s.bitbltbuf >> 56) & 0x3F;
        u32 sx = s.trxpos & 0x7FF, sy = (s.trxpos >> 16) & 0x7FF;
        u32 dx = (s.trxpos >> 32) & 0x7FF, dy = (s.trxpos >> 48) & 0x7FF;
        // Every source pixel is read into tmp before any is written, so overlapping rectangles
        // copy correctly. Raw pixel values pass between formats unconverted.
        std::vector<u32> tmp((size_t)w * h);
        for (u32 j = 0; j < h; j++)
            for (u32 i = 0; i < w; i++) tmp[(size_t)j * w + i] = gs_read_pixel(spsm, sbp, sbw, sx + i, sy + j);
        for (u32 j = 0; j < h; j++)
            for (u32 i = 0; i < w; i++) gs_write_pixel(dpsm, dbp, dbw, dx + i, dy + j, tmp[(size_t)j * w + i]);
        break;
    }
    default: s.trx_active = 0; break;
    }
}

/* Advances the transfer position by one pixel; returns false when the rectangle is done. */
static bool trx_advance(void)
{
    GsState &s = gs_state;
    u32 w = s.trxreg & 0xFFF, h = (s.trxreg >> 32) & 0xFFF;
    // Moves in raster order. Finishing the last row clears trx_active, which ends the loops of
    // both transfer functions.
    if (++s.trx_x >= w) {
        s.trx_x = 0;
        if (++s.trx_y >= h) {
            s.trx_active = 0;
            return false;
        }
    }
    return true;
}

// Consumes bytes only while a write transfer is active; bytes that come after the rectangle is
// complete are ignored.
void gs_transfer_write(const void *data, u32 bytes)
{
    gs_sync();
    GsState &s = gs_state;
    s.mem_gen++;
    const u8 *p = static_cast<const u8 *>(data);
    u32 dbp = (s.bitbltbuf >> 32) & 0x3FFF, dbw = (s.bitbltbuf >> 48) & 0x3F, psm = (s.bitbltbuf >> 56) & 0x3F;
    u32 dx = (s.trxpos >> 32) & 0x7FF, dy = (s.trxpos >> 48) & 0x7FF;
    // Each T4 byte holds two pixels, low nibble first. If the rectangle ends after the low nibble,
    // the high one is dropped.
    if (psm == GS_PSM_T4) {
        for (u32 i = 0; i < bytes && s.trx_active == 1; i++) {
            gs_write_pixel(psm, dbp, dbw, dx + s.trx_x, dy + s.trx_y, p[i] & 0xF);
            if (!trx_advance()) break;
            gs_write_pixel(psm, dbp, dbw, dx + s.trx_x, dy + s.trx_y, p[i] >> 4);
            trx_advance();
        }
        return;
    }
    u32 bpp = trx_bytes_per_pixel(psm);
    for (u32 i = 0; i < bytes && s.trx_active == 1; i++) {
        // A pixel can be split across calls, and trx_carry holds its partial bytes until it is
        // complete. Example: a 16-byte CT24 quadword yields 5 pixels and carries 1 byte.
        trx_carry[trx_carry_len++] = p[i];
        if (trx_carry_len < bpp) continue;
        // Bytes are assembled little-endian, up to bpp of them.
        u32 v = trx_carry[0] | (bpp > 1 ? trx_carry[1] << 8 : 0) | (bpp > 2 ? trx_carry[2] << 16 : 0) |
                (bpp > 3 ? (u32)trx_carry[3] << 24 : 0);
        trx_carry_len = 0;
        gs_write_pixel(psm, dbp, dbw, dx + s.trx_x, dy + s.trx_y, v);
        trx_advance();
    }
}

// Returns the number of bytes stored. It stops when the transfer ends or dst has no room for
// another whole pixel.
u32 gs_transfer_read(void *dst, u32 bytes)
{
    gs_sync();
    GsState &s = gs_state;
    u8 *p = static_cast<u8 *>(dst);
    u32 sbp = s.bitbltbuf & 0x3FFF, sbw = (s.bitbltbuf >> 16) & 0x3F, psm = (s.bitbltbuf >> 24) & 0x3F;
    u32 sx = s.trxpos & 0x7FF, sy = (s.trxpos >> 16) & 0x7FF;
    u32 n = 0;
    // A T4 transfer with an odd pixel count ends on a byte whose high nibble is 0.
    if (psm == GS_PSM_T4) {
        while (n < bytes && s.trx_active == 2) {
            u32 lo = gs_read_pixel(psm, sbp, sbw, sx + s.trx_x, sy + s.trx_y);
            u32 hi = 0;
            if (trx_advance()) {
                hi = gs_read_pixel(psm, sbp, sbw, sx + s.trx_x, sy + s.trx_y);
                trx_advance();
            }
            p[n++] = (u8)(lo | hi << 4);
        }
        return n;
    }
    u32 bpp = trx_bytes_per_pixel(psm);
    while (n + bpp <= bytes && s.trx_active == 2) {
        u32 v = gs_read_pixel(psm, sbp, sbw, sx + s.trx_x, sy + s.trx_y);
        for (u32 b = 0; b < bpp; b++) p[n++] = (u8)(v >> (8 * b));
        trx_advance();
    }
    return n;
}

/* ---- Register writes ------------------------------------------------------------------------------------ */

void gs_write_reg(int addr, u64 value)
{
    gs_sync();
    GsState &s = gs_state;
    switch (addr) {
    case GS_REG_PRIM:
        // A new PRIM empties the vertex queue, so vertices left from an earlier primitive never
        // join the new one.
        s.prim = value & 0x7FF;
        s.vq_count = 0;
        break;
    case GS_REG_RGBAQ: s.rgbaq = value; break;
    // ST is accepted but has no effect, since vertices take their texture coordinates only from
    // UV.
    case GS_REG_ST: break;
    case GS_REG_UV: s.uv = value; break;
    case GS_REG_XYZF2:
    // For XYZF2 and XYZF3 only X and Y in the low 32 bits are passed on.
    case GS_REG_XYZ2: vertex_kick(addr == GS_REG_XYZF2 ? (value & 0xFFFFFFFFull) : value, true); break;
    case GS_REG_XYZF3:
    case GS_REG_XYZ3: vertex_kick(addr == GS_REG_XYZF3 ? (value & 0xFFFFFFFFull) : value, false); break;
    case GS_REG_TEX0_1:
    case GS_REG_TEX0_2: {
        int c = addr - GS_REG_TEX0_1;
        s.ctx[c].tex0 = value;
        // Writing TEX0 can trigger a palette load, which depends on its CLD field.
        load_clut(value);
        break;
    }
    case GS_REG_TEX2_1:
    case GS_REG_TEX2_2: {
        int c = addr - GS_REG_TEX2_1;
        // TEX2 replaces PSM (bits 20-25) and all of bits 37-63, which hold the palette fields. The
        // other TEX0 fields of the context keep their values.
        const u64 mask = (0x3Full << 20) | (~0ull << 37);
        s.ctx[c].tex0 = (s.ctx[c].tex0 & ~mask) | (value & mask);
        load_clut(s.ctx[c].tex0);
        break;
    }
    case GS_REG_CLAMP_1: case GS_REG_CLAMP_2: s.ctx[addr - GS_REG_CLAMP_1].clamp = value; break;
    case GS_REG_TEX1_1: case GS_REG_TEX1_2: s.ctx[addr - GS_REG_TEX1_1].tex1 = value; break;
    case GS_REG_XYOFFSET_1: case GS_REG_XYOFFSET_2: s.ctx[addr - GS_REG_XYOFFSET_1].xyoffset = value; break;
    case GS_REG_PRMODECONT: s.prmodecont = value & 1; break;
    // The mask keeps bits 3-10, so PRMODE never holds a primitive type; prim_attr takes that from
    // PRIM.
    case GS_REG_PRMODE: s.prmode = value & 0x7F8; break;
    case GS_REG_TEXCLUT: s.texclut = value; break;
    case GS_REG_TEXA: s.texa = value; break;
    case GS_REG_SCISSOR_1: case GS_REG_SCISSOR_2: s.ctx[addr - GS_REG_SCISSOR_1].scissor = value; break;
    case GS_REG_ALPHA_1: case GS_REG_ALPHA_2: s.ctx[addr - GS_REG_ALPHA_1].alpha = value; break;
    case GS_REG_DIMX: s.dimx = value; break;
    case GS_REG_DTHE: s.dthe = value & 1; break;
    case GS_REG_COLCLAMP: s.colclamp = value & 1; break;
    case GS_REG_TEST_1: case GS_REG_TEST_2: s.ctx[addr - GS_REG_TEST_1].test = value; break;
    case GS_REG_PABE: s.pabe = value & 1; break;
    case GS_REG_FBA_1: case GS_REG_FBA_2: s.ctx[addr - GS_REG_FBA_1].fba = value & 1; break;
    case GS_REG_FRAME_1: case GS_REG_FRAME_2: s.ctx[addr - GS_REG_FRAME_1].frame = value; break;
    case GS_REG_ZBUF_1: case GS_REG_ZBUF_2: s.ctx[addr - GS_REG_ZBUF_1].zbuf = value; break;
    case GS_REG_BITBLTBUF: s.bitbltbuf = value; break;
    case GS_REG_TRXPOS: s.trxpos = value; break;
    case GS_REG_TRXREG: s.trxreg = value; break;
    case GS_REG_TRXDIR:
        // BITBLTBUF, TRXPOS and TRXREG must be set before TRXDIR, because the transfer starts from
        // them on this write.
        s.trxdir = value & 3;
        start_transfer(value);
        break;
    case GS_REG_HWREG:
        // HWREG feeds its 8 bytes into a running write transfer and is ignored otherwise.
        if (s.trx_active == 1) gs_transfer_write(&value, 8);
        break;
    // These set event bits in CSR, which stay set until a CSR write clears them.
    case GS_REG_SIGNAL: s.csr |= GS_CSR_SIGNAL; break;
    case GS_REG_FINISH: s.csr |= GS_CSR_FINISH; break;
    case GS_REG_LABEL: break;
    default: break;
    }
}

/* ---- GIF packets ---------------------------------------------------------------------------------------- */

static void packed_write(int reg, const u8 *q)
{
    u64 lo, hi;
    memcpy(&lo, q, 8);
    memcpy(&hi, q + 8, 8);
    // In PACKED mode each register gets a whole quadword, and each case below repacks that
    // quadword into the register's own layout.
    switch (reg) {
    case 0x01: { /* RGBAQ: R, G, B, A in the low bytes of the four words; Q kept */
        // R, G, B and A come from the low byte of each 32-bit word. The upper half of the existing
        // RGBAQ is kept.
        u64 v = (lo & 0xFF) | ((lo >> 32) & 0xFF) << 8 | (hi & 0xFF) << 16 | ((hi >> 32) & 0xFF) << 24;
        gs_write_reg(GS_REG_RGBAQ, v | (gs_state.rgbaq & 0xFFFFFFFF00000000ull));
        break;
    }
    case 0x03: /* UV */
        gs_write_reg(GS_REG_UV, (lo & 0x3FFF) | ((lo >> 32) & 0x3FFF) << 16);
        break;
    case 0x04: { /* XYZF2 */
        // Z comes from bits 4-27 of the high word. Bit 47 of the high word (ADC) chooses the
        // no-kick XYZF3 or XYZ3.
        u64 v = (lo & 0xFFFF) | ((lo >> 32) & 0xFFFF) << 16 | ((hi >> 4) & 0xFFFFFF) << 32;
        gs_write_reg((hi >> 47) & 1 ? GS_REG_XYZF3 : GS_REG_XYZF2, v);
        break;
    }
    case 0x05: { /* XYZ2 */
        u64 v = (lo & 0xFFFF) | ((lo >> 32) & 0xFFFF) << 16 | (hi & 0xFFFFFFFF) << 32;
        gs_write_reg((hi >> 47) & 1 ? GS_REG_XYZ3 : GS_REG_XYZ2, v);
        break;
    }
    // A+D: the data is the low 64 bits, and the register address is the low byte of the high 64
    // bits.
    case 0x0E: gs_write_reg((int)(hi & 0xFF), lo); break; /* A+D */
    case 0x0F: break;                                     /* NOP */
    // Any other register number is given the low 64 bits of the quadword.
    default: gs_write_reg(reg, lo); break;
    }
}

// Returns the number of quadwords consumed, or -1 when a tag's data runs past qwords. Processing
// stops after a tag with EOP set.
int gs_gif_packet(const void *data, u32 qwords)
{
    gs_sync();
    const u8 *p = static_cast<const u8 *>(data);
    u32 q = 0;
    while (q < qwords) {
        u64 tag_lo, tag_hi;
        memcpy(&tag_lo, p + q * 16, 8);
        memcpy(&tag_hi, p + q * 16 + 8, 8);
        q++;
        // NLOOP is in bits 0-14, EOP in 15, PRE in 46, PRIM in 47-57, FLG in 58-59 and NREG in
        // 60-63. An NREG of 0 means 16.
        u32 nloop = tag_lo & 0x7FFF;
        bool eop = (tag_lo >> 15) & 1;
        u32 flg = (tag_lo >> 58) & 3;
        u32 nreg = (tag_lo >> 60) & 0xF;
        if (nreg == 0) nreg = 16;
        if ((tag_lo >> 46) & 1) gs_write_reg(GS_REG_PRIM, (tag_lo >> 47) & 0x7FF);
        if (flg == 0) {
            u64 need = (u64)nloop * nreg;
            if (q + need > qwords) return -1;
            for (u32 l = 0; l < nloop; l++)
                for (u32 r = 0; r < nreg; r++) packed_write((tag_hi >> (4 * r)) & 0xF, p + 16 * q++);
        } else if (flg == 1) {
            u64 words = (u64)nloop * nreg;
            u64 need = (words + 1) / 2;
            if (q + need > qwords) return -1;
            for (u64 w = 0; w < words; w++) {
                u64 v;
                memcpy(&v, p + 16 * q + 8 * w, 8);
                int reg = (tag_hi >> (4 * (w % nreg))) & 0xF;
                if (reg != 0x0E && reg != 0x0F) gs_write_reg(reg, v);
            }
            q += (u32)need;
        } else {
            if (q + nloop > qwords) return -1;
            if (gs_state.trx_active == 1) gs_transfer_write(p + 16 * q, nloop * 16);
            q += nloop;
        }
        if (eop) break;
    }
    return (int)q;
}

/* ---- Privileged registers and the display --------------------------------------------------------------- */

/* Size of the picture DISPLAY2 gives: (DW + 1) / (MAGH + 1) by (DH + 1) / (MAGV + 1), lines doubled in
 * interlaced field mode. Returns -1 when it is empty or too large. */
static int display_size(u32 *w, u32 *h, u32 *lines, bool *field_mode)
{
    const GsState &s = gs_state;
    // MAGH is in bits 23-26, MAGV in 27-28, DW in 32-43 and DH in 44-54, each stored minus one.
    // Example: DW 2559 with MAGH 3 gives a width of 640.
    u32 magh = ((s.display2 >> 23) & 0xF) + 1, magv = ((s.display2 >> 27) & 3) + 1;
    u32 dw = ((s.display2 >> 32) & 0xFFF) + 1, dh = ((s.display2 >> 44) & 0x7FF) + 1;
    *field_mode = (s.smode2 & 1) && (s.smode2 & 2);
    *w = dw / magh;
    *lines = dh / magv;
    *h = *field_mode ? *lines * 2 : *lines;
    return (*w == 0 || *lines == 0 || *w > 2048 || *h > 2048) ? -1 : 0;
}

static void present_shown(void)
{
    // Counted before any checks, so frames are counted even when no sink is set or the size is
    // invalid.
    gs_presented_frames++;
    if (!gs_present_sink) return;
    u32 w, h, lines;
    bool field_mode;
    if (display_size(&w, &h, &lines, &field_mode) != 0) return;
    // Without gs_present_picture, the sink is told only the size and gets a null picture.
    if (!gs_present_picture) {
        gs_present_sink(nullptr, (int)w, (int)h);
        return;
    }
    // The buffer is static so its storage is reused across frames.
    static std::vector<u32> pic;
    pic.resize((size_t)w * h);
    int pw, ph;
    if (gs_display_picture(pic.data(), &pw, &ph) == 0) gs_present_sink(pic.data(), pw, ph);
}

void gs_priv_write64(u32 addr, u64 value)
{
    GsState &s = gs_state;
    // CSR is the only privileged register that syncs first.
    if (addr == GS_PRIV_CSR) gs_sync(); /* events and the reset belong to the drawing side */
    switch (addr) {
    case GS_PRIV_PMODE: s.pmode = value; break;
    case GS_PRIV_SMODE1: s.smode1 = value; break;
    case GS_PRIV_SMODE2: s.smode2 = value; break;
    case GS_PRIV_DISPFB1: s.dispfb1 = value; break;
    case GS_PRIV_DISPLAY1: s.display1 = value; break;
    case GS_PRIV_DISPFB2: {
        // Only a change to the base, bits 0-8, presents a frame; changes to the other fields are
        // stored without presenting.
        bool changed = (value & 0x1FF) != (s.dispfb2 & 0x1FF);
        s.dispfb2 = value;
        if (changed) present_shown();
        break;
    }
    case GS_PRIV_DISPLAY2: s.display2 = value; break;
    case GS_PRIV_BGCOLOR: s.bgcolor = value; break;
    case GS_PRIV_CSR:
        // Writing 1 to any of the low five bits clears that bit. A reset also empties the vertex
        // queue and stops any transfer.
        s.csr &= ~(value & 0x1F);
        if (value & GS_CSR_RESET) {
            s.vq_count = 0;
            s.trx_active = 0;
        }
        break;
    case GS_PRIV_IMR: s.imr = value; break;
    case GS_PRIV_BUSDIR: s.busdir = value & 1; break;
    case GS_PRIV_SIGLBLID: s.siglblid = value; break;
    default: break;
    }
}

u64 gs_priv_read64(u32 addr)
{
    const GsState &s = gs_state;
    if (addr == GS_PRIV_CSR) gs_sync();
    switch (addr) {
    case GS_PRIV_PMODE: return s.pmode;
    case GS_PRIV_SMODE1: return s.smode1;
    case GS_PRIV_SMODE2: return s.smode2;
    case GS_PRIV_DISPFB1: return s.dispfb1;
    case GS_PRIV_DISPLAY1: return s.display1;
    case GS_PRIV_DISPFB2: return s.dispfb2;
    case GS_PRIV_DISPLAY2: return s.display2;
    case GS_PRIV_BGCOLOR: return s.bgcolor;
    // Only the five event bits are returned.
    case GS_PRIV_CSR: return s.csr & 0x1F;
    case GS_PRIV_IMR: return s.imr;
    case GS_PRIV_BUSDIR: return s.busdir;
    case GS_PRIV_SIGLBLID: return s.siglblid;
    default: return 0;
    }
}

void gs_priv_write32(u32 addr, u32 value)
{
    u32 base = addr & ~7u;
    u64 old = gs_priv_read64(base);
    // Writing one 32-bit half keeps the other half of the register as it was.
    u64 v = (addr & 4) ? ((old & 0xFFFFFFFFull) | (u64)value << 32) : ((old & ~0xFFFFFFFFull) | value);
    // Merging the old CSR value would write its set bits back and clear them. So the low half
    // writes value itself, and the high half writes 0, which clears nothing.
    if (base == GS_PRIV_CSR) v = (addr & 4) ? 0 : value; /* event bits are written, not merged */
    gs_priv_write64(base, v);
}

u32 gs_priv_read32(u32 addr)
{
    u64 v = gs_priv_read64(addr & ~7u);
    // Bit 2 of addr selects the upper or lower half of the 64-bit register.
    return (u32)((addr & 4) ? v >> 32 : v);
}

u64 GsGetIMR(void) { return gs_state.imr; }

u64 GsPutIMR(u64 imr)
{
    // Returns the previous mask.
    u64 old = gs_state.imr;
    gs_state.imr = imr;
    return old;
}

int gs_display_picture(u32 *out, int *w, int *h)
{
    gs_sync();
    const GsState &s = gs_state;
    u32 pw, oh, ph;
    bool field_mode;
    // Returns -1 when display_size finds the picture empty or larger than 2048.
    if (display_size(&pw, &oh, &ph, &field_mode) != 0) return -1;
    *w = (int)pw;
    *h = (int)oh;
    // When PMODE bit 1 is clear, circuit 2 is off and the picture is opaque black.
    if (!(s.pmode & 2)) {
        for (u32 i = 0; i < pw * oh; i++) out[i] = 0xFF000000u;
        return 0;
    }
    // The DISPFB2 base is multiplied by 32 to give the block address the read functions take. DBX
    // and DBY give the picture's top-left corner.
    u32 fbp = (s.dispfb2 & 0x1FF) * 32, fbw = (s.dispfb2 >> 9) & 0x3F, psm = (s.dispfb2 >> 15) & 0x1F;
    u32 dbx = (s.dispfb2 >> 32) & 0x7FF, dby = (s.dispfb2 >> 43) & 0x7FF;
    for (u32 y = 0; y < ph; y++) {
        u32 *row = out + (size_t)(field_mode ? 2 * y : y) * pw;
        // Alpha is forced to 0xFF on every word through set.
        gs_read_rgba_set(psm, fbp, fbw, dbx, dby + y, pw, 1, row, 0xFF000000u);
        // In field mode each line read fills an even row and is copied to the row below it.
        if (field_mode) memcpy(row + pw, row, pw * 4);
    }
    return 0;
}
