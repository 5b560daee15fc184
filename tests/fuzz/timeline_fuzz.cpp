// libFuzzer target: any bytes given to parse_timeline give a message or a sound timeline, never a crash,
// an overrun or a half-written destination; a sound timeline's music clock, segment lookups and extras are
// defined at every show time it can reach (the sanitizers include float-divide-by-zero).
#include "timeline/timeline.h"
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

// Static storage keeps both off the stack. pattern holds the bytes dest had before the parse, for
// comparison after a failure.
static timeline dest, pattern;

// What the music clock links against: no embedded files (no hi-hat table), and the live timeline it reads.
const unsigned char* find_embedded(const char*, size_t* size)
{
    if (size) *size = 0;
    return nullptr;
}
timeline live_timeline;

static void check(bool ok)
{
    // The trap ends the process, which the fuzzer records as a failing input, and unlike assert it
    // stays active when NDEBUG is defined.
    if (!ok) __builtin_trap();
}

static bool terminated(const char* s, size_t size) { return std::memchr(s, 0, size) != nullptr; }

// Holds for any timeline that was accepted. Counts are checked before the loops that use them as
// bounds, so a bad count traps before it can lead to a read outside an array.
static void check_timeline(const timeline& t)
{
    check(t.section_count > 0 && t.section_count <= TIMELINE_MAX_SECTIONS);
    check(t.segment_count > 0 && t.segment_count <= TIMELINE_MAX_SEGMENTS);
    check(t.voice_count >= 0 && t.voice_count <= TIMELINE_MAX_VOICES);
    check(std::isfinite(t.end_seconds) && t.end_seconds >= 1.0);
    for (int i = 0; i < t.section_count; i++) {
        check(terminated(t.sections[i].name, sizeof t.sections[i].name));
        check(std::isfinite(t.sections[i].bar) && std::isfinite(t.sections[i].energy));
    }
    for (int i = 0; i < t.voice_count; i++) check(std::isfinite(t.voice_bar[i]) && std::isfinite(t.voice_gain[i]));
    // Verses are numbered through the whole timeline, not per segment: after two in the first
    // segment, the next one found in a later segment must have index 2.
    int verses = 0;
    for (int i = 0; i < t.segment_count; i++) {
        const segment& s = t.segments[i];
        check(s.index == i);
        check(terminated(s.effect, sizeof s.effect) && s.effect[0]);
        check(s.start >= 0.0 && s.start < s.end && std::isfinite(s.end));
        // Segments are in time order and do not overlap, though a gap between them is allowed.
        if (i > 0) check(t.segments[i - 1].end <= s.start);
        check(s.hit_count >= 0 && s.hit_count <= TIMELINE_MAX_HITS);
        check(s.word_count >= 0 && s.word_count <= TIMELINE_MAX_WORDS);
        const float fields[] = {s.t0, s.speed, s.mx, s.fadein, s.fadeout, s.glitchbar, s.trlen,
                                s.shape_a, s.shape_b, s.twirl_angle, s.twirl_bars, s.twist};
        for (float f : fields) check(std::isfinite(f));
        check(s.tr >= TR_UNKNOWN && s.tr <= TR_SEAM);
        check(s.shape >= SHAPE_NONE && s.shape <= SHAPE_WRITE);
        if (s.twirl_angle != 0.0f) check(s.twirl_bars > 0.0f);
        for (int h = 0; h < s.hit_count; h++) check(std::isfinite(s.hits[h]));
        for (int k = 0; k < s.word_count; k++) {
            const word& w = s.words[k];
            check(terminated(w.text, sizeof w.text));
            check(std::isfinite(w.beat) && std::isfinite(w.beats));
            check(w.style >= WORD_RISO && w.style <= WORD_TAG);
            if (w.style == WORD_VERSE) check(w.verse_index == verses++);
            else check(w.verse_index == 0);
        }
    }
}

// The lookups and the extras at the times a player reaches: each segment's start, middle and end, and the
// end of the show.
static void read_at_show_times(const timeline& t)
{
    std::memcpy(&live_timeline, &t, sizeof t);
    for (int i = 0; i < t.segment_count; i++) {
        const segment& s = t.segments[i];
        for (double at : {s.start, (s.start + s.end) / 2, s.end, t.end_seconds}) {
            music_clock c = music_clock_at(at);
            check(c.section != nullptr);
            segment_pick pick = segment_at_stutter(at);
            check(pick.base && pick.show);
            float xyz[3], m[4];
            segment_extras(&s, at, xyz);
            music_vector(&c, &s, m);
            double target = 0.0;
            segment_jump_target(at, 1, &target);
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text((const char*)data, size);  // a terminating NUL follows; inner NULs end the text early
    std::memset(&pattern, 0xA5, sizeof pattern);
    std::memcpy(&dest, &pattern, sizeof dest);
    char msg[300 + 8];
    std::memset(msg, 0x7F, sizeof msg);
    int r = parse_timeline(text.c_str(), &dest, msg, 300);
    for (size_t i = 300; i < sizeof msg; i++) check(msg[i] == 0x7F);
    check(terminated(msg, 300));
    if (r == 0) {
        check(msg[0] == 0);
        check_timeline(dest);
        read_at_show_times(dest);
    } else {
        check(r == 1 && msg[0] != 0);
        check(std::memcmp(&dest, &pattern, sizeof dest) == 0);
    }
    // A tiny buffer gets the start of the same message, cut.
    char small[5 + 4];
    std::memset(small, 0x7F, sizeof small);
    timeline* other = new timeline;
    int r2 = parse_timeline(text.c_str(), other, small, 5);
    delete other;
    check(r2 == r);
    for (size_t i = 5; i < sizeof small; i++) check(small[i] == 0x7F);
    if (r && std::strlen(msg) >= 4) check(std::strncmp(small, msg, 4) == 0 && small[4] == 0);
    return 0;
}
