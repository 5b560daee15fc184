// The runner's side of the watchdog and crash handling: wiring the shared run state into them.
#pragma once

// Called after every presented frame when set. Test builds put a fault trigger here; the program never does.
extern void (*after_frame_hook)();

// The crash handlers (reading show_time), installed first; before that, a copy started only to show a crash
// box shows it. Returns true when this process was such a copy and is done.
bool install_crash_handling_first();
// Opens the log in the mode (diagnostics/log.h) in the folder this copy may use (a restarted
// copy waits a few seconds for the copy it replaces to leave), then installs the abort handler. Returns 1,
// after saying so, when another copy already plays from the folder; else 0.
int open_log_for_this_copy(int log_mode);
// The watchdog over show_time, restart_count and the saved arguments (play mode and the smoke test).
void start_run_watchdog();
