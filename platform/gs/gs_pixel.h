/* The GS's per-fragment pipeline, shared by the per-pixel routines (points, lines, and the reference drawing
 * the span routines are checked against) and the span routines of gs_span.cpp: the primitive's decoded state,
 * texture sampling with TEXA and the palette, the texture function, the alpha test, blending, dithering,
 * colour clamping and the frame write with its mask. Only the GS's own files include it. */
#pragma once

#include <cstring>

#include "platform/gs/gs.h"
#include "platform/gs/gs_internal.h"

#define GS_INLINE inline __attribute__((always_inline))

namespace gs {

/* Everything one primitive needs, decoded once from the registers of its context. */
struct Env {
    /* frame */
    const GsFormat *ffmt;     /* the layout the frame is drawn in (gs_frame_format) */
    u32 fbp, fbw, fpsm, fbmsk, fbmsk16;
    bool f16;                 /* the frame is drawn as CT16; otherwise as CT32 */
    int sx0, sx1, sy0, sy1;   /* inclusive window bounds: scissor and 0..2047 */
    bool iip, tme, abe, fba;
    /* tests */
    bool ate, date, datm;
    int atst, aref, afail;
    /* blending */
    int ba, bb, bc, bd, fix;
    bool pabe, colclamp, dither;
    int dm[4][4];
    /* texture */
    u32 tbp, tbw, tpsm;
    int tw, th;
    bool tcc, bilinear;
    int tfx;
    int wms, wmt, minu, maxu, minv, maxv;
    u32 ta0, ta1;
    bool aem;
    bool clut16;
    u32 csa;
};

/* Decodes the state of the primitive about to be drawn (the context PRIM or PRMODE names). */
void env_setup(Env &e);

inline s64 floordiv(s64 a, s64 b)
{
    s64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) q--;
    return q;
}

inline int clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

inline int ceil16(s32 v) { return (int)floordiv((s64)v + 15, 16); }

/* ---- Textures ------------------------------------------------------------------------------------------- */

GS_INLINE int wrap(int c, int mode, int size, int mn, int mx)
{
    switch (mode) {
    case 0: return c & (size - 1);
    case 1: return c < 0 ? 0 : (c >= size ? size - 1 : c);
    case 2: return c < mn ? mn : (c > mx ? mx : c);
    default: return (c & mn) | mx;
    }
}

GS_INLINE u32 expand16(const Env &e, u32 p)
{
    u32 rgb = ((p & 0x1F) << 3) | (((p >> 5) & 0x1F) << 11) | (((p >> 10) & 0x1F) << 19);
    u32 a;
    if (e.aem && (p & 0xFFFF) == 0) a = 0;
    else a = (p & 0x8000) ? e.ta1 : e.ta0;
    return rgb | a << 24;
}

/* Texture classes of the specialised loops: the texture's pixel format, or none. */
enum { TX_NONE = -1, TX_CT32 = 0, TX_CT24 = 1, TX_CT16 = 2, TX_T8 = 3, TX_T4 = 4 };

inline int texture_class(u32 psm)
{
    switch (psm) {
    case GS_PSM_CT32: return TX_CT32;
    case GS_PSM_CT24: return TX_CT24;
    case GS_PSM_CT16:
    case GS_PSM_CT16S: return TX_CT16;
    case GS_PSM_T8: return TX_T8;
    case GS_PSM_T4: return TX_T4;
    default: return TX_CT32;
    }
}

/* The layout of a texture of class TC, and the layout drawing gives the frame (gs_frame_format). */
template <int TC>
constexpr int TEX_LAY = TC == TX_CT16 ? LAY_16 : (TC == TX_T8 ? LAY_8 : (TC == TX_T4 ? LAY_4 : LAY_32));
template <bool F16>
constexpr int FRAME_LAY = F16 ? LAY_16 : LAY_32;

/* The texel at (x, y), already wrapped, as RGBA (TEXA and the palette applied). */
template <int TC>
GS_INLINE u32 texel_at(const Env &e, u32 x, u32 y)
{
    u32 idx = gs_index_of<TEX_LAY<TC>>(e.tbp, e.tbw, x, y);
    if constexpr (TC == TX_CT32 || TC == TX_CT24) {
        u32 raw;
        memcpy(&raw, gs_mem + idx * 4, 4);
        if constexpr (TC == TX_CT32) return raw;
        raw &= 0xFFFFFF;
        return raw | ((e.aem && raw == 0) ? 0 : e.ta0 << 24);
    } else if constexpr (TC == TX_CT16) {
        u16 raw;
        memcpy(&raw, gs_mem + idx * 2, 2);
        return expand16(e, raw);
    } else {
        u32 entry;
        if constexpr (TC == TX_T8) entry = gs_mem[idx];
        else entry = (e.csa * 16 + ((gs_mem[idx >> 1] >> ((idx & 1) * 4)) & 0xF)) & 0xFF;
        u32 c = gs_state.clut[entry];
        return e.clut16 ? expand16(e, c) : c;
    }
}

template <int TC>
GS_INLINE u32 texel(const Env &e, int iu, int iv)
{
    u32 x = (u32)wrap(iu, e.wms, e.tw, e.minu, e.maxu) & 0x7FF;
    u32 y = (u32)wrap(iv, e.wmt, e.th, e.minv, e.maxv) & 0x7FF;
    return texel_at<TC>(e, x, y);
}

/* The four texels around a sample blended with 4-bit weights fu, fv. */
GS_INLINE u32 bilerp(u32 c00, u32 c10, u32 c01, u32 c11, int fu, int fv)
{
    u32 out = 0;
    for (int sh = 0; sh < 32; sh += 8) {
        int a = (c00 >> sh) & 0xFF, b = (c10 >> sh) & 0xFF, c = (c01 >> sh) & 0xFF, d = (c11 >> sh) & 0xFF;
        int top = a * (16 - fu) + b * fu, bot = c * (16 - fu) + d * fu;
        out |= (u32)((top * (16 - fv) + bot * fv) >> 8) << sh;
    }
    return out;
}

/* Samples at (u, v) in 1/16 texels. */
template <int TC>
GS_INLINE u32 sample(const Env &e, int u, int v)
{
    if (!e.bilinear) return texel<TC>(e, u >> 4, v >> 4);
    int u0 = u - 8, v0 = v - 8;
    int iu = u0 >> 4, iv = v0 >> 4, fu = u0 & 15, fv = v0 & 15;
    u32 c00 = texel<TC>(e, iu, iv), c10 = texel<TC>(e, iu + 1, iv);
    u32 c01 = texel<TC>(e, iu, iv + 1), c11 = texel<TC>(e, iu + 1, iv + 1);
    return bilerp(c00, c10, c01, c11, fu, fv);
}

/* The texture function: vertex colour (r, g, b, a) and texel t give the fragment's colour. */
GS_INLINE void texture_function(const Env &e, u32 t, int &r, int &g, int &b, int &a)
{
    int tr = t & 0xFF, tg = (t >> 8) & 0xFF, tb = (t >> 16) & 0xFF, ta = t >> 24;
    switch (e.tfx) {
    case 0: /* MODULATE */
        r = clamp255((tr * r) >> 7);
        g = clamp255((tg * g) >> 7);
        b = clamp255((tb * b) >> 7);
        a = e.tcc ? clamp255((ta * a) >> 7) : a;
        break;
    case 1: /* DECAL */
        r = tr;
        g = tg;
        b = tb;
        a = e.tcc ? ta : a;
        break;
    default: /* HIGHLIGHT, HIGHLIGHT2 */
        r = clamp255(((tr * r) >> 7) + a);
        g = clamp255(((tg * g) >> 7) + a);
        b = clamp255(((tb * b) >> 7) + a);
        a = e.tcc ? (e.tfx == 2 ? clamp255(ta + a) : ta) : a;
        break;
    }
}

/* ---- Pixel pipeline ------------------------------------------------------------------------------------- */

GS_INLINE bool alpha_test(const Env &e, int a)
{
    switch (e.atst) {
    case 0: return false;
    case 1: return true;
    case 2: return a < e.aref;
    case 3: return a <= e.aref;
    case 4: return a == e.aref;
    case 5: return a >= e.aref;
    case 6: return a > e.aref;
    default: return a != e.aref;
    }
}

/* What the alpha test makes of a fragment of alpha a: 0 drop it, 1 write it, 2 write it but keep the frame's
 * alpha (RGB_ONLY). */
GS_INLINE int test_action(const Env &e, int a)
{
    if (!e.ate || alpha_test(e, a)) return 1;
    switch (e.afail) {
    case 0:
    case 2: return 0;
    case 1: return 1;
    default: return 2;
    }
}

/* The last steps of a fragment that passed its tests: dithering at (x, y), clamping, FBA, and the frame's
 * pixel format. Returns the packed pixel and sets *mask to the bits the frame keeps. */
template <bool F16>
GS_INLINE u32 pack(const Env &e, int x, int y, int r, int g, int b, int a, bool keep_alpha, u32 *mask)
{
    if (e.dither) {
        int d = e.dm[y & 3][x & 3];
        r += d;
        g += d;
        b += d;
    }
    if (e.colclamp) {
        r = clamp255(r);
        g = clamp255(g);
        b = clamp255(b);
    } else {
        r &= 0xFF;
        g &= 0xFF;
        b &= 0xFF;
    }
    a &= 0xFF;
    if (e.fba) a |= 0x80;
    if constexpr (F16) {
        u32 m = e.fbmsk16;
        if (keep_alpha) m |= 0x8000;
        *mask = m;
        return (u32)(r >> 3) | (u32)(g >> 3) << 5 | (u32)(b >> 3) << 10 | (u32)(a >> 7) << 15;
    } else {
        u32 m = e.fbmsk;
        if (keep_alpha || e.fpsm == GS_PSM_CT24) m |= 0xFF000000u;
        *mask = m;
        return (u32)r | (u32)g << 8 | (u32)b << 16 | (u32)a << 24;
    }
}

/* Blends source (r, g, b) of alpha a over the frame's pixel old, as ALPHA says. */
template <bool F16>
GS_INLINE void blend(const Env &e, u32 old, int &r, int &g, int &b, int a)
{
    u32 dc = F16 ? gs_ct16_to_rgba(old) : (e.fpsm == GS_PSM_CT24 ? (old | 0x80000000u) : old);
    int cs[3] = {r, g, b};
    int cd[3] = {(int)(dc & 0xFF), (int)((dc >> 8) & 0xFF), (int)((dc >> 16) & 0xFF)};
    int ad = (int)(dc >> 24);
    int cc = e.bc == 0 ? a : (e.bc == 1 ? ad : e.fix);
    int res[3];
    for (int i = 0; i < 3; i++) {
        int va = e.ba == 0 ? cs[i] : (e.ba == 1 ? cd[i] : 0);
        int vb = e.bb == 0 ? cs[i] : (e.bb == 1 ? cd[i] : 0);
        int vd = e.bd == 0 ? cs[i] : (e.bd == 1 ? cd[i] : 0);
        res[i] = (((va - vb) * cc) >> 7) + vd;
    }
    r = res[0];
    g = res[1];
    b = res[2];
}

/* Writes the fragment (r, g, b, a) of window pixel (x, y) to its frame pixel at p (CT16: 2 bytes, else 4). */
template <bool F16>
GS_INLINE void put(const Env &e, u8 *p, int x, int y, int r, int g, int b, int a)
{
    int act = test_action(e, a);
    if (act == 0) return;
    u32 old;
    if constexpr (F16) {
        u16 v;
        memcpy(&v, p, 2);
        old = v;
    } else {
        memcpy(&old, p, 4);
    }
    if (e.date) {
        bool bit = F16 ? (old >> 15) & 1 : (old >> 31) & 1;
        if (bit != e.datm) return;
    }
    if (e.abe && (!e.pabe || (a & 0x80))) blend<F16>(e, old, r, g, b, a);
    u32 m;
    u32 px = pack<F16>(e, x, y, r, g, b, a, act == 2, &m);
    if constexpr (F16) {
        u16 v = (u16)((px & ~m) | (old & m));
        memcpy(p, &v, 2);
    } else {
        u32 v = (px & ~m) | (old & m);
        memcpy(p, &v, 4);
    }
}

/* Address of window pixel (x, y) of the frame. */
template <bool F16>
GS_INLINE u8 *frame_pixel(const Env &e, int x, int y)
{
    return gs_mem + gs_index_of<FRAME_LAY<F16>>(e.fbp, e.fbw, (u32)x, (u32)y) * (F16 ? 2 : 4);
}

/* Texture function and frame write of one fragment at window pixel (x, y): vertex colour, texture
 * coordinates in 1/16 texels. */
template <int TC, bool F16>
GS_INLINE void shade(const Env &e, int x, int y, int r, int g, int b, int a, int u, int v)
{
    if constexpr (TC != TX_NONE) texture_function(e, sample<TC>(e, u, v), r, g, b, a);
    put<F16>(e, frame_pixel<F16>(e, x, y), x, y, r, g, b, a);
}

/* Calls F::template run<TC, F16>(args...) for the primitive's texture class and frame format. */
template <typename F, typename... A>
void dispatch(const Env &e, A &&...args)
{
    bool f16 = e.f16;
    int tc = e.tme ? texture_class(e.tpsm) : TX_NONE;
#define GS_CASE(T)                                                                                                \
    case T:                                                                                                        \
        if (f16) F::template run<T, true>(e, args...);                                                             \
        else F::template run<T, false>(e, args...);                                                                \
        return;
    switch (tc) {
        GS_CASE(TX_NONE)
        GS_CASE(TX_CT32)
        GS_CASE(TX_CT24)
        GS_CASE(TX_CT16)
        GS_CASE(TX_T8)
        GS_CASE(TX_T4)
    default: return;
    }
#undef GS_CASE
}

/* value = base + floor(t * delta / span) for t = t0, t0 + 16, t0 + 32, ...: exact, without a division a
 * step (span > 0). */
struct Stepper {
    s64 value, rem, q, r, span;
    Stepper(s32 base, s32 delta, s64 t0, s32 span_)
    {
        span = span_;
        s64 num = t0 * delta;
        s64 f = floordiv(num, span);
        value = base + f;
        rem = num - f * span;
        s64 inc = (s64)16 * delta;
        q = floordiv(inc, span);
        r = inc - q * span;
    }
    GS_INLINE void step()
    {
        value += q;
        rem += r;
        if (rem >= span) {
            rem -= span;
            value++;
        }
    }
};

/* A sprite's pixels [px0, px1] x [py0, py1] with its flat colour and its texture stepped exactly. */
struct SpriteSpan {
    int px0, px1, py0, py1;
    u32 colour;
    s32 x0, x1, y0, y1, u0, u1, v0, v1;
};

/* A triangle set up for its rows: edges, attribute planes and the pixel bounds. */
struct TriSpan {
    int px0, px1, py0, py1;
    const GsVertex *v[3];
    s64 ex[3], ey[3], bias[3];
    double attr[6][3];        /* r, g, b, a, u, v: value at v[0], d/dX, d/dY (12.4 units) */
    bool gouraud;
    u32 flat;                 /* the last vertex's colour */
};

/* Attributes of a triangle at the start of a row (16.16 fixed point) and their step from pixel to pixel. */
struct TriAttrs {
    s64 fx[6], fdx[6];
};

/* The step of each attribute from one pixel to the next. */
void tri_steps(const TriSpan &t, TriAttrs &a);

/* (s64)floor(x) for the attribute values (far inside s64), without a library call. */
inline s64 floor_s64(double x)
{
    s64 i = (s64)x;
    return (double)i > x ? i - 1 : i;
}

/* Attributes first..last (0-3 colour, 4-5 texture) at pixel (px, py), the start of a row's run. */
GS_INLINE void tri_start(const TriSpan &t, TriAttrs &a, int px, int py, int first, int last)
{
    const double BIAS = 1.0 / 4096;
    double dX = (double)((s64)px * 16 - t.v[0]->x), dY = (double)((s64)py * 16 - t.v[0]->y);
    for (int k = first; k <= last; k++)
        a.fx[k] = floor_s64((t.attr[k][0] + t.attr[k][1] * dX + t.attr[k][2] * dY + BIAS) * 65536.0);
}

/* Span routines (gs_span.cpp), for any host (span_base) and for hosts with AVX2 (span_wide, when built).
 * Each returns false when the primitive is not one it draws; the caller then draws it another way. */
namespace span_base {
bool span_sprite(const Env &e, const SpriteSpan &s);
bool span_triangle(const Env &e, const TriSpan &t);
} // namespace span_base
namespace span_wide {
bool span_sprite(const Env &e, const SpriteSpan &s);
bool span_triangle(const Env &e, const TriSpan &t);
} // namespace span_wide

} // namespace gs
