// The simulations' tick cap, the cost per tick they keep, the timing schedule and the pace line.
#include "effects/effect_table.h"
#include "effects/sim_pace.h"
#include <gtest/gtest.h>
#include <string>

namespace {

struct cap_case {
    const char* name;
    // A zero in either field lifts the limit: a tick cost of 0 and a budget of 0 both expect the
    // full 4 ticks.
    float tick_ms, budget_ms;
    int ticks;
};

class TickCap : public testing::TestWithParam<cap_case> {};

// The expected cap is half the budget divided by the tick cost, rounded down and held within 1..4:
// 7.085 / 2.0 = 3.54 gives 3 ticks, while 7.085 / 22.0 = 0.32 still gives 1.
TEST_P(TickCap, AsManyAsFitInHalfTheBudget)
{
    EXPECT_EQ(sim_tick_cap(GetParam().tick_ms, GetParam().budget_ms), GetParam().ticks)
        << GetParam().tick_ms << " ms a tick, budget " << GetParam().budget_ms << " ms";
}

// At 60 Hz the budget is 14.17 ms: half of it is 7.08 ms.
INSTANTIATE_TEST_SUITE_P(
    Frames, TickCap,
    testing::Values(cap_case{"cheap_keeps_four", 0.3f, 14.17f, 4}, cap_case{"exactly_four_fit", 1.77f, 14.17f, 4},
                    cap_case{"three_fit", 2.0f, 14.17f, 3}, cap_case{"two_fit", 3.0f, 14.17f, 2},
                    cap_case{"one_fits", 3.6f, 14.17f, 1}, cap_case{"none_fits_still_one", 22.0f, 14.17f, 1},
                    cap_case{"thirty_hertz_budget", 5.0f, 28.33f, 2},
                    cap_case{"not_measured_keeps_four", 0.0f, 14.17f, 4},
                    cap_case{"no_budget_runs_every_tick", 22.0f, 0.0f, 4}),
    [](const testing::TestParamInfo<cap_case>& i) { return std::string(i.param.name); });

class SimPace : public testing::Test {
protected:
    // The learnt costs and counters outlive a single test, so they are cleared on both sides: a
    // test starts from nothing and leaves nothing to the next.
    void SetUp() override { sim_pace_reset(); }
    void TearDown() override { sim_pace_reset(); }
    const int rd = find_effect("rd");
};

TEST_F(SimPace, FirstTimingStandsLaterOnesMoveItAQuarter)
{
    EXPECT_EQ(sim_tick_ms(rd), 0.0f);
    note_sim_timing(rd, 220, 220 * 22.0);  // a pre-roll: 22 ms a tick
    EXPECT_FLOAT_EQ(sim_tick_ms(rd), 22.0f);
    // A later timing moves the kept cost a quarter of the way to the new one: 22 + (30 - 22) / 4 =
    // 24.
    note_sim_timing(rd, 2, 60.0);  // 30 ms a tick while it plays
    EXPECT_FLOAT_EQ(sim_tick_ms(rd), 24.0f);
    note_sim_timing(rd, 0, 100.0);
    note_sim_timing(-1, 1, 100.0);
    note_sim_timing(EFFECT_COUNT, 1, 100.0);
    EXPECT_FLOAT_EQ(sim_tick_ms(rd), 24.0f) << "no ticks or no effect: nothing learnt";
    EXPECT_EQ(sim_tick_ms(find_effect("lp")), 0.0f) << "each simulation its own";
}

TEST_F(SimPace, TimesTheSecondSimulatedFrameAndEveryEighthAfter)
{
    std::string timed;
    // Each call counts as one simulated frame, so it is made exactly once per n; the hits fall on
    // n = 2, 10 and 18.
    for (int n = 1; n <= 20; n++) timed += sim_timing_due(rd) ? 'T' : '.';
    EXPECT_EQ(timed, ".T.......T.......T..");
}

TEST_F(SimPace, CountsTheTicksRun)
{
    count_sim_ticks(rd, 3);
    count_sim_ticks(rd, 1);
    count_sim_ticks(rd, 0);
    EXPECT_EQ(sim_ticks_run(rd), 4);
    EXPECT_EQ(sim_ticks_run(-1), 0);
    // Full pace is 60 ticks a second, so 36 ticks in one second give 36 / 60 = 0.6.
    EXPECT_DOUBLE_EQ(sim_pace(36, 1.0), 0.6);
    EXPECT_DOUBLE_EQ(sim_pace(120, 2.0), 1.0);
}

TEST(SimPaceLine, SaysHowManyTicksAtWhatCostAndThePace)
{
    char line[192];
    sim_pace_line(line, sizeof line, "rd", 1, 22.2f, 0.6);
    EXPECT_STREQ(line, "rd: 1 tick of 1/60 s a frame (22 ms each), the simulation runs at 60 % of the music's pace\n");
    // The larger cost above prints as a whole number and this small one keeps a decimal; 0.874
    // rounds to 87 %.
    sim_pace_line(line, sizeof line, "lp", 2, 3.04f, 0.874);
    EXPECT_STREQ(line, "lp: 2 ticks of 1/60 s a frame (3.0 ms each), the simulation runs at 87 % of the music's pace\n");
}

}  // namespace
