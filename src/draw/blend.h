// Inside the drawing module only: the per-pixel blend every primitive and glyph loop inlines.
// It computes exactly the single-precision arithmetic of blend_pixel (canvas.h): on x86 the four
// channels go through the same operations side by side in one vector register.
#pragma once
#include "draw/canvas.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
#define DRAW_X86 1
#endif

#include <cmath>
#include <cstring>

namespace draw_blend {

// Byte / 255, exactly as the division gives it.
struct unit_table {
    float v[256];
    constexpr unit_table() : v()
    {
        for (int i = 0; i < 256; ++i) v[i] = (float)i / 255.0f;
    }
};
constexpr unit_table UNIT;

// Distance of (x, y) from the origin as hypot gives it: the exact squares summed and rooted in
// double precision, rounded once to single.
inline float hypot_f(float x, float y)
{
    return (float)std::sqrt((double)x * (double)x + (double)y * (double)y);
}

// floor and ceil without a library call (SSE2 has no rounding instruction). Exact for every value;
// only a zero result may come out as +0 where the library gives -0, which no caller can tell apart
// (they compare, convert to int or add a non-zero amount).
inline float floor_f(float x)
{
    if (!(std::fabs(x) < 8388608.0f)) return x;  // already whole, infinite or not a number
    float t = (float)(int)x;
    return t > x ? t - 1.0f : t;
}
inline float ceil_f(float x)
{
    if (!(std::fabs(x) < 8388608.0f)) return x;
    float t = (float)(int)x;
    return t < x ? t + 1.0f : t;
}
inline double floor_d(double x)
{
    if (!(std::fabs(x) < 4503599627370496.0)) return x;
    double t = (double)(long long)x;
    return t > x ? t - 1.0 : t;
}
inline double ceil_d(double x)
{
    if (!(std::fabs(x) < 4503599627370496.0)) return x;
    double t = (double)(long long)x;
    return t < x ? t + 1.0 : t;
}

// fmin and fmax without a library call: a not-a-number operand gives the other one, as there;
// of two equal zeros either may come back, which no caller can tell apart (they subtract a
// non-zero amount, compare or round).
inline float min_of(float a, float b) { return (b < a || a != a) ? b : a; }
inline float max_of(float a, float b) { return (b > a || a != a) ? b : a; }
inline double min_of(double a, double b) { return (b < a || a != a) ? b : a; }
inline double max_of(double a, double b) { return (b > a || a != a) ? b : a; }

inline int clean_mode(int mode) { return (mode >= 0 && mode <= 3) ? mode : BLEND_NORMAL; }

inline unsigned char to_byte(float v)
{
    if (v < 0.0f) return 0;
    return (unsigned char)(int)((v < 1.0f ? v : 1.0f) * 255.0f + 0.5f);
}

template <int MODE>
inline void blend_scalar(unsigned char* p, const rgba& col, float k)
{
    float s = k * col.a;
    if (!(s > 0.0f)) return;
    float sr = col.r * s, sg = col.g * s, sb = col.b * s;
    float dr = UNIT.v[p[0]], dg = UNIT.v[p[1]], db = UNIT.v[p[2]], da = UNIT.v[p[3]];
    float r, g, b, a;
    if (MODE == BLEND_ADD) {
        r = dr + sr; g = dg + sg; b = db + sb; a = da + s;
    } else if (MODE == BLEND_MULTIPLY) {
        r = sr * dr + sr * (1.0f - da) + dr * (1.0f - s);
        g = sg * dg + sg * (1.0f - da) + dg * (1.0f - s);
        b = sb * db + sb * (1.0f - da) + db * (1.0f - s);
        a = s + da * (1.0f - s);
    } else if (MODE == BLEND_SCREEN) {
        r = sr + dr - sr * dr; g = sg + dg - sg * dg; b = sb + db - sb * db; a = s + da - s * da;
    } else {
        float keep = 1.0f - s;
        r = sr + dr * keep; g = sg + dg * keep; b = sb + db * keep; a = s + da * keep;
    }
    p[0] = to_byte(r);
    p[1] = to_byte(g);
    p[2] = to_byte(b);
    p[3] = to_byte(a);
}

#if DRAW_X86
// Byte / 255 as the sum of two products: 0x1.01p-8 (257/65536) times a byte is exact, and the
// small remainder term brings every one of the 256 sums to exactly the single-precision quotient
// (checked below at compile time), without the divider.
constexpr float UNIT_HI = 0x1.01p-8f, UNIT_LO = 0x1.010102p-24f;
constexpr bool unit_split_exact()
{
    for (int b = 0; b < 256; ++b) {
        float x = (float)b;
        if (x * UNIT_HI + x * UNIT_LO != x / 255.0f) return false;
    }
    return true;
}
static_assert(unit_split_exact(), "byte / 255 as two products");

inline __m128 unit4(__m128i bytes)
{
    const __m128 x = _mm_cvtepi32_ps(bytes);
    return _mm_add_ps(_mm_mul_ps(x, _mm_set1_ps(UNIT_HI)), _mm_mul_ps(x, _mm_set1_ps(UNIT_LO)));
}

// trunc(min(v, 1)*255 + 0.5) of four values, still 32-bit; negatives become 0 when packed
inline __m128i rounded4(__m128 v)
{
    const __m128 one = _mm_set1_ps(1.0f);
    return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_min_ps(v, one), _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
}

// Four pixels' bytes from the rounded channel planes: the saturating packs turn negatives into 0
// (no value exceeds 255), then the planes are interleaved R, G, B, A.
inline __m128i pack4(__m128i r, __m128i g, __m128i b, __m128i a)
{
    const __m128i x = _mm_packus_epi16(_mm_packs_epi32(r, b), _mm_packs_epi32(g, a));  // R B G A planes
    const __m128i z = _mm_unpacklo_epi8(x, _mm_srli_si128(x, 8));                       // RG pairs, BA pairs
    return _mm_unpacklo_epi16(z, _mm_srli_si128(z, 8));
}

// The colour of a drawing call prepared for the vector blend: (r, g, b, 1) and its alpha.
struct source {
    __m128 rgb1;
    float a;
    explicit source(const rgba& c) : rgb1(_mm_setr_ps(c.r, c.g, c.b, 1.0f)), a(c.a) {}
};

template <int MODE>
inline void blend(unsigned char* p, const source& src, float k)
{
    float s = k * src.a;
    if (!(s > 0.0f)) return;
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 vs = _mm_set1_ps(s);
    const __m128 S = _mm_mul_ps(src.rgb1, vs);  // r*s, g*s, b*s and s itself
    int bytes;
    std::memcpy(&bytes, p, 4);
    const __m128i zero = _mm_setzero_si128();
    __m128i wide = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero), zero);
    const __m128 D = unit4(wide);
    __m128 v;
    if (MODE == BLEND_ADD) {
        v = _mm_add_ps(D, S);
    } else if (MODE == BLEND_MULTIPLY) {
        const __m128 keep = _mm_sub_ps(one, vs);
        const __m128 da = _mm_shuffle_ps(D, D, _MM_SHUFFLE(3, 3, 3, 3));
        __m128 c = _mm_add_ps(_mm_add_ps(_mm_mul_ps(S, D), _mm_mul_ps(S, _mm_sub_ps(one, da))), _mm_mul_ps(D, keep));
        __m128 a = _mm_add_ps(S, _mm_mul_ps(D, keep));  // s + Da*(1 - s) in the alpha lane
        const __m128 alpha_lane = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
        v = _mm_or_ps(_mm_andnot_ps(alpha_lane, c), _mm_and_ps(alpha_lane, a));
    } else if (MODE == BLEND_SCREEN) {
        v = _mm_sub_ps(_mm_add_ps(S, D), _mm_mul_ps(S, D));
    } else {
        v = _mm_add_ps(S, _mm_mul_ps(D, _mm_sub_ps(one, vs)));
    }
    // 0 below 0, else trunc(min(v, 1)*255 + 0.5): negatives saturate to 0 in the packs
    __m128 t = _mm_add_ps(_mm_mul_ps(_mm_min_ps(v, one), _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f));
    __m128i q = _mm_cvttps_epi32(t);
    q = _mm_packs_epi32(q, q);
    q = _mm_packus_epi16(q, q);
    bytes = _mm_cvtsi128_si32(q);
    std::memcpy(p, &bytes, 4);
}

// blend<MODE> of four neighbouring pixels at once, one colour (r, g, b, a planes) at four
// coverages; lanes outside `use` (all bits set or clear) keep their bytes. The four pixels are
// read and written whole, so all four must lie inside the canvas.
template <int MODE>
inline __m128i blend4_px(__m128i px, const __m128 col[4], __m128 k, __m128 use);
template <int MODE>
inline __m128i blend4_units(__m128i px, const __m128 D[4], const __m128 col[4], __m128 s, __m128 use);

template <int MODE>
inline void blend4(unsigned char* p, const __m128 col[4], __m128 k, __m128 use)
{
    const __m128 s = _mm_mul_ps(k, col[3]);
    use = _mm_and_ps(use, _mm_cmpgt_ps(s, _mm_setzero_ps()));
    if (!_mm_movemask_ps(use)) return;
    __m128i px = _mm_loadu_si128((const __m128i*)(void*)p);
    _mm_storeu_si128((__m128i*)(void*)p, blend4_px<MODE>(px, col, k, use));
}

// The four pixels of blend4 given and returned in a register (any four pixels, not only
// neighbours); lanes outside `use` come back unchanged.
template <int MODE>
inline __m128i blend4_px(__m128i px, const __m128 col[4], __m128 k, __m128 use)
{
    const __m128 s = _mm_mul_ps(k, col[3]);
    use = _mm_and_ps(use, _mm_cmpgt_ps(s, _mm_setzero_ps()));
    const __m128i byte = _mm_set1_epi32(255);
    __m128 D[4];
    for (int ch = 0; ch < 4; ++ch) D[ch] = unit4(_mm_and_si128(_mm_srli_epi32(px, 8 * ch), byte));
    return blend4_units<MODE>(px, D, col, s, use);
}

// The blend of four pixels px whose bytes are already units D, colour planes col at alpha s
// (coverage times the colour's alpha); lanes outside `use` come back unchanged.
template <int MODE>
inline __m128i blend4_units(__m128i px, const __m128 D[4], const __m128 col[4], __m128 s, __m128 use)
{
    const __m128 one = _mm_set1_ps(1.0f);
    __m128 out[4];
    const __m128 keep = _mm_sub_ps(one, s);
    for (int ch = 0; ch < 3; ++ch) {
        __m128 S = _mm_mul_ps(col[ch], s);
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
    __m128i r = pack4(rounded4(out[0]), rounded4(out[1]), rounded4(out[2]), rounded4(out[3]));
    __m128i m = _mm_castps_si128(use);
    return _mm_or_si128(_mm_and_si128(m, r), _mm_andnot_si128(m, px));
}
#else
struct source {
    rgba c;
    explicit source(const rgba& colour) : c(colour) {}
};

template <int MODE>
inline void blend(unsigned char* p, const source& src, float k)
{
    blend_scalar<MODE>(p, src.c, k);
}
#endif

}  // namespace draw_blend
