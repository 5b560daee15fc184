// The canvas, the fill and the shapes (rectangles, discs, rings, segments, triangles, rounded
// rectangles). Each shape is its clipped pixel box and the coverage of each pixel: the plain form
// blends every pixel of the box at that coverage, one at a time; the fast path (the default; the
// plain form where draw_use_plain / GX_DRAW_PLAIN chooses it) gives the same bytes with these
// shortcuts, each kept because it pays on a frame of the show (figures: bench/draw-fast-paths.md):
// - fills: a fill other than an opaque normal one goes through the colour's byte tables; an opaque
//   normal fill stores one row and copies it on (in both forms);
// - runs: the inside of a rectangle's, disc's, triangle's or rounded rectangle's row is one coverage,
//   blended four pixels at a time;
// - narrowed rows: discs, rings, segments and triangles skip the pixels of a row that they surely
//   leave untouched (beyond the rim, outside the line's band, outside or surely inside every edge).
#include "draw/canvas.h"
#include "draw/blend.h"
#include "draw/plain.h"
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

using namespace draw_blend;
using draw_plain::chosen;
using draw_plain::clip;

static const size_t FILL_BLOCK = 4096;  // pixels (16 KB) doubled before the rest is copied
static int forced = -1;  // draw_use_plain's choice, -1 none

void draw_use_plain(int on) { forced = on < 0 ? -1 : (on ? 1 : 0); }

bool draw_plain::chosen(int primitive)
{
    if (forced >= 0) return forced == 1;
    static int known = -1;
    if (known < 0) {
        // "1" (or any text without a primitive's name) chooses every primitive
        const char* v = std::getenv("GX_DRAW_PLAIN");
        known = 0;
        if (v && *v && std::strcmp(v, "0") != 0) {
            static const char* const names[] = {"fill",     "rect",     "circle",    "ring", "line",
                                                "triangle", "gradient", "roundrect", "glyph"};
            for (int i = 0; i < 9; ++i)
                if (std::strstr(v, names[i])) known |= 1 << i;
            if (!known) known = 511;
        }
    }
    return (known & primitive) != 0;
}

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
    const size_t n = (size_t)c->w * (size_t)c->h;
    uint32_t* p = (uint32_t*)(void*)c->px;
    if (clean_mode(mode) == BLEND_NORMAL && col.a >= 1.0f) {
        unsigned char b[4] = {(unsigned char)(int)(col.r * 255.0f + 0.5f), (unsigned char)(int)(col.g * 255.0f + 0.5f),
                              (unsigned char)(int)(col.b * 255.0f + 0.5f), 255};
        // One row of the colour's bytes, doubled by copies up to a block that stays in the first-level
        // cache, then that block copied onto the rest.
        uint32_t v;
        std::memcpy(&v, b, 4);
        const size_t block = n < FILL_BLOCK ? n : FILL_BLOCK;
        size_t filled = (size_t)c->w < block ? (size_t)c->w : block;
        for (size_t i = 0; i < filled; ++i) p[i] = v;
        for (; filled < block; filled *= 2) std::memcpy(p + filled, p, (filled < block - filled ? filled : block - filled) * 4);
        for (size_t at = block; at < n; at += block) std::memcpy(p + at, p, (block < n - at ? block : n - at) * 4);
        return;
    }
    if (chosen(draw_plain::P_FILL)) {
        for (size_t i = 0; i < n; ++i) blend_any(c->px + i * 4, col, 1.0f, mode);
        return;
    }
    static byte_tables tables;
    if (!(col.a > 0.0f)) return;  // coverage * alpha <= 0: every pixel stays
    tables.make(col, mode);
    tables.over(p, n);
}

namespace {

// ---------------------------------------------------------------------------------------------
// The coverage of each shape's pixels: the definition both forms share.

// The area of pixel (px, py) inside [x0, x1] x [y0, y1].
inline float box_cover(float x0, float x1, float y0, float y1, int px, int py)
{
    float oy = min_of(y1, (float)(py + 1)) - max_of((float)py, y0);
    if (oy <= 0.0f) return 0.0f;
    float ox = min_of(x1, (float)(px + 1)) - max_of((float)px, x0);
    if (ox <= 0.0f) return 0.0f;
    return ox * oy;
}

// The anti-aliased coverage of pixel (px, py) by a disc: a one-pixel ramp across the edge,
// thinned for discs below half a pixel.
inline float disc_cover(float cx, float cy, float r, int px, int py)
{
    float d = hypot_f((float)px + 0.5f - cx, (float)py + 0.5f - cy);
    float k = r - d + 0.5f;
    if (k < 0.0f) return 0.0f;
    k = (k < 1.0f ? k : 1.0f);
    if (r < 0.5f) k = k * 2.0f * r;
    return k;
}

// The coverage of pixel (px, py) by a circle outline of thickness t = 2 half.
inline float ring_cover(float cx, float cy, float r, float half, float t, int px, int py)
{
    float d = hypot_f((float)px + 0.5f - cx, (float)py + 0.5f - cy);
    float k = half - std::fabs(d - r) + 0.5f;
    if (k < 0.0f) return 0.0f;
    k = min_of(k, 1.0f);
    return t < 1.0f ? k * t : k;
}

// The coverage of the pixel centred at (px, py) by the segment from (ax, ay) along (dx, dy)
// (L = dx^2 + dy^2) of thickness t = 2 half with round caps; 0 or less: untouched.
inline float segment_cover(float px, float py, float ax, float ay, float dx, float dy, float L, float half, float t)
{
    float tt = 0.0f;
    if (L > 0.0f) {
        tt = ((px - ax) * dx + (py - ay) * dy) / L;
        if (tt > 1.0f) tt = 1.0f;
        if (tt < 0.0f) tt = 0.0f;
    }
    float dist = hypot_f(px - ax - tt * dx, py - ay - tt * dy);
    float k = half - dist + 0.5f;
    if (k < 0.0f) return 0.0f;
    k = k < 1.0f ? k : 1.0f;
    return t < 1.0f ? k * t : k;
}

// The coverage of pixel (cl, row) by the triangle of one winding (edge values >= 0 inside): 16
// samples on a 4x4 grid.
inline float triangle_cover(float x0, float y0, float x1, float y1, float x2, float y2, int cl, int row)
{
    int q = 0;
    for (int m = 0; m < 4; ++m) {
        float sy = (float)row + ((float)m + 0.5f) * 0.25f;
        for (int n = 0; n < 4; ++n) {
            float sx = (float)cl + ((float)n + 0.5f) * 0.25f;
            float e0 = (x2 - x0) * (sy - y0) - (y2 - y0) * (sx - x0);
            float e1 = (x1 - x2) * (sy - y2) - (y1 - y2) * (sx - x2);
            float e2 = (x0 - x1) * (sy - y1) - (y0 - y1) * (sx - x1);
            q += (e0 >= 0.0f) & (e1 >= 0.0f) & (e2 >= 0.0f);
        }
    }
    return (float)q * 0.0625f;
}

// The coverage of pixel (px, py) by the rounded rectangle (one value per pixel, at most 1).
inline float round_rect_cover(float x, float y, float w, float h, float r, int px, int py)
{
    if (!(r > 0.0f)) r = 0.0f;
    // the cross of three rectangles that do not overlap
    float k = box_cover(x + r, x + w - r, y, y + h, px, py) + box_cover(x, x + r, y + r, y + h - r, px, py) +
              box_cover(x + w - r, x + w, y + r, y + h - r, px, py);
    // the four corner squares, each the quarter of a disc
    const float left[2] = {x, x + w - r}, top[2] = {y, y + h - r};
    for (int i = 0; i < 4; ++i) {
        const float sx = left[i & 1], sy = top[i >> 1];
        float a = box_cover(sx, sx + r, sy, sy + r, px, py);
        if (a > 0.0f) k += a * disc_cover(i & 1 ? sx : sx + r, i >> 1 ? sy : sy + r, r, px, py);
    }
    return k < 1.0f ? k : 1.0f;
}

// ---------------------------------------------------------------------------------------------
// The rows of a shape. Where the coverage is plainly zero (far from a thin shape) the fast path
// narrows a row to the pixels that can be touched, using a margin well beyond the rounding of the
// single-precision coverage arithmetic, and where it is plainly one value (inside a shape) it
// blends the pixels as a run.

// Rounding allowance of the single-precision geometry around coordinates of this size.
inline double slack(double scale) { return 0.02 + 1e-5 * scale; }

// Narrows the columns [*lo, *hi) of a row to those whose centres X = x + 0.5 satisfy
// alpha + beta * X >= 0, widened by `widen` columns on each side (negative: narrowed).
inline void keep_side(double alpha, double beta, double widen, double* lo, double* hi)
{
    if (beta > 0.0)
        *lo = max_of(*lo, ceil_of(-alpha / beta - 0.5) - widen);
    else if (beta < 0.0)
        *hi = min_of(*hi, floor_of(-alpha / beta - 0.5) + 1.0 + widen);
    else if (alpha < 0.0)
        *hi = *lo;
}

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

// One row of a shape: the pixels [lo, hi) that can be touched, and in them up to three runs at one
// coverage each, in ascending order (a run that would overlap the one before is left out).
struct row_plan {
    double lo, hi;
    int n = 0, run[3][2];
    float k[3];
    void keep(double alpha, double beta, double widen) { keep_side(alpha, beta, widen, &lo, &hi); }
    void add(double from, double to, float cover)
    {
        from = max_of(from, lo);
        to = min_of(to, hi);
        if (!(from < to) || (n > 0 && from < run[n - 1][1])) return;
        run[n][0] = (int)from;
        run[n][1] = (int)to;
        k[n++] = cover;
    }
};

// The rows of the pixel box b at cover(x, y): in the plain form every pixel of the box, else
// plan(y, p) narrows row y's plan p (false: nothing to draw) and the pixels outside its runs take
// cover(x, y).
template <typename Plan, typename Cover>
void shape_rows(canvas* c, const int b[4], const rgba& col, int mode, bool plain, Plan plan, Cover cover)
{
    by_mode(mode, [&](auto m) {
        constexpr int MODE = decltype(m)::value;
        for (int y = b[2]; y < b[3]; ++y) {
            row_plan p;
            p.lo = b[0];
            p.hi = b[1];
            if (!plain && (!plan(y, p) || !(p.lo < p.hi))) continue;
            unsigned char* line = c->px + (size_t)y * c->w * 4;
            int x = (int)p.lo;
            for (int i = 0; i <= p.n; ++i) {
                for (const int stop = i < p.n ? p.run[i][0] : (int)p.hi; x < stop; ++x) {
                    const float k = cover(x, y);
                    if (k > 0.0f) blend_scalar<MODE>(line + x * 4, col, k);
                }
                if (i == p.n) break;
                blend_run<MODE>(line, p.run[i][0], p.run[i][1], col, p.k[i]);
                x = p.run[i][1];
            }
        }
    });
}

// Row y's plan narrowed to the columns whose centres lie within `outer` of (cx, cy) (false: none);
// those within `inner` are a run at `cover`.
bool round_row(row_plan& p, int y, float cx, float cy, double outer, double inner, float cover)
{
    const float dy = (float)y + 0.5f - cy;
    const double dy2 = (double)dy * dy;
    if (!(outer > 0.0) || dy2 >= outer * outer) return false;
    const double half = std::sqrt(outer * outer - dy2);  // centres within [cx - half, cx + half]
    p.keep(half - cx, 1.0, 0.0);
    p.keep(half + cx, -1.0, 0.0);
    if (inner > 0.0 && dy2 < inner * inner) {
        const double in = std::sqrt(inner * inner - dy2);
        double ilo = p.lo, ihi = p.hi;
        keep_side(in - cx, 1.0, 0.0, &ilo, &ihi);
        keep_side(in + cx, -1.0, 0.0, &ilo, &ihi);
        p.add(ilo, ihi, cover);
    }
    return true;
}

}  // namespace

// Rectangles: in the columns wholly inside a row's coverage is its oy (ox is 1 there).
void fill_rect(canvas* c, float x, float y, float w, float h, const rgba& col, int mode)
{
    int b[4], in0, in1;
    if (!clip(c, x, x + w, y, y + h, b)) return;
    inner_span(x, x + w, b[0], b[1], &in0, &in1);
    shape_rows(
        c, b, col, mode, chosen(draw_plain::P_RECT),
        [&](int row, row_plan& p) {
            const float oy = min_of(y + h, (float)(row + 1)) - max_of((float)row, y);
            p.add(in0, in1, 1.0f * oy);
            return oy > 0.0f;
        },
        [&](int px, int py) { return box_cover(x, x + w, y, y + h, px, py); });
}

// Discs: rows narrowed to the rim's reach, the pixels surely inside (coverage 1) a run.
void fill_circle(canvas* c, float cx, float cy, float r, const rgba& col, int mode)
{
    int b[4];
    if (!(r > 0.0f) || !clip(c, cx - r - 1.0f, cx + r + 1.0f, cy - r - 1.0f, cy + r + 1.0f, b)) return;
    const double m = slack(std::fabs(cx) + std::fabs(cy) + r);
    shape_rows(
        c, b, col, mode, chosen(draw_plain::P_CIRCLE),
        [&](int y, row_plan& p) { return round_row(p, y, cx, cy, r + 0.5 + m, r - 0.5 - m, 1.0f); },
        [&](int px, int py) { return disc_cover(cx, cy, r, px, py); });
}

// Rings: rows narrowed to the outer rim's reach, the pixels surely inside the inner rim (coverage 0)
// a run left out.
void stroke_ring(canvas* c, float cx, float cy, float r, float t, const rgba& col, int mode)
{
    const float half = t / 2.0f;
    int b[4];
    if (!clip(c, cx - (r + half) - 1.0f, cx + (r + half) + 1.0f, cy - (r + half) - 1.0f, cy + (r + half) + 1.0f, b))
        return;
    const double m = slack(std::fabs(cx) + std::fabs(cy) + std::fabs(r) + std::fabs(half));
    const double reach = (double)half + 0.5 + m;
    shape_rows(
        c, b, col, mode, chosen(draw_plain::P_RING),
        [&](int y, row_plan& p) { return round_row(p, y, cx, cy, r + reach, r - reach, 0.0f); },
        [&](int px, int py) { return ring_cover(cx, cy, r, half, t, px, py); });
}

// Segments. A pixel is touched only where its centre lies closer than half + 0.5 to the segment,
// so closer than that to the segment's line: each row is narrowed to that band (widened by a
// margin far beyond the single-precision rounding).
void draw_line(canvas* c, float ax, float ay, float bx, float by, float t, const rgba& col, int mode)
{
    const float half = t / 2.0f, dx = bx - ax, dy = by - ay, L = dx * dx + dy * dy;
    int b[4];
    if (!clip(c, min_of(ax, bx) - half - 1.0f, max_of(ax, bx) + half + 1.0f, min_of(ay, by) - half - 1.0f,
              max_of(ay, by) + half + 1.0f, b))
        return;
    const double R = (double)half + 0.5 + slack(std::fabs(ax) + std::fabs(ay) + std::fabs(bx) + std::fabs(by) + t);
    const double len = std::sqrt((double)dx * dx + (double)dy * dy);
    const double nx = len > 1e-9 ? -(double)dy / len : 0.0, ny = len > 1e-9 ? (double)dx / len : 0.0;
    shape_rows(
        c, b, col, mode, chosen(draw_plain::P_LINE),
        [&](int y, row_plan& p) {
            // R -+ (nx * (X - ax) + ny * (py - ay)) > 0
            const double q = ((double)((float)y + 0.5f) - ay) * ny - nx * ax;
            p.keep(R - q, -nx, 1.0);
            p.keep(R + q, nx, 1.0);
            return true;
        },
        [&](int x, int y) { return segment_cover((float)x + 0.5f, (float)y + 0.5f, ax, ay, dx, dy, L, half, t); });
}

// Triangles, in either vertex order (turned to the coverage's winding): edge functions in double
// tell the pixels whose samples are all outside or all inside one edge by a margin far above the
// single-precision rounding; only the rest are sampled.
void fill_triangle(canvas* c, float x0, float y0, float x1, float y1, float x2, float y2, const rgba& col,
                   int mode)
{
    const float o = (x1 - x0) * (y2 - y0) - (y1 - y0) * (x2 - x0);
    if (!(std::fabs(o) >= 1e-6f)) return;
    if (o >= 0.0f) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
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
    shape_rows(
        c, b, col, mode, chosen(draw_plain::P_TRIANGLE),
        [&](int row, row_plan& p) {
            // Along the row each edge value is linear in the pixel centre: it bounds the columns that
            // can hold samples inside (widened by a pixel) and those surely inside (narrowed by one).
            double ilo = p.lo, ihi = p.hi;
            for (int i = 0; i < 3; ++i) {
                const double base = ea[i] * (row + 0.5 - ex[i][1]) + eb[i] * ex[i][0];  // value = base - eb*centre
                p.keep(base + reach[i] + tol[i], -eb[i], 1.0);
                keep_side(base - reach[i] - tol[i], -eb[i], -1.0, &ilo, &ihi);
            }
            p.add(ilo, ihi, 1.0f);
            return true;
        },
        [&](int x, int y) { return triangle_cover(x0, y0, x1, y1, x2, y2, x, y); });
}

// Rounded rectangles. The columns wholly inside a piece's span (middle [ceil(x + r), floor(x + w - r)),
// sides [ceil(x), floor(x + r)) and [ceil(x + w - r), floor(x + w))) are outside the other pieces,
// whose coverages there are exactly 0: the middle columns take the middle piece's oy in every row,
// and in the rows that meet no corner square every such column has coverage 1.
void fill_round_rect(canvas* c, float x, float y, float w, float h, float r, const rgba& col)
{
    int b[4], run[3][2], m0, m1;  // the runs of the left side, the middle, the right side; the middle rows
    if (!clip(c, x, x + w, y, y + h, b)) return;
    const float rr = r > 0.0f ? r : 0.0f;
    inner_span(x, x + rr, b[0], b[1], &run[0][0], &run[0][1]);
    inner_span(x + rr, x + w - rr, b[0], b[1], &run[1][0], &run[1][1]);
    inner_span(x + w - rr, x + w, b[0], b[1], &run[2][0], &run[2][1]);
    inner_span(y + rr, y + h - rr, b[2], b[3], &m0, &m1);
    shape_rows(
        c, b, col, BLEND_NORMAL, chosen(draw_plain::P_ROUND_RECT),
        [&](int row, row_plan& p) {
            const bool middle = row >= m0 && row < m1;
            const float oy = min_of(y + h, (float)(row + 1)) - max_of((float)row, y);
            for (int i = 0; i < 3; ++i)
                if (middle || i == 1) p.add(run[i][0], run[i][1], middle ? 1.0f : oy);
            return true;
        },
        [&](int px, int py) { return round_rect_cover(x, y, w, h, r, px, py); });
}
