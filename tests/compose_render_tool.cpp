// The overlay_render developer tool as a user runs it: PNG files of the overlay at show times.
#include "support/run_program.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// run_tool changes into the run's folder before it starts this path, so GRIM_BINARY_DIR has to be
// absolute.
const std::string TOOL = std::string(GRIM_BINARY_DIR) + "/tools/overlay_render/overlay_render";

// The exit code is -1 when no shell could be started; out holds the tool's stdout followed by its
// stderr, not mixed in the order they were printed.
struct tool_run {
    int exit_code;
    std::string out;
};

// Runs the tool with dir as its working folder, so plain file names in args land there. The shell
// splits args at blanks, while dir sits in single quotes and must not contain one itself.
tool_run run_tool(const std::string& dir, const std::string& args)
{
    std::string cmd = "cd '" + dir + "' && '" + TOOL + "' " + args + " > out.txt 2> err.txt";
    int status = std::system(cmd.c_str());
    tool_run r;
    // std::system gives a wait status with the exit code in bits 8 to 15: an exit with 2 arrives
    // as 512, and 512 >> 8 is 2.
    r.exit_code = status == -1 ? -1 : (status >> 8) & 255;
    std::ifstream o(dir + "/out.txt"), e(dir + "/err.txt");
    r.out = std::string(std::istreambuf_iterator<char>(o), std::istreambuf_iterator<char>());
    r.out += std::string(std::istreambuf_iterator<char>(e), std::istreambuf_iterator<char>());
    return r;
}

// A file that cannot be opened gives an empty string, so a PNG that was never written fails the
// size check and is not indexed.
std::string read_bytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Big-endian, as PNG stores its numbers: the bytes 00 00 05 00 give 5 << 8 = 1280. The casts keep
// a byte above 127 from being sign-extended into the higher ones. The caller makes sure that at +
// 3 is inside the string.
unsigned be32(const std::string& s, size_t at)
{
    return (unsigned char)s[at] << 24 | (unsigned char)s[at + 1] << 16 | (unsigned char)s[at + 2] << 8 |
           (unsigned char)s[at + 3];
}

TEST(OverlayRenderTool, WritesTheOverlayOfTheEmbeddedShow)
{
    std::string dir = make_run_dir();
    tool_run r = run_tool(dir, "@27.5 credit.png 20.0 hud.png --bogus");
    EXPECT_EQ(r.exit_code, 2) << "options come first: " << r.out;

    // A time with @ counts in bars, a plain one in seconds: @27.5 is reported as 48.622 s and 0 as
    // 0.000 s.
    r = run_tool(dir, "--hud @27.5 credit.png 0 start.png");
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("credit.png: t=48.622 s, segment 6 (pt), key \"L"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("start.png: t=0.000 s, segment 0 (vantora), key \"\""), std::string::npos) << r.out;
    for (const char* name : {"credit.png", "start.png"}) {
        std::string png = read_bytes(dir + "/" + name);
        // The signature takes 8 bytes and the IHDR chunk 25 (length 4, type 4, data 13, checksum
        // 4), 33 together. The width starts at 8 + 4 + 4 = 16 and the height at 20, so this check
        // must come before be32.
        ASSERT_GT(png.size(), 33u) << name;
        EXPECT_EQ(png.substr(1, 3), "PNG");
        EXPECT_EQ(be32(png, 16), 1280u);
        EXPECT_EQ(be32(png, 20), 720u);
    }
    EXPECT_GT(read_bytes(dir + "/credit.png").size(), read_bytes(dir + "/start.png").size())
        << "the credit screen has more in it than the empty start with the display";
}

TEST(OverlayRenderTool, ReportsABrokenTimelineFile)
{
    std::string dir = make_run_dir();
    {
        // The inner block closes the stream, which flushes the text to disk before the tool opens
        // the file.
        std::ofstream f(dir + "/broken.txt");
        f << "section 0 intro\nsgment 1 tun\n";
    }
    tool_run r = run_tool(dir, "--timeline broken.txt 1.0 out.png");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("timeline: line 2: unknown keyword 'sgment'"), std::string::npos) << r.out;
    r = run_tool(dir, "--timeline missing.txt 1.0 out.png");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("cannot open missing.txt"), std::string::npos) << r.out;
}

// The layout of the released show: no two pieces of the overlay ever cover the same place, swept at the
// frame rate of a slow display.
TEST(OverlayLayout, TheEmbeddedShowHasNoCollisions)
{
    std::string dir = make_run_dir();
    tool_run r = run_tool(dir, "--collisions 30");
    EXPECT_EQ(r.exit_code, 0) << r.out;
    // The frame count pins the length swept: 5790 steps of 1/30 s are 193 s, plus the first frame.
    // A show of another length needs a new number here.
    EXPECT_NE(r.out.find("overlay layout: no collisions, 5791 frames at 30 fps\n"), std::string::npos) << r.out;
}

// With every effect switched off, or the highway still loading, each of their segments shows the notice,
// placed as the show places it: it never covers a label or a word.
TEST(OverlayLayout, TheNoticeOverEffectsOffOrLoadingCoversNothing)
{
    std::string dir = make_run_dir();
    for (const char* args : {"--off all --collisions 30", "--loading hwy --collisions 30"}) {
        tool_run r = run_tool(dir, args);
        EXPECT_EQ(r.exit_code, 0) << args << "\n" << r.out;
        EXPECT_NE(r.out.find("overlay layout: no collisions, 5791 frames at 30 fps, "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(" of them with the notice\n"), std::string::npos) << args << "\n" << r.out;
    }
    tool_run r = run_tool(dir, "--off tun,bogus --collisions 30");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("overlay_render: unknown effect 'bogus'"), std::string::npos) << r.out;
}

// The sweep finds what a viewer sees: a credit screen that starts under the effect label, an alert that
// cuts into a verse box, and big lettering on top of the credits; words that follow each other do not count.
TEST(OverlayLayout, ReportsEachCollisionWithItsTimeAndPieces)
{
    std::string dir = make_run_dir();
    {
        std::ofstream f(dir + "/crowded.txt");
        // The verses follow each other without overlap: the first starts at 0.5 and lasts 7, so it
        // is gone at 7.5, the second runs from 8 to 12, and the third starts at 12. Touching ends
        // must not count as a collision.
        f << "section 0 a kick=1 energy=0.5\n"
             "seg 0 pt label\n"
             "word 1 8 credit \"music|Sela Marrow\"\n"
             "word 12 4 big \"GRIM\"\n"
             "word 10 8 credit \"code|x\"\n"
             "seg 6 tun\n"
             "word 0.5 7 verse \"a line of verse\"\n"
             "word 4 0.2 alert \"AI ALERT\"\n"
             "word 8 4 verse \"the next line\"\n"
             "word 12 4 verse \"and the next\"\n"
             "end 16\n";
    }
    tool_run r = run_tool(dir, "--timeline crowded.txt --collisions 30");
    EXPECT_EQ(r.exit_code, 1) << r.out;
    // Words are numbered from 0 within their segment, in file order. The 481 frames are 16 * 30
    // steps and the first frame.
    const char* const expected[] = {
        "collision 1.933-4.233 s (bar 0.27), segment 0 (pt): label \"02 PATH TRACER\" and word 0 credit "
        "\"music|Sela Marrow\", ",
        ", segment 0 (pt): word 1 big \"GRIM\" and word 2 credit \"code|x\"",
        ", segment 1 (tun): word 0 verse \"a line of verse\" and word 1 alert \"AI ALERT\"",
        "overlay layout: 3 collisions, 481 frames at 30 fps\n",
    };
    for (const char* e : expected) EXPECT_NE(r.out.find(e), std::string::npos) << e << "\n" << r.out;
    EXPECT_EQ(r.out.find("next"), std::string::npos) << "verse lines that follow each other are no collision\n"
                                                    << r.out;
}

TEST(OverlayLayout, RefusesAFrameRateItCannotUse)
{
    std::string dir = make_run_dir();
    // 1e9 is a valid number but out of range, and nan compares false with both limits, so a check
    // that merely looks for too small or too large would let it through.
    for (const char* bad : {"0", "abc", "1e9", "nan"}) {
        tool_run r = run_tool(dir, std::string("--collisions ") + bad);
        EXPECT_EQ(r.exit_code, 2) << bad;
        EXPECT_NE(r.out.find("overlay_render: not a frame rate from 1 to 240 '" + std::string(bad) + "'"),
                  std::string::npos)
            << r.out;
    }
}

}  // namespace
