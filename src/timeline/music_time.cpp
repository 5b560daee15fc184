// Musical time: the music clock, the segment lookups and the per-segment extras, all pure functions of
// the show time and the live timeline.
#include "timeline/timeline.h"
#include "embedded/embedded.h"
#include <algorithm>
#include <cmath>

// Must stay in ascending order for the binary search in latest_snare, which also repeats the count
// 54.
const float SNARE_TIMES[54] = {
    12.2079f,  13.9262f,  15.6444f,  18.2161f,  20.7819f,  22.4943f,  25.0659f,  27.6434f,  32.7866f,
    35.3524f,  37.9298f,  39.6423f,  48.2104f,  49.0696f,  52.5003f,  53.3362f,  54.1896f,  56.7902f,
    62.7868f,  66.2175f,  69.6424f,  71.3549f,  73.0732f,  74.7857f,  79.9289f,  81.6414f,  88.5029f,
    98.7835f,  100.5018f, 102.2142f, 109.0699f, 115.0723f, 117.6497f, 121.0746f, 124.4938f, 126.2121f,
    129.6486f, 131.3553f, 138.2168f, 139.9293f, 141.6417f, 143.3600f, 151.9282f, 153.6464f, 155.3589f,
    157.0714f, 165.6454f, 167.3578f, 169.0703f, 170.7828f, 171.6419f, 172.5010f, 173.3602f, 174.2135f,
};

enum { HIHAT_ENTRIES = 11726 };

// Reads a table of 60 entries per second, so t = 2.0 gives entry 120, scaled from 0..255 to 0..1.
// The table is looked up on the first call only; if it is absent then, the level is 0 from then
// on. Times past the end hold the last entry.
float hihat_level(double t)
{
    static const unsigned char* table = nullptr;
    static bool looked = false;
    if (!looked) {
        size_t n = 0;
        const unsigned char* p = find_embedded("music/hihat.bin", &n);
        // The exact length is required because the index below is limited by HIHAT_ENTRIES alone.
        table = n == HIHAT_ENTRIES ? p : nullptr;
        looked = true;
    }
    if (!table) return 0.0f;
    double r = std::round(t * 60.0);
    // The range is checked as a double, since converting one that does not fit an int is
    // undefined.
    int i = r > 0.0 ? (r < HIHAT_ENTRIES - 1 ? (int)r : HIHAT_ENTRIES - 1) : 0;  // nan gives the first entry
    return table[i] / 255.0f;
}

// The last snare time not after t, or -1 when t is before the first.
static int latest_snare(double t)
{
    int lo = 0, hi = 54;  // first index whose time is after t
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if ((double)SNARE_TIMES[mid] <= t) lo = mid + 1;
        else hi = mid;
    }
    // lo is the number of snares at or before t. For t = 13.0 that is 1, so the result is index 0.
    return lo - 1;
}

music_clock music_clock_at(double t)
{
    music_clock c;
    c.beats = (t - FIRST_BEAT) / SECONDS_PER_BEAT;
    // floor rather than truncation keeps the phase in 0..1 before the first beat too: beats of
    // -0.25 give 0.75.
    c.beat_phase = c.beats - std::floor(c.beats);
    c.bar_phase = c.beats / 4.0 - std::floor(c.beats / 4.0);

    // The section 1 ms after the start of the current beat, so one starting on a beat holds the whole beat.
    const timeline& tl = live_timeline;
    double v = (std::floor(c.beats) * SECONDS_PER_BEAT + 0.001) / SECONDS_PER_BAR;
    int found = 0;
    // The last match wins, so sections are expected in bar order. Section 0 is used when none has
    // started.
    for (int i = 0; i < tl.section_count; i++)
        if (tl.sections[i].bar <= v) found = i;
    c.section = &tl.sections[found];

    if (c.section->kick != 0 && c.beats >= 0.0) {
        // Both are 1 on the hit and fade with phase, not seconds: kick is about 0.03 half a beat
        // later, bar_hit about 0.02 a quarter bar later.
        c.kick = std::exp(-7.0f * (float)c.beat_phase);
        c.bar_hit = std::exp(-16.0f * (float)c.bar_phase);
    } else {
        c.kick = 0.0f;
        c.bar_hit = 0.0f;
    }
    int s = latest_snare(t);
    // Fades in seconds, unlike the kick: 0.1 s after the hit it is about 0.41.
    c.snare = s < 0 ? 0.0f : std::exp(-9.0f * (float)(t - (double)SNARE_TIMES[s]));
    c.hat = hihat_level(t);
    return c;
}

void music_vector(const music_clock* clock, const segment* seg, float m[4])
{
    // seg may be null. A factor of zero or less leaves the beats unscaled.
    m[0] = (float)(seg && seg->mx > 0.0f ? clock->beats * seg->mx : clock->beats);
    m[1] = clock->kick;
    m[2] = clock->bar_hit;
    m[3] = (float)clock->bar_phase;
}

// A start belongs to its own segment. Times before the first give segment 0 and times after the
// last stay on the last. The pointer leads into live_timeline.
const segment* segment_at(double t)
{
    const timeline& tl = live_timeline;
    int i = 0;
    while (i + 1 < tl.segment_count && t >= tl.segments[i + 1].start) i++;
    return &tl.segments[i];
}

segment_pick segment_at_stutter(double t)
{
    segment_pick pick;
    pick.base = segment_at(t);
    pick.show = pick.base;
    pick.stutter = 0;
    int n = pick.base->stutter;
    int next = pick.base->index + 1;
    if (n > 0 && next < live_timeline.segment_count) {
        double d = pick.base->end - n * SECONDS_PER_BEAT;
        // Over the last n beats, slots of SECONDS_PER_EIGHTH are numbered from d. Slots 0 and 2
        // show the base segment, slots 1 and 3 the next one.
        if (t >= d && std::fmod(std::floor((t - d) / SECONDS_PER_EIGHTH), 2.0) == 1.0) {
            pick.stutter = 1;
            pick.show = &live_timeline.segments[next];
        }
    }
    return pick;
}

// Back goes to the start of the current segment, or to the previous one within 0.3 s of it. With
// starts at 10 and 20, going back from 25 gives 20 and from 20.2 gives 10. Returns 1 and leaves
// *target alone when there is nowhere to go.
int segment_jump_target(double t, int dir, double* target)
{
    const timeline& tl = live_timeline;
    if (tl.segment_count == 0) return 1;
    // The extra millisecond counts a time that rounding left just below a start as being in that
    // segment.
    const segment* cur = segment_at(t + 0.001);
    int k = cur->index;
    if (dir > 0) k++;
    else if (t - cur->start < 0.3 && k > 0) k--;
    if (k < 0 || k >= tl.segment_count) return 1;
    *target = tl.segments[k].start;
    return 0;
}

// 0 below 0, then the smooth step c²(3 − 2c) with c = min(x, 1); nan gives 0.
static float smooth(float x)
{
    // Written as a negation because a comparison with nan is false; x <= 0 would let it through.
    if (!(x > 0.0f)) return 0.0f;
    float c = std::min(x, 1.0f);
    return c * c * (3.0f - 2.0f * c);
}

// smooth(x / length); a length of 0 (two equal bars, or half a period too short for a float) is a step at 0,
// which is what the quotient would give, without dividing by zero.
static float smooth_over(float x, float length)
{
    if (length == 0.0f) return x > 0.0f ? 1.0f : 0.0f;
    return smooth(x / length);
}

void segment_extras(const segment* seg, double t, float xyz[3])
{
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float b = (float)((t - FIRST_BEAT) / SECONDS_PER_BAR);
    float a = seg->shape_a, e = seg->shape_b;
    if (seg->shape == SHAPE_MORPH) {
        x = smooth_over(b - a, e - a);
        y = smooth((b - (e - 0.4f)) / 0.7f);
        z = smooth((b - e) / 1.5f);
    } else if (seg->shape == SHAPE_TURN) {
        x = 3.1415927f * smooth_over(b - a, e);
    } else if (seg->shape == SHAPE_WRITE) {
        x = b - a;
        y = e;
    }
    if (seg->twirl_angle != 0.0f) {
        // A phase beyond the floats (a period far shorter than a frame) swings no more.
        float s = (float)seg->bar, p = seg->twirl_bars;
        float phase = 6.2831855f * (b - s) / p;
        float fade = smooth_over(b - s, std::min(p / 2.0f, 1.0f));
        y = std::isfinite(phase) ? seg->twirl_angle * std::sin(phase) * fade : 0.0f;
    }
    if (seg->shape != SHAPE_MORPH) z = seg->twist - 1.0f;
    xyz[0] = x;
    xyz[1] = y;
    xyz[2] = z;
}
