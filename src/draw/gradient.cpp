// fill_radial_gradient (declared in draw/canvas.h). The plain form is draw_plain::radial_gradient;
// the fast path gives its bytes with these shortcuts (bench_draw_glows, one core; the scenes'
// frames: points 19.1 -> 3.1 ms, anagram 15.8 -> 4.6, prism 8.4 -> 2.9):
// - far end: pixels at squared distance >= r1^2 have t = 1 exactly (every step from the squared
//   distance to t is correctly rounded and monotone), so those runs of a row (the glows' corners,
//   the prism's left part) take one colour through the byte tables;
// - ramp memo: a glow drawn again with the same geometry (size, centre, radii, stop positions)
//   takes each pixel's ramp segment and fraction from the last call and only mixes the colours
//   (the anagram's and the points' glows, whose colours follow the music);
// - mirrors of a glow centred on the pixel grid (the anagram's and the points' glows): mirrored
//   columns and twin rows share their colours, and where their old pixels equal their mirrors'
//   they take the mirrors' results (anagram glow over its flat background 1.47 -> 0.61 ms, its
//   frame 5.2 -> 4.6 ms, the points' frame 3.35 -> 3.1 ms; the prism's moving glow never takes
//   them and costs the same: 1.1 ms);
// - the ramp four pixels at a time (SSE2) through the same single-precision steps, selections
//   standing in for the branches; the old pixels' units are converted once per run of equal pixels.
// Glows alone, plain -> fast: anagram 11.3 -> 0.6 ms, points 15.2 -> 2.2 ms, prism 4.9 -> 1.1 ms.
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

alignas(16) double column_dx2[MAX_WIDTH + 8];    // (pixel centre x - cx)^2, exact in double
alignas(16) float row_colour[4][MAX_WIDTH + 8];  // the colours of one row: r, g, b, a planes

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
// the groups of four reaching past the row's end) for the last geometry.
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

// Colour planes of segment j into b / s.
inline void segment_colours(const stops& st, int j, __m128 b[4], __m128 s[4])
{
    for (int ch = 0; ch < 4; ++ch) {
        b[ch] = st.base[j][ch];
        s[ch] = st.step[j][ch];
    }
}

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
        __m128 going = _mm_castsi128_ps(_mm_set1_epi32(-1)), p = st.pos[0], den = st.den[0];
        __m128i segment = _mm_setzero_si128();
        __m128 b[4], s[4];
        segment_colours(st, 0, b, s);
        for (int j = 1; j + 1 < st.n; ++j) {
            going = _mm_and_ps(going, _mm_cmpgt_ps(t, st.pos[j]));
            segment = _mm_sub_epi32(segment, _mm_castps_si128(going));
            p = select(going, st.pos[j], p);
            den = select(going, st.den[j], den);
            for (int ch = 0; ch < 4; ++ch) {
                b[ch] = select(going, st.base[j][ch], b[ch]);
                s[ch] = select(going, st.step[j][ch], s[ch]);
            }
        }
        __m128 f = clamp01(_mm_div_ps(_mm_sub_ps(t, p), den));
        for (int ch = 0; ch < 4; ++ch) _mm_store_ps(row_colour[ch] + x, _mm_add_ps(b[ch], _mm_mul_ps(s[ch], f)));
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
    for (int x = from & ~3; x < to; x += 4) {
        const __m128 f = _mm_loadu_ps(mf + x);
        uint32_t bytes;
        std::memcpy(&bytes, mj + x, 4);
        __m128 b[4], s[4];
        segment_colours(st, (int)(bytes & 255u), b, s);
        if (bytes != (bytes & 255u) * 0x01010101u) {
            const __m128i zero = _mm_setzero_si128();
            const __m128i segment = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128((int)bytes), zero), zero);
            for (int j = 0; j + 1 < st.n; ++j) {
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

// The pixels [from, to) of a line at their colours in row_colour, at coverage 1, the old pixels'
// units kept while the pixels repeat.
template <int MODE>
void blend_colours(unsigned char* line, int from, int to)
{
    int x = from;
    __m128i last = _mm_setzero_si128();
    __m128 D[4] = {};
    bool known = false;  // D holds the units of `last`
    for (; x + 4 <= to; x += 4) {
        __m128 q[4];
        for (int ch = 0; ch < 4; ++ch) q[ch] = _mm_loadu_ps(row_colour[ch] + x);
        const __m128 s = _mm_mul_ps(_mm_set1_ps(1.0f), q[3]);
        const __m128 draw = _mm_cmpgt_ps(s, _mm_setzero_ps());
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

// One row's pixels [from, to): the ramp part [a, b) at its colours in row_colour, the rest (the
// far end) through its tables, if any.
template <int MODE>
void blend_part(unsigned char* line, int from, int to, int a, int b, const byte_tables* far)
{
    const int lo = a > from ? a : from, hi = b < to ? b : to;
    if (lo < hi) blend_colours<MODE>(line, lo, hi);
    if (far && from < lo) far->over((uint32_t*)(void*)line + from, (size_t)((lo < to ? lo : to) - from));
    if (far && hi < to) far->over((uint32_t*)(void*)line + (hi > from ? hi : from), (size_t)(to - (hi > from ? hi : from)));
}

inline __m128i reversed(__m128i v) { return _mm_shuffle_epi32(v, 0x1b); }
inline __m128i load4(const uint32_t* p) { return _mm_loadu_si128((const __m128i*)(const void*)p); }

// Pixel x of [from, to) takes the value of pixel mx - x (left of from), four at a time.
inline void mirror_copy(uint32_t* p, int from, int to, int mx)
{
    int x = from;
    for (; x + 4 <= to; x += 4) _mm_storeu_si128((__m128i*)(void*)(p + x), reversed(load4(p + mx - x - 3)));
    for (; x < to; ++x) p[x] = p[mx - x];
}

alignas(16) uint32_t old_row[MAX_WIDTH + 8];  // the old pixels of a row's mirrors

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

    // The far end. With range > 0: s >= r1^2 gives d >= r1 (r1 > 0), so d - r0 >= range and t >= 1.
    // The column squares fall and then rise (checked), which makes each end of a row one run.
    int m = 0;
    bool valley = true;
    while (m + 1 < w && column_dx2[m + 1] <= column_dx2[m]) ++m;
    for (int x = m; x + 1 < w && valley; ++x) valley = column_dx2[x + 1] >= column_dx2[x];
    const bool outer = valley && range > 0.0f && r1 > 0.0f;
    const double r1sq = (double)r1 * (double)r1;
    static byte_tables far;
    if (outer) far.make(draw_plain::ramp_colour(1.0f, n, pos, cols), MODE);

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

    // Mirrors: with 2cx a whole number M, columns x and mx - x (mx = M - 1) have equal squared
    // distances (checked), so the columns [ma, mb) take the colours of their mirrors left of ma, and
    // where their old pixels equal their mirrors' (four at a time) their mirrors' results. With 2cy
    // a whole number N, rows y and N - 1 - y are twins (equal squared distances, checked): the
    // second takes the first's colours, and its result where its old pixels equal the first's.
    // Both depend on the geometry alone, so the memo holds the same groups for every call.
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
    const byte_tables* ends = outer ? &far : nullptr;
    for (int y = 0; y < c->h; ++y) {
        const float dy = (float)y + 0.5f - cy, dy2f = (float)(ny - y) + 0.5f - cy;
        const double dy2 = (double)dy * (double)dy;
        const int y2 = ny - y;
        const bool paired = ny >= 0 && y2 >= 0 && y2 < c->h && y2 != y && (double)dy2f * (double)dy2f == dy2;
        if (paired && y2 < y) continue;  // drawn with its twin
        int a = 0, b = w;  // the ramp part of the row; [0, a) and [b, w) are the far end
        while (outer && a < w && column_dx2[a] + dy2 >= r1sq) ++a;
        while (outer && b > a && column_dx2[b - 1] + dy2 >= r1sq) --b;
        float* mf = keep ? memo_f + (size_t)y * stride : nullptr;
        unsigned char* mj = keep ? memo_j + (size_t)y * stride : nullptr;
        const int parts[2][2] = {{a, ma < b ? ma : b}, {mb > a ? mb : a, b}};  // the ramp columns not mirrored
        for (const auto& q : parts)
            if (q[0] < q[1]) {
                if (recall)
                    colour_recall(q[0], q[1], st, mf, mj);
                else
                    colour_groups(q[0], q[1], dy2, r0, range, st, mf, mj);
            }
        unsigned char* line = c->px + (size_t)y * w * 4;
        unsigned char* twin = paired ? c->px + (size_t)y2 * w * 4 : nullptr;
        const bool same = twin && std::memcmp(line, twin, (size_t)w * 4) == 0;
        unsigned char* const rows[2] = {line, same ? nullptr : twin};
        for (unsigned char* row : rows) {
            if (!row) continue;
            uint32_t* p = (uint32_t*)(void*)row;
            if (ma < mb) std::memcpy(old_row + mx + 1 - mb, p + mx + 1 - mb, (size_t)(mb - ma) * 4);
            blend_part<MODE>(row, 0, ma, a, b, ends);
            blend_part<MODE>(row, mb, w, a, b, ends);
            // the mirrored columns not copied are blended at their mirrors' colours, copied when needed
            auto blend_mirrors = [&](int from, int to) {
                for (int ch = 0; ch < 4 && from < to; ++ch) mirror_copy((uint32_t*)(void*)row_colour[ch], from, to, mx);
                blend_part<MODE>(row, from, to, a, b, ends);
            };
            int from = ma;
            for (int x = ma; x + 4 <= mb; x += 4)
                if (_mm_movemask_epi8(_mm_cmpeq_epi32(load4(p + x), reversed(load4(old_row + mx - x - 3)))) == 0xffff) {
                    blend_mirrors(from, x);
                    _mm_storeu_si128((__m128i*)(void*)(p + x), reversed(load4(p + mx - x - 3)));
                    from = x + 4;
                }
            blend_mirrors(from, mb);
        }
        if (same) std::memcpy(twin, line, (size_t)w * 4);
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
