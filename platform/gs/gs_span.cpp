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

/* Built twice: for any host with four pixels a vector (span_base), and, on x86-64 with GCC, for hosts with
 * AVX2 with eight (span_wide, gs_span_wide.cpp), chosen when the program starts. Everything here from this
 * point on is compiled for the build's instruction set; the shared headers above are not. Nothing here may
 * run code before it is chosen: no constructors of statics. */
#ifdef GS_SPAN_WIDE
#pragma GCC target("avx2,bmi,bmi2")
#define GS_SPAN_NS span_wide
#define GS_SPAN_LANES 8
#else
#define GS_SPAN_NS span_base
#define GS_SPAN_LANES 4
#endif

namespace gs {
namespace GS_SPAN_NS {
namespace {

/* Frame pixels: CT16's layout for CT16, CT32's (4 bytes) for every other format. */
template <bool F16>
using FrameRow = RowAt<FRAME_LAY<F16>>;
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

/* LANES pixels of a chunk as the lanes of a vector: signed and unsigned words, and CT16 pixels. A chunk of N
 * pixels is N / LANES groups; group q holds pixels q * LANES .. q * LANES + LANES - 1. */
constexpr int LANES = GS_SPAN_LANES;
typedef s32 VS __attribute__((vector_size(LANES * 4)));
typedef u32 VU __attribute__((vector_size(LANES * 4)));
typedef u16 VH __attribute__((vector_size(LANES * 2)));

#if GS_SPAN_LANES == 8
const VS IOTA = {0, 1, 2, 3, 4, 5, 6, 7};
#else
const VS IOTA = {0, 1, 2, 3};
#endif

/* All ones in the lanes of group q that fall in pixels first .. first + n - 1 of the chunk. */
GS_INLINE VS group_live(int q, int first, int n)
{
    VS i = IOTA + LANES * q;
    return (i >= first) & (i < first + n);
}

GS_INLINE VS clamp_byte(VS v)
{
    v = v < 0 ? 0 : v;
    return v > 255 ? 255 : v;
}

GS_INLINE VS min_byte(VS v) { return v > 255 ? 255 : v; }

/* The group's frame pixels at p, and back. */
template <bool F16>
GS_INLINE VU load_group(const FramePx<F16> *p)
{
    if constexpr (F16) {
        VH h;
        memcpy(&h, p, sizeof h);
        return __builtin_convertvector(h, VU);
    } else {
        VU v;
        memcpy(&v, p, sizeof v);
        return v;
    }
}

template <bool F16>
GS_INLINE void store_group(FramePx<F16> *p, VU v)
{
    if constexpr (F16) {
        VH h = __builtin_convertvector(v, VH);
        memcpy(p, &h, sizeof h);
    } else {
        memcpy(p, &v, sizeof v);
    }
}

/* Calls f(q) for the groups of a chunk that hold pixels first .. first + n - 1. */
template <typename F>
GS_INLINE void for_groups(int first, int n, F &&f)
{
    for (int q = first / LANES; q <= (first + n - 1) / LANES; q++) f(q);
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

/* ---- The group pipeline --------------------------------------------------------------------------------- */

/* What stays the same over a primitive's groups. */
struct GroupPlan {
    VS dither[4];             /* by y & 3: the dither of each lane (0 without dithering) */
    u32 mask;                 /* frame bits kept: FBMSK (CT16: its 5-5-5-1 form), CT24's alpha */
    u32 keep_alpha;           /* bits kept by RGB_ONLY */
};

template <bool F16>
void group_plan(const Env &e, GroupPlan *p)
{
    for (int y = 0; y < 4; y++)
        for (int i = 0; i < LANES; i++) p->dither[y][i] = e.dither ? e.dm[y][i & 3] : 0;
    p->mask = F16 ? e.fbmsk16 : (e.fbmsk | (e.fpsm == GS_PSM_CT24 ? 0xFF000000u : 0));
    p->keep_alpha = F16 ? 0x8000 : 0xFF000000u;
}

/* A colour operand of the blend: source, destination or 0 as ALPHA's field sel says. */
GS_INLINE VS blend_operand(int sel, VS src, VS dst) { return sel == 0 ? src : (sel == 1 ? dst : VS{}); }

/* The fragments (r, g, b, a) of the live lanes of the group's frame pixels at d, row y: alpha test, destination
 * test, blending, dithering, clamping, FBA, packing and the masked write, as put() does a pixel at a time. */
template <bool F16>
GS_INLINE void put_group(const Env &e, const GroupPlan &p, FramePx<F16> *d, int y, VS r, VS g, VS b, VS a, VS live)
{
    VU uold = load_group<F16>(d);
    VS old = (VS)uold;
    VS write = live, keep = VS{};
    if (e.ate) {
        VS pass;
        switch (e.atst) {
        case 0: pass = VS{}; break;
        case 1: pass = VS{} == 0; break;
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
        VS bit = F16 ? (old >> 15) & 1 : (VS)(uold >> 31);
        write &= bit == (int)e.datm;
    }
    if (e.abe) {
        VS on = e.pabe ? (a & 0x80) != 0 : VS{} == 0;
        VS dr, dg, db, da;
        if constexpr (F16) {
            dr = (old & 0x1F) << 3;
            dg = ((old >> 5) & 0x1F) << 3;
            db = ((old >> 10) & 0x1F) << 3;
            da = ((old >> 15) & 1) << 7;
        } else {
            dr = old & 0xFF;
            dg = (old >> 8) & 0xFF;
            db = (old >> 16) & 0xFF;
            da = (VS)(uold >> 24);
            if (e.fpsm == GS_PSM_CT24) da |= 0x80;
        }
        VS cc = e.bc == 0 ? a : (e.bc == 1 ? da : VS{} + e.fix);
        VS nr = (((blend_operand(e.ba, r, dr) - blend_operand(e.bb, r, dr)) * cc) >> 7) + blend_operand(e.bd, r, dr);
        VS ng = (((blend_operand(e.ba, g, dg) - blend_operand(e.bb, g, dg)) * cc) >> 7) + blend_operand(e.bd, g, dg);
        VS nb = (((blend_operand(e.ba, b, db) - blend_operand(e.bb, b, db)) * cc) >> 7) + blend_operand(e.bd, b, db);
        r = on ? nr : r;
        g = on ? ng : g;
        b = on ? nb : b;
    }
    if (e.dither) {
        VS dz = p.dither[y & 3];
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
    VU px;
    if constexpr (F16) px = (VU)((r >> 3) | (g >> 3) << 5 | (b >> 3) << 10 | (a >> 7) << 15);
    else px = (VU)r | (VU)g << 8 | (VU)b << 16 | (VU)a << 24;
    VU m = ((VU)keep & p.keep_alpha) | p.mask;
    VU out = (px & ~m) | (uold & m);
    store_group<F16>(d, write ? out : uold);
}

/* The texture function on lanes: texels t with vertex colours (r, g, b, a). */
GS_INLINE void texture_group(const Env &e, VU t, VS &r, VS &g, VS &b, VS &a)
{
    VS tr = (VS)(t & 0xFF), tg = (VS)((t >> 8) & 0xFF), tb = (VS)((t >> 16) & 0xFF), ta = (VS)(t >> 24);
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
    constexpr int C = FRAME_LAY<F16>;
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

/* The part of a pixel's index that its column gives, for x 0..2047 of layout C, when the blocks do not
 * wrap around the end of GS memory: index = (row block << px_shift) + row offset + COLUMN<C>[x]. */
template <int C>
struct Columns {
    u32 at[2048];
    constexpr Columns() : at()
    {
        using L = Lay<C>;
        for (u32 x = 0; x < 2048; x++) at[x] = (L::col(x >> L::blk_w) << L::px_shift) + (x & (L::run - 1));
    }
};
template <int C>
constexpr Columns<C> COLUMN{};

/* How a primitive's texture coordinates are wrapped: not at all (none can leave the range the wrap leaves
 * alone), REPEAT in both directions (a mask), or by the general rule. */
enum { WRAP_NONE, WRAP_REPEAT, WRAP_ANY };

/* Texels of the primitive's texture (class TC) at wrapped coordinates, turned into RGBA as texel_at() does.
 * It keeps its own copy of the state it reads, so nothing is read again after each pixel stored. */
template <int TC>
struct Sampler {
    static constexpr int C = TEX_LAY<TC>;
    using L = Lay<C>;
    u32 tbp, stride, csa, ta0, ta1;
    int wms, wmt, tw, th, minu, maxu, minv, maxv;
    bool aem, clut16;
    bool whole;               /* the texture's blocks do not wrap around the end of GS memory */
    const u32 *clut;
    const u32 *pal4;          /* T4: the 16 palette entries CSA picks ((CSA * 16 + i) & 0xFF is (CSA & 15) * 16 + i) */
    const u32 *column;

    explicit Sampler(const Env &e)
        : tbp(e.tbp), csa(e.csa), ta0(e.ta0), ta1(e.ta1), wms(e.wms), wmt(e.wmt), tw(e.tw), th(e.th), minu(e.minu),
          maxu(e.maxu), minv(e.minv), maxv(e.maxv), aem(e.aem), clut16(e.clut16), clut(gs_state.clut),
          pal4(gs_state.clut + (e.csa & 15) * 16), column(COLUMN<C>.at)
    {
        stride = L::row_stride(e.tbw);
        /* every texel lies at or below the wrap's highest coordinates */
        u32 xmax = (u32)wrap_max(wms, tw, minu, maxu) & 0x7FF, ymax = (u32)wrap_max(wmt, th, minv, maxv) & 0x7FF;
        whole = tbp + L::extent(e.tbw, xmax, ymax) <= 0x4000;
    }

    /* A texture row: its block part and its offset inside the block, and the index of its column 0 when the
     * blocks do not wrap. */
    struct Row {
        u32 blk, off, base;
    };
    GS_INLINE Row row(u32 y) const
    {
        u32 blk = L::row_block(tbp, stride, y), off = L::row_offset(y);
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
        u32 idx = whole ? r.base + column[x] : L::at(r.blk, r.off, x);
        if constexpr (TC == TX_CT32) {
            return reinterpret_cast<const u32 *>(gs_mem)[idx];
        } else if constexpr (TC == TX_CT24) {
            u32 raw = reinterpret_cast<const u32 *>(gs_mem)[idx] & 0xFFFFFF;
            return raw | ((aem && raw == 0) ? 0 : ta0 << 24);
        } else if constexpr (TC == TX_CT16) {
            return expand(reinterpret_cast<const u16 *>(gs_mem)[idx]);
        } else {
            u32 c;
            if constexpr (TC == TX_T8) c = clut[gs_mem[idx]];
            else c = pal4[(gs_mem[idx >> 1] >> ((idx & 1) * 4)) & 0xF];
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

    /* The four texels around (u, v) and their 4-bit weights, into pixel i of a chunk's texels (which blends
     * them). */
    template <int W, typename T>
    GS_INLINE void bilinear(int u, int v, RowMemo &m0, RowMemo &m1, T &texels, int i) const
    {
        int u0 = u - 8, v0 = v - 8;
        int iu = u0 >> 4, iv = v0 >> 4;
        u32 x0 = wu<W>(iu), x1 = wu<W>(iu + 1);
        Row r0 = row_of(wv<W>(iv), m0), r1 = row_of(wv<W>(iv + 1), m1);
        texels.four(i, at(x0, r0), at(x1, r0), at(x0, r1), at(x1, r1), (u32)(u0 & 15), (u32)(v0 & 15));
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

/* The texels of a chunk's pixels: nearest ones, or the four around each sample and its weights, blended a
 * group at a time (bilinear). The lanes of the run's groups outside the run are 0. */
template <bool F16>
struct ChunkTexels {
    u32 t[RUN<F16>];
    u32 c10[RUN<F16>], c01[RUN<F16>], c11[RUN<F16>], fu[RUN<F16>], fv[RUN<F16>];

    /* For a run of pixels first .. first + n - 1: its groups' other lanes cleared. */
    GS_INLINE ChunkTexels(int first, int n, bool bilinear)
    {
        int lo = first & ~(LANES - 1), hi = (first + n + LANES - 1) & ~(LANES - 1);
        auto clear = [&](int i) {
            t[i] = 0;
            if (bilinear) c10[i] = c01[i] = c11[i] = fu[i] = fv[i] = 0;
        };
        for (int i = lo; i < first; i++) clear(i);
        for (int i = first + n; i < hi; i++) clear(i);
    }

    /* Pixel i: the four texels of (u0, v0) - (u0 + 1, v0 + 1) and the weights. */
    GS_INLINE void four(int i, u32 a, u32 b, u32 c, u32 d, u32 wu, u32 wv)
    {
        t[i] = a;
        c10[i] = b;
        c01[i] = c;
        c11[i] = d;
        fu[i] = wu;
        fv[i] = wv;
    }

    /* Group q's texels; bilinear: blended as bilerp() does, two channels a word. */
    GS_INLINE VU group(int q, bool bilinear) const
    {
        VU c00;
        memcpy(&c00, t + LANES * q, sizeof c00);
        if (!bilinear) return c00;
        VU b, c, d, wu, wv;
        memcpy(&b, c10 + LANES * q, sizeof b);
        memcpy(&c, c01 + LANES * q, sizeof c);
        memcpy(&d, c11 + LANES * q, sizeof d);
        memcpy(&wu, fu + LANES * q, sizeof wu);
        memcpy(&wv, fv + LANES * q, sizeof wv);
        const u32 M = 0x00FF00FF;
        VU gu = 16 - wu, gv = 16 - wv;
        VU rb_top = (c00 & M) * gu + (b & M) * wu, rb_bot = (c & M) * gu + (d & M) * wu;
        VU ga_top = (c00 >> 8 & M) * gu + (b >> 8 & M) * wu, ga_bot = (c >> 8 & M) * gu + (d >> 8 & M) * wu;
        VU rb = ((rb_top * gv + rb_bot * wv) >> 8) & M, ga = ((ga_top * gv + ga_bot * wv) >> 8) & M;
        return rb | ga << 8;
    }
};

/* ---- Sprites and triangles through the chunk pipeline --------------------------------------------------- */

/* Whether the texels the primitive may sample can lie in the frame it draws into (pixels up to x1, y1), each
 * buffer sized in the layout its pixels are addressed in. The chunk pipeline samples a chunk's texels before
 * it writes the chunk, so such a primitive (a picture fed back onto itself) is left to the reference routine,
 * which reads each texel after the pixels before it. */
template <int TC, bool F16>
bool texture_reaches_frame(const Env &e, int x1, int y1)
{
    u32 f0 = e.fbp, fn = Lay<FRAME_LAY<F16>>::extent(e.fbw, (u32)x1, (u32)y1);
    u32 tx = (u32)wrap_max(e.wms, e.tw, e.minu, e.maxu) & 0x7FF, ty = (u32)wrap_max(e.wmt, e.th, e.minv, e.maxv) & 0x7FF;
    u32 t0 = e.tbp, tn = Lay<TEX_LAY<TC>>::extent(e.tbw, tx, ty);
    if (fn >= 0x4000 || tn >= 0x4000) return true;
    return ((t0 - f0) & 0x3FFF) < fn || ((f0 - t0) & 0x3FFF) < tn;
}

/* Untextured sprites that read the frame (blending, destination test). */
template <bool F16>
void sprite_flat(const Env &env, const SpriteSpan &s)
{
    const Env e = env; /* a copy of its own, which no store can reach */
    GroupPlan p;
    group_plan<F16>(e, &p);
    VS r = VS{} + (int)(s.colour & 0xFF), g = VS{} + (int)((s.colour >> 8) & 0xFF);
    VS b = VS{} + (int)((s.colour >> 16) & 0xFF), a = VS{} + (int)(s.colour >> 24);
    for (int py = s.py0; py <= s.py1; py++) {
        FrameRow<F16> row(e.fbp, e.fbw, (u32)py);
        for_runs(row, s.px0, s.px1, [&](u32 idx, int x, int n) {
            int first = x & (RUN<F16> - 1);
            FramePx<F16> *chunk = frame_at<F16>(idx) - first;
            for_groups(first, n, [&](int q) { put_group<F16>(e, p, chunk + LANES * q, py, r, g, b, a, group_live(q, first, n)); });
        });
    }
}

template <int TC, bool F16>
void sprite_textured(const Env &env, const SpriteSpan &s)
{
    const Env e = env; /* a copy of its own, which no store can reach */
    GroupPlan p;
    group_plan<F16>(e, &p);
    VS cr = VS{} + (int)(s.colour & 0xFF), cg = VS{} + (int)((s.colour >> 8) & 0xFF);
    VS cb = VS{} + (int)((s.colour >> 16) & 0xFF), ca = VS{} + (int)(s.colour >> 24);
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
            ChunkTexels<F16> tex(first, n, e.bilinear);
            by_wrap(wk, [&](auto wrap_kind) {
                constexpr int W = decltype(wrap_kind)::value;
                if (e.bilinear) {
                    for (int i = first; i < first + n; i++, su.step()) {
                        int u0 = (int)su.value - 8;
                        u32 x0 = tx.template wu<W>(u0 >> 4), x1 = tx.template wu<W>((u0 >> 4) + 1);
                        tex.four(i, tx.at(x0, r0), tx.at(x1, r0), tx.at(x0, r1), tx.at(x1, r1), (u32)(u0 & 15), fv);
                    }
                } else {
                    for (int i = first; i < first + n; i++, su.step()) tex.t[i] = tx.at(tx.template wu<W>((int)su.value >> 4), r0);
                }
            });
            for_groups(first, n, [&](int q) {
                VS r = cr, g = cg, b = cb, a = ca;
                texture_group(e, tex.group(q, e.bilinear), r, g, b, a);
                put_group<F16>(e, p, chunk + LANES * q, py, r, g, b, a, group_live(q, first, n));
            });
        });
    }
}

/* The covered pixels of a triangle's rows, row after row from py0: each edge's half-plane gives a bound on x
 * that moves by a fixed rational step a row, kept exactly as a quotient and a remainder. */
struct EdgeWalk {
    struct Bound {
        int kind;             /* 0: horizontal (K >= 0 or nothing), 1: lower bound -q, 2: upper bound q */
        s64 k, q, r, d, qs, rs; /* E(px) = K - ey * 16 * px; q, r = floor and rest of K / d; K grows by qs d + rs */
    };
    Bound b[3];
    s64 px0, px1;

    explicit EdgeWalk(const TriSpan &t) : px0(t.px0), px1(t.px1)
    {
        s64 Y = (s64)t.py0 * 16;
        for (int i = 0; i < 3; i++) {
            Bound &e = b[i];
            s64 ey = t.ey[i], step = 16 * t.ex[i];
            e.k = t.ex[i] * (Y - t.v[i]->y) + ey * t.v[i]->x + t.bias[i];
            if (ey == 0) {
                e.kind = 0;
                e.qs = step;
                continue;
            }
            e.kind = ey < 0 ? 1 : 2;
            e.d = 16 * (ey < 0 ? -ey : ey);
            e.q = floordiv(e.k, e.d);
            e.r = e.k - e.q * e.d;
            e.qs = floordiv(step, e.d);
            e.rs = step - e.qs * e.d;
        }
    }
    /* The current row's covered pixels xa..xb; false when none. */
    GS_INLINE bool row(int *xa, int *xb) const
    {
        s64 lo = px0, hi = px1;
        for (const Bound &e : b) {
            if (e.kind == 0) {
                if (e.k < 0) return false;
            } else if (e.kind == 1) {
                lo = std::max(lo, -e.q);
            } else {
                hi = std::min(hi, e.q);
            }
        }
        if (lo > hi) return false;
        *xa = (int)lo;
        *xb = (int)hi;
        return true;
    }
    GS_INLINE void next()
    {
        for (Bound &e : b) {
            if (e.kind == 0) {
                e.k += e.qs;
                continue;
            }
            e.q += e.qs;
            e.r += e.rs;
            if (e.r >= e.d) {
                e.r -= e.d;
                e.q++;
            }
        }
    }
};

/* An attribute of a group's lanes: lane i of the group whose first pixel is k0 pixels after the row's first
 * covered one (k0 may be negative) gets (fx + (k0 + i) * fdx) >> 16. Covered pixels' values fit 32 bits, so
 * wrapping arithmetic on 32-bit lanes gives them exactly; the others are masked. */
struct AttrLanes {
    VU step;                  /* i * fdx, by lane */
    u32 fdx;

    void init(s64 d)
    {
        fdx = (u32)d;
        step = (VU)IOTA * fdx;
    }
    GS_INLINE VS at(s64 fx, int k0) const { return (VS)((VU{} + ((u32)fx + (u32)k0 * fdx)) + step) >> 16; }
};

template <int TC, bool F16, bool GOURAUD>
void tri_rows(const Env &env, const TriSpan &t)
{
    const Env e = env; /* a copy of its own, which no store can reach */
    constexpr bool TEX = TC != TX_NONE;
    GroupPlan p;
    group_plan<F16>(e, &p);
    VS fr = VS{} + (int)(t.flat & 0xFF), fg = VS{} + (int)((t.flat >> 8) & 0xFF);
    VS fb = VS{} + (int)((t.flat >> 16) & 0xFF), fa = VS{} + (int)(t.flat >> 24);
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
    EdgeWalk edges(t);
    for (int py = t.py0; py <= t.py1; py++, edges.next()) {
        int xa, xb;
        if (!edges.row(&xa, &xb)) continue;
        if (GOURAUD) tri_start(t, at, xa, py, 0, 3);
        if (TEX) tri_start(t, at, xa, py, 4, 5);
        s64 fu = at.fx[4], fv = at.fx[5];
        FrameRow<F16> row(e.fbp, e.fbw, (u32)py);
        for_runs(row, xa, xb, [&](u32 idx, int x, int n) {
            int first = x & (RUN<F16> - 1);
            FramePx<F16> *chunk = frame_at<F16>(idx) - first;
            ChunkTexels<F16> tex(first, n, TEX && e.bilinear);
            if constexpr (TEX) {
                by_wrap(wk, [&](auto wrap_kind) {
                    constexpr int W = decltype(wrap_kind)::value;
                    s64 du = at.fdx[4], dv = at.fdx[5];
                    if (e.bilinear) {
                        for (int i = first; i < first + n; i++, fu += du, fv += dv)
                            tx.template bilinear<W>((int)(fu >> 16), (int)(fv >> 16), m0, m1, tex, i);
                    } else {
                        for (int i = first; i < first + n; i++, fu += du, fv += dv)
                            tex.t[i] = tx.template nearest<W>((int)(fu >> 16), (int)(fv >> 16), m0);
                    }
                });
            }
            for_groups(first, n, [&](int q) {
                VS r = fr, g = fg, b = fb, a = fa;
                if constexpr (GOURAUD) {
                    int k0 = x - first - xa + LANES * q;
                    r = clamp_byte(lanes[0].at(at.fx[0], k0));
                    g = clamp_byte(lanes[1].at(at.fx[1], k0));
                    b = clamp_byte(lanes[2].at(at.fx[2], k0));
                    a = clamp_byte(lanes[3].at(at.fx[3], k0));
                }
                if constexpr (TEX) texture_group(e, tex.group(q, e.bilinear), r, g, b, a);
                put_group<F16>(e, p, chunk + LANES * q, py, r, g, b, a, group_live(q, first, n));
            });
        });
    }
}

template <bool F16>
void tri_fill(const Env &e, const TriSpan &t, const FillPlan &p)
{
    FillLines<F16> l(p);
    EdgeWalk edges(t);
    for (int py = t.py0; py <= t.py1; py++, edges.next()) {
        int xa, xb;
        if (edges.row(&xa, &xb)) fill_row<F16>(e, p, l, py, xa, xb);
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
            if (texture_reaches_frame<TC, F16>(e, s.px1, s.py1)) return false;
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
        if constexpr (TC != TX_NONE)
            if (texture_reaches_frame<TC, F16>(e, t.px1, t.py1)) return false;
        if (t.gouraud) tri_rows<TC, F16, true>(e, t);
        else tri_rows<TC, F16, false>(e, t);
        return true;
    }
};

} // namespace

bool span_sprite(const Env &e, const SpriteSpan &s) { return by_format<SpriteRun>(e, s); }

bool span_triangle(const Env &e, const TriSpan &t) { return by_format<TriRun>(e, t); }

} // namespace GS_SPAN_NS
} // namespace gs
