// The audio callback's cost for one device buffer of 1,024 frames, with 0, 1 and 4 voice cues.
// The buffer plays for 23.2 ms at 44.1 kHz; the goal is under 1 % of that (232 us).
#include <benchmark/benchmark.h>

#include <vector>

#include "audio/audio.h"
#include "timeline/timeline.h"

static void callback_buffer(benchmark::State& state)
{
    if (load_soundtrack() != 0) {
        state.SkipWithError("no embedded soundtrack");
        return;
    }
    int cues = (int)state.range(0);
    live_timeline.voice_count = cues;
    for (int j = 0; j < cues; j++) {
        live_timeline.voice_bar[j] = 30 + j * 0.25;
        live_timeline.voice_gain[j] = 0.35f;
    }
    std::vector<float> out(1024 * 2);
    const int start = 2333247;   // inside the cue at bar 30
    music_position = start;
    for (auto _ : state) {
        audio_callback(nullptr, (Uint8*)out.data(), (int)(out.size() * sizeof(float)));
        benchmark::DoNotOptimize(out.data());
        if (music_position > start + 100000) music_position = start;
    }
}
BENCHMARK(callback_buffer)->Arg(0)->Arg(1)->Arg(4);
