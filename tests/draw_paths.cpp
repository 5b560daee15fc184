// The drawing module's fast paths (flat gradient ends, mirrored rows, kept ramp positions, large rectangles,
// skipped glyph borders, angle-0 glyphs) against the plain reference, byte for byte, over many random cases
// chosen to reach them: same geometry drawn again, centred and half-pixel centres, whole-pixel rectangles,
// glyph sizes from tiny to huge, angles 0 and -0.
#include "draw/canvas.h"
#include "draw/font.h"
#include "draw_reference.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <random>
#include <cmath>
#include <cstdlib>
#include <cstdint>

// Each test gives two canvases the same bytes, draws a random scene on one with the normal
// functions and on the other through ref::, and fails if a byte differs. pair_c carries both
// canvases from that shared start to the comparison. The generators have fixed seeds, so a case
// depends on the order of the rng calls, and adding or moving one changes the cases after it.
// Mismatches are counted in bad, the first five are described, and the closing check wants zero.
// The gradient tests repeat a geometry with new colours to reach the ramp positions kept from the
// call before.
static float uni(std::mt19937& rng, float lo, float hi) { return lo + (hi - lo) * (float)(rng() >> 8) / 16777216.0f; }
static rgba random_colour(std::mt19937& rng) {
    rgba c = {uni(rng, 0, 1), uni(rng, 0, 1), uni(rng, 0, 1), uni(rng, 0, 1)};
    // Five of the eight outcomes replace part of the random colour with an edge value: opaque
    // alpha, alpha on an exact 1/255 step, full red without green, zero alpha, and an alpha below
    // the valid range. The other three keep the colour as drawn.
    switch (rng() % 8) {
    case 0: c.a = 1.0f; break;
    case 1: c.a = (float)(rng() % 256) / 255.0f; break;
    case 2: c.r = 1.0f; c.g = 0.0f; break;
    case 3: c.a = 0.0f; break;
    case 4: c.a = -0.2f; break;
    default: break;
    }
    return c;
}
// Owns both canvases and frees them together. f takes the normal drawing and s the reference
// drawing, and a comparison means something only if both got the same calls in the same order.
struct pair_c {
    canvas *f, *s;
    pair_c(int w, int h, std::mt19937& rng, int kind) : f(canvas_create(w, h)), s(canvas_create(w, h)) {
        unsigned char u[4] = {(unsigned char)rng(), (unsigned char)rng(), (unsigned char)rng(), (unsigned char)rng()};
        // Kind 0 is a pattern with a random byte at each seventh index, kind 1 repeats one
        // four-byte pixel, and kind 2 is that pixel with about one byte in five made random. In
        // kind 0, byte 100 is 100 * 37 / 11 = 336, stored as 80.
        for (int i = 0; i < w * h * 4; ++i) {
            if (kind == 0) f->px[i] = (unsigned char)((i % 7 == 0) ? rng() : (i * 37 / 11));
            else if (kind == 1) f->px[i] = u[i & 3];
            else f->px[i] = (rng() % 5 == 0) ? (unsigned char)rng() : u[i & 3];
        }
        // The random bytes are drawn once and copied, since filling s from rng as well would give
        // it a different background.
        memcpy(s->px, f->px, (size_t)w * h * 4);
    }
    ~pair_c() { canvas_free(f); canvas_free(s); }
    // Returns the index of the first differing byte, or -1 when the canvases agree. On a canvas 10
    // wide, index 47 is pixel 11, so x 1, y 1, and channel 3, the alpha.
    long mismatch() const { for (long i = 0; i < (long)f->w * f->h * 4; ++i) if (f->px[i] != s->px[i]) return i; return -1; }
};

TEST(DrawPaths, RadialGradientsMatchTheReferenceAlsoWhenDrawnAgain)
{
    std::mt19937 rng(12345);
    long bad = 0;
    for (int trial = 0; trial < 600; ++trial) {
        int w = 1 + rng() % 200, h = 1 + rng() % 120;
        if (trial % 50 == 0) { w = 960; h = 540; }
        pair_c c(w, h, rng, trial % 3);
        int n = 2 + (int)(rng() % 5);
        float pos[8]; rgba cols[8];
        for (int i = 0; i < n; ++i) { pos[i] = (float)i / (float)(n - 1); cols[i] = random_colour(rng); }
        // Each inner stop is drawn between the one before it and 1, so the positions stay in
        // ascending order while their spacing becomes uneven.
        if (trial % 7 == 0) for (int i = 1; i + 1 < n; ++i) pos[i] = uni(rng, pos[i - 1], 1);
        // Two stops at the same position make a segment of zero length. The test n > 2 keeps the
        // last stop at 1, because with two stops the whole ramp would collapse.
        if (n > 2 && trial % 3 == 0) pos[1] = pos[0];
        // r1 may come out up to 10 below r0, so inverted radii are covered too.
        float r0 = uni(rng, 0, 60), r1 = r0 + uni(rng, -10, 200);
        // Radii at the edges of the arithmetic: zero, equal, negative, and 1e-30, whose square is
        // too small for a float and becomes 0. Case 4 uses whole numbers, where pixel distances
        // can fall exactly on a radius.
        switch (trial % 11) {
        case 0: r0 = 0; break;
        case 1: r1 = r0; break;
        case 2: r0 = -5; break;
        case 3: r0 = 1e-30f; break;
        case 4: r0 = (float)(rng() % 30); r1 = r0 + (float)(rng() % 90); break;
        default: break;
        }
        int mode = (int)(rng() % 5);
        float cx, cy;
        // Case 1 puts the centre on a half-pixel grid reaching 10 pixels past the edges: for w =
        // 100 the values run from -10 to 109.5 in steps of 0.5. Cases 3 and 4 share the default
        // and are off the grid almost always.
        switch (trial % 5) {
        case 0: cx = (float)w / 2; cy = (float)h / 2; break;
        case 1: cx = (float)(rng() % (2 * w + 40)) * 0.5f - 10; cy = (float)(rng() % (2 * h + 40)) * 0.5f - 10; break;
        case 2: cx = (float)(rng() % (w + 1)); cy = uni(rng, -20, h + 20); break;
        default: cx = uni(rng, -40, w + 40); cy = uni(rng, -40, h + 40); break;
        }
        fill_radial_gradient(c.f, cx, cy, r0, r1, n, pos, cols, mode);
        ref::fill_radial_gradient(c.s, cx, cy, r0, r1, n, pos, cols, mode);
        long m = c.mismatch();
        // The && leaves bad alone when the canvases agree. Every mismatch is counted, but only the
        // first five print, so a broken path does not flood the log.
        if (m >= 0 && bad++ < 5)
            ADD_FAILURE() << "gradient " << trial << ": " << w << "x" << h << " centre " << cx << "," << cy
                          << " radii " << r0 << "," << r1 << " stops " << n << " mode " << mode << " byte " << m;
        // The same geometry again with other colours, mode and background, twice on its own result.
        for (int again = 0; again < 2; ++again) {
            // A new pair with another kind of background, while the centre, radii and stop
            // positions stay as they were. Only a result that wrongly depends on the earlier
            // colours, mode or pixels can differ here.
            pair_c d(w, h, rng, (trial + 1 + again) % 3);
            for (int i = 0; i < n; ++i) cols[i] = random_colour(rng);
            int mode2 = (int)(rng() % 5);
            // The second layer blends over the first, so the old pixels are then a gradient and no
            // longer the prepared background.
            for (int layer = 0; layer < 2; ++layer) {
                fill_radial_gradient(d.f, cx, cy, r0, r1, n, pos, cols, mode2);
                ref::fill_radial_gradient(d.s, cx, cy, r0, r1, n, pos, cols, mode2);
            }
            long m2 = d.mismatch();
            if (m2 >= 0 && bad++ < 5)
                ADD_FAILURE() << "gradient again " << trial << ": " << w << "x" << h << " centre " << cx << ","
                              << cy << " mode " << mode2 << " byte " << m2;
        }
    }
    EXPECT_EQ(bad, 0);
}

// Backgrounds for the mirrored gradient: mirrored pixels (left-right about column edge or centre
// line 2*mx, top-bottom about 2*my) share or differ in their old bytes as each kind says.
enum { BG_UNIFORM, BG_MIRRORED, BG_SPECKS, BG_LEFT_RIGHT_ONLY, BG_NOISE, BG_KINDS };
// M and N are twice the mirror lines' positions, which keeps pixel centres and half-pixel lines in
// whole numbers.
static void mirrored_background(canvas* c, int kind, int M, int N, std::mt19937& rng)
{
    const uint32_t u = (uint32_t)rng();
    uint32_t* p = (uint32_t*)(void*)c->px;
    for (int y = 0; y < c->h; ++y)
        for (int x = 0; x < c->w; ++x) {
            // Column x has its centre at 2x + 1 in doubled units, so mirrored columns get the same
            // ax. With M = 37, columns 10 and 26 both give 16.
            const uint32_t ax = (uint32_t)std::abs(2 * x + 1 - M), ay = (uint32_t)std::abs(2 * y + 1 - N);
            uint32_t v = u;
            if (kind == BG_MIRRORED) v = ax * 2654435761u ^ ay * 40503u;
            // Using y in place of ay keeps left and right equal but makes the top and bottom
            // halves differ, so a row may not be copied to its mirror row here.
            if (kind == BG_LEFT_RIGHT_ONLY) v = ax * 2654435761u ^ (uint32_t)y * 40503u;
            // Specks replace about one pixel in 23, so most mirrored pixels share their old bytes
            // and a few do not.
            if (kind == BG_NOISE || (kind == BG_SPECKS && rng() % 23 == 0)) v = (uint32_t)rng();
            p[(size_t)y * c->w + x] = v;
        }
}

TEST(DrawPaths, MirroredGradientsMatchTheReferenceOverEveryKindOfBackground)
{
    std::mt19937 rng(2468);
    struct size { int w, h; } sizes[] = {{37, 21}, {64, 40}, {65, 41}, {7, 3}, {960, 540}};
    long bad = 0;
    for (const size& sz : sizes) {
        const int w = sz.w, h = sz.h;
        // centres on pixel edges and centre lines, near and beyond the edges, and one off the grid
        const float centres[][2] = {{w / 2.0f, h / 2.0f},     {w / 2.0f + 0.5f, h / 2.0f}, {w / 2.0f, h / 2.0f + 0.5f},
                                    {3.0f, 2.0f},             {w - 2.5f, h - 1.0f},        {-0.5f, h / 2.0f},
                                    {w + 4.0f, -3.0f},        {w / 2.0f + 0.25f, h / 2.0f}};
        for (const auto& centre : centres) {
            const float cx = centre[0], cy = centre[1];
            // Of the eight centres, two have cx at exactly 480: the middle of the canvas and the
            // one half a pixel below it.
            if (w == 960 && cx != 480.0f) continue;  // the scene's glow alone at full size
            for (int kind = 0; kind < BG_KINDS; ++kind)
                for (int mode = 0; mode < 4; ++mode) {
                    // At full size, BLEND_ADD meets all the backgrounds and the other modes meet
                    // only the specks, which limits the run time.
                    if (w == 960 && mode != BLEND_ADD && kind != BG_SPECKS) continue;
                    pair_c c(w, h, rng, 1);
                    // This overwrites the fill that pair_c made, in f alone, so the copy on the
                    // next line is needed to make s equal again. For the centre off the grid,
                    // floor takes w + 0.5 down to w: the background is still mirrored but the
                    // gradient is not.
                    mirrored_background(c.f, kind, (int)std::floor(2 * cx), (int)std::floor(2 * cy), rng);
                    memcpy(c.s->px, c.f->px, (size_t)w * h * 4);
                    const float pos[3] = {0.0f, 0.45f, 1.0f};
                    const float diag = std::sqrt((float)(w * w + h * h)) * 0.5f;
                    // The outer radius stops short of the corners, so a centred gradient also
                    // reaches its flat far end. For 960x540 half the diagonal is about 550.7 and
                    // r1 about 523.2.
                    const float r0 = (kind % 2) ? 0.0f : 2.0f, r1 = diag * 0.95f;
                    // twice with new colours: the second call takes the kept ramp positions
                    for (int again = 0; again < 2; ++again) {
                        rgba cols[3] = {random_colour(rng), random_colour(rng), random_colour(rng)};
                        if (again == 0) cols[2].a = 0.0f;  // an invisible far end, as in the scene
                        // The canvases are not reset between the two calls, so the second one
                        // blends over the first one's result.
                        fill_radial_gradient(c.f, cx, cy, r0, r1, 3, pos, cols, mode);
                        ref::fill_radial_gradient(c.s, cx, cy, r0, r1, 3, pos, cols, mode);
                        long m = c.mismatch();
                        if (m >= 0 && bad++ < 5)
                            ADD_FAILURE() << w << "x" << h << " centre " << cx << "," << cy << " background " << kind
                                          << " mode " << mode << " call " << again << " byte " << m;
                    }
                }
        }
    }
    EXPECT_EQ(bad, 0);
}

TEST(DrawPaths, RectanglesAndShapesMatchTheReference)
{
    std::mt19937 rng(777);
    long bad = 0;
    rgba keep = random_colour(rng);
    for (int trial = 0; trial < 600; ++trial) {
        int w = 20 + rng() % 300, h = 10 + rng() % 150;
        pair_c c(w, h, rng, trial % 3);
        // Every third trial uses the same colour again, with other colours drawn in between. col
        // is a copy, so the change of alpha below does not reach keep.
        rgba col = (trial % 3 == 0) ? keep : random_colour(rng);
        if (trial % 17 == 1) col.a = 1.5f;
        int mode = (int)(rng() % 5);
        for (int r = 0; r < 3; ++r) {
            // Whole and fractional values are mixed by trial number. Trial 5 has x, y and width
            // all whole, trial 2 has none of them whole. Widths and heights can be negative, down
            // to -5.
            float x = (trial % 2) ? (float)(int)uni(rng, -30, w) : uni(rng, -30, w);
            float y = (trial % 4 < 2) ? (float)(int)uni(rng, -30, h) : uni(rng, -30, h);
            float ww = (trial % 5 == 0) ? (float)(int)uni(rng, -5, w + 40) : uni(rng, -5, w + 40);
            float hh = uni(rng, -5, h + 40);
            fill_rect(c.f, x, y, ww, hh, col, mode);
            ref::fill_rect(c.s, x, y, ww, hh, col, mode);
            // The rounded rectangle is drawn after the second plain one, so the third still goes
            // over its blended edges.
            if (r == 1) {
                float rr = uni(rng, 0, 20);
                fill_round_rect(c.f, x, y, ww, hh, rr, col);
                ref::fill_round_rect(c.s, x, y, ww, hh, rr, col);
            }
        }
        long m = c.mismatch();
        if (m >= 0 && bad++ < 5) ADD_FAILURE() << "rectangles " << trial << " byte " << m;
    }
    for (int trial = 0; trial < 1200; ++trial) {
        int w = 20 + rng() % 200, h = 10 + rng() % 120;
        pair_c c(w, h, rng, trial % 3);
        rgba col = random_colour(rng);
        int mode = (int)(rng() % 5);
        float a = uni(rng, -40, w + 40), b = uni(rng, -40, h + 40), d = uni(rng, -40, w + 40), e = uni(rng, -40, h + 40);
        float r = (trial % 7 == 0) ? uni(rng, 0, 1) : uni(rng, -2, 80), t = uni(rng, 0, 6);
        // The centre gets a half-pixel x and a whole y. The cast drops the fraction towards zero,
        // so -3.7 becomes -3 and then -2.5.
        if (trial % 5 == 0) { a = (float)(int)a + 0.5f; b = (float)(int)b; }
        // Cycles through circle, ring, line and triangle. The other choices use steps of 3, 5 and
        // 7, which share no factor with 4, so each shape meets all of them.
        switch (trial % 4) {
        case 0: fill_circle(c.f, a, b, r, col, mode); ref::fill_circle(c.s, a, b, r, col, mode); break;
        case 1:
            if (trial % 3 == 0) { r = uni(rng, -5, 400); t = uni(rng, -3, 40); }  // wider than the canvas, holeless, negative
            stroke_ring(c.f, a, b, r, t, col, mode);
            ref::stroke_ring(c.s, a, b, r, t, col, mode);
            break;
        case 2: draw_line(c.f, a, b, d, e, t, col, mode); ref::draw_line(c.s, a, b, d, e, t, col, mode); break;
        case 3: {
            float g = uni(rng, -40, w + 40), q = uni(rng, -40, h + 40);
            fill_triangle(c.f, a, b, d, e, g, q, col, mode);
            ref::fill_triangle(c.s, a, b, d, e, g, q, col, mode);
            break;
        }
        }
        long m = c.mismatch();
        if (m >= 0 && bad++ < 5) ADD_FAILURE() << "shape " << trial << " (kind " << trial % 4 << ") byte " << m;
    }
    EXPECT_EQ(bad, 0);
}

TEST(DrawPaths, GlyphsMatchTheReferenceFromTinyToHuge)
{
    // Must come first and must succeed, because the loop reads the slots through font_get without
    // checking for null.
    ASSERT_EQ(fonts_init(), 0);
    std::mt19937 rng(4242);
    long bad = 0;
    for (int trial = 0; trial < 8000; ++trial) {
        int w = 40 + rng() % 200, h = 30 + rng() % 150;
        pair_c c(w, h, rng, trial % 3);
        int slot = (int)(rng() % FONT_COUNT);
        // Most trials take a printable code from 33 to 126. Every fifth takes any byte value,
        // which includes codes that have no glyph.
        int code = (trial % 5 == 0) ? (int)(rng() % 256) : 33 + (int)(rng() % 94);
        float size;
        switch (trial % 6) {
        case 0: size = (float)font_get(slot)->build_height; break;
        case 1: size = uni(rng, 2, 12); break;
        case 2: size = uni(rng, 100, 260); break;
        case 3: size = (float)(1 + rng() % 200); break;
        default: size = uni(rng, 4, 140); break;
        }
        float angle;
        switch (trial % 7) {
        case 0: case 1: case 2: angle = 0.0f; break;
        // -0.0f compares equal to 0.0f but has other bits, so a path chosen by the bits and one
        // chosen by comparison would part here.
        case 3: angle = -0.0f; break;
        case 4: angle = (float)(rng() % 8) * 0.78539816f; break;
        default: angle = uni(rng, -7, 7); break;
        }
        float pvx = uni(rng, -20, w + 20), pvy = uni(rng, -20, h + 20);
        float penx = uni(rng, -size, w * 0.5f), peny = uni(rng, -size * 0.5f, h * 0.7f);
        // With the pivot at the origin, the pen position is directly a canvas position, and it is
        // spread over the whole canvas and a little beyond.
        if (trial % 4 == 0) { pvx = 0; pvy = 0; penx = uni(rng, -size, w); peny = uni(rng, 0, h + size); }
        rgba col = random_colour(rng);
        int mode = (int)(rng() % 5);
        if (trial % 2) {
            draw_glyph(c.f, slot, size, code, pvx, pvy, angle, penx, peny, col, mode);
            ref::draw_glyph(c.s, slot, size, code, pvx, pvy, angle, penx, peny, col, mode);
        } else {
            draw_glyph_centred(c.f, slot, size, code, pvx, pvy, angle, penx * 0.1f, peny * 0.1f, col, mode);
            const font_slot* f = font_get(slot);
            int cc = code & 255;
            // Works out by hand the pen that a centred glyph needs: half an advance to the left,
            // and the baseline placed so that the middle of ascent and descent lies on the local
            // point. With ascent 1, descent -0.25 and size 80, the baseline is 0.75 * 80 / 2 = 30
            // below it. The comparison is byte for byte, so a different rounding here could show
            // up as a mismatch.
            float pen_x = penx * 0.1f - size * f->glyphs[cc].advance / 2.0f;
            float base_y = peny * 0.1f + (f->ascent + f->descent) * size / 2.0f;
            ref::draw_glyph(c.s, slot, size, cc, pvx, pvy, angle, pen_x, base_y, col, mode);
        }
        long m = c.mismatch();
        if (m >= 0 && bad++ < 5)
            ADD_FAILURE() << "glyph " << trial << ": slot " << slot << " code " << code << " size " << size
                          << " angle " << angle << " byte " << m;
    }
    EXPECT_EQ(bad, 0);
}
