// The frame composition's decisions without a GL context: the picture rectangle, the transition windows,
// the stutter flash, the accents, the simulation ticks and the honoured resets.
#include "compose/frame.h"
#include "effects/effect_table.h"
#include "timeline/timeline.h"
#include <gtest/gtest.h>
#include <cmath>
#include <string>

namespace {

// Bar 0 lies at FIRST_BEAT, not at show time 0. Fractions are allowed: bar 2.25 is the second beat
// of bar 2.
double bar_time(double bar) { return FIRST_BEAT + bar * SECONDS_PER_BAR; }

// Applies a script with one quiet section (or the given section lines) and forgets the last frame.
void use_script(const std::string& body, const std::string& sections = "section 0 quiet kick=1 energy=0.5\n")
{
    std::string text = sections + body;
    // A fatal failure here returns only from this helper. The calling test goes on with whatever
    // timeline is live.
    ASSERT_EQ(apply_timeline_text(text.c_str()), 0) << timeline_error << "\n" << text;
    // The frame decisions remember the last segment between calls. Without this, the first frame
    // of a new script would be compared with a segment of the old one.
    forget_previous_segment();
}

// The frame at t after a frame at t - 1/60 (so the base segment is the one of the previous frame too).
frame_decision frame_at(double t)
{
    // Called only for what it leaves behind, the remembered segment. For a time less than 1/60 s
    // after a cut, such as start + 0.01, this call still falls before the cut, so the second call
    // sees the segment change.
    decide_frame(t - 1.0 / 60.0, 1.0 / 60.0, false);
    return decide_frame(t, 1.0 / 60.0, false);
}

// Refers into the live timeline, so tests can compare addresses with the pointers in a decision.
// The index is not checked, and the reference should not be kept across another use_script.
const segment& seg(int i) { return live_timeline.segments[i]; }

}  // namespace

// The expected rectangle is written as x, y, width, height.
struct rect_case {
    int w, h;
    picture_rect want;
};

// The test library finds this by argument lookup, so it has to stay in the namespace of rect_case.
// Without it a failure would print raw bytes.
void PrintTo(const rect_case& c, std::ostream* os) { *os << c.w << "x" << c.h; }

class PictureRectangle : public ::testing::TestWithParam<rect_case> {};

// The window limits one side, 16:9 gives the other, and the rest is split evenly. For 1280x1024
// the height is 1280 * 9 / 16 = 720 and y is (1024 - 720) / 2 = 152.
TEST_P(PictureRectangle, LargestCentredSixteenByNine)
{
    picture_rect r = picture_rectangle(GetParam().w, GetParam().h);
    EXPECT_EQ(r.x, GetParam().want.x);
    EXPECT_EQ(r.y, GetParam().want.y);
    EXPECT_EQ(r.width, GetParam().want.width);
    EXPECT_EQ(r.height, GetParam().want.height);
}

// Covers bars above and below, bars at the sides (2560 - 1920 = 640, so x = 320), and an exact
// fit. At 1000x1000 the height 562.5 becomes 562 and y 219. At 1366x768 the ideal 768.375 becomes
// 768, so the full width is kept. An empty window has to give an empty rectangle.
INSTANTIATE_TEST_SUITE_P(Windows, PictureRectangle,
                         ::testing::Values(rect_case{1280, 1024, {0, 152, 1280, 720}},
                                           rect_case{1920, 1080, {0, 0, 1920, 1080}},
                                           rect_case{2560, 1080, {320, 0, 1920, 1080}},
                                           rect_case{1920, 1200, {0, 60, 1920, 1080}},
                                           rect_case{1280, 720, {0, 0, 1280, 720}},
                                           rect_case{1000, 1000, {0, 219, 1000, 562}},
                                           rect_case{1366, 768, {0, 0, 1366, 768}},
                                           rect_case{0, 0, {0, 0, 0, 0}}),
                         [](const ::testing::TestParamInfo<rect_case>& i) {
                             // Test names may hold only letters, digits and underscores, so the
                             // sizes are joined with an x.
                             return std::to_string(i.param.w) + "x" + std::to_string(i.param.h);
                         });

// No segment names a transition and no two neighbours share an effect, so each cut gets the
// automatic kind.
static const char* const TEN_EFFECTS =
    "seg 0 kifs\nseg 4 tun\nseg 8 cloud\nseg 12 meta\nseg 16 sdf\n"
    "seg 20 kifs\nseg 24 tun\nseg 28 cloud\nseg 32 meta\nseg 36 sdf\nend 100\n";

// Five consecutive indices meet each kind once: index 5 gives TR_MIX, index 7 gives TR_IRIS.
// Sampling exactly on the cut also pins progress to 0.5, the middle of the window.
TEST(ComposeTransitions, KindFollowsTheRotationOfTheIncomingIndex)
{
    use_script(TEN_EFFECTS);
    const int kinds[5] = {TR_MIX, TR_WARP, TR_IRIS, TR_SPIN, TR_ZOOM};
    for (int i = 5; i <= 9; i++) {
        SCOPED_TRACE(i);
        frame_decision d = frame_at(seg(i).start);
        ASSERT_NE(d.incoming, nullptr);
        EXPECT_EQ(d.incoming, &seg(i));
        EXPECT_EQ(d.primary, &seg(i - 1));
        EXPECT_EQ(d.transition_kind, kinds[i - 5]);
        EXPECT_NEAR(d.progress, 0.5, 1e-5);
    }
}

TEST(ComposeTransitions, TwoBeatWindowCentredOnTheCut)
{
    use_script(TEN_EFFECTS);
    // Half the window is one beat, 0.4286 s. A frame 0.01 s inside the opening edge has progress
    // 0.01 / 0.857 = 0.0117, and one 0.01 s before the closing edge has 0.9883.
    double cut = seg(3).start, half = SECONDS_PER_BEAT;  // a window of 2 beats: 0.857 s
    EXPECT_EQ(frame_at(cut - half - 0.01).incoming, nullptr);
    frame_decision early = frame_at(cut - half + 0.01);
    ASSERT_EQ(early.incoming, &seg(3));
    EXPECT_NEAR(early.progress, 0.01 / (2 * half), 1e-4);
    EXPECT_EQ(early.base, &seg(2)) << "the first half belongs to the outgoing segment";
    frame_decision late = frame_at(cut + half - 0.01);
    ASSERT_EQ(late.incoming, &seg(3));
    // The outgoing segment stays the primary layer even after the cut. The two layers do not swap
    // halfway, so progress runs one way through the whole window.
    EXPECT_EQ(late.primary, &seg(2));
    EXPECT_NEAR(late.progress, 1.0 - 0.01 / (2 * half), 1e-4);
    EXPECT_EQ(frame_at(cut + half + 0.01).incoming, nullptr);
    EXPECT_EQ(frame_at(seg(0).start + 0.01).incoming, nullptr) << "nothing comes before segment 0";
}

TEST(ComposeTransitions, NoneBetweenTwoScenesOrTheSameEffect)
{
    // Two of the cuts ask for a transition by name, which shows that the rule outranks an explicit
    // tr. Segment 2 has none and follows a scene, and there a transition is still expected.
    use_script("seg 0 title\nseg 4 greets tr=mix\nseg 8 kifs\nseg 12 kifs tr=zoom\nend 60\n");
    EXPECT_EQ(frame_at(seg(1).start).incoming, nullptr);
    EXPECT_EQ(frame_at(seg(3).start).incoming, nullptr);
    frame_decision scene_to_effect = frame_at(seg(2).start);
    ASSERT_NE(scene_to_effect.incoming, nullptr);
    EXPECT_EQ(scene_to_effect.primary, &seg(1));
}

TEST(ComposeTransitions, SeamOpensWithoutFlashOrCutGlitch)
{
    // Sampled 0.01 s after the cut, where a hard cut at this energy would give a flash of about
    // 0.39 and a glitch of about 0.60. Exact zeros therefore mean that both are switched off, not
    // faded away.
    use_script("seg 0 kifs\nseg 4 kifsin tr=seam\nend 60\n");
    frame_decision d = frame_at(seg(1).start + 0.01);
    ASSERT_EQ(d.incoming, &seg(1));
    EXPECT_EQ(d.transition_kind, TR_SEAM);
    EXPECT_EQ(d.flash, 0.0f);
    EXPECT_EQ(d.glitch, 0.0f);
}

TEST(ComposeTransitions, HardCutHasFullFlashAndGlitchSpike)
{
    use_script("seg 0 kifs\nseg 4 tun tr=cut\nend 60\n");
    frame_decision d = frame_at(seg(1).start + 0.01);
    EXPECT_EQ(d.incoming, nullptr);
    EXPECT_EQ(d.primary, &seg(1));
    // The energy of the default section in use_script. It gives 0.425 * exp(-0.09) = 0.388 for the
    // flash and 0.675 * exp(-0.12) = 0.599 for the glitch.
    float e = 0.5f;
    EXPECT_NEAR(d.flash, (0.25f + 0.35f * e) * std::exp(-9.0f * 0.01f), 1e-4);
    EXPECT_NEAR(d.glitch, (0.45f + 0.45f * e) * std::exp(-12.0f * 0.01f), 1e-4);
}

TEST(ComposeTransitions, TransitionSoftensTheCutFlash)
{
    use_script("seg 0 kifs\nseg 4 tun\nend 60\n");
    frame_decision d = frame_at(seg(1).start + 0.01);
    // The hard-cut flash scaled by 0.3, about 0.117 here. The cut glitch disappears completely.
    EXPECT_NEAR(d.flash, 0.3f * (0.25f + 0.35f * 0.5f) * std::exp(-9.0f * 0.01f), 1e-4);
    EXPECT_EQ(d.glitch, 0.0f);
}

// Every frame in the stutter beats before the cut: the flashes of the next segment and the primary layer.
static void scan_stutter(int* flashes, int* shown_next)
{
    *flashes = *shown_next = 0;
    // Starts two beats before the cut to match stutter=2 in the scripts. The 0.005 s offset keeps
    // the samples off the beat itself, and the 0.02 s step gives about 43 frames.
    for (double t = seg(1).start - 2 * SECONDS_PER_BEAT + 0.005; t < seg(1).start; t += 0.02) {
        frame_decision d = frame_at(t);
        *flashes += d.stutter;
        *shown_next += d.primary == &seg(1);
        // A flash to the next segment has to come with a visible glitch, whatever else adds to it.
        if (d.stutter) {
            EXPECT_GE(d.glitch, 0.5f);
        }
    }
}

// The hard cut comes first to prove that the scan can find flashes at all; otherwise the zeros
// below would mean little. Equal counts tie showing the next segment to the stutter flag.
TEST(ComposeStutter, OnlyBeforeAHardCut)
{
    int flashes = 0, shown = 0;
    use_script("seg 0 kifs stutter=2\nseg 4 tun tr=cut\nend 60\n");
    scan_stutter(&flashes, &shown);
    EXPECT_GT(flashes, 5);
    EXPECT_EQ(shown, flashes);
    // The automatic transition, a named one and the seam. In each case the incoming picture is
    // already blended in around the cut, and no stutter is expected.
    for (const char* next : {"seg 4 tun\n", "seg 4 tun tr=mix\n", "seg 4 tun tr=seam\n"}) {
        SCOPED_TRACE(next);
        use_script(std::string("seg 0 kifs stutter=2\n") + next + "end 60\n");
        scan_stutter(&flashes, &shown);
        EXPECT_EQ(flashes, 0);
        EXPECT_EQ(shown, 0);
    }
}

TEST(ComposeStutter, GlitchRampsUpInTheLastMomentBeforeAHardCut)
{
    use_script("seg 0 kifs\nseg 4 tun tr=cut\nend 60\n");
    // At 0.04 s before the cut the ramp stands at half of 0.5 + 0.4 * energy, so 0.7 * 0.5 = 0.35.
    // At 0.1 s before it has not begun.
    frame_decision d = frame_at(seg(1).start - 0.04);
    EXPECT_NEAR(d.glitch, (0.5f + 0.4f * 0.5f) * 0.5f, 1e-3);
    EXPECT_EQ(frame_at(seg(1).start - 0.1).glitch, 0.0f);
}

// One accent at a chosen time, against its formula over the music clock at that time.
struct accent_case {
    const char* name;
    const char* script;
    double bar;  // the time, in bars
    // Both functions are plain pointers, so the lambdas in the table cannot capture anything. All
    // they know comes from the clock and the show time.
    float (*want)(const music_clock& c, double t);
    float (*got)(const frame_decision& d);
};

void PrintTo(const accent_case& a, std::ostream* os) { *os << a.name; }

class ComposeAccents : public ::testing::TestWithParam<accent_case> {};

// The expected value uses the same music clock as the code under test. An error in the clock
// itself would pass here; only the way accents are built from it is checked.
TEST_P(ComposeAccents, MatchesItsFormula)
{
    const accent_case& a = GetParam();
    // Energy 1.25 lies above 1, so shake and the high-energy limits come into play.
    use_script(a.script, "section 0 loud kick=1 energy=1.25\n");
    double t = bar_time(a.bar);
    frame_decision d = frame_at(t);
    music_clock c = music_clock_at(t);
    EXPECT_NEAR(a.got(d), a.want(c, t), 1e-4) << a.name << " at " << t;
}

// The hard cut at bar 8 opens no transition window, so the bars before it show the accents of the
// beat alone.
static const char* const PLAIN = "seg 0 kifs\nseg 8 tun tr=cut\nend 60\n";

INSTANTIATE_TEST_SUITE_P(
    Formulas, ComposeAccents,
    ::testing::Values(
        accent_case{"punch", PLAIN, 2.03, [](const music_clock& c, double) { return (0.012f + 0.03f * 1.2f) * c.kick; },
                    [](const frame_decision& d) { return d.punch; }},
        accent_case{"rgb_split", PLAIN, 2.55,
                    [](const music_clock& c, double) {
                        // The split takes the full energy of 1.25, while the punch row above
                        // expects 1.2 for the same section.
                        return 0.004f * c.snare * 1.25f + (0.007f * 1.25f + 0.002f) * c.kick + 0.0015f;
                    },
                    [](const frame_decision& d) { return d.rgb_split; }},
        accent_case{"shake_x", PLAIN, 3.02,
                    [](const music_clock& c, double t) { return std::sin(91.0f * (float)t) * 0.006f * c.bar_hit; },
                    [](const frame_decision& d) { return d.shake[0]; }},
        accent_case{"shake_y", PLAIN, 3.02,
                    [](const music_clock& c, double t) { return std::cos(77.0f * (float)t) * 0.006f * c.bar_hit; },
                    [](const frame_decision& d) { return d.shake[1]; }},
        accent_case{"scanlines", PLAIN, 2.4, [](const music_clock& c, double) { return 0.25f + 0.5f * c.hat; },
                    [](const frame_decision& d) { return d.scanlines; }},
        accent_case{"hard_cut_glitch_high_energy", PLAIN, 8.004,
                    [](const music_clock&, double t) {
                        float age = (float)(t - bar_time(8));
                        // Two glitches start together on bar 8, that of the bar and that of the
                        // cut, and the larger one wins instead of their sum. The age is 0.004 bar,
                        // or 0.0069 s, giving about 0.51 and 0.83. The 0.9 is 0.45 + 0.45 * energy
                        // with energy taken as 1.
                        return std::fmax(0.6f * std::exp(-25.0f * age), 0.9f * std::exp(-12.0f * age));
                    },
                    [](const frame_decision& d) { return d.glitch; }},
        accent_case{"glitchbar", "seg 0 kifs glitchbar=3\nend 60\n", 3.3,
                    [](const music_clock& c, double) { return 0.9f * (1.0f - (float)c.bar_phase); },
                    [](const frame_decision& d) { return d.glitch; }},
        accent_case{"glitchbar_other_bar", "seg 0 kifs glitchbar=3\nend 60\n", 4.3,
                    [](const music_clock&, double) { return 0.0f; }, [](const frame_decision& d) { return d.glitch; }},
        accent_case{"glitchramp", "seg 0 kifs\nseg 4 tun tr=cut glitchramp\nseg 12 kifs tr=cut\nend 60\n", 10.0,
                    [](const music_clock&, double) { return 0.75f; }, [](const frame_decision& d) { return d.glitch; }},
        accent_case{"invertbeats_odd", "seg 0 kifs invertbeats\nend 60\n", 0.3,
                    [](const music_clock&, double) { return 1.0f; }, [](const frame_decision& d) { return d.invert; }},
        accent_case{"fadein", "seg 0 kifs fadein=2\nend 60\n", 0.5,
                    [](const music_clock&, double t) { return 1.0f - (float)((t - bar_time(0)) / 2.0); },
                    [](const frame_decision& d) { return d.fade; }},
        accent_case{"fadebeats", "seg 0 kifs\nseg 4 tun tr=cut fadebeats\nseg 8 kifs tr=cut\nend 60\n", 5.1,
                    [](const music_clock& c, double t) {
                        // The darkening grows over the segment and is full after 1 / 1.4, about 71
                        // percent of it. Bar 5.1 is 1.1 of 4 bars in, so grow is 0.385. With beat
                        // phase 0.4 the fade comes to 0.55 * 0.699 * 0.385 = 0.148.
                        float grow = std::fmin(1.0f, (float)(1.4 * (t - bar_time(4)) / (4 * SECONDS_PER_BAR)));
                        return 0.55f * (1.0f - std::exp(-3.0f * (float)c.beat_phase)) * grow;
                    },
                    [](const frame_decision& d) { return d.fade; }},
        accent_case{"hit_flash", "seg 0 kifs\nhit 2\nend 60\n", 2.1,
                    [](const music_clock&, double t) { return 0.65f * std::exp(-5.0f * (float)(t - bar_time(2))); },
                    [](const frame_decision& d) { return d.flash; }},
        accent_case{"flash_colour_of_index", "seg 0 kifs\nseg 4 tun tr=cut\nend 60\n", 5.0,
                    [](const music_clock&, double) { return 0.741f; },
                    [](const frame_decision& d) { return d.flash_colour[0]; }}),
    [](const ::testing::TestParamInfo<accent_case>& i) { return std::string(i.param.name); });

TEST(ComposeAccentsAlert, GlitchSplitAndExtras)
{
    use_script("seg 0 kifs\nword 2 1 alert \"AI ALERT\"\nend 60\n");
    // The word covers beats 2 to 3 of the segment. This is its middle, and the last check, one
    // beat later, is past its end.
    double t = bar_time(0) + 2.5 * SECONDS_PER_BEAT;
    frame_decision d = frame_at(t);
    EXPECT_EQ(d.alert, 1);
    EXPECT_GE(d.glitch, 0.55f);
    music_clock c = music_clock_at(t);
    // The usual split at energy 0.5, with a fixed 0.008 added by the alert.
    EXPECT_NEAR(d.rgb_split, 0.004f * c.snare * 0.5f + (0.007f * 0.5f + 0.002f) * c.kick + 0.0015f + 0.008f, 1e-5);
    draw_request r = {};
    fill_layer(&r, seg(0), t, c, d.energy, d.alert);
    EXPECT_EQ(r.extras[3], 1.0f);
    EXPECT_EQ(frame_at(t + SECONDS_PER_BEAT).alert, 0);
}

TEST(ComposeAccentsEnergy, SnareInvertsAndShakeOnlyFromEnergyOne)
{
    use_script(PLAIN, "section 0 loud kick=1 energy=1.25\n");
    // Counts frames just after a snare that are fully inverted. At least one is required, not one
    // for each snare, since the test does not say which of them qualify.
    int inverted_snare = 0;
    for (float s : SNARE_TIMES) {
        // Leaving the loop at the first late entry relies on SNARE_TIMES being in ascending order.
        if (s > 20.0f) break;
        frame_decision d = frame_at(s + 0.01);
        inverted_snare += d.invert == 1.0f;
    }
    EXPECT_GT(inverted_snare, 0);
    // Just below the threshold of 1. The frames lie right after a bar starts, where a shake would
    // be strongest, and stop well before the cut at bar 8.
    use_script(PLAIN, "section 0 calm kick=1 energy=0.9\n");
    for (double bar = 1; bar < 6; bar += 1) {
        frame_decision d = frame_at(bar_time(bar) + 0.01);
        EXPECT_EQ(d.shake[0], 0.0f);
        EXPECT_EQ(d.shake[1], 0.0f);
        EXPECT_EQ(d.invert, 0.0f);
    }
}

// The five seconds run from 187.4 to 192.4, so 189.9 is exactly half. Black is reached 0.6 s
// before the end at 193 and has to hold from there.
TEST(ComposeFade, FadeoutDarkensToBlackBeforeTheEnd)
{
    use_script("seg 0 kifs\nseg 100 tun tr=cut fadeout=5\nend 193\n");
    EXPECT_EQ(frame_at(187.3).fade, 0.0f);
    EXPECT_NEAR(frame_at(189.9).fade, 0.5f, 1e-3);
    EXPECT_EQ(frame_at(192.4).fade, 1.0f);
    EXPECT_EQ(frame_at(192.9).fade, 1.0f);
}

struct tick_case {
    const char* name;
    double dt;
    bool paused;
    // A fraction of one tick, not seconds: 0.5 stands for 1/120 s.
    double carry_in;
    int ticks;
    double carry_out;
};

void PrintTo(const tick_case& c, std::ostream* os) { *os << c.name; }

class ComposeTicks : public ::testing::TestWithParam<tick_case> {};

TEST_P(ComposeTicks, DueAndCarried)
{
    double carry = GetParam().carry_in;
    EXPECT_EQ(sim_ticks_due(GetParam().dt, GetParam().paused, &carry), GetParam().ticks);
    EXPECT_NEAR(carry, GetParam().carry_out, 1e-9);
}

// A tenth of a second is worth 6 ticks but yields 4, and the surplus is dropped, not carried. A
// 1/120 s frame is worth half a tick, yet still gets one and carries 0.5, which the next such
// frame completes. A pause leaves the carry as it was.
INSTANTIATE_TEST_SUITE_P(Frames, ComposeTicks,
                         ::testing::Values(tick_case{"tenth_of_a_second", 0.1, false, 0.0, 4, 0.0},
                                           tick_case{"one_frame", 1.0 / 60.0, false, 0.0, 1, 0.0},
                                           tick_case{"fast_frame_still_ticks", 1.0 / 120.0, false, 0.0, 1, 0.5},
                                           tick_case{"carry_completes", 1.0 / 120.0, false, 0.5, 1, 0.0},
                                           tick_case{"paused", 0.0, true, 0.25, 0, 0.25},
                                           tick_case{"two_and_a_half", 2.5 / 60.0, false, 0.0, 2, 0.5}),
                         [](const ::testing::TestParamInfo<tick_case>& i) { return std::string(i.param.name); });

// Only the last segment whose reset was honoured is remembered. That is why a second fill of
// segment 1 does not restart, while going to segment 3 and back restarts each time.
TEST(ComposeReset, HonouredOnceAndAgainAfterAReload)
{
    use_script("seg 0 kifs\nseg 4 pt reset tr=cut\nseg 8 kifs tr=cut\nseg 12 pt reset tr=cut\nend 60\n");
    music_clock c = music_clock_at(seg(1).start + 1.0);
    draw_request r = {};
    fill_layer(&r, seg(1), seg(1).start + 1.0, c, 0.5f, 0);
    EXPECT_EQ(r.restart_accumulation, 1);
    // Cleared before each fill, so that a restart flag left by the previous call cannot be
    // mistaken for a new one.
    r = {};
    fill_layer(&r, seg(1), seg(1).start + 1.1, c, 0.5f, 0);
    EXPECT_EQ(r.restart_accumulation, 0);
    forget_previous_segment();  // what a reload does
    r = {};
    fill_layer(&r, seg(1), seg(1).start + 1.2, c, 0.5f, 0);
    EXPECT_EQ(r.restart_accumulation, 1);
    r = {};
    fill_layer(&r, seg(3), seg(3).start + 0.1, c, 0.5f, 0);
    EXPECT_EQ(r.restart_accumulation, 1) << "another pt segment with reset";
    r = {};
    fill_layer(&r, seg(1), seg(1).start + 1.3, c, 0.5f, 0);
    EXPECT_EQ(r.restart_accumulation, 1) << "and back again";
}

TEST(ComposeLayer, ClockTimesAndLocalTime)
{
    use_script("seg 0 kifs\nseg 4 tun t0=3 speed=2 mx=0.5\nseg 8 hwy\nend 60\n");
    double t = seg(1).start + 1.0;
    music_clock c = music_clock_at(t);
    draw_request r = {};
    fill_layer(&r, seg(1), t, c, 0.5f, 0);
    EXPECT_EQ(r.effect, find_effect("tun"));
    // Local time is scaled by speed and then shifted by t0: 2 * 1 + 3 = 5. The simulation time
    // below keeps to show time and ignores both.
    EXPECT_NEAR(r.time, 2.0 * 1.0 + 3.0, 1e-5);
    EXPECT_NEAR(r.sim_time, t, 1e-4);
    EXPECT_NEAR(r.clock[0], c.beats * 0.5, 1e-4);
    EXPECT_EQ(r.clock[1], c.kick);
    // As the incoming layer before its cut, a plain effect runs in negative local time, the highway waits at 0.
    r = {};
    // Local time is -0.2 s here, so the effect runs at 2 * -0.2 + 3 = 2.6 and passes the cut
    // without a jump.
    fill_layer(&r, seg(1), seg(1).start - 0.2, c, 0.5f, 0);
    EXPECT_NEAR(r.time, 2.0 * -0.2 + 3.0, 1e-5);
    r = {};
    fill_layer(&r, seg(2), seg(2).start - 0.2, c, 0.5f, 0);
    EXPECT_EQ(r.time, 0.0f);
}

TEST(ComposeJump, MiddleOfASegmentShowsNoFlash)
{
    use_script("seg 0 kifs\nseg 4 tun tr=cut\nseg 12 cloud tr=cut\nend 60\n");
    // Leaves segment 0 as the remembered one, so that there is something to forget.
    frame_at(seg(0).start + 1.0);
    forget_previous_segment();  // what a jump does
    // Called directly, because frame_at would first put a frame into this segment and hide the
    // jump. The age counts from the segment's start, not from the arrival, so after 4 s the cut
    // accents have decayed to almost nothing.
    frame_decision d = decide_frame(seg(1).start + 4.0, 1.0 / 60.0, false);
    EXPECT_LT(d.flash, 1e-6);
    EXPECT_LT(d.glitch, 1e-6);
    EXPECT_NEAR(d.cut_age, 4.0, 1e-9);
}

TEST(ComposeJump, PausedFramesTickNothing)
{
    use_script("seg 0 kifs\nend 60\n");
    // A paused frame has a zero step, and the minimum of one tick for a running frame must not
    // apply to it.
    EXPECT_EQ(decide_frame(3.0, 0.0, true).sim_frames_due, 0);
}
