// The main loop of play mode and the smoke test: events and keys, the show clock, composing and presenting
// each frame, the timer queries, and the exit sequence.
#include "runner/main_loop.h"
#include "audio/audio.h"
#include "compose/frame.h"
#include "compose/overlay.h"
#include "diagnostics/guard.h"
#include "diagnostics/log.h"
#include "diagnostics/printable.h"
#include "diagnostics/watchdog.h"
#include "effects/effect_startup.h"
#include "effects/effect_table.h"
#include "effects/shader_reload.h"
#include "gpu/gl.h"
#include "platform/platform.h"
#include "runner/frame_pacing.h"
#include "runner/options.h"
#include "runner/resilience.h"
#include "runner/run_state.h"
#include "runner/run_stats.h"
#include "runner/startup.h"
#include "runner/tuning.h"
#include "timeline/timeline.h"
#include <cmath>
#include <cstdio>


int display_refresh = 60;
int display_picture_width = 0, display_picture_height = 0;

// The budget is 85 % of a frame's time, which leaves some slack: 60 Hz gives 14.2 ms. From 76 Hz
// up, the show aims at half the refresh rate, so 144 Hz gives 11.8 ms. Rates below 30 Hz get the
// 30 Hz budget of 28.3 ms.
float frame_budget_for_refresh(int refresh)
{
    if (refresh <= 0) return (float)(1000.0 / 60.0 * 0.85);
    if (refresh >= 76) return (float)(1000.0 / (refresh * 0.5) * 0.85);
    if (refresh >= 30) return (float)(1000.0 / refresh * 0.85);
    return (float)(1000.0 / 30.0 * 0.85);
}

double bar_jump_target(double t, int bars)
{
    // The 0.001 of a bar makes a time that rounding left just short of a bar line count as on it;
    // otherwise a step forward from there could land on the same line again. From 5.4 bars after
    // the first beat, +1 leads to bar 6 and -1 to bar 4.
    double b = std::floor((t - FIRST_BEAT) / SECONDS_PER_BAR + 0.001);
    return (b + bars) * SECONDS_PER_BAR + FIRST_BEAT;
}

SDL_Keycode smoke_key_for_turn(long n)
{
    static const SDL_Keycode script[] = {SDLK_RIGHT, SDLK_PAGEDOWN, SDLK_PAGEDOWN, SDLK_SPACE,
                                         SDLK_LEFT,  SDLK_SPACE,    SDLK_r};
    // Keys fall on turns 20, 60, 100 and so on up to 260, which n / 40 maps to entries 0 to 6. The
    // limit of 279 keeps the index inside the table, so a longer script needs a higher limit.
    if (n < 0 || n > 279 || n % 40 != 20) return SDLK_UNKNOWN;
    return script[n / 40];
}

void measure_display()
{
    SDL_DisplayMode mode;
    display_refresh = 60;
    if (SDL_GetWindowDisplayMode(main_window, &mode) == 0 && mode.refresh_rate > 0)
        display_refresh = mode.refresh_rate;
    // An unreadable mode is an unknown refresh: the 60 Hz budget.
    run.frame_budget_ms = frame_budget_for_refresh(display_refresh);
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(main_window, &w, &h);
    picture_rect picture = picture_rectangle(w, h);
    int pw = picture.width, ph = picture.height;
    display_picture_width = pw;
    display_picture_height = ph;
    log_line("display %dx%d @ %d Hz, picture %dx%d, budget %.1f ms/frame, timer queries %s\n", w, h,
             display_refresh, pw, ph, run.frame_budget_ms, timer_queries_enabled ? "yes" : "no");
}

// ---- the loop ----------------------------------------------------------------------------------

struct loop_state {
    bool running;
    bool paused;
    // The show time held during a pause; a jump made meanwhile moves it, so playing resumes from
    // the new place.
    double pause_time;
    bool jump;                // a jump was asked for this turn (targets below 0 are valid: silence first)
    double seek_target;       // where to
    Uint64 clock_ref_counter; // the counter and show time at the last start or jump
    double clock_ref_time;
    bool fullscreen;
};

// Asked for again where needed, because a timeline loaded during the run can have another length.
static double end_seconds_now() { return live_timeline.end_seconds; }

// Several jumps in one turn: the last one wins.
static void request_jump(loop_state* s, double target)
{
    s->jump = true;
    s->seek_target = target;
}

// Page Down (+1) and Page Up (-1): the segment starts around the current time.
static void segment_key(loop_state* s, int dir)
{
    double target = 0.0;
    if (segment_jump_target(run.show_time, dir, &target) == 0) request_jump(s, target);
}

static void handle_key(const SDL_Keysym& key, loop_state* s)
{
    bool shift = (key.mod & KMOD_SHIFT) != 0;
    switch (key.sym) {
    case SDLK_ESCAPE:
        log_line("(Esc)\n");
        s->running = false;
        break;
    case SDLK_SPACE:
        if (!s->paused) {
            s->paused = true;
            s->pause_time = run.show_time;
            pause_audio(1);
        } else {
            s->paused = false;
            request_jump(s, s->pause_time);  // the music goes back exactly where the picture stopped
            pause_audio(0);
        }
        break;
    case SDLK_RIGHT: request_jump(s, bar_jump_target(run.show_time, shift ? 8 : 1)); break;
    case SDLK_LEFT: request_jump(s, bar_jump_target(run.show_time, shift ? -8 : -1)); break;
    case SDLK_HOME: request_jump(s, 0.0); break;
    case SDLK_PAGEDOWN: segment_key(s, 1); break;
    case SDLK_PAGEUP: segment_key(s, -1); break;
    case SDLK_r:
        if (run.timeline_source[0]) {
            reload_timeline_file(run.timeline_source, "read again (R)");
            forget_previous_segment();
            invalidate_overlay();
        }
        shader_reload_now();  // the shaders folder's programs too, when one is in use
        break;
    case SDLK_h:
        run.hud_enabled = !run.hud_enabled;
        invalidate_overlay();
        break;
    case SDLK_f:
        s->fullscreen = !s->fullscreen;
        SDL_SetWindowFullscreen(main_window, s->fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        SDL_ShowCursor(s->fullscreen ? SDL_DISABLE : SDL_ENABLE);
        break;
    default: break;
    }
}

// The scripted key goes through SDL's own queue, so it takes the same path as a real one and is
// handled in the same turn.
static void push_key(SDL_Keycode key)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = key;
    e.key.keysym.mod = KMOD_NONE;
    SDL_PushEvent(&e);
}

// Moves the show to time t (already limited to the show).
static void apply_jump(double t, loop_state* s)
{
    run.show_time = t;
    s->pause_time = t;
    if (audio_device) seek_audio(t);
    // Counter and show time must be set together: without audio, the time is the second plus what
    // has passed since the first.
    s->clock_ref_counter = SDL_GetPerformanceCounter();
    s->clock_ref_time = t;
    forget_previous_segment();
}

// One frame of the show into the window; the effect it drew alone becomes current_effect.
static void draw_frame(double t, double dt, int w, int h, bool paused)
{
    frame_settings.hud_enabled = run.hud_enabled;
    frame_settings.fixed_scale = run.fixed_scale;
    frame_settings.fps = run.fps_estimate;
    frame_settings.gpu_ms = run.last_gpu_ms;
    frame_settings.budget_ms = run.frame_budget_ms;
    frame_settings.sim_budget_ms = run.frame_budget_ms;
    compose_frame(t < 0.0 ? 0.0 : t, paused ? 0.0 : dt, 0, w, h, paused);
    run.current_effect = composed_effect();
}

// The ring of GPU timer queries: each slot times one frame and is read up to four frames later.
struct query_slot {
    int state;    // 0 unused, 2 timing this frame, 1 waiting for its result
    int effect;   // the effect the timed frame drew alone, -1 none
};
static query_slot query_ring[TIMER_QUERY_RING];
static int ring_position = 0;

// Reads the slot at the ring position when its result is ready and starts timing this frame in it.
static void begin_gpu_timing()
{
    query_slot& slot = query_ring[ring_position];
    unsigned query = timer_queries[ring_position];
    // Only in the first round of the ring is a slot still unused; later it holds an earlier
    // frame's query, which must be read before it is reused.
    if (slot.state != 0) {
        int available = 0;
        timer_gl.GetQueryObjectiv(query, GL_QUERY_RESULT_AVAILABLE, &available);
        if (!available) {
            ring_position = (ring_position + 1) % TIMER_QUERY_RING;
            return;  // never wait for the driver: this frame goes untimed
        }
        Uint64 ns = 0;
        timer_gl.GetQueryObjectui64v(query, GL_QUERY_RESULT, &ns);
        run.last_gpu_ms = (float)(ns / 1000000.0);
        // The time belongs to the effect stored with the slot; the one on screen may have changed
        // since.
        adjust_resolution(slot.effect, run.last_gpu_ms);
    }
    timer_gl.BeginQuery(GL_TIME_ELAPSED, query);
    slot.state = 2;
}

static void end_gpu_timing()
{
    query_slot& slot = query_ring[ring_position];
    // After a skipped frame the ring position already points at a slot that is not timing, and
    // ending a query that was never begun would be a GL error.
    if (slot.state != 2) return;
    timer_gl.EndQuery(GL_TIME_ELAPSED);
    slot.effect = run.current_effect;
    slot.state = 1;
    ring_position = (ring_position + 1) % TIMER_QUERY_RING;
}

static void smoke_turn_line(long n, bool paused)
{
    const segment* seg = segment_at(run.show_time);
    std::fprintf(stderr, "smoke frame %ld  t %s  seg #%d %s%s\n", n, printable_number(run.show_time, 3).text,
                 seg->index, seg->effect, paused ? "  paused" : "");
}

static int exit_sequence()
{
    stats_flush();
    stop_watchdog();
    write_guard(false);
    double end = end_seconds_now();
    log_line("\n%s at %s s of %s s\n", run.show_time >= end - 0.1 ? "finished" : "quit",
             printable_number(run.show_time, 1).text, printable_number(end, 1).text);
    clean_exit = true;
    if (played_frames > 0) run_summary();
    if (late_pending()) {
        // The driver may take minutes to give up a shader: do not wait for it.
        log_line("(a shader was still compiling: leaving without waiting for the driver)\n");
        close_audio();
        end_process_now(0);
    }
    close_audio();
    SDL_GL_DeleteContext(main_context);
    main_context = nullptr;
    SDL_DestroyWindow(main_window);
    main_window = nullptr;
    SDL_Quit();
    return 0;
}

int run_main_loop()
{
    const double frequency = (double)SDL_GetPerformanceFrequency();
    loop_state s;
    s.running = true;
    s.paused = false;
    s.pause_time = options.start_time;
    s.jump = false;
    s.seek_target = 0.0;
    s.clock_ref_counter = SDL_GetPerformanceCounter();
    s.clock_ref_time = options.start_time;
    s.fullscreen = !options.windowed;
    run.show_time = options.start_time;
    stats_reset();
    stats_header();
    Uint64 previous = s.clock_ref_counter;
    long turn = 0;
    frame_pacing pacing = pacing_start(SDL_GL_GetSwapInterval(), display_refresh, previous / frequency);
    if (pacing.on) log_line("(no vsync: frames paced to %d Hz)\n", display_refresh);

    for (;;) {
        if (options.smoke_frames > 0) {
            SDL_Keycode key = smoke_key_for_turn(turn);
            if (key != SDLK_UNKNOWN) push_key(key);
            if (turn % 20 == 0) smoke_turn_line(turn, s.paused);
            turn++;
            if (turn > options.smoke_frames) break;
        }

        s.running = true;
        s.jump = false;
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_QUIT) {
                log_line("(window closed)\n");
                s.running = false;
            } else if (e.type == SDL_KEYDOWN) {
                handle_key(e.key.keysym, &s);
            }
        }

        double end = end_seconds_now();
        bool jumped = s.jump;
        if (jumped) apply_jump(s.seek_target < end - 0.05 ? s.seek_target : end - 0.05, &s);

        Uint64 now = SDL_GetPerformanceCounter();
        double dt = (double)(now - previous) / frequency;
        if (dt > 0.1) dt = 0.1;

        if (s.paused) {
            run.show_time = s.pause_time;
        } else if (audio_device) {
            // The music clock; outside a jump the picture never goes back in time.
            double music = audio_clock();
            run.show_time = jumped || music > run.show_time ? music : (double)run.show_time;
        } else {
            run.show_time = s.clock_ref_time + (double)(now - s.clock_ref_counter) / frequency;
        }

        double draw_time = run.show_time;
        if (run.show_time > end) {
            if (!run.timeline_source[0]) break;  // the show has finished
            // With a timeline file the show waits at its end, so that the file can still be edited.
            draw_time = s.pause_time = end - 0.05;
            s.paused = true;
            pause_audio(1);
        }

        if (timeline_watch(dt, run.timeline_source)) {
            forget_previous_segment();
            invalidate_overlay();  // the words may have changed
        }
        if (shader_reload_watch(dt)) invalidate_overlay();  // a notice may have come or gone

        double ms = dt * 1000.0 < 100.0 ? dt * 1000.0 : 100.0;
        run.frame_ms_average = (float)(run.frame_ms_average * 0.94 + ms * 0.06);
        run.fps_estimate = 1000.0f / run.frame_ms_average;

        if (!timer_queries_enabled) adaptive_fallback(dt);
        background_compile_poll(draw_time, run.fixed_scale_enabled);

        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(main_window, &w, &h);
        if (timer_queries_enabled) begin_gpu_timing();
        draw_frame(draw_time, dt, w, h, s.paused);
        if (timer_queries_enabled) end_gpu_timing();
        SDL_GL_SwapWindow(main_window);
        progress_counter++;
        if (after_frame_hook) after_frame_hook();

        if (!s.paused && !jumped) {
            stats_feed(dt, draw_time < 0.0 ? 0.0 : draw_time);
            if (played_frames == 2) {
                GLenum error = gl.GetError();
                if (error != GL_NO_ERROR) log_line("GL error 0x%x after the first frames\n", error);
            }
        }
        if (!s.running) break;
        bool paced = pacing.on;
        double wait = pacing_after_present(&pacing, (double)SDL_GetPerformanceCounter() / frequency);
        if (pacing.on && !paced) log_line("(vsync does not hold the frames: paced to %d Hz)\n", display_refresh);
        if (wait > 0.0) SDL_Delay((Uint32)(wait * 1000.0));
        previous = now;
    }
    return exit_sequence();
}
