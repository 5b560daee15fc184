// Record mode: frames drawn off-screen, read back and piped into ffmpeg with the exported soundtrack.
#include "output/record.h"
#include "audio/audio.h"
#include "gpu/gl.h"
#include "platform/platform.h"
#include <SDL.h>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

picture_limits read_picture_limits()
{
    picture_limits l = {0, 0, 0, 0};
    // GL_MAX_VIEWPORT_DIMS returns two values, so it needs an array and cannot go straight into
    // one field.
    GLint viewport[2] = {0, 0};
    gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &l.max_texture);
    gl.GetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &l.max_renderbuffer);
    gl.GetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    l.max_viewport_width = viewport[0];
    l.max_viewport_height = viewport[1];
    return l;
}

static double seconds_since(Uint64 from)
{
    return (double)(SDL_GetPerformanceCounter() - from) / (double)SDL_GetPerformanceFrequency();
}

// The exported soundtrack of one recording; removed again whatever happens after it was created.
struct audio_export {
    char name[RECORD_PATH_MAX + 40];
    // True from the moment the file is created, so remove_audio deletes only a file that this
    // recording made.
    bool exists;
};

static void remove_audio(audio_export* a)
{
    if (a->exists) std::remove(a->name);
    // Cleared so that a second call does nothing: after a failed export, record_video calls this
    // again at its end.
    a->exists = false;
}

// Writes the mix into a new file beside the video; 0 on success, else the message is out and 1.
static int export_audio(const record_job& job, audio_export* a)
{
    a->exists = false;
    FILE* f = create_audio_file(job.output_path, a->name, sizeof a->name);
    if (!f) {
        // Saved at once, because the fprintf calls below may change errno.
        int err = errno;
        std::fprintf(stderr, "cannot write %s\n", a->name);
        std::fprintf(stderr, "  (%s)\n", std::strerror(err));
        return 1;
    }
    // Set before anything is written, so a half-written file is removed as well.
    a->exists = true;
    long long frames = wav_frame_count(music_rate, job.end_seconds);
    // A negative frame count means the length does not fit a WAV file; nothing is written then,
    // and the message says so instead of quoting errno.
    int failed = frames < 0 ? 1 : write_mix_wav(f, (uint32_t)frames);
    int err = errno;
    // Buffered data may reach the disk only now, so a failed close counts as a failed write.
    if (std::fclose(f) != 0) failed = 1;
    if (failed) {
        std::fprintf(stderr, "cannot write %s\n", a->name);
        if (frames < 0) std::fprintf(stderr, "  (the show is too long for a WAV file)\n");
        else std::fprintf(stderr, "  (%s)\n", std::strerror(err));
        remove_audio(a);
        return 1;
    }
    return 0;
}

// The off-screen picture, complete; 0 on success, else the message is out and 1.
static int make_picture(int width, int height, render_target* target)
{
    // Empties the queue of older errors, so that the check after make_render_target sees only its
    // own.
    while (gl.GetError() != GL_NO_ERROR) {}
    *target = make_render_target(width, height, GL_RGBA8, GL_UNSIGNED_BYTE, GL_LINEAR);
    bool complete = target->framebuffer != 0 && gl.GetError() == GL_NO_ERROR;
    if (complete) {
        gl.BindFramebuffer(GL_FRAMEBUFFER, target->framebuffer);
        complete = gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    if (complete) return 0;
    // Freed here on failure, so the caller must free the target only after a return of 0.
    free_render_target(target);
    std::fprintf(stderr, "--size %dx%d: the graphics driver cannot make a picture of that size\n", width, height);
    return 1;
}

// Frame i at t = i / fps into the off-screen picture, then its pixels, bottom row first, into pixels.
static void render_frame(const record_job& job, const render_target& target, long i, unsigned char* pixels,
                         record_timing* timing)
{
    Uint64 start = SDL_GetPerformanceCounter();
    gl.BindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    gl.Viewport(0, 0, job.width, job.height);
    // The time is computed from the frame number, not summed up, so rounding errors do not build
    // up: frame 90 at 30 fps is at exactly 3 s.
    job.draw(job.user, i, (double)i / job.fps, 1.0 / job.fps, target.framebuffer, job.width, job.height);
    // Without this wait, unfinished drawing would be counted as readback.
    gl.Finish();
    Uint64 drawn = SDL_GetPerformanceCounter();
    // job.draw may leave another framebuffer bound, and glReadPixels would then read that one.
    gl.BindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.ReadPixels(0, 0, job.width, job.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    // Both spans end now, so their difference is the time from start to drawn.
    timing->render += seconds_since(start) - seconds_since(drawn);
    timing->readback += seconds_since(drawn);
}

// The time limit of a job's encoder.
static int encoder_limit(const record_job& job)
{
    return job.encoder_limit_ms > 0 ? job.encoder_limit_ms : RECORD_ENCODER_LIMIT_MS;
}

// Says why a recording ends before its last frame: a stop request, or the encoder's reason (FEED_...).
static void say_why_it_ended(int why, int limit_ms)
{
    int stop = platform_stop_request();
    if (stop != 0) std::fprintf(stderr, "recording stopped by %s\n", platform_signal_name(stop));
    else if (why == FEED_STALLED)
        std::fprintf(stderr, "ffmpeg stopped reading\n  (nothing taken for %g s)\n", limit_ms / 1000.0);
    else std::fprintf(stderr, "ffmpeg stopped\n");
}

// The frame loop, until the last frame, a stop request or the encoder no longer taking frames. FEED_ALL
// when every frame went in, else why not (FEED_STOPPED for a stop request).
static int feed_frames(const record_job& job, long frames, const render_target& target, frame_handoff* h,
                       record_timing* timing)
{
    long progress_every = (long)job.fps * 10;
    bool stopped = false;
    for (long i = 0; i < frames; i++) {
        if (platform_stop_request() != 0) {
            stopped = true;
            break;
        }
        Uint64 waited = SDL_GetPerformanceCounter();
        unsigned char* pixels = handoff_slot(h);
        timing->pipe += seconds_since(waited);
        if (!pixels) break;
        render_frame(job, target, i, pixels, timing);
        Uint64 start = SDL_GetPerformanceCounter();
        int failed = handoff_push(h);
        timing->pipe += seconds_since(start);
        if (failed) break;
        if (i % progress_every == 0)
            std::fprintf(stderr, "  %3.0f s of %.0f s rendered\n", (double)i / job.fps, job.end_seconds);
    }
    Uint64 start = SDL_GetPerformanceCounter();
    int failed = handoff_close(h);
    timing->pipe += seconds_since(start);
    timing->frames = h->written - (failed ? 1 : 0);
    int why = stopped ? FEED_STOPPED : failed ? failed : h->filled == frames ? FEED_ALL : FEED_CLOSED;
    if (why != FEED_ALL) say_why_it_ended(why, encoder_limit(job));
    return why;
}

int refuse_record_settings(const char* path, int width, int height, int fps)
{
    char msg[RECORD_PATH_MAX + 256];
    if (check_record_size(width, height, read_picture_limits(), msg, sizeof msg) != 0 ||
        check_record_fps(fps, msg, sizeof msg) != 0 || check_record_name(path, msg, sizeof msg) != 0) {
        std::fprintf(stderr, "%s\n", msg);
        return 1;
    }
    return 0;
}

// True when the encoder left a file at path that is not empty and not the one that was there before.
static bool video_written(const char* path, bool existed, const platform_file_stamp& before)
{
    platform_file_stamp after;
    if (platform_stat_file(path, &after) != 0 || after.size <= 0) return false;
    return !existed || !platform_same_stamp(before, after);
}

static void closing_line(const record_job& job, long frames, double seconds, bool ok)
{
    std::fprintf(stderr, "%s: %ld frames %dx%d @ %d fps in %.0f s, ffmpeg %s\n", job.output_path, frames, job.width,
                 job.height, job.fps, seconds, ok ? "ok" : "FAILED");
}

int record_video(const record_job& job, record_timing* timing_out)
{
    record_timing timing;
    std::memset(&timing, 0, sizeof timing);
    if (timing_out) *timing_out = timing;
    Uint64 start = SDL_GetPerformanceCounter();

    if (refuse_record_settings(job.output_path, job.width, job.height, job.fps) != 0) return 1;
    double planned = std::floor(job.end_seconds * job.fps);
    long frames = planned > 0 && planned < 2e9 ? (long)planned : 0;
    int limit = encoder_limit(job);

    render_target target;
    if (make_picture(job.width, job.height, &target) != 0) return 1;
    fed_process encoder = {0, -1, 0.0};
    frame_handoff handoff;
    if (handoff_open(&handoff, &encoder, (size_t)job.width * (size_t)job.height * 4u, job.write_behind, limit) != 0) {
        std::fprintf(stderr, "--size %dx%d: not enough memory for the picture\n", job.width, job.height);
        free_render_target(&target);
        return 1;
    }

    audio_export audio;
    audio.exists = false;
    int code = 1;
    if (!job.with_sound) std::fprintf(stderr, "music not found: the video is silent\n");
    encoder_command command;
    platform_file_stamp before;
    bool existed = platform_stat_file(job.output_path, &before) == 0;
    if (job.with_sound && export_audio(job, &audio) != 0) {
        // the message is out
    } else if (platform_stop_request() != 0) {
        say_why_it_ended(FEED_STOPPED, limit);
        closing_line(job, frames, seconds_since(start), false);
    } else if (build_encoder_command(&command, job.width, job.height, job.fps, audio.exists ? audio.name : nullptr,
                                     job.output_path) != 0 ||
               start_fed_process(command.argv, &encoder) != 0) {
        std::fprintf(stderr, "cannot start ffmpeg\n");
    } else {
        // An encoder that stopped reading leaves a cut-short video, whatever its exit status says. After
        // every frame it takes the time it needs; after a stop it gets the time limit to finish the video,
        // and one that took nothing for that long is asked to end at once.
        int why = feed_frames(job, frames, target, &handoff, &timing);
        Uint64 tail = SDL_GetPerformanceCounter();
        int status = finish_fed_process(&encoder, why == FEED_ALL ? -1 : why == FEED_STALLED ? 0 : limit);
        timing.encoder_tail = seconds_since(tail);
        timing.encoder_cpu = encoder.cpu_seconds;
        bool written = why == FEED_ALL && status == 0 && video_written(job.output_path, existed, before);
        if (why == FEED_ALL && status == 0 && !written)
            std::fprintf(stderr, "ffmpeg ended without writing %s\n", job.output_path);
        code = written ? 0 : 1;
        timing.total = seconds_since(start);
        closing_line(job, frames, timing.total, code == 0);
    }
    handoff_close(&handoff);
    remove_audio(&audio);
    free_render_target(&target);
    if (timing_out) *timing_out = timing;
    return code;
}
