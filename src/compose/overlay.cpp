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

// Paints the label and words of a segment, but leaves the canvas alone while nothing visible has
// moved. draw_overlay works out the label's visibility and the local time of each word, writes
// them rounded into a text key and compares it with overlay_key. On a match it returns at once;
// otherwise it stores the new key, clears, and paints through paint_label and paint_word. One
// overlay_key serves all calls, so it stands for a single canvas.
static char overlay_key[OVERLAY_KEY_SIZE];   // the key of the last painting

static const rgba BOX_COLOUR = {0.24f, 0.23f, 0.26f, 0.75f};

static float clamp01(float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }

// Letter widths are measured at the incoming size, with tracking counted between letters and not
// after the last. Scaling both by one factor keeps the proportions: a total of 1000 against a
// limit of 896 turns size 150 into 134.4 and tracking 6 into 5.376.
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

// Negative input gives 0 and input above 1 gives 1, so callers can pass (time - delay) / duration
// unclamped. At 0.5 the curve has already reached 0.875.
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

const char* current_overlay_key() { return overlay_key; }

void invalidate_overlay()
{
    // Key text is built from printable characters, so a lone byte 1 matches no key. Emptying the
    // key instead would match a frame with nothing visible, and the old painting would stay on the
    // canvas.
    overlay_key[0] = 1;
    overlay_key[1] = 0;
}

// For a listed effect, number points into number_buf of the same struct, so the text lives as long
// as *out and a copied struct would still point at the original.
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
    // Table index 6 is shown as "07".
    std::snprintf(out->number_buf, sizeof out->number_buf, "%02d", e + 1);
    out->number = out->number_buf;
    out->title = effect_title(e);
    out->description = effect_description(e);
}

int overlay_side_right(const segment& s)
{
    // The first verse word decides, an even verse_index giving the right side; without a verse the
    // segment's own index does.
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
    // The exit starts after six beats, or one beat before the end if that comes sooner. In an
    // eight-beat segment it starts at beat 6, and at 6.25 out is 0.5 and the visibility 0.75. A
    // four-beat segment starts it at beat 3.
    double off = std::fmin(6.0 * SECONDS_PER_BEAT, length - SECONDS_PER_BEAT);
    float in = overlay_ease_out(float(a / (0.6 * SECONDS_PER_BEAT)));
    float out = clamp01(float((a - off) / (0.5 * SECONDS_PER_BEAT)));
    return (1.0f - out * out) * in;
}

int overlay_word_active(const segment& s, const word& w, double t, float* local)
{
    double b = (t - s.start) / SECONDS_PER_BEAT;
    *local = float(b - w.beat);
    // The end is exclusive, so of two words placed back to back just one is active at the joint.
    // *local is written for inactive words as well.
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
    // vsnprintf returns the length the text would have had, so used can pass the buffer's end and
    // must be pulled back to the terminator's position.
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
    // Visibility enters the key in steps of 1/400, so smaller changes do not cause a repaint.
    if (label_on) key_add(key, &used, "L%d|", int(400.0f * vis));
    int any = 0;
    float locals[12];
    int active[12];
    // The local arrays hold 12 entries; words past the twelfth are neither keyed nor painted.
    int count = s.word_count < 12 ? s.word_count : 12;
    for (int i = 0; i < count; i++) {
        active[i] = overlay_word_active(s, s.words[i], t, &locals[i]);
        if (!active[i]) continue;
        any = 1;
        key_add(key, &used, "W%d:%.3f|", i, double(locals[i]));
    }
    // The kick, in eighths, is keyed just when a word is active, because the label does not react
    // to it.
    if (any) key_add(key, &used, "k%d", int(8.0f * clock.kick));

    if (std::strcmp(key, overlay_key) == 0) return 0;
    // used is the key's length, so one more byte carries the terminator along.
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
        // The box keeps its width and slides: at vis 0.5 half of it is beyond the canvas edge, at
        // 1 it sits flush. The coloured strip is on the inner edge on either side.
        bx = 1280.0f - w * vis;
        fill_rect(c, bx, 636.0f, w, h, BOX_COLOUR, BLEND_NORMAL);
        fill_rect(c, bx, 636.0f, 4.0f, h, blush, BLEND_NORMAL);
        tx = bx + 26.0f;
    } else {
        bx = w * vis - w;
        fill_rect(c, bx, 636.0f, w, h, BOX_COLOUR, BLEND_NORMAL);
        fill_rect(c, bx + w - 4.0f, 636.0f, 4.0f, h, blush, BLEND_NORMAL);
        tx = bx + 22.0f;
    }
    // Text stays hidden until the box is half in, then fades up: vis 0.75 gives alpha 0.5.
    float alpha = 2.0f * (vis - 0.5f);
    if (alpha <= 0.0f) return;
    draw_text(c, FONT_MONO_BOLD, 18.0f, line1, tx, 661.0f, -1, 0, hex_colour("#f7f0e6", alpha), BLEND_NORMAL);
    draw_text(c, FONT_MONO, 13.0f, line2, tx, 681.0f, -1, 0, hex_colour("#cdb4db", alpha), BLEND_NORMAL);
}

void paint_word(canvas* c, const segment& s, int k, float local, float kick, double t)
{
    // k must be a valid word index. Credits get the segment and k rather than the word, since
    // their corner depends on the credits before them; an unknown style paints nothing.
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
