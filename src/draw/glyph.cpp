// The glyph rasteriser: draw_glyph (declared in draw/font.h). The plain form is draw_plain::glyph;
// the fast path gives its bytes with these shortcuts (bench_scenes_frames, one core; all of them
// together, plain -> fast: anagram 11.0 -> 4.6 ms, greets 7.9 -> 2.1, outro 8.3 -> 2.6):
// - ink box: per glyph, the bounding box of the texels above each of a ladder of values; a draw
//   leaves out the pixels whose sample cannot reach the value where coverage becomes positive
//   (most of a glyph's rectangle at small sizes, its wide margin at all sizes);
// - bordered bitmap: the bitmap inside a rim of zero texels, so a sample reads its four texels
//   without bounds checks;
// - rotated glyphs four pixels at a time (SSE2), each row narrowed to the ink box's columns
//   (greets 6.8 -> 2.1 ms against the plain form for these alone);
// - unrotated glyphs (every line of text): u depends on the column only and v on the row only, so
//   the columns' texel positions and weights are worked out once per glyph and each row adds its
//   own; four pixels at a time (anagram 7.9 -> 5.0 ms against the rotated path for these).
#include "draw/font.h"
#include "draw/blend.h"
#include "draw/glyph_raster.h"
#include "draw/plain.h"
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace draw_blend;

namespace {

const int INK_LEVELS = 64;  // level m: texels > 4m

struct glyph_extra {
    unsigned char* padded;     // (w + 3) * (h + 3) bytes; texel (i, j) at (j + 1) * (w + 3) + i + 1
    short box[INK_LEVELS][4];  // first column, last column, first row, last row; none: first > last
};

glyph_extra extras[FONT_COUNT][256];

}  // namespace

void glyph_extras_release(int slot)
{
    for (glyph_extra& e : extras[slot]) std::free(e.padded);
    std::memset(extras[slot], 0, sizeof(extras[slot]));
}

void glyph_extras_build(int slot)
{
    for (int code = 0; code < 256; ++code) {
        const glyph& g = font_get(slot)->glyphs[code];
        glyph_extra& e = extras[slot][code];
        if (!g.sdf || g.w <= 0 || g.h <= 0) continue;
        const int pw = g.w + 3, ph = g.h + 3;
        e.padded = (unsigned char*)std::calloc((size_t)pw * (size_t)ph, 1);
        if (e.padded)
            for (int j = 0; j < g.h; ++j) std::memcpy(e.padded + (size_t)(j + 1) * pw + 1, g.sdf + (size_t)j * g.w, (size_t)g.w);
        int bound[256][4];  // box of the texels of each value
        for (int v = 0; v < 256; ++v) {
            bound[v][0] = bound[v][2] = 1 << 20;
            bound[v][1] = bound[v][3] = -1;
        }
        for (int j = 0; j < g.h; ++j)
            for (int i = 0; i < g.w; ++i) {
                int* b = bound[g.sdf[j * g.w + i]];
                b[0] = i < b[0] ? i : b[0];
                b[1] = i > b[1] ? i : b[1];
                b[2] = j < b[2] ? j : b[2];
                b[3] = j > b[3] ? j : b[3];
            }
        int box[4] = {1 << 20, -1, 1 << 20, -1};
        for (int v = 255; v >= 1; --v) {  // v - 1 is the highest level whose box takes value v
            const int* b = bound[v];
            box[0] = b[0] < box[0] ? b[0] : box[0];
            box[1] = b[1] > box[1] ? b[1] : box[1];
            box[2] = b[2] < box[2] ? b[2] : box[2];
            box[3] = b[3] > box[3] ? b[3] : box[3];
            if ((v - 1) % 4 != 0) continue;
            short* out = e.box[(v - 1) / 4];
            const int none[4] = {1, 0, 1, 0};
            for (int q = 0; q < 4; ++q) out[q] = (short)(box[1] < 0 ? none[q] : box[q]);
        }
    }
}

#if DRAW_X86
namespace {

// Coverage of a pixel whose sample has this value.
inline float coverage_of(float value, float k) { return (value - 128.0f) * 0.0625f * k + 0.5f; }

// The part of the bitmap that can give a positive coverage at scale k, in texels: a pixel whose
// four texels all lie outside it samples at most 4m (plus a few units in the last place: the
// bilinear weights sum to one), and coverage grows with the value, so coverage_of(4m + 1) <= 0
// leaves it undrawn. The box is that of level m, the highest level for which this holds; false
// when nothing can show. Without such a level the whole bitmap and its one-texel rim count.
bool ink_box(const glyph& g, const glyph_extra& e, float k, int box[4])
{
    int lo = 0, hi = INK_LEVELS - 1, best = -1;
    if (coverage_of(1.0f, k) > 0.0f) hi = -1;  // not even level 0: small sizes
    while (lo <= hi) {
        int m = (lo + hi) / 2;
        if (coverage_of((float)(4 * m + 1), k) <= 0.0f) {
            best = m;
            lo = m + 1;
        } else {
            hi = m - 1;
        }
    }
    if (best < 0) {
        const int whole[4] = {-1, g.w, -1, g.h};
        std::memcpy(box, whole, sizeof whole);
        return true;
    }
    const short* b = e.box[best];
    if (b[0] > b[1]) return false;
    for (int q = 0; q < 4; ++q) box[q] = b[q];
    return true;
}

// The four texels of each lane's sample at t + idx: (i, j), (i + 1, j), (i, j + 1), (i + 1, j + 1).
inline uint32_t texel_bits(const unsigned char* p, int pw)
{
    uint16_t top, bottom;
    std::memcpy(&top, p, 2);
    std::memcpy(&bottom, p + pw, 2);
    return (uint32_t)top | (uint32_t)bottom << 16;
}

// Coverage of four samples from their texel words and weights.
inline __m128 coverage4(__m128i words, __m128 fx, __m128 gx, __m128 fy, __m128 gy, __m128 vk)
{
    const __m128i low = _mm_set1_epi32(255);
    const __m128 t00 = _mm_cvtepi32_ps(_mm_and_si128(words, low));
    const __m128 t10 = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(words, 8), low));
    const __m128 t01 = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(words, 16), low));
    const __m128 t11 = _mm_cvtepi32_ps(_mm_srli_epi32(words, 24));
    __m128 top = _mm_add_ps(_mm_mul_ps(t00, gx), _mm_mul_ps(t10, fx));
    __m128 bottom = _mm_add_ps(_mm_mul_ps(t01, gx), _mm_mul_ps(t11, fx));
    __m128 value = _mm_add_ps(_mm_mul_ps(top, gy), _mm_mul_ps(bottom, fy));
    return _mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_sub_ps(value, _mm_set1_ps(128.0f)), _mm_set1_ps(0.0625f)), vk),
                      _mm_set1_ps(0.5f));
}

// floor of four values between -1 and a bitmap size (the conversion truncates toward zero)
inline __m128 floor4(__m128 v)
{
    const __m128 t = _mm_cvtepi32_ps(_mm_cvttps_epi32(v));
    return _mm_sub_ps(t, _mm_and_ps(_mm_cmpgt_ps(t, v), _mm_set1_ps(1.0f)));
}

// Blends the lanes `use` of a group of four pixels at x of a row at coverages k, one at a time where
// the group reaches past the canvas's right edge cw.
template <int MODE>
inline void blend_group(unsigned char* line, int cw, int x, __m128 k, __m128 use, const __m128 planes[4],
                        const rgba& colour)
{
    if (x + 4 <= cw) return blend4<MODE>(line + x * 4, planes, k, use);
    alignas(16) float cv[4];
    _mm_store_ps(cv, k);
    const int live = _mm_movemask_ps(use);
    for (int l = 0; l < 4; ++l)
        if (live >> l & 1) blend_scalar<MODE>(line + (x + l) * 4, colour, cv[l]);
}

// Rotated glyphs. A pixel can only show if the texels of its sample meet the ink box
// [ia, ib] x [ja, jb], that is if ia - 1 <= u < ib + 1 and ja - 1 <= v < jb + 1: rows are
// narrowed to the columns whose local coordinates can fall in that range, widened by two pixels
// (far beyond the rounding of the coordinates); the exact tests still decide every pixel visited.
template <int MODE>
void glyph_rotated(canvas* c, const glyph& g, const glyph_extra& ex, const int box[4], float k, float x0, float y0,
                   float cs, float sn, float pivot_x, float pivot_y, int px0, int px1, int py0, int py1,
                   const rgba& colour)
{
    const double lx0 = (double)x0 + ((double)box[0] - 0.5) * k, lx1 = (double)x0 + ((double)box[1] + 1.5) * k;
    const double ly0 = (double)y0 + ((double)box[2] - 0.5) * k, ly1 = (double)y0 + ((double)box[3] + 1.5) * k;
    const bool use_cos = std::fabs(cs) >= 0.01f, use_sin = std::fabs(sn) >= 0.01f;
    const __m128 lane = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f);
    const __m128 vcs = _mm_set1_ps(cs), vsn = _mm_set1_ps(sn), vk = _mm_set1_ps(k);
    const __m128 half = _mm_set1_ps(0.5f), one = _mm_set1_ps(1.0f), minus_one = _mm_set1_ps(-1.0f);
    const __m128 vx0 = _mm_set1_ps(x0), vy0 = _mm_set1_ps(y0), vpx = _mm_set1_ps(pivot_x);
    const __m128 vw = _mm_set1_ps((float)g.w), vh = _mm_set1_ps((float)g.h);
    const int pw = g.w + 3;
    const __m128 vpw = _mm_set1_ps((float)pw);
    const __m128 planes[4] = {_mm_set1_ps(colour.r), _mm_set1_ps(colour.g), _mm_set1_ps(colour.b),
                              _mm_set1_ps(colour.a)};
    for (int py = py0; py < py1; ++py) {
        unsigned char* line = c->px + (size_t)py * c->w * 4;
        const float dy = (float)py + 0.5f - pivot_y;
        int a = px0, e = px1;
        double dlo = -1e30, dhi = 1e30;  // range of dx = centre - pivot x
        if (use_cos) {
            double p = (lx0 - (double)sn * dy) / cs, q = (lx1 - (double)sn * dy) / cs;
            dlo = max_of(dlo, min_of(p, q));
            dhi = min_of(dhi, max_of(p, q));
        }
        if (use_sin) {
            double p = ((double)cs * dy - ly1) / sn, q = ((double)cs * dy - ly0) / sn;
            dlo = max_of(dlo, min_of(p, q));
            dhi = min_of(dhi, max_of(p, q));
        }
        if (!(dlo <= dhi)) continue;
        double first = ceil_d(dlo + pivot_x - 0.5) - 2.0, end = floor_d(dhi + pivot_x - 0.5) + 3.0;
        if (first > a) a = first < e ? (int)first : e;
        if (end < e) e = end > a ? (int)end : a;
        const __m128 sn_dy = _mm_set1_ps(sn * dy), cs_dy = _mm_set1_ps(cs * dy);
        for (int px = a; px < e; px += 4) {
            __m128 dx = _mm_sub_ps(_mm_add_ps(_mm_add_ps(_mm_set1_ps((float)px), lane), half), vpx);
            __m128 u = _mm_sub_ps(_mm_div_ps(_mm_sub_ps(_mm_add_ps(_mm_mul_ps(vcs, dx), sn_dy), vx0), vk), half);
            __m128 v = _mm_sub_ps(_mm_div_ps(_mm_sub_ps(_mm_sub_ps(cs_dy, _mm_mul_ps(vsn, dx)), vy0), vk), half);
            __m128 inside = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(u, minus_one), _mm_cmpge_ps(v, minus_one)),
                                       _mm_and_ps(_mm_cmple_ps(u, vw), _mm_cmple_ps(v, vh)));
            int live = _mm_movemask_ps(inside);
            if (e - px < 4) live &= (1 << (e - px)) - 1;
            if (!live) continue;
            const __m128 fi = floor4(u), fj = floor4(v);
            // texel (i, j) of the bordered bitmap; lanes left out read its first byte
            __m128 at = _mm_add_ps(_mm_mul_ps(_mm_add_ps(fj, one), vpw), _mm_add_ps(fi, one));
            alignas(16) int idx[4];
            _mm_store_si128((__m128i*)idx, _mm_and_si128(_mm_cvttps_epi32(at), _mm_castps_si128(inside)));
            const unsigned char* t = ex.padded;
            const __m128i words = _mm_setr_epi32((int)texel_bits(t + idx[0], pw), (int)texel_bits(t + idx[1], pw),
                                                 (int)texel_bits(t + idx[2], pw), (int)texel_bits(t + idx[3], pw));
            const __m128 fx = _mm_sub_ps(u, fi), fy = _mm_sub_ps(v, fj);
            const __m128 cov = coverage4(words, fx, _mm_sub_ps(one, fx), fy, _mm_sub_ps(one, fy), vk);
            live &= _mm_movemask_ps(_mm_cmpgt_ps(cov, _mm_setzero_ps()));
            if (!live) continue;
            const __m128i bits = _mm_setr_epi32(1, 2, 4, 8);
            const __m128 use = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(live), bits), bits));
            blend_group<MODE>(line, c->w, px, _mm_min_ps(cov, one), use, planes, colour);
        }
    }
}

// Unrotated glyphs (angle 0: cosine 1, sine a zero). Then lx = dx and ly = dy exactly (adding or
// subtracting a zero changes nothing but the sign of a zero, which the next subtraction of x0 or
// y0 removes), so u depends on the column only and v on the row only.
const int FLAT_MAX = 2048;                // wider spans take glyph_rotated
alignas(32) int flat_col[FLAT_MAX + 8];   // bordered column i + 1 of the sample, 0 where left out
alignas(32) int flat_in[FLAT_MAX + 8];    // all bits where -1 <= u <= w
alignas(32) float flat_fx[FLAT_MAX + 8];  // u - floor(u)
alignas(32) float flat_gx[FLAT_MAX + 8];  // 1 - that

// One row of an unrotated glyph, columns [q0, q1) of the plan from pixel a, four at a time.
template <int MODE>
void flat_row4(unsigned char* line, int cw, int a, int q0, int q1, const unsigned char* t, int pw, float fy, float k,
               const rgba& colour)
{
    const __m128 vfy = _mm_set1_ps(fy), vgy = _mm_set1_ps(1.0f - fy), vk = _mm_set1_ps(k), one = _mm_set1_ps(1.0f);
    const __m128 planes[4] = {_mm_set1_ps(colour.r), _mm_set1_ps(colour.g), _mm_set1_ps(colour.b),
                              _mm_set1_ps(colour.a)};
    for (int q = q0; q < q1; q += 4) {
        const __m128 in = _mm_loadu_ps((const float*)(const void*)(flat_in + q));
        if (!_mm_movemask_ps(in)) continue;
        const int* col = flat_col + q;
        const __m128i words = _mm_setr_epi32((int)texel_bits(t + col[0], pw), (int)texel_bits(t + col[1], pw),
                                             (int)texel_bits(t + col[2], pw), (int)texel_bits(t + col[3], pw));
        const __m128 cov = coverage4(words, _mm_loadu_ps(flat_fx + q), _mm_loadu_ps(flat_gx + q), vfy, vgy, vk);
        const __m128 use = _mm_and_ps(in, _mm_cmpgt_ps(cov, _mm_setzero_ps()));
        if (_mm_movemask_ps(use)) blend_group<MODE>(line, cw, a + q, _mm_min_ps(cov, one), use, planes, colour);
    }
}

// The unrotated glyph: the column plan, then row by row. False when it does not apply (too wide).
template <int MODE>
bool glyph_flat(canvas* c, const glyph& g, const glyph_extra& ex, const int box[4], float k, float x0, float y0,
                float sn, float pivot_x, float pivot_y, int px0, int px1, int py0, int py1, const rgba& colour)
{
    int a = px0, e = px1;
    // With the whole bitmap and its rim as the ink box, the columns its samples can meet reach
    // beyond the glyph's own pixel range on both sides by more than half a pixel, while the
    // single-precision corners of that range are off by less than a fifth of a pixel where pivot
    // and pen lie within 2^20: so only a box inside the bitmap narrows them.
    const bool whole = box[0] == -1 && box[1] == g.w && std::fabs(pivot_x) < 1048576.0f && std::fabs(x0) < 1048576.0f;
    if (!whole) {
        const double lx0 = (double)x0 + ((double)box[0] - 0.5) * k, lx1 = (double)x0 + ((double)box[1] + 1.5) * k;
        double first = ceil_d(lx0 + pivot_x - 0.5) - 2.0, end = floor_d(lx1 + pivot_x - 0.5) + 3.0;
        if (first > a) a = first < e ? (int)first : e;
        if (end < e) e = end > a ? (int)end : a;
        if (a >= e) return true;
    }
    const int n = e - a;
    if (n > FLAT_MAX) return false;
    const __m128 lane = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f), half = _mm_set1_ps(0.5f), one = _mm_set1_ps(1.0f);
    const __m128 vk = _mm_set1_ps(k), vx0 = _mm_set1_ps(x0), vpx = _mm_set1_ps(pivot_x);
    const __m128 minus_one = _mm_set1_ps(-1.0f), vw = _mm_set1_ps((float)g.w);
    int q0 = -1, q1 = 0;  // the first and past the last column inside (u grows with the column)
    for (int q = 0; q < n; q += 4) {
        // lx = cos * dx + sin * dy is dx itself (dx is never -0: a difference of finite values)
        __m128 lx = _mm_sub_ps(_mm_add_ps(_mm_add_ps(_mm_set1_ps((float)(a + q)), lane), half), vpx);
        __m128 u = _mm_sub_ps(_mm_div_ps(_mm_sub_ps(lx, vx0), vk), half);
        __m128 in = _mm_and_ps(_mm_cmpge_ps(u, minus_one), _mm_cmple_ps(u, vw));
        if (n - q < 4) in = _mm_and_ps(in, _mm_cmplt_ps(lane, _mm_set1_ps((float)(n - q))));
        __m128 fi = floor4(u);
        __m128 fx = _mm_sub_ps(u, fi);
        _mm_store_si128((__m128i*)(flat_col + q), _mm_and_si128(_mm_cvttps_epi32(_mm_add_ps(fi, one)), _mm_castps_si128(in)));
        _mm_store_si128((__m128i*)(flat_in + q), _mm_castps_si128(in));
        _mm_store_ps(flat_fx + q, fx);
        _mm_store_ps(flat_gx + q, _mm_sub_ps(one, fx));
        const unsigned bits = (unsigned)_mm_movemask_ps(in);
        if (bits) {
            if (q0 < 0) q0 = q + __builtin_ctz(bits);
            q1 = q + 32 - __builtin_clz(bits);
        }
    }
    if (q0 < 0) return true;
    for (int q = q1; q < q1 + 4; ++q) flat_in[q] = flat_col[q] = 0;  // the groups reach past q1
    const int pw = g.w + 3;
    const float dx_a = (float)a + 0.5f - pivot_x;
    for (int py = py0; py < py1; ++py) {
        const float dy = (float)py + 0.5f - pivot_y;
        const float v = (1.0f * dy - sn * dx_a - y0) / k - 0.5f;
        if (!(v >= -1.0f && v <= (float)g.h)) continue;
        const float fj = floor_f(v);
        const unsigned char* t = ex.padded + ((int)fj + 1) * pw;
        unsigned char* line = c->px + (size_t)py * c->w * 4;
        flat_row4<MODE>(line, c->w, a, q0, q1, t, pw, v - fj, k, colour);
    }
    return true;
}

// Narrows [first, end) to the pixels within two of the double range lo..hi.
inline void narrow_to(double lo, double hi, int* first, int* end)
{
    double a = floor_d(lo) - 2.0, b = ceil_d(hi) + 2.0;
    if (a > (double)*first) *first = a < (double)*end ? (int)a : *end;
    if (b < (double)*end) *end = b > (double)*first ? (int)b : *first;
}

}  // namespace
#endif

void draw_glyph(canvas* c, int slot, float size, int code, float pivot_x, float pivot_y, float angle,
                float pen_x, float baseline_y, const rgba& colour, int mode)
{
    if (slot < 0 || slot >= FONT_COUNT) return;
#if DRAW_X86
    const font_slot& f = *font_get(slot);
    const glyph& g = f.glyphs[code & 255];
    const glyph_extra& ex = extras[slot][code & 255];
    if (draw_plain::chosen(draw_plain::P_GLYPH) || !ex.padded)
        return draw_plain::glyph(c, slot, size, code, pivot_x, pivot_y, angle, pen_x, baseline_y, colour, mode);
    if (!g.sdf || f.build_height <= 0) return;
    float k = size / (float)f.build_height;
    if (!(k > 0.0f)) return;
    float x0 = pen_x + (float)g.xoff * k, x1 = x0 + (float)g.w * k;
    float y0 = baseline_y + (float)g.yoff * k, y1 = y0 + (float)g.h * k;
    // cos 0 is 1 and sin 0 is the zero itself, sign included
    float cs = angle == 0.0f ? 1.0f : std::cos(angle), sn = angle == 0.0f ? angle : std::sin(angle);
    float lo_x = 0, hi_x = 0, lo_y = 0, hi_y = 0;
    if (angle == 0.0f) {
        // Each corner maps to the pivot plus the corner: times 1 changes nothing and the products
        // with the zero sine are zeros, which change no sum but the sign of a zero one (the pixel
        // range cannot tell). Rounding keeps the order, so x0 and y0 give the low ends.
        lo_x = pivot_x + x0;
        hi_x = pivot_x + x1;
        lo_y = pivot_y + y0;
        hi_y = pivot_y + y1;
    } else {
        draw_plain::turned_bounds(x0, x1, y0, y1, cs, sn, pivot_x, pivot_y, &lo_x, &hi_x, &lo_y, &hi_y);
    }
    int px0, px1, py0, py1;
    if (!draw_plain::pixel_range(lo_x, hi_x, c->w, &px0, &px1) || !draw_plain::pixel_range(lo_y, hi_y, c->h, &py0, &py1))
        return;
    int box[4];
    if (!ink_box(g, ex, k, box)) return;
    if (box[0] > 0 || box[1] < g.w - 1 || box[2] > 0 || box[3] < g.h - 1) {
        // the pixels around the ink box: its corners mapped to the canvas
        double bx[2] = {(double)x0 + ((double)box[0] - 0.5) * k, (double)x0 + ((double)box[1] + 1.5) * k};
        double by[2] = {(double)y0 + ((double)box[2] - 0.5) * k, (double)y0 + ((double)box[3] + 1.5) * k};
        double blo_x = 1e30, bhi_x = -1e30, blo_y = 1e30, bhi_y = -1e30;
        for (int i = 0; i < 4; ++i) {
            double X = pivot_x + bx[i & 1] * cs - by[i >> 1] * sn;
            double Y = pivot_y + bx[i & 1] * sn + by[i >> 1] * cs;
            blo_x = min_of(blo_x, X);
            bhi_x = max_of(bhi_x, X);
            blo_y = min_of(blo_y, Y);
            bhi_y = max_of(bhi_y, Y);
        }
        narrow_to(blo_x, bhi_x, &px0, &px1);
        narrow_to(blo_y, bhi_y, &py0, &py1);
        if (px0 >= px1 || py0 >= py1) return;
    }
    by_mode(mode, [&](auto m) {
        constexpr int M = decltype(m)::value;
        if (angle == 0.0f && glyph_flat<M>(c, g, ex, box, k, x0, y0, sn, pivot_x, pivot_y, px0, px1, py0, py1, colour))
            return;
        glyph_rotated<M>(c, g, ex, box, k, x0, y0, cs, sn, pivot_x, pivot_y, px0, px1, py0, py1, colour);
    });
#else
    draw_plain::glyph(c, slot, size, code, pivot_x, pivot_y, angle, pen_x, baseline_y, colour, mode);
#endif
}
