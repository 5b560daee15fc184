// Shared pieces of the 2D scenes: the per-frame music values, the seeded generator, value noise,
// easing curves, the palettes, and the three long-lived canvases the scenes and the overlay draw into.
#pragma once
#include <cstdint>
#include "draw/canvas.h"
#include "embedded/tempo.h"

// The music values of one frame, filled by the frame composer for each scene call.
struct scene_clock {
    float kick;          // kick pulse, exp(-7 * beat fraction) in sections with kick, else 0
    float snare;         // snare pulse, exp(-9 * seconds since the last snare hit)
    float level;         // hi-hat level
    float beats;         // beats since the first downbeat
    float bars;          // scene seconds / bar length
    float show_seconds;  // the show time of the frame
    float weight;        // min(energy of the section in force, 1)
    int step16;          // index of the current sixteenth note, counted from show time 0
};

// Every scene entry has this form: repaint the whole canvas for scene time seconds of a segment
// that lasts span seconds (t0 offset included).
typedef void (*scene_entry)(canvas* c, float seconds, float span, const scene_clock* clock);

// The soundtrack's bar and beat (embedded/tempo.h).
const double SCENE_SECONDS_PER_BAR = SECONDS_PER_BAR;
const double SCENE_SECONDS_PER_BEAT = SECONDS_PER_BAR / 4;

// How far from 0 the times a scene is handed may lie, in seconds (its beats likewise, in beats): days beyond
// any show, yet near enough that every step, cell and count a scene makes of them fits an int. The composer
// keeps scene times, spans and show times within it, whatever a timeline asks.
const double SCENE_TIME_LIMIT = 1e6;
// t kept within -limit..limit (nan counts as 0), as a float.
float scene_bounded(double t, double limit = SCENE_TIME_LIMIT);

// Canvas sizes of the scenes.
enum { SCENE_W = 960, SCENE_H = 540, PRISM_W = 640, PRISM_H = 360, OVERLAY_W = 1280, OVERLAY_H = 720 };

// The eight pastel colours as "#rrggbb" texts, in their fixed order.
extern const char* const PASTEL_PALETTE[8];
extern const char* const NIGHT_HEX;  // "#1c1830"
extern const char* const PAPER_HEX;  // "#f7f0e6"
extern const char* const PINK_INK_HEX;  // "#ff8fbf"
extern const char* const BLUE_INK_HEX;  // "#7fb8ec"

// The canvases created once at start-up: 960x540 for the scenes, 640x360 for the prism's ink, 1280x720 for the overlay.
extern canvas* scene_canvas;
extern canvas* prism_canvas;
extern canvas* overlay_canvas;

// Creates the three canvases (once; later calls keep them); 0 on success, 1 when memory ran out.
int scene_canvases_init();

// One draw of a mulberry32 stream: advances *state, returns a float in [0, 1].
float mulberry32(uint32_t* state);

// trunc(u * n) kept below n (a draw can round up to n in single precision); n must be > 0.
int scene_pick(float u, int n);

// Builds the permutation and value tables of value_noise (seed 77).
void noise_init();

// Smooth value noise in 0..1 over the integer lattice.
float value_noise(float x, float y);

// 1 - (1 - x)^3 with x clamped to 0..1.
float ease_out_cubic(float x);
// 4x^3 below one half, else 1 - (2 - 2x)^3 / 2, with x clamped to 0..1.
float ease_in_out_cubic(float x);
// x^2 (3 - 2x) with x clamped to 0..1.
float smoothstep01(float x);

// Clamps v to lo..hi.
float clampf(float v, float lo, float hi);

// Draws "GRIM OPAL" in white (FONT_DISPLAY, centred on x, vertically centred on y) into a mask canvas, at
// size or, where that would be wider than max_width, at the size that makes it max_width wide.
void draw_title_mask(canvas* mask, float size, float max_width, float x, float y);
