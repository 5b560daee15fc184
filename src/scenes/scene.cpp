// Shared scene pieces: generator, value noise, easing, palettes and the long-lived canvases.
#include "scenes/scene.h"
#include "draw/font.h"
#include <cmath>

// Supplies what the scenes share: colour texts, canvases, seeded random numbers, value noise,
// easing curves and the title drawing. The canvases stay null until scene_canvases_init has run,
// and value_noise reads tables that noise_init fills, so both belong before the first drawing. The
// random stream lives in the caller's state word, so equal seeds give equal sequences.
const char* const PASTEL_PALETTE[8] = {"#ffc8dd", "#ffafcc", "#cdb4db", "#bde0fe",
                                       "#a2d2ff", "#b9fbc0", "#ffd6a5", "#fdffb6"};
const char* const NIGHT_HEX = "#1c1830";
const char* const PAPER_HEX = "#f7f0e6";
const char* const PINK_INK_HEX = "#ff8fbf";
const char* const BLUE_INK_HEX = "#7fb8ec";

canvas* scene_canvas = nullptr;
canvas* prism_canvas = nullptr;
canvas* overlay_canvas = nullptr;

static uint8_t noise_perm[512];
static float noise_values[256];

// Creates just the canvases that are still null, so a call after a failure keeps those already
// made and tries the rest again.
int scene_canvases_init() {
    if (!scene_canvas) scene_canvas = canvas_create(SCENE_W, SCENE_H);
    if (!prism_canvas) prism_canvas = canvas_create(PRISM_W, PRISM_H);
    if (!overlay_canvas) overlay_canvas = canvas_create(OVERLAY_W, OVERLAY_H);
    return (scene_canvas && prism_canvas && overlay_canvas) ? 0 : 1;
}

float mulberry32(uint32_t* state) {
    uint32_t s = *state + 0x6D2B79F5u;
    *state = s;
    uint32_t t = (s ^ (s >> 15)) * (s | 1u);
    t = t ^ (t + (t ^ (t >> 7)) * (t | 61u));
    return (float)(t ^ (t >> 14)) * (1.0f / 4294967296.0f);
}

int scene_pick(float u, int n) {
    // A draw of exactly 1 with n = 10 gives 10, which the next line brings back to 9, the last
    // valid index.
    int i = (int)(u * (float)n);
    if (i >= n) i = n - 1;
    if (i < 0) i = 0;
    return i;
}

void noise_init() {
    uint8_t p0[256];
    for (int i = 0; i < 256; i++) p0[i] = (uint8_t)i;
    uint32_t s = 77;
    // Shuffles from the top down, swapping each entry with one at or below it, so p0 stays a
    // permutation of 0..255.
    for (int i = 255; i >= 1; i--) {
        int j = scene_pick(mulberry32(&s), i + 1);
        uint8_t t = p0[i];
        p0[i] = p0[j];
        p0[j] = t;
    }
    // The table is stored twice, so an index masked with 511 in value_noise finds the same entry
    // as one masked with 255.
    for (int i = 0; i < 512; i++) noise_perm[i] = p0[i & 255];
    noise_values[0] = 0.5f;
    for (int j = 1; j < 256; j++) noise_values[j] = 0.5f + 0.5f * sinf(12.9898f * (float)j);
}

// The lattice repeats every 256 cells, so a cell is taken modulo 256 before it becomes an int: any float,
// even one beyond the int range or not finite, gives a defined cell (the same one as the plain cell would).
static int lattice_cell(float cell) {
    // fmodf keeps the sign, so cell -1 stays -1; the masks in value_noise then turn it into 255.
    // The test m == m fails for nan alone, which becomes cell 0.
    float m = fmodf(cell, 256.0f);
    return m == m ? (int)m : 0;
}

float value_noise(float x, float y) {
    float flx = floorf(x), fly = floorf(y);
    int xi = lattice_cell(flx), yi = lattice_cell(fly);
    float fx = std::isfinite(x) ? x - flx : 0.0f, fy = std::isfinite(y) ? y - fly : 0.0f;
    float wx = fx * fx * (3.0f - 2.0f * fx), wy = fy * fy * (3.0f - 2.0f * fy);
    int a = noise_perm[xi & 255], b = noise_perm[(xi + 1) & 255];
    float q00 = noise_values[noise_perm[(a + yi) & 511]];
    float q01 = noise_values[noise_perm[(a + yi + 1) & 511]];
    float q10 = noise_values[noise_perm[(b + yi) & 511]];
    float q11 = noise_values[noise_perm[(b + yi + 1) & 511]];
    return (q00 + (q10 - q00) * wx) * (1.0f - wy) + (q01 + (q11 - q01) * wx) * wy;
}

float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

float scene_bounded(double t, double limit) {
    if (!(t == t)) return 0.0f;
    return (float)(t < -limit ? -limit : (t > limit ? limit : t));
}

float ease_out_cubic(float x) {
    x = clampf(x, 0.0f, 1.0f);
    float m = 1.0f - x;
    return 1.0f - m * m * m;
}

float ease_in_out_cubic(float x) {
    x = clampf(x, 0.0f, 1.0f);
    if (x < 0.5f) return 4.0f * x * x * x;
    float m = 2.0f - 2.0f * x;
    return 1.0f - m * m * m / 2.0f;
}

float smoothstep01(float x) {
    x = clampf(x, 0.0f, 1.0f);
    return x * x * (3.0f - 2.0f * x);
}

void draw_title_mask(canvas* mask, float size, float max_width, float x, float y) {
    const char* const title = "GRIM OPAL";
    float w = text_width(FONT_DISPLAY, size, title);
    // Shrinks in proportion and never enlarges: a text 1000 wide at size 250 with max_width 864 is
    // drawn at size 216.
    if (w > max_width) size = max_width / w * size;
    rgba white = {1, 1, 1, 1};
    draw_text(mask, FONT_DISPLAY, size, title, x, y, HALIGN_CENTRE, VALIGN_MIDDLE, white, BLEND_NORMAL);
}
