// rd's steps drawn split (the quiet build everywhere, the full program only inside the message's lane) give
// the same state, bit for bit, as steps drawn whole, over the whole life of the message and around it.
#include "effects/effect_draw.h"
#include "effects/effect_gpu.h"
#include "effects/effect_table.h"
#include "embedded/embedded.h"
#include "diagnostics/log.h"
#include "gpu/shader.h"
#include "support/fake_files.h"
#include "support/gl_program.h"
#include "support/sim_steps.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

void add_embedded(const char* name, void*)
{
    size_t size = 0;
    const unsigned char* bytes = find_embedded(name, &size);
    fake_files.push_back({name, std::string((const char*)bytes, size)});
}

class SimSplit : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(open_test_context(), "");
        fake_files.clear();
        each_embedded("shaders/", add_embedded, nullptr);
        load_shader_sources_from(fake_each, fake_find);
        rd = find_effect("rd");
        ASSERT_EQ(build_effect_programs(rd), 0) << shader_messages();
        ASSERT_EQ(build_quiet_steps(), 0) << shader_messages();
        make_simulation_targets();
        // A developed pattern to start from: the seed and two frames without extras.
        run_simulation(rd, 3, 0.0f, nullptr, nullptr);
        start = read_target(effect_gpu_state[rd].sim[0]);
        start_frame = effect_gpu_state[rd].sim_frame;
    }
    static void TearDownTestSuite()
    {
        split_simulation_steps(1);
        close_test_context();
    }

    static void restore()
    {
        effect_gpu& g = effect_gpu_state[rd];
        gl.BindTexture(GL_TEXTURE_2D, g.sim[0].texture);
        gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, g.sim[0].width, g.sim[0].height, GL_RGBA, GL_FLOAT, start.data());
        g.sim_frame = start_frame;
    }

    // The states after each frame of a run through the message's life: the pen starts at bar 0.3 of the
    // run and the letters melt one bar later; a bar hit every 0.5 s.
    static std::vector<std::vector<float>> run(int split, bool with_message)
    {
        split_simulation_steps(split);
        restore();
        std::vector<std::vector<float>> states;
        for (int f = 0; f < FRAMES; f++) {
            float time = 1.0f + 0.1f * (float)f;
            float clock[4];
            test_clock(time, clock);
            float extras[4] = {(float)f * BARS_PER_FRAME - 0.3f, with_message ? 1.0f : 0.0f, 0.0f, 0.0f};
            run_simulation(rd, 1, time, clock, extras);
            states.push_back(read_target(effect_gpu_state[rd].sim[0]));
        }
        return states;
    }

    static int rd, start_frame;
    static std::vector<float> start;
    static const int FRAMES = 24;
    static constexpr float BARS_PER_FRAME = 0.12f;  // the run covers bars -0.3 to 2.46 of the message
};

int SimSplit::rd = -1;
int SimSplit::start_frame = 0;
std::vector<float> SimSplit::start;

// The number of values that differ between two states.
int differences(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size()) return -1;
    int n = 0;
    for (size_t i = 0; i < a.size(); i++) n += a[i] != b[i] ? 1 : 0;
    return n;
}

}  // namespace

TEST_F(SimSplit, SplitStepsGiveTheStatesOfWholeSteps)
{
    std::vector<std::vector<float>> whole = run(0, true), split = run(1, true);
    ASSERT_EQ(whole.size(), split.size());
    for (size_t f = 0; f < whole.size(); f++)
        ASSERT_EQ(differences(whole[f], split[f]), 0) << "frame " << f << ", message bar "
                                                      << (float)f * BARS_PER_FRAME - 0.3f;
}

// Without this the comparison above could pass with a message that never acts.
TEST_F(SimSplit, TheMessageChangesTheStateWhileItIsOn)
{
    std::vector<std::vector<float>> with = run(1, true), without = run(1, false);
    EXPECT_EQ(differences(with[1], without[1]), 0) << "before the pen starts";
    EXPECT_GT(differences(with[FRAMES - 1], without[FRAMES - 1]), 1000) << "after the pen has written";
}
