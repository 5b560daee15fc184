#include "runner/resilience.h"
#include "diagnostics/crash.h"
#include "diagnostics/guard.h"
#include "diagnostics/log.h"
#include "diagnostics/watchdog.h"
#include "runner/fatal.h"
#include "runner/run_state.h"
#include <cstdio>

void (*after_frame_hook)() = nullptr;

// How long a restarted copy waits for the stuck process it replaces to end; any other start waits a
// moment too, for a copy that was just killed and is still being taken down by the system.
static const int RESTARTED_LOCK_WAIT_MS = 5000;
static const int LOCK_WAIT_MS = 1000;

bool install_crash_handling_first()
{
    if (show_crash_box_if_asked() == 0) return true;
    install_crash_handlers(&run.show_time);
    return false;
}

int open_log_for_this_copy(int log_mode)
{
    open_log(log_mode, run.restart_count > 0 ? RESTARTED_LOCK_WAIT_MS : LOCK_WAIT_MS);
    if (log_folder_busy()[0]) {
        log_line("another copy of GRIM OPAL is playing from %s: its log and guard file are left alone\n",
                 log_folder_busy());
        clean_exit = true;  // nothing of this copy's own went wrong
        char text[1400];
        std::snprintf(text, sizeof text, "GRIM OPAL is already playing from this folder:\n%s\n\nThis copy ends.",
                      log_folder_busy());
        show_message_box("GRIM OPAL", text, nullptr);
        return 1;
    }
    install_abort_handler();
    return 0;
}

void start_run_watchdog()
{
    static watchdog_sources sources;
    sources.show_time = &run.show_time;
    sources.restart_count = &run.restart_count;
    sources.argc = run.saved_argc;
    sources.argv = run.saved_argv;
    start_watchdog(&sources);
}
