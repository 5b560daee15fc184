// The glyph rasteriser: draw_glyph (declared in draw/font.h), its plain form, one pixel at a time,
// and the fast path (the default), which gives its bytes with these shortcuts, each kept because it
// pays on a frame of the show (figures: bench/draw-fast-paths.md):
// - ink box: a draw leaves out the pixels whose sample cannot reach positive coverage (a glyph's
//   wide margin);
// - bordered bitmap: a rim of zero texels, so a sample reads its four texels without bounds checks;
// - four pixels at a time (SSE2), rotated rows narrowed to the turned ink box's columns;
// - unrotated glyphs: the columns' texel positions and weights and the rows' are worked out once per
//   glyph, since u depends on the column only and v on the row only;
// - the columns left over right of an unrotated glyph's groups of four go down four rows at a time
//   (small letters are 4 to 5 pixels wide).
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

// The bounds of the rectangle [x0, x1] x [y0, y1] turned by (cs, sn) about the pivot.
void turned_bounds(float x0, float x1, float y0, float y1, float cs, float sn, float pivot_x, float pivot_y,
                   float* lo_x, float* hi_x, float* lo_y, float* hi_y)
{
    const float cx[4] = {x0, x1, x0, x1}, cy[4] = {y0, y0, y1, y1};
    *lo_x = *hi_x = pivot_x + x0 * cs - y0 * sn;
    *lo_y = *hi_y = pivot_y + x0 * sn + y0 * cs;
    for (int i = 1; i < 4; ++i) {
        const float X = pivot_x + cx[i] * cs - cy[i] * sn, Y = pivot_y + cx[i] * sn + cy[i] * cs;
        *lo_x = X < *lo_x ? X : *lo_x;
        *hi_x = X > *hi_x ? X : *hi_x;
        *lo_y = Y < *lo_y ? Y : *lo_y;
        *hi_y = Y > *hi_y ? Y : *hi_y;
    }
}

// The plain form: each pixel centre taken into the glyph's frame and its texels, the bitmap
// sampled there bilinearly, one pixel of ramp at the drawn size.
void plain_glyph(canvas* c, const glyph& g, float k, float x0, float y0, float cs, float sn, float pivot_x,
                 float pivot_y, const int b[4], const rgba& colour, int mode)
{
    auto texel = [&](int i, int j) { return i < 0 || j < 0 || i >= g.w || j >= g.h ? 0.0f : (float)g.sdf[j * g.w + i]; };
    for (int py = b[2]; py < b[3]; ++py)
        for (int px = b[0]; px < b[1]; ++px) {
            float dx = (float)px + 0.5f - pivot_x, dy = (float)py + 0.5f - pivot_y;
            float u = (cs * dx + sn * dy - x0) / k - 0.5f;
            float v = (cs * dy - sn * dx - y0) / k - 0.5f;
            if (u < -1.0f || v < -1.0f || u > (float)g.w || v > (float)g.h) continue;
            float fi = std::floor(u), fj = std::floor(v);
            int i = (int)fi, j = (int)fj;
            float fx = u - fi, fy = v - fj;
            float value = (texel(i, j) * (1.0f - fx) + texel(i + 1, j) * fx) * (1.0f - fy) +
                          (texel(i, j + 1) * (1.0f - fx) + texel(i + 1, j + 1) * fx) * fy;
            // distance 16 texels per 128 values
            float cov = (value - 128.0f) * 0.0625f * k + 0.5f;
            cov = cov > 1.0f ? 1.0f : cov;
            if (cov > 0.0f) blend_any(c->px + ((size_t)py * c->w + px) * 4, colour, cov, mode);
        }
}

struct glyph_extra {
    unsigned char* padded;  // (w + 3) * (h + 3) bytes; texel (i, j) at (j + 1) * (w + 3) + i + 1
    unsigned char* peak;    // w + h bytes after it: the highest texel of each column, then of each row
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
        e.padded = (unsigned char*)std::calloc((size_t)pw * (size_t)ph + (size_t)(g.w + g.h), 1);
        if (!e.padded) continue;
        e.peak = e.padded + (size_t)pw * (size_t)ph;
        for (int j = 0; j < g.h; ++j) {
            std::memcpy(e.padded + (size_t)(j + 1) * pw + 1, g.sdf + (size_t)j * g.w, (size_t)g.w);
            for (int i = 0; i < g.w; ++i) {
                const unsigned char t = g.sdf[j * g.w + i];
                e.peak[i] = t > e.peak[i] ? t : e.peak[i];
                e.peak[g.w + j] = t > e.peak[g.w + j] ? t : e.peak[g.w + j];
            }
        }
    }
}

#if DRAW_X86
namespace {

// Coverage of a pixel whose sample has this value.
inline float coverage_of(float value, float k) { return (value - 128.0f) * 0.0625f * k + 0.5f; }

// The part of the bitmap that can give a positive coverage at scale k, in texels: a pixel whose
// four texels are all at most `floor` samples at most that (plus a few units in the last place:
// the bilinear weights sum to one), and coverage grows with the value, so coverage_of(floor + 1)
// <= 0 leaves it undrawn. The box is that of the texels above the highest such floor; false when
// nothing can show. Without a floor (small sizes) the whole bitmap and its one-texel rim count.
bool ink_box(const glyph& g, const glyph_extra& e, float k, int box[4])
{
    int floor = (int)max_of(-1.0f, min_of(254.0f, 128.0f - 8.0f / k));  // near the answer, then exact
    while (floor >= 0 && coverage_of((float)floor + 1.0f, k) > 0.0f) --floor;
    while (floor < 254 && coverage_of((float)floor + 2.0f, k) <= 0.0f) ++floor;
    if (floor < 0) {
        box[0] = box[2] = -1;
        box[1] = g.w;
        box[3] = g.h;
        return true;
    }
    const unsigned char *col = e.peak, *row = e.peak + g.w;
    int c0 = 0, c1 = g.w - 1, r0 = 0, r1 = g.h - 1;
    while (c0 <= c1 && col[c0] <= floor) ++c0;
    if (c0 > c1) return false;  // no texel above the floor (else some row holds one as well)
    while (col[c1] <= floor) --c1;
    while (row[r0] <= floor) ++r0;
    while (row[r1] <= floor) --r1;
    box[0] = c0, box[1] = c1, box[2] = r0, box[3] = r1;
    return true;
}

// The four texels (i, j), (i + 1, j), (i, j + 1), (i + 1, j + 1) of a sample at p of a bitmap with
// rows pw apart, as the bytes of one word; texels4 for four samples (written out lane by lane: a
// loop over the lanes would go through memory).
inline uint32_t texel_bits(const unsigned char* p, int pw)
{
    uint16_t top, bottom;
    std::memcpy(&top, p, 2);
    std::memcpy(&bottom, p + pw, 2);
    return (uint32_t)top | (uint32_t)bottom << 16;
}
DRAW_INLINE __m128i texels4(const unsigned char* t, const int at[4], int pw)
{
    return _mm_setr_epi32((int)texel_bits(t + at[0], pw), (int)texel_bits(t + at[1], pw),
                          (int)texel_bits(t + at[2], pw), (int)texel_bits(t + at[3], pw));
}

// floor of four values between -1 and a bitmap size (the conversion truncates toward zero)
inline __m128 floor4(__m128 v)
{
    const __m128 t = _mm_cvtepi32_ps(_mm_cvttps_epi32(v));
    return _mm_sub_ps(t, _mm_and_ps(_mm_cmpgt_ps(t, v), _mm_set1_ps(1.0f)));
}

// The coverage of four samples from their texels and weights (gx = 1 - fx, gy = 1 - fy), as
// plain_glyph weighs them; `use` keeps the lanes of `live` with a positive one.
DRAW_INLINE __m128 cover4(__m128i words, __m128 fx, __m128 gx, __m128 fy, __m128 gy, __m128 live, __m128 vk,
                          __m128* use)
{
    const __m128i low = _mm_set1_epi32(255);
    const __m128 t00 = _mm_cvtepi32_ps(_mm_and_si128(words, low));
    const __m128 t10 = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(words, 8), low));
    const __m128 t01 = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(words, 16), low));
    const __m128 t11 = _mm_cvtepi32_ps(_mm_srli_epi32(words, 24));
    const __m128 value = _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(t00, gx), _mm_mul_ps(t10, fx)), gy),
                                    _mm_mul_ps(_mm_add_ps(_mm_mul_ps(t01, gx), _mm_mul_ps(t11, fx)), fy));
    const __m128 cov = _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(value, _mm_set1_ps(128.0f)), _mm_set1_ps(0.0625f)), vk);
    const __m128 clamped = _mm_min_ps(_mm_add_ps(cov, _mm_set1_ps(0.5f)), _mm_set1_ps(1.0f));
    *use = _mm_and_ps(live, _mm_cmpgt_ps(clamped, _mm_setzero_ps()));
    return clamped;
}

// Four samples blended into the lanes they show in of the group of four pixels at x of a line
// (one at a time where it reaches past the canvas's right edge cw).
template <int MODE>
DRAW_INLINE void glyph_group(unsigned char* line, int cw, int x, __m128i words, __m128 fx, __m128 gx, __m128 fy,
                        __m128 gy, __m128 live, __m128 vk, const planes4& col, const rgba& colour)
{
    __m128 use;
    const __m128 cov = cover4(words, fx, gx, fy, gy, live, vk, &use);
    if (!_mm_movemask_ps(use)) return;
    if (x + 4 <= cw) return blend4<MODE>(line + x * 4, col.v, _mm_mul_ps(cov, col.v[3]), use);
    alignas(16) float cv[4];
    _mm_store_ps(cv, cov);
    for (int l = 0; l < 4; ++l)
        if (_mm_movemask_ps(use) >> l & 1) blend_scalar<MODE>(line + (x + l) * 4, colour, cv[l]);
}

// The same for four pixels of one column, from pixel p down (rows `stride` pixels apart), of which
// the first `count` are inside the glyph's rows.
template <int MODE>
DRAW_INLINE void glyph_column(uint32_t* p, size_t stride, int count, __m128i words, __m128 fx, __m128 gx,
                              __m128 fy, __m128 gy, __m128 vk, const planes4& col)
{
    const __m128 live = _mm_cmplt_ps(_mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f), _mm_set1_ps((float)count));
    __m128 use;
    const __m128 cov = cover4(words, fx, gx, fy, gy, live, vk, &use);
    if (!_mm_movemask_ps(use)) return;
    alignas(16) uint32_t px[4] = {0, 0, 0, 0};
    for (int l = 0; l < count; ++l) px[l] = p[l * stride];
    const __m128i old = _mm_load_si128((const __m128i*)(const void*)px);
    _mm_store_si128((__m128i*)(void*)px, blend4_units<MODE>(old, units4(old), col.v, _mm_mul_ps(cov, col.v[3]), use));
    for (int l = 0; l < count; ++l) p[l * stride] = px[l];
}

// A pixel can only show if the texels of its sample meet the ink box [ia, ib] x [ja, jb], that is
// if ia - 1 <= u < ib + 1 and ja - 1 <= v < jb + 1.
//
// Unrotated glyphs (angle 0: cosine 1, sine a zero). Then lx = dx and ly = dy exactly (adding or
// subtracting a zero changes nothing but the sign of a zero, which the next subtraction of x0 or
// y0 removes), so u depends on the column only and v on the row only: both are planned once, and
// as they grow with the column and the row, the pixels that can show are one block.
const int PLAN_MAX = 2048;  // wider or taller glyphs take the rotated rows
struct plan_entry {
    alignas(16) int at[PLAN_MAX + 8];    // bordered column or row offset of the sample, 0 where left out
    alignas(16) float f[PLAN_MAX + 8];   // u - floor(u)
    alignas(16) float g[PLAN_MAX + 8];   // 1 - that
};
plan_entry cols, rows;

// The plan of n pixel centres from p0 (minus the pivot) at texel scale k from origin o: samples
// inside the bitmap of this size and its rim and within [lo, hi) show; offsets times stride. The
// first and past the last index that shows in *q0, *q1 (*q0 < 0: none); as u grows with the
// index, every index between them shows.
void plan(plan_entry& e, int p0, int n, float pivot, float o, float k, float lo, float hi, float size, int stride,
          int* q0, int* q1)
{
    const __m128 lane = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f), half = _mm_set1_ps(0.5f), one = _mm_set1_ps(1.0f);
    int first = -1, last = 0, q = 0;
    for (; q < n; q += 4) {
        // d = centre - pivot is never -0: a difference of finite values
        const __m128 d = _mm_sub_ps(_mm_add_ps(_mm_add_ps(_mm_set1_ps((float)(p0 + q)), lane), half), _mm_set1_ps(pivot));
        const __m128 u = _mm_sub_ps(_mm_div_ps(_mm_sub_ps(d, _mm_set1_ps(o)), _mm_set1_ps(k)), half);
        __m128 in = _mm_and_ps(_mm_cmpge_ps(u, _mm_set1_ps(lo > -1.0f ? lo : -1.0f)), _mm_cmplt_ps(u, _mm_set1_ps(hi)));
        in = _mm_and_ps(_mm_and_ps(in, _mm_cmple_ps(u, _mm_set1_ps(size))), _mm_cmplt_ps(lane, _mm_set1_ps((float)(n - q))));
        const __m128 fi = floor4(u), fx = _mm_sub_ps(u, fi);
        const __m128i at = _mm_cvttps_epi32(_mm_mul_ps(_mm_add_ps(fi, one), _mm_set1_ps((float)stride)));
        _mm_store_si128((__m128i*)(void*)(e.at + q), _mm_and_si128(at, _mm_castps_si128(in)));
        _mm_store_ps(e.f + q, fx);
        _mm_store_ps(e.g + q, _mm_sub_ps(one, fx));
        const unsigned bits = (unsigned)_mm_movemask_ps(in);
        if (bits && first < 0) first = q + __builtin_ctz(bits);
        if (bits) last = q + 32 - __builtin_clz(bits);
    }
    std::memset(e.at + q, 0, sizeof(int) * 4);  // the groups reach past the last index inside
    *q0 = first;
    *q1 = last;
}

template <int MODE>
bool glyph_flat(canvas* c, const glyph& g, const unsigned char* bitmap, const int box[4], float k, float x0,
                float y0, float pivot_x, float pivot_y, const int b[4], const rgba& colour)
{
    if (b[1] - b[0] > PLAN_MAX || b[3] - b[2] > PLAN_MAX) return false;
    const int pw = g.w + 3;
    int c0, c1, r0, r1;
    plan(cols, b[0], b[1] - b[0], pivot_x, x0, k, (float)box[0] - 1.0f, (float)box[1] + 1.0f, (float)g.w, 1, &c0, &c1);
    plan(rows, b[2], b[3] - b[2], pivot_y, y0, k, (float)box[2] - 1.0f, (float)box[3] + 1.0f, (float)g.h, pw, &r0, &r1);
    const planes4 col(colour);
    const __m128 vk = _mm_set1_ps(k), all = _mm_castsi128_ps(_mm_set1_epi32(-1));
    if (r0 < 0 || c0 < 0) return true;
    // whole groups of four columns go row by row; the columns left over (most of the groups of
    // the smallest letters) go down their column four rows at a time
    const int split = c0 + ((c1 - c0) & ~3);
    for (int r = r0; r < r1; ++r) {
        unsigned char* line = c->px + (size_t)(b[2] + r) * c->w * 4;
        const unsigned char* t = bitmap + rows.at[r];
        const __m128 fy = _mm_set1_ps(rows.f[r]), gy = _mm_set1_ps(rows.g[r]);
        for (int q = c0; q < split; q += 4)
            glyph_group<MODE>(line, c->w, b[0] + q, texels4(t, cols.at + q, pw), _mm_loadu_ps(cols.f + q),
                              _mm_loadu_ps(cols.g + q), fy, gy, all, vk, col, colour);
    }
    for (int q = split; q < c1; ++q) {
        const __m128 fx = _mm_set1_ps(cols.f[q]), gx = _mm_set1_ps(cols.g[q]);
        for (int r = r0; r < r1; r += 4)
            glyph_column<MODE>((uint32_t*)(void*)c->px + (size_t)(b[2] + r) * c->w + b[0] + q, (size_t)c->w,
                               r1 - r < 4 ? r1 - r : 4, texels4(bitmap + cols.at[q], rows.at + r, pw), fx, gx,
                               _mm_loadu_ps(rows.f + r), _mm_loadu_ps(rows.g + r), vk, col);
    }
    return true;
}

// Rotated glyphs: rows are narrowed to the columns whose local coordinates can fall in the ink
// box's range, widened by two pixels (far beyond the rounding of the coordinates); the exact tests
// still decide every pixel visited.
template <int MODE>
void glyph_rotated(canvas* c, const glyph& g, const unsigned char* bitmap, const int box[4], float k, float x0,
                   float y0, float cs, float sn, float pivot_x, float pivot_y, const int b[4], const rgba& colour)
{
    const double lx0 = (double)x0 + ((double)box[0] - 0.5) * k, lx1 = (double)x0 + ((double)box[1] + 1.5) * k;
    const double ly0 = (double)y0 + ((double)box[2] - 0.5) * k, ly1 = (double)y0 + ((double)box[3] + 1.5) * k;
    const bool use_cos = std::fabs(cs) >= 0.01f, use_sin = std::fabs(sn) >= 0.01f;
    const __m128 lane = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f), half = _mm_set1_ps(0.5f), one = _mm_set1_ps(1.0f);
    const __m128 vcs = _mm_set1_ps(cs), vsn = _mm_set1_ps(sn), vk = _mm_set1_ps(k), minus_one = _mm_set1_ps(-1.0f);
    const __m128 vx0 = _mm_set1_ps(x0), vy0 = _mm_set1_ps(y0), vpx = _mm_set1_ps(pivot_x);
    const __m128 vw = _mm_set1_ps((float)g.w), vh = _mm_set1_ps((float)g.h);
    const int pw = g.w + 3;
    const __m128 vpw = _mm_set1_ps((float)pw);
    const planes4 col(colour);
    for (int py = b[2]; py < b[3]; ++py) {
        const float dy = (float)py + 0.5f - pivot_y;
        double dlo = -1e30, dhi = 1e30;  // range of dx = centre - pivot x
        if (use_cos) {
            const double p = (lx0 - (double)sn * dy) / cs, q = (lx1 - (double)sn * dy) / cs;
            dlo = max_of(dlo, min_of(p, q));
            dhi = min_of(dhi, max_of(p, q));
        }
        if (use_sin) {
            const double p = ((double)cs * dy - ly1) / sn, q = ((double)cs * dy - ly0) / sn;
            dlo = max_of(dlo, min_of(p, q));
            dhi = min_of(dhi, max_of(p, q));
        }
        if (!(dlo <= dhi)) continue;
        const double first = ceil_of(dlo + pivot_x - 0.5) - 2.0, end = floor_of(dhi + pivot_x - 0.5) + 3.0;
        const int a = first > b[0] ? (first < b[1] ? (int)first : b[1]) : b[0];
        const int e = end < b[1] ? (end > a ? (int)end : a) : b[1];
        unsigned char* line = c->px + (size_t)py * c->w * 4;
        const __m128 sn_dy = _mm_set1_ps(sn * dy), cs_dy = _mm_set1_ps(cs * dy);
        for (int px = a; px < e; px += 4) {
            const __m128 dx = _mm_sub_ps(_mm_add_ps(_mm_add_ps(_mm_set1_ps((float)px), lane), half), vpx);
            const __m128 u = _mm_sub_ps(_mm_div_ps(_mm_sub_ps(_mm_add_ps(_mm_mul_ps(vcs, dx), sn_dy), vx0), vk), half);
            const __m128 v = _mm_sub_ps(_mm_div_ps(_mm_sub_ps(_mm_sub_ps(cs_dy, _mm_mul_ps(vsn, dx)), vy0), vk), half);
            __m128 in = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(u, minus_one), _mm_cmpge_ps(v, minus_one)),
                                   _mm_and_ps(_mm_cmple_ps(u, vw), _mm_cmple_ps(v, vh)));
            in = _mm_and_ps(in, _mm_cmplt_ps(lane, _mm_set1_ps((float)(e - px))));
            if (!_mm_movemask_ps(in)) continue;
            const __m128 fi = floor4(u), fj = floor4(v), fx = _mm_sub_ps(u, fi), fy = _mm_sub_ps(v, fj);
            // texel (i, j) of the bordered bitmap; lanes left out read its first byte
            alignas(16) int at[4];
            const __m128 where = _mm_add_ps(_mm_mul_ps(_mm_add_ps(fj, one), vpw), _mm_add_ps(fi, one));
            _mm_store_si128((__m128i*)(void*)at, _mm_and_si128(_mm_cvttps_epi32(where), _mm_castps_si128(in)));
            glyph_group<MODE>(line, c->w, px, texels4(bitmap, at, pw), fx, _mm_sub_ps(one, fx), fy,
                              _mm_sub_ps(one, fy), in, vk, col, colour);
        }
    }
}

}  // namespace
#endif

void draw_glyph(canvas* c, int slot, float size, int code, float pivot_x, float pivot_y, float angle,
                float pen_x, float baseline_y, const rgba& colour, int mode)
{
    const font_slot* f = font_get(slot);
    if (!f) return;
    const glyph& g = f->glyphs[code & 255];
    const float k = size / (float)f->build_height;
    if (!g.sdf || f->build_height <= 0 || !(k > 0.0f)) return;
    const float x0 = pen_x + (float)g.xoff * k, x1 = x0 + (float)g.w * k;
    const float y0 = baseline_y + (float)g.yoff * k, y1 = y0 + (float)g.h * k;
    // cos 0 is 1 and sin 0 is the zero itself, sign included: no library call for unrotated text
    const float cs = angle == 0.0f ? 1.0f : std::cos(angle), sn = angle == 0.0f ? angle : std::sin(angle);
    float lo_x, hi_x, lo_y, hi_y;
    turned_bounds(x0, x1, y0, y1, cs, sn, pivot_x, pivot_y, &lo_x, &hi_x, &lo_y, &hi_y);
    int b[4];
    if (!draw_plain::clip(c, lo_x, hi_x, lo_y, hi_y, b)) return;
#if DRAW_X86
    const glyph_extra& ex = extras[slot][code & 255];
    if (!draw_plain::chosen(draw_plain::P_GLYPH) && ex.padded) {
        int box[4];
        if (!ink_box(g, ex, k, box)) return;
        return by_mode(mode, [&](auto m) {
            constexpr int M = decltype(m)::value;
            if (angle == 0.0f && glyph_flat<M>(c, g, ex.padded, box, k, x0, y0, pivot_x, pivot_y, b, colour)) return;
            glyph_rotated<M>(c, g, ex.padded, box, k, x0, y0, cs, sn, pivot_x, pivot_y, b, colour);
        });
    }
#endif
    plain_glyph(c, g, k, x0, y0, cs, sn, pivot_x, pivot_y, b, colour, mode);
}
