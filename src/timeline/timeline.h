// The timeline: the script that says what the show does when, its parser and loader,
// the tempo grid of the soundtrack, the music clock and the segment lookups.
#pragma once
#include "embedded/tempo.h"
#include "platform/platform.h"
#include <cstddef>
#include <cstdint>

// The tempo grid of the soundtrack (seconds of show time): FIRST_BEAT and SECONDS_PER_BAR (embedded/tempo.h)
// and their divisions.
constexpr double SECONDS_PER_BEAT = SECONDS_PER_BAR / 4;       // a quarter of the bar
constexpr double SECONDS_PER_EIGHTH = SECONDS_PER_BAR / 8;     // half a beat (the stutter grid)
constexpr double SECONDS_PER_SIXTEENTH = SECONDS_PER_BAR / 16; // a quarter beat
constexpr double DEFAULT_END = 195.4286;                       // end of the show without an end line

// Fixed limits of the record.
enum {
    TIMELINE_MAX_SECTIONS = 32,
    TIMELINE_MAX_SEGMENTS = 256,
    TIMELINE_MAX_WORDS = 12,      // per segment
    TIMELINE_MAX_HITS = 4,        // per segment
    TIMELINE_MAX_VOICES = 4,
    TIMELINE_NAME_SIZE = 16,      // section and effect names: 15 characters and a NUL
    TIMELINE_TEXT_SIZE = 64,      // word text: 63 bytes of UTF-8 and a NUL
    TIMELINE_LINE_MAX = 511,      // characters of one script line
    TIMELINE_ERROR_SIZE = 1200,
    TIMELINE_SOURCE_SIZE = 1024,
};

// How a segment comes in (segment::tr).
enum {
    TR_UNKNOWN = -2,  // a tr name not in the list: behaves like TR_NONE
    TR_NONE = -1,
    TR_CUT = 0,
    TR_MIX = 1,
    TR_WARP = 2,
    TR_ZOOM = 3,
    TR_IRIS = 4,
    TR_SPIN = 5,
    TR_SEAM = 6,
};

// Word styles (word::style).
enum {
    WORD_RISO = 0,
    WORD_BIG = 1,
    WORD_COUNT = 2,
    WORD_LINE = 3,
    WORD_WIDE = 4,
    WORD_ALERT = 5,
    WORD_CREDIT = 6,
    WORD_VERSE = 7,
    WORD_TAG = 8,
};

// Which extra shape option a segment carries (segment::shape).
enum { SHAPE_NONE = 0, SHAPE_MORPH = 1, SHAPE_TURN = 2, SHAPE_WRITE = 3 };

struct section {
    double bar;                     // where the section starts
    char name[TIMELINE_NAME_SIZE];  // at most 15 characters
    int32_t kick;                   // nonzero: the kick pulse is on
    float energy;                   // how hard the post accents hit, nominally 0..1.25
};

struct word {
    float beat;                     // beats after the segment's start (may be negative)
    float beats;                    // how many beats it stays
    int32_t style;                  // WORD_*
    int32_t verse_index;            // verse words: verse words before it in the script; else 0
    char text[TIMELINE_TEXT_SIZE];  // at most 63 bytes of UTF-8
};

struct segment {
    double bar;                      // bar of the cut
    double start;                    // show time of the cut, max(0, bar time)
    double end;                      // start of the next segment, or end_seconds for the last
    char effect[TIMELINE_NAME_SIZE]; // effect key or scene name
    int32_t is_scene;                // 1 for a name of the scene table (title, greets, ...)
    float t0;                        // offset of the segment's own clock, seconds
    float speed;                     // rate of the segment's own clock (default 1)
    float mx;                        // beat counter multiplier handed to the effect; 0 none
    int32_t mirror;                  // 1 left-right, 2 both axes, 3 six-fold kaleidoscope
    int32_t label;                   // show the effect's label
    int32_t stutter;                 // beats before the end in which the next segment flashes in
    int32_t fadebeats;
    int32_t invertbeats;
    int32_t glitchramp;
    int32_t reset;
    float fadein;                    // seconds of fade from black at the start
    float fadeout;                   // seconds of fade to black ending 0.6 s before end_seconds
    float glitchbar;                 // a bar that glitches; 0 none
    int32_t tr;                      // TR_* (default TR_NONE)
    float trlen;                     // transition window in beats (default 2)
    int32_t shape;                   // SHAPE_*: the last of morph, turn, write given
    float shape_a, shape_b;          // its two numbers
    float twirl_angle;               // swing amplitude in radians; 0 none
    float twirl_bars;                // period of one swing in bars
    float twist;                     // twist of the tunnel (default 1)
    float hits[TIMELINE_MAX_HITS];   // bars of white flashes
    int32_t hit_count;
    word words[TIMELINE_MAX_WORDS];
    int32_t word_count;
    int32_t index;                   // the segment's number from 0
};

struct timeline {
    section sections[TIMELINE_MAX_SECTIONS];  // in file order
    int32_t section_count;
    segment segments[TIMELINE_MAX_SEGMENTS];  // in file order, which is time order
    int32_t segment_count;
    double end_seconds;                       // end of the show, seconds of show time
    double voice_bar[TIMELINE_MAX_VOICES];    // read by the audio callback, under the device lock
    float voice_gain[TIMELINE_MAX_VOICES];
    int32_t voice_count;
};

// The per-frame musical values at one show time.
struct music_clock {
    double beats;             // beats since the first downbeat, negative before it
    double beat_phase;        // 0..1 within the beat
    double bar_phase;         // 0..1 within the bar
    float kick;               // kick pulse, 1 on every beat (0 where the section has no kick)
    float bar_hit;            // bar pulse
    float snare;              // pulse of the latest accented snare stroke
    float hat;                // hi-hat level of the soundtrack, 0..1
    const ::section* section; // the section in force (a row of the live timeline)
};

// The result of the stutter lookup.
struct segment_pick {
    const segment* show;   // the segment to show
    const segment* base;   // the segment in force (segment_at)
    int stutter;           // 1 while the next segment flashes in
};

// The live timeline (empty until the first successful load), the last load's message and file stamp.
extern timeline live_timeline;
extern char timeline_error[TIMELINE_ERROR_SIZE];  // empty when the last load succeeded
extern platform_file_stamp timeline_stamp;        // the file's stamp (time, size, identity) at the last load,
                                                  // taken as it was opened; PLATFORM_NO_STAMP unknown

// Parses a NUL-terminated script (a leading UTF-8 byte order mark is skipped) into *out. 0: *out holds the
// new timeline. 1: *out is untouched and msg holds one message (cut to msg_size): "line 3: ...", or with the
// file's name "timeline.txt:3: ..."; the script's bytes in it are escaped, its numbers bounded in width.
int parse_timeline(const char* text, timeline* out, char* msg, size_t msg_size, const char* name = nullptr);

// The calls a successful load makes around its replacement of live_timeline (the audio callback reads the
// voice cues on its own thread, so the runner passes the device lock); null for both: no lock.
void set_timeline_lock(void (*lock)(), void (*unlock)());

// Parses the text (name: the file's name for the messages, or null) and on success replaces the live
// timeline (under the lock) and empties timeline_error; on failure sets timeline_error to
// "timeline: <message>", logs it and keeps the live timeline.
int apply_timeline_text(const char* text, const char* name = nullptr);

// Reads the file at path whole and applies it, logging the result; sets timeline_stamp after every read (a
// file that cannot be opened leaves it); reads again while the file changes under the read. Only a regular
// file is read, and never in a way that waits (a FIFO, device or folder is refused with a message). While it
// reads and parses, the activity is "reading the timeline file", then the one before. 0 on success.
int load_timeline_file(const char* path);

// A reload while the show plays (why: "changed, reading it again", "(R)", ...): logs "timeline: <path> <why>",
// loads the file and, when that fails, logs that the show goes on with the timeline it had. 0 on success.
int reload_timeline_file(const char* path, const char* why);

// Start-up: picks the timeline file (the --timeline path, else the first timeline.txt that opens beside the
// program or in the working directory, also with "../" and "../../") into source (source_size bytes; empty
// when none), loads it, and falls back to the embedded timeline with a log line. program_dir may be null or
// empty. 0: the live timeline has segments; 1: nothing could be loaded (timeline_error says why).
int choose_timeline(const char* program_dir, const char* option_path, char* source, size_t source_size);

// The file watch of the main loop: every 0.4 s of dt, reloads the file at path when its stamp changed (nothing
// when path is empty). A file that could not be opened is tried again quietly while it stays as it was.
// Returns 1 when it reloaded (whatever the parse gave; a quiet try only when it loaded), so the caller can
// forget cached segment state.
int timeline_watch(double dt, const char* path);

// The segment in force at show time t: segment 0 before the first start, the last past the end.
// Never null (a zeroed segment while the timeline is empty).
const segment* segment_at(double t);

// The segment to show at t, with the stutter flashes of the segment in force.
segment_pick segment_at_stutter(double t);

// Where Page Down (dir +1) or Page Up (dir -1) jumps from show time t; 0 and *target set, or 1: nowhere.
int segment_jump_target(double t, int dir, double* target);

// The music clock at show time t.
music_clock music_clock_at(double t);

// The clock vector M of an effect layer: beats (times mx when mx > 0), kick, bar hit, bar phase.
void music_vector(const music_clock* clock, const segment* seg, float m[4]);

// x, y, z of the extras vector U of a segment at show time t (morph, turn, write, twirl, twist).
void segment_extras(const segment* seg, double t, float xyz[3]);

// The hi-hat level at show time t from the built-in level table (0 while the table is not built in).
float hihat_level(double t);

// The 54 accented snare strokes of the soundtrack, ascending show times in seconds.
extern const float SNARE_TIMES[54];
