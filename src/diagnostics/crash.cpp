/*
 * Turns a fatal signal into log lines, a dump file and a message box, working inside the signal
 * handler. The install functions hand the report functions to the platform layer, which calls them
 * when a signal arrives. report_fault builds each piece of text in a fixed safe_text and passes it
 * to safe_log, then writes the dump and opens the box last. The reports share the show time, read
 * through a stored pointer, and the current activity. crash_reported lets one fault report
 * through; the abort and end-signal notes do not consult it.
 */
#include "diagnostics/crash.h"
#include "diagnostics/crash_dump.h"
#include "diagnostics/guard.h"
#include "diagnostics/log.h"
#include "diagnostics/safe_text.h"
#include "diagnostics/watchdog.h"
#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

std::atomic<int> crash_reported{0};
// A handler may interrupt a thread that holds a lock, and waiting for that lock would then never
// end.
static_assert(std::atomic<double>::is_always_lock_free, "the handlers read the show time without a lock");
// Null until install_crash_handlers runs; show_time_now gives 0.0 until then.
static const std::atomic<double>* crash_show_time = nullptr;  // lock-free: readable in a handler

static double show_time_now() { return crash_show_time ? crash_show_time->load(std::memory_order_relaxed) : 0.0; }

// What follows the last "/" (or "\\").
static const char* file_name_of(const char* path)
{
    // The result points into path and is no copy. A path without a separator comes back whole, and
    // one that ends in a separator gives an empty name.
    const char* name = path;
    for (const char* p = path; *p; p++)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

// The offset is the address less the module's load base, so it stays the same wherever the module
// is loaded: 0x1234 in a module "demo" at base 0x1000 gives "demo+0x234".
size_t module_and_offset(const void* addr, char* out, size_t size)
{
    safe_text t;
    safe_clear(&t);
    platform_module m;
    if (platform_module_of(addr, &m) && m.path[0]) {
        safe_add(&t, file_name_of(m.path));
        safe_add(&t, "+0x");
        safe_add_hex(&t, (unsigned long long)addr - m.base, 1, false);
    } else {
        safe_add(&t, "?+0x");
        safe_add_hex(&t, (unsigned long long)addr, 1, false);
    }
    // Checked first because size - 1 would wrap at 0. Otherwise the text is cut to fit, always
    // ends in a zero byte, and the length returned is the one after the cut.
    if (size == 0) return 0;
    size_t n = t.n < size - 1 ? t.n : size - 1;
    std::memcpy(out, t.buf, n);
    out[n] = 0;
    return n;
}

static void add_code(safe_text* t, unsigned long code)
{
    safe_add(t, "0x");
    safe_add_hex(t, code, 8, true);
}

// " during: <activity> (at <t> s of the demo)" and the line end: what the program was doing, and when.
static void add_during(safe_text* t)
{
    safe_add(t, " during: ");
    safe_add(t, activity);
    safe_add(t, " (at ");
    safe_add_fixed1(t, show_time_now());
    safe_add(t, " s of the demo)\n");
}

static void log_frames(const platform_fault* f)
{
    void* frames[CRASH_MAX_FRAMES];
    int n = platform_fault_frames(f, frames, CRASH_MAX_FRAMES);
    safe_text t;
    // The walk ends at the first null frame, even when n is larger.
    for (int i = 0; i < n && frames[i]; i++) {
        char where[400];
        module_and_offset(frames[i], where, sizeof where);
        safe_clear(&t);
        safe_add(&t, "  #");
        safe_add_int(&t, i, 2);
        safe_add(&t, " ");
        safe_add(&t, where);
        platform_module m;
        // The module is looked up a second time because module_and_offset keeps its own result to
        // itself. Without a symbol name the line ends after the module offset.
        if (platform_module_of(frames[i], &m) && m.symbol && m.symbol[0]) {
            safe_add(&t, " (");
            safe_add(&t, m.symbol);
            safe_add(&t, "+0x");
            safe_add_hex(&t, (unsigned long long)frames[i] - m.symbol_address, 1, false);
            safe_add(&t, ")");
        }
        safe_add(&t, "\n");
        safe_log(&t);
    }
}

void report_fault(const platform_fault* f)
{
    // The exchange sets the flag and reads the old value in one step, so of two threads faulting
    // together just one reports. A fault inside the report itself also returns here instead of
    // starting over.
    if (crash_reported.exchange(1) != 0) return;
    unsigned long code = f->exception_code;
    char where[400];
    module_and_offset(f->pc, where, sizeof where);
    safe_text t;
    safe_clear(&t);
    safe_add(&t, "\nCRASH: exception ");
    add_code(&t, code);
    safe_add(&t, " at ");
    safe_add(&t, where);
    safe_add(&t, " (exe loaded at 0x");
    safe_add_hex(&t, platform_exe_base(), 1, false);
    safe_add(&t, ")\n");
    safe_log(&t);

    // The signal itself, what the program was doing and when: the activity decides what the next start switches off.
    safe_clear(&t);
    safe_add(&t, "  ");
    safe_add(&t, platform_signal_name(f->signal));
    safe_add(&t, " ");
    safe_add_int(&t, f->signal);
    safe_add(&t, f->stack_overflow ? " (stack overflow)" : "");
    add_during(&t);
    safe_log(&t);

    // A signal sent by a process has no memory access behind it, so the sender is logged in place
    // of the address.
    if (f->sent) {
        safe_clear(&t);
        safe_add(&t, "  (sent by process ");
        safe_add_int(&t, f->sender_pid);
        safe_add(&t, ")\n");
        safe_log(&t);
    } else if (code == 0xC0000005ul) {
        safe_clear(&t);
        safe_add(&t, "  ");
        // 1 is a write and 8 an execution; any other value is reported as a read.
        safe_add(&t, f->access == 1 ? "writing" : f->access == 8 ? "executing" : "reading");
        safe_add(&t, " address 0x");
        safe_add_hex(&t, (unsigned long long)f->address, 1, false);
        safe_add(&t, "\n");
        safe_log(&t);
    }
    log_frames(f);

    // Tried after the text report has been passed to the log, so trouble while dumping does not
    // cost those lines.
    bool dumped = write_crash_dump(dump_path(), f, code, show_time_now());
    safe_clear(&t);
    safe_add(&t, "minidump: ");
    safe_add(&t, dumped ? dump_path() : "could not be written");
    safe_add(&t, "\n");
    safe_log(&t);

    // A box left open must never be taken for a hang and restarted under.
    watchdog_stop = true;
    safe_clear(&t);
    safe_add(&t, "GRIM OPAL crashed (exception ");
    add_code(&t, code);
    safe_add(&t, ").\n\nPlease send these files:\n");
    safe_add(&t, log_path_or_none());
    safe_add(&t, "\n");
    safe_add(&t, dumped ? dump_path() : "");
    platform_crash_box("GRIM OPAL", t.buf);
}

// Logs the activity and time but walks no stack and writes no dump.
static void report_abort(int signal)
{
    safe_text t;
    safe_clear(&t);
    safe_add(&t, "\nCRASH: SIGABRT (abort) ");
    safe_add_int(&t, signal);
    add_during(&t);
    safe_log(&t);
}

static void note_end_signal(int signal)
{
    safe_text t;
    safe_clear(&t);
    safe_add(&t, "(");
    safe_add(&t, platform_signal_name(signal));
    safe_add(&t, ": the show ends as on SIGTERM)\n");
    safe_log(&t);
}

void install_crash_handlers(const std::atomic<double>* show_time)
{
    // Stored before the handlers go in, so a fault right after that finds it. The atomic must
    // outlive the handlers, since only its address is kept.
    crash_show_time = show_time;
    platform_install_fault_handler(report_fault);
    platform_install_end_signals(note_end_signal);
}

void install_abort_handler() { platform_install_abort_handler(report_abort); }

// -1 tells the caller to carry on with a normal start. Once the text is set the result is 0 even
// if the box fails, and the text then goes to stderr. An unset or empty title becomes the default
// one.
int show_crash_box_if_asked()
{
    const char* text = std::getenv("GX_CRASH_BOX");
    if (!text) return -1;
    const char* title = std::getenv("GX_CRASH_BOX_TITLE");
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title && *title ? title : "GRIM OPAL", text, nullptr) != 0)
        std::fprintf(stderr, "the message box could not be shown: %s\n%s\n", SDL_GetError(), text);
    return 0;
}
