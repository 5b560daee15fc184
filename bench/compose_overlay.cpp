// Full repaints of the overlay with its busiest content, and the cost of a frame without change.
#include "compose/hud.h"
#include "compose/overlay.h"
#include "draw/canvas.h"
#include "draw/font.h"
#include "timeline/timeline.h"
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>

namespace {

struct busy_scene {
    canvas* c = nullptr;
    segment seg;
    music_clock clock;
    hud_values hud;
    double t = 0.0;
};

static void add_word(segment& s, int style, float beat, float beats, const char* text)
{
    word& w = s.words[s.word_count++];
    w.style = style;
    w.beat = beat;
    w.beats = beats;
    std::snprintf(w.text, sizeof w.text, "%s", text);
}

// The credit screen with the robot head, the wide title with every letter drawn and moving
// (flying in or leaving), an alert, the label and the on-screen display with an error line.
static busy_scene& scene()
{
    static busy_scene b;
    if (b.c) return b;
    if (fonts_init() != 0) std::abort();
    b.c = canvas_create(OVERLAY_WIDTH, OVERLAY_HEIGHT);
    std::memset(&b.seg, 0, sizeof b.seg);
    std::strcpy(b.seg.effect, "tun");
    b.seg.speed = 1.0f;
    b.seg.twist = 1.0f;
    b.seg.index = 2;
    b.seg.label = 1;
    b.seg.start = 10.0;
    b.seg.end = 10.0 + 32 * SECONDS_PER_BEAT;
    add_word(b.seg, WORD_CREDIT, 0.0f, 8.0f, "code|\xF0\x9F\xA4\x96");
    add_word(b.seg, WORD_WIDE, 0.0f, 4.0f, "DESERT HIGHWAY");
    add_word(b.seg, WORD_ALERT, 3.2f, 0.2f, "AI ALERT");
    b.t = b.seg.start + 3.3 * SECONDS_PER_BEAT;
    std::memset(&b.clock, 0, sizeof b.clock);
    b.clock.kick = 0.7f;
    std::memset(&b.hud, 0, sizeof b.hud);
    b.hud.show_time = b.t;
    b.hud.section_name = "groove";
    b.hud.base = &b.seg;
    b.hud.shown = &b.seg;
    b.hud.fps = 60.0f;
    b.hud.gpu_ms = 4.2f;
    b.hud.budget_ms = 16.7f;
    b.hud.fixed_scale = 1.0f;
    b.hud.current_effect = 7;
    b.hud.timeline_error = "timeline: line 12: unknown keyword 'sgment'";
    return b;
}

void BM_FullRepaintBusiest(benchmark::State& state)
{
    busy_scene& b = scene();
    for (auto _ : state) {
        invalidate_overlay();
        int changed = draw_overlay(b.c, b.seg, b.t, b.clock);
        draw_hud(b.c, b.hud);
        benchmark::DoNotOptimize(changed);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FullRepaintBusiest)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

// One kind of busy content alone with the display: 0 the credit screen with the robot head,
// 1 the wide title with every letter drawn and moving, 2 an alert.
void BM_RepaintOneWithHud(benchmark::State& state)
{
    busy_scene& b = scene();
    segment one = b.seg;
    one.words[0] = b.seg.words[state.range(0)];
    one.word_count = 1;
    for (auto _ : state) {
        invalidate_overlay();
        int changed = draw_overlay(b.c, one, b.t, b.clock);
        draw_hud(b.c, b.hud);
        benchmark::DoNotOptimize(changed);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RepaintOneWithHud)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_FrameWithoutChange(benchmark::State& state)
{
    busy_scene& b = scene();
    invalidate_overlay();
    draw_overlay(b.c, b.seg, b.t, b.clock);
    for (auto _ : state) benchmark::DoNotOptimize(draw_overlay(b.c, b.seg, b.t, b.clock));
}
BENCHMARK(BM_FrameWithoutChange)->Unit(benchmark::kMicrosecond);

}  // namespace
