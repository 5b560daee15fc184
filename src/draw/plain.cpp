// The plain form of every primitive (draw/plain.h): a loop over the clipped pixel range, the
// coverage of each pixel from its definition, one blend_scalar per pixel.
#include "draw/plain.h"
#include "draw/blend.h"
#include "draw/font.h"
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace draw_plain {

using draw_blend::blend_any;
using draw_blend::clean_mode;

static int forced = -1;  // draw_use_plain's choice, -1 none

bool chosen(int primitive)
{
    if (forced >= 0) return forced == 1;
    static int known = -1;
    if (known < 0) {
        // "1" (or any text without a primitive's name) chooses every primitive
        const char* v = std::getenv("GX_DRAW_PLAIN");
        known = 0;
        if (v && *v && std::strcmp(v, "0") != 0) {
            static const char* const names[] = {"fill",     "rect",     "circle",    "ring", "line",
                                                "triangle", "gradient", "roundrect", "glyph"};
            for (int i = 0; i < 9; ++i)
                if (std::strstr(v, names[i])) known |= 1 << i;
            if (!known) known = 511;
        }
    }
    return (known & primitive) != 0;
}

bool pixel_range(float lo, float hi, int size, int* first, int* end)
{
    if (!(lo <= hi)) return false;
    float f = draw_blend::floor_f(lo), e = draw_blend::ceil_f(hi);
    *first = f > 0.0f ? (f < (float)size ? (int)f : size) : 0;
    *end = e < (float)size ? (e > 0.0f ? (int)e : 0) : size;
    return *first < *end;
}

void fill(canvas* c, const rgba& col, int mode)
{
    size_t n = (size_t)c->w * (size_t)c->h;
    mode = clean_mode(mode);
    if (mode == BLEND_NORMAL && col.a >= 1.0f) {
        unsigned char b[4] = {(unsigned char)(int)(col.r * 255.0f + 0.5f), (unsigned char)(int)(col.g * 255.0f + 0.5f),
                              (unsigned char)(int)(col.b * 255.0f + 0.5f), 255};
        for (size_t i = 0; i < n; ++i) std::memcpy(c->px + i * 4, b, 4);
        return;
    }
    for (size_t i = 0; i < n; ++i) blend_any(c->px + i * 4, col, 1.0f, mode);
}

void rect(canvas* c, float x, float y, float w, float h, const rgba& col, int mode)
{
    int x0, x1, y0, y1;
    if (!pixel_range(x, x + w, c->w, &x0, &x1) || !pixel_range(y, y + h, c->h, &y0, &y1)) return;
    for (int row = y0; row < y1; ++row)
        for (int cl = x0; cl < x1; ++cl) {
            float k = box_cover(x, x + w, y, y + h, cl, row);
            if (k > 0.0f) blend_any(c->px + ((size_t)row * c->w + cl) * 4, col, k, mode);
        }
}

void circle(canvas* c, float cx, float cy, float r, const rgba& col, int mode)
{
    int x0, x1, y0, y1;
    if (!(r > 0.0f) || !pixel_range(cx - r - 1.0f, cx + r + 1.0f, c->w, &x0, &x1) ||
        !pixel_range(cy - r - 1.0f, cy + r + 1.0f, c->h, &y0, &y1))
        return;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            float k = disc_cover(cx, cy, r, x, y);
            if (k > 0.0f) blend_any(c->px + ((size_t)y * c->w + x) * 4, col, k, mode);
        }
}

void ring(canvas* c, float cx, float cy, float r, float t, const rgba& col, int mode)
{
    float half = t / 2.0f;
    int x0, x1, y0, y1;
    if (!pixel_range(cx - (r + half) - 1.0f, cx + (r + half) + 1.0f, c->w, &x0, &x1) ||
        !pixel_range(cy - (r + half) - 1.0f, cy + (r + half) + 1.0f, c->h, &y0, &y1))
        return;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            float d = std::hypot((float)x + 0.5f - cx, (float)y + 0.5f - cy);
            float k = half - std::fabs(d - r) + 0.5f;
            if (k < 0.0f) continue;
            k = std::fmin(k, 1.0f);
            if (t < 1.0f) k = k * t;
            if (k > 0.0f) blend_any(c->px + ((size_t)y * c->w + x) * 4, col, k, mode);
        }
}

void line(canvas* c, float ax, float ay, float bx, float by, float t, const rgba& col, int mode)
{
    float half = t / 2.0f;
    int x0, x1, y0, y1;
    if (!pixel_range(std::fmin(ax, bx) - half - 1.0f, std::fmax(ax, bx) + half + 1.0f, c->w, &x0, &x1) ||
        !pixel_range(std::fmin(ay, by) - half - 1.0f, std::fmax(ay, by) + half + 1.0f, c->h, &y0, &y1))
        return;
    float dx = bx - ax, dy = by - ay, L = dx * dx + dy * dy;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            float k = segment_coverage((float)x + 0.5f, (float)y + 0.5f, ax, ay, dx, dy, L, half, t);
            if (k > 0.0f) blend_any(c->px + ((size_t)y * c->w + x) * 4, col, k, mode);
        }
}

void triangle(canvas* c, float x0, float y0, float x1, float y1, float x2, float y2, const rgba& col, int mode)
{
    float o = (x1 - x0) * (y2 - y0) - (y1 - y0) * (x2 - x0);
    if (!(std::fabs(o) >= 1e-6f)) return;
    if (o >= 0.0f) {  // one winding for the edge tests
        float tx = x1, ty = y1;
        x1 = x2; y1 = y2; x2 = tx; y2 = ty;
    }
    int cx0, cx1, ry0, ry1;
    if (!pixel_range(std::fmin(x0, std::fmin(x1, x2)), std::fmax(x0, std::fmax(x1, x2)), c->w, &cx0, &cx1) ||
        !pixel_range(std::fmin(y0, std::fmin(y1, y2)), std::fmax(y0, std::fmax(y1, y2)), c->h, &ry0, &ry1))
        return;
    for (int row = ry0; row < ry1; ++row)
        for (int cl = cx0; cl < cx1; ++cl) {
            int q = 0;  // of 16 samples on a 4x4 grid
            for (int m = 0; m < 4; ++m) {
                float sy = (float)row + ((float)m + 0.5f) * 0.25f;
                for (int n = 0; n < 4; ++n) {
                    float sx = (float)cl + ((float)n + 0.5f) * 0.25f;
                    float e0 = (x2 - x0) * (sy - y0) - (y2 - y0) * (sx - x0);
                    float e1 = (x1 - x2) * (sy - y2) - (y1 - y2) * (sx - x2);
                    float e2 = (x0 - x1) * (sy - y1) - (y0 - y1) * (sx - x1);
                    if (e0 >= 0.0f && e1 >= 0.0f && e2 >= 0.0f) ++q;
                }
            }
            if (q > 0) blend_any(c->px + ((size_t)row * c->w + cl) * 4, col, (float)q * 0.0625f, mode);
        }
}

rgba ramp_colour(float t, int n, const float* pos, const rgba* cols)
{
    int j = 0;
    while (j + 1 < n - 1 && t > pos[j + 1]) ++j;
    float f = (t - pos[j]) / (pos[j + 1] - pos[j] + 1e-9f);
    f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
    const rgba& a = cols[j];
    const rgba& b = cols[j + 1];
    return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f, a.a + (b.a - a.a) * f};
}

void radial_gradient(canvas* c, float cx, float cy, float r0, float r1, int n, const float* pos, const rgba* cols,
                     int mode)
{
    if (n < 2) return;
    for (int y = 0; y < c->h; ++y)
        for (int x = 0; x < c->w; ++x) {
            float d = std::hypot((float)x + 0.5f - cx, (float)y + 0.5f - cy);
            float t = (d - r0) / (r1 - r0);
            t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
            blend_any(c->px + ((size_t)y * c->w + x) * 4, ramp_colour(t, n, pos, cols), 1.0f, mode);
        }
}

void round_rect(canvas* c, float x, float y, float w, float h, float r, const rgba& col)
{
    int x0, x1, y0, y1;
    if (!pixel_range(x, x + w, c->w, &x0, &x1) || !pixel_range(y, y + h, c->h, &y0, &y1)) return;
    for (int row = y0; row < y1; ++row)
        for (int cl = x0; cl < x1; ++cl) {
            float k = round_rect_coverage(x, y, w, h, r, cl, row);
            if (k > 0.0f) blend_any(c->px + ((size_t)row * c->w + cl) * 4, col, k, BLEND_NORMAL);
        }
}

void turned_bounds(float x0, float x1, float y0, float y1, float cs, float sn, float pivot_x, float pivot_y,
                   float* lo_x, float* hi_x, float* lo_y, float* hi_y)
{
    float cx[4] = {x0, x1, x0, x1}, cy[4] = {y0, y0, y1, y1};
    for (int i = 0; i < 4; ++i) {
        float X = pivot_x + cx[i] * cs - cy[i] * sn;
        float Y = pivot_y + cx[i] * sn + cy[i] * cs;
        if (i == 0 || X < *lo_x) *lo_x = X;
        if (i == 0 || X > *hi_x) *hi_x = X;
        if (i == 0 || Y < *lo_y) *lo_y = Y;
        if (i == 0 || Y > *hi_y) *hi_y = Y;
    }
}

static float texel(const ::glyph& g, int i, int j)
{
    if (i < 0 || j < 0 || i >= g.w || j >= g.h) return 0.0f;
    return (float)g.sdf[j * g.w + i];
}

void glyph(canvas* c, int slot, float size, int code, float pivot_x, float pivot_y, float angle, float pen_x,
           float baseline_y, const rgba& colour, int mode)
{
    const font_slot* f = font_get(slot);
    if (!f) return;
    const ::glyph& g = f->glyphs[code & 255];
    if (!g.sdf || f->build_height <= 0) return;
    float k = size / (float)f->build_height;
    if (!(k > 0.0f)) return;
    // the bitmap's rectangle in the rotated frame, and the canvas pixels around its corners
    float x0 = pen_x + (float)g.xoff * k, x1 = x0 + (float)g.w * k;
    float y0 = baseline_y + (float)g.yoff * k, y1 = y0 + (float)g.h * k;
    float cs = std::cos(angle), sn = std::sin(angle);
    float lo_x, hi_x, lo_y, hi_y;
    turned_bounds(x0, x1, y0, y1, cs, sn, pivot_x, pivot_y, &lo_x, &hi_x, &lo_y, &hi_y);
    int px0, px1, py0, py1;
    if (!pixel_range(lo_x, hi_x, c->w, &px0, &px1) || !pixel_range(lo_y, hi_y, c->h, &py0, &py1)) return;
    float wf = (float)g.w, hf = (float)g.h;
    for (int py = py0; py < py1; ++py) {
        float dy = (float)py + 0.5f - pivot_y;
        for (int px = px0; px < px1; ++px) {
            // the pixel centre in the glyph's frame, then in texels (centres at whole numbers)
            float dx = (float)px + 0.5f - pivot_x;
            float lx = cs * dx + sn * dy;
            float ly = cs * dy - sn * dx;
            float u = (lx - x0) / k - 0.5f;
            float v = (ly - y0) / k - 0.5f;
            if (u < -1.0f || v < -1.0f || u > wf || v > hf) continue;
            float fi = std::floor(u), fj = std::floor(v);
            int i = (int)fi, j = (int)fj;
            float fx = u - fi, fy = v - fj;
            float value = (texel(g, i, j) * (1.0f - fx) + texel(g, i + 1, j) * fx) * (1.0f - fy) +
                          (texel(g, i, j + 1) * (1.0f - fx) + texel(g, i + 1, j + 1) * fx) * fy;
            // distance 16 texels per 128 values; one pixel of ramp at the drawn size
            float cov = (value - 128.0f) * 0.0625f * k + 0.5f;
            if (cov < 0.0f) continue;
            if (cov > 1.0f) cov = 1.0f;
            if (cov > 0.0f) blend_any(c->px + ((size_t)py * c->w + px) * 4, colour, cov, mode);
        }
    }
}

}  // namespace draw_plain

void draw_use_plain(int on) { draw_plain::forced = on < 0 ? -1 : (on ? 1 : 0); }
