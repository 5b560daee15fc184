// Crash handling: the fatal-signal report (crash line, access line, stack walk, dump, message box),
// the abort report, and the signals that end the show without being crashes.
#pragma once
#include "platform/platform.h"
#include <atomic>
#include <cstddef>

enum { CRASH_MAX_FRAMES = 40 };

extern std::atomic<int> crash_reported;  // set by the first report; later faults skip theirs

// Start-up, before anything else: the fault handlers on an alternate stack, SIGHUP and SIGQUIT ending
// the show like SIGTERM (unless the process started with them ignored), SIGUSR1, SIGUSR2 and SIGPIPE
// ignored. show_time is read by the reports.
void install_crash_handlers(const std::atomic<double>* show_time);
// Start-up, once the log is open: SIGABRT logs the activity and ends with the default action.
void install_abort_handler();

// "<module file name>+0x<offset>" of the module holding addr ("?+0x<addr>" when none); signal-safe
// apart from the loader lookup. Returns the length.
size_t module_and_offset(const void* addr, char* out, size_t size);

// The whole fault report, as the handler makes it (tests call it with a made-up fault).
void report_fault(const platform_fault* f);

// In a copy started to show the crash box (GX_CRASH_BOX set): shows it and returns 0; otherwise -1.
int show_crash_box_if_asked();
