// The overlay_render developer tool as a user runs it: PNG files of the overlay at show times.
#include "support/run_program.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

const std::string TOOL = std::string(GRIM_BINARY_DIR) + "/tools/overlay_render/overlay_render";

struct tool_run {
    int exit_code;
    std::string out;
};

tool_run run_tool(const std::string& dir, const std::string& args)
{
    std::string cmd = "cd '" + dir + "' && '" + TOOL + "' " + args + " > out.txt 2> err.txt";
    int status = std::system(cmd.c_str());
    tool_run r;
    r.exit_code = status == -1 ? -1 : (status >> 8) & 255;
    std::ifstream o(dir + "/out.txt"), e(dir + "/err.txt");
    r.out = std::string(std::istreambuf_iterator<char>(o), std::istreambuf_iterator<char>());
    r.out += std::string(std::istreambuf_iterator<char>(e), std::istreambuf_iterator<char>());
    return r;
}

std::string read_bytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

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

    r = run_tool(dir, "--hud @27.5 credit.png 0 start.png");
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("credit.png: t=48.622 s, segment 6 (pt), key \"L"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("start.png: t=0.000 s, segment 0 (vantora), key \"\""), std::string::npos) << r.out;
    for (const char* name : {"credit.png", "start.png"}) {
        std::string png = read_bytes(dir + "/" + name);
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

}  // namespace
