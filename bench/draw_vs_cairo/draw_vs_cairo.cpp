// The canvas against memset, pixman and cairo doing the same work on a 960x540 picture.
// Pairs to compare: Fill/Memset, FillTranslucent/PixmanOver, and each Ours*/Cairo* shape pair
// (per shape: divide by the shape count in the label).
#include "draw/canvas.h"
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pixman.h>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

const int W = 960, H = 540, SHAPES = 1000;

// One record serves the three kinds. Discs use x0, y0 and size as the radius; lines use two points
// and size as the thickness; triangles use the three points and leave size at zero.
struct shape {
    float x0, y0, x1, y1, x2, y2, size;
    rgba colour;
};

// The mulberry32 generator: the state advances by a fixed odd step, and the unsigned arithmetic
// wraps modulo 2^32, so a given seed gives the same sequence on every machine.
uint32_t next_random(uint32_t* s)
{
    uint32_t z = (*s += 0x6D2B79F5u);
    z = (z ^ (z >> 15)) * (z | 1u);
    z ^= z + (z ^ (z >> 7)) * (z | 61u);
    return z ^ (z >> 14);
}

// Keeps the top 24 bits, which a float holds exactly, so the result stays below 1: the largest is
// 16777215 / 16777216. With all 32 bits, rounding could give 1.0.
float uniform(uint32_t* s) { return (float)(next_random(s) >> 8) / 16777216.0f; }

// kind 0: discs of radius 2..20; 1: lines of thickness 1..2 and length 20..200; 2: triangles of 5..60 px
std::vector<shape> make_shapes(int kind)
{
    // The seed depends only on the kind (7, 8 or 9), so the canvas and cairo draw identical
    // shapes.
    uint32_t seed = 7u + (uint32_t)kind;
    std::vector<shape> v(SHAPES);
    for (shape& s : v) {
        // Only this first point is sure to lie on the canvas. Shapes may reach past the edges, so
        // clipping is part of the measured work.
        s.x0 = uniform(&seed) * W;
        s.y0 = uniform(&seed) * H;
        // Braces evaluate their elements from left to right, which fixes which random number goes
        // to which channel. Alpha lies between 0.3 and 0.9, so the shapes need real blending.
        s.colour = rgba{uniform(&seed), uniform(&seed), uniform(&seed), 0.3f + 0.6f * uniform(&seed)};
        if (kind == 0) {
            s.size = 2.0f + 18.0f * uniform(&seed);
        } else if (kind == 1) {
            float len = 20.0f + 180.0f * uniform(&seed), a = 6.2831853f * uniform(&seed);
            s.x1 = s.x0 + len * std::cos(a);
            s.y1 = s.y0 + len * std::sin(a);
            s.size = 1.0f + uniform(&seed);
        } else {
            // r is the distance from the first corner to the second, at a random angle.
            float r = 5.0f + 55.0f * uniform(&seed), a = 6.2831853f * uniform(&seed);
            s.x1 = s.x0 + r * std::cos(a);
            s.y1 = s.y0 + r * std::sin(a);
            s.x2 = s.x0 + r * std::cos(a + 1.0f + 2.0f * uniform(&seed));
            s.y2 = s.y0 + r * std::sin(a + 1.0f + 2.0f * uniform(&seed));
        }
    }
    return v;
}

// The lower bound for an opaque fill: 960 * 540 * 4 = 2,073,600 bytes written per iteration,
// reported as a byte rate to set beside Fill's.
void Memset(benchmark::State& st)
{
    std::vector<unsigned char> px((size_t)W * H * 4);
    for (auto _ : st) {
        std::memset(px.data(), 0x5a, px.size());
        benchmark::DoNotOptimize(px.data());
        // Makes the compiler treat the written pixels as observed, so it cannot drop the memset as
        // dead work.
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed((int64_t)st.iterations() * (int64_t)px.size());
}

void Fill(benchmark::State& st)
{
    canvas* c = canvas_create(W, H);
    rgba col = hex_colour("#1c1830", 1.0f);
    for (auto _ : st) {
        canvas_fill(c, col, BLEND_NORMAL);
        benchmark::DoNotOptimize(c->px);
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed((int64_t)st.iterations() * W * H * 4);
    canvas_free(c);
}

void FillTranslucent(benchmark::State& st)
{
    canvas* c = canvas_create(W, H);
    // Starts from an opaque picture. Each timed fill then blends over the result of the one
    // before, so the colours drift towards col while the pixel count stays the same.
    canvas_fill(c, hex_colour("#ffc8dd", 1.0f), BLEND_NORMAL);
    rgba col = hex_colour("#1c1830", 0.16f);
    for (auto _ : st) {
        canvas_fill(c, col, BLEND_NORMAL);
        benchmark::DoNotOptimize(c->px);
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed((int64_t)st.iterations() * W * H);
    canvas_free(c);
}

void PixmanOver(benchmark::State& st)
{
    // In a8r8g8b8 the alpha is the top byte of each word, so this is opaque #ffc8dd, the same
    // background as in FillTranslucent. Pixman draws straight into this vector, which must outlive
    // dst.
    std::vector<uint32_t> px((size_t)W * H, 0xffffc8ddu);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, px.data(), W * 4);
    // "#1c1830" at alpha 0.16, premultiplied 16-bit channels
    double a = 0.16;
    // The casts truncate: red is 28 / 255 * 0.16 * 65535 = 1151.36, stored as 1151, and alpha is
    // 10485.6, stored as 10485.
    pixman_color_t colour = {(uint16_t)(28 / 255.0 * a * 65535), (uint16_t)(24 / 255.0 * a * 65535),
                             (uint16_t)(48 / 255.0 * a * 65535), (uint16_t)(a * 65535)};
    pixman_image_t* src = pixman_image_create_solid_fill(&colour);
    for (auto _ : st) {
        // The null argument means no mask, so the solid colour covers the whole picture.
        pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, W, H);
        benchmark::DoNotOptimize(px.data());
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed((int64_t)st.iterations() * W * H);
    pixman_image_unref(src);
    pixman_image_unref(dst);
}

void ours(benchmark::State& st, int kind)
{
    // Built before the loop, so generating the shapes is not timed.
    std::vector<shape> v = make_shapes(kind);
    canvas* c = canvas_create(W, H);
    for (auto _ : st) {
        // Nothing is cleared between passes; the translucent shapes pile up over those of earlier
        // iterations, as they do in theirs.
        for (const shape& s : v) {
            if (kind == 0)
                fill_circle(c, s.x0, s.y0, s.size, s.colour, BLEND_NORMAL);
            else if (kind == 1)
                draw_line(c, s.x0, s.y0, s.x1, s.y1, s.size, s.colour, BLEND_NORMAL);
            else
                fill_triangle(c, s.x0, s.y0, s.x1, s.y1, s.x2, s.y2, s.colour, BLEND_NORMAL);
        }
        benchmark::DoNotOptimize(c->px);
        benchmark::ClobberMemory();
    }
    // An item is one shape, while the reported time covers a pass of 1,000. A pass of 250 us
    // therefore means 250 ns per shape.
    st.SetItemsProcessed((int64_t)st.iterations() * SHAPES);
    canvas_free(c);
}

void theirs(benchmark::State& st, int kind)
{
    std::vector<shape> v = make_shapes(kind);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
    cairo_t* cr = cairo_create(surface);
    // Cairo's default is a butt cap. Round caps extend each line by half its width at both ends;
    // the setting stays on the context for every stroke.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (auto _ : st) {
        for (const shape& s : v) {
            // Cairo takes the colour with straight alpha and premultiplies it itself, so the
            // shape's channels go in unchanged.
            cairo_set_source_rgba(cr, s.colour.r, s.colour.g, s.colour.b, s.colour.a);
            if (kind == 0) {
                // A full turn in radians. The preceding fill emptied the path, so no line joins
                // this arc to the previous disc.
                cairo_arc(cr, s.x0, s.y0, s.size, 0, 6.283185307179586);
                cairo_fill(cr);
            } else if (kind == 1) {
                cairo_set_line_width(cr, s.size);
                cairo_move_to(cr, s.x0, s.y0);
                cairo_line_to(cr, s.x1, s.y1);
                cairo_stroke(cr);
            } else {
                cairo_move_to(cr, s.x0, s.y0);
                cairo_line_to(cr, s.x1, s.y1);
                cairo_line_to(cr, s.x2, s.y2);
                cairo_close_path(cr);
                cairo_fill(cr);
            }
        }
        // Cairo requires a flush before the surface's pixels are read directly; it also puts any
        // pending drawing inside the timed iteration.
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    }
    st.SetItemsProcessed((int64_t)st.iterations() * SHAPES);
    // The context holds its own reference to the surface, so both must be released for the pixels
    // to be freed.
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

// The number passed here selects both the shapes generated and the drawing branch, so the two
// wrappers of a pair must pass the same one.
void OursDiscs(benchmark::State& st) { ours(st, 0); }
void CairoDiscs(benchmark::State& st) { theirs(st, 0); }
void OursLines(benchmark::State& st) { ours(st, 1); }
void CairoLines(benchmark::State& st) { theirs(st, 1); }
void OursTriangles(benchmark::State& st) { ours(st, 2); }
void CairoTriangles(benchmark::State& st) { theirs(st, 2); }

}  // namespace

BENCHMARK(Memset);
BENCHMARK(Fill);
BENCHMARK(PixmanOver);
BENCHMARK(FillTranslucent);
// Microseconds suit these passes of 1,000 shapes; the whole-picture fills above keep the library's
// default of nanoseconds.
BENCHMARK(OursDiscs)->Unit(benchmark::kMicrosecond);
BENCHMARK(CairoDiscs)->Unit(benchmark::kMicrosecond);
BENCHMARK(OursLines)->Unit(benchmark::kMicrosecond);
BENCHMARK(CairoLines)->Unit(benchmark::kMicrosecond);
BENCHMARK(OursTriangles)->Unit(benchmark::kMicrosecond);
BENCHMARK(CairoTriangles)->Unit(benchmark::kMicrosecond);
