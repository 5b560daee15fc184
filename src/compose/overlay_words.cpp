// The word styles of the overlay other than the credits: display lettering, typed line and
// tag, the moving title, the verse box and the red alert.
#include "compose/overlay.h"
#include "draw/canvas.h"
#include "draw/font.h"
#include "timeline/timeline.h"
#include <cmath>
#include <cstring>

// 42 characters, matching the modulus in overlay_scramble; a change of length needs the same
// change there, or the index would miss characters or run past the end.
static const char SCRAMBLE_ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789#/+*<>";
static const float DISPLAY_MAX_WIDTH = 1152.0f;
static const float WIDE_MAX_WIDTH = 1126.4f;
static const char* ANOMALY_LINE = ">> anomaly 0x4A1 // unit RX-7 // containment check <<";

static float clamp01(float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }

// Pink ink left of the point, blue ink right of and below it, both additive.
static void plate_text(canvas* c, int slot, float size, const char* text, float x, float y, float o, float alpha)
{
    draw_text(c, slot, size, text, x - o, y, 0, 1, hex_colour("#ff8fbf", alpha), BLEND_ADD);
    draw_text(c, slot, size, text, x + o, y + 0.4f * o, 0, 1, hex_colour("#7fb8ec", alpha), BLEND_ADD);
}

// The size is chosen by style and then scaled down to fit DISPLAY_MAX_WIDTH, on the assumption
// that width grows in proportion to size: 1440 wide at 210 becomes 210 * 1152 / 1440 = 168.
// WORD_COUNT returns early and is not fitted.
float overlay_display_size(int style, const char* text)
{
    if (style == WORD_COUNT) return 360.0f;
    float size;
    if (style == WORD_BIG) {
        // Bytes, not characters: five ASCII letters give 260 - 60 = 200, while an accented letter
        // counts for each of its UTF-8 bytes.
        size_t bytes = std::strlen(text);
        size = bytes <= 1 ? 420.0f : 260.0f - 12.0f * float(bytes);
    } else {
        size = 210.0f;
    }
    float width = text_width(FONT_DISPLAY, size, text);
    if (width > DISPLAY_MAX_WIDTH) size *= DISPLAY_MAX_WIDTH / width;
    return size;
}

void paint_display(canvas* c, const word& w, float local, float kick)
{
    // The word lands 12% too large and settles fast: the factor is 1.12 at local 0 and about 1.006
    // at 0.5.
    float size = overlay_display_size(w.style, w.text) * (1.0f + 0.12f * std::exp(-6.0f * local));
    float offset, alpha;
    if (w.style == WORD_RISO) {
        offset = 7.0f + 12.0f * kick;
        alpha = 0.92f;
    } else if (w.style == WORD_BIG) {
        offset = 4.0f + 18.0f * kick;
        alpha = 0.92f;
    } else {
        offset = 4.0f + 18.0f * kick;
        // This style fades from the start and is gone at local 1.67; the other two hold their
        // alpha.
        alpha = clamp01(1.0f - 0.6f * local);
    }
    if (alpha <= 0.0f) return;
    plate_text(c, FONT_DISPLAY, size, w.text, 640.0f, 370.0f, offset, alpha);
}

// Types eight bytes per unit of local and puts a '_' cursor behind an unfinished text: "ABCDEF" at
// 0.3 gives floor(2.4) = 2, so "AB_". Returns 1 once the typing has reached the end of text.
// out_size must be at least 1.
int overlay_typed_text(const char* text, float local, char* out, int out_size)
{
    int len = int(std::strlen(text));
    float f = std::floor(8.0f * local);
    // The limits are tested while the value is still a float, so a negative or huge local never
    // reaches the conversion to int.
    int n = f <= 0.0f ? 0 : (f >= float(len) ? len : int(f));
    // A cut inside a multi-byte character shows the whole characters before it.
    if (n < len)
        while (n > 0 && (((unsigned char)text[n]) & 0xC0) == 0x80) n--;
    // Decided before the cut to out_size, so a text too long for the buffer still counts as
    // complete when its time is up.
    int complete = n >= len;
    // Two bytes stay free, for the cursor and the terminating zero.
    if (n > out_size - 2) n = out_size - 2;
    if (n < 0) n = 0;
    std::memcpy(out, text, size_t(n));
    int end = n;
    if (!complete && end < out_size - 1) out[end++] = '_';
    out[end] = 0;
    return complete;
}

// Fades in over the first half beat and out over the last 0.75: with beats 4 and local 3.7 the
// result is 0.3 / 0.75 = 0.4.
float overlay_typing_alpha(float local, float beats)
{
    return clamp01(2.0f * local) * clamp01((beats - local) / 0.75f);
}

void paint_line(canvas* c, const word& w, float local)
{
    char shown[72];
    overlay_typed_text(w.text, local, shown, sizeof shown);
    float alpha = overlay_typing_alpha(local, w.beats);
    if (alpha <= 0.0f) return;
    draw_text(c, FONT_MONO, 30.0f, shown, 640.0f, 561.6f, 0, 1, hex_colour("#f7f0e6", alpha), BLEND_NORMAL);
}

void paint_tag(canvas* c, const segment& s, const word& w, float local, double t)
{
    float ex[3];
    segment_extras(&s, t, ex);
    // A perspective factor: 1 when ex[2] is 0, about 1.117 when it is 1. Size and distance from
    // the screen centre (640, 360) both scale by it, so the tag moves as if fixed in space.
    float k = 11.5f / (11.5f - 1.2f * ex[2]);
    float size = 26.0f * k;
    char shown[72];
    overlay_typed_text(w.text, local, shown, sizeof shown);
    float alpha = overlay_typing_alpha(local, w.beats);
    if (alpha <= 0.0f) return;
    // Measured on the whole text, not on the part typed so far, so the left edge stays put while
    // letters appear. The full text ends at x = 1136 when k is 1.
    float x = 640.0f + 496.0f * k - text_width(FONT_MONO, size, w.text);
    draw_text(c, FONT_MONO, size, shown, x, 360.0f + 122.0f * k, -1, 1, hex_colour("#f7f0e6", alpha), BLEND_NORMAL);
}

// The character depends on nothing but the arguments, so a frame looks the same whenever it is
// painted. It changes 24 times per unit of local; m and salt set neighbouring letters and separate
// uses apart.
char overlay_scramble(float local, int m, uint32_t salt)
{
    uint32_t step = uint32_t(int64_t(std::floor(24.0f * local)));
    uint32_t h = (step * 40503u) ^ salt ^ (uint32_t(m) * 2654435761u);
    h = overlay_mix(h);
    return SCRAMBLE_ALPHABET[h % 42u];
}

// One flown-in letter: two print plates and the light top layer, centred on (x, y).
static void flown_glyph(canvas* c, float size, int code, float x, float y, float o, float plate_alpha, float top_alpha)
{
    draw_glyph_centred(c, FONT_DISPLAY, size, code, 0.0f, 0.0f, 0.0f, x - o, y, hex_colour("#ff8fbf", plate_alpha), BLEND_ADD);
    draw_glyph_centred(c, FONT_DISPLAY, size, code, 0.0f, 0.0f, 0.0f, x + o, y + 0.4f * o, hex_colour("#7fb8ec", plate_alpha), BLEND_ADD);
    draw_glyph_centred(c, FONT_DISPLAY, size, code, 0.0f, 0.0f, 0.0f, x, y, rgba{1.0f, 0.94f, 0.86f, top_alpha}, BLEND_NORMAL);
}

// Letters are laid out from the left of a centred line, each with its own entry and exit time, and
// a rule grows beneath them. Characters after the 64th are dropped.
void paint_wide(canvas* c, const word& w, float local, float kick)
{
    int codes[64];
    int n = 0;
    const char* p = w.text;
    while (*p && n < 64) codes[n++] = utf8_next(&p);

    float size = 62.0f;
    float progress = local / w.beats;
    float tracking = 62.0f * (0.95f - 0.45f * overlay_ease_out(progress));
    // size and tracking go in by address and may come back smaller to fit, so everything below has
    // to use them after this call.
    float total = overlay_fit_tracked(codes, n, &size, &tracking, WIDE_MAX_WIDTH);

    float x = 640.0f - total / 2.0f;
    float o = 3.0f + 9.0f * kick;
    for (int m = 0; m < n; m++) {
        float adv = glyph_advance(FONT_DISPLAY, size, codes[m]);
        // Letter m starts 0.25 * m beats in and takes 0.75 to land: letter 4 flies from 1.0 to
        // 1.75.
        float a = (local - 0.25f * float(m)) / 0.75f;
        // The exit starts one beat before the end, 0.08 later per letter, and lasts 0.4: with 8
        // beats, letter 5 leaves from 7.4 to 7.8.
        float u = clamp01((local - (w.beats - 1.0f) - 0.08f * float(m)) / 0.4f);
        float e = overlay_ease_out(a < 1.0f ? a : 1.0f);
        float vis = (1.0f - u) * e;
        if (a >= 0.0f && vis > 0.0f && codes[m] != ' ') {
            float y = 244.8f + (1.0f - e) * 26.0f - 18.0f * u;
            // Scrambled while flying in or leaving, the real letter in between. The advance above
            // comes from the real letter, so the line does not shake as the characters change.
            int code = (a < 1.0f || u > 0.0f) ? overlay_scramble(local, m, 0) : codes[m];
            flown_glyph(c, size, code, x + adv / 2.0f, y, o, 0.8f * vis, 0.9f * vis);
        }
        // Hidden letters and spaces advance x too, which keeps each letter's place independent of
        // which others show.
        x += adv + tracking;
    }

    // The rule starts half a beat in, with f reaching 1 two beats later, and shrinks back to
    // nothing over the last 0.75 beat. It stays centred on x = 640 throughout.
    float f = (local - 0.5f) * 0.5f;
    if (f >= 0.0f) {
        float width = total * overlay_ease_out(f);
        float leave = (local - (w.beats - 0.75f)) / 0.75f;
        if (leave > 0.0f) width *= 1.0f - (leave < 1.0f ? leave : 1.0f);
        if (width > 1.0f)
            fill_rect(c, 640.0f - width / 2.0f, 244.8f + 0.62f * size, width, 2.0f, hex_colour("#ffb37a", 0.85f), BLEND_NORMAL);
    }
}

// The box slides in from a screen edge and back out over the last half beat; e is the share of its
// width on screen.
void paint_verse(canvas* c, const word& w, float local)
{
    float width = text_width(FONT_ITALIC, 30.0f, w.text) + 66.0f;
    float leave = clamp01(2.0f * (local - (w.beats - 0.5f)));
    float e = overlay_ease_out(local / 0.6f) * (1.0f - leave * leave);
    rgba box = {0.24f, 0.23f, 0.26f, 0.75f};
    rgba blush = hex_colour("#ffc8dd", 1.0f);
    float bx, tx;
    // Odd verses come from the right, even ones from the left. The blush strip sits on the edge
    // facing the middle, and the text keeps 36 pixels from that side and 30 from the other, which
    // makes up the 66 added to the width.
    if (w.verse_index % 2 != 0) {
        bx = 1280.0f - width * e;
        fill_rect(c, bx, 446.4f, width, 58.0f, box, BLEND_NORMAL);
        fill_rect(c, bx, 446.4f, 4.0f, 58.0f, blush, BLEND_NORMAL);
        tx = bx + 36.0f;
    } else {
        bx = width * e - width;
        fill_rect(c, bx, 446.4f, width, 58.0f, box, BLEND_NORMAL);
        fill_rect(c, bx + width - 4.0f, 446.4f, 4.0f, 58.0f, blush, BLEND_NORMAL);
        tx = bx + 30.0f;
    }
    // The text stays hidden until half the box is out, then fades in: e = 0.75 gives alpha 0.5.
    float alpha = 2.0f * (e - 0.5f);
    if (alpha <= 0.0f) return;
    draw_text(c, FONT_ITALIC, 30.0f, w.text, tx, 475.4f, -1, 1, hex_colour("#f7f0e6", alpha), BLEND_NORMAL);
}

// The jitter holds for 1/30 of a unit of local and then jumps, within 18 pixels sideways and 5 up
// or down. The word's beat goes into the hash so that different alerts shake differently.
void overlay_alert_jitter(float local, float beat, float* jx, float* jy, float* stripe_shift)
{
    int64_t n = int64_t(std::floor(30.0f * local));
    uint32_t h = (uint32_t(n) * 2654435761u) ^ uint32_t(int32_t(beat * 9781.0f));
    h = overlay_mix(h);
    *jx = (float(h & 255u) / 255.0f - 0.5f) * 36.0f;
    *jy = (float((h >> 8) & 255u) / 255.0f - 0.5f) * 10.0f;
    *stripe_shift = (n & 1) ? 28.0f : 0.0f;
}

void paint_alert(canvas* c, const word& w, float local)
{
    float jx, jy, shift;
    overlay_alert_jitter(local, w.beat, &jx, &jy, &shift);
    // The wash covers the whole overlay canvas at coverage 1: the translucent canvas fill is the same blend.
    rgba wash = {1.0f, 0.04f, 0.03f, 0.2f};
    if (c->w == OVERLAY_WIDTH && c->h == OVERLAY_HEIGHT)
        canvas_fill(c, wash, BLEND_NORMAL);
    else
        fill_rect(c, 0.0f, 0.0f, 1280.0f, 720.0f, wash, BLEND_NORMAL);
    // Everything hung on by and bb follows the vertical jitter; the sideways one moves the big
    // lettering alone.
    float by = 276.0f + jy;
    float bb = by + 168.0f;
    fill_rect(c, 0.0f, by, 1280.0f, 168.0f, rgba{0.07f, 0.0f, 0.0f, 0.86f}, BLEND_NORMAL);

    rgba stripe = {1.0f, 0.16f, 0.1f, 0.95f};
    // Stripes repeat every 56 pixels and are 28 wide, so the shift of 28 swaps stripe and gap.
    // Starting at -1 fills the left edge when shifted. Each stripe is a slanted parallelogram of
    // two triangles, one row above the band and one below.
    for (int m = -1; m <= 23; m++) {
        float x = 56.0f * float(m) + shift;
        fill_triangle(c, x, by, x + 28.0f, by, x + 48.0f, by - 20.0f, stripe, BLEND_NORMAL);
        fill_triangle(c, x, by, x + 48.0f, by - 20.0f, x + 20.0f, by - 20.0f, stripe, BLEND_NORMAL);
        fill_triangle(c, x, bb + 20.0f, x + 28.0f, bb + 20.0f, x + 48.0f, bb, stripe, BLEND_NORMAL);
        fill_triangle(c, x, bb + 20.0f, x + 48.0f, bb, x + 20.0f, bb, stripe, BLEND_NORMAL);
    }

    float size = 132.0f;
    float width = text_width(FONT_DISPLAY, size, w.text);
    if (width > DISPLAY_MAX_WIDTH) size *= DISPLAY_MAX_WIDTH / width;
    // Red goes 9 left and 3 up, cyan 9 right and 3 down, both additive; the near-white copy has to
    // come last to cover their overlap and leave coloured fringes.
    draw_text(c, FONT_DISPLAY, size, w.text, 631.0f + jx, 354.0f + jy, 0, 1, rgba{1.0f, 0.1f, 0.08f, 0.95f}, BLEND_ADD);
    draw_text(c, FONT_DISPLAY, size, w.text, 649.0f + jx, 360.0f + jy, 0, 1, rgba{0.1f, 0.85f, 1.0f, 0.7f}, BLEND_ADD);
    draw_text(c, FONT_DISPLAY, size, w.text, 640.0f + jx, 357.0f + jy, 0, 1, rgba{1.0f, 0.95f, 0.92f, 1.0f}, BLEND_NORMAL);
    draw_text(c, FONT_MONO_BOLD, 17.0f, ANOMALY_LINE, 640.0f, by + 150.0f, 0, 1, rgba{1.0f, 0.5f, 0.4f, 0.95f}, BLEND_NORMAL);
}
