// The scene_render tool as a developer uses it: a PNG of a moment of a scene, the title run frame by
// frame, the prism printed through the risograph program, and usage errors.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const std::string TOOL = std::string(GRIM_BINARY_DIR) + "/tools/scene_render/scene_render";

int run(const std::string& args) {
    std::string cmd = TOOL + " " + args + " 2>/dev/null";
    int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Width and height from a PNG's header, or 0 when the file is not a PNG.
bool png_size(const std::string& path, int* w, int* h) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    unsigned char b[24];
    size_t n = fread(b, 1, sizeof b, f);
    fclose(f);
    if (n != sizeof b || b[0] != 0x89 || b[1] != 'P' || b[2] != 'N' || b[3] != 'G') return false;
    *w = (b[16] << 24) | (b[17] << 16) | (b[18] << 8) | b[19];
    *h = (b[20] << 24) | (b[21] << 16) | (b[22] << 8) | b[23];
    return true;
}

std::string out_path(const char* name) { return std::string(GRIM_BINARY_DIR) + "/scene-tool-" + name + ".png"; }

}  // namespace

TEST(SceneTool, WritesScenesAtTheirCanvasSizes) {
    struct row {
        const char* args;
        const char* name;
        int w, h;
    };
    const row rows[] = {
        {"title 5.6b", "title", 960, 540},        // with --from below
        {"greets 3.1", "greets", 960, 540},
        {"anagram 2.0 --kick auto", "anagram", 960, 540},
        {"prism 9.3b --snare 0.7", "prism-ink", 640, 360},
        {"prism 9.3b --snare 0.7 --riso 160x90", "prism-riso", 160, 90},
    };
    for (const row& r : rows) {
        std::string path = out_path(r.name);
        std::remove(path.c_str());
        std::string args = std::string(r.args);
        size_t space = args.find(' ', args.find(' ') + 1);
        std::string cmd = args.substr(0, space == std::string::npos ? args.size() : space) + " " + path +
                          (space == std::string::npos ? "" : args.substr(space));
        if (std::string(r.name) == "title") cmd += " --from 5.3b";
        ASSERT_EQ(run(cmd), 0) << cmd;
        int w = 0, h = 0;
        ASSERT_TRUE(png_size(path, &w, &h)) << path;
        EXPECT_EQ(w, r.w) << r.name;
        EXPECT_EQ(h, r.h) << r.name;
    }
}

TEST(SceneTool, RejectsBadArguments) {
    std::string path = out_path("bad");
    EXPECT_EQ(run(""), 2);
    EXPECT_EQ(run("nosuchscene 1.0 " + path), 2);
    EXPECT_EQ(run("title 1.0 " + path + " --riso"), 2);
    EXPECT_EQ(run("prism 1.0 " + path + " --riso 0x5"), 2);
    EXPECT_EQ(run("outro 1.0 " + path + " --bogus 3"), 2);
}
