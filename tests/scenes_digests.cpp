// Digests of scene canvases for fixed inputs, recorded from renders that were looked at. A mismatch
// writes the picture beside the build as scene-digest-<name>.png for inspection.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include "draw/font.h"
#include "draw/png.h"
#include "scenes/anagram.h"
#include "scenes/greets.h"
#include "scenes/outro.h"
#include "scenes/points.h"
#include "scenes/prism.h"
#include "scenes/scene.h"
#include "scenes/title.h"
#include "support/scene_fixture.h"

namespace {

class SceneDigest : public SceneFixture {};

// Each byte is mixed in by xor and then a multiplication that wraps at 64 bits, so the order of
// the bytes matters as well as their values. The constants and the order are built into every
// recorded digest; changing either makes all of them mismatch.
uint64_t fnv1a(const canvas* c) {
    uint64_t h = 1469598103934665603ull;
    size_t n = (size_t)c->w * c->h * 4;
    for (size_t i = 0; i < n; i++) {
        h ^= c->px[i];
        h *= 1099511628211ull;
    }
    return h;
}

// A negative beats asks for the count that follows from the time, four to the bar; zero or more is
// taken as given. Clock fields not set here stay zero.
scene_clock clock_for(float seconds, float kick, float snare, float beats) {
    scene_clock c = {};
    c.bars = seconds / BAR;
    c.beats = beats < 0 ? 4.0f * c.bars : beats;
    c.kick = kick;
    c.snare = snare;
    c.show_seconds = seconds;
    return c;
}

// A mismatch is reported without ending the test, so the remaining scenes are still compared and
// each writes its own picture. The new value is printed in hex, ready to compare with the table.
void expect_digest(const char* name, const canvas* c, uint64_t expected) {
    uint64_t got = fnv1a(c);
    if (got != expected) {
        std::string path = std::string(GRIM_BINARY_DIR) + "/scene-digest-" + name + ".png";
        canvas_write_png(c, path.c_str());
        ADD_FAILURE() << name << ": digest 0x" << std::hex << got << " (expected 0x" << expected << "), picture in "
                      << path;
    }
}

struct digest_case {
    const char* name;
    scene_entry entry;
    float seconds, span, kick, snare, beats;
    uint64_t digest;
};

}  // namespace

// The title's burst, run at 60 frames per second from bar 5.4 to bar 6 with a steady kick of 0.5.
TEST_F(SceneDigest, TitleBurst) {
    float from = 5.4f * BAR, seconds = 6.0f * BAR;
    int frames = (int)floorf((seconds - from) * 60.0f);
    // The title is led up to frame by frame, unlike the scenes below, so whatever earlier frames
    // leave behind is part of the digest. Skipping frames or changing their rate may change the
    // picture.
    for (int f = 0; f < frames; f++) {
        float t = from + (float)f / 60.0f;
        scene_clock ck = clock_for(t, 0.5f, 0, -1);
        scene_title(scene_canvas, t, 7 * BAR, &ck);
    }
    scene_clock ck = clock_for(seconds, 0.5f, 0, -1);
    // The loop stops between one and two frames short of bar 6, so the exact moment is painted
    // separately before it is digested.
    scene_title(scene_canvas, seconds, 7 * BAR, &ck);
    expect_digest("title", scene_canvas, 0x89ef626cb1e05fa1ull);
}

TEST_F(SceneDigest, StatelessScenes) {
    const digest_case cases[] = {
        {"greets", scene_greets, 1.8f * BEAT, 7 * BAR, 0.5f, 0, -1, 0x2ca62c16f0199146ull},
        {"outro", scene_outro, 2.6f * BAR, 60 * BAR, 0.3f, 0, -1, 0x398ea17a0acd52ebull},
        {"prism", scene_prism, 9.3f * BAR, 16 * BAR, 0.4f, 0.7f, 37.2f, 0x3568e24acef607d4ull},
        {"anagram", scene_anagram, 12.4f * BEAT, 4 * BAR, 0.3f, 0, -1, 0x1287fa06e17c4dadull},
        {"points", scene_points, 8.3f * BAR, 12 * BAR, 0.6f, 0.5f, 33.2f, 0xaad54422f665e736ull},
    };
    for (const digest_case& dc : cases) {
        // The prism paints into a canvas of its own, and the digest has to be taken from the
        // canvas that was painted.
        canvas* c = dc.entry == scene_prism ? prism_canvas : scene_canvas;
        scene_clock ck = clock_for(dc.seconds, dc.kick, dc.snare, dc.beats);
        dc.entry(c, dc.seconds, dc.span, &ck);
        expect_digest(dc.name, c, dc.digest);
        // The same inputs again give the same picture: nothing is carried over between frames.
        dc.entry(c, dc.seconds, dc.span, &ck);
        // Compared with the recorded digest and not with the first result, so a scene whose
        // picture has changed fails here too.
        EXPECT_EQ(fnv1a(c), dc.digest) << dc.name << " changed on a repeat";
    }
}
