// Greets scene: names assembled from scattered two-ink letters, rings of dots and a ticker.
#include "scenes/greets.h"
#include <cmath>
#include <cstdio>
#include <cstring>
#include "draw/font.h"

// Fictional groups of our own, in showing order.
const char* const GREETS_LIST[GREETS_COUNT] = {
    "Quiet Lanternworks",
    "Velvet Parallax",
    "Nine Copper Moths",
    "Hollowglass",
    "Saltmarsh Audio Guild",
    "Kestrel & Tin",
    "Brassmoth Collective",
    "Umber Static",
    "The Lowtide Orchestra",
    "Marigold Vector Club",
    "Slow Orbit Signal Society",
    "Kj\xc3\xb6lvann Rendering\n& Paper Syndicate",
    "Cobalt Fern",
    "Ampersand Foundry",
    "Drowsy Oscillators",
    "Pale Harbour Lights",
};

namespace {

const float PI_F = 3.14159265358979f;
const float BEAT = (float)SCENE_SECONDS_PER_BEAT;
const float LEAVE_BEATS = 0.7f;
// The beat where the last name begins: fourteen stays of 1.5 and one of 3 add up to 24. Changing a
// stay or the list means changing this number as well.
const float LAST_START = 24.0f;

float vectors[GREETS_COUNT][GREET_MAX_BYTES * 3];
bool vectors_built = false;
char ticker[GREETS_COUNT * (GREET_MAX_BYTES + 8) + 1];
float ticker_width = 0;

float stay_beats(int i) { return i == 11 ? 3.0f : 1.5f; }

// Fills the scatter vectors and the ticker once. All names draw from one random stream in list
// order, so changing a name's byte length also changes the scatter of every name after it.
void build_vectors() {
    uint32_t s = 926;
    for (int n = 0; n < GREETS_COUNT; n++) {
        int len = (int)strlen(GREETS_LIST[n]);
        for (int b = 0; b < len && b < GREET_MAX_BYTES; b++)
            for (int k = 0; k < 3; k++) vectors[n][b * 3 + k] = 2.0f * mulberry32(&s) - 1.0f;
    }
    size_t at = 0;
    for (int n = 0; n < GREETS_COUNT; n++) {
        // The bound keeps one byte free for the closing zero, and the line feed of the two-line
        // name becomes a space because the ticker is a single line.
        for (const char* p = GREETS_LIST[n]; *p && at + 1 < sizeof ticker; p++) ticker[at++] = *p == '\n' ? ' ' : *p;
        const char* sep = "  \xc2\xb7  ";
        for (const char* p = sep; *p && at + 1 < sizeof ticker; p++) ticker[at++] = *p;
    }
    ticker[at] = 0;
    // The measured text ends with a separator, so copies placed one width apart join without a
    // visible seam.
    ticker_width = text_width(FONT_MONO, 15, ticker);
    vectors_built = true;
}

// Splits a name into at most two lines, each truncated to 63 bytes.
int split_lines(const char* name, char lines[2][GREET_LINE_MAX + 1]) {
    const char* nl = strchr(name, '\n');
    int count = nl ? 2 : 1;
    size_t len0 = nl ? (size_t)(nl - name) : strlen(name);
    if (len0 > GREET_LINE_MAX) len0 = GREET_LINE_MAX;
    memcpy(lines[0], name, len0);
    lines[0][len0] = 0;
    if (nl) {
        size_t len1 = strlen(nl + 1);
        if (len1 > GREET_LINE_MAX) len1 = GREET_LINE_MAX;
        memcpy(lines[1], nl + 1, len1);
        lines[1][len1] = 0;
    }
    return count;
}

void draw_rings(canvas* c, float B, float kick) {
    for (int i = 0; i < 7; i++) {
        float R = (1.0f + 0.05f * kick) * (60.0f + 52.0f * (float)i);
        int n = 18 + 9 * i;
        rgba col = hex_colour(PASTEL_PALETTE[i], 0.25f * kick + 0.22f);
        float s = (i % 2 == 0) ? -1.0f : 1.0f;
        for (int j = 0; j < n; j++) {
            float ang = 2.0f * PI_F * (float)j / (float)n + s * 0.08f * B;
            fill_circle(c, 480.0f + 1.3f * R * cosf(ang), 270.0f + 0.75f * R * sinf(ang), 1.5f * kick + 2.2f, col,
                        BLEND_NORMAL);
        }
    }
}

}  // namespace

float greet_name_size(const char* name) {
    char lines[2][GREET_LINE_MAX + 1];
    int count = split_lines(name, lines);
    float w = 0;
    for (int i = 0; i < count; i++) w = fmaxf(w, text_width(FONT_DISPLAY, 120, lines[i]));
    return w > 825.6f ? 99072.0f / w : 120.0f;
}

void draw_greet_name(canvas* c, const char* name, const float* vec, float x, float a, float kick, float size) {
    char lines[2][GREET_LINE_MAX + 1];
    int count = split_lines(name, lines);
    float l = a * a;
    float h = 4.0f + 9.0f * kick;
    rgba pink = hex_colour(PINK_INK_HEX, 1), blue = hex_colour(BLUE_INK_HEX, 1);
    int letter = 0;
    for (int ln = 0; ln < count; ln++) {
        float line_y = count == 1 ? 270.0f : (ln == 0 ? 270.0f - 0.55f * size : 270.0f + 0.55f * size);
        float pen = 480.0f - text_width(FONT_DISPLAY, size, lines[ln]) / 2.0f;
        const char* p = lines[ln];
        while (*p) {
            int code = utf8_next(&p);
            // Vectors are stored per byte but taken per character, and the count runs on across
            // both lines. A character has at least one byte, so the index stays within the name's
            // filled vectors.
            const float* v = vec + 3 * letter;
            float w = glyph_advance(FONT_DISPLAY, size, code);
            // Each letter starts 0.05 later than the one before: letter 10 starts at x = 0.3125
            // and lands at x = 0.9375.
            float D = 1.6f * x - 0.05f * (float)letter;
            bool started = D >= 0;
            float e = started ? ease_out_cubic(fminf(D, 1.0f)) : 0.0f;
            float alpha = (started ? fminf(1.5f * e, 1.0f) : 0.0f) * (1.0f - l);
            float pivx = pen + w / 2.0f + 500.0f * v[0] * (1.0f - e) + 700.0f * v[0] * l;
            // The vertical leave offset is biased by -0.6, so it spans -800 to 200 pixels and most
            // letters drift upwards.
            float pivy = line_y + 300.0f * v[1] * (1.0f - e) + 500.0f * (v[1] - 0.6f) * l;
            float ang = 2.0f * v[2] * (1.0f - e) + 4.0f * v[2] * l;
            pink.a = alpha;
            blue.a = alpha;
            draw_glyph_centred(c, FONT_DISPLAY, size, code, pivx, pivy, ang, -h, 0, pink, BLEND_ADD);
            draw_glyph_centred(c, FONT_DISPLAY, size, code, pivx, pivy, ang, h, 0.4f * h, blue, BLEND_ADD);
            // The pen moves by the resting advance, not the scattered position, so the letters
            // land as one centred line.
            pen += w;
            letter++;
            if (letter >= GREET_MAX_BYTES) return;
        }
    }
}

// Adds up stays until one ends after b. The comparison is strict, so b = 1.5 already gives entry
// 1; a negative b gives entry 0 with start 0, and anything from 24 on stays with the last entry.
int greet_current(float b, float* start) {
    float t = 0;
    for (int i = 0; i < GREETS_COUNT - 1; i++) {
        float end = t + stay_beats(i);
        if (end > b) {
            *start = t;
            return i;
        }
        t = end;
    }
    *start = LAST_START;
    return GREETS_COUNT - 1;
}

void greet_counter_text(int index, char* buf, int size) { snprintf(buf, (size_t)size, "%02d / %d", index + 1, GREETS_COUNT); }

void scene_greets(canvas* c, float seconds, float span, const scene_clock* clock) {
    (void)span;
    if (!vectors_built) build_vectors();
    float kick = clock->kick;
    float B = seconds / BEAT;
    canvas_fill(c, hex_colour(NIGHT_HEX, 1), BLEND_NORMAL);
    draw_rings(c, B, kick);

    float start;
    int cur = greet_current(B, &start);
    float d = B - start;
    // The leave time is shorter than the shortest stay, so at most two names are on screen: the
    // previous one flying out and the current one flying in.
    if (cur > 0 && d < LEAVE_BEATS) {
        const char* prev = GREETS_LIST[cur - 1];
        draw_greet_name(c, prev, vectors[cur - 1], 1.0f, d / LEAVE_BEATS, kick, greet_name_size(prev));
    }
    draw_greet_name(c, GREETS_LIST[cur], vectors[cur], d, 0.0f, kick, greet_name_size(GREETS_LIST[cur]));

    char counter[16];
    greet_counter_text(cur, counter, sizeof counter);
    draw_text(c, FONT_MONO_BOLD, 18, "vantora greets", 36, 52, -1, 0, hex_colour(PAPER_HEX, 1), BLEND_NORMAL);
    draw_text(c, FONT_MONO, 14, counter, 36, 74, -1, 0, hex_colour("#cdb4db", 1), BLEND_NORMAL);

    // A zero width would make fmodf return NaN. Three copies shifted left by less than one width
    // always cover two widths, which fills the canvas once the ticker is at least 480 wide.
    if (ticker_width > 0) {
        float D = fmodf(90.0f * seconds, ticker_width);
        rgba tc = hex_colour("#8f88a8", 1);
        for (int k = 0; k < 3; k++)
            draw_text(c, FONT_MONO, 15, ticker, (float)k * ticker_width - D, 510, -1, 0, tc, BLEND_NORMAL);
    }
}
