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
// For the per-group steps of the four-wide loops, which the compiler would otherwise call.
#if defined(__GNUC__)
#define DRAW_INLINE inline __attribute__((always_inline))
#else
#define DRAW_INLINE inline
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

// floor and ceil of a float or a double without a library call (SSE2 has no rounding
// instruction). Exact for every value; only a zero result may come out as +0 where the library
// gives -0, which no caller can tell apart.
template <typename T>
inline T floor_of(T x)
{
    const T whole = sizeof(T) == 4 ? (T)8388608.0 : (T)4503599627370496.0;  // 2^23, 2^52: already whole
    if (!(std::fabs(x) < whole)) return x;                                   // also infinite or not a number
    const T t = (T)(long long)x;
    return t > x ? t - 1 : t;
}
template <typename T>
inline T ceil_of(T x)
{
    return -floor_of(-x);
}

// fmin and fmax without a library call: a not-a-number operand gives the other one, as there.
template <typename T>
inline T min_of(T a, T b)
{
    return (b < a || a != a) ? b : a;
}
template <typename T>
inline T max_of(T a, T b)
{
    return (b > a || a != a) ? b : a;
}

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

// blend_scalar with the mode chosen at run time (any unknown mode is normal).
inline void blend_any(unsigned char* p, const rgba& col, float k, int mode)
{
    by_mode(mode, [&](auto m) { blend_scalar<decltype(m)::value>(p, col, k); });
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

// Channel ch of four pixels as units; units4 all four channels (written out: a loop over the
// channels is not unrolled at -O2 and would go through memory).
inline __m128 unit4(__m128i px, int ch)
{
    const __m128 x = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(px, 8 * ch), _mm_set1_epi32(255)));
    return _mm_add_ps(_mm_mul_ps(x, _mm_set1_ps(UNIT_HI)), _mm_mul_ps(x, _mm_set1_ps(UNIT_LO)));
}
struct units4 {
    __m128 v[4];
    explicit units4(__m128i px) : v{unit4(px, 0), unit4(px, 1), unit4(px, 2), unit4(px, 3)} {}
};

// trunc(min(v, 1)*255 + 0.5) of four values, still 32-bit; negatives become 0 when packed
inline __m128i rounded4(__m128 v)
{
    const __m128 one = _mm_set1_ps(1.0f);
    return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_min_ps(v, one), _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
}

// Four pixels (old bytes px, as units D) blended with colour planes col (one colour or one per
// lane) at alpha steps s = coverage * alpha; lanes outside `use` or without a step come back
// unchanged.
template <int MODE>
DRAW_INLINE __m128i blend4_units(__m128i px, const units4& D, const __m128 col[4], __m128 s, __m128 use)
{
    const __m128 one = _mm_set1_ps(1.0f), keep = _mm_sub_ps(one, s), da = D.v[3];
    auto channel = [&](__m128 S, __m128 d) {
        if (MODE == BLEND_ADD) return _mm_add_ps(d, S);
        if (MODE == BLEND_MULTIPLY)
            return _mm_add_ps(_mm_add_ps(_mm_mul_ps(S, d), _mm_mul_ps(S, _mm_sub_ps(one, da))), _mm_mul_ps(d, keep));
        if (MODE == BLEND_SCREEN) return _mm_sub_ps(_mm_add_ps(S, d), _mm_mul_ps(S, d));
        return _mm_add_ps(S, _mm_mul_ps(d, keep));
    };
    const __m128 r = channel(_mm_mul_ps(col[0], s), D.v[0]);
    const __m128 g = channel(_mm_mul_ps(col[1], s), D.v[1]);
    const __m128 b = channel(_mm_mul_ps(col[2], s), D.v[2]);
    const __m128 a = MODE == BLEND_ADD      ? _mm_add_ps(da, s)
                     : MODE == BLEND_SCREEN ? _mm_sub_ps(_mm_add_ps(s, da), _mm_mul_ps(s, da))
                                            : _mm_add_ps(s, _mm_mul_ps(da, keep));
    // the saturating packs turn negatives into 0 (no value exceeds 255); then R, G, B, A interleaved
    const __m128i x = _mm_packus_epi16(_mm_packs_epi32(rounded4(r), rounded4(b)),
                                       _mm_packs_epi32(rounded4(g), rounded4(a)));  // R B G A planes
    const __m128i z = _mm_unpacklo_epi8(x, _mm_srli_si128(x, 8));                  // RG pairs, BA pairs
    const __m128i m = _mm_castps_si128(_mm_and_ps(use, _mm_cmpgt_ps(s, _mm_setzero_ps())));
    return _mm_or_si128(_mm_and_si128(m, _mm_unpacklo_epi16(z, _mm_srli_si128(z, 8))), _mm_andnot_si128(m, px));
}

// blend4_units of four neighbouring pixels in memory (all four inside the canvas).
template <int MODE>
DRAW_INLINE void blend4(unsigned char* p, const __m128 col[4], __m128 s, __m128 use)
{
    const __m128i px = _mm_loadu_si128((const __m128i*)(void*)p);
    _mm_storeu_si128((__m128i*)(void*)p, blend4_units<MODE>(px, units4(px), col, s, use));
}

// The planes of one colour.
struct planes4 {
    __m128 v[4];
    explicit planes4(const rgba& c) : v{_mm_set1_ps(c.r), _mm_set1_ps(c.g), _mm_set1_ps(c.b), _mm_set1_ps(c.a)} {}
};

#endif

}  // namespace draw_blend
