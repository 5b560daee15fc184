// Reviewed pictures: text in the four fonts at several sizes and angles, and the primitives in
// the four modes, must come out byte for byte as the pictures in tests/fixtures/draw/. On a
// difference the picture drawn now is written beside the build for review
// (<build>/draw_fixture_<name>.png); copy it over the fixture only after looking at it.
#include "draw/canvas.h"
#include "draw/font.h"
#include "draw/png.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/stb_image_static.h"

namespace {

// Draws two fixed pictures and checks each against a stored PNG. A test hands one of the two
// picture functions to compare_with_fixture, which creates the canvas, lets the function draw,
// loads the stored image and compares size and bytes. Both functions start with an opaque fill and
// then blend shape over shape, so the order of their calls is part of the picture, and moving a
// call or a coordinate can make a new fixture necessary.
void draw_text_picture(canvas* c)
{
    canvas_fill(c, hex_colour("#f7f0e6", 1.0f), BLEND_NORMAL);
    rgba ink = hex_colour("#140e1f", 1.0f);
    const char* line = "Grim Opal \xc3\x97 vantora: it\xe2\x80\x99s 0123 \xe2\x82\xac";
    float y = 4.0f;
    for (int f = 0; f < FONT_COUNT; ++f) {
        for (float s : {9.0f, 15.0f, 28.0f}) {
            // Advances before drawing because y is a baseline. One font takes 52 * 1.15 + 4 =
            // 63.8, so with four fonts the last baseline is at 255.2 on a canvas 270 high.
            y += s * 1.15f;
            draw_text(c, f, s, line, 6.0f, y, HALIGN_LEFT, VALIGN_BASELINE, ink, BLEND_NORMAL);
        }
        y += 4.0f;
    }
    // rotated letters of each font around a circle, in light and in ink
    for (int i = 0; i < 12; ++i) {
        // A twelfth of a turn in radians, one step for each of the twelve letters; the letter at i
        // = 3 stands at a quarter turn.
        float a = (float)i * 0.5235988f;
        draw_glyph_centred(c, i % FONT_COUNT, 26.0f, "VANTORA&GRIM"[i], 710.0f, 115.0f, a, 0.0f, -75.0f,
                           hex_colour("#7a2a6a", 0.9f), BLEND_NORMAL);
    }
    draw_text(c, FONT_DISPLAY, 64.0f, "OPAL", 710.0f, 115.0f, HALIGN_CENTRE, VALIGN_MIDDLE,
              hex_colour("#ff8fbf", 1.0f), BLEND_MULTIPLY);
    draw_text(c, FONT_DISPLAY, 64.0f, "OPAL", 716.0f, 117.4f, HALIGN_CENTRE, VALIGN_MIDDLE,
              hex_colour("#7fb8ec", 1.0f), BLEND_MULTIPLY);
    draw_text(c, FONT_MONO_BOLD, 18.0f, "right at 810", 810.0f, 250.0f, HALIGN_RIGHT, VALIGN_MIDDLE, ink, 0);
}

void draw_shape_picture(canvas* c)
{
    canvas_fill(c, hex_colour("#1c1830", 1.0f), BLEND_NORMAL);
    const rgba glow[3] = {hex_colour("#ff7a59", 0.5f), hex_colour("#7a2a6a", 0.3f), hex_colour("#1c1830", 0.0f)};
    const float stops[3] = {0.0f, 0.45f, 1.0f};
    fill_radial_gradient(c, 160, 90, 0, 150, 3, stops, glow, BLEND_ADD);
    const rgba white = {1, 1, 1, 1};
    for (int m = 0; m < 4; ++m) {
        // Columns start at 6, 86, 166 and 246; the farthest shape ends at ox + 75, so the last
        // column stays inside the width of 330.
        float ox = 6.0f + 80.0f * m;
        rgba a = hex_colour("#ff8fbf", 0.8f), b = hex_colour("#7fb8ec", 0.8f);
        fill_rect(c, ox, 8, 40, 20, a, m);
        fill_rect(c, ox + 20.5f, 18.25f, 40, 20, b, m);
        fill_circle(c, ox + 18, 60, 14, a, m);
        fill_circle(c, ox + 38, 60, 14, b, m);
        for (int i = 0; i < 6; ++i) fill_circle(c, ox + 5 + 12 * i, 88, 0.25f + 1.1f * i, white, m);
        stroke_ring(c, ox + 35, 118, 16, 0.5f + m, b, m);
        // From start to end y changes by -8, -4, 0 and 4, so the third line is exactly horizontal.
        for (int i = 0; i < 4; ++i) draw_line(c, ox, 140 + 5 * i, ox + 70, 132 + 9 * i, 0.5f + 0.5f * i, a, m);
        fill_triangle(c, ox, 178, ox + 30, 150, ox + 72, 172, b, m);
        fill_round_rect(c, ox + 45, 100, 30, 26, 7, hex_colour("#ffc8dd", 0.5f));
    }
    canvas_fill(c, hex_colour("#1c1830", 0.16f), BLEND_NORMAL);
}

void compare_with_fixture(const char* name, void (*draw)(canvas*), int w, int h)
{
    canvas* c = canvas_create(w, h);
    ASSERT_NE(c, nullptr);
    draw(c);
    std::string fixture = std::string(GRIM_SOURCE_DIR) + "/tests/fixtures/draw/" + name + ".png";
    std::string actual = std::string(GRIM_BINARY_DIR) + "/draw_fixture_" + name + ".png";
    int fw = 0, fh = 0, fc = 0;
    unsigned char* want = stbi_load(fixture.c_str(), &fw, &fh, &fc, 4);
    // The order matters: memcmp runs only once the image is loaded and its size matches, or it
    // could read past a smaller buffer.
    bool same = want && fw == w && fh == h && std::memcmp(want, c->px, (size_t)w * h * 4) == 0;
    if (!same) canvas_write_png(c, actual.c_str());
    // EXPECT rather than ASSERT, so that both buffers below are still freed after a failure.
    EXPECT_NE(want, nullptr) << "no fixture " << fixture << "; the picture drawn now is " << actual;
    EXPECT_TRUE(same) << "differs from " << fixture << "; the picture drawn now is " << actual;
    stbi_image_free(want);
    canvas_free(c);
}

}  // namespace

TEST(DrawFixture, TextInTheFourFonts)
{
    ASSERT_EQ(fonts_init(), 0);
    compare_with_fixture("text", draw_text_picture, 820, 270);
}

TEST(DrawFixture, PrimitivesInTheFourModes)
{
    compare_with_fixture("shapes", draw_shape_picture, 330, 185);
}
