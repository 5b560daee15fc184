// The GPU start-up as its log tells it: the programs handed over and collected, the highway built in the
// background or not, effects switched off by the guard file, and a drawing made to hang on purpose.
#include "support/run_program.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <vector>

namespace {

bool has_line(const std::vector<std::string>& lines, const std::string& prefix)
{
    for (const std::string& l : lines)
        if (l.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}

// A timed loading step of that name ("  %-8s %7.0f ms", maybe marked slow).
bool has_step(const std::vector<std::string>& lines, const std::string& name)
{
    std::string head = "  " + name + std::string(name.size() < 8 ? 8 - name.size() : 0, ' ') + " ";
    for (const std::string& l : lines) {
        if (l.compare(0, head.size(), head) != 0) continue;
        // The tuning pass's lines: a factor, or an effect too slow for any.
        if (l.find(" ms at full res") != std::string::npos || l.find(" ms per megapixel (") != std::string::npos) continue;
        if (l.find(" ms", head.size()) != std::string::npos && l.find("switched off") == std::string::npos) return true;
    }
    return false;
}

// The seconds the background build took, from the main loop's "ready after" line or the tuning pass's, or -1.
double ready_after(const std::string& log)
{
    double s = -1;
    size_t at = log.find("DESERT HIGHWAY compiled in the background: ready after ");
    if (at != std::string::npos) {
        std::sscanf(log.c_str() + at, "DESERT HIGHWAY compiled in the background: ready after %lf", &s);
        return s;
    }
    // Ready by the time the tuning pass asked.
    at = log.find("  DESERT HIGHWAY compiled after ");
    if (at != std::string::npos) std::sscanf(log.c_str() + at, "  DESERT HIGHWAY compiled after %lf", &s);
    return s;
}

const std::vector<std::string> NO_PARALLEL = {"GL_KHR_parallel_shader_compile=0", "GL_ARB_parallel_shader_compile=0"};

struct start_case {
    const char* name;
    std::vector<std::string> env;
    std::vector<std::string> off;  // besides the pre-rolled simulations
    const char* parallel;          // the text of the parallel line
    bool late;                     // hwy compiled in the background
    double ready_at_least;         // seconds the background build took at least (late only)
    const char* smoke = "120";     // frames played: enough to see the background build become ready
};

void PrintTo(const start_case& c, std::ostream* os) { *os << c.name; }

class AppEffectsStartup : public ::testing::TestWithParam<start_case> {};

TEST_P(AppEffectsStartup, LogTellsHowTheProgramsWereBuilt)
{
    const start_case& c = GetParam();
    std::vector<std::string> off = PRE_ROLLED_EFFECTS;
    off.insert(off.end(), c.off.begin(), c.off.end());
    std::string dir = run_dir_with_effects_off(off);
    program_run run = run_program({"--window", "--nosound", "--scale", "0.25", "--smoke", c.smoke}, c.env, 180.0, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::string log = read_run_file(run, "grim-opal-log.txt");
    std::vector<std::string> lines = text_lines(log);
    EXPECT_TRUE(has_line(lines, std::string("parallel shader compile: ") + c.parallel)) << log;
    EXPECT_TRUE(has_line(lines, "  (shaders handed to the driver) "));
    for (const char* step : {"post", "prism", "xfade", "transitions"}) EXPECT_TRUE(has_step(lines, step)) << step;
    EXPECT_TRUE(has_line(lines, "shaders + content: "));
    for (const std::string& key : off) {
        std::string padded = key + std::string(8 - key.size(), ' ');
        EXPECT_TRUE(has_line(lines, "  " + padded + " switched off: not compiled")) << key << "\n" << log;
    }
    bool hwy_off = false;
    for (const std::string& key : c.off) hwy_off |= key == "hwy";
    EXPECT_EQ(has_line(lines, "  hwy      compiled in the background"), c.late) << log;
    EXPECT_EQ(has_step(lines, "hwy"), !c.late && !hwy_off) << "built with the others\n" << log;
    // The terrain bake and the sign atlas come with the highway, built late or not, and only with it.
    EXPECT_EQ(has_step(lines, "hwy bake shader"), !hwy_off) << log;
    EXPECT_EQ(has_step(lines, "hwy terrain"), !hwy_off) << log;
    if (c.late) {
        double s = ready_after(log);
        EXPECT_GE(s, c.ready_at_least) << log;
        EXPECT_TRUE(has_line(lines, "  hwy: first draw ")) << log;
    } else {
        EXPECT_EQ(ready_after(log), -1.0) << log;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, AppEffectsStartup,
    ::testing::Values(
        start_case{"parallel", {}, {}, "yes", true, 0.0},
        start_case{"not_parallel", NO_PARALLEL, {}, "no (driver threads, if any)", false, 0.0},
        start_case{"late_simulated", {"GX_LATE_SIM=3", "GL_KHR_parallel_shader_compile=0", "GL_ARB_parallel_shader_compile=0"},
                   {}, "no (driver threads, if any)", true, 3.0, "600"},
        start_case{"no_late_build", {"GX_NOLATE=1"}, {}, "yes", false, 0.0},
        start_case{"highway_off", {}, {"hwy"}, "yes", false, 0.0},
        start_case{"lobby_off", {}, {"lobby"}, "yes", true, 0.0}),
    [](const ::testing::TestParamInfo<start_case>& i) { return std::string(i.param.name); });

TEST(AppEffectsHang, HangSwitchStopsTheFirstDrawOfItsEffect)
{
    std::string dir = run_dir_with_effects_off(SLOW_START_EFFECTS);
    program_run run = run_program({"--window", "--nosound", "--smoke", "10"}, {"GX_HANG=meta"}, 15.0, dir);
    ASSERT_TRUE(run.timed_out) << run.err;
    std::vector<std::string> guard = text_lines(read_run_file(run, "grim-opal-guard.txt"));
    ASSERT_FALSE(guard.empty());
    EXPECT_EQ(guard.back(), "at first frame of meta");
}

}  // namespace
