// The embedded default timeline: the show as released, parsed by the ordinary parser.
#include "timeline/timeline.h"
#include "effects/effect_table.h"
#include "embedded/embedded.h"
#include "scenes/scene_names.h"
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

// What the soundtrack relies on: the show ends where the music falls silent, the voice clip on bar 30.
TEST_F(DefaultTimeline, EndAndVoiceFollowTheSoundtrack)
{
    EXPECT_DOUBLE_EQ(tl->end_seconds, 193.0);
    ASSERT_EQ(tl->voice_count, 1);
    EXPECT_DOUBLE_EQ(tl->voice_bar[0], 30.0);
    EXPECT_FLOAT_EQ(tl->voice_gain[0], 0.35f);
}

TEST_F(DefaultTimeline, SectionsAscendFromTheFirstSegment)
{
    ASSERT_GT(tl->section_count, 0);
    ASSERT_GT(tl->segment_count, 0);
    EXPECT_LE(tl->sections[0].bar, tl->segments[0].bar) << "a section is in force from the first segment on";
    for (int i = 0; i < tl->section_count; i++) {
        const section& s = tl->sections[i];
        SCOPED_TRACE(s.name);
        EXPECT_GE(s.energy, 0.0f);
        if (i > 0) {
            EXPECT_GT(s.bar, tl->sections[i - 1].bar);
            EXPECT_STRNE(s.name, tl->sections[i - 1].name);
        }
    }
}

// The order of the segments: ascending bars, known effects and scenes, one after the other to the end.
TEST_F(DefaultTimeline, SegmentsFollowEachOtherToTheEnd)
{
    EXPECT_EQ(tl->segments[0].start, 0.0) << "the show starts with its first segment";
    for (int i = 0; i < tl->segment_count; i++) {
        const segment& s = tl->segments[i];
        SCOPED_TRACE(testing::Message() << "segment " << i << " " << s.effect);
        EXPECT_EQ(s.index, i);
        bool scene = find_scene(s.effect) >= 0;
        EXPECT_TRUE(scene || find_effect(s.effect) >= 0) << "a known effect or scene";
        EXPECT_EQ(s.is_scene, scene ? 1 : 0);
        EXPECT_NE(s.tr, TR_CUT) << "no segment comes in by a hard cut";
        EXPECT_GT(s.speed, 0.0f);
        EXPECT_GT(s.trlen, 0.0f);
        EXPECT_EQ(s.fadebeats, 0);
        EXPECT_EQ(s.invertbeats, 0);
        if (i > 0) {
            EXPECT_GT(s.bar, tl->segments[i - 1].bar);
            EXPECT_DOUBLE_EQ(tl->segments[i - 1].end, s.start);
        }
        for (int h = 0; h < s.hit_count; h++) {
            double at = s.hits[h] * SECONDS_PER_BAR + FIRST_BEAT;
            EXPECT_TRUE(at >= s.start && at < s.end) << "hit at bar " << s.hits[h] << " inside its segment";
        }
    }
    EXPECT_DOUBLE_EQ(tl->segments[tl->segment_count - 1].end, tl->end_seconds);
}

const segment* first_segment_of(const timeline* tl, const char* key)
{
    for (int i = 0; i < tl->segment_count; i++)
        if (std::strcmp(tl->segments[i].effect, key) == 0) return &tl->segments[i];
    return nullptr;
}

double bars_of(const segment& s) { return (s.end - s.start) / SECONDS_PER_BAR; }

// What the effects' programs are written for.
TEST_F(DefaultTimeline, EffectsGetTheSegmentsTheirProgramsAreWrittenFor)
{
    // The logo opens the show, morphing.
    EXPECT_STREQ(tl->segments[0].effect, "vantora");
    EXPECT_EQ(tl->segments[0].shape, 1);
    // The crystal interior continues the KIFS segment before it: its opening picture is the KIFS clock
    // at 4 + 1.2 x 4 bars.
    const segment* inside = first_segment_of(tl, "kifsin");
    ASSERT_NE(inside, nullptr);
    ASSERT_GT(inside->index, 0);
    const segment& before = tl->segments[inside->index - 1];
    EXPECT_STREQ(before.effect, "kifs");
    EXPECT_NEAR(before.t0 + before.speed * (before.end - before.start), 4.0 + 1.2 * 4.0 * SECONDS_PER_BAR, 1e-3);
    // The highway's camera runs 16 bars and hands over to the lobby's 10 with a mix.
    const segment* road = first_segment_of(tl, "hwy");
    ASSERT_NE(road, nullptr);
    EXPECT_NEAR(bars_of(*road), 16.0, 1e-9);
    ASSERT_LT(road->index + 1, tl->segment_count);
    const segment& lobby = tl->segments[road->index + 1];
    EXPECT_STREQ(lobby.effect, "lobby");
    EXPECT_EQ(lobby.tr, TR_MIX);
    EXPECT_NEAR(bars_of(lobby), 10.0, 1e-9);
    // The path tracer starts its accumulation afresh; the reaction-diffusion pen writes its message.
    const segment* traced = first_segment_of(tl, "pt");
    ASSERT_NE(traced, nullptr);
    EXPECT_EQ(traced->reset, 1);
    const segment* grown = first_segment_of(tl, "rd");
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(grown->shape, 3);
    EXPECT_GT(grown->shape_b, 0.0f) << "the message is on";
}

// Words: inside their segments, verse lines numbered in script order and short enough for their box,
// every alert the show's own, the credits clear of the effect label.
TEST_F(DefaultTimeline, WordsFitTheirSegments)
{
    int verses = 0, credits = 0;
    for (int i = 0; i < tl->segment_count; i++) {
        const segment& s = tl->segments[i];
        double beats = (s.end - s.start) / SECONDS_PER_BEAT;
        // overlay_label_vis: the label leaves by half a beat after min(6 beats, length - 1 beat).
        double label_gone = s.label ? std::fmin(6.0, beats - 1.0) + 0.5 : 0.0;
        for (int k = 0; k < s.word_count; k++) {
            const word& w = s.words[k];
            SCOPED_TRACE(testing::Message() << "segment " << i << " word " << k << " \"" << w.text << "\"");
            EXPECT_GT(std::strlen(w.text), 0u);
            EXPECT_GE(w.beat, 0.0f);
            EXPECT_LT(w.beat, beats) << "it starts inside its segment";
            if (w.style == WORD_VERSE) {
                EXPECT_EQ(w.verse_index, verses++) << "verse lines are numbered in script order";
                EXPECT_LE(std::strlen(w.text), 42u) << "short enough for the verse box";
            } else {
                EXPECT_EQ(w.verse_index, 0);
            }
            if (w.style == WORD_ALERT) {
                EXPECT_STREQ(w.text, "AI ALERT");
                EXPECT_FLOAT_EQ(w.beats, 0.2f);
            }
            if (w.style == WORD_CREDIT) {
                credits++;
                EXPECT_NE(std::strchr(w.text, '|'), nullptr) << "role|name";
                EXPECT_GE(w.beat, label_gone) << "the credit waits for the label to leave";
            }
        }
    }
    EXPECT_GT(verses, 0);
    EXPECT_EQ(credits, 3);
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
