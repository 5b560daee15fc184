// Run statistics: per-segment frames, late frames, worst interval and GPU time, and the run report the log
// ends with.
#include "runner/run_stats.h"
#include "diagnostics/guard.h"
#include "diagnostics/log.h"
#include "effects/effect_table.h"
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

static void clear_segment()
{
    seg_frames = 0;
    seg_late = 0;
    seg_time = 0.0;
    seg_worst = 0.0;
    seg_gpu_sum = 0.0;
    seg_gpu_worst = 0.0f;
}

void stats_reset()
{
    played_frames = 0;
    late_frames = 0;
    played_time = 0.0;
    current_segment = -1;
    clear_segment();
}

void stats_header()
{
    log_line("\n  #  seg       fps  late%%  worst ms  gpu avg/max ms  res\n");
}

bool frame_is_late(double dt)
{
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
    }
    seg_frames++;
    if (late) seg_late++;
    seg_time += dt;
    if (dt > seg_worst) seg_worst = dt;
    seg_gpu_sum += run.last_gpu_ms;
    if (run.last_gpu_ms > seg_gpu_worst) seg_gpu_worst = run.last_gpu_ms;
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
