// Numbers the script may give, however large or small, stay defined in everything that reads them: the music
// clock and the extras, the frame decisions, the layers and the scenes they paint, the overlay, the display
// and the jump keys. Built with an undefined-behaviour sanitizer (float-cast-overflow, float-divide-by-zero)
// these runs are the check that no conversion or division goes out of bounds; in every build the accents
// and the clock must come out as numbers.
#include "compose/frame.h"
#include "compose/hud.h"
#include "compose/overlay.h"
#include "runner/main_loop.h"
#include "support/param_name.h"
#include "support/scene_fixture.h"
#include "timeline/timeline.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const std::string S = "section 0 a kick=1 energy=1.25\n";

struct hostile_case {
    const char* what;
    std::string script;
};

void PrintTo(const hostile_case& c, std::ostream* os) { *os << c.what; }

const hostile_case HOSTILE[] = {
    {"glitch bars beyond the int range", S + "seg 0 kifs glitchbar=1e30\nseg 4 pt glitchbar=-3e38\nseg 8 rd glitchbar=2147483648\n"},
    {"twirl periods whose half underflows",
     S + "seg 0 tun twirl=1e-45:1e-45\nseg 2 kal twirl=3e38:1e-45\nseg 4 tun twirl=1:3e38\nseg 6 tun twirl=-3e38\n"},
    {"scene clocks beyond the int range", S + "seg -1 title t0=1e30\nseg 2 greets t0=-1e30\nseg 4 outro t0=3e38\n"
                                              "seg 6 prism t0=1e30\nseg 8 anagram t0=-3e38\nseg 10 points t0=1e30\n"
                                              "seg 12 title t0=-1e30\nseg 14 points t0=-3e38\nseg 16 prism t0=-3e38\n"},
    {"scene clocks at the scenes' limit", S + "seg -1 title t0=1e6\nseg 2 greets t0=-1e6\nseg 4 outro t0=1e6\n"
                                             "seg 6 prism t0=1e6\nseg 8 anagram t0=1e6\nseg 10 points t0=1e6\n"
                                             "seg 12 anagram t0=-1e6\nseg 14 points t0=-1e6\nseg 16 prism t0=-1e6\n"
                                             "seg 18 outro t0=-1e6\nseg 20 title t0=-1e6\n"},
    {"scene spans at the scenes' limit", S + "seg 0 anagram\nseg 583000 points\nseg 1166000 prism\n"
                                            "seg 1749000 greets\nseg 2332000 outro\nseg 2915000 title\nend 6e6\n"},
    {"scene clocks beyond the floats", S + "seg 0 title t0=3e38\nseg 1e300 points t0=3e38\nend 1e308\n"},
    {"scene spans beyond the floats", S + "seg 0 prism\nseg 1e300 anagram\nseg 2e300 points\nseg 3e300 greets\n"
                                          "seg 4e300 outro\nend 1e308\n"},
    {"clocks, fades and windows", S + "seg 0 kifs speed=3e38 mx=3e38 fadein=1e-45 fadeout=1e-45 trlen=1e-45 t0=-3e38\n"
                                      "seg 4 pt speed=-3e38 trlen=3e38 tr=mix stutter=2147483647 reset\n"
                                      "seg 8 rd invertbeats fadebeats glitchramp mirror=-2147483648 label fadeout=3e38\n"
                                      "seg 9 kifs tr=cut stutter=-5 mx=-3e38 fadein=3e38\n"},
    {"shapes", S + "seg 0 vantora morph=3e38:-3e38\nseg 2 tun turn=1e-45:1e-45 twist=3e38\nseg 4 text write=3e38:-3e38\n"
                   "seg 6 vantora morph=1:1\nseg 8 tun turn=0:0 twist=-3e38\n"},
    {"hits, words and voices", S + "seg 0 kifs label\nhit 3e38\nhit -3e38\nhit 1e-45\nword 1e30 3e38 big \"x\"\n"
                                   "word @1e300 1 alert \"a\"\nword -3e38 3e38 verse \"v\"\nword 0 3e38 count \"9\"\n"
                                   "word 0 3e38 line \"l\"\nword 0 3e38 wide \"w\"\nword 0 3e38 credit \"c\"\n"
                                   "word 0 3e38 tag \"t\"\nword 0 3e38 riso \"r\"\nvoice 1e300 3e38\nvoice -1e300 -3e38\n"},
    {"zero and negative lengths", S + "seg 0 kifs trlen=0 fadein=0 fadeout=0 speed=0 mx=0\nseg 2 pt trlen=-5 tr=mix\n"
                                      "seg 4 tun twirl=1:1e-45 turn=2:0\nseg 6 vantora morph=-3:-3\nseg 8 text write=0:0\n"
                                      "hit 8\nword 0 0 alert \"a\"\nword -4 -2 big \"b\"\nseg 10 title t0=0\n"},
    {"sections far away", "section -1e300 a kick=2147483647 energy=3e38\nsection 1e300 b kick=-1 energy=-3e38\n"
                          "seg 0 kifs\nseg 1 title\n"},
    {"bars and an end far away", "section 0 a kick=1 energy=1.25\nseg -1e300 kifs\nseg 1e300 pt glitchbar=1e30 stutter=4\n"
                                 "seg 1.5e300 tun tr=cut label\nend 1e308\n"},
};

// The show times a player can reach in this timeline: the start, each segment's start and a little after,
// its middle, just before its end, far into long segments, and the end.
std::vector<double> times_of(const timeline& tl)
{
    std::vector<double> t = {0.0, FIRST_BEAT, 1.0, 60.0};
    for (int i = 0; i < tl.segment_count; i++) {
        const segment& s = tl.segments[i];
        double length = s.end - s.start;
        for (double v : {s.start, s.start + 0.001, s.start + 0.5, s.start + 0.1 * length, s.start + 0.25 * length,
                         s.start + 0.4 * length, s.start + 0.5 * length, s.start + 0.75 * length, s.end - 0.01,
                         s.start + 3e9, s.start + 1e15})
            if (v >= 0.0 && v <= tl.end_seconds) t.push_back(v);
    }
    t.push_back(tl.end_seconds - 0.05);
    t.push_back(tl.end_seconds);
    return t;
}

bool finite_clock(const music_clock& c)
{
    return std::isfinite(c.beats) && std::isfinite(c.beat_phase) && std::isfinite(c.bar_phase) && std::isfinite(c.kick) &&
           std::isfinite(c.bar_hit) && std::isfinite(c.snare) && std::isfinite(c.hat);
}

// The accents that are not numbers, named ("" when all are).
std::string unfinite_accents(const frame_decision& d)
{
    const struct {
        const char* name;
        float v;
    } accents[] = {{"flash", d.flash}, {"glitch", d.glitch}, {"invert", d.invert}, {"fade", d.fade},
                   {"punch", d.punch}, {"rgb_split", d.rgb_split}, {"scanlines", d.scanlines}, {"hat", d.hat},
                   {"shake x", d.shake[0]}, {"shake y", d.shake[1]}, {"progress", d.incoming ? d.progress : 0.0f}};
    std::string out;
    for (const auto& a : accents)
        if (!std::isfinite(a.v)) out += std::string(out.empty() ? "" : ", ") + a.name;
    return out;
}

class ComposeBounds : public SceneFixture, public testing::WithParamInterface<hostile_case> {};

TEST_P(ComposeBounds, EveryReaderStaysDefined)
{
    ASSERT_EQ(apply_timeline_text(GetParam().script.c_str()), 0) << timeline_error;
    forget_previous_segment();
    invalidate_overlay();
    for (double t : times_of(live_timeline)) {
        char where[64];
        std::snprintf(where, sizeof where, "t = %.6g", t);
        SCOPED_TRACE(where);
        // Within a span of time any show could mean, the values are numbers too; beyond it (a float has no
        // more seconds there, a double no more beats) they need only be defined.
        bool meaningful = t <= 1e15;
        music_clock clock = music_clock_at(t);
        EXPECT_TRUE(!meaningful || finite_clock(clock));
        for (double dt : {1.0 / 60.0, 0.1, 0.0}) {
            frame_decision d = decide_frame(t, dt, dt == 0.0);
            EXPECT_EQ(meaningful ? unfinite_accents(d) : "", "");
            float xyz[3];
            segment_extras(d.base, t, xyz);
            EXPECT_TRUE(!meaningful || (std::isfinite(xyz[0]) && std::isfinite(xyz[1]) && std::isfinite(xyz[2])));
            draw_request primary = {}, incoming = {};
            fill_layer(&primary, *d.primary, t, clock, d.energy, d.alert);
            if (d.incoming) fill_layer(&incoming, *d.incoming, t, clock, d.energy, d.alert);
        }
        const segment* base = segment_at(t);
        draw_overlay(overlay_canvas, *base, t, clock);
        hud_values v = {};
        v.show_time = t;
        v.section_name = clock.section ? clock.section->name : "";
        v.base = base;
        v.shown = segment_at_stutter(t).show;
        v.fps = 60.0f;
        v.fixed_scale = 1.0f;
        v.current_effect = -1;
        v.timeline_error = "";
        draw_hud(overlay_canvas, v);
        double target = 0.0;
        segment_jump_target(t, 1, &target);
        segment_jump_target(t, -1, &target);
        EXPECT_TRUE(std::isfinite(bar_jump_target(t, 8)));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ComposeBounds, testing::ValuesIn(HOSTILE),
                         [](const testing::TestParamInfo<hostile_case>& i) { return param_name(i.param.what); });

// A glitch bar keeps its meaning past the int range: its whole part is the bar that glitches.
TEST(ComposeBoundsMeaning, AGlitchBarBeyondTheIntRangeGlitchesItsBar)
{
    ASSERT_EQ(apply_timeline_text("section 0 a\nseg 0 kifs glitchbar=3e9\nend 1e12\n"), 0) << timeline_error;
    forget_previous_segment();
    double bar = (double)3e9f;
    auto glitch_at = [](double t) {
        decide_frame(t - 1.0 / 60.0, 1.0 / 60.0, false);
        return decide_frame(t, 1.0 / 60.0, false).glitch;
    };
    EXPECT_NEAR(glitch_at(FIRST_BEAT + (bar + 0.25) * SECONDS_PER_BAR), 0.9f * 0.75f, 1e-3f);
    EXPECT_EQ(glitch_at(FIRST_BEAT + (bar - 0.75) * SECONDS_PER_BAR), 0.0f);
}

// A twirl period so short that half of it is no float fades the swing in at once instead of dividing by zero.
TEST(ComposeBoundsMeaning, ATwirlWhoseHalfPeriodUnderflowsStaysANumber)
{
    ASSERT_EQ(apply_timeline_text("section 0 a\nseg 0 tun twirl=1e-45:1e-45\n"), 0) << timeline_error;
    for (double t : {FIRST_BEAT, FIRST_BEAT + 0.3, 20.0}) {
        float xyz[3];
        segment_extras(&live_timeline.segments[0], t, xyz);
        EXPECT_TRUE(std::isfinite(xyz[1])) << t;
        EXPECT_LE(std::fabs(xyz[1]), 1.0f) << t;
    }
}

}  // namespace
