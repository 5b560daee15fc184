// The encoder's argument vector and the picture sizes, frame rates and file names a recording accepts.
#include "output/record.h"
#include <cctype>
#include <cstdio>
#include <cstring>

int encoder_file_argument(const char* path, char* out, size_t size)
{
    if (!path || !path[0]) return 1;
    int n = std::snprintf(out, size, "file:%s", path);
    // snprintf returns the length it wanted to write, so n equal to size already means a cut path:
    // with size 8, "ab" (7 characters with the prefix) fits and "abc" is refused.
    return n < 0 || (size_t)n >= size ? 1 : 0;
}

int build_encoder_command(encoder_command* c, int width, int height, int fps, const char* audio_path,
                          const char* output_path)
{
    c->argc = 0;
    c->argv[0] = nullptr;
    if (!output_path || std::strlen(output_path) > RECORD_PATH_MAX) return 1;
    if (encoder_file_argument(output_path, c->output, sizeof c->output) != 0) return 1;
    if (audio_path && encoder_file_argument(audio_path, c->audio_input, sizeof c->audio_input) != 0) return 1;
    std::snprintf(c->size_text, sizeof c->size_text, "%dx%d", width, height);
    std::snprintf(c->fps_text, sizeof c->fps_text, "%d", fps);

    const char* head[] = {"ffmpeg", "-y", "-loglevel", "error", "-stats", "-f", "rawvideo", "-pix_fmt", "rgba",
                          "-s", c->size_text, "-r", c->fps_text, "-i", "-"};
    // The pixels become YCbCr by the BT.709 matrix in video range, and the stream says so: players
    // read an untagged HD video as BT.709, so a conversion by the scaler's default (BT.601) shifts colours.
    const char* video[] = {"-vf", "vflip,scale=out_color_matrix=bt709:out_range=tv,format=yuv420p",
                           "-c:v", "libx264", "-preset", "medium", "-crf", "17", "-pix_fmt", "yuv420p",
                           "-profile:v", "high", "-colorspace", "bt709", "-color_primaries", "bt709",
                           "-color_trc", "bt709", "-color_range", "tv"};
    // Without perceptual noise substitution: the noise it puts in place of noise-like bands raised the
    // sound's true peak by up to 1.4 dB, over the ceiling the mix keeps (and it is no help at 320k).
    const char* sound[] = {"-c:a", "aac", "-b:a", "320k", "-aac_pns", "0"};
    int n = 0;
    for (const char* a : head) c->argv[n++] = a;
    if (audio_path) {
        c->argv[n++] = "-i";
        c->argv[n++] = c->audio_input;
    }
    for (const char* a : video) c->argv[n++] = a;
    if (audio_path)
        for (const char* a : sound) c->argv[n++] = a;
    c->argv[n++] = "-movflags";
    c->argv[n++] = "+faststart";
    c->argv[n++] = c->output;
    c->argv[n] = nullptr;
    c->argc = n;
    return 0;
}

static int smaller(int a, int b) { return a < b ? a : b; }

int check_record_size(int width, int height, const picture_limits& limits, char* msg, size_t size)
{
    if (width <= 0 || height <= 0) {
        std::snprintf(msg, size, "--size %dx%d: width and height must be above 0", width, height);
        return 1;
    }
    if (width % 2 != 0 || height % 2 != 0) {
        std::snprintf(msg, size, "--size %dx%d: width and height must be even for a yuv420p video", width, height);
        return 1;
    }
    // A texture or renderbuffer limit holds for both sides, a viewport limit for one: 16384, 8192
    // and 16384x4096 allow 8192x4096.
    int square = smaller(limits.max_texture, limits.max_renderbuffer);
    int most_w = smaller(square, limits.max_viewport_width);
    int most_h = smaller(square, limits.max_viewport_height);
    if (width > most_w || height > most_h) {
        std::snprintf(msg, size, "--size %dx%d: larger than this graphics driver renders (at most %dx%d)", width,
                      height, most_w, most_h);
        return 1;
    }
    return 0;
}

int check_record_fps(int fps, char* msg, size_t size)
{
    if (fps >= 1 && fps <= RECORD_FPS_MAX) return 0;
    std::snprintf(msg, size, "--fps %d: the frame rate must be 1 to %d", fps, RECORD_FPS_MAX);
    return 1;
}

// The containers a recording writes, by the file name's extension as ffmpeg chooses its muxer from it:
// each holds H.264 video and AAC sound, and each is recorded into by the tests. A table rather than
// asking ffmpeg: it lists no muxer for an extension, and many a container it knows (webm, ogv, gif,
// mxf at 44.1 kHz) refuses these streams only after the show was rendered.
static const char* const RECORD_CONTAINERS[] = {"mp4", "m4v", "mov", "mkv", "avi", "ts", "m2ts", "mts", "flv"};

static bool same_letters(const char* a, const char* b)
{
    for (; *a && *b; a++, b++)
        if (std::tolower((unsigned char)*a) != std::tolower((unsigned char)*b)) return false;
    return *a == *b;
}

int check_record_name(const char* path, char* msg, size_t size)
{
    if (!path || !path[0] || std::strlen(path) > RECORD_PATH_MAX) {
        std::snprintf(msg, size, "--record: the file name must have 1 to %d characters", RECORD_PATH_MAX);
        return 1;
    }
    const char* slash = std::strrchr(path, '/');
    const char* dot = std::strrchr(slash ? slash + 1 : path, '.');
    if (dot)
        for (const char* known : RECORD_CONTAINERS)
            if (same_letters(dot + 1, known)) return 0;
    char list[96] = "";
    for (const char* known : RECORD_CONTAINERS) {
        size_t used = std::strlen(list);
        std::snprintf(list + used, sizeof list - used, "%s.%s", used ? " " : "", known);
    }
    std::snprintf(msg, size, "--record %s: the name must end in the extension of a video container (%s)", path,
                  list);
    return 1;
}
