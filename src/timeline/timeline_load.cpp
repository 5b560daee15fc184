// The live timeline and its loading: from text, from a file, the start-up choice of the file and
// the file watch. The live record is only ever replaced whole, by a successful parse.
#include "timeline/timeline.h"
#include "diagnostics/guard.h"
#include "diagnostics/log.h"
#include "diagnostics/printable.h"
#include "embedded/embedded.h"
#include "platform/platform.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

timeline live_timeline;
char timeline_error[TIMELINE_ERROR_SIZE];
platform_file_stamp timeline_stamp = PLATFORM_NO_STAMP;

static double reload_countdown = 0.0;
static void (*replace_lock)() = nullptr;
static void (*replace_unlock)() = nullptr;

// What the path named when the last load could not open it, and what that load said: the watch tries such
// a file again every time, and says so again only when something changed.
static platform_file_stamp unopened_stamp = PLATFORM_NO_STAMP;
static char unopened_error[TIMELINE_ERROR_SIZE];

// The activity while the file is looked at, read and parsed: it names no effect, so a slow or stuck read
// is never taken for a hang of the effect on screen (nor switches it off at the next start).
static const char* const READING_ACTIVITY = "reading the timeline file";

void set_timeline_lock(void (*lock)(), void (*unlock)())
{
    replace_lock = lock;
    replace_unlock = unlock;
}

// The last part of a path, which names the file in messages about its lines.
static const char* file_name_of(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p; p++)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

// The parse runs outside the lock; only the copy into the live record holds it.
int apply_timeline_text(const char* text, const char* name)
{
    char msg[300];
    timeline* fresh = (timeline*)std::calloc(1, sizeof(timeline));
    int result = fresh ? parse_timeline(text, fresh, msg, sizeof msg, name) : 1;
    if (!fresh) std::snprintf(msg, sizeof msg, "not enough memory to parse the timeline");
    if (result != 0) {
        std::free(fresh);
        std::snprintf(timeline_error, sizeof timeline_error, "timeline: %s", msg);
        log_line("%s\n", timeline_error);
        return 1;
    }
    if (replace_lock) replace_lock();
    std::memcpy(&live_timeline, fresh, sizeof live_timeline);
    if (replace_unlock) replace_unlock();
    std::free(fresh);
    timeline_error[0] = 0;
    return 0;
}

// Reads an open file whole into a NUL-terminated heap buffer; reading stops at the first zero byte, since the
// text ends there anyway. Null on failure.
static char* read_text_file(long long file)
{
    size_t cap = 1 << 16, n = 0;
    char* buf = (char*)std::malloc(cap + 1);
    if (!buf) return nullptr;
    for (;;) {
        if (n == cap) {
            if (cap > ((size_t)1 << 40)) break;
            char* bigger = (char*)std::realloc(buf, cap * 2 + 1);
            if (!bigger) {
                std::free(buf);
                return nullptr;
            }
            buf = bigger;
            cap *= 2;
        }
        long long got = platform_read_file(file, buf + n, (long long)(cap - n));
        if (got <= 0) break;
        const char* zero = (const char*)std::memchr(buf + n, 0, (size_t)got);
        if (zero) {
            n = (size_t)(zero - buf);
            break;
        }
        n += (size_t)got;
    }
    buf[n] = 0;
    return buf;
}

// What a path that is not a regular file names, for the message that refuses it.
static const char* kind_words(int kind)
{
    switch (kind) {
    case PLATFORM_FILE_FOLDER: return "a folder";
    case PLATFORM_FILE_FIFO: return "a FIFO";
    case PLATFORM_FILE_DEVICE: return "a device";
    default: return "a special file";
    }
}

// The file could not be opened (seen: what the path named): timeline_error says why, and the log hears it
// unless this is the watch trying the same unopened file again with the same result.
static void note_unopened(const char* path, const platform_file_stamp& seen, bool again)
{
    char shown[TIMELINE_SOURCE_SIZE];  // the path, escaped (cut when escapes make it longer)
    printable_text(path, shown, sizeof shown);
    if (seen.kind == PLATFORM_FILE_NONE || seen.kind == PLATFORM_FILE_REGULAR)
        std::snprintf(timeline_error, sizeof timeline_error, "timeline: cannot open %s", shown);
    else
        std::snprintf(timeline_error, sizeof timeline_error, "timeline: cannot read %s: it is %s, not a regular file",
                      shown, kind_words(seen.kind));
    if (!again || std::strcmp(timeline_error, unopened_error) != 0) log_line("%s\n", timeline_error);
    std::snprintf(unopened_error, sizeof unopened_error, "%s", timeline_error);
    unopened_stamp = seen;
}

// A save may still be under way while the file is read: it is read again while its stamp changes under
// the read (a few times at most), so that a file written in parts is not taken torn. The stamp kept is the
// one of the file as it was opened for the last read, so a change during or after that read shows at the
// next watch. again: the watch tries a file that could not be opened before.
enum { READ_ATTEMPTS = 4 };

static int read_and_apply(const char* path, bool again)
{
    char* text = nullptr;
    platform_file_stamp before = PLATFORM_NO_STAMP, after = PLATFORM_NO_STAMP;
    for (int attempt = 0; attempt < READ_ATTEMPTS; attempt++) {
        long long file = platform_open_regular_file(path, &before);
        std::free(text);
        text = nullptr;
        if (file < 0) {
            note_unopened(path, before, again);
            return 1;
        }
        text = read_text_file(file);
        platform_close_file(file);
        platform_stat_file(path, &after);
        if (!text || platform_same_stamp(before, after)) break;
    }
    unopened_stamp = PLATFORM_NO_STAMP;
    unopened_error[0] = 0;
    char shown[TIMELINE_SOURCE_SIZE];  // the path, escaped (cut when escapes make it longer)
    printable_text(path, shown, sizeof shown);
    int result;
    if (text) {
        result = apply_timeline_text(text, file_name_of(path));
        std::free(text);
    } else {
        std::snprintf(timeline_error, sizeof timeline_error, "timeline: not enough memory to read %s", shown);
        log_line("%s\n", timeline_error);
        result = 1;
    }
    timeline_stamp = before;
    if (result == 0) log_line("timeline: %s (%d segs)\n", shown, live_timeline.segment_count);
    return result;
}

static int load_file(const char* path, bool again)
{
    char saved[sizeof activity];
    std::snprintf(saved, sizeof saved, "%s", activity);
    set_activity(READING_ACTIVITY);
    int result = read_and_apply(path, again);
    set_activity(saved);
    return result;
}

int load_timeline_file(const char* path)
{
    return load_file(path, false);
}

static int apply_embedded_timeline()
{
    size_t n = 0;
    const unsigned char* text = find_embedded("timeline.txt", &n);
    if (!text) {
        std::snprintf(timeline_error, sizeof timeline_error, "timeline: the built-in timeline is missing");
        return 1;
    }
    return apply_timeline_text((const char*)text);
}

int choose_timeline(const char* program_dir, const char* option_path, char* source, size_t source_size)
{
    source[0] = 0;
    if (option_path && option_path[0]) {
        std::snprintf(source, source_size, "%s", option_path);
    } else if (!platform_find_near_program(program_dir, "timeline.txt", false, source, source_size)) {
        source[0] = 0;
    }
    if (!source[0]) {
        apply_embedded_timeline();
    } else if (load_timeline_file(source) != 0) {
        char reason[TIMELINE_ERROR_SIZE];
        std::snprintf(reason, sizeof reason, "%s", timeline_error);
        if (apply_embedded_timeline() == 0) log_line("%s: %s; using the embedded timeline\n", source, reason);
    }
    reload_countdown = 0.0;
    return live_timeline.segment_count > 0 ? 0 : 1;
}

int timeline_watch(double dt, const char* path)
{
    if (!path || !path[0]) return 0;
    reload_countdown -= dt;
    if (reload_countdown > 0.0) return 0;
    reload_countdown = 0.4;
    platform_file_stamp now;
    if (platform_stat_file(path, &now) != 0 || now.mtime_ns <= 0 || platform_same_stamp(now, timeline_stamp)) return 0;
    if (platform_same_stamp(now, unopened_stamp)) {
        // Unchanged since it could not be opened: tried again quietly, a reload only once it loads.
        return load_file(path, true) == 0 ? 1 : 0;
    }
    reload_timeline_file(path, "changed, reading it again");
    return 1;
}

int reload_timeline_file(const char* path, const char* why)
{
    char shown[TIMELINE_SOURCE_SIZE];  // the path, escaped (cut when escapes make it longer)
    log_line("timeline: %s %s\n", printable_text(path, shown, sizeof shown), why);
    int result = load_file(path, false);
    if (result != 0) log_line("  (the show goes on with the timeline it had)\n");
    return result;
}
