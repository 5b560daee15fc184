// Per-effect resolution: the start-up pass that measures every effect of the timeline off screen against
// the frame budget (switching an effect to its low-quality variant, or off, when even the smallest factor
// cannot make it), and the run-time adjustment that nudges the factor of the effect on screen from measured
// frame times. Main thread only (GL).
#pragma once

enum {
    TUNING_EFFECT_LIMIT = 64,      // per-effect counters and the seen flags cover effect numbers 0..63
    MEASURE_TARGET_WIDTH = 768,    // the off-screen target every measured frame is drawn into
    MEASURE_TARGET_HEIGHT = 432,
};

constexpr float FACTOR_MIN = 0.3f;  // the smallest resolution factor
constexpr float FACTOR_MAX = 1.0f;  // full resolution

// Milliseconds one frame of the show at show time t takes at width x height in framebuffer (mean of two
// frames after an untimed one that absorbs one-time work).
double measure_frame(unsigned framebuffer, double t, int width, int height);

// The largest marginal cost of effect e in ms per megapixel over up to four samples of its segments,
// scaled by GX_SLOW; 0 when it is in no segment or never got slower with size.
double cost_per_megapixel(unsigned framebuffer, int e);

// What every frame of the show pays besides its effect, in ms: the post pass at the window's width x
// height over the cheapest picture, the overlay's upload and the presentation (without waiting for vsync),
// the median of a few frames. The frames are presented: the window shows black meanwhile.
double measure_fixed_cost(int width, int height);

// The start-up pass: picks every effect_scale of the timeline's effects, switches hopeless ones off or to
// their low-quality variant, logs one line per effect. Reads the live timeline, the budget and the picture;
// fixed_ms of every frame's budget goes to what the frame pays besides its effect.
void tune_effects(double fixed_ms);

// Start-up after the display is measured: the frame's fixed cost and the pass unless --scale is in force,
// the composition's and the accumulation's state forgotten afterwards, and its duration logged.
void run_tuning_pass();

// One measured frame time of effect e (a GPU time, or the fallback's budget-relative time): after four
// over-budget reports in a row the factor steps down, after 61 comfortable ones it steps up one grid step.
// Nothing for e outside 0..63, a progressive effect, or while --scale is in force.
void adjust_resolution(int e, float ms);

// The main loop's fallback where timer queries are missing: one turn of dt seconds while current_effect
// is on screen; long runs of slow or fast frames report budget-relative times to adjust_resolution.
void adaptive_fallback(double dt);

// Sets the composition's settings the way the main loop does, with the picture at its own size: measured
// frames are the show's frames.
void compose_like_the_show();

// The first timeline segment showing effect e: 0 with its start and end seconds, 1 when there is none.
int first_segment_of(int e, double* start, double* end);

// ---- the arithmetic, for the pass and its tests ----------------------------------------------

// round(20 s) / 20 (half away from zero, single precision), clamped to 0.3..1.0.
float grid_factor(float s);

// The factor whose area fits budget_ms for an effect costing full_ms at factor 1 (1.0 when full_ms <= 0);
// *over (may be null) is set when even 0.3 does not fit (always when budget_ms is 0 or less).
float budget_factor(float budget_ms, double full_ms, bool* over);

// The quick test's cost in ms per megapixel from the 96x54 and 192x108 times.
double quick_cost(double small_ms, double big_ms);

// The frame time at factor 0.3 of a picture of megapixels at cost ms per megapixel.
double frame_at_min(double megapixels, double cost);

// The ms a frame of a simulation whose 1/60 s frame costs tick_ms spends simulating when the show keeps
// its budget: the frames due in one display period (budget_ms / 0.85), at least one, limited to the tick cap.
double frame_simulation_ms(float tick_ms, float budget_ms);

// The part of the budget an effect's picture may take: the budget less the frame's fixed cost and the
// simulation's share (may be 0 or less: then nothing fits).
double effect_share_ms(float budget_ms, double fixed_ms, double simulation_ms);

// The GX_SLOW multiplier, read on first use (1.0 when unset or not a positive number).
double slow_factor();

// ---- test hooks ------------------------------------------------------------------------------

// Replaces the frame measurement (null: measure_frame again). For tests of the pass's decisions.
void tuning_use_measure(double (*measure)(unsigned framebuffer, double t, int width, int height));

// Clears the run-time counters and the fallback's, and reads GX_SLOW again at next use.
void tuning_reset();

// The run-time counters of effect e (0 outside 0..63).
int tuning_over_count(int e);
int tuning_under_count(int e);
