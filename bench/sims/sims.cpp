// Cost of the simulation steps at their state sizes and of the show programs at 768x432, each next to a
// trivial textured copy pass of the same size and format drawn in the same run (report the ratio), and the
// start-up pre-rolls of rd (with its step built without the extras, as the start-up runs it), lp and kal
// (their first draw included: run once with an empty Mesa shader cache and once with a warm one).
#include "effects/effect_draw.h"
#include "effects/effect_gpu.h"
#include "effects/effect_table.h"
#include "gpu/shader.h"
#include "diagnostics/log.h"
#include "embedded/embedded.h"
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <map>
#include <string>
#include "support/fake_files.h"
#include "support/gl_program.h"
#include "support/sim_steps.h"

namespace {

const char* const COPY =
    "#version 330 core\n"
    "#include \"header.glsl\"\n"
    "void main() { o = vec4(texelFetch(P, ivec2(gl_FragCoord.xy), 0).rgb, 1.0); }\n";

void add_embedded(const char* name, void*)
{
    size_t size = 0;
    const unsigned char* bytes = find_embedded(name, &size);
    fake_files.push_back({name, std::string((const char*)bytes, size)});
}

// The built-in programs plus the copy pass, built once each.
const test_program& program(const char* name, const char* defines)
{
    static std::map<std::string, test_program> built;
    std::string key = std::string(name) + (defines ? defines : "");
    auto it = built.find(key);
    if (it != built.end()) return it->second;
    test_program p = build_test_program(name, defines);
    if (!p.program) std::fprintf(stderr, "%s: %s\n", name, shader_messages());
    return built[key] = p;
}

struct pass_case {
    const char* program;
    const char* defines;  // or null
    const char* variant;  // its name in the report, "" for the program as the show draws it
    int width, height;
    GLint format;
    int steps;      // draws per iteration (one 1/60 s frame of the simulation)
};

// The processor time of the whole process (the driver's threads included) per iteration, in milliseconds:
// steadier than the wall clock on a machine that others share.
double cpu_ms_since(std::clock_t start)
{
    return 1000.0 * (double)(std::clock() - start) / CLOCKS_PER_SEC;
}

void report_cpu(benchmark::State& state, std::clock_t start)
{
    state.counters["cpu_ms"] = cpu_ms_since(start) / (double)state.iterations();
}

// One iteration: the draws of one frame into alternating targets, then glFinish.
void draw_pass(benchmark::State& state, pass_case c)
{
    const test_program& p = program(c.program, c.defines);
    if (!p.program) {
        state.SkipWithError("build failed");
        return;
    }
    sim_pair s = make_sim_pair(c.width, c.height, c.format);
    program_draw d;
    d.time = 3.0f;
    d.clock[0] = 24.5f;
    d.clock[1] = 0.3f;
    step_sim(&s, p, d);  // F = 0: the first draw compiles and starts the state
    gl.Finish();
    std::clock_t start = std::clock();
    for (auto _ : state) {
        for (int i = 0; i < c.steps; ++i) step_sim(&s, p, d);
        gl.Finish();
    }
    report_cpu(state, start);
    free_sim_pair(&s);
}

// The pre-roll of a simulation from its first step, the first draw's compilation included, with the
// program the start-up pre-rolls it with.
void preroll(benchmark::State& state, const char* name, const char* defines, int w, int h, int frames, int steps)
{
    for (auto _ : state) {
        test_program p = build_test_program(name, defines);
        if (!p.program) {
            state.SkipWithError("build failed");
            return;
        }
        std::clock_t start = std::clock();
        sim_pair s = make_sim_pair(w, h);
        run_sim_frames(&s, p, frames, steps, 0.0f);
        gl.Finish();
        state.counters["cpu_ms"] = cpu_ms_since(start);  // one iteration
        state.PauseTiming();
        free_sim_pair(&s);
        gl.DeleteProgram(p.program);
        state.ResumeTiming();
    }
}

// rd's twelve steps of one frame as the show runs them, through the effect layer: with the message on (its
// pen half way, extras (0.5, 1)) and off again (extras (3, 1)), the steps split into the quiet build and the
// message's lane (split 1) or drawn whole by the full program (split 0, the plain form).
void rd_as_shown(benchmark::State& state, float bars, int split)
{
    int rd = find_effect("rd");
    static bool built = false;
    if (!built) {
        if (build_effect_programs(rd) != 0 || build_quiet_steps() != 0) {
            state.SkipWithError("build failed");
            return;
        }
        make_simulation_targets();
        built = true;
    }
    split_simulation_steps(split);
    float clock[4] = {24.5f, 0.3f, 0.0f, 0.0f};
    float extras[4] = {bars, 1.0f, 0.0f, 0.0f};
    run_simulation(rd, 1, 3.0f, clock, extras);  // the first draws compile
    gl.Finish();
    std::clock_t start = std::clock();
    for (auto _ : state) {
        run_simulation(rd, 1, 3.0f, clock, extras);
        gl.Finish();
    }
    report_cpu(state, start);
    split_simulation_steps(1);
}

const char* const PLAIN = "#define PLAIN_NEIGHBOURS 1";
const char* const QUIET = "#define WITHOUT_EXTRAS 1";  // the step run without extras (the pre-roll)

const pass_case PASSES[] = {
    {"copy", nullptr, "", 960, 540, GL_RGBA32F, 12},
    {"rd", nullptr, "", 960, 540, GL_RGBA32F, 12},
    {"rd", PLAIN, "_plain", 960, 540, GL_RGBA32F, 12},
    {"rd", QUIET, "_quiet", 960, 540, GL_RGBA32F, 12},
    {"copy", nullptr, "", 1280, 720, GL_RGBA32F, 1},
    {"kal", nullptr, "", 1280, 720, GL_RGBA32F, 1},
    {"lp", nullptr, "", 1280, 720, GL_RGBA32F, 1},
    {"copy", nullptr, "", 960, 540, GL_RGBA32F, 1},
    {"mosh", nullptr, "", 960, 540, GL_RGBA32F, 1},
    {"copy", nullptr, "", 320, 180, GL_RGBA32F, 1},
    {"vox", nullptr, "", 320, 180, GL_RGBA32F, 1},
    {"copy", nullptr, "", 768, 432, GL_RGBA16F, 1},
    {"pt", nullptr, "", 768, 432, GL_RGBA16F, 1},
    {"copy", nullptr, "", 768, 432, GL_RGBA8, 1},
    {"kal_show", nullptr, "", 768, 432, GL_RGBA8, 1},
    {"lp_show", nullptr, "", 768, 432, GL_RGBA8, 1},
    {"rd_show", nullptr, "", 768, 432, GL_RGBA8, 1},
    {"mosh_show", nullptr, "", 768, 432, GL_RGBA8, 1},
    {"vox_show", nullptr, "", 768, 432, GL_RGBA8, 1},
    {"pt_show", nullptr, "", 768, 432, GL_RGBA8, 1},
};

const char* format_name(GLint f)
{
    return f == GL_RGBA32F ? "f32" : (f == GL_RGBA16F ? "f16" : "rgba8");
}

}  // namespace

int main(int argc, char** argv)
{
    std::string error = open_test_context();
    if (!error.empty()) {
        std::fprintf(stderr, "bench_sims: %s\n", error.c_str());
        return 1;
    }
    each_embedded("shaders/", add_embedded, nullptr);
    fake_files.push_back({"shaders/copy.frag", COPY});
    load_shader_sources_from(fake_each, fake_find);
    for (const pass_case& c : PASSES) {
        char name[96];
        std::snprintf(name, sizeof name, "%s%s/%dx%d_%s/x%d", c.program, c.variant, c.width,
                      c.height, format_name(c.format), c.steps);
        benchmark::RegisterBenchmark(name, draw_pass, c)->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    for (int split = 1; split >= 0; split--) {
        const char* form = split ? "split" : "whole";
        benchmark::RegisterBenchmark((std::string("rd_shown/message_on/") + form).c_str(), rd_as_shown, 0.5f, split)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark((std::string("rd_shown/message_off/") + form).c_str(), rd_as_shown, 3.0f, split)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    benchmark::RegisterBenchmark("preroll/rd/2880", preroll, "rd", QUIET, 960, 540, 240, 12)
        ->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
    benchmark::RegisterBenchmark("preroll/lp/240", preroll, "lp", nullptr, 1280, 720, 240, 1)
        ->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
    benchmark::RegisterBenchmark("preroll/kal/300", preroll, "kal", nullptr, 1280, 720, 300, 1)
        ->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    close_test_context();
    return 0;
}
