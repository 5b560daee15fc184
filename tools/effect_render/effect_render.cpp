// Draws one effect program at a chosen moment into a PNG, timing its first draw; or rewrites the
// reference frames of the effect tests.
//
//   effect_render PROGRAM OUT.png [--time T] [--size WxH] [--clock x,y,z,w] [--extras x,y,z,w] [--glsl N]
//                 [--repeat N]     (N more draws after the first, their mean time printed)
//   effect_render --golden DIR      (every program of the reference table at 160x90 into DIR/<program>.png)
//   effect_render --show SECONDS OUT.png [--size WxH]
//                                   (the effect of the embedded timeline's segment at that show time, with
//                                    its clock, music clock and extras as the show computes them)
//
// Needs a display (or SDL_VIDEODRIVER=offscreen). "vantora" gets the logo texture on P.
#include "diagnostics/log.h"
#include "gpu/shader.h"
#include "support/effect_inputs.h"
#include "support/gl_program.h"
#include "embedded/embedded.h"
#include "timeline/timeline.h"
#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static int usage()
{
    std::fprintf(stderr, "usage: effect_render PROGRAM OUT.png [--time T] [--size WxH] [--clock x,y,z,w] "
                         "[--extras x,y,z,w] [--glsl N] [--repeat N]\n       effect_render --golden DIR\n");
    return 2;
}

static bool parse_four(const char* text, float* out)
{
    return std::sscanf(text, "%f,%f,%f,%f", &out[0], &out[1], &out[2], &out[3]) == 4;
}

// Builds, draws and writes one program; prints its first-draw time. 0 on success.
static int repeats;

// The mean time of further draws of the built program into the target.
static double repeat_ms(const test_program& p, const program_draw& d, const render_target& t)
{
    double start = (double)SDL_GetPerformanceCounter();
    for (int i = 0; i < repeats; ++i) draw_test_program_into(p, d, t);
    gl.Finish();
    return ((double)SDL_GetPerformanceCounter() - start) * 1000.0 / (double)SDL_GetPerformanceFrequency() / repeats;
}

static int render_one(const char* program, program_draw d, const char* path)
{
    test_program p = build_test_program(program);
    if (!p.program) {
        std::fprintf(stderr, "%s: build failed\n%s", program, shader_messages);
        return 1;
    }
    double start = (double)SDL_GetPerformanceCounter();
    render_target t = draw_test_program(p, d);
    std::vector<float> px = read_target(t);
    double ms = ((double)SDL_GetPerformanceCounter() - start) * 1000.0 / (double)SDL_GetPerformanceFrequency();
    if (repeats > 0) std::printf("%-8s mean of %d more draws %.2f ms\n", program, repeats, repeat_ms(p, d, t));
    free_render_target(&t);
    gl.DeleteProgram(p.program);
    if (write_float_png(px, d.width, d.height, path) != 0) {
        std::fprintf(stderr, "%s: cannot write %s\n", program, path);
        return 1;
    }
    std::printf("%-8s first draw %.0f ms -> %s\n", program, ms, path);
    return 0;
}

static int write_golden(const char* dir, GLuint logo)
{
    int failed = 0;
    for (const effect_moment& m : EFFECT_MOMENTS) {
        std::string path = std::string(dir) + "/" + m.program + ".png";
        failed |= render_one(m.program, moment_draw(m, 160, 90, logo), path.c_str());
    }
    return failed;
}

// Fills the draw of the effect segment in force at show time t of the embedded timeline; its program
// name, or null when that segment is a scene or the timeline does not parse.
static const char* show_moment(double t, program_draw* d)
{
    size_t n = 0;
    const char* text = (const char*)find_embedded("timeline.txt", &n);
    if (!text || apply_timeline_text(text) != 0) return nullptr;
    const segment* seg = segment_at(t);
    if (seg->is_scene) return nullptr;
    music_clock clock = music_clock_at(t);
    d->time = (float)(seg->speed * (t - seg->start) + seg->t0);
    music_vector(&clock, seg, d->clock);
    segment_extras(seg, t, d->extras);
    d->extras[3] = 0.0f;
    std::printf("%.3f s: segment %d %s, T %.3f, M %.3f %.3f %.3f %.3f, U %.3f %.3f %.3f\n", t, seg->index,
                seg->effect, d->time, d->clock[0], d->clock[1], d->clock[2], d->clock[3], d->extras[0],
                d->extras[1], d->extras[2]);
    return seg->effect;
}

int main(int argc, char** argv)
{
    if (argc < 3) return usage();
    program_draw d;
    for (int i = std::strcmp(argv[1], "--show") ? 3 : 4; i < argc; ++i) {
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!v) return usage();
        if (!std::strcmp(argv[i], "--time")) d.time = (float)std::atof(v);
        else if (!std::strcmp(argv[i], "--size")) {
            if (std::sscanf(v, "%dx%d", &d.width, &d.height) != 2) return usage();
        } else if (!std::strcmp(argv[i], "--clock")) {
            if (!parse_four(v, d.clock)) return usage();
        } else if (!std::strcmp(argv[i], "--extras")) {
            if (!parse_four(v, d.extras)) return usage();
        } else if (!std::strcmp(argv[i], "--glsl")) glsl_version = std::atoi(v);
        else if (!std::strcmp(argv[i], "--repeat")) repeats = std::atoi(v);
        else return usage();
        ++i;
    }
    std::string failure = open_test_context();
    if (!failure.empty()) {
        std::fprintf(stderr, "effect_render: %s\n", failure.c_str());
        return 1;
    }
    GLuint logo = make_logo_texture();
    int result;
    if (!std::strcmp(argv[1], "--golden")) {
        result = write_golden(argv[2], logo);
    } else if (!std::strcmp(argv[1], "--show") && argc >= 4) {
        const char* program = show_moment(std::atof(argv[2]), &d);
        if (!std::strcmp(program ? program : "", "vantora")) d.input = logo;
        result = program ? render_one(program, d, argv[3]) : 1;
        if (!program) std::fprintf(stderr, "effect_render: no effect segment at %s s\n", argv[2]);
    } else {
        if (!std::strcmp(argv[1], "vantora")) d.input = logo;
        result = render_one(argv[1], d, argv[2]);
    }
    close_test_context();
    return result;
}
