// Record mode over the embedded show at 320x180 and 1280x720: frames per second, the shares of
// rendering, read-back and the pipe into ffmpeg, the encoder's processor time, and the time the
// whole show would take at 60 fps.
// The frames are runs of 24 at sixteen places spread over the show, so every kind of segment counts.
// Needs a GL context (run under tests/with_xvfb.sh or with SDL_VIDEODRIVER=offscreen) and ffmpeg.
#include "compose/frame.h"
#include "draw/font.h"
#include "effects/effect_draw.h"
#include "effects/effect_startup.h"
#include "effects/effect_table.h"
#include "gpu/gl.h"
#include "output/record.h"
#include "embedded/embedded.h"
#include "scenes/points.h"
#include "scenes/scene.h"
#include "timeline/timeline.h"
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <string>

static const int PLACES = 16, RUN = 24, FPS = 60;

static void* lookup(const char* name) { return SDL_GL_GetProcAddress(name); }

// What start-up does before record mode, once for the whole program; empty on success.
static std::string load_show()
{
    static std::string result = [] {
        if (SDL_Init(SDL_INIT_VIDEO) != 0) return std::string("SDL: ") + SDL_GetError();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
        SDL_Window* w = SDL_CreateWindow("bench", 0, 0, 1280, 720, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!w || !SDL_GL_CreateContext(w)) return std::string("GL: ") + SDL_GetError();
        if (gl_load_entry_points(lookup) != 0) return std::string("GL entry points");
        if (apply_timeline_text((const char*)find_embedded("timeline.txt", nullptr)) != 0) return std::string("timeline");
        noise_init();
        if (fonts_init() != 0 || gpu_startup(build_options{}) != 0) return std::string("fonts or shaders");
        int lw = 0, lh = 0;
        unsigned char* logo = text_distance_image("VANTORA", &lw, &lh);
        if (logo) upload_logo_texture(logo, lw, lh);
        std::free(logo);
        points_init();
        if (scene_canvases_init() != 0) return std::string("canvases");
        warm_up();
        while (late_pending()) {
            background_compile_poll(0.0, true);
            SDL_Delay(50);
        }
        background_compile_poll(0.0, true);
        frame_settings.fixed_scale = 1.0f;
        frame_settings.fps = FPS;
        return std::string();
    }();
    return result;
}

// Frame i: the (i % RUN)-th frame of a run starting at place i / RUN.
static void draw_sampled_frame(void*, long i, double, double dt, unsigned framebuffer, int width, int height)
{
    double place = (double)(i / RUN) / PLACES * live_timeline.end_seconds;
    compose_frame(place + (double)(i % RUN) * dt, dt, framebuffer, width, height, false);
}

static void record_sampled_show(benchmark::State& state)
{
    std::string failed = load_show();
    if (!failed.empty()) {
        state.SkipWithError(failed.c_str());
        return;
    }
    int width = (int)state.range(0), height = (int)state.range(1);
    std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/grim-bench-record.mp4";
    record_timing sum = {};
    for (auto _ : state) {
        record_job job = {};
        job.output_path = path.c_str();
        job.width = width;
        job.height = height;
        job.fps = FPS;
        job.end_seconds = (PLACES * RUN + 0.5) / FPS;
        job.write_behind = state.range(2) != 0;
        job.draw = draw_sampled_frame;
        record_timing t;
        if (record_video(job, &t) != 0) {
            state.SkipWithError("the recording failed");
            break;
        }
        sum.frames += t.frames;
        sum.total += t.total;
        sum.render += t.render;
        sum.readback += t.readback;
        sum.pipe += t.pipe;
        sum.encoder_tail += t.encoder_tail;
        sum.encoder_cpu += t.encoder_cpu;
    }
    std::remove(path.c_str());
    if (sum.frames == 0) return;
    double fps = sum.frames / (sum.render + sum.readback + sum.pipe);
    state.counters["fps"] = fps;
    state.counters["render_ms"] = 1000.0 * sum.render / sum.frames;
    state.counters["readback_ms"] = 1000.0 * sum.readback / sum.frames;
    state.counters["pipe_ms"] = 1000.0 * sum.pipe / sum.frames;
    state.counters["added_pct"] = 100.0 * (sum.readback + sum.pipe) / sum.render;
    state.counters["tail_s"] = sum.encoder_tail / state.iterations();
    // ffmpeg works in a process of its own beside the drawing: its processor time per frame.
    state.counters["encode_cpu_ms"] = 1000.0 * sum.encoder_cpu / sum.frames;
    state.counters["show_min"] = live_timeline.end_seconds * FPS / fps / 60.0;
}
BENCHMARK(record_sampled_show)->ArgNames({"w", "h", "behind"})
    ->Args({320, 180, 0})->Args({320, 180, 1})->Args({1280, 720, 0})->Args({1280, 720, 1})
   ->Unit(benchmark::kSecond)->Iterations(1);
