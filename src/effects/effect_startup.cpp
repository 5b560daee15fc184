#include "effects/effect_startup.h"
#include "diagnostics/guard.h"
#include "diagnostics/log.h"
#include "effects/effect_draw.h"
#include "effects/effect_gpu.h"
#include "effects/effect_table.h"
#include "effects/terrain.h"
#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Twenty effects with two programs each plus post, prism and xfade give 43 slots; hand_over does
// not check the limit, so another shared program must raise it. Text of up to 147 characters still
// has room for a space, a name of 11 and the terminator within 160.
enum { PENDING_LIMIT = 2 * EFFECT_COUNT + 3, COMPILING_TEXT_SIZE = 160, COMPILING_TEXT_FULL = 147 };

static void (*step_hook)(const char* name);
static void (*activity_hook)(const char* text);

static build_options startup_options;  // what every build of the start-up and after it uses
static program_build late_build;
static Uint64 late_started;
// Above 0, the late build counts as ready once this many seconds have passed, whatever the driver
// reports.
static double late_sim_seconds;
static int lowq_after_late = -1;  // a low-quality variant asked for while the effect was still built late

void effects_set_loading_hooks(void (*step)(const char* name), void (*activity)(const char* text))
{
    step_hook = step;
    activity_hook = activity;
}

static void loading_step_of(const char* name)
{
    if (step_hook) step_hook(name);
    else set_activity(name);
}

static void loading_activity_of(const char* text)
{
    if (activity_hook) activity_hook(text);
    else set_activity(text);
}

static double seconds_since(Uint64 start)
{
    return (double)(SDL_GetPerformanceCounter() - start) / (double)SDL_GetPerformanceFrequency();
}

// The pending builds in hand-over order and whether any of them failed.
struct build_list {
    program_build builds[PENDING_LIMIT];
    int count;
    bool failed;
};

static void hand_over(build_list* list, const char* name, effect_uniforms* uniforms)
{
    program_build* b = &list->builds[list->count++];
    if (build_program(name, uniforms, b, startup_options) != 0) list->failed = true;
}

// Finishes one build and counts it as a loading step.
static void collect_one(build_list* list, program_build* b)
{
    if (finish_program(b) != 0) list->failed = true;
    loading_step_of(b->name);
}

// "compiling" and the names still pending, as many as fit.
static void compiling_activity(const build_list* list)
{
    char text[COMPILING_TEXT_SIZE] = "compiling";
    for (int i = 0; i < list->count; i++) {
        if (list->builds[i].done || std::strlen(text) > COMPILING_TEXT_FULL) continue;
        size_t used = std::strlen(text);
        std::snprintf(text + used, sizeof text - used, " %s", list->builds[i].name);
    }
    loading_activity_of(text);
}

static int pending_count(const build_list* list)
{
    int n = 0;
    for (int i = 0; i < list->count; i++) n += !list->builds[i].done;
    return n;
}

// Collects in completion order with a parallel compiler, in list order without one.
static void collect(build_list* list, bool parallel)
{
    // Ends only when every record is marked done, which finish_program therefore has to do for
    // failed builds too.
    while (pending_count(list) > 0) {
        if (!parallel) {
            // Takes the first pending build and may block in it, so its name is shown beforehand.
            // The break goes back to the outer loop for a new count.
            for (int i = 0; i < list->count; i++) {
                program_build* b = &list->builds[i];
                if (b->done) continue;
                char text[COMPILING_TEXT_SIZE];
                std::snprintf(text, sizeof text, "compiling %s", b->name);
                loading_activity_of(text);
                collect_one(list, b);
                break;
            }
            continue;
        }
        int finished = 0;
        for (int i = 0; i < list->count; i++) {
            program_build* b = &list->builds[i];
            if (b->done || !build_completed(b)) continue;
            collect_one(list, b);
            finished++;
        }
        // Sleeps only after a pass that found nothing complete, so the wait does not spin and
        // finished builds are not delayed.
        if (finished == 0) {
            compiling_activity(list);
            SDL_Delay(4);
        }
    }
}

// The effect built in the background goes to the driver first and alone when the driver compiles in the
// background.
static void start_late_build(bool parallel)
{
    if (!(parallel || late_sim_seconds > 0.0) || std::getenv("GX_NOLATE")) return;
    int h = first_effect_with(&effect_desc::background_build);
    if (h < 0 || is_switched_off(h) || effect_table[h].show_program) return;
    if (build_program(effect_table[h].program, &effect_gpu_state[h].main, &late_build, startup_options) != 0) return;
    late_started = SDL_GetPerformanceCounter();
    set_late_effect(h);
}

int gpu_startup(const build_options& options)
{
    startup_options = options;
    gl_init_state();
    for (int e = 0; e < EFFECT_COUNT; e++) set_effect_scale(e, 1.0f);
    bool parallel = gl_parallel_compile() != 0;
    const char* late_sim = std::getenv("GX_LATE_SIM");
    late_sim_seconds = late_sim ? std::atof(late_sim) : 0.0;
    start_late_build(parallel);

    static build_list list;
    list.count = 0;
    list.failed = false;
    for (int e = 0; e < EFFECT_COUNT; e++) {
        const effect_desc& d = effect_table[e];
        if (is_late(e)) {
            log_line("  %-8s compiled in the background\n", d.key);
        } else if (is_switched_off(e)) {
            log_line("  %-8s switched off: not compiled\n", d.key);
        } else {
            hand_over(&list, d.program, &effect_gpu_state[e].main);
            if (d.show_program) hand_over(&list, d.show_program, &effect_gpu_state[e].show);
        }
    }
    hand_over(&list, "post", &post_program);
    hand_over(&list, "prism", &prism_program);
    hand_over(&list, "xfade", &xfade_program);
    loading_step_of("(shaders handed to the driver)");
    log_line("parallel shader compile: %s\n", parallel ? "yes" : "no (driver threads, if any)");
    collect(&list, parallel);
    make_simulation_targets();
    if (list.failed) return 1;

    highway_effect = first_effect_with(&effect_desc::bake);
    if (highway_effect >= 0 && !is_switched_off(highway_effect)) {
        // The highway's own content, made once its program exists: the baked terrain and the sign atlas.
        render_target baked = {};
        terrain_reports reports = {loading_activity_of, loading_step_of};
        int r = terrain_bake(&baked, reports);
        if (r != 0) return r;
        terrain_texture = baked.texture;
        sign_atlas_texture = make_sign_atlas();
        loading_step_of("hwy terrain");
    }
    lobby_effect = first_effect_with(&effect_desc::uses_lobby_sign);
    if (lobby_effect >= 0) make_lobby_sign();
    make_layer_textures();
    return 0;
}

// A first-draw request: the effect at 64x36, time 1 s, everything else 0.
static draw_request tiny_request(int effect)
{
    draw_request r = {};
    r.effect = effect;
    r.picture_width = 64;
    r.picture_height = 36;
    r.time = 1.0f;
    return r;
}

// A software driver takes seconds over a pre-roll: it is made in slices with the loading bar between
// them, whose frames also tell the watchdog that the program is alive. The steps and their times are
// those of one run_simulation over all the frames.
static const int PRE_ROLL_SLICE = 20;

static void pre_roll(int e)
{
    const char* key = effect_key(e);
    int frames = effect_table[e].pre_roll_frames;
    if (frames <= 0 || is_switched_off(e) || effect_table[e].sim_width <= 0) return;
    loading_activity_of(key);
    for (int j = frames - 1; j >= 0; j--) {
        run_simulation(e, 1, 0.0f - (float)j * SIM_STEP, nullptr, nullptr);
        if (j % PRE_ROLL_SLICE != 0) continue;
        gl.Finish();
        loading_activity_of(key);
    }
    loading_step_of(key);
}

void warm_up()
{
    build_quiet_steps();  // a step whose quiet build fails pre-rolls with its main program
    for (int e = 0; e < EFFECT_COUNT; e++) pre_roll(e);
    for (int e = 0; e < EFFECT_COUNT; e++) {
        if (is_switched_off(e) || is_late(e)) continue;
        char text[64];
        std::snprintf(text, sizeof text, "first frame of %s", effect_key(e));
        loading_activity_of(text);
        draw_effect(tiny_request(e), TARGET_PICTURE);
        gl.Finish();
        loading_step_of(effect_table[e].program);
    }
    build_xfade_kinds();  // a kind that does not build is drawn by the general mixer
    for (int kind = 1; kind <= XFADE_KIND_COUNT; kind++) {
        draw_request b = tiny_request(1);
        draw_request a = tiny_request(0);
        a.viewport_width = 64;
        a.viewport_height = 36;
        a.target_framebuffer = 0;
        a.target_width = 64;
        a.target_height = 36;
        a.progress = 0.5f;
        a.transition_kind = kind;
        a.incoming = &b;
        post_pass(a);
    }
    gl.Finish();
    loading_step_of("transitions");
    restart_accumulation_count();
}

int poll_late_build(double* seconds)
{
    int e = late_effect();
    if (e < 0) return -1;
    double elapsed = seconds_since(late_started);
    bool ready = late_sim_seconds > 0.0 ? elapsed > late_sim_seconds : build_completed(&late_build) != 0;
    if (!ready) return -1;
    // Cleared before anything else is done with the effect: build_lowq_variant would otherwise
    // still see it as late and merely note the request again.
    set_late_effect(-1);
    if (seconds) *seconds = elapsed;
    bool lowq_wanted = lowq_after_late == e;
    // Dropped before the result is known, so a refused build leaves no request behind.
    lowq_after_late = -1;
    // The effect's number is returned for a refusal too; callers tell the cases apart with
    // is_switched_off.
    if (finish_program(&late_build) != 0) {
        switch_off(e);
        return e;
    }
    pick_substitute();
    char text[200];
    std::snprintf(text, sizeof text, "finishing %s (the driver builds it on its first draw)", effect_key(e));
    set_activity(text);
    // This runs between frames of the main loop, and the draws below bind other framebuffers, so
    // the caller's binding is put back at the end.
    GLint framebuffer = 0;
    gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    Uint64 start = SDL_GetPerformanceCounter();
    draw_effect(tiny_request(e), TARGET_PICTURE);
    gl.Finish();
    double ms = seconds_since(start) * 1000.0;
    log_line("  %s: first draw %.0f ms%s\n", effect_key(e), ms, ms > 2000.0 ? "  (the driver finished compiling it here)" : "");
    if (lowq_wanted) build_lowq_variant(e);
    gl.BindFramebuffer(GL_FRAMEBUFFER, (GLuint)framebuffer);
    return e;
}

int build_lowq_variant(int e)
{
    if ((unsigned)e >= (unsigned)EFFECT_COUNT || !effect_table[e].lowq_variant || is_lowq(e)) return 1;
    if (is_late(e)) {
        // Its background build would replace the variant when it lands: the variant follows it then.
        lowq_after_late = e;
        return 1;
    }
    effect_uniforms variant = {};
    program_build b;
    build_options options = startup_options;
    options.lowq = true;
    int result = build_program(effect_table[e].program, &variant, &b, options);
    if (result != 0) return result;
    if (finish_program(&b) != 0) return 1;
    set_lowq(e, true);
    effect_gpu_state[e].main = variant;  // the normal program is kept, not deleted
    draw_effect(tiny_request(e), TARGET_PICTURE);
    gl.Finish();
    return 0;
}

void effect_startup_forget()
{
    late_build = program_build{};
    late_started = 0;
    late_sim_seconds = 0.0;
    lowq_after_late = -1;
    startup_options = build_options{};
}

int background_compile_poll(double draw_time, bool keep_scales)
{
    char saved[200];
    // poll_late_build overwrites the activity text while finishing, so a copy is taken to restore
    // afterwards.
    std::snprintf(saved, sizeof saved, "%s", activity);
    double seconds = 0.0;
    int e = poll_late_build(&seconds);
    if (e < 0) return -1;
    set_activity(saved);
    if (is_switched_off(e)) {
        log_line("\n  %s: the driver REFUSED it after %.1f s in the background (another effect plays)\n", effect_title(e),
                 seconds);
        return e;
    }
    // With the others tuned to 1.0, 0.8 and 0.6 the effect starts at 0.6; the result never exceeds
    // 1. Progressive effects are passed over because they are not tuned.
    float factor = 1.0f;
    for (int i = 0; i < EFFECT_COUNT; i++)
        if (i != e && !is_progressive(i) && effect_scale(i) < factor) factor = effect_scale(i);
    if (!keep_scales) set_effect_scale(e, factor);
    log_line("\n  %s compiled in the background: ready after %.1f s, at %.1f s of the demo, starts at resolution %.2f\n",
             effect_title(e), seconds, draw_time, factor);
    return e;
}
