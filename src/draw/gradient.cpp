// fill_radial_gradient (declared in draw/canvas.h). On x86 four pixels go through the same
// single-precision steps side by side; selections stand in for the branches of the scalar form.
#include "draw/blend.h"
#include "draw/canvas.h"
#include <cmath>

using namespace draw_blend;

namespace {

const int MAX_WIDTH = 4096;   // canvases are at most 2048 wide; wider ones take the scalar form
const int MAX_STOPS = 16;     // more stops take the scalar form

float column_dx[MAX_WIDTH];   // pixel centre x - cx
double column_dx2[MAX_WIDTH]; // its exact square

template <int MODE>
inline void gradient_pixel(unsigned char* p, float dx, float dy, float r0, float range, int n, const float* pos,
                           const rgba* cols)
{
    float d = hypot_f(dx, dy);
    float t = (d - r0) / range;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    int j = 0;
    while (j + 1 < n - 1 && t > pos[j + 1]) ++j;
    float f = (t - pos[j]) / (pos[j + 1] - pos[j] + 1e-9f);
    f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
    const rgba& a = cols[j];
    const rgba& b = cols[j + 1];
    rgba q = {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f, a.a + (b.a - a.a) * f};
    blend<MODE>(p, source(q), 1.0f);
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

inline __m128i to_bytes(__m128 v)
{
    const __m128 one = _mm_set1_ps(1.0f);
    __m128i q = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_min_ps(v, one), _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
    return _mm_andnot_si128(_mm_srai_epi32(q, 31), q);  // below zero: 0
}

// Byte / 255 of four bytes: the product with 1/255 in double precision rounds to exactly the
// single-precision quotient for every byte value, and keeps the divider free.
inline __m128 unit(__m128i bytes)
{
    const __m128d inv255 = _mm_set1_pd(1.0 / 255.0);
    __m128 lo = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtepi32_pd(bytes), inv255));
    __m128 hi = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(bytes, _MM_SHUFFLE(1, 0, 3, 2))), inv255));
    return _mm_movelh_ps(lo, hi);
}

struct stops {
    int n;
    __m128 pos[MAX_STOPS], den[MAX_STOPS];   // position and segment width (+1e-9) of stop j
    __m128 base[MAX_STOPS][4], step[MAX_STOPS][4];  // colour of stop j and the difference to j + 1
};

template <int MODE>
void gradient_row(unsigned char* line, int count, double dy2, float r0, float range, const stops& st)
{
    const __m128 vr0 = _mm_set1_ps(r0), vrange = _mm_set1_ps(range), zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128d vdy2 = _mm_set1_pd(dy2);
    const __m128i byte = _mm_set1_epi32(255);
    for (int x = 0; x + 4 <= count; x += 4) {
        __m128 dlo = _mm_cvtpd_ps(_mm_sqrt_pd(_mm_add_pd(_mm_loadu_pd(column_dx2 + x), vdy2)));
        __m128 dhi = _mm_cvtpd_ps(_mm_sqrt_pd(_mm_add_pd(_mm_loadu_pd(column_dx2 + x + 2), vdy2)));
        __m128 d = _mm_movelh_ps(dlo, dhi);
        __m128 t = clamp01(_mm_div_ps(_mm_sub_ps(d, vr0), vrange));
        // segment j: the stops passed in a row from the second on, as far as the last segment
        __m128 going = _mm_castsi128_ps(_mm_set1_epi32(-1));
        __m128 p = st.pos[0], den = st.den[0];
        __m128 base[4] = {st.base[0][0], st.base[0][1], st.base[0][2], st.base[0][3]};
        __m128 step[4] = {st.step[0][0], st.step[0][1], st.step[0][2], st.step[0][3]};
        for (int j = 1; j + 1 < st.n; ++j) {
            going = _mm_and_ps(going, _mm_cmpgt_ps(t, st.pos[j]));
            p = select(going, st.pos[j], p);
            den = select(going, st.den[j], den);
            for (int ch = 0; ch < 4; ++ch) {
                base[ch] = select(going, st.base[j][ch], base[ch]);
                step[ch] = select(going, st.step[j][ch], step[ch]);
            }
        }
        __m128 f = clamp01(_mm_div_ps(_mm_sub_ps(t, p), den));
        __m128 q[4];
        for (int ch = 0; ch < 4; ++ch) q[ch] = _mm_add_ps(base[ch], _mm_mul_ps(step[ch], f));
        __m128 s = _mm_mul_ps(one, q[3]);  // coverage 1 times alpha
        __m128 draw = _mm_cmpgt_ps(s, zero);
        if (!_mm_movemask_ps(draw)) continue;
        __m128i px = _mm_loadu_si128((const __m128i*)(line + x * 4));
        __m128 D[4];
        for (int ch = 0; ch < 4; ++ch) D[ch] = unit(_mm_and_si128(_mm_srli_epi32(px, 8 * ch), byte));
        __m128 out[4];
        const __m128 keep = _mm_sub_ps(one, s);
        for (int ch = 0; ch < 3; ++ch) {
            __m128 S = _mm_mul_ps(q[ch], s);
            if (MODE == BLEND_ADD)
                out[ch] = _mm_add_ps(D[ch], S);
            else if (MODE == BLEND_MULTIPLY)
                out[ch] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(S, D[ch]), _mm_mul_ps(S, _mm_sub_ps(one, D[3]))),
                                     _mm_mul_ps(D[ch], keep));
            else if (MODE == BLEND_SCREEN)
                out[ch] = _mm_sub_ps(_mm_add_ps(S, D[ch]), _mm_mul_ps(S, D[ch]));
            else
                out[ch] = _mm_add_ps(S, _mm_mul_ps(D[ch], keep));
        }
        if (MODE == BLEND_ADD)
            out[3] = _mm_add_ps(D[3], s);
        else if (MODE == BLEND_SCREEN)
            out[3] = _mm_sub_ps(_mm_add_ps(s, D[3]), _mm_mul_ps(s, D[3]));
        else
            out[3] = _mm_add_ps(s, _mm_mul_ps(D[3], keep));
        __m128i r = _mm_or_si128(_mm_or_si128(to_bytes(out[0]), _mm_slli_epi32(to_bytes(out[1]), 8)),
                                 _mm_or_si128(_mm_slli_epi32(to_bytes(out[2]), 16), _mm_slli_epi32(to_bytes(out[3]), 24)));
        __m128i m = _mm_castps_si128(draw);
        r = _mm_or_si128(_mm_and_si128(m, r), _mm_andnot_si128(m, px));
        _mm_storeu_si128((__m128i*)(line + x * 4), r);
    }
}
#endif

template <int MODE>
void gradient_t(canvas* c, float cx, float cy, float r0, float r1, int n, const float* pos, const rgba* cols)
{
    const int w = c->w < MAX_WIDTH ? c->w : MAX_WIDTH;
    for (int x = 0; x < w; ++x) {
        column_dx[x] = (float)x + 0.5f - cx;
        column_dx2[x] = (double)column_dx[x] * (double)column_dx[x];
    }
    const float range = r1 - r0;
    int vector_end = 0;
#if DRAW_X86
    static stops st;
    if (range != 0.0f && std::isfinite(range) && n <= MAX_STOPS) {
        vector_end = w & ~3;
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
    }
#endif
    for (int y = 0; y < c->h; ++y) {
        unsigned char* line = c->px + (size_t)y * c->w * 4;
        const float dy = (float)y + 0.5f - cy;
#if DRAW_X86
        if (vector_end) gradient_row<MODE>(line, vector_end, (double)dy * (double)dy, r0, range, st);
#endif
        for (int x = vector_end; x < c->w; ++x) {
            float dx = x < MAX_WIDTH ? column_dx[x] : (float)x + 0.5f - cx;
            gradient_pixel<MODE>(line + x * 4, dx, dy, r0, range, n, pos, cols);
        }
    }
}

}  // namespace

void fill_radial_gradient(canvas* c, float cx, float cy, float r0, float r1, int n, const float* pos,
                          const rgba* cols, int mode)
{
    if (n < 2 || !pos || !cols) return;
    switch (clean_mode(mode)) {
    case BLEND_ADD: gradient_t<BLEND_ADD>(c, cx, cy, r0, r1, n, pos, cols); break;
    case BLEND_MULTIPLY: gradient_t<BLEND_MULTIPLY>(c, cx, cy, r0, r1, n, pos, cols); break;
    case BLEND_SCREEN: gradient_t<BLEND_SCREEN>(c, cx, cy, r0, r1, n, pos, cols); break;
    default: gradient_t<BLEND_NORMAL>(c, cx, cy, r0, r1, n, pos, cols); break;
    }
}
