// Live editing of the programs: rebuilds of what a save changed, collected as the driver completes them,
// and put in place group by group (an effect's programs, the post pass, the risograph, the mixers).
#include "effects/shader_reload.h"
#include "diagnostics/guard.h"
#include "diagnostics/log.h"
#include "effects/effect_draw.h"
#include "effects/effect_gpu.h"
#include "effects/effect_startup.h"
#include "effects/effect_table.h"
#include "gpu/shader.h"
#include "platform/platform.h"
#include <SDL.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

enum { GROUP_POST = EFFECT_COUNT, GROUP_PRISM, GROUP_XFADE, GROUP_COUNT };
enum { MESSAGE_SIZE = 512 };
static const double WATCH_INTERVAL = 0.4;

// One program being rebuilt: where it goes, how it is built, and the build under way.
struct reload_slot {
    int group;                 // the effect, or one of the shared groups
    const char* source;        // the source name
    effect_uniforms* live;     // the record the show draws with
    bool lowq;                 // built with LOWQ
    std::string defines;       // extra define lines, empty for none
    bool sim_step;             // a simulation step: drawn once into a state-format target
    effect_uniforms fresh;
    program_build build;
};

static std::vector<reload_slot> slots;            // the rebuilds under way
static std::map<std::string, std::string> in_use; // source name -> the text its programs were built from
static bool in_use_taken;
static double countdown;
static long long saved_at_ns;                      // the newest stamp among the changed files
static Uint64 batch_started;
static Uint64 last_turn;                            // the previous watch call while rebuilds were pending
static double slowest_turn_ms;                      // the longest time between two such calls
static char failed_program[GROUP_COUNT][32];       // per group: the program that did not build
static char failed_message[GROUP_COUNT][MESSAGE_SIZE];

static double ms_since(Uint64 start)
{
    return (double)(SDL_GetPerformanceCounter() - start) * 1000.0 / (double)SDL_GetPerformanceFrequency();
}

// The texts the programs now on screen were built from, taken before the table is first filled anew.
static void take_texts_in_use()
{
    if (in_use_taken) return;
    for (const shader_source* s = shader_sources; s->name; ++s) in_use[s->name] = s->text ? s->text : "";
    in_use_taken = true;
}

static bool changed(const char* source)
{
    if (!source) return false;
    const char* now = find_shader_source(source);
    auto it = in_use.find(source);
    return it == in_use.end() || it->second != (now ? now : "");
}

static void add_slot(int group, const char* source, effect_uniforms* live, bool lowq, const std::string& defines,
                     bool sim_step)
{
    slots.push_back(reload_slot{group, source, live, lowq, defines, sim_step, effect_uniforms{}, program_build{}});
}

// Every program in use whose source changed, with the variant it was built as.
static void collect_changed_programs()
{
    for (int e = 0; e < EFFECT_COUNT; e++) {
        if (is_switched_off(e) || is_late(e)) continue;
        const effect_desc& d = effect_table[e];
        effect_gpu& g = effect_gpu_state[e];
        bool sim = d.sim_width > 0;
        if (changed(d.program) && g.main.program) {
            add_slot(e, d.program, &g.main, is_lowq(e), "", sim);
            if (g.quiet.program) add_slot(e, d.program, &g.quiet, false, "#define WITHOUT_EXTRAS 1", true);
        }
        if (d.show_program && changed(d.show_program) && g.show.program) add_slot(e, d.show_program, &g.show, false, "", false);
    }
    if (changed("post") && post_program.program) add_slot(GROUP_POST, "post", &post_program, false, "", false);
    if (changed("prism") && prism_program.program) add_slot(GROUP_PRISM, "prism", &prism_program, false, "", false);
    if (changed("xfade") && xfade_program.program) {
        add_slot(GROUP_XFADE, "xfade", &xfade_program, false, "", false);
        for (int kind = 1; kind <= XFADE_KIND_COUNT; kind++)
            if (xfade_kind_programs[kind].program)
                add_slot(GROUP_XFADE, "xfade", &xfade_kind_programs[kind], false,
                         "#define XFADE_KIND " + std::to_string(kind), false);
    }
}

static void hand_over(reload_slot* s)
{
    build_options options = {s->lowq, s->defines.empty() ? nullptr : s->defines.c_str(), false};
    build_program(s->source, &s->fresh, &s->build, options);
}

// Adds name to a list of names separated by spaces, once.
static void add_name(std::string* list, const char* name)
{
    std::string padded = " " + *list + " ";
    if (padded.find(std::string(" ") + name + " ") != std::string::npos) return;
    if (!list->empty()) *list += ' ';
    *list += name;
}

// Sets the activity to "compiling" and the names of the programs being rebuilt (the hang guard waits for a
// compiler, whatever it takes), keeping the activity it replaces in saved (200 bytes).
static void compiling_activity(char* saved)
{
    std::string names;
    for (const reload_slot& s : slots) add_name(&names, s.source);
    char compiling[200];
    std::snprintf(saved, 200, "%s", activity);
    std::snprintf(compiling, sizeof compiling, "compiling %s (edited)", names.c_str());
    set_activity(compiling);
}

// Reads the folder again and hands every changed program to the driver (a driver that compiles on the
// spot does so here).
static void start_rebuilds()
{
    take_texts_in_use();
    reload_shader_folder();
    collect_changed_programs();
    if (slots.empty()) return;
    batch_started = SDL_GetPerformanceCounter();
    char saved[200];
    compiling_activity(saved);
    for (reload_slot& s : slots) hand_over(&s);
    set_activity(saved);
    last_turn = SDL_GetPerformanceCounter();
    slowest_turn_ms = ms_since(batch_started);  // the hand-over itself holds up one frame
}

// The newest modification time among the folder's files, for the save-to-screen time.
static long long newest_stamp()
{
    long long newest = -1;
    for (const shader_source* s = shader_sources; s->name; ++s)
        for (int k = 0; k < s->file_count; k++) {
            if (!shader_file_in_folder(s->files[k])) continue;
            std::string path = std::string(shader_folder()) + "/" + s->files[k];
            platform_file_stamp stamp;
            if (platform_stat_file(path.c_str(), &stamp) == 0 && stamp.mtime_ns > newest) newest = stamp.mtime_ns;
        }
    return newest;
}

static long long now_ns()
{
    return (long long)std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The first line of the messages that names a place, else the first line with text.
static void first_message(const char* messages, char* out, size_t size)
{
    out[0] = 0;
    const char* fallback = nullptr;
    for (const char* p = messages; *p;) {
        const char* end = std::strchr(p, '\n');
        size_t n = end ? (size_t)(end - p) : std::strlen(p);
        std::string line(p, n);
        bool header = line.compare(0, 7, "shader ") == 0 || line.compare(0, 5, "link ") == 0;
        if (!header && line.find(':') != std::string::npos && line.find(".frag:") != std::string::npos) {
            std::snprintf(out, size, "%s", line.c_str());
            return;
        }
        if (!header && !fallback && n > 0) fallback = p;
        if (!end) break;
        p = end + 1;
    }
    if (fallback) {
        const char* end = std::strchr(fallback, '\n');
        std::snprintf(out, size, "%.*s", (int)(end ? end - fallback : (long)std::strlen(fallback)), fallback);
    }
}

static void delete_build(const program_build& b)
{
    if (b.vertex_shader) gl.DeleteShader(b.vertex_shader);
    if (b.fragment_shader) gl.DeleteShader(b.fragment_shader);
    if (b.program) gl.DeleteProgram(b.program);
}

// A simulation step drawn once into a small target of the state's format, reading the state, so that the
// driver's work for that combination is done before the show draws it.
static void draw_step_once(int e, const effect_uniforms& u)
{
    static render_target scratch;
    if (!scratch.texture) scratch = make_render_target(64, 36, GL_RGBA32F, GL_FLOAT, GL_NEAREST);
    const effect_desc& d = effect_table[e];
    effect_gpu& g = effect_gpu_state[e];
    gl.BindFramebuffer(GL_FRAMEBUFFER, scratch.framebuffer);
    gl.Viewport(0, 0, 64, 36);
    gl.UseProgram(u.program);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, g.sim[0].texture);
    set_effect_uniforms(u, d.sim_width, d.sim_height, 1.0f, g.sim_frame, nullptr, nullptr);
    gl.DrawArrays(GL_TRIANGLES, 0, 3);
    gl.Finish();
}

// GX_SLOW_RELOAD: seconds that each rebuild's first draws take at least, as on a driver that compiles there
// (a test switch: the hang guard must take the rebuild for compiling, not for a hang).
static void slow_reload_if_asked()
{
    const char* v = std::getenv("GX_SLOW_RELOAD");
    double seconds = v ? std::atof(v) : 0.0;
    if (seconds > 0.0) SDL_Delay((Uint32)(seconds * 1000.0));
}

// Puts a group's new programs in place, each drawn once first; the old programs are deleted.
static void put_in_place(int group)
{
    bool progressive = false;
    for (reload_slot& s : slots) {
        if (s.group != group) continue;
        GLuint old = s.live->program;
        *s.live = s.fresh;
        if (old && old != s.fresh.program) gl.DeleteProgram(old);
        if (group < EFFECT_COUNT && s.sim_step) draw_step_once(group, s.fresh);
        progressive = progressive || (group < EFFECT_COUNT && is_progressive(group));
    }
    if (group < EFFECT_COUNT) draw_first_frame(group);
    else if (group == GROUP_XFADE || group == GROUP_POST) draw_first_transitions();
    if (progressive) restart_accumulation_count();
}

// Finishes every build; a group whose builds all linked is put in place, a group with a failure keeps its
// old programs and its first message. Blocks only where the driver has not completed the builds.
static void settle_rebuilds(std::string* built, std::string* refused)
{
    bool ok[GROUP_COUNT];
    for (int g = 0; g < GROUP_COUNT; g++) ok[g] = true;
    for (const reload_slot& s : slots) {
        failed_program[s.group][0] = 0;
        failed_message[s.group][0] = 0;
    }
    clear_shader_messages();
    for (reload_slot& s : slots) {
        size_t before = std::strlen(shader_messages());
        if (finish_program(&s.build) == 0) continue;
        ok[s.group] = false;
        if (failed_program[s.group][0]) continue;
        std::snprintf(failed_program[s.group], sizeof failed_program[s.group], "%s", s.source);
        first_message(shader_messages() + before, failed_message[s.group], sizeof failed_message[s.group]);
    }
    GLint framebuffer = 0;
    gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    slow_reload_if_asked();
    for (int group = 0; group < GROUP_COUNT; group++) {
        bool any = false;
        for (const reload_slot& s : slots) any = any || s.group == group;
        if (any && ok[group]) put_in_place(group);
    }
    gl.BindFramebuffer(GL_FRAMEBUFFER, (GLuint)framebuffer);
    for (reload_slot& s : slots) {
        if (!ok[s.group]) {
            delete_build(s.build);
            add_name(refused, s.source);
            continue;
        }
        add_name(built, s.source);
        const char* text = find_shader_source(s.source);
        in_use[s.source] = text ? text : "";
    }
}

// Finishes the batch once the driver has completed every build (at once without parallel compilation);
// 1 when it was finished.
static int finish_rebuilds()
{
    static int parallel = -1;
    if (parallel < 0) parallel = gl_parallel_compile();
    if (parallel)
        for (const reload_slot& s : slots)
            if (!build_completed(&s.build)) return 0;
    double build_ms = ms_since(batch_started);
    char saved[200];
    compiling_activity(saved);

    Uint64 draws = SDL_GetPerformanceCounter();
    std::string built, refused;
    settle_rebuilds(&built, &refused);
    double draw_ms = ms_since(draws);
    double after_save = saved_at_ns > 0 ? (double)(now_ns() - saved_at_ns) / 1e6 : -1.0;
    if (!built.empty())
        log_line("shaders: %s rebuilt, on screen %.0f ms after the save (build %.0f ms, first draw %.0f ms, "
                 "frames meanwhile %.0f ms at most)\n",
                 built.c_str(), after_save, build_ms, draw_ms, slowest_turn_ms);
    if (!refused.empty()) log_line("shaders: %s did not build, the old program draws on:\n%s", refused.c_str(), shader_messages());
    clear_shader_messages();
    slots.clear();
    set_activity(saved);
    return 1;
}

int shader_reload_watch(double dt)
{
    if (!shader_folder()[0]) return 0;
    if (!slots.empty()) {
        double turn_ms = ms_since(last_turn);
        if (turn_ms > slowest_turn_ms) slowest_turn_ms = turn_ms;
        last_turn = SDL_GetPerformanceCounter();
        return finish_rebuilds();
    }
    countdown -= dt;
    if (countdown > 0.0) return 0;
    countdown = WATCH_INTERVAL;
    if (shader_folder_changed()) shader_reload_now();
    return 0;
}

void shader_reload_now()
{
    if (!shader_folder()[0] || !slots.empty()) return;
    saved_at_ns = -1;
    start_rebuilds();
    saved_at_ns = newest_stamp();
}

static int first_failed_group()
{
    for (int g = 0; g < GROUP_COUNT; g++)
        if (failed_program[g][0]) return g;
    return -1;
}

const char* shader_reload_program()
{
    int g = first_failed_group();
    return g >= 0 ? failed_program[g] : "";
}

const char* shader_reload_message()
{
    int g = first_failed_group();
    return g >= 0 ? failed_message[g] : "";
}

bool shader_reload_pending() { return !slots.empty(); }

void shader_reload_forget()
{
    slots.clear();
    in_use.clear();
    in_use_taken = false;
    countdown = 0.0;
    for (int g = 0; g < GROUP_COUNT; g++) failed_program[g][0] = failed_message[g][0] = 0;
}
