// The watchdog's tick machine on an injected clock: every line at its tick, the limits, the restart
// arguments, and the loop around it with test doubles for sleeping and starting copies.
#include "diagnostics/guard.h"
#include "diagnostics/watchdog.h"
#include "effects/effect_table.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The guard reaches the effect table through these three functions, which is how an activity such
// as "tun" is recognised as an effect.
const guard_effects table_effects = {find_effect, effect_key, switch_off};

// The activity names effects by the effect table's keys.
struct KnowsEffects : ::testing::Environment {
    // Runs once before the first test of the whole program, so tests in other files get the table
    // too.
    void SetUp() override { guard_use_effects(&table_effects); }
};
// Registered while globals are set up, before the tests start. Googletest owns the object and
// deletes it.
const ::testing::Environment* const knows_effects = ::testing::AddGlobalTestEnvironment(new KnowsEffects);

struct tick_line {
    int tick;          // stalled ticks when the line came
    std::string text;
};

struct stall_run {
    std::vector<tick_line> lines;
    std::vector<int> restarts;  // stalled ticks at which a restart was asked for
};

// One tick with progress, then `ticks` ticks without any; lines keyed by the stalled tick.
stall_run stall(const char* activity, int ticks, int restart_count = 0, double show_time = 12.34)
{
    // A zeroed state is a watchdog that has seen nothing yet; its first tick can only remember the
    // counter.
    watchdog_state s = {};
    // Frame counter 7 never changes, so each later tick counts as stalled. The 4 is the segment
    // shown in the message.
    watchdog_view v = {7, activity, 4, show_time, restart_count};
    char out[1024];
    stall_run r;
    EXPECT_EQ(watchdog_tick(&s, v, out, sizeof out), WATCH_GO_ON);
    EXPECT_STREQ(out, "") << "the first tick only takes the counter";
    for (int n = 1; n <= ticks; n++) {
        if (watchdog_tick(&s, v, out, sizeof out) == WATCH_RESTART) r.restarts.push_back(n);
        // Relies on watchdog_tick emptying the buffer when it has nothing to say; otherwise an old
        // line would be recorded at every tick.
        if (out[0]) r.lines.push_back({n, out});
    }
    return r;
}

const char* const FIVE_S_TUN = "  !! nothing for 5 s (tun, seg 4, frame 7): GPU or driver hang?\n";

}  // namespace

// Four ticks make a second: 20 ticks are 5 s, 80 are 20 s, 120 are 30 s. The stall goes on to tick
// 200, yet the restart is asked for once. 12.34 prints as 12.3.
TEST(WatchdogTicks, AnEffectStuckFor20SecondsIsRestartedAtTheShowTime)
{
    stall_run r = stall("tun", 200);
    ASSERT_EQ(r.restarts, std::vector<int>{80});
    ASSERT_EQ(r.lines.size(), 3u);
    EXPECT_EQ(r.lines[0].tick, 20);
    EXPECT_EQ(r.lines[0].text, FIVE_S_TUN);
    EXPECT_EQ(r.lines[1].tick, 80);
    EXPECT_EQ(r.lines[1].text, "  !! stuck for 20 s drawing (tun): starting again at 12.3 s without it\n");
    EXPECT_EQ(r.lines[2].tick, 120);
    EXPECT_EQ(r.lines[2].text, "  !! still nothing after 30 s (tun)\n");
}

TEST(WatchdogTicks, CompilingIsReportedButNeverRestarted)
{
    // 2000 ticks are 500 s, far beyond the limits for drawing and for finishing.
    stall_run r = stall("compiling kifs", 2000);
    EXPECT_TRUE(r.restarts.empty());
    ASSERT_EQ(r.lines.size(), 2u);
    EXPECT_EQ(r.lines[0].tick, 20);
    EXPECT_EQ(r.lines[0].text, "  !! nothing for 5 s (compiling kifs, seg 4, frame 7): GPU or driver hang?\n");
    EXPECT_EQ(r.lines[1].tick, 120);
    EXPECT_EQ(r.lines[1].text, "  !! still nothing after 30 s (compiling kifs)\n");
}

// The limit is 240 s, which is 240 * 4 = 960 ticks, and the run goes on to 1000 to show that
// nothing follows.
TEST(WatchdogTicks, FinishingWaitsFourMinutesWithAReportEvery30Seconds)
{
    const char* what = "finishing kifs (the driver builds it on its first draw)";
    stall_run r = stall(what, 1000);
    ASSERT_EQ(r.restarts, std::vector<int>{960});
    std::string waiting = std::string("  (") + what + ": still waiting for the driver, ";
    std::vector<tick_line> expected = {
        {20, std::string("  !! nothing for 5 s (") + what + ", seg 4, frame 7): GPU or driver hang?\n"},
        {120, std::string("  !! still nothing after 30 s (") + what + ")\n" + waiting + "30 s)\n"},
    };
    // One waiting line every 30 s, at ticks 240, 360 and so on to 960. At the last one the restart
    // message shares the buffer with it, so both are one entry.
    for (int s = 60; s <= 240; s += 30) {
        std::string text = waiting + std::to_string(s) + " s)\n";
        if (s == 240) text += std::string("  !! stuck for 240 s drawing (") + what + "): starting again at 12.3 s without it\n";
        expected.push_back({s * 4, text});
    }
    ASSERT_EQ(r.lines.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        EXPECT_EQ(r.lines[i].tick, expected[i].tick) << i;
        EXPECT_EQ(r.lines[i].text, expected[i].text) << i;
    }
}

// A stall that gets the two reports but no restart, either because the activity names no effect or
// because there were too many restarts.
struct no_restart_case {
    const char* name;
    const char* activity;
    int restart_count;
};

class WatchdogNoRestart : public ::testing::TestWithParam<no_restart_case> {};

TEST_P(WatchdogNoRestart, IsReportedOnly)
{
    // 400 ticks are 100 s, well past the 80 ticks at which an effect would be restarted.
    stall_run r = stall(GetParam().activity, 400, GetParam().restart_count);
    EXPECT_TRUE(r.restarts.empty());
    ASSERT_EQ(r.lines.size(), 2u);
    EXPECT_EQ(r.lines[0].tick, 20);
    EXPECT_EQ(r.lines[1].tick, 120);
}

// "tuning" begins with the effect key "tun" and must not match it: keys count as whole words.
// "ThirdCopy" does name an effect, but 3 restarts are the limit. The names become part of the test
// names, so they hold letters only.
INSTANTIATE_TEST_SUITE_P(Cases, WatchdogNoRestart,
                         ::testing::Values(no_restart_case{"Scene", "title", 0},
                                           no_restart_case{"StartUpStep", "SDL start", 0},
                                           no_restart_case{"Tuning", "tuning", 0},
                                           no_restart_case{"ThirdCopy", "tun", 3}),
                         [](const ::testing::TestParamInfo<no_restart_case>& i) { return std::string(i.param.name); });

// The last count that still allows a restart; 3 is refused in the cases above.
TEST(WatchdogTicks, TheSecondCopyStillRestarts)
{
    EXPECT_EQ(stall("tun", 100, 2).restarts, std::vector<int>{80});
}

TEST(WatchdogTicks, TheEffectMayStandAnywhereInTheActivity)
{
    // The first word is no effect, so the match has to come from "kal".
    EXPECT_EQ(stall("tuning kal", 100).restarts, std::vector<int>{80});
}

// Progress after `ticks` stalled ticks: the moved-on line, only when the 5 s report was made.
static std::string moved_on_after(int ticks)
{
    // The first tick takes the counter, then the stalled ticks follow, and the changed counter
    // ends the stall. Only the text of that last tick is returned.
    watchdog_state s = {};
    watchdog_view v = {1, "tun", 0, 1.0, 0};
    char out[1024];
    watchdog_tick(&s, v, out, sizeof out);
    for (int n = 0; n < ticks; n++) watchdog_tick(&s, v, out, sizeof out);
    v.counter = 2;
    watchdog_tick(&s, v, out, sizeof out);
    return out;
}

TEST(WatchdogTicks, MovingOnIsReportedWithTheStallTime)
{
    // 30 ticks / 4 = 7.5 s. 20 ticks are just enough for the report, 19 are not.
    EXPECT_EQ(moved_on_after(30), "  ...it moved on after 7.5 s\n");
    EXPECT_EQ(moved_on_after(20), "  ...it moved on after 5.0 s\n");
    EXPECT_EQ(moved_on_after(19), "") << "a stall shorter than 5 s leaves no trace";
    EXPECT_EQ(moved_on_after(0), "");
}

TEST(WatchdogTicks, ANewStallCountsFromZero)
{
    watchdog_state s = {};
    watchdog_view v = {1, "tun", 0, 1.0, 0};
    char out[1024];
    watchdog_tick(&s, v, out, sizeof out);
    // 70 ticks stay below the limit of 80. If the count survived the progress that follows, the
    // restart would come after 10 more ticks instead of 80.
    for (int n = 0; n < 70; n++) ASSERT_EQ(watchdog_tick(&s, v, out, sizeof out), WATCH_GO_ON);
    v.counter = 2;
    watchdog_tick(&s, v, out, sizeof out);
    int restart_at = 0;
    for (int n = 1; n <= 100 && !restart_at; n++)
        if (watchdog_tick(&s, v, out, sizeof out) == WATCH_RESTART) restart_at = n;
    EXPECT_EQ(restart_at, 80);
}

// ---- the restart arguments ---------------------------------------------------------------------

static std::vector<std::string> restart_list(std::vector<std::string> args, double t, int restarts)
{
    // These pointers lead into args, which lives until the function returns; the result is copied
    // into strings before that.
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    restart_args r;
    restart_arguments((int)argv.size(), argv.data(), t, restarts, &r);
    // The list ends with a null pointer that count does not include, as functions that start
    // programs expect.
    EXPECT_EQ(r.argv[r.count], nullptr);
    return std::vector<std::string>(r.argv, r.argv + r.count);
}

TEST(WatchdogRestartArguments, TimeAndCountAreReplacedAtTheEnd)
{
    // The program's name is dropped, and --t and --restarted go together with their values. The
    // new ones follow at the end: 47.126 rounds to 47.13 and the count goes from 1 to 2.
    EXPECT_EQ(restart_list({"grim-opal", "--t", "12.5", "--window", "--restarted", "1"}, 47.126, 1),
              (std::vector<std::string>{"--window", "--t", "47.13", "--restarted", "2"}));
}

TEST(WatchdogRestartArguments, AFirstRunGetsCountOne)
{
    EXPECT_EQ(restart_list({"grim-opal"}, 3.0, 0), (std::vector<std::string>{"--t", "3.00", "--restarted", "1"}));
    EXPECT_EQ(restart_list({"grim-opal", "--nosound", "--t"}, 3.0, 0),
              (std::vector<std::string>{"--nosound", "--t", "3.00", "--restarted", "1"}))
        << "a --t without its value is left out too";
}

// Of 45 arguments the first 40 stay, and the two options with their values bring the list to 44.
TEST(WatchdogRestartArguments, AtMost40ArgumentsAreKept)
{
    std::vector<std::string> args = {"grim-opal"};
    for (int i = 0; i < 45; i++) args.push_back("a" + std::to_string(i));
    std::vector<std::string> r = restart_list(args, 1.0, 0);
    ASSERT_EQ(r.size(), 44u);
    EXPECT_EQ(r[0], "a0");
    EXPECT_EQ(r[39], "a39");
    EXPECT_EQ(r[40], "--t");
    EXPECT_EQ(r[41], "1.00") << "the end of the list leaves the time alone";
}

// ---- the loop with test doubles ----------------------------------------------------------------

namespace {

// The services are plain functions with no context argument, so what they record has to be global;
// SetUp resets it.
int slept_ticks = 0;
int progress_until = 0;  // the counter moves at every tick below this one
bool copy_starts = true;
std::vector<std::vector<std::string>> copies;
std::vector<int> ended_with;

// Returns at once, so a stall of 20 s takes no real time. It also plays the part of the drawing
// code by moving the counter.
void fake_sleep(int ms)
{
    EXPECT_EQ(ms, WATCH_TICK_MS);
    slept_ticks++;
    if (slept_ticks < progress_until) progress_counter++;
    if (slept_ticks > 2000) watchdog_stop = true;  // a loop that never restarts ends here
}

// Copies the strings, since the list belongs to the loop and need not outlive the call.
bool fake_start_copy(int argc, const char* const* argv)
{
    copies.push_back(std::vector<std::string>(argv, argv + argc));
    return copy_starts;
}

// Unlike a real end of the program this returns, so it has to set the stop flag for the loop to
// finish.
void fake_end(int code)
{
    ended_with.push_back(code);
    watchdog_stop = true;
}

struct WatchdogLoop : ::testing::Test {
    const char* argv[4] = {"grim-opal", "--window", "--t", "5"};
    std::atomic<double> show_time{20.5};
    int restart_count = 0;
    // Holds pointers to the members above, so the loop reads the values they have at the time of
    // the restart.
    watchdog_sources sources = {&show_time, &restart_count, 4, argv};
    watchdog_services services = {fake_sleep, fake_start_copy, fake_end};

    void SetUp() override
    {
        guard_reset();
        slept_ticks = 0;
        progress_until = 10;
        copy_starts = true;
        copies.clear();
        ended_with.clear();
        // fake_end and fake_sleep leave the flag set, and a loop that finds it set does not run at
        // all.
        watchdog_stop = false;
        set_activity("tun");
    }
    // The flag is shared by the whole program and must not stay set for tests outside this
    // fixture.
    void TearDown() override { watchdog_stop = false; }
};

}  // namespace

TEST_F(WatchdogLoop, AHangStartsTheCopyAndEndsWithCode3)
{
    watchdog_loop(&sources, &services);
    ASSERT_EQ(copies.size(), 1u);
    // The show time of 20.5 replaces the 5 the program was started with.
    EXPECT_EQ(copies[0], (std::vector<std::string>{"--window", "--t", "20.50", "--restarted", "1"}));
    EXPECT_EQ(ended_with, std::vector<int>{3});
    EXPECT_EQ(slept_ticks, 9 + 80) << "ticks 1 to 9 see progress, then 80 stalled ones";
}

// The stall goes on until fake_sleep stops the loop after tick 2000, long past the limit. One
// attempt is made, and the program is not ended, since no copy has taken over.
TEST_F(WatchdogLoop, ACopyThatCannotStartIsNotTriedAgainForTheSameStall)
{
    copy_starts = false;
    watchdog_loop(&sources, &services);
    EXPECT_EQ(copies.size(), 1u);
    EXPECT_TRUE(ended_with.empty());
}

// The flag is looked at before the first sleep, so not even one tick passes.
TEST_F(WatchdogLoop, StopEndsTheLoopWithinOneTick)
{
    watchdog_stop = true;
    watchdog_loop(&sources, &services);
    EXPECT_EQ(slept_ticks, 0);
    EXPECT_TRUE(copies.empty());
}
