// Musical time: the music clock, segment lookups, stutter windows, jump targets and the extras vector.
#include "timeline/timeline.h"
#include "embedded/embedded.h"
#include <gtest/gtest.h>
#include <cmath>
#include <string>

namespace {

double bar_time(double bar) { return bar * SECONDS_PER_BAR + FIRST_BEAT; }

// Parses a script into the global live_timeline, which the clock and segment functions read. The
// timeline stays in place after a test, so each test must install its own script first. A failed
// ASSERT in a helper returns only from the helper: the test itself goes on with whatever timeline
// was there.
void use(const std::string& script)
{
    ASSERT_EQ(apply_timeline_text(script.c_str()), 0) << timeline_error;
}

TEST(MusicClock, AtTheFirstDownbeatInAKickSection)
{
    // The section starts two bars early so that its kick flag is already in force at the first
    // downbeat. Both pulses are exp of minus a rate times a phase, so phase 0 gives exactly 1.
    use("section -2 a kick=1\nseg 0 kifs\n");
    music_clock c = music_clock_at(FIRST_BEAT);
    EXPECT_DOUBLE_EQ(c.beats, 0.0);
    EXPECT_DOUBLE_EQ(c.bar_phase, 0.0);
    EXPECT_FLOAT_EQ(c.kick, 1.0f);
    EXPECT_FLOAT_EQ(c.bar_hit, 1.0f);
}

TEST(MusicClock, PhasesAndPulsesWithinABar)
{
    use("section -2 a kick=1\nseg 0 kifs\n");
    double t = FIRST_BEAT + 5.25 * SECONDS_PER_BEAT;  // beat 1 of bar 1, a quarter in
    music_clock c = music_clock_at(t);
    EXPECT_NEAR(c.beats, 5.25, 1e-12);
    EXPECT_NEAR(c.beat_phase, 0.25, 1e-12);
    // Beat 5.25 lies 1.25 beats into a four-beat bar, a phase of 0.3125. The kick decays with the
    // beat phase to exp(-1.75), about 0.17, while bar_hit decays with the bar phase to exp(-5),
    // about 0.007.
    EXPECT_NEAR(c.bar_phase, 1.25 / 4, 1e-12);
    EXPECT_NEAR(c.kick, std::exp(-7 * 0.25), 1e-6);
    EXPECT_NEAR(c.bar_hit, std::exp(-16 * 1.25 / 4), 1e-6);
}

TEST(MusicClock, AtZeroBeforeTheFirstBeat)
{
    use("section 5 a kick=1\nsection -0.5 b kick=1\nseg 0 kifs\n");
    music_clock c = music_clock_at(0.0);
    EXPECT_NEAR(c.beats, -3.4478, 5e-5);
    // The phase counts up from the beat below, also for negative beats: -3.4478 lies in beat -4
    // and has phase 0.5522. Truncating towards zero would give a negative phase.
    EXPECT_NEAR(c.beat_phase, c.beats + 4, 1e-12);
    EXPECT_FLOAT_EQ(c.kick, 0.0f) << "no pulses before the first downbeat";
    EXPECT_FLOAT_EQ(c.bar_hit, 0.0f);
    EXPECT_STREQ(c.section->name, "a") << "no section qualifies: the first in file order";

    // Time 0 falls in beat -4, which starts at bar -1. One millisecond is about 0.00058 bars, so
    // the section test uses bar -0.99942 (rounded): -0.99942 just qualifies here and -0.9994 below
    // just misses.
    use("section 5 a kick=1\nsection -0.99942 b kick=1\nseg 0 kifs\n");
    EXPECT_STREQ(music_clock_at(0.0).section->name, "b") << "bar 1 ms after the start of beat -4";
    use("section 5 a kick=1\nsection -0.9994 b kick=1\nseg 0 kifs\n");
    EXPECT_STREQ(music_clock_at(0.0).section->name, "a");
}

TEST(MusicClock, SectionWalkUsesTheBarOneMillisecondIntoTheBeat)
{
    // The offsets are in bars because section lines take bars. One lies inside the 1 ms tolerance
    // and the other outside it.
    const double half_ms = 0.0005 / SECONDS_PER_BAR, two_ms = 0.002 / SECONDS_PER_BAR;
    char script[256];
    // The %.17g format carries a double through text without loss, so the sub-millisecond offsets
    // survive. Section d stands before a although its bar is later, which lets the test tell file
    // order from bar order.
    std::snprintf(script, sizeof script,
                  "section 1 d\nsection 0 a kick=1\nsection %.17g b kick=0\nsection %.17g c kick=1\nseg 0 kifs\n",
                  2 + half_ms, 3 + two_ms);
    use(script);
    // b starts half a millisecond after beat 8: it holds that whole beat, even just before its start.
    EXPECT_STREQ(music_clock_at(bar_time(2) + 0.0001).section->name, "b");
    // Beat 7 is in force here and is tested at bar 1.75 plus 1 ms, so b does not qualify. Both d
    // (bar 1) and a (bar 0) do, and a wins because it comes later in the file.
    EXPECT_STREQ(music_clock_at(bar_time(2) - 0.0001).section->name, "a") << "the last qualifying in file order";
    // c starts 2 ms after beat 12: not before the next beat.
    EXPECT_STREQ(music_clock_at(bar_time(3) + 0.1).section->name, "b");
    // The next beat is tested at bar 3.25 plus 1 ms, which is well past the start of c.
    EXPECT_STREQ(music_clock_at(bar_time(3) + SECONDS_PER_BEAT + 0.01).section->name, "c");
    // Only 0.1 ms after a downbeat the pulse would still be almost 1, so the zero can only come
    // from the kick flag of the section.
    EXPECT_FLOAT_EQ(music_clock_at(bar_time(2) + 0.0001).kick, 0.0f) << "section b has no kick";
}

TEST(MusicClock, NoKickSectionStillHasSnareAndHat)
{
    use("section -2 calm kick=0\nseg 0 kifs\n");
    // The snare decays with seconds since the stroke, not with a beat phase, so 0.05 s gives
    // exp(-0.45), about 0.64, whatever the section's kick flag says.
    double t = SNARE_TIMES[3] + 0.05;
    music_clock c = music_clock_at(t);
    EXPECT_FLOAT_EQ(c.kick, 0.0f);
    EXPECT_FLOAT_EQ(c.bar_hit, 0.0f);
    EXPECT_NEAR(c.snare, std::exp(-9 * 0.05), 1e-4);
    EXPECT_FLOAT_EQ(c.hat, hihat_level(t));
}

TEST(MusicClock, Snare)
{
    use("section 0 a\nseg 0 kifs\n");
    EXPECT_FLOAT_EQ(music_clock_at(0.0).snare, 0.0f);
    EXPECT_FLOAT_EQ(music_clock_at(12.2078).snare, 0.0f) << "nothing before the first stroke";
    // Each stroke time is passed as the table's own float widened to double, so the elapsed time
    // is exactly 0 and the level exactly 1. A rounded decimal could fall just before the stroke
    // and give the tail of the previous one.
    for (int i = 0; i < 54; i++) EXPECT_FLOAT_EQ(music_clock_at((double)SNARE_TIMES[i]).snare, 1.0f) << i;
    // The latest stroke not after t decides, across the whole table and past its end.
    for (double t = 10.0; t < 200.0; t += 0.0371) {
        // A plain scan of the whole table serves as the reference. The value -1 means that no
        // stroke has come yet, for which the level must be 0.
        double s = -1;
        for (float x : SNARE_TIMES)
            if ((double)x <= t) s = x;
        // The difference is taken in double and narrowed before the multiplication.
        // ASSERT_FLOAT_EQ allows only 4 units in the last place, so another order of rounding
        // could fail here.
        float want = s < 0 ? 0.0f : std::exp(-9.0f * (float)(t - s));
        ASSERT_FLOAT_EQ(music_clock_at(t).snare, want) << t;
    }
    EXPECT_NEAR(music_clock_at(12.2079 + 0.1).snare, std::exp(-0.9), 1e-5);
}

// The scan in the test above keeps the last entry not after t, which is the latest stroke only
// while the table is strictly ascending.
TEST(MusicClock, SnareTableIsAscending)
{
    EXPECT_FLOAT_EQ(SNARE_TIMES[0], 12.2079f);
    EXPECT_FLOAT_EQ(SNARE_TIMES[53], 174.2135f);
    for (int i = 1; i < 54; i++) EXPECT_LT(SNARE_TIMES[i - 1], SNARE_TIMES[i]) << i;
}

TEST(MusicClock, HatFollowsTheLevelTable)
{
    size_t n = 0;
    const unsigned char* table = find_embedded("music/hihat.bin", &n);
    // With a table of another size the level must be 0 at every time, negative and late ones
    // included. GTEST_SKIP then leaves the test, so the table reads below never go out of bounds.
    if (n != 11726) {
        for (double t : {-1.0, 0.0, 10.0, 100.0, 500.0}) EXPECT_FLOAT_EQ(hihat_level(t), 0.0f) << t;
        GTEST_SKIP() << "the hi-hat level table is not built in yet: the level is 0";
    }
    EXPECT_FLOAT_EQ(hihat_level(-3.0), table[0] / 255.0f) << "negative times read the first entry";
    // The table holds 60 entries a second. Here 195.43 * 60 is 11725.8, which rounds to 11726, one
    // past the last index, so this checks the clamp and not just the last entry.
    EXPECT_FLOAT_EQ(hihat_level(195.43), table[11725] / 255.0f);
    EXPECT_FLOAT_EQ(hihat_level(1e9), table[11725] / 255.0f);
    EXPECT_FLOAT_EQ(hihat_level(NAN), table[0] / 255.0f);
    EXPECT_EQ(table[11725], 0) << "silence after the music";
    EXPECT_FLOAT_EQ(hihat_level(10.5 / 60.0), table[11] / 255.0f) << "halves round away from zero";
    // The added 4 ms is 0.24 of an entry and must round back to i, which keeps the check off the
    // rounding boundary.
    for (int i = 0; i < 11726; i += 7) ASSERT_FLOAT_EQ(hihat_level(i / 60.0 + 0.004), table[i] / 255.0f) << i;
    use("section 0 a\nseg 0 kifs\n");
    EXPECT_FLOAT_EQ(music_clock_at(50.0).hat, table[3000] / 255.0f);
}

TEST(MusicVector, MxMultipliesTheBeats)
{
    // Only a positive mx scales the beats; 0 and -1 leave them as they are. At bar 1.5 there are 6
    // beats, so m[0] is 12 for the first segment and 6 for the others. The segment comes from the
    // argument, so it need not be the one in force at t.
    use("section -1 a kick=1\nseg 0 kifs mx=2\nseg 4 pt mx=0\nseg 8 rd mx=-1\n");
    double t = bar_time(1.5);
    music_clock c = music_clock_at(t);
    float m[4];
    music_vector(&c, &live_timeline.segments[0], m);
    EXPECT_FLOAT_EQ(m[0], (float)(2 * c.beats));
    EXPECT_FLOAT_EQ(m[1], c.kick);
    EXPECT_FLOAT_EQ(m[2], c.bar_hit);
    EXPECT_FLOAT_EQ(m[3], (float)c.bar_phase);
    music_vector(&c, &live_timeline.segments[1], m);
    EXPECT_FLOAT_EQ(m[0], (float)c.beats);
    music_vector(&c, &live_timeline.segments[2], m);
    EXPECT_FLOAT_EQ(m[0], (float)c.beats);
}

TEST(SegmentAt, FindsTheSegmentInForce)
{
    use("section 0 a\nseg 2 kifs\nseg 4 pt\nseg 8 rd\nend 100\n");
    EXPECT_EQ(segment_at(0.0)->index, 0) << "before the first start it is the first";
    EXPECT_EQ(segment_at(-5.0)->index, 0);
    // A start belongs to its own segment; 1 ns earlier still belongs to the one before.
    for (int k = 0; k < 3; k++) EXPECT_EQ(segment_at(live_timeline.segments[k].start)->index, k);
    EXPECT_EQ(segment_at(live_timeline.segments[1].start - 1e-9)->index, 0);
    EXPECT_EQ(segment_at(500.0)->index, 2) << "past the end it is the last";
    EXPECT_EQ(segment_at(NAN)->index, 0);
}

TEST(SegmentAt, EmptyTimelineGivesAZeroSegment)
{
    // The timeline is global, so it is copied and put back at the end. The checks between are
    // EXPECTs because a failing ASSERT would return before the restore and leave later tests with
    // an empty timeline.
    timeline saved = live_timeline;
    live_timeline = timeline();
    EXPECT_NE(segment_at(10.0), nullptr);
    EXPECT_EQ(segment_at(10.0)->effect[0], 0);
    segment_pick p = segment_at_stutter(10.0);
    EXPECT_EQ(p.stutter, 0);
    music_clock c = music_clock_at(10.0);
    EXPECT_NE(c.section, nullptr);
    double target = -1;
    EXPECT_EQ(segment_jump_target(10.0, 1, &target), 1);
    live_timeline = saved;
}

TEST(Stutter, FlashesOnEverySecondEighthOfTheLastBeats)
{
    // The first segment ends at 20 s with stutter 2: d = 20 - 2 beats = 19.1428 s.
    use("section 0 a\nseg 0 kifs stutter=2\nseg 10.804289118750001 pt\nseg 14 rd\n");
    // The odd bar number in the script is chosen to land on 20 s; all the probe times below depend
    // on it.
    ASSERT_NEAR(live_timeline.segments[0].end, 20.0, 1e-9);
    struct probe { double t; int flag; };
    // An eighth lasts about 0.2143 s, so from 19.1428 s the slots change at 19.357, 19.571 and
    // 19.786 s. The first and third slots are off, the second and fourth flash. The probes sit on
    // both sides of those changes.
    const probe probes[] = {{15.0, 0},   {19.10, 0},  {19.15, 0},  {19.35, 0},  {19.36, 1},  {19.50, 1},
                            {19.57, 1},  {19.58, 0},  {19.70, 0},  {19.78, 0},  {19.79, 1},  {19.999, 1}};
    for (const probe& p : probes) {
        segment_pick pick = segment_at_stutter(p.t);
        EXPECT_EQ(pick.stutter, p.flag) << p.t;
        EXPECT_EQ(pick.base->index, 0) << p.t;
        // During a flash only show moves to the next segment. The base stays the segment that owns
        // the time.
        EXPECT_EQ(pick.show->index, p.flag ? 1 : 0) << p.t;
    }
    segment_pick after = segment_at_stutter(20.0);
    EXPECT_EQ(after.stutter, 0);
    EXPECT_EQ(after.base->index, 1);
}

TEST(Stutter, NeverOnTheLastSegmentOrWithoutTheOption)
{
    // The last segment has a stutter but nothing after it to flash, and the first has no stutter.
    // The sweep runs past the end at 30 s to cover that case too.
    use("section 0 a\nseg 0 kifs\nseg 4 pt stutter=4\nend 30\n");
    for (double t = 0; t < 35; t += 0.05) {
        segment_pick p = segment_at_stutter(t);
        ASSERT_EQ(p.stutter, 0) << t;
        ASSERT_EQ(p.show, p.base);
    }
}

TEST(JumpTargets, PageUpAndPageDown)
{
    use("section 0 a\nseg 0 kifs\nseg 4 pt\nseg 8 rd\n");
    const double s1 = live_timeline.segments[1].start, s2 = live_timeline.segments[2].start;
    double target = -1;
    ASSERT_EQ(segment_jump_target(s1 + 1.0, 1, &target), 0);
    EXPECT_DOUBLE_EQ(target, s2);
    // Half a millisecond before s1 the key already counts as being in segment 1 and goes to s2.
    // Without the look ahead it would jump to s1 and seem to do nothing.
    ASSERT_EQ(segment_jump_target(s1 - 0.0005, 1, &target), 0) << "the keys look 1 ms ahead";
    EXPECT_DOUBLE_EQ(target, s2);
    ASSERT_EQ(segment_jump_target(s1 + 1.0, -1, &target), 0);
    EXPECT_DOUBLE_EQ(target, s1) << "more than 0.3 s in: restart the segment";
    ASSERT_EQ(segment_jump_target(s1 + 0.2, -1, &target), 0);
    EXPECT_DOUBLE_EQ(target, live_timeline.segments[0].start) << "within 0.3 s: the previous one";
    ASSERT_EQ(segment_jump_target(live_timeline.segments[0].start + 0.1, -1, &target), 0);
    EXPECT_DOUBLE_EQ(target, live_timeline.segments[0].start) << "the first segment restarts";
    // The target is reset so that the last check can show that a failed jump leaves the caller's
    // value alone.
    target = -1;
    EXPECT_EQ(segment_jump_target(s2 + 1.0, 1, &target), 1) << "no segment after the last";
    EXPECT_EQ(target, -1);
}

float bar_at(double t) { return (float)((t - FIRST_BEAT) / SECONDS_PER_BAR); }

TEST(Extras, MorphAtBarThree)
{
    // The morph rises from bar 1.4 to bar 3, which is 1.6 bars. At bar 2.2 it is half way, where
    // the smoothstep x * x * (3 - 2 * x) is also 0.5; before bar 1.4 it is 0. The third value
    // starts after bar 3 and takes 1.5 bars.
    use("section 0 a\nseg -0.862 vantora morph=1.4:3\n");
    float u[3];
    segment_extras(&live_timeline.segments[0], bar_time(3), u);
    EXPECT_NEAR(u[0], 1.0f, 1e-5);
    EXPECT_NEAR(u[1], 0.606f, 5e-4);
    EXPECT_NEAR(u[2], 0.0f, 1e-5);
    segment_extras(&live_timeline.segments[0], bar_time(2.2), u);
    float x = (2.2f - 1.4f) / 1.6f;
    EXPECT_NEAR(u[0], x * x * (3 - 2 * x), 1e-5);
    EXPECT_EQ(u[1], 0.0f);
    segment_extras(&live_timeline.segments[0], bar_time(4), u);
    float z = 1.0f / 1.5f;
    EXPECT_NEAR(u[2], z * z * (3 - 2 * z), 1e-5) << "z follows after the morph; twist is not used";
    segment_extras(&live_timeline.segments[0], bar_time(1.0), u);
    EXPECT_EQ(u[0], 0.0f);
}

TEST(Extras, TurnWriteTwirlAndTwist)
{
    use("section 0 a\nseg 7 tun turn=12:1 twirl=1.2:1 twist=4\nseg 20 rd write=24.25:1\nseg 30 kifs twirl=0.5\n"
        "seg 40 pt morph=2:2\n");
    float u[3];
    const segment* tun = &live_timeline.segments[0];
    segment_extras(tun, bar_time(12.5), u);
    EXPECT_NEAR(u[0], 3.1415927f * 0.5f, 1e-5) << "half way through the turn";
    float b = bar_at(bar_time(12.5));
    // The swing counts from the segment's start at bar 7. Bar 12.5 is 5.5 periods in, where the
    // sine is near 0, so the size of the swing is really tested at bar 7.25 below.
    EXPECT_NEAR(u[1], 1.2f * std::sin(6.2831855f * (b - 7) / 1), 1e-4) << "twirl replaces y";
    EXPECT_FLOAT_EQ(u[2], 3.0f) << "twist - 1";
    segment_extras(tun, bar_time(14), u);
    EXPECT_NEAR(u[0], 3.1415927f, 1e-5);
    segment_extras(tun, bar_time(7.25), u);
    float fade = 0.5f * 0.5f * (3 - 2 * 0.5f);  // fades in over min(P/2, 1) = 0.5 bar
    // At a quarter period the sine is 1 and the fade is half way, so the expected angle is 1.2 *
    // 0.5 = 0.6.
    EXPECT_NEAR(u[1], 1.2f * std::sin(6.2831855f * 0.25f) * fade, 1e-4);

    const segment* rd = &live_timeline.segments[1];
    segment_extras(rd, bar_time(25.0), u);
    EXPECT_NEAR(u[0], 0.75f, 1e-5) << "bars since the pen started";
    EXPECT_FLOAT_EQ(u[1], 1.0f);
    EXPECT_FLOAT_EQ(u[2], 0.0f);

    const segment* kifs = &live_timeline.segments[2];
    segment_extras(kifs, bar_time(31.5), u);
    EXPECT_FLOAT_EQ(u[0], 0.0f);
    float fade2 = 1.0f;  // (1.5 bars in) / min(2/2, 1) clamps at 1
    // Without a period the swing takes 2 bars, so 1.5 bars is three quarters of it: the sine is -1
    // and the value -0.5.
    EXPECT_NEAR(u[1], 0.5f * std::sin(6.2831855f * 1.5f / 2.0f) * fade2, 1e-4) << "period 2 bars";

    const segment* pt = &live_timeline.segments[3];
    // This morph has no length, so a plain division would give 0/0 at bar 2. The bars before, at
    // and after it must all give finite values.
    for (double bar : {1.0, 2.0, 3.0}) {
        segment_extras(pt, bar_time(bar), u);
        EXPECT_TRUE(std::isfinite(u[0]) && std::isfinite(u[1]) && std::isfinite(u[2])) << bar;
    }
}

TEST(Extras, PlainSegmentIsZero)
{
    use("section 0 a\nseg 0 kifs\n");
    // The 9s show that the function writes all three values, also when no option is set. The
    // default twist of 1 gives 0 because the value is twist - 1.
    float u[3] = {9, 9, 9};
    segment_extras(&live_timeline.segments[0], 50.0, u);
    EXPECT_EQ(u[0], 0.0f);
    EXPECT_EQ(u[1], 0.0f);
    EXPECT_EQ(u[2], 0.0f);
}

TEST(DefaultShow, AtTimeZero)
{
    size_t n = 0;
    // The embedded script is read as a C string: the parser takes no length and stops at the first
    // zero byte, so the data must end with one.
    use((const char*)find_embedded("timeline.txt", &n));
    music_clock c = music_clock_at(0.0);
    EXPECT_STREQ(c.section->name, "intro");
    EXPECT_FLOAT_EQ(c.kick, 0.0f);
    EXPECT_EQ(segment_at(0.0)->index, 0);
    EXPECT_STREQ(music_clock_at(bar_time(36)).section->name, "drop1");
    // Ten milliseconds before bar 75 the beat in force is still 299, tested just after bar 74.75,
    // so the earlier section holds until the downbeat.
    EXPECT_STREQ(music_clock_at(bar_time(75) - 0.01).section->name, "build");
    EXPECT_STREQ(music_clock_at(bar_time(75) + 0.01).section->name, "drop2");
}

}  // namespace
