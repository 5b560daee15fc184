// Capture mode as a user runs it: PNG files of chosen moments, with and without an X server, and clear
// refusals of requests it cannot do.
#include "support/run_program.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// A test calls this once and keeps the string, since the same directory serves as the run
// directory and as the base of its --out path.
std::string light_dir() { return run_dir_with_effects_off(SLOW_START_EFFECTS); }

// The width and height in a PNG file's header, or 0 x 0.
void png_size(const std::string& path, int* w, int* h)
{
    *w = *h = 0;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return;
    unsigned char b[24];
    // A PNG starts with an 8-byte signature, then the length and type of the IHDR chunk, 4 bytes
    // each; width and height follow at bytes 16 and 20, high byte first. 160 is stored as 0 0 0
    // 160. A file shorter than 24 bytes stays 0 x 0.
    if (std::fread(b, 1, 24, f) == 24 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G') {
        *w = (b[16] << 24) | (b[17] << 16) | (b[18] << 8) | b[19];
        *h = (b[20] << 24) | (b[21] << 16) | (b[22] << 8) | b[23];
    }
    std::fclose(f);
}

// The stdout line of one frame: file, effect key, milliseconds.
bool frame_line(const std::string& line, std::string* file, std::string* key)
{
    char f[1024], k[64];
    double ms = 0;
    // The widths are one less than the buffers, for the terminator. %s stops at white space, so
    // the run directory's path must contain none. A time of zero or less counts as no frame line.
    if (std::sscanf(line.c_str(), "%1023s  %63s  %lf ms/frame", f, k, &ms) != 3 || ms <= 0) return false;
    *file = f;
    *key = k;
    return true;
}

// Expects the frames in the order of want, each as a file name and an effect key. The ASSERTs
// leave this function but not the test that called it, so checks after the call still run.
void expect_frames(const program_run& run, const std::vector<std::pair<std::string, std::string>>& want)
{
    std::vector<std::string> lines = text_lines(run.out);
    ASSERT_EQ(lines.size(), want.size()) << run.out << run.err;
    for (size_t i = 0; i < want.size(); i++) {
        std::string file, key;
        ASSERT_TRUE(frame_line(lines[i], &file, &key)) << lines[i];
        EXPECT_EQ(file, run.dir + "/frames/" + want[i].first);
        EXPECT_EQ(key, want[i].second);
        int w = 0, h = 0;
        png_size(file, &w, &h);
        // Every run checked through here has to pass --size 160x90.
        EXPECT_EQ(w, 160);
        EXPECT_EQ(h, 90);
    }
}

// Mesa reports every GL error the program causes on standard error when MESA_DEBUG is set.
const char* const MESA_REPORTS_GL_ERRORS = "MESA_DEBUG=1";
// Says something only about a run that was given MESA_REPORTS_GL_ERRORS; without it Mesa need not
// print these errors and the check passes regardless.
void expect_no_gl_errors(const program_run& run)
{
    EXPECT_EQ(run.err.find("Mesa: User error"), std::string::npos) << run.err;
}

}  // namespace

// The file name carries the moment, padded and with two decimals: 12.5 becomes n0012.50.png. The
// last check sees that no probe file stays behind in the folder.
TEST(AppCapture, WritesOneFileAMoment)
{
    std::string dir = light_dir();
    program_run run = run_program({"--capture", "12.5,40", "--out", dir + "/frames", "--size", "160x90"},
                                  {MESA_REPORTS_GL_ERRORS}, 120.0, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    expect_no_gl_errors(run);
    expect_frames(run, {{"n0012.50.png", "title"}, {"n0040.00.png", "kifsin"}});
    EXPECT_FALSE(run_file_exists(run, "frames/.grim-opal-capture-probe-0"));
}

TEST(AppCapture, LeavesTheUsersFilesInTheFolderAlone)
{
    std::string dir = light_dir();
    std::filesystem::create_directories(dir + "/frames");
    // Takes the first probe name for a file of the user's. It must keep its content, and the next
    // name, probe-1, must not be left behind either.
    write_run_file(dir, "frames/.grim-opal-capture-probe-0", "mine");
    program_run run = run_program({"--capture", "3", "--out", dir + "/frames", "--size", "160x90"}, {}, 120.0, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(read_run_file(run, "frames/.grim-opal-capture-probe-0"), "mine");
    EXPECT_FALSE(run_file_exists(run, "frames/.grim-opal-capture-probe-1"));
}

TEST(AppCapture, RunsWithoutAnXServer)
{
    std::string dir = light_dir();
    // SDL's offscreen driver needs no display server, and the GL error check shows that drawing
    // works there as well.
    program_run run = run_program({"--capture", "0.2", "--out", dir + "/frames", "--size", "160x90"},
                                  {"-DISPLAY", "-WAYLAND_DISPLAY", "SDL_VIDEODRIVER=offscreen", MESA_REPORTS_GL_ERRORS},
                                  120.0, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    expect_no_gl_errors(run);
    expect_frames(run, {{"n0000.20.png", "vantora"}});
}

TEST(AppCapture, ListEndsAtTextThatIsNoNumber)
{
    std::string dir = light_dir();
    // The moment before the bad text is still captured and the exit code stays 0; the message on
    // standard error tells what was left out. A list with no number at all is refused instead, see
    // not_a_number below.
    program_run run = run_program({"--capture", "3,tail", "--out", dir + "/frames", "--size", "160x90"}, {}, 120.0, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    expect_frames(run, {{"n0003.00.png", "vantora"}});
    EXPECT_NE(run.err.find("--capture: the list ends before \"tail\""), std::string::npos) << run.err;
}

// One request that must be refused. name becomes part of the test's name, so it has to be unique
// and made of letters, digits and underscores. message is a part of the expected text, not the
// whole.
struct refusal {
    const char* name;
    std::vector<std::string> args;  // after --capture; "DIR" is the run directory
    const char* message;
};

// GoogleTest finds this by its name and prints the case's name instead of the raw bytes of the
// struct.
void PrintTo(const refusal& r, std::ostream* os) { *os << r.name; }

class AppCaptureRefuses : public ::testing::TestWithParam<refusal> {};

TEST_P(AppCaptureRefuses, WithAMessageAndNothingWritten)
{
    std::string dir = light_dir();
    // An ordinary file, there for folder_under_a_file, which asks for a folder beneath it.
    write_run_file(dir, "a-file", "x");
    std::vector<std::string> args = {"--capture"};
    // A copy, because the shared parameter is const and DIR is replaced in it. Only the first DIR
    // of an argument is replaced.
    for (std::string a : GetParam().args) {
        size_t at = a.find("DIR");
        if (at != std::string::npos) a.replace(at, 3, dir);
        args.push_back(a);
    }
    program_run run = run_program(args, {}, 120.0, dir);
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "") << "no frame reported";
    EXPECT_FALSE(run_file_exists(run, "frames"));
    // The log must hold no line starting with "loading:", which shows that the refusal came early,
    // not after a long start.
    EXPECT_EQ(read_run_file(run, "grim-opal-log.txt").find("\nloading:"), std::string::npos)
        << "refused before the programs are built";
}

// In not_finite and past_the_end the first moment is good, yet nothing may be written: one bad
// time refuses the whole request. The function at the end turns each case's name field into the
// test's name.
INSTANTIATE_TEST_SUITE_P(
    Requests, AppCaptureRefuses,
    ::testing::Values(
        refusal{"not_a_number", {"soon", "--out", "DIR/frames", "--size", "160x90"}, "--capture: no time given"},
        refusal{"not_finite", {"1,nan", "--out", "DIR/frames", "--size", "160x90"}, "is not a time of the show"},
        refusal{"negative", {"-2", "--out", "DIR/frames", "--size", "160x90"}, "is not a time of the show"},
        refusal{"past_the_end", {"5,1e9", "--out", "DIR/frames", "--size", "160x90"}, "is past the end of the show"},
        refusal{"zero_size", {"5", "--out", "DIR/frames", "--size", "0x90"}, "width and height must be positive"},
        refusal{"too_large", {"5", "--out", "DIR/frames", "--size", "100000x90"}, "the driver renders at most"},
        refusal{"folder_under_a_file", {"5", "--out", "DIR/a-file/frames", "--size", "160x90"},
                "the folder cannot be made"}),
    [](const ::testing::TestParamInfo<refusal>& i) { return std::string(i.param.name); });
