// The desert highway and the hotel lobby on the driver at hand: the terrain bake (and its slowest strip),
// the first draw of each program and of its low-quality variant (compile included: run once with an empty
// MESA_SHADER_CACHE_DIR for cold figures, again for warm ones), and the cost of a frame at 384x216 and
// 768x432 with and without LOWQ as a ratio to a trivial textured copy pass of the same size.
//     MESA_SHADER_CACHE_DIR=$(mktemp -d) LP_NUM_THREADS=4 tests/with_xvfb.sh build/bench/bench_effects_hwy
// GX_BENCH_BAR=B draws the frames at bar B of the segment instead; GX_BENCH_DEFINES="NO_CITY ONE_BOUNCE" builds
// the programs with those defines as well (a part's share of a frame is the difference); the sweep draws the
// highway at the middle of each of its sixteen bars (the lobby of its ten) and reports every bar's
// milliseconds, and with GX_BENCH_DUMP=PREFIX writes those pictures too.
#include "draw/font.h"
#include "effects/terrain.h"
#include "gpu/gl.h"
#include "gpu/shader.h"
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

const double SECONDS_PER_BAR = 1.7143469409621772;

bool context_ready;
render_target terrain;
GLuint atlas, sign;
double slowest_strip_ms;

double now_ms()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}


bool open_context()
{
    if (context_ready) return true;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* w = SDL_CreateWindow("bench", 0, 0, 64, 36, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!w || !SDL_GL_CreateContext(w)) return false;
    if (gl_load_entry_points(SDL_GL_GetProcAddress) != 0) return false;
    gl_init_state();
    if (fonts_init() != 0) return false;
    context_ready = true;
    return true;
}

// The time between two bake reports is the strip just finished.
double last_report_ms;
void strip_report(const char*)
{
    double t = now_ms();
    if (last_report_ms > 0.0 && t - last_report_ms > slowest_strip_ms) slowest_strip_ms = t - last_report_ms;
    last_report_ms = t;
}

bool make_inputs()
{
    if (terrain.texture) return true;
    terrain_reports r = {strip_report, nullptr};
    if (terrain_bake(&terrain, r) != 0) return false;
    atlas = make_sign_atlas();
    unsigned char blank[16] = {0};
    sign = gl_create_texture(4, 4, GL_R8, GL_RED, GL_UNSIGNED_BYTE, GL_LINEAR, blank);
    return atlas != 0;
}

// GX_BENCH_DEFINES as define lines: "A B" becomes "#define A 1\n#define B 1".
const char* bench_defines()
{
    static std::string lines;
    const char* s = std::getenv("GX_BENCH_DEFINES");
    if (!s || !*s) return nullptr;
    lines.clear();
    std::string word;
    for (const char* c = s;; ++c) {
        if (*c && *c != ' ' && *c != ',') {
            word += *c;
            continue;
        }
        if (!word.empty()) lines += (lines.empty() ? "" : "\n") + ("#define " + word + " 1");
        word.clear();
        if (!*c) break;
    }
    return lines.empty() ? nullptr : lines.c_str();
}

bool build(const char* name, bool lowq, effect_uniforms* u)
{
    program_build b;
    build_options options = {lowq, bench_defines(), false};
    int r = build_program(name, u, &b, options);
    if (r == 0) r = finish_program(&b);
    return r == 0;
}

const char* const COPY_SOURCE =
    "#version 330 core\nuniform sampler2D P;\nuniform vec2 R;\nout vec4 o;\n"
    "void main() { o = texture(P, gl_FragCoord.xy / R); }\n";

bool build_copy(effect_uniforms* u)
{
    GLuint vs = compile_shader(GL_VERTEX_SHADER, shared_vertex_shader);
    GLuint fs = compile_shader(GL_FRAGMENT_SHADER, COPY_SOURCE);
    GLuint p = gl.CreateProgram();
    gl.AttachShader(p, vs);
    gl.AttachShader(p, fs);
    gl.LinkProgram(p);
    GLint ok = 0;
    gl.GetProgramiv(p, GL_LINK_STATUS, &ok);
    *u = {};
    u->program = p;
    u->R = gl.GetUniformLocation(p, "R");
    u->P = gl.GetUniformLocation(p, "P");
    u->T = u->F = u->M = u->U = u->D = -1;
    return ok != 0;
}

// The bar drawn: 8 on the highway (the city) and 2.5 in the lobby, or GX_BENCH_BAR when set.
float bench_bar(bool highway)
{
    const char* s = std::getenv("GX_BENCH_BAR");
    if (s && *s) return (float)std::atof(s);
    return highway ? 8.0f : 2.5f;
}

// One frame of the program into the target at the bar, as the effect drawing would set it.
void draw_at(const effect_uniforms& u, const render_target& t, bool highway, float bar)
{
    gl.BindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
    gl.Viewport(0, 0, t.width, t.height);
    gl.UseProgram(u.program);
    gl.ActiveTexture(GL_TEXTURE2);
    gl.BindTexture(GL_TEXTURE_2D, highway ? atlas : 0);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, highway ? terrain.texture : sign);
    if (u.R >= 0) gl.Uniform2f(u.R, (float)t.width, (float)t.height);
    if (u.T >= 0) gl.Uniform1f(u.T, (float)(bar * SECONDS_PER_BAR));
    if (u.F >= 0) gl.Uniform1i(u.F, 0);
    if (u.P >= 0) gl.Uniform1i(u.P, 0);
    float clock[4] = {bar * 4.0f, 0.2f, 0.1f, 0.0f}, extras[4] = {0, 0, 0, 0};
    if (u.M >= 0) gl.Uniform4fv(u.M, 1, clock);
    if (u.U >= 0) gl.Uniform4fv(u.U, 1, extras);
    GLint x = gl.GetUniformLocation(u.program, "X");
    if (x >= 0) gl.Uniform1i(x, 2);
    gl.DrawArrays(GL_TRIANGLES, 0, 3);
    gl.Finish();
}

// One frame at the bench's bar.
void draw(const effect_uniforms& u, const render_target& t, bool highway)
{
    draw_at(u, t, highway, bench_bar(highway));
}

void bake(benchmark::State& state)
{
    if (!open_context()) {
        state.SkipWithError("no GL context");
        return;
    }
    for (auto _ : state) {
        last_report_ms = 0.0;
        slowest_strip_ms = 0.0;
        if (terrain.texture) free_render_target(&terrain);
        if (!make_inputs()) state.SkipWithError("bake failed");
    }
    state.counters["slowest_strip_ms"] = slowest_strip_ms;
}
BENCHMARK(bake)->Iterations(1)->Unit(benchmark::kMillisecond);

// Build and first draw at 64x36 (the warm-up's draw): where the driver really compiles.
void first_draw(benchmark::State& state, const char* name, bool lowq)
{
    if (!open_context() || !make_inputs()) {
        state.SkipWithError("no GL context");
        return;
    }
    render_target t = make_render_target(64, 36, GL_RGBA8, GL_UNSIGNED_BYTE, GL_LINEAR);
    for (auto _ : state) {
        effect_uniforms u = {};
        if (!build(name, lowq, &u)) {
            state.SkipWithError("build failed");
            break;
        }
        draw(u, t, std::string(name) == "hwy");
        gl.DeleteProgram(u.program);
    }
    free_render_target(&t);
}
BENCHMARK_CAPTURE(first_draw, hwy, "hwy", false)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(first_draw, hwy_lowq, "hwy", true)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(first_draw, lobby, "lobby", false)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(first_draw, lobby_lowq, "lobby", true)->Iterations(1)->Unit(benchmark::kMillisecond);

// Milliseconds of a copy pass at the size (measured once per size).
double copy_ms(int w, int h)
{
    static std::map<std::pair<int, int>, double> known;
    auto k = std::make_pair(w, h);
    if (known.count(k)) return known[k];
    effect_uniforms u;
    build_copy(&u);
    render_target t = make_render_target(w, h, GL_RGBA8, GL_UNSIGNED_BYTE, GL_LINEAR);
    draw(u, t, true);
    double start = now_ms();
    const int runs = 50;
    for (int i = 0; i < runs; ++i) draw(u, t, true);
    known[k] = (now_ms() - start) / runs;
    free_render_target(&t);
    gl.DeleteProgram(u.program);
    return known[k];
}

// The context, the inputs and the program for a benchmark at its argument's width (16:9 height);
// false, with the benchmark marked as skipped, when one of them failed.
bool prepare(benchmark::State& state, const char* name, bool lowq, effect_uniforms* u, int* w, int* h)
{
    if (!open_context() || !make_inputs()) {
        state.SkipWithError("no GL context");
        return false;
    }
    *w = (int)state.range(0);
    *h = *w * 9 / 16;
    if (!build(name, lowq, u)) {
        state.SkipWithError("build failed");
        return false;
    }
    return true;
}

// A frame at the size; the ratio to the copy pass is the figure to compare across machines.
void frame(benchmark::State& state, const char* name, bool lowq)
{
    int w = 0, h = 0;
    effect_uniforms u = {};
    if (!prepare(state, name, lowq, &u, &w, &h)) return;
    bool highway = std::string(name) == "hwy";
    render_target t = make_render_target(w, h, GL_RGBA8, GL_UNSIGNED_BYTE, GL_LINEAR);
    draw(u, t, highway);
    double total = 0.0;
    for (auto _ : state) {
        double start = now_ms();
        draw(u, t, highway);
        total += now_ms() - start;
    }
    double ms = total / (double)state.iterations();
    state.counters["ms"] = ms;
    state.counters["ratio_to_copy"] = ms / copy_ms(w, h);
    free_render_target(&t);
    gl.DeleteProgram(u.program);
}
BENCHMARK_CAPTURE(frame, hwy, "hwy", false)->Arg(384)->Arg(768)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK_CAPTURE(frame, hwy_lowq, "hwy", true)->Arg(384)->Arg(768)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK_CAPTURE(frame, lobby, "lobby", false)->Arg(384)->Arg(768)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK_CAPTURE(frame, lobby_lowq, "lobby", true)->Arg(384)->Arg(768)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

// The target's picture as a binary PPM file named prefix, the program, "lowq" for the low-quality variant,
// two digits of the bar and ".ppm", top row first.
void write_ppm(const char* prefix, const char* name, bool lowq, int bar, const render_target& t)
{
    std::vector<unsigned char> px((size_t)t.width * t.height * 4);
    gl.BindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
    gl.ReadPixels(0, 0, t.width, t.height, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    char path[512];
    std::snprintf(path, sizeof path, "%s%s%s%02d.ppm", prefix, name, lowq ? "lowq" : "", bar);
    FILE* f = std::fopen(path, "wb");
    if (!f) return;
    std::fprintf(f, "P6 %d %d 255\n", t.width, t.height);
    for (int y = t.height - 1; y >= 0; --y)
        for (int x = 0; x < t.width; ++x) std::fwrite(&px[((size_t)y * t.width + x) * 4], 1, 3, f);
    std::fclose(f);
}

// The program at the middle of each bar of its segment (16 on the highway, 10 in the lobby): every bar's
// milliseconds (the least of five frames, which other work on a shared machine disturbs least) as a counter,
// and their mean. GX_BENCH_DUMP=PREFIX also writes each bar's picture to PREFIXhwy00.ppm .. PREFIXhwy15.ppm
// (PREFIXhwylowq00.ppm .. for the low-quality variant; lobby likewise), to compare two versions of the
// program byte for byte.
void sweep(benchmark::State& state, const char* name, bool lowq)
{
    int w = 0, h = 0;
    effect_uniforms u = {};
    if (!prepare(state, name, lowq, &u, &w, &h)) return;
    bool highway = std::string(name) == "hwy";
    int bars = highway ? 16 : 10;
    render_target t = make_render_target(w, h, GL_RGBA8, GL_UNSIGNED_BYTE, GL_LINEAR);
    draw_at(u, t, highway, 0.5f);
    for (auto _ : state) {
        double sum = 0.0;
        const char* dump = std::getenv("GX_BENCH_DUMP");
        for (int bar = 0; bar < bars; ++bar) {
            double least = 1e30;
            for (int k = 0; k < 5; ++k) {
                double start = now_ms();
                draw_at(u, t, highway, (float)bar + 0.5f);
                least = std::min(least, now_ms() - start);
            }
            char counter[16];
            std::snprintf(counter, sizeof counter, "bar%02d", bar);
            if (dump) write_ppm(dump, name, lowq, bar, t);
            state.counters[counter] = least;
            sum += least;
        }
        state.counters["mean"] = sum / bars;
    }
    free_render_target(&t);
    gl.DeleteProgram(u.program);
}
BENCHMARK_CAPTURE(sweep, hwy, "hwy", false)->Arg(384)->Arg(768)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(sweep, hwy_lowq, "hwy", true)->Arg(384)->Arg(768)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(sweep, lobby, "lobby", false)->Arg(384)->Arg(768)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(sweep, lobby_lowq, "lobby", true)->Arg(384)->Arg(768)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
