// A plain, unoptimised copy of the drawing arithmetic, written straight from its definition.
// The library's fast paths must give the same bytes for every input (tests/draw_exact.cpp).
#pragma once
#include "draw/canvas.h"
#include "draw/font.h"
#include <cmath>
#include <cstdint>
#include <cstring>

namespace ref {

inline unsigned char to_byte(float v)
{
    if (v < 0.0f) return 0;
    return (unsigned char)(int)((v < 1.0f ? v : 1.0f) * 255.0f + 0.5f);
}

inline void blend_pixel(unsigned char* p, const rgba& col, float k, int mode)
{
    float s = k * col.a;
    if (!(s > 0.0f)) return;
    float sr = col.r * s, sg = col.g * s, sb = col.b * s;
    float dr = (float)p[0] / 255.0f, dg = (float)p[1] / 255.0f, db = (float)p[2] / 255.0f;
    float da = (float)p[3] / 255.0f;
    float r, g, b, a;
    switch (mode) {
    case BLEND_ADD:
        r = dr + sr; g = dg + sg; b = db + sb; a = da + s;
        break;
    case BLEND_MULTIPLY:
        r = sr * dr + sr * (1.0f - da) + dr * (1.0f - s);
        g = sg * dg + sg * (1.0f - da) + dg * (1.0f - s);
        b = sb * db + sb * (1.0f - da) + db * (1.0f - s);
        a = s + da * (1.0f - s);
        break;
    case BLEND_SCREEN:
        r = sr + dr - sr * dr; g = sg + dg - sg * dg; b = sb + db - sb * db; a = s + da - s * da;
        break;
    default:
        r = sr + dr * (1.0f - s); g = sg + dg * (1.0f - s); b = sb + db * (1.0f - s); a = s + da * (1.0f - s);
        break;
    }
    p[0] = to_byte(r);
    p[1] = to_byte(g);
    p[2] = to_byte(b);
    p[3] = to_byte(a);
}

inline void canvas_fill(canvas* c, const rgba& col, int mode)
{
    size_t n = (size_t)c->w * (size_t)c->h;
    if (mode < 0 || mode > 3) mode = BLEND_NORMAL;  // any other value behaves as normal
    if (mode == BLEND_NORMAL && col.a >= 1.0f) {
        unsigned char b[4] = {(unsigned char)(int)(col.r * 255.0f + 0.5f), (unsigned char)(int)(col.g * 255.0f + 0.5f),
                              (unsigned char)(int)(col.b * 255.0f + 0.5f), 255};
        uint32_t v;
        std::memcpy(&v, b, 4);
        uint32_t* p = (uint32_t*)(void*)c->px;
        for (size_t i = 0; i < n; ++i) p[i] = v;
        return;
    }
    for (size_t i = 0; i < n; ++i) ref::blend_pixel(c->px + i * 4, col, 1.0f, mode);
}

// Turns a float range into pixel indices [first, end); false when nothing is left.
// A range that is not a number draws nothing.
inline bool pixel_range(float lo, float hi, int size, int* first, int* end)
{
    if (!(lo <= hi)) return false;
    float f = std::floor(lo), e = std::ceil(hi);
    *first = f > 0.0f ? (f < (float)size ? (int)f : size) : 0;
    *end = e < (float)size ? (e > 0.0f ? (int)e : 0) : size;
    return *first < *end;
}

inline void fill_rect(canvas* c, float x, float y, float w, float h, const rgba& col, int mode)
{
    int x0, x1, y0, y1;
    if (!pixel_range(x, x + w, c->w, &x0, &x1) || !pixel_range(y, y + h, c->h, &y0, &y1)) return;
    for (int row = y0; row < y1; ++row) {
        float oy = std::fmin(y + h, (float)(row + 1)) - std::fmax((float)row, y);
        if (oy <= 0.0f) continue;
        unsigned char* line = c->px + (size_t)row * c->w * 4;
        for (int col_ = x0; col_ < x1; ++col_) {
            float ox = std::fmin(x + w, (float)(col_ + 1)) - std::fmax((float)col_, x);
            if (ox <= 0.0f) continue;
            ref::blend_pixel(line + col_ * 4, col, ox * oy, mode);
        }
    }
}

inline void fill_circle(canvas* c, float cx, float cy, float r, const rgba& col, int mode)
{
    if (!(r > 0.0f)) return;
    int x0, x1, y0, y1;
    if (!pixel_range(cx - r - 1.0f, cx + r + 1.0f, c->w, &x0, &x1) ||
        !pixel_range(cy - r - 1.0f, cy + r + 1.0f, c->h, &y0, &y1))
        return;
    for (int y = y0; y < y1; ++y) {
        unsigned char* line = c->px + (size_t)y * c->w * 4;
        for (int x = x0; x < x1; ++x) {
            float d = std::hypot((float)x + 0.5f - cx, (float)y + 0.5f - cy);
            float k = r - d + 0.5f;
            if (k < 0.0f) continue;
            k = std::fmin(k, 1.0f);
            if (r < 0.5f) k = k * 2.0f * r;
            if (k > 0.0f) ref::blend_pixel(line + x * 4, col, k, mode);
        }
    }
}

inline void stroke_ring(canvas* c, float cx, float cy, float r, float t, const rgba& col, int mode)
{
    float half = t / 2.0f;
    int x0, x1, y0, y1;
    if (!pixel_range(cx - (r + half) - 1.0f, cx + (r + half) + 1.0f, c->w, &x0, &x1) ||
        !pixel_range(cy - (r + half) - 1.0f, cy + (r + half) + 1.0f, c->h, &y0, &y1))
        return;
    for (int y = y0; y < y1; ++y) {
        unsigned char* line = c->px + (size_t)y * c->w * 4;
        for (int x = x0; x < x1; ++x) {
            float d = std::hypot((float)x + 0.5f - cx, (float)y + 0.5f - cy);
            float k = half - std::fabs(d - r) + 0.5f;
            if (k < 0.0f) continue;
            k = std::fmin(k, 1.0f);
            if (t < 1.0f) k = k * t;
            if (k > 0.0f) ref::blend_pixel(line + x * 4, col, k, mode);
        }
    }
}

inline void draw_line(canvas* c, float ax, float ay, float bx, float by, float t, const rgba& col, int mode)
{
    float half = t / 2.0f;
    int x0, x1, y0, y1;
    if (!pixel_range(std::fmin(ax, bx) - half - 1.0f, std::fmax(ax, bx) + half + 1.0f, c->w, &x0, &x1) ||
        !pixel_range(std::fmin(ay, by) - half - 1.0f, std::fmax(ay, by) + half + 1.0f, c->h, &y0, &y1))
        return;
    float dx = bx - ax, dy = by - ay, L = dx * dx + dy * dy;
    for (int y = y0; y < y1; ++y) {
        unsigned char* line = c->px + (size_t)y * c->w * 4;
        float py = (float)y + 0.5f;
        for (int x = x0; x < x1; ++x) {
            float px = (float)x + 0.5f;
            float tt = 0.0f;
            if (L > 0.0f) {
                tt = ((px - ax) * dx + (py - ay) * dy) / L;
                if (tt > 1.0f) tt = 1.0f;
                if (tt < 0.0f) tt = 0.0f;
            }
            float dist = std::hypot(px - ax - tt * dx, py - ay - tt * dy);
            float k = half - dist + 0.5f;
            if (k < 0.0f) continue;
            k = std::fmin(k, 1.0f);
            if (t < 1.0f) k = k * t;
            if (k > 0.0f) ref::blend_pixel(line + x * 4, col, k, mode);
        }
    }
}

inline void fill_triangle(canvas* c, float x0, float y0, float x1, float y1, float x2, float y2, const rgba& col,
                   int mode)
{
    float o = (x1 - x0) * (y2 - y0) - (y1 - y0) * (x2 - x0);
    if (std::fabs(o) < 1e-6f) return;
    if (o >= 0.0f) {
        float tx = x1, ty = y1;
        x1 = x2; y1 = y2; x2 = tx; y2 = ty;
    }
    int cx0, cx1, ry0, ry1;
    if (!pixel_range(std::fmin(x0, std::fmin(x1, x2)), std::fmax(x0, std::fmax(x1, x2)), c->w, &cx0, &cx1) ||
        !pixel_range(std::fmin(y0, std::fmin(y1, y2)), std::fmax(y0, std::fmax(y1, y2)), c->h, &ry0, &ry1))
        return;
    for (int row = ry0; row < ry1; ++row) {
        unsigned char* line = c->px + (size_t)row * c->w * 4;
        for (int cl = cx0; cl < cx1; ++cl) {
            int q = 0;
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
            if (q > 0) ref::blend_pixel(line + cl * 4, col, (float)q * 0.0625f, mode);
        }
    }
}

inline void fill_radial_gradient(canvas* c, float cx, float cy, float r0, float r1, int n, const float* pos,
                          const rgba* cols, int mode)
{
    if (n < 2) return;
    for (int y = 0; y < c->h; ++y) {
        unsigned char* line = c->px + (size_t)y * c->w * 4;
        for (int x = 0; x < c->w; ++x) {
            float d = std::hypot((float)x + 0.5f - cx, (float)y + 0.5f - cy);
            float t = (d - r0) / (r1 - r0);
            t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
            int j = 0;
            while (j + 1 < n - 1 && t > pos[j + 1]) ++j;
            float f = (t - pos[j]) / (pos[j + 1] - pos[j] + 1e-9f);
            f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
            const rgba& a = cols[j];
            const rgba& b = cols[j + 1];
            rgba q = {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f, a.a + (b.a - a.a) * f};
            ref::blend_pixel(line + x * 4, q, 1.0f, mode);
        }
    }
}

inline void fill_round_rect(canvas* c, float x, float y, float w, float h, float r, const rgba& col)
{
    ref::fill_rect(c, x + r, y, w - 2.0f * r, h, col, BLEND_NORMAL);
    ref::fill_rect(c, x, y + r, r, h - 2.0f * r, col, BLEND_NORMAL);
    ref::fill_rect(c, x + w - r, y + r, r, h - 2.0f * r, col, BLEND_NORMAL);
    ref::fill_circle(c, x + r, y + r, r, col, BLEND_NORMAL);
    ref::fill_circle(c, x + w - r, y + r, r, col, BLEND_NORMAL);
    ref::fill_circle(c, x + r, y + h - r, r, col, BLEND_NORMAL);
    ref::fill_circle(c, x + w - r, y + h - r, r, col, BLEND_NORMAL);
}

inline float texel(const glyph& g, int i, int j)
{
    if (i < 0 || j < 0 || i >= g.w || j >= g.h) return 0.0f;
    return (float)g.sdf[j * g.w + i];
}

inline void draw_glyph(canvas* c, int slot, float size, int code, float pivot_x, float pivot_y, float angle,
                float pen_x, float baseline_y, const rgba& colour, int mode)
{
    const font_slot& f = *font_get(slot);
    const glyph& g = f.glyphs[code & 255];
    if (!g.sdf || f.build_height <= 0) return;
    float k = size / (float)f.build_height;
    if (!(k > 0.0f)) return;
    float x0 = pen_x + (float)g.xoff * k, x1 = x0 + (float)g.w * k;
    float y0 = baseline_y + (float)g.yoff * k, y1 = y0 + (float)g.h * k;
    float cs = std::cos(angle), sn = std::sin(angle);
    float cx[4] = {x0, x1, x0, x1}, cy[4] = {y0, y0, y1, y1};
    float lo_x = 0, hi_x = 0, lo_y = 0, hi_y = 0;
    for (int i = 0; i < 4; ++i) {
        float X = pivot_x + cx[i] * cs - cy[i] * sn;
        float Y = pivot_y + cx[i] * sn + cy[i] * cs;
        if (i == 0 || X < lo_x) lo_x = X;
        if (i == 0 || X > hi_x) hi_x = X;
        if (i == 0 || Y < lo_y) lo_y = Y;
        if (i == 0 || Y > hi_y) hi_y = Y;
    }
    if (!(lo_x <= hi_x) || !(lo_y <= hi_y)) return;
    float fx0 = std::floor(lo_x), fx1 = std::ceil(hi_x), fy0 = std::floor(lo_y), fy1 = std::ceil(hi_y);
    int px0 = fx0 > 0.0f ? (fx0 < (float)c->w ? (int)fx0 : c->w) : 0;
    int px1 = fx1 < (float)c->w ? (fx1 > 0.0f ? (int)fx1 : 0) : c->w;
    int py0 = fy0 > 0.0f ? (fy0 < (float)c->h ? (int)fy0 : c->h) : 0;
    int py1 = fy1 < (float)c->h ? (fy1 > 0.0f ? (int)fy1 : 0) : c->h;
    float wf = (float)g.w, hf = (float)g.h;
    for (int py = py0; py < py1; ++py) {
        unsigned char* line = c->px + (size_t)py * c->w * 4;
        float dy = (float)py + 0.5f - pivot_y;
        for (int px = px0; px < px1; ++px) {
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
            float cov = (value - 128.0f) * 0.0625f * k + 0.5f;
            if (cov < 0.0f) continue;
            if (cov > 1.0f) cov = 1.0f;
            if (cov > 0.0f) ref::blend_pixel(line + px * 4, colour, cov, mode);
        }
    }
}

} // namespace ref
