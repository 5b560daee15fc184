// Unrotated glyphs drawn by the column plan four pixels at a time against the plain reference,
// byte for byte: sizes from rows of one column to whole groups with columns left over; glyphs cut
// by the canvas edges reach the per-pixel ends. Backgrounds are noise, opaque or opaque with a few
// pixels that are not.
#include "draw/canvas.h"
#include "draw/font.h"
#include "draw_reference.h"
#include <gtest/gtest.h>
#include <cstring>
#include <random>

namespace {

float uni(std::mt19937& rng, float lo, float hi) { return lo + (hi - lo) * (float)(rng() >> 8) / 16777216.0f; }

struct trial {
    int w, h, slot, code, mode, back;  // back: 0 noise, 1 opaque, 2 opaque but for a few pixels
    float size, pvx, pvy, penx, peny;
    rgba col;
    unsigned seed;
};

trial make_trial(std::mt19937& rng, int n)
{
    trial t;
    t.w = 8 + (int)(rng() % 90);
    t.h = 8 + (int)(rng() % 60);
    t.slot = (int)(rng() % FONT_COUNT);
    t.code = n % 9 == 0 ? (int)(rng() % 256) : 33 + (int)(rng() % 94);
    switch (n % 4) {
    case 0: t.size = uni(rng, 2.0f, 9.0f); break;    // rows of one to six columns
    case 1: t.size = uni(rng, 6.0f, 16.0f); break;
    case 2: t.size = uni(rng, 14.0f, 60.0f); break;  // whole groups of eight
    default: t.size = (float)(1 + rng() % 120); break;
    }
    t.pvx = uni(rng, -10.0f, (float)t.w + 10.0f);
    t.pvy = uni(rng, -10.0f, (float)t.h + 10.0f);
    t.penx = uni(rng, -t.size, (float)t.w);  // cut by either edge at times
    t.peny = uni(rng, 0.0f, (float)t.h + t.size);
    t.col = {uni(rng, 0, 1), uni(rng, 0, 1), uni(rng, 0, 1), uni(rng, 0, 1)};
    if (n % 5 == 0) t.col.a = 1.0f;
    if (n % 11 == 0) t.col.a = 0.0f;
    t.mode = (int)(rng() % 5);
    t.back = (int)(rng() % 3);
    if (n % 7 == 0) t.mode = BLEND_ADD;
    t.seed = rng();
    return t;
}

// A canvas of the trial's size with bytes from its seed, a glyph line drawn over it.
canvas* draw(const trial& t, bool reference)
{
    canvas* c = canvas_create(t.w, t.h);
    std::mt19937 fill(t.seed);
    for (int i = 0; i < t.w * t.h * 4; ++i) {
        c->px[i] = (unsigned char)(fill() % 3 == 0 ? fill() : 77u * (unsigned)i);
        if (i % 4 == 3 && t.back > 0) c->px[i] = (t.back == 2 && fill() % 23 == 0) ? (unsigned char)(fill() % 255) : 255;
    }
    for (int g = 0; g < 3; ++g) {
        float dx = (float)g * t.size * 0.6f;
        if (reference)
            ref::draw_glyph(c, t.slot, t.size, t.code + g, t.pvx, t.pvy, 0.0f, t.penx + dx, t.peny, t.col, t.mode);
        else
            draw_glyph(c, t.slot, t.size, t.code + g, t.pvx, t.pvy, 0.0f, t.penx + dx, t.peny, t.col, t.mode);
    }
    return c;
}

long first_difference(const canvas* a, const canvas* b)
{
    for (long i = 0; i < (long)a->w * a->h * 4; ++i)
        if (a->px[i] != b->px[i]) return i;
    return -1;
}

TEST(DrawGlyphRows, UnrotatedGlyphsMatchTheReference)
{
    ASSERT_EQ(fonts_init(), 0);
    std::mt19937 rng(9090);
    int bad = 0;
    for (int n = 0; n < 3000; ++n) {
        const trial t = make_trial(rng, n);
        canvas* fast = draw(t, false);
        canvas* slow = draw(t, true);
        long m = first_difference(fast, slow);
        if (m >= 0 && bad++ < 5)
            ADD_FAILURE() << "trial " << n << ": slot " << t.slot << " code " << t.code << " size " << t.size
                          << " mode " << t.mode << " byte " << m;
        canvas_free(fast);
        canvas_free(slow);
    }
    EXPECT_EQ(bad, 0);
}

}  // namespace
