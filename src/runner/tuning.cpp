#include "runner/tuning.h"
#include "compose/frame.h"
#include "compose/overlay.h"
#include "diagnostics/guard.h"
#include "diagnostics/log.h"
#include "effects/effect_draw.h"
#include "effects/effect_startup.h"
#include "effects/effect_table.h"
#include "gpu/gl.h"
#include "gpu/shader.h"
#include "runner/main_loop.h"
#include "runner/run_state.h"
#include "timeline/timeline.h"
#include <SDL.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>

// Measurement sizes: the quick test's two small ones and the full test's two.
enum {
    QUICK_SMALL_W = 96, QUICK_SMALL_H = 54,
    QUICK_BIG_W = 192, QUICK_BIG_H = 108,
    FULL_SMALL_W = 384, FULL_SMALL_H = 216,
    FULL_BIG_W = 768, FULL_BIG_H = 432,
    SAMPLES_PER_SEGMENT = 3,   // sample points k = 0, 1, 2 within a segment
    SAMPLE_LIMIT = 4,          // samples of one effect at most
    OVER_REPORTS = 3,          // over-budget reports tolerated before a step down
    UNDER_REPORTS = 60,        // comfortable reports tolerated before a step up
    FALLBACK_SLOW_TURNS = 20,  // slow turns in a row tolerated before the fallback reports
    FALLBACK_FAST_TURNS = 240, // fast turns in a row tolerated before the fallback reports
};

constexpr double QUICK_BIG_MP = 0.020736;   // 192 x 108
constexpr double QUICK_DIFF_MP = 0.015552;  // 192 x 108 less 96 x 54
constexpr double FULL_DIFF_MP = 0.248832;   // 768 x 432 less 384 x 216
constexpr double QUICK_FAST_MS = 4.0;       // under this at 192x108 the quick verdict is skipped
constexpr double HOPELESS_BUDGETS = 4.0;    // frame budgets at factor 0.3 beyond which an effect is off
constexpr double SLOW_MEASURE_MS = 400.0;   // a machine this slow gets no more samples
constexpr double FIRST_SAMPLE = 0.3;        // sample points: this far into the segment, then every quarter
constexpr double SAMPLE_STEP = 0.25;
constexpr float GRID_STEPS = 20.0f;         // factors lie on a grid of 1/20
constexpr float OVER_MARGIN = 1.05f;        // a report over budget by more than this counts
constexpr float STEP_DOWN_FLOOR = 0.8f;     // a step down keeps at least this much of the factor
constexpr float STEP_DOWN_BIAS = 0.026f;    // and lands a little below it before rounding
constexpr float STEP_UP_ROOM = 0.85f;       // a step up must leave 15 % of the budget
constexpr float GRID_STEP = 0.05f;
constexpr double FRAME_INTERVAL = 1.0 / 60.0;
constexpr double FALLBACK_SLOW = 1.35;      // a turn this many display periods long is slow
constexpr double FALLBACK_FAST = 1.1;       // a turn shorter than this many periods is fast
constexpr float FALLBACK_SLOW_REPORT = 1.3f;  // what the fallback reports, in budgets
constexpr float FALLBACK_FAST_REPORT = 0.5f;
constexpr float BUDGET_SHARE = 0.85f;       // the budget is this share of the display period

static double (*measure_hook)(unsigned, double, int, int) = nullptr;
static bool slow_read = false;
static double slow_value = 1.0;
static int over_count[TUNING_EFFECT_LIMIT];
static int under_count[TUNING_EFFECT_LIMIT];
static int slow_frames = 0, fast_frames = 0;

static double measure(unsigned framebuffer, double t, int w, int h)
{
    return measure_hook ? measure_hook(framebuffer, t, w, h) : measure_frame(framebuffer, t, w, h);
}

static double elapsed_ms(Uint64 from, Uint64 to)
{
    return (double)(to - from) * 1000.0 / (double)SDL_GetPerformanceFrequency();
}

// ---- the arithmetic --------------------------------------------------------------------------

static float clamp_factor(float r)
{
    if (r < FACTOR_MIN) return FACTOR_MIN;
    if (r > FACTOR_MAX) return FACTOR_MAX;
    return r;
}

float grid_factor(float s)
{
    return clamp_factor(std::round(GRID_STEPS * s) / GRID_STEPS);
}

float budget_factor(float budget_ms, double full_ms, bool* over)
{
    if (over) *over = false;
    if (full_ms <= 0.0) return FACTOR_MAX;
    float s = std::sqrt(budget_ms / (float)full_ms);
    if (over) *over = s < FACTOR_MIN;
    return grid_factor(s);
}

double quick_cost(double small_ms, double big_ms)
{
    double whole = big_ms / QUICK_BIG_MP;
    double marginal = (big_ms - small_ms) / QUICK_DIFF_MP;
    return whole < marginal ? whole : marginal;
}

double frame_at_min(double megapixels, double cost)
{
    return megapixels * cost * (double)FACTOR_MIN * (double)FACTOR_MIN;
}

double slow_factor()
{
    if (!slow_read) {
        slow_read = true;
        slow_value = 1.0;
        const char* text = std::getenv("GX_SLOW");
        if (text) {
            char* end = nullptr;
            double v = std::strtod(text, &end);
            if (end != text && v > 0.0) slow_value = v;
        }
    }
    return slow_value;
}

// ---- measuring -------------------------------------------------------------------------------

double measure_frame(unsigned framebuffer, double t, int width, int height)
{
    compose_frame(t, FRAME_INTERVAL, framebuffer, width, height, false);
    gl.Finish();
    progress_counter++;
    Uint64 start = SDL_GetPerformanceCounter();
    compose_frame(t, FRAME_INTERVAL, framebuffer, width, height, false);
    compose_frame(t + FRAME_INTERVAL, FRAME_INTERVAL, framebuffer, width, height, false);
    gl.Finish();
    Uint64 end = SDL_GetPerformanceCounter();
    progress_counter++;
    return elapsed_ms(start, end) / 2.0;
}

double cost_per_megapixel(unsigned framebuffer, int e)
{
    double slow = slow_factor();
    double c = 0.0;
    int samples = 0;
    for (int i = 0; i < live_timeline.segment_count; i++) {
        const segment& seg = live_timeline.segments[i];
        if (seg.is_scene || find_effect(seg.effect) != e) continue;
        for (int k = 0; k < SAMPLES_PER_SEGMENT; k++) {
            double t = seg.start + (FIRST_SAMPLE + SAMPLE_STEP * k) * (seg.end - seg.start);
            double small = measure(framebuffer, t, FULL_SMALL_W, FULL_SMALL_H);
            double big = measure(framebuffer, t, FULL_BIG_W, FULL_BIG_H);
            double cost = (big - small) / FULL_DIFF_MP * slow;
            if (cost > c) c = cost;
            if (big > SLOW_MEASURE_MS) return c;
            if (++samples == SAMPLE_LIMIT) return c;
        }
    }
    return c;
}

// ---- the start-up pass -----------------------------------------------------------------------

static double picture_megapixels()
{
    return (double)display_picture_width * (double)display_picture_height / 1000000.0;
}

// The quick test at 30 % into the segment; true when the effect goes on to the full test, false when it
// was switched off (too slow for four budgets even at 0.3, after one low-quality retry where there is one).
static bool quick_test(unsigned framebuffer, int e, const segment& seg)
{
    double t = seg.start + FIRST_SAMPLE * (seg.end - seg.start);
    double slow = slow_factor();
    double budget = run.frame_budget_ms;
    bool retried = false;
    for (;;) {
        double small = measure(framebuffer, t, QUICK_SMALL_W, QUICK_SMALL_H) * slow;
        double big = measure(framebuffer, t, QUICK_BIG_W, QUICK_BIG_H) * slow;
        if (big < QUICK_FAST_MS) return true;
        double cost = quick_cost(small, big);
        double at_min = frame_at_min(picture_megapixels(), cost);
        if (HOPELESS_BUDGETS * budget > at_min) return true;
        if (!retried && effect_table[e].lowq_variant && !is_lowq(e)) {
            retried = true;
            if (build_lowq_variant(e) == 0) continue;
        }
        switch_off(e);
        log_line("  %-8s %.0f ms per megapixel (%.1f ms at 192x108): %.0f ms a frame even at resolution %.2f%s. "
                 "Switched off, another effect plays\n",
                 effect_key(e), cost, big, at_min, (double)FACTOR_MIN, is_lowq(e) ? " LOWQ" : "");
        return false;
    }
}

// The full test: the factor from the largest marginal cost, with the low-quality variant as a last resort.
static void full_test(unsigned framebuffer, int e)
{
    float budget = run.frame_budget_ms;
    double full = cost_per_megapixel(framebuffer, e) * picture_megapixels();
    bool over = false;
    float factor = budget_factor(budget, full, &over);
    const char* lowq = "";
    if (over && effect_table[e].lowq_variant && build_lowq_variant(e) == 0) {
        full = cost_per_megapixel(framebuffer, e) * picture_megapixels();
        factor = budget_factor(budget, full, &over);
        lowq = "  LOWQ";
    }
    set_effect_scale(e, factor);
    log_line("  %-8s %6.2f ms at full res -> resolution %.2f%s%s\n", effect_key(e), full, (double)factor, lowq,
             over ? "  (still over budget)" : "");
}

static void tune_effect_at(unsigned framebuffer, int e, const segment& seg)
{
    const char* key = effect_key(e);
    if (is_switched_off(e)) {
        log_line("  %-8s switched off, plays %s instead\n", key, "another effect");
        return;
    }
    if (is_late(e)) {
        log_line("  %-8s still compiling in the background: not measured\n", key);
        return;
    }
    char text[64];
    std::snprintf(text, sizeof text, "tuning %s", key);
    set_activity(text);
    if (is_progressive(e)) {
        log_line("  %-8s progressive, full resolution\n", key);
        return;
    }
    if (quick_test(framebuffer, e, seg)) full_test(framebuffer, e);
}

void compose_like_the_show()
{
    frame_settings.hud_enabled = run.hud_enabled;
    frame_settings.fixed_scale = 1.0f;
    frame_settings.fps = run.fps_estimate;
    frame_settings.gpu_ms = run.last_gpu_ms;
    frame_settings.budget_ms = run.frame_budget_ms;
}

int first_segment_of(int e, double* start, double* end)
{
    for (int i = 0; i < live_timeline.segment_count; i++) {
        const segment& seg = live_timeline.segments[i];
        if (seg.is_scene || find_effect(seg.effect) != e) continue;
        *start = seg.start;
        *end = seg.end;
        return 0;
    }
    return 1;
}

void tune_effects()
{
    compose_like_the_show();
    render_target target =
        make_render_target(MEASURE_TARGET_WIDTH, MEASURE_TARGET_HEIGHT, GL_RGBA8, GL_UNSIGNED_BYTE, GL_NEAREST);
    gl.BindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);

    double seconds = 0.0;
    int late = poll_late_build(&seconds);
    if (late >= 0)
        log_line("  %-8s %s after %.1f s in the background\n", effect_title(late),
                 is_switched_off(late) ? "REFUSED by the driver" : "compiled", seconds);

    bool seen[TUNING_EFFECT_LIMIT] = {};
    for (int i = 0; i < live_timeline.segment_count; i++) {
        const segment& seg = live_timeline.segments[i];
        if (seg.is_scene) continue;
        int e = find_effect(seg.effect);
        if (e < 0 || e >= TUNING_EFFECT_LIMIT || seen[e]) continue;
        seen[e] = true;
        tune_effect_at(target.framebuffer, e, seg);
    }
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    free_render_target(&target);
}

void run_tuning_pass()
{
    if (run.fixed_scale_enabled) {
        log_line("--scale %.2f: fixed, no tuning\n", (double)run.fixed_scale);
        return;
    }
    Uint64 start = SDL_GetPerformanceCounter();
    tune_effects();
    forget_previous_segment();
    restart_accumulation_count();
    invalidate_overlay();
    log_line("tuning took %.1f s\n", elapsed_ms(start, SDL_GetPerformanceCounter()) / 1000.0);
}

// ---- while playing ---------------------------------------------------------------------------

static void move_factor(int e, float from, float to, float ms)
{
    if (to == from) return;
    set_effect_scale(e, to);
    log_line("  %-8s resolution %.2f -> %.2f at %.1f s (%.1f ms a frame, budget %.1f ms)\n", effect_key(e),
             (double)from, (double)to, (double)run.show_time, (double)ms, (double)run.frame_budget_ms);
}

void adjust_resolution(int e, float ms)
{
    if ((unsigned)e >= (unsigned)TUNING_EFFECT_LIMIT || run.fixed_scale_enabled || is_progressive(e)) return;
    float a = effect_scale(e);
    float budget = run.frame_budget_ms;
    if (ms > OVER_MARGIN * budget && a > FACTOR_MIN) {
        if (++over_count[e] <= OVER_REPORTS) return;
        float s = std::sqrt(budget / ms);
        float kept = s > STEP_DOWN_FLOOR ? s : STEP_DOWN_FLOOR;
        move_factor(e, a, grid_factor(kept * a - STEP_DOWN_BIAS), ms);
        over_count[e] = 0;
        under_count[e] = 0;
        return;
    }
    over_count[e] = 0;
    float up = grid_factor(a + GRID_STEP);
    float grow = up / a;
    if (a < FACTOR_MAX && STEP_UP_ROOM * budget > ms * grow * grow) {
        if (++under_count[e] <= UNDER_REPORTS) return;
        move_factor(e, a, up, ms);
    }
    under_count[e] = 0;
}

void adaptive_fallback(double dt)
{
    int e = run.current_effect;
    if (run.fixed_scale_enabled || e < 0) return;
    float budget = run.frame_budget_ms;
    double period = budget / BUDGET_SHARE;  // the frame interval the show aims at, in ms
    double ms = dt * 1000.0;
    if (ms > FALLBACK_SLOW * period) {
        if (++slow_frames > FALLBACK_SLOW_TURNS) {
            adjust_resolution(e, budget * FALLBACK_SLOW_REPORT);
            slow_frames = 0;
        }
    } else {
        slow_frames = 0;
    }
    if (FALLBACK_FAST * period > ms) {
        if (++fast_frames > FALLBACK_FAST_TURNS) {
            adjust_resolution(e, budget * FALLBACK_FAST_REPORT);
            fast_frames = 0;
        }
    } else {
        fast_frames = 0;
    }
}

// ---- test hooks ------------------------------------------------------------------------------

void tuning_use_measure(double (*fn)(unsigned, double, int, int)) { measure_hook = fn; }

void tuning_reset()
{
    for (int i = 0; i < TUNING_EFFECT_LIMIT; i++) over_count[i] = under_count[i] = 0;
    slow_frames = fast_frames = 0;
    slow_read = false;
}

int tuning_over_count(int e) { return (unsigned)e < (unsigned)TUNING_EFFECT_LIMIT ? over_count[e] : 0; }
int tuning_under_count(int e) { return (unsigned)e < (unsigned)TUNING_EFFECT_LIMIT ? under_count[e] : 0; }
