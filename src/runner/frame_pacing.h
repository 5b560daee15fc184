// Frame pacing for displays without vsync: the main loop waits for the next frame's time itself, so it
// presents at the display's refresh rate instead of as fast as the driver swaps (and burning cores).
// Plain arithmetic on seconds; the loop feeds it the performance counter.
#pragma once

enum {
    PACING_WINDOW_FRAMES = 30,   // frames counted per measurement of an unpaced loop
};

struct frame_pacing {
    double interval;      // seconds between two frames at the display's refresh rate
    bool on;              // the loop waits itself (no vsync, or vsync that does not hold the swap)
    double window_start;  // while off: when the current measurement window began
    int window_frames;    // while off: presents counted in that window
    double deadline;      // while on: when the next present is due
};

// The pacing of a loop starting at now: on at once when the swap interval is not 1 (vsync off or
// unknown), else off until measured. refresh in Hz, 0 or less when unknown (then 60).
frame_pacing pacing_start(int swap_interval, int refresh, double now);

// After a present at now: the seconds to wait before the next frame (0 when none). While off, a window of
// PACING_WINDOW_FRAMES presents that took less than two thirds of their time at the refresh rate shows that
// vsync does not hold the swap: pacing turns on for the rest of the run. While on, the frames keep to a
// grid of interval from the first paced frame; a loop that fell behind by more than a frame restarts the
// grid at now instead of hurrying to catch up.
double pacing_after_present(frame_pacing* p, double now);
