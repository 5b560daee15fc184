// The overlay: key rule, label timing, sides, sizes, typing, credits, robot head, alert.
#include "compose/overlay.h"
#include "draw/canvas.h"
#include "draw/font.h"
#include "timeline/timeline.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// Paints hand-built segments onto an in-memory canvas and checks the overlay through its repaint
// results, its key string and sampled pixels. The tests place words on a beat scale, the fixture
// turns beats into seconds, and the drawing call repaints when its key differs from the last one.
// That key outlives a single test, so setup invalidates it, and some tests do so again after
// changing the input. Helpers for sizes, sides, typing, credit slots and hashes are also called
// directly and compared with values worked out by hand.
const double BEAT = SECONDS_PER_BEAT;

// Gives each test a blank canvas and a segment 16 beats long that starts at 10 s. The start is not
// zero, so a mix-up of show time and time within the segment shows up as a wrong result.
class Overlay : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(fonts_init(), 0); }
    void SetUp() override
    {
        c = canvas_create(OVERLAY_WIDTH, OVERLAY_HEIGHT);
        ASSERT_NE(c, nullptr);
        // Zeroing both structs means no words, no label, not a scene and kick 0. Tests rely on
        // these defaults and set just what they examine.
        std::memset(&seg, 0, sizeof seg);
        std::memset(&clock, 0, sizeof clock);
        std::strcpy(seg.effect, "tun");
        seg.speed = 1.0f;
        // A twist of 1 is the neutral camera: the tag's scale depends on twist - 1, which is then
        // 0.
        seg.twist = 1.0f;
        seg.index = 2;
        seg.start = 10.0;
        seg.end = 10.0 + 16 * BEAT;
        // The last key is state of the overlay, not of the fixture. Without this, a key left by
        // the previous test could match and the new canvas would stay unpainted.
        invalidate_overlay();
    }
    void TearDown() override { canvas_free(c); }

    // Appends a word in the next free slot, so the order of calls is the order of the words, which
    // decides credit slots and the label's side. The verse index is not counted here; the caller
    // passes it. Text too long for the field is cut.
    word& add_word(int style, float beat, float beats, const char* text, int verse_index = 0)
    {
        word& w = seg.words[seg.word_count++];
        w.style = style;
        w.beat = beat;
        w.beats = beats;
        w.verse_index = verse_index;
        std::snprintf(w.text, sizeof w.text, "%s", text);
        return w;
    }
    // Beats count from the segment's start, while the overlay functions take show time in seconds.
    double at_beat(double b) const { return seg.start + b * BEAT; }
    // Pixels are four bytes each, row after row, with alpha last. The coordinates must lie inside
    // the canvas.
    const unsigned char* pixel(int x, int y) const { return c->px + (size_t(y) * c->w + x) * 4; }
    int alpha_at(int x, int y) const { return pixel(x, y)[3]; }
    // Looks at colour bytes as well as alpha, so colour left behind under zero alpha also counts
    // as not empty.
    bool canvas_empty() const
    {
        for (size_t i = 0; i < size_t(c->w) * c->h * 4; i++)
            if (c->px[i]) return false;
        return true;
    }
    // Any pixel drawn inside the rectangle [x0, x1) x [y0, y1).
    bool drawn_in(int x0, int y0, int x1, int y1) const
    {
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++)
                if (alpha_at(x, y)) return true;
        return false;
    }

    canvas* c = nullptr;
    segment seg;
    music_clock clock;
};

// The rightmost drawn column inside the rows [y0, y1), or -1.
static int rightmost(const canvas* c, int y0, int y1)
{
    // Columns are scanned from the right edge inwards, so the first hit is the answer. The result
    // -1 for empty rows also fails the tests' lower bounds.
    for (int x = c->w - 1; x >= 0; x--)
        for (int y = y0; y < y1; y++)
            if (c->px[(size_t(y) * c->w + x) * 4 + 3]) return x;
    return -1;
}

TEST_F(Overlay, RepaintsOnlyWhenTheVisibleStateChanges)
{
    // The word covers beats 1 to 3, with the end excluded: at beat 3.0 it is already gone.
    add_word(WORD_RISO, 1.0f, 2.0f, "GRIM OPAL");
    // Before the word: nothing to show, but the first call after invalidation repaints (clears).
    EXPECT_EQ(draw_overlay(c, seg, at_beat(0.5), clock), 1);
    EXPECT_STREQ(current_overlay_key(), "");
    EXPECT_TRUE(canvas_empty());
    EXPECT_EQ(draw_overlay(c, seg, at_beat(0.6), clock), 0);

    // A shown word has its local time in the key: each new time repaints, the same time does not.
    EXPECT_EQ(draw_overlay(c, seg, at_beat(1.5), clock), 1);
    // The key holds the word's index and its local time, 1.5 - 1.0 = 0.500 beats, followed by the
    // kick in coarse steps: kick 0 reads k0 and kick 0.5 reads k4.
    EXPECT_EQ(std::string(current_overlay_key()), "W0:0.500|k0");
    EXPECT_FALSE(canvas_empty());
    EXPECT_EQ(draw_overlay(c, seg, at_beat(1.5), clock), 0);
    clock.kick = 0.5f;
    EXPECT_EQ(draw_overlay(c, seg, at_beat(1.5), clock), 1) << "the kick pulse is part of the key";
    EXPECT_EQ(std::string(current_overlay_key()), "W0:0.500|k4");
    EXPECT_EQ(draw_overlay(c, seg, at_beat(2.2), clock), 1);

    // After the last word ends: one clearing repaint, then nothing.
    EXPECT_EQ(draw_overlay(c, seg, at_beat(3.0), clock), 1);
    EXPECT_TRUE(canvas_empty());
    EXPECT_EQ(draw_overlay(c, seg, at_beat(3.1), clock), 0);
    EXPECT_EQ(draw_overlay(c, seg, at_beat(9.0), clock), 0);

    invalidate_overlay();
    // The invalid key starts with byte 1, unlike the empty key of a frame with nothing to show. If
    // invalidation merely emptied the key, the next draw of an empty frame would wrongly be
    // skipped.
    EXPECT_EQ(current_overlay_key()[0], 1);
    EXPECT_EQ(draw_overlay(c, seg, at_beat(9.0), clock), 1);
}

TEST_F(Overlay, LabelAtRestDoesNotRepaint)
{
    seg.label = 1;
    EXPECT_EQ(draw_overlay(c, seg, at_beat(0.1), clock), 1);
    EXPECT_EQ(draw_overlay(c, seg, at_beat(0.3), clock), 1) << "the label is still sliding in";
    // This repaint moves the label from its last sliding position to rest. From here the key stays
    // at L400, with no time in it, so beats 2.0 and 5.9 cost no painting.
    EXPECT_EQ(draw_overlay(c, seg, at_beat(1.0), clock), 1);
    EXPECT_STREQ(current_overlay_key(), "L400|");
    EXPECT_EQ(draw_overlay(c, seg, at_beat(2.0), clock), 0);
    EXPECT_EQ(draw_overlay(c, seg, at_beat(5.9), clock), 0);
    EXPECT_EQ(draw_overlay(c, seg, at_beat(6.2), clock), 1) << "leaving after six beats";
    // The label has left by now, and the key changes once more so that its last painted position
    // is wiped.
    EXPECT_EQ(draw_overlay(c, seg, at_beat(7.0), clock), 1);
    EXPECT_TRUE(canvas_empty());
    EXPECT_EQ(draw_overlay(c, seg, at_beat(8.0), clock), 0);
}

TEST_F(Overlay, LabelOfAShortSegmentLeavesOneBeatBeforeItsEnd)
{
    seg.label = 1;
    // Four beats long, so the label starts to leave at beat 3 and is gone half a beat later.
    seg.end = seg.start + 4 * BEAT;
    EXPECT_FLOAT_EQ(overlay_label_vis(seg, at_beat(2.95)), 1.0f);
    // Halfway through the exit the value is 0.75, not 0.5: the label starts slowly and speeds up.
    EXPECT_NEAR(overlay_label_vis(seg, at_beat(3.25)), 0.75f, 1e-4);
    EXPECT_EQ(overlay_label_vis(seg, at_beat(3.5)), 0.0f);
    EXPECT_EQ(overlay_label_vis(seg, at_beat(3.9)), 0.0f);
    EXPECT_EQ(overlay_label_vis(seg, at_beat(4.0)), 0.0f) << "gone once the segment has ended";

    // Seven beats and more: it leaves six beats after the start.
    seg.end = seg.start + 12 * BEAT;
    EXPECT_FLOAT_EQ(overlay_label_vis(seg, at_beat(5.99)), 1.0f);
    EXPECT_NEAR(overlay_label_vis(seg, at_beat(6.25)), 0.75f, 1e-4);

    // Half a beat or less: never shows.
    seg.end = seg.start + 0.5 * BEAT;
    for (double b = 0.0; b < 0.5; b += 0.01) EXPECT_LE(overlay_label_vis(seg, at_beat(b)), 0.001f) << b;
    for (double b = 0.0; b < 0.5; b += 0.05) draw_overlay(c, seg, at_beat(b), clock);
    EXPECT_TRUE(canvas_empty());

    seg.label = 0;
    seg.end = seg.start + 12 * BEAT;
    EXPECT_EQ(overlay_label_vis(seg, at_beat(3.0)), 0.0f);
}

TEST_F(Overlay, LabelTextsOfEffectsAndScenes)
{
    overlay_label_texts lt;
    overlay_label_texts_of(seg, &lt);
    // The number belongs to the effect: the segment's index is 2, yet the label says 08.
    EXPECT_STREQ(lt.number, "08");
    EXPECT_STREQ(lt.title, "NEON TUNNEL");
    // The two escaped bytes are a middle dot in UTF-8. The space after them also ends the hex
    // escape, which would otherwise take in following hex digits.
    EXPECT_STREQ(lt.description, "hex tunnel \xC2\xB7 glow gathered along the ray");
    // The scene flag makes the name be looked up among scenes instead of effects.
    seg.is_scene = 1;
    std::strcpy(seg.effect, "anagram");
    overlay_label_texts_of(seg, &lt);
    EXPECT_STREQ(lt.number, "GX");
    EXPECT_STREQ(lt.title, "ANAGRAM GENERATOR");
    std::strcpy(seg.effect, "points");
    overlay_label_texts_of(seg, &lt);
    EXPECT_STREQ(lt.title, "PARTICLE MORPH");
    EXPECT_STREQ(lt.description, "16 384 points \xC2\xB7 software splats");
}

TEST_F(Overlay, VerseAndLabelSides)
{
    // Without verse words the segment's index decides: even slides in from the right.
    seg.index = 4;
    EXPECT_EQ(overlay_side_right(seg), 1);
    seg.index = 5;
    EXPECT_EQ(overlay_side_right(seg), 0);
    // With verse words the first one decides, opposite to its own side.
    add_word(WORD_RISO, 0.0f, 2.0f, "GRIM");
    // The first verse word is the second word in the list, so the search has to pass over other
    // styles. Its index 0 is even, it comes from the left and the label goes right, although
    // segment index 5 alone would put it left.
    add_word(WORD_VERSE, 0.5f, 7.0f, "first line", 0);
    add_word(WORD_VERSE, 2.5f, 7.0f, "second line", 1);
    EXPECT_EQ(overlay_side_right(seg), 1);
    seg.words[1].verse_index = 3;
    EXPECT_EQ(overlay_side_right(seg), 0);
    seg.words[1].verse_index = 0;

    // Drawn: the even verse line comes from the left, the label sits on the right.
    seg.label = 1;
    // Ends the large display word long before beat 2, so its letters cannot reach the areas
    // checked below.
    seg.words[0].beats = 0.1f;
    draw_overlay(c, seg, at_beat(2.0), clock);
    EXPECT_TRUE(drawn_in(0, 450, 40, 500)) << "verse box at the left edge";
    EXPECT_FALSE(drawn_in(1240, 450, 1280, 500));
    EXPECT_TRUE(drawn_in(1240, 640, 1280, 690)) << "label box at the right edge";
    EXPECT_FALSE(drawn_in(0, 640, 40, 690));

    // The odd one from the right, while the label stays right.
    draw_overlay(c, seg, at_beat(5.0), clock);
    EXPECT_TRUE(drawn_in(1240, 450, 1280, 500));
}

TEST_F(Overlay, DisplaySizes)
{
    // Big words shrink with their length: 260 - 12 * 4 = 212 for four letters. A single letter or
    // an empty text gets 420 instead of following that formula.
    EXPECT_FLOAT_EQ(overlay_display_size(WORD_BIG, "GRIM"), 212.0f);
    EXPECT_FLOAT_EQ(overlay_display_size(WORD_BIG, "X"), 420.0f);
    EXPECT_FLOAT_EQ(overlay_display_size(WORD_BIG, ""), 420.0f);
    EXPECT_FLOAT_EQ(overlay_display_size(WORD_RISO, "GRIM"), 210.0f);
    EXPECT_FLOAT_EQ(overlay_display_size(WORD_COUNT, "WWWWWWWWWWWWWWWW"), 360.0f) << "count is never scaled";
    // Wider than 1152 pixels: scaled down to exactly that width.
    const char* wide = "GRIM OPAL IN THE DESERT";
    // Guards the premise: if a font change made this text fit, no scaling would happen and the
    // check below would mean nothing.
    ASSERT_GT(text_width(FONT_DISPLAY, 210.0f, wide), 1152.0f);
    float s = overlay_display_size(WORD_RISO, wide);
    EXPECT_NEAR(text_width(FONT_DISPLAY, s, wide), 1152.0f, 0.05f);
    const char* long_big = "WWWWWWWWWW";
    // Ten letters start at 260 - 120 = 140, and the width limit is applied after that.
    ASSERT_GT(text_width(FONT_DISPLAY, 260.0f - 12.0f * 10, long_big), 1152.0f);
    s = overlay_display_size(WORD_BIG, long_big);
    EXPECT_NEAR(text_width(FONT_DISPLAY, s, long_big), 1152.0f, 0.05f);
}

TEST_F(Overlay, RisoPlatesSitBesideTheCentreLine)
{
    // At kick 0 the pink plate is 7 px left and the blue one 7 px right and 2.8 px lower.
    add_word(WORD_RISO, 0.0f, 4.0f, "I");
    draw_overlay(c, seg, at_beat(3.0), clock);
    // Column centres of the pink (red channel only) and the blue (blue-dominant) strokes of "I".
    double pink_sum = 0, pink_n = 0, blue_sum = 0, blue_n = 0;
    for (int x = 560; x < 720; x++) {
        const unsigned char* p = pixel(x, 370);
        // Sorts pixels by colour, leaving out those that fit neither plate. The overlap of the
        // plates can shift both averages a little, hence the tolerance of 3.
        if (p[0] > 200 && p[2] < 240 && p[1] < 160) { pink_sum += x; pink_n++; }
        if (p[2] > 200 && p[0] < 140) { blue_sum += x; blue_n++; }
    }
    // Both counts are divisors below, so a missing plate has to stop the test here.
    ASSERT_GT(pink_n, 0);
    ASSERT_GT(blue_n, 0);
    EXPECT_NEAR(blue_sum / blue_n - pink_sum / pink_n, 14.0, 3.0);
}

TEST_F(Overlay, TypingShowsAnUnderscoreUntilComplete)
{
    char out[72];
    // Typing runs at eight bytes per beat: 0.5 beats give 4 letters, and 1.99 beats give 15 of 16.
    // The return value turns 1 once the whole text is out and the underscore is gone.
    EXPECT_EQ(overlay_typed_text("presents", 0.0f, out, sizeof out), 0);
    EXPECT_STREQ(out, "_");
    EXPECT_EQ(overlay_typed_text("presents", 0.5f, out, sizeof out), 0);
    EXPECT_STREQ(out, "pres_");
    EXPECT_EQ(overlay_typed_text("presents", 1.0f, out, sizeof out), 1);
    EXPECT_STREQ(out, "presents");
    const char* sixteen = "sixteen letters.";
    ASSERT_EQ(std::strlen(sixteen), 16u);
    overlay_typed_text(sixteen, 1.99f, out, sizeof out);
    EXPECT_STREQ(out, "sixteen letters_");
    EXPECT_EQ(overlay_typed_text(sixteen, 2.0f, out, sizeof out), 1);
    EXPECT_STREQ(out, sixteen);
    // A cut inside a two-byte character shows only the whole characters before it.
    overlay_typed_text("caf\xC3\xA9!", 0.5f, out, sizeof out);
    EXPECT_STREQ(out, "caf_");
    overlay_typed_text("caf\xC3\xA9!", 0.625f, out, sizeof out);
    EXPECT_STREQ(out, "caf\xC3\xA9_");

    // Half strength is reached 0.25 beats after the start, but 0.375 beats before the end (5 -
    // 4.625), so the fade out is slower than the fade in.
    EXPECT_FLOAT_EQ(overlay_typing_alpha(0.25f, 5.0f), 0.5f);
    EXPECT_FLOAT_EQ(overlay_typing_alpha(2.0f, 5.0f), 1.0f);
    EXPECT_FLOAT_EQ(overlay_typing_alpha(4.625f, 5.0f), 0.5f);
}

TEST_F(Overlay, TypedLineGrowsLeftAndRightOfTheCentre)
{
    add_word(WORD_LINE, 0.0f, 5.0f, "presents");
    draw_overlay(c, seg, at_beat(0.3), clock);   // "pr_"
    // Kept in a variable because the next draw paints over the same canvas.
    bool early = drawn_in(560, 540, 600, 580);
    draw_overlay(c, seg, at_beat(2.0), clock);   // "presents"
    EXPECT_FALSE(early);
    EXPECT_TRUE(drawn_in(560, 540, 600, 580));
    EXPECT_FALSE(drawn_in(0, 0, 1280, 520)) << "nothing above the line";
}

TEST_F(Overlay, CreditSlotsRotateWithTheirCounters)
{
    add_word(WORD_CREDIT, 1.0f, 8.0f, "music|Nell Quarry");
    // A word of another style between the credits must not use up a slot.
    add_word(WORD_VERSE, 2.0f, 4.0f, "not a credit");
    add_word(WORD_CREDIT, 10.0f, 8.0f, "code|\xF0\x9F\xA4\x96");
    add_word(WORD_CREDIT, 19.0f, 8.0f, "design|Ivo Brandt");
    add_word(WORD_CREDIT, 28.0f, 8.0f, "again|Someone");
    // Slots count the credits that come before, modulo 3, so the fourth credit is back at slot 0.
    // The counter shows the slot out of three, not the number of credits: four credits still read
    // 03 at the end.
    int expected[] = {0, -1, 1, 2, 0};
    const char* counters[] = {"01 / 03", "", "02 / 03", "03 / 03", "01 / 03"};
    for (int k = 0; k < 5; k++) {
        if (expected[k] < 0) continue;
        int slot = overlay_credit_slot(seg, k);
        EXPECT_EQ(slot, expected[k]) << k;
        char counter[16];
        overlay_credit_counter(slot, counter, sizeof counter);
        EXPECT_STREQ(counter, counters[k]) << k;
    }

    // Drawn: the role of slot 0 top left, of slot 1 bottom right, of slot 2 top right.
    struct { int k; int x0, y0, x1, y1; } roles[] = {{0, 78, 80, 260, 124}, {2, 1020, 590, 1202, 636},
                                                   {3, 1020, 80, 1202, 124}};
    for (auto& r : roles) {
        SCOPED_TRACE(r.k);
        // The earlier words stay in front of the shown one (they decide its slot) but out of time.
        segment one = seg;
        one.word_count = 0;
        for (int i = 0; i <= r.k; i++) {
            one.words[one.word_count] = seg.words[i];
            // At beat 3 the earlier words are long over (-50 plus 1 beat), while the examined one
            // runs from 0 to 8.
            one.words[one.word_count].beat = i == r.k ? 0.0f : -50.0f;
            one.words[one.word_count].beats = i == r.k ? 8.0f : 1.0f;
            one.word_count++;
        }
        // Forces a fresh painting, so that no role from the previous round can satisfy this
        // round's check.
        invalidate_overlay();
        draw_overlay(c, one, at_beat(3.0), clock);
        EXPECT_TRUE(drawn_in(r.x0, r.y0, r.x1, r.y1));
    }
}

TEST_F(Overlay, CreditWithoutBarShowsOnlyTheName)
{
    char role[64], name[64];
    overlay_credit_split("design, concept|Ivo Brandt", role, sizeof role, name, sizeof name);
    EXPECT_STREQ(role, "design, concept");
    EXPECT_STREQ(name, "Ivo Brandt");
    // The split is at the first bar; later bars stay in the name. Without a bar the whole text is
    // the name and the role is empty.
    overlay_credit_split("a|b|c", role, sizeof role, name, sizeof name);
    EXPECT_STREQ(role, "a");
    EXPECT_STREQ(name, "b|c");
    overlay_credit_split("Ivo Brandt", role, sizeof role, name, sizeof name);
    EXPECT_STREQ(role, "");
    EXPECT_STREQ(name, "Ivo Brandt");

    add_word(WORD_CREDIT, 0.0f, 8.0f, "Ivo Brandt");
    draw_overlay(c, seg, at_beat(3.0), clock);
    EXPECT_FALSE(drawn_in(60, 40, 400, 130)) << "no role, bar or counter in the top left";
    EXPECT_TRUE(drawn_in(700, 450, 1202, 620)) << "the name bottom right";
}

TEST_F(Overlay, RobotHeadOnlyForTheExactEmoji)
{
    // The four bytes must be the entire text. A space before or after, a second emoji or a
    // different last byte all make it ordinary text.
    EXPECT_EQ(overlay_is_robot("\xF0\x9F\xA4\x96"), 1);
    EXPECT_EQ(overlay_is_robot("\xF0\x9F\xA4\x96 "), 0);
    EXPECT_EQ(overlay_is_robot(" \xF0\x9F\xA4\x96"), 0);
    EXPECT_EQ(overlay_is_robot("\xF0\x9F\xA4\x96\xF0\x9F\xA4\x96"), 0);
    EXPECT_EQ(overlay_is_robot("\xF0\x9F\xA4\x97"), 0);
    EXPECT_EQ(overlay_is_robot("robot"), 0);
    EXPECT_EQ(overlay_is_robot(""), 0);

    // Slot 0 puts the head bottom right: its night visor shows at (915, 480).
    add_word(WORD_CREDIT, 0.0f, 8.0f, "code|\xF0\x9F\xA4\x96");
    draw_overlay(c, seg, at_beat(2.0), clock);
    // This point lies inside the visor, where the colour is flat and opaque. The tolerance of 3
    // leaves room for rounding.
    const unsigned char* p = pixel(915, 480);
    EXPECT_NEAR(p[0], 28, 3);
    EXPECT_NEAR(p[1], 24, 3);
    EXPECT_NEAR(p[2], 48, 3);
    EXPECT_EQ(p[3], 255);

    std::strcpy(seg.words[0].text, "code|\xF0\x9F\xA4\x96!");
    // The word keeps its index and local time, and the keys checked above hold no text, so the
    // changed text alone might not cause a repaint.
    invalidate_overlay();
    draw_overlay(c, seg, at_beat(2.0), clock);
    p = pixel(915, 480);
    EXPECT_FALSE(std::abs(p[0] - 28) <= 3 && std::abs(p[2] - 48) <= 3 && p[3] == 255) << "letters, no head";
}

TEST_F(Overlay, ScrambleIsDeterministicAndFromTheAlphabet)
{
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789#/+*<>";
    int changes = 0;
    for (int m = 0; m < 14; m++) {
        char prev = 0;
        // Samples two beats in steps of 1/24 beat, about 48 per letter. Zero in prev marks that
        // there is no earlier character to compare with.
        for (float local = 0.0f; local < 2.0f; local += 1.0f / 24.0f) {
            char ch = overlay_scramble(local, m, 0);
            ASSERT_NE(std::strchr(alphabet, ch), nullptr);
            EXPECT_EQ(ch, overlay_scramble(local, m, 0));
            if (prev && ch != prev) changes++;
            prev = ch;
        }
    }
    // 14 letters give well over 600 comparisons. The bound is far lower because neighbouring steps
    // can draw the same character and the added-up float steps can fall into one step twice.
    EXPECT_GT(changes, 300) << "the characters change 24 times per beat";
    // The overlay hash, worked by hand for the first step, letter 1: h = 2654435761.
    uint32_t h = 2654435761u;
    h ^= h >> 13;
    h *= 1540483477u;
    h ^= h >> 15;
    EXPECT_EQ(overlay_scramble(0.01f, 1, 0), alphabet[h % 42]);
    EXPECT_EQ(overlay_scramble(0.0f, 0, 0), alphabet[0]) << "every factor is 0: h = 0";
    // One letter can match by chance with a different salt, since there are just 42 characters.
    // The check therefore fails only if all three samples agree.
    EXPECT_NE(overlay_scramble(0.5f, 2, 77u) == overlay_scramble(0.5f, 2, 0) &&
                  overlay_scramble(0.6f, 3, 77u) == overlay_scramble(0.6f, 3, 0) &&
                  overlay_scramble(0.7f, 4, 77u) == overlay_scramble(0.7f, 4, 0),
              true)
        << "the slot salt changes the names' scramble";
}

TEST_F(Overlay, AlertStripePhaseAndJitter)
{
    float jx, jy, shift;
    // The stripes jump by 28 pixels 30 times per beat.
    for (int n = 0; n < 6; n++) {
        // Sampling in the middle of a step keeps float rounding at its edges from choosing the
        // neighbouring step.
        overlay_alert_jitter((float(n) + 0.5f) / 30.0f, 12.0f, &jx, &jy, &shift);
        EXPECT_EQ(shift, n % 2 ? 28.0f : 0.0f) << n;
        EXPECT_LE(std::fabs(jx), 18.0f);
        EXPECT_LE(std::fabs(jy), 5.0f);
    }
    // n = 0 at beat 12: h = 12 * 9781 mixed.
    uint32_t h = uint32_t(12 * 9781);
    h ^= h >> 13;
    h *= 1540483477u;
    h ^= h >> 15;
    overlay_alert_jitter(0.01f, 12.0f, &jx, &jy, &shift);
    EXPECT_FLOAT_EQ(jx, (float(h & 255) / 255.0f - 0.5f) * 36.0f);
    EXPECT_FLOAT_EQ(jy, (float((h >> 8) & 255) / 255.0f - 0.5f) * 10.0f);
    // Same local time and beat: the same jitter; a different beat: (almost surely) another.
    float jx2, jy2, s2;
    overlay_alert_jitter(0.01f, 12.0f, &jx2, &jy2, &s2);
    EXPECT_EQ(jx, jx2);
    EXPECT_EQ(jy, jy2);
    overlay_alert_jitter(0.01f, 13.0f, &jx2, &jy2, &s2);
    EXPECT_TRUE(jx != jx2 || jy != jy2);

    // The painting is the same for the same inputs, and moves with n.
    add_word(WORD_ALERT, 12.0f, 0.2f, "AI ALERT");
    draw_overlay(c, seg, at_beat(12.01), clock);
    // A copy is needed because later draws reuse the canvas memory. The explicit length keeps zero
    // bytes from ending the string early.
    std::string first((const char*)c->px, size_t(c->w) * c->h * 4);
    // Without this the second draw would see the same key and skip painting, and the comparison
    // would prove nothing.
    invalidate_overlay();
    draw_overlay(c, seg, at_beat(12.01), clock);
    EXPECT_TRUE(std::memcmp(first.data(), c->px, first.size()) == 0);
    // 0.05 beats into the word is step 1 (0.05 * 30 = 1.5), so jitter and stripes differ from step
    // 0. The new local time changes the key, so no invalidation is needed.
    draw_overlay(c, seg, at_beat(12.05), clock);
    EXPECT_FALSE(std::memcmp(first.data(), c->px, first.size()) == 0);
    EXPECT_GT(alpha_at(5, 5), 0) << "the red wash covers the whole canvas";
}

TEST_F(Overlay, CountFadesOutAfterOneAndTwoThirdBeats)
{
    add_word(WORD_COUNT, 0.0f, 4.0f, "3");
    draw_overlay(c, seg, at_beat(1.0), clock);
    EXPECT_FALSE(canvas_empty());
    // The word itself lasts until beat 4, but the figure has faded out by 5/3, about 1.67 beats,
    // so this repaint leaves an empty canvas.
    draw_overlay(c, seg, at_beat(1.7), clock);
    EXPECT_TRUE(canvas_empty());
}

TEST_F(Overlay, WideTitleLettersFlyInOneAfterAnother)
{
    add_word(WORD_WIDE, 0.0f, 6.0f, "DESERT HIGHWAY");
    // The last of 14 letters starts 3.25 beats after the first.
    draw_overlay(c, seg, at_beat(3.2), clock);
    int before = rightmost(c, 200, 282);   // above the underline
    draw_overlay(c, seg, at_beat(3.3), clock);
    int after = rightmost(c, 200, 282);
    EXPECT_GT(before, 640);
    EXPECT_GT(after, before + 20) << "the last letter has appeared";
    EXPECT_FALSE(drawn_in(0, 0, 1280, 180)) << "nothing of the title outside its band";
    EXPECT_FALSE(drawn_in(0, 320, 1280, 720));
}

TEST_F(Overlay, TagIsRightAlignedAndGrowsWithTheCamera)
{
    add_word(WORD_TAG, 0.0f, 9.0f, "a real-time production");
    // z = twist - 1 without a shape: 0 gives k = 1, the text ends at 1136.
    draw_overlay(c, seg, at_beat(4.0), clock);
    EXPECT_NEAR(rightmost(c, 440, 530), 1136, 3);
    seg.twist = 2.0f;   // z = 1: k = 11.5 / 10.3
    // The time is the same as in the previous draw, so a repaint must not depend on the key taking
    // the twist into account.
    invalidate_overlay();
    draw_overlay(c, seg, at_beat(4.0), clock);
    float k = 11.5f / 10.3f;
    // The text is scaled about the canvas centre. Its right end, 496 pixels from the middle at
    // rest, moves to 640 + 496 * 1.1165, about 1194.
    EXPECT_NEAR(rightmost(c, 440, 530), 640.0f + 496.0f * k, 3);
    EXPECT_FALSE(drawn_in(0, 0, 1280, 360 + int(122 * k) - 30)) << "middle line at 360 + 122k";
}

TEST_F(Overlay, LabelBoxSlidesToTheFrameEdge)
{
    seg.label = 1;
    overlay_label_texts lt;
    overlay_label_texts_of(seg, &lt);
    std::string line1 = std::string(lt.number) + "  " + lt.title;
    // The box fits the wider of its two lines plus 56 pixels of padding, so the expected edge
    // follows the fonts instead of being a fixed number.
    float w = std::fmax(text_width(FONT_MONO_BOLD, 18.0f, line1.c_str()), text_width(FONT_MONO, 13.0f, lt.description)) + 56.0f;
    int edge = int(std::ceil(1280.0f - w));
    draw_overlay(c, seg, at_beat(2.0), clock);   // at rest, from the right (index 2)
    // The samples keep a pixel or more away from the computed edge, where a fractional box width
    // gives partly covered pixels.
    EXPECT_EQ(alpha_at(edge + 1, 690), 255) << "the blush bar at the box's left edge";
    EXPECT_EQ(alpha_at(edge - 2, 690), 0);
    // 0.75 * 255 = 191.25, stored as 191. The sample lies at the right end of the second row,
    // clear of the text.
    EXPECT_EQ(alpha_at(1279, 637), 191) << "box alpha 0.75";
    EXPECT_EQ(alpha_at(1279, 692), 0) << "56 high from 636";
    // From the left, half way in: the box ends at w * vis.
    seg.index = 3;
    double b = 0.0;
    while (overlay_label_vis(seg, at_beat(b)) < 0.5f) b += 0.001;
    // Taken at the beat the search stopped at, so the expected edge uses the same value as the
    // drawing and not exactly 0.5.
    float vis = overlay_label_vis(seg, at_beat(b));
    draw_overlay(c, seg, at_beat(b), clock);
    int end = int(std::floor(w * vis));
    // The bar is on the inner edge of the box, so it changes ends with the side the label comes
    // from.
    EXPECT_EQ(alpha_at(end - 2, 690), 255) << "the blush bar at the box's right edge";
    EXPECT_EQ(alpha_at(end + 1, 690), 0);
}

}  // namespace
