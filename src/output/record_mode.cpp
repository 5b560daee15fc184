// Record mode after loading: the show of the live timeline, frame-exact, into the file of --record.
#include "output/record.h"
#include "audio/audio.h"
#include "compose/frame.h"
#include "diagnostics/guard.h"
#include "effects/effect_startup.h"
#include "effects/effect_table.h"
#include "platform/platform.h"
#include "timeline/timeline.h"
#include <SDL.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

static void draw_show_frame(void*, long, double t, double dt, unsigned framebuffer, int width, int height)
{
    compose_frame(t, dt, framebuffer, width, height, false);
}

int refuse_record(const record_request& o)
{
    if (refuse_record_settings(o.path, o.width, o.height, o.fps) != 0) return 1;
    if (!program_on_search_path("ffmpeg")) {
        std::fprintf(stderr, "cannot start ffmpeg\n  (no ffmpeg on PATH)\n");
        return 1;
    }
    // The audio file is the first thing made beside the video: try it now, with a name nobody uses, and
    // take it away again (it is new, so nothing of the user's goes).
    char name[RECORD_PATH_MAX + 40];
    FILE* f = create_audio_file(o.path, name, sizeof name);
    if (!f) {
        int err = errno;
        std::fprintf(stderr, "cannot write %s\n  (%s)\n", name, std::strerror(err));
        return 1;
    }
    std::fclose(f);
    std::remove(name);
    return 0;
}

int run_record(const record_request& o)
{
    clean_exit = true;
    // A dying encoder must end in "ffmpeg stopped" and a FAILED line, never in a signal that ends us; so
    // must SIGINT and SIGTERM, which from here on ask the recording to stop.
    ignore_broken_pipes();
    platform_catch_stop_requests();
    frame_settings.hud_enabled = o.hud;
    frame_settings.fixed_scale = o.fixed_scale;
    frame_settings.fps = (float)o.fps;
    // Every frame shows its own effect: nothing is drawn while an effect still compiles.
    while (late_pending() && platform_stop_request() == 0) {
        background_compile_poll(0.0, o.keep_scales);
        SDL_Delay(50);
    }
    background_compile_poll(0.0, o.keep_scales);

    record_job job;
    job.output_path = o.path;
    job.width = o.width;
    job.height = o.height;
    job.fps = o.fps;
    job.end_seconds = live_timeline.end_seconds;
    job.with_sound = load_soundtrack() == 0;
    job.write_behind = true;
    job.encoder_limit_ms = RECORD_ENCODER_LIMIT_MS;
    job.draw = draw_show_frame;
    job.user = nullptr;
    int code = record_video(job, nullptr);
    // An orderly end: the guard file must not make the next start switch off the effect drawn last.
    write_guard(false);
    return code;
}
