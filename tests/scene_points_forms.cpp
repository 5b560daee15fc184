// The points scene's four-wide particles and tone map against their plain forms, byte for byte: over every
// frame of the built-in show that paints the points, and over moments of all three morphs.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "compose/frame.h"
#include "embedded/embedded.h"
#include "scenes/scene_table.h"
#include "support/scene_fixture.h"
#include "timeline/timeline.h"

namespace {

class PointsForms : public SceneFixture {
protected:
    void TearDown() override { points_use_plain(0); }
};

// Whether draw() paints the same bytes into c with the plain forms as with the four-wide ones.
template <class Draw> bool same_bytes(const canvas* c, Draw draw) {
    const size_t n = (size_t)c->w * c->h * 4;
    points_use_plain(1);
    draw();
    std::vector<unsigned char> plain(c->px, c->px + n);
    points_use_plain(0);
    draw();
    return std::memcmp(plain.data(), c->px, n) == 0;
}

}  // namespace

TEST_F(PointsForms, SameBytesOverTheShow) {
    ASSERT_EQ(apply_timeline_text((const char*)find_embedded("timeline.txt", nullptr)), 0) << timeline_error;
    const int id = find_scene("points");
    ASSERT_GE(id, 0);
    const double dt = 1.0 / 60.0;
    int frames = 0, differing = 0;
    for (double t = 0.0; t < live_timeline.end_seconds; t += dt) {
        frame_decision d = decide_frame(t, dt, false);
        const segment* layers[2] = {d.primary, d.incoming};
        for (const segment* s : layers) {
            if (!s || !s->is_scene || find_scene(s->effect) != id) continue;
            frames++;
            draw_request r = {};
            if (same_bytes(scene_canvas, [&] { fill_layer(&r, *s, t, music_clock_at(t), d.energy, d.alert); }))
                continue;
            if (differing++ == 0) ADD_FAILURE() << "the forms differ first at " << t << " s";
        }
    }
    EXPECT_GT(frames, 0) << "the built-in show paints the points";
    EXPECT_EQ(differing, 0) << "frames of " << frames << " differ";
}

// The show enters the points at the knot; these cover the sphere and the rings' ripple as well, pulses
// and the closing burst.
TEST_F(PointsForms, SameBytesInEveryStage) {
    struct moment {
        float bars, kick, snare;
    };
    const moment moments[] = {{-1.0f, 0, 0},   {0.3f, 0.9f, 0},  {2.5f, 0, 0.8f}, {4.0f, 0.4f, 0.4f},
                              {4.6f, 1, 1},    {7.2f, 0.2f, 0},  {8.0f, 0, 0},    {8.4f, 0.7f, 0.3f},
                              {10.0f, 0, 0},   {11.7f, 1, 0.5f}, {11.95f, 0.3f, 1}};
    const float span = 12 * BAR;
    for (const moment& m : moments) {
        scene_clock ck = {};
        ck.bars = m.bars;
        ck.beats = 4.0f * m.bars + 0.37f;
        ck.kick = m.kick;
        ck.snare = m.snare;
        EXPECT_TRUE(same_bytes(scene_canvas, [&] { scene_points(scene_canvas, m.bars * BAR, span, &ck); }))
            << "bar " << m.bars;
    }
}
