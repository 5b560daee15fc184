// The per-segment statistics: the simulation's pace line, written once in a segment whose simulation falls
// behind the music, and never where it keeps up.
#include "effects/effect_table.h"
#include "effects/sim_pace.h"
#include "runner/run_state.h"
#include "runner/run_stats.h"
#include "timeline/timeline.h"
#include <gtest/gtest.h>
#include <string>

namespace {

// Two bars (3.43 s) of rd, two of lp, two of the title scene.
const char* const SCRIPT =
    "section 0 a kick=0 energy=0\n"
    "seg 0 rd\n"
    "seg 2 lp\n"
    "seg 4 title\n"
    "end 12\n";

class PaceLine : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(apply_timeline_text(SCRIPT), 0) << timeline_error;
        sim_pace_reset();
        effect_state_reset();
        stats_reset();
        run.frame_budget_ms = 14.17f;
    }
    void TearDown() override
    {
        sim_pace_reset();
        effect_state_reset();
    }

    // Plays from show time from to to at fps frames a second, each frame running ticks ticks of the
    // effect it shows (the way the drawing counts them), with the frame interval at most 0.1 s as the
    // main loop gives it; the log lines.
    static std::string play(double from, double to, double fps, int ticks)
    {
        testing::internal::CaptureStderr();
        for (int k = 0; from + k / fps < to - 1e-9; k++) {
            double t = from + k / fps;
            const segment* s = segment_at(t);
            if (!s->is_scene) count_sim_ticks(find_effect(s->effect), ticks);
            stats_feed(1.0 / fps < 0.1 ? 1.0 / fps : 0.1, t);
        }
        return testing::internal::GetCapturedStderr();
    }

    static int count(const std::string& log, const std::string& text)
    {
        int n = 0;
        for (size_t p = log.find(text); p != std::string::npos; p = log.find(text, p + 1)) n++;
        return n;
    }
};

TEST_F(PaceLine, OnceInASegmentWhoseSimulationFallsBehind)
{
    note_sim_timing(find_effect("rd"), 1, 22.0);
    double rd_start = FIRST_BEAT, lp_start = FIRST_BEAT + 2 * SECONDS_PER_BAR;
    std::string log = play(rd_start, lp_start, 36.0, 1);  // one tick a frame at 36 fps: 60 % of the pace
    EXPECT_EQ(count(log, "the simulation runs at"), 1) << log;
    EXPECT_NE(log.find("  rd: 1 tick of 1/60 s a frame (22 ms each), the simulation runs at 60 % of the music's pace\n"),
              std::string::npos)
        << log;
}

TEST_F(PaceLine, NothingWhereTheSimulationKeepsUpOrThereIsNone)
{
    note_sim_timing(find_effect("lp"), 1, 3.0);  // two fit in half the budget
    double lp_start = FIRST_BEAT + 2 * SECONDS_PER_BAR, end = FIRST_BEAT + 6 * SECONDS_PER_BAR;
    std::string log = play(FIRST_BEAT, lp_start, 30.0, 2);  // two ticks a frame at 30 fps: every tick
    log += play(lp_start, end, 20.0, 2);                     // lp behind, then the scene: lp's line only
    EXPECT_EQ(count(log, "the simulation runs at"), 1) << log;
    EXPECT_NE(log.find("  lp: 2 ticks of 1/60 s a frame (3.0 ms each), the simulation runs at 67 % of the music's "
                       "pace\n"),
              std::string::npos)
        << log;
}

// The pace is the music's: frames slower than the longest interval the statistics count still take
// their whole time off it, and a jump within the segment none.
TEST_F(PaceLine, MeasuredAgainstTheMusicsTime)
{
    note_sim_timing(find_effect("rd"), 1, 150.0);
    std::string log = play(FIRST_BEAT, FIRST_BEAT + 1.0, 5.0, 1);  // one tick every 0.2 s
    log += play(FIRST_BEAT + 2.0, FIRST_BEAT + 3.0, 5.0, 1);        // after a jump of a second
    // Judged after 0.8 + 0.8 s of music: 9 ticks in 1.6 s (a jump counted as time would make it 5 in 2 s).
    EXPECT_NE(log.find("  rd: 1 tick of 1/60 s a frame (150 ms each), the simulation runs at 9 % of the music's pace\n"),
              std::string::npos)
        << log;
}

TEST_F(PaceLine, NoneForASimulationThatIsNotDrawn)
{
    switch_off(find_effect("rd"));  // its substitute plays: rd runs no ticks
    std::string log = play(FIRST_BEAT, FIRST_BEAT + 2.0, 30.0, 0);
    EXPECT_EQ(log.find("the simulation runs at"), std::string::npos) << log;
}

TEST_F(PaceLine, JudgedAfterASecondAndAHalfOfTheSegment)
{
    note_sim_timing(find_effect("rd"), 1, 1.0);
    std::string log = play(FIRST_BEAT, FIRST_BEAT + 1.4, 30.0, 1);
    EXPECT_EQ(log.find("the simulation runs at"), std::string::npos) << log;
    log = play(FIRST_BEAT + 1.4, FIRST_BEAT + 1.7, 30.0, 1);
    EXPECT_NE(log.find("  rd: 4 ticks of 1/60 s a frame (1.0 ms each), the simulation runs at 50 %"), std::string::npos)
        << log;
}

}  // namespace
