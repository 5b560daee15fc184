// The built program as a user runs it, under the private Xvfb server of the test harness.
#include "support/run_program.h"
#include "embedded/embedded.h"
#include "runner/main_loop.h"
#include "timeline/timeline.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

static bool starts_with(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// The index of the first line at or after from that starts with prefix, or -1.
static int find_line(const std::vector<std::string>& lines, const std::string& prefix, int from = 0)
{
    for (int i = from < 0 ? 0 : from; i < (int)lines.size(); i++)
        if (starts_with(lines[i], prefix)) return i;
    return -1;
}

struct smoke_line {
    long frame;
    double t;
    std::string rest;
};

static std::vector<smoke_line> smoke_lines(const std::string& err)
{
    std::vector<smoke_line> out;
    for (const std::string& line : text_lines(err)) {
        if (!starts_with(line, "smoke frame ")) continue;
        smoke_line s;
        int used = 0;
        if (std::sscanf(line.c_str(), "smoke frame %ld  t %lf%n", &s.frame, &s.t, &used) < 2) continue;
        s.rest = line.substr(used);
        out.push_back(s);
    }
    return out;
}

// Every start builds and warms up every program; the pre-rolled simulations are left out where a test
// does not look at them, as a guard file of an earlier run could have switched them off.
static std::string light_dir() { return run_dir_with_effects_off(SLOW_START_EFFECTS); }

TEST(AppRunner, SmokeRunNarratesTheStartAndRunsTheKeyScript)
{
    // (A small picture: the key script is about the clock, and the drawn frames of a busy machine are slow.)
    program_run run = run_program({"--window", "--nosound", "--smoke", "300", "--scale", "0.25"}, {}, 120.0, light_dir());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::vector<std::string> log = text_lines(read_run_file(run, "grim-opal-log.txt"));
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(starts_with(log[0], "GRIM OPAL log, ")) << log[0];

    // The narrated start, in order, up to the drawable line and on to the main loop.
    const char* const narration[] = {
        "exe: ", "starting SDL (video, timer)", "opening the window (hidden)", "GL: ", "drawable ",
        "loading:", "shaders + content: ", "display 1280x720 @ ", "quit at ",
    };
    int at = 0;
    for (const char* prefix : narration) {
        int found = find_line(log, prefix, at);
        EXPECT_GE(found, 0) << "\"" << prefix << "\" missing or out of order";
        if (found >= 0) at = found + 1;
    }
    int drawable = find_line(log, "drawable ");
    ASSERT_GE(drawable, 0);
    int w = 0, h = 0, vsync = -1;
    EXPECT_EQ(std::sscanf(log[drawable].c_str(), "drawable %dx%d, vsync %d", &w, &h, &vsync), 3) << log[drawable];
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
    int gl = find_line(log, "GL: ");
    ASSERT_GE(gl, 0);
    EXPECT_NE(log[gl].find(" | GLSL 330"), std::string::npos) << log[gl];

    // One line every 20 turns, frames 0 to 300.
    std::vector<smoke_line> s = smoke_lines(run.err);
    ASSERT_EQ(s.size(), 16u) << run.err;
    for (size_t i = 0; i < s.size(); i++) EXPECT_EQ(s[i].frame, (long)i * 20);
    EXPECT_EQ(s[0].rest, "  seg #0 vantora") << "the embedded show opens with the logo";
    // Right at turn 20 from near 0 s goes to bar 0.
    // (Twenty turns of the drawn show under a busy software renderer may take some seconds.)
    EXPECT_NEAR(s[2].t, bar_jump_target(s[1].t, 1), 5.0);
    EXPECT_GE(s[2].t, 1.4777);
    // Page Down at 60 and at 100 go to the starts of segments 1 and 2 of the embedded show.
    ASSERT_EQ(apply_timeline_text((const char*)find_embedded("timeline.txt", nullptr)), 0);
    for (int k = 1; k <= 2; k++) {
        const segment& seg = live_timeline.segments[k];
        const smoke_line& after = s[2 + 2 * k];
        EXPECT_EQ(after.rest, "  seg #" + std::to_string(k) + " " + seg.effect) << "frame " << after.frame;
        EXPECT_GE(after.t, seg.start - 0.0005);
        EXPECT_LT(after.t, seg.start + 5.0);
    }
    // Space at 140 pauses: frames 160 to 220 stand still, and Left at 180 moves the frozen time one bar back.
    for (int i = 8; i <= 11; i++) EXPECT_NE(s[i].rest.find("  paused"), std::string::npos) << "frame " << s[i].frame;
    EXPECT_EQ(s[8].t, s[9].t);
    EXPECT_NEAR(s[10].t, bar_jump_target(s[9].t, -1), 0.0011);
    EXPECT_EQ(s[10].t, s[11].t);
    // Space at 220 resumes from where the picture stood.
    EXPECT_EQ(s[12].rest.find("paused"), std::string::npos);
    EXPECT_GE(s[12].t, s[11].t);
    EXPECT_LT(s[12].t, s[11].t + 5.0);
}

TEST(AppRunner, SecondRunKeepsTheFirstLog)
{
    program_run first = run_program({"--window", "--nosound", "--smoke", "2", "--t", "1.5"}, {}, 120.0, light_dir());
    // (all programs here: an orderly end with nothing off removes the guard file)
    ASSERT_EQ(first.exit_code, 0) << first.err;
    std::string first_log = read_run_file(first, "grim-opal-log.txt");
    program_run second = run_program({"--window", "--nosound", "--smoke", "2"}, {}, 120.0, first.dir);
    ASSERT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(read_run_file(second, "grim-opal-log.prev.txt"), first_log);
    std::string second_log = read_run_file(second, "grim-opal-log.txt");
    EXPECT_NE(second_log, first_log);
    EXPECT_TRUE(starts_with(second_log, "GRIM OPAL log, "));
    // An orderly end keeps only what is switched off: no activity line.
    std::vector<std::string> guard = text_lines(read_run_file(second, "grim-opal-guard.txt"));
    ASSERT_EQ(guard.size(), 1u + SLOW_START_EFFECTS.size());
    for (size_t i = 1; i < guard.size(); i++) EXPECT_TRUE(starts_with(guard[i], "off ")) << guard[i];
}

TEST(AppRunner, NoDisplayIsFatal)
{
    program_run run = run_program({"--window", "--nosound"}, {"-DISPLAY", "-WAYLAND_DISPLAY", "-SDL_VIDEODRIVER"});
    EXPECT_EQ(run.exit_code, 1) << run.err;
    std::vector<std::string> log = text_lines(read_run_file(run, "grim-opal-log.txt"));
    int fatal = find_line(log, "FATAL: SDL could not start: ");
    EXPECT_GE(fatal, 0) << run.err;
    EXPECT_NE(run.err.find("FATAL: SDL could not start: "), std::string::npos);
    // GX_NOBOX (set by the harness) puts the box on standard error, naming the log.
    EXPECT_NE(run.err.find("Please send this file:\n" + run.dir + "/grim-opal-log.txt"), std::string::npos) << run.err;
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "(the program ended during: SDL start)");
}

TEST(AppRunner, KilledWhilePlayingLeavesTheActivityInTheGuard)
{
    // A show of the vantora logo alone, so the kill lands on it however long the loading takes.
    std::string dir = light_dir();
    write_run_file(dir, "timeline.txt", "section 0 intro kick=0 energy=0\nseg 0 vantora\nend 600\n");
    program_run run = run_program({"--window", "--nosound"}, {}, 11.0, dir);
    ASSERT_TRUE(run.timed_out) << run.exit_code << "\n" << run.err;
    ASSERT_NE(read_run_file(run, "grim-opal-log.txt").find("\nshaders + content: "), std::string::npos)
        << "the show was playing";
    std::vector<std::string> guard = text_lines(read_run_file(run, "grim-opal-guard.txt"));
    ASSERT_GE(guard.size(), 2u);
    EXPECT_TRUE(starts_with(guard.front(), "build "));
    EXPECT_EQ(guard.back(), "at vantora");

    // The next start reads it, switches the effect off and keeps it off in the guard file.
    program_run next = run_program({"--window", "--nosound", "--smoke", "1"}, {}, 120.0, run.dir);
    EXPECT_EQ(next.exit_code, 0) << next.err;
    std::string log = read_run_file(next, "grim-opal-log.txt");
    EXPECT_NE(log.find("the previous run stopped during: vantora\n"), std::string::npos) << log;
    std::vector<std::string> kept = text_lines(read_run_file(next, "grim-opal-guard.txt"));
    ASSERT_EQ(kept.size(), 2u + SLOW_START_EFFECTS.size());
    EXPECT_EQ(kept[0], guard.front());
    EXPECT_EQ(kept.back(), "off vantora");
}

TEST(AppRunner, UnknownAndIncompleteOptionsAreSkipped)
{
    program_run run =
        run_program({"--frobnicate", "wibble", "--window", "--nosound", "--smoke", "40", "--t"}, {}, 120.0, light_dir());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::vector<smoke_line> s = smoke_lines(run.err);
    ASSERT_EQ(s.size(), 3u) << run.err;
    EXPECT_LT(s[0].t, 0.5) << "the --t without a value starts at 0";
}

TEST(AppRunner, OnlyAnOpenGL30Driver)
{
    // Every program is built as GLSL 1.30 here.
    program_run run = run_program({"--nosound", "--smoke", "1"}, {"MESA_GL_VERSION_OVERRIDE=3.0"}, 120.0, light_dir());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::vector<std::string> log = text_lines(read_run_file(run, "grim-opal-log.txt"));
    int first = find_line(log, "GL 3.3 context: ");
    ASSERT_GE(first, 0) << run.err;
    EXPECT_TRUE(starts_with(log[first + 1], "GL 3.2 context: "));
    EXPECT_TRUE(starts_with(log[first + 2], "GL 3.1 context: "));
    EXPECT_EQ(find_line(log, "GL 3.0 context: "), -1);
    int gl = find_line(log, "GL: ");
    ASSERT_GE(gl, 0);
    EXPECT_NE(log[gl].find(" | GLSL 130"), std::string::npos) << log[gl];
}

TEST(AppRunner, NoOpenGL3IsFatalWithTheDiagnosis)
{
    program_run run = run_program({"--nosound", "--smoke", "1"}, {"MESA_GL_VERSION_OVERRIDE=2.1"}, 60.0, light_dir());
    EXPECT_EQ(run.exit_code, 1) << run.err;
    std::string log = read_run_file(run, "grim-opal-log.txt");
    EXPECT_NE(log.find("GL 3.0 context: "), std::string::npos);
    EXPECT_NE(log.find("FATAL: OpenGL 3.0 or newer is required.\n\nThis machine: "), std::string::npos) << log;
    EXPECT_NE(log.find("\nOpenGL 2.1"), std::string::npos) << log;
}

TEST(AppRunner, GlslVersionOverride)
{
    program_run run = run_program({"--nosound", "--smoke", "1"}, {"GX_GLSL=150"}, 120.0, light_dir());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(read_run_file(run, "grim-opal-log.txt").find(" | GLSL 150\n"), std::string::npos);
}

TEST(AppRunner, ShowEndsByItselfWithoutATimelineFile)
{
    struct row { std::vector<std::string> args; const char* window; };
    const row rows[] = {
        {{"--window", "--nosound", "--t", "192.9"}, "opening the window (windowed)\n"},
        {{"--nosound", "--t", "192.9"}, "opening the window (fullscreen)\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.window);
        program_run run = run_program(r.args, {}, 120.0, light_dir());
        EXPECT_EQ(run.exit_code, 0) << run.err;
        std::string log = read_run_file(run, "grim-opal-log.txt");
        EXPECT_NE(log.find(r.window), std::string::npos) << log;
        size_t finished = log.find("\nfinished at 193.");
        ASSERT_NE(finished, std::string::npos) << log;
        EXPECT_EQ(log.compare(finished + 18, 20, " s of 193.0 s\nplayed"), 0) << log.substr(finished);
        EXPECT_EQ(log.find("(the program ended during:"), std::string::npos);
    }
}

TEST(AppRunner, SmokeRunWithSoundRunsOnTheMusicClock)
{
    program_run run = run_program({"--window", "--smoke", "60", "--t", "30"}, {"SDL_AUDIODRIVER=dummy"}, 120.0, light_dir());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err.find("running silent"), std::string::npos) << run.err;
    std::vector<smoke_line> s = smoke_lines(run.err);
    ASSERT_EQ(s.size(), 4u) << run.err;
    // The music clock starts a device buffer early and then only moves forwards (Right at 20 jumps a bar on).
    EXPECT_NEAR(s[0].t, 30.0, 0.1);
    EXPECT_GE(s[2].t, bar_jump_target(s[1].t, 1) - 0.1);
    EXPECT_GE(s[3].t, s[2].t);
}
