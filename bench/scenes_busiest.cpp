// The busiest frame of each scene as the show paints it: every frame of the embedded show at 60 fps
// in which a scene is on screen (also as the incoming layer of a transition) is painted in order, as
// the frame composer does, and timed on its own. Each benchmark iteration is one pass over the scene's
// frames; a frame's time is the processor time of its painting (time spent waiting for the processor
// left out), the least over the passes: each pass paints the same pixels, and other work on the
// machine (caches, memory bandwidth) only ever adds to it. Counters: busiest_ms (the slowest frame),
// at_s (its show time), typical_ms (the median frame), frames. A scene the show does not use is walked
// over its span in the scene table with the kick and snare pulses of the tempo grid.
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cmath>
#include <ctime>
#include <vector>
#include "compose/frame.h"
#include "draw/font.h"
#include "embedded/embedded.h"
#include "scenes/points.h"
#include "scenes/scene.h"
#include "scenes/scene_table.h"
#include "timeline/timeline.h"

namespace {

struct frame_call {
    double t;             // show time (span walk: scene seconds)
    const segment* seg;   // null for a span walk
    music_clock clock;
    float energy;
    int alert;
};

std::vector<frame_call> frames_of[SCENE_COUNT];

bool ready()
{
    static int rc = -1;
    if (rc >= 0) return rc == 0;
    noise_init();
    rc = fonts_init() || points_init() || scene_canvases_init();
    if (rc) return false;
    apply_timeline_text((const char*)find_embedded("timeline.txt", nullptr));
    const double dt = 1.0 / 60.0;
    for (double t = 0.0; t < live_timeline.end_seconds; t += dt) {
        frame_decision d = decide_frame(t, dt, false);
        const segment* layers[2] = {d.primary, d.incoming};
        for (const segment* s : layers)
            if (s && s->is_scene && find_scene(s->effect) >= 0)
                frames_of[find_scene(s->effect)].push_back({t, s, music_clock_at(t), d.energy, d.alert});
    }
    return true;
}

// One scene call of a span walk at scene seconds s: kick on every beat, snare on beats 2 and 4.
void paint_span_frame(int id, double s)
{
    const scene_desc& row = scene_table[id];
    const double beats = s / SCENE_SECONDS_PER_BEAT;
    const double since_snare = std::fmod(beats + 1.0, 2.0) * SCENE_SECONDS_PER_BEAT;
    scene_clock ck = {};
    ck.kick = (float)std::exp(-7.0 * (beats - std::floor(beats)));
    ck.snare = (float)std::exp(-9.0 * since_snare);
    ck.beats = (float)beats;
    ck.bars = (float)(s / SCENE_SECONDS_PER_BAR);
    ck.show_seconds = (float)s;
    ck.weight = 1.0f;
    row.entry(*row.target, (float)s, row.show_span_bars * (float)SCENE_SECONDS_PER_BAR, &ck);
}

void busiest(benchmark::State& state)
{
    if (!ready()) return state.SkipWithError("scene data could not be built");
    const int id = (int)state.range(0);
    std::vector<frame_call>& calls = frames_of[id];
    if (calls.empty()) {
        const double span = scene_table[id].show_span_bars * SCENE_SECONDS_PER_BAR;
        for (double s = 0.0; s < span; s += 1.0 / 60.0) calls.push_back({s, nullptr, {}, 0.0f, 0});
    }
    std::vector<std::vector<double>> ms(calls.size());
    for (auto _ : state) {
        for (size_t i = 0; i < calls.size(); ++i) {
            const frame_call& f = calls[i];
            draw_request r = {};
            const std::clock_t begin = std::clock();
            if (f.seg)
                fill_layer(&r, *f.seg, f.t, f.clock, f.energy, f.alert);
            else
                paint_span_frame(id, f.t);
            ms[i].push_back(1000.0 * (double)(std::clock() - begin) / CLOCKS_PER_SEC);
            benchmark::ClobberMemory();
        }
    }
    std::vector<double> least(calls.size());
    for (size_t i = 0; i < calls.size(); ++i) least[i] = *std::min_element(ms[i].begin(), ms[i].end());
    const size_t worst = (size_t)(std::max_element(least.begin(), least.end()) - least.begin());
    state.counters["busiest_ms"] = least[worst];
    state.counters["at_s"] = calls[worst].t;
    state.counters["frames"] = (double)calls.size();
    std::nth_element(least.begin(), least.begin() + (long)(least.size() / 2), least.end());
    state.counters["typical_ms"] = least[least.size() / 2];
    state.SetLabel(scene_names[id]);
}

}  // namespace

BENCHMARK(busiest)->DenseRange(0, SCENE_COUNT - 1)->Iterations(7)->Unit(benchmark::kMillisecond);
