// Fonts, decoding, text measuring and drawing, the distance transform and the logo image.
#include "draw/canvas.h"
#include "draw/font.h"
#include "draw/png.h"
#include "embedded/embedded.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Checks text drawing from the font slots up to finished images, mostly by comparing two routes to
// the same result: two calls that should give equal bytes, or a drawing against values worked out
// in the test. The suite loads the fonts once and its tests share the slots. canvas_ptr owns a
// canvas for the length of a test, and the helpers reduce it to its bytes, a count of touched
// pixels or a bounding box. The later tests check the distance transform against a brute-force
// search, then use it to judge the logo image.
class DrawText : public ::testing::Test {
protected:
    // googletest calls this once before the suite's first test, not before each one. What a test
    // loads into a slot therefore stays there for the tests after it.
    static void SetUpTestSuite() { ASSERT_EQ(fonts_init(), 0); }
};

// Frees the canvas at the end of the scope, also when an ASSERT leaves the test early. The
// conversion operator lets it be passed straight to the drawing functions.
struct canvas_ptr {
    canvas* c;
    canvas_ptr(int w, int h) : c(canvas_create(w, h)) {}
    ~canvas_ptr() { canvas_free(c); }
    operator canvas*() const { return c; }
    canvas* operator->() const { return c; }
    // Pixels are four bytes with alpha last: on a canvas 200 wide, (3, 2) is byte (2 * 200 + 3) *
    // 4 + 3 = 1615. The point must lie on the canvas.
    unsigned char alpha(int x, int y) const { return c->px[((size_t)y * c->w + x) * 4 + 3]; }
};

std::vector<unsigned char> bytes(const canvas* c) { return std::vector<unsigned char>(c->px, c->px + c->w * c->h * 4); }

// Counts pixels with any alpha at all, so the faintest edge counts too, unlike ink_box, which
// wants at least half coverage.
int ink(const canvas* c)
{
    int n = 0;
    for (int i = 0; i < c->w * c->h; ++i) n += c->px[i * 4 + 3] != 0;
    return n;
}

// Bounding box of the pixels with alpha >= 128: x0, y0, x1, y1 (inclusive); false when none.
bool ink_box(const canvas* c, int box[4])
{
    // The box starts inside out, so the first pixel found sets all four sides. If none is found,
    // box[2] stays -1, and that is what the return value tests.
    box[0] = c->w; box[1] = c->h; box[2] = -1; box[3] = -1;
    for (int y = 0; y < c->h; ++y)
        for (int x = 0; x < c->w; ++x)
            if (c->px[((size_t)y * c->w + x) * 4 + 3] >= 128) {
                if (x < box[0]) box[0] = x;
                if (y < box[1]) box[1] = y;
                if (x > box[2]) box[2] = x;
                if (y > box[3]) box[3] = y;
            }
    return box[2] >= 0;
}

// Opaque, so on an empty canvas the alpha left by BLEND_NORMAL is the glyph's coverage, which the
// tests read directly.
const rgba WHITE = {1, 1, 1, 1};

}  // namespace

TEST_F(DrawText, SlotsHoldTheirFontsAtTheirBuildHeights)
{
    // Indexed by slot number, so the order here must follow the order of the slots.
    const int heights[FONT_COUNT] = {96, 64, 64, 64};
    for (int s = 0; s < FONT_COUNT; ++s) {
        const font_slot* f = font_get(s);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->build_height, heights[s]);
        EXPECT_GT(f->ascent, 0.5f);
        EXPECT_LT(f->descent, 0.0f);
        EXPECT_NEAR(f->scale * 1000.0f, heights[s] * 1000.0f / (f->build_height / f->scale), 1e-3);
        for (int code = 0; code < 256; ++code) {
            const glyph& g = f->glyphs[code];
            // Codes 0 to 31 and 127 to 159 are left out: they have neither a distance field nor an
            // advance, so they take no room in a text.
            bool built = (code >= 32 && code <= 126) || code >= 160;
            if (!built) {
                EXPECT_EQ(g.sdf, nullptr) << code;
                EXPECT_EQ(g.advance, 0.0f) << code;
            } else {
                // Only the advance is checked for all built codes, because the space is built but
                // has no distance field.
                EXPECT_GT(g.advance, 0.0f) << "slot " << s << " code " << code;
            }
        }
        EXPECT_EQ(f->glyphs[(int)' '].sdf, nullptr) << "the space has no outline";
        ASSERT_NE(f->glyphs[(int)'A'].sdf, nullptr);
        // the margin of 8 pixels is outside the outline: the border texels are far outside
        const glyph& a = f->glyphs[(int)'A'];
        EXPECT_GT(a.w, 16);
        EXPECT_GT(a.h, 16);
        // Reads the top row of the bitmap. 128 is the value on the outline, so anything lower lies
        // outside the letter.
        for (int x = 0; x < a.w; ++x) EXPECT_LT(a.sdf[x], 128) << x;
    }
    // Valid slots are 0 to 3, and a number on either side gives null.
    EXPECT_EQ(font_get(4), nullptr);
    EXPECT_EQ(font_get(-1), nullptr);
}

TEST_F(DrawText, LoadRejectsAFileThatIsNoFont)
{
    static const unsigned char junk[64] = {0, 1, 0, 0, 0, 3, 0, 0};
    // A refused file is reported as 1, and the good load below shows that the slot can still be
    // used afterwards.
    EXPECT_EQ(font_load(3, junk, sizeof junk, 64), 1);
    size_t n = 0;
    const unsigned char* lato = find_embedded("fonts/Lato-Italic.ttf", &n);
    // Also leaves slot 3 with a font at height 64, the height that the slot test expects there.
    ASSERT_EQ(font_load(3, lato, n, 64), 0);
    EXPECT_NE(font_get(3)->glyphs[(int)'A'].sdf, nullptr);
}

TEST_F(DrawText, Utf8Decoding)
{
    // codes and consumed run in parallel, one entry per decoded character. For the bytes c3 97 the
    // code is 3 * 64 + 23 = 215, and both bytes are used up.
    struct { const char* text; int codes[4]; int consumed[4]; } cases[] = {
        {"A", {65}, {1}},
        {"\xc3\x97", {215}, {2}},                    // multiplication sign in one step
        {"\xc2\xb7x", {183, 'x'}, {2, 1}},
        {"\xe2\x80\x99s", {39, 's'}, {3, 1}},        // U+2019 becomes the apostrophe
        {"\xe2\x82\xac", {63}, {3}},                 // the euro sign is not in Latin-1
        {"\xc4\x80", {63}, {2}},                     // U+0100
        {"a\xc3", {'a', 195}, {1, 1}},               // a lone lead byte at the end
        {"\xe2\x80", {0xe2, 0x80}, {1, 1}},          // a cut three-byte sequence
        {"\xf0\x9f\xa4\x96", {0xf0, 0x9f, 0xa4, 0x96}, {1, 1, 1, 1}},  // four bytes stay single
    };
    for (auto& t : cases) {
        const char* p = t.text;
        for (int i = 0; *p; ++i) {
            // Stops before the four-entry arrays are overrun if the decoder yields more characters
            // than expected.
            ASSERT_LT(i, 4) << t.text;
            const char* before = p;
            EXPECT_EQ(utf8_next(&p), t.codes[i]) << "text " << t.text << " char " << i;
            EXPECT_EQ(p - before, t.consumed[i]) << "text " << t.text << " char " << i;
        }
    }
}

TEST_F(DrawText, AdvancesAndWidths)
{
    EXPECT_EQ(text_width(FONT_MONO, 30, ""), 0.0f);
    EXPECT_EQ(glyph_advance(FONT_MONO, 30, 10), 0.0f);
    // Only the low eight bits of a code count: 'A' + 256 is 321, which wraps back to 65.
    EXPECT_EQ(glyph_advance(FONT_DISPLAY, 30, 'A' + 256), glyph_advance(FONT_DISPLAY, 30, 'A'));
    float a = glyph_advance(FONT_ITALIC, 50, 'W');
    // Advances are stored for size 1 and multiplied by the size, so the comparison can be exact.
    EXPECT_EQ(a, 50.0f * font_get(FONT_ITALIC)->glyphs[(int)'W'].advance);
    // Space Mono is monospaced: every glyph advances the same
    EXPECT_EQ(glyph_advance(FONT_MONO, 20, 'i'), glyph_advance(FONT_MONO, 20, 'M'));
    EXPECT_EQ(text_width(FONT_MONO, 20, "iiii"), 4 * glyph_advance(FONT_MONO, 20, 'M'));
    float w = glyph_advance(FONT_DISPLAY, 40, 'V') + glyph_advance(FONT_DISPLAY, 40, 'A');
    EXPECT_EQ(text_width(FONT_DISPLAY, 40, "VA"), w);  // no kerning
    EXPECT_EQ(text_width(FONT_ITALIC, 40, "it\xe2\x80\x99s"), text_width(FONT_ITALIC, 40, "it's"));
    // The line feed has no advance and starts no new line, so it adds nothing to the width.
    EXPECT_EQ(text_width(FONT_ITALIC, 40, "a\nb"), text_width(FONT_ITALIC, 40, "ab"));
}

TEST_F(DrawText, EmptyTextDrawsNothing)
{
    canvas_ptr c(64, 64);
    draw_text(c, FONT_MONO, 30, "", 32, 32, 0, 1, WHITE, BLEND_NORMAL);
    // Spaces move the pen but have no outline, so the canvas stays empty.
    draw_text(c, FONT_MONO, 30, "   ", 32, 32, 0, 1, WHITE, BLEND_NORMAL);
    EXPECT_EQ(ink(c), 0);
}

TEST_F(DrawText, ApostropheEuroAndLineFeedDrawAsDecoded)
{
    // In the last pair, the single byte d7 ends the text and so stands for itself, 215, the same
    // code that the two-byte form decodes to.
    struct { const char* a; const char* b; } same[] = {
        {"it\xe2\x80\x99s", "it's"},
        {"5\xe2\x82\xac", "5?"},
        {"A\nB", "AB"},
        {"\xc3\x97", "\xd7"},
    };
    for (auto& t : same) {
        canvas_ptr c1(200, 60), c2(200, 60);
        draw_text(c1, FONT_ITALIC, 32, t.a, 10, 40, -1, 0, WHITE, BLEND_NORMAL);
        draw_text(c2, FONT_ITALIC, 32, t.b, 10, 40, -1, 0, WHITE, BLEND_NORMAL);
        // Without this, two blank canvases would pass as equal.
        EXPECT_GT(ink(c1), 50) << t.b;
        EXPECT_EQ(bytes(c1), bytes(c2)) << t.b;
    }
}

TEST_F(DrawText, HorizontalAlignment)
{
    const char* text = "GRIM OPAL";
    float w = text_width(FONT_MONO_BOLD, 40, text);
    canvas_ptr right(960, 100), left(960, 100), centre(960, 100), left2(960, 100);
    draw_text(right, FONT_MONO_BOLD, 40, text, 900, 60, 1, 0, WHITE, BLEND_NORMAL);
    draw_text(left, FONT_MONO_BOLD, 40, text, 900 - w, 60, -1, 0, WHITE, BLEND_NORMAL);
    draw_text(centre, FONT_MONO_BOLD, 40, text, 500, 60, 0, 0, WHITE, BLEND_NORMAL);
    // The alignment -7 gives the same result as -1 would: a negative value means that the text
    // starts at x.
    draw_text(left2, FONT_MONO_BOLD, 40, text, 500 - w / 2, 60, -7, 0, WHITE, BLEND_NORMAL);
    EXPECT_EQ(bytes(right), bytes(left));
    EXPECT_EQ(bytes(centre), bytes(left2));
    int box[4];
    ASSERT_TRUE(ink_box(right, box));
    EXPECT_LE(box[2], 900);  // the line ends at 900, less the side bearing of the last letter
    EXPECT_GE(box[2], 890);
    ASSERT_TRUE(ink_box(centre, box));
    // The box is inclusive, so its middle needs the + 1: columns 400 to 599 give 500. The
    // tolerance is for the side bearings, which count in the text width but hold no ink.
    EXPECT_NEAR((box[0] + box[2] + 1) / 2.0, 500.0, 3.0);
}

TEST_F(DrawText, VerticalAlignment)
{
    canvas_ptr base(300, 200), mid(300, 200);
    draw_text(base, FONT_DISPLAY, 60, "HEH", 20, 120, -1, 0, WHITE, BLEND_NORMAL);
    int box[4];
    ASSERT_TRUE(ink_box(base, box));
    // The baseline at 120 is the edge between rows 119 and 120, so the last inked row is 119.
    EXPECT_EQ(box[3], 119) << "flat-bottomed letters sit on the baseline";
    EXPECT_NEAR(120 - box[1], 60 * 0.72, 6.0) << "cap height";
    draw_text(mid, FONT_DISPLAY, 60, "HEH", 20, 120, -1, 1, WHITE, BLEND_NORMAL);
    const font_slot* f = font_get(FONT_DISPLAY);
    // With middle alignment, y is the midpoint between ascent and descent, not the baseline. With
    // ascent 1 and descent -0.25, the baseline would be 120 + 0.75 * 60 / 2 = 142.5.
    float baseline = 120 + (f->ascent + f->descent) * 60 / 2;
    int mbox[4];
    ASSERT_TRUE(ink_box(mid, mbox));
    EXPECT_NEAR(mbox[3] + 1, baseline, 1.0);
    EXPECT_EQ(mbox[3] - mbox[1], box[3] - box[1]);
}

TEST_F(DrawText, GlyphEdgeAtBuildSizeIsTheHalfCoverageLine)
{
    for (int slot : {FONT_DISPLAY, FONT_ITALIC}) {
        const font_slot* f = font_get(slot);
        const glyph& g = f->glyphs[(int)'R'];
        canvas_ptr c(g.w + 40, g.h + 40);
        // Undoes the bitmap's own offset from the pen: with xoff = -5 the pen goes to 25, and the
        // first column lands on 20.
        const int pen_x = 20 - g.xoff, base_y = 20 - g.yoff;  // bitmap's top-left at (20, 20)
        draw_glyph(c, slot, (float)f->build_height, 'R', 0, 0, 0, (float)pen_x, (float)base_y, WHITE, BLEND_NORMAL);
        int edge = 0;
        for (int y = 0; y < c->h; ++y)
            for (int x = 0; x < c->w; ++x) {
                int u = x - 20, v = y - 20;
                int t = (u >= 0 && v >= 0 && u < g.w && v < g.h) ? g.sdf[v * g.w + u] : 0;
                // Coverage rises from 0 at a value of 120 to 1 at 136, and 128 gives 0.5. That
                // becomes 0.5 * 255 + 0.5 = 128 as alpha, which is why an alpha of 128 marks the
                // outline in these tests.
                float k = (t - 128) * 0.0625f + 0.5f;
                int want = k <= 0 ? 0 : (int)(std::fmin(k, 1.0f) * 255.0f + 0.5f);
                ASSERT_EQ(c.alpha(x, y), want) << "slot " << slot << " at " << x << "," << y;
                if (t == 128) {
                    ++edge;
                    EXPECT_EQ(c.alpha(x, y), 128);
                }
                EXPECT_EQ(c.alpha(x, y) >= 128, t >= 128);
            }
        (void)edge;
    }
}

TEST_F(DrawText, RotatedGlyphTurnsAboutThePivot)
{
    canvas_ptr up(200, 200), turned(200, 200);
    draw_glyph_centred(up, FONT_DISPLAY, 80, 'L', 100, 100, 0.0f, 0, 0, WHITE, BLEND_NORMAL);
    draw_glyph_centred(turned, FONT_DISPLAY, 80, 'L', 100, 100, 1.5707963f, 0, 0, WHITE, BLEND_NORMAL);
    // a quarter turn clockwise on screen (y down): (x, y) about the pivot goes to (-y, x)
    int agree = 0, total = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) {
            bool a = up.alpha(x, y) >= 128;
            // The - 1 is there because pixels are areas, not points: row 120 covers 20 to 21 below
            // the pivot, which turns into -21 to -20, column 79. So (110, 120) goes to (79, 110).
            int rx = 100 - (y - 100) - 1, ry = 100 + (x - 100);
            if (rx < 0 || ry < 0 || rx >= 200 || ry >= 200) continue;
            bool b = turned.alpha(rx, ry) >= 128;
            // Pixels empty in both images are left out, otherwise the large blank area would hide
            // a bad rotation.
            if (a || b) {
                ++total;
                agree += a == b;
            }
        }
    EXPECT_GT(total, 500);
    EXPECT_GT(agree, total * 95 / 100);
    // the centred glyph's ink is centred on the local point
    int box[4];
    ASSERT_TRUE(ink_box(up, box));
    // The tolerance is wide because the glyph is centred by its advance and by ascent and descent,
    // not by its ink, and an L is lopsided.
    EXPECT_NEAR((box[0] + box[2] + 1) / 2.0, 100.0, 8.0);
    EXPECT_NEAR((box[1] + box[3] + 1) / 2.0, 100.0, 8.0);
}

TEST_F(DrawText, CentredGlyphMatchesItsPenPosition)
{
    const font_slot* f = font_get(FONT_MONO);
    float size = 37.0f, angle = 0.6f;
    canvas_ptr a(160, 160), b(160, 160);
    // 'Q' + 512 is 593, whose low eight bits are 81, 'Q' again, so the centred call is checked for
    // wrapping as well.
    draw_glyph_centred(a, FONT_MONO, size, 'Q' + 512, 80, 80, angle, 5, -3, WHITE, BLEND_ADD);
    draw_glyph(b, FONT_MONO, size, 'Q', 80, 80, angle, 5 - size * f->glyphs[(int)'Q'].advance / 2,
               -3 + (f->ascent + f->descent) * size / 2, WHITE, BLEND_ADD);
    EXPECT_GT(ink(a), 100);
    EXPECT_EQ(bytes(a), bytes(b));
}

TEST_F(DrawText, GlyphPartlyOutsideIsClipped)
{
    canvas_ptr big(300, 300), small(100, 100);
    draw_glyph(big, FONT_DISPLAY, 150, 'W', 150, 150, 0.3f, -60, 40, WHITE, BLEND_NORMAL);
    draw_glyph(small, FONT_DISPLAY, 150, 'W', 50, 50, 0.3f, -60, 40, WHITE, BLEND_NORMAL);
    // The two pivots differ by exactly 100 pixels both ways, so the small canvas must equal that
    // window of the big one. A clip that shifted the sampling would show here.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) ASSERT_EQ(small.alpha(x, y), big.alpha(x + 100, y + 100)) << x << "," << y;
    EXPECT_GT(ink(small), 100);
    canvas_ptr none(50, 50);
    draw_glyph(none, FONT_DISPLAY, 150, 'W', 0, 0, 0, 500, 500, WHITE, BLEND_NORMAL);
    draw_glyph(none, FONT_DISPLAY, 150, 'W', 0, 0, 0, -500, -500, WHITE, BLEND_NORMAL);
    draw_glyph(none, FONT_DISPLAY, 150, 5, 0, 0, 0, 10, 40, WHITE, BLEND_NORMAL);  // no glyph
    EXPECT_EQ(ink(none), 0);
}

// Squared distance from each pixel to the nearest one of the class, found by trying all of them.
// Class 1 is any nonzero byte and class 0 is zero. -1 marks an image without that class, which no
// real squared distance can equal.
static std::vector<double> brute_force(const std::vector<unsigned char>& m, int w, int h, int cls)
{
    std::vector<double> out((size_t)w * h, -1.0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double best = -1;
            for (int v = 0; v < h; ++v)
                for (int u = 0; u < w; ++u)
                    if ((m[(size_t)v * w + u] != 0) == (cls != 0)) {
                        double d = (double)(u - x) * (u - x) + (double)(v - y) * (v - y);
                        if (best < 0 || d < best) best = d;
                    }
            out[(size_t)y * w + x] = best;
        }
    return out;
}

TEST_F(DrawText, DistanceTransformMatchesBruteForce)
{
    std::mt19937 rng(12345);
    for (int trial = 0; trial < 300; ++trial) {
        // Sizes start at 1, so single rows, single columns and single pixels occur, and small
        // images often lack one of the two classes.
        int w = 1 + (int)(rng() % 13), h = 1 + (int)(rng() % 11);
        int density = 1 + (int)(rng() % 9);
        std::vector<unsigned char> m((size_t)w * h);
        // Set pixels get any value from 1 to 255, which shows that the transform tests for nonzero
        // and not for one particular value.
        for (auto& b : m) b = (rng() % 10) < (unsigned)density ? (unsigned char)(1 + rng() % 255) : 0;
        for (int cls = 0; cls < 2; ++cls) {
            double* d = distance_transform(m.data(), w, h, cls);
            ASSERT_NE(d, nullptr);
            std::vector<double> want = brute_force(m, w, h, cls);
            for (size_t i = 0; i < want.size(); ++i) {
                if (want[i] < 0)
                    ASSERT_GE(d[i], 1e19) << "no pixel of the class: about infinity";
                else
                    ASSERT_EQ(d[i], want[i]) << "trial " << trial << " " << w << "x" << h << " class " << cls
                                             << " pixel " << i;
            }
            // The transform hands over a buffer that the caller releases with free.
            std::free(d);
        }
    }
}

TEST_F(DrawText, LogoDistanceImage)
{
    int w = 0, h = 0;
    unsigned char* img = text_distance_image("VANTORA", &w, &h);
    ASSERT_NE(img, nullptr);
    ASSERT_EQ(w, 1024);
    ASSERT_EQ(h, 256);
    // the same letters drawn here, to know which pixels are inside
    float tw = text_width(FONT_DISPLAY, 190, "VANTORA");
    float size = 190.0f, y0 = 135.6f;
    if (tw > 940.0f) {
        // 178600 is 190 * 940, so this is the largest whole size that keeps the text within 940
        // pixels. For tw = 1000 it gives 178.6, cut to 178, and y0 becomes 128 + 7.12 = 135.12.
        // Both values must match the image's own layout, or the mask below would not line up.
        size = std::trunc(178600.0f / tw);
        y0 = 128.0f + 0.04f * size;
    }
    canvas_ptr c(1024, 256);
    draw_text(c, FONT_DISPLAY, size, "VANTORA", 512, y0, 0, 1, WHITE, BLEND_NORMAL);
    std::vector<unsigned char> mask(1024 * 256);
    for (int i = 0; i < 1024 * 256; ++i) mask[i] = c->px[i * 4 + 3] >= 128;
    double* din = distance_transform(mask.data(), 1024, 256, 1);
    ASSERT_NE(din, nullptr);
    int inside = 0, far = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 1024; ++x) {
            size_t i = (size_t)y * 1024 + x;
            // The image is stored upside down compared with the canvas: canvas row 0 is image row
            // 255.
            unsigned char v = img[(size_t)(255 - y) * 1024 + x];  // bottom row first
            // Inside is below 128 here, the opposite of the glyph fields, where inside is 128 or
            // more.
            if (mask[i]) {
                ++inside;
                ASSERT_LT(v, 128) << x << "," << y;
            } else {
                ASSERT_GE(v, 128) << x << "," << y;
            }
            // din holds squared distances, so the limits are squared too. From 32 pixels out the
            // value must be 255, below 31 it must not be, and the pixel between is left open for
            // rounding.
            if (din[i] >= 32.0 * 32.0) {
                ++far;
                ASSERT_EQ(v, 255) << x << "," << y;
            } else if (din[i] < 31.0 * 31.0) {
                ASSERT_LT(v, 255) << x << "," << y;
            }
        }
    // Makes sure both kinds of pixel were really met, since a blank mask would make the checks
    // above say little.
    EXPECT_GT(inside, 20000);
    EXPECT_GT(far, 50000);
    std::free(din);
    std::free(img);
}

TEST_F(DrawText, LongLogoTextShrinksToFit)
{
    const char* text = "VANTORA";
    float tw = text_width(FONT_DISPLAY, 190, text);
    // The test needs a text too wide at size 190, otherwise nothing would be shrunk.
    ASSERT_GT(tw, 940.0f);
    int w = 0, h = 0;
    unsigned char* img = text_distance_image(text, &w, &h);
    ASSERT_NE(img, nullptr);
    // Looks for the leftmost and rightmost inside columns. The upside-down row order makes no
    // difference to them.
    int x0 = 1024, x1 = -1;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 1024; ++x)
            if (img[(size_t)y * 1024 + x] < 128) {
                if (x < x0) x0 = x;
                if (x > x1) x1 = x;
            }
    // Half of 940 is 470, so the letters must lie between columns 42 and 982, with 2 pixels of
    // slack. The last check catches a text shrunk far more than needed.
    EXPECT_GE(x0, 512 - 470 - 2);
    EXPECT_LE(x1, 512 + 470 + 2);
    EXPECT_GT(x1 - x0, 900);
    std::free(img);
}

TEST_F(DrawText, PngWriterWritesAFile)
{
    canvas_ptr c(33, 17);
    draw_text(c, FONT_MONO, 12, "ok", 2, 12, -1, 0, WHITE, BLEND_NORMAL);
    std::string path = std::string(GRIM_BINARY_DIR) + "/draw_png_test.png";
    ASSERT_EQ(canvas_write_png(c, path.c_str()), 0);
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // Enough for the 8-byte signature, the IHDR chunk's length and name, and the width and height,
    // which start at bytes 16 and 20.
    unsigned char head[24] = {};
    ASSERT_EQ(std::fread(head, 1, 24, f), 24u);
    std::fclose(f);
    EXPECT_EQ(std::memcmp(head, "\x89PNG\r\n\x1a\n", 8), 0);
    // PNG stores numbers with the high byte first, so 33 is 0, 0, 0, 33. Building it by shifts
    // gives the same answer on any machine.
    EXPECT_EQ((head[16] << 24) | (head[17] << 16) | (head[18] << 8) | head[19], 33);  // IHDR width
    EXPECT_EQ((head[20] << 24) | (head[21] << 16) | (head[22] << 8) | head[23], 17);
    std::remove(path.c_str());
    // A path that cannot be opened must come back as 1, not as a crash or a false success.
    EXPECT_EQ(canvas_write_png(c, "/nonexistent-dir/x.png"), 1);
}
