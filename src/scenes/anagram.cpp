// Anagram scene: the generator steps, the typed-in wall and the flight to the match.
#include "scenes/anagram.h"
#include <cmath>
#include <cstdio>
#include <cstring>
#include "draw/font.h"

namespace {

const float PI_F = 3.14159265358979f;
// The phrases in these tables are nine characters plus a terminating zero, which fills a cell's
// text exactly, so they can be copied with a fixed ten-byte memcpy.
const char* const TITLE = "GRIM OPAL";
const char* const LETTERS = "GRIMOPAL";
const char* const FINAL_PHRASE = "PRIMA LOG";
const char* const ANAGRAMS[8] = {"PRIM GOAL", "MORAL PIG", "GRIP LOAM", "LAMP GIRO",
                                 "IMP GORAL", "LOG PRIMA", "GOAL PRIM", "LOAM GRIP"};
// Rows and columns count from the wall's top left, while world positions are relative to the
// centre cell. The match lies at ((15 - 10) * 246.4, (23 - 40) * 35) = (1232, -595), so these
// constants must change together with MATCH_X, MATCH_Y and the cell size.
const int CENTRE_ROW = 40, CENTRE_COL = 10, MATCH_ROW = 23, MATCH_COL = 15;
const float CELL_W = 246.4f, CELL_H = 35.0f;
const float MATCH_X = 1232.0f, MATCH_Y = -595.0f;
const float ZOOM_NEAR = 4.05f;

struct cell {
    char text[10];
    // 0 is a scramble, 1 a readable anagram and 2 the match; the kind decides colour, brightness
    // and dimming.
    int kind;
};
cell wall[ANAGRAM_ROWS][ANAGRAM_COLS];
bool wall_built = false;

// The fixed seed gives the same wall on each run. Order matters: scrambles fill the grid, 46
// anagrams overwrite random cells, perhaps the same one twice, and the centre and match go in last
// so that no random placement can replace them.
void build_wall() {
    uint32_t s = 7731;
    for (int i = 0; i < ANAGRAM_ROWS; i++)
        for (int j = 0; j < ANAGRAM_COLS; j++) {
            scramble_order(&s, wall[i][j].text);
            wall[i][j].kind = 0;
        }
    for (int m = 0; m <= 45; m++) {
        int row = scene_pick(mulberry32(&s), ANAGRAM_ROWS);
        int col = scene_pick(mulberry32(&s), ANAGRAM_COLS);
        memcpy(wall[row][col].text, ANAGRAMS[m % 8], 10);
        wall[row][col].kind = 1;
    }
    memcpy(wall[CENTRE_ROW][CENTRE_COL].text, FINAL_PHRASE, 10);
    wall[CENTRE_ROW][CENTRE_COL].kind = 1;
    memcpy(wall[MATCH_ROW][MATCH_COL].text, TITLE, 10);
    wall[MATCH_ROW][MATCH_COL].kind = 2;
    wall_built = true;
}

// A letter has just one slot in a phrase because the eight letters are all different. The space
// counts as a slot too: in "PRIM GOAL" G is slot 5.
int slot_of(char c, const char* word) {
    const char* p = strchr(word, c);
    return p ? (int)(p - word) : -1;
}

// Slot 4 is the middle of nine, so the phrase is centred on x = 480.
float slot_x(int slot, float P) { return slot < 0 ? 480.0f : 480.0f + (float)(slot - 4) * P; }

void draw_glow(canvas* c, float kick) {
    const float pos[3] = {0.0f, 0.45f, 1.0f};
    const rgba cols[3] = {hex_colour("#ff7a59", 0.14f * kick + 0.16f), hex_colour("#7a2a6a", 0.08f),
                          hex_colour("#140e1f", 0.0f)};
    fill_radial_gradient(c, 480, 270, 0, 513, 3, pos, cols, BLEND_ADD);
}

void draw_generator(canvas* c, float a, const anagram_phases* ph, float L, float P, float kick) {
    int N = ph->N;
    // A step lasts half a beat: at a = 1.6, 2a is 3.2, so step 3 is running and 0.2 of it has
    // passed.
    int k = (int)floorf(2.0f * a);
    if (k < 0) k = 0;
    bool real;
    if (k >= N) {
        k = N - 1;
        real = true;
    } else {
        // Odd steps before the last are random scrambles, drawn fainter and shaken; even steps and
        // the last one show readable phrases.
        real = k == N - 1 || k % 2 == 0;
    }
    // The letters travel during the first 55% of a step and rest for the remainder, which leaves
    // time to read the word.
    float t = ease_in_out_cubic(clampf((2.0f * a - (float)k) / 0.55f, 0, 1));
    char word[10], prev[10];
    generator_word(k, N - 1, word);
    if (k > 0) generator_word(k - 1, N - 1, prev);
    // Seeding from the step number repeats the same directions and jitter in each frame of a step;
    // a running state would make the letters flicker.
    uint32_t s = 31u * (uint32_t)k + 5u;
    for (const char* p = TITLE; *p; p++) {
        char ch = *p;
        if (ch == ' ') continue;
        float dir = mulberry32(&s) >= 0.5f ? 1.0f : -1.0f;
        float jitter = 0, alpha = 1;
        if (!real) {
            // The offset is at most 5 pixels either way at the start of the step and shrinks to
            // half of that as the letter arrives.
            jitter = (mulberry32(&s) - 0.5f) * 10.0f * (1.0f - 0.5f * t);
            alpha = 0.7f;
        }
        float tx = slot_x(slot_of(ch, word), P);
        float sx, sy;
        if (k == 0) {
            // In the first step letters fly in from scattered points. The seed depends on the
            // letter alone, so its starting point stays put from frame to frame.
            uint32_t cs = (uint32_t)(17 * (unsigned char)ch);
            sx = 480.0f + (mulberry32(&cs) - 0.5f) * 960.0f * 1.4f;
            sy = 270.0f + (mulberry32(&cs) - 0.5f) * 540.0f * 1.2f;
        } else {
            sx = slot_x(slot_of(ch, prev), P);
            sy = 270.0f;
        }
        // The sine is zero at both ends of the move, so hop and tilt vanish when the letter
        // reaches its slot.
        float hop = sinf(PI_F * t);
        float x = sx + (tx - sx) * t + jitter;
        float y = sy + (270.0f - sy) * t + hop * L * 0.55f * dir;
        draw_anagram_letter(c, (unsigned char)ch, x, y, L, hop * 0.45f * dir, 1, alpha, kick);
    }
}

// The beat at which a cell starts typing. The block around the centre fills row by row from T0;
// the cells outside it follow after V, spreading outwards. The match cell is 5 columns and 17 rows
// away: max(5 / 10.5, 17 / 40.5) = 0.476, so it starts at about 40% of V to W, before the reticle
// shows at 50%.
float appear_time(int i, int j, const anagram_phases* ph) {
    float T0 = ph->U + 0.35f;
    float step = (ph->V - T0) / 16.0f;
    int dj = j > CENTRE_COL ? j - CENTRE_COL : CENTRE_COL - j;
    int di = i > CENTRE_ROW ? i - CENTRE_ROW : CENTRE_ROW - i;
    if (i >= 33 && i <= 47 && j >= 8 && j <= 12) return T0 + (float)(i - 33) * step + (float)dj * step * 0.3f;
    return ph->V + 0.85f * (ph->W - ph->V) * fmaxf((float)dj / 10.5f, (float)di / 40.5f);
}

void draw_wall(canvas* c, float a, const anagram_phases* ph, float z, float scx, float scy, float kick) {
    float L = 28.0f * z, P = 22.4f * z;
    float dim = 1.0f;
    // The other cells fall to 22% brightness within the first 62.5% of the flight, while the match
    // keeps its own brightness.
    if (a > ph->W) dim = 1.0f - 0.78f * clampf(1.6f * (a - ph->W) / (ph->X - ph->W), 0, 1);
    const rgba bar0 = hex_colour("#9d93c0", 1), bar1 = hex_colour(PINK_INK_HEX, 1);
    for (int i = 0; i < ANAGRAM_ROWS; i++) {
        float y = ((float)(i - 40) * CELL_H - scy) * z + 270.0f;
        if (y < -L || y > 540.0f + L) continue;
        for (int j = 0; j < ANAGRAM_COLS; j++) {
            float x = ((float)(j - 10) * CELL_W - scx) * z + 480.0f;
            if (x < -123.2f * z || x > 960.0f + 123.2f * z) continue;
            bool centre = i == CENTRE_ROW && j == CENTRE_COL;
            const cell& ce = wall[i][j];
            float d, flash;
            int n;
            // The centre cell skips the typing because it already holds the phrase the generator
            // ended on, so the change from generator to wall shows no gap.
            if (centre) {
                n = 9;
                flash = 0;
            } else {
                float at = appear_time(i, j, ph);
                if (at > a) continue;
                d = a - at;
                // Nine characters are typed in 0.22 beats: 0.1 beats after the start, 9 * 0.1 /
                // 0.22 = 4.09 gives four.
                n = (int)clampf(truncf(9.0f * d / 0.22f), 0, 9);
                flash = expf(-3.0f * d);
            }
            float bright;
            int style;
            if (ce.kind == 0) {
                bright = (0.5f * flash + 0.42f) * dim;
                // The flash stays above 0.5 for about 0.23 beats, so a scramble is tinted while it
                // is being typed and then turns plain.
                style = flash > 0.5f ? 1 : 0;
            } else if (ce.kind == 1) {
                bright = 0.85f * dim;
                style = 1;
            } else {
                style = 2;
                bright = 1.0f;
                if (a > ph->V) {
                    n = 9;
                    bright = 0.2f * kick + 0.8f;
                }
            }
            if (L >= 4.5f) {
                for (int m = 0; m < n; m++)
                    draw_anagram_letter(c, (unsigned char)ce.text[m], x + (float)(m - 4) * P, y, L, 0, style, bright, kick);
            } else {
                float hb = fmaxf(0.55f * L, 1.0f);
                if (ce.kind == 2) {
                    fill_rect(c, x - 4.5f * P, y - hb / 2.0f, (float)n * P * 0.9f, hb, hex_colour("#ffd6a5", bright),
                              BLEND_ADD);
                    fill_circle(c, x, y, 5.0f * kick + 6.0f, hex_colour("#ffb38a", 0.25f), BLEND_ADD);
                } else {
                    rgba col = ce.kind == 0 ? bar0 : bar1;
                    col.a = 0.8f * bright;
                    fill_rect(c, x - 4.5f * P, y - hb / 2.0f, (float)n * P * 0.9f, hb, col, BLEND_ADD);
                }
            }
        }
    }
}

void draw_reticle(canvas* c, float a, const anagram_phases* ph, float z, float scx, float scy, float kick) {
    float from = ph->V + 0.5f * (ph->W - ph->V);
    if (!(a > from && a < ph->X)) return;
    float alpha = clampf((a - from) / (0.3f * (ph->W - ph->V)), 0, 1);
    float r = 2.5f * (a - ph->W) / (ph->X - ph->W) - 1.0f;
    // The fade-out starts at 40% of the flight and ends at 80%, since r runs from 0 to 1 between
    // them.
    if (r >= 0) alpha *= 1.0f - fminf(r, 1.0f);
    float cx = (MATCH_X - scx) * z + 480.0f, cy = (MATCH_Y - scy) * z + 270.0f;
    // The lower limits keep the frame visible when the wall is zoomed far out; 112 is half the
    // width of nine slots plus a margin.
    float hw = fmaxf(112.0f * z, 18.0f) + 6.0f + 3.0f * kick;
    float hh = fmaxf(16.8f * z, 8.0f) + 5.0f + 2.0f * kick;
    float arm = 0.7f * fminf(hw, hh);
    rgba col = hex_colour("#ffb38a", alpha);
    for (int ex = -1; ex <= 1; ex += 2)
        for (int ey = -1; ey <= 1; ey += 2) {
            float X = cx + (float)ex * hw, Y = cy + (float)ey * hh;
            draw_line(c, X, Y, X - (float)ex * arm, Y, 2, col, BLEND_ADD);
            draw_line(c, X, Y, X, Y - (float)ey * arm, 2, col, BLEND_ADD);
        }
}

}  // namespace

// Phase limits in beats. For a span of 16 beats: N = 12 steps, U = 6, V = 9.6, W = 12.48, X =
// 15.2. U is N / 2 because a step takes half a beat, so the generator stops at the end of a whole
// step.
anagram_phases anagram_phases_for(float span) {
    float b = span / (float)SCENE_SECONDS_PER_BEAT;
    anagram_phases ph;
    ph.N = (int)floorf(0.8f * b);
    if (ph.N < 0) ph.N = 0;
    ph.U = (float)ph.N / 2.0f;
    ph.V = 0.6f * b;
    ph.W = 0.78f * b;
    ph.X = 0.95f * b;
    return ph;
}

void scramble_order(uint32_t* state, char out[10]) {
    char l[9];
    memcpy(l, LETTERS, 9);
    // A Fisher-Yates shuffle. With the split below it takes eight random numbers per call, so
    // changing that count changes all later cells of the wall.
    for (int b = 7; b >= 1; b--) {
        int j = (int)(mulberry32(state) * (float)(b + 1));
        // Guards against a product that rounds up to b + 1, which would swap in the terminating
        // zero.
        if (j > b) j = b;
        char t = l[b];
        l[b] = l[j];
        l[j] = t;
    }
    // The first word gets 2 to 6 letters, leaving the second at least two.
    int n = (int)(5.0f * mulberry32(state)) + 2;
    if (n > 6) n = 6;
    memcpy(out, l, (size_t)n);
    out[n] = ' ';
    memcpy(out + n + 1, l + n, (size_t)(8 - n));
    out[9] = 0;
}

// Depends on k and last alone, so draw_generator can ask for the previous step's word again and
// get exactly the one that was shown.
void generator_word(int k, int last, char out[10]) {
    if (k >= last) {
        memcpy(out, FINAL_PHRASE, 10);
    } else if (k % 2 != 0) {
        uint32_t s = 7919u * (uint32_t)k + 91u;  // the seed wraps like the generator's state, for any step
        scramble_order(&s, out);
    } else {
        memcpy(out, ANAGRAMS[(k / 2) % 8], 10);
    }
}

int anagram_counter(float a, const anagram_phases* ph) {
    if (a < ph->U) {
        int k = (int)floorf(2.0f * a);
        return (k < 0 ? 0 : k) + 1;
    }
    if (a < ph->W) {
        // The cube makes the count start slowly and race at the end. It starts from N, the value
        // the last generator step showed; with N = 12, halfway gives 12 + 40308 / 8, cut to 5050.
        float q = clampf((a - ph->U) / (ph->W - ph->U), 0, 1);
        int v = (int)((float)ph->N + (float)(ANAGRAM_ORDERS - ph->N) * q * q * q);
        return v > ANAGRAM_ORDERS ? ANAGRAM_ORDERS : v;
    }
    return ANAGRAM_ORDERS;
}

void anagram_counter_text(int value, char* buf, int size) {
    // The number is padded to five places so that the text keeps its length as the count grows;
    // the escaped bytes are a UTF-8 middle dot.
    snprintf(buf, (size_t)size, "8 letters  \xc2\xb7  %5d / 40320 orders", value);
}

void anagram_camera(float a, const anagram_phases* ph, float kick, float* zoom, float* sx, float* sy) {
    *sx = 0;
    *sy = 0;
    if (a < ph->U) {
        *zoom = (1.0f + 0.03f * kick) * ZOOM_NEAR;
    } else if (a < ph->V) {
        float q = (a - ph->U) / 0.7f;
        // 1.3987169 is ln 4.05, so the zoom falls from ZOOM_NEAR to 1 in 0.7 beats, then drifts to
        // 0.92, where the next phase takes over.
        if (q < 1.0f) *zoom = expf(1.3987169f * (1.0f - ease_in_out_cubic(q)));
        else *zoom = 1.0f - 0.08f * (a - ph->U - 0.7f) / (ph->V - ph->U - 0.7f);
    } else if (a < ph->W) {
        *zoom = expf(-0.08338159f - 1.6419859f * ease_in_out_cubic((a - ph->V) / (ph->W - ph->V)));
    } else if (a < ph->X) {
        // The exponent runs from ln 0.178, where the zoom-out ended, to ln 4.05, so the zoom joins
        // up at both ends; change one constant and its neighbours must follow.
        float p = (a - ph->W) / (ph->X - ph->W);
        *zoom = expf(3.1240845f * ease_in_out_cubic(fminf(p, 1.0f)) - 1.7253674f);
        // The pan is finished after two thirds of the flight, so the last part zooms straight in
        // on the match.
        float e = ease_in_out_cubic(fminf(1.5f * p, 1.0f));
        *sx = MATCH_X * e;
        *sy = MATCH_Y * e;
    } else {
        *zoom = (1.0f + 0.04f * kick) * ZOOM_NEAR;
        *sx = MATCH_X;
        *sy = MATCH_Y;
    }
}

const char* anagram_cell(int row, int col, int* kind) {
    // Builds the wall on first use, so it can be read before the scene is drawn. Row and col index
    // the array directly and must lie inside it.
    if (!wall_built) build_wall();
    *kind = wall[row][col].kind;
    return wall[row][col].text;
}

void draw_anagram_letter(canvas* c, int ch, float x, float y, float size, float angle, int style, float alpha, float kick) {
    if (ch == ' ') return;
    static const rgba plain = hex_colour("#9d93c0", 1), pink = hex_colour(PINK_INK_HEX, 1),
                      orange = hex_colour("#ffb38a", 1), blue = hex_colour(BLUE_INK_HEX, 1);
    if (style == 0) {
        rgba col = plain;
        col.a = alpha;
        draw_glyph_centred(c, FONT_DISPLAY, size, ch, x, y, angle, 0, 0, col, BLEND_ADD);
        return;
    }
    // The two tinted copies sit further apart with size and kick, up to size 120: at size 60 the
    // offset is 3 pixels, or 10 at kick 1.
    float m = fminf(size / 60.0f, 2.0f);
    float h = (7.0f * kick + 3.0f) * m;
    rgba first = style == 1 ? pink : orange, second = blue;
    first.a = alpha;
    second.a = alpha;
    draw_glyph_centred(c, FONT_DISPLAY, size, ch, x, y, angle, -h, 0, first, BLEND_ADD);
    draw_glyph_centred(c, FONT_DISPLAY, size, ch, x, y, angle, h, 0.4f * h, second, BLEND_ADD);
}

void scene_anagram(canvas* c, float seconds, float span, const scene_clock* clock) {
    if (!wall_built) build_wall();
    float kick = clock->kick;
    float a = seconds / (float)SCENE_SECONDS_PER_BEAT;
    anagram_phases ph = anagram_phases_for(span);
    canvas_fill(c, hex_colour("#140e1f", 1), BLEND_NORMAL);
    draw_glow(c, kick);
    float z, scx, scy;
    anagram_camera(a, &ph, kick, &z, &scx, &scy);
    if (a < ph.U) draw_generator(c, a, &ph, 28.0f * z, 22.4f * z, kick);
    else {
        draw_wall(c, a, &ph, z, scx, scy, kick);
        draw_reticle(c, a, &ph, z, scx, scy, kick);
    }
    // Drawn after the wall and the reticle, so the panel darkens whatever passes behind the text.
    fill_rect(c, 0, 0, 380, 112, hex_colour("#140e1f", 0.78f), BLEND_NORMAL);
    char counter[64];
    anagram_counter_text(anagram_counter(a, &ph), counter, sizeof counter);
    draw_text(c, FONT_MONO_BOLD, 18, "anagram generator", 36, 52, -1, 0, hex_colour(PAPER_HEX, 1), BLEND_NORMAL);
    draw_text(c, FONT_MONO, 14, counter, 36, 74, -1, 0, hex_colour("#cdb4db", 1), BLEND_NORMAL);
    if (a > ph.W + 0.6f * (ph.X - ph.W))
        draw_text(c, FONT_MONO_BOLD, 15, "match: GRIM OPAL", 36, 96, -1, 0, hex_colour("#ffb38a", 1), BLEND_NORMAL);
}
