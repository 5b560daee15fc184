// The log file: choosing its folder, keeping the previous run's log, the header, and every line appended
// and closed at once; the shader messages collected for reports.
#include "diagnostics/log.h"
#include "platform/platform.h"
#include <SDL.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

static char log_file[1024];         // the log's full path, empty when none could be opened
static const char* log_file_name = "grim-opal-log.txt";
static int open_mode = LOG_NORMAL;
static bool quiet = false;
static char guard_file[1100];
static char dump_file[1100];
static char messages[SHADER_MESSAGES_SIZE];
static int lock_wait = 0;           // how long open_log waits for another copy to leave the folder
static char busy_folder[1024];      // the folder another copy plays from; else empty

static const char* const LOG_NAME = "grim-opal-log.txt";
static const char* const TEST_LOG_NAME = "grim-opal-shadertest.txt";
static const char* const PREVIOUS_LOG_NAME = "grim-opal-log.prev.txt";

const char* log_path() { return log_file; }
const char* log_name() { return log_file_name; }
int log_mode() { return open_mode; }
const char* guard_path() { return guard_file; }
const char* dump_path() { return dump_file; }
const char* log_folder_busy() { return busy_folder; }
void set_log_quiet(bool on) { quiet = on; }
bool log_is_quiet() { return quiet; }
const char* shader_messages() { return messages; }
void clear_shader_messages() { messages[0] = 0; }
static char program_dir_override[1024];
static bool program_dir_overridden = false;


void log_set_program_dir(const char* dir)
{
    program_dir_overridden = dir != nullptr;
    std::snprintf(program_dir_override, sizeof program_dir_override, "%s", dir ? dir : "");
}

// The program's directory, or the desktop when the program runs from inside the temporary
// directory (an unpacked download); empty when it is unknown.
static void first_candidate(char* out, size_t size)
{
    out[0] = 0;
    if (program_dir_overridden) {
        std::snprintf(out, size, "%s", program_dir_override);
    } else {
        char* base = SDL_GetBasePath();
        if (!base) return;
        std::snprintf(out, size, "%s", base);
        SDL_free(base);
    }
    char desktop[1024];
    if (out[0] && platform_dir_inside_temp(out) && platform_desktop_dir(desktop, sizeof desktop) == 0)
        std::snprintf(out, size, "%s", desktop);
}

static void pref_candidate(char* out, size_t size)
{
    out[0] = 0;
    char* pref = SDL_GetPrefPath("vantora", "GRIM OPAL");
    if (!pref) return;
    std::snprintf(out, size, "%s", pref);
    SDL_free(pref);
}

static void temp_candidate(char* out, size_t size)
{
    // An empty variable counts as not set: it would put the log at the file-system root.
    const char* t = std::getenv("TEMP");
    if (!t || !*t) t = std::getenv("TMPDIR");
    if (!t || !*t) {
        std::snprintf(out, size, "/tmp/");
        return;
    }
    size_t n = std::strlen(t);
    bool has_sep = n > 0 && (t[n - 1] == '/' || t[n - 1] == '\\');
    std::snprintf(out, size, "%s%s", t, has_sep ? "" : "/");
}

static char locked_folder[1024];  // the folder this copy holds, empty when none

// Opens the log in dir by the rule of open_mode; the open file or null.
static FILE* open_in(const char* dir)
{
    char path[1024];
    if (std::snprintf(path, sizeof path, "%s%s", dir, log_file_name) >= (int)sizeof path) return nullptr;
    if (open_mode == LOG_NORMAL) {
        // The log, the guard file and the dump of a copy still playing from here are left alone.
        if (platform_lock_folder(dir, lock_wait) == FOLDER_BUSY) {
            std::snprintf(busy_folder, sizeof busy_folder, "%s", dir);
            return nullptr;
        }
        char prev[1024];
        if (std::snprintf(prev, sizeof prev, "%s%s", dir, PREVIOUS_LOG_NAME) < (int)sizeof prev) {
            std::remove(prev);
            std::rename(path, prev);
        }
        FILE* f = std::fopen(path, "wb");
        if (f) {
            std::snprintf(log_file, sizeof log_file, "%s", path);
            std::snprintf(locked_folder, sizeof locked_folder, "%s", dir);
        } else {
            platform_unlock_folder();
        }
        return f;
    }
    if (open_mode == LOG_TEST_DRIVER) std::remove(path);
    FILE* f = std::fopen(path, "ab");
    if (f) std::snprintf(log_file, sizeof log_file, "%s", path);
    return f;
}

static void write_header(FILE* f)
{
    std::fseek(f, 0, SEEK_END);
    if (open_mode != LOG_NORMAL && std::ftell(f) > 0) return;
    char when[64] = "?";
    std::time_t now = std::time(nullptr);
    if (const std::tm* tm = std::localtime(&now)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", tm);
    std::fprintf(f, "GRIM OPAL %s, %s, build %s (%s)\n", open_mode == LOG_NORMAL ? "log" : "shader test", when,
                 build_id(), build_date());
}

void open_log(int mode, int lock_wait_ms)
{
    open_mode = mode;
    log_file_name = mode == LOG_NORMAL ? LOG_NAME : TEST_LOG_NAME;
    lock_wait = lock_wait_ms;
    log_file[0] = 0;
    guard_file[0] = 0;
    dump_file[0] = 0;
    busy_folder[0] = 0;
    void (*const candidates[])(char*, size_t) = {first_candidate, pref_candidate, temp_candidate};
    FILE* f = nullptr;
    for (auto candidate : candidates) {
        char dir[1024];
        candidate(dir, sizeof dir);
        if (dir[0] && (f = open_in(dir)) != nullptr) break;
        if (busy_folder[0]) return;
    }
    if (!f) {
        std::fputs("the log could not be written anywhere\n", stderr);
        return;
    }
    write_header(f);
    std::fclose(f);
    if (open_mode == LOG_NORMAL) {
        int stem = (int)std::strlen(log_file) - 7;  // less the "log.txt" of "grim-opal-log.txt"
        if (stem < 0) stem = 0;
        std::snprintf(dump_file, sizeof dump_file, "%.*scrash.dmp", stem, log_file);
        std::snprintf(guard_file, sizeof guard_file, "%.*sguard.txt", stem, log_file);
    }
}

void log_line(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    va_list again;
    va_copy(again, ap);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    if (log_file[0] && !quiet) {
        if (FILE* f = std::fopen(log_file, "ab")) {
            std::vfprintf(f, fmt, again);
            std::fclose(f);
        }
    }
    va_end(again);
}

const char* log_path_or_none() { return log_file[0] ? log_file : "(no log)"; }

void forget_log()
{
    log_file[0] = guard_file[0] = dump_file[0] = 0;
}

FILE* open_beside_log(const char* name, const char* mode)
{
    if (!log_file[0]) return nullptr;
    int dir_len = 0;  // up to and including the last "/" or "\\"
    for (int i = 0; log_file[i]; i++)
        if (log_file[i] == '/' || log_file[i] == '\\') dir_len = i + 1;
    char path[2048];
    if (std::snprintf(path, sizeof path, "%.*s%s", dir_len, log_file, name) >= (int)sizeof path) return nullptr;
    return std::fopen(path, mode);
}

void shader_message(const char* fmt, ...)
{
    size_t used = std::strlen(messages);
    if (used >= sizeof messages - 1) return;
    va_list ap;
    va_start(ap, fmt);
    va_list again;
    va_copy(again, ap);
    std::vsnprintf(messages + used, sizeof messages - used, fmt, ap);
    va_end(ap);
    std::vfprintf(stderr, fmt, again);
    va_end(again);
}

void release_log_folder()
{
    if (locked_folder[0]) platform_unlock_folder();
}

void retake_log_folder()
{
    if (locked_folder[0] && platform_lock_folder(locked_folder, 0) != FOLDER_LOCKED) locked_folder[0] = 0;
}
