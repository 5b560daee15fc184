// The plain form of every primitive (draw/plain.h): a loop over the clipped pixel range, the
// coverage of each pixel from its definition, one blend_scalar per pixel.
#include "draw/plain.h"
#include "draw/blend.h"
#include "draw/font.h"
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace draw_plain {

using draw_blend::blend_any;

static int forced = -1;  // draw_use_plain's choice, -1 none

bool chosen(int primitive)
{
    // A forced choice covers every primitive alike and hides GX_DRAW_PLAIN, even when that was
    // read earlier.
    if (forced >= 0) return forced == 1;
    static int known = -1;
    if (known < 0) {
        // "1" (or any text without a primitive's name) chooses every primitive
        const char* v = std::getenv("GX_DRAW_PLAIN");
        // Leaving -1 here means the environment is read once; later changes to it have no effect.
        // Unset, empty or "0" keeps 0, so no primitive is chosen.
        known = 0;
        if (v && *v && std::strcmp(v, "0") != 0) {
            static const char* const names[] = {"fill",     "rect",     "circle",    "ring", "line",
                                                "triangle", "gradient", "roundrect", "glyph"};
            // A name's index is its bit in the P_ enum, so both orders must stay in step:
            // "circle,line" gives 4 | 16 = 20.
            for (int i = 0; i < 9; ++i)
                if (std::strstr(v, names[i])) known |= 1 << i;
            if (!known) known = 511;
        }
    }
    return (known & primitive) != 0;
}

// Every pixel of the box b = {x0, x1, y0, y1} blended at cover(x, y) where that is positive.
template <typename F>
static void each_pixel(canvas* c, const int b[4], const rgba& col, int mode, F cover)
{
    for (int y = b[2]; y < b[3]; ++y)
        for (int x = b[0]; x < b[1]; ++x) {
            const float k = cover(x, y);
            // The test also drops negative and NaN coverage, so cover functions need no lower
            // clamp.
            if (k > 0.0f) blend_any(c->px + ((size_t)y * c->w + x) * 4, col, k, mode);
        }
}

void fill(canvas* c, const rgba& col, int mode)
{
    size_t n = (size_t)c->w * (size_t)c->h;
    // An opaque normal fill does not depend on what lies below, so its bytes are worked out once
    // and copied.
    if (draw_blend::clean_mode(mode) == BLEND_NORMAL && col.a >= 1.0f) {
        // Adding 0.5 rounds to nearest: 0.25 gives 64.25, stored as 64, where a bare cut would
        // give 63. Channels must lie in 0..1, as nothing clamps them here.
        unsigned char b[4] = {(unsigned char)(int)(col.r * 255.0f + 0.5f), (unsigned char)(int)(col.g * 255.0f + 0.5f),
                              (unsigned char)(int)(col.b * 255.0f + 0.5f), 255};
        for (size_t i = 0; i < n; ++i) std::memcpy(c->px + i * 4, b, 4);
        return;
    }
    for (size_t i = 0; i < n; ++i) blend_any(c->px + i * 4, col, 1.0f, mode);
}

void rect(canvas* c, float x, float y, float w, float h, const rgba& col, int mode)
{
    int b[4];
    // The clip rounds outwards, so partly covered edge pixels are visited: x = 1.25 and w = 2 give
    // columns 1 to 3. A negative w or h draws nothing.
    if (clip(c, x, x + w, y, y + h, b))
        each_pixel(c, b, col, mode, [&](int px, int py) { return box_cover(x, x + w, y, y + h, px, py); });
}

void circle(canvas* c, float cx, float cy, float r, const rgba& col, int mode)
{
    int b[4];
    if (r > 0.0f && clip(c, cx - r - 1.0f, cx + r + 1.0f, cy - r - 1.0f, cy + r + 1.0f, b))
        each_pixel(c, b, col, mode, [&](int px, int py) { return disc_cover(cx, cy, r, px, py); });
}

void ring(canvas* c, float cx, float cy, float r, float t, const rgba& col, int mode)
{
    float half = t / 2.0f;
    int b[4];
    // The soft edge reaches half a pixel beyond the outer radius r + half; the extra 1 keeps it
    // inside the box.
    if (!clip(c, cx - (r + half) - 1.0f, cx + (r + half) + 1.0f, cy - (r + half) - 1.0f, cy + (r + half) + 1.0f, b))
        return;
    each_pixel(c, b, col, mode, [&](int x, int y) {
        float d = std::hypot((float)x + 0.5f - cx, (float)y + 0.5f - cy);
        // Coverage falls from 1 to 0 over one pixel across each edge. With r = 10 and t = 4, d =
        // 11.5 gives 1, d = 12 gives 0.5 and d = 12.5 gives 0.
        float k = half - std::fabs(d - r) + 0.5f;
        if (k < 0.0f) return 0.0f;
        k = std::fmin(k, 1.0f);
        // A ring thinner than a pixel is also dimmed by its width: t = 0.5 on the centre line
        // gives 0.75 * 0.5 = 0.375.
        return t < 1.0f ? k * t : k;
    });
}

void line(canvas* c, float ax, float ay, float bx, float by, float t, const rgba& col, int mode)
{
    float half = t / 2.0f, dx = bx - ax, dy = by - ay, L = dx * dx + dy * dy;
    int b[4];
    if (clip(c, std::fmin(ax, bx) - half - 1.0f, std::fmax(ax, bx) + half + 1.0f, std::fmin(ay, by) - half - 1.0f,
             std::fmax(ay, by) + half + 1.0f, b))
        each_pixel(c, b, col, mode, [&](int x, int y) {
            return segment_coverage((float)x + 0.5f, (float)y + 0.5f, ax, ay, dx, dy, L, half, t);
        });
}

bool triangle_winding(float x0, float y0, float* x1, float* y1, float* x2, float* y2)
{
    float o = (*x1 - x0) * (*y2 - y0) - (*y1 - y0) * (*x2 - x0);
    // o is twice the signed area. The negated comparison rejects NaN corners along with nearly
    // flat triangles.
    if (!(std::fabs(o) >= 1e-6f)) return false;
    // Swapping two corners flips the sign, so callers always continue with o negative: (0,0),
    // (1,0), (0,1) has o = 1 and becomes -1.
    if (o >= 0.0f) {
        std::swap(*x1, *x2);
        std::swap(*y1, *y2);
    }
    return true;
}

void triangle(canvas* c, float x0, float y0, float x1, float y1, float x2, float y2, const rgba& col, int mode)
{
    int b[4];
    // The winding test must run first, since it reorders the corners that the coverage lambda
    // captures.
    if (triangle_winding(x0, y0, &x1, &y1, &x2, &y2) &&
        clip(c, std::fmin(x0, std::fmin(x1, x2)), std::fmax(x0, std::fmax(x1, x2)), std::fmin(y0, std::fmin(y1, y2)),
             std::fmax(y0, std::fmax(y1, y2)), b))
        each_pixel(c, b, col, mode, [&](int x, int y) { return triangle_coverage(x0, y0, x1, y1, x2, y2, x, y); });
}

rgba ramp_colour(float t, int n, const float* pos, const rgba* cols)
{
    // Stops at n - 2 so that j + 1 is a valid stop; n must be at least 2. With stops 0, 0.5, 1, t
    // = 0.75 gives j = 1 and f = 0.5.
    int j = 0;
    while (j + 1 < n - 1 && t > pos[j + 1]) ++j;
    // The small term avoids dividing by zero when two stops coincide.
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
            // With r0 = 10 and r1 = 30, a distance of 20 gives 0.5. The clamp below extends the
            // end colours inside r0 and outside r1.
            float t = (d - r0) / (r1 - r0);
            t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
            blend_any(c->px + ((size_t)y * c->w + x) * 4, ramp_colour(t, n, pos, cols), 1.0f, mode);
        }
}

void round_rect(canvas* c, float x, float y, float w, float h, float r, const rgba& col)
{
    int b[4];
    if (clip(c, x, x + w, y, y + h, b))
        each_pixel(c, b, col, BLEND_NORMAL, [&](int px, int py) { return round_rect_coverage(x, y, w, h, r, px, py); });
}

void turned_bounds(float x0, float x1, float y0, float y1, float cs, float sn, float pivot_x, float pivot_y,
                   float* lo_x, float* hi_x, float* lo_y, float* hi_y)
{
    // Corners are offsets from the pivot, which is added only after the rotation.
    float cx[4] = {x0, x1, x0, x1}, cy[4] = {y0, y0, y1, y1};
    for (int i = 0; i < 4; ++i) {
        float X = pivot_x + cx[i] * cs - cy[i] * sn;
        float Y = pivot_y + cx[i] * sn + cy[i] * cs;
        // The first corner seeds all four outputs, so the caller may pass them uninitialised, as
        // glyph does.
        if (i == 0 || X < *lo_x) *lo_x = X;
        if (i == 0 || X > *hi_x) *hi_x = X;
        if (i == 0 || Y < *lo_y) *lo_y = Y;
        if (i == 0 || Y > *hi_y) *hi_y = Y;
    }
}

void glyph(canvas* c, int slot, float size, int code, float pivot_x, float pivot_y, float angle, float pen_x,
           float baseline_y, const rgba& colour, int mode)
{
    const font_slot* f = font_get(slot);
    if (!f) return;
    const ::glyph& g = f->glyphs[code & 255];
    // Canvas pixels per texel: size 24 over a build height of 48 gives 0.5. The next line rejects
    // a zero height or NaN size before k is used.
    float k = size / (float)f->build_height;
    if (!g.sdf || f->build_height <= 0 || !(k > 0.0f)) return;
    // the bitmap's rectangle in the rotated frame, and the canvas pixels around its corners
    float x0 = pen_x + (float)g.xoff * k, x1 = x0 + (float)g.w * k;
    float y0 = baseline_y + (float)g.yoff * k, y1 = y0 + (float)g.h * k;
    float cs = std::cos(angle), sn = std::sin(angle);
    float lo_x, hi_x, lo_y, hi_y;
    turned_bounds(x0, x1, y0, y1, cs, sn, pivot_x, pivot_y, &lo_x, &hi_x, &lo_y, &hi_y);
    int b[4];
    if (!clip(c, lo_x, hi_x, lo_y, hi_y, b)) return;
    // Texels outside the bitmap read as 0, so interpolation at the border needs no special case.
    auto texel = [&](int i, int j) { return i < 0 || j < 0 || i >= g.w || j >= g.h ? 0.0f : (float)g.sdf[j * g.w + i]; };
    each_pixel(c, b, colour, mode, [&](int px, int py) {
        // the pixel centre in the glyph's frame, then in texels (centres at whole numbers)
        float dx = (float)px + 0.5f - pivot_x, dy = (float)py + 0.5f - pivot_y;
        // This undoes turned_bounds' rotation by using the opposite sign of sn. With k = 0.5, a
        // point 1 pixel right of x0 gives u = 1.5, midway between texels 1 and 2.
        float u = (cs * dx + sn * dy - x0) / k - 0.5f;
        float v = (cs * dy - sn * dx - y0) / k - 0.5f;
        if (u < -1.0f || v < -1.0f || u > (float)g.w || v > (float)g.h) return 0.0f;
        // Floor, not a bare cast: u = -0.5 must give texel -1 with weight 0.5, while a cast would
        // give 0.
        float fi = std::floor(u), fj = std::floor(v);
        int i = (int)fi, j = (int)fj;
        float fx = u - fi, fy = v - fj;
        float value = (texel(i, j) * (1.0f - fx) + texel(i + 1, j) * fx) * (1.0f - fy) +
                      (texel(i, j + 1) * (1.0f - fx) + texel(i + 1, j + 1) * fx) * fy;
        // distance 16 texels per 128 values; one pixel of ramp at the drawn size
        float cov = (value - 128.0f) * 0.0625f * k + 0.5f;
        // Value 128 is the outline, with coverage 0.5; at k = 0.5, 144 reaches 1 and 112 reaches
        // 0. Lower results go negative and each_pixel skips them.
        return cov > 1.0f ? 1.0f : cov;
    });
}

}  // namespace draw_plain

// Negative returns the choice to GX_DRAW_PLAIN, 0 forces the fast paths, and other values force
// the plain forms.
void draw_use_plain(int on) { draw_plain::forced = on < 0 ? -1 : (on ? 1 : 0); }
