/* Decoding of the GP0 drawing and environment commands: vertices, colours, texture coordinates, palette and
 * texture page are taken from the command words and handed to the GS emitters; the drawing environment is
 * kept for the commands that follow. */
#include "plugins/gpu/gpu.h"

DrawEnv gpu_draw_env;
GpuPrim gpu_prim;
u16 gpu_mask_check;
u16 gpu_mask_or16;
u32 gpu_mask_or32;

/* ---- Word fields ----------------------------------------------------------------------------------------- */

static inline float vx(u32 w) { return static_cast<float>(static_cast<s16>(w & 0xFFFF)); }
// Coordinates are the signed halves of a vertex word: x in the low half, y in the high half, so a
// low half of 0xFFF0 gives x = -16.
static inline float vy(u32 w) { return static_cast<float>(static_cast<s16>(w >> 16)); }
// Texture coordinates are the two low bytes of a texture word; its high half carries the palette
// or the texture page, which the callers read separately.
static inline float tu(u32 w) { return static_cast<float>(w & 0xFF); }
static inline float tv(u32 w) { return static_cast<float>((w >> 8) & 0xFF); }

// Bit 25 of the command word is the semi-transparency flag, recorded before each primitive's
// emitter runs.
static inline void gpu_prim_begin(const u32 *cmd) { gpu_prim.prim_semi = (cmd[0] >> 25) & 1; }

/* The colour of flat textured primitives, textured rectangles and the flat line: neutral 128 for raw
 * textures (bit 24), else the command's bytes. */
static u32 gpu_prim_raw_colour(const u32 *cmd)
{
    // Bit 24 set means raw texture. Otherwise the low three bytes give red, green and blue; for
    // example cmd[0] = 0x2C102030 gives r 0x30, g 0x20, b 0x10 and a return value of 0x102030.
    if (cmd[0] & 0x01000000u) {
        gpu_prim.prim_r = gpu_prim.prim_g = gpu_prim.prim_b = 128;
    } else {
        gpu_prim.prim_r = cmd[0] & 0xFF;
        gpu_prim.prim_g = (cmd[0] >> 8) & 0xFF;
        gpu_prim.prim_b = (cmd[0] >> 16) & 0xFF;
    }
    return gpu_prim.prim_r | gpu_prim.prim_g << 8 | gpu_prim.prim_b << 16;
}

/* Gouraud textured primitives and the Gouraud line with bit 24: every colour word becomes neutral grey. */
static void gpu_prim_raw_gouraud(u32 *cmd, const int *colour_words, int n)
{
    // The top byte of each colour word is kept because word 0 also holds the command code. The
    // words are rewritten in place, so later reads of cmd[n] & 0xFFFFFF see 0x808080.
    if (!(cmd[0] & 0x01000000u)) return;
    for (int i = 0; i < n; i++) {
        u32 &w = cmd[colour_words[i]];
        w = (w & 0xFF000000u) | 0x808080u;
    }
}

/* Takes the palette of T0 and binds the current texture page; returns its descriptor. */
static TexDesc *gpu_prim_bind(u32 t0)
{
    // The palette position sits in the high half of T0: bits 16-21 give x in units of 16 halfwords
    // and bits 22-30 give y. For example T0 = 0x01C10000 gives px 16 and py 7.
    s32 px = ((t0 >> 16) & 0x3F) * 16;
    s32 py = (t0 >> 22) & 511;
    const DrawEnv &e = gpu_draw_env;
    gpu_tex_bind(e.texpage_x / 64, e.texpage_y / 256, e.tex_mode, px, py);
    // The descriptor index column * 2 + row matches the page index gpu_tex_bind uses, with column
    // 0-15 and row 0 or 1.
    return &gpu_tex_descs[e.tex_mode][(e.texpage_x / 64) * 2 + e.texpage_y / 256];
}

/* Fills x, y, u, v of vertex i from a vertex word and a texture word. */
static inline void gpu_prim_tex_vertex(float *v, int i, u32 p, u32 t)
{
    // Each vertex takes four floats, x, y, u, v, so vertex i starts at v[i * 4].
    v[i * 4 + 0] = vx(p);
    v[i * 4 + 1] = vy(p);
    v[i * 4 + 2] = tu(t);
    v[i * 4 + 3] = tv(t);
}

/* ---- Environment ----------------------------------------------------------------------------------------- */

void gpu_set_texpage(u16 value)
{
    DrawEnv &e = gpu_draw_env;
    // Bits 0-3 give the page x in units of 64 halfwords, and bit 4 selects row 0 or 256.
    e.texpage_x = (value & 0xF) * 64;
    e.texpage_y = (value & 0x10) ? 256 : 0;
    e.tex_mode = (value >> 7) & 3;
    // Depth field value 3 is handled as mode 2, so tex_mode always indexes the three-entry page
    // and descriptor tables.
    if (e.tex_mode == 3) e.tex_mode = 2;
    e.semi_mode = (value >> 5) & 3;
    // The low 11 bits of the value are mirrored into the status word.
    gpu_status = (gpu_status & ~0x7FFu) | (value & 0x7FF);
}

void gpu_cmd_nop(u32 *cmd) { (void)cmd; }

// Only the low 16 bits of the command word carry the texture page fields.
void gpu_cmd_draw_mode(u32 *cmd) { gpu_set_texpage(static_cast<u16>(cmd[0])); }

/* The window size of a 5-bit mask: 8 << (lowest set bit), 256 when none is set. */
static u16 gpu_window_size(u32 mask)
{
    // The lowest set bit decides the size: mask 0b00100 gives 8 << 2 = 32, and mask 0 gives 256.
    for (int b = 0; b < 5; b++)
        if (mask & (1u << b)) return static_cast<u16>(8 << b);
    return 256;
}

void gpu_cmd_tex_window(u32 *cmd)
{
    // Bits 0-4 and 5-9 hold the x and y masks, and bits 10-14 and 15-19 hold the offsets in
    // 8-pixel units.
    u32 w0 = cmd[0];
    DrawEnv &e = gpu_draw_env;
    // The raw 20 bits are kept in gpu_info_words slot 2; the area and offset commands use slots 3
    // to 6.
    gpu_info_words[2] = w0 & 0xFFFFF;
    e.win_height = gpu_window_size((w0 >> 5) & 0x1F);
    e.win_width = gpu_window_size(w0 & 0x1F);
    // The offset is masked with 32 - size / 8, so it stays a multiple of the window size. For size
    // 32 the mask is 28, and an offset field of 7 becomes 4 * 8 = 32; for size 256 the mask is 0
    // and the offset is always 0.
    e.win_off_y = static_cast<u16>(((w0 >> 15) & (32 - e.win_height / 8)) * 8);
    e.win_off_x = static_cast<u16>(((w0 >> 10) & (32 - e.win_width / 8)) * 8);
    // The window is on unless both sizes are 256, which happens only when both masks are zero.
    e.win_on = !(e.win_width == 256 && e.win_height == 256);
}

void gpu_cmd_area_start(u32 *cmd)
{
    u32 w0 = cmd[0];
    gpu_draw_env.area_left = w0 & 0x3FF;
    // X is taken from bits 0-9 and y from bits 10-19. When bit 19 is set, the y field would be 512
    // or more, so it is held at 511.
    gpu_draw_env.area_top = (w0 & 0x80000) ? 511 : (w0 >> 10) & 0x3FF;
    gpu_info_words[3] = w0 & 0xFFFFF;
    // These only mark the offsets and scissor stale, so the next draw recomputes them; the offset
    // command below recomputes at once.
    gpu_offsets_dirty = 1;
    gpu_gs_view.scissor_valid = 0;
}

void gpu_cmd_area_end(u32 *cmd)
{
    u32 w0 = cmd[0];
    gpu_draw_env.area_right = w0 & 0x3FF;
    gpu_draw_env.area_bottom = (w0 & 0x80000) ? 511 : (w0 >> 10) & 0x3FF;
    gpu_info_words[4] = w0 & 0xFFFFF;
    gpu_offsets_dirty = 1;
    gpu_gs_view.scissor_valid = 0;
}

void gpu_cmd_draw_offset(u32 *cmd)
{
    u32 w0 = cmd[0];
    // The 11-bit fields are sign-extended by shifting them to the top of 16 bits and back: 0x7FF
    // gives -1 and 0x400 gives -1024.
    gpu_display.draw_off_x = static_cast<s16>(static_cast<s16>((w0 & 0x7FF) << 5) >> 5);
    gpu_display.draw_off_y = static_cast<s16>(static_cast<s16>(((w0 >> 11) & 0x7FF) << 5) >> 5);
    // Both slot 5 and slot 6 receive the same 22 bits.
    gpu_info_words[5] = gpu_info_words[6] = w0 & 0x3FFFFF;
    gpu_gs_update_offsets();
}

void gpu_cmd_mask_bits(u32 *cmd)
{
    u32 w0 = cmd[0];
    // Command bits 0-1 go to status bits 11-12.
    gpu_status = (gpu_status & ~(3u << 11)) | (w0 & 3) << 11;
    gpu_mask_or16 = (w0 & 1) ? 0x8000 : 0;
    // The 32-bit form sets bit 15 in both halfwords, for writes of two pixels at once.
    gpu_mask_or32 = (w0 & 1) ? 0x80008000u : 0;
    gpu_mask_check = (w0 >> 1) & 1;
}

/* ---- Polygons -------------------------------------------------------------------------------------------- */

void gpu_cmd_tri_flat(u32 *cmd)
{
    gpu_prim_begin(cmd);
    // The colour is the low 24 bits of word 0, and the three vertices are words 1 to 3.
    gpu_gs_tri_flat(cmd[0] & 0xFFFFFF, vx(cmd[1]), vy(cmd[1]), vx(cmd[2]), vy(cmd[2]), vx(cmd[3]), vy(cmd[3]));
    gpu_drawn = 1;
}

/* Vertex words of the commands that pass the launcher builds' alternate-queue test. */
static const int gpu_quad_flat_verts[4] = {1, 2, 3, 4};
// In the flat textured forms, each vertex word is followed by its texture word, so vertices are
// the odd words.
static const int gpu_quad_flat_tex_verts[4] = {1, 3, 5, 7};
// In the Gouraud forms, colour words are even and vertex words odd.
static const int gpu_quad_gouraud_verts[4] = {1, 3, 5, 7};
// The Gouraud textured form uses colour, vertex and texture triples, so vertices sit at 1 + 3i.
static const int gpu_quad_gouraud_tex_verts[4] = {1, 4, 7, 10};
static const int gpu_line_flat_verts[2] = {1, 2};
// In the Gouraud line, word 2 is the second colour and word 3 the second vertex.
static const int gpu_line_gouraud_verts[2] = {1, 3};

void gpu_cmd_quad_flat(u32 *cmd)
{
    gpu_prim_begin(cmd);
    // The result of gpu_altqueue_begin is not checked here: the quad is always emitted and then
    // gpu_altqueue_end runs.
    gpu_altqueue_begin(cmd, gpu_quad_flat_verts, 4, 0);
    gpu_gs_quad_flat(cmd[0] & 0xFFFFFF, vx(cmd[1]), vy(cmd[1]), vx(cmd[2]), vy(cmd[2]), vx(cmd[3]), vy(cmd[3]),
                     vx(cmd[4]), vy(cmd[4]));
    gpu_altqueue_end();
    gpu_drawn = 1;
}

void gpu_cmd_tri_gouraud(u32 *cmd)
{
    gpu_prim_begin(cmd);
    // Colours are read from words 0, 2 and 4, and vertices from words 1, 3 and 5.
    gpu_gs_tri_gouraud(cmd[0] & 0xFFFFFF, cmd[2] & 0xFFFFFF, cmd[4] & 0xFFFFFF, vx(cmd[1]), vy(cmd[1]),
                       vx(cmd[3]), vy(cmd[3]), vx(cmd[5]), vy(cmd[5]));
    gpu_drawn = 1;
}

void gpu_cmd_quad_gouraud(u32 *cmd)
{
    gpu_prim_begin(cmd);
    // A nonzero result means the quad is taken over: it is marked drawn and returns before both
    // the emitter and gpu_altqueue_end.
    if (gpu_altqueue_begin(cmd, gpu_quad_gouraud_verts, 4, 1)) {
        gpu_drawn = 1;
        return;
    }
    gpu_gs_quad_gouraud(cmd[0] & 0xFFFFFF, cmd[2] & 0xFFFFFF, cmd[4] & 0xFFFFFF, cmd[6] & 0xFFFFFF, vx(cmd[1]),
                        vy(cmd[1]), vx(cmd[3]), vy(cmd[3]), vx(cmd[5]), vy(cmd[5]), vx(cmd[7]), vy(cmd[7]));
    gpu_altqueue_end();
    gpu_drawn = 1;
}

void gpu_cmd_tri_flat_tex(u32 *cmd)
{
    gpu_prim_begin(cmd);
    u32 colour = gpu_prim_raw_colour(cmd);
    // The texture page is in the high half of word 4 (the second texture word). It is applied
    // before binding, so the bind uses this primitive's page.
    gpu_set_texpage(static_cast<u16>(cmd[4] >> 16));
    // The palette comes from the high half of the first texture word, word 2.
    TexDesc *tex = gpu_prim_bind(cmd[2]);
    float v[12];
    // Vertex i is at word 1 + 2i, and its texture coordinates are at word 2 + 2i.
    for (int i = 0; i < 3; i++) gpu_prim_tex_vertex(v, i, cmd[1 + i * 2], cmd[2 + i * 2]);
    gpu_gs_tri_flat_tex(tex, colour, v);
    gpu_drawn = 1;
}

void gpu_cmd_quad_flat_tex(u32 *cmd)
{
    gpu_prim_begin(cmd);
    gpu_altqueue_begin(cmd, gpu_quad_flat_tex_verts, 4, 0);
    u32 colour = gpu_prim_raw_colour(cmd);
    // The layout is the same as the flat textured triangle, with a fourth vertex pair at words 7
    // and 8.
    gpu_set_texpage(static_cast<u16>(cmd[4] >> 16));
    TexDesc *tex = gpu_prim_bind(cmd[2]);
    float v[16];
    for (int i = 0; i < 4; i++) gpu_prim_tex_vertex(v, i, cmd[1 + i * 2], cmd[2 + i * 2]);
    gpu_gs_quad_flat_tex(tex, colour, v);
    gpu_altqueue_end();
    gpu_drawn = 1;
}

void gpu_cmd_tri_gouraud_tex(u32 *cmd)
{
    // Each vertex occupies three words (colour, vertex, texture), so the colours are words 0, 3
    // and 6.
    static const int colours[] = {0, 3, 6};
    gpu_prim_begin(cmd);
    // This must run before the colours are read at the emitter call, which then sees the neutral
    // grey.
    gpu_prim_raw_gouraud(cmd, colours, 3);
    // The texture page is in the high half of word 5, the second texture word.
    gpu_set_texpage(static_cast<u16>(cmd[5] >> 16));
    TexDesc *tex = gpu_prim_bind(cmd[2]);
    float v[12];
    for (int i = 0; i < 3; i++) gpu_prim_tex_vertex(v, i, cmd[1 + i * 3], cmd[2 + i * 3]);
    gpu_gs_tri_gouraud_tex(tex, cmd[0] & 0xFFFFFF, cmd[3] & 0xFFFFFF, cmd[6] & 0xFFFFFF, v);
    gpu_drawn = 1;
}

void gpu_cmd_quad_gouraud_tex(u32 *cmd)
{
    static const int colours[] = {0, 3, 6, 9};
    gpu_prim_begin(cmd);
    gpu_altqueue_begin(cmd, gpu_quad_gouraud_tex_verts, 4, 0);
    gpu_prim_raw_gouraud(cmd, colours, 4);
    gpu_set_texpage(static_cast<u16>(cmd[5] >> 16));
    TexDesc *tex = gpu_prim_bind(cmd[2]);
    float v[16];
    // Vertex i is at word 1 + 3i, and its texture coordinates are at word 2 + 3i.
    for (int i = 0; i < 4; i++) gpu_prim_tex_vertex(v, i, cmd[1 + i * 3], cmd[2 + i * 3]);
    gpu_gs_quad_gouraud_tex(tex, cmd[0] & 0xFFFFFF, cmd[3] & 0xFFFFFF, cmd[6] & 0xFFFFFF, cmd[9] & 0xFFFFFF, v);
    gpu_altqueue_end();
    gpu_drawn = 1;
}

/* ---- Lines ----------------------------------------------------------------------------------------------- */

void gpu_cmd_line_flat(u32 *cmd)
{
    gpu_prim_begin(cmd);
    gpu_altqueue_begin(cmd, gpu_line_flat_verts, 2, 0);
    u32 colour = gpu_prim_raw_colour(cmd);
    float x0 = vx(cmd[1]), y0 = vy(cmd[1]), x1 = vx(cmd[2]), y1 = vy(cmd[2]);
    // A zero-length line is stretched one pixel down and right so the emitter gets a segment of
    // nonzero length.
    if (x0 == x1 && y0 == y1) {
        x1 += 1;
        y1 += 1;
    }
    gpu_gs_line_flat(colour, x0, y0, x1, y1);
    gpu_altqueue_end();
    gpu_drawn = 1;
}

void gpu_cmd_line_gouraud(u32 *cmd)
{
    static const int colours[] = {0, 2};
    gpu_prim_begin(cmd);
    gpu_altqueue_begin(cmd, gpu_line_gouraud_verts, 2, 0);
    gpu_prim_raw_gouraud(cmd, colours, 2);
    // The second vertex is word 3, because word 2 holds the second colour.
    float x0 = vx(cmd[1]), y0 = vy(cmd[1]), x1 = vx(cmd[3]), y1 = vy(cmd[3]);
    if (x0 == x1 && y0 == y1) {
        x1 += 1;
        y1 += 1;
    }
    gpu_gs_line_gouraud(cmd[0] & 0xFFFFFF, cmd[2] & 0xFFFFFF, x0, y0, x1, y1);
    gpu_altqueue_end();
    gpu_drawn = 1;
}

/* Polylines arrive whole, ended by a terminator word (at the fourth word or later for the flat form, at a
 * colour position from the fifth word on for the Gouraud form) or by their greatest length. Each segment is
 * drawn as a single line. */
static inline bool gpu_poly_end(u32 w) { return (w & 0xF000F000u) == 0x50005000u; }

// The same zero-length stretch as the single lines is applied to each polyline segment.
static void gpu_segment(u32 c0, u32 c1, bool gouraud, float x0, float y0, float x1, float y1)
{
    if (x0 == x1 && y0 == y1) {
        x1 += 1;
        y1 += 1;
    }
    if (gouraud) gpu_gs_line_gouraud(c0, c1, x0, y0, x1, y1);
    else gpu_gs_line_flat(c0, x0, y0, x1, y1);
}

void gpu_cmd_polyline_flat(u32 *cmd)
{
    gpu_prim_begin(cmd);
    u32 colour = gpu_prim_raw_colour(cmd);
    // Each step draws from word i - 1 to word i. Word 2 is never tested, so the first segment
    // always draws. The bound stops at word 253, which gives at most 252 segments.
    for (int i = 2; i < 254; i++) {
        if (i >= 3 && gpu_poly_end(cmd[i])) break;
        gpu_segment(colour, colour, false, vx(cmd[i - 1]), vy(cmd[i - 1]), vx(cmd[i]), vy(cmd[i]));
    }
    gpu_drawn = 1;
}

void gpu_cmd_polyline_gouraud(u32 *cmd)
{
    gpu_prim_begin(cmd);
    bool raw = cmd[0] & 0x01000000u;
    /* colour i at word 2i, vertex i at word 2i + 1 */
    for (int i = 1; 2 * i + 1 < 255; i++) {
        // The terminator is tested at colour word 2i from word 4 on. The loop ends with vertex
        // word 2i + 1 at most 253, which is i = 126.
        if (i >= 2 && gpu_poly_end(cmd[2 * i])) break;
        // In raw mode, both ends of every segment get 0x808080 without the colour words being
        // rewritten.
        u32 c0 = raw ? 0x808080 : cmd[2 * i - 2] & 0xFFFFFF, c1 = raw ? 0x808080 : cmd[2 * i] & 0xFFFFFF;
        gpu_segment(c0, c1, true, vx(cmd[2 * i - 1]), vy(cmd[2 * i - 1]), vx(cmd[2 * i + 1]), vy(cmd[2 * i + 1]));
    }
    gpu_drawn = 1;
}

/* ---- Rectangles ------------------------------------------------------------------------------------------ */

/* Launcher builds: the alternate-queue test of a rectangle or sprite at vertex word 1, moving it in place. */
static void gpu_prim_rect_test(u32 *cmd, float w, float h)
{
    // This only applies in launcher builds that have an alternate queue.
    if (!gpu_launcher || !gpu_altqueue) return;
    // The vertex is staged in gpu_prim_vert[0] so gpu_altqueue_add_rect can test and move it.
    gpu_prim_vert[0].x = static_cast<s16>(cmd[1] & 0xFFFF);
    gpu_prim_vert[0].y = static_cast<s16>(cmd[1] >> 16);
    gpu_altqueue_add_rect(static_cast<s32>(w), static_cast<s32>(h));
    if (!gpu_altqueue_redirect) return;
    // On redirection, the moved vertex is packed back into cmd[1], so the emitter draws at the new
    // place. The drawing queue then switches to gpu_altqueue, and the previous queue is kept in
    // gpu_altqueue_saved.
    cmd[1] = static_cast<u16>(gpu_prim_vert[0].x) | static_cast<u32>(static_cast<u16>(gpu_prim_vert[0].y)) << 16;
    gpu_altqueue_saved = gpu_gs_global->queue;
    gpu_gs_global->queue = gpu_altqueue;
}

static void gpu_prim_rect(u32 *cmd, float w, float h)
{
    gpu_prim_begin(cmd);
    gpu_prim_rect_test(cmd, w, h);
    gpu_gs_rect(cmd[0] & 0xFFFFFF, vx(cmd[1]), vy(cmd[1]), w, h);
    gpu_altqueue_end();
    gpu_drawn = 1;
}

void gpu_cmd_rect(u32 *cmd)
{
    // Launcher builds route the variable-size rectangle to gpu_cmd_rect_blend instead.
    if (gpu_launcher) {
        gpu_cmd_rect_blend(cmd);
        return;
    }
    // Word 2 holds width in bits 0-9 and height in bits 16-24. For example 0x00400080 gives 128 x
    // 64.
    gpu_prim_rect(cmd, static_cast<float>(cmd[2] & 0x3FF), static_cast<float>((cmd[2] >> 16) & 511));
}
void gpu_cmd_rect1(u32 *cmd) { gpu_prim_rect(cmd, 1, 1); }
void gpu_cmd_rect8(u32 *cmd) { gpu_prim_rect(cmd, 8, 8); }
void gpu_cmd_rect16(u32 *cmd) { gpu_prim_rect(cmd, 16, 16); }

static void gpu_prim_sprite(u32 *cmd, float w, float h)
{
    gpu_prim_begin(cmd);
    u32 colour = gpu_prim_raw_colour(cmd);
    // The colour is taken before the test, which may rewrite only cmd[1].
    gpu_prim_rect_test(cmd, w, h);
    // Sprites carry no texture page of their own; they use the page last set in gpu_draw_env.
    TexDesc *tex = gpu_prim_bind(cmd[2]);
    gpu_gs_sprite(tex, colour, vx(cmd[1]), vy(cmd[1]), w, h, tu(cmd[2]), tv(cmd[2]));
    gpu_altqueue_end();
    gpu_drawn = 1;
}

void gpu_cmd_sprite(u32 *cmd)
{
    // The size is in word 3 here, because word 2 holds the texture coordinates and palette.
    gpu_prim_sprite(cmd, static_cast<float>(cmd[3] & 0x3FF), static_cast<float>((cmd[3] >> 16) & 0x1FF));
}
void gpu_cmd_sprite1(u32 *cmd) { gpu_prim_sprite(cmd, 1, 1); }
void gpu_cmd_sprite8(u32 *cmd) { gpu_prim_sprite(cmd, 8, 8); }
void gpu_cmd_sprite16(u32 *cmd) { gpu_prim_sprite(cmd, 16, 16); }
