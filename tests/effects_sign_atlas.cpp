// The highway's sign atlas as computed on the CPU: 32 words in their cells, the helipad ring, and distance
// values that follow (value - 0.5) = signed distance / 48 px, checked against a brute-force distance.
#include "draw/font.h"
#include "effects/terrain.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>

namespace {

const int W = SIGN_ATLAS_WIDTH, H = SIGN_ATLAS_HEIGHT;

class SignAtlas : public ::testing::Test {
protected:
    static unsigned char* image;
    static void SetUpTestSuite()
    {
        ASSERT_EQ(fonts_init(), 0);
        image = sign_atlas_image();
        ASSERT_NE(image, nullptr);
    }
    static void TearDownTestSuite()
    {
        std::free(image);
        image = nullptr;
    }
    // The value at canvas pixel (x, y), rows counted from the top (the image is stored bottom row first).
    static int at(int x, int y) { return image[(size_t)(H - 1 - y) * W + x]; }
    static bool inside(int x, int y) { return at(x, y) < 128; }
};
unsigned char* SignAtlas::image;

// Canvas rectangle of word i's cell.
void cell(int i, int* x0, int* y0)
{
    *x0 = SIGN_CELL_WIDTH * (i % 4);
    *y0 = SIGN_CELL_HEIGHT * (7 - i / 4);
}

TEST_F(SignAtlas, EveryWordStaysInsideItsCell)
{
    for (int i = 0; i < SIGN_WORD_COUNT; ++i) {
        int x0, y0, ink = 0, left = W, right = -1;
        cell(i, &x0, &y0);
        for (int y = y0; y < y0 + SIGN_CELL_HEIGHT; ++y)
            for (int x = x0; x < x0 + SIGN_CELL_WIDTH; ++x)
                if (inside(x, y)) {
                    ++ink;
                    left = std::min(left, x - x0);
                    right = std::max(right, x - x0);
                    bool border = x - x0 < 8 || x - x0 >= SIGN_CELL_WIDTH - 8 || y - y0 < 4 || y - y0 >= SIGN_CELL_HEIGHT - 4;
                    EXPECT_FALSE(border) << "word " << i << " touches its cell's edge at " << x << "," << y;
                }
        EXPECT_GT(ink, 300) << "word " << i << " (" << sign_words[i] << ")";
        EXPECT_LE(right - left, 452) << "word " << i << " is at most 448 pixels wide";
        EXPECT_NEAR((left + right) / 2.0, SIGN_CELL_WIDTH / 2.0, 12.0) << "word " << i << " is centred";
    }
}

TEST_F(SignAtlas, LongWordsShrinkToFit)
{
    // "DOWNTOWN" is wider than 448 pixels at 92: it is drawn at the size that makes it 448 wide.
    ASSERT_GT(text_width(FONT_DISPLAY, 92.0f, "DOWNTOWN"), 448.0f);
    int x0, y0, left = W, right = -1;
    cell(26, &x0, &y0);
    for (int y = y0; y < y0 + SIGN_CELL_HEIGHT; ++y)
        for (int x = x0; x < x0 + SIGN_CELL_WIDTH; ++x)
            if (inside(x, y)) left = std::min(left, x), right = std::max(right, x);
    EXPECT_GT(right - left, 400);
    EXPECT_LE(right - left, 452);
}

TEST_F(SignAtlas, ValuesAreTheSignedDistanceOver48Pixels)
{
    // Brute force: the distance from each sampled pixel to the nearest pixel of the other class.
    int checked = 0, far_ones = 0;
    for (size_t k = 0; k < (size_t)W * H; k += 997) {
        int x = (int)(k % W), y = (int)(k / W);
        bool in = inside(x, y);
        double best = 1e9;
        for (int dy = -30; dy <= 30; ++dy)
            for (int dx = -30; dx <= 30; ++dx) {
                int u = x + dx, v = y + dy;
                if (u < 0 || v < 0 || u >= W || v >= H || inside(u, v) == in) continue;
                best = std::fmin(best, std::sqrt((double)(dx * dx + dy * dy)));
            }
        double signed_distance = in ? -best : best;
        double want = (signed_distance / 48.0 + 0.5) * 255.0;
        want = want < 0.0 ? 0.0 : (want > 255.0 ? 255.0 : want);
        EXPECT_NEAR(at(x, y), want, 1.01) << "pixel " << x << "," << y;
        far_ones += best > 30.0;
        ++checked;
    }
    EXPECT_GT(far_ones, checked / 4) << "most of the atlas is far from any letter";
}

TEST_F(SignAtlas, FarFromEveryLetterIsOne)
{
    // The corners of the short word "GAS" lie more than 48 pixels from any letter.
    int x0, y0;
    cell(5, &x0, &y0);
    for (int x : {x0 + 2, x0 + SIGN_CELL_WIDTH - 3})
        for (int y : {y0 + 2, y0 + SIGN_CELL_HEIGHT - 3}) EXPECT_EQ(at(x, y), 255) << x << "," << y;
}

TEST_F(SignAtlas, HelipadMarkIsAnHInsideARing)
{
    const double cx = 768.0, cy = 576.0;
    for (int k = 0; k < 8; ++k) {
        double a = (k + 0.5) * 3.14159265 / 4.0;
        int rx = (int)std::lround(cx + 44.0 * std::cos(a)), ry = (int)std::lround(cy + 44.0 * std::sin(a));
        EXPECT_LT(at(rx, ry), 128) << "on the ring at angle " << a;
        int ox = (int)std::lround(cx + 56.0 * std::cos(a)), oy = (int)std::lround(cy + 56.0 * std::sin(a));
        EXPECT_GE(at(ox, oy), 128) << "outside the ring at angle " << a;
    }
    // the bar of the H crosses the centre: a stroke there reads below 0.5
    int darkest = 255;
    for (int dy = -4; dy <= 4; ++dy) darkest = std::min(darkest, at(768, 576 + dy));
    EXPECT_LT(darkest, 128);
    // between the ring and the H's legs the value rises above the edge again
    EXPECT_GE(at(768, 576 - 36), 128);
}

}  // namespace
