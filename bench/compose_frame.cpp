// The CPU time of one frame's composition without scene or overlay painting: the segment and transition
// decisions, the accents and the two layers' requests, over the effect segments of the embedded show.
#include "compose/frame.h"
#include "embedded/embedded.h"
#include "timeline/timeline.h"
#include <benchmark/benchmark.h>
#include <vector>

static void compose_decisions(benchmark::State& state)
{
    apply_timeline_text((const char*)find_embedded("timeline.txt", nullptr));
    std::vector<double> times;
    for (double t = 0.0; t < live_timeline.end_seconds; t += 1.0 / 60.0)
        if (!segment_at(t)->is_scene) times.push_back(t);
    size_t i = 0;
    for (auto _ : state) {
        double t = times[i];
        i = (i + 1) % times.size();
        frame_decision d = decide_frame(t, 1.0 / 60.0, false);
        music_clock clock = music_clock_at(t);
        draw_request primary = {}, incoming = {};
        fill_layer(&primary, *d.primary, t, clock, d.energy, d.alert);
        if (d.incoming && d.incoming->is_scene == 0) fill_layer(&incoming, *d.incoming, t, clock, d.energy, d.alert);
        benchmark::DoNotOptimize(primary);
        benchmark::DoNotOptimize(incoming);
    }
}
BENCHMARK(compose_decisions)->Unit(benchmark::kMicrosecond);
