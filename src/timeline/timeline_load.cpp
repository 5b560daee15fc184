// The live timeline and its loading: from text, from a file, the start-up choice of the file and
// the file watch. The live record is only ever replaced whole, by a successful parse.
#include "timeline/timeline.h"
#include "diagnostics/log.h"
#include "embedded/embedded.h"
#include "platform/platform.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

timeline live_timeline;
char timeline_error[TIMELINE_ERROR_SIZE];
platform_file_stamp timeline_stamp = {-1, -1};

static double reload_countdown = 0.0;
static void (*replace_lock)() = nullptr;
static void (*replace_unlock)() = nullptr;

void set_timeline_lock(void (*lock)(), void (*unlock)())
{
    replace_lock = lock;
    replace_unlock = unlock;
}

// The parse runs outside the lock; only the copy into the live record holds it.
int apply_timeline_text(const char* text)
{
    char msg[300];
    timeline* fresh = (timeline*)std::calloc(1, sizeof(timeline));
    int result = fresh ? parse_timeline(text, fresh, msg, sizeof msg) : 1;
    if (!fresh) std::snprintf(msg, sizeof msg, "not enough memory to parse the timeline");
    if (result != 0) {
        std::free(fresh);
        std::snprintf(timeline_error, sizeof timeline_error, "timeline: %s", msg);
        std::fprintf(stderr, "%s\n", timeline_error);
        return 1;
    }
    if (replace_lock) replace_lock();
    std::memcpy(&live_timeline, fresh, sizeof live_timeline);
    if (replace_unlock) replace_unlock();
    std::free(fresh);
    timeline_error[0] = 0;
    return 0;
}

// Reads a file whole into a NUL-terminated heap buffer; reading stops at the first zero byte, since the
// text ends there anyway (so a device that never ends, like /dev/zero, is read no further). Null on failure.
static char* read_text_file(FILE* f)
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
        size_t got = std::fread(buf + n, 1, cap - n, f);
        if (got == 0) break;
        const char* zero = (const char*)std::memchr(buf + n, 0, got);
        if (zero) {
            n = (size_t)(zero - buf);
            break;
        }
        n += got;
    }
    buf[n] = 0;
    return buf;
}

// A save may still be under way while the file is read: it is read again while its stamp changes under
// the read (a few times at most), so that a file written in parts is not taken torn. The stamp kept is the
// one from before the last read, so a change during or after that read shows at the next watch.
enum { READ_ATTEMPTS = 4 };

int load_timeline_file(const char* path)
{
    char* text = nullptr;
    platform_file_stamp before = {-1, -1}, after = {-1, -1};
    for (int attempt = 0; attempt < READ_ATTEMPTS; attempt++) {
        platform_stat_file(path, &before);
        FILE* f = std::fopen(path, "rb");
        if (!f) {
            std::free(text);
            std::snprintf(timeline_error, sizeof timeline_error, "timeline: cannot open %s", path);
            return 1;
        }
        std::free(text);
        text = read_text_file(f);
        std::fclose(f);
        platform_stat_file(path, &after);
        if (!text || platform_same_stamp(before, after)) break;
    }
    int result;
    if (text) {
        result = apply_timeline_text(text);
        std::free(text);
    } else {
        std::snprintf(timeline_error, sizeof timeline_error, "timeline: not enough memory to read %s", path);
        std::fprintf(stderr, "%s\n", timeline_error);
        result = 1;
    }
    timeline_stamp = before;
    if (result == 0) std::fprintf(stderr, "timeline: %s (%d segs)\n", path, live_timeline.segment_count);
    return result;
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
    load_timeline_file(path);
    return 1;
}
