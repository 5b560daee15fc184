/*
 * Pins down the effect table and the run-time state kept beside it. The table tests walk the
 * constant rows by number and check keys, program names, sizes, traits and on-screen texts against
 * literal lists, so a reordered or edited row shows up here. The state tests switch effects off,
 * tune their scale and quality, or mark one as late, then read the result back through the query
 * functions. That state is shared by the whole process, so it is reset before each test, and again
 * between cases where one test runs several.
 */
#include "effects/effect_table.h"
#include <gtest/gtest.h>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Only the switches, tuned scales, quality flags and late effect need resetting; the rows
// themselves are just read here.
struct EffectTable : ::testing::Test {
    void SetUp() override { effect_state_reset(); }
};

TEST_F(EffectTable, KeysAreFoundExactlyAndInOrder)
{
    // The position in this list is the effect's number. Other tests here use those numbers
    // directly, such as 4 for rd, 13 for hwy and 17 for lobby, so moving a row means changing them
    // too.
    const char* const keys[EFFECT_COUNT] = {"kifs", "pt",   "cloud",   "text", "rd",  "lp",  "meta",
                                            "tun",  "sdf",  "kal",     "part", "vantora", "vox", "hwy",
                                            "iri",  "rays", "kifsin",  "lobby", "mosh", "bulb"};
    ASSERT_EQ(effect_count(), 20);
    for (int i = 0; i < EFFECT_COUNT; i++) {
        EXPECT_EQ(find_effect(keys[i]), i) << keys[i];
        EXPECT_STREQ(effect_key(i), keys[i]);
    }
    // Near misses: wrong case, a prefix, a trailing space, the empty string, and a word that is no
    // key. Lookup must compare the whole key, case included.
    struct {
        const char* text;
        int found;
    } misses[] = {{"KIFS", -1}, {"Kifs", -1}, {"kif", -1}, {"kifs ", -1}, {"", -1}, {"title", -1}};
    for (auto& m : misses) EXPECT_EQ(find_effect(m.text), m.found) << m.text;
    EXPECT_EQ(find_effect(nullptr), -1);
}

TEST_F(EffectTable, RowsAreConsistent)
{
    std::set<std::string> keys;
    for (int i = 0; i < EFFECT_COUNT; i++) {
        const effect_desc& d = effect_table[i];
        SCOPED_TRACE(d.key);
        keys.insert(d.key);
        EXPECT_STREQ(d.program, d.key);
        // A positive width marks an effect that keeps a simulation state. Width, height and steps
        // must then be positive together or not at all, since a state with no steps would never
        // advance.
        bool has_state = d.sim_width > 0;
        EXPECT_EQ(has_state, d.sim_height > 0);
        EXPECT_EQ(has_state, d.sim_steps > 0);
        // Every two-pass effect shows its state with "<key>_show"; pt shows its accumulation.
        if (has_state || d.progressive) {
            // This has to stop the test on failure, because the next line builds a std::string
            // from the pointer and a null there is undefined.
            ASSERT_NE(d.show_program, nullptr);
            EXPECT_EQ(std::string(d.show_program), std::string(d.key) + "_show");
        } else {
            EXPECT_EQ(d.show_program, nullptr);
        }
        // The fixed scale lies above 0 and at most 1: an effect may be drawn smaller than the
        // picture but never larger.
        EXPECT_GT(d.scale, 0.0f);
        EXPECT_LE(d.scale, 1.0f);
        // Only the ASCII letters a to z are refused; digits, spaces and signs pass.
        for (const char* p = d.title; *p; p++) EXPECT_FALSE(*p >= 'a' && *p <= 'z') << d.title;
        EXPECT_GT(std::strlen(d.description), 0u);
    }
    // The set drops duplicates, so 20 entries after 20 rows prove that no two effects share a key.
    EXPECT_EQ(keys.size(), 20u);
}

// The effects each trait belongs to: what the drawing, the start-up and the composition decide by.
TEST_F(EffectTable, TraitsBelongToTheEffectsThatNeedThem)
{
    struct {
        const char* name;
        // A pointer to a bool member lets one loop check every trait; a new trait needs only a new
        // row below.
        bool effect_desc::*trait;
        std::set<std::string> keys;
    } traits[] = {
        {"bake", &effect_desc::bake, {"hwy"}},
        {"background build", &effect_desc::background_build, {"hwy"}},
        {"low-quality variant", &effect_desc::lowq_variant, {"hwy", "lobby"}},
        {"holds before start", &effect_desc::holds_before_start, {"hwy", "lobby", "pt"}},
        {"message lane", &effect_desc::message_lane, {"rd"}},
        {"lobby sign", &effect_desc::uses_lobby_sign, {"lobby"}},
        {"logo", &effect_desc::uses_logo, {"vantora"}},
    };
    for (auto& t : traits) {
        std::set<std::string> found;
        // Stays -1 when no row has the trait, which is then also what first_effect_with would have
        // to return.
        int first = -1;
        for (int i = 0; i < EFFECT_COUNT; i++) {
            if (!(effect_table[i].*t.trait)) continue;
            found.insert(effect_table[i].key);
            if (first < 0) first = i;
        }
        // Comparing whole sets catches both an effect that lost the trait and one that gained it.
        EXPECT_EQ(found, t.keys) << t.name;
        EXPECT_EQ(first_effect_with(t.trait), first) << t.name;
    }
    // The background build replaces the main program alone; the message lane is a region of a state.
    int late = first_effect_with(&effect_desc::background_build);
    EXPECT_EQ(effect_table[late].show_program, nullptr);
    EXPECT_GT(effect_table[first_effect_with(&effect_desc::message_lane)].sim_width, 0);
    // The pre-roll: rd, lp and kal, in table order, each with a simulation state.
    std::vector<std::pair<std::string, int>> rolled;
    for (int i = 0; i < EFFECT_COUNT; i++) {
        if (effect_table[i].pre_roll_frames <= 0) continue;
        EXPECT_GT(effect_table[i].sim_width, 0) << effect_table[i].key;
        rolled.push_back({effect_table[i].key, effect_table[i].pre_roll_frames});
    }
    // A vector rather than a set, because the order of the rows counts here as well as the frame
    // numbers.
    std::vector<std::pair<std::string, int>> expected = {{"rd", 240}, {"lp", 240}, {"kal", 300}};
    EXPECT_EQ(rolled, expected);
}

TEST_F(EffectTable, SpotChecksOfTheOnScreenTexts)
{
    EXPECT_STREQ(effect_title(0), "KIFS CRYSTAL");
    EXPECT_STREQ(effect_description(0), "kaleidoscopic IFS \xC2\xB7 sphere traced \xC2\xB7 8 folds");
    // The literal is split after \x97 because a hex escape takes in every hex digit that follows;
    // joined up, the 5 would become part of the escape. The text is UTF-8, with a middle dot and a
    // multiplication sign.
    EXPECT_STREQ(effect_description(3), "one ray per character cell \xC2\xB7 5\xC3\x97" "5 glyphs");
    EXPECT_STREQ(effect_title(12), "VGA VOXELS");
    EXPECT_STREQ(effect_description(12), "heightfield \xC2\xB7 320\xC3\x97" "180 \xC2\xB7 16 colours \xC2\xB7 bayer dither");
    EXPECT_STREQ(effect_title(18), "DATAMOSH");
    EXPECT_STREQ(effect_description(18), "no keyframes");
    EXPECT_STREQ(effect_title(19), "MANDELBULB");
    EXPECT_EQ(effect_table[4].sim_steps, 12);
    EXPECT_EQ(effect_table[4].sim_width, 960);
    EXPECT_TRUE(effect_table[12].every_frame);
    EXPECT_TRUE(effect_table[11].uses_logo);
    EXPECT_EQ(effect_table[2].scale, 0.5f);
    EXPECT_EQ(effect_table[17].scale, 0.85f);
}

TEST_F(EffectTable, OnlyThePathTracerIsProgressive)
{
    // The range runs past both ends of the table. As pt has a valid number, everything outside
    // must answer false, -1 included.
    for (int i = -1; i <= 25; i++) EXPECT_EQ(is_progressive(i), i == find_effect("pt")) << i;
}

TEST_F(EffectTable, NumbersOutsideTheTableAreHarmless)
{
    // 20 is the first number past the last row. Setters must ignore such numbers and queries must
    // give neutral answers: scale 1, not switched off, not low quality, not late.
    for (int n : {-1, -100, 20, 25, 1 << 30}) {
        SCOPED_TRACE(n);
        switch_off(n);
        set_effect_scale(n, 0.5f);
        set_lowq(n, true);
        EXPECT_FALSE(is_switched_off(n));
        EXPECT_EQ(effect_scale(n), 1.0f);
        EXPECT_FALSE(is_lowq(n));
        EXPECT_FALSE(is_late(n));
    }
    // Makes sure the ignored calls did not land on a real row instead.
    for (int i = 0; i < EFFECT_COUNT; i++) EXPECT_FALSE(is_switched_off(i));
}

TEST_F(EffectTable, TunedScaleAndLowQualityAreKeptPerEffect)
{
    EXPECT_EQ(effect_scale(13), 1.0f);
    set_effect_scale(13, 0.55f);
    set_lowq(17, true);
    EXPECT_EQ(effect_scale(13), 0.55f);
    // The neighbouring row keeps the default of 1, so the tuned value went to one effect only.
    EXPECT_EQ(effect_scale(14), 1.0f);
    EXPECT_TRUE(is_lowq(17));
    EXPECT_FALSE(is_lowq(13));
}

TEST_F(EffectTable, SubstituteSkipsSwitchedOffAndLateEffects)
{
    // The candidates are tried in the order tun, cloud, kifs, meta, and the first that is neither
    // switched off nor late is taken. With cloud off and tun late, for example, the choice falls
    // to kifs.
    struct Case {
        std::set<std::string> off;
        const char* late;
        const char* substitute;
    } cases[] = {
        {{"kifs"}, nullptr, "tun"},
        {{"tun"}, nullptr, "cloud"},
        {{"tun", "cloud"}, nullptr, "kifs"},
        {{"tun", "cloud", "kifs"}, nullptr, "meta"},
        {{"tun", "cloud", "kifs", "meta"}, nullptr, "kifs"},  // none left: the first row, though it is off
        {{}, "tun", "cloud"},
        {{"cloud"}, "tun", "kifs"},
        {{}, "hwy", "tun"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.substitute);
        // The fixture resets once per test, not once per case; without this, effects switched off
        // by one case would still be off in the next.
        effect_state_reset();
        if (c.late) set_late_effect(find_effect(c.late));
        for (const std::string& k : c.off) switch_off(find_effect(k.c_str()));
        // Picked after both the late effect and the switches are set, so that the choice takes
        // account of both.
        pick_substitute();
        EXPECT_EQ(substitute_effect(), find_effect(c.substitute));
    }
}

TEST_F(EffectTable, LateEffectComesAndGoes)
{
    EXPECT_FALSE(late_pending());
    EXPECT_FALSE(is_late(-1)) << "no late effect is not the same as effect -1";
    set_late_effect(13);
    EXPECT_TRUE(late_pending());
    EXPECT_TRUE(is_late(13));
    EXPECT_FALSE(is_late(12));
    EXPECT_EQ(late_effect(), 13);
    // -1 clears the late effect. It is also the number an unknown key gives, so is_late(-1) has to
    // stay false even when the stored value is -1.
    set_late_effect(-1);
    EXPECT_FALSE(late_pending());
    EXPECT_FALSE(is_late(13));
    EXPECT_FALSE(is_late(-1));
}

TEST_F(EffectTable, SwitchingOffIsForTheWholeRun)
{
    switch_off(7);
    EXPECT_TRUE(is_switched_off(7));
    // No pick_substitute call comes before this: switching tun off is enough to move the
    // substitute on to cloud, number 2.
    EXPECT_EQ(substitute_effect(), 2);
    // A second call must not toggle the effect back on.
    switch_off(7);
    EXPECT_TRUE(is_switched_off(7));
    EXPECT_FALSE(is_switched_off(6));
}
