// How long the build takes to render the soundtrack and its hi-hat table (goal: under 10 s on one core).
#include <benchmark/benchmark.h>

#include <vector>

#include "synth.h"

static void render_soundtrack(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<unsigned char> wav, hat;
        if (synth::render_soundtrack(wav, hat) != 0) state.SkipWithError("render failed");
        benchmark::DoNotOptimize(wav.data());
    }
}
BENCHMARK(render_soundtrack)->Unit(benchmark::kSecond)->Iterations(1);
