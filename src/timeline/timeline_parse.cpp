// The timeline script parser: one pass over the lines into a zeroed scratch record, copied out only when
// the whole script is good. Every number must be finite: nan, infinities and overflowing values count as
// no number (an error where a number is required, 0 where the script reads leniently). Messages quote the
// script's bytes escaped and print its numbers in a bounded width.
#include "timeline/timeline.h"
#include "diagnostics/printable.h"
#include "effects/effect_table.h"
#include "scenes/scene_names.h"
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// A name's position in each table is the number stored in the timeline: parse_word puts the index
// into style, apply_option puts it into tr. The order must therefore match the constants the
// numbers are compared with, such as WORD_VERSE for "verse" at index 7. Insert or move a name and
// those constants have to follow.
static const char* const TR_NAMES[] = {"cut", "mix", "warp", "zoom", "iris", "spin", "seam"};
static const char* const STYLE_NAMES[] = {"riso", "big", "count", "line", "wide", "alert", "credit", "verse", "tag"};

// The table's length comes from the array type, so a name added to a table is found without
// updating a count. The match is exact, case included; -1 tells the caller the name is absent.
template <size_t N> static int name_index(const char* const (&names)[N], const char* s)
{
    for (size_t i = 0; i < N; i++)
        if (std::strcmp(names[i], s) == 0) return (int)i;
    return -1;
}

static bool is_space(char c)
{
    // The carriage return counts as space, so scripts with CRLF line ends parse the same as those
    // with LF: the \r left at the end of a line is skipped like a blank.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

static const char* skip_space(const char* p)
{
    while (is_space(*p)) p++;
    return p;
}

// Takes the next white-space separated word of at most max characters into out (size max + 1) and moves
// *p past what it took; a longer word leaves its remainder as the next word. 0 when the line is used up.
static int next_word(const char** p, char* out, size_t max)
{
    const char* s = skip_space(*p);
    size_t n = 0;
    // With max 3, "abcdef" comes out as "abc" on this call and "def" on the next. Callers pass
    // their buffer size minus one, which leaves room for the terminator below.
    while (s[n] && !is_space(s[n]) && n < max) {
        out[n] = s[n];
        n++;
    }
    // Terminated even when nothing was taken, so out is then an empty string.
    out[n] = 0;
    *p = s + n;
    return n > 0;
}

// A decimal number filling s[0..len) exactly: [+-]digits[.digits][e[+-]digits], finite as a double.
static bool read_decimal(const char* s, size_t len, double* out)
{
    // The number may be followed by more text, as in "2b" or "3:4", so the checked characters are
    // copied here and terminated before strtod sees them. The length test keeps the copy within
    // buf.
    char buf[TIMELINE_LINE_MAX + 1];
    if (len == 0 || len > TIMELINE_LINE_MAX) return false;
    size_t i = 0, digits = 0;
    if (s[i] == '+' || s[i] == '-') i++;
    while (i < len && s[i] >= '0' && s[i] <= '9') i++, digits++;
    if (i < len && s[i] == '.') {
        i++;
        while (i < len && s[i] >= '0' && s[i] <= '9') i++, digits++;
    }
    // Digits on either side of the point will do: "5." and ".5" pass, while "+", "." and "e3" have
    // none and fail.
    if (digits == 0) return false;
    if (i < len && (s[i] == 'e' || s[i] == 'E')) {
        i++;
        if (i < len && (s[i] == '+' || s[i] == '-')) i++;
        size_t exp_digits = 0;
        while (i < len && s[i] >= '0' && s[i] <= '9') i++, exp_digits++;
        // "1e" or "1e+" is refused here; strtod would quietly read it as 1.
        if (exp_digits == 0) return false;
    }
    // Anything left over makes it no number. Checking the form by hand keeps out what strtod would
    // accept besides, such as "inf", "nan" and hexadecimal.
    if (i != len) return false;
    std::memcpy(buf, s, len);
    buf[len] = 0;
    double v = std::strtod(buf, nullptr);
    // A well-formed number can still overflow: "1e999" becomes infinity. On every failure *out
    // keeps its old value, which parse_voice relies on for its default gain.
    if (!std::isfinite(v)) return false;
    *out = v;
    return true;
}

static bool read_decimal(const char* s, double* out) { return read_decimal(s, std::strlen(s), out); }

// The same, to be kept in a float field: it must stay finite there too.
static bool read_float(const char* s, size_t len, float* out)
{
    double v;
    // "1e39" is finite as a double but infinite as a float, so the value is tested again after
    // narrowing.
    if (!read_decimal(s, len, &v) || !std::isfinite((float)v)) return false;
    *out = (float)v;
    return true;
}

static bool read_float(const char* s, float* out) { return read_float(s, std::strlen(s), out); }

// Lenient reading: the longest leading number, 0 when there is none or it is not finite.
static float lenient_float(const char* s)
{
    // strtod stops at the first character that does not fit, so "0.8x" gives 0.8 and "x" gives 0.
    // It also reads "nan" and "inf", which the next test turns into 0.
    double v = std::strtod(s, nullptr);
    if (!std::isfinite(v) || !std::isfinite((float)v)) return 0.0f;
    return (float)v;
}

static double lenient_double(const char* s)
{
    double v = std::strtod(s, nullptr);
    return std::isfinite(v) ? v : 0.0;
}

// Lenient integer: leading digits as in atoi, clamped to the int range, 0 when there are none.
static int32_t lenient_int(const char* s)
{
    // On overflow strtoll returns the nearest end of its own range, so the clamps below still give
    // the right end: "99999999999" becomes INT32_MAX.
    long long v = std::strtoll(s, nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return (int32_t)v;
}

// A number option's value: a decimal number, optionally followed by the single letter b (bars).
static bool read_number_value(const char* v, float* out)
{
    size_t len = std::strlen(v);
    double d;
    // "2b" is read as 2 and multiplied by SECONDS_PER_BAR. A lone "b" leaves a length of 0, which
    // read_decimal refuses.
    if (len > 0 && v[len - 1] == 'b') {
        if (!read_decimal(v, len - 1, &d)) return false;
        d *= SECONDS_PER_BAR;
    } else if (!read_decimal(v, len, &d)) {
        return false;
    }
    // Tested after the multiplication, since a number that fits a float may stop fitting once it
    // is scaled from bars to seconds.
    if (!std::isfinite((float)d)) return false;
    *out = (float)d;
    return true;
}

// "a:b" with two numbers; second may be absent when allow_one (then *has_b is 0).
static bool read_pair(const char* v, float* a, float* b, bool allow_one, int* has_b)
{
    // The split is at the first colon, so in "1:2:3" the second part is "2:3", which is no number,
    // and the pair is refused.
    const char* colon = std::strchr(v, ':');
    if (!colon) {
        if (!allow_one) return false;
        *has_b = 0;
        return read_float(v, a);
    }
    *has_b = 1;
    // When the second number is bad, *a has already been written. apply_option therefore reads
    // into locals and stores them in the segment after the whole pair was good.
    return read_float(v, (size_t)(colon - v), a) && read_float(colon + 1, b);
}

// What the line parsers share. tl is the scratch record, owned by parse_timeline; line is the
// number fail prints; verse_count runs on across segments, so verse words are numbered through the
// whole script. msg may be null when the caller wants no text.
struct parse_state {
    timeline* tl;
    int line;
    int verse_count;
    char* msg;
    size_t msg_size;
    const char* name;  // the file's name, escaped, for the messages; null: none
};

// Ends the parse with a message: at_line, "line 3: ..." (with a file name "timeline.txt:3: ..."); otherwise
// the message alone (with a file name "timeline.txt: ...").
static int fail_with(parse_state* ps, bool at_line, const char* fmt, va_list ap)
{
    // Without a place for the message the parse still fails: the result does not depend on msg.
    if (!ps->msg || ps->msg_size == 0) return 1;
    char prefix[TIMELINE_ERROR_SIZE], body[TIMELINE_ERROR_SIZE];
    if (ps->name && at_line) std::snprintf(prefix, sizeof prefix, "%s:%d: ", ps->name, ps->line);
    else if (ps->name) std::snprintf(prefix, sizeof prefix, "%s: ", ps->name);
    else if (at_line) std::snprintf(prefix, sizeof prefix, "line %d: ", ps->line);
    else prefix[0] = 0;
    std::vsnprintf(body, sizeof body, fmt, ap);
    // Prefix and body are each cut to TIMELINE_ERROR_SIZE, and the joined text is cut again to the
    // caller's size, terminator included.
    std::snprintf(ps->msg, ps->msg_size, "%s%s", prefix, body);
    return 1;
}

// The attribute lets the compiler check the arguments against the format: the format is parameter
// 2, its values start at 3.
static int fail(parse_state* ps, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
static int fail(parse_state* ps, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    fail_with(ps, true, fmt, ap);
    va_end(ap);
    return 1;
}

// For faults found after the last line, when ps->line would point at a line that has nothing to do
// with them.
static int fail_script(parse_state* ps, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
static int fail_script(parse_state* ps, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    fail_with(ps, false, fmt, ap);
    va_end(ap);
    return 1;
}

// A word of the script as a message quotes it.
struct quoted {
    // Four bytes for each script byte, plus the terminator.
    char text[4 * TIMELINE_LINE_MAX + 1];
};
// Returned by value, so that one fail call can hold several quoted words at once, as parse_seg
// does for a name and its value. The temporaries live until that call has returned.
static quoted quote(const char* s)
{
    quoted q;
    printable_text(s, q.text, sizeof q.text);
    return q;
}

static int parse_section(parse_state* ps, const char* args)
{
    timeline* tl = ps->tl;
    // Checked before the array is indexed; the count is raised further down, once bar and name
    // have been read.
    if (tl->section_count >= TIMELINE_MAX_SECTIONS) return fail(ps, "too many sections");
    char bar_text[TIMELINE_LINE_MAX + 1], name[TIMELINE_NAME_SIZE], extra[TIMELINE_LINE_MAX + 1];
    double bar;
    const char* p = args;
    if (!next_word(&p, bar_text, TIMELINE_LINE_MAX) || !read_decimal(bar_text, &bar) ||
        !next_word(&p, name, TIMELINE_NAME_SIZE - 1))
        return fail(ps, "section <bar> <name> kick=.. energy=..");
    section* s = &tl->sections[tl->section_count++];
    s->bar = bar;
    std::memcpy(s->name, name, sizeof s->name);
    // Two more words are looked at, in either order, and one that is not recognised uses up its
    // turn: in "section 4 drop x kick=1 energy=0.5" the energy goes unread. What is not given
    // stays 0 from the zeroed record.
    for (int i = 0; i < 2 && next_word(&p, extra, TIMELINE_LINE_MAX); i++) {
        if (std::strncmp(extra, "kick=", 5) == 0) s->kick = lenient_int(extra + 5);
        else if (std::strncmp(extra, "energy=", 7) == 0) s->energy = lenient_float(extra + 7);
    }
    return 0;
}

static void segment_defaults(segment* s)
{
    std::memset(s, 0, sizeof *s);
    // Has to be written out after the memset: 0 is the index of "cut", so a seg without a tr
    // option would otherwise count as having one.
    s->tr = TR_NONE;
    s->trlen = 2.0f;
    s->speed = 1.0f;
    s->twist = 1.0f;
}

// One option word of a seg line; 0 when it was good.
static int apply_option(segment* s, const char* name, const char* value)
{
    float f = 0.0f;
    static const char* const BARE[] = {"label", "fadebeats", "invertbeats", "glitchramp", "reset"};
    int bare = name_index(BARE, name);
    if (bare >= 0) {
        // The pointers stand in the order of BARE; change both together. A value after a bare
        // option is ignored, so "label=0" sets the flag too.
        int32_t* flags[] = {&s->label, &s->fadebeats, &s->invertbeats, &s->glitchramp, &s->reset};
        *flags[bare] = 1;
        return 0;
    }
    // From here on each option needs a value: both "speed" and "speed=" are bad options.
    if (!value || !*value) return 1;
    static const char* const NUMBERS[] = {"t0", "speed", "mx", "fadein", "fadeout", "glitchbar", "trlen", "twist"};
    int num = name_index(NUMBERS, name);
    if (num >= 0) {
        if (!read_number_value(value, &f)) return 1;
        // Same order as NUMBERS, and as long. A mismatch would store a value in the wrong field
        // without any error.
        float* fields[] = {&s->t0, &s->speed, &s->mx, &s->fadein, &s->fadeout, &s->glitchbar, &s->trlen, &s->twist};
        *fields[num] = f;
        return 0;
    }
    if (std::strcmp(name, "mirror") == 0) {
        s->mirror = lenient_int(value);
        return 0;
    }
    if (std::strcmp(name, "stutter") == 0) {
        s->stutter = lenient_int(value);
        return 0;
    }
    if (std::strcmp(name, "tr") == 0) {
        int k = name_index(TR_NAMES, value);
        // An unknown name is no error here; it is kept as TR_UNKNOWN and the script goes on.
        s->tr = k >= 0 ? k : TR_UNKNOWN;
        return 0;
    }
    static const char* const SHAPES[] = {"morph", "turn", "write"};
    int shape = name_index(SHAPES, name);
    if (shape >= 0) {
        float a, b;
        int has_b;
        if (!read_pair(value, &a, &b, false, &has_b)) return 1;
        // SHAPES follows the constants that start at SHAPE_MORPH, so "turn" gives SHAPE_MORPH + 1.
        // The three options share one set of fields, and the last one on the line wins.
        s->shape = SHAPE_MORPH + shape;
        s->shape_a = a;
        s->shape_b = b;
        return 0;
    }
    if (std::strcmp(name, "twirl") == 0) {
        float angle, bars = 2.0f;
        int has_bars;
        if (!read_pair(value, &angle, &bars, true, &has_bars)) return 1;
        if (!has_bars) bars = 2.0f;
        // Zero or negative bars make the option bad; a twirl given without bars has 2.
        if (!(bars > 0.0f)) return 1;
        s->twirl_angle = angle;
        s->twirl_bars = bars;
        return 0;
    }
    return 1;
}

static int parse_seg(parse_state* ps, const char* args)
{
    timeline* tl = ps->tl;
    if (tl->segment_count >= TIMELINE_MAX_SEGMENTS) return fail(ps, "too many segs");
    char bar_text[TIMELINE_LINE_MAX + 1], name[TIMELINE_NAME_SIZE];
    double bar;
    const char* p = args;
    if (!next_word(&p, bar_text, TIMELINE_LINE_MAX) || !read_decimal(bar_text, &bar) ||
        !next_word(&p, name, TIMELINE_NAME_SIZE - 1))
        return fail(ps, "seg <bar> <effect> [options]");
    // Scenes are looked up first, so a name known to both tables counts as a scene. A name in
    // neither ends the parse.
    int is_scene = find_scene(name) >= 0;
    if (!is_scene && find_effect(name) < 0)
        return fail(ps, "unknown effect '%s'", quote(name).text);
    segment* s = &tl->segments[tl->segment_count];
    // Must come before the fields are filled, because it clears the whole segment.
    segment_defaults(s);
    s->bar = bar;
    std::memcpy(s->effect, name, sizeof s->effect);
    s->is_scene = is_scene;
    s->index = tl->segment_count;
    tl->segment_count++;
    char opt[64];
    // A word of more than 63 characters is split, and its remainder is then read as an option of
    // its own.
    while (next_word(&p, opt, sizeof opt - 1)) {
        // Split in place at the first '=': opt keeps the name and value points into the same
        // buffer. "a=b=c" gives the name "a" and the value "b=c"; the message below puts the '='
        // back.
        char* eq = std::strchr(opt, '=');
        const char* value = nullptr;
        if (eq) {
            *eq = 0;
            value = eq + 1;
        }
        if (apply_option(s, opt, value))
            return fail(ps, "bad option '%s%s%s'", quote(opt).text, eq ? "=" : "", eq ? quote(value).text : "");
    }
    return 0;
}

static int parse_hit(parse_state* ps, const char* args)
{
    timeline* tl = ps->tl;
    char text[TIMELINE_LINE_MAX + 1];
    float bar;
    const char* p = args;
    // A hit belongs to the latest seg line, so the order of lines in the script matters.
    segment* s = tl->segment_count > 0 ? &tl->segments[tl->segment_count - 1] : nullptr;
    if (!s || s->hit_count >= TIMELINE_MAX_HITS || !next_word(&p, text, TIMELINE_LINE_MAX) || !read_float(text, &bar))
        return fail(ps, "hit <bar> (after a seg, max 4)");
    s->hits[s->hit_count++] = bar;
    return 0;
}

// Cuts a text of n bytes to at most max bytes without splitting a UTF-8 sequence.
static size_t utf8_cut(const char* s, size_t n, size_t max)
{
    if (n <= max) return n;
    // s[n] is the first byte dropped. While it is a continuation byte the cut lies inside a
    // sequence and moves back. For "aé", bytes 61 C3 A9, with max 2: s[2] is A9, so n becomes 1;
    // s[1] is C3, a lead byte, and "a" remains.
    n = max;
    while (n > 0 && ((unsigned char)s[n] & 0xC0) == 0x80) n--;
    return n;
}

static int parse_word(parse_state* ps, const char* line, const char* args)
{
    timeline* tl = ps->tl;
    segment* s = tl->segment_count > 0 ? &tl->segments[tl->segment_count - 1] : nullptr;
    if (!s || s->word_count >= TIMELINE_MAX_WORDS)
        return fail(ps, "word needs a seg before it (max 12)");
    char pos[32], beats_text[TIMELINE_LINE_MAX + 1], style[TIMELINE_NAME_SIZE];
    float beats;
    const char* p = args;
    if (!next_word(&p, pos, sizeof pos - 1) || !next_word(&p, beats_text, TIMELINE_LINE_MAX) ||
        !read_float(beats_text, &beats) || !next_word(&p, style, TIMELINE_NAME_SIZE - 1))
        return fail(ps, "word <beat|@bar> <beats> <style> \"text\"");
    // The text runs from the first quote after the style to the last quote of the whole line, so
    // it may contain quotes itself: "say "hi"" keeps the inner pair. A single quote makes open and
    // close equal and is refused.
    const char* open = std::strchr(p, '"');
    const char* close = std::strrchr(line, '"');
    if (!open || !close || close <= open) return fail(ps, "word text must be in quotes");
    int st = name_index(STYLE_NAMES, style);
    if (st < 0) return fail(ps, "word style riso|big|count|line|wide|alert|credit");

    double beat;
    // "@5" names a bar of the show, and is turned into beats from the start of the segment. In a
    // seg at bar 4 that starts after zero, FIRST_BEAT cancels out and one bar's worth of beats
    // remains.
    if (pos[0] == '@') {
        double seg_start = s->bar * SECONDS_PER_BAR + FIRST_BEAT;
        // The same clamp as in finish, which sets the segment's real start only after the last
        // line. The two must agree, or words given by bar would shift against their segment.
        if (seg_start < 0.0) seg_start = 0.0;
        beat = (lenient_double(pos + 1) * SECONDS_PER_BAR + FIRST_BEAT - seg_start) / SECONDS_PER_BEAT;
    } else {
        beat = lenient_double(pos);
    }
    // Counted only now, after the checks that can refuse the line.
    word* w = &s->words[s->word_count++];
    w->beat = std::isfinite((float)beat) ? (float)beat : 0.0f;
    w->beats = beats;
    w->style = st;
    w->verse_index = st == WORD_VERSE ? ps->verse_count++ : 0;
    // The length is the bytes between the quotes; for "" it is 0 and an empty text is stored. The
    // limit leaves room for the terminator.
    size_t n = utf8_cut(open + 1, (size_t)(close - open - 1), TIMELINE_TEXT_SIZE - 1);
    std::memcpy(w->text, open + 1, n);
    w->text[n] = 0;
    return 0;
}

static int parse_voice(parse_state* ps, const char* args)
{
    timeline* tl = ps->tl;
    char text[TIMELINE_LINE_MAX + 1];
    double bar;
    float gain = 1.0f;
    const char* p = args;
    if (tl->voice_count >= TIMELINE_MAX_VOICES || !next_word(&p, text, TIMELINE_LINE_MAX) || !read_decimal(text, &bar))
        return fail(ps, "voice <bar> [gain] (max 4)");
    // Unlike the bar, a bad gain is no error: "voice 30 loud" gets gain 1.
    if (next_word(&p, text, TIMELINE_LINE_MAX) && !read_float(text, &gain)) gain = 1.0f;
    tl->voice_bar[tl->voice_count] = bar;
    tl->voice_gain[tl->voice_count] = gain;
    tl->voice_count++;
    return 0;
}

static int parse_end(parse_state* ps, const char* args)
{
    char text[TIMELINE_LINE_MAX + 1];
    double seconds;
    const char* p = args;
    // An end below one second is refused. When the script has several end lines, the last one
    // holds.
    if (!next_word(&p, text, TIMELINE_LINE_MAX) || !read_decimal(text, &seconds) || seconds < 1.0)
        return fail(ps, "end <seconds>");
    ps->tl->end_seconds = seconds;
    return 0;
}

// One line (NUL-terminated, at most 511 characters); 0 when good.
static int parse_line(parse_state* ps, const char* line)
{
    const char* p = skip_space(line);
    // Blank lines and comments count as good, and still count in the line numbers.
    if (*p == 0 || *p == '#') return 0;
    char keyword[TIMELINE_NAME_SIZE];
    next_word(&p, keyword, TIMELINE_NAME_SIZE - 1);
    if (std::strcmp(keyword, "section") == 0) return parse_section(ps, p);
    if (std::strcmp(keyword, "seg") == 0) return parse_seg(ps, p);
    if (std::strcmp(keyword, "hit") == 0) return parse_hit(ps, p);
    if (std::strcmp(keyword, "word") == 0) return parse_word(ps, line, p);
    if (std::strcmp(keyword, "voice") == 0) return parse_voice(ps, p);
    if (std::strcmp(keyword, "end") == 0) return parse_end(ps, p);
    return fail(ps, "unknown keyword '%s'", quote(keyword).text);
}

// The checks and derived values after the last line.
static int finish(parse_state* ps)
{
    timeline* tl = ps->tl;
    // The record began zeroed and parse_end accepts nothing below 1, so 0 here means that there
    // was no end line.
    if (tl->end_seconds <= 0.0) tl->end_seconds = DEFAULT_END;
    if (tl->segment_count == 0 || tl->section_count == 0) return fail_script(ps, "no seg or section lines");
    for (int i = 0; i < tl->segment_count; i++) {
        segment* s = &tl->segments[i];
        double start = s->bar * SECONDS_PER_BAR + FIRST_BEAT;
        s->start = start > 0.0 ? start : 0.0;
        // A segment lasts until the next one starts, and the last until the end of the show. This
        // needs all lines to be read first, which is why it is done here and not in parse_seg.
        s->end = i + 1 < tl->segment_count ? tl->segments[i + 1].bar * SECONDS_PER_BAR + FIRST_BEAT : tl->end_seconds;
        // Strict, so each segment has a positive length. Two segs on the same bar fail, as does a
        // last seg that starts at or after the end of the show.
        if (!(s->start < s->end))
            return fail_script(ps, "seg %d (bar %s) is not after the previous one", i, printable_number(s->bar, 3).text);
    }
    return 0;
}

int parse_timeline(const char* text, timeline* out, char* msg, size_t msg_size, const char* name)
{
    // Cleared first, so that after a good parse the message is empty and not left over from an
    // earlier call.
    if (msg && msg_size > 0) msg[0] = 0;
    timeline* scratch = (timeline*)std::calloc(1, sizeof(timeline));
    if (!scratch) {
        if (msg && msg_size > 0) std::snprintf(msg, msg_size, "not enough memory to parse the timeline");
        return 1;
    }
    char shown_name[TIMELINE_ERROR_SIZE];
    if (name) printable_text(name, shown_name, sizeof shown_name);
    // line starts at 0 and is raised before each parse_line, so messages count from 1.
    parse_state ps = {scratch, 0, 0, msg, msg_size, name ? shown_name : nullptr};
    char line[TIMELINE_LINE_MAX + 1];
    // A null text is read as an empty script, which finish then refuses for having no segments.
    const char* p = text ? text : "";
    if (std::strncmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;  // a byte order mark, as some editors save UTF-8
    int result = 0;
    while (*p) {
        size_t n = 0;
        while (p[n] && p[n] != '\n' && n < TIMELINE_LINE_MAX) n++;
        // At most TIMELINE_LINE_MAX bytes, so the terminator fits. A 600-character line is parsed
        // as pieces of 511 and 89, and each piece raises the line number.
        std::memcpy(line, p, n);
        line[n] = 0;
        p += n;
        if (*p == '\n') p++;  // otherwise the line was longer than 511 and goes on as the next line
        ps.line++;
        if (parse_line(&ps, line)) {
            result = 1;
            break;
        }
    }
    if (result == 0) result = finish(&ps);
    // The one place where out is written: after a failed parse the caller still has its previous
    // timeline whole.
    if (result == 0) std::memcpy(out, scratch, sizeof *out);
    std::free(scratch);
    return result;
}
