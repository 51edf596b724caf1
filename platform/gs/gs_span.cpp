/* The GS's span routines. A primitive's rows are walked chunk by chunk, a chunk being one row of a block of the
 * frame (16 CT16 or 8 CT32 pixels, 32 bytes side by side in memory), so an address is computed once a chunk,
 * and the pixels of a chunk go through the pipeline four at a time, as lanes of vectors, uncovered ones masked.
 * The routine is chosen once per primitive from its state:
 * - flat fills (no texture, flat colour, nothing read from the frame): the primitive's at most 4 x 4 distinct
 *   pixels (the dither matrix) are computed once and stored chunk by chunk;
 * - copies (a texture in the frame's own format, one texel a pixel, no blending): texels are moved chunk by
 *   chunk, whole when nothing but the texel decides the pixel;
 * - everything else: colours (flat or stepped) and texels sampled a pixel at a time, then the texture function,
 *   alpha test, destination test, blending, dithering, clamping and the masked write four pixels at a time.
 * Each gives exactly the reference routine's pixels (gs_pixel.h). */
#include <algorithm>
#include <type_traits>

#include "platform/gs/gs_pixel.h"

namespace gs {
namespace {

/* Frame pixels: class 1 for CT16, class 0 (4 bytes) for every other format. */
template <bool F16>
using FrameRow = RowAt<F16 ? 1 : 0>;
template <bool F16>
using FramePx = std::conditional_t<F16, u16, u32>;
template <bool F16>
constexpr int RUN = F16 ? 16 : 8;

template <bool F16>
GS_INLINE FramePx<F16> *frame_at(u32 index)
{
    return reinterpret_cast<FramePx<F16> *>(gs_mem) + index;
}

/* ---- Lanes ---------------------------------------------------------------------------------------------- */

/* Four pixels of a chunk as the lanes of a vector (the host's native width): signed and unsigned words, and
 * the frame's own pixels. A chunk of N pixels is N / 4 quads; quad q holds pixels 4q .. 4q + 3. */
typedef s32 V4 __attribute__((vector_size(16)));
typedef u32 U4 __attribute__((vector_size(16)));
typedef u16 H4 __attribute__((vector_size(8)));

const V4 IOTA = {0, 1, 2, 3};

/* All ones in the lanes of quad q that fall in pixels first .. first + n - 1 of the chunk. */
GS_INLINE V4 quad_live(int q, int first, int n)
{
    V4 i = IOTA + 4 * q;
    return (i >= first) & (i < first + n);
}

GS_INLINE V4 clamp_byte(V4 v)
{
    v = v < 0 ? 0 : v;
    return v > 255 ? 255 : v;
}

GS_INLINE V4 min_byte(V4 v) { return v > 255 ? 255 : v; }

/* The four frame pixels at p, and back. */
template <bool F16>
GS_INLINE U4 load_quad(const FramePx<F16> *p)
{
    if constexpr (F16) {
        H4 h;
        memcpy(&h, p, 8);
        return __builtin_convertvector(h, U4);
    } else {
        U4 v;
        memcpy(&v, p, 16);
        return v;
    }
}

template <bool F16>
GS_INLINE void store_quad(FramePx<F16> *p, U4 v)
{
    if constexpr (F16) {
        H4 h = __builtin_convertvector(v, H4);
        memcpy(p, &h, 8);
    } else {
        memcpy(p, &v, 16);
    }
}

/* Calls f(q) for the quads of a chunk that hold pixels first .. first + n - 1. */
template <typename F>
GS_INLINE void for_quads(int first, int n, F &&f)
{
    for (int q = first >> 2; q <= (first + n - 1) >> 2; q++) f(q);
}

/* ---- Flat fills ----------------------------------------------------------------------------------------- */

/* The pixels of a flat, untextured primitive whose pixels do not depend on the frame: by dither position. */
struct FillPlan {
    bool draw;
    u32 mask;                 /* frame bits kept (FBMSK, RGB_ONLY, CT24) */
    u32 pat[4][4];            /* packed pixel at (x & 3, y & 3): pat[y & 3][x & 3] */
};

/* Fills *p for colour c; false when the primitive reads the frame (destination test or blending). */
template <bool F16>
bool fill_plan(const Env &e, u32 c, FillPlan *p)
{
    int r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF, a = c >> 24;
    if (e.date || (e.abe && (!e.pabe || (a & 0x80)))) return false;
    int act = test_action(e, a);
    p->draw = act != 0;
    p->mask = 0;
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) p->pat[y][x] = pack<F16>(e, x, y, r, g, b, a, act == 2, &p->mask);
    return true;
}

/* Pixels of the frame's own format, 16 bytes of them: unsigned and signed lanes. */
template <bool F16>
struct Wide;
template <>
struct Wide<true> {
    typedef u16 U __attribute__((vector_size(16)));
    typedef s16 S __attribute__((vector_size(16)));
    static S iota() { return S{0, 1, 2, 3, 4, 5, 6, 7}; }
};
template <>
struct Wide<false> {
    typedef u32 U __attribute__((vector_size(16)));
    typedef s32 S __attribute__((vector_size(16)));
    static S iota() { return S{0, 1, 2, 3}; }
};

/* The lanes of the 16 bytes at pixel k of a chunk that fall in pixels first .. first + n - 1. */
template <bool F16>
GS_INLINE typename Wide<F16>::S wide_live(int k, int first, int n)
{
    using S = typename Wide<F16>::S;
    using E = std::conditional_t<F16, s16, s32>;
    S i = Wide<F16>::iota() + (E)k;
    return (i >= (E)first) & (i < (E)(first + n));
}

/* Stores the pixels first .. first + n - 1 of line (a chunk's worth) into the chunk at d, keeping the bits of
 * mask m of the pixels there. */
template <bool F16>
GS_INLINE void fill_chunk(FramePx<F16> *d, const FramePx<F16> *line, int first, int n, u32 m)
{
    using U = typename Wide<F16>::U;
    constexpr int N = RUN<F16>, K = 16 / sizeof(FramePx<F16>);
    if (m == 0 && n == N) {
        memcpy(d, line, 32);
        return;
    }
    for (int k = first & ~(K - 1); k < first + n; k += K) {
        U v, old;
        memcpy(&v, line + k, 16);
        memcpy(&old, d + k, 16);
        const FramePx<F16> keep = (FramePx<F16>)m, take = (FramePx<F16>)~m;
        U out = (v & take) | (old & keep);
        out = wide_live<F16>(k, first, n) ? out : old;
        memcpy(d + k, &out, 16);
    }
}

/* The lines of a fill: a chunk's pixels for each dither row. */
template <bool F16>
struct FillLines {
    FramePx<F16> line[4][RUN<F16>];
    FillLines(const FillPlan &p)
    {
        for (int y = 0; y < 4; y++)
            for (int i = 0; i < RUN<F16>; i++) line[y][i] = (FramePx<F16>)p.pat[y][i & 3];
    }
};

template <bool F16>
GS_INLINE void fill_row(const Env &e, const FillPlan &p, const FillLines<F16> &l, int y, int xa, int xb)
{
    FrameRow<F16> row(e.fbp, e.fbw, (u32)y);
    const FramePx<F16> *line = l.line[y & 3];
    for_runs(row, xa, xb, [&](u32 idx, int x, int n) {
        int first = x & (RUN<F16> - 1);
        fill_chunk<F16>(frame_at<F16>(idx) - first, line, first, n, p.mask);
    });
}

/* ---- The quad pipeline ---------------------------------------------------------------------------------- */

/* What stays the same over a primitive's quads. */
struct QuadPlan {
    V4 dither[4];             /* by y & 3: the dither of each lane (0 without dithering) */
    u32 mask;                 /* frame bits kept: FBMSK (CT16: its 5-5-5-1 form), CT24's alpha */
    u32 keep_alpha;           /* bits kept by RGB_ONLY */
};

template <bool F16>
void quad_plan(const Env &e, QuadPlan *p)
{
    for (int y = 0; y < 4; y++)
        for (int i = 0; i < 4; i++) p->dither[y][i] = e.dither ? e.dm[y][i] : 0;
    p->mask = F16 ? e.fbmsk16 : (e.fbmsk | (e.fpsm == GS_PSM_CT24 ? 0xFF000000u : 0));
    p->keep_alpha = F16 ? 0x8000 : 0xFF000000u;
}

/* The fragments (r, g, b, a) of the live lanes of the four frame pixels at d, row y: alpha test, destination
 * test, blending, dithering, clamping, FBA, packing and the masked write, as put() does a pixel at a time. */
template <bool F16>
GS_INLINE void put_quad(const Env &e, const QuadPlan &p, FramePx<F16> *d, int y, V4 r, V4 g, V4 b, V4 a, V4 live)
{
    U4 uold = load_quad<F16>(d);
    V4 old = (V4)uold;
    V4 write = live, keep = V4{};
    if (e.ate) {
        V4 pass;
        switch (e.atst) {
        case 0: pass = V4{}; break;
        case 1: pass = V4{} == 0; break;
        case 2: pass = a < e.aref; break;
        case 3: pass = a <= e.aref; break;
        case 4: pass = a == e.aref; break;
        case 5: pass = a >= e.aref; break;
        case 6: pass = a > e.aref; break;
        default: pass = a != e.aref; break;
        }
        switch (e.afail) {
        case 0:
        case 2: write &= pass; break;
        case 1: break;
        default: keep = live & ~pass; break;
        }
    }
    if (e.date) {
        V4 bit = F16 ? (old >> 15) & 1 : (V4)(uold >> 31);
        write &= bit == (int)e.datm;
    }
    if (e.abe) {
        V4 on = e.pabe ? (a & 0x80) != 0 : V4{} == 0;
        V4 dr, dg, db, da;
        if constexpr (F16) {
            dr = (old & 0x1F) << 3;
            dg = ((old >> 5) & 0x1F) << 3;
            db = ((old >> 10) & 0x1F) << 3;
            da = ((old >> 15) & 1) << 7;
        } else {
            dr = old & 0xFF;
            dg = (old >> 8) & 0xFF;
            db = (old >> 16) & 0xFF;
            da = (V4)(uold >> 24);
            if (e.fpsm == GS_PSM_CT24) da |= 0x80;
        }
        V4 cc = e.bc == 0 ? a : (e.bc == 1 ? da : V4{} + e.fix);
        auto pick = [](int sel, V4 src, V4 dst) { return sel == 0 ? src : (sel == 1 ? dst : V4{}); };
        V4 nr = (((pick(e.ba, r, dr) - pick(e.bb, r, dr)) * cc) >> 7) + pick(e.bd, r, dr);
        V4 ng = (((pick(e.ba, g, dg) - pick(e.bb, g, dg)) * cc) >> 7) + pick(e.bd, g, dg);
        V4 nb = (((pick(e.ba, b, db) - pick(e.bb, b, db)) * cc) >> 7) + pick(e.bd, b, db);
        r = on ? nr : r;
        g = on ? ng : g;
        b = on ? nb : b;
    }
    if (e.dither) {
        V4 dz = p.dither[y & 3];
        r += dz;
        g += dz;
        b += dz;
    }
    if (e.colclamp) {
        r = clamp_byte(r);
        g = clamp_byte(g);
        b = clamp_byte(b);
    } else {
        r &= 0xFF;
        g &= 0xFF;
        b &= 0xFF;
    }
    a &= 0xFF;
    if (e.fba) a |= 0x80;
    U4 px;
    if constexpr (F16) px = (U4)((r >> 3) | (g >> 3) << 5 | (b >> 3) << 10 | (a >> 7) << 15);
    else px = (U4)r | (U4)g << 8 | (U4)b << 16 | (U4)a << 24;
    U4 m = ((U4)keep & p.keep_alpha) | p.mask;
    U4 out = (px & ~m) | (uold & m);
    store_quad<F16>(d, write ? out : uold);
}

/* The texture function on lanes: texels t with vertex colours (r, g, b, a). */
GS_INLINE void texture_quad(const Env &e, U4 t, V4 &r, V4 &g, V4 &b, V4 &a)
{
    V4 tr = (V4)(t & 0xFF), tg = (V4)((t >> 8) & 0xFF), tb = (V4)((t >> 16) & 0xFF), ta = (V4)(t >> 24);
    switch (e.tfx) {
    case 0:
        r = min_byte((tr * r) >> 7);
        g = min_byte((tg * g) >> 7);
        b = min_byte((tb * b) >> 7);
        if (e.tcc) a = min_byte((ta * a) >> 7);
        break;
    case 1:
        r = tr;
        g = tg;
        b = tb;
        if (e.tcc) a = ta;
        break;
    default:
        r = min_byte(((tr * r) >> 7) + a);
        g = min_byte(((tg * g) >> 7) + a);
        b = min_byte(((tb * b) >> 7) + a);
        if (e.tcc) a = e.tfx == 2 ? min_byte(ta + a) : ta;
        break;
    }
}

/* ---- Copies --------------------------------------------------------------------------------------------- */

/* What a copy does with a texel, by class: the texel's colour bits (w), the frame's bits kept (o), constant
 * bits (b): pixel = texel & w | frame & o | b. A dropped texel keeps the whole frame pixel. */
struct CopyAct {
    u32 w, o, b;
    bool operator==(const CopyAct &) const = default;
};

/* The copy's outcome for texel alpha ta. */
GS_INLINE CopyAct copy_act(const Env &e, int va, int ta, u32 colour_bits, u32 alpha_bits, int alpha_shift)
{
    int a = e.tcc ? clamp255((ta * va) >> 7) : va;
    int alpha = (a & 0xFF) | (e.fba ? 0x80 : 0);
    switch (test_action(e, a)) {
    case 0: return {0, colour_bits | alpha_bits, 0};
    case 1: return {colour_bits, 0, (u32)(alpha >> (alpha_shift == 15 ? 7 : 0)) << alpha_shift};
    default: return {colour_bits, alpha_bits, 0};
    }
}

/* A sprite copying a texture in the frame's own format texel for texel: nearest sampling, MODULATE with the
 * neutral colour 0x80, no blending, dithering, mask or destination test. The colour passes unchanged; only
 * the alpha, its test and FBA need care. */
template <bool F16>
bool sprite_copy(const Env &e, const SpriteSpan &s)
{
    using Px = FramePx<F16>;
    using U = typename Wide<F16>::U;
    constexpr int C = F16 ? 1 : 0;
    constexpr int K = 16 / sizeof(Px);      /* pixels a vector */
    int tc = texture_class(e.tpsm);
    if (!e.tme || e.bilinear || e.tfx != 0 || e.abe || e.dither || e.date || e.fbmsk != 0) return false;
    if (F16 ? tc != TX_CT16 : (tc != TX_CT32 || e.fpsm != GS_PSM_CT32)) return false;
    if (s.u1 - s.u0 != s.x1 - s.x0 || s.v1 - s.v0 != s.y1 - s.y0) return false;
    if ((s.colour & 0xFFFFFF) != 0x808080) return false;
    int va = (int)(s.colour >> 24);

    /* CT16: classes 0 (0x0000 with AEM), 1 (alpha bit clear), 2 (set); CT32: one class a texel alpha. */
    CopyAct act16[3] = {};
    static thread_local CopyAct act32[256];
    bool plain = true;            /* every pixel is its texel */
    bool uniform = true;          /* CT32: every texel is treated as act32[0] says */
    if constexpr (F16) {
        int ta[3] = {0, (int)e.ta0, (int)e.ta1};
        for (int k = 0; k < 3; k++) act16[k] = copy_act(e, va, ta[k], 0x7FFF, 0x8000, 15);
        if (!e.aem) act16[0] = act16[1];
        plain = act16[0].o == 0 && act16[0].b == 0 && act16[1] == CopyAct{0x7FFF, 0, 0} &&
                act16[2] == CopyAct{0x7FFF, 0, 0x8000};
    } else {
        for (int t = 0; t < 256; t++) {
            act32[t] = copy_act(e, va, t, 0xFFFFFF, 0xFF000000u, 24);
            plain &= act32[t] == CopyAct{0xFFFFFF, 0, (u32)t << 24};
            uniform &= act32[t] == act32[0];
        }
    }
    /* no texel keeps any bit of the frame's pixel */
    bool blind = F16 ? (act16[0].o | act16[1].o | act16[2].o) == 0 : act32[0].o == 0;
    auto one = [&](Px src, Px old) -> Px {
        if constexpr (F16) {
            const CopyAct &a = act16[(e.aem && src == 0) ? 0 : ((src & 0x8000) ? 2 : 1)];
            return (Px)((src & a.w) | (old & a.o) | a.b);
        } else {
            const CopyAct &a = act32[src >> 24];
            return (src & a.w) | (old & a.o) | a.b;
        }
    };
    /* The same on vectors of pixels (CT16 by class, CT32 when uniform). */
    auto lanes = [&](U sv, U dv) -> U {
        if constexpr (F16) {
            U m0 = e.aem ? (U)(sv == 0) : U{};
            U m2 = (U)((sv & 0x8000) != 0);
            U m1 = ~(m0 | m2);
            auto pick = [&](u32 CopyAct::*f) {
                return (m0 & (u16)(act16[0].*f)) | (m1 & (u16)(act16[1].*f)) | (m2 & (u16)(act16[2].*f));
            };
            U w = pick(&CopyAct::w), o = pick(&CopyAct::o), b = pick(&CopyAct::b);
            return (sv & w) | (dv & o) | b;
        } else {
            return (sv & act32[0].w) | (dv & act32[0].o) | act32[0].b;
        }
    };

    int tu0 = (s.u0 + (s.px0 * 16 - s.x0)) >> 4, tv = (s.v0 + (s.py0 * 16 - s.y0)) >> 4;
    int tu1 = tu0 + (s.px1 - s.px0);
    /* The texels of a row are tu0..tu1 unwrapped when the wrap leaves that range alone. */
    auto unwrapped = [&](int mode, int size, int mn, int mx, int lo, int hi) {
        switch (mode) {
        case 0:
        case 1: return lo >= 0 && hi < size;
        case 2: return lo >= mn && hi <= mx;
        default: return false;
        }
    };
    bool straight = unwrapped(e.wms, e.tw, e.minu, e.maxu, tu0, tu1) && tu1 < 2048;
    /* Chunks of the frame and of the texture line up when both start at the same place in a block's row;
     * aligned chunks of one buffer are then the same chunk or apart, so the order of the copy is free. */
    bool aligned = straight && ((tu0 - s.px0) & (RUN<F16> - 1)) == 0;
    for (int py = s.py0; py <= s.py1; py++, tv++) {
        u32 y = (u32)wrap(tv, e.wmt, e.th, e.minv, e.maxv) & 0x7FF;
        RowAt<C> src(e.tbp, e.tbw, y);
        FrameRow<F16> dst(e.fbp, e.fbw, (u32)py);
        for_runs(dst, s.px0, s.px1, [&](u32 idx, int x, int n) {
            Px *d = frame_at<F16>(idx);
            int tu = tu0 + (x - s.px0);
            if (aligned) {
                const Px *t = frame_at<F16>(src.index((u32)tu));
                if (plain) {
                    if (d != t) memcpy(d, t, (size_t)n * sizeof(Px));
                } else if (uniform) {
                    /* whole vectors of the chunk, the pixels outside the run left as they are; a whole
                     * chunk whose pixels keep nothing of the frame is not read */
                    int first = x & (RUN<F16> - 1);
                    if (n == RUN<F16> && blind) {
                        for (int k = 0; k < RUN<F16>; k += K) {
                            U sv;
                            memcpy(&sv, t + k, 16);
                            U out = lanes(sv, U{});
                            memcpy(d + k, &out, 16);
                        }
                        return;
                    }
                    for (int k = first & ~(K - 1); k < first + n; k += K) {
                        U sv, dv;
                        memcpy(&sv, t - first + k, 16);
                        memcpy(&dv, d - first + k, 16);
                        U out = wide_live<F16>(k, first, n) ? lanes(sv, dv) : dv;
                        memcpy(d - first + k, &out, 16);
                    }
                } else {
                    for (int i = 0; i < n; i++) d[i] = one(t[i], d[i]);
                }
                return;
            }
            for (int i = 0; i < n; i++) {
                u32 sx = straight ? (u32)(tu + i) : (u32)wrap(tu + i, e.wms, e.tw, e.minu, e.maxu) & 0x7FF;
                d[i] = one(*frame_at<F16>(src.index(sx)), d[i]);
            }
        });
    }
    return true;
}

/* ---- Texture sampling ----------------------------------------------------------------------------------- */

/* The highest texel coordinate a wrap mode lets through. */
int wrap_max(int mode, int size, int mn, int mx)
{
    switch (mode) {
    case 0:
    case 1: return size - 1;
    case 2: return std::max(mn, mx);
    default: return mn | mx;
    }
}

/* The part of a pixel's index that its column gives, for x 0..2047 of layout class C, when the blocks do not
 * wrap around the end of GS memory: index = (row block << px_shift) + row offset + COLUMN<C>[x]. */
template <int C>
struct Columns {
    u32 at[2048];
    Columns()
    {
        using L = Lay<C>;
        for (u32 x = 0; x < 2048; x++) at[x] = (L::col(x >> L::blk_w) << L::px_shift) + (x & (L::run - 1));
    }
};
template <int C>
const Columns<C> COLUMN;

/* How a primitive's texture coordinates are wrapped: not at all (none can leave the range the wrap leaves
 * alone), REPEAT in both directions (a mask), or by the general rule. */
enum { WRAP_NONE, WRAP_REPEAT, WRAP_ANY };

/* Texels of the primitive's texture (class TC) at wrapped coordinates, turned into RGBA as texel_at() does.
 * It keeps its own copy of the state it reads, so nothing is read again after each pixel stored. */
template <int TC>
struct Sampler {
    static constexpr int C = TC == TX_CT32 || TC == TX_CT24 ? 0 : (TC == TX_CT16 ? 1 : (TC == TX_T8 ? 2 : 3));
    using L = Lay<C>;
    u32 tbp, ppr32, csa, ta0, ta1;
    int wms, wmt, tw, th, minu, maxu, minv, maxv;
    bool aem, clut16;
    bool whole;               /* the texture's blocks do not wrap around the end of GS memory */
    const u32 *clut;
    const u32 *column;

    explicit Sampler(const Env &e)
        : tbp(e.tbp), csa(e.csa), ta0(e.ta0), ta1(e.ta1), wms(e.wms), wmt(e.wmt), tw(e.tw), th(e.th), minu(e.minu),
          maxu(e.maxu), minv(e.minv), maxv(e.maxv), aem(e.aem), clut16(e.clut16), clut(gs_state.clut),
          column(COLUMN<C>.at)
    {
        u32 ppr = (e.tbw << 6) >> L::page_w;
        ppr32 = (ppr ? ppr : 1) * 32;
        /* every texel lies at or below the wrap's highest coordinates */
        u32 xmax = (u32)wrap_max(wms, tw, minu, maxu) & 0x7FF, ymax = (u32)wrap_max(wmt, th, minv, maxv) & 0x7FF;
        whole = tbp + ((ymax >> L::page_h) + 1) * ppr32 + ((xmax >> L::page_w) + 1) * 32 <= 0x4000;
    }

    /* A texture row: its block part and its offset inside the block, and the index of its column 0 when the
     * blocks do not wrap. */
    struct Row {
        u32 blk, off, base;
    };
    GS_INLINE Row row(u32 y) const
    {
        u32 by = (y >> L::blk_h) & ((1u << (L::page_h - L::blk_h)) - 1);
        u32 blk = tbp + (y >> L::page_h) * ppr32 + (L::wide ? SPREAD_2[by] : SPREAD_3[by]);
        u32 off = (y & ((1u << L::blk_h) - 1)) << L::blk_w;
        return {blk, off, (blk << L::px_shift) + off};
    }
    GS_INLINE u32 wrap_u(int c) const { return (u32)wrap(c, wms, tw, minu, maxu) & 0x7FF; }
    GS_INLINE u32 wrap_v(int c) const { return (u32)wrap(c, wmt, th, minv, maxv) & 0x7FF; }
    template <int W>
    GS_INLINE u32 wu(int c) const { return W == WRAP_NONE ? (u32)c : (W == WRAP_REPEAT ? (u32)c & (u32)(tw - 1) : wrap_u(c)); }
    template <int W>
    GS_INLINE u32 wv(int c) const { return W == WRAP_NONE ? (u32)c : (W == WRAP_REPEAT ? (u32)c & (u32)(th - 1) : wrap_v(c)); }

    /* The wrap a primitive needs whose texture coordinates lie within u0..u1 and v0..v1 (1/16 texels) at its
     * vertices: its pixels' coordinates may stray one 1/16 texel further by rounding, and bilinear sampling
     * reaches the texels around. */
    int wrap_kind(bool bilinear, s32 u0, s32 u1, s32 v0, s32 v1) const
    {
        auto alone = [bilinear](int mode, int size, int mn, int mx, s32 lo, s32 hi) {
            lo = bilinear ? (lo - 9) >> 4 : (lo - 1) >> 4;
            hi = bilinear ? ((hi - 7) >> 4) + 1 : (hi + 1) >> 4;
            if (hi >= 2048) return false;
            switch (mode) {
            case 0:
            case 1: return lo >= 0 && hi < size;
            case 2: return lo >= mn && hi <= mx;
            default: return false;
            }
        };
        if (alone(wms, tw, minu, maxu, u0, u1) && alone(wmt, th, minv, maxv, v0, v1)) return WRAP_NONE;
        return wms == 0 && wmt == 0 ? WRAP_REPEAT : WRAP_ANY;
    }

    GS_INLINE u32 expand(u32 p) const
    {
        u32 rgb = ((p & 0x1F) << 3) | (((p >> 5) & 0x1F) << 11) | (((p >> 10) & 0x1F) << 19);
        u32 a = (aem && p == 0) ? 0 : ((p & 0x8000) ? ta1 : ta0);
        return rgb | a << 24;
    }

    /* The texel at column x of row r. */
    GS_INLINE u32 at(u32 x, Row r) const
    {
        u32 idx = whole ? r.base + column[x]
                        : (((r.blk + L::col(x >> L::blk_w)) & 0x3FFF) << L::px_shift) + r.off + (x & (L::run - 1));
        if constexpr (TC == TX_CT32) {
            return reinterpret_cast<const u32 *>(gs_mem)[idx];
        } else if constexpr (TC == TX_CT24) {
            u32 raw = reinterpret_cast<const u32 *>(gs_mem)[idx] & 0xFFFFFF;
            return raw | ((aem && raw == 0) ? 0 : ta0 << 24);
        } else if constexpr (TC == TX_CT16) {
            return expand(reinterpret_cast<const u16 *>(gs_mem)[idx]);
        } else {
            u32 i;
            if constexpr (TC == TX_T8) i = gs_mem[idx];
            else i = (csa * 16 + ((gs_mem[idx >> 1] >> ((idx & 1) * 4)) & 0xF)) & 0xFF;
            u32 c = clut[i];
            return clut16 ? expand(c) : c;
        }
    }

    /* The last texture row worked out, kept while the texture coordinates stay on it. */
    struct RowMemo {
        u32 y = ~0u;
        Row r = {};
    };
    GS_INLINE Row row_of(u32 y, RowMemo &m) const
    {
        if (y != m.y) {
            m.y = y;
            m.r = row(y);
        }
        return m.r;
    }

    /* Nearest texel of (u, v) in 1/16 texels. */
    template <int W>
    GS_INLINE u32 nearest(int u, int v, RowMemo &m) const { return at(wu<W>(u >> 4), row_of(wv<W>(v >> 4), m)); }

    /* The four texels around (u, v) blended with 4-bit weights, as bilerp() does: two channels a word, each
     * product and sum fitting its 16 bits. */
    template <int W>
    GS_INLINE u32 bilinear(int u, int v, RowMemo &m0, RowMemo &m1) const
    {
        int u0 = u - 8, v0 = v - 8;
        int iu = u0 >> 4, iv = v0 >> 4;
        u32 fu = (u32)(u0 & 15), fv = (u32)(v0 & 15);
        u32 x0 = wu<W>(iu), x1 = wu<W>(iu + 1);
        Row r0 = row_of(wv<W>(iv), m0), r1 = row_of(wv<W>(iv + 1), m1);
        return blend4(at(x0, r0), at(x1, r0), at(x0, r1), at(x1, r1), fu, fv);
    }
    static GS_INLINE u32 blend4(u32 c00, u32 c10, u32 c01, u32 c11, u32 fu, u32 fv)
    {
        const u32 M = 0x00FF00FF;
        u32 gu = 16 - fu, gv = 16 - fv;
        u32 rb_top = (c00 & M) * gu + (c10 & M) * fu, rb_bot = (c01 & M) * gu + (c11 & M) * fu;
        u32 ga_top = (c00 >> 8 & M) * gu + (c10 >> 8 & M) * fu, ga_bot = (c01 >> 8 & M) * gu + (c11 >> 8 & M) * fu;
        u32 rb = ((rb_top * gv + rb_bot * fv) >> 8) & M, ga = ((ga_top * gv + ga_bot * fv) >> 8) & M;
        return rb | ga << 8;
    }
};

/* Calls f(std::integral_constant<int, W>) for the wrap kind w. */
template <typename F>
GS_INLINE void by_wrap(int w, F &&f)
{
    switch (w) {
    case WRAP_NONE: f(std::integral_constant<int, WRAP_NONE>{}); break;
    case WRAP_REPEAT: f(std::integral_constant<int, WRAP_REPEAT>{}); break;
    default: f(std::integral_constant<int, WRAP_ANY>{}); break;
    }
}

/* ---- Sprites and triangles through the chunk pipeline --------------------------------------------------- */

/* Blocks bp .. bp + n - 1 (modulo GS memory) that pixels 0..x1 x 0..y1 of a buffer can reach. */
u32 extent_blocks(const GsFormat *f, u32 bw, int x1, int y1)
{
    u32 ppr = std::max<u32>(1, (bw << 6) >> f->page_w);
    return (((u32)y1 >> f->page_h) * ppr + ((u32)x1 >> f->page_w) + 1) * 32;
}

/* Whether the texels the primitive may sample can lie in the frame it draws into (pixels up to x1, y1). The
 * chunk pipeline samples a chunk's texels before it writes the chunk, so such a primitive (a picture fed
 * back onto itself) is left to the reference routine, which reads each texel after the pixels before it. */
bool texture_reaches_frame(const Env &e, int x1, int y1)
{
    u32 f0 = e.fbp, fn = extent_blocks(e.ffmt, e.fbw, x1, y1);
    int tx = wrap_max(e.wms, e.tw, e.minu, e.maxu) & 0x7FF, ty = wrap_max(e.wmt, e.th, e.minv, e.maxv) & 0x7FF;
    u32 t0 = e.tbp, tn = extent_blocks(e.tfmt, e.tbw, tx, ty);
    if (fn >= 0x4000 || tn >= 0x4000) return true;
    return ((t0 - f0) & 0x3FFF) < fn || ((f0 - t0) & 0x3FFF) < tn;
}

/* Untextured sprites that read the frame (blending, destination test). */
template <bool F16>
void sprite_flat(const Env &env, const SpriteSpan &s)
{
    const Env e = env; /* a copy of its own, which no store can reach */
    QuadPlan p;
    quad_plan<F16>(e, &p);
    V4 r = V4{} + (int)(s.colour & 0xFF), g = V4{} + (int)((s.colour >> 8) & 0xFF);
    V4 b = V4{} + (int)((s.colour >> 16) & 0xFF), a = V4{} + (int)(s.colour >> 24);
    for (int py = s.py0; py <= s.py1; py++) {
        FrameRow<F16> row(e.fbp, e.fbw, (u32)py);
        for_runs(row, s.px0, s.px1, [&](u32 idx, int x, int n) {
            int first = x & (RUN<F16> - 1);
            FramePx<F16> *chunk = frame_at<F16>(idx) - first;
            for_quads(first, n, [&](int q) { put_quad<F16>(e, p, chunk + 4 * q, py, r, g, b, a, quad_live(q, first, n)); });
        });
    }
}

template <int TC, bool F16>
void sprite_textured(const Env &env, const SpriteSpan &s)
{
    const Env e = env; /* a copy of its own, which no store can reach */
    QuadPlan p;
    quad_plan<F16>(e, &p);
    V4 cr = V4{} + (int)(s.colour & 0xFF), cg = V4{} + (int)((s.colour >> 8) & 0xFF);
    V4 cb = V4{} + (int)((s.colour >> 16) & 0xFF), ca = V4{} + (int)(s.colour >> 24);
    Sampler<TC> tx(e);
    using Row = typename Sampler<TC>::Row;
    int wk = tx.wrap_kind(e.bilinear, std::min(s.u0, s.u1), std::max(s.u0, s.u1), std::min(s.v0, s.v1),
                          std::max(s.v0, s.v1));
    Stepper sv(s.v0, s.v1 - s.v0, (s64)s.py0 * 16 - s.y0, s.y1 - s.y0);
    for (int py = s.py0; py <= s.py1; py++, sv.step()) {
        Stepper su(s.u0, s.u1 - s.u0, (s64)s.px0 * 16 - s.x0, s.x1 - s.x0);
        /* the texture rows of a sprite's row: one when nearest, two when bilinear */
        int v = (int)sv.value, v0 = v - 8;
        u32 fv = (u32)(v0 & 15);
        Row r0 = e.bilinear ? tx.row(tx.wrap_v(v0 >> 4)) : tx.row(tx.wrap_v(v >> 4));
        Row r1 = tx.row(tx.wrap_v((v0 >> 4) + 1));
        FrameRow<F16> row(e.fbp, e.fbw, (u32)py);
        for_runs(row, s.px0, s.px1, [&](u32 idx, int x, int n) {
            int first = x & (RUN<F16> - 1);
            FramePx<F16> *chunk = frame_at<F16>(idx) - first;
            u32 tex[RUN<F16>];
            by_wrap(wk, [&](auto wrap_kind) {
                constexpr int W = decltype(wrap_kind)::value;
                if (e.bilinear) {
                    for (int i = first; i < first + n; i++, su.step()) {
                        int u0 = (int)su.value - 8;
                        u32 x0 = tx.template wu<W>(u0 >> 4), x1 = tx.template wu<W>((u0 >> 4) + 1);
                        tex[i] = tx.blend4(tx.at(x0, r0), tx.at(x1, r0), tx.at(x0, r1), tx.at(x1, r1), (u32)(u0 & 15), fv);
                    }
                } else {
                    for (int i = first; i < first + n; i++, su.step()) tex[i] = tx.at(tx.template wu<W>((int)su.value >> 4), r0);
                }
            });
            for_quads(first, n, [&](int q) {
                U4 t;
                memcpy(&t, tex + 4 * q, 16);
                V4 r = cr, g = cg, b = cb, a = ca;
                texture_quad(e, t, r, g, b, a);
                put_quad<F16>(e, p, chunk + 4 * q, py, r, g, b, a, quad_live(q, first, n));
            });
        });
    }
}

/* floor(k / d) for d > 0, inv being 1 / d: estimated in floating point, then made exact (the estimate is off by
 * one at most for the sizes of the edge functions). */
GS_INLINE s64 floor_div(s64 k, s64 d, double inv)
{
    s64 q = (s64)((double)k * inv);
    while (q * d > k) q--;
    while ((q + 1) * d <= k) q++;
    return q;
}

/* The covered pixels xa..xb of row py of a triangle (the edge functions' half-planes); false when none. */
GS_INLINE bool tri_row(const TriSpan &t, int py, int *xa, int *xb)
{
    s64 lo = t.px0, hi = t.px1;
    s64 Y = (s64)py * 16;
    for (int i = 0; i < 3; i++) {
        /* E(px) = K - ey * 16 * px */
        s64 ey = t.ey[i];
        s64 K = t.ex[i] * (Y - t.v[i]->y) + ey * t.v[i]->x + t.bias[i];
        if (ey == 0) {
            if (K < 0) return false;
        } else if (ey < 0) {
            lo = std::max(lo, -floor_div(K, -16 * ey, t.inv16ey[i]));
        } else {
            hi = std::min(hi, floor_div(K, 16 * ey, t.inv16ey[i]));
        }
    }
    if (lo > hi) return false;
    *xa = (int)lo;
    *xb = (int)hi;
    return true;
}

/* An attribute of a quad's lanes: lane i of the quad whose first pixel is k0 pixels after the row's first
 * covered one (k0 may be negative) gets (fx + (k0 + i) * fdx) >> 16. Covered pixels' values fit 32 bits, so
 * wrapping arithmetic on 32-bit lanes gives them exactly; the others are masked. */
struct AttrLanes {
    U4 step;                  /* i * fdx, by lane */
    u32 fdx;

    void init(s64 d)
    {
        fdx = (u32)d;
        step = U4{0, 1, 2, 3} * fdx;
    }
    GS_INLINE V4 at(s64 fx, int k0) const { return (V4)((U4{} + ((u32)fx + (u32)k0 * fdx)) + step) >> 16; }
};

template <int TC, bool F16, bool GOURAUD>
void tri_rows(const Env &env, const TriSpan &t)
{
    const Env e = env; /* a copy of its own, which no store can reach */
    constexpr bool TEX = TC != TX_NONE;
    QuadPlan p;
    quad_plan<F16>(e, &p);
    V4 fr = V4{} + (int)(t.flat & 0xFF), fg = V4{} + (int)((t.flat >> 8) & 0xFF);
    V4 fb = V4{} + (int)((t.flat >> 16) & 0xFF), fa = V4{} + (int)(t.flat >> 24);
    TriAttrs at;
    tri_steps(t, at);
    Sampler<TEX ? TC : TX_CT32> tx(e);
    typename Sampler<TEX ? TC : TX_CT32>::RowMemo m0, m1;
    int wk = WRAP_ANY;
    if (TEX) {
        const GsVertex *const *v = t.v;
        wk = tx.wrap_kind(e.bilinear, (s32)std::min({v[0]->u, v[1]->u, v[2]->u}),
                          (s32)std::max({v[0]->u, v[1]->u, v[2]->u}), (s32)std::min({v[0]->v, v[1]->v, v[2]->v}),
                          (s32)std::max({v[0]->v, v[1]->v, v[2]->v}));
    }
    AttrLanes lanes[4];
    if (GOURAUD)
        for (int k = 0; k < 4; k++) lanes[k].init(at.fdx[k]);
    for (int py = t.py0; py <= t.py1; py++) {
        int xa, xb;
        if (!tri_row(t, py, &xa, &xb)) continue;
        if (GOURAUD) tri_start(t, at, xa, py, 0, 3);
        if (TEX) tri_start(t, at, xa, py, 4, 5);
        s64 fu = at.fx[4], fv = at.fx[5];
        FrameRow<F16> row(e.fbp, e.fbw, (u32)py);
        for_runs(row, xa, xb, [&](u32 idx, int x, int n) {
            int first = x & (RUN<F16> - 1);
            FramePx<F16> *chunk = frame_at<F16>(idx) - first;
            u32 tex[RUN<F16>];
            if constexpr (TEX) {
                by_wrap(wk, [&](auto wrap_kind) {
                    constexpr int W = decltype(wrap_kind)::value;
                    s64 du = at.fdx[4], dv = at.fdx[5];
                    if (e.bilinear) {
                        for (int i = first; i < first + n; i++, fu += du, fv += dv)
                            tex[i] = tx.template bilinear<W>((int)(fu >> 16), (int)(fv >> 16), m0, m1);
                    } else {
                        for (int i = first; i < first + n; i++, fu += du, fv += dv)
                            tex[i] = tx.template nearest<W>((int)(fu >> 16), (int)(fv >> 16), m0);
                    }
                });
            }
            for_quads(first, n, [&](int q) {
                V4 r = fr, g = fg, b = fb, a = fa;
                if constexpr (GOURAUD) {
                    int k0 = x - first - xa + 4 * q;
                    r = clamp_byte(lanes[0].at(at.fx[0], k0));
                    g = clamp_byte(lanes[1].at(at.fx[1], k0));
                    b = clamp_byte(lanes[2].at(at.fx[2], k0));
                    a = clamp_byte(lanes[3].at(at.fx[3], k0));
                }
                if constexpr (TEX) {
                    U4 tq;
                    memcpy(&tq, tex + 4 * q, 16);
                    texture_quad(e, tq, r, g, b, a);
                }
                put_quad<F16>(e, p, chunk + 4 * q, py, r, g, b, a, quad_live(q, first, n));
            });
        });
    }
}

template <bool F16>
void tri_fill(const Env &e, const TriSpan &t, const FillPlan &p)
{
    FillLines<F16> l(p);
    for (int py = t.py0; py <= t.py1; py++) {
        int xa, xb;
        if (tri_row(t, py, &xa, &xb)) fill_row<F16>(e, p, l, py, xa, xb);
    }
}

/* Returns F<TC, F16>::run(args...) for the primitive's texture class (TX_NONE without one) and frame. */
template <template <int, bool> class F, typename... A>
bool by_format(const Env &e, A &&...args)
{
    int tc = e.tme ? texture_class(e.tpsm) : TX_NONE;
#define GS_CASE(T)                                                                                                \
    case T:                                                                                                        \
        return e.f16 ? F<T, true>::run(e, args...) : F<T, false>::run(e, args...);
    switch (tc) {
        GS_CASE(TX_NONE)
        GS_CASE(TX_CT32)
        GS_CASE(TX_CT24)
        GS_CASE(TX_CT16)
        GS_CASE(TX_T8)
        GS_CASE(TX_T4)
    default: return false;
    }
#undef GS_CASE
}

template <int TC, bool F16>
struct SpriteRun {
    static bool run(const Env &e, const SpriteSpan &s)
    {
        if constexpr (TC == TX_NONE) {
            FillPlan p;
            if (!fill_plan<F16>(e, s.colour, &p)) {
                sprite_flat<F16>(e, s);
            } else if (p.draw) {
                FillLines<F16> l(p);
                for (int py = s.py0; py <= s.py1; py++) fill_row<F16>(e, p, l, py, s.px0, s.px1);
            }
        } else if (!sprite_copy<F16>(e, s)) {
            if (texture_reaches_frame(e, s.px1, s.py1)) return false;
            sprite_textured<TC, F16>(e, s);
        }
        return true;
    }
};

template <int TC, bool F16>
struct TriRun {
    static bool run(const Env &e, const TriSpan &t)
    {
        if (TC == TX_NONE && !t.gouraud) {
            FillPlan p;
            if (fill_plan<F16>(e, t.flat, &p)) {
                if (p.draw) tri_fill<F16>(e, t, p);
                return true;
            }
        }
        if (TC != TX_NONE && texture_reaches_frame(e, t.px1, t.py1)) return false;
        if (t.gouraud) tri_rows<TC, F16, true>(e, t);
        else tri_rows<TC, F16, false>(e, t);
        return true;
    }
};

} // namespace

bool span_sprite(const Env &e, const SpriteSpan &s) { return by_format<SpriteRun>(e, s); }

bool span_triangle(const Env &e, TriSpan &t)
{
    for (int i = 0; i < 3; i++) t.inv16ey[i] = t.ey[i] ? 1.0 / (double)(16 * (t.ey[i] < 0 ? -t.ey[i] : t.ey[i])) : 0;
    return by_format<TriRun>(e, t);
}

} // namespace gs
