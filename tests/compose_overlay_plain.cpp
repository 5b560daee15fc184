// The overlay of the embedded show drawn with the drawing module's fast paths and with its plain
// arithmetic alone gives the same bytes: every rectangle, disc and glyph of the overlay goes
// through the drawing module (among the moments, the robot head of the second credit).
#include "compose/overlay.h"
#include "draw/canvas.h"
#include "draw/font.h"
#include "embedded/embedded.h"
#include "timeline/timeline.h"
#include <gtest/gtest.h>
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
    {"RobotHead", 55.2}, {"RobotPopIn", 29.6}, {"FirstCredit", 49.5}, {"Verse", 16.05},
    {"Alert", 21.9},     {"Label", 14.0},      {"Tag", 6.6},          {"Wide", 128.5},
};

INSTANTIATE_TEST_SUITE_P(Show, OverlayPlain, ::testing::ValuesIn(MOMENTS),
                         [](const ::testing::TestParamInfo<overlay_moment>& i) { return std::string(i.param.name); });

}  // namespace
