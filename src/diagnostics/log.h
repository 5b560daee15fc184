// The log file: every line to standard error and, appended and closed at once, to the log.
#pragma once
#include <cstdio>

#define LOG_PRINTF(a, b) __attribute__((format(printf, a, b)))

enum { LOG_NORMAL = 0, LOG_TEST_CHILD = 1, LOG_TEST_DRIVER = 2 };

enum { SHADER_MESSAGES_SIZE = 16384 };

// The full path of the log, empty when none could be opened.
const char* log_path();
// The log's file name: "grim-opal-log.txt", or "grim-opal-shadertest.txt" in the test modes.
const char* log_name();
// The mode the log was opened in (LOG_NORMAL before open_log).
int log_mode();
// The guard file and the crash dump beside the log; empty in the test modes and without a log.
const char* guard_path();
const char* dump_path();
// The folder another copy plays from, as open_log found it; empty when it was free.
const char* log_folder_busy();
// While quiet, lines go to standard error only.
void set_log_quiet(bool quiet);
bool log_is_quiet();

// The messages of the shader layer, collected for reports (at most SHADER_MESSAGES_SIZE - 1 characters).
const char* shader_messages();
// Empties them.
void clear_shader_messages();

// The build identifier (the short commit hash, "+" for a changed work tree) and the commit's date, written
// into the log header and the guard file; made at build time (cmake/write_build_id.cmake).
const char* build_id();
const char* build_date();

// Chooses the log's directory, opens the log in the mode and writes the header; in LOG_NORMAL also
// fixes guard_path and dump_path. A directory counts only when the header reaches the file (a full
// disk lets the file be created and then refuses its bytes). When the log is not beside the program,
// says where it is and why. Leaves log_path empty when no directory can be written.
// In LOG_NORMAL the folder is locked for this process first, waiting up to lock_wait_ms for another copy
// to leave it: when that copy still holds it (the show already plays from there), nothing in it is
// touched, log_folder_busy names it and log_path stays empty.
void open_log(int mode = LOG_NORMAL, int lock_wait_ms = 0);
// Forgets the log and its paths (lines go to standard error only from here); the folder stays locked.
void forget_log();
// Lets go of the folder's lock, for a copy about to replace this process (which ends right after).
void release_log_folder();
// Takes the folder's lock again when that copy could not be started.
void retake_log_folder();

// Makes open_log treat dir (ending in "/") as the program's directory; null returns to the real one.
// For tests that must not write beside the test program.
void log_set_program_dir(const char* dir);

// Formats one message to standard error and appends it to the log file. When the log's folder
// refuses the line, the log moves to the next folder (log_folder_failed) and the line goes there.
void log_line(const char* fmt, ...) LOG_PRINTF(1, 2);

// A file beside the log (what names it: "the guard file") could not be written, with the errno
// value err: moves the log, the guard file and the dump to the next folder in open_log's order that
// takes the log, and says so on standard error and in the new log; when none does, log_path,
// guard_path and dump_path become empty and standard error says that hang and crash protection is
// off. True when the caller should write again at the new place. A passing error (no descriptor
// left) moves nothing and returns false.
bool log_folder_failed(const char* what, int err);

// log_path, or "(no log)" when there is no log.
const char* log_path_or_none();

// Closes a file written through stdio; 0 when all of it reached the file, otherwise the errno value
// (a full disk lets a file be created and then refuses its bytes).
int close_file_checked(FILE* f);

// Opens a file of that name beside the log with the given fopen mode; null without a log.
FILE* open_beside_log(const char* name, const char* mode);

// Appends to shader_messages (truncated to fit) and echoes to standard error; nothing once full.
void shader_message(const char* fmt, ...) LOG_PRINTF(1, 2);

