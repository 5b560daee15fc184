// Inside the drawing module only: the plain arithmetic of every primitive, one pixel at a time,
// written straight from its definition, and the coverage of each primitive's pixel, which the
// fast paths share. It is the picture: every fast path gives exactly its bytes (the tests compare
// them), and the public calls take it where no fast path pays or where it is chosen
// (draw_use_plain, GX_DRAW_PLAIN).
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

// The area of pixel (px, py) inside [x0, x1] x [y0, y1].
inline float box_cover(float x0, float x1, float y0, float y1, int px, int py)
{
    float oy = draw_blend::min_of(y1, (float)(py + 1)) - draw_blend::max_of((float)py, y0);
    if (oy <= 0.0f) return 0.0f;
    float ox = draw_blend::min_of(x1, (float)(px + 1)) - draw_blend::max_of((float)px, x0);
    if (ox <= 0.0f) return 0.0f;
    return ox * oy;
}

// The anti-aliased coverage of pixel (px, py) by a disc: a one-pixel ramp across the edge,
// thinned for discs below half a pixel.
inline float disc_cover(float cx, float cy, float r, int px, int py)
{
    float d = draw_blend::hypot_f((float)px + 0.5f - cx, (float)py + 0.5f - cy);
    float k = r - d + 0.5f;
    if (k < 0.0f) return 0.0f;
    k = (k < 1.0f ? k : 1.0f);
    if (r < 0.5f) k = k * 2.0f * r;
    return k;
}

// The coverage of pixel (px, py) by the rounded rectangle (one value per pixel, at most 1).
inline float round_rect_coverage(float x, float y, float w, float h, float r, int px, int py)
{
    if (!(r > 0.0f)) r = 0.0f;
    // the cross of three rectangles that do not overlap
    float k = box_cover(x + r, x + w - r, y, y + h, px, py) + box_cover(x, x + r, y + r, y + h - r, px, py) +
              box_cover(x + w - r, x + w, y + r, y + h - r, px, py);
    // the four corner squares, each the quarter of a disc
    const float left[2] = {x, x + w - r}, top[2] = {y, y + h - r};
    for (int i = 0; i < 4; ++i) {
        const float sx = left[i & 1], sy = top[i >> 1];
        float a = box_cover(sx, sx + r, sy, sy + r, px, py);
        if (a > 0.0f) k += a * disc_cover(i & 1 ? sx : sx + r, i >> 1 ? sy : sy + r, r, px, py);
    }
    return k < 1.0f ? k : 1.0f;
}

// The coverage of the pixel centred at (px, py) by the segment from (ax, ay) along (dx, dy)
// (L = dx^2 + dy^2) of thickness t = 2 half with round caps; 0 or less: untouched.
inline float segment_coverage(float px, float py, float ax, float ay, float dx, float dy, float L, float half,
                              float t)
{
    float tt = 0.0f;
    if (L > 0.0f) {
        tt = ((px - ax) * dx + (py - ay) * dy) / L;
        if (tt > 1.0f) tt = 1.0f;
        if (tt < 0.0f) tt = 0.0f;
    }
    float dist = draw_blend::hypot_f(px - ax - tt * dx, py - ay - tt * dy);
    float k = half - dist + 0.5f;
    if (k < 0.0f) return 0.0f;
    k = k < 1.0f ? k : 1.0f;
    return t < 1.0f ? k * t : k;
}

// The coverage of pixel (cl, row) by the triangle of one winding (edge values >= 0 inside): 16
// samples on a 4x4 grid.
inline float triangle_coverage(float x0, float y0, float x1, float y1, float x2, float y2, int cl, int row)
{
    int q = 0;
    for (int m = 0; m < 4; ++m) {
        float sy = (float)row + ((float)m + 0.5f) * 0.25f;
        for (int n = 0; n < 4; ++n) {
            float sx = (float)cl + ((float)n + 0.5f) * 0.25f;
            float e0 = (x2 - x0) * (sy - y0) - (y2 - y0) * (sx - x0);
            float e1 = (x1 - x2) * (sy - y2) - (y1 - y2) * (sx - x2);
            float e2 = (x0 - x1) * (sy - y1) - (y0 - y1) * (sx - x1);
            q += (e0 >= 0.0f) & (e1 >= 0.0f) & (e2 >= 0.0f);
        }
    }
    return (float)q * 0.0625f;
}
// The winding the triangle coverage expects: false for a degenerate triangle, else the vertices
// 1 and 2 swapped where needed.
bool triangle_winding(float x0, float y0, float* x1, float* y1, float* x2, float* y2);

// The bounds of the rectangle [x0, x1] x [y0, y1] turned by (cs, sn) about the pivot.
void turned_bounds(float x0, float x1, float y0, float y1, float cs, float sn, float pivot_x, float pivot_y,
                   float* lo_x, float* hi_x, float* lo_y, float* hi_y);
// The ramp colour at t in 0..1 of stops pos / cols (n >= 2).
rgba ramp_colour(float t, int n, const float* pos, const rgba* cols);

}  // namespace draw_plain
