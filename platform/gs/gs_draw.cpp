/* The GS's primitives: coverage by the rule stated in gs.h, and the routine that draws each one. Sprites and
 * triangles go to the span routines of gs_span.cpp, chosen per primitive from its state; points, lines and
 * the reference drawing (gs_reference_raster) go pixel by pixel through the pipeline of gs_pixel.h. */
#include <algorithm>
#include <cmath>

#include "platform/gs/gs_pixel.h"

// When true, gs_draw_sprite and gs_draw_triangle skip the span routines and always draw through
// SpriteRows and TriRows, which send each pixel through shade.
bool gs_reference_raster = false;

#ifdef GS_HAVE_SPAN_WIDE
/* Whether the host runs AVX2 and BMI2 code; asked before any other constructor may have done the asking. */
static bool host_has_wide_spans(void)
{
    __builtin_cpu_init();
    // Both features must be present; if either is missing, every sprite and triangle goes to the
    // span_base routines.
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
}
// Set once during static initialisation, then read by sprite_spans and triangle_spans on every
// primitive.
bool gs_span_wide = host_has_wide_spans();
#else
bool gs_span_wide = false;
#endif

namespace gs {

// Each primitive calls this to take a fresh copy of gs_state into a local Env, so register writes
// made between primitives take effect at the next draw. Its one side effect is the possible
// clearing of gs_state.clut_valid.
void env_setup(Env &e)
{
    const GsState &s = gs_state;
    // With PRMODECONT bit 0 set, PRIM supplies every attribute bit. Otherwise PRIM gives only the
    // primitive kind (bits 0-2) and PRMODE gives the rest. For example, PRIM 0x216 with PRMODE 0
    // yields attr 6: shading, texturing and context all come from PRMODE.
    u64 attr = s.prmodecont & 1 ? s.prim : ((s.prim & 7) | (s.prmode & ~7ull));
    // Bit 9 picks context 0 or 1. That context's FRAME, TEST, ALPHA, TEX0, TEX1, CLAMP and SCISSOR
    // registers then describe this primitive.
    int c = (attr >> 9) & 1;
    const GsContext &k = s.ctx[c];
    e.iip = (attr >> 3) & 1;
    e.tme = (attr >> 4) & 1;
    e.abe = (attr >> 6) & 1;
    e.fba = k.fba & 1;

    // The register field is multiplied by 32 to get a block number, the same unit as the palette
    // block range compared below.
    e.fbp = (k.frame & 0x1FF) * 32;
    e.fbw = (k.frame >> 16) & 0x3F;
    e.fpsm = (k.frame >> 24) & 0x3F;
    e.fbmsk = (u32)(k.frame >> 32);
    e.ffmt = gs_frame_format(e.fpsm);
    e.f16 = e.ffmt->cls == LAY_16;
    // The 32-bit mask is reduced to the CT16 layout by keeping the top five bits of each colour
    // byte and the top bit of alpha. For example, an fbmsk of 0x800000F8 gives 0x801F.
    e.fbmsk16 = ((e.fbmsk >> 3) & 0x1F) | ((e.fbmsk >> 11) & 0x1F) << 5 | ((e.fbmsk >> 19) & 0x1F) << 10 |
                ((e.fbmsk >> 31) & 1) << 15;
    // The scissor bounds are inclusive on both ends. Every drawing routine keeps only pixels with
    // sx0 <= x <= sx1 and sy0 <= y <= sy1.
    e.sx0 = std::max<int>(0, k.scissor & 0x7FF);
    e.sx1 = std::min<int>(2047, (k.scissor >> 16) & 0x7FF);
    e.sy0 = std::max<int>(0, (k.scissor >> 32) & 0x7FF);
    e.sy1 = std::min<int>(2047, (k.scissor >> 48) & 0x7FF);
    if (s.clut_valid) {
        /* a frame that may reach the loaded palette's blocks makes the next load read memory again */
        u64 f0 = e.fbp, f1 = f0 + gs_extent_blocks(e.ffmt, e.fbw, (u32)e.sx1, (u32)e.sy1);
        // The frame's blocks [f0, f1) and the palette's four blocks [c0, c0+4) are half-open
        // ranges. The test below is true exactly when the two ranges share at least one block.
        u64 c0 = (s.clut_key >> 8) & 0x3FFF, c1 = c0 + 4;
        if (f0 < c1 && c0 < f1) gs_state.clut_valid = false;
    }

    e.ate = k.test & 1;
    e.atst = (k.test >> 1) & 7;
    e.aref = (k.test >> 4) & 0xFF;
    e.afail = (k.test >> 12) & 3;
    e.date = (k.test >> 14) & 1;
    e.datm = (k.test >> 15) & 1;

    e.ba = k.alpha & 3;
    e.bb = (k.alpha >> 2) & 3;
    e.bc = (k.alpha >> 4) & 3;
    e.bd = (k.alpha >> 6) & 3;
    e.fix = (k.alpha >> 32) & 0xFF;
    /* (A - B) * C is 0 when A and B name the same colour; with D = Cs the result is the source itself. */
    if (e.ba == e.bb && e.bd == 0) e.abe = false;
    e.pabe = s.pabe & 1;
    e.colclamp = s.colclamp & 1;
    // Dithering is used only when the frame is one of the two 16-bit formats; 32-bit frames ignore
    // DTHE.
    e.dither = (s.dthe & 1) && (e.fpsm == GS_PSM_CT16 || e.fpsm == GS_PSM_CT16S);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) {
            // Each DIMX entry is a 3-bit field at a 4-bit stride. Bit 2 is the sign, so a field of
            // 5 becomes -3 and a field of 3 stays 3, giving a range of -4..3.
            int v = (s.dimx >> (16 * y + 4 * x)) & 7;
            e.dm[y][x] = v & 4 ? v - 8 : v;
        }

    e.tbp = k.tex0 & 0x3FFF;
    e.tbw = (k.tex0 >> 14) & 0x3F;
    e.tpsm = (k.tex0 >> 20) & 0x3F;
    e.tw = 1 << std::min<int>(10, (k.tex0 >> 26) & 0xF);
    e.th = 1 << std::min<int>(10, (k.tex0 >> 30) & 0xF);
    e.tcc = (k.tex0 >> 34) & 1;
    e.tfx = (k.tex0 >> 35) & 3;
    u32 cpsm = (k.tex0 >> 51) & 0xF;
    e.clut16 = cpsm == GS_PSM_CT16 || cpsm == GS_PSM_CT16S;
    e.csa = (k.tex0 >> 56) & 0x1F;
    e.bilinear = (k.tex1 >> 5) & 1;
    e.wms = k.clamp & 3;
    e.wmt = (k.clamp >> 2) & 3;
    e.minu = (k.clamp >> 4) & 0x3FF;
    e.maxu = (k.clamp >> 14) & 0x3FF;
    e.minv = (k.clamp >> 24) & 0x3FF;
    e.maxv = (k.clamp >> 34) & 0x3FF;
    e.ta0 = s.texa & 0xFF;
    e.aem = (s.texa >> 15) & 1;
    e.ta1 = (s.texa >> 32) & 0xFF;
}

/* Attributes step in 16.16 fixed point along a row, restarted at each run's first pixel. */
void tri_steps(const TriSpan &t, TriAttrs &a)
{
    // attr[k][1] is the change per sixteenth of a pixel, because vertex coordinates are in 1/16
    // units. Multiplying by 16 gives the change per pixel, and by 65536 gives 16.16 fixed point.
    // For example, red rising 255 over 160 sixteenths is 25.5 per pixel, so fdx is 1671168.
    for (int k = 0; k < 6; k++) a.fdx[k] = (s64)std::llround(t.attr[k][1] * 16 * 65536.0);
}

} // namespace gs

using namespace gs;

namespace {

/* One fragment of a primitive whose pixels are few (points, lines). */
struct ShadeOne {
    template <int TC, bool F16>
    static void run(const Env &e, int x, int y, int r, int g, int b, int a, int u, int v)
    {
        // dispatch chooses TC and F16 from the Env, and this adapter forwards a single fragment to
        // the matching shade instantiation.
        shade<TC, F16>(e, x, y, r, g, b, a, u, v);
    }
};

inline void shade_any(const Env &e, int x, int y, int r, int g, int b, int a, int u, int v)
{
    // No scissor test happens here; gs_draw_point and gs_draw_line have already dropped pixels
    // outside the scissor.
    dispatch<ShadeOne>(e, x, y, r, g, b, a, u, v);
}

/* The span routines of the host's kind. */
bool sprite_spans(const Env &e, const SpriteSpan &s)
{
#ifdef GS_HAVE_SPAN_WIDE
    // A false return means the span routine declined this primitive, and gs_draw_sprite then draws
    // it through SpriteRows.
    if (gs_span_wide) return span_wide::span_sprite(e, s);
#endif
    return span_base::span_sprite(e, s);
}

bool triangle_spans(const Env &e, const TriSpan &t)
{
#ifdef GS_HAVE_SPAN_WIDE
    if (gs_span_wide) return span_wide::span_triangle(e, t);
#endif
    return span_base::span_triangle(e, t);
}

/* The reference sprite: pixel by pixel, the texture stepped exactly. */
struct SpriteRows {
    template <int TC, bool F16>
    static void run(const Env &e, const SpriteSpan &s)
    {
        // Colours are packed with R in the low byte and A in the high byte, the same order used
        // for vertex rgba elsewhere in the file.
        int r = s.colour & 0xFF, g = (s.colour >> 8) & 0xFF, b = (s.colour >> 16) & 0xFF, a = s.colour >> 24;
        if constexpr (TC == TX_NONE) {
            for (int py = s.py0; py <= s.py1; py++)
                for (int px = s.px0; px <= s.px1; px++) shade<TC, F16>(e, px, py, r, g, b, a, 0, 0);
        } else {
            // v runs from v0 at edge y0 to v1 at edge y1. The first row starts py0*16 - y0
            // sixteenths past the top edge, over a span of y1 - y0.
            Stepper sv(s.v0, s.v1 - s.v0, (s64)s.py0 * 16 - s.y0, s.y1 - s.y0);
            for (int py = s.py0; py <= s.py1; py++, sv.step()) {
                // u is rebuilt for every row, so rounding error stepped along one row never
                // carries into the next.
                Stepper su(s.u0, s.u1 - s.u0, (s64)s.px0 * 16 - s.x0, s.x1 - s.x0);
                for (int px = s.px0; px <= s.px1; px++, su.step())
                    shade<TC, F16>(e, px, py, r, g, b, a, (int)su.value, (int)sv.value);
            }
        }
    }
};

/* The reference triangle: each row scanned pixel by pixel for its covered run. */
struct TriRows {
    template <int TC, bool F16>
    static void run(const Env &e, const TriSpan &t)
    {
        constexpr bool TEX = TC != TX_NONE;
        const bool gouraud = t.gouraud;
        // Attributes are stepped only when the colour or the texture coordinates vary; a flat,
        // untextured triangle uses the t.flat colour throughout.
        const bool interp = gouraud || TEX;
        int fr = t.flat & 0xFF, fg = (t.flat >> 8) & 0xFF, fb = (t.flat >> 16) & 0xFF, fa = t.flat >> 24;
        TriAttrs at = {};
        if (interp) tri_steps(t, at);
        auto edge = [&](int i, s64 x, s64 y) {
            // Vertex coordinates and (x, y) are all in 1/16 units. bias is -1 on edges that are
            // not top or left, which turns an exact-on-edge value of 0 into -1 so that pixel
            // counts as outside.
            return t.ex[i] * (y - t.v[i]->y) - t.ey[i] * (x - t.v[i]->x) + t.bias[i];
        };
        // Moving one pixel right adds 16 to x, which changes each edge value by -ey*16. The edge
        // values are therefore stepped instead of recomputed.
        s64 s0 = -t.ey[0] * 16, s1 = -t.ey[1] * 16, s2 = -t.ey[2] * 16;
        for (int py = t.py0; py <= t.py1; py++) {
            s64 Y = (s64)py * 16;
            s64 X = (s64)t.px0 * 16;
            s64 e0 = edge(0, X, Y), e1 = edge(1, X, Y), e2 = edge(2, X, Y);
            int px = t.px0;
            /* skip to the first covered pixel, then stop at the first uncovered one after it */
            while (px <= t.px1 && (e0 | e1 | e2) < 0) {
                px++;
                e0 += s0;
                e1 += s1;
                e2 += s2;
            }
            // This row crosses the bounding box without covering any pixel.
            if (px > t.px1) continue;
            if (interp) tri_start(t, at, px, py, 0, 5);
            // A triangle meets a row in one contiguous run, so the first uncovered pixel after the
            // run ends the row.
            for (; px <= t.px1 && (e0 | e1 | e2) >= 0; px++, e0 += s0, e1 += s1, e2 += s2) {
                int r = fr, g = fg, b = fb, al = fa, u = 0, vv = 0;
                if (gouraud) {
                    // Shifting right by 16 takes the integer part of the 16.16 value. clamp255
                    // keeps the overshoot from extrapolated or rounded steps inside 0..255.
                    r = clamp255((int)(at.fx[0] >> 16));
                    g = clamp255((int)(at.fx[1] >> 16));
                    b = clamp255((int)(at.fx[2] >> 16));
                    al = clamp255((int)(at.fx[3] >> 16));
                }
                if constexpr (TEX) {
                    u = (int)(at.fx[4] >> 16);
                    vv = (int)(at.fx[5] >> 16);
                }
                shade<TC, F16>(e, px, py, r, g, b, al, u, vv);
                if (interp)
                    for (int k = 0; k < 6; k++) at.fx[k] += at.fdx[k];
            }
        }
    }
};

} // namespace

/* ---- Primitives ----------------------------------------------------------------------------------------- */

void gs_draw_point(const GsVertex *v)
{
    Env e;
    env_setup(e);
    // Coordinates are in sixteenths, and adding 7 before dividing picks the nearest pixel, with an
    // exact half going to the lower one. For example, x = 24 (1.5 px) gives 31/16 = 1, and x = 25
    // gives 2.
    int x = (int)floordiv((s64)v->x + 7, 16), y = (int)floordiv((s64)v->y + 7, 16);
    if (x < e.sx0 || x > e.sx1 || y < e.sy0 || y > e.sy1) return;
    u32 c = v->rgba;
    shade_any(e, x, y, c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, c >> 24, (int)v->u, (int)v->v);
}

void gs_draw_sprite(const GsVertex *a, const GsVertex *b)
{
    Env e;
    env_setup(e);
    SpriteSpan s;
    s.x0 = a->x, s.x1 = b->x, s.y0 = a->y, s.y1 = b->y;
    s.u0 = (s32)a->u, s.u1 = (s32)b->u, s.v0 = (s32)a->v, s.v1 = (s32)b->v;
    // The coordinates are ordered so x0 <= x1, and u is swapped with x so each texture coordinate
    // stays with its own edge. The same applies to y and v below.
    if (s.x1 < s.x0) {
        std::swap(s.x0, s.x1);
        std::swap(s.u0, s.u1);
    }
    if (s.y1 < s.y0) {
        std::swap(s.y0, s.y1);
        std::swap(s.v0, s.v1);
    }
    // A sprite with zero width or height covers nothing.
    if (s.x0 == s.x1 || s.y0 == s.y1) return;
    // The pixels drawn are those whose centre c satisfies x0 <= 16c < x1, clipped to the scissor.
    // For example, x0 = 20 and x1 = 48 give px0 = 2 and px1 = 2, so one column.
    s.px0 = std::max(ceil16(s.x0), e.sx0), s.px1 = std::min(ceil16(s.x1) - 1, e.sx1);
    s.py0 = std::max(ceil16(s.y0), e.sy0), s.py1 = std::min(ceil16(s.y1) - 1, e.sy1);
    if (s.px0 > s.px1 || s.py0 > s.py1) return;
    // The sprite's colour comes from its second vertex only.
    s.colour = b->rgba;
    if (!gs_reference_raster && sprite_spans(e, s)) return;
    dispatch<SpriteRows>(e, s);
}

void gs_draw_line(const GsVertex *a, const GsVertex *b)
{
    Env e;
    env_setup(e);
    s32 dx = b->x - a->x, dy = b->y - a->y;
    if (dx == 0 && dy == 0) return;
    // When |dx| equals |dy|, the line is treated as x-major.
    bool xmajor = std::abs(dx) >= std::abs(dy);
    s32 s0 = xmajor ? a->x : a->y, d = xmajor ? dx : dy;     /* major axis */
    s32 m0 = xmajor ? a->y : a->x, dm = xmajor ? dy : dx;    /* minor axis */
    int step = d > 0 ? 1 : -1;
    /* centres c with start <= c < end in the direction of travel */
    int first = d > 0 ? ceil16(s0) : (int)floordiv(s0, 16);
    s32 end = s0 + d;
    u32 c0 = a->rgba, c1 = b->rgba;
    for (int p = first;; p += step) {
        s32 pos = p * 16;
        if (d > 0 ? pos >= end : pos <= end) break;
        s64 t_num = pos - s0; /* t = t_num / d */
        // The minor coordinate is computed afresh from the exact ratio t_num/d at each step, so no
        // error builds up. For example, with s0 = 0, d = 64, m0 = 0 and dm = 32, p = 2 gives t_num
        // = 32, m = 16 and q = 1.
        s32 m = m0 + (s32)floordiv(t_num * dm, d);
        int q = (int)floordiv((s64)m + 7, 16);
        int x = xmajor ? p : q, y = xmajor ? q : p;
        // An off-scissor pixel is skipped without ending the loop, because later pixels of the
        // line may lie inside the scissor.
        if (x < e.sx0 || x > e.sx1 || y < e.sy0 || y > e.sy1) continue;
        int ch[4];
        for (int i = 0; i < 4; i++) {
            int ca = (c0 >> (8 * i)) & 0xFF, cb = (c1 >> (8 * i)) & 0xFF;
            // With shading off, every pixel takes the second vertex's colour. With shading on,
            // each channel runs linearly from a's value at t = 0.
            ch[i] = e.iip ? ca + (int)floordiv(t_num * (cb - ca), d) : cb;
        }
        // u and v are interpolated for every line, textured or not.
        int u = (int)a->u + (int)floordiv(t_num * ((s32)b->u - (s32)a->u), d);
        int v = (int)a->v + (int)floordiv(t_num * ((s32)b->v - (s32)a->v), d);
        shade_any(e, x, y, ch[0], ch[1], ch[2], ch[3], u, v);
    }
}

void gs_draw_triangle(const GsVertex *a, const GsVertex *b, const GsVertex *c)
{
    Env e;
    env_setup(e);
    TriSpan t;
    t.v[0] = a;
    t.v[1] = b;
    t.v[2] = c;
    // The 2D cross product is positive for one winding and negative for the other. Zero means the
    // three vertices are collinear, and nothing is drawn.
    s64 area = (s64)(b->x - a->x) * (c->y - a->y) - (s64)(b->y - a->y) * (c->x - a->x);
    if (area == 0) return;
    // Swapping v1 and v2 makes the area positive, so the edge functions and the top-left rule
    // below need only one sign convention.
    if (area < 0) {
        std::swap(t.v[1], t.v[2]);
        area = -area;
    }
    s32 minx = std::min({a->x, b->x, c->x}), maxx = std::max({a->x, b->x, c->x});
    s32 miny = std::min({a->y, b->y, c->y}), maxy = std::max({a->y, b->y, c->y});
    // The box spans from the first centre at or above each minimum to the centre at or below each
    // maximum, clipped to the scissor. The edge functions then decide each pixel inside it.
    t.px0 = std::max(ceil16(minx), e.sx0), t.px1 = std::min((int)floordiv(maxx, 16), e.sx1);
    t.py0 = std::max(ceil16(miny), e.sy0), t.py1 = std::min((int)floordiv(maxy, 16), e.sy1);
    if (t.px0 > t.px1 || t.py0 > t.py1) return;

    /* Edge i runs from v[i] to v[i+1]; inside is E >= 0 (E > 0 unless the edge is top or left). */
    for (int i = 0; i < 3; i++) {
        const GsVertex *p = t.v[i], *q = t.v[(i + 1) % 3];
        s32 dx = q->x - p->x, dy = q->y - p->y;
        t.ex[i] = dx;
        t.ey[i] = dy;
        // Under the winding fixed above, a horizontal edge with dx > 0 is a top edge and any edge
        // with dy < 0 is a left edge. Pixels lying exactly on these edges are drawn.
        bool top_left = (dy == 0 && dx > 0) || dy < 0;
        // Edge values are integers, so requiring E - 1 >= 0 is the same as requiring E > 0.
        t.bias[i] = top_left ? 0 : -1;
    }
    t.gouraud = e.iip;
    // The flat colour is the caller's third vertex, even when the winding swap has moved it to
    // t.v[1].
    t.flat = c->rgba;
    if (t.gouraud || e.tme) {
        const GsVertex *const *v = t.v;
        // Each attribute is fitted to a plane A0 + ax*(x - x0) + ay*(y - y0) by Cramer's rule. The
        // determinant X1*Y2 - Y1*X2 equals area. For example, vertices (0,0), (160,0), (0,160)
        // with red 0, 255, 0 give attr[0][1] = 40800/25600 = 1.59375 per sixteenth.
        double X1 = v[1]->x - v[0]->x, Y1 = v[1]->y - v[0]->y, X2 = v[2]->x - v[0]->x, Y2 = v[2]->y - v[0]->y;
        double ar = (double)area;
        for (int k = 0; k < 6; k++) {
            double A0, A1, A2;
            // k = 0..3 are R, G, B and A taken from the rgba bytes; k = 4 is u and k = 5 is v.
            if (k < 4) {
                A0 = (v[0]->rgba >> (8 * k)) & 0xFF;
                A1 = (v[1]->rgba >> (8 * k)) & 0xFF;
                A2 = (v[2]->rgba >> (8 * k)) & 0xFF;
            } else if (k == 4) {
                A0 = v[0]->u, A1 = v[1]->u, A2 = v[2]->u;
            } else {
                A0 = v[0]->v, A1 = v[1]->v, A2 = v[2]->v;
            }
            t.attr[k][0] = A0;
            t.attr[k][1] = ((A1 - A0) * Y2 - (A2 - A0) * Y1) / ar;
            t.attr[k][2] = ((A2 - A0) * X1 - (A1 - A0) * X2) / ar;
        }
    }
    // The triangle is drawn through TriRows when the reference raster is on or when the span
    // routine returns false.
    if (!gs_reference_raster && triangle_spans(e, t)) return;
    dispatch<TriRows>(e, t);
}
