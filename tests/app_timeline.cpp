// The timeline as a user meets it in the built program: timeline.txt beside it, --timeline, a broken file,
// live editing, R, and the end of the show with and without a file.
#include "support/files.h"
#include "support/run_program.h"
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A program directory two levels inside a fresh directory of our own, so that the "../" and "../../"
// places the program also looks at hold nothing left by anyone else. The pre-rolled simulations are
// switched off there by a guard file: these runs look at the timeline, not at them.
std::string program_dir()
{
    fs::path p = fs::path(make_run_dir()) / "x" / "prog";
    fs::create_directories(p);
    fs::path light = run_dir_with_effects_off(SLOW_START_EFFECTS);
    fs::copy_file(light / "grim-opal-guard.txt", p / "grim-opal-guard.txt");
    return p.string();
}

std::string read_all(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

struct smoke_line {
    long frame = -1;
    double t = 0;
    int seg = -1;
    std::string effect;
    bool paused = false;
};

std::vector<smoke_line> smoke_lines(const std::string& err)
{
    std::vector<smoke_line> out;
    for (const std::string& line : text_lines(err)) {
        smoke_line s;
        char effect[32] = "";
        if (std::sscanf(line.c_str(), "smoke frame %ld  t %lf  seg #%d %31s", &s.frame, &s.t, &s.seg, effect) != 4)
            continue;
        s.effect = effect;
        s.paused = line.find("  paused") != std::string::npos;
        out.push_back(s);
    }
    return out;
}

// The highest smoke frame written so far to the running program's standard error, -1 before the first.
long frames_so_far(const std::string& dir)
{
    std::vector<smoke_line> s = smoke_lines(read_all(fs::path(dir) / ".run-err"));
    return s.empty() ? -1 : s.back().frame;
}

// Replaces the file in one step (a reader never sees half of it), with the given modification time.
void replace_file(const fs::path& p, const std::string& text, fs::file_time_type when)
{
    fs::path tmp = p.string() + ".new";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f << text;
    }
    fs::last_write_time(tmp, when);
    fs::rename(tmp, p);
}

const char* TITLE_SHOW = "section 0 a kick=1\nseg -1 title\n";
const char* GREETS_SHOW = "section 0 a kick=1\nseg -1 greets\n";
const char* OUTRO_SHOW = "section 0 a kick=1\nseg -1 outro\n";  // the size of TITLE_SHOW

bool contains_text(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool has_line(const std::string& text, const std::string& line)
{
    for (const std::string& l : text_lines(text))
        if (l == line) return true;
    return false;
}

TEST(AppTimeline, BrokenFileBesideTheProgramPlaysTheEmbeddedShow)
{
    std::string dir = program_dir();
    write_run_file(dir, "timeline.txt", "section 0 a\nseg 0 kifs\nbogus here\n");
    program_run run = run_program({"--window", "--nosound", "--scale", "0.25", "--smoke", "40"}, {}, 120.0, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::string log = read_run_file(run, "grim-opal-log.txt");
    std::string want = (fs::path(dir) / "timeline.txt").string() +
                       ": timeline: timeline.txt:3: unknown keyword 'bogus'; using the embedded timeline";
    EXPECT_TRUE(has_line(log, want)) << "log:\n" << log;
    EXPECT_TRUE(has_line(run.err, "timeline: timeline.txt:3: unknown keyword 'bogus'")) << run.err;
    EXPECT_TRUE(has_line(log, "timeline: timeline.txt:3: unknown keyword 'bogus'")) << "the log hears the parser too";
    std::vector<smoke_line> s = smoke_lines(run.err);
    ASSERT_FALSE(s.empty()) << run.err;
    EXPECT_EQ(s[0].seg, 0);
    EXPECT_EQ(s[0].effect, "vantora") << "the embedded show";
}

TEST(AppTimeline, TimelineOptionAndFileBesideTheProgram)
{
    std::string dir = program_dir();
    fs::path elsewhere = fs::path(dir).parent_path() / "mine.txt";
    std::ofstream(elsewhere) << "section 0 a\nseg -1 outro\nend 100\n";
    write_run_file(dir, "timeline.txt", GREETS_SHOW);
    program_run run = run_program({"--window", "--nosound", "--scale", "0.25", "--smoke", "20", "--timeline", elsewhere.string()}, {}, 120.0, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(has_line(run.err, "timeline: " + elsewhere.string() + " (1 segs)")) << run.err;
    std::vector<smoke_line> s = smoke_lines(run.err);
    ASSERT_FALSE(s.empty()) << run.err;
    EXPECT_EQ(s[0].effect, "outro");

    run = run_program({"--window", "--nosound", "--scale", "0.25", "--smoke", "20"}, {}, 120.0, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    s = smoke_lines(run.err);
    ASSERT_FALSE(s.empty()) << run.err;
    EXPECT_EQ(s[0].effect, "greets") << "timeline.txt beside the program";
}

TEST(AppTimeline, SavingTheFileDuringTheShowTakesEffect)
{
    std::string dir = program_dir();
    fs::path file = fs::path(dir) / "timeline.txt";
    write_run_file(dir, "timeline.txt", TITLE_SHOW);
    std::atomic<long> rewritten_after{-2};
    std::atomic<bool> stop{false};
    // Once the key script of the smoke run is over (turn 300, after its R), save the file anew.
    std::thread editor([&] {
        while (!stop && frames_so_far(dir) < 300) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (stop) return;
        replace_file(file, GREETS_SHOW, fs::file_time_type::clock::now() + std::chrono::seconds(10));
        rewritten_after = frames_so_far(dir);
    });
    program_run run = run_program({"--window", "--nosound", "--scale", "0.25", "--smoke", "800"}, {}, 300.0, dir);
    stop = true;
    editor.join();
    ASSERT_EQ(run.exit_code, 0) << run.err;
    long edited = rewritten_after;
    ASSERT_GE(edited, 300) << "the file was not rewritten during the run";
    std::vector<smoke_line> s = smoke_lines(run.err);
    ASSERT_FALSE(s.empty());
    for (const smoke_line& l : s) {
        if (l.frame <= 300) {
            EXPECT_EQ(l.effect, "title") << "frame " << l.frame;
        }
    }
    EXPECT_EQ(s.back().frame, 800);
    EXPECT_EQ(s.back().effect, "greets") << "the saved file took over\n" << run.err;
    EXPECT_NE(run.err.find("timeline: " + file.string() + " (1 segs)"), std::string::npos);
}

// A broken save fixed half a second later, both in the same second of the file's clock: the watch reads the
// fix although the whole seconds agree (before the key script's R at turn 260 could).
TEST(AppTimeline, AFixSavedInTheSameSecondAsTheBrokenSaveIsRead)
{
    std::string dir = program_dir();
    fs::path file = fs::path(dir) / "timeline.txt";
    write_run_file(dir, "timeline.txt", TITLE_SHOW);
    std::atomic<long> fixed_after{-2};
    std::atomic<bool> stop{false};
    std::thread editor([&] {
        while (!stop && frames_so_far(dir) < 20) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (stop) return;
        auto second = std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now());
        replace_file(file, std::string(GREETS_SHOW) + "bogus\n", second + std::chrono::milliseconds(100));
        while (!stop && read_all(fs::path(dir) / ".run-err").find("unknown keyword 'bogus'") == std::string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (stop) return;
        replace_file(file, GREETS_SHOW, second + std::chrono::milliseconds(600));
        fixed_after = frames_so_far(dir);
    });
    program_run run = run_program({"--window", "--nosound", "--scale", "0.25", "--smoke", "250"}, {}, 120.0, dir);
    stop = true;
    editor.join();
    ASSERT_EQ(run.exit_code, 0) << run.err;
    if (fixed_after < 0 || fixed_after >= 200) GTEST_SKIP() << "the run was too fast to save twice before turn 240";
    std::vector<smoke_line> s = smoke_lines(run.err);
    ASSERT_FALSE(s.empty()) << run.err;
    EXPECT_EQ(s.back().frame, 240);
    EXPECT_EQ(s.back().effect, "greets") << "the fixed save was read\n" << run.err;
}

// Rewrites the file's bytes in place (the same file, the same size) and gives it back its modification time:
// a change that no stamp shows.
void rewrite_unseen(const fs::path& p, const std::string& text)
{
    fs::file_time_type original = fs::last_write_time(p);
    {
        std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
        f.write(text.data(), (std::streamsize)text.size());
    }
    fs::last_write_time(p, original);
}

TEST(AppTimeline, RReloadsTheFileEvenWhenItsStampDidNotChange)
{
    std::string dir = program_dir();
    fs::path file = fs::path(dir) / "timeline.txt";
    write_run_file(dir, "timeline.txt", TITLE_SHOW);
    std::atomic<long> rewritten_after{-2};
    std::atomic<bool> stop{false};
    // As soon as the show runs, change the text in place but keep the file's time and size: the watch cannot
    // tell, R (turn 260) reads it anyway.
    ASSERT_EQ(std::strlen(OUTRO_SHOW), std::strlen(TITLE_SHOW));
    std::thread editor([&] {
        while (!stop && frames_so_far(dir) < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (stop) return;
        rewrite_unseen(file, OUTRO_SHOW);
        rewritten_after = frames_so_far(dir);
    });
    program_run run = run_program({"--window", "--nosound", "--scale", "0.25", "--smoke", "300"}, {}, 120.0, dir);
    stop = true;
    editor.join();
    ASSERT_EQ(run.exit_code, 0) << run.err;
    if (rewritten_after < 0 || rewritten_after >= 240) GTEST_SKIP() << "the run was too fast to edit before the R key";
    std::vector<smoke_line> s = smoke_lines(run.err);
    ASSERT_EQ(s.size(), 16u) << run.err;
    for (const smoke_line& l : s) {
        if (l.frame <= 260) {
            EXPECT_EQ(l.effect, "title") << "frame " << l.frame << ": only R may reload it";
        } else {
            EXPECT_EQ(l.effect, "outro") << "frame " << l.frame;
        }
    }
    std::string log = read_run_file(run, "grim-opal-log.txt");
    EXPECT_TRUE(has_line(log, "timeline: " + file.string() + " read again (R)")) << log;
    EXPECT_TRUE(has_line(log, "timeline: " + file.string() + " (1 segs)")) << log;
}

// Another file renamed over the timeline with the same size and modification time is another file: the
// watch reads it, long before R would.
TEST(AppTimeline, ARenameOverWithTheSameSizeAndTimeIsSeenByTheWatch)
{
    std::string dir = program_dir();
    fs::path file = fs::path(dir) / "timeline.txt";
    write_run_file(dir, "timeline.txt", TITLE_SHOW);
    fs::file_time_type original = fs::last_write_time(file);
    std::atomic<long> rewritten_after{-2};
    std::atomic<bool> stop{false};
    std::thread editor([&] {
        while (!stop && frames_so_far(dir) < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (stop) return;
        replace_file(file, OUTRO_SHOW, original);
        rewritten_after = frames_so_far(dir);
    });
    program_run run = run_program({"--window", "--nosound", "--scale", "0.25", "--smoke", "300"}, {}, 120.0, dir);
    stop = true;
    editor.join();
    ASSERT_EQ(run.exit_code, 0) << run.err;
    if (rewritten_after < 0 || rewritten_after >= 200) GTEST_SKIP() << "the run was too fast to edit well before R";
    std::string log = read_run_file(run, "grim-opal-log.txt");
    std::string changed = "timeline: " + file.string() + " changed, reading it again\n";
    std::string by_r = "timeline: " + file.string() + " read again (R)\n";
    ASSERT_NE(log.find(changed), std::string::npos) << log;
    ASSERT_NE(log.find(by_r), std::string::npos) << log;
    EXPECT_LT(log.find(changed), log.find(by_r)) << "the watch saw it first\n" << log;
    std::vector<smoke_line> s = smoke_lines(run.err);
    ASSERT_FALSE(s.empty()) << run.err;
    EXPECT_EQ(s.back().effect, "outro");
}

// An effect on screen: a run that got stuck here would be blamed on it.
const char* LOGO_SHOW = "section 0 a kick=1\nseg -1 vantora\n";

TEST(AppTimeline, ATimelineOptionNamingAFifoStartsTheEmbeddedShow)
{
    std::string dir = program_dir();
    fs::path fifo = fs::path(dir).parent_path() / "show.fifo";
    ASSERT_TRUE(make_fifo(fifo));
    program_run run = run_program({"--window", "--nosound", "--scale", "0.25", "--smoke", "40", "--timeline", fifo.string()},
                                  {}, 120.0, dir);
    ASSERT_FALSE(run.timed_out) << run.err;
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::string log = read_run_file(run, "grim-opal-log.txt");
    std::string why = "timeline: cannot read " + fifo.string() + ": it is a FIFO, not a regular file";
    EXPECT_TRUE(has_line(log, fifo.string() + ": " + why + "; using the embedded timeline")) << log;
    std::vector<smoke_line> s = smoke_lines(run.err);
    ASSERT_FALSE(s.empty()) << run.err;
    EXPECT_EQ(s[0].effect, "vantora") << "the embedded show";
    EXPECT_FALSE(contains_text(read_run_file(run, "grim-opal-guard.txt"), "\nat ")) << "an orderly end";
}

// A FIFO renamed over the timeline while the show plays: the watch and R refuse it with a message, the show
// plays on with the timeline it had, and nothing stalls, so the watchdog has nothing to blame.
TEST(AppTimeline, AFifoRenamedOverTheTimelineDuringPlayIsRefused)
{
    std::string dir = program_dir();
    fs::path file = fs::path(dir) / "timeline.txt";
    write_run_file(dir, "timeline.txt", LOGO_SHOW);
    std::atomic<long> swapped_after{-2};
    std::atomic<bool> stop{false};
    std::thread editor([&] {
        while (!stop && frames_so_far(dir) < 20) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (stop) return;
        fs::path fifo = fs::path(dir) / "timeline.fifo";
        if (!make_fifo(fifo)) return;
        fs::rename(fifo, file);
        swapped_after = frames_so_far(dir);
    });
    program_run run = run_program({"--window", "--nosound", "--scale", "0.25", "--smoke", "300"}, {}, 200.0, dir);
    stop = true;
    editor.join();
    ASSERT_FALSE(run.timed_out) << run.err;
    ASSERT_EQ(run.exit_code, 0) << run.err;
    ASSERT_GE(swapped_after, 20) << "the FIFO was not put in place during the run";
    if (swapped_after >= 220) GTEST_SKIP() << "the run was too fast to swap the file well before R";
    std::string log = read_run_file(run, "grim-opal-log.txt");
    std::string why = "timeline: cannot read " + file.string() + ": it is a FIFO, not a regular file\n";
    std::string watch = "timeline: " + file.string() + " changed, reading it again\n" + why +
                        "  (the show goes on with the timeline it had)\n";
    std::string by_r = "timeline: " + file.string() + " read again (R)\n" + why +
                       "  (the show goes on with the timeline it had)\n";
    EXPECT_TRUE(contains_text(log, watch)) << log;
    EXPECT_TRUE(contains_text(log, by_r)) << log;
    // (A loaded machine may stall the start-up's compiles; what matters is the show and the file.)
    EXPECT_FALSE(contains_text(log, "!! nothing for 5 s (vantora")) << log;
    EXPECT_FALSE(contains_text(log, "!! nothing for 5 s (reading the timeline file")) << log;
    EXPECT_FALSE(contains_text(log, "stuck for")) << log;
    std::vector<smoke_line> s = smoke_lines(run.err);
    ASSERT_EQ(s.size(), 16u) << run.err;
    for (const smoke_line& l : s) EXPECT_EQ(l.effect, "vantora") << "frame " << l.frame << ": the old show stays";
    std::string guard = read_run_file(run, "grim-opal-guard.txt");
    EXPECT_FALSE(contains_text(guard, "off vantora")) << guard;
    EXPECT_FALSE(contains_text(guard, "\nat ")) << guard;
}

// A timeline may put a segment and the end of the show anywhere a double reaches; a jump there plays it,
// and the log and the smoke lines print those times in a few characters.
TEST(AppTimeline, AShowFarAwayPlaysAndPrintsShortNumbers)
{
    std::string dir = program_dir();
    write_run_file(dir, "timeline.txt", "section 0 a kick=1\nseg -1 title t0=1e30\nseg 1e300 outro t0=-1e30\nend 1e308\n");
    program_run run = run_program({"--window", "--nosound", "--scale", "0.25", "--smoke", "100"}, {}, 120.0, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::vector<smoke_line> s = smoke_lines(run.err);
    ASSERT_FALSE(s.empty()) << run.err;
    EXPECT_EQ(s.back().effect, "outro") << "Page Down reached the far segment\n" << run.err;
    EXPECT_TRUE(has_line(run.err, "smoke frame 100  t 1.714e+300  seg #1 outro")) << run.err;
    EXPECT_TRUE(has_line(read_run_file(run, "grim-opal-log.txt"), "quit at 1.714e+300 s of 1.000e+308 s"))
        << read_run_file(run, "grim-opal-log.txt");
}

TEST(AppTimeline, WithAFileTheShowPausesAtItsEnd)
{
    std::string dir = program_dir();
    write_run_file(dir, "timeline.txt", "section 0 a kick=1\nseg -1 title\nend 3\n");
    program_run run = run_program({"--window", "--nosound", "--scale", "0.25", "--smoke", "400", "--t", "2.5"}, {}, 120.0, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::vector<smoke_line> s = smoke_lines(run.err);
    ASSERT_FALSE(s.empty()) << run.err;
    EXPECT_EQ(s.back().frame, 400) << "the run did not end at the end of the show";
    bool paused_at_end = false;
    for (const smoke_line& l : s) {
        EXPECT_LE(l.t, 3.0 + 0.1) << "frame " << l.frame << ": the show does not run past its end";
        if (l.paused && std::fabs(l.t - 2.95) < 1e-6) paused_at_end = true;
    }
    EXPECT_TRUE(paused_at_end) << run.err;
}

TEST(AppTimeline, WithoutAFileTheShowFinishes)
{
    std::string dir = program_dir();
    program_run run = run_program({"--window", "--nosound", "--scale", "0.25", "--smoke", "100000", "--t", "192.7"}, {}, 120.0, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::string log = read_run_file(run, "grim-opal-log.txt");
    // The last frame may end a little past the end (a frame of the drawn show takes its time).
    size_t finished = log.find("\nfinished at 193.");
    ASSERT_NE(finished, std::string::npos) << log;
    EXPECT_EQ(log.compare(finished + 18, 14, " s of 193.0 s\n"), 0) << log.substr(finished);
    std::vector<smoke_line> s = smoke_lines(run.err);
    ASSERT_FALSE(s.empty());
    EXPECT_LT(s.back().frame, 100000) << "the program left at the end of the show";
    for (const smoke_line& l : s) EXPECT_FALSE(l.paused) << "frame " << l.frame;
}

}  // namespace
