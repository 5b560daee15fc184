// Outro scene: packed bubbles, the two-ink title and the typewriter lines on paper.
#include "scenes/outro.h"
#include <cmath>
#include <cstring>
#include "draw/font.h"

namespace {

// Holds exactly 34 characters to match the % 34 in type_line_text, so change both together.
const char* const SCRAMBLE = "abcdefghijklmnopqrstuvwxyz#/+*<>01";

struct outro_line {
    const char* text;
    int font;
    float size, y, start;
};

const outro_line LINES[3] = {
    {"thanks for watching", FONT_MONO_BOLD, 26, 138, 1.2f},
    {"by vantora", FONT_MONO_BOLD, 30, 374, 2.2f},
    {"First presented at Nocturne'26 - 2026.12.12.", FONT_MONO, 22, 420, 3.0f},
};

outro_bubble bubbles[OUTRO_MAX_BUBBLES];
// -1 means not built yet.
int bubble_count = -1;

// The fixed seed repeats the same packing on every run. A rejected attempt uses three random
// numbers and an accepted one four, so adding or reordering draws changes every later bubble.
void build_bubbles() {
    uint32_t s = 42;
    int n = 0;
    for (int attempt = 0; attempt < OUTRO_ATTEMPTS && n < OUTRO_MAX_BUBBLES; attempt++) {
        float x = 960.0f * mulberry32(&s);
        float y = 540.0f * mulberry32(&s);
        float r = 4.0f + 60.0f * mulberry32(&s);
        if (n > 0) {
            // Shrinks the radius to keep a 3 pixel gap to each placed bubble: 50 pixels from the
            // centre of one with radius 30 leaves at most 17. A centre inside a bubble gives a
            // negative radius and is rejected below.
            for (int i = 0; i < n; i++) r = fminf(r, hypotf(x - bubbles[i].x, y - bubbles[i].y) - bubbles[i].r - 3.0f);
            if (!(r > 3.0f)) continue;
        }
        outro_bubble& b = bubbles[n];
        b.x = x;
        b.y = y;
        b.r = r;
        b.colour = hex_colour(PASTEL_PALETTE[n % 8], 0.55f);
        b.delay = mulberry32(&s);
        n++;
    }
    bubble_count = n;
}

void draw_two_inks(canvas* c, int font, float size, const char* text, float y, float s, float alpha) {
    draw_text(c, font, size, text, 480.0f - s, y, 0, 1, hex_colour(PINK_INK_HEX, alpha), BLEND_MULTIPLY);
    draw_text(c, font, size, text, 480.0f + s, y + 0.4f * s, 0, 1, hex_colour(BLUE_INK_HEX, alpha), BLEND_MULTIPLY);
}

}  // namespace

const outro_bubble* outro_bubbles(int* count) {
    if (bubble_count < 0) build_bubbles();
    *count = bubble_count;
    return bubbles;
}

int type_line_text(const char* text, float d, char* out) {
    out[0] = 0;
    if (!(d > 0)) return 0;
    int n = (int)strlen(text);
    if (n > OUTRO_LINE_MAX) n = OUTRO_LINE_MAX;
    // Characters typed so far: long lines go twice as fast, so the 44-character line takes 1.375
    // bars instead of 2.75.
    float e = (n > 24 ? 32.0f : 16.0f) * d;
    // Letters scramble only while the line is still being typed; past that the tick is not read (and a long
    // scene time would not fit an int).
    int tick = e < (float)n + 5.0f ? (int)(30.0f * d) : 0;
    for (int i = 0; i < n; i++) {
        char ch = text[i];
        // Untyped letters become spaces, so the string keeps its full length and the centred line
        // does not shift in a monospaced font. At e = 10, letters 0 to 5 are final, 6 to 10
        // scramble and the rest are blank.
        if ((float)i > e) ch = ' ';
        else if (ch != ' ' && (float)i > e - 5.0f) ch = SCRAMBLE[(7 * i + 13 * tick) % 34];
        out[i] = ch;
    }
    out[n] = 0;
    return 1;
}

void type_line(canvas* c, int font, float size, const char* text, float y, float d, const scene_clock* clock) {
    char shown[OUTRO_LINE_MAX + 1];
    if (!type_line_text(text, d, shown)) return;
    float alpha = fminf(d / 0.3f, 1.0f);
    draw_two_inks(c, font, size, shown, y, 6.0f * clock->kick + 2.0f, alpha);
}

void scene_outro(canvas* c, float seconds, float span, const scene_clock* clock) {
    (void)seconds;
    (void)span;
    if (bubble_count < 0) build_bubbles();
    float bars = clock->bars, k = clock->kick;
    canvas_fill(c, hex_colour(PAPER_HEX, 1), BLEND_NORMAL);
    for (int i = 0; i < bubble_count; i++) {
        const outro_bubble& b = bubbles[i];
        // With delay 0.6 a bubble appears at bar 2 and reaches full size about 1.1 bars later.
        float g = 0.9f * bars - 3.0f * b.delay;
        if (g < 0) continue;
        float e = ease_out_cubic(fminf(g, 1.0f));
        if (e > 0) fill_circle(c, b.x, b.y, (1.0f + 0.04f * k) * e * b.r, b.colour, BLEND_NORMAL);
    }
    float size = 190.0f;
    float w = text_width(FONT_DISPLAY, size, "GRIM OPAL");
    // Scales the title down to fit 864 pixels: a measured width of 1080 gives size 152.
    if (w > 864.0f) size = 864.0f / w * 190.0f;
    float y = 260.0f + 60.0f * (1.0f - ease_out_cubic(clampf(bars / 1.5f, 0, 1)));
    draw_two_inks(c, FONT_DISPLAY, size, "GRIM OPAL", y, 10.0f * k + 6.0f, 1.0f);
    for (const outro_line& l : LINES) type_line(c, l.font, l.size, l.text, l.y, bars - l.start, clock);
}
