// The canvas and the fast paths of the primitives (their plain forms are in plain.cpp, chosen by
// draw_use_plain / GX_DRAW_PLAIN; each fast path gives their bytes). Shortcuts, and what each saves
// on the scenes' busiest frames (bench_scenes_frames, one core, plain -> fast for that primitive):
// - fills: an opaque normal fill stores the pixel four at a time; any other fill, and the inside of a
//   large rectangle at coverage 1, goes through the colour's byte tables (title 4.6 -> 2.1 ms);
// - runs: the inside of a rectangle's row, of a disc's row, of a triangle's row and of a rounded
//   rectangle's pieces is one coverage, blended four pixels at a time (rectangles: anagram 5.8 ->
//   4.6 ms; rounded rectangles: the overlay's robot credit 9.4 -> 1.4 ms on bench_compose_overlay);
// - narrowed rows: discs skip the pixels beyond their rim (outro 6.1 -> 2.6 ms), segments those
//   outside the band around their line (prism 6.0 -> 2.9 ms), triangles those outside or surely
//   inside every edge, the rest sampled four samples at a time (prism 14.1 -> 2.9 ms).
// Rings take the plain form: the show's rings are thin and few.
#include "draw/canvas.h"
#include "draw/blend.h"
#include "draw/plain.h"
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>


using namespace draw_blend;
using draw_plain::pixel_range;

namespace {

// Pixels whose centres x + 0.5 lie within [lo, hi], narrowed into [first, end).
inline void narrow_span(double lo, double hi, int* first, int* end)
{
    double a = ceil_d(lo - 0.5), b = floor_d(hi - 0.5) + 1.0;
    if (a > (double)*first) *first = a < (double)*end ? (int)a : *end;
    if (b < (double)*end) *end = b > (double)*first ? (int)b : *first;
}

// Rounding allowance of the single-precision geometry around coordinates of this size.
inline double slack(double scale) { return 0.02 + 1e-5 * scale; }

}  // namespace

void blend_pixel(unsigned char* p, const rgba& col, float k, int mode) { blend_any(p, col, k, mode); }


// ---------------------------------------------------------------------------------------------
// Canvas

canvas* canvas_create(int width, int height)
{
    if (width <= 0 || height <= 0) return nullptr;
    canvas* c = (canvas*)std::malloc(sizeof(canvas));
    if (!c) return nullptr;
    c->w = width;
    c->h = height;
    c->px = (unsigned char*)std::calloc((size_t)width * (size_t)height, 4);
    if (!c->px) {
        std::free(c);
        return nullptr;
    }
    return c;
}

void canvas_free(canvas* c)
{
    if (!c) return;
    std::free(c->px);
    std::free(c);
}

void canvas_clear(canvas* c)
{
    std::memset(c->px, 0, (size_t)c->w * (size_t)c->h * 4);
}

rgba hex_colour(const char* text, float alpha)
{
    // the first character is skipped unseen; an empty text reads as black rather than past its end
    unsigned long v = (text && text[0]) ? std::strtoul(text + 1, nullptr, 16) : 0;
    rgba c;
    c.r = (float)((v >> 16) & 0xff) / 255.0f;
    c.g = (float)((v >> 8) & 0xff) / 255.0f;
    c.b = (float)(v & 0xff) / 255.0f;
    c.a = alpha;
    return c;
}

// ---------------------------------------------------------------------------------------------
// Whole-canvas fill and the insides of large rectangles at coverage 1: through the byte tables.

namespace {
byte_tables fill_tables, rect_tables;
}  // namespace

void canvas_fill(canvas* c, const rgba& col, int mode)
{
    size_t n = (size_t)c->w * (size_t)c->h;
    mode = clean_mode(mode);
    if (draw_plain::chosen(draw_plain::P_FILL)) return draw_plain::fill(c, col, mode);
    if (mode == BLEND_NORMAL && col.a >= 1.0f) {
        unsigned char b[4] = {(unsigned char)(int)(col.r * 255.0f + 0.5f), (unsigned char)(int)(col.g * 255.0f + 0.5f),
                              (unsigned char)(int)(col.b * 255.0f + 0.5f), 255};
        uint32_t v;
        std::memcpy(&v, b, 4);
        uint32_t* p = (uint32_t*)(void*)c->px;
        size_t i = 0;
#if DRAW_X86
        const __m128i four = _mm_set1_epi32((int)v);
        for (; i + 4 <= n; i += 4) _mm_storeu_si128((__m128i*)(void*)(p + i), four);
#endif
        for (; i < n; ++i) p[i] = v;
        return;
    }
    if (!(col.a > 0.0f)) return;  // coverage * alpha <= 0: every pixel stays
    fill_tables.make(col, mode);
    fill_tables.over((uint32_t*)(void*)c->px, n);
}

// ---------------------------------------------------------------------------------------------
// Primitives. Each is a loop over its clipped pixel range; where the coverage is plainly zero
// (far from a thin shape) rows are narrowed to the pixels that can be touched, using a margin
// well beyond the rounding of the single-precision coverage arithmetic.

namespace {

// A run of pixels [from, to) of a line at one coverage, four at a time.
template <int MODE>
void blend_run(unsigned char* line, int from, int to, const rgba& col, float k)
{
    int x = from;
#if DRAW_X86
    const __m128 planes[4] = {_mm_set1_ps(col.r), _mm_set1_ps(col.g), _mm_set1_ps(col.b), _mm_set1_ps(col.a)};
    const __m128 vk = _mm_set1_ps(k), all = _mm_castsi128_ps(_mm_set1_epi32(-1));
    for (; x + 4 <= to; x += 4) blend4<MODE>(line + x * 4, planes, vk, all);
#endif
    for (; x < to; ++x) blend_scalar<MODE>(line + x * 4, col, k);
}

// Rectangles. The columns wholly inside, [ceil x, floor(x + w)), have ox = (c + 1) - c = 1
// exactly (whole numbers below 2^24), so a row's coverage there is its oy: one run at that
// coverage, and in the normal, add and screen modes a lookup in the colour's byte tables (as in
// canvas_fill) where oy is 1 too and the rectangle is large.
template <int MODE>
void rect_t(canvas* c, float x, float y, float w, float h, const rgba& col)
{
    int x0, x1, y0, y1;
    if (!pixel_range(x, x + w, c->w, &x0, &x1) || !pixel_range(y, y + h, c->h, &y0, &y1)) return;
    const bool tabled = MODE != BLEND_MULTIPLY && (long)(x1 - x0) * (y1 - y0) >= 2048;
    if (tabled) rect_tables.make(col, MODE);
    const float xe = x + w, ye = y + h;
    int in0 = x1, in1 = x1;
    if (std::fabs(x) < 8388608.0f && std::fabs(xe) < 8388608.0f) {
        in0 = (int)ceil_f(x) > x0 ? (int)ceil_f(x) : x0;
        in1 = (int)floor_f(xe) < x1 ? (int)floor_f(xe) : x1;
        if (in0 >= in1) in0 = in1 = x1;
    }
    for (int row = y0; row < y1; ++row) {
        float oy = min_of(ye, (float)(row + 1)) - max_of((float)row, y);
        if (oy <= 0.0f) continue;
        unsigned char* line = c->px + (size_t)row * c->w * 4;
        for (int cl = x0; cl < x1; ++cl) {
            if (cl == in0) {
                if (tabled && oy == 1.0f) {
                    rect_tables.over((uint32_t*)(void*)line + in0, (size_t)(in1 - in0));
                } else {
                    blend_run<MODE>(line, in0, in1, col, 1.0f * oy);
                }
                cl = in1 - 1;
                continue;
            }
            float ox = min_of(xe, (float)(cl + 1)) - max_of((float)cl, x);
            if (ox > 0.0f) blend_scalar<MODE>(line + cl * 4, col, ox * oy);
        }
    }
}

template <int MODE>
void circle_t(canvas* c, float cx, float cy, float r, const rgba& col)
{
    int x0, x1, y0, y1;
    if (!pixel_range(cx - r - 1.0f, cx + r + 1.0f, c->w, &x0, &x1) ||
        !pixel_range(cy - r - 1.0f, cy + r + 1.0f, c->h, &y0, &y1))
        return;
    const double m = slack(std::fabs(cx) + std::fabs(cy) + r);
    const double outer = (double)r + 0.5 + m, inner = (double)r - 0.5 - m;
    const bool thin = r < 0.5f;
    for (int y = y0; y < y1; ++y) {
        unsigned char* line = c->px + (size_t)y * c->w * 4;
        const float dy = (float)y + 0.5f - cy;
        const double dy2 = (double)dy * dy;
        if (dy2 >= outer * outer) continue;
        int a = x0, e = x1;
        double half = std::sqrt(outer * outer - dy2);
        narrow_span((double)cx - half, (double)cx + half, &a, &e);
        // pixels surely inside (coverage 1) need no distance
        int ia = e, ie = e;
        if (inner > 0.0 && dy2 < inner * inner) {
            double in = std::sqrt(inner * inner - dy2);
            ia = a;
            ie = e;
            narrow_span((double)cx - in, (double)cx + in, &ia, &ie);
            if (ia >= ie) ia = ie = e;
        }
        for (int x = a; x < e; ++x) {
            if (x == ia) {
                blend_run<MODE>(line, x, ie, col, 1.0f);
                x = ie;
                if (x >= e) break;
            }
            float d = hypot_f((float)x + 0.5f - cx, dy);
            float k = r - d + 0.5f;
            if (k < 0.0f) continue;
            k = k < 1.0f ? k : 1.0f;
            if (thin) k = k * 2.0f * r;
            if (k > 0.0f) blend_scalar<MODE>(line + x * 4, col, k);
        }
    }
}

// Segments. A pixel is touched only where its centre lies closer than half + 0.5 to the segment,
// so closer than that to the segment's line: each row is narrowed to that band (widened by a
// margin far beyond the single-precision rounding).
template <int MODE>
void line_t(canvas* c, float ax, float ay, float bx, float by, float t, const rgba& col)
{
    float half = t / 2.0f;
    int x0, x1, y0, y1;
    if (!pixel_range(min_of(ax, bx) - half - 1.0f, max_of(ax, bx) + half + 1.0f, c->w, &x0, &x1) ||
        !pixel_range(min_of(ay, by) - half - 1.0f, max_of(ay, by) + half + 1.0f, c->h, &y0, &y1))
        return;
    const float dx = bx - ax, dy = by - ay, L = dx * dx + dy * dy;
    const double R = (double)half + 0.5 + slack(std::fabs(ax) + std::fabs(ay) + std::fabs(bx) + std::fabs(by) + t);
    const double len = std::sqrt((double)dx * dx + (double)dy * dy);
    const double nx = len > 1e-9 ? -(double)dy / len : 0.0, ny = len > 1e-9 ? (double)dx / len : 0.0;
    for (int y = y0; y < y1; ++y) {
        unsigned char* line = c->px + (size_t)y * c->w * 4;
        const float py = (float)y + 0.5f;
        int a = x0, e = x1;
        if (std::fabs(nx) > 1e-3) {
            // |nx*(x - ax) + ny*(py - ay)| < R
            const double q = ((double)py - ay) * ny, u1 = (-R - q) / nx + ax, u2 = (R - q) / nx + ax;
            narrow_span(min_of(u1, u2), max_of(u1, u2), &a, &e);
        }
        for (int x = a; x < e; ++x) {
            const float k = draw_plain::segment_coverage((float)x + 0.5f, py, ax, ay, dx, dy, L, half, t);
            if (k > 0.0f) blend_scalar<MODE>(line + x * 4, col, k);
        }
    }
}

// Number of the 16 samples of pixel (cl, row) inside the triangle (edge values >= 0). The vector
// form computes the same single-precision products and differences four samples at a time.
inline int triangle_samples(float x0, float y0, float x1, float y1, float x2, float y2, int cl, int row)
{
    const float a0 = x2 - x0, b0 = y2 - y0, a1 = x1 - x2, b1 = y1 - y2, a2 = x0 - x1, b2 = y0 - y1;
#if DRAW_X86
    const __m128i one = _mm_set1_epi32(1);
    const __m128 sx = _mm_add_ps(_mm_set1_ps((float)cl), _mm_setr_ps(0.125f, 0.375f, 0.625f, 0.875f));
    const __m128 f0 = _mm_mul_ps(_mm_set1_ps(b0), _mm_sub_ps(sx, _mm_set1_ps(x0)));
    const __m128 f1 = _mm_mul_ps(_mm_set1_ps(b1), _mm_sub_ps(sx, _mm_set1_ps(x2)));
    const __m128 f2 = _mm_mul_ps(_mm_set1_ps(b2), _mm_sub_ps(sx, _mm_set1_ps(x1)));
    const __m128 zero = _mm_setzero_ps();
    __m128i count = _mm_setzero_si128();
    for (int m = 0; m < 4; ++m) {
        float sy = (float)row + ((float)m + 0.5f) * 0.25f;
        __m128 e0 = _mm_sub_ps(_mm_set1_ps(a0 * (sy - y0)), f0);
        __m128 e1 = _mm_sub_ps(_mm_set1_ps(a1 * (sy - y2)), f1);
        __m128 e2 = _mm_sub_ps(_mm_set1_ps(a2 * (sy - y1)), f2);
        __m128 in = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(e0, zero), _mm_cmpge_ps(e1, zero)), _mm_cmpge_ps(e2, zero));
        count = _mm_add_epi32(count, _mm_and_si128(_mm_castps_si128(in), one));
    }
    count = _mm_add_epi32(count, _mm_shuffle_epi32(count, _MM_SHUFFLE(1, 0, 3, 2)));
    count = _mm_add_epi32(count, _mm_shuffle_epi32(count, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(count);
#else
    int q = 0;
    for (int m = 0; m < 4; ++m) {
        float sy = (float)row + ((float)m + 0.5f) * 0.25f;
        float e0y = a0 * (sy - y0), e1y = a1 * (sy - y2), e2y = a2 * (sy - y1);
        for (int n = 0; n < 4; ++n) {
            float sx = (float)cl + ((float)n + 0.5f) * 0.25f;
            float e0 = e0y - b0 * (sx - x0);
            float e1 = e1y - b1 * (sx - x2);
            float e2 = e2y - b2 * (sx - x1);
            q += (e0 >= 0.0f) & (e1 >= 0.0f) & (e2 >= 0.0f);
        }
    }
    return q;
#endif
}

template <int MODE>
void triangle_t(canvas* c, float x0, float y0, float x1, float y1, float x2, float y2, const rgba& col)
{
    int cx0, cx1, ry0, ry1;
    if (!pixel_range(min_of(x0, min_of(x1, x2)), max_of(x0, max_of(x1, x2)), c->w, &cx0, &cx1) ||
        !pixel_range(min_of(y0, min_of(y1, y2)), max_of(y0, max_of(y1, y2)), c->h, &ry0, &ry1))
        return;
    // Edge functions in double, to tell pixels whose samples are all inside or all outside one
    // edge by a margin far above the single-precision rounding; only the rest are sampled.
    const double ex[3][3] = {{x0, y0, 0}, {x2, y2, 0}, {x1, y1, 0}};  // edge origins
    const double ea[3] = {(double)(x2 - x0), (double)(x1 - x2), (double)(x0 - x1)};
    const double eb[3] = {(double)(y2 - y0), (double)(y1 - y2), (double)(y0 - y1)};
    double tol[3], reach[3];
    const double span = (double)(cx1 - cx0) + (double)(ry1 - ry0) + 2.0 +
                        std::fabs(x0) + std::fabs(y0) + std::fabs(x1) + std::fabs(y1) + std::fabs(x2) + std::fabs(y2);
    for (int i = 0; i < 3; ++i) {
        tol[i] = 1e-5 * (std::fabs(ea[i]) + std::fabs(eb[i])) * span + 1e-30;
        reach[i] = 0.375 * (std::fabs(ea[i]) + std::fabs(eb[i]));  // samples lie within 0.375 of the centre
    }
    for (int row = ry0; row < ry1; ++row) {
        unsigned char* line = c->px + (size_t)row * c->w * 4;
        const double cy = row + 0.5;
        // Along the row each edge value is linear in the pixel centre: it bounds the columns that
        // can hold samples inside (widened by a pixel) and those surely inside (narrowed by one).
        double lo = cx0, hi = cx1, ilo = cx0, ihi = cx1;
        for (int i = 0; i < 3; ++i) {
            const double base = ea[i] * (cy - ex[i][1]) + eb[i] * ex[i][0];  // value = base - eb*centre
            const double reach_out = base + reach[i] + tol[i], reach_in = base - reach[i] - tol[i];
            if (eb[i] > 0.0) {
                hi = min_of(hi, floor_d(reach_out / eb[i] - 0.5) + 2.0);
                ihi = min_of(ihi, floor_d(reach_in / eb[i] - 0.5));
            } else if (eb[i] < 0.0) {
                lo = max_of(lo, ceil_d(reach_out / eb[i] - 0.5) - 1.0);
                ilo = max_of(ilo, ceil_d(reach_in / eb[i] - 0.5) + 1.0);
            } else {
                if (reach_out < 0.0) hi = lo;
                if (reach_in < 0.0) ihi = ilo;
            }
        }
        if (!(lo < hi)) continue;
        const int a = (int)lo, e = (int)hi;
        int ia = e, ie = e;
        if (ilo < ihi) {
            ia = (int)max_of(ilo, lo);
            ie = (int)min_of(ihi, hi);
            if (ia >= ie) ia = ie = e;
        }
        for (int cl = a; cl < e; ++cl) {
            if (cl == ia) {
                blend_run<MODE>(line, cl, ie, col, 1.0f);
                cl = ie;
                if (cl >= e) break;
            }
            int q = triangle_samples(x0, y0, x1, y1, x2, y2, cl, row);
            if (q > 0) blend_scalar<MODE>(line + cl * 4, col, (float)q * 0.0625f);
        }
    }
}

}  // namespace

// The public calls: the plain form where it is chosen, else the fast loop of the mode.
using draw_plain::chosen;

void fill_rect(canvas* c, float x, float y, float w, float h, const rgba& col, int mode)
{
    if (chosen(draw_plain::P_RECT)) return draw_plain::rect(c, x, y, w, h, col, mode);
    by_mode(mode, [&](auto m) { rect_t<decltype(m)::value>(c, x, y, w, h, col); });
}

void fill_circle(canvas* c, float cx, float cy, float r, const rgba& col, int mode)
{
    if (chosen(draw_plain::P_CIRCLE)) return draw_plain::circle(c, cx, cy, r, col, mode);
    if (!(r > 0.0f)) return;
    by_mode(mode, [&](auto m) { circle_t<decltype(m)::value>(c, cx, cy, r, col); });
}

void stroke_ring(canvas* c, float cx, float cy, float r, float t, const rgba& col, int mode)
{
    draw_plain::ring(c, cx, cy, r, t, col, mode);  // the show's rings are thin and few
}

void draw_line(canvas* c, float x0, float y0, float x1, float y1, float t, const rgba& col, int mode)
{
    if (chosen(draw_plain::P_LINE)) return draw_plain::line(c, x0, y0, x1, y1, t, col, mode);
    by_mode(mode, [&](auto m) { line_t<decltype(m)::value>(c, x0, y0, x1, y1, t, col); });
}

void fill_triangle(canvas* c, float x0, float y0, float x1, float y1, float x2, float y2, const rgba& col,
                   int mode)
{
    if (chosen(draw_plain::P_TRIANGLE)) return draw_plain::triangle(c, x0, y0, x1, y1, x2, y2, col, mode);
    float o = (x1 - x0) * (y2 - y0) - (y1 - y0) * (x2 - x0);
    if (!(std::fabs(o) >= 1e-6f)) return;
    if (o >= 0.0f) {
        float tx = x1, ty = y1;
        x1 = x2; y1 = y2; x2 = tx; y2 = ty;
    }
    by_mode(mode, [&](auto m) { triangle_t<decltype(m)::value>(c, x0, y0, x1, y1, x2, y2, col); });
}

// Rounded rectangles. The columns wholly inside a piece's span (middle [ceil(x + r), floor(x + w - r)),
// sides [ceil(x), floor(x + r)) and [ceil(x + w - r), floor(x + w))) are outside the other pieces,
// whose coverages there are exactly 0: the middle columns take the middle piece's oy in every row,
// and in the rows that meet no corner square every such column has coverage 1. Runs of these, the
// rest of the pixels at the plain coverage.
namespace {
// [ceil(lo), floor(hi)) within [x0, x1) as a run; none: both x1.
void inner_span(float lo, float hi, int x0, int x1, int* a, int* b)
{
    *a = *b = x1;
    if (!(std::fabs(lo) < 8388608.0f && std::fabs(hi) < 8388608.0f)) return;
    const int f = (int)ceil_f(lo) > x0 ? (int)ceil_f(lo) : x0, e = (int)floor_f(hi) < x1 ? (int)floor_f(hi) : x1;
    if (f < e) *a = f, *b = e;
}
}  // namespace

void fill_round_rect(canvas* c, float x, float y, float w, float h, float r, const rgba& col)
{
    if (chosen(draw_plain::P_ROUND_RECT)) return draw_plain::round_rect(c, x, y, w, h, r, col);
    int x0, x1, y0, y1;
    if (!pixel_range(x, x + w, c->w, &x0, &x1) || !pixel_range(y, y + h, c->h, &y0, &y1)) return;
    const float rr = r > 0.0f ? r : 0.0f;
    int run[3][2];  // left side, middle, right side
    inner_span(x, x + rr, x0, x1, &run[0][0], &run[0][1]);
    inner_span(x + rr, x + w - rr, x0, x1, &run[1][0], &run[1][1]);
    inner_span(x + w - rr, x + w, x0, x1, &run[2][0], &run[2][1]);
    int m0, m1;  // the rows that meet no corner square
    inner_span(y + rr, y + h - rr, y0, y1, &m0, &m1);
    for (int row = y0; row < y1; ++row) {
        unsigned char* line = c->px + (size_t)row * c->w * 4;
        const float oy = min_of(y + h, (float)(row + 1)) - max_of((float)row, y);
        const bool middle = row >= m0 && row < m1;
        for (int cl = x0; cl < x1; ++cl) {
            int i = 0;
            while (i < 3 && !(cl == run[i][0] && (middle || i == 1))) ++i;
            if (i < 3) {
                const float k = middle ? 1.0f : oy;
                if (k > 0.0f) blend_run<BLEND_NORMAL>(line, run[i][0], run[i][1], col, k);
                cl = run[i][1] - 1;
                continue;
            }
            const float k = draw_plain::round_rect_coverage(x, y, w, h, r, cl, row);
            if (k > 0.0f) blend_scalar<BLEND_NORMAL>(line + cl * 4, col, k);
        }
    }
}
