// Capture mode: checking the request, then drawing each chosen moment off-screen after a warm-up and
// writing it as a PNG file.
#include "output/capture.h"
#include "compose/frame.h"
#include "diagnostics/guard.h"
#include "effects/effect_startup.h"
#include "gpu/gl.h"
#include "platform/platform.h"
#include "timeline/timeline.h"
#include <SDL.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stb_image_write.h>

// Half a second of show at 60 frames per second.
static const int WARM_UP_FRAMES = 30;

int parse_capture_times(const char* list, double* times, int max, const char** rest)
{
    int n = 0;
    // A null list counts as an empty one and yields no times.
    const char* p = list ? list : "";
    while (n < max) {
        char* end = nullptr;
        double v = std::strtod(p, &end);
        if (end == p) break;
        times[n++] = v;
        p = end;
        // Only one comma is skipped: "1,,2" gives the single time 1 and leaves ",2" as the rest.
        // strtod skips leading blanks, so "1, 2" gives two times.
        if (*p == ',') p++;
        if (!*p) break;
    }
    if (rest) *rest = p;
    return n;
}

int check_capture_request(const double* times, int count, int width, int height, double end_seconds, int max_size,
                          char* message, size_t size)
{
    if (count == 0) {
        std::snprintf(message, size, "--capture: no time given (seconds, separated by commas)");
        return 1;
    }
    for (int i = 0; i < count; i++) {
        double t = times[i];
        // strtod also accepts "nan" and "inf". NaN must be caught here by isfinite, as every
        // comparison with it is false and it would pass the range tests.
        if (!std::isfinite(t) || t < 0.0) {
            std::snprintf(message, size, "--capture: %g is not a time of the show (0 to %.2f s)", t, end_seconds);
            return 1;
        }
        // The end itself is allowed.
        if (t > end_seconds) {
            std::snprintf(message, size, "--capture: %.2f s is past the end of the show (%.2f s)", t, end_seconds);
            return 1;
        }
    }
    if (width <= 0 || height <= 0) {
        std::snprintf(message, size, "--size %dx%d: width and height must be positive", width, height);
        return 1;
    }
    if (width > max_size || height > max_size) {
        std::snprintf(message, size, "--size %dx%d: the driver renders at most %d pixels a side", width, height,
                      max_size);
        return 1;
    }
    return 0;
}

void capture_file_name(const char* dir, double t, char* out, size_t size)
{
    // Seven characters with leading zeros, so names sort by time: 12.5 becomes "n0012.50.png".
    // Times that round to the same hundredth share a name, and the later picture replaces the
    // earlier.
    std::snprintf(out, size, "%s/n%07.2f.png", dir, t);
}

// The largest picture side the driver renders: texture, renderbuffer and viewport limits.
static int driver_max_size()
{
    GLint texture = 0, viewport[2] = {0, 0}, renderbuffer = 0;
    gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
    gl.GetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    gl.GetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
    // The smallest limit wins: texture 16384, viewport 32768 and renderbuffer 8192 give 8192. A
    // viewport or renderbuffer limit of 0 counts as not reported and is skipped.
    int m = texture;
    if (viewport[0] > 0 && viewport[0] < m) m = viewport[0];
    if (viewport[1] > 0 && viewport[1] < m) m = viewport[1];
    if (renderbuffer > 0 && renderbuffer < m) m = renderbuffer;
    return m;
}

// The output folder, made when missing, and proof that a file can be written into it.
static int prepare_folder(const char* dir, char* message, size_t size)
{
    if (platform_make_dirs(dir) != 0) {
        std::snprintf(message, size, "--out %s: the folder cannot be made", dir);
        return 1;
    }
    // The probe is a new file ("x": never one that exists, so no file of the user's is replaced or removed).
    for (int n = 0; n < 100; n++) {
        char probe[1200];
        std::snprintf(probe, sizeof probe, "%s/.grim-opal-capture-probe-%d", dir, n);
        FILE* f = std::fopen(probe, "wbx");
        if (!f) {
            // fopen with "x" fails both for a name in use and for a folder that cannot be written;
            // opening for reading tells the two apart. A name in use only moves on to the next
            // number.
            FILE* existing = std::fopen(probe, "rb");
            if (!existing) break;  // not there and not made: the folder cannot be written
            std::fclose(existing);
            continue;
        }
        bool written = std::fputc('x', f) != EOF;
        // fclose stands first so the file is closed even when fputc failed. Its result counts too,
        // because a full disk may show only when the buffer is flushed.
        written = std::fclose(f) == 0 && written;
        std::remove(probe);
        if (written) return 0;
        break;
    }
    std::snprintf(message, size, "--out %s: the folder cannot be written", dir);
    return 1;
}

// Draws the warm-up frames and the frame at t into the target; the milliseconds per frame.
static double draw_moment(double t, const render_target& target)
{
    Uint64 start = SDL_GetPerformanceCounter();
    // For t = 10 the warm-up runs from 9.5 to about 9.983 in steps of 1/60, so the wanted frame
    // follows on without a jump.
    for (int k = WARM_UP_FRAMES; k >= 1; k--) {
        double warm = t - k / 60.0;
        // Near the start the times are held at 0: for t = 0 all thirty warm-up frames are drawn at
        // time 0.
        compose_frame(warm < 0.0 ? 0.0 : warm, 1.0 / 60.0, target.framebuffer, target.width, target.height, false);
    }
    compose_frame(t, 1.0 / 60.0, target.framebuffer, target.width, target.height, false);
    // Waits for the GPU; otherwise the clock would measure only the handing over of commands.
    gl.Finish();
    double ms = (double)(SDL_GetPerformanceCounter() - start) * 1000.0 / (double)SDL_GetPerformanceFrequency();
    return ms / (WARM_UP_FRAMES + 1);
}

// Reads the picture and stores it top row first; 0 when the file was written completely.
static int write_picture(const render_target& target, unsigned char* rows, unsigned char* flipped, const char* name)
{
    int w = target.width, h = target.height;
    size_t stride = (size_t)w * 4;
    // Bound again because glReadPixels reads whichever framebuffer is bound, and drawing may have
    // changed that.
    gl.BindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.ReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows);
    // GL delivers the bottom row first and PNG wants the top row first; with h = 3, rows 0, 1, 2
    // come from 2, 1, 0.
    for (int y = 0; y < h; y++) std::memcpy(flipped + (size_t)y * stride, rows + (size_t)(h - 1 - y) * stride, stride);
    if (stbi_write_png(name, w, h, 4, flipped, (int)stride)) return 0;
    std::remove(name);  // nothing half-written stays behind
    return 1;
}

// Reads the request's times into times (CAPTURE_TIME_LIMIT of them) and checks the whole request; the
// number of times (*rest is the text after the list), or -1 after writing what is wrong into message.
static int read_request(const capture_request& o, double* times, const char** rest, char* message, size_t size)
{
    int count = parse_capture_times(o.times, times, CAPTURE_TIME_LIMIT, rest);
    // A full array is an error only if text is left over, so exactly 512 times are accepted.
    if (count == CAPTURE_TIME_LIMIT && **rest) {
        std::snprintf(message, size, "--capture: at most %d times at once", CAPTURE_TIME_LIMIT);
        return -1;
    }
    // The folder comes last, so a request with a bad time or size leaves no new folder behind.
    if (check_capture_request(times, count, o.width, o.height, live_timeline.end_seconds, driver_max_size(), message,
                              size) != 0 ||
        prepare_folder(o.dir, message, size) != 0)
        return -1;
    return count;
}

int refuse_capture(const capture_request& o)
{
    double times[CAPTURE_TIME_LIMIT];
    char message[1400];
    const char* rest = "";
    if (read_request(o, times, &rest, message, sizeof message) >= 0) return 0;
    clean_exit = true;  // a request refused is an orderly end
    std::fprintf(stderr, "%s\n", message);
    return 1;
}

int run_capture(const capture_request& o)
{
    clean_exit = true;
    frame_settings.hud_enabled = o.hud;
    frame_settings.fixed_scale = o.fixed_scale;
    double times[CAPTURE_TIME_LIMIT];
    char message[1400];
    const char* rest = "";
    int count = read_request(o, times, &rest, message, sizeof message);
    if (count < 0) {
        std::fprintf(stderr, "%s\n", message);
        return 1;
    }
    // Leftover text, as in "1,2,x", is only a warning here; the times before it are still
    // captured.
    if (*rest) std::fprintf(stderr, "--capture: the list ends before \"%s\"\n", rest);
    int w = o.width, h = o.height;
    // The cast comes first so that the product is formed in size_t and not in int.
    size_t bytes = (size_t)w * h * 4;
    unsigned char* rows = (unsigned char*)std::malloc(bytes);
    unsigned char* flipped = (unsigned char*)std::malloc(bytes);
    render_target target = make_render_target(w, h, GL_RGBA8, GL_UNSIGNED_BYTE, GL_LINEAR);
    gl.BindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    bool complete = gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    int result = 0;
    // Failures only set result, which skips the loop, so the clean-up at the end runs on this path
    // too.
    if (!rows || !flipped || !complete) {
        std::fprintf(stderr, "--size %dx%d: %s\n", w, h, complete ? "not enough memory" : "the driver cannot render it");
        result = 1;
    }
    for (int i = 0; i < count && result == 0; i++) {
        // Called before draw_moment starts its clock, so its time is not part of the printed
        // figure.
        background_compile_poll(times[i], o.keep_scales);
        double ms = draw_moment(times[i], target);
        char name[1200];
        capture_file_name(o.dir, times[i], name, sizeof name);
        if (write_picture(target, rows, flipped, name) != 0) {
            std::fprintf(stderr, "cannot write %s\n", name);
            result = 1;
            break;
        }
        std::printf("%s  %s  %.1f ms/frame\n", name, segment_at_stutter(times[i]).show->effect, ms);
        // Shows each line as soon as its picture is done, even when the output goes to a pipe.
        std::fflush(stdout);
    }
    // A GL error is reported but does not change the exit code.
    GLenum error = gl.GetError();
    if (error != GL_NO_ERROR) std::fprintf(stderr, "GL error 0x%x\n", error);
    free_render_target(&target);
    std::free(rows);
    std::free(flipped);
    return result;
}
