// The command line: parsing the options leniently (ignored values are noted for the log) and choosing the
// run mode.
#include "runner/options.h"
#include "runner/run_state.h"
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

run_options options;
char option_notes[OPTION_NOTES_SIZE];

// The values a start time and a fixed scale may take. A start before the soundtrack shows only black, and
// one past the show's end just ends it (or waits at the end), so an hour is far enough; the scale is a
// factor of the picture, at most its full size.
static const double START_TIME_MAX = 3600.0;
static const double SCALE_MIN = 0.1;
static const double SCALE_MAX = 1.0;

// Adds one line to option_notes (cut when it is full).
static void note(const char* option, const char* value, const char* why)
{
    size_t used = std::strlen(option_notes);
    std::snprintf(option_notes + used, sizeof option_notes - used, "%s %.40s ignored: %s\n", option, value, why);
}

// The value as by atof when it is finite and within lo..hi; otherwise a note and false.
static bool read_real(const char* option, const char* value, double lo, double hi, const char* why, double* out)
{
    double v = std::atof(value);
    if (!std::isfinite(v) || v < lo || v > hi) {
        note(option, value, why);
        return false;
    }
    *out = v;
    return true;
}


// The options in the order they are compared, with the number of values each takes.
enum option_id {
    OPT_WINDOW, OPT_NOSOUND, OPT_HUD, OPT_T, OPT_TIMELINE, OPT_CAPTURE, OPT_RECORD, OPT_FPS,
    OPT_OUT, OPT_SIZE, OPT_SMOKE, OPT_SHADERTEST, OPT_COMPILE_TEST, OPT_SCALE, OPT_RESTARTED,
    OPT_SHADERS, OPT_CHECK,
};

struct option_row {
    const char* name;
    int values;
    option_id id;
};

static const option_row option_table[] = {
    {"--window", 0, OPT_WINDOW},
    {"--nosound", 0, OPT_NOSOUND},
    {"--hud", 0, OPT_HUD},
    {"--t", 1, OPT_T},
    {"--timeline", 1, OPT_TIMELINE},
    {"--capture", 1, OPT_CAPTURE},
    {"--record", 1, OPT_RECORD},
    {"--fps", 1, OPT_FPS},
    {"--out", 1, OPT_OUT},
    {"--size", 1, OPT_SIZE},
    {"--smoke", 1, OPT_SMOKE},
    {"--shadertest", 0, OPT_SHADERTEST},
    {"--compile-test", 2, OPT_COMPILE_TEST},
    {"--scale", 1, OPT_SCALE},
    {"--restarted", 1, OPT_RESTARTED},
    {"--shaders", 1, OPT_SHADERS},
    {"--check", 0, OPT_CHECK},
};

static const option_row* find_option(const char* arg)
{
    for (const option_row& row : option_table)
        if (std::strcmp(arg, row.name) == 0) return &row;
    return nullptr;
}

// Applies one taken option; v points at its values.
static void apply_option(option_id id, char** v, run_options* o)
{
    switch (id) {
    case OPT_WINDOW: o->windowed = true; break;
    case OPT_NOSOUND: o->sound = false; break;
    case OPT_HUD: run.hud_enabled = true; break;
    case OPT_T:
        read_real("--t", v[0], 0.0, START_TIME_MAX, "the start time must lie from 0 to 3600 s", &o->start_time);
        break;
    case OPT_TIMELINE: o->timeline_path = v[0]; break;
    case OPT_CAPTURE: o->capture_times = v[0]; break;
    case OPT_RECORD: o->record_path = v[0]; break;
    case OPT_FPS: o->record_fps = std::atoi(v[0]); break;
    case OPT_OUT: o->capture_dir = v[0]; break;
    // A field the scan cannot fill keeps its previous value ("1920x" keeps the height).
    case OPT_SIZE: std::sscanf(v[0], "%dx%d", &o->output_width, &o->output_height); break;
    case OPT_SMOKE: o->smoke_frames = std::atoi(v[0]); break;
    case OPT_SHADERTEST: o->shader_test = true; break;
    case OPT_COMPILE_TEST:
        o->compile_program = v[0];
        o->compile_defines = v[1];
        break;
    case OPT_SCALE: {
        double scale = 0.0;
        if (read_real("--scale", v[0], SCALE_MIN, SCALE_MAX, "the scale must lie from 0.1 to 1.0", &scale)) {
            run.fixed_scale_enabled = true;
            run.fixed_scale = (float)scale;
        }
        break;
    }
    case OPT_RESTARTED: run.restart_count = std::atoi(v[0]); break;
    case OPT_SHADERS: o->shaders_dir = v[0]; break;
    case OPT_CHECK: o->check = true; break;
    }
}

void parse_options(int argc, char** argv, run_options* out)
{
    *out = run_options();
    option_notes[0] = 0;
    run.hud_enabled = false;
    run.fixed_scale_enabled = false;
    run.fixed_scale = 1.0f;
    run.restart_count = 0;
    run.saved_argc = argc;
    run.saved_argv = argv;
    int i = 1;
    while (i < argc) {
        const option_row* row = argv[i] ? find_option(argv[i]) : nullptr;
        if (row && i + row->values < argc) {
            apply_option(row->id, argv + i + 1, out);
            i += 1 + row->values;
        } else {
            i += 1;   // not an option, or its values are missing: skipped
        }
    }
}

run_mode select_run_mode(const run_options& o)
{
    if (o.check) return MODE_CHECK;
    if (o.shader_test) return MODE_SHADER_TEST;
    if (o.compile_program) return MODE_COMPILE_TEST;
    if (o.record_path) return MODE_RECORD;
    if (o.capture_times) return MODE_CAPTURE;
    if (o.smoke_frames > 0) return MODE_SMOKE;
    return MODE_PLAY;
}

int record_fps_or_default(const run_options& o)
{
    return o.record_fps > 0 ? o.record_fps : 60;
}
