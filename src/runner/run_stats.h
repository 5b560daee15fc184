// Run statistics: frames, late frames, worst interval and GPU time per timeline segment, and the run summary.
#pragma once

extern long played_frames;    // counted frames of the whole run
extern long late_frames;      // of those, the ones slower than one and a half display periods
extern double played_time;    // seconds the counted frames took

// Clears the totals and the per-segment accumulators (before the first turn).
void stats_reset();

// Logs the table header.
void stats_header();

// Counts one presented turn (neither paused nor a jump) of dt seconds drawn at draw_time. A new segment
// writes the previous segment's row and makes the new segment's key the activity.
void stats_feed(double dt, double draw_time);

// Writes the row of the segment being counted (exit sequence).
void stats_flush();

// Logs the summary of the whole run and the effects that ended below full resolution.
void run_summary();

// True when a frame of dt seconds is late against the frame budget.
bool frame_is_late(double dt);
