// Low-quality variants: which programs have one, and that none is put in place under a background build
// (the build would land on the effect's program afterwards and undo it).
#include "effects/effect_startup.h"
#include "effects/effect_table.h"
#include "gpu/shader.h"
#include <gtest/gtest.h>
#include <string>

namespace {

TEST(EffectsLowq, OnlyTheHighwayAndTheLobbyHaveAVariant)
{
    for (int e = 0; e < EFFECT_COUNT; e++) {
        const effect_desc& d = effect_table[e];
        bool narrative = std::string(d.key) == "hwy" || std::string(d.key) == "lobby";
        EXPECT_EQ(has_lowq_variant(d.program), narrative ? 1 : 0) << d.program;
        EXPECT_EQ(d.lowq_variant, has_lowq_variant(d.program) == 1) << "the table's trait for " << d.key;
        if (d.show_program) {
            EXPECT_EQ(has_lowq_variant(d.show_program), 0) << d.show_program;
        }
    }
    for (const char* shared : {"post", "prism", "xfade"}) EXPECT_EQ(has_lowq_variant(shared), 0) << shared;
}

TEST(EffectsLowq, NoVariantInUseWhileTheProgramIsBuiltInTheBackground)
{
    effect_state_reset();
    int h = find_effect("hwy");
    ASSERT_GE(h, 0);
    set_late_effect(h);
    EXPECT_EQ(build_lowq_variant(h), 1);
    EXPECT_FALSE(is_lowq(h));
    effect_state_reset();
}

TEST(EffectsLowq, NoVariantForAProgramWithoutOne)
{
    effect_state_reset();
    EXPECT_EQ(build_lowq_variant(find_effect("kifs")), 1);
    EXPECT_EQ(build_lowq_variant(-1), 1);
    EXPECT_EQ(build_lowq_variant(EFFECT_COUNT), 1);
}

}  // namespace
