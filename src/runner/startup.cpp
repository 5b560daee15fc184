// Start-up: the diagnostics, SDL, the timeline, the window and its OpenGL context, loading with the
// progress bar, and the hand-over to the selected mode (docs/startup.md gives the order).
#include "runner/startup.h"
#include "audio/audio.h"
#include "diagnostics/guard.h"
#include "diagnostics/log.h"
#include "diagnostics/sysreport.h"
#include "draw/font.h"
#include "effects/effect_draw.h"
#include "effects/effect_startup.h"
#include "effects/effect_table.h"
#include "gpu/gl.h"
#include "gpu/shader.h"
#include "platform/platform.h"
#include "output/capture.h"
#include "output/record.h"
#include "runner/check.h"
#include "runner/fatal.h"
#include "runner/main_loop.h"
#include "runner/options.h"
#include "runner/resilience.h"
#include "runner/run_state.h"
#include "runner/tuning.h"
#include "shadertest/shadertest.h"
#include "scenes/points.h"
#include "scenes/scene.h"
#include "timeline/timeline.h"
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

SDL_Window* main_window = nullptr;
SDL_GLContext main_context = nullptr;
bool timer_queries_enabled = false;
unsigned timer_queries[TIMER_QUERY_RING];
timer_query_calls timer_gl;

// Loading progress, published for loading_pump.
static int load_steps = 0;
static Uint64 last_step_counter = 0;
static Uint64 last_bar_draw = 0;
static SDL_Window* pump_window = nullptr;
static int pump_width = 0, pump_height = 0;
static Uint64 loading_start = 0;

static double seconds_between(Uint64 from, Uint64 to)
{
    // The counters are unsigned, so from must not be later than to: a negative difference would
    // wrap to a huge time.
    return (double)(to - from) / (double)SDL_GetPerformanceFrequency();
}

// ---- loading progress ------------------------------------------------------------------------

loading_bar loading_bar_layout(int w, int h, int steps, double phase)
{
    // In a 1280 x 720 window the bar is 426 wide and 6 high, at x 427 and y 288. OpenGL counts y
    // from the bottom, so 2/5 of the height puts it below the middle.
    loading_bar b;
    b.width = w / 3;
    b.x = (w - b.width) / 2;
    b.y = 2 * h / 5;
    b.height = h / 180 + 2;
    double fraction = (double)steps / LOADING_STEPS_FULL;
    if (fraction > 1.0) fraction = 1.0;
    if (fraction < 0.0) fraction = 0.0;
    b.filled = (int)(b.width * fraction);
    int sweep = w / 30;
    // u is the strip's leading edge, which travels the bar plus one strip length so that the strip
    // slides in at the left and out at the right. With width 426 and sweep 42, phase 0.5 gives u
    // 234 and a strip from 192 to 234.
    int u = (int)((b.width + sweep) * phase);
    b.sweep_from = u - sweep > 0 ? u - sweep : 0;
    b.sweep_to = u < b.width ? u : b.width;
    if (b.sweep_to < b.sweep_from) b.sweep_to = b.sweep_from;
    return b;
}

static void clear_box(int x, int y, int w, int h, float r, float g, float b)
{
    // A clear obeys the scissor box, so this paints a rectangle without a shader and works before
    // the first one is built. The scissor test must be on, or the whole window takes the colour.
    gl.Scissor(x, y, w, h);
    gl.ClearColor(r, g, b, 1.0f);
    gl.Clear(GL_COLOR_BUFFER_BIT);
}

static void draw_loading_bar()
{
    double t = (double)SDL_GetPerformanceCounter() / (double)SDL_GetPerformanceFrequency();
    // The fraction of 0.6 t, so one sweep takes about 1.67 s; t = 2.5 gives 1.5 and phase 0.5.
    double phase = 0.6 * t - std::floor(0.6 * t);
    loading_bar b = loading_bar_layout(pump_width, pump_height, load_steps, phase);

    // The pump can run in the middle of a build step that has its own framebuffer, viewport or
    // scissor set, so these are saved here and put back after the swap. The clear colour is not
    // saved: it ends as opaque black.
    GLint framebuffer = 0, viewport[4] = {0, 0, 0, 0}, scissor[4] = {0, 0, 0, 0}, scissor_on = 0;
    gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    gl.GetIntegerv(GL_VIEWPORT, viewport);
    gl.GetIntegerv(GL_SCISSOR_BOX, scissor);
    gl.GetIntegerv(GL_SCISSOR_TEST, &scissor_on);

    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.Viewport(0, 0, pump_width, pump_height);
    gl.Disable(GL_SCISSOR_TEST);
    gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    gl.Enable(GL_SCISSOR_TEST);
    clear_box(b.x, b.y, b.width, b.height, 0.16f, 0.13f, 0.20f);
    if (b.filled > 0) clear_box(b.x, b.y, b.filled, b.height, 1.0f, 0.78f, 0.87f);
    if (b.sweep_to > b.sweep_from)
        clear_box(b.x + b.sweep_from, b.y, b.sweep_to - b.sweep_from, b.height, 0.74f, 0.88f, 1.0f);
    gl.Disable(GL_SCISSOR_TEST);
    gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    SDL_GL_SwapWindow(pump_window);
    progress_counter++;  // a presented frame: the watchdog sees the program alive

    gl.BindFramebuffer(GL_FRAMEBUFFER, (GLuint)framebuffer);
    gl.Viewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    gl.Scissor(scissor[0], scissor[1], scissor[2], scissor[3]);
    if (scissor_on) gl.Enable(GL_SCISSOR_TEST);
}

void loading_publish(SDL_Window* window, int width, int height)
{
    pump_window = window;
    pump_width = width;
    pump_height = height;
}

void loading_pump()
{
    // SDL_PeepEvents does not collect new input itself, so without this call Esc and the close
    // button could go unnoticed during loading.
    SDL_PumpEvents();
    SDL_Event e;
    // Key presses are taken off the queue, so keys other than Esc pressed during loading are
    // dropped here and do not act on the show later. Apart from the quit event below, other kinds
    // of event stay queued.
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_KEYDOWN, SDL_KEYDOWN) > 0) {
        if (e.key.keysym.sym == SDLK_ESCAPE) {
            log_line("(Esc while loading: %s)\n", activity);
            write_guard(false);
            end_process_now(0);
        }
    }
    if (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_QUIT, SDL_QUIT) > 0) {
        log_line("(closed while loading: %s)\n", activity);
        write_guard(false);
        end_process_now(0);
    }
    if (!pump_window || pump_width == 0) return;
    Uint64 now = SDL_GetPerformanceCounter();
    // At most about 30 bars a second: a swap can wait for vsync, and drawing on each pump would
    // slow loading down. Pumps at 0, 10, 20, 30 and 40 ms draw at 0 and 40.
    if (last_bar_draw != 0 && seconds_between(last_bar_draw, now) < 1.0 / 30.0) return;
    last_bar_draw = now;
    draw_loading_bar();
}

void loading_step(const char* name)
{
    load_steps++;
    progress_counter++;
    set_activity(name);
    Uint64 now = SDL_GetPerformanceCounter();
    // The time covers the stretch since the previous loading_step, whatever ran in it, and the
    // first call logs 0. 2500 ms is marked slow, 2000 ms is not.
    double ms = last_step_counter ? seconds_between(last_step_counter, now) * 1000.0 : 0.0;
    last_step_counter = now;
    log_line("  %-8s %7.0f ms%s\n", name, ms, ms > 2000.0 ? "  (slow!)" : "");
    loading_pump();
}

void loading_activity(const char* text)
{
    set_activity(text);
    loading_pump();
}

// ---- start-up steps --------------------------------------------------------------------------

// The diagnostics: the log, the exit report, the machine and the guard file. Non-zero when another
// copy already plays from the log's folder.
// The guard file names effects by their keys; these calls tie it to the effect table.
static const guard_effects guard_effect_calls = {find_effect, effect_key, switch_off};

static int start_diagnostics(run_mode mode)
{
    if (mode == MODE_COMPILE_TEST) set_log_quiet(true);
    if (open_log_for_this_copy(mode == MODE_COMPILE_TEST ? LOG_TEST_CHILD : LOG_NORMAL) != 0) return 1;
    std::atexit(at_exit_report);
    if (option_notes[0]) log_line("%s", option_notes);  // what the command line gave that was ignored

    char* base = SDL_GetBasePath();
    log_line("exe: %s\n", base ? base : "?");
    SDL_free(base);
    log_line("%s, %d CPU threads, %d MB RAM\n", SDL_GetPlatform(), SDL_GetCPUCount(), SDL_GetSystemRAM());
    write_system_report();
    guard_use_effects(&guard_effect_calls);
    if (guard_path()[0]) read_guard();
    if (run.restart_count > 0)
        log_line("started again by the previous copy after a hang (restart %d), from %.1f s\n", run.restart_count,
                 options.start_time);
    return 0;
}

// Without a display SDL falls back to its invisible "offscreen" or "dummy" video drivers, where the show
// would play to nobody: those count only when SDL_VIDEODRIVER asks for them by name.
static bool has_real_display()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver) return false;
    if (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0) return true;
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    // The variable may hold a comma-separated list, so the driver's name is looked for anywhere in
    // it: "x11,dummy" allows dummy.
    return asked && std::strstr(asked, driver);
}

// The window, hidden for the modes that show nothing.
static SDL_Window* open_window(run_mode mode)
{
    bool hidden = mode == MODE_CAPTURE || mode == MODE_RECORD || mode == MODE_SMOKE || mode == MODE_COMPILE_TEST;
    const char* kind = hidden ? "hidden" : options.windowed ? "windowed" : "fullscreen";
    // With high DPI allowed, the drawable can have more pixels than the 1280 x 720 asked for
    // below, so later code sizes its viewport by SDL_GL_GetDrawableSize.
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (hidden) flags |= SDL_WINDOW_HIDDEN;
    else if (options.windowed) flags |= SDL_WINDOW_RESIZABLE;
    else flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    log_line("opening the window (%s)\n", kind);
    set_activity("opening the window");
    return SDL_CreateWindow("GRIM OPAL / vantora", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1280, 720, flags);
}

struct context_attempt {
    int minor;
    int profile;
    int flags;
    int glsl;
};

// Best first, as create_context stops at the first that works. Profiles came with OpenGL 3.2, so
// the 3.1 and 3.0 rows ask for none.
static const context_attempt context_table[] = {
    {3, SDL_GL_CONTEXT_PROFILE_CORE, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG, 330},
    {2, SDL_GL_CONTEXT_PROFILE_CORE, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG, 150},
    {1, 0, 0, 140},
    {0, 0, 0, 130},
};

// When no 3.x context can be made: what a default context says about the machine's driver.
static void describe_missing_gl(SDL_Window* window, char* message, size_t size)
{
    std::snprintf(message, size, "OpenGL 3.0 or newer is required.");
    // Drops the 3.x request left by the last attempt, which would make the probe fail the same
    // way.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GLContext probe = SDL_GL_CreateContext(window);
    if (!probe) return;
    // The gl table is not loaded at this point, so the function is fetched straight from the
    // driver. Its strings are copied into the message before the context goes.
    typedef const GLubyte*(APIENTRY * get_string_fn)(GLenum);
    get_string_fn get_string = (get_string_fn)SDL_GL_GetProcAddress("glGetString");
    if (get_string) {
        const char* renderer = (const char*)get_string(GL_RENDERER);
        const char* version = (const char*)get_string(GL_VERSION);
        const char* vendor = (const char*)get_string(GL_VENDOR);
        std::snprintf(message, size,
                      "OpenGL 3.0 or newer is required.\n\nThis machine: %s\nOpenGL %s (%s)\n\n"
                      "Over Remote Desktop Windows replaces the GPU driver: run it on the local screen.\n"
                      "\"GDI Generic\" or \"Microsoft Basic\" means no GPU driver is installed.",
                      renderer ? renderer : "?", version ? version : "?", vendor ? vendor : "?");
    }
    SDL_GL_DeleteContext(probe);
}

// The OpenGL context: the best one of the table, and the GLSL version to build for. Null when none works.
SDL_GLContext create_context(SDL_Window* window)
{
    set_activity("OpenGL context");
    for (const context_attempt& a : context_table) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, a.minor);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, a.profile);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, a.flags);
        SDL_GLContext context = SDL_GL_CreateContext(window);
        if (context) {
            set_glsl_version(a.glsl);
            const char* forced = std::getenv("GX_GLSL");
            if (forced) set_glsl_version(std::atoi(forced));
            return context;
        }
        log_line("GL %d.%d context: %s\n", 3, a.minor, SDL_GetError());
    }
    return nullptr;
}

static const char* gl_text(GLenum name)
{
    const char* s = (const char*)gl.GetString(name);
    return s ? s : "?";
}

static void* lookup_gl(const char* name) { return SDL_GL_GetProcAddress(name); }

// The video memory: the vendor queries, each only where the driver lists its extension, so that a
// debug context or a validation layer sees no error from them.
static void log_video_memory()
{
    while (gl.GetError() != GL_NO_ERROR) {}
    GLint kib = 0;
    if (SDL_GL_ExtensionSupported("GL_NVX_gpu_memory_info")) {
        gl.GetIntegerv(0x9048, &kib);  // GL_GPU_MEMORY_INFO_TOTAL_AVAILABLE_MEMORY_NVX
        if (gl.GetError() != GL_NO_ERROR) kib = 0;
    }
    if (kib > 0) {
        log_line("video memory: %d MB\n", kib / 1024);
    } else if (SDL_GL_ExtensionSupported("GL_ATI_meminfo")) {
        GLint ati[4] = {0, 0, 0, 0};
        gl.GetIntegerv(0x87FC, ati);  // GL_TEXTURE_FREE_MEMORY_ATI
        if (gl.GetError() == GL_NO_ERROR && ati[0] > 0) log_line("free video memory: %d MB\n", ati[0] / 1024);
    }
    while (gl.GetError() != GL_NO_ERROR) {}
}

// The displays: every one whose mode can be read, marking the window's.
static void log_displays(SDL_Window* window)
{
    int here = SDL_GetWindowDisplayIndex(window);
    int count = SDL_GetNumVideoDisplays();
    for (int i = 0; i < count; i++) {
        SDL_DisplayMode mode;
        if (SDL_GetCurrentDisplayMode(i, &mode) != 0) continue;
        float ddpi = 0.0f;
        if (SDL_GetDisplayDPI(i, &ddpi, nullptr, nullptr) != 0) ddpi = 0.0f;
        const char* name = SDL_GetDisplayName(i);
        log_line("display %d: %s %dx%d @ %d Hz, %.0f dpi%s\n", i, name ? name : "?", mode.w, mode.h,
                 mode.refresh_rate, ddpi, i == here ? "  (the demo runs here)" : "");
    }
}

// The GPU timer queries: four of them when the driver has them.
static void create_timer_queries()
{
    if (glsl_version() < 330 && !SDL_GL_ExtensionSupported("GL_ARB_timer_query")) return;
    timer_query_calls t;
    t.GenQueries = (decltype(t.GenQueries))SDL_GL_GetProcAddress("glGenQueries");
    t.BeginQuery = (decltype(t.BeginQuery))SDL_GL_GetProcAddress("glBeginQuery");
    t.EndQuery = (decltype(t.EndQuery))SDL_GL_GetProcAddress("glEndQuery");
    t.GetQueryObjectiv = (decltype(t.GetQueryObjectiv))SDL_GL_GetProcAddress("glGetQueryObjectiv");
    t.GetQueryObjectui64v = (decltype(t.GetQueryObjectui64v))SDL_GL_GetProcAddress("glGetQueryObjectui64v");
    if (!t.GenQueries || !t.BeginQuery || !t.EndQuery || !t.GetQueryObjectiv || !t.GetQueryObjectui64v) return;
    timer_gl = t;
    timer_gl.GenQueries(TIMER_QUERY_RING, timer_queries);
    timer_queries_enabled = true;
}

// Appends the shader layer's messages to the log file, once loading is over.
static void append_shader_messages()
{
    if (!log_path()[0] || !shader_messages()[0]) return;
    FILE* f = std::fopen(log_path(), "ab");
    if (!f) return;
    std::fputs(shader_messages(), f);
    std::fclose(f);
}

static double seconds_loading() { return seconds_between(loading_start, SDL_GetPerformanceCounter()); }

// The shader failure: a shader or content build failed; the report quotes the driver and its messages.
static int shader_failure(SDL_Window* window)
{
    set_activity("tuning");
    log_line("shaders + content: %.1f s\n", seconds_loading());
    append_shader_messages();
    char message[1400];
    std::snprintf(message, sizeof message, "Shader compile failed.\n\n%s\n%s\n\n%.1000s", gl_text(GL_RENDERER),
                  gl_text(GL_VERSION), shader_messages());
    return fatal_report(message, window);
}

// The logo: the group name as a distance image.
static void upload_logo()
{
    int w = 0, h = 0;
    unsigned char* image = text_distance_image("VANTORA", &w, &h);
    if (!image) return;
    upload_logo_texture(image, w, h);
    std::free(image);
}

// The single-effect tuning copy, after the whole GPU start-up, measures as the tuning pass would.
static int run_tune_child()
{
    set_log_quiet(false);
    compose_like_the_show();
    tune_child_calls calls = {measure_frame, first_segment_of};
    return tune_child(options.compile_defines, calls);
}

// What the options ask capture mode to do.
static capture_request capture_of_options()
{
    return {options.capture_times, options.capture_dir, options.output_width, options.output_height,
            run.hud_enabled, run.fixed_scale, run.fixed_scale_enabled};
}

// What the options ask record mode to do.
static record_request record_of_options()
{
    return {options.record_path, options.output_width, options.output_height, record_fps_or_default(options),
            run.hud_enabled, run.fixed_scale, run.fixed_scale_enabled};
}

// How capture and record end in order, refused or done, as the exit sequence ends play: the guard file
// keeps only what is switched off (the next start must not blame the last activity) and the at-exit
// report stays silent.
static int output_mode_end(int code)
{
    clean_exit = true;
    write_guard(false);
    return code;
}

// Loading with the progress bar, then the hand-over to the mode (docs/startup.md gives the order).
static int load_and_run(run_mode mode, SDL_Window* window)
{
    if (mode != MODE_CAPTURE && mode != MODE_RECORD && !options.windowed) SDL_ShowCursor(SDL_DISABLE);

    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window, &w, &h);
    gl.Viewport(0, 0, w, h);
    gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    SDL_GL_SwapWindow(window);
    if (mode == MODE_CAPTURE && refuse_capture(capture_of_options()) != 0) return output_mode_end(1);
    if (mode == MODE_RECORD && refuse_record(record_of_options()) != 0) return output_mode_end(1);
    loading_start = SDL_GetPerformanceCounter();
    loading_publish(window, w, h);
    if (mode == MODE_PLAY || mode == MODE_SMOKE) start_run_watchdog();

    log_line("loading:\n");
    noise_init();
    loading_pump();
    if (fonts_init() != 0) {
        std::fprintf(stderr, "font init failed\n");
        return shader_failure(window);
    }
    build_options builds = {};
    builds.keep_binary = mode == MODE_COMPILE_TEST;  // the tuning copy inspects the effect's binary
    effects_set_loading_hooks(loading_step, loading_activity);
    if (gpu_startup(builds) != 0) return shader_failure(window);
    upload_logo();
    points_init();  // without its memory the points scene stays empty
    if (scene_canvases_init() != 0) return fatal_report("Not enough memory for the picture canvases.", window);
    warm_up();

    set_activity("tuning");
    log_line("shaders + content: %.1f s\n", seconds_loading());
    append_shader_messages();
    create_timer_queries();

    if (mode == MODE_COMPILE_TEST) return run_tune_child();
    if (std::getenv("GX_LOWQ"))
        for (int e = 0; e < EFFECT_COUNT; e++)
            if (effect_table[e].lowq_variant) build_lowq_variant(e);
    if (mode == MODE_RECORD) return output_mode_end(run_record(record_of_options()));
    if (mode == MODE_CAPTURE) return output_mode_end(run_capture(capture_of_options()));

    measure_display();
    run_tuning_pass();
    if (options.sound) open_audio(options.start_time);
    return run_main_loop();
}

bool find_shader_folder(const char* program_dir, char* out, size_t size)
{
    if (options.shaders_dir && options.shaders_dir[0]) {
        std::snprintf(out, size, "%s", options.shaders_dir);
        return true;
    }
    return platform_find_near_program(program_dir, "shaders", true, out, size);
}

// The shaders folder in use, logged: its files replace the built-in ones name by name.
static void use_shader_folder(const char* program_dir)
{
    char dir[1024];
    if (!find_shader_folder(program_dir, dir, sizeof dir)) return;
    if (!platform_is_dir(dir)) {
        log_line("shaders: %s is no folder; the built-in shaders are used\n", dir);
        return;
    }
    set_shader_folder(dir);
    log_line("shaders: from the folder %s (a file missing there is the built-in one; saved files are rebuilt)\n", dir);
}

int run_program(int argc, char** argv)
{
    parse_options(argc, argv, &options);
    run.show_time = options.start_time;
    run_mode mode = select_run_mode(options);
    if (mode == MODE_CHECK) return run_check();
    if (install_crash_handling_first()) return 0;
    if (mode == MODE_SHADER_TEST) return shader_test_driver();

    if (start_diagnostics(mode) != 0) return 1;

    SDL_SetHint("SDL_WINDOWS_DPI_AWARENESS", "permonitorv2");
    // Audio starts on its own when the device opens (open_audio): a broken sound driver must not stop the show.
    log_line("starting SDL (video, timer)\n");
    set_activity("SDL start");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 0) {
        char message[512];
        std::snprintf(message, sizeof message, "SDL could not start: %s", SDL_GetError());
        return fatal_report(message, nullptr);
    }
    if (!has_real_display()) {
        SDL_Quit();
        return fatal_report("SDL could not start: no display available", nullptr);
    }

    char* base = SDL_GetBasePath();
    set_timeline_lock(audio_lock, audio_unlock);  // the audio callback reads the live timeline's voice cues
    int timeline_failed = choose_timeline(base, options.timeline_path, run.timeline_source, sizeof run.timeline_source);
    use_shader_folder(base);
    SDL_free(base);
    if (timeline_failed) return fatal_report(timeline_error, nullptr);

    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window* window = open_window(mode);
    if (!window) {
        char message[512];
        std::snprintf(message, sizeof message, "Could not open the window: %s", SDL_GetError());
        return fatal_report(message, nullptr);
    }
    main_window = window;

    main_context = create_context(window);
    if (!main_context) {
        char message[512];
        describe_missing_gl(window, message, sizeof message);
        return fatal_report(message, window);
    }
    if (SDL_GL_SetSwapInterval(1) != 0) log_line("vsync not available: %s\n", SDL_GetError());
    if (gl_load_entry_points(lookup_gl) != 0)
        return fatal_report("The OpenGL driver is missing functions (see the log).", window);

    log_line("GL: %s | %s | %s | GLSL %d\n", gl_text(GL_RENDERER), gl_text(GL_VERSION), gl_text(GL_VENDOR),
             glsl_version());
    log_video_memory();
    log_displays(window);
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window, &w, &h);
    log_line("drawable %dx%d, vsync %d\n", w, h, SDL_GL_GetSwapInterval());

    if (mode == MODE_COMPILE_TEST && std::strcmp(options.compile_program, "tune") != 0) {
        set_log_quiet(false);
        return compile_test_child(options.compile_program, options.compile_defines);
    }
    return load_and_run(mode, window);
}
