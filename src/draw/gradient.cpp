// fill_radial_gradient (declared in draw/canvas.h): its plain form, one pixel at a time, and the
// fast path (the default, where it applies), which gives its bytes with these shortcuts, each kept
// because it pays on a frame of the show (figures: bench/draw-fast-paths.md):
// - far end: pixels at squared distance >= r1^2 have t = 1 exactly (every step from the squared
//   distance to t is correctly rounded and monotone), so those runs take one colour through the
//   byte tables;
// - ramp memo: a glow drawn again with the same geometry takes each pixel's ramp segment and
//   fraction from the last call and only mixes the colours;
// - twin rows and mirrors: with 2cy whole, rows y and 2cy - 1 - y have equal squared distances
//   (checked), so the second takes the first's memo row and, where its old bytes are the same, its
//   bytes; with 2cx whole, a row of one old pixel value gets the same bytes in mirrored columns;
// - the ramp four pixels at a time (SSE2) through the same single-precision steps, selections
//   standing in for the branches.
#include "draw/blend.h"
#include "draw/canvas.h"
#include "draw/plain.h"
#include <cmath>
#include <cstdint>
#include <cstring>

using namespace draw_blend;

namespace {

// The ramp colour at t in 0..1 of stops pos / cols (n >= 2).
rgba ramp_colour(float t, int n, const float* pos, const rgba* cols)
{
    int j = 0;
    while (j + 1 < n - 1 && t > pos[j + 1]) ++j;
    float f = (t - pos[j]) / (pos[j + 1] - pos[j] + 1e-9f);
    f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
    const rgba& a = cols[j];
    const rgba& b = cols[j + 1];
    return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f, a.a + (b.a - a.a) * f};
}

// The plain form: every pixel at the ramp colour of its distance, at coverage 1.
void plain_gradient(canvas* c, float cx, float cy, float r0, float r1, int n, const float* pos, const rgba* cols,
                    int mode)
{
    for (int y = 0; y < c->h; ++y)
        for (int x = 0; x < c->w; ++x) {
            float d = std::hypot((float)x + 0.5f - cx, (float)y + 0.5f - cy);
            float t = (d - r0) / (r1 - r0);
            t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
            blend_any(c->px + ((size_t)y * c->w + x) * 4, ramp_colour(t, n, pos, cols), 1.0f, mode);
        }
}

#if DRAW_X86

const int MAX_WIDTH = 4096;  // wider canvases take the plain form
const int MAX_STOPS = 16;    // more stops take the plain form

alignas(16) double column_dx2[MAX_WIDTH + 8];  // (pixel centre x - cx)^2, exact in double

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

// The colour planes q of the four pixels from column x of a row: from their squared distances
// (keeping segment and fraction in mf / mj, when given) or, with recall, from mf / mj.
DRAW_INLINE void ramp4(int x, bool recall, double dy2, __m128 r0, __m128 range, const stops& st, float* mf,
                       unsigned char* mj, __m128 q[4])
{
    __m128 f;
    __m128i segment = _mm_setzero_si128();
    if (recall) {
        int32_t bytes;
        std::memcpy(&bytes, mj + x, 4);
        const __m128i zero = _mm_setzero_si128();
        f = _mm_loadu_ps(mf + x);
        segment = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero), zero);
    } else {
        const __m128d vdy2 = _mm_set1_pd(dy2);
        const __m128 dlo = _mm_cvtpd_ps(_mm_sqrt_pd(_mm_add_pd(_mm_load_pd(column_dx2 + x), vdy2)));
        const __m128 dhi = _mm_cvtpd_ps(_mm_sqrt_pd(_mm_add_pd(_mm_load_pd(column_dx2 + x + 2), vdy2)));
        const __m128 t = clamp01(_mm_div_ps(_mm_sub_ps(_mm_movelh_ps(dlo, dhi), r0), range));
        // segment j: the stops passed in a row from the second on, as far as the last segment
        __m128 going = _mm_castsi128_ps(_mm_set1_epi32(-1)), p = st.pos[0], den = st.den[0];
        for (int j = 1; j + 1 < st.n; ++j) {
            going = _mm_and_ps(going, _mm_cmpgt_ps(t, st.pos[j]));
            segment = _mm_sub_epi32(segment, _mm_castps_si128(going));
            p = select(going, st.pos[j], p);
            den = select(going, st.den[j], den);
        }
        f = clamp01(_mm_div_ps(_mm_sub_ps(t, p), den));
        if (mf) {
            _mm_storeu_ps(mf + x, f);
            const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(segment, segment), segment));
            std::memcpy(mj + x, &bytes, 4);
        }
    }
    // the segment's colours, selected lane by lane where the four lie in different segments
    bool mixed = false;
    int j0 = 0;
    if (st.n > 2) {
        j0 = _mm_cvtsi128_si32(segment);
        mixed = _mm_movemask_epi8(_mm_cmpeq_epi32(segment, _mm_shuffle_epi32(segment, 0))) != 0xffff;
    }
    __m128 b[4] = {st.base[j0][0], st.base[j0][1], st.base[j0][2], st.base[j0][3]};
    __m128 s[4] = {st.step[j0][0], st.step[j0][1], st.step[j0][2], st.step[j0][3]};
    for (int j = 0; mixed && j + 1 < st.n; ++j) {
        const __m128 here = _mm_castsi128_ps(_mm_cmpeq_epi32(segment, _mm_set1_epi32(j)));
        for (int ch = 0; ch < 4; ++ch) {
            b[ch] = select(here, st.base[j][ch], b[ch]);
            s[ch] = select(here, st.step[j][ch], s[ch]);
        }
    }
    for (int ch = 0; ch < 4; ++ch) q[ch] = _mm_add_ps(b[ch], _mm_mul_ps(s[ch], f));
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

    // The far end. With range > 0: s >= r1^2 gives d >= r1 (r1 > 0), so d - r0 >= range and t >= 1.
    // The column squares fall and then rise (checked), which makes each end of a row one run.
    int m = 0;
    bool valley = true;
    while (m + 1 < w && column_dx2[m + 1] <= column_dx2[m]) ++m;
    for (int x = m; x + 1 < w && valley; ++x) valley = column_dx2[x + 1] >= column_dx2[x];
    const bool outer = valley && range > 0.0f && r1 > 0.0f;
    const double r1sq = (double)r1 * (double)r1;
    static byte_tables far;
    if (outer) far.make(ramp_colour(1.0f, n, pos, cols), MODE);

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

    // Mirrors: with 2cx a whole number M, columns x and M - 1 - x have equal squared distances
    // (checked for the columns [ma, mb)), so in a row of one old pixel value they get the same bytes.
    int ma = w, mb = w;
    const int M = std::fabs(2.0f * cx) < 1e6f && 2.0f * cx == floor_of(2.0f * cx) ? (int)(2.0f * cx) : -1;
    if (M > 0) {
        ma = (M + 1) / 2;
        mb = M < w ? M : w;
        for (int x = ma; x < mb; ++x)
            if (column_dx2[x] != column_dx2[M - 1 - x]) ma = mb = w;
    }
    const __m128 vr0 = _mm_set1_ps(r0), vrange = _mm_set1_ps(range), lane = _mm_setr_ps(0, 1, 2, 3);
    // Twin rows: with 2cy a whole number N, rows y and N - 1 - y have equal squared distances
    // (checked): they share their colours, and the second takes the first's bytes where its old
    // bytes are the same.
    const int ny = std::fabs(2.0f * cy) < 1e6f && 2.0f * cy == floor_of(2.0f * cy) ? (int)(2.0f * cy) - 1 : -1;
    for (int y = 0; y < c->h; ++y) {
        const float dy = (float)y + 0.5f - cy, dy2f = (float)(ny - y) + 0.5f - cy;
        const double dy2 = (double)dy * (double)dy;
        const int y2 = ny - y;
        const bool paired = ny >= 0 && y2 >= 0 && y2 < c->h && y2 != y && (double)dy2f * (double)dy2f == dy2;
        if (paired && y2 < y) continue;  // drawn with its twin
        unsigned char* line = c->px + (size_t)y * w * 4;
        unsigned char* twin = paired ? c->px + (size_t)y2 * w * 4 : nullptr;
        const bool same = twin && std::memcmp(line, twin, (size_t)w * 4) == 0;
        unsigned char* const rows[2] = {line, same ? nullptr : twin};
        const int count = rows[1] ? 2 : 1;
        // In rows of one old value each, the old pixels' units are made once and the mirrored
        // columns copied (only where the memo is complete already or not kept, so that it stays whole).
        bool flat = true;
        __m128i old[2];
        for (int i = 0; i < count; ++i) {
            flat = flat && std::memcmp(rows[i], rows[i] + 4, (size_t)(w - 1) * 4) == 0;
            old[i] = _mm_set1_epi32((int)*(const uint32_t*)(const void*)rows[i]);
        }
        const bool mirror = flat && ma < mb && (recall || !keep);
        const units4 D[2] = {units4(old[0]), units4(old[1])};
        int a = 0, b = w;  // the ramp part of the row; [0, a) and [b, w) are the far end
        while (outer && a < w && column_dx2[a] + dy2 >= r1sq) ++a;
        while (outer && b > a && column_dx2[b - 1] + dy2 >= r1sq) --b;
        for (int i = 0; outer && i < count; ++i) {
            far.over((uint32_t*)(void*)rows[i], (size_t)a);
            far.over((uint32_t*)(void*)rows[i] + b, (size_t)(w - b));
        }
        float* mf = keep ? memo_f + (size_t)y * stride : nullptr;
        unsigned char* mj = keep ? memo_j + (size_t)y * stride : nullptr;
        // the ramp part's columns [from, to) at their colours
        auto span = [&](int from, int to) {
            for (int x = from & ~3; x < to; x += 4) {
                __m128 q[4];
                ramp4(x, recall, dy2, vr0, vrange, st, mf, mj, q);
                const __m128 xs = _mm_add_ps(_mm_set1_ps((float)x), lane);
                const __m128 use = _mm_and_ps(_mm_cmpge_ps(xs, _mm_set1_ps((float)from)), _mm_cmplt_ps(xs, _mm_set1_ps((float)to)));
                for (int i = 0; i < count && x + 4 <= w; ++i) {
                    __m128i* p = (__m128i*)(void*)(rows[i] + x * 4);
                    const __m128i px = _mm_loadu_si128(p);
                    _mm_storeu_si128(p, flat ? blend4_units<MODE>(px, D[i], q, q[3], use)
                                             : blend4_units<MODE>(px, units4(px), q, q[3], use));
                }
                if (x + 4 <= w) continue;
                alignas(16) float v[4][4];
                for (int ch = 0; ch < 4; ++ch) _mm_store_ps(v[ch], q[ch]);
                for (int i = 0; i < count; ++i)
                    for (int l = 0; x + l < to; ++l)
                        if (x + l >= from)
                            blend_scalar<MODE>(rows[i] + (x + l) * 4, rgba{v[0][l], v[1][l], v[2][l], v[3][l]}, 1.0f);
            }
        };
        // the mirrors of [ma, mb) lie in [a, ma) where they are in the ramp part
        const int m0 = mirror ? (ma > a ? ma : a) : b, m1 = mirror ? (mb < b ? mb : b) : b;
        span(a, m0 < b ? m0 : b);
        for (int i = 0; i < count; ++i) {
            uint32_t* p = (uint32_t*)(void*)rows[i];
            int x = m0;
            for (; x + 4 <= m1; x += 4)  // four at a time, reversed
                _mm_storeu_si128((__m128i*)(void*)(p + x),
                                 _mm_shuffle_epi32(_mm_loadu_si128((const __m128i*)(const void*)(p + M - 4 - x)), 0x1b));
            for (; x < m1; ++x) p[x] = p[M - 1 - x];
        }
        span(m1 > a ? m1 : a, b);
        if (same) std::memcpy(twin, line, (size_t)w * 4);
    }
}

#endif
}  // namespace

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
    plain_gradient(c, cx, cy, r0, r1, n, pos, cols, mode);
}
