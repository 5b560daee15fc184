// Frame time of each scene at its canvas size at its busiest moment.
#include <benchmark/benchmark.h>
#include <cmath>
#include "draw/font.h"
#include "scenes/anagram.h"
#include "scenes/greets.h"
#include "scenes/outro.h"
#include "scenes/points.h"
#include "scenes/prism.h"
#include "scenes/scene.h"
#include "scenes/title.h"

namespace {

const float BAR = (float)SCENE_SECONDS_PER_BAR;
const float BEAT = (float)SCENE_SECONDS_PER_BEAT;

bool ready() {
    static int rc = -1;
    if (rc < 0) {
        noise_init();
        rc = fonts_init() || points_init() || scene_canvases_init();
    }
    return rc == 0;
}

scene_clock clock_at(float bars, float kick, float snare) {
    scene_clock c = {};
    c.bars = bars;
    c.beats = 4.0f * bars;
    c.kick = kick;
    c.snare = snare;
    return c;
}

void run(benchmark::State& state, scene_entry entry, canvas* const* where, float seconds, float span, scene_clock ck) {
    if (!ready()) {
        state.SkipWithError("scene data could not be built");
        return;
    }
    canvas* c = *where;
    for (auto _ : state) {
        entry(c, seconds, span, &ck);
        benchmark::ClobberMemory();
    }
}

// The burst at bar 6: the frames run forward in 1/60 s steps so no restart happens.
void BM_title_burst(benchmark::State& state) {
    if (!ready()) return state.SkipWithError("scene data could not be built");
    float t = 5.5f * BAR;
    for (auto _ : state) {
        float g = 5.5f + fmodf(t / BAR - 5.5f, 0.8f);  // stays in the burst, 5.5..6.3 bars
        scene_clock ck = clock_at(g, 0.6f, 0);
        scene_title(scene_canvas, t, 7 * BAR, &ck);
        t += 1.0f / 60.0f;
    }
}
BENCHMARK(BM_title_burst)->Unit(benchmark::kMillisecond);

void BM_points_knot_to_title(benchmark::State& state) {
    run(state, scene_points, &scene_canvas, 8.4f * BAR, 12 * BAR, clock_at(8.4f, 1.0f, 1.0f));
}
BENCHMARK(BM_points_knot_to_title)->Unit(benchmark::kMillisecond);

void BM_anagram_wall_zoomed_out(benchmark::State& state) {
    run(state, scene_anagram, &scene_canvas, 12.4f * BEAT, 16 * BEAT, clock_at(12.4f / 4, 0.5f, 0));
}
BENCHMARK(BM_anagram_wall_zoomed_out)->Unit(benchmark::kMillisecond);

void BM_greets_leaving_name(benchmark::State& state) {
    run(state, scene_greets, &scene_canvas, 16.8f * BEAT, 7 * BAR, clock_at(16.8f / 4, 0.5f, 0));
}
BENCHMARK(BM_greets_leaving_name)->Unit(benchmark::kMillisecond);

void BM_outro_all_bubbles(benchmark::State& state) {
    run(state, scene_outro, &scene_canvas, 6.0f * BAR, 60 * BAR, clock_at(6.0f, 0.5f, 0));
}
BENCHMARK(BM_outro_all_bubbles)->Unit(benchmark::kMillisecond);

void BM_prism_shards(benchmark::State& state) {
    run(state, scene_prism, &prism_canvas, 9.3f * BAR, 16 * BAR, clock_at(9.3f, 0.5f, 0.8f));
}
BENCHMARK(BM_prism_shards)->Unit(benchmark::kMillisecond);

// The same moment as frames running on in 1/60 s steps (within bars 9.3..9.5): the glow moves with
// the time, so nothing of one frame's gradient can be taken over by the next, as in the show.
void BM_prism_shards_running(benchmark::State& state) {
    if (!ready()) return state.SkipWithError("scene data could not be built");
    float t = 9.3f * BAR;
    for (auto _ : state) {
        float b = 9.3f + fmodf(t / BAR - 9.3f, 0.2f);
        scene_clock ck = clock_at(b, 0.5f, 0.8f);
        scene_prism(prism_canvas, b * BAR, 16 * BAR, &ck);
        t += 1.0f / 60.0f;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_prism_shards_running)->Unit(benchmark::kMillisecond);

}  // namespace
