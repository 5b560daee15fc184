// How many 1/60 s ticks a simulation runs in one drawn frame. The catch-up rule owes a frame the ticks of
// the time since the last one (at most four); a drawn frame runs no more of them than fit in half the
// frame budget at what a tick costs on this machine (at least one), so that a costly simulation gives way
// to the frame rate instead of collapsing it. Each simulation's cost per tick is measured when it pre-rolls
// at start-up and kept current from timed frames while it plays. Plain arithmetic and counters, no GL.
#pragma once
#include <cstddef>

enum {
    SIM_TICKS_MAX = 4,     // the catch-up limit: ticks owed beyond it are dropped
    SIM_TIMING_EVERY = 8,  // while it plays, one simulated frame in this many is timed
};

// The ticks one frame may run: as many as fit in half of budget_ms at tick_ms each, at least 1, at most 4;
// 4 when either is not above 0 (a tick not measured yet, or no budget: capture and record run every tick).
int sim_tick_cap(float tick_ms, float budget_ms);

// The cost of one tick of effect e in ms as measured so far; 0 until measured and outside 0..19.
float sim_tick_ms(int e);

// A timed run of ticks ticks of effect e that took ms: the first measurement is taken as it stands, later
// ones move the estimate a quarter of the way. Runs of no ticks and numbers outside 0..19 are ignored.
void note_sim_timing(int e, int ticks, double ms);

// Whether the simulated frame effect e is about to run is one to time, counting it: never its first
// (which may carry the driver's one-time work), then its second and every SIM_TIMING_EVERY-th after it.
bool sim_timing_due(int e);

// Adds ticks to the ticks effect e has run in drawn frames.
void count_sim_ticks(int e, int ticks);

// The ticks effect e has run in drawn frames so far (0 outside 0..19).
long sim_ticks_run(int e);

// The share of the music's pace that ticks run over seconds of play make (1 when every tick ran).
double sim_pace(long ticks, double seconds);

// The log line of a simulation that does not keep the music's pace, for example
// "rd: 1 tick of 1/60 s a frame (22 ms each), the simulation runs at 60 % of the music's pace\n".
void sim_pace_line(char* out, size_t size, const char* key, int ticks_per_frame, float tick_ms, double pace);

// Forgets every measurement and count (for tests).
void sim_pace_reset();
