// The GL-free decisions of a frame: transition windows, the stutter flash, alerts and the accents.
#include "compose/frame.h"
#include "scenes/scene.h"
#include <cmath>
#include <cstring>

// Decides what a frame shows without touching GL. decide_frame picks the base segment for the show
// time, decide_layers settles which one or two segments are drawn, and decide_accents derives the
// post pass values from the base segment, the section's energy and the music clock. The order is
// fixed, since the accents read the cut age, energy, layers and alert set before them. Between
// calls the code remembers the base segment, its start time, the last honoured reset and the
// fraction of a simulation tick, so forget_previous_segment must follow a timeline reload or a
// jump.
compose_settings frame_settings = {false, 1.0f, 60.0f, 0.0f, 14.0f};

static int previous_segment = -1;
static double cut_time = 0.0;
static double sim_carry = 0.0;

// Incoming segment index mod 5: mix, warp, iris, spin, zoom.
static const int ROTATION[5] = {TR_MIX, TR_WARP, TR_IRIS, TR_SPIN, TR_ZOOM};
static const float FLASH_PALETTE[6][3] = {
    {1.0f, 0.784f, 0.867f}, {0.741f, 0.878f, 0.996f}, {0.725f, 0.984f, 0.753f},
    {0.992f, 1.0f, 0.714f}, {0.804f, 0.706f, 0.859f}, {1.0f, 0.839f, 0.647f},
};

// Tries the full width first and falls back to the full height. A 1920 x 1200 target gives 1920 x
// 1080 at y = 60; 2560 x 1080 would need 1440 rows, so it becomes 1920 x 1080 at x = 320.
picture_rect picture_rectangle(int width, int height)
{
    picture_rect r = {0, 0, width, width * 9 / 16};
    if (r.height > height) {
        r.height = height;
        r.width = height * 16 / 9;
        r.x = (width - r.width) / 2;
    } else {
        r.y = (height - r.height) / 2;
    }
    return r;
}

// Counts ticks at 60 per second: dt = 0.05 with a carry of 0.5 makes 3.5, so 3 are due and 0.5 is
// carried. An unpaused frame gets at least 1 and at most 4, and whole ticks above 4 are dropped
// rather than carried. The carry is updated even while paused.
int sim_ticks_due(double dt, bool paused, double* carry)
{
    double v = dt * 60.0 + *carry;
    double whole = std::floor(v);
    *carry = v - whole;
    if (paused) return 0;
    int n = (int)whole;
    return n < 1 ? 1 : (n > 4 ? 4 : n);
}

static int reset_segment = -1;

void forget_previous_segment()
{
    previous_segment = -1;
    reset_segment = -1;
}

// Remembers a single index, so going from one such segment to another and back restarts each time.
int honour_reset(int index)
{
    if (index == reset_segment) return 0;
    reset_segment = index;
    return 1;
}

static const segment* next_of(const segment* s)
{
    int i = s->index + 1;
    return i < live_timeline.segment_count ? &live_timeline.segments[i] : nullptr;
}

// Segment 0 has no predecessor and returns itself, so the result is never null.
static const segment* before(const segment* s)
{
    return s->index > 0 ? &live_timeline.segments[s->index - 1] : s;
}

static bool came_in_by_transition(const segment* s) { return s->index > 0 && s->tr != TR_CUT; }
static double half_window(const segment* s) { return s->trlen * SECONDS_PER_BEAT / 2.0; }
static float clamp01(double x) { return (float)(x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x)); }
static float minf(float a, float b) { return a < b ? a : b; }
static float maxf(float a, float b) { return a > b ? a : b; }

// The layers: the transition window around the nearest cut, the stutter flash and the primary layer.
static void decide_layers(frame_decision* d, double t, const segment_pick& pick)
{
    const segment* s = d->base;
    const segment* next = next_of(s);
    const segment* b = nullptr;
    // A window is centred on the cut: with trlen = 4 it opens two beats before the cut, while the
    // old segment is still the base, and closes two beats after it. The base's own entry is tested
    // before the next segment's.
    if (came_in_by_transition(s) && t - s->start < half_window(s)) b = s;
    else if (next && next->tr != TR_CUT && s->end - t < half_window(next)) b = next;
    if (b) {
        const segment* a = before(b);
        bool both_scenes = a->is_scene && b->is_scene;
        bool same_effect = std::strcmp(a->effect, b->effect) == 0;
        // Two scenes, or two segments with the same effect name, open no window; the change then
        // happens at the cut itself.
        if (!both_scenes && !same_effect) {
            d->incoming = b;
            d->primary = a;
            // A negative tr that is not a cut leaves the choice to the rotation: segment 7 gives 7
            // % 5 = 2, the iris.
            d->transition_kind = b->tr >= 0 ? b->tr : ROTATION[b->index % 5];
            double w = b->trlen * SECONDS_PER_BEAT;
            // Progress is 0 when the window opens, 0.5 at the cut and 1 when it closes.
            d->progress = (float)((t - (b->start - w / 2.0)) / w);
        }
    }
    bool hard_cut_next = next && next->tr == TR_CUT;
    d->stutter = pick.stutter && hard_cut_next;
    d->approaching_cut = hard_cut_next;
    if (!d->incoming) d->primary = d->stutter ? pick.show : s;
}

// Word times are beats from the segment's start, with the end excluded: a word at beat 4 lasting 2
// beats is up from 4 until just before 6.
static int alert_up(const segment* s, double t)
{
    double b = (t - s->start) / SECONDS_PER_BEAT;
    for (int k = 0; k < s->word_count; k++) {
        const word& w = s->words[k];
        if (w.style == WORD_ALERT && w.beat <= b && b < w.beat + w.beats) return 1;
    }
    return 0;
}

// The sources do not add up; the strongest one wins.
static float glitch_of(const frame_decision* d, double t, const music_clock& clock)
{
    const segment* s = d->base;
    float e = d->energy, age = (float)d->cut_age;
    bool by_transition = came_in_by_transition(s);
    float g = d->stutter ? 0.5f : 0.0f;
    // A glitchbar of 0 means none. Otherwise the glitch starts at 0.9 on that bar of the show,
    // counted from FIRST_BEAT, and falls to 0 across it.
    if (s->glitchbar != 0.0f && (double)(int)s->glitchbar == std::floor((t - FIRST_BEAT) / SECONDS_PER_BAR))
        g = maxf(g, 0.9f * (1.0f - (float)clock.bar_phase));
    if (s->glitchramp) g = maxf(g, clamp01((t - s->start) / (s->end - s->start)));
    if (e > 1.0f && !by_transition) g = maxf(g, 0.6f * std::exp(-25.0f * age));
    if (s->index > 0 && !by_transition) g = maxf(g, (0.45f + 0.45f * minf(e, 1.0f)) * std::exp(-12.0f * age));
    // Ramps up over the last 0.08 s before a hard cut: at energy 1 with 0.04 s left it is 0.9 *
    // 0.5 = 0.45.
    if (d->approaching_cut && s->end - t < 0.08)
        g = maxf(g, (0.5f + 0.4f * minf(e, 1.0f)) * (1.0f - (float)((s->end - t) / 0.08)));
    if (d->alert) g = maxf(g, 0.55f);
    return g;
}

static float fade_of(const segment* s, double t, const music_clock& clock)
{
    float f = 0.0f;
    if (s->fadein > 0.0f) {
        double x = (t - s->start) / s->fadein;
        f = maxf(f, x < 0.0 ? 1.0f : 1.0f - (float)(x < 1.0 ? x : 1.0));
    }
    // Measured from the end of the show, not of the segment, with the ramp complete 0.6 s early:
    // for an end at 100 s and a fadeout of 2 it runs from 97.4 to 99.4.
    if (s->fadeout > 0.0f)
        f = maxf(f, smoothstep01((float)((t - (live_timeline.end_seconds - s->fadeout - 0.6)) / s->fadeout)));
    // Darkens within each beat, and more deeply as the segment goes on; the depth factor reaches 1
    // at 1 / 1.4, about 71 % of the way.
    if (s->fadebeats)
        f = maxf(f, 0.55f * (1.0f - std::exp(-3.0f * (float)clock.beat_phase)) *
                        clamp01(1.4 * (t - s->start) / (s->end - s->start)));
    return f;
}

// At energy 1 a hard cut flashes at 0.6, another transition at 0.18 and a seam not at all. Hits
// have their own decay, and the brighter of the two is used.
static float flash_of(const frame_decision* d, double t)
{
    const segment* s = d->base;
    float cut = 0.0f;
    if (s->index > 0) {
        cut = (0.25f + 0.35f * minf(d->energy, 1.0f)) * std::exp(-9.0f * (float)d->cut_age);
        if (came_in_by_transition(s)) cut = s->tr == TR_SEAM ? 0.0f : cut * 0.3f;
    }
    float hit = 0.0f;
    for (int k = 0; k < s->hit_count; k++) {
        double th = s->hits[k] * SECONDS_PER_BAR + FIRST_BEAT;
        if (t >= th) hit = maxf(hit, 0.65f * std::exp(-5.0f * (float)(t - th)));
    }
    return maxf(cut, hit);
}

// The accents: every accent of the post pass.
static void decide_accents(frame_decision* d, double t, const music_clock& clock)
{
    const segment* s = d->base;
    float e = d->energy;
    d->glitch = glitch_of(d, t, clock);
    d->invert = 0.0f;
    // Inverts on odd beats counted from the segment's start, so its first beat stays normal.
    if (s->invertbeats && ((long long)std::floor((t - s->start) / SECONDS_PER_BEAT)) % 2 != 0) d->invert = 1.0f;
    if (e > 1.0f && clock.snare > 0.6f) d->invert = 1.0f;
    d->fade = fade_of(s, t, clock);
    d->flash = flash_of(d, t);
    d->punch = (0.012f + 0.03f * minf(e, 1.2f)) * clock.kick;
    d->rgb_split = 0.004f * clock.snare * e + (0.007f * e + 0.002f) * clock.kick + 0.0015f + (d->alert ? 0.008f : 0.0f);
    float tf = (float)t;
    d->shake[0] = e >= 1.0f ? std::sin(91.0f * tf) * 0.006f * clock.bar_hit : 0.0f;
    d->shake[1] = e >= 1.0f ? std::cos(77.0f * tf) * 0.006f * clock.bar_hit : 0.0f;
    // Outside a transition this follows the segment really drawn, which during a stutter flash is
    // not the base.
    d->mirror = d->incoming ? s->mirror : d->primary->mirror;
    for (int c = 0; c < 3; c++) d->flash_colour[c] = FLASH_PALETTE[s->index % 6][c];
    d->scanlines = 0.25f + 0.5f * clock.hat * minf(e, 1.0f);
    d->hat = clock.hat;
}

frame_decision decide_frame(double t, double dt, bool paused)
{
    frame_decision d = {};
    music_clock clock = music_clock_at(t);
    segment_pick pick = segment_at_stutter(t);
    d.base = pick.base;
    // cut_time takes the segment's start, not t, so the age is right even when the segment is
    // entered in its middle. Only the index is compared, so a reload that moves the same segment
    // needs forget_previous_segment first.
    if (d.base->index != previous_segment) {
        previous_segment = d.base->index;
        cut_time = d.base->start;
    }
    d.cut_age = t - cut_time;
    d.energy = clock.section ? clock.section->energy : 0.0f;
    decide_layers(&d, t, pick);
    d.alert = alert_up(d.base, t);
    decide_accents(&d, t, clock);
    d.sim_frames_due = sim_ticks_due(dt, paused, &sim_carry);
    return d;
}
