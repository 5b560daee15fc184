// The fractal programs kifs, bulb, vantora and kifsin drawn by a real driver at small sizes.
#include "embedded/embedded.h"
#include "support/effect_suite.h"
#include "timeline/timeline.h"
#include <cmath>
#include <cstdlib>
#include <cstring>

EFFECT_SUITE_STATICS

namespace {

EFFECT_GROUP_TESTS(Fractals, "kifs", "bulb", "vantora", "kifsin")

// ---- the kifs forms ----

// Writes the crystal's form at T: pixel 0 offset and scale, pixel 1 the angles, the twist and the morph.
const char* const FORM_PROBE =
    "void main() {\n"
    "    kifs_form f = kifs_form_at(T);\n"
    "    if (gl_FragCoord.x < 1.0) o = vec4(f.offset, f.scale);\n"
    "    else o = vec4(f.angle1, f.angle2, f.twist, kifs_morph(T));\n"
    "}\n";

class KifsForms : public EffectSuite {
protected:
    // The form at t as read back: offset x, y, z, scale, angle 1, angle 2, twist, morph.
    std::vector<float> form_at(float t)
    {
        const test_program& probe = built_probe("kifs", FORM_PROBE);
        if (!probe.program) return {};
        program_draw d;
        d.width = 2;
        d.height = 1;
        d.time = t;
        return draw_and_read(probe, d);
    }
};

TEST_F(KifsForms, FirstKeyframeAtRestAtTimeZero)
{
    std::vector<float> f = form_at(0.0f);
    ASSERT_EQ(f.size(), 8u) << shader_messages();
    const float first[8] = {1.6f, 1.1f, 0.9f, 2.0f, 0.25f, 0.15f, 0.0f, 0.0f};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(f[i], first[i], 1e-5f) << "value " << i;
}

TEST_F(KifsForms, StrongestTwistHalfWayIntoEveryNextForm)
{
    // The turn into the next form is eased twice from 0.3 of the 6.5 s period on, so it is half way
    // (and the twist at its peak of 0.6, its sign alternating) at 0.65 of the period.
    for (int k = 0; k < 5; ++k) {
        float t = 6.5f * k + 0.65f * 6.5f;
        std::vector<float> f = form_at(t);
        ASSERT_EQ(f.size(), 8u) << shader_messages();
        EXPECT_NEAR(f[7], 0.5f, 1e-3f) << "form " << k;
        EXPECT_NEAR(f[6], k % 2 == 0 ? 0.6f : -0.6f, 1e-3f) << "form " << k;
        EXPECT_NEAR(f[3], 2.04f, 1e-4f) << "form " << k;   // the bulge at its peak
        std::vector<float> before = form_at(t - 0.3f), after = form_at(t + 0.3f);
        EXPECT_LT(std::fabs(before[6]), std::fabs(f[6])) << "form " << k;
        EXPECT_LT(std::fabs(after[6]), std::fabs(f[6])) << "form " << k;
    }
}

TEST_F(KifsForms, HeldUntilThreeTenthsOfThePeriodThenOnTheWayAtHalf)
{
    for (int k = 0; k < 5; ++k) {
        std::vector<float> held = form_at(6.5f * k + 1.9f);
        std::vector<float> middle = form_at(6.5f * k + 3.25f);
        ASSERT_EQ(middle.size(), 8u) << shader_messages();
        EXPECT_EQ(held[7], 0.0f) << "form " << k;
        EXPECT_EQ(held[6], 0.0f) << "form " << k;
        EXPECT_GT(middle[7], 0.05f) << "form " << k;
        EXPECT_LT(middle[7], 0.5f) << "form " << k;
    }
}

// ---- the bulb's twist ----

class BulbTwist : public EffectSuite {
protected:
    // The bulb at t with two clocks of the same bar, kick and bar hit that differ only in the beat
    // phase, which only the twist's jolt reads.
    double clock_difference(float t)
    {
        effect_moment a = {"bulb", t, {8.05f, 0.6f, 0.2f, 0.3f}, {0, 0, 0, 0}};
        effect_moment b = a;
        b.clock[0] = 8.3f;
        std::vector<float> pa = draw_moment("bulb", a, 96, 54), pb = draw_moment("bulb", b, 96, 54);
        EXPECT_FALSE(pa.empty()) << shader_messages();
        return mean_difference(pa, pb);
    }
};

TEST_F(BulbTwist, NoneDuringTheFirstBar)
{
    EXPECT_EQ(clock_difference(0.0f), 0.0);
    EXPECT_EQ(clock_difference(1.0f), 0.0);
    EXPECT_EQ(clock_difference(1.7143469f), 0.0);
}

TEST_F(BulbTwist, JoltsOnTheBeatAfterTheFirstBar)
{
    EXPECT_GT(clock_difference(2.5f), 1.0 / 255.0);
}

// ---- the logo ----

class VantoraMorph : public EffectSuite {
protected:
    std::vector<float> draw_with(float morph, float holes, GLuint input)
    {
        program_draw d;
        d.width = 96;
        d.height = 54;
        d.time = 2.0f;
        d.extras[0] = morph;
        d.extras[1] = holes;
        d.input = input;
        const test_program& p = built("vantora");
        if (!p.program) return {};
        return draw_and_read(p, d);
    }
};

TEST_F(VantoraMorph, WithoutMorphExactlyTheCrystalWhateverTheLetters)
{
    ASSERT_NE(logo, 0u);
    std::vector<unsigned char> far_away(1024 * 256, 255);
    GLuint blank = gl_create_texture(1024, 256, GL_R8, GL_RED, GL_UNSIGNED_BYTE, GL_LINEAR, far_away.data());
    std::vector<float> crystal = draw_with(0.0f, 0.0f, blank);
    ASSERT_FALSE(crystal.empty()) << shader_messages();
    EXPECT_EQ(mean_difference(draw_with(0.0f, 0.0f, logo), crystal), 0.0);
    EXPECT_EQ(mean_difference(draw_with(-0.5f, 0.8f, logo), crystal), 0.0);
    EXPECT_GT(mean_difference(draw_with(0.3f, 0.0f, logo), crystal), 1.0 / 255.0);  // the letters come in
    gl.DeleteTextures(1, &blank);
}

// Writes, for points on a grid around the logo, the full morph's distance minus the letters' (red), the
// crystal's distance minus the letters' (green) and the letters' distance (blue).
const char* const MORPH_PROBE =
    "void main() {\n"
    "    vec2 q = (gl_FragCoord.xy / R - 0.5) * vec2(9.0, 4.0);\n"
    "    vec3 p = vec3(q, 0.6 * sin(gl_FragCoord.x * 1.3 + gl_FragCoord.y));\n"
    "    kifs_form f = first_form(T);\n"
    "    float l = letters(p, T, 0.0);\n"
    "    o = vec4(scene(p, T, f, 1.0, sin(PI), 0.0) - l, crystal(p, f) - l, l, 1.0);\n"
    "}\n";

TEST_F(VantoraMorph, FullMorphIsTheLettersOnly)
{
    const test_program& probe = built_probe("vantora", MORPH_PROBE);
    ASSERT_NE(probe.program, 0u) << shader_messages();
    program_draw d;
    d.width = 128;
    d.height = 64;
    d.time = 2.0f;
    d.input = logo;
    std::vector<float> px = draw_and_read(probe, d);
    ASSERT_FALSE(px.empty());
    int crystal_nearer = 0;
    for (size_t i = 0; i < px.size(); i += 4) {
        EXPECT_LE(std::fabs(px[i]), 1e-5f * (1.0f + std::fabs(px[i + 2]))) << "pixel " << i / 4;
        if (px[i + 1] < -0.05f) ++crystal_nearer;
    }
    EXPECT_GT(crystal_nearer, 200) << "the grid never meets the crystal";
    // And so the picture: no morph beyond the full one.
    std::vector<float> letters = draw_with(1.0f, 0.0f, logo);
    EXPECT_EQ(mean_difference(draw_with(1.7f, 0.0f, logo), letters), 0.0);
}

// Writes, for points on a grid over the logo's slab, the carved letters minus the solid letters with
// no holes (red) and with full holes (green), and the solid letters' distance (blue).
const char* const HOLE_PROBE =
    "void main() {\n"
    "    vec2 q = (gl_FragCoord.xy / R - 0.5) * vec2(8.6, 2.3);\n"
    "    vec3 p = vec3(q, 0.27 * sin(gl_FragCoord.x * 1.7 + gl_FragCoord.y));\n"
    "    float solid = letters_solid(p);\n"
    "    o = vec4(letters(p, T, 0.0) - solid, letters(p, T, 1.0) - solid, solid, 1.0);\n"
    "}\n";

TEST_F(VantoraMorph, LettersWithoutHolesUntilTheHolesGrow)
{
    const test_program& probe = built_probe("vantora", HOLE_PROBE);
    ASSERT_NE(probe.program, 0u) << shader_messages();
    for (float t : {0.0f, 3.0f, 11.0f}) {
        program_draw d;
        d.width = 256;
        d.height = 64;
        d.time = t;
        d.input = logo;
        std::vector<float> px = draw_and_read(probe, d);
        int inside = 0, carved = 0;
        for (size_t i = 0; i < px.size(); i += 4) {
            EXPECT_EQ(px[i], 0.0f) << "a hole without holes at pixel " << i / 4 << ", T " << t;
            if (px[i + 2] < 0.0f) ++inside;
            if (px[i + 2] < 0.0f && px[i + 1] > 0.0f) ++carved;
        }
        EXPECT_GT(inside, 500) << "the grid misses the letters";
        EXPECT_GT(carved, inside / 20) << "full holes carve nothing, T " << t;
    }
}

// ---- the cut from the kifs segment into the crystal interior ----

struct cut_moment {
    const char* name;
    double after;   // seconds after the cut (the seam shows the incoming layer from the cut on)
};

void PrintTo(const cut_moment& m, std::ostream* os) { *os << m.name; }

class CrystalInterior : public EffectSuite, public ::testing::WithParamInterface<cut_moment> {};

TEST_P(CrystalInterior, FirstBarContinuesTheKifsSegmentBeforeIt)
{
    size_t n = 0;
    const char* text = (const char*)find_embedded("timeline.txt", &n);
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(apply_timeline_text(text), 0) << timeline_error;
    const timeline& tl = live_timeline;
    int k = -1;
    for (int i = 1; i < tl.segment_count; ++i)
        if (!std::strcmp(tl.segments[i].effect, "kifsin") && !std::strcmp(tl.segments[i - 1].effect, "kifs")) k = i;
    ASSERT_GE(k, 1) << "no kifs segment right before a kifsin segment";
    const segment& kifs = tl.segments[k - 1];
    const segment& interior = tl.segments[k];

    // Both layers at the same show time, each on its own segment's clock.
    double t = interior.start + GetParam().after;
    music_clock clock = music_clock_at(t);
    effect_moment before = {"kifs", (float)(kifs.speed * (t - kifs.start) + kifs.t0), {0, 0, 0, 0}, {0, 0, 0, 0}};
    effect_moment after = {"kifsin", (float)(interior.speed * (t - interior.start) + interior.t0), {0, 0, 0, 0},
                           {0, 0, 0, 0}};
    music_vector(&clock, &kifs, before.clock);
    music_vector(&clock, &interior, after.clock);
    std::vector<float> a = draw_moment("kifs", before, 160, 90);
    std::vector<float> b = draw_moment("kifsin", after, 160, 90);
    ASSERT_FALSE(a.empty() || b.empty()) << shader_messages();
    EXPECT_LT(mean_difference(a, b), 2.0 / 255.0) << GetParam().name;
    if (std::getenv("GX_EFFECT_PNG")) {
        write_float_png(a, 160, 90, (std::string(GetParam().name) + "-kifs.png").c_str());
        write_float_png(b, 160, 90, (std::string(GetParam().name) + "-kifsin.png").c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Cut, CrystalInterior,
                         ::testing::Values(cut_moment{"at_the_cut", 0.0}, cut_moment{"a_frame_before", -1.0 / 60.0}),
                         [](const ::testing::TestParamInfo<cut_moment>& i) { return i.param.name; });

}  // namespace
