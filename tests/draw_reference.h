// The plain form of the drawing arithmetic (the drawing module's one-pixel-at-a-time definition,
// chosen with draw_use_plain) under the names the tests compare the fast paths with.
#pragma once
#include "draw/canvas.h"
#include "draw/font.h"

namespace ref {

// Draws with the plain form while it lives, then hands the choice back to the environment.
struct plain_scope {
    plain_scope() { draw_use_plain(1); }
    ~plain_scope() { draw_use_plain(-1); }
};

inline void blend_pixel(unsigned char* p, const rgba& col, float k, int mode)
{
    plain_scope s;
    ::blend_pixel(p, col, k, mode);
}
inline void canvas_fill(canvas* c, const rgba& col, int mode)
{
    plain_scope s;
    ::canvas_fill(c, col, mode);
}
inline void fill_rect(canvas* c, float x, float y, float w, float h, const rgba& col, int mode)
{
    plain_scope s;
    ::fill_rect(c, x, y, w, h, col, mode);
}
inline void fill_circle(canvas* c, float cx, float cy, float r, const rgba& col, int mode)
{
    plain_scope s;
    ::fill_circle(c, cx, cy, r, col, mode);
}
inline void stroke_ring(canvas* c, float cx, float cy, float r, float t, const rgba& col, int mode)
{
    plain_scope s;
    ::stroke_ring(c, cx, cy, r, t, col, mode);
}
inline void draw_line(canvas* c, float ax, float ay, float bx, float by, float t, const rgba& col, int mode)
{
    plain_scope s;
    ::draw_line(c, ax, ay, bx, by, t, col, mode);
}
inline void fill_triangle(canvas* c, float x0, float y0, float x1, float y1, float x2, float y2, const rgba& col,
                          int mode)
{
    plain_scope s;
    ::fill_triangle(c, x0, y0, x1, y1, x2, y2, col, mode);
}
inline void fill_radial_gradient(canvas* c, float cx, float cy, float r0, float r1, int n, const float* pos,
                                 const rgba* cols, int mode)
{
    plain_scope s;
    ::fill_radial_gradient(c, cx, cy, r0, r1, n, pos, cols, mode);
}
inline void fill_round_rect(canvas* c, float x, float y, float w, float h, float r, const rgba& col)
{
    plain_scope s;
    ::fill_round_rect(c, x, y, w, h, r, col);
}
inline void draw_glyph(canvas* c, int slot, float size, int code, float pivot_x, float pivot_y, float angle,
                       float pen_x, float baseline_y, const rgba& colour, int mode)
{
    plain_scope s;
    ::draw_glyph(c, slot, size, code, pivot_x, pivot_y, angle, pen_x, baseline_y, colour, mode);
}

}  // namespace ref
