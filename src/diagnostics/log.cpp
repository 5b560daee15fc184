#include "diagnostics/log.h"
#include <cstdarg>
#include <cstring>

// Minimal first cut: standard error only. The full log (directories, previous
// log, header) replaces this.
char log_path[1024];
const char* log_name = "grim-opal-log.txt";
int log_mode = LOG_NORMAL;
bool log_quiet = false;
char guard_path[1100];
char dump_path[1100];
char shader_messages[16384];

const char* build_id() { return GRIM_BUILD_ID; }
const char* build_date() { return __DATE__; }

void open_log() {}

void log_line(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
}

const char* log_path_or_none() { return log_path[0] ? log_path : "(no log)"; }

FILE* open_beside_log(const char*, const char*) { return nullptr; }

void shader_message(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
}
