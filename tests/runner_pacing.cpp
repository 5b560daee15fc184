// Frame pacing: when the loop waits for the next frame itself, and how long.
#include "runner/frame_pacing.h"
#include <gtest/gtest.h>
#include <string>

namespace {

// Presents n frames, each taking `work` seconds before its present, waiting as told; the time after.
double run_frames(frame_pacing* p, double t, int n, double work, double* waited = nullptr)
{
    for (int i = 0; i < n; i++) {
        t += work;
        double w = pacing_after_present(p, t);
        EXPECT_GE(w, 0.0);
        if (waited) *waited += w;
        t += w;
    }
    return t;
}

struct start_case {
    const char* name;
    int swap_interval;
    int refresh;
    bool on;
    double interval;
};

const start_case start_cases[] = {
    {"vsync_off", 0, 60, true, 1.0 / 60},
    {"adaptive_vsync", -1, 144, true, 1.0 / 144},
    {"vsync_unknown_refresh", 0, 0, true, 1.0 / 60},
    {"vsync_on_is_measured_first", 1, 75, false, 1.0 / 75},
    {"vsync_on_unknown_refresh", 1, -3, false, 1.0 / 60},
};

void PrintTo(const start_case& c, std::ostream* os) { *os << c.name; }

class PacingStart : public testing::TestWithParam<start_case> {};

TEST_P(PacingStart, PacesAtOnceOnlyWithoutVsync)
{
    const start_case& c = GetParam();
    frame_pacing p = pacing_start(c.swap_interval, c.refresh, 5.0);
    EXPECT_EQ(p.on, c.on);
    EXPECT_DOUBLE_EQ(p.interval, c.interval);
}

INSTANTIATE_TEST_SUITE_P(Pacing, PacingStart, testing::ValuesIn(start_cases),
                         [](const testing::TestParamInfo<start_case>& i) { return std::string(i.param.name); });

TEST(Pacing, WithoutVsyncFramesKeepTheRefreshRate)
{
    frame_pacing p = pacing_start(0, 60, 100.0);
    double end = run_frames(&p, 100.0, 600, 0.0005);
    EXPECT_NEAR(end - 100.0, 10.0, 0.02) << "600 frames at 60 Hz take ten seconds";
}

TEST(Pacing, WaitsOnlyWhatTheFrameLeavesOfItsInterval)
{
    frame_pacing p = pacing_start(0, 50, 0.0);
    EXPECT_NEAR(pacing_after_present(&p, 0.005), 0.015, 1e-9);
    EXPECT_NEAR(pacing_after_present(&p, 0.035), 0.005, 1e-9);
    EXPECT_EQ(pacing_after_present(&p, 0.070), 0.0) << "a frame over its time waits not at all";
    EXPECT_NEAR(pacing_after_present(&p, 0.075), 0.005, 1e-9) << "and the grid stays";
}

TEST(Pacing, AFrameFarBehindRestartsTheGridInsteadOfHurrying)
{
    frame_pacing p = pacing_start(0, 60, 0.0);
    double t = run_frames(&p, 0.0, 10, 0.001);
    t += 0.5;  // a stall of half a second
    EXPECT_EQ(pacing_after_present(&p, t), 0.0);
    double waited = 0.0;
    double end = run_frames(&p, t, 60, 0.001, &waited);
    EXPECT_NEAR(end - t, 1.0, 0.02) << "the next second has sixty frames, not ninety";
    EXPECT_GT(waited, 0.9);
}

TEST(Pacing, VsyncThatDoesNotHoldTheSwapIsFoundAndPaced)
{
    // The swap interval says 1, but frames come every millisecond.
    frame_pacing p = pacing_start(1, 60, 0.0);
    double t = run_frames(&p, 0.0, PACING_WINDOW_FRAMES - 1, 0.001);
    EXPECT_FALSE(p.on);
    EXPECT_GT(pacing_after_present(&p, t + 0.001), 0.0) << "the window's last frame turns pacing on";
    EXPECT_TRUE(p.on);
    double from = t + 0.02;
    double end = run_frames(&p, from, 120, 0.001);
    EXPECT_NEAR(end - from, 2.0, 0.03);
}

TEST(Pacing, VsyncThatHoldsTheSwapIsLeftAlone)
{
    frame_pacing p = pacing_start(1, 60, 0.0);
    double waited = 0.0;
    // A few frames go straight into the driver's queue, then each present waits for its refresh.
    double t = run_frames(&p, 0.0, 3, 0.001, &waited);
    run_frames(&p, t, 300, 1.0 / 60, &waited);
    EXPECT_FALSE(p.on);
    EXPECT_EQ(waited, 0.0);
    // A slow machine without vsync needs no pacing either.
    frame_pacing slow = pacing_start(1, 60, 0.0);
    run_frames(&slow, 0.0, 300, 0.03, &waited);
    EXPECT_FALSE(slow.on);
}

}  // namespace
