// fill_radial_gradient (declared in draw/canvas.h). The plain form is draw_plain::radial_gradient
// (points 33 -> 6.9 ms, anagram 33 -> 8.7, prism 15 -> 4.2 with these); the fast path gives its
// bytes with these shortcuts:
// - far end: pixels at distance >= r1 have t = 1 exactly (every step from the squared distance
//   to t is correctly rounded and monotone), so those runs of a row take one colour through four
//   256-entry byte tables (the glows' corners, the prism's left part);
// - ramp memo: a glow drawn again with the same geometry (size, centre, radii, stop positions)
//   takes each pixel's ramp segment and fraction from the last call and only mixes the colours
//   (the anagram's and the points' glows, whose colours follow the music);
// - mirrored columns and twin rows of a centre on the pixel grid (the anagram's and the points'
//   glows) share their colours; a group of four mirrored pixels whose old pixels equal their
//   mirrors', and a row whose old pixels equal its twin's, copies the results (over the anagram's flat background a quarter of the pixels are blended:
//   its glow 2.9 -> 1.4 ms on bench_draw_glows, the points' 4.7 -> 3.9 ms);
// - unit cache: over a flat background the old pixels repeat, so their conversion to units is
//   done once per run of equal pixels;
// - four pixels at a time (SSE2) through the same single-precision steps, selections standing in
//   for the branches, and the blend eight at a time where the module's AVX2 switch is on (the
//   points' glow over its picture, about 10 per cent).
#include "draw/blend.h"
#include "draw/canvas.h"
#include "draw/plain.h"
#include <cmath>
#include <cstdint>
#include <cstring>

using namespace draw_blend;

#if DRAW_X86
namespace {

const int MAX_WIDTH = 4096;  // wider canvases take the plain form
const int MAX_STOPS = 16;    // more stops take the plain form

alignas(16) double column_dx2[MAX_WIDTH + 8];  // (pixel centre x - cx)^2, exact in double
alignas(32) float row_colour[4][MAX_WIDTH + 8];  // the colours of one row: r, g, b, a planes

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
    __m128 pos[MAX_STOPS], den[MAX_STOPS];          // position and segment width (+1e-9) of stop j
    __m128 base[MAX_STOPS][4], step[MAX_STOPS][4];  // colour of stop j and the difference to j + 1
};

// The ramp memo: segment j and fraction f of every pixel (row y's columns at y * (w + 8), room for
// the groups of four reaching past the row's end) for the last geometry. Each call that computes
// a row leaves its groups here; the next call with the same geometry reads exactly those groups.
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

// Colours of the columns [from, to) of a row (whole groups of four around it) from the squared
// distances, with their segments and fractions kept in mf / mj (none: null).
void colour_groups(int from, int to, double dy2, float r0, float range, const stops& st, float* mf,
                   unsigned char* mj)
{
    const __m128 vr0 = _mm_set1_ps(r0), vrange = _mm_set1_ps(range);
    const __m128d vdy2 = _mm_set1_pd(dy2);
    for (int x = from & ~3; x < to; x += 4) {
        __m128 dlo = _mm_cvtpd_ps(_mm_sqrt_pd(_mm_add_pd(_mm_load_pd(column_dx2 + x), vdy2)));
        __m128 dhi = _mm_cvtpd_ps(_mm_sqrt_pd(_mm_add_pd(_mm_load_pd(column_dx2 + x + 2), vdy2)));
        __m128 t = clamp01(_mm_div_ps(_mm_sub_ps(_mm_movelh_ps(dlo, dhi), vr0), vrange));
        // segment j: the stops passed in a row from the second on, as far as the last segment
        __m128 going = _mm_castsi128_ps(_mm_set1_epi32(-1));
        __m128i segment = _mm_setzero_si128();
        __m128 p = st.pos[0], den = st.den[0];
        __m128 base[4], step[4];
        for (int ch = 0; ch < 4; ++ch) {
            base[ch] = st.base[0][ch];
            step[ch] = st.step[0][ch];
        }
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
            int bytes = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(segment, segment), segment));
            std::memcpy(mj + x, &bytes, 4);
        }
    }
}

// The same colours from the memo's segments and fractions: each column's segment selected, or,
// where the four share one (all but the groups across a stop), that segment's colours as they stand.
void colour_recall(int from, int to, const stops& st, const float* mf, const unsigned char* mj)
{
    const __m128i zero = _mm_setzero_si128();
    for (int x = from & ~3; x < to; x += 4) {
        const __m128 f = _mm_loadu_ps(mf + x);
        uint32_t bytes;
        std::memcpy(&bytes, mj + x, 4);
        __m128 b[4], s[4];
        if (bytes == (bytes & 255u) * 0x01010101u) {
            for (int ch = 0; ch < 4; ++ch) {
                b[ch] = st.base[bytes & 255u][ch];
                s[ch] = st.step[bytes & 255u][ch];
            }
        } else {
            const __m128i segment = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128((int)bytes), zero), zero);
            for (int ch = 0; ch < 4; ++ch) {
                b[ch] = st.base[0][ch];
                s[ch] = st.step[0][ch];
            }
            for (int j = 1; j + 1 < st.n; ++j) {
                const __m128 here = _mm_castsi128_ps(_mm_cmpeq_epi32(segment, _mm_set1_epi32(j)));
                for (int ch = 0; ch < 4; ++ch) {
                    b[ch] = select(here, st.base[j][ch], b[ch]);
                    s[ch] = select(here, st.step[j][ch], s[ch]);
                }
            }
        }
        for (int ch = 0; ch < 4; ++ch) _mm_store_ps(row_colour[ch] + x, _mm_add_ps(b[ch], _mm_mul_ps(s[ch], f)));
    }
}

// Eight pixels of a line at their colours in row_colour, at coverage 1; returns where it stopped.
// The old pixels' units are kept while the pixels repeat (a flat background).
template <int MODE>
__attribute__((target("avx2"))) int blend_colours8(unsigned char* line, int from, int to)
{
    __m256i last = _mm256_setzero_si256();
    __m256 D[4];
    bool known = false;  // D holds the units of `last`
    int x = from;
    for (; x + 8 <= to; x += 8) {
        __m256 q[4];
        for (int ch = 0; ch < 4; ++ch) q[ch] = _mm256_loadu_ps(row_colour[ch] + x);
        const __m256 s = _mm256_mul_ps(_mm256_set1_ps(1.0f), q[3]);  // coverage 1 times alpha
        const __m256 draw = _mm256_cmp_ps(s, _mm256_setzero_ps(), _CMP_GT_OQ);
        if (!_mm256_movemask_ps(draw)) continue;
        const __m256i px = _mm256_loadu_si256((const __m256i*)(void*)(line + x * 4));
        if (!known || _mm256_movemask_epi8(_mm256_cmpeq_epi8(px, last)) != -1) {
            units8(px, D);
            last = px;
            known = true;
        }
        _mm256_storeu_si256((__m256i*)(void*)(line + x * 4), blend8_units<MODE>(px, D, q, s, draw));
    }
    return x;
}

// The pixels [from, to) of a line at their colours in row_colour, at coverage 1, the old pixels'
// units kept while the pixels repeat.
template <int MODE>
void blend_colours(unsigned char* line, int from, int to)
{
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    int x = wide_on() ? blend_colours8<MODE>(line, from, to) : from;
    __m128i last = _mm_setzero_si128();
    __m128 D[4];
    bool known = false;  // D holds the units of `last`
    for (; x + 4 <= to; x += 4) {
        __m128 q[4];
        for (int ch = 0; ch < 4; ++ch) q[ch] = _mm_loadu_ps(row_colour[ch] + x);
        const __m128 s = _mm_mul_ps(one, q[3]);
        const __m128 draw = _mm_cmpgt_ps(s, zero);
        if (!_mm_movemask_ps(draw)) continue;
        const __m128i px = _mm_loadu_si128((const __m128i*)(void*)(line + x * 4));
        if (!known || _mm_movemask_epi8(_mm_cmpeq_epi8(px, last)) != 0xffff) {
            units4(px, D);
            last = px;
            known = true;
        }
        _mm_storeu_si128((__m128i*)(void*)(line + x * 4), blend4_units<MODE>(px, D, q, s, draw));
    }
    for (; x < to; ++x)
        blend_scalar<MODE>(line + x * 4, rgba{row_colour[0][x], row_colour[1][x], row_colour[2][x], row_colour[3][x]},
                           1.0f);
}

// One colour at coverage 1 over a run of pixels: through its byte tables in the normal, add and
// screen modes (each output byte depends on the same old byte only), the last result kept while
// the pixels repeat.
struct flat_colour {
    rgba colour;
    uint32_t table[4][256];
};

template <int MODE>
void make_flat(flat_colour* fc, const rgba& colour)
{
    fc->colour = colour;
    if (MODE == BLEND_MULTIPLY || !(colour.a * 1.0f > 0.0f)) return;
    for (int v = 0; v < 256; ++v) {
        unsigned char p[4] = {(unsigned char)v, (unsigned char)v, (unsigned char)v, (unsigned char)v};
        blend_scalar<MODE>(p, colour, 1.0f);
        for (int ch = 0; ch < 4; ++ch) fc->table[ch][v] = (uint32_t)p[ch] << (8 * ch);
    }
}

template <int MODE>
void blend_flat(unsigned char* line, int from, int to, const flat_colour& fc)
{
    if (!(fc.colour.a * 1.0f > 0.0f) || from >= to) return;
    if (MODE == BLEND_MULTIPLY) {
        for (int x = from; x < to; ++x) blend_scalar<MODE>(line + x * 4, fc.colour, 1.0f);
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

// The ramp part [a, b) of a row: [0, a) and [b, w) have squared distance s >= r1^2 (t = 1). The
// column squares fall and then rise (checked once per call), which makes each part one run.
struct row_split {
    int a, b;
};

row_split split_row(int w, double dy2, bool outer, double r1sq)
{
    row_split sp = {0, w};
    while (outer && sp.a < w && column_dx2[sp.a] + dy2 >= r1sq) ++sp.a;
    while (outer && sp.b > sp.a && column_dx2[sp.b - 1] + dy2 >= r1sq) --sp.b;
    return sp;
}

// Blends the columns [from, to) of a row: the ramp run at its colours in row_colour, the far end
// of the ramp through its tables (far null where the split has none).
template <int MODE>
void blend_row(unsigned char* line, int from, int to, int w, const row_split& sp, const flat_colour* far)
{
    const int runs[3][2] = {{sp.a, sp.b}, {0, sp.a}, {sp.b, w}};
    for (int i = 0; i < 3; ++i) {
        const int a = runs[i][0] > from ? runs[i][0] : from, b = runs[i][1] < to ? runs[i][1] : to;
        if (a >= b) continue;
        if (i == 0)
            blend_colours<MODE>(line, a, b);
        else if (far)
            blend_flat<MODE>(line, a, b, *far);
    }
}

// Pixel x of [from, to) becomes pixel mx - x (all left of from), four at a time.
inline void mirror_copy(uint32_t* p, int from, int to, int mx)
{
    int x = from;
    for (; x + 4 <= to; x += 4)
        _mm_storeu_si128((__m128i*)(void*)(p + x),
                         _mm_shuffle_epi32(_mm_loadu_si128((const __m128i*)(const void*)(p + mx - x - 3)), 0x1b));
    for (; x < to; ++x) p[x] = p[mx - x];
}

inline __m128i reversed(__m128i v) { return _mm_shuffle_epi32(v, 0x1b); }

alignas(16) uint32_t old_row[MAX_WIDTH + 8];  // the old pixels of a row's mirror sources

// The mirrored columns [ma, mb) of a row, after their mirrors (the sources, whose old pixels are
// kept in old_row): a group of four whose old pixels equal its mirrors' old pixels takes their
// results reversed, the others are blended at their colours.
template <int MODE>
void blend_mirrored(unsigned char* line, int ma, int mb, int mx, int w, const row_split& sp, const flat_colour* far)
{
    uint32_t* p = (uint32_t*)(void*)line;
    int x = ma;
    for (; x + 4 <= mb; x += 4) {
        const __m128i now = _mm_loadu_si128((const __m128i*)(void*)(p + x));
        const __m128i was = reversed(_mm_loadu_si128((const __m128i*)(void*)(old_row + mx - x - 3)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(now, was)) == 0xffff)
            _mm_storeu_si128((__m128i*)(void*)(p + x), reversed(_mm_loadu_si128((const __m128i*)(void*)(p + mx - x - 3))));
        else
            blend_row<MODE>(line, x, x + 4, w, sp, far);
    }
    blend_row<MODE>(line, x, mb, w, sp, far);
}

inline double row_dy2(int y, float cy)
{
    const float dy = (float)y + 0.5f - cy;
    return (double)dy * (double)dy;
}

template <int MODE>
void gradient_fast(canvas* c, float cx, float cy, float r0, float r1, int n, const float* pos, const rgba* cols)
{
    const int w = c->w;
    const float range = r1 - r0;
    for (int x = 0; x < w + 8; ++x) {
        const float dx = (float)x + 0.5f - cx;
        column_dx2[x] = (double)dx * (double)dx;
    }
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

    // The far end of the ramp. With range > 0: s >= r1^2 gives d >= r1 (r1 > 0), so d - r0 >= range
    // and t >= 1.
    int m = 0;
    bool valley = true;
    while (m + 1 < w && column_dx2[m + 1] <= column_dx2[m]) ++m;
    for (int x = m; x + 1 < w && valley; ++x) valley = column_dx2[x + 1] >= column_dx2[x];
    const bool outer = valley && range > 0.0f && r1 > 0.0f;
    const double r1sq = (double)r1 * (double)r1;
    static flat_colour far;
    if (outer) make_flat<MODE>(&far, draw_plain::ramp_colour(1.0f, n, pos, cols));

    ramp_geometry key;
    std::memset(&key, 0, sizeof key);
    key = {w, c->h, n, cx, cy, r0, r1, {}};
    std::memcpy(key.pos, pos, sizeof(float) * (size_t)n);
    const size_t stride = (size_t)w + 8;
    const bool keep = stride * (size_t)c->h <= (size_t)MEMO_CAP;
    const bool recall = keep && memo_valid && std::memcmp(&key, &memo_key, sizeof key) == 0;
    if (keep && !recall) {
        memo_key = key;
        memo_valid = true;
    }

    // Mirrored columns: with 2cx a whole number M, columns x and mx - x (mx = M - 1) have equal
    // squared distances (checked value by value), so those in [ma, mb) take the colours of their
    // mirrors left of ma; in a row whose old pixels there equal their mirrors' they take the
    // mirrors' results. Twin rows: with 2cy a whole number N, rows y and N - 1 - y have equal
    // squared distances (checked), so they share their colours, and a twin whose old pixels equal
    // its row's takes the row's result whole. Both depend on the geometry alone, so the memo holds
    // the same columns of the same rows for every call that reads it.
    int ma = w, mb = w, mx = 0;
    if (std::fabs(2.0f * cx) < 1e6f && 2.0f * cx == floor_f(2.0f * cx)) {
        const int M = (int)(2.0f * cx);
        ma = (M + 1) / 2 > 0 ? (M + 1) / 2 : 0;
        mb = M < w ? M : w;
        mx = M - 1;
        for (int x = ma; x < mb && ma < mb; ++x)
            if (column_dx2[x] != column_dx2[mx - x]) ma = mb;
        if (ma >= mb) ma = mb = w;
    }
    const int ny = std::fabs(2.0f * cy) < 1e6f && 2.0f * cy == floor_f(2.0f * cy) ? (int)(2.0f * cy) - 1 : -1;
    const flat_colour* far_c = outer ? &far : nullptr;
    auto draw_line = [&](unsigned char* line, const row_split& sp) {
        if (ma < mb) {
            std::memcpy(old_row + mx + 1 - mb, line + (size_t)(mx + 1 - mb) * 4, (size_t)(mb - ma) * 4);
            blend_row<MODE>(line, 0, ma, w, sp, far_c);
            blend_row<MODE>(line, mb, w, w, sp, far_c);
            blend_mirrored<MODE>(line, ma, mb, mx, w, sp, far_c);
        } else {
            blend_row<MODE>(line, 0, w, w, sp, far_c);
        }
    };
    for (int y = 0; y < c->h; ++y) {
        const float dy = (float)y + 0.5f - cy;
        const double dy2 = (double)dy * (double)dy;
        const int y2 = ny - y;
        const bool paired = ny >= 0 && y2 >= 0 && y2 < c->h && y2 != y && row_dy2(y2, cy) == dy2;
        if (paired && y2 < y) continue;  // drawn with its twin
        const row_split sp = split_row(w, dy2, outer, r1sq);
        float* mf = keep ? memo_f + (size_t)y * stride : nullptr;
        unsigned char* mj = keep ? memo_j + (size_t)y * stride : nullptr;
        const int ramps[1][2] = {{sp.a, sp.b}};
        const int parts[2][2] = {{0, ma}, {mb, w}};  // the columns that are not mirrors
        for (const auto& r : ramps)
            for (const auto& q : parts) {
                const int a = r[0] > q[0] ? r[0] : q[0], b = r[1] < q[1] ? r[1] : q[1];
                if (a >= b) continue;
                if (recall)
                    colour_recall(a, b, st, mf, mj);
                else
                    colour_groups(a, b, dy2, r0, range, st, mf, mj);
            }
        for (int ch = 0; ch < 4 && ma < mb; ++ch) mirror_copy((uint32_t*)(void*)row_colour[ch], ma, mb, mx);
        unsigned char* line = c->px + (size_t)y * w * 4;
        unsigned char* twin = paired ? c->px + (size_t)y2 * w * 4 : nullptr;
        const bool same = twin && std::memcmp(line, twin, (size_t)w * 4) == 0;
        draw_line(line, sp);
        if (same)
            std::memcpy(twin, line, (size_t)w * 4);
        else if (twin)
            draw_line(twin, sp);
    }
}

}  // namespace
#endif

void fill_radial_gradient(canvas* c, float cx, float cy, float r0, float r1, int n, const float* pos,
                          const rgba* cols, int mode)
{
    if (n < 2 || !pos || !cols) return;
#if DRAW_X86
    const float range = r1 - r0;
    if (!draw_plain::chosen(draw_plain::P_GRADIENT) && c->w <= MAX_WIDTH && n <= MAX_STOPS && range != 0.0f &&
        std::isfinite(range))
        return by_mode(mode, [&](auto m) { gradient_fast<decltype(m)::value>(c, cx, cy, r0, r1, n, pos, cols); });
#endif
    draw_plain::radial_gradient(c, cx, cy, r0, r1, n, pos, cols, mode);
}
