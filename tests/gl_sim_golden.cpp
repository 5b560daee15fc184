// Reviewed pictures of the six simulation effects, each developed from its start for a fixed number of
// frames at a small size with a steady test beat, must match the pictures in tests/fixtures/effects/ to
// within 3/255 on at least 99.5 % of the channels. On a difference the picture drawn now is written beside
// the build (<build>/sim_golden_<key>.png). After looking at it, regenerate the fixtures with
//   GX_UPDATE_EFFECT_FIXTURES=1 tests/with_xvfb.sh build/tests/test_gl_sim_golden
// With GX_EFFECT_SHEETS=<dir> each test also writes <dir>/<key>.png: the effect at three moments, side by side.
#include "gpu/shader.h"
#include "diagnostics/log.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <string>
#include "support/gl_program.h"
#include "support/sim_steps.h"

namespace {

::testing::Environment* const gl_context = add_one_test_context();

struct golden_case {
    effect_run run;
    int frames;  // frames developed before the reviewed picture
};

const golden_case CASES[] = {
    {{"kal", 128, 72, 128, 72, {0, 0, 0, 0}}, 150},
    {{"lp", 128, 72, 128, 72, {0, 0, 0, 0}}, 120},
    {{"rd", 160, 90, 160, 90, {0, 0, 0, 0}}, 40},
    {{"rd", 320, 180, 320, 180, {0.8f, 3.0f, 0, 0}}, 12},  // the message being written
    {{"mosh", 128, 72, 128, 72, {0, 0, 0, 0}}, 150},
    {{"vox", 80, 45, 240, 135, {0, 0, 0, 0}}, 30},
    {{"pt", 96, 54, 96, 54, {0, 0, 0, 0}}, 24},
};

std::string case_name(const golden_case& c)
{
    return std::string(c.run.key) + (c.run.extras[1] > 0.0f ? "_message" : "");
}

void PrintTo(const golden_case& c, std::ostream* os)
{
    *os << case_name(c) << " after " << c.frames << " frames";
}

// The effect at a third, two thirds and the whole of the frames, side by side, twice the size.
void write_sheet(const golden_case& g, const char* dir)
{
    effect_run run = g.run;
    run.state_width *= 2, run.state_height *= 2, run.picture_width *= 2, run.picture_height *= 2;
    int w = run.picture_width, h = run.picture_height;
    std::vector<unsigned char> sheet((size_t)w * 3 * h * 4);
    for (int k = 1; k <= 3; ++k) {
        std::vector<float> px = develop_effect(run, g.frames * k / 3);
        if (px.empty()) return;
        std::vector<unsigned char> b = float_to_bytes(px, w, h);
        for (int y = 0; y < h; ++y)
            std::copy(b.begin() + (size_t)y * w * 4, b.begin() + (size_t)(y + 1) * w * 4,
                      sheet.begin() + ((size_t)y * w * 3 + (size_t)(k - 1) * w) * 4);
    }
    write_bytes_png(sheet, w * 3, h, (std::string(dir) + "/" + case_name(g) + ".png").c_str());
}

class SimGolden : public ::testing::TestWithParam<golden_case> {};

TEST_P(SimGolden, MatchesTheReviewedPicture)
{
    const golden_case& g = GetParam();
    int w = g.run.picture_width, h = g.run.picture_height;
    std::vector<float> px = develop_effect(g.run, g.frames);
    ASSERT_FALSE(px.empty()) << shader_messages();
    std::vector<unsigned char> now = float_to_bytes(px, w, h);
    std::string name = case_name(g);
    std::string fixture = std::string(GRIM_SOURCE_DIR) + "/tests/fixtures/effects/" + name + ".png";
    std::string actual = std::string(GRIM_BINARY_DIR) + "/sim_golden_" + name + ".png";
    if (std::getenv("GX_UPDATE_EFFECT_FIXTURES")) {
        ASSERT_EQ(write_bytes_png(now, w, h, fixture.c_str()), 0);
    }
    if (const char* dir = std::getenv("GX_EFFECT_SHEETS")) write_sheet(g, dir);
    int fw = 0, fh = 0;
    std::vector<unsigned char> want = read_png(fixture.c_str(), &fw, &fh);
    if (want.empty() || fw != w || fh != h) {
        write_bytes_png(now, w, h, actual.c_str());
        FAIL() << "no fixture of " << w << "x" << h << " at " << fixture << "; the picture drawn now is " << actual;
    }
    size_t close = 0;
    for (size_t i = 0; i < now.size(); ++i) close += std::abs((int)want[i] - (int)now[i]) <= 3;
    double share = (double)close / (double)now.size();
    if (share < 0.995) write_bytes_png(now, w, h, actual.c_str());
    EXPECT_GE(share, 0.995) << "differs from " << fixture << "; the picture drawn now is " << actual;
}

INSTANTIATE_TEST_SUITE_P(Sims, SimGolden, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<golden_case>& i) { return case_name(i.param); });

}  // namespace
