// libFuzzer target: any bytes given to the soundtrack parser as a WAVE image are parsed without reading
// outside them, and what a successful parse leaves plays through the audio callback as finite samples within
// -1..1, with loud voice cues on top, from any start position (before the music, inside it, past its end).
#include "audio/audio.h"
#include "timeline/timeline.h"
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

// What the parser links against besides SDL: no embedded files (no voice clip is attached by the parse),
// a log that says nothing, and the live timeline whose voice cues the callback mixes.
const unsigned char* find_embedded(const char*, size_t* size)
{
    if (size) *size = 0;
    return nullptr;
}
void log_line(const char*, ...) {}
timeline live_timeline;

static void check(bool ok)
{
    if (!ok) __builtin_trap();
}

// A voice clip at full scale, so that the cues push the mix past the limits the callback must keep.
static int16_t loud_voice[4096];

// The callback over a few buffers from the position; every sample finite and within -1..1.
static void play_from(int position)
{
    static float out[2 * 1024];
    music_position = position;
    for (int buffer = 0; buffer < 3; buffer++) {
        int before = music_position;
        std::memset(out, 0xFF, sizeof out);  // NaN bytes: a sample the callback skips shows
        audio_callback(nullptr, (Uint8*)out, (int)sizeof out);
        check(music_position == before + 1024);
        for (float s : out) check(std::isfinite(s) && s >= -1.0f && s <= 1.0f);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (int i = 0; i < 4096; i++) loud_voice[i] = (int16_t)(i & 1 ? 32767 : -32768);
    set_voice_clip(loud_voice, 4096);

    // The image in a buffer of exactly its size, so a read past it is caught.
    std::vector<unsigned char> image(data, data + size);
    int r = parse_soundtrack(image.empty() ? nullptr : image.data(), image.size());
    check(r == 0 || r == 1);
    if (r != 0) return 0;
    check(music_samples != nullptr);
    check(music_channels == 1 || music_channels == 2);
    check(music_frames >= 0 && (size_t)music_frames * music_channels * 2 <= size);
    if (music_rate <= 0) return 0;  // the loader refuses such a soundtrack before any device plays it

    // Cues at the start of the show with gains beyond 1, so music and voice sum past the limits.
    std::memset(&live_timeline, 0, sizeof live_timeline);
    live_timeline.voice_count = TIMELINE_MAX_VOICES;
    for (int j = 0; j < TIMELINE_MAX_VOICES; j++) {
        live_timeline.voice_bar[j] = -FIRST_BEAT / SECONDS_PER_BAR;  // show time 0
        live_timeline.voice_gain[j] = 2.5f;
    }
    play_from(0);
    play_from(music_frames > 512 ? music_frames - 512 : 0);
    play_from(-700);
    play_from(music_frames + 10);
    return 0;
}
