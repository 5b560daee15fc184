// The tuning arithmetic and the run-time adjustment, without a GL context.
#include "effects/effect_table.h"
#include "platform/platform.h"
#include "runner/run_state.h"
#include "runner/tuning.h"
#include <gtest/gtest.h>
#include <cmath>
#include <string>

namespace {

// Milliseconds. The budget tests pass it in directly, and the fixture below puts it in run, so a
// report of 2.0 budgets means 28.34 ms.
constexpr float BUDGET = 14.17f;
// Both indices are looked up during static initialization, before any SetUp runs, so find_effect
// has to work without a fixture.
const int KIFS = find_effect("kifs");  // an ordinary effect
const int PT = find_effect("pt");      // the progressive one

// The adjustment keeps its scales, counts and settings in global state, so every test starts from
// a reset and leaves one behind for the tests that follow.
class Adjust : public testing::Test {
protected:
    void SetUp() override
    {
        effect_state_reset();
        tuning_reset();
        run.frame_budget_ms = BUDGET;
        run.fixed_scale_enabled = false;
        run.current_effect = -1;
    }
    void TearDown() override
    {
        effect_state_reset();
        tuning_reset();
        run.fixed_scale_enabled = false;
        run.current_effect = -1;
    }
    // Feeds the same frame time over and over. The time is given in budgets because the thresholds
    // under test are ratios to run.frame_budget_ms.
    static void report(int e, float budgets, int times)
    {
        for (int i = 0; i < times; i++) adjust_resolution(e, budgets * BUDGET);
    }
};

// ---- the grid ----------------------------------------------------------------------------------

struct grid_case {
    // Becomes the last part of the test's name, so it must be unique within the table and hold
    // only letters, digits and underscores.
    const char* name;
    float s, factor;
};

class Grid : public testing::TestWithParam<grid_case> {};

// The factor is round(20 s) / 20, kept within 0.30 and 1.00: 0.76 gives 15.2, so 15 and 0.75,
// while 0.20 gives 4 and is raised to 0.30.
TEST_P(Grid, RoundsHalfAwayFromZeroAndClamps)
{
    EXPECT_FLOAT_EQ(grid_factor(GetParam().s), GetParam().factor) << "s = " << GetParam().s;
}

INSTANTIATE_TEST_SUITE_P(Factors, Grid,
                         testing::Values(grid_case{"full_hd_example", 0.5845f, 0.60f},  // round(11.69) = 12
                                         grid_case{"half_goes_up", 0.625f, 0.65f},   // 12.5 to 13, not the even 12
                                         grid_case{"half_goes_up_again", 0.875f, 0.90f},  // 17.5 to 18
                                         grid_case{"smallest", 0.30f, 0.30f}, grid_case{"rounds_to_smallest", 0.29f, 0.30f},
                                         grid_case{"below_smallest", 0.20f, 0.30f},
                                         grid_case{"above_full", 1.51f, 1.00f}, grid_case{"full", 1.00f, 1.00f},
                                         grid_case{"rounds_down", 0.76f, 0.75f}),
                         [](const testing::TestParamInfo<grid_case>& i) { return std::string(i.param.name); });

// ---- the full test's factor ----------------------------------------------------------------

TEST(BudgetFactor, TwentyMsPerMegapixelAtFullHdGivesSixTenths)
{
    // Starts as the opposite of the expected answer, so the check fails if budget_factor leaves
    // the flag unwritten.
    bool over = true;
    double full = 20.0 * 2.0736;  // 41.47 ms at factor 1
    // Cost grows with the pixel count, the square of the factor, hence the root: sqrt(14.17 /
    // 41.47) = 0.5845, which the grid rounds to 0.60.
    EXPECT_FLOAT_EQ(budget_factor(BUDGET, full, &over), 0.60f);
    EXPECT_FALSE(over);
    EXPECT_NEAR(std::sqrt(BUDGET / full), 0.5845, 0.0001);
}

TEST(BudgetFactor, ThreeMsPerMegapixelStaysAtFullResolution)
{
    bool over = true;
    EXPECT_FLOAT_EQ(budget_factor(BUDGET, 3.0 * 2.0736, &over), 1.0f);  // s = 1.51
    EXPECT_FALSE(over);
}

TEST(BudgetFactor, NoCostIsFullResolution)
{
    bool over = true;
    EXPECT_FLOAT_EQ(budget_factor(BUDGET, 0.0, &over), 1.0f);
    EXPECT_FALSE(over);
    // A negative cost counts as no cost, and the flag pointer may be null.
    EXPECT_FLOAT_EQ(budget_factor(BUDGET, -3.0, nullptr), 1.0f);
}

TEST(BudgetFactor, HopelessEffectGetsTheSmallestFactorAndIsOverBudget)
{
    bool over = false;
    // Even at 0.30 the picture would take 500 x 0.09 = 45 ms, so the smallest factor is returned
    // with the flag set.
    EXPECT_FLOAT_EQ(budget_factor(BUDGET, 500.0, &over), 0.30f);  // s = 0.168
    EXPECT_TRUE(over);
}

TEST(BudgetFactor, NoShareLeftIsTheSmallestFactorOverBudget)
{
    bool over = false;
    EXPECT_FLOAT_EQ(budget_factor(0.0f, 6.0, &over), 0.30f);
    EXPECT_TRUE(over);
    // A negative share comes up when fixed cost and simulation exceed the budget. It needs its own
    // case, as the root of a negative ratio is not a number.
    EXPECT_FLOAT_EQ(budget_factor(-8.0f, 6.0, &over), 0.30f);
    EXPECT_TRUE(over);
    // Zero cost takes precedence over a missing share.
    EXPECT_FLOAT_EQ(budget_factor(-8.0f, 0.0, &over), 1.0f) << "a picture that costs nothing stays full";
}

// ---- what the effect's picture gets of the budget --------------------------------------------

struct share_case {
    const char* name;
    float budget_ms, tick_ms;
    double fixed_ms;
    // The expected results: the time of the ticks run in one frame, and what is left for the
    // picture, which may be negative.
    double simulation_ms, share_ms;
};

class EffectShare : public testing::TestWithParam<share_case> {};

// The number of ticks is limited by what fits, but is at least one if there is a simulation. At
// 28.33 ms two ticks of 2 ms run, but only one of 9 ms, although 18 ms is less than the whole
// budget.
TEST_P(EffectShare, BudgetLessFixedCostLessSimulation)
{
    const share_case& c = GetParam();
    double simulation = frame_simulation_ms(c.tick_ms, c.budget_ms);
    EXPECT_NEAR(simulation, c.simulation_ms, 1e-5);
    EXPECT_NEAR(effect_share_ms(c.budget_ms, c.fixed_ms, simulation), c.share_ms, 1e-5);
}

// At 60 Hz one 1/60 s frame of a simulation is due per drawn frame; at the 30 Hz budget, two (as many as fit).
INSTANTIATE_TEST_SUITE_P(
    Frames, EffectShare,
    testing::Values(share_case{"no_simulation", BUDGET, 0.0f, 5.0, 0.0, BUDGET - 5.0},
                    share_case{"nothing_fixed", BUDGET, 0.0f, 0.0, 0.0, BUDGET},
                    share_case{"cheap_simulation", BUDGET, 1.5f, 5.0, 1.5, BUDGET - 6.5},
                    share_case{"costly_simulation_runs_one_anyway", BUDGET, 22.0f, 3.0, 22.0, BUDGET - 25.0},
                    share_case{"two_due_at_thirty_hertz", 28.333334f, 2.0f, 4.0, 4.0, 28.333334 - 8.0},
                    share_case{"one_fits_at_thirty_hertz", 28.333334f, 9.0f, 4.0, 9.0, 28.333334 - 13.0}),
    [](const testing::TestParamInfo<share_case>& i) { return std::string(i.param.name); });

// ---- the quick test --------------------------------------------------------------------------

TEST(QuickTest, CostIsTheSmallerOfWholeAndMarginal)
{
    // The arguments are the times of a smaller and a larger picture, and the result is in ms per
    // megapixel. The whole picture gives 10 / 0.020736 = 482, the difference between the two 8 /
    // 0.015552 = 514, and the smaller wins.
    EXPECT_NEAR(quick_cost(2.0, 10.0), 10.0 / 0.020736, 1e-9);       // whole picture cheaper
    EXPECT_NEAR(quick_cost(9.0, 10.0), 1.0 / 0.015552, 1e-9);        // marginal cheaper
    // The difference is -2 ms, so the result is about -129. budget_factor turns such a cost into
    // full resolution.
    EXPECT_LT(quick_cost(12.0, 10.0), 0.0);                          // slower when smaller: negative
}

TEST(QuickTest, FrameAtTheSmallestFactorUsesSinglePrecisionPointThree)
{
    // 0.3f is slightly more than 0.3, so its square differs from 0.09 by enough for the exact
    // comparison below to tell them apart.
    double point_three = (double)0.3f;
    EXPECT_DOUBLE_EQ(frame_at_min(2.0736, 100.0), 2.0736 * 100.0 * point_three * point_three);
    EXPECT_NE(frame_at_min(2.0736, 100.0), 2.0736 * 100.0 * 0.09);
}

// ---- GX_SLOW ---------------------------------------------------------------------------------

struct slow_case {
    const char* name;
    const char* value;  // null: unset
    double factor;
};

class SlowFactor : public testing::TestWithParam<slow_case> {};

TEST_P(SlowFactor, ReadsTheEnvironmentOnce)
{
    platform_set_env("GX_SLOW", GetParam().value);
    // Drops the value remembered from an earlier read. It must come after the variable is set and
    // before slow_factor is called.
    tuning_reset();
    EXPECT_DOUBLE_EQ(slow_factor(), GetParam().factor);
    platform_set_env("GX_SLOW", "7");
    EXPECT_DOUBLE_EQ(slow_factor(), GetParam().factor) << "read on first use only";
    platform_set_env("GX_SLOW", nullptr);
    // Forgets this case's factor, so that later tests read the now unset variable afresh.
    tuning_reset();
}

INSTANTIATE_TEST_SUITE_P(Values, SlowFactor,
                         testing::Values(slow_case{"unset", nullptr, 1.0}, slow_case{"fraction", "2.5", 2.5},
                                         slow_case{"whole", "10", 10.0}, slow_case{"not_a_number", "fast", 1.0},
                                         slow_case{"negative", "-3", 1.0}, slow_case{"zero", "0", 1.0}),
                         [](const testing::TestParamInfo<slow_case>& i) { return std::string(i.param.name); });

// ---- the run-time adjustment -------------------------------------------------------------------

TEST_F(Adjust, FourReportsOfTwiceTheBudgetStepFullResolutionDownToThreeQuarters)
{
    report(KIFS, 2.0f, 3);
    EXPECT_FLOAT_EQ(effect_scale(KIFS), 1.0f) << "three reports are tolerated";
    EXPECT_EQ(tuning_over_count(KIFS), 3);
    // Exactly halfway between two tenths and exact in binary, so one decimal prints it as 12.2,
    // the even neighbour.
    run.show_time = 12.25;
    testing::internal::CaptureStderr();
    report(KIFS, 2.0f, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "  kifs     resolution 1.00 -> 0.75 at 12.2 s (28.3 ms a frame, budget 14.2 ms)\n");
    // The fixture does not reset the show time, so the test does.
    run.show_time = 0.0;
    // sqrt(1/2) = 0.707 is raised to 0.8, the largest cut in one step; less 0.026 that is 0.774,
    // or 15.48 grid steps, rounded to 15.
    EXPECT_FLOAT_EQ(effect_scale(KIFS), 0.75f);  // round(20 (0.8 - 0.026)) / 20
    EXPECT_EQ(tuning_over_count(KIFS), 0);
    EXPECT_EQ(tuning_under_count(KIFS), 0);
}

struct step_case {
    const char* name;
    float from, budgets, to;
};

// Adjust is already a testing::Test, so the parameter comes from WithParamInterface; TestWithParam
// would add a second Test base.
class StepDown : public Adjust, public testing::WithParamInterface<step_case> {};

TEST_P(StepDown, FourthOverBudgetReport)
{
    set_effect_scale(KIFS, GetParam().from);
    report(KIFS, GetParam().budgets, 4);
    EXPECT_FLOAT_EQ(effect_scale(KIFS), GetParam().to);
}

INSTANTIATE_TEST_SUITE_P(Cases, StepDown,
                         testing::Values(step_case{"a_little_over", 1.0f, 1.2f, 0.90f},  // sqrt(1/1.2) - 0.026 = 0.887
                                         step_case{"far_over", 0.6f, 4.0f, 0.45f},       // kept at 0.8: 0.48 - 0.026
                                         step_case{"clamped", 0.35f, 3.0f, 0.30f},       // 0.254 to 0.25: clamped
                                         step_case{"at_smallest", 0.3f, 10.0f, 0.30f},
                                         step_case{"five_percent_over", 1.0f, 1.05f, 1.0f}),  // does not count
                         [](const testing::TestParamInfo<step_case>& i) { return std::string(i.param.name); });

TEST_F(Adjust, AReportWithinBudgetRestartsTheCount)
{
    report(KIFS, 2.0f, 3);
    report(KIFS, 1.0f, 1);
    EXPECT_EQ(tuning_over_count(KIFS), 0);
    // Six reports over budget in all, but no four in a row, so nothing steps down.
    report(KIFS, 2.0f, 3);
    EXPECT_FLOAT_EQ(effect_scale(KIFS), 1.0f);
}

TEST_F(Adjust, SixtyOneComfortableReportsStepUpOneGridStep)
{
    set_effect_scale(KIFS, 0.6f);
    report(KIFS, 0.5f, 60);  // 0.85 > 0.5 (0.65 / 0.6)^2 = 0.587
    EXPECT_FLOAT_EQ(effect_scale(KIFS), 0.6f);
    EXPECT_EQ(tuning_under_count(KIFS), 60);
    report(KIFS, 0.5f, 1);
    EXPECT_FLOAT_EQ(effect_scale(KIFS), 0.65f);
    EXPECT_EQ(tuning_under_count(KIFS), 0);
}

TEST_F(Adjust, NoStepUpWithoutFifteenPercentToSpare)
{
    set_effect_scale(KIFS, 0.6f);
    report(KIFS, 0.5f, 30);
    // The report is under budget, yet it clears the 30 counted so far. Had they been kept, the 60
    // that follow would pass the 61 needed for a step.
    report(KIFS, 0.8f, 1);  // 0.8 (0.65 / 0.6)^2 = 0.94: would not fit
    EXPECT_EQ(tuning_under_count(KIFS), 0);
    report(KIFS, 0.5f, 60);
    EXPECT_FLOAT_EQ(effect_scale(KIFS), 0.6f);
}

TEST_F(Adjust, FullResolutionNeverStepsUp)
{
    report(KIFS, 0.1f, 200);
    EXPECT_FLOAT_EQ(effect_scale(KIFS), 1.0f);
    EXPECT_EQ(tuning_under_count(KIFS), 0);
}

TEST_F(Adjust, NoEffectOutOfRangeProgressiveOrFixedScaleIsLeftAlone)
{
    // The count must be readable for these indices too, and eight reports are twice what a step
    // down takes.
    for (int e : {-1, 64, 1000}) {
        report(e, 2.0f, 8);
        EXPECT_EQ(tuning_over_count(e), 0);
    }
    report(PT, 2.0f, 8);
    EXPECT_FLOAT_EQ(effect_scale(PT), 1.0f);
    EXPECT_EQ(tuning_over_count(PT), 0);
    run.fixed_scale_enabled = true;
    report(KIFS, 2.0f, 8);
    EXPECT_FLOAT_EQ(effect_scale(KIFS), 1.0f);
    EXPECT_EQ(tuning_over_count(KIFS), 0);
}

// ---- the fallback without timer queries --------------------------------------------------------

TEST_F(Adjust, FallbackReportsAfterTwentyOneSlowTurns)
{
    run.current_effect = KIFS;
    for (int i = 0; i < 20; i++) adaptive_fallback(0.030);  // 30 ms > 1.35 x 16.7 ms
    EXPECT_EQ(tuning_over_count(KIFS), 0);
    adaptive_fallback(0.030);
    EXPECT_EQ(tuning_over_count(KIFS), 1) << "one report of 1.3 budgets";
    // Each report starts a new run of 21 turns, so 63 more turns make three more reports, the
    // fourth of which in all steps down.
    for (int i = 0; i < 3 * 21; i++) adaptive_fallback(0.030);
    EXPECT_FLOAT_EQ(effect_scale(KIFS), 0.85f);  // four reports: s = 0.877, less 0.026 rounds to 0.85
}

TEST_F(Adjust, FallbackReportsAfterTwoHundredFortyOneFastTurns)
{
    // Below full resolution, because at 1.0 a comfortable report is not counted and the check for
    // 1 could not pass.
    set_effect_scale(KIFS, 0.6f);
    run.current_effect = KIFS;
    for (int i = 0; i < 240; i++) adaptive_fallback(0.010);
    EXPECT_EQ(tuning_under_count(KIFS), 0);
    adaptive_fallback(0.010);
    EXPECT_EQ(tuning_under_count(KIFS), 1) << "one report of half a budget";
}

TEST_F(Adjust, FallbackTurnInBetweenRestartsBothRuns)
{
    set_effect_scale(KIFS, 0.6f);
    run.current_effect = KIFS;
    for (int i = 0; i < 20; i++) adaptive_fallback(0.030);
    // 20 ms lies under the slow limit of about 22.5 ms and is not fast either, so 40 slow turns
    // never make 21 in a row.
    adaptive_fallback(0.020);  // neither slow nor fast
    for (int i = 0; i < 20; i++) adaptive_fallback(0.030);
    EXPECT_EQ(tuning_over_count(KIFS), 0);
    for (int i = 0; i < 240; i++) adaptive_fallback(0.010);
    adaptive_fallback(0.020);
    adaptive_fallback(0.010);
    EXPECT_EQ(tuning_under_count(KIFS), 0);
}

// The two conditions are tried one at a time: first no effect with the scale free, then an effect
// with the scale fixed.
TEST_F(Adjust, FallbackIsOffWithoutAnEffectOrWithFixedScale)
{
    run.current_effect = -1;
    for (int i = 0; i < 100; i++) adaptive_fallback(0.030);
    run.current_effect = KIFS;
    run.fixed_scale_enabled = true;
    for (int i = 0; i < 100; i++) adaptive_fallback(0.030);
    EXPECT_EQ(tuning_over_count(KIFS), 0);
}

}  // namespace
