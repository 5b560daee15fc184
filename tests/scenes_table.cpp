// The scene table: lookups by name, the canvas each scene paints, and the timeline taking its names.
#include "scenes/scene_table.h"
#include "timeline/timeline.h"
#include <gtest/gtest.h>
#include <string>

// Names and rows are two arrays that share an index, so a name put in at a different place from
// its row would pair up wrongly. Failed lookups give -1, which callers must check before indexing.
TEST(SceneTable, EveryNameFindsItsOwnRow)
{
    for (int i = 0; i < SCENE_COUNT; i++) {
        SCOPED_TRACE(scene_names[i]);
        EXPECT_EQ(find_scene(scene_names[i]), i);
        EXPECT_NE(scene_table[i].entry, nullptr);
        EXPECT_GT(scene_table[i].show_span_bars, 0.0f);
    }
    EXPECT_EQ(find_scene(nullptr), -1);
    EXPECT_EQ(find_scene(""), -1);
    EXPECT_EQ(find_scene("Title"), -1) << "names are case-sensitive";
    EXPECT_EQ(find_scene("titl"), -1);
    EXPECT_EQ(find_scene("kifs"), -1) << "an effect is no scene";
}

// A row holds the address of a canvas pointer, so this comparison needs no canvas to exist yet.
TEST(SceneTable, OnlyThePrismPaintsTheInkCanvas)
{
    for (int i = 0; i < SCENE_COUNT; i++)
        EXPECT_EQ(scene_table[i].target, i == find_scene("prism") ? &prism_canvas : &scene_canvas) << scene_names[i];
}

// Each script has one scene and then the effect kifs, which shows that the flag is set per
// segment.
TEST(SceneTable, TheTimelineTakesEveryNameAsAScene)
{
    for (const char* name : scene_names) {
        std::string script = std::string("section 0 a\nseg 0 ") + name + "\nseg 4 kifs\n";
        timeline t;
        char msg[200];
        ASSERT_EQ(parse_timeline(script.c_str(), &t, msg, sizeof msg), 0) << msg;
        EXPECT_EQ(t.segments[0].is_scene, 1) << name;
        EXPECT_EQ(t.segments[1].is_scene, 0);
    }
}
