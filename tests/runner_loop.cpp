/*
 * Checks the runner's small calculations against tables of worked values: the time budget of a
 * frame, the target of a jump by bars, the scripted keys of a smoke run and the layout of the
 * loading bar. Each test calls one function per row, without a window. The trailing text or trace
 * names the row that failed.
 */
#include "runner/main_loop.h"
#include "runner/startup.h"
#include <gtest/gtest.h>

TEST(RunnerLoop, FrameBudgetByRefreshRate)
{
    struct row { int refresh; float budget; };
    // Budgets are 85% of the frame time in milliseconds: 1000 / 60 * 0.85 = 14.1667. Above 75 Hz
    // two refreshes count, below 30 the rate is taken as 30, and zero or less as 60.
    const row rows[] = {
        {0, 14.166667f},   {-1, 14.166667f}, {60, 14.166667f}, {75, 11.333333f}, {76, 22.368421f},
        {144, 11.805556f}, {30, 28.333334f}, {29, 28.333334f}, {24, 28.333334f}, {50, 17.0f},
    };
    for (const row& r : rows) EXPECT_NEAR(frame_budget_for_refresh(r.refresh), r.budget, 1e-4) << r.refresh << " Hz";
}

TEST(RunnerLoop, BarJumps)
{
    struct row { double from; int bars; double to; };
    const row rows[] = {
        {10.0, 1, 10.0494},             // bar 4 -> bar 5
        {10.0, 8, 22.0499},
        {1.0, -1, -1.9510},             // bar -1 -> bar -2: before the music starts
        {1.4777, 1, 3.1920},            // exactly on bar 0
        {3.1910, 1, 4.9064},            // a hair before bar 1 counts as bar 1
        {10.0, -8, -5.3797},            // bar 4 -> bar -4
    };
    for (const row& r : rows) EXPECT_NEAR(bar_jump_target(r.from, r.bars), r.to, 1e-4) << r.from << " " << r.bars;
}

TEST(RunnerLoop, SmokeKeyScript)
{
    struct row { long turn; SDL_Keycode key; };
    // Turns between the steps give no key, nor does a negative one.
    const row rows[] = {
        {0, SDLK_UNKNOWN},  {19, SDLK_UNKNOWN}, {20, SDLK_RIGHT},  {40, SDLK_UNKNOWN}, {60, SDLK_PAGEDOWN},
        {100, SDLK_PAGEDOWN}, {140, SDLK_SPACE}, {180, SDLK_LEFT}, {220, SDLK_SPACE}, {260, SDLK_r},
        {300, SDLK_UNKNOWN}, {340, SDLK_UNKNOWN}, {-20, SDLK_UNKNOWN},
    };
    for (const row& r : rows) EXPECT_EQ(smoke_key_for_turn(r.turn), r.key) << "turn " << r.turn;
}

TEST(RunnerLoading, BarGeometry)
{
    struct row { int w, h, steps; double phase; loading_bar want; };
    // The bar is full at 52 steps: 26 give 213 of 426. The sweep counts from the bar's left edge
    // and is cut at both ends: at phase 0.99 it would run from 421 to 463 but stops at 426.
    const row rows[] = {
        // 1280x720: bar 426 wide at x 427, y 288, 6 high; sweep 42 wide
        {1280, 720, 0, 0.0, {427, 288, 426, 6, 0, 0, 0}},
        {1280, 720, 26, 0.5, {427, 288, 426, 6, 213, 192, 234}},
        {1280, 720, 52, 0.99, {427, 288, 426, 6, 426, 421, 426}},
        {1280, 720, 80, 0.05, {427, 288, 426, 6, 426, 0, 23}},   // more steps than a full bar
        {1920, 1080, 13, 0.25, {640, 432, 640, 8, 160, 112, 176}},
        {64, 36, 1, 0.5, {21, 14, 21, 2, 0, 9, 11}},
    };
    for (const row& r : rows) {
        loading_bar b = loading_bar_layout(r.w, r.h, r.steps, r.phase);
        SCOPED_TRACE(testing::Message() << r.w << "x" << r.h << " steps " << r.steps << " phase " << r.phase);
        EXPECT_EQ(b.x, r.want.x);
        EXPECT_EQ(b.y, r.want.y);
        EXPECT_EQ(b.width, r.want.width);
        EXPECT_EQ(b.height, r.want.height);
        EXPECT_EQ(b.filled, r.want.filled);
        EXPECT_EQ(b.sweep_from, r.want.sweep_from);
        EXPECT_EQ(b.sweep_to, r.want.sweep_to);
    }
}
