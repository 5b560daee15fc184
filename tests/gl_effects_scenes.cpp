// The distance-field programs meta, sdf, iri and text drawn by a real driver at small sizes.
#include "support/effect_suite.h"
#include <cmath>
#include <set>

EFFECT_SUITE_STATICS

namespace {

EFFECT_GROUP_TESTS(Scenes, "meta", "sdf", "iri", "text")

// ---- text mode ----

const int GLYPHS[10] = {0, 4194304, 131200, 14336, 1016800, 4357252, 22511061, 20288345, 11512810, 33412991};
const float INK[3] = {0.110f, 0.094f, 0.188f};

bool is_ink(const float* px)
{
    for (int c = 0; c < 3; ++c)
        if (std::fabs(px[c] - INK[c]) > 1e-6f) return false;
    return true;
}

class TextMode : public EffectSuite, public ::testing::WithParamInterface<effect_moment> {};

// At 576x324 a cell is 6x6 pixels, one pixel per sub-cell: every cell must print one of the ten glyphs
// in one colour on INK, with its right column and bottom row empty; no grain, no vignette.
TEST_P(TextMode, OnlyInkAndOneGlyphColourPerCell)
{
    const int W = 576, H = 324, CELL = 6;
    std::vector<float> px = draw_moment("text", GetParam(), W, H);
    ASSERT_FALSE(px.empty()) << shader_messages();
    std::set<int> glyphs_seen;
    for (int row = 0; row < H / CELL; ++row)
        for (int col = 0; col < W / CELL; ++col) {
            int bits = 0;
            const float* colour = nullptr;
            bool one_colour = true;
            for (int y = 0; y < CELL; ++y)
                for (int x = 0; x < CELL; ++x) {
                    // y counts from the cell's top; rows are read back bottom first.
                    const float* p = &px[((size_t)(row * CELL + CELL - 1 - y) * W + col * CELL + x) * 4];
                    if (is_ink(p)) continue;
                    if (x == 5 || y == 5) {
                        ADD_FAILURE() << "ink in the empty column or row of cell " << col << "," << row;
                        continue;
                    }
                    bits |= 1 << (y * 5 + 4 - x);
                    if (!colour) colour = p;
                    for (int c = 0; c < 3; ++c) one_colour = one_colour && p[c] == colour[c];
                }
            EXPECT_TRUE(one_colour) << "cell " << col << "," << row;
            int g = -1;
            for (int i = 0; i < 10; ++i)
                if (GLYPHS[i] == bits) g = i;
            EXPECT_GE(g, 0) << "not a glyph in cell " << col << "," << row << ": " << bits;
            glyphs_seen.insert(g);
        }
    EXPECT_GE(glyphs_seen.size(), 5u) << "the ring should show several brightness levels";
}

INSTANTIATE_TEST_SUITE_P(Moments, TextMode,
                         ::testing::Values(effect_moment{"text", 0.0f, {0, 0, 0, 0}, {0, 0, 0, 0}},
                                           effect_moment{"text", 7.3f, {29.0f, 1.0f, 1.0f, 0.0f}, {0, 0, 0, 0}},
                                           effect_moment{"text", 12.9f, {50.5f, 0.2f, 0.4f, 0.62f}, {0, 0, 0, 0}}),
                         [](const ::testing::TestParamInfo<effect_moment>& i) {
                             return "moment" + std::to_string(i.index);
                         });

}  // namespace
