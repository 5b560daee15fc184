// The embedded default timeline: the show as released, parsed by the ordinary parser.
#include "timeline/timeline.h"
#include "embedded/embedded.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The text is parsed once for the whole suite and the tests share the result. They must only read
// it, or the outcome would depend on their order.
class DefaultTimeline : public testing::Test {
protected:
    static timeline* tl;
    static void SetUpTestSuite()
    {
        tl = new timeline();
        size_t n = 0;
        // The parser gets a pointer and no length, so the embedded text has to end in a zero byte;
        // n is filled but plays no part in the parse.
        const char* text = (const char*)find_embedded("timeline.txt", &n);
        ASSERT_NE(text, nullptr);
        char msg[300] = "";
        // Zero means the text parsed. On failure the parser's message is printed with the
        // assertion, which names the line at fault.
        ASSERT_EQ(parse_timeline(text, tl, msg, sizeof msg), 0) << msg;
        EXPECT_STREQ(msg, "") << "the embedded text parses without a message";
    }
    static void TearDownTestSuite() { delete tl; }
};
timeline* DefaultTimeline::tl = nullptr;

TEST_F(DefaultTimeline, CountsEndAndVoice)
{
    EXPECT_EQ(tl->segment_count, 26);
    EXPECT_EQ(tl->section_count, 9);
    EXPECT_DOUBLE_EQ(tl->end_seconds, 193.0);
    // Asserted rather than expected, because the next two lines index the first voice.
    ASSERT_EQ(tl->voice_count, 1);
    EXPECT_DOUBLE_EQ(tl->voice_bar[0], 30.0);
    EXPECT_FLOAT_EQ(tl->voice_gain[0], 0.35f);
}

TEST_F(DefaultTimeline, Sections)
{
    struct row { double bar; const char* name; int kick; float energy; };
    // Positions are bars, not seconds, and the intro begins before bar 0. Kick and energy are
    // checked apart because neither follows from the other: build has energy 0.2 without a kick.
    const row rows[9] = {{-0.862, "intro", 0, 0},   {7, "groove", 1, 0.55f}, {23, "break", 1, 0.3f},
                         {35, "drop1", 1, 1},       {63, "melody", 1, 0.4f}, {73, "build", 0, 0.2f},
                         {75, "drop2", 1, 1.25f},   {101, "wind", 1, 0.3f},  {103, "outro", 0, 0}};
    for (int i = 0; i < 9; i++) {
        const section& s = tl->sections[i];
        EXPECT_DOUBLE_EQ(s.bar, rows[i].bar) << i;
        EXPECT_STREQ(s.name, rows[i].name) << i;
        EXPECT_EQ(s.kick, rows[i].kick) << i;
        EXPECT_FLOAT_EQ(s.energy, rows[i].energy) << i;
    }
}

// One segment of the released show: every option and the number of hits and words.
struct seg_row {
    double bar;
    const char* start;  // seconds to three decimals
    const char* effect;
    float t0, speed, mx;
    int label, stutter, tr;
    float trlen;
    int shape;
    float a, b;
    float twirl_angle, twirl_bars, twist;
    int mirror, glitchramp, reset;
    float glitchbar, fadein, fadeout;
    int hits, words;
};

const seg_row SEGMENTS[26] = {
    // bar  start      effect   t0 speed mx lab stu tr trlen shape a b twA twB twist mir gr rs gbar fin fout hits words
    {-0.862, "0.000", "vantora", 0, 1, 0, 0, 0, -1, 2, 1, 1.4f, 3, 0, 0, 1, 0, 0, 0, 0, 1.2f, 0, 1, 2},
    {4.5, "9.192", "title", (float)(4.5 * SECONDS_PER_BAR), 1, 0, 0, 0, -1, 2, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0},
    {7, "13.478", "tun", 0, 1, 1, 1, 2, -1, 2, 2, 12, 1, 1.2f, 1, 4, 0, 0, 0, 0, 0, 0, 0, 6},
    {15, "27.193", "kifs", 4, 1.2f, 0, 1, 0, -1, 2, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2},
    {19, "34.050", "kifsin", 0, 1, 0, 1, 0, 6, 0.25f, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1},
    {23, "40.908", "rd", 0, 1, 0, 1, 0, -1, 2, 3, 24.25f, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1},
    {27, "47.765", "pt", 0, 1, 0, 1, 0, -1, 2, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 3},
    {34, "59.765", "mosh", 0, 1, 0, 1, 0, -1, 2, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2},
    {36, "63.194", "bulb", 0, 1, 0, 1, 2, -1, 2, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 3},
    {41, "71.766", "kal", 0, 1, 0, 1, 0, -1, 2, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1},
    {43, "75.195", "part", 0, 2.2f, 0, 1, 2, -1, 2, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1},
    {45, "78.623", "rays", 6, 1, 0, 1, 0, -1, 2, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2},
    {47, "82.052", "meta", 20, 1.8f, 0, 1, 2, -1, 2, 0, 0, 0, 0, 0, 1, 0, 0, 0, 48, 0, 0, 0, 1},
    {49, "85.481", "sdf", 9, 1.6f, 0, 1, 2, -1, 2, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0},
    {51, "88.909", "anagram", 0, 1, 0, 0, 0, -1, 2, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0},
    {55, "95.767", "iri", 20, 1, 0, 1, 0, -1, 2, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1},
    {57, "99.195", "lp", 0, 1, 0, 1, 2, -1, 2, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2},
    {59, "102.624", "points", (float)(8 * SECONDS_PER_BAR), 1, 0, 1, 0, -1, 2, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 3},
    {63, "109.482", "cloud", 0, 1.4f, 0, 1, 0, -1, 2, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 3},
    {66, "114.625", "greets", 0, 1, 0, 0, 0, -1, 2, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1},
    {73, "126.625", "hwy", 0, 1, 0, 0, 0, -1, 2, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 4},
    {89, "154.055", "lobby", 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 4},
    {99, "171.198", "points", (float)(8 * SECONDS_PER_BAR), 1, 0, 0, 0, -1, 2, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1},
    {100, "172.912", "kifs", 90, 2.5f, 0, 0, 0, -1, 2, 0, 0, 0, 0, 0, 1, 2, 1, 0, 0, 0, 0, 0, 0},
    {101, "174.627", "part", 0, 0.7f, 0, 0, 0, -1, 2, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1},
    {103, "178.055", "outro", 0, 1, 0, 0, 0, -1, 2, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 5, 0, 0},
};

TEST_F(DefaultTimeline, SegmentTable)
{
    for (int i = 0; i < 26; i++) {
        const segment& s = tl->segments[i];
        const seg_row& r = SEGMENTS[i];
        // Adds the segment's number and effect to each failure below, since the expectations
        // themselves show just two values.
        SCOPED_TRACE(testing::Message() << "segment " << i << " " << r.effect);
        char start[32];
        // Compared as text, so the table can hold readable milliseconds instead of full doubles.
        // It also catches a lost clamp in the first row: -0.00007 would print as "-0.000", not
        // "0.000".
        std::snprintf(start, sizeof start, "%.3f", s.start);
        EXPECT_DOUBLE_EQ(s.bar, r.bar);
        EXPECT_STREQ(start, r.start);
        EXPECT_STREQ(s.effect, r.effect);
        EXPECT_EQ(s.index, i);
        EXPECT_FLOAT_EQ(s.t0, r.t0);
        EXPECT_FLOAT_EQ(s.speed, r.speed);
        EXPECT_FLOAT_EQ(s.mx, r.mx);
        EXPECT_EQ(s.label, r.label);
        EXPECT_EQ(s.stutter, r.stutter);
        EXPECT_EQ(s.tr, r.tr);
        EXPECT_FLOAT_EQ(s.trlen, r.trlen);
        EXPECT_EQ(s.shape, r.shape);
        EXPECT_FLOAT_EQ(s.shape_a, r.a);
        EXPECT_FLOAT_EQ(s.shape_b, r.b);
        EXPECT_FLOAT_EQ(s.twirl_angle, r.twirl_angle);
        EXPECT_FLOAT_EQ(s.twirl_bars, r.twirl_bars);
        EXPECT_FLOAT_EQ(s.twist, r.twist);
        EXPECT_EQ(s.mirror, r.mirror);
        EXPECT_EQ(s.glitchramp, r.glitchramp);
        EXPECT_EQ(s.reset, r.reset);
        EXPECT_FLOAT_EQ(s.glitchbar, r.glitchbar);
        EXPECT_FLOAT_EQ(s.fadein, r.fadein);
        EXPECT_FLOAT_EQ(s.fadeout, r.fadeout);
        // These two have no column in the table because they are 0 in every segment.
        EXPECT_EQ(s.fadebeats, 0);
        EXPECT_EQ(s.invertbeats, 0);
        EXPECT_EQ(s.hit_count, r.hits);
        EXPECT_EQ(s.word_count, r.words);
        // A substring search: an effect counts as a scene when its name occurs in this list. None
        // of the other names in the table does, not even pt, which is not a run of letters in
        // points. A new effect whose name happened to lie inside one of these words would be taken
        // for a scene.
        EXPECT_EQ(s.is_scene, std::strstr("title greets outro prism points anagram", r.effect) ? 1 : 0);
        // Segments leave no gap: each ends where the next one's bar falls, so the first ends at
        // bar 4.5, about 9.192 s. The last has no successor and ends with the show at 193 s.
        EXPECT_DOUBLE_EQ(s.end, i < 25 ? tl->segments[i + 1].bar * SECONDS_PER_BAR + FIRST_BEAT : 193.0);
        EXPECT_NE(s.tr, TR_CUT) << "no segment comes in by a hard cut";
    }
}

TEST_F(DefaultTimeline, FirstSegmentIsClampedToZero)
{
    // Shows that the clamp has something to do: the bar, as rounded in the script, lands a
    // fraction of a millisecond before 0. The second check is exact, because a clamped start is 0
    // and not merely close to it.
    EXPECT_NEAR(-0.862 * SECONDS_PER_BAR + FIRST_BEAT, -0.00007, 5e-6);
    EXPECT_EQ(tl->segments[0].start, 0.0);
}

TEST_F(DefaultTimeline, Hits)
{
    // Hits are kept as absolute bars, not as beats from the segment's start: 75 lies within
    // segment 20, which runs from bar 73 to 89. By the table these are the two segments with a
    // hit.
    EXPECT_FLOAT_EQ(tl->segments[0].hits[0], 3.0f);
    EXPECT_FLOAT_EQ(tl->segments[20].hits[0], 75.0f);
}

// Where a word sits: beats after its segment's start, or an absolute bar.
struct word_row {
    int seg;
    bool at_bar;
    double pos;
    float beats;
    int style;
    const char* text;  // null: content of our own, checked elsewhere
};

// Within a segment the rows must stand in the order in which the timeline stores the words, not by
// position: in segment 2 the word at bar 11.375 follows the one at 13.5. The order of the verse
// rows over the whole table also fixes the expected verse numbers.
const word_row WORDS[] = {
    {0, true, 2.25, 9, WORD_TAG, nullptr},        {0, true, 3.125, 5, WORD_LINE, "presents"},
    {2, true, 7.5, 7, WORD_VERSE, nullptr},       {2, true, 9.5, 7, WORD_VERSE, nullptr},
    {2, true, 11.5, 7, WORD_VERSE, nullptr},      {2, true, 13.5, 6, WORD_VERSE, nullptr},
    {2, true, 11.375, 0.2f, WORD_ALERT, "AI ALERT"}, {2, false, 0, 2, WORD_RISO, "GRIM OPAL"},
    {3, true, 15.5, 7, WORD_VERSE, nullptr},      {3, true, 17.5, 6, WORD_VERSE, nullptr},
    {4, true, 21.375, 0.2f, WORD_ALERT, "AI ALERT"},
    {5, true, 23.625, 0.2f, WORD_ALERT, "AI ALERT"},
    {6, false, 6.75, 5, WORD_CREDIT, nullptr},    {6, false, 12, 7, WORD_CREDIT, "code|\xF0\x9F\xA4\x96"},
    {6, false, 19.5, 8, WORD_CREDIT, nullptr},
    {7, true, 35, 2, WORD_BIG, "GRIM"},           {7, true, 35.5, 2, WORD_BIG, "OPAL"},
    {8, true, 37.125, 7, WORD_VERSE, nullptr},    {8, true, 39.125, 7, WORD_VERSE, nullptr},
    {8, true, 39, 0.2f, WORD_ALERT, "AI ALERT"},
    {9, false, 0.5, 7, WORD_VERSE, nullptr},
    {10, false, 0.5, 7, WORD_VERSE, nullptr},
    {11, false, 0.5, 7, WORD_VERSE, nullptr},     {11, true, 46.875, 0.2f, WORD_ALERT, "AI ALERT"},
    {12, false, 0.5, 7, WORD_VERSE, nullptr},
    {15, false, 0.5, 7, WORD_VERSE, nullptr},
    {16, false, 0.5, 7, WORD_VERSE, nullptr},     {16, true, 58.875, 0.2f, WORD_ALERT, "AI ALERT"},
    {17, false, 0.5, 5, WORD_VERSE, nullptr},     {17, false, 5.75, 5, WORD_VERSE, nullptr},
    {17, false, 11, 4.75f, WORD_VERSE, nullptr},
    {18, false, 0.5, 5, WORD_VERSE, nullptr},     {18, false, 6, 5.5f, WORD_VERSE, nullptr},
    {18, true, 64.375, 0.2f, WORD_ALERT, "AI ALERT"},
    {19, true, 72.625, 0.2f, WORD_ALERT, "AI ALERT"},
    {20, false, 38.5, 0.2f, WORD_ALERT, "AI ALERT"}, {20, false, 57.75, 0.2f, WORD_ALERT, "AI ALERT"},
    {20, false, 1, 6, WORD_WIDE, "DESERT HIGHWAY"}, {20, false, 8, 2, WORD_BIG, "GRIM OPAL"},
    {21, false, 9.5, 0.2f, WORD_ALERT, "AI ALERT"}, {21, false, 13.75, 0.2f, WORD_ALERT, "AI ALERT"},
    {21, false, 21.5, 0.2f, WORD_ALERT, "AI ALERT"}, {21, false, 26.75, 0.2f, WORD_ALERT, "AI ALERT"},
    {22, true, 99.375, 0.2f, WORD_ALERT, "AI ALERT"},
    {24, false, 2, 6, WORD_RISO, "GRIM OPAL"},
};

TEST_F(DefaultTimeline, Words)
{
    // next counts the words already matched in each segment, so a row needs no word index of its
    // own.
    int next[26] = {};
    int verses = 0;
    for (const word_row& r : WORDS) {
        const segment& s = tl->segments[r.seg];
        // Stops the test before the line below would index past the segment's words.
        ASSERT_LT(next[r.seg], s.word_count) << "segment " << r.seg;
        const word& w = s.words[next[r.seg]++];
        SCOPED_TRACE(testing::Message() << "segment " << r.seg << " word at " << (r.at_bar ? "@" : "") << r.pos);
        // Words are stored in beats from the segment's start, so an absolute bar is turned into
        // seconds first: bar 7.5 in the segment at bar 7 is half a bar in, which makes 2 beats.
        // Using s.start rather than the bar takes the clamped first segment into account.
        double beat = r.at_bar ? (r.pos * SECONDS_PER_BAR + FIRST_BEAT - s.start) / SECONDS_PER_BEAT : r.pos;
        EXPECT_FLOAT_EQ(w.beat, (float)beat);
        EXPECT_FLOAT_EQ(w.beats, r.beats);
        EXPECT_EQ(w.style, r.style);
        if (r.text) {
            EXPECT_STREQ(w.text, r.text);
        }
        EXPECT_GT(std::strlen(w.text), 0u);
        if (r.style == WORD_VERSE) {
            // The count runs on from segment to segment and starts at 0, so moving a verse in the
            // script renumbers those after it.
            EXPECT_EQ(w.verse_index, verses++) << "verse lines are numbered in script order";
            // strlen counts bytes, so a letter outside ASCII uses up more than one of the 42.
            EXPECT_LE(std::strlen(w.text), 42u) << "short enough for the verse box";
        } else {
            // 0 is also the number of the first verse, so verse_index says something only once the
            // style is known to be WORD_VERSE.
            EXPECT_EQ(w.verse_index, 0);
        }
    }
    EXPECT_EQ(verses, 19);
    // Without this, a word added at the end of a segment and absent from the table would go
    // unnoticed.
    for (int i = 0; i < 26; i++) EXPECT_EQ(next[i], tl->segments[i].word_count) << "segment " << i;
}

TEST_F(DefaultTimeline, CreditRolesAndNames)
{
    // Segment 6 holds the three credits. Each text is one string with a bar between role and name,
    // as in "code|" followed by the name.
    const segment& s = tl->segments[6];
    const char* roles[3] = {"music|", "code|", "design, concept|"};
    for (int k = 0; k < 3; k++) {
        std::string text = s.words[k].text;
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test that does not scan the rest.
        ASSERT_EQ(text.rfind(roles[k], 0), 0u) << text;
        EXPECT_GT(text.size(), std::strlen(roles[k])) << "a name follows the role";
    }
}

// These three must not come into the released show unnoticed. prism still stands in the scene list
// of SegmentTable, where no segment reaches it.
TEST_F(DefaultTimeline, UnusedEffects)
{
    for (int i = 0; i < 26; i++) {
        EXPECT_STRNE(tl->segments[i].effect, "prism");
        EXPECT_STRNE(tl->segments[i].effect, "text");
        EXPECT_STRNE(tl->segments[i].effect, "vox");
    }
}

TEST_F(DefaultTimeline, StartsWithACommentBlockForAuthors)
{
    size_t n = 0;
    std::string text = (const char*)find_embedded("timeline.txt", &n);
    // The line break before the word ties the match to the start of a line, so a comment line that
    // mentions section does not end the head.
    size_t first_statement = text.find("\nsection ");
    ASSERT_NE(first_statement, std::string::npos);
    std::string head = text.substr(0, first_statement);
    int comment_lines = 0;
    for (size_t p = 0; p < head.size();) {
        size_t e = head.find('\n', p);
        // A last line without a line break runs to the end of head; p then moves past the size and
        // the loop stops.
        if (e == std::string::npos) e = head.size();
        std::string line = head.substr(p, e - p);
        // Blank lines may separate the comments but do not count towards the number required
        // below.
        if (!line.empty()) {
            EXPECT_EQ(line[0], '#') << line;
            comment_lines++;
        }
        p = e + 1;
    }
    EXPECT_GT(comment_lines, 20);
    // The search covers the head alone, so the statements further down cannot stand in for a
    // missing explanation.
    for (const char* k : {"section", "seg", "hit", "word", "voice", "end", "t0=", "stutter", "twirl", "trlen", "@bar"})
        EXPECT_NE(head.find(k), std::string::npos) << k << " is documented";
}

}  // namespace
