// The post pass and each transition kind against a trivial textured copy, at two picture sizes, drawn by
// the OpenGL driver of this machine (run under a display: tests/with_xvfb.sh build/bench/bench_gl_post_xfade).
// Every iteration is one full-screen pass followed by glFinish, so the times are the driver's whole work.
#include "effects/effect_gpu.h"
#include "gpu/gl.h"
#include "gpu/shader.h"
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <vector>

namespace {

const char* const COPY_PROGRAM =
    "#version 330 core\n"
    "uniform sampler2D S;\n"
    "uniform vec2 R;\n"
    "out vec4 o;\n"
    "void main() { o = vec4(texture(S, gl_FragCoord.xy / R).rgb, 1.0); }\n";

struct gl_setup {
    bool ok = false;
    GLuint copy = 0;
    GLuint a = 0, b = 0;  // two 1280x720 source pictures
};

GLuint compile_copy()
{
    GLuint vs = compile_shader(GL_VERTEX_SHADER, shared_vertex_shader);
    GLuint fs = compile_shader(GL_FRAGMENT_SHADER, COPY_PROGRAM);
    GLuint p = gl.CreateProgram();
    gl.AttachShader(p, vs);
    gl.AttachShader(p, fs);
    gl.LinkProgram(p);
    return p;
}

GLuint noisy_picture(unsigned seed)
{
    std::vector<unsigned char> px((size_t)1280 * 720 * 4);
    for (size_t i = 0; i < px.size(); i++) {
        seed = seed * 1664525u + 1013904223u;
        px[i] = (unsigned char)(seed >> 24);
    }
    return gl_create_texture(1280, 720, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_LINEAR, px.data());
}

gl_setup& setup()
{
    static gl_setup s;
    static bool tried = false;
    if (tried) return s;
    tried = true;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return s;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* w = SDL_CreateWindow("bench", 0, 0, 64, 36, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!w || !SDL_GL_CreateContext(w) || gl_load_entry_points((gl_lookup_fn)SDL_GL_GetProcAddress) != 0) return s;
    gl_init_state();
    if (build_shared_programs() != 0) return s;
    s.copy = compile_copy();
    s.a = noisy_picture(1);
    s.b = noisy_picture(2);
    s.ok = true;
    return s;
}

// A target of the size, made once per size.
const render_target& target_of(int width)
{
    static render_target small, large;
    render_target& t = width == 640 ? small : large;
    if (!t.texture) t = make_render_target(width, width * 9 / 16, GL_RGBA8, GL_UNSIGNED_BYTE, GL_LINEAR);
    return t;
}

void bind_sources(const gl_setup& s)
{
    gl.ActiveTexture(GL_TEXTURE1);
    gl.BindTexture(GL_TEXTURE_2D, s.b);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, s.a);
}

// Runs one pass per iteration: prepare sets the program and its uniforms for a target of w x h.
template <typename Prepare>
void run_passes(benchmark::State& state, Prepare prepare)
{
    gl_setup& s = setup();
    if (!s.ok) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    const render_target& t = target_of((int)state.range(0));
    gl.BindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
    gl.Viewport(0, 0, t.width, t.height);
    bind_sources(s);
    prepare(s, t.width, t.height);
    gl.DrawArrays(GL_TRIANGLES, 0, 3);  // the first draw compiles
    gl.Finish();
    for (auto _ : state) {
        gl.DrawArrays(GL_TRIANGLES, 0, 3);
        gl.Finish();
    }
    state.counters["Mpx/s"] =
        benchmark::Counter((double)t.width * t.height * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}

void copy_pass(benchmark::State& state)
{
    run_passes(state, [](const gl_setup& s, int w, int h) {
        gl.UseProgram(s.copy);
        gl.Uniform1i(gl.GetUniformLocation(s.copy, "S"), 0);
        gl.Uniform2f(gl.GetUniformLocation(s.copy, "R"), (float)w, (float)h);
    });
}

// The post program with the accents of a busy moment: punch, split, some glitch, scanlines, grain.
void post_program_pass(benchmark::State& state)
{
    run_passes(state, [](const gl_setup& s, int w, int h) {
        (void)s;
        GLuint p = post_program.program;
        gl.UseProgram(p);
        gl.ActiveTexture(GL_TEXTURE1);
        gl.BindTexture(GL_TEXTURE_2D, overlay_texture ? overlay_texture : s.b);
        gl.ActiveTexture(GL_TEXTURE0);
        gl.Uniform1i(gl.GetUniformLocation(p, "S"), 0);
        gl.Uniform1i(gl.GetUniformLocation(p, "X"), 1);
        gl.Uniform2f(post_program.R, (float)w, (float)h);
        gl.Uniform2f(gl.GetUniformLocation(p, "uSrcScale"), 1.0f, 1.0f);
        gl.Uniform1f(gl.GetUniformLocation(p, "uTime"), 12.3f);
        gl.Uniform1f(gl.GetUniformLocation(p, "uPunch"), 0.03f);
        gl.Uniform1f(gl.GetUniformLocation(p, "uRGB"), 0.006f);
        gl.Uniform1f(gl.GetUniformLocation(p, "uGlitch"), 0.4f);
        gl.Uniform1f(gl.GetUniformLocation(p, "uSeed"), 12.3f);
        gl.Uniform1f(gl.GetUniformLocation(p, "uFlash"), 0.1f);
        gl.Uniform3f(gl.GetUniformLocation(p, "uFlashC"), 1.0f, 0.8f, 0.9f);
        gl.Uniform1f(gl.GetUniformLocation(p, "uScan"), 0.4f);
        gl.Uniform1f(gl.GetUniformLocation(p, "uHat"), 0.5f);
    });
}

void xfade_pass(benchmark::State& state)
{
    int kind = (int)state.range(1);
    run_passes(state, [kind](const gl_setup&, int w, int h) {
        GLuint p = xfade_program.program;
        gl.UseProgram(p);
        gl.Uniform1i(gl.GetUniformLocation(p, "A"), 0);
        gl.Uniform1i(gl.GetUniformLocation(p, "B"), 1);
        gl.Uniform2f(gl.GetUniformLocation(p, "uFlip"), 0.0f, 0.0f);
        gl.Uniform2f(xfade_program.R, (float)w, (float)h);
        gl.Uniform1f(gl.GetUniformLocation(p, "uP"), 0.45f);
        gl.Uniform1i(gl.GetUniformLocation(p, "uKind"), kind);
        gl.Uniform1f(gl.GetUniformLocation(p, "uTime"), 12.3f);
    });
}

// The mixer the show draws with: the program made for that kind alone (XFADE_KIND).
void xfade_kind_program_pass(benchmark::State& state)
{
    int kind = (int)state.range(1);
    if (setup().ok && build_xfade_kinds() != 0) {
        state.SkipWithError("a one-kind mixer did not build");
        return;
    }
    run_passes(state, [kind](const gl_setup&, int w, int h) {
        const effect_uniforms& u = xfade_kind_programs[kind];
        gl.UseProgram(u.program);
        gl.Uniform1i(gl.GetUniformLocation(u.program, "A"), 0);
        gl.Uniform1i(gl.GetUniformLocation(u.program, "B"), 1);
        gl.Uniform2f(gl.GetUniformLocation(u.program, "uFlip"), 0.0f, 0.0f);
        gl.Uniform2f(u.R, (float)w, (float)h);
        gl.Uniform1f(gl.GetUniformLocation(u.program, "uP"), 0.45f);
        gl.Uniform1f(gl.GetUniformLocation(u.program, "uTime"), 12.3f);
    });
}

}  // namespace

// Wall time (the driver draws on threads of its own); the median of five runs against a busy machine.
BENCHMARK(copy_pass)->Arg(640)->Arg(1280)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(post_program_pass)->Arg(640)->Arg(1280)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)
    ->ReportAggregatesOnly();
// Kinds: 1 mix, 2 warp, 3 zoom, 4 iris, 5 spin, 6 seam; the general mixer, then the one-kind mixers.
BENCHMARK(xfade_pass)->ArgsProduct({{640, 1280}, {1, 2, 3, 4, 5, 6}})->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(xfade_kind_program_pass)->ArgsProduct({{640, 1280}, {1, 2, 3, 4, 5, 6}})->Unit(benchmark::kMillisecond)
    ->UseRealTime()->Repetitions(5)->ReportAggregatesOnly();
