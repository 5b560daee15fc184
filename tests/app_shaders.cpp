// Shaders from a folder in the built program: where the folder is found, --check as a script runs it, and
// a slow rebuild during the show that the hang guard must take for compiling.
#include "support/run_program.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void write(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// A copy of the built-in shaders folder of the source tree.
void copy_shaders(const fs::path& to)
{
    fs::create_directories(to);
    for (const auto& f : fs::directory_iterator(fs::path(GRIM_SOURCE_DIR) / "shaders"))
        fs::copy_file(f.path(), to / f.path().filename(), fs::copy_options::overwrite_existing);
}

// The folder line of the log, "" when there is none.
std::string folder_line(const std::string& log)
{
    for (const std::string& l : text_lines(log))
        if (l.rfind("shaders: from the folder ", 0) == 0) return l;
    return "";
}

// Where the program looks, in order: --shaders; beside the program, then the working directory, each
// also one and two folders up. The program runs in prog/ (its folder and the working directory).
TEST(AppShaders, TheFolderIsFoundWhereTheTimelineIsLookedFor)
{
    fs::path root = fs::path(make_run_dir());
    fs::path prog = root / "a" / "prog";
    fs::create_directories(prog);
    std::string light = run_dir_with_effects_off(SLOW_START_EFFECTS);
    fs::copy_file(fs::path(light) / "grim-opal-guard.txt", prog / "grim-opal-guard.txt");
    const std::vector<std::string> smoke = {"--window", "--nosound", "--scale", "0.25", "--smoke", "2"};
    struct place {
        fs::path folder;
        std::string logged;
    } places[] = {{root / "shaders", prog.string() + "/../../shaders"},
                  {root / "a" / "shaders", prog.string() + "/../shaders"},
                  {prog / "shaders", prog.string() + "/shaders"}};
    // Each run adds a folder nearer than the ones before; the nearest one wins.
    for (const place& p : places) {
        fs::create_directories(p.folder);
        program_run run = run_program(smoke, {}, 240.0, prog.string());
        ASSERT_EQ(run.exit_code, 0) << run.err;
        std::string line = folder_line(read_run_file(run, "grim-opal-log.txt"));
        EXPECT_NE(line.find(p.logged + " ("), std::string::npos) << line;
    }
    fs::path given = root / "mine";
    fs::create_directories(given);
    std::vector<std::string> args = smoke;
    args.insert(args.end(), {"--shaders", given.string()});
    program_run run = run_program(args, {}, 240.0, prog.string());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(folder_line(read_run_file(run, "grim-opal-log.txt")),
              "shaders: from the folder " + given.string() +
                  " (a file missing there is the built-in one; saved files are rebuilt)");
}

TEST(AppShaders, CheckReportsTheTimelineWithoutGL)
{
    fs::path dir = fs::path(make_run_dir());
    write(dir / "timeline.txt", "section 0 a kick=1\nseg -1 kifs\n");
    // No display at all: the timeline needs none.
    program_run run = run_program({"--check"}, {"-DISPLAY", "-WAYLAND_DISPLAY"}, 60.0, dir.string());
    EXPECT_EQ(run.exit_code, 0) << run.err << run.out;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(run_file_exists(run, "grim-opal-log.txt")) << "the check writes no log";

    write(dir / "timeline.txt", "section 0 a kick=1\nseg -1 kifs\n\nseg 4 nosuch\n");
    run = run_program({"--check"}, {"-DISPLAY", "-WAYLAND_DISPLAY"}, 60.0, dir.string());
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, (dir / "timeline.txt").string() + ":4: unknown effect 'nosuch'\n");

    write(dir / "other.txt", "section 0 a\nseg 10 kifs\nseg 9 tun\n");
    run = run_program({"--check", "--timeline", "other.txt"}, {"-DISPLAY", "-WAYLAND_DISPLAY"}, 60.0, dir.string());
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "other.txt:2: seg 0 (bar 10.000) is not after the previous one\n")
        << "a message about a segment names its line";
}

TEST(AppShaders, CheckCompilesTheFolderAndNamesTheAuthorsLines)
{
    fs::path dir = fs::path(make_run_dir());
    copy_shaders(dir / "shaders");
    program_run run = run_program({"--check"}, {"-DISPLAY", "-WAYLAND_DISPLAY"}, 240.0, dir.string());
    EXPECT_EQ(run.exit_code, 0) << run.err << run.out;
    EXPECT_EQ(run.out, "");

    std::string kifs = read_all(dir / "shaders" / "kifs.frag");
    size_t at = kifs.find("    vec2 uv = centred_uv();");
    ASSERT_NE(at, std::string::npos);
    int line = 1 + (int)std::count(kifs.begin(), kifs.begin() + (long)at, '\n');
    kifs.replace(at, 0, "    float one = missing_in_kifs;\n");
    write(dir / "shaders" / "kifs.frag", kifs);
    std::string crystal = read_all(dir / "shaders" / "crystal.glsl");
    crystal += "float broken_in_crystal() { return missing_in_crystal; }\n";
    int crystal_line = (int)std::count(crystal.begin(), crystal.end(), '\n');
    write(dir / "shaders" / "crystal.glsl", crystal);
    for (const char* version : {"330", "150", "130"}) {
        run = run_program({"--check"}, {"-DISPLAY", "-WAYLAND_DISPLAY", std::string("GX_GLSL=") + version}, 240.0,
                          dir.string());
        EXPECT_EQ(run.exit_code, 1) << version;
        std::string kifs_at = (dir / "shaders" / "kifs.frag").string() + ":" + std::to_string(line) + ": ";
        std::string crystal_at = (dir / "shaders" / "crystal.glsl").string() + ":" + std::to_string(crystal_line) + ": ";
        int kifs_lines = 0, crystal_lines = 0;
        for (const std::string& l : text_lines(run.out)) {
            if (contains(l, "missing_in_kifs")) kifs_lines += l.rfind(kifs_at, 0) == 0 ? 1 : 100;
            if (contains(l, "missing_in_crystal")) crystal_lines += l.rfind(crystal_at, 0) == 0 ? 1 : 100;
        }
        EXPECT_EQ(kifs_lines, 1) << version << "\n" << run.out;
        EXPECT_EQ(crystal_lines, 1) << "once, though three programs include it: " << version << "\n" << run.out;
    }
}

// A rebuild that takes 25 s (GX_SLOW_RELOAD) while the show plays: the guard reports the stall as
// compiling and never restarts; the edit lands and the show plays on to its last frame.
TEST(AppShaders, ASlowRebuildIsNeverTakenForAHang)
{
    fs::path dir = fs::path(run_dir_with_effects_off(SLOW_START_EFFECTS));
    copy_shaders(dir / "shaders");
    write(dir / "timeline.txt", "section 0 a kick=1\nseg -1 kifs\n");
    std::atomic<bool> stop{false};
    std::thread editor([&] {
        // Once the show plays, save kifs.frag with a change.
        while (!stop && !contains(read_all(dir / ".run-err"), "smoke frame 40 "))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (stop) return;
        std::string kifs = read_all(dir / "shaders" / "kifs.frag");
        write(dir / "shaders" / "kifs.frag", kifs + "// edited\n");
    });
    program_run run = run_program({"--window", "--nosound", "--scale", "0.25", "--smoke", "200"},
                                  {"GX_SLOW_RELOAD=25"}, 300.0, dir.string());
    stop = true;
    editor.join();
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::string log = read_run_file(run, "grim-opal-log.txt");
    EXPECT_TRUE(contains(log, "  !! nothing for 5 s (compiling kifs (edited), seg ")) << log;
    EXPECT_FALSE(contains(log, "starting again at")) << log;
    EXPECT_TRUE(contains(log, "shaders: kifs rebuilt, on screen ")) << log;
    EXPECT_TRUE(contains(log, "  ...it moved on after ")) << log;
    EXPECT_TRUE(contains(run.err, "smoke frame 200 ")) << "played to the end";
}

}  // namespace
