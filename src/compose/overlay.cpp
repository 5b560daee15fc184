// The overlay: the key rule, the side rule, the label and the dispatch of the word styles.
#include "compose/overlay.h"
#include "draw/canvas.h"
#include "draw/font.h"
#include "effects/effect_table.h"
#include "timeline/timeline.h"
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

static char overlay_key[OVERLAY_KEY_SIZE];   // the key of the last painting

static const rgba BOX_COLOUR = {0.24f, 0.23f, 0.26f, 0.75f};

static float clamp01(float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }

float overlay_fit_tracked(const int* codes, int n, float* size, float* tracking, float max_width)
{
    float total = 0.0f;
    for (int m = 0; m < n; m++) total += glyph_advance(FONT_DISPLAY, *size, codes[m]);
    if (n > 1) total += *tracking * float(n - 1);
    if (total > max_width) {
        float f = max_width / total;
        *size *= f;
        *tracking *= f;
        total = max_width;
    }
    return total;
}

float overlay_ease_out(float x)
{
    if (x < 0.0f) return 0.0f;
    float c = clamp01(x);
    float r = 1.0f - c;
    return 1.0f - r * r * r;
}

uint32_t overlay_mix(uint32_t h)
{
    h ^= h >> 13;
    h *= 1540483477u;
    h ^= h >> 15;
    return h;
}

static float min_f(float a, float b) { return a < b ? a : b; }
static float max_f(float a, float b) { return a > b ? a : b; }

void overlay_fill_rect(canvas* c, float x, float y, float w, float h, const rgba& colour, int mode)
{
    if (!(w > 0.0f) || !(h > 0.0f)) return;
    float fx0 = std::floor(x), fx1 = std::ceil(x + w), fy0 = std::floor(y), fy1 = std::ceil(y + h);
    int x0 = fx0 > 0.0f ? (fx0 < float(c->w) ? int(fx0) : c->w) : 0;
    int x1 = fx1 < float(c->w) ? (fx1 > 0.0f ? int(fx1) : 0) : c->w;
    int y0 = fy0 > 0.0f ? (fy0 < float(c->h) ? int(fy0) : c->h) : 0;
    int y1 = fy1 < float(c->h) ? (fy1 > 0.0f ? int(fy1) : 0) : c->h;
    if (x0 >= x1 || y0 >= y1) return;
    uint32_t last_in = 0, last_out = 0;
    float last_k = -1.0f;
    for (int row = y0; row < y1; row++) {
        float oy = min_f(y + h, float(row + 1)) - max_f(float(row), y);
        if (oy <= 0.0f) continue;
        unsigned char* line = c->px + size_t(row) * size_t(c->w) * 4;
        for (int col = x0; col < x1; col++) {
            // Columns strictly inside the range are covered whole: ox is exactly 1 there.
            float k = oy;
            if (col == x0 || col == x1 - 1) {
                float ox = min_f(x + w, float(col + 1)) - max_f(float(col), x);
                if (ox <= 0.0f) continue;
                k = ox * oy;
            }
            unsigned char* p = line + size_t(col) * 4;
            uint32_t in;
            std::memcpy(&in, p, 4);
            if (in == last_in && k == last_k) {
                // A run of equal pixels inside the row: the same result for each.
                int end = x1 - 1;
                uint32_t* q = (uint32_t*)(void*)line;
                q[col] = last_out;
                while (col + 1 < end && q[col + 1] == last_in) q[++col] = last_out;
                continue;
            }
            blend_pixel(p, colour, k, mode);
            last_in = in;
            last_k = k;
            std::memcpy(&last_out, p, 4);
        }
    }
}

const char* current_overlay_key() { return overlay_key; }

void invalidate_overlay()
{
    overlay_key[0] = 1;
    overlay_key[1] = 0;
}

void overlay_label_texts_of(const segment& s, overlay_label_texts* out)
{
    out->number_buf[0] = 0;
    if (s.is_scene) {
        out->number = "GX";
        if (std::strcmp(s.effect, "prism") == 0) {
            out->title = "RISOGRAPH GLENZ";
            out->description = "halftone plates \xC2\xB7 canvas + webgl2";
        } else if (std::strcmp(s.effect, "anagram") == 0) {
            out->title = "ANAGRAM GENERATOR";
            out->description = "8 letters \xC2\xB7 40 320 orders \xC2\xB7 software";
        } else {
            out->title = "PARTICLE MORPH";
            out->description = "16 384 points \xC2\xB7 software splats";
        }
        return;
    }
    int e = find_effect(s.effect);
    if (e < 0) {
        out->number = out->title = out->description = "";
        return;
    }
    std::snprintf(out->number_buf, sizeof out->number_buf, "%02d", e + 1);
    out->number = out->number_buf;
    out->title = effect_title(e);
    out->description = effect_description(e);
}

int overlay_side_right(const segment& s)
{
    for (int i = 0; i < s.word_count; i++)
        if (s.words[i].style == WORD_VERSE) return (s.words[i].verse_index % 2) == 0;
    return (s.index % 2) == 0;
}

float overlay_label_vis(const segment& s, double t)
{
    if (!s.label) return 0.0f;
    double length = s.end - s.start;
    double a = t - s.start;
    if (a >= length) return 0.0f;
    double off = std::fmin(6.0 * SECONDS_PER_BEAT, length - SECONDS_PER_BEAT);
    float in = overlay_ease_out(float(a / (0.6 * SECONDS_PER_BEAT)));
    float out = clamp01(float((a - off) / (0.5 * SECONDS_PER_BEAT)));
    return (1.0f - out * out) * in;
}

int overlay_word_active(const segment& s, const word& w, double t, float* local)
{
    double b = (t - s.start) / SECONDS_PER_BEAT;
    *local = float(b - w.beat);
    return w.beat <= b && b < double(w.beat) + double(w.beats);
}

// Appends formatted text to the key, cut at its buffer.
__attribute__((format(printf, 3, 4)))
static void key_add(char* key, size_t* used, const char* fmt, ...)
{
    if (*used >= OVERLAY_KEY_SIZE - 1) return;
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(key + *used, OVERLAY_KEY_SIZE - *used, fmt, ap);
    va_end(ap);
    if (n > 0) *used += size_t(n);
    if (*used > OVERLAY_KEY_SIZE - 1) *used = OVERLAY_KEY_SIZE - 1;
}

int draw_overlay(canvas* c, const segment& s, double t, const music_clock& clock)
{
    overlay_label_texts texts;
    float vis = 0.0f;
    int label_on = 0;
    if (s.label) {
        vis = overlay_label_vis(s, t);
        overlay_label_texts_of(s, &texts);
        label_on = vis > 0.001f && texts.title[0] != 0;
    }

    char key[OVERLAY_KEY_SIZE];
    size_t used = 0;
    key[0] = 0;
    if (label_on) key_add(key, &used, "L%d|", int(400.0f * vis));
    int any = 0;
    float locals[12];
    int active[12];
    int count = s.word_count < 12 ? s.word_count : 12;
    for (int i = 0; i < count; i++) {
        active[i] = overlay_word_active(s, s.words[i], t, &locals[i]);
        if (!active[i]) continue;
        any = 1;
        key_add(key, &used, "W%d:%.3f|", i, double(locals[i]));
    }
    if (any) key_add(key, &used, "k%d", int(8.0f * clock.kick));

    if (std::strcmp(key, overlay_key) == 0) return 0;
    std::memcpy(overlay_key, key, used + 1);

    canvas_clear(c);
    if (label_on) paint_label(c, s, vis);
    for (int i = 0; i < count; i++)
        if (active[i]) paint_word(c, s, i, locals[i], clock.kick, t);
    return 1;
}

void paint_label(canvas* c, const segment& s, float vis)
{
    overlay_label_texts texts;
    overlay_label_texts_of(s, &texts);
    char line1[80];
    std::snprintf(line1, sizeof line1, "%s  %s", texts.number, texts.title);
    const char* line2 = texts.description;
    float w1 = text_width(FONT_MONO_BOLD, 18.0f, line1);
    float w2 = text_width(FONT_MONO, 13.0f, line2);
    float w = (w1 > w2 ? w1 : w2) + 56.0f;
    float h = line2[0] ? 56.0f : 36.0f;

    rgba blush = hex_colour("#ffc8dd", 1.0f);
    float bx, tx;
    if (overlay_side_right(s)) {
        bx = 1280.0f - w * vis;
        overlay_fill_rect(c, bx, 636.0f, w, h, BOX_COLOUR, BLEND_NORMAL);
        overlay_fill_rect(c, bx, 636.0f, 4.0f, h, blush, BLEND_NORMAL);
        tx = bx + 26.0f;
    } else {
        bx = w * vis - w;
        overlay_fill_rect(c, bx, 636.0f, w, h, BOX_COLOUR, BLEND_NORMAL);
        overlay_fill_rect(c, bx + w - 4.0f, 636.0f, 4.0f, h, blush, BLEND_NORMAL);
        tx = bx + 22.0f;
    }
    float alpha = 2.0f * (vis - 0.5f);
    if (alpha <= 0.0f) return;
    draw_text(c, FONT_MONO_BOLD, 18.0f, line1, tx, 661.0f, -1, 0, hex_colour("#f7f0e6", alpha), BLEND_NORMAL);
    draw_text(c, FONT_MONO, 13.0f, line2, tx, 681.0f, -1, 0, hex_colour("#cdb4db", alpha), BLEND_NORMAL);
}

void paint_word(canvas* c, const segment& s, int k, float local, float kick, double t)
{
    const word& w = s.words[k];
    switch (w.style) {
    case WORD_RISO:
    case WORD_BIG:
    case WORD_COUNT: paint_display(c, w, local, kick); break;
    case WORD_LINE: paint_line(c, w, local); break;
    case WORD_WIDE: paint_wide(c, w, local, kick); break;
    case WORD_ALERT: paint_alert(c, w, local); break;
    case WORD_CREDIT: paint_credit(c, s, k, local, kick); break;
    case WORD_VERSE: paint_verse(c, w, local); break;
    case WORD_TAG: paint_tag(c, s, w, local, t); break;
    default: break;
    }
}
