#include "diagnostics/log.h"
#include "platform/platform.h"
#include <SDL.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

char log_path[1024];
const char* log_name = "grim-opal-log.txt";
int log_mode = LOG_NORMAL;
bool log_quiet = false;
char guard_path[1100];
char dump_path[1100];
char shader_messages[16384];
int log_lock_wait_ms = 0;
char log_folder_busy[1024];

static const char* const PREVIOUS_LOG_NAME = "grim-opal-log.prev.txt";
static char program_dir_override[1024];
static bool program_dir_overridden = false;

const char* build_id() { return GRIM_BUILD_ID; }
const char* build_date() { return __DATE__; }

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

// Opens the log in dir by the rule of log_mode; the open file or null.
static FILE* open_in(const char* dir)
{
    char path[1024];
    if (std::snprintf(path, sizeof path, "%s%s", dir, log_name) >= (int)sizeof path) return nullptr;
    if (log_mode == LOG_NORMAL) {
        // The log, the guard file and the dump of a copy still playing from here are left alone.
        if (platform_lock_folder(dir, log_lock_wait_ms) == FOLDER_BUSY) {
            std::snprintf(log_folder_busy, sizeof log_folder_busy, "%s", dir);
            return nullptr;
        }
        char prev[1024];
        if (std::snprintf(prev, sizeof prev, "%s%s", dir, PREVIOUS_LOG_NAME) < (int)sizeof prev) {
            std::remove(prev);
            std::rename(path, prev);
        }
        FILE* f = std::fopen(path, "wb");
        if (f) {
            std::snprintf(log_path, sizeof log_path, "%s", path);
            std::snprintf(locked_folder, sizeof locked_folder, "%s", dir);
        } else {
            platform_unlock_folder();
        }
        return f;
    }
    if (log_mode == LOG_TEST_DRIVER) std::remove(path);
    FILE* f = std::fopen(path, "ab");
    if (f) std::snprintf(log_path, sizeof log_path, "%s", path);
    return f;
}

static void write_header(FILE* f)
{
    std::fseek(f, 0, SEEK_END);
    if (log_mode != LOG_NORMAL && std::ftell(f) > 0) return;
    char when[64] = "?";
    std::time_t now = std::time(nullptr);
    if (const std::tm* tm = std::localtime(&now)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", tm);
    std::fprintf(f, "GRIM OPAL %s, %s, build %s (%s)\n", log_mode == LOG_NORMAL ? "log" : "shader test", when,
                 build_id(), build_date());
}

void open_log()
{
    log_path[0] = 0;
    guard_path[0] = 0;
    dump_path[0] = 0;
    log_folder_busy[0] = 0;
    void (*const candidates[])(char*, size_t) = {first_candidate, pref_candidate, temp_candidate};
    FILE* f = nullptr;
    for (auto candidate : candidates) {
        char dir[1024];
        candidate(dir, sizeof dir);
        if (dir[0] && (f = open_in(dir)) != nullptr) break;
        if (log_folder_busy[0]) return;
    }
    if (!f) {
        std::fputs("the log could not be written anywhere\n", stderr);
        return;
    }
    write_header(f);
    std::fclose(f);
    if (log_mode == LOG_NORMAL) {
        int stem = (int)std::strlen(log_path) - 7;  // less the "log.txt" of "grim-opal-log.txt"
        if (stem < 0) stem = 0;
        std::snprintf(dump_path, sizeof dump_path, "%.*scrash.dmp", stem, log_path);
        std::snprintf(guard_path, sizeof guard_path, "%.*sguard.txt", stem, log_path);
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
    if (log_path[0] && !log_quiet) {
        if (FILE* f = std::fopen(log_path, "ab")) {
            std::vfprintf(f, fmt, again);
            std::fclose(f);
        }
    }
    va_end(again);
}

const char* log_path_or_none() { return log_path[0] ? log_path : "(no log)"; }

FILE* open_beside_log(const char* name, const char* mode)
{
    if (!log_path[0]) return nullptr;
    int dir_len = 0;  // up to and including the last "/" or "\\"
    for (int i = 0; log_path[i]; i++)
        if (log_path[i] == '/' || log_path[i] == '\\') dir_len = i + 1;
    char path[2048];
    if (std::snprintf(path, sizeof path, "%.*s%s", dir_len, log_path, name) >= (int)sizeof path) return nullptr;
    return std::fopen(path, mode);
}

void clear_shader_messages() { shader_messages[0] = 0; }

void shader_message(const char* fmt, ...)
{
    size_t used = std::strlen(shader_messages);
    if (used >= sizeof shader_messages - 1) return;
    va_list ap;
    va_start(ap, fmt);
    va_list again;
    va_copy(again, ap);
    std::vsnprintf(shader_messages + used, sizeof shader_messages - used, fmt, ap);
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
