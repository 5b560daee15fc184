// The program from its start to the first frame of the show (capture of time 0 at 64x36, headless through
// SDL's offscreen driver), with an empty Mesa shader cache (cold) and with the cache the cold run left (warm).
// Each run is a whole process; the time is the wall time of it.
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <string>

namespace {

std::string cache_dir(const char* name) { return std::string(GRIM_BENCH_DIR) + "/" + name; }

// One start; false when it failed.
bool start_once(const std::string& cache)
{
    std::string out = std::string(GRIM_BENCH_DIR) + "/frames";
    std::string command = "cd '" + std::string(GRIM_BENCH_DIR) + "' && SDL_VIDEODRIVER=offscreen MESA_SHADER_CACHE_DIR='" +
                          cache + "' '" + GRIM_EXE_PATH + "' --capture 0 --size 64x36 --out '" + out +
                          "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

void startup(benchmark::State& state, bool cold)
{
    std::string cache = cache_dir(cold ? "mesa-cold" : "mesa-warm");
    if (!cold && !start_once(cache)) state.SkipWithError("the program did not run");
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            std::system(("rm -rf '" + cache + "'").c_str());
            state.ResumeTiming();
        }
        if (!start_once(cache)) {
            state.SkipWithError("the program did not run");
            break;
        }
    }
}

void cold_cache(benchmark::State& state) { startup(state, true); }
void warm_cache(benchmark::State& state) { startup(state, false); }

}  // namespace

BENCHMARK(cold_cache)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();
BENCHMARK(warm_cache)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();
