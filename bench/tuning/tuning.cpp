// The tuning pass at start-up over the embedded show: the program runs one frame of the smoke test
// headless (SDL's offscreen driver, a 1280x720 drawable) with a warm shader cache, and the time is the
// "tuning took" of its log; the counters are what the pass chose. Each iteration is a whole process.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string bench_path(const char* name) { return std::string(GRIM_BENCH_DIR) + "/" + name; }

// One start with the tuning pass; the log's text, empty when the program failed. The program runs from a
// copy in the benchmark's folder, so that its log and guard file are written there.
std::string run_once()
{
    std::string command = "cd '" + std::string(GRIM_BENCH_DIR) + "' && cp '" + GRIM_EXE_PATH +
                          "' grim-opal && rm -f grim-opal-guard.txt && " +
                          "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy GX_NOBOX=1 MESA_SHADER_CACHE_DIR='" +
                          bench_path("mesa-cache") + "' ./grim-opal --nosound --smoke 1 >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return "";
    std::ifstream in(bench_path("grim-opal-log.txt"));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct pass_result {
    double seconds = -1.0;
    int tuned = 0, reduced = 0, off = 0;
    double smallest = 1.0;
};

pass_result read_pass(const std::string& log)
{
    pass_result r;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        double ms = 0.0, factor = 0.0;
        if (std::sscanf(line.c_str(), "tuning took %lf s", &r.seconds) == 1) continue;
        size_t at = line.find(" ms at full res -> resolution ");
        if (at != std::string::npos && std::sscanf(line.c_str() + 11, "%lf", &ms) == 1 &&
            std::sscanf(line.c_str() + at, " ms at full res -> resolution %lf", &factor) == 1) {
            r.tuned++;
            if (factor < 1.0) r.reduced++;
            if (factor < r.smallest) r.smallest = factor;
        }
        if (line.find("Switched off, another effect plays") != std::string::npos) r.off++;
    }
    return r;
}

void tuning_pass(benchmark::State& state)
{
    if (run_once().empty()) state.SkipWithError("the program did not run");  // fills the shader cache
    pass_result last;
    for (auto _ : state) {
        last = read_pass(run_once());
        if (last.seconds < 0.0) {
            state.SkipWithError("no \"tuning took\" line in the log");
            break;
        }
        state.SetIterationTime(last.seconds);
    }
    state.counters["tuned"] = last.tuned;
    state.counters["below_full"] = last.reduced;
    state.counters["switched_off"] = last.off;
    state.counters["smallest"] = last.smallest;
}

}  // namespace

BENCHMARK(tuning_pass)->Unit(benchmark::kSecond)->Iterations(2)->UseManualTime();
