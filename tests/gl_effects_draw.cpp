// Effect and scene layers drawn by a real (software) OpenGL driver, with small test programs in place of
// the effects' own: sizes, simulation catch-up, the progressive accumulation and the scene textures.
#include "diagnostics/log.h"
#include "draw/canvas.h"
#include "effects/effect_draw.h"
#include "effects/effect_gpu.h"
#include "effects/effect_table.h"
#include "embedded/embedded.h"
#include "support/fake_files.h"
#include "support/gl_program.h"
#include <gtest/gtest.h>
#include <vector>

namespace {

// Counts its own steps in r, keeps the latest T in g and F in b, sums every T in a.
const char* const COUNTING_STEP =
    "#version 330 core\n"
    "#include \"header.glsl\"\n"
    "void main() {\n"
    "    vec4 last = texelFetch(P, ivec2(gl_FragCoord.xy), 0);\n"
    "    o = vec4(last.r + 1.0, T, float(F), last.a + T);\n"
    "}\n";

// Shows F and the state's count, both divided by 4096.
const char* const COUNT_SHOW =
    "#version 330 core\n"
    "#include \"header.glsl\"\n"
    "void main() {\n"
    "    o = vec4(float(F) / 4096.0, texelFetch(P, ivec2(0), 0).r / 4096.0, 0.0, 1.0);\n"
    "}\n";

// Counts its steps in r and tells in a which build ran: 1 the quiet step, 2 the main program.
const char* const MARKING_STEP =
    "#version 330 core\n"
    "#include \"header.glsl\"\n"
    "void main() {\n"
    "    vec4 last = texelFetch(P, ivec2(gl_FragCoord.xy), 0);\n"
    "#ifdef WITHOUT_EXTRAS\n"
    "    o = vec4(last.r + 1.0, 0.0, 0.0, 1.0);\n"
    "#else\n"
    "    o = vec4(last.r + 1.0, U.y, 0.0, 2.0);\n"
    "#endif\n"
    "}\n";

// Each channel has its own value, so a swapped or missing channel would show in the pixel read
// back.
const char* const FLAT =
    "#version 330 core\n"
    "#include \"header.glsl\"\n"
    "void main() { o = vec4(0.25, 0.5, 0.75, 1.0); }\n";

// The context, programs and simulation targets are made once for the suite and shared by its
// tests. Simulation counts therefore carry over from test to test, which is why tests read a count
// before drawing and compare against it.
class EffectDraw : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // An empty string means the context opened; otherwise the text is the reason and shows in
        // the failure.
        ASSERT_EQ(open_test_context(), "");
        // Reads an embedded file as a C string without asking for its size, so it relies on the
        // file ending in a NUL.
        auto real = [](const char* name) { return std::string((const char*)find_embedded(name, nullptr)); };
        // The header and the shared programs are the real sources; only the effects' own programs
        // are replaced. The fakes must be in place before the loader runs, and the loader before
        // anything is built.
        fake_files = {{"shaders/header.glsl", real("shaders/header.glsl")},
                      {"shaders/cloud.frag", FLAT},
                      {"shaders/kal.frag", MARKING_STEP},
                      {"shaders/kal_show.frag", COUNT_SHOW},
                      {"shaders/post.frag", real("shaders/post.frag")},
                      {"shaders/prism.frag", real("shaders/prism.frag")},
                      {"shaders/pt.frag", COUNTING_STEP},
                      {"shaders/pt_show.frag", COUNT_SHOW},
                      {"shaders/rd.frag", COUNTING_STEP},
                      {"shaders/rd_show.frag", COUNT_SHOW},
                      {"shaders/xfade.frag", real("shaders/xfade.frag")}};
        load_shader_sources_from(fake_each, fake_find);
        ASSERT_EQ(build_shared_programs(), 0) << shader_messages();
        // Only these four effects have programs here, so a test may draw no others, not even
        // through a substitute.
        for (const char* key : {"cloud", "kal", "pt", "rd"}) ASSERT_EQ(build_effect_programs(find_effect(key)), 0) << shader_messages();
        make_layer_textures();
        make_simulation_targets();
    }
    static void TearDownTestSuite()
    {
        // Once the context is closed its object names mean nothing, so the records that hold them
        // are forgotten too. Loading the sources again then puts the embedded ones back in place
        // of the fakes.
        close_test_context();
        effect_gpu_forget();
        forget_accumulation();
        load_shader_sources();
    }
    // Resets switches, scales and flags only; the simulation states and the accumulation on the
    // GPU stay as the previous test left them.
    void SetUp() override { effect_state_reset(); }

    static draw_request request(const char* key, int w, int h)
    {
        // Everything not set below is zero: no frames due, no extras, no restart, no canvas.
        draw_request r = {};
        r.effect = find_effect(key);
        r.picture_width = w;
        r.picture_height = h;
        r.time = 1.0f;
        return r;
    }

    // The first pixel of a float target.
    static std::vector<float> first_pixel(const render_target& t)
    {
        std::vector<float> px(4);
        // Leaves this framebuffer bound for reading and drawing, so code after it must bind its
        // own.
        gl.BindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
        gl.ReadPixels(0, 0, 1, 1, GL_RGBA, GL_FLOAT, px.data());
        return px;
    }
};

TEST_F(EffectDraw, SmallPicturesAreRaisedToTheMinimum)
{
    GLuint texture = draw_effect(request("cloud", 100, 40), TARGET_PICTURE);  // scale 0.5: 50 x 20
    // Asking the pool for the same size and slot gives back the target just drawn, so comparing
    // textures reveals the size that was used.
    render_target* t = pooled_target(64, 36, TARGET_PICTURE);
    EXPECT_EQ(texture, t->texture);
    std::vector<float> px = first_pixel(*t);
    // A tolerance of one 8-bit step, since 0.25 * 255 = 63.75 has no exact value in such a target.
    EXPECT_NEAR(px[0], 0.25f, 1.0f / 255.0f);
    EXPECT_NEAR(px[2], 0.75f, 1.0f / 255.0f);
}

TEST_F(EffectDraw, TunedFactorMultipliesTheFixedOne)
{
    // The tuned 0.5 comes on top of cloud's fixed 0.5, so 640 x 360 is drawn at 160 x 90.
    set_effect_scale(find_effect("cloud"), 0.5f);
    GLuint texture = draw_effect(request("cloud", 640, 360), TARGET_PICTURE);
    EXPECT_EQ(texture, pooled_target(160, 90, TARGET_PICTURE)->texture);
}

TEST_F(EffectDraw, SimulationCatchesUpThreeFramesAtTheirTimes)
{
    int rd = find_effect("rd");
    effect_gpu& g = effect_gpu_state[rd];
    int before = g.sim_frame;
    float count_before = first_pixel(g.sim[0])[0];
    draw_request r = request("rd", 64, 36);
    r.sim_time = 10.0f;
    r.sim_frames_due = 3;
    draw_effect(r, TARGET_PICTURE);
    // Three frames due at rd's 12 steps each make 36 steps.
    EXPECT_EQ(g.sim_frame, before + 36);
    std::vector<float> px = first_pixel(g.sim[0]);
    EXPECT_EQ(px[0], count_before + 36.0f) << "36 simulation draws";
    EXPECT_FLOAT_EQ(px[1], 10.0f) << "the last at the request's time";
    // F is the step's number counted from zero, so the last of 36 steps sees before + 35.
    EXPECT_EQ(px[2], (float)(before + 35));
    // 12 at 10 - 2/60, 12 at 10 - 1/60, 12 at 10, on top of what the earlier steps summed.
    render_target probe = g.sim[0];
    float sum_now = first_pixel(probe)[3];
    r.sim_frames_due = 3;
    draw_effect(r, TARGET_PICTURE);
    // Alpha sums T over every step since the start, so only the difference across this second draw
    // is checked: 119.6 + 119.8 + 120 = 359.4.
    float step_sum = first_pixel(g.sim[0])[3] - sum_now;
    EXPECT_NEAR(step_sum, 12.0f * (10.0f - 2.0f / 60.0f) + 12.0f * (10.0f - 1.0f / 60.0f) + 120.0f, 1e-3);
}

TEST_F(EffectDraw, SimulationCatchesUpAtMostFourFramesAndNothingWhilePaused)
{
    int rd = find_effect("rd");
    int before = effect_gpu_state[rd].sim_frame;
    draw_request r = request("rd", 64, 36);
    r.sim_frames_due = 9;
    draw_effect(r, TARGET_PICTURE);
    // Nine frames are due but four are run: 4 * 12 = 48 steps. The other five are dropped, as the
    // next draw with none due adds nothing.
    EXPECT_EQ(effect_gpu_state[rd].sim_frame, before + 48);
    r.sim_frames_due = 0;
    draw_effect(r, TARGET_PICTURE);
    EXPECT_EQ(effect_gpu_state[rd].sim_frame, before + 48);
}

// A step source that leaves code out under WITHOUT_EXTRAS gets a quiet build: runs without extras (the
// pre-roll) use it, drawn frames (which always pass their extras) the main program. Others get none.
TEST_F(EffectDraw, RunsWithoutExtrasUseTheQuietStep)
{
    int kal = find_effect("kal"), rd = find_effect("rd");
    ASSERT_EQ(build_quiet_steps(), 0) << shader_messages();
    EXPECT_NE(effect_gpu_state[kal].quiet.program, 0u);
    // The fake rd step never mentions WITHOUT_EXTRAS, so a quiet build would be the same program;
    // 0 marks that there is none.
    EXPECT_EQ(effect_gpu_state[rd].quiet.program, 0u);
    effect_gpu& g = effect_gpu_state[kal];
    float count = first_pixel(g.sim[0])[0];
    run_simulation(kal, 3, 2.0f, nullptr, nullptr);
    // sim[0] holds the newest state even after an odd number of steps, here three.
    std::vector<float> px = first_pixel(g.sim[0]);
    EXPECT_EQ(px[0], count + 3.0f);
    EXPECT_EQ(px[3], 1.0f) << "the quiet step";
    draw_request r = request("kal", 64, 36);
    r.sim_frames_due = 1;
    r.extras[1] = 0.5f;
    draw_effect(r, TARGET_PICTURE);
    px = first_pixel(g.sim[0]);
    // One frame due adds a single step for kal, where rd would add twelve.
    EXPECT_EQ(px[0], count + 4.0f);
    EXPECT_EQ(px[3], 2.0f) << "the main program";
    // extras[1] reaches the shader as U.y, which only the main program writes to green.
    EXPECT_EQ(px[1], 0.5f);
}

TEST_F(EffectDraw, AccumulationStopsAt4096Samples)
{
    draw_request r = request("pt", 64, 36);
    // Restarting makes the first draw sample 1 whatever an earlier test accumulated. The loop adds
    // 4999 more draws, well past the limit.
    r.restart_accumulation = 1;
    draw_effect(r, TARGET_PICTURE);
    r.restart_accumulation = 0;
    for (int i = 1; i < 5000; i++) draw_effect(r, TARGET_PICTURE);
    EXPECT_EQ(accumulation_samples(), 4096);
    std::vector<unsigned char> px(4);
    gl.BindFramebuffer(GL_FRAMEBUFFER, pooled_target(64, 36, TARGET_PICTURE)->framebuffer);
    gl.ReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    EXPECT_EQ(px[0], 255) << "the show pass sees F = 4096";
}

TEST_F(EffectDraw, AccumulationRestartsOnASizeChangeAndOnRequest)
{
    draw_request r = request("pt", 128, 72);
    for (int i = 0; i < 3; i++) draw_effect(r, TARGET_PICTURE);
    // A lower bound only, because this depends on what came before: a new size starts the count at
    // 1, while the same size would carry on.
    EXPECT_GE(accumulation_samples(), 3);
    r.picture_width = 256;
    r.picture_height = 144;
    draw_effect(r, TARGET_PICTURE);
    // The draw that restarts also adds its own sample, so the count is 1 and not 0.
    EXPECT_EQ(accumulation_samples(), 1);
    // Brings the count to 2, so that the 1 after the requested restart cannot be left over from
    // the size change.
    draw_effect(r, TARGET_PICTURE);
    r.restart_accumulation = 1;
    draw_effect(r, TARGET_PICTURE);
    EXPECT_EQ(accumulation_samples(), 1);
}

TEST_F(EffectDraw, SwitchedOffEffectIsDrawnByItsSubstitute)
{
    // The substitute candidates tun, kifs and meta are off as well: cloud stands in.
    for (const char* key : {"tun", "kifs", "meta", "rd"}) switch_off(find_effect(key));
    // Has to hold before drawing: cloud is the only candidate this suite has built a program for.
    ASSERT_EQ(substitute_effect(), find_effect("cloud"));
    int before = effect_gpu_state[find_effect("rd")].sim_frame;
    draw_request r = request("rd", 200, 100);
    r.sim_frames_due = 2;
    GLuint texture = draw_effect(r, TARGET_PICTURE);
    // 200 x 100 at cloud's 0.5 is 100 x 50, which is above the 64 x 36 minimum and so not raised.
    EXPECT_EQ(texture, pooled_target(100, 50, TARGET_PICTURE)->texture) << "at the substitute's own scale";
    // Frames due for the switched-off effect are not simulated while another stands in for it.
    EXPECT_EQ(effect_gpu_state[find_effect("rd")].sim_frame, before);
}

TEST_F(EffectDraw, SceneLayerIsTheSceneTextureFlippedPrismIsAPooledTarget)
{
    canvas* c = canvas_create(960, 540);
    canvas* ink = canvas_create(640, 360);
    draw_request r = {};
    // An effect of -1 asks for a scene layer, which is drawn from the canvas instead of an effect
    // program.
    r.effect = -1;
    r.canvas = c;
    r.picture_width = 160;
    r.picture_height = 90;
    int flip = 0;
    EXPECT_EQ(draw_layer(r, TARGET_PICTURE, &flip), scene_texture);
    EXPECT_EQ(flip, 1);
    // The other slot returns the same texture, so two plain scene layers share one and the later
    // draw replaces the earlier.
    EXPECT_EQ(draw_layer(r, TARGET_INCOMING, &flip), scene_texture);
    r.canvas = ink;
    r.prism_layer = 1;
    EXPECT_EQ(draw_layer(r, TARGET_INCOMING, &flip), pooled_target(160, 90, TARGET_INCOMING)->texture);
    // flip still held 1 from the scene layer, so the 0 shows that draw_layer writes it on both
    // paths.
    EXPECT_EQ(flip, 0);
    canvas_free(c);
    canvas_free(ink);
}

}  // namespace
