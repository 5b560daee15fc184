// Run statistics: per-segment frames, late frames, worst interval and GPU time, and the run report the log
// ends with.
#include "runner/run_stats.h"
#include "diagnostics/guard.h"
#include "diagnostics/log.h"
#include "effects/effect_table.h"
#include "effects/sim_pace.h"
#include "runner/options.h"
#include "runner/run_state.h"
#include "timeline/timeline.h"
#include <cstdio>

long played_frames = 0;
long late_frames = 0;
double played_time = 0.0;

// The segment being counted (current_segment) and its accumulators.
static int seg_frames = 0;
static int seg_late = 0;
static double seg_time = 0.0;
static double seg_worst = 0.0;
static double seg_gpu_sum = 0.0;
static float seg_gpu_worst = 0.0f;

// The simulation of the segment being counted: its effect (-1 when the segment shows none that catches
// up), its ticks run at the end of the segment's first frame, the music's seconds since then (the show
// time drawn, a jump's step left out), and whether its pace was logged.
static const double PACE_JUDGED_AFTER = 1.5;  // seconds of the segment before its pace is judged
static const double PACE_KEPT = 0.95;         // the share of the music's pace that counts as keeping it
static const double PACE_STEP_LIMIT = 1.0;    // a step of the show time this long or backwards is a jump
static int seg_sim = -1;
static long seg_sim_start = 0;
static double seg_sim_seconds = 0.0;
static double seg_last_time = 0.0;
static bool seg_pace_logged = false;

static void clear_segment()
{
    seg_frames = 0;
    seg_late = 0;
    seg_time = 0.0;
    seg_worst = 0.0;
    seg_gpu_sum = 0.0;
    seg_gpu_worst = 0.0f;
}

// The effect whose simulation catches up with the music in the segment of key, or -1.
static int catching_up_simulation(const char* key)
{
    int e = find_effect(key);
    if (e < 0) return -1;
    const effect_desc& d = effect_table[e];
    return d.sim_width > 0 && d.sim_steps > 0 && !d.every_frame ? e : -1;
}

// Once per segment, when its simulation has fallen behind the music: how far, and why. An effect that is
// switched off or still compiling is not drawn (its substitute is), so it has no pace.
static void judge_pace()
{
    if (seg_sim < 0 || seg_pace_logged || seg_sim_seconds < PACE_JUDGED_AFTER) return;
    if (is_switched_off(seg_sim) || is_late(seg_sim)) return;
    double pace = sim_pace(sim_ticks_run(seg_sim) - seg_sim_start, seg_sim_seconds);
    if (pace >= PACE_KEPT) return;
    seg_pace_logged = true;
    char line[192];
    float tick = sim_tick_ms(seg_sim);
    sim_pace_line(line, sizeof line, effect_key(seg_sim), sim_tick_cap(tick, run.frame_budget_ms), tick, pace);
    log_line("  %s", line);
}

void stats_reset()
{
    played_frames = 0;
    late_frames = 0;
    played_time = 0.0;
    current_segment = -1;
    clear_segment();
    seg_sim = -1;
}

void stats_header()
{
    log_line("\n  #  seg       fps  late%%  worst ms  gpu avg/max ms  res\n");
}

bool frame_is_late(double dt)
{
    // The budget counts as 0.85 of a display period, so dividing by 0.85 gives the period back: 14
    // ms makes 16.5 ms, and a frame is late above 24.7 ms.
    return dt > run.frame_budget_ms * 1.5 / 0.85 / 1000.0;
}

static void write_row()
{
    int n = current_segment;
    if (n < 0 || n >= live_timeline.segment_count || seg_frames < 2) return;
    const char* key = live_timeline.segments[n].effect;
    char gpu[32] = "-";
    if (seg_gpu_sum > 0.0) std::snprintf(gpu, sizeof gpu, "%.1f / %.1f", seg_gpu_sum / seg_frames, seg_gpu_worst);
    int e = find_effect(key);
    float res = e >= 0 ? effect_scale(e) * run.fixed_scale : run.fixed_scale;
    double fps = seg_time > 0.0 ? seg_frames / seg_time : 0.0;
    log_line("%3d  %-8s %5.1f %5.1f %9.1f  %-14s  %.2f%s\n", n, key, fps,
             seg_late * 100.0 / seg_frames, seg_worst * 1000.0, gpu, res, e >= 0 && is_lowq(e) ? " lowq" : "");
}

void stats_feed(double dt, double draw_time)
{
    bool late = frame_is_late(dt);
    played_frames++;
    if (late) late_frames++;
    played_time += dt;

    const segment* seg = segment_at(draw_time);
    if (seg->index != current_segment) {
        write_row();
        current_segment = seg->index;
        clear_segment();
        set_activity(seg->effect);
        seg_sim = seg->is_scene ? -1 : catching_up_simulation(seg->effect);
        seg_sim_start = sim_ticks_run(seg_sim);
        seg_sim_seconds = 0.0;
        seg_pace_logged = false;
    } else if (draw_time > seg_last_time && draw_time - seg_last_time < PACE_STEP_LIMIT) {
        seg_sim_seconds += draw_time - seg_last_time;
    }
    seg_last_time = draw_time;
    seg_frames++;
    if (late) seg_late++;
    seg_time += dt;
    if (dt > seg_worst) seg_worst = dt;
    seg_gpu_sum += run.last_gpu_ms;
    if (run.last_gpu_ms > seg_gpu_worst) seg_gpu_worst = run.last_gpu_ms;
    judge_pace();
}

void stats_flush()
{
    write_row();
}

void run_summary()
{
    double fps = played_time > 0.0 ? played_frames / played_time : 0.0;
    double late = played_frames > 0 ? late_frames * 100.0 / played_frames : 0.0;
    log_line("played %ld frames in %.1f s: %.1f fps average, %.1f%% of frames late\n", played_frames, played_time, fps,
             late);
    log_line("resolution at exit:");
    for (int n = 0; n < EFFECT_COUNT; n++)
        if (effect_scale(n) < 1.0f) log_line(" %s %.2f", effect_title(n), effect_scale(n));
    log_line("\n");
}
