// The timeline script parser: messages with their line numbers, options, words, limits, derived values.
#include "timeline/timeline.h"
#include <gtest/gtest.h>
#include "support/param_name.h"
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace {

// What one call of the parser gave. The record lives on the heap, as it holds up to 256 segments
// of up to 12 words each. A result of -1 is neither success (0) nor failure (1), so it shows a
// call that was not made.
struct parsed {
    std::unique_ptr<timeline> tl{new timeline()};
    int result = -1;
    std::string msg;
};

// Runs the parser on a zeroed record with a message buffer of 300 bytes. No file name is passed,
// so messages begin with "line N" or with no place at all.
parsed parse(const std::string& text)
{
    parsed p;
    char msg[300];
    // No zero is left in the buffer, so the parser has to end the message itself. That holds for
    // success too, because the text is copied up to its zero in either case.
    std::memset(msg, 'Z', sizeof msg);
    p.result = parse_timeline(text.c_str(), p.tl.get(), msg, sizeof msg);
    p.msg = msg;
    return p;
}

std::string repeat(const std::string& s, int n)
{
    std::string r;
    for (int i = 0; i < n; i++) r += s;
    return r;
}

// A section first, so that scripts below fail only where they mean to.
const std::string S = "section 0 a\n";

// One script that must be refused. The field what also becomes the name of the test, so two rows
// may not share it.
struct error_case {
    const char* what;
    // In the table a literal is split after a hex escape when the next letter is a hex digit, as
    // in "\xa9" "ction"; unsplit, the escape would take in the c.
    std::string script;
    std::string message;
};

// GoogleTest finds this by argument type and prints the short description instead of the bytes of
// the row, some of which are control characters or 100,000 characters long.
void PrintTo(const error_case& c, std::ostream* os) { *os << c.what; }

class ParseErrors : public testing::TestWithParam<error_case> {};

TEST_P(ParseErrors, GiveTheExactMessage)
{
    parsed p = parse(GetParam().script);
    EXPECT_EQ(p.result, 1);
    // The whole message is compared, including where a quoted word is cut: keywords and effect
    // names at 15 characters, options at 63. Changing a message or a buffer size in the parser
    // means changing rows here.
    EXPECT_EQ(p.msg, GetParam().message);
}

const error_case ERRORS[] = {
    {"sections only", "section 0 a\nsection 4 b\n", "no seg or section lines"},
    {"segs only", "seg 0 kifs\nseg 4 pt\n", "no seg or section lines"},
    {"empty text", "", "no seg or section lines"},
    {"comments and blanks only", "# one\n\n   \t\n  # two\n", "no seg or section lines"},
    {"segments out of order", S + "seg 10 kifs\nseg 9 pt\n", "seg 0 (bar 10.000) is not after the previous one"},
    {"same bar twice", S + "seg 1 kifs\nseg 2 pt\nseg 2 rd\n", "seg 1 (bar 2.000) is not after the previous one"},
    {"two segments both clamped to 0 s", S + "seg -3 kifs\nseg -2 pt\n", "seg 0 (bar -3.000) is not after the previous one"},
    {"last segment after the end", S + "end 100\nseg 60 kifs\n", "seg 0 (bar 60.000) is not after the previous one"},
    {"last segment after the default end", S + "seg 0 kifs\nseg 113.4 pt\n", "seg 1 (bar 113.400) is not after the previous one"},
    {"end below 1", S + "end 0.5\nseg 0 kifs\n", "line 2: end <seconds>"},
    {"end without a number", S + "end\n", "line 2: end <seconds>"},
    {"end nan", S + "end nan\n", "line 2: end <seconds>"},
    {"end 1e400", S + "end 1e400\n", "line 2: end <seconds>"},
    {"end inf", S + "end inf\n", "line 2: end <seconds>"},
    {"end with units", S + "end 193s\n", "line 2: end <seconds>"},
    {"unknown keyword", S + "segment 0 kifs\n", "line 2: unknown keyword 'segment'"},
    {"keywords are case-sensitive", S + "Seg 0 kifs\n", "line 2: unknown keyword 'Seg'"},
    {"long keyword cut to 15", S + "abcdefghijklmnopqrstuvwxyz 1\n", "line 2: unknown keyword 'abcdefghijklmno'"},
    {"a comment must start the line", S + "seg 0 kifs # first\n", "line 2: bad option '#'"},
    {"section without a name", "section 4\n", "line 1: section <bar> <name> kick=.. energy=.."},
    {"section without a number", "section groove 4\n", "line 1: section <bar> <name> kick=.. energy=.."},
    {"section at nan", "section nan a\n", "line 1: section <bar> <name> kick=.. energy=.."},
    {"too many sections", repeat("section 0 a\n", 32) + "section 1 b\n", "line 33: too many sections"},
    {"seg without a name", S + "seg 4\n", "line 2: seg <bar> <effect> [options]"},
    {"seg without a bar", S + "seg kifs\n", "line 2: seg <bar> <effect> [options]"},
    {"seg at nan", S + "seg nan kifs\n", "line 2: seg <bar> <effect> [options]"},
    {"seg at 1e400", S + "seg 1e400 kifs\n", "line 2: seg <bar> <effect> [options]"},
    {"seg at a hex number", S + "seg 0x10 kifs\n", "line 2: seg <bar> <effect> [options]"},
    {"unknown effect", S + "seg 0 plasma\n", "line 2: unknown effect 'plasma'"},
    {"effect names are exact", S + "seg 0 KIFS\n", "line 2: unknown effect 'KIFS'"},
    {"long effect name cut to 15", S + "seg 0 kifskifskifskifskifs\n", "line 2: unknown effect 'kifskifskifskif'"},
    {"bad letter after a number", S + "seg 0 kifs t0=4.5x\n", "line 2: bad option 't0=4.5x'"},
    {"two letters b", S + "seg 0 kifs t0=4.5bb\n", "line 2: bad option 't0=4.5bb'"},
    {"the letter alone", S + "seg 0 kifs speed=b\n", "line 2: bad option 'speed=b'"},
    {"number option without its value", S + "seg 0 kifs speed\n", "line 2: bad option 'speed'"},
    {"number option with an empty value", S + "seg 0 kifs speed=\n", "line 2: bad option 'speed='"},
    {"tr without a value", S + "seg 0 kifs tr\n", "line 2: bad option 'tr'"},
    {"mirror without a value", S + "seg 0 kifs mirror\n", "line 2: bad option 'mirror'"},
    {"stutter without a value", S + "seg 0 kifs stutter\n", "line 2: bad option 'stutter'"},
    {"unknown option", S + "seg 0 kifs blur=2\n", "line 2: bad option 'blur=2'"},
    {"unknown bare option", S + "seg 0 kifs blur\n", "line 2: bad option 'blur'"},
    {"options are case-sensitive", S + "seg 0 kifs Label\n", "line 2: bad option 'Label'"},
    {"nan option", S + "seg 0 kifs speed=nan\n", "line 2: bad option 'speed=nan'"},
    {"infinite option", S + "seg 0 kifs fadein=1e400\n", "line 2: bad option 'fadein=1e400'"},
    {"option too large for its field", S + "seg 0 kifs trlen=1e39\n", "line 2: bad option 'trlen=1e39'"},
    {"option in bars too large", S + "seg 0 kifs t0=2e38b\n", "line 2: bad option 't0=2e38b'"},
    {"hex option", S + "seg 0 kifs twist=0x4\n", "line 2: bad option 'twist=0x4'"},
    {"second value after the number", S + "seg 0 kifs t0=1,5\n", "line 2: bad option 't0=1,5'"},
    {"morph with one number", S + "seg 0 kifs morph=1.4\n", "line 2: bad option 'morph=1.4'"},
    {"turn with an empty second number", S + "seg 0 kifs turn=12:\n", "line 2: bad option 'turn=12:'"},
    {"write with three numbers", S + "seg 0 kifs write=1:2:3\n", "line 2: bad option 'write=1:2:3'"},
    {"morph with letters", S + "seg 0 kifs morph=a:b\n", "line 2: bad option 'morph=a:b'"},
    {"twirl with a period of 0", S + "seg 0 kifs twirl=1.2:0\n", "line 2: bad option 'twirl=1.2:0'"},
    {"twirl with a negative period", S + "seg 0 kifs twirl=1.2:-1\n", "line 2: bad option 'twirl=1.2:-1'"},
    {"twirl without a number", S + "seg 0 kifs twirl=:2\n", "line 2: bad option 'twirl=:2'"},
    {"twirl with a nan period", S + "seg 0 kifs twirl=1:nan\n", "line 2: bad option 'twirl=1:nan'"},
    {"the first bad option is named", S + "seg 0 kifs label t0=1 zoom=2 tr\n", "line 2: bad option 'zoom=2'"},
    {"too many segs", S + [] {
         std::string s;
         for (int i = 0; i < 257; i++) s += "seg " + std::to_string(i * 0.25) + " kifs\n";
         return s;
     }(), "line 258: too many segs"},
    {"hit before any seg", S + "hit 3\n", "line 2: hit <bar> (after a seg, max 4)"},
    {"hit without a number", S + "seg 0 kifs\nhit\n", "line 3: hit <bar> (after a seg, max 4)"},
    {"hit at nan", S + "seg 0 kifs\nhit nan\n", "line 3: hit <bar> (after a seg, max 4)"},
    {"fifth hit", S + "seg 0 kifs\nhit 1\nhit 2\nhit 3\nhit 4\nhit 5\n", "line 7: hit <bar> (after a seg, max 4)"},
    {"word before any seg", S + "word 0 1 big \"x\"\n", "line 2: word needs a seg before it (max 12)"},
    {"thirteenth word", S + "seg 0 kifs\n" + repeat("word 0 1 big \"x\"\n", 12) + "word 0 1 big \"13\"\n",
     "line 15: word needs a seg before it (max 12)"},
    {"word without a style", S + "seg 0 kifs\nword 0 1\n", "line 3: word <beat|@bar> <beats> <style> \"text\""},
    {"word with letters for beats", S + "seg 0 kifs\nword 0 long big \"x\"\n",
     "line 3: word <beat|@bar> <beats> <style> \"text\""},
    {"word with nan beats", S + "seg 0 kifs\nword 0 nan big \"x\"\n",
     "line 3: word <beat|@bar> <beats> <style> \"text\""},
    {"word without quotes", S + "seg 0 kifs\nword 0 1 big hello\n", "line 3: word text must be in quotes"},
    {"word with one quote", S + "seg 0 kifs\nword 0 1 big \"hello\n", "line 3: word text must be in quotes"},
    {"the quote must follow the style", S + "seg 0 kifs\nword 0 1 \"big\" hello\n",
     "line 3: word text must be in quotes"},
    {"unknown word style", S + "seg 0 kifs\nword 0 1 huge \"x\"\n",
     "line 3: word style riso|big|count|line|wide|alert|credit"},
    {"voice without a bar", S + "voice\n", "line 2: voice <bar> [gain] (max 4)"},
    {"voice at nan", S + "voice nan 1\n", "line 2: voice <bar> [gain] (max 4)"},
    {"fifth voice", S + "voice 1\nvoice 2\nvoice 3\nvoice 4\nvoice 5\n", "line 6: voice <bar> [gain] (max 4)"},
    {"line numbers count blanks and comments", "\n# c\n\n  \nsection 0 a\n\nbogus\n", "line 7: unknown keyword 'bogus'"},
    {"a 600-character line is two lines", "#" + std::string(510, '-') + std::string(89, 'q') + "\n",
     "line 2: unknown keyword 'qqqqqqqqqqqqqqq'"},
    {"after a long line the numbers are one higher", "#" + std::string(599, ' ') + "\nsection 0 a\nbogus\n",
     "line 4: unknown keyword 'bogus'"},
    {"a line of exactly 511 characters is one line", "#" + std::string(510, '-') + "\nbogus\n",
     "line 2: unknown keyword 'bogus'"},
    {"a 100,000-character line", S + "seg 0 kifs " + std::string(100000, 'x') + "\n",
     "line 2: bad option '" + std::string(63, 'x') + "'"},
    // The script's bytes are quoted escaped: nothing a message shows can hide, recolour or reorder the line.
    {"a control sequence in a keyword", S + "\x1b[2Jseg 0 kifs\n", "line 2: unknown keyword '\\x1B[2Jseg'"},
    {"a byte that is no UTF-8", S + "seg 0 k\xffifs\n", "line 2: unknown effect 'k\\xFFifs'"},
    {"a control byte inside an option", S + "seg 0 kifs tr\x01=mix\n", "line 2: bad option 'tr\\x01=mix'"},
    {"UTF-8 letters stay as they are", S + "s\xc3\xa9" "ction 0 a\n", "line 2: unknown keyword 's\xc3\xa9" "ction'"},
    {"a direction override", S + "seg 0 kifs \xe2\x80\xaelabel=1\n", "line 2: bad option '\\u202Elabel=1'"},
    {"a byte order mark inside the text", S + "\xEF\xBB\xBFsection 1 b\n", "line 2: unknown keyword '\\uFEFFsection'"},
    {"a byte order mark at the start", "\xEF\xBB\xBF" "bogus\n", "line 1: unknown keyword 'bogus'"},
};

// Test names may hold letters, digits and underscores and must differ from one another, so
// param_name turns the free text into such a name.
INSTANTIATE_TEST_SUITE_P(Table, ParseErrors, testing::ValuesIn(ERRORS),
                         [](const testing::TestParamInfo<error_case>& i) { return param_name(i.param.what); });

TEST(Parse, FailureLeavesTheDestinationUntouched)
{
    timeline* before = new timeline;
    // A fixed pattern in the whole record, padding included, lets the comparison notice a single
    // written byte. A zeroed record would hide a parser that clears its destination before it
    // starts.
    std::memset(before, 0x5A, sizeof *before);
    timeline* dest = new timeline;
    std::memcpy(dest, before, sizeof *dest);
    char msg[300];
    EXPECT_EQ(parse_timeline((S + "seg 0 kifs\nseg 4 pt\nbogus\n").c_str(), dest, msg, sizeof msg), 1);
    EXPECT_EQ(std::memcmp(dest, before, sizeof *dest), 0);
    delete dest;
    delete before;
}

TEST(Parse, MessageIsCutToTheBuffer)
{
    timeline* dest = new timeline();
    char msg[12];
    std::memset(msg, 'Z', sizeof msg);
    EXPECT_EQ(parse_timeline("bogus\n", dest, msg, sizeof msg), 1);
    EXPECT_STREQ(msg, "line 1: unk");
    delete dest;
}

TEST(Parse, MinimalScriptGetsDefaultsAndDerivedTimes)
{
    parsed p = parse("section 0 a\nseg 0 kifs\nseg 4 greets\n");
    ASSERT_EQ(p.result, 0) << p.msg;
    const timeline& t = *p.tl;
    EXPECT_EQ(t.section_count, 1);
    ASSERT_EQ(t.segment_count, 2);
    // Without an end line the show ends at DEFAULT_END, which is then also the end of the last
    // segment.
    EXPECT_DOUBLE_EQ(t.end_seconds, DEFAULT_END);
    EXPECT_EQ(t.voice_count, 0);
    const segment& a = t.segments[0];
    EXPECT_STREQ(a.effect, "kifs");
    EXPECT_EQ(a.is_scene, 0);
    EXPECT_EQ(a.index, 0);
    EXPECT_EQ(a.tr, TR_NONE);
    // Not every default is zero: trlen starts at 2, speed and twist at 1. A segment that was
    // merely cleared would fail here.
    EXPECT_FLOAT_EQ(a.trlen, 2.0f);
    EXPECT_FLOAT_EQ(a.speed, 1.0f);
    EXPECT_FLOAT_EQ(a.twist, 1.0f);
    EXPECT_FLOAT_EQ(a.t0, 0.0f);
    EXPECT_FLOAT_EQ(a.twirl_bars, 0.0f);
    EXPECT_EQ(a.shape, SHAPE_NONE);
    // Bar 0 is not second 0: a bar becomes time as bar x SECONDS_PER_BAR + FIRST_BEAT.
    EXPECT_DOUBLE_EQ(a.start, FIRST_BEAT);
    // The script gives no end for a segment. It is the start of the next one, so moving a seg line
    // changes its neighbour as well.
    EXPECT_DOUBLE_EQ(a.end, 4 * SECONDS_PER_BAR + FIRST_BEAT);
    const segment& b = t.segments[1];
    // The name decides whether a segment is a scene: greets is one, kifs is not. The script has no
    // word for it.
    EXPECT_EQ(b.is_scene, 1);
    EXPECT_EQ(b.index, 1);
    EXPECT_DOUBLE_EQ(b.start, 4 * SECONDS_PER_BAR + FIRST_BEAT);
    EXPECT_DOUBLE_EQ(b.end, DEFAULT_END);
}

TEST(Parse, EveryEffectKeyAndSceneIsKnown)
{
    const char* effects[] = {"kifs", "pt",      "cloud", "text", "rd",   "lp",     "meta",  "tun",  "sdf",  "kal",
                             "part", "vantora", "vox",   "hwy",  "iri",  "rays",   "kifsin", "lobby", "mosh", "bulb"};
    const char* scenes[] = {"title", "greets", "outro", "prism", "points", "anagram"};
    std::string s = S;
    int bar = 0;
    // The bar rises by one for each name, because two segments on the same bar would be refused.
    for (const char* e : effects) s += "seg " + std::to_string(bar++) + " " + e + "\n";
    for (const char* e : scenes) s += "seg " + std::to_string(bar++) + " " + e + "\n";
    parsed p = parse(s);
    ASSERT_EQ(p.result, 0) << p.msg;
    ASSERT_EQ(p.tl->segment_count, 26);
    // The 20 effects were added before the 6 scenes, so segments 0 to 19 are effects and 20 to 25
    // scenes. A name added to the first list moves that border.
    for (int i = 0; i < 26; i++) EXPECT_EQ(p.tl->segments[i].is_scene, i >= 20 ? 1 : 0) << p.tl->segments[i].effect;
}

TEST(Parse, EveryOptionSetsItsField)
{
    // The line ends in a carriage return and a line feed. The return must not stick to the last
    // option, or twist=4 would be refused as a number with something behind it.
    parsed p = parse(S + "seg 2 tun t0=1.5 speed=0.5 mx=2 mirror=3 label stutter=4 fadein=1.2 fadeout=5 fadebeats "
                         "invertbeats glitchramp glitchbar=3.5 reset tr=iris trlen=0.25 turn=12:1 twirl=1.2:1 twist=4\r\n");
    ASSERT_EQ(p.result, 0) << p.msg;
    const segment& s = p.tl->segments[0];
    EXPECT_FLOAT_EQ(s.t0, 1.5f);
    EXPECT_FLOAT_EQ(s.speed, 0.5f);
    EXPECT_FLOAT_EQ(s.mx, 2.0f);
    EXPECT_EQ(s.mirror, 3);
    EXPECT_EQ(s.label, 1);
    EXPECT_EQ(s.stutter, 4);
    EXPECT_FLOAT_EQ(s.fadein, 1.2f);
    EXPECT_FLOAT_EQ(s.fadeout, 5.0f);
    EXPECT_EQ(s.fadebeats, 1);
    EXPECT_EQ(s.invertbeats, 1);
    EXPECT_EQ(s.glitchramp, 1);
    EXPECT_FLOAT_EQ(s.glitchbar, 3.5f);
    EXPECT_EQ(s.reset, 1);
    EXPECT_EQ(s.tr, TR_IRIS);
    EXPECT_FLOAT_EQ(s.trlen, 0.25f);
    // The options turn, morph and write share shape, shape_a and shape_b, with shape telling which
    // was given: turn=12:1 leaves 12 in the first and 1 in the second. The twirl option has fields
    // of its own, so a segment can have both.
    EXPECT_EQ(s.shape, SHAPE_TURN);
    EXPECT_FLOAT_EQ(s.shape_a, 12.0f);
    EXPECT_FLOAT_EQ(s.shape_b, 1.0f);
    EXPECT_FLOAT_EQ(s.twirl_angle, 1.2f);
    EXPECT_FLOAT_EQ(s.twirl_bars, 1.0f);
    EXPECT_FLOAT_EQ(s.twist, 4.0f);
}

TEST(Parse, NumberOptionsTakeTheLetterBForBars)
{
    parsed p = parse(S + "seg 0 kifs t0=4.5b speed=1b mx=-2b fadein=0.5b fadeout=.5b glitchbar=1e1b trlen=2b twist=+1b\n");
    ASSERT_EQ(p.result, 0) << p.msg;
    const segment& s = p.tl->segments[0];
    // Pins the length of a bar as a plain number: 7.7146 / 4.5 is about 1.7144 s. The checks below
    // use the constant itself and would follow if it were changed.
    EXPECT_NEAR(s.t0, 7.7146, 5e-5);
    EXPECT_FLOAT_EQ(s.t0, (float)(4.5 * SECONDS_PER_BAR));
    // The letter multiplies whatever number it follows, even for an option that is not a length of
    // time.
    EXPECT_FLOAT_EQ(s.speed, (float)SECONDS_PER_BAR);
    EXPECT_FLOAT_EQ(s.mx, (float)(-2 * SECONDS_PER_BAR));
    EXPECT_FLOAT_EQ(s.fadein, (float)(0.5 * SECONDS_PER_BAR));
    EXPECT_FLOAT_EQ(s.fadeout, (float)(0.5 * SECONDS_PER_BAR));
    // The letter comes after the exponent: 1e1b is 10 bars.
    EXPECT_FLOAT_EQ(s.glitchbar, (float)(10 * SECONDS_PER_BAR));
    EXPECT_FLOAT_EQ(s.trlen, (float)(2 * SECONDS_PER_BAR));
    EXPECT_FLOAT_EQ(s.twist, (float)SECONDS_PER_BAR);
}

TEST(Parse, OptionRulesForValuesRepeatsAndShapes)
{
    // This script is accepted in spite of its odd values: the rules are looser than for t0 or
    // speed, where a stray letter behind the number is an error.
    parsed p = parse(S + "seg 0 kifs label=0 reset=no t0=1 t0=2 morph=1.4:3 write=24.25:1 mirror=abc stutter=2x tr=wipe\n"
                         "seg 1 tun turn=1:2 morph=3:4 twirl=1.2\n"
                         "seg 2 pt tr=cut tr=seam\n");
    ASSERT_EQ(p.result, 0) << p.msg;
    const segment& a = p.tl->segments[0];
    EXPECT_EQ(a.label, 1) << "a bare option ignores its value, even 0";
    EXPECT_EQ(a.reset, 1);
    EXPECT_FLOAT_EQ(a.t0, 2.0f) << "the last value counts";
    EXPECT_EQ(a.shape, SHAPE_WRITE) << "of morph, turn and write the last counts";
    EXPECT_FLOAT_EQ(a.shape_a, 24.25f);
    EXPECT_FLOAT_EQ(a.shape_b, 1.0f);
    EXPECT_EQ(a.mirror, 0) << "text that is no number gives 0";
    // The digits at the front are taken and the x is dropped. A number option such as t0=4.5x is
    // refused instead.
    EXPECT_EQ(a.stutter, 2);
    // An unknown transition is recorded as such and does not fail the script, unlike an unknown
    // effect or word style.
    EXPECT_EQ(a.tr, TR_UNKNOWN);
    const segment& b = p.tl->segments[1];
    EXPECT_EQ(b.shape, SHAPE_MORPH);
    EXPECT_FLOAT_EQ(b.shape_a, 3.0f);
    EXPECT_FLOAT_EQ(b.shape_b, 4.0f);
    EXPECT_FLOAT_EQ(b.twirl_angle, 1.2f);
    EXPECT_FLOAT_EQ(b.twirl_bars, 2.0f) << "twirl without a period swings every 2 bars";
    // Options are applied from left to right, so seam replaces cut.
    EXPECT_EQ(p.tl->segments[2].tr, TR_SEAM);
}

TEST(Parse, TransitionNames)
{
    // The order matters: the position of a name must equal the value of its constant, from cut at
    // 0 to seam at 6. A new transition in the middle would shift those behind it.
    const char* names[] = {"cut", "mix", "warp", "zoom", "iris", "spin", "seam"};
    for (int k = 0; k < 7; k++) {
        parsed p = parse(S + "seg 0 kifs tr=" + names[k] + "\n");
        ASSERT_EQ(p.result, 0) << p.msg;
        EXPECT_EQ(p.tl->segments[0].tr, k) << names[k];
    }
}

TEST(Parse, SectionWords)
{
    // The fifth line has no space after the name: the first 15 characters, up to the o, are the
    // name, and "kick=1" is left over to be read as the next word.
    parsed p = parse("section -0.862 intro kick=0 energy=0\n"
                     "section 7 groove kick=1 energy=0.55\n"
                     "section 23 break energy=0.3 kick=1\n"
                     "section 35 drop x kick=1 energy=1\n"
                     "section 40 abcdefghijklmnokick=1 energy=0.5\n"
                     "section 41 b kick=yes energy=nan\n"
                     "seg 0 kifs\n");
    ASSERT_EQ(p.result, 0) << p.msg;
    const timeline& t = *p.tl;
    ASSERT_EQ(t.section_count, 6);
    EXPECT_DOUBLE_EQ(t.sections[0].bar, -0.862);
    EXPECT_STREQ(t.sections[0].name, "intro");
    EXPECT_EQ(t.sections[1].kick, 1);
    EXPECT_FLOAT_EQ(t.sections[1].energy, 0.55f);
    EXPECT_EQ(t.sections[2].kick, 1) << "the two words may come in either order";
    EXPECT_FLOAT_EQ(t.sections[2].energy, 0.3f);
    EXPECT_EQ(t.sections[3].kick, 1) << "another word is ignored";
    // The words looked at here are x and kick=1. The third, energy=1, is not read, so energy keeps
    // its 0.
    EXPECT_FLOAT_EQ(t.sections[3].energy, 0.0f) << "only two words after the name are looked at";
    EXPECT_STREQ(t.sections[4].name, "abcdefghijklmno");
    EXPECT_EQ(t.sections[4].kick, 1) << "the remainder of a long name is the first word";
    EXPECT_FLOAT_EQ(t.sections[4].energy, 0.5f);
    // A section line is lenient about these values: kick=yes and energy=nan both give 0, and the
    // line is accepted.
    EXPECT_EQ(t.sections[5].kick, 0);
    EXPECT_FLOAT_EQ(t.sections[5].energy, 0.0f);
}

TEST(Parse, SectionsMayStandAnywhere)
{
    // No section comes before the first seg, and one stands between the seg and its word. A
    // section line does not end the segment above it, so the word still belongs to bar 0.
    parsed p = parse("seg 0 kifs\nhit 1\nsection 9 late\nword 0 1 big \"x\"\nsection 0 early\n");
    ASSERT_EQ(p.result, 0) << p.msg;
    EXPECT_EQ(p.tl->section_count, 2);
    // Sections keep the order of the script and are not sorted by bar: bar 9 comes before bar 0
    // here.
    EXPECT_STREQ(p.tl->sections[0].name, "late");
    EXPECT_EQ(p.tl->segments[0].hit_count, 1) << "hit and word lines belong to the seg above";
    EXPECT_EQ(p.tl->segments[0].word_count, 1);
}

TEST(Parse, Words)
{
    parsed p = parse(S + "seg -0.862 vantora\n"
                         "word @2.25 9 tag \"a real-time production\"\n"
                         "word -1.5 2 riso \"say \"hi\" now\" \n"
                         "word 3 1 verse \"one\"\n"
                         "seg 4 kifs\n"
                         "word @5 0.2 alert \"AI ALERT\"\n"
                         "word x 1 verse \"two\"\r\n"
                         "word @nan 1 verse \"three\"\n"
                         "word 0 1 credit \"code|\xF0\x9F\xA4\x96\"\n");
    ASSERT_EQ(p.result, 0) << p.msg;
    const segment& a = p.tl->segments[0];
    ASSERT_EQ(a.word_count, 3);
    EXPECT_DOUBLE_EQ(a.start, 0.0) << "bar -0.862 is clamped to 0 s";
    // With the start at 0 s, the beat is the time of bar 2.25 divided by the length of a beat.
    // Counting from bar -0.862 itself would give another value, because that bar was moved by the
    // clamp.
    EXPECT_FLOAT_EQ(a.words[0].beat, (float)((2.25 * SECONDS_PER_BAR + FIRST_BEAT) / SECONDS_PER_BEAT))
        << "@ positions count from the clamped start";
    EXPECT_FLOAT_EQ(a.words[0].beats, 9.0f);
    EXPECT_EQ(a.words[0].style, WORD_TAG);
    EXPECT_STREQ(a.words[0].text, "a real-time production");
    EXPECT_FLOAT_EQ(a.words[1].beat, -1.5f);
    EXPECT_EQ(a.words[1].style, WORD_RISO);
    // The text runs to the last quote on the line, so quotes inside it need no escape and the
    // space behind it is dropped.
    EXPECT_STREQ(a.words[1].text, "say \"hi\" now") << "from the first quote after the style to the last";
    EXPECT_EQ(a.words[2].verse_index, 0);
    EXPECT_EQ(a.words[0].verse_index, 0);
    const segment& b = p.tl->segments[1];
    ASSERT_EQ(b.word_count, 4);
    // The word stands at bar 5 in a segment that starts at bar 4. The difference of one bar is 4
    // beats.
    EXPECT_FLOAT_EQ(b.words[0].beat, 4.0f) << "one bar after the segment's own start";
    EXPECT_EQ(b.words[0].style, WORD_ALERT);
    EXPECT_FLOAT_EQ(b.words[1].beat, 0.0f) << "a position that is no number gives 0";
    EXPECT_EQ(b.words[1].verse_index, 1) << "the verse counter runs through the whole script";
    EXPECT_STREQ(b.words[1].text, "two");
    // A position of @nan counts as bar 0. The segment starts 4 bars later, so the beat is -16.
    EXPECT_FLOAT_EQ(b.words[2].beat, (float)((FIRST_BEAT - b.start) / SECONDS_PER_BEAT));
    EXPECT_EQ(b.words[2].verse_index, 2);
    // Words of another style have index 0 and do not move the counter. The first verse has 0 as
    // well, so the index means something only together with the style.
    EXPECT_EQ(b.words[3].verse_index, 0);
    EXPECT_EQ(b.words[3].style, WORD_CREDIT);
    // The bar character and the four-byte emoji reach the text unchanged; the parser does not
    // split it.
    EXPECT_STREQ(b.words[3].text, "code|\xF0\x9F\xA4\x96");
}

TEST(Parse, AllNineWordStyles)
{
    // The position of a name is the value of its constant, from riso at 0 to tag at 8. All nine
    // fit in one segment, which takes up to 12 words.
    const char* styles[] = {"riso", "big", "count", "line", "wide", "alert", "credit", "verse", "tag"};
    std::string s = S + "seg 0 kifs\n";
    for (const char* st : styles) s += std::string("word 0 1 ") + st + " \"x\"\n";
    parsed p = parse(s);
    ASSERT_EQ(p.result, 0) << p.msg;
    for (int k = 0; k < 9; k++) EXPECT_EQ(p.tl->segments[0].words[k].style, k) << styles[k];
}

TEST(Parse, WordTextIsCutTo63BytesOnACharacterBoundary)
{
    std::string ascii(80, 'a');
    std::string euros;
    for (int i = 0; i < 30; i++) euros += "\xE2\x82\xAC";  // 3 bytes each: 21 fit in 63
    // The a in front shifts the characters by one byte. Without it 21 signs would fill the 63
    // bytes exactly and the cut would fall on a boundary by itself; with it the 21st would end at
    // 1 + 63 = 64.
    parsed p = parse(S + "seg 0 kifs\nword 0 1 big \"" + ascii + "\"\nword 0 1 big \"a" + euros + "\"\n");
    ASSERT_EQ(p.result, 0) << p.msg;
    EXPECT_EQ(std::string(p.tl->segments[0].words[0].text), std::string(63, 'a'));
    std::string cut = p.tl->segments[0].words[1].text;
    EXPECT_EQ(cut, "a" + euros.substr(0, 60)) << "61 bytes: the 21st euro sign would not fit whole";
}

TEST(Parse, HitsVoicesAndEnd)
{
    // The voice and end lines stand before the first seg, where hit and word lines would be
    // refused: they belong to the show and not to a segment.
    parsed p = parse(S + "end 150\nvoice 30 0.35\nvoice -2\nvoice 8 quiet\nseg 0 kifs\nhit 3\nhit 4.5\nend 193\n");
    ASSERT_EQ(p.result, 0) << p.msg;
    const timeline& t = *p.tl;
    EXPECT_DOUBLE_EQ(t.end_seconds, 193.0) << "a later end line wins";
    ASSERT_EQ(t.voice_count, 3);
    EXPECT_DOUBLE_EQ(t.voice_bar[0], 30.0);
    EXPECT_FLOAT_EQ(t.voice_gain[0], 0.35f);
    EXPECT_DOUBLE_EQ(t.voice_bar[1], -2.0);
    EXPECT_FLOAT_EQ(t.voice_gain[1], 1.0f);
    // The word quiet is no number, so the gain falls back to 1, as it does when nothing is given.
    EXPECT_FLOAT_EQ(t.voice_gain[2], 1.0f);
    ASSERT_EQ(t.segments[0].hit_count, 2);
    // The hit keeps its number from the script, 4.5, and is not turned into seconds.
    EXPECT_FLOAT_EQ(t.segments[0].hits[1], 4.5f);
    // Ends are worked out after the last line, so the end line that follows the seg still counts.
    EXPECT_DOUBLE_EQ(t.segments[0].end, 193.0);
}

TEST(Parse, LimitsAreReachable)
{
    // The counterpart of the "too many" rows: exactly the largest number of each kind must pass.
    // One line more of any of them is an error there.
    std::string s = repeat("section 0 a\n", 32);
    // 256 segments at quarter bars reach bar 63.75, well before the default end, so the last one
    // still has some length.
    for (int i = 0; i < 256; i++) s += "seg " + std::to_string(i * 0.25) + " kifs\n";
    s += repeat("hit 1\n", 4) + repeat("word 0 1 big \"x\"\n", 12) + repeat("voice 1\n", 4);
    parsed p = parse(s);
    ASSERT_EQ(p.result, 0) << p.msg;
    EXPECT_EQ(p.tl->section_count, 32);
    EXPECT_EQ(p.tl->segment_count, 256);
    // The hit and word lines follow the last seg, so they are found at index 255.
    EXPECT_EQ(p.tl->segments[255].hit_count, 4);
    EXPECT_EQ(p.tl->segments[255].word_count, 12);
    EXPECT_EQ(p.tl->voice_count, 4);
}

TEST(Parse, WhiteSpaceAndLineEnds)
{
    // Tabs, line ends with a carriage return, and a line of vertical tab and form feed that must
    // count as blank. In the last line the return stands behind the closing quote and must not get
    // into the text.
    parsed p = parse("\t section\t0\ta kick=1\r\n\v\f\r\n  seg 0\tkifs\tlabel\r\nword 0 1 big \"x\"\r\n");
    ASSERT_EQ(p.result, 0) << p.msg;
    EXPECT_EQ(p.tl->sections[0].kick, 1);
    EXPECT_EQ(p.tl->segments[0].label, 1);
    EXPECT_STREQ(p.tl->segments[0].words[0].text, "x");
}

TEST(Parse, TextEndsAtTheFirstZeroByte)
{
    std::string s = S + "seg 0 kifs\n";
    // The parser gets a pointer without a length, so the first zero is the end of the script. What
    // follows would fail as an unknown keyword if it were reached.
    s += '\0';
    s += "bogus\n";
    timeline* t = new timeline();
    char msg[300];
    EXPECT_EQ(parse_timeline(s.data(), t, msg, sizeof msg), 0);
    delete t;
}

TEST(Parse, RandomBytesNeverBreakIt)
{
    timeline* t = new timeline();
    char msg[300];
    // A fixed start value gives the same 200 texts in each run, so a failure can be repeated.
    unsigned state = 12345;
    std::string s;
    for (int round = 0; round < 200; round++) {
        s.assign(4000, '\0');
        for (char& c : s) {
            state = state * 1103515245u + 12345u;
            // The byte is taken from the upper bits, because the low bits of such a generator
            // repeat after a few steps.
            c = (char)(state >> 23);
        }
        s.back() = 0;
        msg[0] = 'Z';
        int r = parse_timeline(s.c_str(), t, msg, sizeof msg);
        // Either result is fine for random text. What must hold is that a refusal explains itself
        // and that a success has at least one segment.
        if (r != 0) EXPECT_GT(std::strlen(msg), 0u);
        else EXPECT_GT(t->segment_count, 0);
    }
    delete t;
}

TEST(Parse, ExtremeNumbersThatAreFinite)
{
    // These numbers are finite and so pass the check that stops nan and 1e400. The first segment
    // starts far before the show and is clamped to 0 s, and the gain of 1e-300, too small for a
    // float, is accepted too.
    parsed p = parse("section -1e300 a\nseg -1e300 kifs\nseg 1 pt\nvoice -1e300 1e-300\n");
    ASSERT_EQ(p.result, 0) << p.msg;
    EXPECT_DOUBLE_EQ(p.tl->segments[0].start, 0.0);
    EXPECT_TRUE(std::isfinite(p.tl->segments[0].end));
}

// A bar in a message prints with three decimals while that stays short, else with an exponent: a bar of
// 1e300 is eleven characters, not three hundred digits.
struct bar_case {
    // The bar as written in the script, kept as text so that the parser does the reading; printed
    // is the form the message must show.
    const char* bar;
    const char* printed;
};

class ParseBarInMessage : public testing::TestWithParam<bar_case> {};

TEST_P(ParseBarInMessage, IsBounded)
{
    const bar_case& c = GetParam();
    // Two segments on the same bar are a sure way to get the message: the first has no length, so
    // seg 0 is named with its bar.
    parsed p = parse(S + "seg " + c.bar + " kifs\nseg " + c.bar + " pt\n");
    EXPECT_EQ(p.result, 1);
    EXPECT_EQ(p.msg, std::string("seg 0 (bar ") + c.printed + ") is not after the previous one");
}

// The change of form lies between 999999999.25, still printed with three decimals, and 1e9. The
// sign does not count, as the negative rows show. 0.0004 prints as 0.000 because small numbers
// keep the short form. The last row is the largest finite double, rounded up in print.
const bar_case BARS[] = {
    {"10", "10.000"},
    {"-3", "-3.000"},
    {"113.4", "113.400"},
    {"0.0004", "0.000"},
    {"999999999", "999999999.000"},
    {"-999999999.25", "-999999999.250"},
    {"1e9", "1.000e+09"},
    {"-4.5e12", "-4.500e+12"},
    {"1e300", "1.000e+300"},
    {"-1e300", "-1.000e+300"},
    {"1.7976931348623157e308", "1.798e+308"},
};

// The index goes into the name as well, since bars such as 1e300 and -1e300 differ in a character
// that a test name cannot hold.
INSTANTIATE_TEST_SUITE_P(Table, ParseBarInMessage, testing::ValuesIn(BARS),
                         [](const testing::TestParamInfo<bar_case>& i) { return param_name(i.param.bar, (long)i.index); });

TEST(Parse, AByteOrderMarkAtTheStartIsSkipped)
{
    parsed p = parse("\xEF\xBB\xBF" + S + "seg 0 kifs\n");
    ASSERT_EQ(p.result, 0) << p.msg;
    EXPECT_STREQ(p.tl->sections[0].name, "a");
    p = parse("\xEF\xBB" + S + "seg 0 kifs\n");
    // The two bytes stay in the text and become part of the first word, which is then an unknown
    // keyword.
    EXPECT_EQ(p.result, 1) << "half a mark is no mark";
}

// With the file's name, the messages say where as a compiler does; the name is escaped like the script.
TEST(Parse, MessagesNameTheFile)
{
    struct {
        const char* name;
        std::string script;
        const char* message;
    } cases[] = {
        {"timeline.txt", S + "bogus\n", "timeline.txt:2: unknown keyword 'bogus'"},
        {"timeline.txt", S + "seg 0 kifs\nseg 0 pt\n", "timeline.txt: seg 0 (bar 0.000) is not after the previous one"},
        {"mine.txt", "", "mine.txt: no seg or section lines"},
        {"a\nb\x1b.txt", S + "hit\n", "a\\x0Ab\\x1B.txt:2: hit <bar> (after a seg, max 4)"},
    };
    for (const auto& c : cases) {
        timeline* dest = new timeline();
        char msg[300];
        EXPECT_EQ(parse_timeline(c.script.c_str(), dest, msg, sizeof msg, c.name), 1);
        EXPECT_STREQ(msg, c.message);
        delete dest;
    }
}

}  // namespace
