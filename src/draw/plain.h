// Inside the drawing module only: the choice between each primitive's plain form (one pixel at a
// time, straight from its definition) and its fast path, and the clipping both share. The plain
// form is the picture: every fast path gives exactly its bytes (the tests compare them); it draws
// where it is chosen (draw_use_plain, GX_DRAW_PLAIN) and where no fast path pays.
#pragma once
#include "draw/blend.h"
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
inline bool pixel_range(float lo, float hi, int size, int* first, int* end)
{
    if (!(lo <= hi)) return false;
    float f = draw_blend::floor_of(lo), e = draw_blend::ceil_of(hi);
    *first = f > 0.0f ? (f < (float)size ? (int)f : size) : 0;
    *end = e < (float)size ? (e > 0.0f ? (int)e : 0) : size;
    return *first < *end;
}
// The pixels of the canvas that [lo_x, hi_x] x [lo_y, hi_y] meets, as b = {x0, x1, y0, y1}.
inline bool clip(const canvas* c, float lo_x, float hi_x, float lo_y, float hi_y, int b[4])
{
    return pixel_range(lo_x, hi_x, c->w, &b[0], &b[1]) && pixel_range(lo_y, hi_y, c->h, &b[2], &b[3]);
}

}  // namespace draw_plain
