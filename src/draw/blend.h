// Inside the drawing module only: the per-pixel blend, written once for one pixel (blend_scalar)
// and once four pixels wide (blend4_units, SSE2, part of every x86-64), each lane through exactly
// the single-precision steps of blend_scalar; the rounding helpers the primitives share.
// Shortcuts kept here, each giving blend_scalar's bytes:
// - byte tables: one colour at coverage 1 as four 256-entry tables of results (normal, add and
//   screen), the last result kept while the pixels repeat (what they save: canvas.cpp, gradient.cpp);
// - byte / 255 in the four-wide code as two products (exact for all 256 bytes, checked at compile
//   time), which keeps the divider out of every blended group;
// - floor, ceil, fmin and fmax without library calls.
#pragma once
#include "draw/canvas.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
#define DRAW_X86 1
#endif

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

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
// only a zero result may come out as +0 where the library gives -0, which no caller can tell apart.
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

// fmin and fmax without a library call: a not-a-number operand gives the other one, as there.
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

// The blend of one pixel with a colour at coverage k: the definition every other form follows.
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

// blend_scalar with the mode chosen at run time (any unknown mode is normal).
inline void blend_any(unsigned char* p, const rgba& col, float k, int mode)
{
    switch (mode) {
    case BLEND_ADD: blend_scalar<BLEND_ADD>(p, col, k); break;
    case BLEND_MULTIPLY: blend_scalar<BLEND_MULTIPLY>(p, col, k); break;
    case BLEND_SCREEN: blend_scalar<BLEND_SCREEN>(p, col, k); break;
    default: blend_scalar<BLEND_NORMAL>(p, col, k); break;
    }
}

// Calls f(std::integral_constant<int, MODE>()) for the clean mode: the one switch from a run-time
// mode to the templated loops (f reads the mode as decltype(m)::value).
template <typename F>
inline void by_mode(int mode, F&& f)
{
    switch (clean_mode(mode)) {
    case BLEND_ADD: f(std::integral_constant<int, BLEND_ADD>()); break;
    case BLEND_MULTIPLY: f(std::integral_constant<int, BLEND_MULTIPLY>()); break;
    case BLEND_SCREEN: f(std::integral_constant<int, BLEND_SCREEN>()); break;
    default: f(std::integral_constant<int, BLEND_NORMAL>()); break;
    }
}

// One colour at coverage 1 over runs of pixels. In the normal, add and screen modes each output
// byte depends on the same old byte only, so the colour is four 256-entry tables (made again only
// when the colour or mode changes) and the last result is kept while the pixels repeat; multiply
// blends pixel by pixel.
struct byte_tables {
    rgba colour;
    int mode = -1;
    uint32_t table[4][256];
    void make(const rgba& col, int m)
    {
        m = clean_mode(m);
        if (mode == m && std::memcmp(&colour, &col, sizeof col) == 0) return;
        colour = col;
        mode = m;
        for (int v = 0; m != BLEND_MULTIPLY && v < 256; ++v) {
            unsigned char p[4] = {(unsigned char)v, (unsigned char)v, (unsigned char)v, (unsigned char)v};
            blend_any(p, col, 1.0f, m);
            for (int ch = 0; ch < 4; ++ch) table[ch][v] = (uint32_t)p[ch] << (8 * ch);
        }
    }
    void over(uint32_t* p, size_t n) const
    {
        if (mode == BLEND_MULTIPLY) {
            for (size_t i = 0; i < n; ++i) blend_scalar<BLEND_MULTIPLY>((unsigned char*)(void*)(p + i), colour, 1.0f);
            return;
        }
        uint32_t last_in = 0, last_out = 0;
        for (size_t i = 0; i < n; ++i) {
            if (i == 0 || p[i] != last_in) {
                last_in = p[i];
                last_out = table[0][last_in & 255] | table[1][(last_in >> 8) & 255] | table[2][(last_in >> 16) & 255] |
                           table[3][last_in >> 24];
            }
            p[i] = last_out;
        }
    }
};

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

// Four pixels px (old bytes already as units D, channel planes) blended with colour planes col
// (one colour or one per lane) at alpha steps s = coverage * alpha; lanes outside `use` come back
// unchanged.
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

// The bytes of four pixels as units, channel by channel.
inline void units4(__m128i px, __m128 D[4])
{
    const __m128i byte = _mm_set1_epi32(255);
    for (int ch = 0; ch < 4; ++ch) D[ch] = unit4(_mm_and_si128(_mm_srli_epi32(px, 8 * ch), byte));
}

// Four pixels in a register at coverages k; lanes outside `use` or with no alpha step keep theirs.
template <int MODE>
inline __m128i blend4_px(__m128i px, const __m128 col[4], __m128 k, __m128 use)
{
    const __m128 s = _mm_mul_ps(k, col[3]);
    use = _mm_and_ps(use, _mm_cmpgt_ps(s, _mm_setzero_ps()));
    __m128 D[4];
    units4(px, D);
    return blend4_units<MODE>(px, D, col, s, use);
}

// blend4_px of four neighbouring pixels in memory (all four inside the canvas).
template <int MODE>
inline void blend4(unsigned char* p, const __m128 col[4], __m128 k, __m128 use)
{
    if (!_mm_movemask_ps(_mm_and_ps(use, _mm_cmpgt_ps(_mm_mul_ps(k, col[3]), _mm_setzero_ps())))) return;
    __m128i px = _mm_loadu_si128((const __m128i*)(void*)p);
    _mm_storeu_si128((__m128i*)(void*)p, blend4_px<MODE>(px, col, k, use));
}

#endif

}  // namespace draw_blend
