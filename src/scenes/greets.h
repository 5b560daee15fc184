// The greets scene: sixteen group names fly in letter by letter in two inks over turning rings of dots,
// with a heading, a counter and a ticker of all names.
#pragma once
#include "scenes/scene.h"

enum { GREETS_COUNT = 16, GREET_MAX_BYTES = 48, GREET_LINE_MAX = 63 };

// The names in showing order (UTF-8; entry 12 has two lines split by a line feed).
extern const char* const GREETS_LIST[GREETS_COUNT];

// Draws the greets scene into the 960x540 scene canvas.
void scene_greets(canvas* c, float seconds, float span, const scene_clock* clock);

// Text size of a name: 120, or smaller so that its widest line is 825.6 pixels wide.
float greet_name_size(const char* name);

// Draws one name: vectors are its letters' scatter vectors (3 floats per byte), x the appear beats,
// a the leave progress (0..1).
void draw_greet_name(canvas* c, const char* name, const float* vectors, float x, float a, float kick, float size);

// Index (0..15) of the entry current at beat b, and its start beat through *start.
int greet_current(float b, float* start);

// The counter text of entry index (0..15), "%02d / %d"; buf holds at least 16 bytes.
void greet_counter_text(int index, char* buf, int size);
