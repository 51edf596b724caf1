/* The GS's rasteriser and pixel pipeline: coverage (the rule stated in gs.h), texture sampling with TEXA and
 * the palette, the texture function, the alpha test, blending, dithering, colour clamping and the frame
 * write with its mask. */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/gs/gs.h"
#include "platform/gs/gs_internal.h"

namespace {

#define GS_INLINE inline __attribute__((always_inline))

/* Everything one primitive needs, decoded once from the registers of its context. */
struct Env {
    /* frame */
    const GsFormat *ffmt;
    u32 fbp, fbw, fpsm, fbmsk, fbmsk16;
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
    const GsFormat *tfmt;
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

inline s64 floordiv(s64 a, s64 b)
{
    s64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) q--;
    return q;
}

inline int clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

void setup(Env &e)
{
    const GsState &s = gs_state;
    u64 attr = s.prmodecont & 1 ? s.prim : ((s.prim & 7) | (s.prmode & ~7ull));
    int c = (attr >> 9) & 1;
    const GsContext &k = s.ctx[c];
    e.iip = (attr >> 3) & 1;
    e.tme = (attr >> 4) & 1;
    e.abe = (attr >> 6) & 1;
    e.fba = k.fba & 1;

    e.fbp = (k.frame & 0x1FF) * 32;
    e.fbw = (k.frame >> 16) & 0x3F;
    e.fpsm = (k.frame >> 24) & 0x3F;
    e.fbmsk = (u32)(k.frame >> 32);
    e.ffmt = gs_format(e.fpsm);
    if (s.clut_valid) {
        /* a frame that may reach the loaded palette's blocks makes the next load read memory again */
        u32 ppr = std::max<u32>(1, (e.fbw << 6) >> e.ffmt->page_w);
        u32 rows = (u32)((k.scissor >> 48) & 0x7FF) / (1u << e.ffmt->page_h) + 1;
        u64 f0 = e.fbp, f1 = f0 + (u64)ppr * rows * 32;
        u64 c0 = (s.clut_key >> 8) & 0x3FFF, c1 = c0 + 4;
        if (f0 < c1 && c0 < f1) gs_state.clut_valid = false;
    }
    e.fbmsk16 = ((e.fbmsk >> 3) & 0x1F) | ((e.fbmsk >> 11) & 0x1F) << 5 | ((e.fbmsk >> 19) & 0x1F) << 10 |
                ((e.fbmsk >> 31) & 1) << 15;
    e.sx0 = std::max<int>(0, k.scissor & 0x7FF);
    e.sx1 = std::min<int>(2047, (k.scissor >> 16) & 0x7FF);
    e.sy0 = std::max<int>(0, (k.scissor >> 32) & 0x7FF);
    e.sy1 = std::min<int>(2047, (k.scissor >> 48) & 0x7FF);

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
    e.dither = (s.dthe & 1) && (e.fpsm == GS_PSM_CT16 || e.fpsm == GS_PSM_CT16S);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) {
            int v = (s.dimx >> (16 * y + 4 * x)) & 7;
            e.dm[y][x] = v & 4 ? v - 8 : v;
        }

    e.tbp = k.tex0 & 0x3FFF;
    e.tbw = (k.tex0 >> 14) & 0x3F;
    e.tpsm = (k.tex0 >> 20) & 0x3F;
    e.tfmt = gs_format(e.tpsm);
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

int texture_class(u32 psm)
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

template <int TC>
GS_INLINE u32 texel(const Env &e, int iu, int iv)
{
    u32 x = (u32)wrap(iu, e.wms, e.tw, e.minu, e.maxu) & 0x7FF;
    u32 y = (u32)wrap(iv, e.wmt, e.th, e.minv, e.maxv) & 0x7FF;
    if constexpr (TC == TX_CT32 || TC == TX_CT24) {
        u32 raw;
        memcpy(&raw, gs_mem + gs_index_of<0>(e.tbp, e.tbw, x, y) * 4, 4);
        if constexpr (TC == TX_CT32) return raw;
        raw &= 0xFFFFFF;
        return raw | ((e.aem && raw == 0) ? 0 : e.ta0 << 24);
    } else if constexpr (TC == TX_CT16) {
        u16 raw;
        memcpy(&raw, gs_mem + gs_index_of<1>(e.tbp, e.tbw, x, y) * 2, 2);
        return expand16(e, raw);
    } else {
        u32 idx;
        if constexpr (TC == TX_T8) {
            idx = gs_mem[gs_index_of<2>(e.tbp, e.tbw, x, y)];
        } else {
            u32 n = gs_index_of<3>(e.tbp, e.tbw, x, y);
            idx = (e.csa * 16 + ((gs_mem[n >> 1] >> ((n & 1) * 4)) & 0xF)) & 0xFF;
        }
        u32 c = gs_state.clut[idx];
        return e.clut16 ? expand16(e, c) : c;
    }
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
    u32 out = 0;
    for (int sh = 0; sh < 32; sh += 8) {
        int a = (c00 >> sh) & 0xFF, b = (c10 >> sh) & 0xFF, c = (c01 >> sh) & 0xFF, d = (c11 >> sh) & 0xFF;
        int top = a * (16 - fu) + b * fu, bot = c * (16 - fu) + d * fu;
        out |= (u32)((top * (16 - fv) + bot * fv) >> 8) << sh;
    }
    return out;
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

/* Writes the fragment (r, g, b, a) at window pixel (x, y), already inside the bounds; F16: a CT16 frame. */
template <bool F16>
GS_INLINE void plot(const Env &e, int x, int y, int r, int g, int b, int a)
{
    bool keep_alpha = false;
    if (e.ate && !alpha_test(e, a)) {
        switch (e.afail) {
        case 0:
        case 2: return;
        case 1: break;
        default: keep_alpha = true; break;
        }
    }
    constexpr bool is16 = F16;
    u32 idx = is16 ? gs_index_of<1>(e.fbp, e.fbw, (u32)x, (u32)y) : gs_index_of<0>(e.fbp, e.fbw, (u32)x, (u32)y);
    u32 old;
    if (is16) {
        u16 v;
        memcpy(&v, gs_mem + idx * 2, 2);
        old = v;
    } else {
        memcpy(&old, gs_mem + idx * 4, 4);
    }
    if (e.date) {
        bool bit = is16 ? (old >> 15) & 1 : (old >> 31) & 1;
        if (bit != e.datm) return;
    }
    if (e.abe && (!e.pabe || (a & 0x80))) {
        u32 dc = is16 ? gs_ct16_to_rgba(old) : (e.fpsm == GS_PSM_CT24 ? (old | 0x80000000u) : old);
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
    if (is16) {
        u32 p = (u32)(r >> 3) | (u32)(g >> 3) << 5 | (u32)(b >> 3) << 10 | (u32)(a >> 7) << 15;
        u32 m = e.fbmsk16;
        if (keep_alpha) m |= 0x8000;
        u16 v = (u16)((p & ~m) | (old & m));
        memcpy(gs_mem + idx * 2, &v, 2);
    } else {
        u32 p = (u32)r | (u32)g << 8 | (u32)b << 16 | (u32)a << 24;
        u32 m = e.fbmsk;
        if (keep_alpha || e.fpsm == GS_PSM_CT24) m |= 0xFF000000u;
        u32 v = (p & ~m) | (old & m);
        memcpy(gs_mem + idx * 4, &v, 4);
    }
}

/* Texture function and plot for one fragment: vertex colour c, texture coordinates in 1/16 texels. */
template <int TC, bool F16>
GS_INLINE void shade(const Env &e, int x, int y, int r, int g, int b, int a, int u, int v)
{
    if constexpr (TC != TX_NONE) {
        u32 t = sample<TC>(e, u, v);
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
    plot<F16>(e, x, y, r, g, b, a);
}

/* Calls F::template run<TC, F16>(args...) for the primitive's texture class and frame format. */
template <typename F, typename... A>
void dispatch(const Env &e, A &&...args)
{
    bool f16 = e.ffmt->cls == 1;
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

inline int ceil16(s32 v) { return (int)floordiv((s64)v + 15, 16); }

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
    void step()
    {
        value += q;
        rem += r;
        if (rem >= span) {
            rem -= span;
            value++;
        }
    }
};

/* One fragment of a primitive whose pixels are few (points, lines). */
struct ShadeOne {
    template <int TC, bool F16>
    static void run(const Env &e, int x, int y, int r, int g, int b, int a, int u, int v)
    {
        shade<TC, F16>(e, x, y, r, g, b, a, u, v);
    }
};

inline void shade_any(const Env &e, int x, int y, int r, int g, int b, int a, int u, int v)
{
    dispatch<ShadeOne>(e, x, y, r, g, b, a, u, v);
}

/* A sprite's pixels [px0, px1] x [py0, py1] with its flat colour and its texture stepped exactly. */
struct SpriteSpan {
    int px0, px1, py0, py1;
    u32 colour;
    s32 x0, x1, y0, y1, u0, u1, v0, v1;
};

struct SpriteRows {
    template <int TC, bool F16>
    static void run(const Env &e, const SpriteSpan &s)
    {
        int r = s.colour & 0xFF, g = (s.colour >> 8) & 0xFF, b = (s.colour >> 16) & 0xFF, a = s.colour >> 24;
        if constexpr (TC == TX_NONE) {
            for (int py = s.py0; py <= s.py1; py++)
                for (int px = s.px0; px <= s.px1; px++) shade<TC, F16>(e, px, py, r, g, b, a, 0, 0);
        } else {
            Stepper sv(s.v0, s.v1 - s.v0, (s64)s.py0 * 16 - s.y0, s.y1 - s.y0);
            for (int py = s.py0; py <= s.py1; py++, sv.step()) {
                Stepper su(s.u0, s.u1 - s.u0, (s64)s.px0 * 16 - s.x0, s.x1 - s.x0);
                for (int px = s.px0; px <= s.px1; px++, su.step())
                    shade<TC, F16>(e, px, py, r, g, b, a, (int)su.value, (int)sv.value);
            }
        }
    }
};

/* A sprite that copies a texture in the frame's own format texel for texel: nearest sampling, MODULATE with
 * the neutral colour 0x80, no blending, dithering, mask or destination test. Gives the same pixels as the
 * general path (the colour passes unchanged; only the alpha, its test and FBA need care), faster: each present
 * copies a whole frame this way. Returns false when the sprite is not such a copy. */
bool sprite_copy(const Env &e, const SpriteSpan &s)
{
    bool f16 = e.ffmt->cls == 1;
    int tc = texture_class(e.tpsm);
    if (!e.tme || e.bilinear || e.tfx != 0 || e.abe || e.dither || e.date || e.fbmsk != 0) return false;
    if (f16 ? tc != TX_CT16 : (tc != TX_CT32 || e.fpsm != GS_PSM_CT32)) return false;
    if (s.u1 - s.u0 != s.x1 - s.x0 || s.v1 - s.v0 != s.y1 - s.y0) return false;
    if ((s.colour & 0xFFFFFF) != 0x808080) return false;
    int va = (int)(s.colour >> 24);
    /* action by texel alpha: 0 skip, 1 write with the alpha given, 2 write the colour and keep the alpha */
    auto decide = [&](int ta, int *alpha) {
        int a = e.tcc ? clamp255((ta * va) >> 7) : va;
        *alpha = (a & 0xFF) | (e.fba ? 0x80 : 0);
        if (!e.ate || alpha_test(e, a)) return 1;
        return e.afail == 1 ? 1 : (e.afail == 3 ? 2 : 0);
    };
    int tu0 = (s.u0 + (s.px0 * 16 - s.x0)) >> 4, tv = (s.v0 + (s.py0 * 16 - s.y0)) >> 4;
    if (f16) {
        int alpha[3], act[3];
        act[0] = decide(0, &alpha[0]);            /* 0x0000 with AEM */
        act[1] = decide((int)e.ta0, &alpha[1]);   /* mask bit clear */
        act[2] = decide((int)e.ta1, &alpha[2]);   /* mask bit set */
        for (int py = s.py0; py <= s.py1; py++, tv++) {
            u32 y = (u32)wrap(tv, e.wmt, e.th, e.minv, e.maxv) & 0x7FF;
            int tu = tu0;
            for (int px = s.px0; px <= s.px1; px++, tu++) {
                u32 x = (u32)wrap(tu, e.wms, e.tw, e.minu, e.maxu) & 0x7FF;
                u16 src, old;
                memcpy(&src, gs_mem + gs_index_of<1>(e.tbp, e.tbw, x, y) * 2, 2);
                int k = (e.aem && src == 0) ? 0 : ((src & 0x8000) ? 2 : 1);
                if (act[k] == 0) continue;
                u8 *d = gs_mem + gs_index_of<1>(e.fbp, e.fbw, (u32)px, (u32)py) * 2;
                u16 bit;
                if (act[k] == 1) {
                    bit = (u16)((alpha[k] >> 7) << 15);
                } else {
                    memcpy(&old, d, 2);
                    bit = old & 0x8000;
                }
                u16 v = (u16)((src & 0x7FFF) | bit);
                memcpy(d, &v, 2);
            }
        }
        return true;
    }
    for (int py = s.py0; py <= s.py1; py++, tv++) {
        u32 y = (u32)wrap(tv, e.wmt, e.th, e.minv, e.maxv) & 0x7FF;
        int tu = tu0;
        for (int px = s.px0; px <= s.px1; px++, tu++) {
            u32 x = (u32)wrap(tu, e.wms, e.tw, e.minu, e.maxu) & 0x7FF;
            u32 src, old;
            memcpy(&src, gs_mem + gs_index_of<0>(e.tbp, e.tbw, x, y) * 4, 4);
            int a;
            int act = decide((int)(src >> 24), &a);
            if (act == 0) continue;
            u8 *d = gs_mem + gs_index_of<0>(e.fbp, e.fbw, (u32)px, (u32)py) * 4;
            u32 v;
            if (act == 1) {
                v = (src & 0xFFFFFF) | (u32)a << 24;
            } else {
                memcpy(&old, d, 4);
                v = (src & 0xFFFFFF) | (old & 0xFF000000u);
            }
            memcpy(d, &v, 4);
        }
    }
    return true;
}

/* A triangle set up for its rows: edges, attribute planes and the pixel bounds. */
struct TriSpan {
    int px0, px1, py0, py1;
    const GsVertex *v[3];
    s64 ex[3], ey[3], bias[3];
    double attr[6][3];        /* r, g, b, a, u, v: value at v[0], d/dX, d/dY (12.4 units) */
    bool gouraud;
    u32 flat;                 /* the last vertex's colour */
};

struct TriRows {
    template <int TC, bool F16>
    static void run(const Env &e, const TriSpan &t)
    {
        constexpr bool TEX = TC != TX_NONE;
        const bool gouraud = t.gouraud;
        const bool interp = gouraud || TEX;
        int fr = t.flat & 0xFF, fg = (t.flat >> 8) & 0xFF, fb = (t.flat >> 16) & 0xFF, fa = t.flat >> 24;
        /* Attributes step in 16.16 fixed point along a row, restarted at each row's first pixel. */
        const double BIAS = 1.0 / 4096;
        s64 fx[6] = {}, fdx[6] = {};
        if (interp)
            for (int k = 0; k < 6; k++) fdx[k] = (s64)std::llround(t.attr[k][1] * 16 * 65536.0);
        auto edge = [&](int i, s64 x, s64 y) {
            return t.ex[i] * (y - t.v[i]->y) - t.ey[i] * (x - t.v[i]->x) + t.bias[i];
        };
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
            if (px > t.px1) continue;
            if (interp) {
                double dX = (double)((s64)px * 16 - t.v[0]->x), dY = (double)(Y - t.v[0]->y);
                for (int k = 0; k < 6; k++)
                    fx[k] = (s64)std::floor((t.attr[k][0] + t.attr[k][1] * dX + t.attr[k][2] * dY + BIAS) * 65536.0);
            }
            for (; px <= t.px1 && (e0 | e1 | e2) >= 0; px++, e0 += s0, e1 += s1, e2 += s2) {
                int r = fr, g = fg, b = fb, al = fa, u = 0, vv = 0;
                if (gouraud) {
                    r = clamp255((int)(fx[0] >> 16));
                    g = clamp255((int)(fx[1] >> 16));
                    b = clamp255((int)(fx[2] >> 16));
                    al = clamp255((int)(fx[3] >> 16));
                }
                if constexpr (TEX) {
                    u = (int)(fx[4] >> 16);
                    vv = (int)(fx[5] >> 16);
                }
                shade<TC, F16>(e, px, py, r, g, b, al, u, vv);
                if (interp)
                    for (int k = 0; k < 6; k++) fx[k] += fdx[k];
            }
        }
    }
};

} // namespace

/* ---- Primitives ----------------------------------------------------------------------------------------- */

void gs_draw_point(const GsVertex *v)
{
    Env e;
    setup(e);
    int x = (int)floordiv((s64)v->x + 7, 16), y = (int)floordiv((s64)v->y + 7, 16);
    if (x < e.sx0 || x > e.sx1 || y < e.sy0 || y > e.sy1) return;
    u32 c = v->rgba;
    shade_any(e, x, y, c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, c >> 24, (int)v->u, (int)v->v);
}

void gs_draw_sprite(const GsVertex *a, const GsVertex *b)
{
    Env e;
    setup(e);
    SpriteSpan s;
    s.x0 = a->x, s.x1 = b->x, s.y0 = a->y, s.y1 = b->y;
    s.u0 = (s32)a->u, s.u1 = (s32)b->u, s.v0 = (s32)a->v, s.v1 = (s32)b->v;
    if (s.x1 < s.x0) {
        std::swap(s.x0, s.x1);
        std::swap(s.u0, s.u1);
    }
    if (s.y1 < s.y0) {
        std::swap(s.y0, s.y1);
        std::swap(s.v0, s.v1);
    }
    if (s.x0 == s.x1 || s.y0 == s.y1) return;
    s.px0 = std::max(ceil16(s.x0), e.sx0), s.px1 = std::min(ceil16(s.x1) - 1, e.sx1);
    s.py0 = std::max(ceil16(s.y0), e.sy0), s.py1 = std::min(ceil16(s.y1) - 1, e.sy1);
    if (s.px0 > s.px1 || s.py0 > s.py1) return;
    s.colour = b->rgba;
    if (sprite_copy(e, s)) return;
    dispatch<SpriteRows>(e, s);
}

void gs_draw_line(const GsVertex *a, const GsVertex *b)
{
    Env e;
    setup(e);
    s32 dx = b->x - a->x, dy = b->y - a->y;
    if (dx == 0 && dy == 0) return;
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
        s32 m = m0 + (s32)floordiv(t_num * dm, d);
        int q = (int)floordiv((s64)m + 7, 16);
        int x = xmajor ? p : q, y = xmajor ? q : p;
        if (x < e.sx0 || x > e.sx1 || y < e.sy0 || y > e.sy1) continue;
        int ch[4];
        for (int i = 0; i < 4; i++) {
            int ca = (c0 >> (8 * i)) & 0xFF, cb = (c1 >> (8 * i)) & 0xFF;
            ch[i] = e.iip ? ca + (int)floordiv(t_num * (cb - ca), d) : cb;
        }
        int u = (int)a->u + (int)floordiv(t_num * ((s32)b->u - (s32)a->u), d);
        int v = (int)a->v + (int)floordiv(t_num * ((s32)b->v - (s32)a->v), d);
        shade_any(e, x, y, ch[0], ch[1], ch[2], ch[3], u, v);
    }
}

void gs_draw_triangle(const GsVertex *a, const GsVertex *b, const GsVertex *c)
{
    Env e;
    setup(e);
    TriSpan t;
    t.v[0] = a;
    t.v[1] = b;
    t.v[2] = c;
    s64 area = (s64)(b->x - a->x) * (c->y - a->y) - (s64)(b->y - a->y) * (c->x - a->x);
    if (area == 0) return;
    if (area < 0) {
        std::swap(t.v[1], t.v[2]);
        area = -area;
    }
    s32 minx = std::min({a->x, b->x, c->x}), maxx = std::max({a->x, b->x, c->x});
    s32 miny = std::min({a->y, b->y, c->y}), maxy = std::max({a->y, b->y, c->y});
    t.px0 = std::max(ceil16(minx), e.sx0), t.px1 = std::min((int)floordiv(maxx, 16), e.sx1);
    t.py0 = std::max(ceil16(miny), e.sy0), t.py1 = std::min((int)floordiv(maxy, 16), e.sy1);
    if (t.px0 > t.px1 || t.py0 > t.py1) return;

    /* Edge i runs from v[i] to v[i+1]; inside is E >= 0 (E > 0 unless the edge is top or left). */
    for (int i = 0; i < 3; i++) {
        const GsVertex *p = t.v[i], *q = t.v[(i + 1) % 3];
        s32 dx = q->x - p->x, dy = q->y - p->y;
        t.ex[i] = dx;
        t.ey[i] = dy;
        bool top_left = (dy == 0 && dx > 0) || dy < 0;
        t.bias[i] = top_left ? 0 : -1;
    }
    t.gouraud = e.iip;
    t.flat = c->rgba;
    if (t.gouraud || e.tme) {
        const GsVertex *const *v = t.v;
        double X1 = v[1]->x - v[0]->x, Y1 = v[1]->y - v[0]->y, X2 = v[2]->x - v[0]->x, Y2 = v[2]->y - v[0]->y;
        double ar = (double)area;
        for (int k = 0; k < 6; k++) {
            double A0, A1, A2;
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
    dispatch<TriRows>(e, t);
}
