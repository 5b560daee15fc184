// Inside the drawing module only: the plain arithmetic of every primitive, one pixel at a time,
// written straight from its definition. It is the picture: every fast path gives exactly its
// bytes (the tests compare them), and the public calls take it where no fast path pays or where
// it is chosen (draw_use_plain, GX_DRAW_PLAIN).
#pragma once
#include "draw/canvas.h"

namespace draw_plain {

// The primitives, for choosing the plain form of some of them only.
enum {
    P_FILL = 1,
    P_RECT = 2,
    P_CIRCLE = 4,
    P_RING = 8,
    P_LINE = 16,
    P_TRIANGLE = 32,
    P_GRADIENT = 64,
    P_ROUND_RECT = 128,
    P_GLYPH = 256
};
// Whether this primitive draws with the plain form.
bool chosen(int primitive);

// Pixel indices [first, end) of a float range clipped to 0..size; false when nothing is left
// (or the range is not a number).
bool pixel_range(float lo, float hi, int size, int* first, int* end);

void fill(canvas* c, const rgba& colour, int mode);
void rect(canvas* c, float x, float y, float w, float h, const rgba& colour, int mode);
void circle(canvas* c, float cx, float cy, float r, const rgba& colour, int mode);
void ring(canvas* c, float cx, float cy, float r, float t, const rgba& colour, int mode);
void line(canvas* c, float ax, float ay, float bx, float by, float t, const rgba& colour, int mode);
void triangle(canvas* c, float x0, float y0, float x1, float y1, float x2, float y2, const rgba& colour, int mode);
void radial_gradient(canvas* c, float cx, float cy, float r0, float r1, int n, const float* pos, const rgba* cols,
                     int mode);
void round_rect(canvas* c, float x, float y, float w, float h, float r, const rgba& colour);
void glyph(canvas* c, int slot, float size, int code, float pivot_x, float pivot_y, float angle, float pen_x,
           float baseline_y, const rgba& colour, int mode);

// The coverage of pixel (x, y) by the rounded rectangle (one value per pixel, at most 1).
float round_rect_coverage(float x, float y, float w, float h, float r, int px, int py);
// The ramp colour at t in 0..1 of stops pos / cols (n >= 2).
rgba ramp_colour(float t, int n, const float* pos, const rgba* cols);

}  // namespace draw_plain
