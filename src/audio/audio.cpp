// Soundtrack parsing, the mixing callback and the device: the audio thread runs audio_callback,
// everything else runs on the main thread.
#include "audio/audio.h"

#include "diagnostics/log.h"
#include "embedded/embedded.h"
#include "timeline/timeline.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Turns a RIFF/WAVE image in memory into 16-bit samples, mixes them with up to four cued plays of
// one mono voice clip, and derives the show's clock from the mixing. open_audio leads through the
// chunk walk and the sample copy to an SDL device, which then pulls buffers from audio_callback.
// The callback stamps a counter and a music time, and audio_clock extrapolates from that pair. The
// image must parse first, because the rate it sets converts between seconds and frames.
int16_t* music_samples = nullptr;
int music_frames = 0;
int music_channels = 2;
int music_rate = 44100;
int music_position = 0;
std::atomic<uint64_t> callback_counter{0};
std::atomic<double> callback_time{0.0};
int audio_buffer_frames = 1024;
SDL_AudioDeviceID audio_device = 0;

// The clip is borrowed, not copied, so its memory must outlive its use here. A null clip goes with
// 0 frames, and that count keeps the callback from reading it.
static const int16_t* voice_clip = nullptr;
static int voice_frames = 0;

static uint32_t read_u32(const unsigned char* p)
{
    // Built byte by byte, so neither the alignment of p nor the host's byte order matters: 10 00
    // 00 00 gives 16.
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

static uint16_t read_u16(const unsigned char* p)
{
    return (uint16_t)(p[0] | (p[1] << 8));
}

bool is_wave_image(const unsigned char* image, size_t size)
{
    return image && size >= 12 && memcmp(image, "RIFF", 4) == 0 && memcmp(image + 8, "WAVE", 4) == 0;
}

// Uses the embedded voice clip unless one is attached already.
static void attach_embedded_voice()
{
    if (voice_clip) return;
    size_t size = 0;
    const unsigned char* voice = find_embedded("music/voice.raw", &size);
    // Embedded pieces are 16-byte aligned, so the clip can be read in place.
    if (voice) set_voice_clip((const int16_t*)voice, (int)(size / 2));
}

// Copies the frames of a data chunk into a fresh sample buffer and publishes them.
static int take_data_chunk(const unsigned char* data, size_t length, int channels, int rate)
{
    music_channels = channels;
    music_rate = rate;
    // A frame is 2 bytes per channel, and an incomplete one at the end is dropped: 10 bytes of
    // stereo give 2 frames.
    size_t frames = length / (2 * (size_t)channels);
    if (frames > (size_t)INT32_MAX / 2) frames = (size_t)INT32_MAX / 2;
    size_t count = frames * (size_t)channels;
    int16_t* samples = (int16_t*)malloc(count ? count * sizeof(int16_t) : 1);
    if (!samples) return 1;
    for (size_t i = 0; i < count; i++) samples[i] = (int16_t)read_u16(data + 2 * i);
    // The old buffer is freed without a lock, so the callback must not be running;
    // open_audio_image loads before it opens the device.
    free(music_samples);
    music_samples = samples;
    music_frames = (int)frames;
    attach_embedded_voice();
    return 0;
}

int parse_soundtrack(const unsigned char* image, size_t size)
{
    if (!image || size < 20) return 1;
    bool fmt_seen = false, fmt_usable = false;
    int fmt_channels = 0, fmt_rate = 0;
    size_t at = 12;
    while (at <= size - 8) {
        const unsigned char* head = image + at;
        uint32_t length = read_u32(head + 4);
        size_t body = at + 8;
        if (memcmp(head, "fmt ", 4) == 0 && length >= 16 && size - body >= 16) {
            const unsigned char* f = image + body;
            fmt_seen = true;
            // Only PCM (format tag 1) with 16 bits per sample is usable, and a data chunk is taken
            // only after such a fmt chunk.
            fmt_usable = read_u16(f) == 1 && read_u16(f + 14) == 16;
            fmt_channels = read_u16(f + 2);
            fmt_rate = (int)read_u32(f + 4);
        } else if (memcmp(head, "data", 4) == 0 && fmt_usable && (fmt_channels == 1 || fmt_channels == 2)) {
            size_t left = size - body;
            size_t data_length = length > left ? left : length;
            return take_data_chunk(image + body, data_length, fmt_channels, fmt_rate);
        }
        // Chunks are padded to an even length: a length of 5 steps 8 + 5 + 1 = 14 bytes. A step
        // past the image's end stops the walk.
        size_t step = 8 + (size_t)length + (length & 1u);
        if (step > size - at) break;
        at += step;
    }
    if (fmt_seen) {
        music_channels = fmt_channels;
        music_rate = fmt_rate;
    }
    return 1;
}

void set_voice_clip(const int16_t* samples, int frames)
{
    voice_clip = samples;
    voice_frames = samples ? frames : 0;
}

int load_soundtrack()
{
    size_t size = 0;
    const unsigned char* image = find_embedded("music/soundtrk.wav", &size);
    return load_soundtrack_image(image, size);
}

int load_soundtrack_image(const unsigned char* image, size_t size)
{
    if (!is_wave_image(image, size) || parse_soundtrack(image, size) != 0) return 1;
    return music_rate > 0 ? 0 : 1;
}

// A frame number for a time in seconds (truncated), kept inside the range a position can hold.
static long long frame_of(double seconds)
{
    // At 44100 Hz, 1.5 s is frame 66150. The limits below keep the result within an int, which the
    // callers that cast it rely on.
    double f = seconds * music_rate;
    if (!(f > -1e9)) return -1000000000LL;   // also catches NaN
    if (f > 1e9) return 1000000000LL;
    return (long long)f;
}

// Frame at which a voice cue on the given bar starts.
static long long cue_start_frame(double bar)
{
    return frame_of(bar * SECONDS_PER_BAR + FIRST_BEAT);
}

// ---- the mix under its ceiling ------------------------------------------------------------------
//
// The sum of music and voice cues can peak above the ceiling (a cue on a loud bar). A look-ahead
// limiter brings it under: the gain needed at a frame is the ceiling over the frame's true peak (the
// highest of the samples and the points between them, found by 4x oversampling), the gain applied is
// the lowest need within LIMIT_HOLD frames before and LIMIT_AHEAD frames after, averaged over the
// LIMIT_AHEAD frames up to the frame. Every frame's gain is at most its own need, so the true peak stays
// under the ceiling, and the gain falls and rises in smooth ramps of LIMIT_AHEAD frames. The gain is a
// function of the position alone (the mix of any frame can be computed, so looking ahead costs no
// delay): a jump, the device's buffer size and the export's blocks all give the same samples.

enum {
    LIMIT_AHEAD = 256,         // frames looked ahead and the length of the gain's ramps (5.8 ms at 44.1 kHz)
    LIMIT_HOLD = 1024,         // frames a reduction is held after the peak that needed it (23 ms)
    PEAK_TAPS = 12,            // taps of each interpolating filter, from 5 frames before to 6 after
    PEAK_PHASES = 3,           // the points at 1/4, 1/2 and 3/4 of the way to the next frame
    MIX_CHUNK = 1024,          // frames mixed in one go
    RAW_BEFORE = LIMIT_HOLD + LIMIT_AHEAD - 1 + PEAK_TAPS / 2 - 1,
    RAW_AFTER = LIMIT_AHEAD - 1 + PEAK_TAPS / 2,
    RAW_FRAMES = MIX_CHUNK + RAW_BEFORE + RAW_AFTER,
    NEED_FRAMES = MIX_CHUNK + LIMIT_HOLD + 2 * (LIMIT_AHEAD - 1),
};

// The interpolating filters: a windowed sinc per phase, normalised to unit gain at 0 Hz.
struct peak_filters {
    float h[PEAK_PHASES][PEAK_TAPS];
};
static peak_filters make_peak_filters()
{
    peak_filters f;
    const double pi = 3.14159265358979323846;
    for (int ph = 0; ph < PEAK_PHASES; ph++) {
        double frac = (ph + 1) / 4.0, sum = 0;
        for (int j = 0; j < PEAK_TAPS; j++) {
            double t = (j - (PEAK_TAPS / 2 - 1)) - frac;   // taps at frames -5 .. +6 around the point
            double sinc = std::sin(pi * t) / (pi * t);
            double window = 0.5 + 0.5 * std::cos(pi * t / (PEAK_TAPS / 2 + 0.5));
            f.h[ph][j] = (float)(sinc * window);
            sum += f.h[ph][j];
        }
        for (int j = 0; j < PEAK_TAPS; j++) f.h[ph][j] = (float)(f.h[ph][j] / sum);
    }
    return f;
}
static const peak_filters peak_filter = make_peak_filters();

// The callback runs on one thread at a time (the device's, or record mode's without a device), so its
// working memory is static: the audio thread's stack is small.
static float raw_left[RAW_FRAMES], raw_right[RAW_FRAMES];
static float need[NEED_FRAMES];
static int window_at[NEED_FRAMES];

struct voice_cues {
    int count;
    long long start[4];
    float gain[4];
};

// The plain sum of music and cues for count frames from position first.
static void sum_frames(long long first, int count, const voice_cues& cues, float* left, float* right)
{
    const float scale = 1.0f / 32768.0f;
    for (int i = 0; i < count; i++) {
        long long pos = first + i;
        float l = 0, r = 0;
        if (pos >= 0 && pos < music_frames) {
            const int16_t* s = music_samples + (size_t)pos * music_channels;
            l = s[0] * scale;
            r = music_channels == 2 ? s[1] * scale : l;
        }
        for (int j = 0; j < cues.count; j++) {
            long long k = pos - cues.start[j];
            if (k >= 0 && k < voice_frames) {
                float v = voice_clip[k] * scale * cues.gain[j];
                l += v;
                r += v;
            }
        }
        left[i] = l;
        right[i] = r;
    }
}

// The true peak of one channel at raw index i: the sample and the three points after it.
static float true_peak_at(const float* x, int i)
{
    float peak = std::fabs(x[i]);
    const float* from = x + i - (PEAK_TAPS / 2 - 1);
    for (int ph = 0; ph < PEAK_PHASES; ph++) {
        float v = 0;
        for (int j = 0; j < PEAK_TAPS; j++) v += peak_filter.h[ph][j] * from[j];
        peak = std::fmax(peak, std::fabs(v));
    }
    return peak;
}

static float clamp_unit(float v) { return v < -1.0f ? -1.0f : v > 1.0f ? 1.0f : v; }

// Mixes count (up to MIX_CHUNK) frames from position first into out, under the ceiling.
static void mix_chunk(long long first, int count, const voice_cues& cues, float* out)
{
    int raw_count = count + RAW_BEFORE + RAW_AFTER;
    sum_frames(first - RAW_BEFORE, raw_count, cues, raw_left, raw_right);
    // need[n] belongs to frame first - (LIMIT_HOLD + LIMIT_AHEAD - 1) + n.
    int need_count = count + LIMIT_HOLD + 2 * (LIMIT_AHEAD - 1);
    const int need_offset = PEAK_TAPS / 2 - 1;   // raw index of need[0]
    bool limited = false;
    for (int n = 0; n < need_count; n++) {
        int i = n + need_offset;
        float peak = std::fmax(true_peak_at(raw_left, i), true_peak_at(raw_right, i));
        need[n] = peak > MIX_CEILING ? MIX_CEILING / peak : 1.0f;
        limited |= need[n] < 1.0f;
    }
    const float* left = raw_left + RAW_BEFORE;
    const float* right = raw_right + RAW_BEFORE;
    if (!limited) {
        for (int i = 0; i < count; i++) {
            out[2 * i] = clamp_unit(left[i]);
            out[2 * i + 1] = clamp_unit(right[i]);
        }
        return;
    }
    // The held values, the lowest need from LIMIT_HOLD frames before a frame to LIMIT_AHEAD - 1 after, by
    // a sliding minimum; they overwrite need[], need[h] becoming the held value of frame first - LIMIT_AHEAD + 1 + h.
    const int span = LIMIT_HOLD + LIMIT_AHEAD;
    int head = 0, tail = 0;
    for (int n = 0; n < need_count; n++) {
        while (tail > head && need[window_at[tail - 1]] >= need[n]) tail--;
        window_at[tail++] = n;
        if (window_at[head] <= n - span) head++;
        int h = n - (span - 1);   // the window of held value h is complete once need[n] is in
        if (h >= 0) need[h] = need[window_at[head]];
    }
    // gain of frame i = the mean of the held values of frames i - LIMIT_AHEAD + 1 ... i.
    double sum = 0;
    for (int k = 0; k < LIMIT_AHEAD - 1; k++) sum += need[k];
    for (int i = 0; i < count; i++) {
        sum += need[i + LIMIT_AHEAD - 1];
        float gain = (float)(sum / LIMIT_AHEAD);
        out[2 * i] = clamp_unit(left[i] * gain);
        out[2 * i + 1] = clamp_unit(right[i] * gain);
        sum -= need[i];
    }
}

void audio_callback(void*, Uint8* stream, int len)
{
    callback_counter.store(SDL_GetPerformanceCounter(), std::memory_order_relaxed);
    callback_time.store((double)music_position / music_rate, std::memory_order_relaxed);
    if (len < 8) return;

    // The cues are read once per buffer; a reload overwrites them in place between buffers.
    voice_cues cues;
    cues.count = live_timeline.voice_count;
    if (cues.count < 0) cues.count = 0;
    if (cues.count > 4) cues.count = 4;
    for (int j = 0; j < cues.count; j++) {
        cues.start[j] = cue_start_frame(live_timeline.voice_bar[j]);
        cues.gain[j] = live_timeline.voice_gain[j];
    }

    float* out = (float*)stream;
    int frames = len / 8;
    long long first = music_position;
    for (int done = 0; done < frames; done += MIX_CHUNK) {
        int count = frames - done < MIX_CHUNK ? frames - done : MIX_CHUNK;
        mix_chunk(first + done, count, cues, out + 2 * (size_t)done);
    }
    music_position = (int)(first + frames);
}

void open_audio(double start_time)
{
    size_t size = 0;
    const unsigned char* image = find_embedded("music/soundtrk.wav", &size);
    open_audio_image(image, size, start_time);
}

void open_audio_image(const unsigned char* image, size_t size, double start_time)
{
    if (load_soundtrack_image(image, size) != 0) {
        fprintf(stderr, "music/soundtrk.wav not found, running silent\n");
        return;
    }
    music_position = (int)frame_of(start_time);

    SDL_AudioSpec want, have;
    SDL_zero(want);
    SDL_zero(have);
    want.freq = music_rate;
    want.format = AUDIO_F32LSB;
    want.channels = 2;
    want.samples = 1024;
    want.callback = audio_callback;
    want.userdata = nullptr;
    // The audio subsystem starts on its own, here: a sound driver that cannot start costs the music only.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        log_line("audio could not start: %s, running silent\n", SDL_GetError());
        return;
    }
    // The last argument allows no changes, so SDL converts where the hardware differs and the
    // callback can count on stereo floats at music_rate.
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        log_line("audio device: %s, running silent\n", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    audio_buffer_frames = have.samples;
    // The first stamps are set while the device is still paused, so audio_clock has a start to
    // count from before the first callback.
    callback_time.store(start_time, std::memory_order_relaxed);
    callback_counter.store(SDL_GetPerformanceCounter(), std::memory_order_relaxed);
    audio_device = device;
    SDL_PauseAudioDevice(device, 0);
}

double audio_clock()
{
    uint64_t counter = callback_counter.load(std::memory_order_relaxed);
    double time = callback_time.load(std::memory_order_relaxed);
    uint64_t now = SDL_GetPerformanceCounter();
    double since = (double)(int64_t)(now - counter) / (double)SDL_GetPerformanceFrequency();
    // What the callback mixes is heard about one buffer later: 1024 frames at 44100 Hz take off
    // 0.023 s.
    return time + since - (double)audio_buffer_frames / music_rate;
}

void audio_lock()
{
    if (audio_device) SDL_LockAudioDevice(audio_device);
}

void audio_unlock()
{
    if (audio_device) SDL_UnlockAudioDevice(audio_device);
}

void seek_audio(double t)
{
    audio_lock();
    music_position = (int)frame_of(t);
    callback_time.store(t, std::memory_order_relaxed);
    callback_counter.store(SDL_GetPerformanceCounter(), std::memory_order_relaxed);
    audio_unlock();
}

void pause_audio(int pause_on)
{
    // A paused device makes no callbacks, so no new stamps come and audio_clock goes on counting
    // from the last one.
    if (audio_device) SDL_PauseAudioDevice(audio_device, pause_on ? 1 : 0);
}

void close_audio()
{
    if (!audio_device) return;
    SDL_CloseAudioDevice(audio_device);
    audio_device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
