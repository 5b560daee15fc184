// The scenes' rules that carry real risk: the title's restart and burst culling, the greets schedule,
// the outro's packing and typewriter, the prism's empty-ink rules, the anagram's phases and counter,
// and the points stages meeting without a jump.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "draw/font.h"
#include "scenes/anagram.h"
#include "scenes/greets.h"
#include "scenes/outro.h"
#include "scenes/points.h"
#include "scenes/prism.h"
#include "scenes/scene.h"
#include "scenes/title.h"
#include "support/scene_fixture.h"

namespace {

// Each test gets a fresh fixture object, but the canvases and the scenes' own state are globals.
// Tests therefore compare counters with a starting value and switch forced modes off again.
class Scenes : public SceneFixture {};

// Builds a clock from the fields the scenes read here, with everything else zero. A negative beats
// argument means "derive it": bars 1.5 gives beats 6, and bars -1 gives beats -4. A test that
// varies bars but wants a fixed beat must pass beats itself.
scene_clock clock_at(float bars, float kick = 0, float snare = 0, float beats = -1) {
    scene_clock c = {};
    c.bars = bars;
    c.beats = beats < 0 ? 4.0f * bars : beats;
    c.kick = kick;
    c.snare = snare;
    return c;
}

// Returns a copy, so a frame can be kept while the next draw paints over the same canvas. The size
// is width times height times four bytes, alpha included.
std::vector<unsigned char> pixels(const canvas* c) { return std::vector<unsigned char>(c->px, c->px + (size_t)c->w * c->h * 4); }

// The largest gap over all bytes, so a single wrong channel in one pixel counts in full and is not
// averaged away. It indexes b by the length of a, so both pictures must have the same size. Equal
// pictures give 0.
int max_byte_difference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    int m = 0;
    // The bytes are widened to int before subtracting, which keeps the sign: 3 against 5 is -2,
    // then 2.
    for (size_t i = 0; i < a.size(); i++) m = std::max(m, std::abs((int)a[i] - (int)b[i]));
    return m;
}

// Runs the title scene at bars g (scene seconds on the bar grid).
void title_at(float g, float kick = 0) {
    // The scene gets both forms of the time, g in the clock and g * BAR in seconds. They must
    // agree, and the span of 7 bars stays the same for every call.
    scene_clock ck = clock_at(g, kick);
    scene_title(scene_canvas, g * BAR, 7 * BAR, &ck);
}

// Lays the particles out as x0, y0, x1, y1 and so on, so that two moments can be compared with one
// vector comparison. The comparison is exact: one changed coordinate makes the vectors differ.
std::vector<float> title_positions() {
    std::vector<float> p(2 * TITLE_PARTICLES);
    for (int i = 0; i < TITLE_PARTICLES; i++) title_particle(i, &p[2 * i], &p[2 * i + 1]);
    return p;
}

}  // namespace

// ---- title ----

TEST_F(Scenes, TitleRestartsOnFirstCallAndWhenTimeRunsBackwards) {
    // The counter is read first because the checks are about how much it grows, not about its
    // absolute value.
    int before = title_restart_count();
    title_at(1.0f);
    EXPECT_EQ(title_restart_count(), before + 1) << "the first call rebuilds the particles";
    title_at(1.0f);
    EXPECT_EQ(title_restart_count(), before + 1) << "the same seconds again is no restart";
    title_at(1.5f);
    EXPECT_EQ(title_restart_count(), before + 1) << "forward is no restart";
    std::vector<float> moved = title_positions();
    title_at(0.5f);
    EXPECT_EQ(title_restart_count(), before + 2) << "backward restarts";
    // A restart puts every particle back on its seeded start, whatever happened before: one frame
    // at 0.5 after a restart always gives the same particles.
    std::vector<float> first = title_positions();
    // Without this check the final comparison would also pass if the particles never moved at all.
    EXPECT_NE(first, moved);
    // Time has to go forward first. A second call at 0.5 straight after the first would be the
    // same seconds again, which is no restart.
    title_at(0.9f);
    title_at(0.5f);
    EXPECT_EQ(title_restart_count(), before + 3);
    EXPECT_EQ(first, title_positions());
}

// At burst progress 0 each sampled particle must sit on its target at scale 1, so the letters do
// not jump when the burst takes over from the gather. At progress 1 the function returns false,
// meaning there is nothing to draw.
TEST_F(Scenes, TitleBurstStartsOnTheTargetsAndLeavesTheScreen) {
    title_at(1.0f);
    // A stride of 97 samples the whole range of particles without checking each one.
    for (int i = 0; i < TITLE_PARTICLES; i += 97) {
        float x, y, s, tx, ty;
        ASSERT_TRUE(title_explode(i, 0.0f, &x, &y, &s));
        title_target(i, &tx, &ty);
        EXPECT_NEAR(x, tx, 1e-3f);
        EXPECT_NEAR(y, ty, 1e-3f);
        EXPECT_FLOAT_EQ(s, 1.0f);
        EXPECT_FALSE(title_explode(i, 1.0f, &x, &y, &s)) << "past the viewer every particle is gone";
    }
}

// The scene paints over its previous frame, so what is left on the canvas is part of the result.
// The expected picture is the frame at bar 6.5 with one 16 % fade on top, compared byte for byte;
// one stray particle would break the match.
TEST_F(Scenes, TitleBurstFrameWithEveryParticlePastTheViewerOnlyFades) {
    title_at(6.0f);
    title_at(6.5f);  // many particles visible and drawn here
    canvas* expected = canvas_create(SCENE_W, SCENE_H);
    // The copy must be taken before the call at 6.99, which changes the same canvas.
    memcpy(expected->px, scene_canvas->px, (size_t)SCENE_W * SCENE_H * 4);
    canvas_fill(expected, hex_colour("#1c1830", 0.16f), BLEND_NORMAL);
    title_at(6.99f);  // z < 0.05 for all: nothing is drawn, though the previous frame had them
    EXPECT_EQ(0, memcmp(expected->px, scene_canvas->px, (size_t)SCENE_W * SCENE_H * 4));
    canvas_free(expected);
}

// Pins down both borders: 5.3 still belongs to the gather, 5.31 already to the burst. During the
// burst the stored positions stand still, since title_explode works out the drawn ones separately.
TEST_F(Scenes, TitleGatherEndsAtBar5_3AndScatterWrapsAtBar7) {
    title_at(5.2f);
    std::vector<float> a = title_positions();
    title_at(5.3f);
    std::vector<float> b = title_positions();
    EXPECT_NE(a, b) << "bar 5.3 is still a gather frame: the particles move";
    title_at(5.31f);
    EXPECT_EQ(b, title_positions()) << "the burst does not move the particles";
    title_at(7.0f);  // scatter weight 0: flow with wrapping
    for (int i = 0; i < TITLE_PARTICLES; i++) {
        float x, y;
        title_particle(i, &x, &y);
        // The ranges are half open: a particle that reaches 960 or 540 must have wrapped to the
        // other side. The index and position are printed because the loop stops at the first
        // failure.
        ASSERT_TRUE(x >= 0 && x < 960 && y >= 0 && y < 540) << i << ": " << x << ", " << y;
    }
}

// With no mask pixels to pick from, the targets fall back to (480, 270). The test checks the
// fallback, then that the gather really pulls the particles there, then that the real mask
// returns.
TEST_F(Scenes, TitleWithAnEmptyMaskGathersAtTheCentre) {
    title_force_empty_mask(1);
    title_at(4.0f);
    for (int i = 0; i < TITLE_PARTICLES; i += 53) {
        float tx, ty;
        title_target(i, &tx, &ty);
        ASSERT_EQ(tx, 480.0f);
        ASSERT_EQ(ty, 270.0f);
    }
    // Sixty frames walk from just past bar 4 to bar 5.3, where the gather ends. The particles move
    // step by step from frame to frame, so one jump to 5.3 would not bring them in.
    for (int f = 1; f <= 60; f++) title_at(4.0f + (float)f / 60.0f * 1.3f);
    int near = 0;
    for (int i = 0; i < TITLE_PARTICLES; i++) {
        float x, y;
        title_particle(i, &x, &y);
        if (hypotf(x - 480, y - 270) < 10) near++;
    }
    // A tenth of the particles may still be on the way, because the test is about the pull and not
    // about exact arrival.
    EXPECT_GT(near, TITLE_PARTICLES * 9 / 10);
    // The switch is global, so it is turned off here. The next call goes from bar 5.3 back to bar
    // 1, which is also a restart.
    title_force_empty_mask(0);
    title_at(1.0f);
    float tx, ty;
    int off_centre = 0;
    for (int i = 0; i < TITLE_PARTICLES; i++) {
        title_target(i, &tx, &ty);
        if (tx != 480.0f || ty != 270.0f) off_centre++;
    }
    // Half is enough: a few real targets may happen to lie on the centre, but an empty mask would
    // put all of them there.
    EXPECT_GT(off_centre, TITLE_PARTICLES / 2) << "the real mask is back";
}

// ---- greets ----

TEST_F(Scenes, GreetsScheduleAndCounter) {
    struct row {
        float beat;
        int index;
        float start;
        const char* counter;
    };
    // The rows come in pairs around the changes, just before and exactly on the start beat. The
    // counter is the index plus one with two digits, so index 0 reads "01".
    const row rows[] = {
        {0.0f, 0, 0.0f, "01 / 16"},   {1.49f, 0, 0.0f, "01 / 16"},   {1.5f, 1, 1.5f, "02 / 16"},
        {16.49f, 10, 15.0f, "11 / 16"}, {16.5f, 11, 16.5f, "12 / 16"}, {19.49f, 11, 16.5f, "12 / 16"},
        {19.5f, 12, 19.5f, "13 / 16"}, {23.99f, 14, 22.5f, "15 / 16"}, {24.0f, 15, 24.0f, "16 / 16"},
        {400.0f, 15, 24.0f, "16 / 16"},
    };
    for (const row& r : rows) {
        float start = -1;
        EXPECT_EQ(greet_current(r.beat, &start), r.index) << "beat " << r.beat;
        EXPECT_FLOAT_EQ(start, r.start) << "beat " << r.beat;
        char text[16];
        greet_counter_text(r.index, text, sizeof text);
        EXPECT_STREQ(text, r.counter);
    }
}

TEST_F(Scenes, GreetsListStaysInItsLimits) {
    size_t longest = 0;
    for (int i = 0; i < GREETS_COUNT; i++) {
        const char* name = GREETS_LIST[i];
        ASSERT_LE(strlen(name), (size_t)GREET_MAX_BYTES) << name;
        const char* nl = strchr(name, '\n');
        // Entry 11 is the only one allowed a line feed and a non-ASCII character. It is also the
        // one the schedule gives double time, so moving it in the list means changing the schedule
        // too.
        if (i == 11) {
            ASSERT_NE(nl, nullptr);
            EXPECT_EQ(nl - name, 19);
            EXPECT_EQ(strlen(nl + 1), 17u);
            int high = 0;
            // Counts the lead bytes of multi-byte UTF-8 characters. Continuation bytes have the
            // top bits 10 and fail the test, so a two-byte character counts once.
            for (const char* p = name; *p; p++) high += ((unsigned char)*p & 0xC0) == 0xC0;
            EXPECT_EQ(high, 1) << "one non-ASCII character";
            // The loop has no step of its own because utf8_next moves p past each character. The
            // line feed needs no glyph, and a space may lack an outline.
            for (const char* p = name; *p;) {
                int code = utf8_next(&p);
                EXPECT_TRUE(code == 10 || font_get(FONT_DISPLAY)->glyphs[code].sdf || code == ' ') << "no glyph " << code;
            }
        } else {
            EXPECT_EQ(nl, nullptr) << name;
            // The cast matters where char is signed: there a byte above 127 would be negative and
            // pass the comparison.
            for (const char* p = name; *p; p++) EXPECT_LT((unsigned char)*p, 128) << name;
            longest = std::max(longest, strlen(name));
        }
    }
    EXPECT_EQ(longest, 25u);
}

// Names are set at size 120 unless that makes them wider than 825.6 pixels, in which case the size
// shrinks until the width is just that.
TEST_F(Scenes, GreetNameSizeFitsWideNames) {
    EXPECT_FLOAT_EQ(greet_name_size("Cobalt Fern"), 120.0f);
    const char* wide = "Slow Orbit Signal Society";
    // Makes sure the example really is too wide at 120, so that the next check exercises the
    // shrinking.
    ASSERT_GT(text_width(FONT_DISPLAY, 120, wide), 825.6f);
    float s = greet_name_size(wide);
    EXPECT_NEAR(text_width(FONT_DISPLAY, s, wide), 825.6f, 0.05f);
    // A two-line name is sized by its widest line.
    const char* two = GREETS_LIST[11];
    float s2 = greet_name_size(two);
    std::string first(two, strchr(two, '\n'));
    // The minimum covers both cases, so the check holds whether or not the first line needs
    // shrinking. Only that line is measured, which relies on it being the wider of the two.
    EXPECT_NEAR(text_width(FONT_DISPLAY, s2, first.c_str()), std::min(825.6f, text_width(FONT_DISPLAY, 120, first.c_str())), 0.05f);
}

// ---- outro ----

TEST_F(Scenes, OutroBubblesNeverComeCloserThan3Pixels) {
    int n = 0;
    const outro_bubble* b = outro_bubbles(&n);
    ASSERT_GT(n, 0);
    ASSERT_LE(n, OUTRO_MAX_BUBBLES);
    for (int i = 0; i < n; i++) {
        EXPECT_GT(b[i].r, 3.0f);
        for (int j = 0; j < i; j++) {
            float gap = hypotf(b[i].x - b[j].x, b[i].y - b[j].y) - b[i].r - b[j].r;
            ASSERT_GE(gap, 3.0f - 1e-3f) << i << " and " << j;
        }
    }
}

// A short line reveals 16 positions per bar. A letter first shows scrambled and settles once the
// reveal is five positions past it. The text keeps its full length throughout, with blanks for
// what is still to come, so the line does not shift while it types.
TEST_F(Scenes, OutroTypewriter) {
    char out[64];
    // At zero or negative time the function returns 0, and the buffer is not looked at.
    EXPECT_EQ(type_line_text("by vantora", 0.0f, out), 0);
    EXPECT_EQ(type_line_text("by vantora", -1.0f, out), 0);
    // d = 0.25: reveal position 4, all five newest positions scrambled, the rest blank.
    ASSERT_EQ(type_line_text("by vantora", 0.25f, out), 1);
    // The length comes first because strchr also finds the terminator, so a zero byte in the text
    // would pass as a scrambled letter.
    ASSERT_EQ(strlen(out), 10u);
    // The line's own space at index 2 is kept and never scrambled. Anywhere else a blank in the
    // first five positions is an error.
    for (int i = 0; i <= 4; i++) EXPECT_TRUE(out[i] == ' ' ? i == 2 : strchr("abcdefghijklmnopqrstuvwxyz#/+*<>01", out[i]) != nullptr) << i;
    EXPECT_STREQ(out + 5, "     ");
    // Revealed after 10/16 bar, settled once the last letter is five positions behind.
    type_line_text("by vantora", 0.63f, out);
    // 0.63 * 16 is 10.08, so all ten positions are showing. The first blank is then the line's own
    // space at index 2, though the last letters may still be scrambled.
    EXPECT_EQ(strchr(out, ' ') - out, 2) << out;
    EXPECT_NE(out[9], ' ');
    // Position 14 is five past the last letter at index 9, the earliest moment at which the whole
    // line must be settled.
    type_line_text("by vantora", 14.0f / 16.0f, out);
    EXPECT_STREQ(out, "by vantora");
    // The long line types twice as fast: 44 characters in 1.375 bars.
    const char* longline = "First presented at Nocturne'26 - 2026.12.12.";
    type_line_text(longline, 1.375f, out);
    EXPECT_NE(out[43], ' ');
    // 1.3 * 32 is 41.6, so index 43 is not yet reached. At 1.375 the position is 44 and it shows.
    type_line_text(longline, 1.3f, out);
    EXPECT_EQ(out[43], ' ');
    type_line_text(longline, 49.0f / 32.0f, out);
    EXPECT_STREQ(out, longline);
    // The scrambled letters change every 1/30 bar.
    char a[64], b[64];
    type_line_text(longline, 0.5f, a);
    type_line_text(longline, 0.5f + 1.0f / 30.0f, b);
    EXPECT_STRNE(a, b);
}

// At the start the bubbles already have their places but must not be visible yet, so the pixel at
// each centre must still have the paper colour 247, 240, 230.
TEST_F(Scenes, OutroAtBarZeroShowsNoBubbleAndNoLine) {
    scene_clock ck = clock_at(0.0f);
    scene_outro(scene_canvas, 0, 60 * BAR, &ck);
    int n = 0;
    const outro_bubble* b = outro_bubbles(&n);
    int checked = 0;
    for (int i = 0; i < n; i++) {
        int x = (int)b[i].x, y = (int)b[i].y;
        if (y > 190 && y < 450) continue;  // the title's band (centred on 320 at bar 0)
        const unsigned char* p = scene_canvas->px + ((size_t)x + (size_t)y * SCENE_W) * 4;
        EXPECT_EQ(p[0], 247);
        EXPECT_EQ(p[1], 240);
        EXPECT_EQ(p[2], 230);
        checked++;
    }
    // Guards against a layout in which almost all bubbles fall into the skipped band and the loop
    // proves nothing.
    EXPECT_GT(checked, 20);
    // The rows of the first and third lines (the second lies in the title at bar 0) are plain paper.
    for (int y : {138, 424})
        for (int x = 0; x < SCENE_W; x += 7) ASSERT_EQ(scene_canvas->px[((size_t)x + (size_t)y * SCENE_W) * 4 + 1], 240);
}

// ---- prism ----

TEST_F(Scenes, PrismAlphaIs255Everywhere) {
    const float span = 12 * BAR;
    const scene_clock clocks[] = {clock_at(-1.0f), clock_at(0.6f, 1, 1), clock_at(5.0f, 0.5f, 0.3f), clock_at(9.0f, 1, 0.05f),
                                  clock_at(11.8f, 0, 1)};
    for (const scene_clock& ck : clocks) {
        scene_prism(prism_canvas, ck.bars * BAR, span, &ck);
        for (size_t i = 0; i < (size_t)PRISM_W * PRISM_H; i++) ASSERT_EQ(prism_canvas->px[i * 4 + 3], 255) << "bars " << ck.bars;
    }
}

// Seconds and beats are held fixed while bars and snare change, so a difference between two
// pictures can only come from those two. The frame at bar -1 without a snare is the reference for
// an empty picture.
TEST_F(Scenes, PrismEmptyInkRules) {
    const float span = 12 * BAR, T = 3.0f;
    auto draw = [&](float bars, float snare) {
        scene_clock ck = clock_at(bars, 0, snare, 7.3f);
        scene_prism(prism_canvas, T, span, &ck);
        return pixels(prism_canvas);
    };
    std::vector<unsigned char> none = draw(-1.0f, 0);
    EXPECT_EQ(draw(0.0f, 0), none) << "at bar 0 the icosahedron is skipped";
    EXPECT_EQ(draw(12.0f, 0), none) << "at the segment end every solid has shrunk away";
    EXPECT_NE(draw(0.5f, 0), none);
    EXPECT_EQ(draw(-1.0f, 0.02f), none) << "a snare of 0.02 draws no ring and no shards";
    // The counterpart to the faint snare: a full one must show, or the equality above would say
    // nothing.
    EXPECT_NE(draw(-1.0f, 1.0f), none);
}

// The four vertices lie on the unit sphere, since 3 * 0.57735² is 1, and form a tetrahedron.
// Negative density must count as no ink and must not darken or wrap the bytes.
TEST_F(Scenes, PrismFacesWithNegativeDensityAddNoInk) {
    canvas* c = canvas_create(PRISM_W, PRISM_H);
    canvas_fill(c, rgba{0, 0, 0, 1}, BLEND_NORMAL);
    const prism_vec3 v[4] = {{0.57735f, 0.57735f, 0.57735f}, {-0.57735f, -0.57735f, 0.57735f},
                             {-0.57735f, 0.57735f, -0.57735f}, {0.57735f, -0.57735f, -0.57735f}};
    const prism_face f[4] = {{0, 1, 2}, {0, 3, 1}, {0, 2, 3}, {1, 3, 2}};
    float m[9];
    rotation_matrix(0.3f, 0.2f, 0.1f, m);
    draw_solid(c, v, 4, f, 4, m, {0, 0, 0}, 1.0f, PRISM_INK_BLUE, -1.0f, -1.0f, 0.0f);
    for (size_t i = 0; i < (size_t)PRISM_W * PRISM_H; i++) ASSERT_EQ(c->px[i * 4 + 1], 0);
    // Drawn on the same canvas, which the loop above has shown to have no green yet. Green at the
    // tested pixel can therefore only come from this call.
    draw_solid(c, v, 4, f, 4, m, {0, 0, 0}, 1.0f, PRISM_INK_BLUE, 0.5f, 0.2f, 0.0f);
    EXPECT_EQ(c->px[(320 + 180 * PRISM_W) * 4 + 1] > 0, true) << "the same solid with ink shows";
    canvas_free(c);
}

// The matrix is stored row by row, so m[0], m[3] and m[6] are the image of the x axis. The second
// part checks that each row has length 1 for a mixed rotation.
TEST_F(Scenes, RotationMatrixIsRzRyRx) {
    float m[9];
    rotation_matrix(0, 0, 1.5707963f, m);  // Rz(90°): x axis onto y
    EXPECT_NEAR(m[0], 0, 1e-6f);
    EXPECT_NEAR(m[3], 1, 1e-6f);
    rotation_matrix(0.4f, -0.7f, 1.1f, m);
    for (int r = 0; r < 3; r++)
        EXPECT_NEAR(m[3 * r] * m[3 * r] + m[3 * r + 1] * m[3 * r + 1] + m[3 * r + 2] * m[3 * r + 2], 1.0f, 1e-5f);
}

// ---- anagram ----

TEST_F(Scenes, AnagramPhasesOfTheEmbedded16BeatSpan) {
    anagram_phases ph = anagram_phases_for(16 * BEAT);
    EXPECT_EQ(ph.N, 12);
    EXPECT_NEAR(ph.U, 6.0f, 1e-4f);
    EXPECT_NEAR(ph.V, 9.6f, 1e-4f);
    EXPECT_NEAR(ph.W, 12.48f, 1e-4f);
    EXPECT_NEAR(ph.X, 15.2f, 1e-4f);
}

// The counter goes up by one each half beat, so beat 5.99 is step 12. From the wall phase on it
// climbs to 40320, which is 8!, the number of orders of eight different letters.
TEST_F(Scenes, AnagramCounter) {
    anagram_phases ph = anagram_phases_for(16 * BEAT);
    EXPECT_EQ(anagram_counter(0.0f, &ph), 1);
    EXPECT_EQ(anagram_counter(0.49f, &ph), 1);
    EXPECT_EQ(anagram_counter(0.5f, &ph), 2);
    EXPECT_EQ(anagram_counter(5.99f, &ph), 12);
    EXPECT_EQ(anagram_counter(6.0f, &ph), 12) << "the wall phase starts at N";
    EXPECT_EQ(anagram_counter(12.48f, &ph), 40320);
    int last = 0;
    // Runs past the end of the span at 16 beats, to show that the counter neither falls back nor
    // exceeds the total.
    for (float a = 0; a < 20; a += 0.01f) {
        int v = anagram_counter(a, &ph);
        ASSERT_GE(v, last) << a;
        ASSERT_LE(v, 40320) << a;
        last = v;
    }
    char text[64];
    anagram_counter_text(12, text, sizeof text);
    EXPECT_STREQ(text, "8 letters  \xc2\xb7     12 / 40320 orders");
}

TEST_F(Scenes, AnagramWordsAndWall) {
    // Eight letters, one space and the terminator fill the ten bytes exactly.
    char w[10];
    generator_word(11, 11, w);
    EXPECT_STREQ(w, "PRIMA LOG");
    // A step past the last one keeps showing the last word.
    generator_word(15, 11, w);
    EXPECT_STREQ(w, "PRIMA LOG");
    generator_word(4, 11, w);
    EXPECT_STREQ(w, "GRIP LOAM");
    uint32_t s = 99;
    // The seed is passed by pointer and carries on from call to call, giving a series of orders.
    // Each must use the eight letters exactly once, with the space at index 2 to 6, so both words
    // have at least two letters.
    for (int i = 0; i < 200; i++) {
        scramble_order(&s, w);
        ASSERT_EQ(strlen(w), 9u);
        const char* sp = strchr(w, ' ');
        ASSERT_NE(sp, nullptr);
        EXPECT_GE(sp - w, 2);
        EXPECT_LE(sp - w, 6);
        std::string letters(w);
        letters.erase(letters.find(' '), 1);
        std::sort(letters.begin(), letters.end());
        EXPECT_EQ(letters, "AGILMOPR");
    }
    int kind = -1;
    EXPECT_STREQ(anagram_cell(23, 15, &kind), "GRIM OPAL");
    EXPECT_EQ(kind, 2);
    EXPECT_STREQ(anagram_cell(40, 10, &kind), "PRIMA LOG");
    EXPECT_EQ(kind, 1);
}

// The anagram must depend on its arguments alone, unlike the title, whose particles carry over
// between frames. Draws later and earlier in the span come in between, so any leftover state would
// show in the last picture.
TEST_F(Scenes, AnagramScrubbingBackwardsChangesNothing) {
    const float span = 16 * BEAT;
    auto draw = [&](float a) {
        scene_clock ck = clock_at(a / 4.0f, 0.2f);
        scene_anagram(scene_canvas, a * BEAT, span, &ck);
        return pixels(scene_canvas);
    };
    std::vector<unsigned char> first = draw(11.0f);
    draw(15.5f);
    draw(3.0f);
    EXPECT_EQ(draw(11.0f), first);
}

// A span of one beat leaves no room for a generator step, so N and U are 0 and the wall phase is
// active from the start.
TEST_F(Scenes, AnagramWithoutGeneratorStepsStartsWithTheWall) {
    anagram_phases ph = anagram_phases_for(1.0f * BEAT);
    EXPECT_EQ(ph.N, 0);
    EXPECT_EQ(ph.U, 0.0f);
    scene_clock ck = clock_at(0);
    scene_anagram(scene_canvas, 0.5f * BEAT, 1.0f * BEAT, &ck);  // must not reach the generator
    EXPECT_EQ(scene_canvas->px[3], 255);
}

// ---- points ----

TEST_F(Scenes, PointsStagesMeetWithoutAJump) {
    const float span = 40 * BAR, T = 7.0f, beats = 17.3f;
    auto draw = [&](float bars) {
        scene_clock ck = clock_at(bars, 0, 0, beats);
        scene_points(scene_canvas, T, span, &ck);
        return pixels(scene_canvas);
    };
    for (float join : {4.0f, 8.0f}) {
        float v;
        EXPECT_EQ(points_stage(join, &v), join == 4.0f ? 1 : 2);
        EXPECT_EQ(v, 0.0f);
        std::vector<unsigned char> before = draw(join - 1e-4f), at = draw(join);
        EXPECT_LE(max_byte_difference(before, at), 2) << "bar " << join;
        EXPECT_GT(max_byte_difference(at, draw(join + 0.5f)), 40) << "the morph does move the cloud";
    }
}

// Progress is held at 0 before the scene starts, so bars -1 and -6 give the same picture. The beat
// is passed as 3 for both, because the derived values would be -4 and -24.
TEST_F(Scenes, PointsBeforeBarZeroSitOnTheSphere) {
    const float span = 40 * BAR;
    scene_clock a = clock_at(-1.0f, 0, 0, 3.0f), b = clock_at(-6.0f, 0, 0, 3.0f);
    scene_points(scene_canvas, 2.0f, span, &a);
    std::vector<unsigned char> first = pixels(scene_canvas);
    scene_points(scene_canvas, 2.0f, span, &b);
    EXPECT_EQ(pixels(scene_canvas), first);
    float v;
    points_stage(-1.0f, &v);
    EXPECT_EQ(v, 0.0f);
}

// The empty mask puts the title cloud at the origin, apart from half a pixel of jitter at 150
// pixels per unit and a depth of up to 0.15. Each change of the switch is followed by points_init,
// which builds the clouds anew.
TEST_F(Scenes, PointsTitleCloudFromAnEmptyMaskSitsAtTheOrigin) {
    points_force_empty_mask(1);
    ASSERT_EQ(points_init(), 0);
    for (int i = 0; i < POINTS_COUNT; i += 41) {
        float x, y, z;
        points_cloud_point(3, i, &x, &y, &z);
        ASSERT_LE(std::fabs(x), 0.5f / 150.0f);
        ASSERT_LE(std::fabs(y), 0.5f / 150.0f);
        ASSERT_LE(std::fabs(z), 0.15f);
    }
    points_force_empty_mask(0);
    ASSERT_EQ(points_init(), 0);
    float xmin = 1e9f, xmax = -1e9f;
    for (int i = 0; i < POINTS_COUNT; i++) {
        float x, y, z;
        points_cloud_point(3, i, &x, &y, &z);
        xmin = std::min(xmin, x);
        xmax = std::max(xmax, x);
    }
    EXPECT_GT(xmax - xmin, 4.0f) << "the title spreads over about 920 / 150 units again";
}
