// The check mode: the timeline and the shaders folder checked as the show would load them.
#include "runner/check.h"
#include "diagnostics/log.h"
#include "gpu/gl.h"
#include "gpu/shader.h"
#include "platform/platform.h"
#include "runner/options.h"
#include "runner/startup.h"
#include "timeline/timeline.h"
#include <SDL.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

// Turns the findings of the timeline parser and the shader builds into lines of path, line number
// and message on standard output, while status notes go to standard error. run_check handles the
// timeline first, then the shaders folder if one is found, and adds up the two problem counts for
// the exit code. The shader part needs a GL context before anything is built; it starts all
// builds, then finishes them one by one and passes each failure's messages through
// shader_problem_line.
enum { PATH_SIZE = 1024, LINE_SIZE = 2048 };

// The line number of the segment's line (the seg lines counted from 0), or 0 when there is none.
static int line_of_segment(const char* text, int segment)
{
    int line = 1, seen = 0;
    for (const char* p = text; p && *p; ++line) {
        const char* q = p;
        while (*q == ' ' || *q == '\t' || *q == '\r') ++q;
        // The space required after "seg" keeps longer words that begin the same way out of the
        // count. seen goes up only on real seg lines: for segment 1 the first one compares 0 with
        // 1 and moves on, the second matches.
        if (std::strncmp(q, "seg", 3) == 0 && std::isspace((unsigned char)q[3]) && seen++ == segment) return line;
        // A last line without a newline leaves p null, which ends the loop.
        p = std::strchr(p, '\n');
        if (p) ++p;
    }
    return 0;
}

void timeline_problem_line(const char* path, const char* text, const char* message, char* out, size_t size)
{
    const char* m = std::strncmp(message, "timeline: ", 10) == 0 ? message + 10 : message;
    int line = 0, used = 0, segment = -1;
    if (std::sscanf(m, "line %d: %n", &line, &used) == 1 && used > 0) {
        std::snprintf(out, size, "%s:%d: %s", path, line, m + used);
        return;
    }
    line = 1;
    if (text && std::sscanf(m, "seg %d ", &segment) == 1) {
        int found = line_of_segment(text, segment);
        if (found > 0) line = found;
    }
    std::snprintf(out, size, "%s:%d: %s", path, line, m);
}

void shader_problem_line(const char* folder, const char* program_file, const char* line, char* out, size_t size)
{
    const char* colon = std::strchr(line, ':');
    int number = 0;
    std::string file = colon ? std::string(line, (size_t)(colon - line)) : std::string();
    // "kifs.frag:42: error" gives the file "kifs.frag" and number 42. A space before the first
    // colon means prose rather than a file name, and a missing or zero number also sends the line
    // to the fallback under the program's own file.
    bool located = colon && std::sscanf(colon + 1, "%d:", &number) == 1 && number > 0 && file.find(' ') == std::string::npos;
    std::string dir = folder;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    if (located) {
        std::string path = shader_file_in_folder(file.c_str()) ? dir + file : file;
        // colon still points into the compiler's line, so the number and message after the file
        // name are copied unchanged.
        std::snprintf(out, size, "%s%s", path.c_str(), colon);
        return;
    }
    std::string path = shader_file_in_folder(program_file) ? dir + program_file : std::string(program_file);
    std::snprintf(out, size, "%s:1: %s", path.c_str(), line);
}

// Reads a whole text file; false when it cannot be opened.
static bool read_file(const char* path, std::string* out)
{
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    char buf[1 << 14];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, got);
    std::fclose(f);
    return true;
}

// The timeline the show would use; the number of problems printed.
static int check_timeline(const char* program_dir)
{
    char path[PATH_SIZE] = "";
    // An empty path option counts as none given.
    if (options.timeline_path && options.timeline_path[0]) std::snprintf(path, sizeof path, "%s", options.timeline_path);
    else platform_find_near_program(program_dir, "timeline.txt", false, path, sizeof path);
    if (!path[0]) {
        std::fprintf(stderr, "check: no timeline.txt found; the built-in timeline plays\n");
        // A missing timeline is no problem, so it adds nothing to the exit code.
        return 0;
    }
    std::string text;
    char line[LINE_SIZE];
    if (!read_file(path, &text)) {
        std::printf("%s:1: cannot open the file\n", path);
        return 1;
    }
    static timeline parsed;
    char message[300];
    if (parse_timeline(text.c_str(), &parsed, message, sizeof message) == 0) {
        std::fprintf(stderr, "check: %s: %d segs\n", path, parsed.segment_count);
        return 0;
    }
    timeline_problem_line(path, text.c_str(), message, line, sizeof line);
    std::printf("%s\n", line);
    return 1;
}

// One build of the check: a program with the define lines of one of its variants.
struct check_build {
    const char* name;
    const char* defines;  // null: none
    bool lowq;
    // Filled by build_program and handed to finish_program later, so the entry must stay in place
    // between the two.
    program_build build;
};

// The programs and variants the show builds from the table: each program plain, and where its text has
// the switch, its low-quality, quiet, baking and one-kind variants.
static std::vector<check_build> check_builds()
{
    static const char* const KINDS[] = {"#define XFADE_KIND 1", "#define XFADE_KIND 2", "#define XFADE_KIND 3",
                                        "#define XFADE_KIND 4", "#define XFADE_KIND 5", "#define XFADE_KIND 6"};
    std::vector<check_build> list;
    for (const shader_source* s = shader_sources; s->name; ++s) {
        // A table entry without text has nothing to build and gets no variants.
        if (!s->text || !s->text[0]) continue;
        list.push_back({s->name, nullptr, false, {}});
        // The switches are searched as plain text, so a mention in a shader comment counts too. A
        // program naming LOWQ and XFADE_KIND gives 1 + 1 + 6 = 8 builds.
        if (std::strstr(s->text, "LOWQ")) list.push_back({s->name, nullptr, true, {}});
        if (std::strstr(s->text, "WITHOUT_EXTRAS")) list.push_back({s->name, "#define WITHOUT_EXTRAS 1", false, {}});
        if (std::strstr(s->text, "BAKE")) list.push_back({s->name, "#define BAKE 1", false, {}});
        if (std::strstr(s->text, "XFADE_KIND"))
            for (const char* kind : KINDS) list.push_back({s->name, kind, false, {}});
    }
    return list;
}

static void* lookup_gl(const char* name) { return SDL_GL_GetProcAddress(name); }

// A hidden window with a context like the show's; without a display, SDL's offscreen driver.
static SDL_Window* open_gl(SDL_GLContext* context)
{
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A driver named in the environment takes precedence over this choice.
    if ((!display || !display[0]) && (!wayland || !wayland[0]) && !std::getenv("SDL_VIDEODRIVER"))
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    // A display variable may be set although no display answers; the second attempt covers that.
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        if (SDL_Init(SDL_INIT_VIDEO) != 0) return nullptr;
    }
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window* window = SDL_CreateWindow("GRIM OPAL check", 0, 0, 64, 36, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window) return nullptr;
    *context = create_context(window);
    if (!*context || gl_load_entry_points(lookup_gl) != 0) {
        SDL_DestroyWindow(window);
        return nullptr;
    }
    return window;
}

// Prints the problems of one failed build, each line once over the whole check.
static int print_build_messages(const char* folder, const char* name, const char* messages, std::set<std::string>* seen)
{
    std::string own = std::string(name) + ".frag";
    int printed = 0;
    for (const char* p = messages; *p;) {
        const char* end = std::strchr(p, '\n');
        std::string one(p, end ? (size_t)(end - p) : std::strlen(p));
        // These heading lines name no problem of their own and are left out of the count.
        bool header = one.compare(0, 7, "shader ") == 0 || one.compare(0, 5, "link ") == 0;
        if (!header && !one.empty()) {
            char line[LINE_SIZE];
            shader_problem_line(folder, own.c_str(), one.c_str(), line, sizeof line);
            if (seen->insert(line).second) std::printf("%s\n", line);
            // Repeated lines count although they are not printed again; otherwise the caller would
            // take a build whose errors were already shown for one without messages.
            printed++;
        }
        if (!end) break;
        p = end + 1;
    }
    return printed;
}

// Every program and variant built from the folder; the number of builds that failed.
static int check_shaders(const char* folder)
{
    if (!platform_is_dir(folder)) {
        std::printf("%s:1: not a folder\n", folder);
        return 1;
    }
    set_shader_folder(folder);
    SDL_GLContext context = nullptr;
    SDL_Window* window = open_gl(&context);
    if (!window) {
        std::printf("%s:1: no OpenGL to compile the shaders with: %s\n", folder, SDL_GetError());
        return 1;
    }
    gl_init_state();
    gl_parallel_compile();
    std::vector<check_build> list = check_builds();
    // Both vectors have their final size before the loop takes addresses of their elements;
    // growing either one afterwards would leave those pointers dangling.
    std::vector<effect_uniforms> programs(list.size());
    // All builds are started before the first is finished, so a driver that compiles in parallel
    // can work on many at once.
    for (size_t i = 0; i < list.size(); i++) {
        build_options variant = {list[i].lowq, list[i].defines, false};
        build_program(list[i].name, &programs[i], &list[i].build, variant);
    }
    int failed = 0;
    std::set<std::string> seen;
    for (size_t i = 0; i < list.size(); i++) {
        // Without this, messages left by an earlier build would be printed under this one's name.
        clear_shader_messages();
        if (finish_program(&list[i].build) == 0) continue;
        // Counts builds, not lines: an error shared by a plain program and its six kinds prints
        // once but adds 7.
        failed++;
        // A failure that left no usable message still gets a line of its own.
        if (print_build_messages(folder, list[i].name, shader_messages(), &seen) == 0)
            std::printf("%s/%s.frag:1: did not build\n", folder, list[i].name);
    }
    std::fprintf(stderr, "check: %d programs and variants built from %s, %d failed (GLSL %d)\n", (int)list.size(),
                 folder, failed, glsl_version());
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return failed;
}

int run_check()
{
    char* base = SDL_GetBasePath();
    int problems = check_timeline(base);
    char folder[PATH_SIZE];
    if (find_shader_folder(base, folder, sizeof folder)) problems += check_shaders(folder);
    else std::fprintf(stderr, "check: no shaders folder; the built-in shaders are used\n");
    SDL_free(base);
    std::fflush(stdout);
    // The count itself would not do as an exit code: POSIX keeps only its low 8 bits, so 256
    // problems would read as success.
    return problems > 0 ? 1 : 0;
}
