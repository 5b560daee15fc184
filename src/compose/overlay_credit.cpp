// The credits screen of the overlay: corner brackets, the role in one corner, the name (or the
// robot head) in the opposite one, and the connector between them.
#include "compose/overlay.h"
#include "draw/canvas.h"
#include "draw/font.h"
#include "timeline/timeline.h"
#include <cmath>
#include <cstdio>
#include <cstring>

// Computes a credit's whole animation from its local beat time, with no state between frames, so a
// given moment can be painted on its own. paint_credit picks the slot, splits the text and derives
// the exit progress that the brackets, role and connector share. paint_role reports where the
// connector starts, and paint_name or the robot branch supplies where it ends, so the line has to
// come last. Role and name sit in opposite corners, and the slot decides which.
static const char ROBOT_EMOJI[] = "\xF0\x9F\xA4\x96";   // U+1F916
static const float NAME_MAX_WIDTH = 896.0f;

static float clamp01(float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }

// Counts the credit words before k and wraps at three, so the fourth credit of a segment is back
// in slot 0. The result stays within 0..2, which paint_credit relies on to index its table of
// centres.
int overlay_credit_slot(const segment& s, int k)
{
    int before = 0;
    for (int i = 0; i < k && i < s.word_count; i++)
        if (s.words[i].style == WORD_CREDIT) before++;
    return before % 3;
}

void overlay_credit_counter(int slot, char* out, int out_size)
{
    std::snprintf(out, size_t(out_size), "%02d / 03", slot + 1);
}

void overlay_credit_split(const char* text, char* role, int role_size, char* name, int name_size)
{
    // The first bar splits, so later bars stay in the name. "DESIGN|ANA" gives a role of 6 bytes
    // and the name "ANA"; without a bar the length stays 0 and the whole text is the name. Both
    // parts are cut to their buffers by bytes, and both sizes must be at least 1.
    const char* bar = std::strchr(text, '|');
    const char* name_start = text;
    size_t role_len = 0;
    if (bar) {
        role_len = size_t(bar - text);
        name_start = bar + 1;
    }
    if (role_len > size_t(role_size - 1)) role_len = size_t(role_size - 1);
    std::memcpy(role, text, role_len);
    role[role_len] = 0;
    std::snprintf(name, size_t(name_size), "%s", name_start);
}

int overlay_is_robot(const char* name)
{
    // The match is on the whole string, so an extra space or any other byte makes the name be
    // drawn as letters.
    return std::strcmp(name, ROBOT_EMOJI) == 0;
}

// Where a slot's role sits and which way it is aligned.
struct credit_anchor { float x, y; int right; };

static credit_anchor anchor_of(int slot)
{
    if (slot == 1) return credit_anchor{1202.0f, 636.0f, 1};
    if (slot == 2) return credit_anchor{1202.0f, 124.0f, 1};
    return credit_anchor{78.0f, 124.0f, 0};
}

// The four corner brackets around the frame 34..1246 x 34..686.
static void paint_brackets(canvas* c, float v)
{
    // v is the arm length in pixels. Arms start at the corners and grow inwards, which is why the
    // right and bottom ones subtract v; half centres each stroke on the frame line.
    if (v <= 0.0f) return;
    rgba lilac = hex_colour("#cdb4db", 0.6f);
    const float th = 1.5f, half = 0.75f;
    const float l = 34.0f, r = 1246.0f, t = 34.0f, b = 686.0f;
    fill_rect(c, l, t - half, v, th, lilac, BLEND_NORMAL);
    fill_rect(c, l - half, t, th, v, lilac, BLEND_NORMAL);
    fill_rect(c, r - v, t - half, v, th, lilac, BLEND_NORMAL);
    fill_rect(c, r - half, t, th, v, lilac, BLEND_NORMAL);
    fill_rect(c, l, b - half, v, th, lilac, BLEND_NORMAL);
    fill_rect(c, l - half, b - v, th, v, lilac, BLEND_NORMAL);
    fill_rect(c, r - v, b - half, v, th, lilac, BLEND_NORMAL);
    fill_rect(c, r - half, b - v, th, v, lilac, BLEND_NORMAL);
}

// The bar, counter and typed role of a slot; returns the role's inner end for the connector.
static void paint_role(canvas* c, const char* role, int slot, float local, float u, float q, float* inner_x, float* inner_y)
{
    credit_anchor an = anchor_of(slot);
    // On exit the role slides up to 40 pixels outwards, towards the edge it is aligned to.
    float ax = an.right ? an.x + 40.0f * u : an.x - 40.0f * u;
    float ay = an.y;

    // The bar grows over 0.6 beats. On the right its right edge stays fixed, so it extends to the
    // left.
    float bar_w = 76.0f * overlay_ease_out(local / 0.6f);
    fill_rect(c, an.right ? ax - bar_w : ax, ay - 60.0f, bar_w, 5.0f, hex_colour("#ffc8dd", q), BLEND_NORMAL);

    char counter[16];
    overlay_credit_counter(slot, counter, sizeof counter);
    draw_text(c, FONT_MONO, 20.0f, counter, ax, ay - 74.0f, an.right ? 1 : -1, 0, hex_colour("#cdb4db", 0.8f * q), BLEND_NORMAL);

    int len = int(std::strlen(role));
    // Typing runs at ten bytes per beat. The range is checked while the value is still a float, so
    // the conversion to int gets a number between 0 and len.
    float f = std::floor(10.0f * local);
    int n = f <= 0.0f ? 0 : (f >= float(len) ? len : int(f));
    if (n < len)
        while (n > 0 && (((unsigned char)role[n]) & 0xC0) == 0x80) n--;
    // paint_credit passes a role of at most 63 bytes, which leaves room here for the cursor and
    // the terminator.
    char shown[72];
    std::memcpy(shown, role, size_t(n));
    int end = n;
    int blink_on = (local - std::floor(local)) < 0.5f;
    // The cursor is steady while typing; once the role is complete it shows in the first half of
    // each beat.
    if (n < len || blink_on) shown[end++] = '_';
    shown[end] = 0;

    // Measures the full role, not the typed part, so right-aligned text and the connector's start
    // stay put while letters appear.
    float role_w = text_width(FONT_MONO_BOLD, 50.0f, role);
    float x = an.right ? ax - role_w : ax;
    draw_text(c, FONT_MONO_BOLD, 50.0f, shown, x, ay, -1, 0, hex_colour("#f7f0e6", q), BLEND_NORMAL);

    *inner_x = an.right ? ax - role_w - 24.0f : ax + role_w + 24.0f;
    *inner_y = ay - 10.0f;
}

// The name in flown-in letters; returns the connector's end point.
static void paint_name(canvas* c, const char* name, int slot, float local, float beats, float kick, float* end_x, float* end_y)
{
    int codes[64];
    int n = 0;
    const char* p = name;
    while (*p && n < 64) codes[n++] = utf8_next(&p);

    // Names of up to three characters get the large lettering; either size may still shrink to fit
    // the width limit.
    float size = n <= 3 ? 260.0f : 150.0f;
    float tracking = n <= 3 ? 10.4f : 6.0f;
    float total = overlay_fit_tracked(codes, n, &size, &tracking, NAME_MAX_WIDTH);
    // The name goes to the vertical side away from the role: at the top for slot 1, at the bottom
    // otherwise. At size 150 the centre line is 141 or 588.
    float mid = slot == 1 ? 0.42f * size + 78.0f : 642.0f - 0.36f * size;
    float x = slot == 0 ? 1202.0f - total : 78.0f;
    *end_x = slot == 0 ? x - 18.0f : x + total + 10.0f;
    *end_y = mid;

    // Distance of the two colour plates from the letter: at size 150 it is 4 pixels at rest and 16
    // at kick 1.
    float o = (4.0f + 12.0f * kick) * size / 150.0f;
    // Names at the bottom rise into place from 30 pixels below; names at the top drop from above.
    float dir = slot == 1 ? -1.0f : 1.0f;
    uint32_t salt = 77u * uint32_t(slot);
    for (int m = 0; m < n; m++) {
        float adv = glyph_advance(FONT_DISPLAY, size, codes[m]);
        // Entry progress: letters start 0.2 beats apart and take 0.6 each, so letter 3 flies in
        // from 0.95 to 1.55.
        float a = (local - 0.35f - 0.2f * float(m)) / 0.6f;
        // Exit progress, staggered by 0.06 beats: in an eight-beat word letter 5 fades from 7.55
        // to 7.95.
        float u = (local - (beats - 0.75f) - 0.06f * float(m)) / 0.4f;
        float e = overlay_ease_out(a < 1.0f ? a : 1.0f);
        float vis = u < 0.0f ? e : (1.0f - (u < 1.0f ? u : 1.0f)) * e;
        if (a >= 0.0f && vis > 0.0f && codes[m] != ' ') {
            // Letters are scrambled while they enter or leave. The advance comes from the real
            // letter, so the changing shapes do not shift the row.
            int code = (a < 1.0f || u > 0.0f) ? overlay_scramble(local, m, salt) : codes[m];
            float y = mid + dir * (1.0f - e) * 30.0f;
            float cx = x + adv / 2.0f;
            draw_glyph_centred(c, FONT_DISPLAY, size, code, 0.0f, 0.0f, 0.0f, cx - o, y, hex_colour("#ff8fbf", 0.8f * vis), BLEND_ADD);
            draw_glyph_centred(c, FONT_DISPLAY, size, code, 0.0f, 0.0f, 0.0f, cx + o, y + 0.4f * o, hex_colour("#7fb8ec", 0.8f * vis), BLEND_ADD);
            // The body is painted after the two additive plates, so they show mainly as coloured
            // fringes.
            draw_glyph_centred(c, FONT_DISPLAY, size, code, 0.0f, 0.0f, 0.0f, cx, y, rgba{1.0f, 0.94f, 0.86f, 0.92f * vis}, BLEND_NORMAL);
        }
        // Spaces skip the drawing above but still have to move x on.
        x += adv + tracking;
    }
}

void paint_credit(canvas* c, const segment& s, int k, float local, float kick)
{
    const word& w = s.words[k];
    int slot = overlay_credit_slot(s, k);
    char role[64], name[64];
    overlay_credit_split(w.text, role, sizeof role, name, sizeof name);

    // Exit progress over the last 0.75 beats: with eight beats, local 7.625 gives u = 0.5. o is
    // what remains, and q adds a fade-in over the first quarter beat.
    float u = clamp01((local - (w.beats - 0.75f)) / 0.75f);
    float o = 1.0f - u;
    float q = clamp01(4.0f * local) * o;

    paint_brackets(c, 22.0f * overlay_ease_out(2.0f * local) * o);

    float rx = 0.0f, ry = 0.0f;
    int has_role = role[0] != 0;
    if (has_role) paint_role(c, role, slot, local, u, q, &rx, &ry);

    float nx, ny;
    if (overlay_is_robot(name)) {
        static const float centre[3][2] = {{1016.0f, 477.0f}, {264.0f, 264.0f}, {264.0f, 477.0f}};
        float cx = centre[slot][0], cy = centre[slot][1];
        // The cube makes the robot shrink fast on exit: o = 0.5 leaves an eighth of its size, 37.5
        // of 300. Tiny remainders are not drawn.
        float o3 = o * o * o;
        if (o3 > 0.02f) {
            // The robot slides in over 0.9 beats from 60 pixels further out, from the right in
            // slot 0 and from the left otherwise.
            float slide = 1.0f - clamp01(local / 0.9f);
            float dx = 60.0f * slide * slide * slide;
            paint_robot(c, slot == 0 ? cx + dx : cx - dx, cy, 300.0f * o3, local, kick);
        }
        // The end point lies beside the full-size head, on the side facing the role. It ignores
        // slide and shrinking, so the connector's direction stays steady.
        nx = slot == 0 ? cx - 186.0f : cx + 186.0f;
        ny = slot == 1 ? cy + 135.0f : cy - 135.0f;
    } else {
        paint_name(c, name, slot, local, w.beats, kick, &nx, &ny);
    }

    if (!has_role) return;
    // The line grows from the role between beats 0.3 and 1.5, and the factor o draws it back
    // towards the role on exit.
    float reach = overlay_ease_out((local - 0.3f) / 1.2f) * o;
    if (reach <= 0.0f) return;
    float ex = rx + (nx - rx) * reach, ey = ry + (ny - ry) * reach;
    draw_line(c, rx, ry, ex, ey, 1.2f, hex_colour("#cdb4db", 0.45f * o), BLEND_NORMAL);
}

// An additive glow around (x, y): alpha a0 in the centre falling linearly to 0 at radius r.
static void paint_glow(canvas* c, float x, float y, float r, const rgba& colour, float a0)
{
    // Besides skipping invisible glows, this keeps the division by r below from meeting zero.
    if (r <= 0.0f || a0 <= 0.0f) return;
    int x0 = int(std::floor(x - r)), x1 = int(std::ceil(x + r));
    int y0 = int(std::floor(y - r)), y1 = int(std::ceil(y + r));
    // Clipping keeps the pixel writes inside the canvas; a glow wholly outside leaves an empty
    // range and the loops do not run.
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > c->w) x1 = c->w;
    if (y1 > c->h) y1 = c->h;
    rgba col = colour;
    for (int py = y0; py < y1; py++) {
        unsigned char* row = c->px + size_t(py) * size_t(c->w) * 4;
        for (int px = x0; px < x1; px++) {
            // Distances are taken from pixel centres, hence the half. With r = 40 and a0 = 0.4, a
            // pixel 10 away gets alpha 0.3.
            float dx = float(px) + 0.5f - x, dy = float(py) + 0.5f - y;
            float d = std::sqrt(dx * dx + dy * dy);
            float f = 1.0f - d / r;
            if (f <= 0.0f) continue;
            col.a = a0 * f;
            blend_pixel(row + size_t(px) * 4, col, 1.0f, BLEND_ADD);
        }
    }
}

void paint_robot(canvas* c, float x, float cy, float u, float local, float kick)
{
    // All measures scale with u, so the head can shrink as one piece: u = 300 gives a face of 288
    // by 210.
    float W = 0.96f * u, H = 0.7f * u;
    float left = x - W / 2.0f;
    float top = cy - H / 2.0f + 0.08f * u;
    float v = local - 0.2f;
    v = v < 0.0f ? 0.0f : (v > 99.0f ? 99.0f : v);
    // The parts come in overlapping stages a quarter beat apart, each taking half a beat: face,
    // antenna and visor, eyes, mouth. The last is complete at v = 1.25, which is local 1.45.
    float pop = overlay_ease_out(2.0f * v);
    float e1 = overlay_ease_out(2.0f * (v - 0.25f));
    float e2 = overlay_ease_out(2.0f * (v - 0.5f));
    float e3 = overlay_ease_out(2.0f * (v - 0.75f));

    rgba light = {1.0f, 0.94f, 0.86f, 1.0f};
    rgba lamp = hex_colour("#ff5d73", 1.0f);
    rgba cyan = hex_colour("#5ff2ff", 1.0f);
    rgba night = hex_colour("#1c1830", 1.0f);

    // The silhouette in the two print plates.
    float d = (4.0f + 10.0f * kick) * u / 260.0f;
    float rise = 0.3f * H * (1.0f - pop);
    for (int plate = 0; plate < 2; plate++) {
        float ox = plate == 0 ? -d : d, oy = plate == 0 ? 0.0f : 0.4f * d;
        rgba ink = hex_colour(plate == 0 ? "#ff8fbf" : "#7fb8ec", 0.8f * pop);
        fill_rect(c, left - 0.09f * u + ox, cy - 0.02f * u + oy, 0.09f * u, 0.26f * u, ink, BLEND_ADD);
        fill_rect(c, left + W + ox, cy - 0.02f * u + oy, 0.09f * u, 0.26f * u, ink, BLEND_ADD);
        fill_rect(c, left + W / 4.0f + ox, top + rise + oy, W / 2.0f, H, ink, BLEND_ADD);
        fill_rect(c, left + ox, top + 0.18f * H + oy, W, 0.64f * H, ink, BLEND_ADD);
    }

    // The antenna with its lamp.
    if (e1 > 0.0f) {
        float tip = top - 0.2f * u * e1;
        rgba stick = light;
        stick.a = e1;
        draw_line(c, x, top, x, tip, 0.025f * u, stick, BLEND_NORMAL);
        fill_circle(c, x, tip, (0.045f + 0.025f * kick) * u * e1, lamp, BLEND_NORMAL);
        paint_glow(c, x, tip, 0.16f * u, lamp, (0.4f + kick) * 0.5f * e1);
    }

    // Ear panels and the face, rising into place as they pop.
    if (pop > 0.0f) {
        rgba face = light;
        face.a = pop;
        // Ear panels reach one pixel into the face, which is painted after them, so no gap shows
        // at the seam.
        fill_round_rect(c, left - 0.07f * u, cy - 0.01f * u, 0.07f * u + 1.0f, 0.22f * u, 0.02f * u, face);
        fill_round_rect(c, left + W - 1.0f, cy - 0.01f * u, 0.07f * u + 1.0f, 0.22f * u, 0.02f * u, face);
        fill_round_rect(c, left, top + rise, W, H, 0.12f * u, face);
    }

    // The visor with the eyes and the mouth.
    if (e1 <= 0.0f) return;
    float vx = left + 0.1f * W, vy = top + 0.2f * H, vw = 0.8f * W, vh = 0.38f * H;
    rgba visor = night;
    visor.a = e1;
    fill_round_rect(c, vx, vy, vw, vh, 0.45f * vh, visor);

    if (e2 > 0.0f) {
        // The eyes close to 15 percent height for the last 0.3 of every 4 beats. At the cap of 99
        // the phase is 0.75, so they rest open.
        float blink = (v / 4.0f - std::floor(v / 4.0f)) > 3.7f / 4.0f ? 0.15f : 1.0f;
        float ew = 0.1f * W * e2, eh = 0.15f * H * e2 * blink;
        float ey = vy + 0.42f * vh;
        for (int side = -1; side <= 1; side += 2) {
            float ex = x + float(side) * 0.17f * W;
            paint_glow(c, ex, ey, 1.5f * ew, cyan, 0.35f * e2);
            // The radius follows the shorter side, so it still fits when a blink flattens the eye.
            fill_round_rect(c, ex - ew / 2.0f, ey - eh / 2.0f, ew, eh, 0.3f * (ew < eh ? ew : eh), cyan);
        }
    }

    float bar_w = 0.05f * W, gap = 0.035f * W, bar_h = 0.045f * H;
    float my = vy + 0.78f * vh;
    // Centres the row of five bars and four gaps, 0.39 W in all, under the eyes.
    float mx = x - (5.0f * bar_w + 4.0f * gap) / 2.0f;
    for (int i = 0; i < 5; i++) {
        // Bars appear from left to right: at e3 = 0.5 the first three are lit. The middle one
        // grows with the kick, to 2.5 times its height at kick 1.
        if (!(e3 > 0.2f * float(i))) continue;
        float h = i == 2 ? bar_h * (1.0f + 1.5f * kick) : bar_h;
        fill_rect(c, mx + float(i) * (bar_w + gap), my - h / 2.0f, bar_w, h, cyan, BLEND_NORMAL);
    }
}
