// The log file: every line to standard error and, appended and closed at once, to the log.
#pragma once
#include <cstdio>

#define LOG_PRINTF(a, b) __attribute__((format(printf, a, b)))

enum { LOG_NORMAL = 0, LOG_TEST_CHILD = 1, LOG_TEST_DRIVER = 2 };

extern char log_path[1024];          // full path of the log, empty when none could be opened
extern const char* log_name;         // "grim-opal-log.txt", or the shader test log's name
extern int log_mode;                 // LOG_NORMAL, LOG_TEST_CHILD or LOG_TEST_DRIVER
extern bool log_quiet;               // while set, lines go to standard error only
extern char guard_path[1100];        // the guard file beside the log; empty in the test modes
extern char dump_path[1100];         // the crash dump beside the log; empty in the test modes
extern char shader_messages[16384];  // messages of the shader layer, collected for reports
extern int log_lock_wait_ms;         // how long open_log waits for another copy to leave the folder
extern char log_folder_busy[1024];   // the folder another copy plays from, set by open_log; else empty

// The build identifier and build date written into the log header and the guard file.
const char* build_id();
const char* build_date();

// Chooses the log's directory, opens it in log_mode and writes the header; in LOG_NORMAL also
// fixes guard_path and dump_path. Leaves log_path empty when no directory can be written.
// In LOG_NORMAL the folder is locked for this process first: when another copy holds it (the show
// already plays from there), nothing in it is touched, log_folder_busy names it and log_path stays empty.
void open_log();
// Lets go of the folder's lock, for a copy about to replace this process (which ends right after).
void release_log_folder();
// Takes the folder's lock again when that copy could not be started.
void retake_log_folder();

// Makes open_log treat dir (ending in "/") as the program's directory; null returns to the real one.
// For tests that must not write beside the test program.
void log_set_program_dir(const char* dir);

// Formats one message to standard error and appends it to the log file.
void log_line(const char* fmt, ...) LOG_PRINTF(1, 2);

// log_path, or "(no log)" when there is no log.
const char* log_path_or_none();

// Opens a file of that name beside the log with the given fopen mode; null without a log.
FILE* open_beside_log(const char* name, const char* mode);

// Appends to shader_messages (truncated to fit) and echoes to standard error; nothing once full.
void shader_message(const char* fmt, ...) LOG_PRINTF(1, 2);
// Empties shader_messages, once what it held has been reported (a rebuild while the show plays collects
// its own messages).
void clear_shader_messages();
