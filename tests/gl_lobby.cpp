// The hotel lobby under a real driver: both variants built at GLSL 330 and 130, the robots' LEDs turning
// red during an alert, the bare hall's loops against the plain march, and two moments against reference
// pictures (the hall and the monitor cut).
#include "diagnostics/log.h"
#include "draw/canvas.h"
#include "draw/font.h"
#include "gpu/shader.h"
#include "support/effect_golden.h"
#include "support/gl_program.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

const float SECONDS_PER_BAR = 1.7143469409621772f;

// A stand-in for the lobby sign: one-channel coverage with three bars where the text lines stand.
GLuint sign_stand_in()
{
    std::vector<unsigned char> mask(1024 * 512, 0);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 1024; ++x) {
            int row = 511 - y;  // rows bottom first, as the sign texture
            bool line = (row > 40 && row < 118 && x < 600) || (row > 160 && row < 292) || (row > 330 && row < 462);
            mask[(size_t)y * 1024 + x] = line && (x / 40) % 2 == 0 ? 255 : 0;
        }
    return gl_create_texture(1024, 512, GL_R8, GL_RED, GL_UNSIGNED_BYTE, GL_LINEAR, mask.data());
}

class Lobby : public ::testing::Test {
protected:
    static GLuint sign;
    static void SetUpTestSuite()
    {
        ASSERT_EQ(open_test_context(), "");
        sign = sign_stand_in();
    }
    static void TearDownTestSuite()
    {
        if (sign) gl.DeleteTextures(1, &sign);
        sign = 0;
        close_test_context();
    }
    void TearDown() override
    {
        set_glsl_version(330);
    }
};
GLuint Lobby::sign;

std::vector<float> lobby_frame(GLuint sign, float bar, float alert, int w = 160, int h = 90)
{
    program_draw d = effect_moment(bar, w, h);
    d.extras[3] = alert;
    d.input = sign;
    return render_test_program("lobby", d);
}

class LobbyVariants : public Lobby, public ::testing::WithParamInterface<int> {};

TEST_P(LobbyVariants, BothVariantsBuild)
{
    set_glsl_version(GetParam());
    for (bool lowq : {false, true}) {
        clear_shader_messages();
        test_program p = build_test_program("lobby", nullptr, lowq);
        EXPECT_NE(p.program, 0u) << (lowq ? "LOWQ\n" : "\n") << shader_messages();
        if (p.program) gl.DeleteProgram(p.program);
    }
}

INSTANTIATE_TEST_SUITE_P(Glsl, LobbyVariants, ::testing::Values(330, 130),
                         [](const ::testing::TestParamInfo<int>& i) { return "glsl" + std::to_string(i.param); });

TEST_F(Lobby, RobotLedsTurnRedDuringAnAlert)
{
    // Bar 2: the receptionist faces the camera and waves.
    std::vector<float> calm = lobby_frame(sign, 2.5f, 0.0f);
    std::vector<float> alert = lobby_frame(sign, 2.5f, 1.0f);
    ASSERT_FALSE(calm.empty()) << shader_messages();
    ASSERT_EQ(calm.size(), alert.size());
    int redder = 0, other = 0;
    for (size_t i = 0; i < calm.size(); i += 4) {
        float dr = alert[i] - calm[i], db = alert[i + 2] - calm[i + 2];
        redder += dr - db > 0.05f;
        other += db - dr > 0.05f;
    }
    EXPECT_GT(redder, 3) << "eyes, chest lights and the cleaning robot's ring";
    EXPECT_EQ(other, 0);
}

TEST_F(Lobby, MonitorShowsTheSign)
{
    // Bars 4 to 6 cut to the monitor: the sign's lines are drawn where P covers them.
    std::vector<float> with_sign = lobby_frame(sign, 5.0f, 0.0f);
    ASSERT_FALSE(with_sign.empty()) << shader_messages();
    std::vector<unsigned char> none(16, 0);
    GLuint blank = gl_create_texture(4, 4, GL_R8, GL_RED, GL_UNSIGNED_BYTE, GL_LINEAR, none.data());
    std::vector<float> without = lobby_frame(blank, 5.0f, 0.0f);
    gl.DeleteTextures(1, &blank);
    int changed = 0;
    for (size_t i = 0; i < with_sign.size(); i += 4) changed += std::fabs(with_sign[i] - without[i]) > 0.1f;
    EXPECT_GT(changed, 300);
}

// Where only the hall can be near, the march and the taps read the hall alone; the picture is still, to the
// bit, the one marched with the whole scene's map(), in both variants: walking in, at the desk, in the lift
// and with the doors closing on the counter.
TEST_F(Lobby, BareHallLoopsDrawThePlainMarchsPicture)
{
    for (bool lowq : {false, true}) {
        test_program fast = build_test_program("lobby", nullptr, lowq);
        test_program plain = build_test_program("lobby", "#define PLAIN_MARCH 1", lowq);
        ASSERT_NE(fast.program, 0u) << shader_messages();
        ASSERT_NE(plain.program, 0u) << shader_messages();
        for (float bar : {0.5f, 2.5f, 3.6f, 6.6f, 7.6f, 9.2f}) {
            program_draw d = effect_moment(bar, 160, 90);
            d.input = sign;
            render_target a = draw_test_program(fast, d), b = draw_test_program(plain, d);
            std::vector<float> pa = read_target(a), pb = read_target(b);
            free_render_target(&a);
            free_render_target(&b);
            ASSERT_EQ(pa.size(), (size_t)160 * 90 * 4);
            int differing = 0;
            for (size_t i = 0; i < pa.size(); ++i) differing += pa[i] != pb[i];
            EXPECT_EQ(differing, 0) << (lowq ? "LOWQ " : "") << "bar " << bar;
        }
        gl.DeleteProgram(fast.program);
        gl.DeleteProgram(plain.program);
    }
}

class LobbyFrames : public Lobby, public ::testing::WithParamInterface<float> {};

TEST_P(LobbyFrames, MatchesItsReference)
{
    float bar = GetParam();
    std::vector<float> px = lobby_frame(sign, bar, 0.0f);
    ASSERT_FALSE(px.empty()) << shader_messages();
    char name[32];
    std::snprintf(name, sizeof name, "lobby_bar%04.1f", bar);
    std::string message;
    EXPECT_GE(golden_match(px, 160, 90, name, &message), GOLDEN_SHARE) << message;
}

INSTANTIATE_TEST_SUITE_P(Bars, LobbyFrames, ::testing::Values(2.5f, 5.0f),
                         [](const ::testing::TestParamInfo<float>& i) {
                             return "bar_tenths_" + std::to_string((int)std::lround(i.param * 10.0f));
                         });

// Not a check: larger frames across the bars for looking at (--gtest_also_run_disabled_tests).
TEST_F(Lobby, DISABLED_LookAcrossTheBars)
{
    for (float bar : {0.2f, 1.5f, 2.5f, 3.8f, 5.0f, 6.4f, 7.2f, 7.8f, 8.9f, 9.6f}) {
        std::vector<float> px = lobby_frame(sign, bar, 0.0f, 480, 270);
        ASSERT_FALSE(px.empty()) << shader_messages();
        char path[512];
        std::snprintf(path, sizeof path, "%s/look_lobby_bar%04.1f.png", GRIM_BINARY_DIR, bar);
        EXPECT_EQ(write_float_png(px, 480, 270, path), 0);
    }
}

}  // namespace
