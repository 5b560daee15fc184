// The built program without vsync (Xvfb has none): the main loop keeps to about 60 frames a second.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

// The show time of each "smoke frame N  t T" line, by N.
std::vector<double> smoke_times(const std::string& err)
{
    std::vector<double> t;
    for (const std::string& line : text_lines(err)) {
        long n = 0;
        double time = 0.0;
        if (std::sscanf(line.c_str(), "smoke frame %ld  t %lf", &n, &time) == 2 && n == (long)t.size() * 20)
            t.push_back(time);
    }
    return t;
}

}  // namespace

TEST(app_pacing, without_vsync_the_loop_keeps_near_sixty_frames_a_second)
{
    program_run run = run_program({"--window", "--nosound", "--smoke", "101", "--scale", "0.25"}, {}, 180.0,
                                  run_dir_with_effects_off(SLOW_START_EFFECTS));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(run.err.find("(no vsync: frames paced to 60 Hz)") != std::string::npos ||
                run.err.find("(vsync does not hold the frames: paced to 60 Hz)") != std::string::npos)
        << run.err;
    std::vector<double> t = smoke_times(run.err);
    ASSERT_GE(t.size(), 6u) << run.err;
    // Turns 40 to 60 and 80 to 100 run on the counter clock without a key's jump (the keys come at 20, 60, 100
    // and take effect after their turn's line); the first measurement window lies before them.
    double seconds = (t[3] - t[2]) + (t[5] - t[4]);
    // A loop that runs free where frames are cheap makes hundreds a second; where a frame takes longer
    // than the refresh interval (llvmpipe on a busy machine) pacing waits nothing and the rate is the
    // machine's. The lower bound catches a wait far too long (milliseconds taken for seconds, say).
    double fps = 40.0 / seconds;
    EXPECT_LT(fps, 70.0) << run.err;
    EXPECT_GT(fps, 10.0) << run.err;
}
