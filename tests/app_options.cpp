// Command-line values the built program cannot use: a start time or a scale that is not a number in its
// range is ignored with a line in the log, and the show plays as without it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

// The show times of the "smoke frame N  t T" lines, in order.
std::vector<double> smoke_times(const std::string& err)
{
    std::vector<double> t;
    for (const std::string& line : text_lines(err)) {
        long n = 0;
        char time[32] = "";
        if (std::sscanf(line.c_str(), "smoke frame %ld  t %31s", &n, time) == 2) t.push_back(std::atof(time));
    }
    return t;
}

}  // namespace

TEST(AppOptions, AStartTimeOrScaleOutOfRangeIsIgnoredAndTheShowPlays)
{
    std::string dir = run_dir_with_effects_off(SLOW_START_EFFECTS);
    program_run run = run_program({"--window", "--nosound", "--smoke", "21", "--t", "nan", "--scale", "0"}, {},
                                  180.0, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::string log = read_run_file(run, "grim-opal-log.txt");
    EXPECT_NE(log.find("--t nan ignored: the start time must lie from 0 to 3600 s\n"), std::string::npos) << log;
    EXPECT_NE(log.find("--scale 0 ignored: the scale must lie from 0.1 to 1.0\n"), std::string::npos) << log;
    EXPECT_EQ(log.find(": fixed, no tuning"), std::string::npos) << "no fixed scale in force\n" << log;

    std::vector<double> t = smoke_times(run.err);
    ASSERT_EQ(t.size(), 2u) << run.err;
    for (double v : t) EXPECT_TRUE(std::isfinite(v)) << run.err;
    EXPECT_EQ(t[0], 0.0) << "the show starts at its beginning";
    EXPECT_GT(t[1], t[0]) << "and its clock runs\n" << run.err;
}
