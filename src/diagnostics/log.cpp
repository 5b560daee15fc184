// The log file: choosing its folder, keeping the previous run's log, the header, and every line appended
// and closed at once; the shader messages collected for reports.
#include "diagnostics/log.h"
#include "platform/platform.h"
#include <SDL.h>
#include <atomic>
#include <cerrno>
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
    // Null and an empty string differ: an empty override leaves the first candidate empty, so
    // open_log moves on to the next one.
    program_dir_overridden = dir != nullptr;
    std::snprintf(program_dir_override, sizeof program_dir_override, "%s", dir ? dir : "");
}

static bool first_is_desktop = false;  // the first folder is the desktop, not the program's own

// The program's directory, or the desktop when the program runs from inside the temporary
// directory (an unpacked download); empty when it is unknown.
static void first_candidate(char* out, size_t size)
{
    out[0] = 0;
    first_is_desktop = false;
    if (program_dir_overridden) {
        std::snprintf(out, size, "%s", program_dir_override);
    } else {
        char* base = SDL_GetBasePath();
        if (!base) return;
        std::snprintf(out, size, "%s", base);
        SDL_free(base);
    }
    char desktop[1024];
    if (out[0] && platform_dir_inside_temp(out) && platform_desktop_dir(desktop, sizeof desktop) == 0) {
        std::snprintf(out, size, "%s", desktop);
        first_is_desktop = true;
    }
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
    // Callers join folder and file name directly, so the separator must be there: "/var/tmp"
    // becomes "/var/tmp/", while a value already ending in a slash or backslash stays as it is.
    size_t n = std::strlen(t);
    bool has_sep = n > 0 && (t[n - 1] == '/' || t[n - 1] == '\\');
    std::snprintf(out, size, "%s%s", t, has_sep ? "" : "/");
}

enum { FOLDER_COUNT = 3 };
static char folders[FOLDER_COUNT][1024];  // where the log may go, in order; "" for one that is unknown
static int folder_in_use = -1;            // the folder of log_file, -1 when there is none
static char locked_folder[1024];          // the folder this copy holds, empty when none
static std::atomic<bool> moving{false};   // a move to the next folder is under way

enum { OPENED, FOLDER_TAKEN, NOT_WRITTEN };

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

int close_file_checked(FILE* f)
{
    int err = std::ferror(f) ? (errno ? errno : EIO) : 0;
    errno = 0;
    if (std::fclose(f) != 0 && !err) err = errno ? errno : EIO;
    return err;
}

// Opens the log in dir by the rule of open_mode and writes the header: OPENED (log_file set),
// FOLDER_TAKEN (another copy plays from there) or NOT_WRITTEN with the error in *err.
static int open_in(const char* dir, int* err)
{
    char path[1024];
    *err = ENAMETOOLONG;
    if (std::snprintf(path, sizeof path, "%s%s", dir, log_file_name) >= (int)sizeof path) return NOT_WRITTEN;
    FILE* f = nullptr;
    if (open_mode == LOG_NORMAL) {
        // The log, the guard file and the dump of a copy still playing from here are left alone.
        if (platform_lock_folder(dir, lock_wait) == FOLDER_BUSY) return FOLDER_TAKEN;
        char prev[1024];
        if (std::snprintf(prev, sizeof prev, "%s%s", dir, PREVIOUS_LOG_NAME) < (int)sizeof prev) {
            std::remove(prev);
            std::rename(path, prev);
        }
        f = std::fopen(path, "wb");
    } else {
        if (open_mode == LOG_TEST_DRIVER) std::remove(path);
        f = std::fopen(path, "ab");
    }
    *err = f ? 0 : errno;
    if (f) {
        write_header(f);
        *err = close_file_checked(f);
        // A log that takes no bytes is no log: the next folder is tried, and no empty file is left.
        if (*err && open_mode == LOG_NORMAL) std::remove(path);
    }
    if (*err) {
        if (open_mode == LOG_NORMAL) platform_unlock_folder();
        return NOT_WRITTEN;
    }
    std::snprintf(log_file, sizeof log_file, "%s", path);
    if (open_mode == LOG_NORMAL) std::snprintf(locked_folder, sizeof locked_folder, "%s", dir);
    return OPENED;
}

// In LOG_NORMAL: the guard file and the crash dump beside the log.
static void derive_paths()
{
    guard_file[0] = 0;
    dump_file[0] = 0;
    if (open_mode != LOG_NORMAL || !log_file[0]) return;
    int stem = (int)std::strlen(log_file) - 7;  // less the "log.txt" of "grim-opal-log.txt"
    if (stem < 0) stem = 0;
    std::snprintf(dump_file, sizeof dump_file, "%.*scrash.dmp", stem, log_file);
    std::snprintf(guard_file, sizeof guard_file, "%.*sguard.txt", stem, log_file);
}

// Appends text to the file at path; 0 when it is all there, else the error.
static int append_text(const char* path, const char* text)
{
    FILE* f = std::fopen(path, "ab");
    if (!f) return errno ? errno : EIO;
    std::fputs(text, f);
    return close_file_checked(f);
}

// The errors of a moment (no descriptor left) rather than of the folder: the next line tries again.
static bool passing_error(int err) { return err == EMFILE || err == ENFILE || err == EINTR; }

static const char* const PROTECTION_OFF =
    "  (no guard file either: an effect that hangs or crashes the show is not switched off at the next start)\n";

void open_log(int mode, int lock_wait_ms)
{
    open_mode = mode;
    log_file_name = mode == LOG_NORMAL ? LOG_NAME : TEST_LOG_NAME;
    lock_wait = lock_wait_ms;
    log_file[0] = 0;
    guard_file[0] = 0;
    dump_file[0] = 0;
    busy_folder[0] = 0;
    folder_in_use = -1;
    void (*const candidates[FOLDER_COUNT])(char*, size_t) = {first_candidate, pref_candidate, temp_candidate};
    char skipped[FOLDER_COUNT * 1200] = "";  // why the folders before the log's own were passed over
    size_t used = 0;
    for (int i = 0; i < FOLDER_COUNT; i++) candidates[i](folders[i], sizeof folders[i]);
    for (int i = 0; i < FOLDER_COUNT && folder_in_use < 0; i++) {
        if (!folders[i][0]) continue;
        int err = 0;
        int result = open_in(folders[i], &err);
        if (result == OPENED) {
            folder_in_use = i;
        } else if (result == FOLDER_TAKEN) {
            std::strncpy(busy_folder, folders[i], sizeof busy_folder - 1);
            busy_folder[sizeof busy_folder - 1] = 0;
            return;
        } else if (used < sizeof skipped) {
            used += std::snprintf(skipped + used, sizeof skipped - used, "cannot write the log in %s (%s)\n",
                                  folders[i], std::strerror(err));
        }
    }
    if (folder_in_use < 0) {
        std::fputs(skipped, stderr);
        std::fputs("the log could not be written anywhere\n", stderr);
        if (open_mode == LOG_NORMAL) std::fputs(PROTECTION_OFF, stderr);
        return;
    }
    derive_paths();
    // Whoever looks for the log beside the program is told where it went, and why.
    if (folder_in_use > 0 || first_is_desktop) {
        if (skipped[0]) log_line("%s", skipped);
        if (first_is_desktop && folder_in_use == 0)
            log_line("(the program runs from inside the temporary folder: its log goes to the desktop)\n");
        log_line("log: %s\n", log_file);
    }
}

// Appends to the new log what the old one holds after its header (at most the size the old one has
// now), so that the log the user is asked for tells the whole run.
static void carry_over(const char* old_path)
{
    platform_file_stamp stamp;
    if (open_mode != LOG_NORMAL || platform_stat_file(old_path, &stamp) != 0 || stamp.size <= 0) return;
    FILE* in = std::fopen(old_path, "rb");
    if (!in) return;
    FILE* out = std::fopen(log_file, "ab");
    if (out) {
        long long left = stamp.size;
        int c = 0;
        while (left > 0 && (c = std::fgetc(in)) != EOF && (left--, c != '\n')) {
        }
        char chunk[4096];
        size_t n;
        while (left > 0 && (n = std::fread(chunk, 1, left < (long long)sizeof chunk ? (size_t)left : sizeof chunk, in)) > 0) {
            std::fwrite(chunk, 1, n, out);
            left -= (long long)n;
        }
        std::fclose(out);
    }
    std::fclose(in);
}

// Moves the log, and with it the guard file and the dump, to the folder after the one that failed;
// says so on standard error and in the new log. False when no later folder takes it. One move at a
// time: a thread whose line fails while another moves keeps that line on standard error only. Lines
// take no lock, so a line written during the move may still land in the old folder.
static bool move_to_next_folder(const char* what, int err)
{
    if (folder_in_use < 0 || moving.exchange(true)) return false;
    char failed_dir[1024];
    std::snprintf(failed_dir, sizeof failed_dir, "%s", folders[folder_in_use]);
    char old_guard[sizeof guard_file], old_log[sizeof log_file];
    std::snprintf(old_guard, sizeof old_guard, "%s", guard_file);
    std::snprintf(old_log, sizeof old_log, "%s", log_file);
    char note[3200];
    bool moved = false;
    for (int i = folder_in_use + 1; i < FOLDER_COUNT && !moved; i++) {
        int open_err = 0;
        if (!folders[i][0] || open_in(folders[i], &open_err) != OPENED) continue;
        folder_in_use = i;
        derive_paths();
        moved = true;
    }
    if (moved) {
        // What the old folder holds of the guard file is out of date (or empty): the record lives on here.
        if (old_guard[0]) std::remove(old_guard);
        carry_over(old_log);
        std::snprintf(note, sizeof note, "!! %s could not be written in %s (%s): the log%s go%s on in %s\n", what,
                      failed_dir, std::strerror(err), open_mode == LOG_NORMAL ? ", the guard file and the crash dump" : "",
                      open_mode == LOG_NORMAL ? "" : "es", folders[folder_in_use]);
        std::fputs(note, stderr);
        append_text(log_file, note);
    } else {
        log_file[0] = 0;
        guard_file[0] = 0;
        dump_file[0] = 0;
        locked_folder[0] = 0;
        folder_in_use = -1;
        std::fprintf(stderr, "!! %s could not be written in %s (%s), nor in any folder after it: the log goes on on "
                             "standard error only\n%s",
                     what, failed_dir, std::strerror(err), open_mode == LOG_NORMAL ? PROTECTION_OFF : "");
    }
    moving = false;
    return moved;
}

bool log_folder_failed(const char* what, int err)
{
    if (passing_error(err)) return false;
    return move_to_next_folder(what, err);
}

// Appends one formatted line to the log file; 0 when it is all there, else the error.
static int append_line(const char* fmt, va_list ap)
{
    FILE* f = std::fopen(log_file, "ab");
    if (!f) return errno ? errno : EIO;
    std::vfprintf(f, fmt, ap);
    return close_file_checked(f);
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
        // A line the folder refuses goes to the next folder that takes it; one the moment refuses
        // (no descriptor left) goes to standard error only, and the next line tries again.
        for (int tries = 0; tries < FOLDER_COUNT && log_file[0]; tries++) {
            va_list line;
            va_copy(line, again);
            int err = append_line(fmt, line);
            va_end(line);
            if (err == 0 || !log_folder_failed("the log", err)) break;
        }
    }
    va_end(again);
}

const char* log_path_or_none() { return log_file[0] ? log_file : "(no log)"; }

void forget_log()
{
    log_file[0] = guard_file[0] = dump_file[0] = 0;
    folder_in_use = -1;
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
    // locked_folder keeps its value here, because retake_log_folder needs it to know which folder
    // to lock again.
    if (locked_folder[0]) platform_unlock_folder();
}

void retake_log_folder()
{
    // Does not wait. If the lock is not obtained the name is cleared, so a later release does not
    // unlock a folder this process no longer holds.
    if (locked_folder[0] && platform_lock_folder(locked_folder, 0) != FOLDER_LOCKED) locked_folder[0] = 0;
}
