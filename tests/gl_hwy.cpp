// The desert highway under a real driver: the terrain bake's numbers read back at a reduced size, the
// camera keys through the camera probe, every variant built at GLSL 330 and 130, the stretches' loops
// against the plain march, and frames of the road against reference pictures. The highway compiles
// slowly, so all of it lives in this one program.
#include "diagnostics/log.h"
#include "draw/font.h"
#include "effects/terrain.h"
#include "gpu/shader.h"
#include "support/effect_golden.h"
#include "support/gl_program.h"
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>

namespace {

std::vector<std::string> reported;  // activity texts and steps of the bake, in order

void record_activity(const char* text) { reported.push_back(text); }
void record_step(const char* name) { reported.push_back(std::string("step ") + name); }

const float SECONDS_PER_BAR = 1.7143469409621772f;
const float ROAD_BED = 0.45f;       // the terrain under the road
const float SUN_X = -0.3503f, SUN_Z = -0.9366f, SUN_SLOPE = 0.1890f, SHADOW_LIFT = 0.1f;

float road_x(float z)
{
    if (z <= 440.0f) return 14.0f * std::sin(0.011f * z) + 6.0f * std::sin(0.027f * z + 1.3f) + 2.0f * std::sin(0.061f * z + 0.4f) - 9.6f;
    return road_x(440.0f);  // only used below 440 here
}

// The baked terrain read back: width x height RGBA floats, bottom row first.
struct baked_terrain {
    int width = 0, height = 0;
    std::vector<float> px;

    float at(int x, int y, int c) const { return px[((size_t)y * width + x) * 4 + c]; }
    // Height at a world point: bilinear between texel centres, mirrored beyond the edges (as the sampler).
    float height_at(float wx, float wz) const
    {
        float u = (wx - TERRAIN_WORLD_X) / TERRAIN_WORLD_WIDTH * width - 0.5f;
        float v = (wz - TERRAIN_WORLD_Y) / TERRAIN_WORLD_HEIGHT * height - 0.5f;
        int i = (int)std::floor(u), j = (int)std::floor(v);
        float fx = u - i, fy = v - j;
        auto texel = [&](int x, int y) { return at(mirror(x, width), mirror(y, height), 0); };
        return (texel(i, j) * (1 - fx) + texel(i + 1, j) * fx) * (1 - fy) + (texel(i, j + 1) * (1 - fx) + texel(i + 1, j + 1) * fx) * fy;
    }
    static int mirror(int i, int n)
    {
        int period = 2 * n;
        i = ((i % period) + period) % period;
        return i < n ? i : period - 1 - i;
    }
    float world_x(int x) const { return TERRAIN_WORLD_X + (x + 0.5f) / width * TERRAIN_WORLD_WIDTH; }
    float world_z(int y) const { return TERRAIN_WORLD_Y + (y + 0.5f) / height * TERRAIN_WORLD_HEIGHT; }
};

// The shadow and hollow rules on the read-back heights.
float expected_shadow(const baked_terrain& b, float x, float z, float h)
{
    float lit = 1.0f, t = 0.0f, dt = 0.5f * 1.14f;
    for (int i = 0; i < 46; ++i) {
        t += dt;
        float ray = h + SHADOW_LIFT + SUN_SLOPE * t;
        float k = (ray - b.height_at(x + SUN_X * t, z + SUN_Z * t)) / (0.05f * dt + 0.12f);
        lit = std::fmin(lit, std::fmax(0.0f, std::fmin(1.0f, k)));
        dt *= 1.14f;
    }
    return lit;
}

float expected_hollow(const baked_terrain& b, float x, float z, float h)
{
    float sum = 0.0f;
    for (int i = 0; i < 16; ++i) {
        float a = (float)(i / 2) * 3.14159265f / 4.0f, r = i % 2 == 0 ? 2.5f : 6.0f;
        sum += b.height_at(x + r * std::cos(a), z + r * std::sin(a));
    }
    return 0.3f * (sum / 16.0f - h);
}

class Highway : public ::testing::Test {
protected:
    static baked_terrain bake;      // 128 x 256
    static render_target frame_terrain;  // 512 x 1024, for the frames
    static GLuint atlas;

    static void SetUpTestSuite()
    {
        ASSERT_EQ(open_test_context(), "");
        clear_shader_messages();
    }
    static void TearDownTestSuite()
    {
        if (frame_terrain.texture) free_render_target(&frame_terrain);
        if (atlas) gl.DeleteTextures(1, &atlas);
        frame_terrain = {};
        atlas = 0;
        close_test_context();
    }
    static void need_small_bake()
    {
        if (!bake.px.empty()) return;
        reported.clear();
        render_target t = {};
        terrain_reports r = {record_activity, record_step};
        ASSERT_EQ(terrain_bake_sized(128, 256, &t, r), 0) << shader_messages();
        bake.width = t.width;
        bake.height = t.height;
        bake.px = read_target(t);
        free_render_target(&t);
    }
    static void need_frame_inputs()
    {
        if (frame_terrain.texture) return;
        terrain_reports r = {nullptr, nullptr};
        ASSERT_EQ(terrain_bake_sized(512, 1024, &frame_terrain, r), 0) << shader_messages();
        ASSERT_EQ(fonts_init(), 0);
        atlas = make_sign_atlas();
        ASSERT_NE(atlas, 0u);
    }
};
baked_terrain Highway::bake;
render_target Highway::frame_terrain;
GLuint Highway::atlas;

TEST_F(Highway, BakeReportsEveryStripInOrder)
{
    need_small_bake();
    std::vector<std::string> want = {"hwy terrain bake: compiling", "step hwy bake shader"};
    for (int pass = 1; pass <= 2; ++pass)
        for (int s = 1; s <= 16; ++s)
            want.push_back("hwy terrain bake: pass " + std::to_string(pass) + ", strip " + std::to_string(s) + "/16");
    EXPECT_EQ(reported, want);
}

TEST_F(Highway, BakeCoversTheWorldRectangle)
{
    // The road bed lies exactly under the winding centre line: it shows where each texel sits in the world.
    need_small_bake();
    int on_road = 0, off_road = 0;
    double far_difference = 0.0;
    for (int y = 0; y < bake.height; ++y) {
        float z = bake.world_z(y);
        if (z > 430.0f) continue;
        for (int x = 0; x < bake.width; ++x) {
            float dx = std::fabs(bake.world_x(x) - road_x(z));
            if (dx < 2.5f) {
                EXPECT_NEAR(bake.at(x, y, 0), ROAD_BED, 2e-3f) << "texel " << x << "," << y;
                ++on_road;
            } else if (dx > 30.0f && dx < 60.0f && z < 100.0f) {
                far_difference += std::fabs(bake.at(x, y, 0) - ROAD_BED);
                ++off_road;
            }
        }
    }
    EXPECT_GT(on_road, 150);
    ASSERT_GT(off_road, 500);
    EXPECT_GT(far_difference / off_road, 0.8) << "the dunes rise away from the road";
}

TEST_F(Highway, BakeShadowAndHollowFollowTheirRules)
{
    need_small_bake();
    int shadowed = 0, checked = 0;
    for (int y = 3; y < bake.height - 3; y += 7)
        for (int x = 3; x < bake.width - 3; x += 5) {
            float wx = bake.world_x(x), wz = bake.world_z(y), h = bake.at(x, y, 0);
            EXPECT_NEAR(bake.at(x, y, 1), expected_shadow(bake, wx, wz, h), 0.06f) << "shadow at " << x << "," << y;
            EXPECT_NEAR(bake.at(x, y, 2), expected_hollow(bake, wx, wz, h), 0.02f + 0.01f * std::fabs(h))
                << "hollow at " << x << "," << y;
            EXPECT_GE(bake.at(x, y, 3), 0.0f);
            EXPECT_LE(bake.at(x, y, 3), 1.0f);
            shadowed += bake.at(x, y, 1) < 0.5f;
            ++checked;
        }
    EXPECT_GT(shadowed, checked / 50) << "the low sun casts shadows behind dunes and buttes";
    EXPECT_LT(shadowed, checked / 2);
}

// Camera probe: columns 0..3 hold eye and road position, target and height, offset/ahead/ratio/lift, turn.
struct camera_state {
    float eye[3], road, target[3], height, offset, ahead, ratio, lift, turn, centre;
};

camera_state probe_camera(float bar)
{
    program_draw d;
    d.width = 4;
    d.height = 1;
    d.time = bar * SECONDS_PER_BAR;
    std::vector<float> px = render_test_program("hwy", d, "#define CAMERA_PROBE 1");
    camera_state c = {};
    if (px.size() < 16) return c;
    c = {{px[0], px[1], px[2]}, px[3], {px[4], px[5], px[6]}, px[7], px[8], px[9], px[10], px[11], px[12], px[13]};
    return c;
}

struct camera_key {
    float bar, height, offset, ahead, ratio, lift, turn;
};

TEST_F(Highway, CameraPassesThroughItsKeys)
{
    const camera_key keys[] = {{0, 1.5f, 3.4f, 14, 0.5f, 0, -2.8f},   {2.7f, 8.5f, 1, 40, 0.4f, 0, -0.5f},
                               {8, 1.4f, 0.15f, 26, 0.6f, 0, 0},      {12.5f, 13, 1.2f, 44, 0.55f, 0, 0},
                               {13.7f, 7.5f, 0.5f, 40, 0.6f, 26, 0},  {16, 0.62f, 0, 10, 0.95f, 0, 0}};
    for (const camera_key& k : keys) {
        camera_state c = probe_camera(k.bar);
        EXPECT_NEAR(c.height, k.height, 1e-3f) << "bar " << k.bar;
        EXPECT_NEAR(c.offset, k.offset, 1e-3f) << "bar " << k.bar;
        EXPECT_NEAR(c.ahead, k.ahead, 1e-3f) << "bar " << k.bar;
        EXPECT_NEAR(c.ratio, k.ratio, 1e-4f) << "bar " << k.bar;
        EXPECT_NEAR(c.lift, k.lift, 1e-3f) << "bar " << k.bar;
        EXPECT_NEAR(c.turn, k.turn, 1e-4f) << "bar " << k.bar;
    }
}

TEST_F(Highway, CameraRoadPositionIsTheIntegralOfTheSpeed)
{
    // 548.38 road units over the 16 bars, ending half a unit before the door at 513.48.
    EXPECT_NEAR(probe_camera(16).road, 513.48f, 0.01f);
    EXPECT_NEAR(probe_camera(0).road, 513.48f - 548.38f, 0.02f);
    EXPECT_NEAR(probe_camera(1).road, 513.48f - 548.38f + 13.5f, 0.02f);
    EXPECT_NEAR(probe_camera(6).road - probe_camera(5).road, 42.0f, 0.02f);
    camera_state end = probe_camera(16);
    EXPECT_NEAR(end.eye[1], 0.6f + 0.62f, 2e-3f) << "at the door, 0.62 above the road";
    EXPECT_NEAR(end.eye[0], end.centre, 2e-3f);
}

TEST_F(Highway, CameraNeverOvershootsBetweenKeys)
{
    // The dive from 10.5 at bar 3.4 to 1.4 at bar 5 stays between the two.
    for (float bar = 3.45f; bar < 5.0f; bar += 0.1f) {
        camera_state c = probe_camera(bar);
        EXPECT_LE(c.height, 10.5f + 1e-3f) << bar;
        EXPECT_GE(c.height, 1.4f - 1e-3f) << bar;
    }
}

// Every variant the show and the shader test build, at both GLSL versions.
struct variant {
    const char* defines;
    bool lowq;
};
const variant VARIANTS[] = {{nullptr, false},
                            {nullptr, true},
                            {"#define BAKE 1", false},
                            {"#define NO_CITY 1", false},
                            {"#define NO_GROUND 1", false},
                            {"#define NO_OBJECT 1", false},
                            {"#define NO_THIN 1", false},
                            {"#define NO_FACADE 1", false},
                            {"#define ONE_BOUNCE 1", false},
                            {"#define NO_ROOMS 1\n#define NO_SIGNS 1\n#define NO_TRAILS 1", false},
                            {"#define NO_CITY 1\n#define NO_GROUND 1\n#define NO_OBJECT 1", false},
                            {"#define NO_CITY 1\n#define NO_GROUND 1\n#define NO_OBJECT 1", true},
                            {"#define NO_THIN 1\n#define NO_FACADE 1", true},
                            {"#define CAMERA_PROBE 1", false}};

class HighwayVariants : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(open_test_context(), ""); }
    static void TearDownTestSuite() { close_test_context(); }
    void TearDown() override
    {
        set_glsl_version(330);
    }
};

TEST_P(HighwayVariants, EveryVariantBuilds)
{
    set_glsl_version(GetParam());
    for (const variant& v : VARIANTS) {
        clear_shader_messages();
        test_program p = build_test_program("hwy", v.defines, v.lowq);
        EXPECT_NE(p.program, 0u) << (v.lowq ? "LOWQ " : "") << (v.defines ? v.defines : "") << "\n" << shader_messages();
        if (p.program) gl.DeleteProgram(p.program);
    }
}

INSTANTIATE_TEST_SUITE_P(Glsl, HighwayVariants, ::testing::Values(330, 130),
                         [](const ::testing::TestParamInfo<int>& i) { return "glsl" + std::to_string(i.param); });

// Frames: the program drawn at 160x90 with the reduced bake and the real atlas.
std::vector<float> highway_frame(GLuint terrain, GLuint atlas, float bar, float alert, int w = 160, int h = 90)
{
    program_draw d = effect_moment(bar, w, h);
    d.extras[3] = alert;
    d.input = terrain;
    d.unit2 = atlas;
    return render_test_program("hwy", d);
}

// Values of two pictures that differ at all, counted over every channel.
int differing_values(const std::vector<float>& a, const std::vector<float>& b)
{
    int n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
    return n + (int)(a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
}

// The stretches' loops leave parts out only where their tests fail, so the picture is, to the bit, the
// one marched over the whole scene in a single loop: in the desert looking back and towards the town, on
// the street before the town, down the street in town with the traffic, over the town, by the big wheel
// and at the hotel's door, during an alert too.
TEST_F(Highway, StretchLoopsDrawThePlainMarchsPicture)
{
    need_frame_inputs();
    test_program fast = build_test_program("hwy"), plain = build_test_program("hwy", "#define PLAIN_MARCH 1");
    ASSERT_NE(fast.program, 0u) << shader_messages();
    ASSERT_NE(plain.program, 0u) << shader_messages();
    struct moment {
        float bar, alert;
    };
    for (moment m : {moment{0.5f, 0.0f}, moment{2.5f, 0.0f}, moment{4.8f, 0.0f}, moment{6.5f, 0.0f},
                     moment{9.6f, 1.0f}, moment{11.5f, 0.0f}, moment{12.6f, 0.0f}, moment{15.6f, 0.0f}}) {
        program_draw d = effect_moment(m.bar, 160, 90);
        d.extras[3] = m.alert;
        d.input = frame_terrain.texture;
        d.unit2 = atlas;
        render_target a = draw_test_program(fast, d), b = draw_test_program(plain, d);
        std::vector<float> pa = read_target(a), pb = read_target(b);
        free_render_target(&a);
        free_render_target(&b);
        ASSERT_EQ(pa.size(), (size_t)160 * 90 * 4);
        EXPECT_EQ(differing_values(pa, pb), 0) << "bar " << m.bar;
    }
    gl.DeleteProgram(fast.program);
    gl.DeleteProgram(plain.program);
}

class HighwayFrames : public Highway, public ::testing::WithParamInterface<float> {};

TEST_P(HighwayFrames, MatchesItsReference)
{
    need_frame_inputs();
    float bar = GetParam();
    std::vector<float> px = highway_frame(frame_terrain.texture, atlas, bar, 0.0f);
    ASSERT_FALSE(px.empty()) << shader_messages();
    char name[32];
    std::snprintf(name, sizeof name, "hwy_bar%04.1f", bar);
    std::string message;
    EXPECT_GE(golden_match(px, 160, 90, name, &message), GOLDEN_SHARE) << message;
}

INSTANTIATE_TEST_SUITE_P(Bars, HighwayFrames, ::testing::Values(1.0f, 2.7f, 8.0f, 16.0f),
                         [](const ::testing::TestParamInfo<float>& i) {
                             std::string s = std::to_string((int)std::lround(i.param * 10.0f));
                             return "bar_tenths_" + s;
                         });

TEST_F(Highway, LampsTurnRedDuringAnAlert)
{
    need_frame_inputs();
    std::vector<float> calm = highway_frame(frame_terrain.texture, atlas, 7.0f, 0.0f);
    std::vector<float> alert = highway_frame(frame_terrain.texture, atlas, 7.0f, 1.0f);
    ASSERT_EQ(calm.size(), alert.size());
    ASSERT_FALSE(calm.empty()) << shader_messages();
    int redder = 0, greener = 0;
    for (size_t i = 0; i < calm.size(); i += 4) {
        float dr = alert[i] - calm[i], dg = alert[i + 1] - calm[i + 1];
        redder += dr - dg > 0.05f;
        greener += dg - dr > 0.05f;
    }
    EXPECT_GT(redder, 40) << "lamp heads, their glow and their pools on the road";
    EXPECT_EQ(greener, 0);
}

}  // namespace

namespace {

// Not a check: larger frames across the bars for looking at (--gtest_also_run_disabled_tests).
TEST_F(Highway, DISABLED_LookAcrossTheBars)
{
    need_frame_inputs();
    render_target full = {};
    terrain_reports r = {nullptr, nullptr};
    ASSERT_EQ(terrain_bake(&full, r), 0) << shader_messages();
    for (float bar : {0.3f, 1.0f, 2.0f, 2.7f, 4.0f, 6.0f, 8.0f, 10.0f, 12.0f, 13.7f, 15.0f, 16.0f}) {
        std::vector<float> px = highway_frame(full.texture, atlas, bar, 0.0f, 480, 270);
        ASSERT_FALSE(px.empty()) << shader_messages();
        char path[512];
        std::snprintf(path, sizeof path, "%s/look_hwy_bar%04.1f.png", GRIM_BINARY_DIR, bar);
        EXPECT_EQ(write_float_png(px, 480, 270, path), 0);
    }
    free_render_target(&full);
}

}  // namespace
