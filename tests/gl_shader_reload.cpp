// Live editing against a real context: a shaders folder of small programs, saved over while "playing"
// (the watch called as the main loop calls it), and what the effects then draw.
#include "diagnostics/log.h"
#include "effects/effect_draw.h"
#include "effects/effect_gpu.h"
#include "effects/effect_table.h"
#include "effects/shader_reload.h"
#include "gpu/shader.h"
#include <gtest/gtest.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "support/gl_program.h"
#include "support/run_program.h"

namespace fs = std::filesystem;

namespace {

// A program of one colour that comes from the shared file "tint.glsl" or is written in place.
std::string flat_program(const std::string& colour, bool with_tint)
{
    // The include takes a single line of the saved text, after the version line, and the line
    // number expected for a broken save counts on that. Without the tint the text has no include
    // at all, so it must not use TINT.
    return std::string("#version 330 core\n") + (with_tint ? "#include \"tint.glsl\"\n" : "") +
           "uniform vec2 R;\nuniform float T;\nuniform int F;\nuniform vec4 M;\nout vec4 o;\n"
           "void main() {\n"
           "    o = vec4(" + colour + ", 1.0);\n"
           "}\n";
}

// The order fixes the indices that the tests use on programs(): 0 is kifs, 1 is tun and 2 is meta.
const char* const KEYS[] = {"kifs", "tun", "meta"};

class ShaderReload : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(open_test_context(), ""); }
    static void TearDownTestSuite()
    {
        // The folder setting, the effect state and the loaded sources all outlive the suite. The
        // program names in the effect state mean nothing once the context is closed, so they are
        // forgotten and the usual sources loaded again.
        set_shader_folder(nullptr);
        close_test_context();
        effect_gpu_forget();
        load_shader_sources();
    }

    void SetUp() override
    {
        // The context is shared by the tests, so what an earlier test left in the effects and in
        // the watch is cleared before new programs are built.
        effect_state_reset();
        effect_gpu_forget();
        shader_reload_forget();
        folder = make_run_dir() + "/shaders";
        fs::create_directories(folder);
        // The tint is pure blue: kifs draws it whole, tun at half strength, and meta is green
        // without including it. A change of this file therefore concerns the first two programs
        // only.
        save("tint.glsl", "const vec3 TINT = vec3(0.0, 0.0, 1.0);\n");
        save("kifs.frag", flat_program("TINT", true));
        save("tun.frag", flat_program("TINT * 0.5", true));
        save("meta.frag", flat_program("vec3(0.0, 1.0, 0.0)", false));
        set_shader_folder(folder.c_str());
        for (const char* key : KEYS) ASSERT_EQ(build_effect_programs(find_effect(key)), 0) << shader_messages;
        programs_before = programs();
    }

    // Writes the file anew with a modification time of its own (later than any before it).
    void save(const std::string& name, const std::string& text)
    {
        fs::path p = fs::path(folder) / name;
        // The stream is a temporary that closes at the end of this statement. The time must be set
        // after that, since a later write would replace it.
        std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
        // The counter keeps quick saves apart even where the clock is coarse: the four files of
        // SetUp get 1 to 4 seconds ahead of now, and a test's first save gets 5.
        fs::last_write_time(p, fs::file_time_type::clock::now() + std::chrono::seconds(++saves));
    }

    // The watch as the main loop runs it, until the rebuilds it started have landed.
    void play_until_rebuilt()
    {
        // This first call passes 1.0 where the later ones pass 0.016. The loop is bounded, so a
        // rebuild that never lands fails the assertion instead of hanging. A save that went
        // unnoticed leaves nothing pending and passes here, which is why the tests compare
        // programs and colours afterwards.
        shader_reload_watch(1.0);
        for (int turn = 0; turn < 2000 && shader_reload_pending(); turn++) shader_reload_watch(0.016);
        ASSERT_FALSE(shader_reload_pending());
    }

    // A different program name shows that an effect was rebuilt, and the same name that it was
    // left alone.
    std::vector<GLuint> programs()
    {
        std::vector<GLuint> out;
        for (const char* key : KEYS) out.push_back(effect_gpu_state[find_effect(key)].main.program);
        return out;
    }

    // The colour the effect draws.
    static std::vector<float> colour_of(const char* key)
    {
        draw_request r = {};
        r.effect = find_effect(key);
        r.picture_width = 64;
        r.picture_height = 36;
        r.time = 1.0f;
        draw_effect(r, TARGET_PICTURE);
        // The size and kind must match those of the draw above, as the pooled target is looked up
        // by them. The programs are flat, so the first pixel stands for the whole picture.
        render_target* t = pooled_target(64, 36, TARGET_PICTURE);
        std::vector<float> pixels = read_target(*t);
        return {pixels[0], pixels[1], pixels[2]};
    }

    std::string folder;
    // Counts the saves of one test, to give every file its own modification time.
    int saves = 0;
    // The names right after SetUp, which the tests compare with those after a save.
    std::vector<GLuint> programs_before;
};

TEST_F(ShaderReload, ASavedProgramIsReplacedWhileTheOthersStay)
{
    EXPECT_NEAR(colour_of("kifs")[2], 1.0f, 0.01f);
    // The include stays although the colour no longer uses TINT, so only the saved text differs
    // and the shared file is untouched.
    save("kifs.frag", flat_program("vec3(1.0, 0.0, 0.0)", true));
    play_until_rebuilt();
    std::vector<GLuint> now = programs();
    EXPECT_NE(now[0], programs_before[0]) << "kifs was rebuilt";
    EXPECT_EQ(now[1], programs_before[1]) << "tun stays";
    EXPECT_EQ(now[2], programs_before[2]) << "meta stays";
    std::vector<float> c = colour_of("kifs");
    EXPECT_NEAR(c[0], 1.0f, 0.01f);
    EXPECT_NEAR(c[2], 0.0f, 0.01f);
    EXPECT_STREQ(shader_reload_program(), "");
}

TEST_F(ShaderReload, ASharedFileRebuildsTheProgramsThatIncludeIt)
{
    save("tint.glsl", "const vec3 TINT = vec3(1.0, 1.0, 0.0);\n");
    play_until_rebuilt();
    std::vector<GLuint> now = programs();
    EXPECT_NE(now[0], programs_before[0]);
    EXPECT_NE(now[1], programs_before[1]);
    EXPECT_EQ(now[2], programs_before[2]) << "meta does not include it";
    // Yellow halved gives 0.5 in red. Under the blue tint, tun's red and kifs's green were both 0,
    // so these values can only come from the new file.
    EXPECT_NEAR(colour_of("tun")[0], 0.5f, 0.01f);
    EXPECT_NEAR(colour_of("kifs")[1], 1.0f, 0.01f);
}

TEST_F(ShaderReload, ABrokenSaveKeepsTheOldProgramWithItsMessageUntilAGoodSave)
{
    std::string broken = flat_program("vec3(1.0, 0.0, 0.0)", true);
    broken.replace(broken.find("    o = vec4("), 0, "    float x = not_declared;\n");  // line 9 of the file
    save("kifs.frag", broken);
    play_until_rebuilt();
    EXPECT_EQ(programs(), programs_before) << "nothing changed on screen";
    EXPECT_NEAR(colour_of("kifs")[2], 1.0f, 0.01f) << "the old picture";
    EXPECT_STREQ(shader_reload_program(), "kifs");
    std::string message = shader_reload_message();
    // Searching backwards from position 0 can match only at the start, so this checks a prefix.
    EXPECT_EQ(message.rfind("kifs.frag:9: ", 0), 0u) << message;
    EXPECT_NE(message.find("not_declared"), std::string::npos) << message;

    save("tun.frag", flat_program("vec3(0.2)", true));  // another save: kifs is still broken
    play_until_rebuilt();
    EXPECT_NE(programs()[1], programs_before[1]);
    EXPECT_STREQ(shader_reload_program(), "kifs") << "the notice stays until kifs builds";

    save("kifs.frag", flat_program("vec3(1.0, 0.0, 0.0)", true));
    play_until_rebuilt();
    EXPECT_NEAR(colour_of("kifs")[0], 1.0f, 0.01f);
    EXPECT_STREQ(shader_reload_program(), "");
    EXPECT_STREQ(shader_reload_message(), "");
}

TEST_F(ShaderReload, AFileMissingFromTheFolderKeepsTheBuiltInOne)
{
    EXPECT_TRUE(shader_file_in_folder("kifs.frag"));
    EXPECT_FALSE(shader_file_in_folder("cloud.frag"));
    const char* cloud = find_shader_source("cloud");
    ASSERT_NE(cloud, nullptr);
    EXPECT_NE(std::string(cloud).find("vec3 pastel(float t)"), std::string::npos) << "the built-in file and header";
    // A program without includes comes back exactly as it was saved in the folder.
    EXPECT_EQ(std::string(find_shader_source("meta")), flat_program("vec3(0.0, 1.0, 0.0)", false));
    save("cloud.frag", flat_program("vec3(0.5)", false));  // a file that appears counts as a change
    EXPECT_TRUE(shader_folder_changed());
}

}  // namespace
