// Every simulation and show program builds at each GLSL version the show may ask for, and draws once.
#include "gpu/shader.h"
#include "diagnostics/log.h"
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include "support/gl_program.h"

namespace {

// Builds a fixed list of programs at GLSL 330, 150 and 130, 36 cases in all, and checks the pixels
// of one small draw from each. The cases share one GL context, opened before the first and closed
// after the last. The GLSL version and the shader messages are global state, so SetUp clears the
// messages, the test sets its version before it builds, and TearDown puts 330 back.
const char* const PROGRAMS[] = {"kal", "kal_show", "lp", "lp_show", "rd", "rd_show",
                                "mosh", "mosh_show", "vox", "vox_show", "pt", "pt_show"};

struct build_case {
    const char* name;
    int version;
};

void PrintTo(const build_case& c, std::ostream* os)
{
    *os << c.name << " at GLSL " << c.version;
}

class SimProgramBuild : public ::testing::TestWithParam<build_case> {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(open_test_context(), ""); }
    static void TearDownTestSuite() { close_test_context(); }
    void SetUp() override { clear_shader_messages(); }
    // Done here and not at the end of the test, because a failed ASSERT leaves the test body
    // early.
    void TearDown() override { set_glsl_version(330); }
};

// Compiles and links at the version; a tiny draw makes the driver finish its work and shows the output is finite.
TEST_P(SimProgramBuild, CompilesLinksAndDraws)
{
    set_glsl_version(GetParam().version);
    test_program p = build_test_program(GetParam().name);
    ASSERT_NE(p.program, 0u) << shader_messages();
    program_draw d;
    d.width = 16;
    d.height = 9;
    d.frame = 1;
    d.time = 2.0f;
    render_target state = make_render_target(16, 9, GL_RGBA32F, GL_FLOAT, GL_NEAREST);
    d.input = state.texture;
    render_target t = draw_test_program(p, d);
    std::vector<float> px = read_target(t);
    // The pixels are already copied to px, so the GL objects go before the checks, whose early
    // return would leak them.
    free_render_target(&t);
    free_render_target(&state);
    gl.DeleteProgram(p.program);
    for (size_t i = 0; i < px.size(); ++i) ASSERT_TRUE(std::isfinite(px[i])) << "value " << i;
    // Pixels are four floats each, so alpha sits at 3, 7, 11 and so on; index 7 is pixel 1.
    for (size_t i = 3; i < px.size(); i += 4) ASSERT_EQ(px[i], 1.0f) << "alpha of pixel " << i / 4;
}

std::vector<build_case> all_cases()
{
    std::vector<build_case> cases;
    for (int version : {330, 150, 130})
        for (const char* name : PROGRAMS) cases.push_back({name, version});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Sims, SimProgramBuild, ::testing::ValuesIn(all_cases()),
                         [](const ::testing::TestParamInfo<build_case>& i) {
                             return std::string(i.param.name) + "_glsl" + std::to_string(i.param.version);
                         });

}  // namespace
