// The canvas and the fast paths of the primitives (their plain forms are in plain.cpp, chosen by
// draw_use_plain / GX_DRAW_PLAIN; each fast path gives their bytes). Shortcuts, and what each saves
// on the scenes' busiest frames (bench_scenes_busiest, one core, plain -> fast for that primitive):
// - fills: an opaque normal fill stores the pixel four at a time; any other fill goes through the
//   colour's byte tables (title 4.6 -> 2.1 ms);
// - runs: the inside of a rectangle's row, of a disc's row, of a triangle's row and of a rounded
//   rectangle's pieces is one coverage, blended four pixels at a time (rectangles: anagram 5.8 ->
//   4.6 ms; rounded rectangles: the overlay's robot credit 9.4 -> 1.4 ms on bench_compose_overlay);
// - narrowed rows: discs skip the pixels beyond their rim (outro 6.1 -> 2.6 ms), segments those
//   outside the band around their line (prism 6.0 -> 2.9 ms), triangles those outside or surely
//   inside every edge (prism 14.1 -> 2.9 ms).
// Rings take the plain form: the show's rings are thin and few.
#include "draw/canvas.h"
#include "draw/blend.h"
#include "draw/plain.h"
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace draw_blend;
using draw_plain::chosen;
using draw_plain::clip;

void blend_pixel(unsigned char* p, const rgba& col, float k, int mode) { blend_any(p, col, k, mode); }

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

void canvas_clear(canvas* c) { std::memset(c->px, 0, (size_t)c->w * (size_t)c->h * 4); }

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

void canvas_fill(canvas* c, const rgba& col, int mode)
{
    if (chosen(draw_plain::P_FILL)) return draw_plain::fill(c, col, mode);
    const size_t n = (size_t)c->w * (size_t)c->h;
    uint32_t* p = (uint32_t*)(void*)c->px;
    if (clean_mode(mode) == BLEND_NORMAL && col.a >= 1.0f) {
        unsigned char b[4] = {(unsigned char)(int)(col.r * 255.0f + 0.5f), (unsigned char)(int)(col.g * 255.0f + 0.5f),
                              (unsigned char)(int)(col.b * 255.0f + 0.5f), 255};
        uint32_t v;
        std::memcpy(&v, b, 4);
        size_t i = 0;
#if DRAW_X86
        for (const __m128i four = _mm_set1_epi32((int)v); i + 4 <= n; i += 4)
            _mm_storeu_si128((__m128i*)(void*)(p + i), four);
#endif
        for (; i < n; ++i) p[i] = v;
        return;
    }
    static byte_tables tables;
    if (!(col.a > 0.0f)) return;  // coverage * alpha <= 0: every pixel stays
    tables.make(col, mode);
    tables.over(p, n);
}

// ---------------------------------------------------------------------------------------------
// Primitives. Each is a loop over the rows of its clipped pixel range; where the coverage is
// plainly zero (far from a thin shape) rows are narrowed to the pixels that can be touched, using a
// margin well beyond the rounding of the single-precision coverage arithmetic, and where it is
// plainly one value (inside a shape) the pixels are blended as a run.

namespace {

// Pixels whose centres x + 0.5 lie within [lo, hi], narrowed into [first, end).
inline void narrow_span(double lo, double hi, int* first, int* end)
{
    double a = ceil_of(lo - 0.5), b = floor_of(hi - 0.5) + 1.0;
    if (a > (double)*first) *first = a < (double)*end ? (int)a : *end;
    if (b < (double)*end) *end = b > (double)*first ? (int)b : *first;
}

// Rounding allowance of the single-precision geometry around coordinates of this size.
inline double slack(double scale) { return 0.02 + 1e-5 * scale; }

// The columns [ceil(lo), floor(hi)) within [x0, x1) as a run; none: both x1. There a box
// reaching from lo to hi covers the whole column: (c + 1) - c = 1 exactly below 2^24.
void inner_span(float lo, float hi, int x0, int x1, int* a, int* b)
{
    *a = *b = x1;
    if (!(std::fabs(lo) < 8388608.0f && std::fabs(hi) < 8388608.0f)) return;
    const int f = (int)ceil_of(lo) > x0 ? (int)ceil_of(lo) : x0, e = (int)floor_of(hi) < x1 ? (int)floor_of(hi) : x1;
    if (f < e) *a = f, *b = e;
}

// A run of pixels [from, to) of a line at one coverage, four at a time.
template <int MODE>
void blend_run(unsigned char* line, int from, int to, const rgba& col, float k)
{
    if (!(k * col.a > 0.0f)) return;
    int x = from;
#if DRAW_X86
    const planes4 pl(col);
    const __m128 s = _mm_set1_ps(k * col.a), all = _mm_castsi128_ps(_mm_set1_epi32(-1));
    for (; x + 4 <= to; x += 4) blend4<MODE>(line + x * 4, pl.v, s, all);
#endif
    for (; x < to; ++x) blend_scalar<MODE>(line + x * 4, col, k);
}

// One row of a shape: the pixels [a, e) that can be touched, and in them up to three runs at one
// coverage each, in ascending order (a run that would overlap the one before is left out).
struct row_plan {
    int a, e, n = 0;
    int run[3][2];
    float k[3];
    void add(int from, int to, float cover)
    {
        if (from >= to || (n > 0 && from < run[n - 1][1])) return;
        run[n][0] = from;
        run[n][1] = to;
        k[n++] = cover;
    }
};

// The rows of the pixel box b: plan(y, p) narrows row y's plan p (false: nothing to draw), the
// pixels outside its runs take cover(x, y).
template <int MODE, typename Plan, typename Cover>
void shape_rows(canvas* c, const int b[4], const rgba& col, Plan plan, Cover cover)
{
    for (int y = b[2]; y < b[3]; ++y) {
        row_plan p;
        p.a = b[0];
        p.e = b[1];
        if (!plan(y, p)) continue;
        unsigned char* line = c->px + (size_t)y * c->w * 4;
        int x = p.a;
        for (int i = 0; i <= p.n; ++i) {
            for (const int stop = i < p.n ? p.run[i][0] : p.e; x < stop; ++x) {
                const float k = cover(x, y);
                if (k > 0.0f) blend_scalar<MODE>(line + x * 4, col, k);
            }
            if (i == p.n) break;
            blend_run<MODE>(line, p.run[i][0], p.run[i][1], col, p.k[i]);
            x = p.run[i][1];
        }
    }
}

// Rectangles: in the columns wholly inside a row's coverage is its oy (ox is 1 there).
template <int MODE>
void rect_t(canvas* c, float x, float y, float w, float h, const rgba& col)
{
    int b[4], in0, in1;
    if (!clip(c, x, x + w, y, y + h, b)) return;
    inner_span(x, x + w, b[0], b[1], &in0, &in1);
    shape_rows<MODE>(
        c, b, col,
        [&](int row, row_plan& p) {
            const float oy = min_of(y + h, (float)(row + 1)) - max_of((float)row, y);
            p.add(in0, in1, 1.0f * oy);
            return oy > 0.0f;
        },
        [&](int px, int py) { return draw_plain::box_cover(x, x + w, y, y + h, px, py); });
}

// Discs: rows narrowed to the rim's reach, the pixels surely inside (coverage 1) a run.
template <int MODE>
void circle_t(canvas* c, float cx, float cy, float r, const rgba& col)
{
    int b[4];
    if (!clip(c, cx - r - 1.0f, cx + r + 1.0f, cy - r - 1.0f, cy + r + 1.0f, b)) return;
    const double m = slack(std::fabs(cx) + std::fabs(cy) + r);
    const double outer = (double)r + 0.5 + m, inner = (double)r - 0.5 - m;
    shape_rows<MODE>(
        c, b, col,
        [&](int y, row_plan& p) {
            const float dy = (float)y + 0.5f - cy;
            const double dy2 = (double)dy * dy;
            if (dy2 >= outer * outer) return false;
            const double half = std::sqrt(outer * outer - dy2);
            narrow_span((double)cx - half, (double)cx + half, &p.a, &p.e);
            if (inner > 0.0 && dy2 < inner * inner) {
                const double in = std::sqrt(inner * inner - dy2);
                int ia = p.a, ie = p.e;
                narrow_span((double)cx - in, (double)cx + in, &ia, &ie);
                p.add(ia, ie, 1.0f);
            }
            return true;
        },
        [&](int px, int py) { return draw_plain::disc_cover(cx, cy, r, px, py); });
}

// Segments. A pixel is touched only where its centre lies closer than half + 0.5 to the segment,
// so closer than that to the segment's line: each row is narrowed to that band (widened by a
// margin far beyond the single-precision rounding).
template <int MODE>
void line_t(canvas* c, float ax, float ay, float bx, float by, float t, const rgba& col)
{
    const float half = t / 2.0f, dx = bx - ax, dy = by - ay, L = dx * dx + dy * dy;
    int b[4];
    if (!clip(c, min_of(ax, bx) - half - 1.0f, max_of(ax, bx) + half + 1.0f, min_of(ay, by) - half - 1.0f,
              max_of(ay, by) + half + 1.0f, b))
        return;
    const double R = (double)half + 0.5 + slack(std::fabs(ax) + std::fabs(ay) + std::fabs(bx) + std::fabs(by) + t);
    const double len = std::sqrt((double)dx * dx + (double)dy * dy);
    const double nx = len > 1e-9 ? -(double)dy / len : 0.0, ny = len > 1e-9 ? (double)dx / len : 0.0;
    shape_rows<MODE>(
        c, b, col,
        [&](int y, row_plan& p) {
            if (std::fabs(nx) > 1e-3) {
                // |nx*(x - ax) + ny*(py - ay)| < R
                const double q = ((double)((float)y + 0.5f) - ay) * ny, u1 = (-R - q) / nx + ax, u2 = (R - q) / nx + ax;
                narrow_span(min_of(u1, u2), max_of(u1, u2), &p.a, &p.e);
            }
            return true;
        },
        [&](int x, int y) {
            return draw_plain::segment_coverage((float)x + 0.5f, (float)y + 0.5f, ax, ay, dx, dy, L, half, t);
        });
}

// Triangles (of the coverage's winding): edge functions in double tell the pixels whose samples
// are all outside or all inside one edge by a margin far above the single-precision rounding;
// only the rest are sampled.
template <int MODE>
void triangle_t(canvas* c, float x0, float y0, float x1, float y1, float x2, float y2, const rgba& col)
{
    int b[4];
    if (!clip(c, min_of(x0, min_of(x1, x2)), max_of(x0, max_of(x1, x2)), min_of(y0, min_of(y1, y2)),
              max_of(y0, max_of(y1, y2)), b))
        return;
    const double ex[3][2] = {{x0, y0}, {x2, y2}, {x1, y1}};  // edge origins
    const double ea[3] = {(double)(x2 - x0), (double)(x1 - x2), (double)(x0 - x1)};
    const double eb[3] = {(double)(y2 - y0), (double)(y1 - y2), (double)(y0 - y1)};
    double tol[3], reach[3];
    const double span = (double)(b[1] - b[0]) + (double)(b[3] - b[2]) + 2.0 + std::fabs(x0) + std::fabs(y0) +
                        std::fabs(x1) + std::fabs(y1) + std::fabs(x2) + std::fabs(y2);
    for (int i = 0; i < 3; ++i) {
        tol[i] = 1e-5 * (std::fabs(ea[i]) + std::fabs(eb[i])) * span + 1e-30;
        reach[i] = 0.375 * (std::fabs(ea[i]) + std::fabs(eb[i]));  // samples lie within 0.375 of the centre
    }
    shape_rows<MODE>(
        c, b, col,
        [&](int row, row_plan& p) {
            // Along the row each edge value is linear in the pixel centre: it bounds the columns that
            // can hold samples inside (widened by a pixel) and those surely inside (narrowed by one).
            double lo = p.a, hi = p.e, ilo = p.a, ihi = p.e;
            for (int i = 0; i < 3; ++i) {
                const double base = ea[i] * (row + 0.5 - ex[i][1]) + eb[i] * ex[i][0];  // value = base - eb*centre
                const double reach_out = base + reach[i] + tol[i], reach_in = base - reach[i] - tol[i];
                if (eb[i] > 0.0) {
                    hi = min_of(hi, floor_of(reach_out / eb[i] - 0.5) + 2.0);
                    ihi = min_of(ihi, floor_of(reach_in / eb[i] - 0.5));
                } else if (eb[i] < 0.0) {
                    lo = max_of(lo, ceil_of(reach_out / eb[i] - 0.5) - 1.0);
                    ilo = max_of(ilo, ceil_of(reach_in / eb[i] - 0.5) + 1.0);
                } else {
                    if (reach_out < 0.0) hi = lo;
                    if (reach_in < 0.0) ihi = ilo;
                }
            }
            if (!(lo < hi)) return false;
            p.a = (int)lo;
            p.e = (int)hi;
            if (ilo < ihi) p.add((int)max_of(ilo, lo), (int)min_of(ihi, hi), 1.0f);
            return true;
        },
        [&](int x, int y) { return draw_plain::triangle_coverage(x0, y0, x1, y1, x2, y2, x, y); });
}

}  // namespace

// The public calls: the plain form where it is chosen, else the fast loop of the mode.

void fill_rect(canvas* c, float x, float y, float w, float h, const rgba& col, int mode)
{
    if (chosen(draw_plain::P_RECT)) return draw_plain::rect(c, x, y, w, h, col, mode);
    by_mode(mode, [&](auto m) { rect_t<decltype(m)::value>(c, x, y, w, h, col); });
}

void fill_circle(canvas* c, float cx, float cy, float r, const rgba& col, int mode)
{
    if (chosen(draw_plain::P_CIRCLE)) return draw_plain::circle(c, cx, cy, r, col, mode);
    if (r > 0.0f) by_mode(mode, [&](auto m) { circle_t<decltype(m)::value>(c, cx, cy, r, col); });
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
    if (draw_plain::triangle_winding(x0, y0, &x1, &y1, &x2, &y2))
        by_mode(mode, [&](auto m) { triangle_t<decltype(m)::value>(c, x0, y0, x1, y1, x2, y2, col); });
}

// Rounded rectangles. The columns wholly inside a piece's span (middle [ceil(x + r), floor(x + w - r)),
// sides [ceil(x), floor(x + r)) and [ceil(x + w - r), floor(x + w))) are outside the other pieces,
// whose coverages there are exactly 0: the middle columns take the middle piece's oy in every row,
// and in the rows that meet no corner square every such column has coverage 1.
void fill_round_rect(canvas* c, float x, float y, float w, float h, float r, const rgba& col)
{
    if (chosen(draw_plain::P_ROUND_RECT)) return draw_plain::round_rect(c, x, y, w, h, r, col);
    int b[4], run[3][2], m0, m1;  // the runs of the left side, the middle, the right side; the middle rows
    if (!clip(c, x, x + w, y, y + h, b)) return;
    const float rr = r > 0.0f ? r : 0.0f;
    inner_span(x, x + rr, b[0], b[1], &run[0][0], &run[0][1]);
    inner_span(x + rr, x + w - rr, b[0], b[1], &run[1][0], &run[1][1]);
    inner_span(x + w - rr, x + w, b[0], b[1], &run[2][0], &run[2][1]);
    inner_span(y + rr, y + h - rr, b[2], b[3], &m0, &m1);
    shape_rows<BLEND_NORMAL>(
        c, b, col,
        [&](int row, row_plan& p) {
            const bool middle = row >= m0 && row < m1;
            const float oy = min_of(y + h, (float)(row + 1)) - max_of((float)row, y);
            for (int i = 0; i < 3; ++i)
                if (middle || i == 1) p.add(run[i][0], run[i][1], middle ? 1.0f : oy);
            return true;
        },
        [&](int px, int py) { return draw_plain::round_rect_coverage(x, y, w, h, r, px, py); });
}
