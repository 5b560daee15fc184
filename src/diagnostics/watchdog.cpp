// The watchdog thread: it notices a stall of the progress counter, reports it and, for a stalled effect,
// starts a copy of the program at the same show time without that effect.
#include "diagnostics/watchdog.h"
#include "diagnostics/guard.h"
#include "diagnostics/log.h"
#include "platform/platform.h"
#include <SDL.h>
#include <cstdarg>
#include <cstdio>
#include <cstring>

std::atomic<bool> watchdog_stop{false};

static bool starts_with(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// Appends behind the text already in out, which must be terminated, so one tick can report several
// lines. What does not fit is cut.
static void add_line(char* out, size_t size, const char* fmt, ...) LOG_PRINTF(3, 4);
static void add_line(char* out, size_t size, const char* fmt, ...)
{
    size_t used = std::strlen(out);
    if (used + 1 >= size) return;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(out + used, size - used, fmt, ap);
    va_end(ap);
}

// A state machine without a clock: each call counts as a quarter of a second. In a stall, call 20
// without progress reports and call 80 may ask for the restart; an activity starting with
// "finishing" moves that to call 960 and adds a waiting line at 120, 240 and so on.
int watchdog_tick(watchdog_state* s, const watchdog_view& v, char* out, size_t size)
{
    if (size) out[0] = 0;
    const char* what = v.activity ? v.activity : "";
    // Any difference counts as progress, so a counter that wraps round is no problem. The first
    // call has nothing to compare with and only records the value.
    if (!s->have_counter || v.counter != s->counter) {
        // Must come before the reset below, which clears the length of the stall: 26 ticks read as
        // 6.5 s.
        if (s->reported) add_line(out, size, "  ...it moved on after %.1f s\n", s->stalled * 0.25);
        s->have_counter = true;
        s->counter = v.counter;
        s->stalled = 0;
        s->reported = false;
        s->restart_failed = false;
        return WATCH_GO_ON;
    }
    int n = ++s->stalled;
    bool finishing = starts_with(what, "finishing");
    if (n == WATCH_REPORT_TICKS) {
        add_line(out, size, "  !! nothing for 5 s (%s, seg %d, frame %ld): GPU or driver hang?\n", what, v.segment,
                 (long)v.counter);
        s->reported = true;
        return WATCH_GO_ON;
    }
    // Returning here skips no restart, since neither restart tick (80 or 960) is 120. It does skip
    // the periodic waiting line further down, so that line is written here as well.
    if (n == WATCH_LONG_TICKS) {
        add_line(out, size, "  !! still nothing after 30 s (%s)\n", what);
        if (finishing) add_line(out, size, "  (%s: still waiting for the driver, %d s)\n", what, 30);
        return WATCH_GO_ON;
    }
    int restart_tick = finishing ? WATCH_FINISHING_RESTART_TICKS : WATCH_RESTART_TICKS;
    if (finishing && n % WATCH_LONG_TICKS == 0)
        add_line(out, size, "  (%s: still waiting for the driver, %d s)\n", what, n / 4);
    // Equality, not "at least", so a restart declined at its tick is not asked for again on every
    // later one.
    if (n != restart_tick || s->restart_failed) return WATCH_GO_ON;
    if (starts_with(what, "compiling") || effect_in_text(what) < 0 || v.restart_count >= WATCH_MAX_RESTARTS)
        return WATCH_GO_ON;
    add_line(out, size, "  !! stuck for %d s drawing (%s): starting again at %.1f s without it\n", n / 4, what,
             v.show_time);
    return WATCH_RESTART;
}

// The time and count arguments point into out itself, so a plain copy of the struct would still
// refer to the first one. With "--t 12 --x", a show time of 73.5 and a count of 1, the result is
// "--x --t 73.50 --restarted 2".
void restart_arguments(int argc, const char* const* argv, double show_time, int restart_count, restart_args* out)
{
    out->count = 0;
    for (int i = 1; i < argc && argv[i]; i++) {
        if (std::strcmp(argv[i], "--t") == 0 || std::strcmp(argv[i], "--restarted") == 0) {
            // If the option comes last without a value, this only moves i past argc and the loop
            // ends.
            i++;  // and its value
            continue;
        }
        // Further arguments are dropped: 40 kept, the four added below and the null fill the
        // array's 45 places exactly.
        if (out->count < WATCH_MAX_KEPT_ARGS) out->argv[out->count++] = argv[i];
    }
    std::snprintf(out->time, sizeof out->time, "%.2f", show_time);
    std::snprintf(out->restarts, sizeof out->restarts, "%d", restart_count + 1);
    out->argv[out->count++] = "--t";
    out->argv[out->count++] = out->time;
    out->argv[out->count++] = "--restarted";
    out->argv[out->count++] = out->restarts;
    out->argv[out->count] = nullptr;
}

void watchdog_loop(const watchdog_sources* src, const watchdog_services* services)
{
    watchdog_state s;
    std::memset(&s, 0, sizeof s);
    char lines[1024];
    for (;;) {
        if (watchdog_stop) return;
        services->sleep_ms(WATCH_TICK_MS);
        if (watchdog_stop) return;  // stopped while asleep: the run is ending, no restart under it
        // The main thread writes these without locks: a torn read only affects one line or one tick.
        char what[sizeof activity];
        std::memcpy(what, activity, sizeof what);
        // The copy may catch the text in the middle of a write, so the end is forced before
        // anything reads it as a string.
        what[sizeof what - 1] = 0;
        watchdog_view v;
        v.counter = progress_counter.load(std::memory_order_relaxed);
        v.activity = what;
        v.segment = current_segment.load(std::memory_order_relaxed);
        v.show_time = src->show_time ? src->show_time->load(std::memory_order_relaxed) : 0.0;
        v.restart_count = src->restart_count ? *src->restart_count : 0;
        int action = watchdog_tick(&s, v, lines, sizeof lines);
        // Logged before the restart is acted on, because a successful one ends this process.
        if (lines[0]) log_line("%s", lines);
        if (action != WATCH_RESTART) continue;
        restart_args args;
        restart_arguments(src->argc, src->argv, v.show_time, v.restart_count, &args);
        if (services->start_copy(args.count, args.argv)) {
            services->end_process(WATCH_EXIT_REPLACED);
        } else {
            log_line("  (could not start a new copy)\n");
            s.restart_failed = true;
        }
    }
}

// ---- the thread ------------------------------------------------------------------------------

static SDL_Thread* watchdog_thread = nullptr;
// A copy, so the caller's struct may go away after start_watchdog; what its pointers refer to may
// not.
static watchdog_sources thread_sources;

static void real_sleep(int ms) { SDL_Delay((Uint32)ms); }

// The copy takes over the folder: it gets the lock at once instead of waiting for this process to be
// taken down, which a driver stuck in the kernel can make slow.
static bool real_start_copy(int argc, const char* const* argv)
{
    release_log_folder();
    if (start_copy(argc, argv)) return true;
    // No copy took over, so this process runs on and takes the folder back.
    retake_log_folder();
    return false;
}
static void real_end(int code) { end_process_now(code); }

static int watchdog_main(void*)
{
    platform_thread_signal_stack();
    static const watchdog_services real = {real_sleep, real_start_copy, real_end};
    watchdog_loop(&thread_sources, &real);
    return 0;
}

int start_watchdog(const watchdog_sources* src)
{
    // A second start counts as success but keeps the first sources.
    if (watchdog_thread) return 0;
    thread_sources = *src;
    // Has to precede the thread's creation: with the flag still set from an earlier stop, the loop
    // would return at once.
    watchdog_stop = false;
    watchdog_thread = SDL_CreateThread(watchdog_main, "watchdog", nullptr);
    if (!watchdog_thread) {
        log_line("(no watchdog: %s)\n", SDL_GetError());
        return 1;
    }
    return 0;
}

void stop_watchdog()
{
    // Set even when there is no thread to wait for. The loop looks at it before and after each
    // sleep, so the wait below can last about one tick.
    watchdog_stop = true;
    if (!watchdog_thread) return;
    SDL_WaitThread(watchdog_thread, nullptr);
    // Allows a later start_watchdog to create a new thread.
    watchdog_thread = nullptr;
}
