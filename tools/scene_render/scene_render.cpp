// scene_render: draws one moment of a 2D scene into a PNG file, without a window.
//
//   scene_render <scene> <time> <out.png> [options]
//
// scene: title, greets, outro, prism, anagram, points. Times take seconds, or bars with a "b" suffix
// ("6.2b"). Options:
//   --span T      segment span (t0 + length); default the embedded show's span of that scene
//   --kick K      kick pulse, or "auto" for exp(-7 * beat fraction); default 0
//   --snare S     snare pulse; default 0
//   --beats B     beats of the clock; default 4 * bars
//   --bars B      bars of the clock; default time / bar length
//   --from T      title only: the scene time of the first frame run; frames are run at --fps up
//                 to the time, since the title's trails follow the frames drawn. Default 4.5 bars
//                 (where the embedded show enters the title), or 0 for earlier times
//   --fps F       frame rate of that run; default 60
//   --riso WxH    prism only: print the ink through the risograph program at that size (needs an
//                 X display, e.g. under xvfb-run); without it the raw ink densities are written
#include <SDL.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "draw/font.h"
#include "draw/png.h"
#include "effects/effect_draw.h"
#include "effects/effect_gpu.h"
#include "gpu/gl.h"
#include "scenes/points.h"
#include "scenes/prism.h"
#include "scenes/scene.h"
#include "scenes/scene_table.h"
#include "scenes/title.h"
#include "../tool_args.h"

namespace {

const float TITLE_ENTRY_BARS = 4.5f;  // the embedded show's title segment starts here (its t0)

// A time in seconds, or in bars with a "b" suffix; false when s is not one.
bool parse_time(const char* s, float* out) {
    double v = 0.0;
    if (!tool_number(s, &v, 'b')) return false;
    char last = s[strlen(s) - 1];
    if (last == 'b' || last == 'B') v *= SCENE_SECONDS_PER_BAR;
    *out = (float)v;
    return true;
}

// A plain number; false when s is not one.
bool parse_number(const char* s, float* out) {
    double v = 0.0;
    if (!tool_number(s, &v)) return false;
    *out = (float)v;
    return true;
}

int usage() {
    fprintf(stderr,
            "usage: scene_render <title|greets|outro|prism|anagram|points> <time[b]> <out.png>\n"
            "       [--span T[b]] [--kick K|auto] [--snare S] [--beats B] [--bars B]\n"
            "       [--from T[b]] [--fps F] [--riso WxH]\n");
    return 2;
}

struct options {
    float span = -1, snare = 0, kick = 0, from = 0, fps = 60;
    bool kick_auto = false, beats_set = false, bars_set = false, from_set = false;
    float beats = 0, bars = 0;
    int riso_w = 0, riso_h = 0;
};

scene_clock clock_at(const options& o, float t, float final_t) {
    scene_clock c = {};
    float bars = t / (float)SCENE_SECONDS_PER_BAR;
    if (o.bars_set) bars = o.bars - (final_t - t) / (float)SCENE_SECONDS_PER_BAR;
    c.bars = bars;
    c.beats = o.beats_set ? o.beats - (final_t - t) / (float)SCENE_SECONDS_PER_BEAT : 4.0f * bars;
    c.kick = o.kick_auto ? expf(-7.0f * (c.beats - floorf(c.beats))) : o.kick;
    c.snare = o.snare;
    c.show_seconds = t;
    return c;
}

int print_risograph(const canvas* ink, const options& o, const char* out) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "scene_render: no display for the risograph pass: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* win = SDL_CreateWindow("scene_render", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext ctx = win ? SDL_GL_CreateContext(win) : nullptr;
    int rc = 1;
    if (!ctx) {
        fprintf(stderr, "scene_render: no OpenGL context: %s\n", SDL_GetError());
    } else if (gl_load_entry_points((gl_lookup_fn)SDL_GL_GetProcAddress) != 0) {
        fprintf(stderr, "scene_render: OpenGL entry points missing\n");
    } else {
        gl_init_state();
        if (build_shared_programs() != 0) {
            fprintf(stderr, "scene_render: the prism program did not build\n");
        } else {
            make_layer_textures();
            render_target t = make_render_target(o.riso_w, o.riso_h, GL_RGBA8, GL_UNSIGNED_BYTE, GL_LINEAR);
            upload_prism_ink(ink);
            print_prism(t.framebuffer, t.width, t.height, o.snare);
            canvas* pic = canvas_create(o.riso_w, o.riso_h);
            std::vector<unsigned char> rows((size_t)o.riso_w * o.riso_h * 4);
            gl.ReadPixels(0, 0, o.riso_w, o.riso_h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
            for (int y = 0; y < o.riso_h; y++)
                memcpy(pic->px + (size_t)y * o.riso_w * 4, rows.data() + (size_t)(o.riso_h - 1 - y) * o.riso_w * 4,
                       (size_t)o.riso_w * 4);
            rc = canvas_write_png(pic, out);
            canvas_free(pic);
            free_render_target(&t);
        }
    }
    if (ctx) SDL_GL_DeleteContext(ctx);
    if (win) SDL_DestroyWindow(win);
    SDL_Quit();
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return usage();
    int scene = find_scene(argv[1]);
    if (scene < 0) {
        usage();
        return tool_bad_argument("scene_render", "unknown scene", argv[1]);
    }
    const scene_desc* row = &scene_table[scene];
    float seconds = 0;
    if (!parse_time(argv[2], &seconds)) {
        usage();
        return tool_bad_argument("scene_render", "not a time in seconds or bars (6.2b)", argv[2]);
    }
    const char* out = argv[3];
    if (!tool_png_name(out)) {
        usage();
        return tool_bad_argument("scene_render", "not a .png file name", out);
    }
    options o;
    for (int i = 4; i < argc; i++) {
        const char* a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!v) return usage();
        i++;
        bool ok = true;
        if (!strcmp(a, "--span")) ok = parse_time(v, &o.span) && o.span >= 0;
        else if (!strcmp(a, "--kick")) {
            if (!strcmp(v, "auto")) o.kick_auto = true;
            else ok = parse_number(v, &o.kick);
        } else if (!strcmp(a, "--snare")) ok = parse_number(v, &o.snare);
        else if (!strcmp(a, "--beats")) {
            ok = parse_number(v, &o.beats);
            o.beats_set = true;
        } else if (!strcmp(a, "--bars")) {
            ok = parse_number(v, &o.bars);
            o.bars_set = true;
        } else if (!strcmp(a, "--from")) {
            ok = parse_time(v, &o.from);
            o.from_set = true;
        }
        else if (!strcmp(a, "--fps")) ok = parse_number(v, &o.fps) && o.fps > 0 && o.fps <= 1000;
        else if (!strcmp(a, "--riso")) {
            char extra = 0;
            ok = sscanf(v, "%dx%d%c", &o.riso_w, &o.riso_h, &extra) == 2 && o.riso_w > 0 && o.riso_h > 0 &&
                 o.riso_w <= 8192 && o.riso_h <= 8192;
        } else return usage();
        if (!ok) {
            usage();
            fprintf(stderr, "scene_render: bad value for %s: '%s'\n", a, v);
            return 2;
        }
    }
    if (o.span < 0) o.span = row->show_span_bars * (float)SCENE_SECONDS_PER_BAR;
    const float entry = TITLE_ENTRY_BARS * (float)SCENE_SECONDS_PER_BAR;
    if (!o.from_set) o.from = seconds >= entry ? entry : 0;

    noise_init();
    if (fonts_init() != 0) {
        fprintf(stderr, "scene_render: font init failed\n");
        return 1;
    }
    if (points_init() != 0 || scene_canvases_init() != 0) {
        fprintf(stderr, "scene_render: out of memory\n");
        return 1;
    }
    bool prism = scene == SCENE_PRISM;
    canvas* c = *row->target;
    if (scene == SCENE_TITLE && o.from < seconds) {
        int frames = (int)floorf((seconds - o.from) * o.fps);
        for (int f = 0; f < frames; f++) {
            float t = o.from + (float)f / o.fps;
            scene_clock ck = clock_at(o, t, seconds);
            row->entry(c, t, o.span, &ck);
        }
    }
    scene_clock ck = clock_at(o, seconds, seconds);
    row->entry(c, seconds, o.span, &ck);
    if (prism && o.riso_w > 0) return print_risograph(c, o, out);
    if (canvas_write_png(c, out) != 0) {
        fprintf(stderr, "scene_render: cannot write %s\n", out);
        return 1;
    }
    return 0;
}
