// The tuning pass as a user meets it in the built program: one line per effect of the timeline, its
// duration, --scale skipping it, and GX_SLOW rehearsing a machine too slow for the effects.
#include "support/run_program.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Two effects, one of them in two segments, and a scene; a few seconds in all.
const char* const SHOW =
    "section 0 a kick=1 energy=0.5\n"
    "seg 0 tun\n"
    "seg 1 cloud\n"
    "seg 2 tun\n"
    "seg 3 title\n"
    "end 9\n";

bool starts_with(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

std::vector<std::string> lines_starting(const std::vector<std::string>& lines, const std::string& prefix)
{
    std::vector<std::string> out;
    for (const std::string& l : lines)
        if (starts_with(l, prefix)) out.push_back(l);
    return out;
}

int index_of(const std::vector<std::string>& lines, const std::string& prefix)
{
    for (size_t i = 0; i < lines.size(); i++)
        if (starts_with(lines[i], prefix)) return (int)i;
    return -1;
}

// The pass's own lines: after the display line, up to "tuning took".
std::vector<std::string> pass_lines(const std::vector<std::string>& log)
{
    int display = index_of(log, "display 1280x720 @ ");
    int took = index_of(log, "tuning took ");
    if (display < 0 || took <= display) return {};
    return std::vector<std::string>(log.begin() + display + 1, log.begin() + took);
}

program_run play(const std::vector<std::string>& env, const std::vector<std::string>& extra = {})
{
    std::string dir = run_dir_with_effects_off(PRE_ROLLED_EFFECTS);
    write_run_file(dir, "timeline.txt", SHOW);
    std::vector<std::string> args = {"--nosound", "--smoke", "30"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_program(args, env, 180.0, dir);
}

TEST(AppTuning, EveryEffectOfTheTimelineIsMeasuredOnceAfterTheDisplay)
{
    program_run run = play({});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::vector<std::string> log = text_lines(read_run_file(run, "grim-opal-log.txt"));
    int display = index_of(log, "display 1280x720 @ ");
    int took = index_of(log, "tuning took ");
    ASSERT_GE(display, 0);
    ASSERT_GT(took, display);
    double seconds = -1.0;
    EXPECT_EQ(std::sscanf(log[took].c_str(), "tuning took %lf s", &seconds), 1);
    EXPECT_GT(seconds, 0.0);

    std::vector<std::string> pass = pass_lines(log);
    for (const char* key : {"tun", "cloud"}) {
        std::vector<std::string> rows = lines_starting(pass, std::string("  ") + key + " ");
        ASSERT_EQ(rows.size(), 1u) << key << " is tuned once";
        double ms = 0.0, factor = 0.0;
        ASSERT_EQ(std::sscanf(rows[0].c_str() + 11, "%lf ms at full res -> resolution %lf", &ms, &factor), 2)
            << rows[0];
        EXPECT_GT(ms, 0.0) << "a real effect costs something";
        EXPECT_GE(factor, 0.3);
        EXPECT_LE(factor, 1.0);
        EXPECT_NEAR(factor * 20.0, std::round(factor * 20.0), 1e-6) << "on the grid of 0.05: " << rows[0];
    }
    EXPECT_TRUE(lines_starting(pass, "  title").empty()) << "scenes are not tuned";
    EXPECT_NE(run.err.find("tuning took "), std::string::npos) << "log lines go to standard error too";
}

TEST(AppTuning, FixedScaleSkipsThePass)
{
    program_run run = play({}, {"--scale", "0.5"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::vector<std::string> log = text_lines(read_run_file(run, "grim-opal-log.txt"));
    int display = index_of(log, "display 1280x720 @ ");
    int fixed = index_of(log, "--scale 0.50: fixed, no tuning");
    ASSERT_GE(display, 0);
    EXPECT_EQ(fixed, display + 1);
    EXPECT_EQ(index_of(log, "tuning took "), -1);
    EXPECT_EQ(index_of(log, "  tun      resolution "), -1) << "nor adjusted while playing";
}

// Whether the quick test or the full test decides depends on how the two smallest sizes compare, which on
// a software driver is noise for a cheap effect: either verdict shows the slow machine.
TEST(AppTuning, MachineTooSlowGetsTheSmallestFactorOrNone)
{
    program_run run = play({"GX_SLOW=100000"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::vector<std::string> log = text_lines(read_run_file(run, "grim-opal-log.txt"));
    std::vector<std::string> pass = pass_lines(log);
    const std::string off = " ms a frame even at resolution 0.30. Switched off, another effect plays";
    const std::string smallest = " ms at full res -> resolution 0.30  (still over budget)";
    for (const char* key : {"tun", "cloud"}) {
        std::vector<std::string> rows = lines_starting(pass, std::string("  ") + key + " ");
        ASSERT_EQ(rows.size(), 1u) << key;
        const std::string& row = rows[0];
        bool switched_off = row.size() > off.size() && row.compare(row.size() - off.size(), off.size(), off) == 0;
        bool at_smallest =
            row.size() > smallest.size() && row.compare(row.size() - smallest.size(), smallest.size(), smallest) == 0;
        EXPECT_TRUE(switched_off || at_smallest) << row;
    }
}

}  // namespace
