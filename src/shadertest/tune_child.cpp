// The single-effect tuning copy: the show's own path to one effect, measured where the tuning would.
#include "diagnostics/guard.h"
#include "diagnostics/log.h"
#include "effects/effect_gpu.h"
#include "effects/effect_startup.h"
#include "effects/effect_table.h"
#include "gpu/gl.h"
#include "shadertest/shadertest.h"
#include <SDL.h>

enum { TARGET_W = 768, TARGET_H = 432, PLACES = 3, POLL_SLEEP_MS = 10 };

// Smallest first, so a slow effect is stopped before the larger sizes are tried. The last one
// fills the target exactly.
static const int SIZES[][2] = {{96, 54}, {192, 108}, {384, 216}, {768, 432}};
constexpr double FIRST_PLACE = 0.3;   // this far into the segment, then every quarter
constexpr double PLACE_STEP = 0.25;
constexpr double TOO_SLOW_MS = 2000.0;

// All returns of tune_child go through here, so the flag is set on each way out.
static int clean(int code)
{
    clean_exit = true;
    return code;
}

// Waits for the background build of the show to end; the milliseconds it took.
static double wait_for_background_build()
{
    Uint64 start = SDL_GetPerformanceCounter();
    // Sleeps only when a poll returns a negative value; otherwise it polls again at once. The loop
    // has no limit of its own and relies on the driver's 300 s for this test.
    while (late_pending()) {
        double seconds = 0.0;
        if (poll_late_build(&seconds) < 0) SDL_Delay(POLL_SLEEP_MS);
    }
    return (double)(SDL_GetPerformanceCounter() - start) * 1000.0 / (double)SDL_GetPerformanceFrequency();
}

int tune_child(const char* key, const tune_child_calls& calls)
{
    int e = find_effect(key);
    double start = 0.0, end = 0.0;
    // The order matters: a negative index never reaches first_segment, nor is_switched_off below.
    bool found = e >= 0 && calls.first_segment(e, &start, &end) == 0;
    log_line("    tune %s: the demo's own path\n", key);
    if (!found || is_switched_off(e)) {
        log_line("    (%s is not there or is off)\n", key);
        return clean(0);
    }
    log_line("    waiting for the background compile and the first draw ...");
    double waited = wait_for_background_build();
    log_line(" %.0f ms%s\n", waited, is_switched_off(e) ? " (REFUSED)" : "");
    // Asked again because the build that just ended can have switched the effect off.
    if (is_switched_off(e)) return clean(0);

    if (effect_gpu_state[e].main.program)
        inspect_program_binary(effect_gpu_state[e].main.program, effect_table[e].program,
                               "(the demo's own compile, in the background)");

    render_target target = make_render_target(TARGET_W, TARGET_H, GL_RGBA8, GL_UNSIGNED_BYTE, GL_NEAREST);
    for (int j = 0; j < PLACES; j++) {
        // The places lie at 30, 55 and 80 percent of the segment. One from 40 s to 60 s is
        // measured at 46, 51 and 56 s.
        double t = start + (FIRST_PLACE + PLACE_STEP * j) * (end - start);
        for (const int* size : SIZES) {
            log_line("    at %.1f s (%.1f s into it) %dx%d ...", t, t - start, size[0], size[1]);
            double ms = calls.measure(target.framebuffer, t, size[0], size[1]);
            log_line(" %.1f ms\n", ms);
            // Ends the whole run, not just this place, so the remaining sizes and places are
            // skipped.
            if (ms > TOO_SLOW_MS) {
                log_line("    (too slow to go on)\n");
                return clean(0);
            }
        }
    }
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    free_render_target(&target);
    return clean(0);
}
