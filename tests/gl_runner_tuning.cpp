// The start-up tuning pass over a timeline, with made-up frame times in place of measured ones: which
// effect is measured where, the factor it gets, the switch-off and the low-quality retry, and the log lines.
#include "diagnostics/guard.h"
#include "diagnostics/log.h"
#include "effects/effect_gpu.h"
#include "effects/effect_startup.h"
#include "effects/effect_table.h"
#include "embedded/embedded.h"
#include "gpu/shader.h"
#include "runner/main_loop.h"
#include "runner/run_state.h"
#include "runner/tuning.h"
#include "support/fake_files.h"
#include "support/gl_program.h"
#include "platform/platform.h"
#include "timeline/timeline.h"
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Every segment is two bars long (3.43 s); the scene and the second tun segment are not measured.
const char* const SCRIPT =
    "section 0 a kick=0 energy=0\n"
    "seg 0 title\n"
    "seg 2 kifs\n"
    "seg 4 tun\n"
    "seg 6 cloud\n"
    "seg 8 tun\n"
    "seg 10 pt\n"
    "seg 12 meta\n"
    "seg 14 sdf\n"
    "seg 16 bulb\n"
    "seg 18 lobby\n"
    "seg 20 title\n";

// A flat picture with a low-quality branch, so that the lobby has a variant to build.
const char* const FLAT_WITH_LOWQ =
    "#version 330 core\n"
    "#include \"header.glsl\"\n"
    "void main() {\n"
    "#ifdef LOWQ\n"
    "    o = vec4(0.1, 0.2, 0.3, 1.0);\n"
    "#else\n"
    "    o = vec4(0.3, 0.2, 0.1, 1.0);\n"
    "#endif\n"
    "}\n";

// Made-up costs: a fixed part plus ms per megapixel of the drawn size (another cost with the variant).
struct made_up_cost {
    const char* key;
    // fixed_ms is the part that does not shrink with the picture; the other two are ms per
    // megapixel, for the normal shader and for its LOWQ variant.
    double fixed_ms, per_mp, lowq_per_mp;
};

// SetUp refills this for each test. The lobby must stay last, because tests change its costs
// through costs.back().
std::vector<made_up_cost> costs;

struct measurement {
    std::string key;
    double t;
    int width, height;
};
std::vector<measurement> measured;

// Takes the place of the GPU timing. The effect is found from the time alone, so the program
// argument is ignored and a sample at a wrong moment is charged to the wrong effect. The call is
// logged before any early return, so the tests see all the requests in order.
double made_up_measure(unsigned, double t, int w, int h)
{
    const char* key = segment_at(t)->effect;
    measured.push_back({key, t, w, h});
    if (std::strcmp(key, "sdf") == 0 && w == 96) return 5.0;     // slower at the smaller size
    if (std::strcmp(key, "sdf") == 0 && w == 192) return 3.9;
    if (std::strcmp(key, "bulb") == 0 && w == 768) return 450.0; // a very slow machine
    for (const made_up_cost& c : costs) {
        if (std::strcmp(c.key, key) != 0) continue;
        // Looked up at each call, so the cost changes as soon as the pass switches the effect to
        // its variant.
        double per_mp = is_lowq(find_effect(key)) ? c.lowq_per_mp : c.per_mp;
        return c.fixed_ms + per_mp * w * h / 1e6;
    }
    return 1.0;
}

// The suite shares one context, one timeline and a built lobby; SetUp resets the effect and tuning
// state, so tests can run in any order. A test adjusts the costs or the environment, calls tune(),
// and checks the factors, the log and the recorded measurements.
class TuningPass : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(open_test_context(), "");
        auto real = [](const char* name) { return std::string((const char*)find_embedded(name, nullptr)); };
        fake_files = {{"shaders/header.glsl", real("shaders/header.glsl")}, {"shaders/lobby.frag", FLAT_WITH_LOWQ}};
        // The fake sources must be in place before the lobby is built, or the build would not use
        // the flat shader. The other effects need no program here, since the made-up measure does
        // not draw.
        load_shader_sources_from(fake_each, fake_find);
        ASSERT_EQ(build_effect_programs(find_effect("lobby")), 0) << shader_messages();
        ASSERT_EQ(apply_timeline_text(SCRIPT), 0) << timeline_error;
    }
    static void TearDownTestSuite()
    {
        close_test_context();
        // The programs went with the context, so the records of them are dropped before another
        // suite opens a new one.
        effect_gpu_forget();
        effect_startup_forget();
        load_shader_sources();
    }
    void SetUp() override
    {
        effect_state_reset();
        tuning_reset();
        // Cleared in case the variable is set in the shell that runs the tests, which would scale
        // the made-up times.
        platform_set_env("GX_SLOW", nullptr);
        tuning_use_measure(made_up_measure);
        run.frame_budget_ms = 14.17f;
        display_picture_width = 1920;  // 2.0736 megapixels
        display_picture_height = 1080;
        measured.clear();
        costs = {{"tun", 2.0, 20.0, 20.0},     {"cloud", 1.0, 3.0, 3.0},  {"meta", 0.0, 5000.0, 5000.0},
                 {"sdf", 0.5, 3.0, 3.0},       {"bulb", 1.0, 1.0, 1.0},   {"lobby", 0.0, 5000.0, 10.0}};
    }
    void TearDown() override
    {
        tuning_use_measure(nullptr);
        platform_set_env("GX_SLOW", nullptr);
        tuning_reset();
        effect_state_reset();
    }

    // Runs the pass; its log lines.
    static std::string tune()
    {
        testing::internal::CaptureStderr();
        tune_effects();
        return testing::internal::GetCapturedStderr();
    }

    static std::vector<measurement> of(const char* key)
    {
        std::vector<measurement> out;
        for (const measurement& m : measured)
            if (m.key == key) out.push_back(m);
        return out;
    }

    static int count_lines(const std::string& log, const std::string& start)
    {
        int n = 0;
        for (size_t p = log.find("\n" + start); p != std::string::npos; p = log.find("\n" + start, p + 1)) n++;
        // The search needs a line break in front, so a match at the very start of the log is added
        // separately.
        return n + (log.compare(0, start.size(), start) == 0 ? 1 : 0);
    }
};

TEST_F(TuningPass, TwentyMsPerMegapixelGetsSixTenthsAndThreeStaysFull)
{
    std::string log = tune();
    // The two sizes cancel the fixed 2 ms: (8.64 - 3.66) ms / 0.2488 MP = 20 ms per megapixel, or
    // 41.47 ms at 2.0736 MP. The factor is sqrt(14.17 / 41.47) = 0.585, which becomes 0.60.
    EXPECT_FLOAT_EQ(effect_scale(find_effect("tun")), 0.60f);
    EXPECT_FLOAT_EQ(effect_scale(find_effect("cloud")), 1.0f);
    EXPECT_NE(log.find("  tun       41.47 ms at full res -> resolution 0.60\n"), std::string::npos) << log;
    EXPECT_NE(log.find("  cloud      6.22 ms at full res -> resolution 1.00\n"), std::string::npos) << log;
}

TEST_F(TuningPass, AnEffectInTwoSegmentsIsTunedOnceAndSampledInBoth)
{
    std::string log = tune();
    EXPECT_EQ(count_lines(log, "  tun "), 1) << log;
    std::vector<measurement> tun = of("tun");
    ASSERT_EQ(tun.size(), 2u + 8u) << "two quick frames, four pairs of full frames";
    const segment& first = live_timeline.segments[2];
    const segment& second = live_timeline.segments[4];
    EXPECT_NEAR(tun[0].t, first.start + 0.3 * (first.end - first.start), 1e-9);
    EXPECT_EQ(tun[0].width, 96);
    EXPECT_EQ(tun[1].width, 192);
    for (int k = 0; k < 3; k++) {
        // The samples lie at 30, 55 and 80 percent of the first segment; the fourth pair goes to
        // the second segment, at 30 percent.
        EXPECT_NEAR(tun[2 + 2 * k].t, first.start + (0.3 + 0.25 * k) * (first.end - first.start), 1e-9);
        EXPECT_EQ(tun[2 + 2 * k].width, 384);
        EXPECT_EQ(tun[3 + 2 * k].width, 768);
    }
    EXPECT_NEAR(tun[8].t, second.start + 0.3 * (second.end - second.start), 1e-9) << "the fourth sample";
}

TEST_F(TuningPass, SwitchedOffScenesAndProgressiveAreNotMeasured)
{
    switch_off(find_effect("kifs"));
    std::string log = tune();
    EXPECT_TRUE(of("kifs").empty());
    EXPECT_TRUE(of("pt").empty());
    EXPECT_TRUE(of("title").empty());
    EXPECT_EQ(count_lines(log, "  kifs     switched off, plays another effect instead\n"), 1) << log;
    EXPECT_NE(log.find("  pt       progressive, full resolution\n"), std::string::npos) << log;
    EXPECT_FLOAT_EQ(effect_scale(find_effect("pt")), 1.0f);
}

TEST_F(TuningPass, HopelessEffectIsSwitchedOffAfterTheQuickTest)
{
    std::string log = tune();
    EXPECT_TRUE(is_switched_off(find_effect("meta")));
    // 5000 x 2.0736 x 0.30 x 0.30 = 933 ms, far over budget even at the smallest factor, so the
    // full-size frames are saved.
    EXPECT_EQ(of("meta").size(), 2u) << "no full test";
    EXPECT_NE(log.find("  meta     5000 ms per megapixel (103.7 ms at 192x108): 933 ms a frame even at resolution "
                       "0.30. Switched off, another effect plays\n"),
              std::string::npos)
        << log;
}

TEST_F(TuningPass, UnderFourMsAtTheQuickSizeGoesToTheFullTestEvenWhenSmallIsSlower)
{
    tune();
    // The quick pair costs 5.0 ms at 96 wide and 3.9 ms at 192, a negative slope that says nothing
    // about the cost per megapixel. Being under 4 ms is what lets the effect through.
    std::vector<measurement> sdf = of("sdf");
    ASSERT_GT(sdf.size(), 2u);
    EXPECT_EQ(sdf[2].width, 384);
    EXPECT_FALSE(is_switched_off(find_effect("sdf")));
}

TEST_F(TuningPass, AMeasurementOverFourHundredMsEndsTheSampling)
{
    std::string log = tune();
    // The 450 ms frame at 768 wide ends the sampling after its own pair. The slope from it asks
    // for a factor near 0.06, which is held at the floor of 0.30.
    EXPECT_EQ(of("bulb").size(), 2u + 2u) << "the quick pair and one full pair";
    EXPECT_FLOAT_EQ(effect_scale(find_effect("bulb")), 0.30f);
    EXPECT_NE(log.find("-> resolution 0.30  (still over budget)\n"), std::string::npos) << log;
}

TEST_F(TuningPass, HopelessEffectWithAVariantIsRetriedInLowQuality)
{
    std::string log = tune();
    int lobby = find_effect("lobby");
    EXPECT_TRUE(is_lowq(lobby));
    EXPECT_FALSE(is_switched_off(lobby));
    EXPECT_EQ(of("lobby").size(), 4u + 6u) << "the quick pair twice, then three full pairs";
    EXPECT_FLOAT_EQ(effect_scale(lobby), 0.85f);  // 10 ms/MP: 20.7 ms, s = 0.827
    EXPECT_NE(log.find("  lobby     20.74 ms at full res -> resolution 0.85\n"), std::string::npos) << log;
}

TEST_F(TuningPass, VariantTooSlowAsWellIsSwitchedOffNamingIt)
{
    // Even the variant would take 4000 x 2.0736 x 0.09 = 746 ms at resolution 0.30.
    costs.back().lowq_per_mp = 4000.0;
    std::string log = tune();
    int lobby = find_effect("lobby");
    EXPECT_TRUE(is_switched_off(lobby));
    EXPECT_NE(log.find("resolution 0.30 LOWQ. Switched off, another effect plays\n"), std::string::npos) << log;
}

TEST_F(TuningPass, FullTestOverBudgetTakesTheVariantAndMeasuresAgain)
{
    // The quick frame costs 150 x 0.0207 = 3.1 ms, under the 4 ms limit, so the trouble shows up
    // first in the full test.
    costs.back() = {"lobby", 0.0, 150.0, 12.0};  // passes the quick test, 311 ms a frame at full resolution
    std::string log = tune();
    int lobby = find_effect("lobby");
    EXPECT_TRUE(is_lowq(lobby));
    // One quick pair, three full pairs with the normal shader and three with the variant; the
    // quick test is not repeated.
    EXPECT_EQ(of("lobby").size(), 2u + 6u + 6u);
    EXPECT_FLOAT_EQ(effect_scale(lobby), 0.75f);  // 24.9 ms: s = 0.755
    EXPECT_NE(log.find("  lobby     24.88 ms at full res -> resolution 0.75  LOWQ\n"), std::string::npos) << log;
}

TEST_F(TuningPass, SlowFactorMultipliesEveryMeasurement)
{
    platform_set_env("GX_SLOW", "4");
    // SetUp did its reset while the variable was unset, so the reset is repeated for the new value
    // to count.
    tuning_reset();
    tune();
    EXPECT_FLOAT_EQ(effect_scale(find_effect("cloud")), 0.75f);  // 12 ms/MP: 24.9 ms, s = 0.754
}

TEST_F(TuningPass, TheActivityNamesTheEffectBeingTuned)
{
    tune();
    // The lobby is the last effect measured, as the closing title is a scene, and its name stays
    // in place after the pass.
    EXPECT_STREQ(activity, "tuning lobby");
}

}  // namespace
