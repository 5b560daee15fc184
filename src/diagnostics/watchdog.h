// The watchdog: a thread that notices when the program stops making progress, reports it, and
// after a hang in an effect starts a fresh copy at the same point of the show without it.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

enum {
    WATCH_TICK_MS = 250,
    WATCH_REPORT_TICKS = 20,          // 5 s: the first report
    WATCH_LONG_TICKS = 120,           // 30 s: the second report; "finishing" waits are reported every 30 s
    WATCH_RESTART_TICKS = 80,         // 20 s: the restart
    WATCH_FINISHING_RESTART_TICKS = 960,  // 240 s for a shader the driver is still building
    WATCH_MAX_RESTARTS = 3,           // copies 1, 2 and 3; the third only reports
    WATCH_MAX_KEPT_ARGS = 40,         // arguments taken over into the restart
    WATCH_EXIT_REPLACED = 3,          // exit code of a process replaced by its restarted copy
};

extern std::atomic<bool> watchdog_stop;  // set by the exit sequence (and the crash report); the thread returns

// What one tick looks at.
struct watchdog_view {
    uint32_t counter;      // progress_counter
    const char* activity;  // the activity text
    int segment;           // current_segment
    double show_time;
    int restart_count;
};

// The tick machine's memory between ticks.
struct watchdog_state {
    bool have_counter;     // false before the first tick
    uint32_t counter;      // the value seen at the previous tick
    int stalled;           // ticks in a row without progress
    bool reported;         // the 5 s report was made for this stall
    bool restart_failed;   // a restart was tried for this stall and the copy did not start
};

enum { WATCH_GO_ON = 0, WATCH_RESTART = 1 };

// One 250 ms tick: updates *s, appends the tick's log lines to out (always terminated) and returns
// WATCH_RESTART when the program must be started again now (the "stuck" line is then among the lines).
int watchdog_tick(watchdog_state* s, const watchdog_view& v, char* out, size_t size);

// The arguments of a restarted copy.
struct restart_args {
    int count;
    const char* argv[WATCH_MAX_KEPT_ARGS + 5];  // the kept ones, "--t" and its time, "--restarted" and its count, null
    char time[32];
    char restarts[16];
};
// The own arguments (argv[0] is the program) less every "--t" and "--restarted" with the value after
// each, at most 40 kept, then "--t" show_time ("%.2f") and "--restarted" restart_count + 1.
void restart_arguments(int argc, const char* const* argv, double show_time, int restart_count, restart_args* out);

// Where the watchdog reads the runner's shared state (pointers stay valid for the whole run).
struct watchdog_sources {
    const std::atomic<double>* show_time;
    const int* restart_count;
    int argc;
    const char* const* argv;
};
// The services the watchdog uses; tests put their own clock and process calls in.
struct watchdog_services {
    void (*sleep_ms)(int ms);
    bool (*start_copy)(int argc, const char* const* argv);
    void (*end_process)(int code);
};
// The watchdog's loop, until watchdog_stop is set (the real services end the process on a restart).
void watchdog_loop(const watchdog_sources* src, const watchdog_services* services);

// Starts the thread "watchdog" on the real clock and process calls; 0 on success.
int start_watchdog(const watchdog_sources* src);
// Sets watchdog_stop and waits for the thread to end (within one tick); nothing when none runs.
void stop_watchdog();
