// Inside the drawing module only: the rows of an unrotated glyph eight pixels at a time (AVX2),
// chosen at run time on processors that have it. Every lane goes through exactly the
// single-precision operations of the four-wide path (blend.h and glyph_flat in font.cpp), in the
// same order, or leaves out steps whose result is known (the alpha of adding over opaque pixels):
// only the grouping of the pixels changes, and no two lanes of a glyph share a pixel.
// The functions are compiled for AVX2 alone (no FMA: products and sums stay separate roundings).
#pragma once
#include "draw/blend.h"

#if DRAW_X86
#include <cstdint>

namespace draw_wide {

using namespace draw_blend;

// What the rows of an unrotated glyph read: the per-column plan of glyph_flat and the row terms.
struct flat_plan {
    const unsigned char* padded;  // bordered bitmap
    int pw;                       // its row length
    int* col;                     // per column: bordered texel column, 0 where left out
    int* in;                      // per column: all bits where the sample lies over the bitmap
    const float* fx;              // per column: u - floor(u)
    const float* gx;              // per column: 1 - that
    int a, q0, q1;                // first pixel column; columns [q0, q1) of it hold samples
    int py0, py1;
    float k, y0, hf, pivot_y;
};

// Whether the eight-wide rows are used: AVX2 present and GX_NO_AVX2 not set (read once).
bool glyph_wide_on();
// Forces the choice (tests): 1 eight-wide where the processor allows it, 0 four-wide, -1 back to
// the processor check and the environment.
void glyph_wide_force(int on);

#define WIDE_FN __attribute__((target("avx2"), always_inline)) inline

// The four texels of a sample as one word: (i, j), (i + 1, j), (i, j + 1), (i + 1, j + 1), low byte first.
inline uint32_t texel_bits(const unsigned char* p, int pw)
{
    uint16_t top, bottom;
    std::memcpy(&top, p, 2);
    std::memcpy(&bottom, p + pw, 2);
    return (uint32_t)top | (uint32_t)bottom << 16;
}

WIDE_FN __m256 unit8(__m256i bytes)
{
    const __m256 x = _mm256_cvtepi32_ps(bytes);
    return _mm256_add_ps(_mm256_mul_ps(x, _mm256_set1_ps(UNIT_HI)), _mm256_mul_ps(x, _mm256_set1_ps(UNIT_LO)));
}

WIDE_FN __m256i rounded8(__m256 v)
{
    const __m256 one = _mm256_set1_ps(1.0f);
    return _mm256_cvttps_epi32(
        _mm256_add_ps(_mm256_mul_ps(_mm256_min_ps(v, one), _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f)));
}

// pack4 in each half: the packs and byte shifts of AVX2 work within each 128-bit half.
WIDE_FN __m256i pack8(__m256i r, __m256i g, __m256i b, __m256i a)
{
    const __m256i x = _mm256_packus_epi16(_mm256_packs_epi32(r, b), _mm256_packs_epi32(g, a));
    const __m256i z = _mm256_unpacklo_epi8(x, _mm256_srli_si256(x, 8));
    return _mm256_unpacklo_epi16(z, _mm256_srli_si256(z, 8));
}

WIDE_FN __m256 gt_zero(__m256 v) { return _mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_GT_OS); }

// The bytes of eight pixels as units, channel by channel.
WIDE_FN void units8(__m256i px, __m256 D[4])
{
    const __m256i byte = _mm256_set1_epi32(255);
    for (int ch = 0; ch < 4; ++ch) D[ch] = unit8(_mm256_and_si256(_mm256_srli_epi32(px, 8 * ch), byte));
}

// blend4_units of eight pixels: old bytes px already as units D, colour planes col (one colour or
// one per lane) at alpha steps s; lanes outside `use` come back unchanged.
template <int MODE>
WIDE_FN __m256i blend8_units(__m256i px, const __m256 D[4], const __m256 col[4], __m256 s, __m256 use)
{
    const __m256 one = _mm256_set1_ps(1.0f);
    __m256 out[4];
    const __m256 keep = _mm256_sub_ps(one, s);
    for (int ch = 0; ch < 3; ++ch) {
        __m256 S = _mm256_mul_ps(col[ch], s);
        if (MODE == BLEND_ADD)
            out[ch] = _mm256_add_ps(D[ch], S);
        else if (MODE == BLEND_MULTIPLY)
            out[ch] = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(S, D[ch]), _mm256_mul_ps(S, _mm256_sub_ps(one, D[3]))),
                                    _mm256_mul_ps(D[ch], keep));
        else if (MODE == BLEND_SCREEN)
            out[ch] = _mm256_sub_ps(_mm256_add_ps(S, D[ch]), _mm256_mul_ps(S, D[ch]));
        else
            out[ch] = _mm256_add_ps(S, _mm256_mul_ps(D[ch], keep));
    }
    if (MODE == BLEND_ADD)
        out[3] = _mm256_add_ps(D[3], s);
    else if (MODE == BLEND_SCREEN)
        out[3] = _mm256_sub_ps(_mm256_add_ps(s, D[3]), _mm256_mul_ps(s, D[3]));
    else
        out[3] = _mm256_add_ps(s, _mm256_mul_ps(D[3], keep));
    __m256i r = pack8(rounded8(out[0]), rounded8(out[1]), rounded8(out[2]), rounded8(out[3]));
    __m256i m = _mm256_castps_si256(use);
    return _mm256_or_si256(_mm256_and_si256(m, r), _mm256_andnot_si256(m, px));
}

// blend4_px of eight pixels at coverages k: lanes outside `use` come back unchanged.
template <int MODE>
WIDE_FN __m256i blend8_px(__m256i px, const __m256 col[4], __m256 k, __m256 use)
{
    const __m256 s = _mm256_mul_ps(k, col[3]);
    use = _mm256_and_ps(use, gt_zero(s));
    if (MODE == BLEND_ADD && _mm256_testc_si256(px, _mm256_set1_epi32((int)0xff000000))) {
        // adding over opaque pixels: 1 plus a positive s rounds to 255 again
        const __m256i byte = _mm256_set1_epi32(255);
        __m256i ch[3];
        for (int c = 0; c < 3; ++c)
            ch[c] = rounded8(_mm256_add_ps(unit8(_mm256_and_si256(_mm256_srli_epi32(px, 8 * c), byte)),
                                           _mm256_mul_ps(col[c], s)));
        const __m256i r = pack8(ch[0], ch[1], ch[2], byte);
        const __m256i m = _mm256_castps_si256(use);
        return _mm256_or_si256(_mm256_and_si256(m, r), _mm256_andnot_si256(m, px));
    }
    __m256 D[4];
    units8(px, D);
    return blend8_units<MODE>(px, D, col, s, use);
}

// Coverage of eight samples from their texel words and weights (the steps of glyph_flat).
WIDE_FN __m256 coverage8(__m256i words, __m256 fx, __m256 gx, __m256 fy, __m256 gy, __m256 vk)
{
    const __m256i low = _mm256_set1_epi32(255);
    const __m256 t00 = _mm256_cvtepi32_ps(_mm256_and_si256(words, low));
    const __m256 t10 = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(words, 8), low));
    const __m256 t01 = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(words, 16), low));
    const __m256 t11 = _mm256_cvtepi32_ps(_mm256_srli_epi32(words, 24));
    __m256 top = _mm256_add_ps(_mm256_mul_ps(t00, gx), _mm256_mul_ps(t10, fx));
    __m256 bottom = _mm256_add_ps(_mm256_mul_ps(t01, gx), _mm256_mul_ps(t11, fx));
    __m256 value = _mm256_add_ps(_mm256_mul_ps(top, gy), _mm256_mul_ps(bottom, fy));
    return _mm256_add_ps(
        _mm256_mul_ps(_mm256_mul_ps(_mm256_sub_ps(value, _mm256_set1_ps(128.0f)), _mm256_set1_ps(0.0625f)), vk),
        _mm256_set1_ps(0.5f));
}

// Columns q0 .. q0 + 3 of two rows (texel rows ta and tb, pixel rows la and lb, row fractions fa
// and fb) as one group of eight: lanes 0-3 the first row, 4-7 the second. Without a second row
// (tb null) the upper lanes are left out and nothing of them is written.
template <int MODE>
WIDE_FN void pair_group(canvas* c, const flat_plan& p, const unsigned char* ta, unsigned char* la, float fa,
                        const unsigned char* tb, unsigned char* lb, float fb, const __m256 planes[4], __m256 vk,
                        const source& src)
{
    const int q0 = p.q0, pw = p.pw;
    const int* col = p.col + q0;
    const __m128i in4 = _mm_loadu_si128((const __m128i*)(const void*)(p.in + q0));
    if (!_mm_movemask_ps(_mm_castsi128_ps(in4))) return;
    const bool two = tb != nullptr;
    if (!two) {
        tb = ta;
        fb = fa;
    }
    const __m256 in = _mm256_castsi256_ps(_mm256_set_m128i(two ? in4 : _mm_setzero_si128(), in4));
    const __m256i words = _mm256_setr_epi32(
        (int)texel_bits(ta + col[0], pw), (int)texel_bits(ta + col[1], pw), (int)texel_bits(ta + col[2], pw),
        (int)texel_bits(ta + col[3], pw), (int)texel_bits(tb + col[0], pw), (int)texel_bits(tb + col[1], pw),
        (int)texel_bits(tb + col[2], pw), (int)texel_bits(tb + col[3], pw));
    const __m128 fx4 = _mm_loadu_ps(p.fx + q0), gx4 = _mm_loadu_ps(p.gx + q0);
    const __m256 fy = _mm256_set_m128(_mm_set1_ps(fb), _mm_set1_ps(fa));
    const __m256 gy = _mm256_set_m128(_mm_set1_ps(1.0f - fb), _mm_set1_ps(1.0f - fa));
    const __m256 cov = coverage8(words, _mm256_set_m128(fx4, fx4), _mm256_set_m128(gx4, gx4), fy, gy, vk);
    const __m256 use = _mm256_and_ps(in, gt_zero(cov));
    const int live = _mm256_movemask_ps(use);
    if (!live) return;
    const int px = p.a + q0;
    const __m256 kc = _mm256_min_ps(cov, _mm256_set1_ps(1.0f));
    if (px + 4 <= c->w) {
        // blend4: lanes whose alpha step s is not positive keep their bytes
        const __m256 u = _mm256_and_ps(use, gt_zero(_mm256_mul_ps(kc, planes[3])));
        if (!_mm256_movemask_ps(u)) return;
        unsigned char* da = la + px * 4;
        unsigned char* db = two ? lb + px * 4 : da;
        const __m256i old = _mm256_set_m128i(_mm_loadu_si128((const __m128i*)(void*)db),
                                             _mm_loadu_si128((const __m128i*)(void*)da));
        const __m256i r = blend8_px<MODE>(old, planes, kc, u);
        _mm_storeu_si128((__m128i*)(void*)da, _mm256_castsi256_si128(r));
        if (two) _mm_storeu_si128((__m128i*)(void*)db, _mm256_extracti128_si256(r, 1));
        return;
    }
    alignas(32) float cv[8];
    _mm256_store_ps(cv, kc);
    for (int l = 0; l < 8; ++l)
        if (live >> l & 1) blend<MODE>((l < 4 ? la : lb) + (px + (l & 3)) * 4, src, cv[l]);
}

// Columns q0 .. q0 + 3 of four rows as two groups of eight side by side (rows 0-1 and 2-3), so
// that the work of the two overlaps; pixels of columns left out are read and written back as
// they were.
template <int MODE>
WIDE_FN void quad_group(canvas* c, const flat_plan& p, const unsigned char* const t[4], unsigned char* const line[4],
                        const float fy[4], const float gy[4], const __m256 planes[4], __m256 vk, const source& src)
{
    const int q0 = p.q0, pw = p.pw, px = p.a + q0;
    const __m128i in4 = _mm_loadu_si128((const __m128i*)(const void*)(p.in + q0));
    if (px + 4 > c->w) {
        pair_group<MODE>(c, p, t[0], line[0], fy[0], t[1], line[1], fy[1], planes, vk, src);
        pair_group<MODE>(c, p, t[2], line[2], fy[2], t[3], line[3], fy[3], planes, vk, src);
        return;
    }
    const int* col = p.col + q0;
    const __m256 in = _mm256_castsi256_ps(_mm256_set_m128i(in4, in4));
    const __m256i w0 = _mm256_setr_epi32(
        (int)texel_bits(t[0] + col[0], pw), (int)texel_bits(t[0] + col[1], pw), (int)texel_bits(t[0] + col[2], pw),
        (int)texel_bits(t[0] + col[3], pw), (int)texel_bits(t[1] + col[0], pw), (int)texel_bits(t[1] + col[1], pw),
        (int)texel_bits(t[1] + col[2], pw), (int)texel_bits(t[1] + col[3], pw));
    const __m256i w1 = _mm256_setr_epi32(
        (int)texel_bits(t[2] + col[0], pw), (int)texel_bits(t[2] + col[1], pw), (int)texel_bits(t[2] + col[2], pw),
        (int)texel_bits(t[2] + col[3], pw), (int)texel_bits(t[3] + col[0], pw), (int)texel_bits(t[3] + col[1], pw),
        (int)texel_bits(t[3] + col[2], pw), (int)texel_bits(t[3] + col[3], pw));
    const __m128 fx4 = _mm_loadu_ps(p.fx + q0), gx4 = _mm_loadu_ps(p.gx + q0);
    const __m256 fx = _mm256_set_m128(fx4, fx4), gx = _mm256_set_m128(gx4, gx4);
    const __m256 cov0 = coverage8(w0, fx, gx, _mm256_set_m128(_mm_set1_ps(fy[1]), _mm_set1_ps(fy[0])),
                                  _mm256_set_m128(_mm_set1_ps(gy[1]), _mm_set1_ps(gy[0])), vk);
    const __m256 cov1 = coverage8(w1, fx, gx, _mm256_set_m128(_mm_set1_ps(fy[3]), _mm_set1_ps(fy[2])),
                                  _mm256_set_m128(_mm_set1_ps(gy[3]), _mm_set1_ps(gy[2])), vk);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 kc0 = _mm256_min_ps(cov0, one), kc1 = _mm256_min_ps(cov1, one);
    // blend4: lanes whose coverage or alpha step s is not positive keep their bytes
    const __m256 u0 = _mm256_and_ps(_mm256_and_ps(in, gt_zero(cov0)), gt_zero(_mm256_mul_ps(kc0, planes[3])));
    const __m256 u1 = _mm256_and_ps(_mm256_and_ps(in, gt_zero(cov1)), gt_zero(_mm256_mul_ps(kc1, planes[3])));
    unsigned char* d[4];
    for (int r = 0; r < 4; ++r) d[r] = line[r] + px * 4;
    const __m256i old0 = _mm256_set_m128i(_mm_loadu_si128((const __m128i*)(void*)d[1]),
                                          _mm_loadu_si128((const __m128i*)(void*)d[0]));
    const __m256i old1 = _mm256_set_m128i(_mm_loadu_si128((const __m128i*)(void*)d[3]),
                                          _mm_loadu_si128((const __m128i*)(void*)d[2]));
    const __m256i r0 = blend8_px<MODE>(old0, planes, kc0, u0);
    const __m256i r1 = blend8_px<MODE>(old1, planes, kc1, u1);
    _mm_storeu_si128((__m128i*)(void*)d[0], _mm256_castsi256_si128(r0));
    _mm_storeu_si128((__m128i*)(void*)d[1], _mm256_extracti128_si256(r0, 1));
    _mm_storeu_si128((__m128i*)(void*)d[2], _mm256_castsi256_si128(r1));
    _mm_storeu_si128((__m128i*)(void*)d[3], _mm256_extracti128_si256(r1, 1));
}

// Rows of five to eight sampled columns: columns q0 .. q0 + 7 of two rows as two groups of eight
// side by side, so that the work of the two overlaps (tb null: the first row alone). Pixels of
// columns left out are read and written back as they were.
template <int MODE>
WIDE_FN void two_rows8(canvas* c, const flat_plan& p, const unsigned char* ta, unsigned char* la, float fa, float ga,
                       const unsigned char* tb, unsigned char* lb, float fb, float gb, const __m256 planes[4],
                       __m256 vk, const source& src)
{
    const int q0 = p.q0, pw = p.pw, px = p.a + q0;
    const int* col = p.col + q0;
    const __m256 in = _mm256_loadu_ps((const float*)(const void*)(p.in + q0));
    const __m256 fx = _mm256_loadu_ps(p.fx + q0), gx = _mm256_loadu_ps(p.gx + q0);
    const __m256 one = _mm256_set1_ps(1.0f);
    const bool two = tb != nullptr;
    if (!two) {
        tb = ta;
        fb = fa;
        gb = ga;
    }
    const __m256i wa = _mm256_setr_epi32(
        (int)texel_bits(ta + col[0], pw), (int)texel_bits(ta + col[1], pw), (int)texel_bits(ta + col[2], pw),
        (int)texel_bits(ta + col[3], pw), (int)texel_bits(ta + col[4], pw), (int)texel_bits(ta + col[5], pw),
        (int)texel_bits(ta + col[6], pw), (int)texel_bits(ta + col[7], pw));
    const __m256i wb = _mm256_setr_epi32(
        (int)texel_bits(tb + col[0], pw), (int)texel_bits(tb + col[1], pw), (int)texel_bits(tb + col[2], pw),
        (int)texel_bits(tb + col[3], pw), (int)texel_bits(tb + col[4], pw), (int)texel_bits(tb + col[5], pw),
        (int)texel_bits(tb + col[6], pw), (int)texel_bits(tb + col[7], pw));
    const __m256 ca = coverage8(wa, fx, gx, _mm256_set1_ps(fa), _mm256_set1_ps(ga), vk);
    const __m256 cb = coverage8(wb, fx, gx, _mm256_set1_ps(fb), _mm256_set1_ps(gb), vk);
    const __m256 ka = _mm256_min_ps(ca, one), kb = _mm256_min_ps(cb, one);
    const __m256 ua = _mm256_and_ps(in, gt_zero(ca)), ub = _mm256_and_ps(in, gt_zero(cb));
    if (px + 8 > c->w) {
        alignas(32) float cv[2][8];
        _mm256_store_ps(cv[0], ka);
        _mm256_store_ps(cv[1], kb);
        const int live[2] = {_mm256_movemask_ps(ua), two ? _mm256_movemask_ps(ub) : 0};
        unsigned char* lines[2] = {la, lb};
        for (int r = 0; r < 2; ++r)
            for (int n = 0; n < 8; ++n)
                if (live[r] >> n & 1) blend<MODE>(lines[r] + (px + n) * 4, src, cv[r][n]);
        return;
    }
    unsigned char* da = la + px * 4;
    const __m256i oa = _mm256_loadu_si256((const __m256i*)(void*)da);
    _mm256_storeu_si256((__m256i*)(void*)da, blend8_px<MODE>(oa, planes, ka, ua));
    if (!two) return;
    unsigned char* db = lb + px * 4;
    const __m256i ob = _mm256_loadu_si256((const __m256i*)(void*)db);
    _mm256_storeu_si256((__m256i*)(void*)db, blend8_px<MODE>(ob, planes, kb, ub));
}

// floor of eight values between -1 and a bitmap size (the conversion truncates toward zero)
WIDE_FN __m256 floor8(__m256 v)
{
    const __m256 t = _mm256_cvtepi32_ps(_mm256_cvttps_epi32(v));
    return _mm256_sub_ps(t, _mm256_and_ps(_mm256_cmp_ps(t, v, _CMP_GT_OS), _mm256_set1_ps(1.0f)));
}

// The terms of eight successive pixel rows from `first` on, with the single-precision steps of
// the scalar row: which rows sample the bitmap, their fractions and their bordered texel rows.
struct row_block {
    int live;                     // bit l: row first + l samples the bitmap (and is below py1)
    alignas(32) float fy[8];      // v - floor(v)
    alignas(32) float gy[8];      // 1 - that
    alignas(32) int texel[8];     // offset of the bordered texel row, 0 where not live
    __m256 vfy, vgy;
};

WIDE_FN void row_terms(const flat_plan& p, int first, row_block* b)
{
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i row = _mm256_add_epi32(_mm256_set1_epi32(first), lane);
    const __m256 dy = _mm256_sub_ps(_mm256_add_ps(_mm256_cvtepi32_ps(row), _mm256_set1_ps(0.5f)),
                                    _mm256_set1_ps(p.pivot_y));
    // ly = cos * dy - sin * dx is dy itself: cosine 1, and less a zero product changes nothing
    // (dy is never -0: it is a difference of finite values)
    const __m256 v = _mm256_sub_ps(_mm256_div_ps(_mm256_sub_ps(dy, _mm256_set1_ps(p.y0)), _mm256_set1_ps(p.k)),
                                   _mm256_set1_ps(0.5f));
    __m256 in = _mm256_and_ps(_mm256_cmp_ps(v, _mm256_set1_ps(-1.0f), _CMP_GE_OS),
                              _mm256_cmp_ps(v, _mm256_set1_ps(p.hf), _CMP_LE_OS));
    in = _mm256_and_ps(in, _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(p.py1), row)));
    const __m256 fj = floor8(v);
    b->vfy = _mm256_sub_ps(v, fj);
    b->vgy = _mm256_sub_ps(_mm256_set1_ps(1.0f), b->vfy);
    const __m256i texel = _mm256_mullo_epi32(_mm256_add_epi32(_mm256_cvttps_epi32(fj), _mm256_set1_epi32(1)),
                                             _mm256_set1_epi32(p.pw));
    b->live = _mm256_movemask_ps(in);
    _mm256_store_ps(b->fy, b->vfy);
    _mm256_store_ps(b->gy, b->vgy);
    _mm256_store_si256((__m256i*)(void*)b->texel, _mm256_and_si256(texel, _mm256_castps_si256(in)));
}

// Column q of the eight rows of a block as one group (lanes are rows), blended one pixel at a
// time: the pixels lie a row apart.
template <int MODE>
WIDE_FN void column_group(canvas* c, const flat_plan& p, const row_block& b, int first, int q, const __m256 planes[4],
                          __m256 vk)
{
    const unsigned char* t = p.padded + p.col[q];
    const int pw = p.pw;
    const __m256i words = _mm256_setr_epi32(
        (int)texel_bits(t + b.texel[0], pw), (int)texel_bits(t + b.texel[1], pw), (int)texel_bits(t + b.texel[2], pw),
        (int)texel_bits(t + b.texel[3], pw), (int)texel_bits(t + b.texel[4], pw), (int)texel_bits(t + b.texel[5], pw),
        (int)texel_bits(t + b.texel[6], pw), (int)texel_bits(t + b.texel[7], pw));
    const __m256 cov = coverage8(words, _mm256_set1_ps(p.fx[q]), _mm256_set1_ps(p.gx[q]), b.vfy, b.vgy, vk);
    const __m256 kc = _mm256_min_ps(cov, _mm256_set1_ps(1.0f));
    const __m256i rows_in = _mm256_cmpgt_epi32(_mm256_and_si256(_mm256_set1_epi32(b.live),
                                                                _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128)),
                                               _mm256_setzero_si256());
    // blend4: lanes whose coverage or alpha step s is not positive keep their bytes
    const __m256 use = _mm256_and_ps(_mm256_and_ps(_mm256_castsi256_ps(rows_in), gt_zero(cov)),
                                     gt_zero(_mm256_mul_ps(kc, planes[3])));
    const int live = _mm256_movemask_ps(use);
    if (!live) return;
    // The live rows are one run (v grows with the row): lanes outside it read a row of the run
    // (inside the canvas) and write nothing.
    const int lo = __builtin_ctz((unsigned)b.live), hi = 31 - __builtin_clz((unsigned)b.live);
    const size_t stride = (size_t)c->w;
    uint32_t* column = (uint32_t*)(void*)c->px + (size_t)first * stride + (size_t)(p.a + q);
    uint32_t old[8];
    for (int l = 0; l < 8; ++l) old[l] = column[(size_t)(l < lo ? lo : (l > hi ? hi : l)) * stride];
    const __m256i px = _mm256_setr_epi32((int)old[0], (int)old[1], (int)old[2], (int)old[3], (int)old[4], (int)old[5],
                                         (int)old[6], (int)old[7]);
    alignas(32) uint32_t out[8];
    _mm256_store_si256((__m256i*)(void*)out, blend8_px<MODE>(px, planes, kc, use));
    for (int l = lo; l <= hi; ++l) column[(size_t)l * stride] = out[l];  // unchanged where not used
}

// The rows of glyph_flat, eight rows' terms at a time. Rows of three or four sampled columns go
// four rows at a time (two rows to a group of eight), rows of five to eight two rows at a time (a
// group each), wider ones eight columns at a time. One or two columns left over after the whole
// groups (and rows of one or two columns) are done a column at a time, the eight rows of a block
// in one group. Every pixel is decided here.
template <int MODE>
__attribute__((target("avx2"))) void flat_rows8(canvas* c, const flat_plan& p, const rgba& colour)
{
    const int q0 = p.q0, q1 = p.q1, pw = p.pw;
    const int len = q1 - q0;
    const bool pairs = len == 3 || len == 4;
    const int tail = pairs ? 0 : len & 7;
    const int q_main = (tail == 1 || tail == 2) ? q1 - tail : q1;
    int* col = p.col;
    // at most seven columns after q1 are read (the arrays have eight spare at the end)
    _mm256_storeu_si256((__m256i*)(void*)(p.in + q1), _mm256_setzero_si256());
    _mm256_storeu_si256((__m256i*)(void*)(col + q1), _mm256_setzero_si256());
    // rows of three or four columns waiting for their group of four rows
    const unsigned char* wait_t[4];
    unsigned char* wait_line[4];
    float wait_fy[4], wait_gy[4];
    int waiting = 0;
    // rows of five to eight columns (one group each) waiting for a second row
    const bool single = !pairs && q_main > q0 && q_main - q0 <= 8;
    const unsigned char* held_t = nullptr;
    unsigned char* held_line = nullptr;
    float held_fy = 0.0f, held_gy = 0.0f;
    const __m256 one = _mm256_set1_ps(1.0f), vk = _mm256_set1_ps(p.k);
    const __m256 planes[4] = {_mm256_set1_ps(colour.r), _mm256_set1_ps(colour.g), _mm256_set1_ps(colour.b),
                              _mm256_set1_ps(colour.a)};
    const source src(colour);
    row_block b;
    for (int first = p.py0; first < p.py1; first += 8) {
        row_terms(p, first, &b);
        if (!b.live) continue;
        for (int bits = b.live; bits; bits &= bits - 1) {
            const int l = __builtin_ctz((unsigned)bits);
            const float fy = b.fy[l];
            const unsigned char* t = p.padded + b.texel[l];
            unsigned char* line = c->px + (size_t)(first + l) * c->w * 4;
            if (pairs) {
                wait_t[waiting] = t;
                wait_line[waiting] = line;
                wait_fy[waiting] = fy;
                wait_gy[waiting] = b.gy[l];
                if (++waiting == 4) {
                    quad_group<MODE>(c, p, wait_t, wait_line, wait_fy, wait_gy, planes, vk, src);
                    waiting = 0;
                }
                continue;
            }
            if (single) {
                if (!held_t) {
                    held_t = t;
                    held_line = line;
                    held_fy = fy;
                    held_gy = b.gy[l];
                } else {
                    two_rows8<MODE>(c, p, held_t, held_line, held_fy, held_gy, t, line, fy, b.gy[l], planes, vk, src);
                    held_t = nullptr;
                }
                continue;
            }
            const __m256 vfy = _mm256_set1_ps(fy), vgy = _mm256_set1_ps(b.gy[l]);
            for (int q = q0; q < q_main; q += 8) {
                const __m256 in = _mm256_loadu_ps((const float*)(const void*)(p.in + q));
                if (!_mm256_movemask_ps(in)) continue;
                const __m256i words = _mm256_setr_epi32(
                    (int)texel_bits(t + col[q], pw), (int)texel_bits(t + col[q + 1], pw),
                    (int)texel_bits(t + col[q + 2], pw), (int)texel_bits(t + col[q + 3], pw),
                    (int)texel_bits(t + col[q + 4], pw), (int)texel_bits(t + col[q + 5], pw),
                    (int)texel_bits(t + col[q + 6], pw), (int)texel_bits(t + col[q + 7], pw));
                const __m256 cov =
                    coverage8(words, _mm256_loadu_ps(p.fx + q), _mm256_loadu_ps(p.gx + q), vfy, vgy, vk);
                const __m256 use = _mm256_and_ps(in, gt_zero(cov));
                const int live = _mm256_movemask_ps(use);
                if (!live) continue;
                const int px = p.a + q;
                const __m256 kc = _mm256_min_ps(cov, one);
                if (px + 8 <= c->w) {
                    // blend4: lanes whose alpha step s is not positive keep their bytes
                    const __m256 u = _mm256_and_ps(use, gt_zero(_mm256_mul_ps(kc, planes[3])));
                    if (!_mm256_movemask_ps(u)) continue;
                    unsigned char* d = line + px * 4;
                    const __m256i old = _mm256_loadu_si256((const __m256i*)(void*)d);
                    _mm256_storeu_si256((__m256i*)(void*)d, blend8_px<MODE>(old, planes, kc, u));
                } else {
                    alignas(32) float cv[8];
                    _mm256_store_ps(cv, kc);
                    for (int n = 0; n < 8; ++n)
                        if (live >> n & 1) blend<MODE>(line + (px + n) * 4, src, cv[n]);
                }
            }
        }
        for (int q = q_main; q < q1; ++q)
            if (p.in[q]) column_group<MODE>(c, p, b, first, q, planes, vk);
    }
    if (held_t) two_rows8<MODE>(c, p, held_t, held_line, held_fy, held_gy, nullptr, nullptr, 0.0f, 0.0f, planes, vk, src);
    if (waiting >= 2) pair_group<MODE>(c, p, wait_t[0], wait_line[0], wait_fy[0], wait_t[1], wait_line[1], wait_fy[1], planes, vk, src);
    if (waiting & 1)
        pair_group<MODE>(c, p, wait_t[waiting - 1], wait_line[waiting - 1], wait_fy[waiting - 1], nullptr, nullptr, 0.0f,
                         planes, vk, src);
}

#undef WIDE_FN

}  // namespace draw_wide
#endif
