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
#include "../tool_args.h"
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

// Four finite numbers separated by commas, all of text.
static bool parse_four(const char* text, float* out)
{
    std::string rest = text;
    for (int k = 0; k < 4; k++) {
        size_t comma = k < 3 ? rest.find(',') : std::string::npos;
        if (k < 3 && comma == std::string::npos) return false;
        double v = 0.0;
        if (!tool_number(rest.substr(0, comma).c_str(), &v)) return false;
        out[k] = (float)v;
        rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
    }
    return true;
}

// A whole number from lo to hi, all of text.
static bool whole_number(const char* text, int lo, int hi, int* out)
{
    double v = 0.0;
    if (!tool_number(text, &v) || v != (double)(long long)v || v < lo || v > hi) return false;
    *out = (int)v;
    return true;
}

// "WxH" with both sides from 1 to 4096.
static bool target_size(const char* text, int* w, int* h)
{
    std::string a = text;
    size_t x = a.find('x');
    return x != std::string::npos && whole_number(a.substr(0, x).c_str(), 1, 4096, w) &&
           whole_number(a.substr(x + 1).c_str(), 1, 4096, h);
}

// Reports a value an option cannot take; the status of a bad argument.
static int bad_value(const char* option, const char* value)
{
    usage();
    std::fprintf(stderr, "effect_render: bad value for %s: '%s'\n", option, value);
    return 2;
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
        std::fprintf(stderr, "%s: build failed\n%s", program, shader_messages());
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
    bool golden = !std::strcmp(argv[1], "--golden"), show = !std::strcmp(argv[1], "--show");
    // Every argument is checked before a context is opened or a file written.
    double show_time = 0.0;
    if (show) {
        if (argc < 4) return usage();
        if (!tool_number(argv[2], &show_time) || show_time < 0.0 || show_time > 3600.0) {
            usage();
            return tool_bad_argument("effect_render", "not a show time from 0 to 3600 s", argv[2]);
        }
    }
    if (!golden && argv[1][0] == '-' && !show) return usage();
    const char* out = golden ? nullptr : argv[show ? 3 : 2];
    if (out && !tool_png_name(out)) {
        usage();
        return tool_bad_argument("effect_render", "not a .png file name", out);
    }
    program_draw d;
    for (int i = show ? 4 : 3; i < argc; ++i) {
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!v) return usage();
        double time = 0.0;
        if (!std::strcmp(argv[i], "--time")) {
            if (!tool_number(v, &time)) return bad_value(argv[i], v);
            d.time = (float)time;
        } else if (!std::strcmp(argv[i], "--size")) {
            if (!target_size(v, &d.width, &d.height)) return bad_value(argv[i], v);
        } else if (!std::strcmp(argv[i], "--clock")) {
            if (!parse_four(v, d.clock)) return bad_value(argv[i], v);
        } else if (!std::strcmp(argv[i], "--extras")) {
            if (!parse_four(v, d.extras)) return bad_value(argv[i], v);
        } else if (!std::strcmp(argv[i], "--glsl")) {
            int version = 0;
            if (!whole_number(v, 100, 460, &version)) return bad_value(argv[i], v);
            set_glsl_version(version);
        } else if (!std::strcmp(argv[i], "--repeat")) {
            if (!whole_number(v, 0, 10000, &repeats)) return bad_value(argv[i], v);
        } else {
            return usage();
        }
        ++i;
    }
    std::string failure = open_test_context();
    if (!failure.empty()) {
        std::fprintf(stderr, "effect_render: %s\n", failure.c_str());
        return 1;
    }
    GLuint logo = make_logo_texture();
    int result;
    if (golden) {
        result = write_golden(argv[2], logo);
    } else if (show) {
        const char* program = show_moment(show_time, &d);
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
