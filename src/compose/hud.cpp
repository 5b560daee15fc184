// The on-screen display and the notice.
#include "compose/hud.h"
#include "compose/overlay.h"
#include "diagnostics/printable.h"
#include "draw/canvas.h"
#include "draw/font.h"
#include "effects/effect_table.h"
#include "timeline/timeline.h"
#include <cmath>
#include <cstdio>

static const rgba HUD_BOX = {0.1098f, 0.0941f, 0.1882f, 0.8f};
static const rgba NOTICE_BOX = {0.1098f, 0.0941f, 0.1882f, 0.85f};

void hud_lines(const hud_values& v, char* line1, char* line2, char* line3)
{
    // Beats, bars and times in doubles and bounded prints: a timeline may put the show anywhere.
    double t = v.show_time;
    // n is the number of whole beats since FIRST_BEAT. The millionth of a beat added before the
    // floor keeps a time that rounding left just short of a beat from showing the beat before.
    double n = std::floor((t - FIRST_BEAT) / SECONDS_PER_BEAT + 0.000001);
    // Floor, not truncation, keeps the beat in 1..4 before the first beat as well: n = 6 gives bar
    // 1 beat 3, and n = -1 gives bar -1 beat 4.
    double bar = std::floor(n / 4.0);
    double beat = n - 4.0 * bar + 1.0;
    // An infinite or NaN time makes beat NaN, the one value unequal to itself, and a 1 is printed
    // in its place.
    std::snprintf(line1, 128, "%7ss  bar %s.%.0f  %s%s", printable_number(t, 2).text, printable_number(bar, 0).text,
                  beat == beat ? beat : 1.0, v.section_name ? v.section_name : "", v.paused ? "  [PAUSE]" : "");

    const segment* s = v.base;
    // Without a segment for the primary layer the base segment stands in, so the line then carries
    // no stutter mark.
    const segment* shown = v.shown ? v.shown : v.base;
    if (s && shown) {
        // The segment's own time: seconds since its start, scaled by its speed, plus its offset
        // t0. With start 10, speed 2 and t0 5, show time 12 gives T = 9.
        double local = (t - shown->start) * double(shown->speed) + double(shown->t0);
        std::snprintf(line2, 128, "#%d %s%s  T=%s", s->index, shown->effect, shown != s ? " (stutter)" : "",
                      printable_number(local, 1).text);
    } else {
        // draw_hud draws all three lines from uninitialised buffers, so the line must be made
        // empty here.
        line2[0] = 0;
    }

    float res = v.fixed_scale;
    int lowq = 0;
    // With no effect drawn alone (-1) the fixed scale is shown as it is, and the effect tables are
    // not indexed.
    if (v.current_effect >= 0) {
        res *= effect_scale(v.current_effect);
        lowq = is_lowq(v.current_effect);
    }
    std::snprintf(line3, 160, "%.0f fps  gpu %.1f/%.0f ms  res %.2f%s", double(v.fps), double(v.gpu_ms),
                  double(v.budget_ms), double(res), lowq ? " lowq" : "");
}

void draw_hud(canvas* c, const hud_values& v)
{
    char line1[128], line2[128], line3[160];
    hud_lines(v, line1, line2, line3);
    // A null error and an empty one both count as none. With an error the box ends at y = 110
    // instead of 86, which makes room for the fourth line at y = 94.
    int has_error = v.timeline_error && v.timeline_error[0];
    fill_rect(c, 10.0f, 10.0f, 470.0f, has_error ? 100.0f : 76.0f, HUD_BOX, BLEND_NORMAL);
    rgba paper = hex_colour("#f7f0e6", 1.0f);
    draw_text(c, FONT_MONO, 15.0f, line1, 20.0f, 32.0f, -1, 0, paper, BLEND_NORMAL);
    draw_text(c, FONT_MONO, 15.0f, line2, 20.0f, 52.0f, -1, 0, paper, BLEND_NORMAL);
    draw_text(c, FONT_MONO, 15.0f, line3, 20.0f, 72.0f, -1, 0, paper, BLEND_NORMAL);
    if (has_error)
        draw_text(c, FONT_MONO_BOLD, 14.0f, v.timeline_error, 20.0f, 94.0f, -1, 0, hex_colour("#ffafcc", 1.0f), BLEND_NORMAL);
}

void notice_title(int effect, int late, char* title)
{
    // An index outside the effect table gives an empty name, so the title still says what
    // happened.
    const char* name = effect >= 0 && effect < EFFECT_COUNT ? effect_title(effect) : "";
    std::snprintf(title, 96, "SCENE %s: %s", late ? "STILL LOADING" : "SKIPPED", name);
}

int notice_effect(const segment& s)
{
    // A scene is not looked up among the effects, so it gets -1 and no notice. An effect name that
    // is not found ends the same way.
    int e = s.is_scene ? -1 : find_effect(s.effect);
    return e >= 0 && (is_switched_off(e) || is_late(e)) ? e : -1;
}

static const notice_spot NOTICE_SPOTS[NOTICE_SPOT_COUNT] = {
    {10, 654}, {10, 10}, {710, 654}, {710, 10}, {360, 654}, {360, 10},
};

// An index out of range, such as -1, falls back to spot 0, so callers need no check of their own.
notice_spot notice_spot_at(int n) { return NOTICE_SPOTS[n >= 0 && n < NOTICE_SPOT_COUNT ? n : 0]; }

// The alpha above which a pixel of the canvas counts as painted: its faintest pixel's plus the margin (an
// alert's wash over the whole canvas is no painting of its own).
static int ink_threshold(const canvas* c)
{
    // The scan stops early at 0, as no alpha is lower. A faintest alpha of 40 gives a threshold of
    // 56; from 240 upwards the threshold is at least 256, and no pixel counts as painted.
    int faintest = 255;
    size_t n = size_t(c->w) * size_t(c->h);
    for (size_t i = 0; i < n && faintest > 0; i++)
        if (c->px[i * 4 + 3] < faintest) faintest = c->px[i * 4 + 3];
    return faintest + OVERLAY_INK_MARGIN;
}

// Painted pixels in the spot's box and its clearance.
static long ink_at(const canvas* c, int spot, int threshold)
{
    notice_spot p = notice_spot_at(spot);
    int x0 = p.x - NOTICE_CLEARANCE, y0 = p.y - NOTICE_CLEARANCE;
    int x1 = p.x + NOTICE_WIDTH + NOTICE_CLEARANCE, y1 = p.y + NOTICE_HEIGHT + NOTICE_CLEARANCE;
    // Cut to the canvas, because the rows below are read without further checks. Spot 0 covers x
    // 2..578 and y 646..718, clearance included; a box wholly outside leaves an empty range and
    // counts 0.
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > c->w) x1 = c->w;
    if (y1 > c->h) y1 = c->h;
    long n = 0;
    for (int y = y0; y < y1; y++) {
        const unsigned char* row = c->px + (size_t(y) * size_t(c->w) + size_t(x0)) * 4;
        for (int x = x0; x < x1; x++, row += 4) n += row[3] > threshold;
    }
    return n;
}

int place_notice(const canvas* c, int previous)
{
    // The canvas must not hold the notice yet, or its own box would count as ink and drive it from
    // its spot.
    int threshold = ink_threshold(c);
    // The spot in use is tried before the others, so the notice stays put even when an earlier
    // spot in the order has become clear.
    if (previous >= 0 && previous < NOTICE_SPOT_COUNT && ink_at(c, previous, threshold) == 0) return previous;
    int best = 0;
    long least = -1;
    for (int spot = 0; spot < NOTICE_SPOT_COUNT; spot++) {
        long ink = ink_at(c, spot, threshold);
        if (ink == 0) return spot;
        // least is -1 until the first spot is counted. The strict comparison leaves a tie with the
        // earlier spot.
        if (least < 0 || ink < least) {
            least = ink;
            best = spot;
        }
    }
    return best;
}

int follow_notice(const canvas* c, int segment, notice_place* place)
{
    // The old segment must be compared before it is overwritten below. In a new segment the search
    // starts afresh with -1.
    int previous = place->segment == segment ? place->spot : -1;
    place->segment = segment;
    place->spot = place_notice(c, previous);
    return place->spot;
}

void draw_notice(canvas* c, int effect, int late, int spot)
{
    // notice_title bounds its print to 96 bytes, so this buffer must not be smaller.
    char title[96];
    notice_title(effect, late, title);
    notice_spot p = notice_spot_at(spot);
    float x = (float)p.x, y = (float)p.y;
    fill_rect(c, x, y, (float)NOTICE_WIDTH, (float)NOTICE_HEIGHT, NOTICE_BOX, BLEND_NORMAL);
    draw_text(c, FONT_MONO_BOLD, 17.0f, title, x + 12.0f, y + 24.0f, -1, 0, hex_colour("#ffafcc", 1.0f), BLEND_NORMAL);
    const char* reason = late ? "the graphics driver is still compiling it (first start only)"
                              : "the graphics driver hung on it in an earlier run";
    draw_text(c, FONT_MONO, 14.0f, reason, x + 12.0f, y + 46.0f, -1, 0, hex_colour("#f7f0e6", 1.0f), BLEND_NORMAL);
}

void draw_shader_notice(canvas* c, const char* program, const char* message)
{
    char title[128];
    std::snprintf(title, sizeof title, "SHADER NOT BUILT: %s (the last good version draws on)", program);
    // The box ends at y = 646, eight pixels above the effect notice's bottom spots at 654, so both
    // can show at once.
    fill_rect(c, 10.0f, 590.0f, 1260.0f, 56.0f, NOTICE_BOX, BLEND_NORMAL);
    draw_text(c, FONT_MONO_BOLD, 17.0f, title, 22.0f, 614.0f, -1, 0, hex_colour("#ffafcc", 1.0f), BLEND_NORMAL);
    draw_text(c, FONT_MONO, 14.0f, message, 22.0f, 636.0f, -1, 0, hex_colour("#f7f0e6", 1.0f), BLEND_NORMAL);
}
