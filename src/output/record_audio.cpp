// The soundtrack of a recording: the audio callback's mix written as a 16-bit stereo WAV file.
#include "output/record.h"
#include "audio/audio.h"
#include <cerrno>
#include <cmath>
#include <cstring>

long long wav_frame_count(int rate, double end_seconds)
{
    if (rate <= 0 || !(end_seconds > 0.0)) return 0;
    double frames = std::ceil((double)rate * end_seconds);
    // The data size (4 bytes a frame) and the RIFF size (36 more) are 32-bit numbers.
    const double most = (double)((0xFFFFFFFFull - 36) / 4);
    if (!(frames <= most)) return -1;
    return (long long)frames;
}

static void put_u32(unsigned char* p, uint32_t v)
{
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

static void put_u16(unsigned char* p, uint16_t v)
{
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
}

void wav_header(unsigned char out[WAV_HEADER_BYTES], int rate, uint32_t frames)
{
    std::memcpy(out, "RIFF", 4);
    put_u32(out + 4, 36 + 4 * frames);
    std::memcpy(out + 8, "WAVE", 4);
    std::memcpy(out + 12, "fmt ", 4);
    put_u32(out + 16, 16);
    put_u16(out + 20, 1);   // PCM
    put_u16(out + 22, 2);   // channels
    put_u32(out + 24, (uint32_t)rate);
    put_u32(out + 28, (uint32_t)rate * 4);
    put_u16(out + 32, 4);   // bytes per frame
    put_u16(out + 34, 16);  // bits per sample
    std::memcpy(out + 36, "data", 4);
    put_u32(out + 40, 4 * frames);
}

int16_t wav_sample(float value)
{
    // The callback clamps to [-1, 1]; nearbyint rounds to even in the default rounding mode.
    if (value != value) return 0;
    double v = std::nearbyint((double)value * 32767.0);
    if (v > 32767.0) v = 32767.0;
    if (v < -32768.0) v = -32768.0;
    return (int16_t)v;
}

int write_mix_wav(FILE* f, uint32_t frames)
{
    unsigned char header[WAV_HEADER_BYTES];
    wav_header(header, music_rate, frames);
    if (std::fwrite(header, 1, sizeof header, f) != sizeof header) return 1;
    music_position = 0;
    static float mix[WAV_BLOCK_FRAMES * 2];
    static unsigned char bytes[WAV_BLOCK_FRAMES * 4];
    uint32_t left = frames;
    while (left > 0) {
        uint32_t block = left < (uint32_t)WAV_BLOCK_FRAMES ? left : (uint32_t)WAV_BLOCK_FRAMES;
        audio_callback(nullptr, (Uint8*)mix, (int)(block * 8));
        for (uint32_t i = 0; i < block * 2; i++) put_u16(bytes + 2 * i, (uint16_t)wav_sample(mix[i]));
        if (std::fwrite(bytes, 4, block, f) != block) return 1;
        left -= block;
    }
    return std::fflush(f) == 0 ? 0 : 1;
}

FILE* create_audio_file(const char* video_path, char* name, size_t name_size)
{
    char first[RECORD_PATH_MAX + 32];
    std::snprintf(first, sizeof first, "%s.audio.wav", video_path);
    for (int n = 1; n <= 100; n++) {
        char candidate[RECORD_PATH_MAX + 32];
        if (n == 1) std::snprintf(candidate, sizeof candidate, "%s", first);
        else std::snprintf(candidate, sizeof candidate, "%s.audio-%d.wav", video_path, n);
        int fitted = std::snprintf(name, name_size, "%s", candidate);
        if (fitted < 0 || (size_t)fitted >= name_size) break;
        // "x": created here or not at all, never an existing file (nor one a link points to).
        FILE* f = std::fopen(candidate, "wbx");
        if (f) return f;
        if (errno != EEXIST) break;
    }
    std::snprintf(name, name_size, "%s", first);
    return nullptr;
}
