// Record mode: the whole show rendered off-screen at a fixed frame rate, its raw frames piped into
// ffmpeg together with a WAV file of the exact mix the audio callback plays.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

enum {
    WAV_HEADER_BYTES = 44,
    WAV_BLOCK_FRAMES = 4096,     // frames the audio callback fills per call while exporting
    RECORD_PATH_MAX = 1023,      // longest output path taken
    ENCODER_MAX_ARGS = 56,
    RECORD_FPS_MAX = 240,        // the highest frame rate a recording takes
    RECORD_ENCODER_LIMIT_MS = 20000,   // how long the encoder may take no frame data, or to finish after a stop
};

// ---- audio export ----------------------------------------------------------------------------

// Audio frames for a show of end_seconds at rate Hz: ceil(rate x end_seconds), 0 for no time;
// -1 when the data would not fit a WAV file (4 bytes a frame, 32-bit sizes).
long long wav_frame_count(int rate, double end_seconds);
// The 44-byte header of a 16-bit stereo PCM file of frames frames at rate Hz.
void wav_header(unsigned char out[WAV_HEADER_BYTES], int rate, uint32_t frames);
// A mixed float sample as a 16-bit one: the nearest integer to value x 32767, ties to even.
int16_t wav_sample(float value);
// Writes the header and frames frames of audio_callback's mix from music position 0 into f.
// 0 on success, 1 when a write failed.
int write_mix_wav(FILE* f, uint32_t frames);
// Creates a new audio file beside the video: "<video>.audio.wav", or "<video>.audio-N.wav" (N = 2, 3 ...)
// when that name is taken. Never opens a file that exists. Sets name (the file's path) and returns the
// open binary file, or null when none could be created (name then holds the first name tried).
FILE* create_audio_file(const char* video_path, char* name, size_t name_size);

// ---- the encoder -----------------------------------------------------------------------------

// The ffmpeg argument vector. File paths are passed with the "file:" prefix, so ffmpeg takes them as
// plain files whatever they look like ("pipe:1", "tcp://...", "-y"); no shell ever reads them.
struct encoder_command {
    const char* argv[ENCODER_MAX_ARGS];   // null-terminated; argv[0] is "ffmpeg"
    int argc;
    char size_text[32];
    char fps_text[16];
    char audio_input[RECORD_PATH_MAX + 40];   // the audio file is named after the video, a little longer
    char output[RECORD_PATH_MAX + 8];
};
// The path as ffmpeg's file argument: "file:" + path. 0 on success, 1 when it does not fit.
int encoder_file_argument(const char* path, char* out, size_t size);
// Fills c for raw RGBA frames of width x height at fps on standard input, the audio file (null: no
// sound) and the output video. 0 on success, 1 when a path is too long.
int build_encoder_command(encoder_command* c, int width, int height, int fps, const char* audio_path,
                          const char* output_path);

// ---- picture size ----------------------------------------------------------------------------

// What the driver can render into: the largest texture, renderbuffer and viewport.
struct picture_limits {
    int max_texture;
    int max_renderbuffer;
    int max_viewport_width, max_viewport_height;
};
// The limits of the current GL context.
picture_limits read_picture_limits();
// 0 when a video of width x height can be recorded (both positive and even, as yuv420p needs, and
// within the limits); else 1 with the reason in msg (one line, no line end).
int check_record_size(int width, int height, const picture_limits& limits, char* msg, size_t size);
// 0 for a frame rate of 1 to RECORD_FPS_MAX; else 1 with the reason in msg (one line, no line end).
int check_record_fps(int fps, char* msg, size_t size);
// 0 when path is a file name of 1 to RECORD_PATH_MAX characters whose extension (any case) names a
// container of the table that holds the encoder's H.264 video and AAC sound; else 1 with the reason in msg.
int check_record_name(const char* path, char* msg, size_t size);

// ---- handing frames to the encoder -------------------------------------------------------------

struct fed_process;
struct SDL_Thread;
struct SDL_semaphore;

// Frames of a fixed size on their way into the encoder's pipe. Write-behind, a thread of its own
// writes one frame while the next is drawn (two frame buffers); plain, the caller's thread writes it.
struct frame_handoff {
    fed_process* encoder;
    size_t bytes;                 // one frame
    bool write_behind;
    int limit_ms;                 // how long one write may wait for the encoder to take bytes
    unsigned char* slots[2];      // the second only write-behind
    std::atomic<long> filled;     // frames handed over
    std::atomic<long> written;    // frames the writer has finished with
    std::atomic<int> failed;      // why the encoder took no more frames (FEED_CLOSED ...), 0 while it takes them
    SDL_Thread* thread;
    SDL_semaphore* free_slots;    // slots the caller may fill
    SDL_semaphore* full_slots;    // slots (and finally the end) the writer has to deal with
};
// Prepares the hand-off of frames of bytes each to encoder, each write given limit_ms to make progress;
// 0 on success, 1 without memory or thread.
int handoff_open(frame_handoff* h, fed_process* encoder, size_t bytes, bool write_behind, int limit_ms);
// The memory the next frame goes into (waits until a slot is free), or null once the encoder stopped.
unsigned char* handoff_slot(frame_handoff* h);
// The slot from handoff_slot is filled: it goes to the encoder. 0, or 1 once the encoder stopped.
int handoff_push(frame_handoff* h);
// Waits until every frame handed over is written and frees everything (again: nothing more to do);
// 0 when all went through.
int handoff_close(frame_handoff* h);

// ---- the mode --------------------------------------------------------------------------------

// Draws frame i of the recording at show time t with the interval dt into framebuffer (width x height,
// bound, viewport set); user is the caller's.
typedef void (*record_draw_fn)(void* user, long i, double t, double dt, unsigned framebuffer, int width, int height);

// One recording: what to render and where it goes.
struct record_job {
    const char* output_path;   // the video file
    int width, height, fps;
    double end_seconds;        // frames = floor(end_seconds x fps)
    bool with_sound;           // export the mix of audio_callback (the soundtrack must be loaded)
    bool write_behind;         // pipe writes overlap the drawing of the next frame
    int encoder_limit_ms;      // how long the encoder may take no frame data, and may take to finish the
                               // video after a stop, before it is ended; 0 means RECORD_ENCODER_LIMIT_MS
    record_draw_fn draw;
    void* user;
};

// Where the time of a recording went, in seconds.
struct record_timing {
    long frames;               // frames rendered and handed over
    double total;
    double render;             // drawing, up to the GPU being done
    double readback;           // reading the pixels back
    double pipe;               // handing the bytes to the encoder (waits for it when it falls behind)
    double encoder_tail;       // waiting for the encoder to finish after the last frame
    double encoder_cpu;        // processor time the encoder used (it runs beside the drawing)
};

// A size the driver cannot record, a frame rate or a file name a recording does not take (see the
// checks above): 1 after writing the reason to standard error, else 0.
int refuse_record_settings(const char* path, int width, int height, int fps);
// Runs a recording: settings check, audio file, encoder, frames, progress and closing lines on standard
// error. Returns the process exit code: 0 when every frame went to ffmpeg, it ended with status 0 and
// the video file was written. A stop request (platform_stop_request), an encoder that stopped reading
// and one that takes nothing for the time limit end it early: the encoder is stopped, the audio file
// removed, and the code is 1. timing may be null.
int record_video(const record_job& job, record_timing* timing);

// What record mode is asked to do.
struct record_request {
    const char* path;         // --record: the video file
    int width, height;        // --size
    int fps;                  // --fps, 60 when it was 0 or less
    bool hud;                 // the on-screen display over the frames
    float fixed_scale;        // picture size factor
    bool keep_scales;         // --scale given: a finished background build keeps its factor
};
// Checks a request before the loading (its size against the driver, its frame rate and file name, that a
// file can be made beside the video and that ffmpeg is on the search path): 0 when it can run, else 1
// after writing what is wrong to standard error.
int refuse_record(const record_request& request);
// Record mode with the loaded show: from here on SIGINT and SIGTERM stop the recording in order; waits
// for the background build, then records the live timeline into request.path; the process exit code.
int run_record(const record_request& request);
