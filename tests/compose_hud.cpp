// The on-screen display and the notice: line texts, box sizes, the timeline error line.
#include "compose/hud.h"
#include "compose/overlay.h"
#include "draw/canvas.h"
#include "draw/font.h"
#include "effects/effect_table.h"
#include "embedded/embedded.h"
#include "timeline/timeline.h"
#include <gtest/gtest.h>
#include <cstring>
#include <string>

namespace {

class Hud : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(fonts_init(), 0);
        size_t n = 0;
        const char* text = (const char*)find_embedded("timeline.txt", &n);
        ASSERT_NE(text, nullptr);
        ASSERT_EQ(apply_timeline_text(text), 0);
    }
    void SetUp() override
    {
        effect_state_reset();
        timeline_error[0] = 0;
        std::memset(&v, 0, sizeof v);
        v.fps = 60.0f;
        v.gpu_ms = 3.25f;
        v.budget_ms = 16.7f;
        v.fixed_scale = 1.0f;
        v.current_effect = -1;
        v.timeline_error = timeline_error;
    }
    // Fills the values the way the frame composition reads them at show time t.
    void at(double t)
    {
        music_clock clock = music_clock_at(t);
        segment_pick pick = segment_at_stutter(t);
        v.show_time = t;
        v.section_name = clock.section ? clock.section->name : "";
        v.base = pick.base;
        v.shown = pick.show;
        lines();
    }
    void lines() { hud_lines(v, l1, l2, l3); }

    hud_values v;
    char l1[128], l2[128], l3[160];
};

TEST_F(Hud, BeforeTheFirstBarItReadsBarMinusOne)
{
    at(0.0);
    EXPECT_STREQ(l1, "   0.00s  bar -1.1  intro");
    EXPECT_STREQ(l2, "#0 vantora  T=0.0");
    EXPECT_STREQ(l3, "60 fps  gpu 3.2/17 ms  res 1.00");
    at(1.0);
    EXPECT_STREQ(l1, "   1.00s  bar -1.3  intro");
    at(FIRST_BEAT - 0.01);
    EXPECT_STREQ(l1, "   1.47s  bar -1.4  intro");
}

TEST_F(Hud, OnTheStartOfBarSevenItReadsBarSevenInGroove)
{
    // Bar 7 starts at 13.4781 s, the cut of segment 2: a time exactly on the beat stays in that beat.
    double t = 7 * SECONDS_PER_BAR + FIRST_BEAT;
    at(t);
    EXPECT_STREQ(l1, "  13.48s  bar 7.1  groove");
    EXPECT_STREQ(l2, "#2 tun  T=0.0");
    at(t + SECONDS_PER_BEAT * 2.5);
    EXPECT_STREQ(l1, "  14.55s  bar 7.3  groove");
}

TEST_F(Hud, PauseAndStutterMarks)
{
    at(20.0);
    std::string plain = l1;
    v.paused = 1;
    lines();
    EXPECT_EQ(std::string(l1), plain + "  [PAUSE]");

    // Line 2 names the shown segment, with " (stutter)" when it is not the base segment.
    const segment* base = segment_at(20.0);
    const segment* next = base + 1;
    v.shown = next;
    lines();
    char expected[128];
    std::snprintf(expected, sizeof expected, "#%d %s (stutter)  T=%.1f", base->index, next->effect,
                  (20.0 - next->start) * next->speed + next->t0);
    EXPECT_STREQ(l2, expected);
}

TEST_F(Hud, SegmentClockUsesSpeedAndOffset)
{
    at(30.0);   // segment 3: kifs, t0=4 speed=1.2, from 27.193 s
    const segment* s = segment_at(30.0);
    char expected[128];
    std::snprintf(expected, sizeof expected, "#3 kifs  T=%.1f", (30.0 - s->start) * 1.2 + 4.0);
    EXPECT_STREQ(l2, expected);
}

TEST_F(Hud, ResolutionAndLowQualityOfTheCurrentEffect)
{
    at(20.0);
    int tun = find_effect("tun");
    set_effect_scale(tun, 0.75f);
    set_lowq(tun, true);
    v.fixed_scale = 0.5f;
    v.current_effect = tun;
    lines();
    EXPECT_STREQ(l3, "60 fps  gpu 3.2/17 ms  res 0.38 lowq");
    // During a transition no effect is drawn alone: the fixed scale alone, no " lowq".
    v.current_effect = -1;
    lines();
    EXPECT_STREQ(l3, "60 fps  gpu 3.2/17 ms  res 0.50");
}

TEST_F(Hud, TimelineErrorGrowsTheBoxTo100)
{
    canvas* c = canvas_create(1280, 720);
    ASSERT_NE(c, nullptr);
    at(20.0);
    draw_hud(c, v);
    auto alpha = [&](int x, int y) { return c->px[(size_t(y) * 1280 + x) * 4 + 3]; };
    EXPECT_EQ(alpha(475, 11), 204) << "box alpha 0.8";
    EXPECT_EQ(alpha(475, 85), 204);
    EXPECT_EQ(alpha(475, 86), 0) << "76 high";
    EXPECT_EQ(alpha(481, 50), 0) << "470 wide";
    EXPECT_EQ(alpha(9, 50), 0);

    std::strcpy(timeline_error, "timeline: line 12: unknown keyword 'sgment'");
    canvas_clear(c);
    draw_hud(c, v);
    EXPECT_EQ(alpha(475, 109), 204);
    EXPECT_EQ(alpha(475, 110), 0) << "100 high";
    // The message in rose on baseline 94: rose pixels just above it, and none in a box without error.
    int rose = 0;
    for (int y = 84; y < 95; y++)
        for (int x = 20; x < 400; x++) {
            const unsigned char* p = c->px + (size_t(y) * 1280 + x) * 4;
            if (p[0] > 200 && p[1] > 130 && p[1] < 200 && p[2] > 160) rose++;
        }
    EXPECT_GT(rose, 20);
    canvas_free(c);
}

TEST_F(Hud, NoticeTitlesAndBox)
{
    char title[96];
    notice_title(find_effect("tun"), 0, title);
    EXPECT_STREQ(title, "SCENE SKIPPED: NEON TUNNEL");
    notice_title(find_effect("lobby"), 1, title);
    EXPECT_STREQ(title, "SCENE STILL LOADING: HOTEL LOBBY");

    canvas* c = canvas_create(1280, 720);
    ASSERT_NE(c, nullptr);
    draw_notice(c, find_effect("hwy"), 0, 0);
    auto alpha = [&](int x, int y) { return c->px[(size_t(y) * 1280 + x) * 4 + 3]; };
    EXPECT_EQ(alpha(565, 655), 217) << "box alpha 0.85";
    EXPECT_EQ(alpha(565, 709), 217);
    EXPECT_EQ(alpha(570, 680), 0) << "560 wide";
    EXPECT_EQ(alpha(565, 653), 0) << "from y = 654";
    canvas_free(c);
}

TEST_F(Hud, NoticeIsOnlyOverAnEffectSwitchedOffOrStillLoading)
{
    segment s = live_timeline.segments[2];  // tun
    EXPECT_EQ(notice_effect(s), -1);
    switch_off(find_effect("tun"));
    EXPECT_EQ(notice_effect(s), find_effect("tun"));
    effect_state_reset();
    set_late_effect(find_effect("tun"));
    EXPECT_EQ(notice_effect(s), find_effect("tun"));
    switch_off(find_effect("title"));  // not an effect: nothing happens
    EXPECT_EQ(notice_effect(live_timeline.segments[1]), -1);
}

// The notice keeps clear of what the overlay shows: its spot while nothing comes near it, else the next
// clear one, and where every spot is taken the least covered.
TEST_F(Hud, NoticeGoesWhereNothingIsPainted)
{
    canvas* c = canvas_create(1280, 720);
    ASSERT_NE(c, nullptr);
    const rgba box = {0.24f, 0.23f, 0.26f, 0.75f};
    EXPECT_EQ(place_notice(c, -1), 0) << "nothing painted: bottom left";
    EXPECT_EQ(notice_spot_at(0).x, 10);
    EXPECT_EQ(notice_spot_at(0).y, 654);

    fill_rect(c, 0.0f, 636.0f, 334.0f, 56.0f, box, BLEND_NORMAL);  // a label coming in from the left
    EXPECT_EQ(place_notice(c, -1), 1);
    EXPECT_EQ(place_notice(c, 3), 3) << "a clear spot in use stays";
    EXPECT_EQ(notice_spot_at(1).y, 10);

    canvas_clear(c);
    fill_rect(c, 574.0f, 700.0f, 4.0f, 4.0f, box, BLEND_NORMAL);  // within the clearance of the box's right edge
    EXPECT_EQ(place_notice(c, 0), 1);
    canvas_clear(c);
    fill_rect(c, 579.0f, 700.0f, 4.0f, 4.0f, box, BLEND_NORMAL);  // beyond it
    EXPECT_EQ(place_notice(c, 0), 0);

    canvas_clear(c);
    fill_rect(c, 0.0f, 0.0f, 1280.0f, 720.0f, {1.0f, 0.04f, 0.03f, 0.2f}, BLEND_NORMAL);  // an alert's wash
    EXPECT_EQ(place_notice(c, -1), 0) << "a tint over everything is no painting of its own";

    for (int spot = 0; spot < NOTICE_SPOT_COUNT; spot++) {
        notice_spot p = notice_spot_at(spot);
        float w = spot == 4 ? 40.0f : 200.0f;  // bottom centre is the least covered
        fill_rect(c, (float)p.x + 100.0f, (float)p.y + 10.0f, w, 30.0f, box, BLEND_NORMAL);
    }
    EXPECT_EQ(place_notice(c, 1), 4);
    canvas_free(c);
}

TEST_F(Hud, NoticeSpotIsKeptWithinASegmentAndStartsAgainInTheNext)
{
    canvas* c = canvas_create(1280, 720);
    ASSERT_NE(c, nullptr);
    notice_place place = {-1, -1};
    fill_rect(c, 0.0f, 636.0f, 334.0f, 56.0f, {0.24f, 0.23f, 0.26f, 0.75f}, BLEND_NORMAL);
    EXPECT_EQ(follow_notice(c, 5, &place), 1);
    canvas_clear(c);  // the label has gone: the notice stays where it went
    EXPECT_EQ(follow_notice(c, 5, &place), 1);
    EXPECT_EQ(follow_notice(c, 6, &place), 0) << "a new segment starts at the first spot";
    EXPECT_EQ(place.segment, 6);

    draw_notice(c, find_effect("tun"), 1, 2);
    auto alpha = [&](int x, int y) { return c->px[(size_t(y) * 1280 + x) * 4 + 3]; };
    EXPECT_EQ(alpha(715, 660), 217) << "bottom right";
    EXPECT_EQ(alpha(705, 660), 0);
    canvas_free(c);
}

TEST_F(Hud, DisplayOnRepaintsEveryFrameAndOffRepaintsOnceWithoutIt)
{
    // The frame composition's sequence: with the display on it invalidates before every frame and
    // draws the display over the fresh painting; switching it off invalidates once more.
    canvas* c = canvas_create(1280, 720);
    ASSERT_NE(c, nullptr);
    double t = 95.0;   // the anagram scene: no words, no label
    music_clock clock = music_clock_at(t);
    const segment* s = segment_at(t);
    invalidate_overlay();
    draw_overlay(c, *s, t, clock);
    ASSERT_EQ(draw_overlay(c, *s, t + 0.1, clock), 0) << "nothing moves here";
    auto hud_pixel = [&] { return c->px[(size_t(50) * 1280 + 470) * 4 + 3]; };
    for (int frame = 0; frame < 3; frame++) {
        double tf = t + 0.2 + frame / 60.0;
        at(tf);
        invalidate_overlay();
        EXPECT_EQ(draw_overlay(c, *s, tf, clock), 1) << frame;
        draw_hud(c, v);
        EXPECT_GT(hud_pixel(), 0);
    }
    invalidate_overlay();   // switched off
    EXPECT_EQ(draw_overlay(c, *s, t + 0.3, clock), 1);
    EXPECT_EQ(hud_pixel(), 0) << "the next painting is without the display";
    EXPECT_EQ(draw_overlay(c, *s, t + 0.4, clock), 0);
    canvas_free(c);
}

}  // namespace
