// The activity text, the progress counter and the guard file: written on every change of activity, read at
// the next start to switch off the effect a run died in.
#include "diagnostics/guard.h"
#include "diagnostics/log.h"
#include <cerrno>
#include <cstdio>
#include <cstring>

char activity[200] = "start";
char activity_copy[200];
std::atomic<uint32_t> progress_counter{0};
char off_list[512];
std::atomic<int> current_segment{-1};
bool clean_exit = false;

static const guard_effects* known_effects = nullptr;

void guard_use_effects(const guard_effects* effects)
{
    known_effects = effects;
}

static int find_key(const char* key)
{
    return known_effects ? known_effects->find(key) : -1;
}

// Copies src into dst, cut to size - 1 characters (texts here are truncated by design, never grown).
static void copy_text(char* dst, size_t size, const char* src)
{
    if (size == 0) return;
    size_t n = src ? strnlen(src, size - 1) : 0;
    std::memcpy(dst, src ? src : "", n);
    dst[n] = 0;
}

void set_activity(const char* text)
{
    char now[sizeof activity_copy];
    copy_text(now, sizeof now, text);
    copy_text(activity, sizeof activity, now);
    if (std::strcmp(now, activity_copy) == 0) return;
    progress_counter.fetch_add(1, std::memory_order_relaxed);
    copy_text(activity_copy, sizeof activity_copy, now);
    write_guard(true);
}

// Creates the guard file afresh; 0 when all of it reached the file, else the errno value.
static int write_guard_file(bool with_activity)
{
    errno = 0;
    FILE* f = std::fopen(guard_path(), "wb");
    if (!f) return errno ? errno : EIO;
    std::fprintf(f, "build %s\n%s", build_id(), off_list);
    if (with_activity) std::fprintf(f, "at %s\n", activity_copy);
    return close_file_checked(f);
}

void write_guard(bool with_activity)
{
    if (!guard_path()[0]) return;
    if (!with_activity && !off_list[0]) {
        std::remove(guard_path());
        return;
    }
    // A folder that refuses the file (a full disk creates it and then takes no bytes) moves the log and
    // the guard file on to the next folder, so that the record is kept somewhere and never silently lost.
    // Each move goes one folder further, so this ends.
    while (guard_path()[0]) {
        int err = write_guard_file(with_activity);
        if (err == 0 || !log_folder_failed("the guard file", err)) return;
    }
}

int effect_in_text(const char* text)
{
    char copy[200];
    copy_text(copy, sizeof copy, text);
    char* p = copy;
    while (*p) {
        size_t n = std::strcspn(p, " :,/()");
        char keep = p[n];
        p[n] = 0;
        int e = n ? find_key(p) : -1;
        if (e >= 0) return e;
        if (!keep) break;
        p += n + 1;
    }
    return -1;
}

// Adds "off <key>\n" to the off list unless it is there already. A line that does not fit whole
// is left out: a cut line would run into the "at" line written after the list.
static void remember_off(int e)
{
    char line[64];
    int n = std::snprintf(line, sizeof line, "off %s\n", known_effects->key(e));
    if (std::strstr(off_list, line)) return;
    size_t used = std::strlen(off_list);
    if (used + n >= sizeof off_list) return;
    std::memcpy(off_list + used, line, n + 1);
}

// Reads one line without its "\r" and "\n", at most 255 characters kept; false at the end of the file.
static bool read_line(FILE* f, char* out, size_t size)
{
    size_t n = 0;
    int c = std::fgetc(f);
    if (c == EOF) return false;
    for (; c != EOF && c != '\n'; c = std::fgetc(f))
        if (c != '\r' && n + 1 < size) out[n++] = (char)c;
    out[n] = 0;
    return true;
}

void read_guard()
{
    if (!guard_path()[0]) return;
    FILE* f = std::fopen(guard_path(), "rb");
    if (!f) return;
    char line[256];
    char expected[256];
    std::snprintf(expected, sizeof expected, "build %s", build_id());
    if (!read_line(f, line, sizeof line) || std::strcmp(line, expected) != 0) {
        log_line("grim-opal-guard.txt is from another build: ignored, every effect is tried again\n");
        std::fclose(f);
        std::remove(guard_path());
        return;
    }
    while (read_line(f, line, sizeof line)) {
        int e = -1;
        if (std::strncmp(line, "off ", 4) == 0) {
            e = find_key(line + 4);
        } else if (std::strncmp(line, "at ", 3) == 0) {
            log_line("the previous run stopped during: %s\n", line + 3);
            e = effect_in_text(line + 3);
        } else {
            continue;
        }
        if (e < 0) continue;
        remember_off(e);
        known_effects->switch_off(e);
    }
    std::fclose(f);
    if (off_list[0])
        log_line("switched off (they hung in an earlier run; delete grim-opal-guard.txt to try them again):\n%s",
                 off_list);
    write_guard(false);
}

void at_exit_report()
{
    if (!clean_exit) log_line("(the program ended during: %s)\n", activity);
}

void guard_reset()
{
    copy_text(activity, sizeof activity, "start");
    activity_copy[0] = 0;
    progress_counter = 0;
    off_list[0] = 0;
    current_segment = -1;
    clean_exit = false;
}
