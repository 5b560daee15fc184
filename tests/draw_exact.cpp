// The fast paths of the canvas and the text give the same bytes as the plain definition
// (tests/draw_reference.h) for random shapes, colours, modes and backgrounds.
#include "draw/canvas.h"
#include "draw/font.h"
#include "draw_reference.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Makes each drawing call twice, once through the fast code and once through ref::, on buffers
// that start with equal bytes, and fails at the first byte that differs. Apart from the
// single-pixel test, a trial builds one pair, draws random parameters, passes the same values to
// both sides and asks the pair for a mismatch. Each test seeds its own generator with a constant,
// so a failing trial comes back on the next run. The trials of a test share that generator, so
// adding or removing a draw changes the trials after it.
struct pair_of_canvases {
    canvas* fast;
    canvas* slow;
    pair_of_canvases(int w, int h, std::mt19937& rng) : fast(canvas_create(w, h)), slow(canvas_create(w, h))
    {
        // a background with every byte value, in bands and noise
        for (int i = 0; i < w * h * 4; ++i) fast->px[i] = (unsigned char)((i % 7 == 0) ? rng() : (i * 37 / 11));
        std::memcpy(slow->px, fast->px, (size_t)w * h * 4);
    }
    // Also runs when a failed ASSERT returns from the middle of a test, so neither canvas leaks.
    ~pair_of_canvases()
    {
        canvas_free(fast);
        canvas_free(slow);
    }
    // index of the first differing byte, or -1
    long mismatch() const
    {
        // Index 1000 on a canvas 48 wide is pixel 250, which is column 10 of row 5, first channel.
        for (long i = 0; i < (long)fast->w * fast->h * 4; ++i)
            if (fast->px[i] != slow->px[i]) return i;
        return -1;
    }
};

float uni(std::mt19937& rng, float lo, float hi)
{
    // The shift leaves 24 bits, which a float holds exactly, so the fraction runs from 0 to just
    // under 1. With rng() at 2^31 it is 0.5, and uni(rng, -10, 58) gives 24.
    return lo + (hi - lo) * (float)(rng() >> 8) / 16777216.0f;
}

rgba random_colour(std::mt19937& rng)
{
    rgba c = {uni(rng, 0, 1), uni(rng, 0, 1), uni(rng, 0, 1), uni(rng, 0, 1)};
    // uni(rng, 0, 1) stays below 1, so full alpha and full red have to be set by hand; alpha in
    // exact steps of 1/255 would also be rare by chance. Three of the six cases keep the random
    // colour.
    switch (rng() % 6) {
    case 0: c.a = 1.0f; break;
    case 1: c.a = (float)(rng() % 256) / 255.0f; break;
    case 2: c.r = 1.0f; c.g = 0.0f; break;
    default: break;
    }
    return c;
}

}  // namespace

TEST(DrawExact, BlendPixelOnEveryByteValue)
{
    std::mt19937 rng(1);
    for (int trial = 0; trial < 200000; ++trial) {
        unsigned char a[4], b[4];
        for (int i = 0; i < 4; ++i) a[i] = b[i] = (unsigned char)rng();
        rgba col = random_colour(rng);
        // Exactly 1 in a third of the trials; the rest reach a little below 0 and above 1, where
        // both sides must also agree.
        float k = (trial % 3 == 0) ? 1.0f : uni(rng, -0.1f, 1.1f);
        int mode = (int)(rng() % 5);
        blend_pixel(a, col, k, mode);
        ref::blend_pixel(b, col, k, mode);
        ASSERT_EQ(std::memcmp(a, b, 4), 0) << "trial " << trial;
    }
}

TEST(DrawExact, FillsInEveryMode)
{
    std::mt19937 rng(2);
    rgba title_fade = hex_colour("#1c1830", 0.16f);
    for (int trial = 0; trial < 400; ++trial) {
        pair_of_canvases c(67 + (int)(rng() % 40), 9 + (int)(rng() % 7), rng);
        rgba col = trial == 0 ? title_fade : random_colour(rng);
        if (trial % 17 == 1) col.a = 1.5f;  // beyond opaque
        int mode = (int)(rng() % 5);
        // The second round also starts from the bytes the first one left, so the same colour and
        // mode meet a different background.
        for (int again = 0; again < 2; ++again) {  // the second fill reuses the first one's tables
            canvas_fill(c.fast, col, mode);
            ref::canvas_fill(c.slow, col, mode);
            ASSERT_EQ(c.mismatch(), -1) << "trial " << trial << " mode " << mode << " colour " << col.r << " "
                                        << col.g << " " << col.b << " " << col.a;
        }
    }
}

TEST(DrawExact, RandomShapes)
{
    std::mt19937 rng(3);
    for (int trial = 0; trial < 6000; ++trial) {
        pair_of_canvases c(48, 40, rng);
        rgba col = random_colour(rng);
        int mode = (int)(rng() % 5);
        int kind = trial % 6;
        // mostly on the canvas, some over the edges, some small, some large
        float scale = (rng() % 4 == 0) ? 40.0f : 12.0f;
        float x0 = uni(rng, -10, 58), y0 = uni(rng, -10, 50);
        // The differences have either sign, so rectangles get negative widths and heights and
        // triangles come in both windings.
        float x1 = x0 + uni(rng, -scale, scale), y1 = y0 + uni(rng, -scale, scale);
        float x2 = x0 + uni(rng, -scale, scale), y2 = y0 + uni(rng, -scale, scale);
        if (rng() % 8 == 0) {  // on the pixel grid and its halves
            x0 = std::round(x0 * 2) / 2; y0 = std::round(y0 * 2) / 2;
            x1 = std::round(x1 * 2) / 2; y1 = std::round(y1 * 2) / 2;
            x2 = std::round(x2 * 2) / 2; y2 = std::round(y2 * 2) / 2;
        }
        float r = (rng() % 5 == 0) ? uni(rng, -0.2f, 1.0f) : uni(rng, 0.0f, scale);
        float t = (rng() % 3 == 0) ? uni(rng, 0.0f, 1.0f) : uni(rng, 0.5f, 6.0f);
        switch (kind) {
        case 0:
            fill_rect(c.fast, x0, y0, x1 - x0, y1 - y0, col, mode);
            ref::fill_rect(c.slow, x0, y0, x1 - x0, y1 - y0, col, mode);
            break;
        case 1:
            fill_circle(c.fast, x0, y0, r, col, mode);
            ref::fill_circle(c.slow, x0, y0, r, col, mode);
            break;
        case 2:
            stroke_ring(c.fast, x0, y0, r, t, col, mode);
            ref::stroke_ring(c.slow, x0, y0, r, t, col, mode);
            break;
        case 3:
            if (rng() % 6 == 0) { x1 = x0; y1 = y0; }                         // a dot
            if (rng() % 6 == 0) y1 = y0;                                       // horizontal
            if (rng() % 6 == 0) x1 = x0;                                       // vertical
            // Comes last so that it overrides the exact cases. The length is about 1.04e-4 and its
            // square near 1.1e-8: tiny but not zero, unlike the dot above.
            if (rng() % 9 == 0) { x1 = x0 + 1e-4f; y1 = y0 + 3e-5f; }           // nearly a dot
            draw_line(c.fast, x0, y0, x1, y1, t, col, mode);
            ref::draw_line(c.slow, x0, y0, x1, y1, t, col, mode);
            break;
        case 4:
            if (rng() % 10 == 0) { x2 = (x0 + x1) / 2; y2 = (y0 + y1) / 2; }  // nearly collinear
            fill_triangle(c.fast, x0, y0, x1, y1, x2, y2, col, mode);
            ref::fill_triangle(c.slow, x0, y0, x1, y1, x2, y2, col, mode);
            break;
        case 5:
            // Takes no mode. The sides are made non-negative here, and r / 3 can exceed half of
            // the shorter one, as with r 9 on a side of 5.
            fill_round_rect(c.fast, x0, y0, std::fabs(x1 - x0), std::fabs(y1 - y0), r / 3, col);
            ref::fill_round_rect(c.slow, x0, y0, std::fabs(x1 - x0), std::fabs(y1 - y0), r / 3, col);
            break;
        }
        ASSERT_EQ(c.mismatch(), -1) << "trial " << trial << " kind " << kind << " mode " << mode << " points "
                                    << x0 << "," << y0 << " " << x1 << "," << y1 << " " << x2 << "," << y2
                                    << " r " << r << " t " << t;
    }
}

TEST(DrawExact, ShapesFarFromTheOrigin)
{
    // large coordinates make the rounding coarse; the narrowing margins must still hold
    std::mt19937 rng(4);
    for (int trial = 0; trial < 600; ++trial) {
        pair_of_canvases c(40, 24, rng);
        rgba col = random_colour(rng);
        // Parity ties the sign to the shape: the line and the ring get -1500, the circle and the
        // triangle 3000. Neighbouring floats near 3000 are about 0.00024 apart.
        float far = (trial % 2) ? 3000.0f : -1500.0f;
        float x0 = uni(rng, 0, 40), y0 = uni(rng, 0, 24);
        switch (trial % 4) {
        case 0:
            draw_line(c.fast, x0, y0, far, far * 0.3f, 1.5f, col, 0);
            ref::draw_line(c.slow, x0, y0, far, far * 0.3f, 1.5f, col, 0);
            break;
        case 1:
            // The radius equals the distance to x0, so the edge crosses the canvas at (x0, y0)
            // instead of missing it or covering it whole.
            fill_circle(c.fast, far, y0, std::fabs(far - x0), col, 1);
            ref::fill_circle(c.slow, far, y0, std::fabs(far - x0), col, 1);
            break;
        case 2:
            stroke_ring(c.fast, x0, far, std::fabs(far - y0), 2.0f, col, 0);
            ref::stroke_ring(c.slow, x0, far, std::fabs(far - y0), 2.0f, col, 0);
            break;
        case 3:
            fill_triangle(c.fast, x0, y0, far, far * 0.7f, far * 0.4f, -far, col, 3);
            ref::fill_triangle(c.slow, x0, y0, far, far * 0.7f, far * 0.4f, -far, col, 3);
            break;
        }
        ASSERT_EQ(c.mismatch(), -1) << "trial " << trial;
    }
}

TEST(DrawExact, Gradients)
{
    std::mt19937 rng(5);
    for (int trial = 0; trial < 60; ++trial) {
        pair_of_canvases c(70 + trial % 4, 50, rng);
        // At most 5, the size of both arrays, and at least 2, which keeps n - 1 from being zero
        // below.
        int n = 2 + (int)(rng() % 4);
        float pos[5];
        rgba cols[5];
        for (int i = 0; i < n; ++i) {
            pos[i] = (float)i / (float)(n - 1);
            cols[i] = random_colour(rng);
        }
        // With four stops the positions become 0, 0, 0.667, 1, a step of zero width. Two stops are
        // left alone, or both would sit at 0.
        if (n > 2 && trial % 3 == 0) pos[1] = pos[0];  // a repeated stop
        float r0 = uni(rng, 0, 20), r1 = r0 + uni(rng, -5, 60);
        if (trial % 10 == 3) r1 = r0;  // no width: every pixel is 0/0 or beyond
        int mode = (int)(rng() % 4);
        float cx = uni(rng, -20, 90), cy = uni(rng, -20, 70);
        fill_radial_gradient(c.fast, cx, cy, r0, r1, n, pos, cols, mode);
        ref::fill_radial_gradient(c.slow, cx, cy, r0, r1, n, pos, cols, mode);
        ASSERT_EQ(c.mismatch(), -1) << "trial " << trial;
    }
}

TEST(DrawExact, Glyphs)
{
    ASSERT_EQ(fonts_init(), 0);
    std::mt19937 rng(6);
    for (int trial = 0; trial < 400; ++trial) {
        pair_of_canvases c(90, 70, rng);
        int slot = (int)(rng() % FONT_COUNT);
        int code = 33 + (int)(rng() % 94);
        float size = (trial % 4 == 0) ? (float)font_get(slot)->build_height : uni(rng, 4, 140);
        // Exactly zero in a third of the trials; the rest can go past a full turn either way, as 2
        // pi is about 6.28.
        float angle = (trial % 3 == 0) ? 0.0f : uni(rng, -7, 7);
        float pvx = uni(rng, 0, 90), pvy = uni(rng, 0, 70);
        float penx = uni(rng, -60, 30), peny = uni(rng, -30, 60);
        rgba col = random_colour(rng);
        int mode = (int)(rng() % 4);
        draw_glyph(c.fast, slot, size, code, pvx, pvy, angle, penx, peny, col, mode);
        ref::draw_glyph(c.slow, slot, size, code, pvx, pvy, angle, penx, peny, col, mode);
        ASSERT_EQ(c.mismatch(), -1) << "trial " << trial << " slot " << slot << " code " << code;
    }
}
