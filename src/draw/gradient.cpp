// fill_radial_gradient (declared in draw/canvas.h).
//
// The colour of a pixel depends on its squared distance from the centre only, so the work is
// shared wherever that distance provably repeats or provably pins the ramp to an end:
// - pixels at distance >= r1 have t = 1 and pixels at distance <= r0 have t = 0 exactly (every
//   step from the squared distance to t is a correctly rounded, monotone operation), so those
//   parts of a row take one constant colour, blended through four 256-entry byte tables;
// - when the centre lies on a pixel edge or centre line, mirrored columns and rows have equal
//   squared distances (checked value by value), so their colours are computed once; and as a
//   blended pixel depends on its colour and its old bytes only, a mirrored pixel whose old bytes
//   equal its mirror's takes the mirror's result (over a plain background, a quarter of the
//   pixels are blended and the rest copied);
// - a glow drawn again in the same place takes its ramp positions from the last call;
// - on x86 the remaining colours and the blend run four pixels at a time through the same
//   single-precision steps, with selections standing in for the branches of the scalar form, and
//   eight at a time with AVX2 where the module's eight-wide code is on (the same bytes).
#include "draw/blend.h"
#include "draw/canvas.h"
#include "draw/glyph_wide.h"
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

using namespace draw_blend;

namespace {

const int MAX_WIDTH = 4096;   // canvases are at most 2048 wide; wider ones take the scalar form
const int MAX_STOPS = 16;     // more stops take the scalar form

alignas(16) float column_dx[MAX_WIDTH + 4];    // pixel centre x - cx (four spare columns for whole groups)
alignas(16) double column_dx2[MAX_WIDTH + 4];  // its exact square

// The ramp colour at t (already clamped), as the scalar definition computes it.
inline rgba ramp_colour(float t, int n, const float* pos, const rgba* cols)
{
    int j = 0;
    while (j + 1 < n - 1 && t > pos[j + 1]) ++j;
    float f = (t - pos[j]) / (pos[j + 1] - pos[j] + 1e-9f);
    f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
    const rgba& a = cols[j];
    const rgba& b = cols[j + 1];
    return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f, a.a + (b.a - a.a) * f};
}

inline float ramp_t(float dx, float dy, float r0, float range)
{
    float d = hypot_f(dx, dy);
    float t = (d - r0) / range;
    return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
}

template <int MODE>
inline void gradient_pixel(unsigned char* p, float dx, float dy, float r0, float range, int n, const float* pos,
                           const rgba* cols)
{
    blend<MODE>(p, source(ramp_colour(ramp_t(dx, dy, r0, range), n, pos, cols)), 1.0f);
}

template <int MODE>
void gradient_scalar(canvas* c, float cx, float cy, float r0, float r1, int n, const float* pos, const rgba* cols)
{
    const float range = r1 - r0;
    for (int y = 0; y < c->h; ++y) {
        unsigned char* line = c->px + (size_t)y * c->w * 4;
        const float dy = (float)y + 0.5f - cy;
        for (int x = 0; x < c->w; ++x)
            gradient_pixel<MODE>(line + x * 4, (float)x + 0.5f - cx, dy, r0, range, n, pos, cols);
    }
}

#if DRAW_X86
inline __m128 select(__m128 mask, __m128 yes, __m128 no)
{
    return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
}

// t < 0 ? 0 : (t > 1 ? 1 : t), keeping what the comparisons keep (a not-a-number, a negative zero)
inline __m128 clamp01(__m128 t)
{
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    return select(_mm_cmplt_ps(t, zero), zero, select(_mm_cmpgt_ps(t, one), one, t));
}

struct stops {
    int n;
    __m128 pos[MAX_STOPS], den[MAX_STOPS];   // position and segment width (+1e-9) of stop j
    __m128 base[MAX_STOPS][4], step[MAX_STOPS][4];  // colour of stop j and the difference to j + 1
};

// The colours of one row: r, g, b, a planes by column.
alignas(16) float row_colour[4][MAX_WIDTH + 8];

// The ramp positions (f and segment j of every column) of the last call's geometry: they depend
// on the canvas size, the centre, the radii and the stop positions only, not on the colours, so a
// glow that keeps its place and changes its colours takes them from here. Row y's columns are at
// y * w; each call that computes a row's columns leaves them here whole groups at a time, and the
// next call with the same geometry reads exactly the groups that call wrote.
const int MEMO_CAP = 1 << 19;
struct ramp_geometry {
    int w, h, n;
    float cx, cy, r0, r1;
    float pos[MAX_STOPS];
};
ramp_geometry memo_key;
bool memo_valid = false;
alignas(16) float memo_f[MEMO_CAP + 8];
alignas(16) unsigned char memo_j[MEMO_CAP + 8];

// Colours of the columns [from, to) of a row (whole groups of four around it); with mf and mj,
// their ramp positions are kept there too.
void colour_groups(int from, int to, double dy2, float r0, float range, const stops& st, float* mf,
                   unsigned char* mj)
{
    const __m128 vr0 = _mm_set1_ps(r0), vrange = _mm_set1_ps(range);
    const __m128d vdy2 = _mm_set1_pd(dy2);
    for (int x = from & ~3; x < to; x += 4) {
        __m128 dlo = _mm_cvtpd_ps(_mm_sqrt_pd(_mm_add_pd(_mm_load_pd(column_dx2 + x), vdy2)));
        __m128 dhi = _mm_cvtpd_ps(_mm_sqrt_pd(_mm_add_pd(_mm_load_pd(column_dx2 + x + 2), vdy2)));
        __m128 d = _mm_movelh_ps(dlo, dhi);
        __m128 t = clamp01(_mm_div_ps(_mm_sub_ps(d, vr0), vrange));
        // segment j: the stops passed in a row from the second on, as far as the last segment
        __m128 going = _mm_castsi128_ps(_mm_set1_epi32(-1));
        __m128i segment = _mm_setzero_si128();
        __m128 p = st.pos[0], den = st.den[0];
        __m128 base[4] = {st.base[0][0], st.base[0][1], st.base[0][2], st.base[0][3]};
        __m128 step[4] = {st.step[0][0], st.step[0][1], st.step[0][2], st.step[0][3]};
        for (int j = 1; j + 1 < st.n; ++j) {
            going = _mm_and_ps(going, _mm_cmpgt_ps(t, st.pos[j]));
            segment = _mm_sub_epi32(segment, _mm_castps_si128(going));
            p = select(going, st.pos[j], p);
            den = select(going, st.den[j], den);
            for (int ch = 0; ch < 4; ++ch) {
                base[ch] = select(going, st.base[j][ch], base[ch]);
                step[ch] = select(going, st.step[j][ch], step[ch]);
            }
        }
        __m128 f = clamp01(_mm_div_ps(_mm_sub_ps(t, p), den));
        for (int ch = 0; ch < 4; ++ch) _mm_store_ps(row_colour[ch] + x, _mm_add_ps(base[ch], _mm_mul_ps(step[ch], f)));
        if (mf) {
            _mm_storeu_ps(mf + x, f);
            __m128i packed = _mm_packus_epi16(_mm_packs_epi32(segment, segment), segment);
            int bytes = _mm_cvtsi128_si32(packed);
            std::memcpy(mj + x, &bytes, 4);
        }
    }
}

// The same colours from kept ramp positions. A group whose four columns share a segment takes
// that segment's colours as they stand (a selection among equal choices picks the same value);
// the segment changes only a few times along a row, so the last one's colours are kept at hand.
void colour_recall(int from, int to, const stops& st, const float* mf, const unsigned char* mj)
{
    const __m128i zero = _mm_setzero_si128();
    int held = -1;  // the segment whose colours b and s hold
    __m128 b[4], s[4];
    for (int x = from & ~3; x < to; x += 4) {
        const __m128 f = _mm_loadu_ps(mf + x);
        uint32_t bytes;
        std::memcpy(&bytes, mj + x, 4);
        if (bytes == (bytes & 255u) * 0x01010101u) {
            const int j = (int)(bytes & 255u);
            if (j != held) {
                for (int ch = 0; ch < 4; ++ch) {
                    b[ch] = st.base[j][ch];
                    s[ch] = st.step[j][ch];
                }
                held = j;
            }
            for (int ch = 0; ch < 4; ++ch) _mm_store_ps(row_colour[ch] + x, _mm_add_ps(b[ch], _mm_mul_ps(s[ch], f)));
            continue;
        }
        // the rare groups across a stop: each column's segment selected
        const __m128i segment = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128((int)bytes), zero), zero);
        __m128 bs[4], ss[4];
        for (int ch = 0; ch < 4; ++ch) {
            bs[ch] = st.base[0][ch];
            ss[ch] = st.step[0][ch];
        }
        for (int j = 1; j + 1 < st.n; ++j) {
            const __m128 here = _mm_castsi128_ps(_mm_cmpeq_epi32(segment, _mm_set1_epi32(j)));
            for (int ch = 0; ch < 4; ++ch) {
                bs[ch] = select(here, st.base[j][ch], bs[ch]);
                ss[ch] = select(here, st.step[j][ch], ss[ch]);
            }
        }
        for (int ch = 0; ch < 4; ++ch) _mm_store_ps(row_colour[ch] + x, _mm_add_ps(bs[ch], _mm_mul_ps(ss[ch], f)));
    }
}

// Eight columns at a time with AVX2, where the module's eight-wide code is on (draw/glyph_wide.h):
// the same single-precision operations lane by lane (compiled without FMA, so every product and
// sum is rounded on its own), and the packs of pack4 within each 128-bit half.
#define WIDE __attribute__((target("avx2"), always_inline)) inline
bool wide_on = false;  // for the call being drawn

WIDE bool same8(__m256i a, __m256i b) { return _mm256_movemask_epi8(_mm256_cmpeq_epi8(a, b)) == -1; }

// A colour per lane at coverage 1 (alpha steps s already positive in `use`) over eight pixels.
template <int MODE>
WIDE __m256i blend8_colours(__m256i px, const __m256 col[4], __m256 s, __m256 use)
{
    __m256 D[4];
    draw_wide::units8(px, D);
    return draw_wide::blend8_units<MODE>(px, D, col, s, use);
}

// colour_recall eight columns at a time where they share a segment; returns where it stopped
// (a whole group of four, for colour_recall to go on from).
__attribute__((target("avx2"))) int colour_recall8(int from, int to, const stops& st, const float* mf,
                                                   const unsigned char* mj)
{
    int x = from & ~3, held = -1;
    __m256 b[4], s[4];
    for (; x + 8 <= ((to + 3) & ~3); x += 8) {
        uint64_t bytes;
        std::memcpy(&bytes, mj + x, 8);
        if (bytes != (bytes & 255u) * 0x0101010101010101ull) {
            colour_recall(x, x + 8, st, mf, mj);
            continue;
        }
        const int j = (int)(bytes & 255u);
        if (j != held) {
            for (int ch = 0; ch < 4; ++ch) {
                b[ch] = _mm256_set_m128(st.base[j][ch], st.base[j][ch]);
                s[ch] = _mm256_set_m128(st.step[j][ch], st.step[j][ch]);
            }
            held = j;
        }
        const __m256 f = _mm256_loadu_ps(mf + x);
        for (int ch = 0; ch < 4; ++ch) _mm256_storeu_ps(row_colour[ch] + x, _mm256_add_ps(b[ch], _mm256_mul_ps(s[ch], f)));
    }
    return x;
}

// The mirror source columns [from, to) of a line and its twin eight at a time, together with
// their mirror columns mx - x, which share their colours (lanes reversed): each of the four
// pixels of a lane takes the result of one already blended whose old bytes are equal, else it is
// blended. No old bytes need keeping, as each pixel is read before any of the four is written.
// Returns where it stopped.
template <int MODE>
__attribute__((target("avx2"))) int blend_pairs8(unsigned char* line, unsigned char* twin, int from, int to, int mx)
{
    const __m256i back = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    __m256i last = _mm256_setzero_si256();
    __m256 D[4];
    bool known = false;
    int x = from;
    for (; x + 8 <= to; x += 8) {
        __m256 q[4];
        for (int ch = 0; ch < 4; ++ch) q[ch] = _mm256_loadu_ps(row_colour[ch] + x);
        const __m256 s = _mm256_mul_ps(_mm256_set1_ps(1.0f), q[3]);  // coverage 1 times alpha
        const __m256 draw = _mm256_cmp_ps(s, _mm256_setzero_ps(), _CMP_GT_OQ);
        if (!_mm256_movemask_ps(draw)) continue;
        unsigned char* const ml = line + (size_t)(mx - x - 7) * 4;
        const __m256i pl = _mm256_loadu_si256((const __m256i*)(line + x * 4));
        const __m256i pr = _mm256_permutevar8x32_epi32(_mm256_loadu_si256((const __m256i*)ml), back);
        if (!known || !same8(pl, last)) {
            draw_wide::units8(pl, D);
            last = pl;
            known = true;
        }
        const __m256i rl = draw_wide::blend8_units<MODE>(pl, D, q, s, draw);
        const __m256i rr = same8(pr, pl) ? rl : blend8_colours<MODE>(pr, q, s, draw);
        _mm256_storeu_si256((__m256i*)(line + x * 4), rl);
        _mm256_storeu_si256((__m256i*)ml, _mm256_permutevar8x32_epi32(rr, back));
        if (!twin) continue;
        unsigned char* const mt = twin + (size_t)(mx - x - 7) * 4;
        const __m256i tl = _mm256_loadu_si256((const __m256i*)(twin + x * 4));
        const __m256i tr = _mm256_permutevar8x32_epi32(_mm256_loadu_si256((const __m256i*)mt), back);
        const __m256i sl = same8(tl, pl) ? rl : same8(tl, pr) ? rr : blend8_colours<MODE>(tl, q, s, draw);
        const __m256i sr = same8(tr, pr) ? rr : same8(tr, pl) ? rl : same8(tr, tl) ? sl : blend8_colours<MODE>(tr, q, s, draw);
        _mm256_storeu_si256((__m256i*)(twin + x * 4), sl);
        _mm256_storeu_si256((__m256i*)mt, _mm256_permutevar8x32_epi32(sr, back));
    }
    return x;
}
#undef WIDE

// Where the current row's ramp positions are kept or read: none, or a row of memo_f / memo_j.
struct row_memo {
    float* f;
    unsigned char* j;
    bool recall;  // read them instead of computing
};

void colour_run(int from, int to, double dy2, float r0, float range, const stops& st, const row_memo& rm)
{
    if (rm.recall)
        colour_recall(wide_on ? colour_recall8(from, to, st, rm.f, rm.j) : from, to, st, rm.f, rm.j);
    else
        colour_groups(from, to, dy2, r0, range, st, rm.f, rm.j);
}

// The old pixels as units, kept for the next group while the pixels repeat.
struct unit_cache {
    __m128i last;
    __m128 D[4];
    bool known;
    const __m128* of(__m128i px)
    {
        if (!known || _mm_movemask_epi8(_mm_cmpeq_epi8(px, last)) != 0xffff) {
            const __m128i byte = _mm_set1_epi32(255);
            for (int ch = 0; ch < 4; ++ch) D[ch] = unit4(_mm_and_si128(_mm_srli_epi32(px, 8 * ch), byte));
            last = px;
            known = true;
        }
        return D;
    }
};

// Blends the pixels [from, to) of a line, and of its twin line (same colours) when there is one,
// with their colours in row_colour. Where the twin's old pixels equal the line's, so does the result.
template <int MODE>
void blend_colours(unsigned char* line, unsigned char* twin, int from, int to)
{
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    unit_cache cache;
    cache.known = false;
    int x = from;
    for (; x + 4 <= to; x += 4) {
        __m128 q[4];
        for (int ch = 0; ch < 4; ++ch) q[ch] = _mm_loadu_ps(row_colour[ch] + x);
        __m128 s = _mm_mul_ps(one, q[3]);  // coverage 1 times alpha
        __m128 draw = _mm_cmpgt_ps(s, zero);
        if (!_mm_movemask_ps(draw)) continue;
        __m128i px = _mm_loadu_si128((const __m128i*)(line + x * 4));
        __m128i r = blend4_units<MODE>(px, cache.of(px), q, s, draw);
        _mm_storeu_si128((__m128i*)(line + x * 4), r);
        if (twin) {
            __m128i px2 = _mm_loadu_si128((const __m128i*)(twin + x * 4));
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(px2, px)) != 0xffff) r = blend4_units<MODE>(px2, cache.of(px2), q, s, draw);
            _mm_storeu_si128((__m128i*)(twin + x * 4), r);
        }
    }
    for (; x < to; ++x) {
        rgba q = {row_colour[0][x], row_colour[1][x], row_colour[2][x], row_colour[3][x]};
        blend<MODE>(line + x * 4, source(q), 1.0f);
        if (twin) blend<MODE>(twin + x * 4, source(q), 1.0f);
    }
}

// A colour blended at coverage 1 over pixels: in the normal, add and screen modes each output
// byte depends on the same byte of the old pixel only, so four tables of 256 entries hold it.
struct flat_colour {
    rgba colour;
    bool visible;       // alpha > 0: anything is drawn at all
    bool tabled;        // the tables below stand for the blend
    uint32_t table[4][256];
};

template <int MODE>
void make_flat(flat_colour* fc, const rgba& colour)
{
    fc->colour = colour;
    fc->visible = colour.a * 1.0f > 0.0f;
    fc->tabled = fc->visible && MODE != BLEND_MULTIPLY;
    if (!fc->tabled) return;
    const source src(colour);
    for (int v = 0; v < 256; ++v) {
        unsigned char p[4] = {(unsigned char)v, (unsigned char)v, (unsigned char)v, (unsigned char)v};
        blend<MODE>(p, src, 1.0f);
        for (int ch = 0; ch < 4; ++ch) fc->table[ch][v] = (uint32_t)p[ch] << (8 * ch);
    }
}

template <int MODE>
void blend_flat(unsigned char* line, int from, int to, const flat_colour& fc)
{
    if (!fc.visible || from >= to) return;
    if (!fc.tabled) {
        const source src(fc.colour);
        for (int x = from; x < to; ++x) blend<MODE>(line + x * 4, src, 1.0f);
        return;
    }
    uint32_t* p = (uint32_t*)(void*)line;
    uint32_t last_in = 0, last_out = 0;
    bool known = false;
    for (int x = from; x < to; ++x) {
        uint32_t v = p[x];
        if (!known || v != last_in) {
            last_in = v;
            last_out = fc.table[0][v & 255] | fc.table[1][(v >> 8) & 255] | fc.table[2][(v >> 16) & 255] |
                       fc.table[3][v >> 24];
            known = true;
        }
        p[x] = last_out;
    }
}

// Row split by squared distance s: [0, a) and [b, w) have s >= r1^2 (t = 1), [c, e) has
// s <= r0^2 (t = 0), the rest [a, c) and [e, b) take the ramp. Needs the column squares to fall
// and then rise (checked once per call), which makes each of these sets one run of columns.
struct row_split {
    int a, b, c, e;
};

row_split split_row(int w, double dy2, bool outer, double r1sq, bool inner, double r0sq)
{
    row_split sp = {0, w, 0, 0};
    if (outer) {
        while (sp.a < w && column_dx2[sp.a] + dy2 >= r1sq) ++sp.a;
        sp.b = w;
        while (sp.b > sp.a && column_dx2[sp.b - 1] + dy2 >= r1sq) --sp.b;
    }
    sp.c = sp.e = sp.a;
    if (inner) {
        int c = sp.a;
        while (c < sp.b && !(column_dx2[c] + dy2 <= r0sq)) ++c;
        if (c < sp.b) {
            int e = sp.b;
            while (e > c && !(column_dx2[e - 1] + dy2 <= r0sq)) --e;
            sp.c = c;
            sp.e = e;
        }
    }
    return sp;
}

// Mirrored columns: with 2cx a whole number M, columns x and mx - x (mx = M - 1) are at opposite,
// equal offsets (checked value by value), so those in [ma, mb) have the squared distance, and so
// the colour, of their mirror; those mirrors are the sources [sa, sb) = [M - mb, M - ma), left of
// ma. Both empty where there are none.
struct mirror {
    int ma, mb, mx, sa, sb;
};

// The old pixels of the mirror columns of a line and of its twin, kept before they are blended.
alignas(16) uint32_t old_line[MAX_WIDTH + 4], old_twin[MAX_WIDTH + 4];

inline __m128i reversed(__m128i v) { return _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3)); }
inline __m128 reversed(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)); }
inline bool same(__m128i a, __m128i b) { return _mm_movemask_epi8(_mm_cmpeq_epi8(a, b)) == 0xffff; }

// Blends the mirrored ramp columns [from, to) of a line and its twin, after their mirror columns.
// The result of a pixel depends on its old bytes and its colour only, and a mirrored column has
// its mirror's colour, so where its old bytes equal the mirror's old bytes (kept in old_line /
// old_twin) it takes the mirror's result as it stands; where the twin's old bytes equal the
// line's, it takes the line's result. Only the remaining pixels are blended, with the colours of
// their mirrors.
template <int MODE>
void blend_mirrored(unsigned char* line, unsigned char* twin, int from, int to, int mx)
{
    const __m128 zero = _mm_setzero_ps();
    unit_cache cache;
    cache.known = false;
    int x = from;
    for (; x + 4 <= to; x += 4) {
        const int k = mx - x - 3;  // the mirrors of x + 3 ... x
        __m128 q[4];
        bool coloured = false;
        auto blend_group = [&](__m128i px) {
            if (!coloured) {
                for (int ch = 0; ch < 4; ++ch) q[ch] = reversed(_mm_loadu_ps(row_colour[ch] + k));
                coloured = true;
            }
            const __m128 draw = _mm_cmpgt_ps(q[3], zero);  // coverage 1 times alpha
            return blend4_units<MODE>(px, cache.of(px), q, q[3], draw);
        };
        const __m128i px = _mm_loadu_si128((const __m128i*)(line + x * 4));
        __m128i r;
        if (same(px, reversed(_mm_loadu_si128((const __m128i*)(old_line + k)))))
            r = reversed(_mm_loadu_si128((const __m128i*)(line + k * 4)));
        else
            r = blend_group(px);
        _mm_storeu_si128((__m128i*)(line + x * 4), r);
        if (!twin) continue;
        const __m128i px2 = _mm_loadu_si128((const __m128i*)(twin + x * 4));
        if (!same(px2, px)) {
            if (same(px2, reversed(_mm_loadu_si128((const __m128i*)(old_twin + k)))))
                r = reversed(_mm_loadu_si128((const __m128i*)(twin + k * 4)));
            else
                r = blend_group(px2);
        }
        _mm_storeu_si128((__m128i*)(twin + x * 4), r);
    }
    for (; x < to; ++x) {
        const int k = mx - x;
        const source src(rgba{row_colour[0][k], row_colour[1][k], row_colour[2][k], row_colour[3][k]});
        blend<MODE>(line + x * 4, src, 1.0f);
        if (twin) blend<MODE>(twin + x * 4, src, 1.0f);
    }
}

// The ramp columns of a line and its twin. In each ramp part: the mirror sources in pairs with
// their mirrors as far as eight at a time go (AVX2), then the old bytes of the sources left are
// kept and the columns outside the mirrored ones blended, and last (blend_mirrored) the mirrors
// of the sources left. The mirrored columns of a part are the mirrors of the other part's sources.
template <int MODE>
void blend_row(unsigned char* line, unsigned char* twin, int w, const row_split& sp, const flat_colour& far,
               const flat_colour& near, const mirror& mr)
{
    const int spans[2][2] = {{sp.a, sp.c}, {sp.e, sp.b}};
    int left[2][2];  // the sources of each part not done in pairs
    for (int i = 0; i < 2; ++i) {
        const int s0 = spans[i][0], s1 = spans[i][1];
        const int lo = std::max(s0, mr.sa), hi = std::max(lo, std::min(s1, mr.sb));  // its sources
        const int p = wide_on ? blend_pairs8<MODE>(line, twin, lo, hi, mr.mx) : lo;
        left[i][0] = p;
        left[i][1] = hi;
        std::memcpy(old_line + p, line + p * 4, (size_t)(hi - p) * 4);
        if (twin) std::memcpy(old_twin + p, twin + p * 4, (size_t)(hi - p) * 4);
        // before the sources, the sources left and any centre column, after the mirrored columns
        const int runs[3][2] = {{s0, std::min(s1, lo)}, {p, std::min(s1, mr.ma)}, {std::max(s0, mr.mb), s1}};
        for (const auto& r : runs) blend_colours<MODE>(line, twin, r[0], r[1]);
    }
    for (const auto& l : left) blend_mirrored<MODE>(line, twin, mr.mx + 1 - l[1], mr.mx + 1 - l[0], mr.mx);
    unsigned char* const lines[2] = {line, twin};
    for (unsigned char* l : lines) {
        if (!l) continue;
        blend_flat<MODE>(l, 0, sp.a, far);
        blend_flat<MODE>(l, sp.c, sp.e, near);
        blend_flat<MODE>(l, sp.b, w, far);
    }
}

// Colours of the ramp columns [from, to) outside the mirrored columns (those use their mirror's).
void colour_span(int from, int to, double dy2, float r0, float range, const stops& st, const mirror& mr,
                 const row_memo& rm)
{
    int hi = to < mr.ma ? to : mr.ma;
    if (from < hi) colour_run(from, hi, dy2, r0, range, st, rm);
    int lo = from > mr.mb ? from : mr.mb;
    if (lo < to) colour_run(lo, to, dy2, r0, range, st, rm);
}

inline double row_dy2(int y, float cy)
{
    const float dy = (float)y + 0.5f - cy;
    return (double)dy * (double)dy;
}

template <int MODE>
void gradient_vector(canvas* c, float cx, float cy, float r0, float r1, int n, const float* pos, const rgba* cols)
{
    const int w = c->w;
    const float range = r1 - r0;
    for (int x = 0; x < w + 4; ++x) {
        column_dx[x] = (float)x + 0.5f - cx;
        column_dx2[x] = (double)column_dx[x] * (double)column_dx[x];
    }
    wide_on = draw_wide::glyph_wide_on();
    static stops st;
    st.n = n;
    for (int j = 0; j + 1 < n; ++j) {
        st.pos[j] = _mm_set1_ps(pos[j]);
        st.den[j] = _mm_set1_ps(pos[j + 1] - pos[j] + 1e-9f);
        const float a[4] = {cols[j].r, cols[j].g, cols[j].b, cols[j].a};
        const float b[4] = {cols[j + 1].r, cols[j + 1].g, cols[j + 1].b, cols[j + 1].a};
        for (int ch = 0; ch < 4; ++ch) {
            st.base[j][ch] = _mm_set1_ps(a[ch]);
            st.step[j][ch] = _mm_set1_ps(b[ch] - a[ch]);
        }
    }

    // The ends of the ramp. With range > 0: s >= r1^2 gives d >= r1 (r1 > 0), so d - r0 >= range
    // and t >= 1; s <= r0^2 gives d <= r0, so d - r0 <= 0 and t <= 0, where r0 >= 1 and a range of
    // at most 1e7 keep a negative quotient away from underflowing to -0.
    int m = 0;
    bool valley = true;
    while (m + 1 < w && column_dx2[m + 1] <= column_dx2[m]) ++m;
    for (int x = m; x + 1 < w && valley; ++x) valley = column_dx2[x + 1] >= column_dx2[x];
    const bool outer = valley && range > 0.0f && r1 > 0.0f;
    const bool inner = valley && range > 0.0f && range <= 1e7f && r0 >= 1.0f;
    const double r1sq = (double)r1 * (double)r1, r0sq = (double)r0 * (double)r0;
    static flat_colour far, near;
    if (outer) make_flat<MODE>(&far, ramp_colour(1.0f, n, pos, cols));
    if (inner) make_flat<MODE>(&near, ramp_colour(0.0f, n, pos, cols));

    mirror mr = {w, w, 0, 0, 0};
    const float two_cx = 2.0f * cx;
    if (std::fabs(two_cx) < 1e6f && two_cx == std::floor(two_cx)) {
        const int M = (int)two_cx;
        mr = {(M + 1) / 2, M < w ? M : w, M - 1, 0, 0};
        if (mr.ma < 0 || mr.ma >= mr.mb) mr.ma = mr.mb = w;
        for (int x = mr.ma; x < mr.mb; ++x)
            if (column_dx2[x] != column_dx2[mr.mx - x]) {
                mr.ma = mr.mb = w;
                break;
            }
        if (mr.ma < mr.mb) {
            mr.sa = M - mr.mb;
            mr.sb = M - mr.ma;
        }
    }
    // Mirrored rows the same way: row N - 1 - y repeats row y.
    int ny = -1;
    const float two_cy = 2.0f * cy;
    if (std::fabs(two_cy) < 1e6f && two_cy == std::floor(two_cy)) ny = (int)two_cy - 1;

    // the ramp positions of this geometry: kept from the last call, or kept for the next
    ramp_geometry key;
    std::memset(&key, 0, sizeof key);
    key.w = w;
    key.h = c->h;
    key.n = n;
    key.cx = cx;
    key.cy = cy;
    key.r0 = r0;
    key.r1 = r1;
    std::memcpy(key.pos, pos, sizeof(float) * (size_t)n);
    const bool keep = (size_t)w * (size_t)c->h <= (size_t)MEMO_CAP;
    const bool recall = keep && memo_valid && std::memcmp(&key, &memo_key, sizeof key) == 0;
    if (keep && !recall) {
        memo_key = key;
        memo_valid = true;
    }

    for (int y = 0; y < c->h; ++y) {
        const double dy2 = row_dy2(y, cy);
        const int y2 = ny - y;
        const bool twin = ny >= 0 && y2 >= 0 && y2 < c->h && y2 != y && row_dy2(y2, cy) == dy2;
        if (twin && y2 < y) continue;  // drawn with its twin
        const row_split sp = split_row(w, dy2, outer, r1sq, inner, r0sq);
        row_memo rm = {nullptr, nullptr, false};
        if (keep) {
            rm.f = memo_f + (size_t)y * w;
            rm.j = memo_j + (size_t)y * w;
            rm.recall = recall;
        }
        colour_span(sp.a, sp.c, dy2, r0, range, st, mr, rm);
        colour_span(sp.e, sp.b, dy2, r0, range, st, mr, rm);
        blend_row<MODE>(c->px + (size_t)y * w * 4, twin ? c->px + (size_t)y2 * w * 4 : nullptr, w, sp, far, near, mr);
    }
}
#endif

}  // namespace

void fill_radial_gradient(canvas* c, float cx, float cy, float r0, float r1, int n, const float* pos,
                          const rgba* cols, int mode)
{
    if (n < 2 || !pos || !cols) return;
    const float range = r1 - r0;
    bool vector = false;
#if DRAW_X86
    vector = c->w <= MAX_WIDTH && n <= MAX_STOPS && range != 0.0f && std::isfinite(range);
#endif
    switch (clean_mode(mode)) {
#if DRAW_X86
#define GRADIENT_CASE(M)                                                         \
    if (vector)                                                                  \
        gradient_vector<M>(c, cx, cy, r0, r1, n, pos, cols);                     \
    else                                                                         \
        gradient_scalar<M>(c, cx, cy, r0, r1, n, pos, cols);                     \
    break
#else
#define GRADIENT_CASE(M) (void)vector; gradient_scalar<M>(c, cx, cy, r0, r1, n, pos, cols); break
#endif
    case BLEND_ADD: GRADIENT_CASE(BLEND_ADD);
    case BLEND_MULTIPLY: GRADIENT_CASE(BLEND_MULTIPLY);
    case BLEND_SCREEN: GRADIENT_CASE(BLEND_SCREEN);
    default: GRADIENT_CASE(BLEND_NORMAL);
#undef GRADIENT_CASE
    }
}
