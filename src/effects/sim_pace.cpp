// The simulations' tick cap, their measured cost per tick and the ticks they ran.
#include "effects/sim_pace.h"
#include "effects/effect_table.h"
#include <cmath>
#include <cstdio>

static const double ESTIMATE_WEIGHT = 0.25;  // how far a new timing moves the estimate

// 0 means not measured yet.
static float tick_ms[EFFECT_COUNT];
static long simulated_frames[EFFECT_COUNT];
static long ticks_run[EFFECT_COUNT];

// A negative number turns into a huge unsigned one, so a single comparison rejects both ends.
static bool valid(int e) { return (unsigned)e < (unsigned)EFFECT_COUNT; }

int sim_tick_cap(float tick, float budget)
{
    // Without a measurement or a budget there is nothing to divide, so the full cap applies; the
    // negated tests catch NaN too.
    if (!(tick > 0.0f) || !(budget > 0.0f)) return SIM_TICKS_MAX;
    // Ticks may fill half the budget: 2 ms ticks in 10 ms give floor(2.5) = 2. At least one tick
    // is always allowed, however slow.
    float fit = std::floor(0.5f * budget / tick);
    if (fit < 1.0f) return 1;
    return fit > (float)SIM_TICKS_MAX ? SIM_TICKS_MAX : (int)fit;
}

float sim_tick_ms(int e) { return valid(e) ? tick_ms[e] : 0.0f; }

void note_sim_timing(int e, int ticks, double ms)
{
    if (!valid(e) || ticks <= 0 || !(ms >= 0.0)) return;
    double one = ms / ticks;
    // The first timing is taken whole, later ones move the estimate a quarter of the way: 4 ms
    // followed by 8 ms gives 5 ms.
    tick_ms[e] = tick_ms[e] > 0.0f ? (float)(tick_ms[e] + ESTIMATE_WEIGHT * (one - tick_ms[e])) : (float)one;
}

bool sim_timing_due(int e)
{
    if (!valid(e)) return false;
    // Each call counts as a frame, so call it once per simulated frame. The first is never timed;
    // the second is, then every SIM_TIMING_EVERY-th after it.
    long n = ++simulated_frames[e];
    return n >= 2 && (n - 2) % SIM_TIMING_EVERY == 0;
}

void count_sim_ticks(int e, int ticks)
{
    if (valid(e) && ticks > 0) ticks_run[e] += ticks;
}

long sim_ticks_run(int e) { return valid(e) ? ticks_run[e] : 0; }

double sim_pace(long ticks, double seconds)
{
    // 60 ticks a second is full pace: 90 ticks in 3 seconds give 0.5.
    return seconds > 0.0 ? (double)ticks / (seconds * 60.0) : 1.0;
}

void sim_pace_line(char* out, size_t size, const char* key, int ticks_per_frame, float tick, double pace)
{
    char each[32];  // whole milliseconds, tenths below ten
    // The limit is 9.95 because one decimal would round such values up to "10.0".
    std::snprintf(each, sizeof each, tick >= 9.95f ? "%.0f" : "%.1f", (double)tick);
    std::snprintf(out, size, "%s: %d tick%s of 1/60 s a frame (%s ms each), the simulation runs at %.0f %% of the "
                             "music's pace\n",
                  key, ticks_per_frame, ticks_per_frame == 1 ? "" : "s", each, pace * 100.0);
}

void sim_pace_reset()
{
    for (int e = 0; e < EFFECT_COUNT; e++) {
        tick_ms[e] = 0.0f;
        simulated_frames[e] = 0;
        ticks_run[e] = 0;
    }
}
