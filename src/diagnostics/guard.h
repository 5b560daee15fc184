// The activity, the progress counter and the hang guard file that remembers what a run was doing.
#pragma once
#include <atomic>
#include <cstdint>

extern char activity[200];                     // what the program is doing right now; "start" at first
extern char activity_copy[200];                // the activity last written to the guard file
extern std::atomic<uint32_t> progress_counter; // +1 on every activity change and after every presented frame
extern char off_list[512];                     // "off <key>\n" per switched-off effect, in the order added
extern std::atomic<int> current_segment;       // segment whose statistics are collected; -1 none
extern bool clean_exit;                        // the run ended in an orderly way: no at-exit report

// How the guard file's effect keys are read and acted on. The guard knows no effect itself: the runner hands
// it the effect table's calls once, before the first read_guard or effect_in_text.
struct guard_effects {
    int (*find)(const char* key);   // the number of an exact, case-sensitive key, or -1 (also for null)
    const char* (*key)(int n);      // the key of effect n
    void (*switch_off)(int n);      // switches effect n off for the rest of the run
};

// Uses these calls from now on (the record must outlive the run); null: no effect is known.
void guard_use_effects(const guard_effects* effects);
// Makes text the activity (truncated to 199 characters); on a change bumps the counter and rewrites the guard file.
void set_activity(const char* text);
// Rewrites the guard file: build line, off list and, with_activity, the "at" line; finalising
// (without it) deletes the file when nothing is switched off. Nothing when guard_path is empty.
void write_guard(bool with_activity);
// Reads the guard file left by earlier runs, switches off the effects it names, then finalises it.
void read_guard();
// The number of the first effect key among the words of text (split at " :,/()"), or -1.
int effect_in_text(const char* text);
// At-exit hook: unless clean_exit is set, logs the activity the run ended during.
void at_exit_report();
// Forgets the activity, counter, off list and flags (for tests).
void guard_reset();
