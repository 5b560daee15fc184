// The canvas, the blend arithmetic and the coverage rules of the primitives, on worked numbers.
#include "draw/canvas.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Checks the drawing module by drawing on small canvases and comparing stored bytes with values
// worked out by hand or by a second route. A canvas is read as four bytes per pixel, red, green,
// blue and alpha, with the colour bytes already multiplied by alpha. The wrapper below owns one
// canvas for a scope and passes for a plain canvas pointer in the calls. Expected fractions go
// through one rounding helper, so most comparisons are exact. Later tests lean on the one-pixel
// blend, whose arithmetic is pinned first, and then cover shapes, gradients and clipping.
struct canvas_ptr {
    canvas* c;
    canvas_ptr(int w, int h) : c(canvas_create(w, h)) {}
    ~canvas_ptr() { canvas_free(c); }
    canvas* operator->() const { return c; }
    operator canvas*() const { return c; }
    // Rows are stored one after another from y = 0 without padding, so pixel (x, y) starts at byte
    // (y * w + x) * 4. Nothing checks the range: callers must stay inside the canvas.
    unsigned char* at(int x, int y) const { return c->px + ((size_t)y * c->w + x) * 4; }
};

// Clamps to 0..1 and rounds half up, because the cast truncates after 0.5 is added: 0.5 gives
// 127.5 + 0.5 = 128, and 0.25 gives 64.25, stored as 64.
unsigned char byte_of(float v) { return v < 0 ? 0 : (unsigned char)(int)(std::fmin(v, 1.0f) * 255.0f + 0.5f); }

void set_pixel(unsigned char* p, int r, int g, int b, int a)
{
    p[0] = (unsigned char)r; p[1] = (unsigned char)g; p[2] = (unsigned char)b; p[3] = (unsigned char)a;
}

// The copy is independent of the canvas, so it can be kept and compared after the canvas has been
// freed.
std::vector<unsigned char> bytes(const canvas* c) { return std::vector<unsigned char>(c->px, c->px + c->w * c->h * 4); }

const rgba WHITE = {1, 1, 1, 1};

}  // namespace

TEST(DrawCanvas, CreateGivesZeroedPixelsAndRejectsEmptySizes)
{
    // Width and height differ, so swapping them would show.
    canvas_ptr c(7, 3);
    ASSERT_NE(c.c, nullptr);
    EXPECT_EQ(c->w, 7);
    EXPECT_EQ(c->h, 3);
    for (int i = 0; i < 7 * 3 * 4; ++i) ASSERT_EQ(c->px[i], 0);
    EXPECT_EQ(canvas_create(0, 5), nullptr);
    EXPECT_EQ(canvas_create(5, -1), nullptr);
    // There is nothing to assert here: the call passes by returning normally when given null.
    canvas_free(nullptr);
}

TEST(DrawCanvas, ClearAndOpaqueFill)
{
    // An odd number of pixels, one pixel, a row longer than the copied block, and a picture whose rows do not
    // divide the block and whose last copy is short.
    const int sizes[][2] = {{5, 3}, {1, 1}, {5000, 2}, {97, 61}, {960, 540}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1]);
        canvas_ptr c(size[0], size[1]);
        // The colour is opaque, so the bytes are the hex pairs themselves: ff, c8, dd are 255,
        // 200, 221.
        canvas_fill(c, hex_colour("#ffc8dd", 1.0f), BLEND_NORMAL);
        for (int y = 0; y < size[1]; ++y)
            for (int x = 0; x < size[0]; ++x) {
                const unsigned char* p = c.at(x, y);
                ASSERT_EQ(p[0], 255); ASSERT_EQ(p[1], 200); ASSERT_EQ(p[2], 221); ASSERT_EQ(p[3], 255);
            }
        // Clearing follows a fill, so the zeros must really be written; a new canvas would hold
        // them already.
        canvas_clear(c);
        for (unsigned char b : bytes(c)) ASSERT_EQ(b, 0);
    }
}

TEST(DrawCanvas, TranslucentFillBlendsEveryPixel)
{
    canvas_ptr c(3, 2);
    // Each pixel gets its own colour (red 0 to 200, green 255 down to 55, blue 0 to 35), so a fill
    // that blended one pixel and repeated the result would fail.
    for (int i = 0; i < 6; ++i) set_pixel(c->px + i * 4, 40 * i, 255 - 40 * i, 7 * i, 255);
    canvas_ptr d(3, 2);
    std::memcpy(d->px, c->px, 24);
    rgba col = hex_colour("#1c1830", 0.16f);
    canvas_fill(c, col, BLEND_NORMAL);
    // The expected picture comes from the one-pixel blend at full coverage, which the fill must
    // match byte for byte.
    for (int i = 0; i < 6; ++i) blend_pixel(d->px + i * 4, col, 1.0f, BLEND_NORMAL);
    EXPECT_EQ(bytes(c), bytes(d));
    // Byte 4 is the red of pixel 1, which starts at 40 and should become 28 * 0.16 + 40 * 0.84 =
    // 38.08, so 38. Without this check the comparison would also pass if neither route drew
    // anything.
    EXPECT_NE(c->px[4], 40) << "the fill must change the pixels";
}

TEST(DrawCanvas, HexColour)
{
    rgba a = hex_colour("#ffc8dd", 1.0f);
    EXPECT_EQ(a.r, 1.0f);
    // Exact equality is intended: a channel is its byte divided by 255 in single precision, here
    // 0xc8 = 200.
    EXPECT_EQ(a.g, 200.0f / 255.0f);
    EXPECT_EQ(a.b, 221.0f / 255.0f);
    EXPECT_EQ(a.a, 1.0f);
    rgba b = hex_colour("#1c1830", 0.16f);
    EXPECT_EQ(b.r, 28.0f / 255.0f);
    EXPECT_EQ(b.g, 24.0f / 255.0f);
    EXPECT_EQ(b.b, 48.0f / 255.0f);
    EXPECT_EQ(b.a, 0.16f);
    rgba c = hex_colour("X00FF00", 0.5f);  // the first character is not looked at; upper case parses
    rgba e = hex_colour("", 1.0f);          // nothing to read: black
    EXPECT_EQ(e.r + e.g + e.b, 0.0f);
    EXPECT_EQ(c.r, 0.0f);
    EXPECT_EQ(c.g, 1.0f);
    EXPECT_EQ(c.b, 0.0f);
}

TEST(DrawCanvas, NormalBlendOfHalfRedOverBlack)
{
    unsigned char p[4] = {0, 0, 0, 255};
    blend_pixel(p, rgba{1, 0, 0, 0.5f}, 1.0f, BLEND_NORMAL);
    // 0.5 * 255 + 0.5 is exactly 128. Alpha is 0.5 + 1 * (1 - 0.5) = 1, so an opaque pixel stays
    // opaque.
    EXPECT_EQ(p[0], 128);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[2], 0);
    EXPECT_EQ(p[3], 255);
}

TEST(DrawCanvas, NoCoverageLeavesThePixelInEveryMode)
{
    // Each pair is coverage, then colour alpha. One of the two is zero or negative, so their
    // product is never positive; a negative product fed into the formulas would take colour away
    // instead of leaving the pixel alone.
    const float cases[][2] = {{0.0f, 1.0f}, {1.0f, 0.0f}, {-0.5f, 1.0f}, {1.0f, -0.25f}};
    for (int mode = 0; mode < 6; ++mode)
        for (auto& k : cases) {
            unsigned char p[4] = {10, 20, 30, 40};
            blend_pixel(p, rgba{1, 1, 1, k[1]}, k[0], mode);
            EXPECT_EQ(p[0], 10) << "mode " << mode << " coverage " << k[0] << " alpha " << k[1];
            EXPECT_EQ(p[1], 20);
            EXPECT_EQ(p[2], 30);
            EXPECT_EQ(p[3], 40);
        }
}

TEST(DrawCanvas, AddSaturatesColourAndAlpha)
{
    unsigned char p[4] = {200, 100, 250, 200};
    blend_pixel(p, rgba{0.5f, 0.2f, 0.5f, 1.0f}, 1.0f, BLEND_ADD);
    EXPECT_EQ(p[0], 255);                       // 200/255 + 0.5 > 1
    // No saturation in this channel: 100 + 0.2 * 255 = 151.
    EXPECT_EQ(p[1], byte_of(100.0f / 255.0f + 0.2f));
    EXPECT_EQ(p[2], 255);
    EXPECT_EQ(p[3], 255);                       // alpha adds up too
}

TEST(DrawCanvas, ModesOnWorkedPixels)
{
    // source (0.6, 0.2, 1.0) at alpha 0.5 over the pixel (51, 102, 204, 153)
    const float s = 0.5f, S[3] = {0.3f, 0.1f, 0.5f};
    // The stored bytes are used as they are, with no division by alpha: D is 0.2, 0.4, 0.8 and Da
    // is 0.6.
    const float D[3] = {51 / 255.0f, 102 / 255.0f, 204 / 255.0f}, Da = 153 / 255.0f;
    // Red by hand: normal 0.3 + 0.2 * 0.5 = 0.4, stored as 102; multiply 0.06 + 0.12 + 0.1 = 0.28,
    // stored as 71; screen 0.3 + 0.2 - 0.06 = 0.44, stored as 112. The last row has a mode number
    // that names no blend and must act as the normal one.
    struct { int mode; float c[3]; float a; } cases[] = {
        {BLEND_NORMAL, {S[0] + D[0] * (1 - s), S[1] + D[1] * (1 - s), S[2] + D[2] * (1 - s)}, s + Da * (1 - s)},
        {BLEND_ADD, {D[0] + S[0], D[1] + S[1], D[2] + S[2]}, Da + s},
        {BLEND_MULTIPLY,
         {S[0] * D[0] + S[0] * (1 - Da) + D[0] * (1 - s), S[1] * D[1] + S[1] * (1 - Da) + D[1] * (1 - s),
          S[2] * D[2] + S[2] * (1 - Da) + D[2] * (1 - s)},
         s + Da * (1 - s)},
        {BLEND_SCREEN, {S[0] + D[0] - S[0] * D[0], S[1] + D[1] - S[1] * D[1], S[2] + D[2] - S[2] * D[2]},
         s + Da - s * Da},
        {17, {S[0] + D[0] * (1 - s), S[1] + D[1] * (1 - s), S[2] + D[2] * (1 - s)}, s + Da * (1 - s)},
    };
    for (auto& t : cases) {
        unsigned char p[4] = {51, 102, 204, 153};
        // The 0.5 enters as coverage while the colour's own alpha is 1: the blend uses the product
        // of the two as s.
        blend_pixel(p, rgba{0.6f, 0.2f, 1.0f, 1.0f}, 0.5f, t.mode);
        EXPECT_EQ(p[0], byte_of(t.c[0])) << "mode " << t.mode;
        EXPECT_EQ(p[1], byte_of(t.c[1])) << "mode " << t.mode;
        EXPECT_EQ(p[2], byte_of(t.c[2])) << "mode " << t.mode;
        EXPECT_EQ(p[3], byte_of(t.a)) << "mode " << t.mode;
    }
    // multiply by white keeps an opaque pixel; screen with black keeps any pixel
    unsigned char m[4] = {51, 102, 204, 255};
    // With S, s and Da all 1 the formula reduces to 1 * D + 0 + 0 = D.
    blend_pixel(m, WHITE, 1.0f, BLEND_MULTIPLY);
    EXPECT_EQ(m[0], 51); EXPECT_EQ(m[1], 102); EXPECT_EQ(m[2], 204); EXPECT_EQ(m[3], 255);
    unsigned char q[4] = {51, 102, 204, 255};
    // S is 0, so S + D - S * D leaves D, and alpha is 1 + 1 - 1 = 1.
    blend_pixel(q, rgba{0, 0, 0, 1}, 1.0f, BLEND_SCREEN);
    EXPECT_EQ(q[0], 51); EXPECT_EQ(q[1], 102); EXPECT_EQ(q[2], 204); EXPECT_EQ(q[3], 255);
}

TEST(DrawCanvas, QuarterPixelRectangleTouchesFourPixels)
{
    canvas_ptr c(4, 4);
    // The square spans 0.5 to 1.5 on both axes, so it overlaps four pixels by 0.5 * 0.5 each.
    fill_rect(c, 0.5f, 0.5f, 1.0f, 1.0f, WHITE, BLEND_NORMAL);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            int want = (x < 2 && y < 2) ? 64 : 0;  // coverage 0.25: 0.25*255 + 0.5 = 64.25
            EXPECT_EQ(c.at(x, y)[3], want) << x << "," << y;
            // Red equals alpha because white is stored multiplied by its coverage; a value of 255
            // here would mean unmultiplied colour.
            EXPECT_EQ(c.at(x, y)[0], want) << x << "," << y;
        }
}

TEST(DrawCanvas, RectangleCoverageIsTheOverlapArea)
{
    canvas_ptr c(6, 3);
    fill_rect(c, 1.25f, 0.0f, 3.0f, 1.5f, WHITE, BLEND_NORMAL);
    // The span 1.25 to 4.25 covers 0.75 of column 1, all of columns 2 and 3, and 0.25 of column 4.
    // Row 1 is covered to half its height, which halves the same figures: 0.75 * 0.5 = 0.375.
    const float cov[2][6] = {{0, 0.75f, 1, 1, 0.25f, 0}, {0, 0.375f, 0.5f, 0.5f, 0.125f, 0}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(c.at(x, y)[3], y < 2 ? byte_of(cov[y][x]) : 0) << x << "," << y;
}

TEST(DrawCanvas, NegativeOrOutsideShapesDrawNothing)
{
    // All the calls share one canvas that is checked once at the end, so a failure does not tell
    // which shape left a mark.
    canvas_ptr c(8, 8);
    // A negative size means no shape; it is not turned round into a rectangle from x = 2 to 4.
    fill_rect(c, 4, 4, -2, 3, WHITE, BLEND_NORMAL);
    fill_rect(c, 4, 4, 3, -2, WHITE, BLEND_NORMAL);
    fill_rect(c, 9, 2, 3, 3, WHITE, BLEND_NORMAL);
    fill_rect(c, -20, -20, 5, 50, WHITE, BLEND_NORMAL);
    fill_circle(c, -30, 4, 5, WHITE, BLEND_NORMAL);
    fill_circle(c, 4, 4, 0, WHITE, BLEND_NORMAL);
    fill_circle(c, 4, 4, -3, WHITE, BLEND_NORMAL);
    // The ring's highest point is y = 40 - 10 - 1 = 29, well below the last row, 7.
    stroke_ring(c, 4, 40, 10, 2, WHITE, BLEND_NORMAL);
    draw_line(c, 20, 0, 30, 8, 2, WHITE, BLEND_NORMAL);
    fill_triangle(c, -10, 0, -1, 5, -8, 8, WHITE, BLEND_NORMAL);
    // NaN has no pixel range: converting it to an integer is undefined in C++, so it has to be
    // turned away before any bounds are computed.
    fill_circle(c, NAN, 4, 3, WHITE, BLEND_NORMAL);
    for (unsigned char b : bytes(c)) ASSERT_EQ(b, 0);
}

TEST(DrawCanvas, QuarterRadiusDisc)
{
    canvas_ptr c(5, 5);
    fill_circle(c, 2.5f, 2.5f, 0.25f, WHITE, BLEND_NORMAL);
    // The disc is centred on the pixel's centre, so the edge ramp gives 0.25 - 0 + 0.5 = 0.75. The
    // factor 0.5 is the disc's diameter, which fades shapes thinner than a pixel.
    EXPECT_EQ(c.at(2, 2)[3], byte_of(0.375f));  // min(0.75, 1) * 0.5
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            if (x != 2 || y != 2) {
                EXPECT_EQ(c.at(x, y)[3], 0) << x << "," << y;
            }
}

TEST(DrawCanvas, DiscEdgeRamp)
{
    canvas_ptr c(20, 20);
    // A centre at y = 10.5 lies on the pixel centres of row 10, so the distance along that row is
    // purely horizontal.
    fill_circle(c, 10.0f, 10.5f, 5.0f, WHITE, BLEND_NORMAL);
    // along the row through the centre, pixel centres at distance 0.5, 1.5, ...
    for (int x = 0; x < 20; ++x) {
        float d = std::fabs((float)x + 0.5f - 10.0f);
        // Coverage falls from 1 to 0 across one pixel centred on the edge. At x = 14 the distance
        // is 4.5 and k is 1; at x = 15 it is 5.5 and k is 0.
        float k = 5.0f - d + 0.5f;
        EXPECT_EQ(c.at(x, 10)[3], k < 0 ? 0 : byte_of(std::fmin(k, 1.0f))) << x;
    }
}

TEST(DrawCanvas, LineHasRoundCapsAndThinLinesFade)
{
    canvas_ptr c(16, 10);
    draw_line(c, 2.0f, 5.5f, 10.0f, 5.5f, 1.0f, WHITE, BLEND_NORMAL);
    EXPECT_EQ(c.at(5, 5)[3], 255);   // on the axis: 0.5 - 0 + 0.5
    EXPECT_EQ(c.at(5, 4)[3], 0);     // one pixel off: coverage 0 is not blended
    // The centre of pixel 10 is at x = 10.5, and distance is taken to the nearest point of the
    // segment, its end: 0.5 - 0.5 + 0.5 = 0.5.
    EXPECT_EQ(c.at(10, 5)[3], byte_of(0.5f));  // 0.5 past the end
    EXPECT_EQ(c.at(1, 5)[3], byte_of(0.5f));
    EXPECT_EQ(c.at(11, 5)[3], 0);
    // Cleared between lines, since a second stroke would blend over the first and change the
    // expected bytes.
    canvas_clear(c);
    draw_line(c, 2.0f, 5.5f, 10.0f, 5.5f, 0.5f, WHITE, BLEND_NORMAL);
    // Half the width is 0.25, so the ramp gives 0.75, and the width of 0.5 scales that to 0.375,
    // stored as 96.
    EXPECT_EQ(c.at(5, 5)[3], byte_of(std::fmin(0.25f + 0.5f, 1.0f) * 0.5f));
    canvas_clear(c);
    // Both ends coincide, so the segment has zero length to project onto; the result must be a
    // disc of radius 1.5.
    draw_line(c, 7.5f, 3.5f, 7.5f, 3.5f, 3.0f, WHITE, BLEND_NORMAL);  // a dot
    EXPECT_EQ(c.at(7, 3)[3], 255);
    EXPECT_EQ(c.at(9, 3)[3], 0);     // distance 2: 1.5 - 2 + 0.5 = 0
    EXPECT_EQ(c.at(8, 4)[3], byte_of(2.0f - std::hypot(1.0f, 1.0f)));
}

TEST(DrawCanvas, RingRamp)
{
    canvas_ptr c(30, 30);
    stroke_ring(c, 15.0f, 15.5f, 8.0f, 2.0f, WHITE, BLEND_NORMAL);
    for (int x = 0; x < 30; ++x) {
        float d = std::fabs((float)x + 0.5f - 15.0f);
        // The ramp runs on the distance from the circle of radius 8, with half the thickness, 1,
        // in place of a radius. Distances 7.5 and 8.5 give full coverage, 6.5 and 9.5 give 0, so
        // the row crosses the ring in two pixels on each side.
        float k = 1.0f - std::fabs(d - 8.0f) + 0.5f;
        EXPECT_EQ(c.at(x, 15)[3], k <= 0 ? 0 : byte_of(std::fmin(k, 1.0f))) << x;
    }
    EXPECT_EQ(c.at(15, 15)[3], 0);  // the hole
    canvas_clear(c);
    stroke_ring(c, 15.0f, 15.5f, 8.0f, 0.5f, WHITE, BLEND_NORMAL);
    // Pixel 23 is 8.5 from the centre, 0.5 off the circle: the ramp gives 0.25, and the thickness
    // 0.5 brings it to 0.125, stored as 32.
    EXPECT_EQ(c.at(23, 15)[3], byte_of(std::fmin(0.25f - 0.5f + 0.5f, 1.0f) * 0.5f));
}

TEST(DrawCanvas, TriangleSamplesIncludeTheEdges)
{
    canvas_ptr c(5, 5);
    // The long side is the line x + y = 4. With samples at (n + 0.5) / 4 and (m + 0.5) / 4 in a
    // pixel where x + y = 3, those with n + m = 3 fall exactly on it; leaving them out would count
    // 6 samples instead of 10.
    fill_triangle(c, 0, 0, 4, 0, 0, 4, WHITE, BLEND_NORMAL);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) {
            // below the diagonal full; on it the samples with n + m <= 3 are inside (10 of 16)
            int want = x + y < 3 ? 255 : (x + y == 3 ? byte_of(10 * 0.0625f) : 0);
            EXPECT_EQ(c.at(x, y)[3], want) << x << "," << y;
        }
}

TEST(DrawCanvas, TriangleVertexOrderDoesNotMatterAndDegenerateDrawsNothing)
{
    // One triangle lies inside the canvas, one runs over its left, right and top edges, and one is
    // a sliver about a pixel wide.
    const float tris[][6] = {{1.3f, 2.7f, 30.1f, 5.2f, 12.9f, 28.4f},
                             {-5.5f, 10.0f, 40.0f, 12.25f, 20.0f, -8.0f},
                             {3.0f, 3.0f, 3.6f, 30.0f, 4.1f, 6.0f}};
    // All six orders, so both turning directions occur.
    const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (auto& t : tris) {
        std::vector<unsigned char> first;
        for (auto& o : orders) {
            // A fresh canvas for each order, because the translucent colour would build up on a
            // reused one.
            canvas_ptr c(32, 32);
            fill_triangle(c, t[o[0] * 2], t[o[0] * 2 + 1], t[o[1] * 2], t[o[1] * 2 + 1], t[o[2] * 2],
                          t[o[2] * 2 + 1], rgba{0.3f, 0.6f, 0.9f, 0.7f}, BLEND_NORMAL);
            if (first.empty()) {
                first = bytes(c);
                int touched = 0;
                for (size_t i = 3; i < first.size(); i += 4) touched += first[i] != 0;
                // Guards the comparison: six blank pictures would also be equal.
                EXPECT_GT(touched, 10);
            } else {
                EXPECT_EQ(bytes(c), first);
            }
        }
    }
    canvas_ptr c(32, 32);
    // Zero area needs its own rejection: edges count as inside, so a sample such as (1.125,
    // 1.125), lying on this line, would pass all three edge tests.
    fill_triangle(c, 1, 1, 10, 10, 20, 20, WHITE, BLEND_NORMAL);
    fill_triangle(c, 5, 5, 5, 5, 20, 3, WHITE, BLEND_NORMAL);
    fill_triangle(c, 2, 8, 30, 8, 15, 8, WHITE, BLEND_NORMAL);
    for (unsigned char b : bytes(c)) ASSERT_EQ(b, 0);
}

TEST(DrawCanvas, GradientAtAndBeyondItsRadii)
{
    canvas_ptr c(64, 48);
    const rgba cols[2] = {hex_colour("#ff7a59", 1.0f), hex_colour("#7a2a6a", 1.0f)};
    const float stops[2] = {0.0f, 1.0f};
    const float cx = 30.2f, cy = 20.7f, r0 = 6.0f, r1 = 18.0f;
    fill_radial_gradient(c, cx, cy, r0, r1, 2, stops, cols, BLEND_NORMAL);
    int inner = 0, outer = 0, between = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            float d = std::hypot((float)x + 0.5f - cx, (float)y + 0.5f - cy);
            const unsigned char* p = c.at(x, y);
            // The gradient paints the whole canvas, carrying its end colours on inside r0 and
            // outside r1, so no pixel stays transparent.
            ASSERT_EQ(p[3], 255);
            if (d <= r0) {
                ++inner;
                ASSERT_EQ(p[0], 255); ASSERT_EQ(p[1], 0x7a); ASSERT_EQ(p[2], 0x59);
            } else if (d >= r1) {
                ++outer;
                ASSERT_EQ(p[0], 0x7a); ASSERT_EQ(p[1], 0x2a); ASSERT_EQ(p[2], 0x6a);
            } else {
                ++between;
                ASSERT_LE(p[0], 255); ASSERT_GE(p[0], 0x7a);
            }
        }
    // These counts show that all three zones were really visited; by area they hold roughly 113,
    // 2050 and 905 pixels.
    EXPECT_GT(inner, 50);
    EXPECT_GT(outer, 1000);
    EXPECT_GT(between, 500);
}

TEST(DrawCanvas, GradientPicksTheSegmentOfThreeStops)
{
    canvas_ptr c(200, 1);
    const rgba cols[3] = {rgba{1, 0, 0, 1}, rgba{0, 1, 0, 1}, rgba{0, 0, 1, 1}};
    const float stops[3] = {0.0f, 0.25f, 1.0f};
    // The centre is the middle of pixel 0, so pixel x lies at distance x and t is simply x / 100.
    fill_radial_gradient(c, 0.5f, 0.5f, 0.0f, 100.0f, 3, stops, cols, BLEND_NORMAL);
    EXPECT_EQ(c.at(0, 0)[0], 255);
    EXPECT_EQ(c.at(25, 0)[1], 255);   // t = 0.25 exactly: the second stop
    EXPECT_EQ(c.at(25, 0)[2], 0);
    EXPECT_EQ(c.at(100, 0)[2], 255);
    EXPECT_EQ(c.at(199, 0)[2], 255);  // beyond r1
    unsigned char mid = c.at(62, 0)[2];  // t = 0.62: half-way from green to blue
    // Within the second segment the fraction is (0.62 - 0.25) / 0.75 = 0.493, about 126 in blue;
    // stretching over the whole range would give 158.
    EXPECT_NEAR(mid, 127, 2);
    canvas_ptr d(4, 4);
    fill_radial_gradient(d, 2, 2, 0, 4, 1, stops, cols, BLEND_NORMAL);  // one stop: nothing
    for (unsigned char b : bytes(d)) ASSERT_EQ(b, 0);
}

// A shape drawn on a small canvas equals the same part of it drawn on a large one.
TEST(DrawCanvas, ClippingKeepsTheVisiblePart)
{
    // M is the margin on each side of the large canvas. It holds even the disc of radius 30: its
    // leftmost case is centred at 40 - 8.3 = 31.7 and still ends inside.
    const int W = 24, H = 16, M = 40;
    const rgba col = {0.9f, 0.5f, 0.2f, 0.8f};
    const rgba gcols[2] = {rgba{1, 1, 1, 1}, rgba{0, 0, 1, 0.5f}};
    const float gstops[2] = {0, 1};
    for (int shape = 0; shape < 8; ++shape)
        for (int shift = 0; shift < 4; ++shift) {
            // shift moves the shape over each canvas edge in turn
            float ox = shift == 0 ? -8.3f : (shift == 1 ? W - 4.6f : 10.0f);
            float oy = shift == 2 ? -6.1f : (shift == 3 ? H - 3.4f : 7.0f);
            canvas_ptr small(W, H), big(W + 2 * M, H + 2 * M);
            for (int pass = 0; pass < 2; ++pass) {
                canvas* c = pass ? big.c : small.c;
                // The offset is a whole number of pixels, so a shape keeps its position within the
                // pixel grid; a fractional one would change edge coverage. The margin is the same
                // on both axes, so dx serves y as well.
                float dx = pass ? (float)M : 0.0f;
                float x = ox + dx, y = oy + dx;
                switch (shape) {
                case 0: fill_rect(c, x - 5.5f, y - 3.25f, 11.0f, 7.5f, col, BLEND_NORMAL); break;
                case 1: fill_circle(c, x, y, 6.3f, col, BLEND_ADD); break;
                case 2: stroke_ring(c, x, y, 7.0f, 2.5f, col, BLEND_SCREEN); break;
                case 3: draw_line(c, x - 9, y - 2, x + 8, y + 5, 1.5f, col, BLEND_NORMAL); break;
                case 4: fill_triangle(c, x - 7, y + 6, x + 9, y - 1, x - 2, y - 8, col, BLEND_MULTIPLY); break;
                case 5: fill_round_rect(c, x - 6, y - 5, 12, 10, 3, col); break;
                case 6: fill_radial_gradient(c, x, y, 2, 9, 2, gstops, gcols, BLEND_NORMAL); break;
                case 7: fill_circle(c, x, y, 30.0f, col, BLEND_NORMAL); break;
                }
            }
            for (int yy = 0; yy < H; ++yy)
                for (int xx = 0; xx < W; ++xx)
                    for (int ch = 0; ch < 4; ++ch)
                        ASSERT_EQ(small.at(xx, yy)[ch], big.at(xx + M, yy + M)[ch])
                            << "shape " << shape << " shift " << shift << " at " << xx << "," << yy;
        }
}

TEST(DrawCanvas, RoundRectIsOneLayerWhenTranslucent)
{
    canvas_ptr c(40, 40);
    fill_round_rect(c, 5, 5, 30, 20, 6, rgba{1, 1, 1, 0.5f});
    // Overlapping parts blended one after another would give 0.5 + 0.5 * 0.5 = 0.75, or 191,
    // instead of 128.
    EXPECT_EQ(c.at(20, 15)[3], byte_of(0.5f));  // centre
    EXPECT_EQ(c.at(9, 9)[3], byte_of(0.5f));    // in a corner disc
    EXPECT_EQ(c.at(12, 12)[3], byte_of(0.5f));  // where a corner disc meets the plates
    // The corner's centre is (11, 11), 7.8 away from this pixel's centre, beyond the radius of 6
    // plus the half-pixel ramp.
    EXPECT_EQ(c.at(5, 5)[3], 0);                // outside the rounded corner
    canvas_ptr o(40, 40);
    fill_round_rect(o, 5, 5, 30, 20, 6, WHITE);
    EXPECT_EQ(o.at(9, 9)[3], 255);
    EXPECT_EQ(o.at(34, 24)[3] < 128, true);     // the corner pixel just outside the rounding
    EXPECT_EQ(o.at(20, 5)[3], 255);
    // The rectangle ends at y = 25 exactly, so row 25 gets no coverage.
    EXPECT_EQ(o.at(20, 25)[3], 0);
}

// Over a flat opaque background every pixel of a translucent rounded rectangle lies between the
// background and one blend of the colour at full coverage: no corner or seam is blended twice.
TEST(DrawCanvas, TranslucentRoundRectNeverPassesOneBlend)
{
    const rgba back = {0.45f, 0.4f, 0.5f, 1.0f};
    // One ink is lighter than the background in each channel and the other darker, so an excess is
    // looked for in both directions.
    const rgba inks[2] = {{1.0f, 0.94f, 0.86f, 0.6f}, {0.11f, 0.09f, 0.19f, 0.7f}};
    // In the third shape the radius is half the width, leaving no straight part between the
    // corners; the fourth is only a few pixels in size.
    struct shape { float x, y, w, h, r; } shapes[] = {
        {4.3f, 3.7f, 51.1f, 30.6f, 9.4f}, {10, 6, 30, 20, 6}, {2.5f, 2.5f, 12.2f, 40.0f, 6.1f}, {7.6f, 8.2f, 3.9f, 2.1f, 0.8f}};
    for (const rgba& ink : inks)
        for (const shape& s : shapes) {
            canvas_ptr c(64, 48);
            canvas_fill(c, back, BLEND_NORMAL);
            unsigned char flat[4], once[4];
            std::memcpy(flat, c.at(0, 0), 4);
            std::memcpy(once, flat, 4);
            // Partial coverage moves a pixel part of the way towards the ink, so this is the
            // furthest one blend can go. For the first ink red goes from 0.45 to 0.78; a second
            // blend would reach 0.91 and break the bound.
            blend_pixel(once, ink, 1.0f, BLEND_NORMAL);
            fill_round_rect(c, s.x, s.y, s.w, s.h, s.r, ink);
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 64; ++x)
                    for (int ch = 0; ch < 3; ++ch) {
                        const int lo = std::min(flat[ch], once[ch]), hi = std::max(flat[ch], once[ch]);
                        ASSERT_GE(c.at(x, y)[ch], lo) << "shape at " << s.x << "," << s.y << " pixel " << x << "," << y;
                        ASSERT_LE(c.at(x, y)[ch], hi) << "shape at " << s.x << "," << s.y << " pixel " << x << "," << y;
                    }
            // a pixel well inside is exactly one blend
            EXPECT_EQ(std::memcmp(c.at((int)(s.x + s.w / 2), (int)(s.y + s.h / 2)), once, 4), 0);
        }
}
