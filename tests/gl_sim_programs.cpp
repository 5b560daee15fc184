// What the simulation and show programs compute, read back as float states at small sizes: the start
// ignores the input, the reaction-diffusion rests without seeds, the feedback effects stay bounded, the
// datamosh starts every phrase clean, the voxels keep to their palette, the path tracer averages its
// samples with the right weight and the right random numbers.
#include "gpu/shader.h"
#include "diagnostics/log.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include "support/gl_program.h"
#include "support/sim_steps.h"

namespace {

// One context for the whole test program, so that every program is built once.
::testing::Environment* const gl_context = add_one_test_context();

class SimPrograms : public ::testing::Test {
protected:
    void SetUp() override { clear_shader_messages(); }

    // Each program built once per test program.
    static const test_program& program(const char* name, const char* defines = nullptr)
    {
        static std::map<std::string, test_program> built;
        std::string key = std::string(name) + (defines ? defines : "");
        auto it = built.find(key);
        if (it == built.end()) it = built.emplace(key, build_test_program(name, defines)).first;
        EXPECT_NE(it->second.program, 0u) << name << ": " << shader_messages();
        return it->second;
    }

    // One draw of the program over an input state of the size, read back.
    static std::vector<float> step_once(const test_program& p, const std::vector<float>& state, int w, int h,
                                        program_draw d, GLint format = GL_RGBA32F)
    {
        sim_pair s = make_sim_pair(w, h, format);
        load_sim_state(&s, state);
        s.frame = d.frame;
        step_sim(&s, p, d);
        std::vector<float> out = read_target(s.current);
        free_sim_pair(&s);
        return out;
    }
};

// A state of w x h pixels with every pixel the same.
std::vector<float> uniform_state(int w, int h, float r, float g, float b, float a)
{
    std::vector<float> v((size_t)w * h * 4);
    for (size_t i = 0; i < v.size(); i += 4) v[i] = r, v[i + 1] = g, v[i + 2] = b, v[i + 3] = a;
    return v;
}

// A state of varied values 0..3 (a deterministic scramble).
std::vector<float> noise_state(int w, int h)
{
    std::vector<float> v((size_t)w * h * 4);
    uint32_t x = 12345u;
    for (float& f : v) {
        x = x * 1664525u + 1013904223u;
        f = (float)(x >> 8) / 16777216.0f * 3.0f;
    }
    return v;
}

// uv of a pixel centre as the programs compute it.
void pixel_uv(int x, int y, int w, int h, float* u, float* v)
{
    *u = ((float)x + 0.5f - 0.5f * (float)w) / (float)h;
    *v = ((float)y + 0.5f - 0.5f * (float)h) / (float)h;
}

// ---- the start ignores the input ----

struct start_case {
    const char* name;
    int frame;  // the frame at which the program starts afresh
};

void PrintTo(const start_case& c, std::ostream* os)
{
    *os << c.name << " at frame " << c.frame;
}

class StartIgnoresInput : public SimPrograms, public ::testing::WithParamInterface<start_case> {};

TEST_P(StartIgnoresInput, SameOutputOverAnyState)
{
    const int w = 48, h = 27;
    const test_program& p = program(GetParam().name);
    program_draw d;
    d.time = 2.5f;
    d.frame = GetParam().frame;
    d.clock[0] = 9.3f, d.clock[1] = 0.6f, d.clock[2] = 0.8f;
    std::vector<float> a = step_once(p, uniform_state(w, h, 0.0f, 0.0f, 0.0f, 1.0f), w, h, d);
    std::vector<float> b = step_once(p, noise_state(w, h), w, h, d);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
    if (std::string(GetParam().name) == "kal" || std::string(GetParam().name) == "lp") {
        for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], (i % 4 == 3) ? 1.0f : 0.0f) << "value " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Sims, StartIgnoresInput,
                         ::testing::Values(start_case{"kal", 0}, start_case{"lp", 0}, start_case{"rd", 0},
                                           start_case{"mosh", 0}, start_case{"pt", 0}, start_case{"vox", 0},
                                           start_case{"vox", 5}),
                         [](const ::testing::TestParamInfo<start_case>& i) {
                             return std::string(i.param.name) + "_frame" + std::to_string(i.param.frame);
                         });

// ---- reaction-diffusion ----

// The pixels whose (A, B) left (1, 0) after one step from the resting state.
std::vector<int> rd_changed(const std::vector<float>& out, int* wrong_a)
{
    std::vector<int> changed;
    *wrong_a = 0;
    for (size_t i = 0; i < out.size() / 4; ++i) {
        if (out[i * 4] != 1.0f) ++*wrong_a;
        if (out[i * 4 + 1] != 0.0f) changed.push_back((int)i);
    }
    return changed;
}

TEST_F(SimPrograms, ReactionDiffusionRestsExceptUnderTheBrush)
{
    const int w = 192, h = 108;
    const test_program& p = program("rd");
    program_draw d;
    d.frame = 7;
    d.time = 5.0f;
    std::vector<float> out = step_once(p, uniform_state(w, h, 1.0f, 0.0f, 0.0f, 1.0f), w, h, d);
    int wrong_a = 0;
    std::vector<int> changed = rd_changed(out, &wrong_a);
    EXPECT_EQ(wrong_a, 0);
    float bx = 0.55f * std::sin(0.37f * d.time), by = 0.3f * std::sin(0.53f * d.time + 1.0f);
    float radius = 0.018f;
    int inside = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float u, v;
            pixel_uv(x, y, w, h, &u, &v);
            float dist = std::hypot(u - bx, v - by);
            float b = out[((size_t)y * w + x) * 4 + 1];
            if (dist < radius - 0.5f / h) {
                EXPECT_FLOAT_EQ(b, 0.6f) << x << "," << y;
                ++inside;
            } else if (dist > radius + 0.5f / h) {
                EXPECT_EQ(b, 0.0f) << x << "," << y;
            }
        }
    EXPECT_GT(inside, 5);
    EXPECT_GE((int)changed.size(), inside);
}

TEST_F(SimPrograms, ReactionDiffusionRingOnTheBar)
{
    const int w = 192, h = 108;
    const test_program& p = program("rd");
    program_draw d;
    d.frame = 7;
    d.time = 5.0f;
    d.clock[0] = 12.0f;  // the downbeat of bar 3
    d.clock[2] = 1.0f;
    std::vector<float> out = step_once(p, uniform_state(w, h, 1.0f, 0.0f, 0.0f, 1.0f), w, h, d);
    float bx = 0.55f * std::sin(0.37f * d.time), by = 0.3f * std::sin(0.53f * d.time + 1.0f);
    // The seeded pixels away from the brush lie on one ring of radius 0.05 and half width 0.006.
    std::vector<std::pair<float, float>> ring;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float u, v;
            pixel_uv(x, y, w, h, &u, &v);
            float b = out[((size_t)y * w + x) * 4 + 1];
            if (b != 0.0f && std::hypot(u - bx, v - by) > 0.05f) {
                EXPECT_FLOAT_EQ(b, 0.7f);
                ring.push_back({u, v});
            }
        }
    ASSERT_GT(ring.size(), 20u);
    float cx = 0, cy = 0;
    for (auto& q : ring) cx += q.first, cy += q.second;
    cx /= (float)ring.size(), cy /= (float)ring.size();
    for (auto& q : ring) {
        float r = std::hypot(q.first - cx, q.second - cy);
        EXPECT_NEAR(r, 0.05f, 0.006f + 1.5f / h);
    }
    EXPECT_LT(std::fabs(cx), 0.7f);
    EXPECT_LT(std::fabs(cy), 0.4f);
}

TEST_F(SimPrograms, ReactionDiffusionMessageSeedsOnlyItsStrokes)
{
    const int w = 384, h = 216;
    const test_program& p = program("rd");
    program_draw d;
    d.frame = 7;
    d.time = 0.0f;            // the brush is then at (0, 0.25), above the text
    d.extras[0] = 1.0f;       // a bar after the pen started: every letter written
    d.extras[1] = 4.0f;       // melting only after four bars
    std::vector<float> out = step_once(p, uniform_state(w, h, 1.0f, 0.0f, 0.0f, 1.0f), w, h, d);
    const float letter = 0.085f;
    const float half_width = (9 * 0.84f + 0.6f) * 0.5f * letter;
    int strokes = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float u, v;
            pixel_uv(x, y, w, h, &u, &v);
            float a = out[((size_t)y * w + x) * 4], b = out[((size_t)y * w + x) * 4 + 1];
            EXPECT_EQ(a, 1.0f);
            if (b == 0.0f || std::hypot(u, v - 0.3f * std::sin(1.0f)) < 0.02f) continue;
            ++strokes;
            EXPECT_LE(std::fabs(u), half_width + 0.1f * letter) << x << "," << y;
            EXPECT_LE(std::fabs(v), 0.6f * letter) << x << "," << y;
            EXPECT_GT(b, 0.0f);
            EXPECT_LE(b, 0.75f);
        }
    EXPECT_GT(strokes, 200);

    // Before the pen starts nothing is written; with no message asked for nothing either.
    d.extras[0] = -1.0f;
    std::vector<float> before = step_once(p, uniform_state(w, h, 1.0f, 0.0f, 0.0f, 1.0f), w, h, d);
    d.extras[0] = 1.0f;
    d.extras[1] = 0.0f;
    std::vector<float> off = step_once(p, uniform_state(w, h, 1.0f, 0.0f, 0.0f, 1.0f), w, h, d);
    for (size_t i = 0; i < before.size() / 4; ++i) {
        float u, v;
        pixel_uv((int)(i % w), (int)(i / w), w, h, &u, &v);
        if (std::hypot(u, v - 0.3f * std::sin(1.0f)) < 0.02f) continue;
        ASSERT_EQ(before[i * 4 + 1], 0.0f) << "pixel " << i;
        ASSERT_EQ(off[i * 4 + 1], 0.0f) << "pixel " << i;
    }
}

// The reaction-diffusion reads each neighbour with one lookup; the plain form reads every one of them through
// the hand-made filter with wrapped texels. From a developed pattern (the seed, the brush, bar rings and the
// message, wrapping over the edges) every one of the nine neighbour reads gives the same bytes in both forms
// at every pixel, the edge pixels included; a whole step then agrees but for the last bit that the driver's
// compiler may round differently where it fuses the filter's arithmetic with the sums.
TEST_F(SimPrograms, ReactionDiffusionNeighbourFetchesMatchThePlainFilter)
{
    const int w = 160, h = 90;
    const test_program& fast = program("rd");
    const test_program& plain = program("rd", "#define PLAIN_NEIGHBOURS 1");
    const test_program& fast_probe = program("rd", "#define NEIGHBOUR_PROBE 1");
    const test_program& plain_probe = program("rd", "#define PLAIN_NEIGHBOURS 1\n#define NEIGHBOUR_PROBE 1");
    sim_pair s = make_sim_pair(w, h);
    const float extras[4] = {0.4f, 2.0f, 0.0f, 0.0f};
    float clock[4];
    for (int frame = 0; frame < 6; ++frame) {
        float t = 3.0f + (float)frame / 60.0f;
        test_clock(t, clock);
        clock[2] = frame == 2 ? 1.0f : clock[2];
        run_sim_frames(&s, fast, 1, 12, t, clock, extras);
    }
    std::vector<float> developed = read_target(s.current);
    free_sim_pair(&s);
    program_draw d;
    d.frame = 72;
    d.time = 3.1f;
    std::memcpy(d.extras, extras, sizeof extras);
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            d.extras[2] = (float)dx, d.extras[3] = (float)dy;
            std::vector<float> x = step_once(fast_probe, developed, w, h, d);
            std::vector<float> y = step_once(plain_probe, developed, w, h, d);
            ASSERT_EQ(x.size(), y.size());
            EXPECT_EQ(std::memcmp(x.data(), y.data(), x.size() * sizeof(float)), 0) << "offset " << dx << "," << dy;
            // The read is the neighbour itself, wrapped round the grid.
            for (int py : {0, h / 2, h - 1})
                for (int px : {0, w / 3, w - 1}) {
                    int nx = (px + dx + w) % w, ny = (py + dy + h) % h;
                    ASSERT_EQ(x[((size_t)py * w + px) * 4 + 1], developed[((size_t)ny * w + nx) * 4 + 1])
                        << "pixel " << px << "," << py << " offset " << dx << "," << dy;
                }
        }
    std::memcpy(d.extras, extras, sizeof extras);
    std::vector<float> x = step_once(fast, developed, w, h, d), y = step_once(plain, developed, w, h, d);
    ASSERT_EQ(x.size(), y.size());
    int exact = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        ASSERT_NEAR(x[i], y[i], 2e-7f) << "pixel " << (i / 4) % w << "," << i / 4 / w << " channel " << i % 4;
        exact += x[i] == y[i];
    }
    EXPECT_GT(exact, (int)x.size() * 9 / 10);
}

// Built without the extras' code, the step gives the same bytes as the whole program wherever the extras are
// zero, as in the start-up pre-roll: from the seed through a few frames with the brush and bar rings.
TEST_F(SimPrograms, ReactionDiffusionWithoutExtrasMatchesTheWholeStep)
{
    const int w = 160, h = 90;
    const test_program& whole = program("rd");
    const test_program& quiet = program("rd", "#define WITHOUT_EXTRAS 1");
    sim_pair a = make_sim_pair(w, h), b = make_sim_pair(w, h);
    float clock[4];
    for (int frame = 0; frame < 4; ++frame) {
        float t = 2.0f + (float)frame / 60.0f;
        test_clock(t, clock);
        clock[2] = frame == 1 ? 1.0f : clock[2];
        run_sim_frames(&a, whole, 1, 12, t, clock);
        run_sim_frames(&b, quiet, 1, 12, t, clock);
    }
    std::vector<float> x = read_target(a.current), y = read_target(b.current);
    free_sim_pair(&a);
    free_sim_pair(&b);
    ASSERT_EQ(x.size(), y.size());
    EXPECT_EQ(std::memcmp(x.data(), y.data(), x.size() * sizeof(float)), 0);
    int grown = 0;
    for (size_t i = 1; i < x.size(); i += 4) grown += x[i] > 0.1f;
    EXPECT_GT(grown, 100);  // the pattern is there to compare
}

// ---- bounded feedback ----

struct bound_case {
    const char* name;
    float limit;
};

void PrintTo(const bound_case& c, std::ostream* os)
{
    *os << c.name << " below " << c.limit;
}

class FeedbackBounded : public SimPrograms, public ::testing::WithParamInterface<bound_case> {};

// From a saturated state, with a kick and a bar hit stamping their rings, nothing goes past the limit.
TEST_P(FeedbackBounded, NeverPastTheLimit)
{
    const int w = 128, h = 72;
    const test_program& p = program(GetParam().name);
    sim_pair s = make_sim_pair(w, h);
    load_sim_state(&s, uniform_state(w, h, 50.0f, 50.0f, 50.0f, 1.0f));
    s.frame = 1;
    program_draw d;
    for (int i = 0; i < 8; ++i) {
        d.time = 1.0f + (float)i / 60.0f;
        d.clock[0] = 8.0f + (float)i * 0.1f, d.clock[1] = 1.0f, d.clock[2] = 1.0f;
        step_sim(&s, p, d);
        std::vector<float> out = read_target(s.current);
        for (size_t k = 0; k < out.size(); ++k) ASSERT_LE(out[k], GetParam().limit) << "step " << i;
    }
    free_sim_pair(&s);
}

INSTANTIATE_TEST_SUITE_P(Sims, FeedbackBounded, ::testing::Values(bound_case{"kal", 4.0f}, bound_case{"lp", 6.0f}),
                         [](const ::testing::TestParamInfo<bound_case>& i) { return std::string(i.param.name); });

TEST_F(SimPrograms, KaleidoscopeCentreFadesToBlack)
{
    const int w = 128, h = 72;
    const test_program& p = program("kal");
    sim_pair s = make_sim_pair(w, h);
    load_sim_state(&s, uniform_state(w, h, 1.0f, 1.0f, 1.0f, 1.0f));
    s.frame = 1;
    program_draw d;
    d.time = 3.0f;
    for (int i = 0; i < 30; ++i) step_sim(&s, p, d);
    std::vector<float> out = read_target(s.current);
    float centre = 0, edge = 0;
    for (int c = 0; c < 3; ++c) {
        centre += out[((size_t)(h / 2) * w + w / 2) * 4 + c];
        edge += out[((size_t)(h / 2) * w + 2) * 4 + c];
    }
    EXPECT_LT(centre, 1e-3f);
    EXPECT_GT(edge, 0.5f);  // far from the centre the old picture is still there
    free_sim_pair(&s);
}

// ---- datamosh ----

TEST_F(SimPrograms, DatamoshStartsEveryPhraseClean)
{
    const int w = 96, h = 54;
    const test_program& p = program("mosh");
    program_draw d;
    d.time = 7.0f;
    d.clock[1] = 0.4f;
    d.clock[2] = 1.0f;
    std::vector<float> garbage = noise_state(w, h);
    for (float beats : {0.1f, 16.2f, 32.45f, 160.3f}) {
        d.clock[0] = beats;
        d.frame = 0;
        std::vector<float> clean = step_once(p, garbage, w, h, d);
        d.frame = 9;
        std::vector<float> later = step_once(p, garbage, w, h, d);
        EXPECT_EQ(std::memcmp(clean.data(), later.data(), clean.size() * sizeof(float)), 0) << "beat " << beats;
    }
    // Late in a phrase many blocks carry the old (here scrambled) picture instead.
    d.clock[0] = 16.0f * 3.0f + 14.0f;
    d.frame = 0;
    std::vector<float> clean = step_once(p, garbage, w, h, d);
    d.frame = 9;
    std::vector<float> moshed = step_once(p, garbage, w, h, d);
    int differ = 0;
    for (size_t i = 0; i < clean.size(); i += 4) differ += clean[i] != moshed[i] || clean[i + 1] != moshed[i + 1];
    EXPECT_GT(differ, (int)(clean.size() / 4) / 5);
}

// ---- voxels ----

TEST_F(SimPrograms, VoxelsKeepToTheirSixteenColours)
{
    const float palette[16][3] = {{0.110f, 0.094f, 0.188f}, {0.20f, 0.16f, 0.33f}, {0.33f, 0.27f, 0.52f},
                                  {0.50f, 0.45f, 0.72f},    {0.38f, 0.62f, 0.86f}, {0.635f, 0.824f, 1.0f},
                                  {0.86f, 0.94f, 1.0f},     {0.97f, 0.94f, 0.90f}, {1.0f, 0.84f, 0.65f},
                                  {0.99f, 1.0f, 0.71f},     {0.60f, 0.86f, 0.62f}, {0.35f, 0.62f, 0.47f},
                                  {0.22f, 0.40f, 0.36f},    {1.0f, 0.69f, 0.80f},  {0.80f, 0.47f, 0.62f},
                                  {0.55f, 0.30f, 0.45f}};
    const int w = 80, h = 45;
    const test_program& p = program("vox");
    int used[16] = {};
    for (float t : {0.0f, 13.0f, 61.5f}) {
        program_draw d;
        d.width = w, d.height = h, d.time = t, d.frame = 3;
        test_clock(t, d.clock);
        render_target target = draw_test_program(p, d);
        std::vector<float> out = read_target(target);
        free_render_target(&target);
        for (size_t i = 0; i < out.size(); i += 4) {
            int found = -1;
            for (int k = 0; k < 16 && found < 0; ++k)
                if (out[i] == palette[k][0] && out[i + 1] == palette[k][1] && out[i + 2] == palette[k][2]) found = k;
            ASSERT_GE(found, 0) << "pixel " << i / 4 << " at time " << t << ": " << out[i] << " " << out[i + 1] << " "
                                << out[i + 2];
            ++used[found];
        }
    }
    int kinds = 0;
    for (int k : used) kinds += k > 0;
    EXPECT_GE(kinds, 6);  // sky, ground and water bands, dithered between neighbours
}

// ---- path tracer ----

// The random numbers as the path tracer draws them.
float pt_random(uint32_t* state)
{
    *state = *state * 747796405u + 2891336453u;
    uint32_t w = ((*state >> ((*state >> 28u) + 4u)) ^ *state) * 277803737u;
    w = (w >> 22u) ^ w;
    return (float)w / 4294967295.0f;
}

TEST_F(SimPrograms, PathTracerRandomNumbersFollowTheirConstants)
{
    const int w = 17, h = 5;
    const test_program& p = program("pt", "#define RANDOM_PROBE 1");
    for (int frame : {0, 3, 1000}) {
        program_draw d;
        d.width = w, d.height = h, d.frame = frame;
        render_target t = draw_test_program(p, d);
        std::vector<float> out = read_target(t);
        free_render_target(&t);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint32_t state = (uint32_t)x * 1973u + (uint32_t)y * 9277u + (uint32_t)frame * 26699u + 1u;
                for (int k = 0; k < 4; ++k)
                    ASSERT_NEAR(out[((size_t)y * w + x) * 4 + k], pt_random(&state), 1e-6f)
                        << "pixel " << x << "," << y << " frame " << frame << " draw " << k;
            }
    }
}

struct weight_case {
    GLint format;
    float tolerance;
};

void PrintTo(const weight_case& c, std::ostream* os)
{
    *os << (c.format == GL_RGBA32F ? "float32" : "float16") << " accumulation";
}

class PathTracerWeight : public SimPrograms, public ::testing::WithParamInterface<weight_case> {};

// At F = 3 the previous accumulation keeps 3/4 and the new sample gets 1/4: two different previous
// pictures give results 3/4 of their difference apart, and the sample left over lies within 0..16.
TEST_P(PathTracerWeight, NewSampleWeighsAQuarterAtFrameThree)
{
    const int w = 48, h = 27;
    const test_program& p = program("pt");
    program_draw d;
    d.frame = 3;
    d.time = 1.0f;
    std::vector<float> low = step_once(p, uniform_state(w, h, 0.25f, 0.25f, 0.25f, 1.0f), w, h, d, GetParam().format);
    std::vector<float> high = step_once(p, uniform_state(w, h, 2.25f, 2.25f, 2.25f, 1.0f), w, h, d, GetParam().format);
    float tol = GetParam().tolerance;
    int lit = 0;
    for (size_t i = 0; i < low.size(); ++i) {
        if (i % 4 == 3) continue;
        ASSERT_NEAR(high[i] - low[i], 0.75f * 2.0f, tol * (1.0f + high[i])) << "value " << i;
        float fresh = 4.0f * (low[i] - 0.75f * 0.25f);
        ASSERT_GE(fresh, -tol * 4.0f);
        ASSERT_LE(fresh, 16.0f + tol * 4.0f);
        lit += fresh > 0.05f;
    }
    EXPECT_GT(lit, 50);  // one sample a pixel: most paths never reach the light
}

INSTANTIATE_TEST_SUITE_P(Sims, PathTracerWeight,
                         ::testing::Values(weight_case{GL_RGBA32F, 1e-5f}, weight_case{GL_RGBA16F, 2e-3f}),
                         [](const ::testing::TestParamInfo<weight_case>& i) {
                             return i.param.format == GL_RGBA32F ? std::string("float32") : std::string("float16");
                         });

}  // namespace
