// How each run mode ends, as the guard file and the log tell the next start: an orderly end (done or
// refused) keeps only what is switched off and logs no "ended during" line, as play does; a fatal
// start-up failure keeps the activity it died in, in both.
#include "support/files.h"
#include "support/run_program.h"
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

static bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

struct ending {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    int exit_code;
    const char* log_file;   // the log this mode writes
    const char* died_in;    // the activity a failed start names in the log and the guard file; null for an orderly end
};

static void PrintTo(const ending& e, std::ostream* os) { *os << e.name; }

class AppModeEnd : public ::testing::TestWithParam<ending> {};

TEST_P(AppModeEnd, LeavesTheGuardAsTheNextStartShouldFindIt)
{
    const ending& e = GetParam();
    // The guard file of an earlier run switches the slow starters off; an orderly end keeps exactly that.
    std::string dir = run_dir_with_effects_off(SLOW_START_EFFECTS);
    std::string before = read_file_text(dir + "/grim-opal-guard.txt");
    std::vector<std::string> env = {"SDL_VIDEODRIVER=offscreen"};  // (a later entry may name another)
    env.insert(env.end(), e.env.begin(), e.env.end());
    program_run run = run_program(e.args, env, 300.0, dir);
    EXPECT_EQ(run.exit_code, e.exit_code) << run.err;
    std::string log = read_run_file(run, e.log_file);
    ASSERT_FALSE(log.empty()) << run.err;
    std::string guard = read_run_file(run, "grim-opal-guard.txt");
    if (e.died_in) {
        EXPECT_TRUE(contains(log, std::string("(the program ended during: ") + e.died_in + ")\n")) << log;
        EXPECT_EQ(guard, before + "at " + e.died_in + "\n");
    } else {
        EXPECT_FALSE(contains(log, "(the program ended during: ")) << log;
        EXPECT_EQ(guard, before) << "no activity line is left for the next start to act on";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, AppModeEnd,
    ::testing::Values(
        ending{"capture_done", {"--capture", "12", "--size", "64x36"}, {}, 0, "grim-opal-log.txt", nullptr},
        ending{"capture_refused", {"--capture", "9999"}, {}, 1, "grim-opal-log.txt", nullptr},
        ending{"record_refused", {"--record", "missing-folder/out.mp4"}, {}, 1, "grim-opal-log.txt", nullptr},
        ending{"shader_test", {"--shadertest"}, {"GX_SHADERTEST_ONLY=info"}, 0, "grim-opal-shadertest.txt", nullptr},
        ending{"fatal_start", {"--capture", "12"}, {"SDL_VIDEODRIVER=no-such-driver"}, 1, "grim-opal-log.txt",
               "SDL start"}),
    [](const ::testing::TestParamInfo<ending>& i) { return std::string(i.param.name); });
