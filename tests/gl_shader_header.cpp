// The header every effect program includes, compiled and drawn by a real driver at GLSL 330 and 130.
#include "gpu/shader.h"
#include "diagnostics/log.h"
#include "embedded/embedded.h"
#include <gtest/gtest.h>
#include <cmath>
#include "support/fake_files.h"
#include "support/gl_program.h"

namespace {

// Writes one helper's result per pixel column: x 0..5 the pastel stops, 6 rot(pi/2) of (1, 0), 7 grain(0.5).
const char* const PROBE =
    "#version 330 core\n"
    "#include \"header.glsl\"\n"
    "void main() {\n"
    "    int x = int(gl_FragCoord.x);\n"
    "    if (x < 6) o = vec4(pastel(float(x) / 6.0), 1.0);\n"
    "    else if (x == 6) o = vec4(rot(PI / 2.0) * vec2(1.0, 0.0), 0.0, 1.0);\n"
    "    else o = vec4(grain(vec3(0.5)), 1.0);\n"
    "}\n";

// The parameter is the GLSL version. One context serves the whole suite, while sources, version
// and messages are set anew for each test.
class ShaderHeader : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(open_test_context(), ""); }
    static void TearDownTestSuite() { close_test_context(); }
    void SetUp() override
    {
        // The header's text comes from the embedded files, so the shipped helpers are what gets
        // compiled. Only the probe around them is made up here.
        const char* header = (const char*)find_embedded("shaders/header.glsl", nullptr);
        ASSERT_NE(header, nullptr);
        fake_files = {{"shaders/header.glsl", header}, {"shaders/probe.frag", PROBE}};
        load_shader_sources_from(fake_each, fake_find);
        set_glsl_version(GetParam());
        clear_shader_messages();
    }
    // The version outlives the test, so it goes back to 330 whichever parameter ran.
    void TearDown() override { set_glsl_version(330); }
};

TEST_P(ShaderHeader, PaletteRotationAndGrain)
{
    program_draw d;
    // One row of eight pixels gives each column of the probe exactly one result.
    d.width = 8;
    d.height = 1;
    std::vector<float> px = render_test_program("probe", d);
    ASSERT_FALSE(px.empty()) << shader_messages();
    const float stops[6][3] = {{1.0f, 0.784f, 0.867f}, {0.804f, 0.706f, 0.859f}, {0.741f, 0.878f, 0.996f},
                               {0.725f, 0.984f, 0.753f}, {0.992f, 1.0f, 0.714f}, {1.0f, 0.839f, 0.647f}};
    for (int i = 0; i < 6; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(px[i * 4 + c], stops[i][c], 0.02f) << "stop " << i;
    EXPECT_NEAR(px[6 * 4 + 0], 0.0f, 1e-5f);
    EXPECT_NEAR(px[6 * 4 + 1], 1.0f, 1e-5f);  // a quarter turn takes x to y
    // The centre of column 7 is (7.5, 0.5), which gives n of about 0.822 and an expected value of
    // about 0.5020. The tolerance of 1e-4 is far below that 0.002 shift, so a grain that did
    // nothing would fail.
    float n = std::fmod(52.9829189f * std::fmod(0.06711056f * 7.5f + 0.00583715f * 0.5f, 1.0f), 1.0f);
    EXPECT_NEAR(px[7 * 4], 0.5f + (n - 0.5f) / 160.0f, 1e-4f);
}

// Both versions run the same checks, as glsl330 and glsl130.
INSTANTIATE_TEST_SUITE_P(Glsl, ShaderHeader, ::testing::Values(330, 130),
                         [](const ::testing::TestParamInfo<int>& i) { return "glsl" + std::to_string(i.param); });

}  // namespace
