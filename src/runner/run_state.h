// The run state: what the runner's parts share while the show runs (the watchdog reads show_time from
// another thread, so it is atomic; the rest belongs to the main thread).
#pragma once
#include "timeline/timeline.h"
#include <atomic>

struct run_state {
    std::atomic<double> show_time{0.0};  // show time being drawn, seconds
    bool hud_enabled = false;            // --hud: the on-screen display starts visible; H toggles it
    bool fixed_scale_enabled = false;    // --scale given: no tuning, fixed render factor
    float fixed_scale = 1.0f;            // the --scale factor (default 1.0)
    int restart_count = 0;               // --restarted: how many copies came before this one after hangs
    int saved_argc = 0;                  // the process's own argument count, unchanged
    char** saved_argv = nullptr;         // the process's own argument vector, unchanged
    float frame_budget_ms = 14.0f;       // time one frame may take (14.0 until the display is measured)
    int current_effect = -1;             // the effect drawn alone this turn, -1 none
    float frame_ms_average = 16.0f;      // smoothed frame time in ms (16.0 at start)
    float fps_estimate = 60.0f;          // 1000 / frame_ms_average (60.0 at start)
    float last_gpu_ms = 0.0f;            // the last GPU frame time read from a timer query
    char timeline_source[TIMELINE_SOURCE_SIZE] = "";  // the timeline file in use, empty for the embedded one
};

// The one run state of this process.
extern run_state run;
