// The overlay of the embedded show drawn with the drawing module's fast paths and with its plain
// arithmetic alone gives the same bytes: every rectangle, disc and glyph of the overlay goes
// through the drawing module (among the moments, the robot head of the second credit at 55.2 s
// and its pop-in at bar 29.6). And the robot's translucent face is one even layer.
#include "compose/overlay.h"
#include "draw/canvas.h"
#include "draw/font.h"
#include "embedded/embedded.h"
#include "timeline/timeline.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>

namespace {

struct overlay_moment {
    const char* name;
    double t;
};

class OverlayPlain : public ::testing::TestWithParam<overlay_moment> {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(fonts_init(), 0);
        size_t n = 0;
        const char* text = (const char*)find_embedded("timeline.txt", &n);
        ASSERT_NE(text, nullptr);
        ASSERT_EQ(apply_timeline_text(text), 0);
    }
    void TearDown() override { draw_use_plain(-1); }
};

// The overlay at show time t drawn with the plain form (1) or the fast paths (0).
canvas* overlay_at(double t, int plain)
{
    draw_use_plain(plain);
    canvas* c = canvas_create(OVERLAY_WIDTH, OVERLAY_HEIGHT);
    music_clock clock = music_clock_at(t);
    segment_pick pick = segment_at_stutter(t);
    invalidate_overlay();
    draw_overlay(c, *pick.base, t, clock);
    return c;
}

TEST_P(OverlayPlain, FastPathsGiveThePlainBytes)
{
    canvas* fast = overlay_at(GetParam().t, 0);
    canvas* plain = overlay_at(GetParam().t, 1);
    ASSERT_NE(fast, nullptr);
    ASSERT_NE(plain, nullptr);
    long differing = 0, first = -1;
    for (long i = 0; i < (long)OVERLAY_WIDTH * OVERLAY_HEIGHT; ++i)
        if (std::memcmp(fast->px + i * 4, plain->px + i * 4, 4) != 0) {
            if (first < 0) first = i;
            ++differing;
        }
    EXPECT_EQ(differing, 0) << "first at pixel " << first % OVERLAY_WIDTH << "," << first / OVERLAY_WIDTH;
    canvas_free(fast);
    canvas_free(plain);
}

const overlay_moment MOMENTS[] = {
    {"RobotHead", 55.2}, {"RobotPopIn", 52.222}, {"FirstCredit", 49.5}, {"Verse", 16.05},
    {"Alert", 21.9},     {"Label", 14.0},      {"Tag", 6.6},          {"Wide", 128.5},
};

INSTANTIATE_TEST_SUITE_P(Show, OverlayPlain, ::testing::ValuesIn(MOMENTS),
                         [](const ::testing::TestParamInfo<overlay_moment>& i) { return std::string(i.param.name); });

// The pop-in of the robot head (local time 0.4 of its credit, bar 29.6 of the show): the face is a
// translucent rounded rectangle. In its top-left corner, left of and above the print plates, every
// pixel wholly inside the face is the face blended once over transparent black, and no pixel there
// is denser than that one layer (pieces drawn over each other made quarter-discs and seams there).
TEST(RobotPopIn, TheTranslucentFaceIsOneEvenLayer)
{
    canvas* c = canvas_create(640, 480);
    ASSERT_NE(c, nullptr);
    const float x = 320.0f, cy = 240.0f, u = 300.0f, local = 0.4f;
    paint_robot(c, x, cy, u, local, 0.0f);
    // the layout of paint_robot at this moment
    const float W = 0.96f * u, H = 0.7f * u, left = x - W / 2.0f, top = cy - H / 2.0f + 0.08f * u;
    const float pop = overlay_ease_out(2.0f * (local - 0.2f));
    ASSERT_GT(pop, 0.3f);
    ASSERT_LT(pop, 0.9f);
    const float face_top = top + 0.3f * H * (1.0f - pop), r = 0.12f * u, d = 4.0f * u / 260.0f;
    unsigned char layer[4] = {0, 0, 0, 0};
    blend_pixel(layer, rgba{1.0f, 0.94f, 0.86f, pop}, 1.0f, BLEND_NORMAL);
    const int x0 = (int)left, x1 = (int)(left + W / 4.0f - d) - 1;
    const int y0 = (int)face_top, y1 = (int)(top + 0.18f * H) - 1;
    ASSERT_GT(y1 - y0, 10);
    int inside = 0, denser = 0, uneven = 0;
    for (int py = y0; py < y1; ++py)
        for (int px = x0; px < x1; ++px) {
            const unsigned char* p = c->px + ((size_t)py * c->w + px) * 4;
            if (p[3] > layer[3]) ++denser;
            // wholly inside: past the straight edges by a pixel, and within the corner's arc by 1.5
            const float ex = (float)px + 0.5f - (left + r), ey = (float)py + 0.5f - (face_top + r);
            const bool in_arc = ex >= 0.0f || ey >= 0.0f || std::sqrt(ex * ex + ey * ey) <= r - 1.5f;
            if ((float)px < left + 1.0f || (float)py < face_top + 1.0f || !in_arc) continue;
            ++inside;
            if (std::memcmp(p, layer, 4) != 0) ++uneven;
        }
    EXPECT_GT(inside, 500);
    EXPECT_EQ(denser, 0);
    EXPECT_EQ(uneven, 0);
    canvas_free(c);
}

// The robot head of the second credit at 55.2 s (slot 1, centred on x 264, head size 197.5, kick
// 0.088) and at sizes around it: the mouth's five bars are opaque rectangles over the visor, and
// every pixel wholly inside one is the bar's colour exactly. The middle bar sits symmetrically on a
// whole column, so its edge columns often have equal coverage: a run shortcut that carried a row's
// edge result on over the equal pixels after it gave the inside the edge's coverage (12 pixels of
// the show at 55.2 s).
TEST(RobotHead, MouthBarsAreTheirColourInside)
{
    const float local = 7.348f, x = 264.0f, cy = 264.0f;
    const rgba cyan = hex_colour("#5ff2ff", 1.0f);
    unsigned char want[4] = {0, 0, 0, 0};
    blend_pixel(want, cyan, 1.0f, BLEND_NORMAL);
    canvas* c = canvas_create(640, 480);
    ASSERT_NE(c, nullptr);
    int inside = 0, wrong = 0;
    for (int n = 0; n <= 40; ++n) {
        const float u = n == 40 ? 197.4995f : 190.0f + 0.37f * (float)n, kick = n == 40 ? 0.0878f : 0.02f * (float)(n % 7);
        canvas_clear(c);
        paint_robot(c, x, cy, u, local, kick);
        const float W = 0.96f * u, H = 0.7f * u, top = cy - H / 2.0f + 0.08f * u;
        const float vy = top + 0.2f * H, vh = 0.38f * H, my = vy + 0.78f * vh;
        const float bar_w = 0.05f * W, gap = 0.035f * W, bar_h = 0.045f * H, mx = x - (5.0f * bar_w + 4.0f * gap) / 2.0f;
        for (int i = 0; i < 5; ++i) {
            const float h = i == 2 ? bar_h * (1.0f + 1.5f * kick) : bar_h;
            const float bx = mx + (float)i * (bar_w + gap), by = my - h / 2.0f;
            for (int py = (int)std::ceil(by); py + 1 <= (int)std::floor(by + h); ++py)
                for (int px = (int)std::ceil(bx); px + 1 <= (int)std::floor(bx + bar_w); ++px) {
                    ++inside;
                    if (std::memcmp(c->px + ((size_t)py * c->w + px) * 4, want, 4) != 0 && wrong++ < 3)
                        ADD_FAILURE() << "size " << u << " bar " << i << " pixel " << px << "," << py;
                }
        }
    }
    EXPECT_GT(inside, 41 * 5 * 30);
    EXPECT_EQ(wrong, 0);
    canvas_free(c);
}

}  // namespace
