// The cost of every ray-marched effect program: one draw at 384x216 and 768x432 (counter x_copy: the
// time as a multiple of a trivial textured copy pass of the same size, measured in the same run), and
// the first draw of a freshly built program at 160x90 with the driver's shader cache switched off
// (build, compile at first draw, draw).
//
//   SDL_VIDEODRIVER=offscreen LP_NUM_THREADS=4 build/bench/effects/bench_effects
#include "diagnostics/log.h"
#include "gpu/shader.h"
#include "platform/platform.h"
#include "support/effect_checks.h"
#include "support/effect_inputs.h"
#include "support/gl_program.h"
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

const char* const COPY_PASS =
    "#version 330 core\n"
    "uniform sampler2D P;\n"
    "uniform vec2 R;\n"
    "out vec4 o;\n"
    "void main() { o = texture(P, gl_FragCoord.xy / R); }\n";

struct bench_gl {
    bool ready = false;
    GLuint logo = 0;
    GLuint picture = 0;   // the copy pass's input
    test_program copy;
    std::map<std::string, test_program> programs;
    std::map<int, double> copy_ms;   // by width
};

bench_gl& context()
{
    static bench_gl g;
    if (!g.ready) {
        g.ready = true;
        platform_set_env("MESA_SHADER_CACHE_DISABLE", "true");   // every first draw compiles for real
        std::string failure = open_test_context();
        if (!failure.empty()) {
            std::fprintf(stderr, "bench_effects: %s\n", failure.c_str());
            return g;
        }
        load_shader_sources();
        g.logo = make_logo_texture();
        std::vector<unsigned char> px(1280 * 720 * 4, 128);
        g.picture = gl_create_texture(1280, 720, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_LINEAR, px.data());
        g.copy = build_program_from_text(COPY_PASS);
    }
    return g;
}

double seconds_now()
{
    return (double)SDL_GetPerformanceCounter() / (double)SDL_GetPerformanceFrequency();
}

// Milliseconds of one draw of the program into a target of the size, averaged over a few draws.
double draw_ms(const test_program& p, program_draw d, int draws)
{
    const render_target* t = pooled_target(d.width, d.height, TARGET_PICTURE);
    draw_test_program_into(p, d, *t);   // the first draw of a size may compile once more
    gl.Finish();
    double start = seconds_now();
    for (int i = 0; i < draws; ++i) draw_test_program_into(p, d, *t);
    gl.Finish();
    return (seconds_now() - start) * 1000.0 / draws;
}

double copy_ms(int width, int height)
{
    bench_gl& g = context();
    auto it = g.copy_ms.find(width);
    if (it != g.copy_ms.end()) return it->second;
    program_draw d;
    d.width = width;
    d.height = height;
    d.input = g.picture;
    double ms = draw_ms(g.copy, d, 50);
    g.copy_ms[width] = ms;
    return ms;
}

const test_program& program(const char* name)
{
    bench_gl& g = context();
    auto it = g.programs.find(name);
    if (it == g.programs.end()) it = g.programs.emplace(name, build_test_program(name)).first;
    return it->second;
}

void effect_draw(benchmark::State& state, const char* name)
{
    bench_gl& g = context();
    const effect_moment* m = find_effect_moment(name);
    int width = (int)state.range(0), height = (int)state.range(1);
    const test_program& p = program(name);
    if (!p.program || !m) {
        state.SkipWithError(shader_messages());
        return;
    }
    program_draw d = moment_draw(*m, width, height, g.logo);
    double copy = copy_ms(width, height);
    const render_target* t = pooled_target(width, height, TARGET_PICTURE);
    draw_test_program_into(p, d, *t);   // the first draw at this size compiles
    gl.Finish();
    double total = 0.0;
    int n = 0;
    for (auto _ : state) {
        double start = seconds_now();
        draw_test_program_into(p, d, *t);
        gl.Finish();
        double ms = (seconds_now() - start) * 1000.0;
        state.SetIterationTime(ms / 1000.0);
        total += ms;
        ++n;
    }
    state.counters["x_copy"] = total / n / copy;
    state.counters["copy_ms"] = copy;
}

void cold_first_draw(benchmark::State& state, const char* name)
{
    bench_gl& g = context();
    const effect_moment* m = find_effect_moment(name);
    for (auto _ : state) {
        double start = seconds_now();
        test_program p = build_test_program(name);
        if (!p.program || !m) {
            state.SkipWithError(shader_messages());
            return;
        }
        render_target t = draw_test_program(p, moment_draw(*m, 160, 90, g.logo));
        gl.Finish();
        state.SetIterationTime(seconds_now() - start);
        free_render_target(&t);
        gl.DeleteProgram(p.program);
    }
}

int register_all()
{
    for (const effect_moment& m : EFFECT_MOMENTS) {
        benchmark::RegisterBenchmark((std::string("draw/") + m.program).c_str(), effect_draw, m.program)
            ->Args({384, 216})
            ->Args({768, 432})
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
        benchmark::RegisterBenchmark((std::string("cold_first_draw/") + m.program).c_str(), cold_first_draw, m.program)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    return 0;
}

const int registered = register_all();

}  // namespace
