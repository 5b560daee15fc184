// The audio callback: where it starts, the voice cues, clamping, silence outside the music, mono,
// the clock stamps; and the device helpers without a device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "embedded/embedded.h"
#include "platform/platform.h"
#include "timeline/timeline.h"

namespace {

// Calls audio_callback directly on the test's own thread, so that each expected sample can be
// worked out and compared. load_music builds a WAV file in memory with wav_image and has it
// parsed; a test then sets music_position and the voice cues, and mix returns what the callback
// wrote as interleaved stereo floats. The position, cues, voice clip and clock are globals: the
// fixture clears the cues and the clip, and tests set the position themselves. The device tests
// further down open and close audio through SDL, with the driver chosen by an environment
// variable.
std::vector<unsigned char> wav_image(const std::vector<int16_t>& pcm, int channels)
{
    std::vector<unsigned char> b;
    // WAV numbers are stored lowest byte first, whatever the machine's own order: 44100 is 0xAC44
    // and is written 44 AC 00 00.
    auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; i++) b.push_back((unsigned char)(v >> (8 * i))); };
    auto put16 = [&](uint16_t v) { b.push_back((unsigned char)v); b.push_back((unsigned char)(v >> 8)); };
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own first 8 bytes: 36 bytes of the remaining header plus the
    // samples. For 100 stereo frames that is 36 + 400 = 436 in a file of 444 bytes.
    put32((uint32_t)(36 + pcm.size() * 2));
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(16);
    // Format 1 is plain PCM. The rate in bytes and the frame size below must agree with the
    // channel count: 176400 and 4 for stereo, 88200 and 2 for mono.
    put16(1);
    put16((uint16_t)channels);
    put32(44100);
    put32(44100 * 2 * channels);
    put16((uint16_t)(2 * channels));
    put16(16);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put32((uint32_t)(pcm.size() * 2));
    for (int16_t s : pcm) put16((uint16_t)s);
    return b;
}

// Loads a soundtrack of `frames` frames whose samples are given by value(frame, channel).
template <class F>
void load_music(int frames, int channels, F value)
{
    std::vector<int16_t> pcm((size_t)frames * channels);
    for (int i = 0; i < frames; i++)
        for (int c = 0; c < channels; c++) pcm[(size_t)i * channels + c] = value(i, c);
    std::vector<unsigned char> image = wav_image(pcm, channels);
    // An ASSERT in a helper leaves the helper, not the test that called it; a soundtrack that
    // fails to parse is reported here and the test goes on.
    ASSERT_EQ(parse_soundtrack(image.data(), image.size()), 0);
}

// Runs the callback for `frames` frames and returns the interleaved floats.
std::vector<float> mix(int frames)
{
    // The fill value lies far outside -1 to 1, so a sample the callback failed to write cannot
    // pass for sound or silence.
    std::vector<float> out((size_t)frames * 2, 12345.0f);
    // The length is in bytes: two floats of 4 bytes for each frame.
    audio_callback(nullptr, (Uint8*)out.data(), frames * 8);
    return out;
}

// Starts each mixing test with no cues and a known clip. Tests set up their own music, since what
// was parsed before is not cleared.
class audio_callback_mix : public testing::Test {
  protected:
    std::vector<int16_t> voice;
    void SetUp() override
    {
        live_timeline.voice_count = 0;
        // A clip that says which of its samples is playing: 1000 + k % 7000.
        voice.resize(VOICE_CLIP_FRAMES);
        // Values run from 1000 to 7999 and are never zero, so a missing or shifted clip sample
        // differs from silence and from its neighbours.
        for (int k = 0; k < VOICE_CLIP_FRAMES; k++) voice[k] = (int16_t)(1000 + k % 7000);
        set_voice_clip(voice.data(), VOICE_CLIP_FRAMES);
    }
    void TearDown() override
    {
        live_timeline.voice_count = 0;
        // The clip's memory goes away with the fixture, so it is withdrawn here before another
        // test can mix.
        set_voice_clip(nullptr, 0);
    }
};

}  // namespace

TEST_F(audio_callback_mix, start_time_30_plays_frame_1323000_of_the_embedded_track_first)
{
    size_t size = 0;
    const unsigned char* image = find_embedded("music/soundtrk.wav", &size);
    ASSERT_TRUE(is_wave_image(image, size));
    ASSERT_EQ(parse_soundtrack(image, size), 0);
    seek_audio(30.0);
    EXPECT_EQ(music_position, 1323000);
    std::vector<float> out = mix(1024);
    for (int i = 0; i < 1024; i++) {
        // Exact comparison is possible because a 16-bit sample divided by 32768 fits a float
        // without rounding.
        ASSERT_EQ(out[2 * i], music_samples[2 * (1323000 + i)] / 32768.0f) << i;
        ASSERT_EQ(out[2 * i + 1], music_samples[2 * (1323000 + i) + 1] / 32768.0f) << i;
    }
    EXPECT_EQ(music_position, 1323000 + 1024);
}

TEST_F(audio_callback_mix, voice_cue_on_bar_30_starts_at_frame_2333247_for_the_whole_clip_at_its_gain)
{
    // The music is all zeros, so whatever is heard comes from the voice.
    load_music(2500000, 2, [](int, int) { return (int16_t)0; });
    live_timeline.voice_bar[0] = 30;
    live_timeline.voice_gain[0] = 0.35f;
    live_timeline.voice_count = 1;
    const int start = 2333247;
    // Starting 10 frames early and running 10 frames past the clip checks both edges: output 9 is
    // silent, output 10 is clip sample 0, and the frame after the last sample is silent again.
    music_position = start - 10;
    std::vector<float> out = mix(VOICE_CLIP_FRAMES + 20);
    for (int i = 0; i < VOICE_CLIP_FRAMES + 20; i++) {
        int k = i - 10;
        float expected = (k >= 0 && k < VOICE_CLIP_FRAMES) ? voice[k] / 32768.0f * 0.35f : 0.0f;
        ASSERT_FLOAT_EQ(out[2 * i], expected) << "frame " << start + k;
        ASSERT_FLOAT_EQ(out[2 * i + 1], expected) << "frame " << start + k;
    }
}

TEST_F(audio_callback_mix, the_voice_is_added_to_the_music)
{
    load_music(100, 2, [](int i, int c) { return (int16_t)(c ? -3000 : 2000 + i); });
    // Bar b starts at b * SECONDS_PER_BAR + FIRST_BEAT seconds; this b makes that sum zero.
    live_timeline.voice_bar[0] = -FIRST_BEAT / SECONDS_PER_BAR;   // starts at frame 0
    live_timeline.voice_gain[0] = 1.0f;
    live_timeline.voice_count = 1;
    music_position = 0;
    std::vector<float> out = mix(50);
    for (int i = 0; i < 50; i++) {
        EXPECT_FLOAT_EQ(out[2 * i], (2000 + i) / 32768.0f + voice[i] / 32768.0f);
        // The clip has one channel and goes to both sides: frame 0 is 2000 + 1000 on the left and
        // -3000 + 1000 on the right.
        EXPECT_FLOAT_EQ(out[2 * i + 1], -3000 / 32768.0f + voice[i] / 32768.0f);
    }
}

TEST_F(audio_callback_mix, overlapping_cues_are_both_added_and_a_sum_over_the_ceiling_is_brought_under_it)
{
    std::vector<int16_t> loud(VOICE_CLIP_FRAMES, 30000);
    set_voice_clip(loud.data(), VOICE_CLIP_FRAMES);
    load_music(20000, 2, [](int, int c) { return (int16_t)(c ? -20000 : 20000); });
    double bar = -FIRST_BEAT / SECONDS_PER_BAR + 1e-9 + 10000.0 / 44100 / SECONDS_PER_BAR;   // from frame 10000
    live_timeline.voice_bar[0] = bar;
    live_timeline.voice_bar[1] = bar;
    live_timeline.voice_gain[0] = 0.5f;
    live_timeline.voice_gain[1] = 0.25f;
    live_timeline.voice_bar[2] = bar;
    live_timeline.voice_gain[2] = -2.0f;   // only counted when voice_count says so
    live_timeline.voice_count = 2;
    music_position = 0;
    std::vector<float> out = mix(20000);
    // Well before the cues the music alone, untouched; from the cues on the left (20000 + 0.75 x 30000)
    // exceeds the ceiling, and both channels share the one gain that brings it under.
    for (int i = 0; i < 9000; i++) ASSERT_EQ(out[2 * i], 20000 / 32768.0f) << i;
    const float left = (20000 + 30000 * 0.75f) / 32768.0f, right = (-20000 + 30000 * 0.75f) / 32768.0f;
    for (int i = 10000; i < 20000; i++) {
        ASSERT_LE(out[2 * i], MIX_CEILING) << i;
        ASSERT_NEAR(out[2 * i + 1] / out[2 * i], right / left, 1e-5) << i;
    }
    EXPECT_NEAR(out[2 * 15000], MIX_CEILING, 0.001f) << "a steady sum sits at the ceiling";
    // The gain falls in a ramp before the cues come in, not in a step.
    EXPECT_LT(out[2 * 9999], 20000 / 32768.0f);
    EXPECT_GT(out[2 * 9999], out[2 * 10000] * 20000 / 32768.0f / left);
    // Negative sums too.
    live_timeline.voice_count = 3;
    music_position = 0;
    out = mix(20000);
    EXPECT_NEAR(out[2 * 15000 + 1], -MIX_CEILING, 0.001f);
    EXPECT_NEAR(out[2 * 15000] / out[2 * 15000 + 1], (20000 - 30000 * 1.25f) / (-20000 - 30000 * 1.25f), 1e-5);
}

// The highest point of a stereo mix between its samples too, by 16x interpolation with a long filter.
double true_peak(const std::vector<float>& mix)
{
    const int taps = 64, over = 16;
    double peak = 0;
    for (int c = 0; c < 2; c++)
        for (size_t i = taps; i + taps < mix.size() / 2; i++)
            for (int o = 0; o < over; o++) {
                double t = (double)o / over, v = 0;
                for (int j = -taps + 1; j <= taps; j++) {
                    double x = j - t;
                    double sinc = x == 0 ? 1 : std::sin(M_PI * x) / (M_PI * x);
                    v += mix[2 * (i + j) + c] * sinc * (0.5 + 0.5 * std::cos(M_PI * x / (taps + 1)));
                }
                peak = std::fmax(peak, std::fabs(v));
            }
    return peak;
}

TEST_F(audio_callback_mix, peaks_between_the_samples_are_kept_under_the_ceiling_too)
{
    // A tone near a quarter of the rate whose samples miss its crests: sampled at 0.8, it peaks at 0.92.
    const double f = 0.25 + 0.003, amplitude = 0.92;
    load_music(8000, 2, [&](int i, int) { return (int16_t)std::lrint(32767 * amplitude * std::sin(2 * M_PI * f * i + M_PI / 4)); });
    music_position = 0;
    std::vector<float> out = mix(8000);
    std::vector<float> steady(out.begin() + 2 * 2000, out.begin() + 2 * 6000);
    EXPECT_LE(true_peak(steady), MIX_CEILING * 1.01) << "within the accuracy of the 4x estimate";
    EXPECT_GT(true_peak(steady), MIX_CEILING * 0.97) << "and not far under it";
}

TEST_F(audio_callback_mix, the_mix_of_a_frame_is_the_same_in_buffers_of_any_size_and_after_a_jump)
{
    std::vector<int16_t> loud(VOICE_CLIP_FRAMES);
    for (int k = 0; k < VOICE_CLIP_FRAMES; k++) loud[k] = (int16_t)(k % 300 < 150 ? 26000 : -26000);
    set_voice_clip(loud.data(), VOICE_CLIP_FRAMES);
    load_music(60000, 2, [](int i, int c) { return (int16_t)((i * 37 + c * 5000) % 24000 - 12000); });
    live_timeline.voice_bar[0] = -FIRST_BEAT / SECONDS_PER_BAR + 20000.0 / 44100 / SECONDS_PER_BAR;
    live_timeline.voice_gain[0] = 0.8f;   // 0.8 x 26000 + 12000 is over the ceiling
    live_timeline.voice_count = 1;
    music_position = 0;
    std::vector<float> whole = mix(50000);
    for (int block : {1024, 4096, 333, 1}) {
        music_position = 0;
        std::vector<float> pieces;
        while ((int)pieces.size() < 2 * 50000) {
            int n = std::min(block, 50000 - (int)pieces.size() / 2);
            std::vector<float> part = mix(n);
            pieces.insert(pieces.end(), part.begin(), part.end());
        }
        ASSERT_TRUE(pieces == whole) << "blocks of " << block;
    }
    music_position = 19000;   // a jump into the middle of the limited stretch
    std::vector<float> after = mix(5000);
    EXPECT_TRUE(std::equal(after.begin(), after.end(), whole.begin() + 2 * 19000));
    float loudest = 0;
    for (float v : whole) loudest = std::fmax(loudest, std::fabs(v));
    EXPECT_LE(loudest, MIX_CEILING);
    EXPECT_GT(loudest, MIX_CEILING * 0.9f) << "the stretch was limited, not silenced";
}

TEST_F(audio_callback_mix, silence_after_the_end_except_for_cues_placed_later)
{
    load_music(100, 2, [](int, int) { return (int16_t)16000; });
    // Five of the 100 frames are left, so the block of 10 is half music and half silence.
    music_position = 95;
    std::vector<float> out = mix(10);
    for (int i = 0; i < 5; i++) EXPECT_EQ(out[2 * i], 16000 / 32768.0f);
    for (int i = 5; i < 10; i++) {
        EXPECT_EQ(out[2 * i], 0.0f);
        EXPECT_EQ(out[2 * i + 1], 0.0f);
    }
    // A cue well past the music's end still sounds.
    live_timeline.voice_bar[0] = 200;
    live_timeline.voice_gain[0] = 1;
    live_timeline.voice_count = 1;
    // The same bar-to-seconds sum as for any cue, cut to a whole frame, so the block begins on the
    // clip's first sample.
    long long start = (long long)((200 * SECONDS_PER_BAR + FIRST_BEAT) * 44100);
    music_position = (int)start;
    out = mix(3);
    EXPECT_FLOAT_EQ(out[0], voice[0] / 32768.0f);
    // Index 5 is the right channel of the third frame, hence clip sample 2.
    EXPECT_FLOAT_EQ(out[5], voice[2] / 32768.0f);
}

TEST_F(audio_callback_mix, mono_feeds_both_channels)
{
    load_music(64, 1, [](int i, int) { return (int16_t)(i * 100 - 3000); });
    EXPECT_EQ(music_channels, 1);
    music_position = 0;
    std::vector<float> out = mix(64);
    for (int i = 0; i < 64; i++) {
        EXPECT_EQ(out[2 * i], (i * 100 - 3000) / 32768.0f);
        EXPECT_EQ(out[2 * i + 1], out[2 * i]);
    }
}

TEST_F(audio_callback_mix, positions_below_zero_are_silent_until_the_music_begins)
{
    load_music(100, 2, [](int i, int c) { return (int16_t)(c ? -(i + 1) : i + 1); });
    // Output frame i plays music frame i - 6, whose left sample is i - 5. The first six frames
    // have no music frame and must not read before the start of the samples.
    music_position = -6;
    std::vector<float> out = mix(10);
    for (int i = 0; i < 6; i++) EXPECT_EQ(out[2 * i], 0.0f);
    for (int i = 6; i < 10; i++) {
        EXPECT_EQ(out[2 * i], (i - 5) / 32768.0f);
        EXPECT_EQ(out[2 * i + 1], -(i - 5) / 32768.0f);
    }
    EXPECT_EQ(music_position, 4);
    // A seek to a negative time lands on a negative position (truncated towards zero).
    seek_audio(-1.9510);
    // -1.9510 * 44100 is -86039.1, so the position is -86039; rounding down would give -86040.
    EXPECT_EQ(music_position, (int)(-1.9510 * 44100));
}

TEST_F(audio_callback_mix, stamps_the_clock_on_every_call_and_writes_whole_frames_only)
{
    load_music(1000, 2, [](int, int) { return (int16_t)100; });
    // Frame 441 is 0.01 s at 44100 Hz, the time expected on the clock below.
    music_position = 441;
    std::vector<float> out(8, 7.0f);
    audio_callback(nullptr, (Uint8*)out.data(), 7);   // under one frame: nothing written, clock stamped
    EXPECT_EQ(out[0], 7.0f);
    EXPECT_EQ(music_position, 441);
    EXPECT_DOUBLE_EQ(callback_time.load(), 0.01);
    // 20 bytes are two whole frames of 8 and half of a third. Floats 0 to 3 are written, float 4
    // keeps its 7, and the position moves from 441 to 443.
    audio_callback(nullptr, (Uint8*)out.data(), 20);   // two frames and four bytes left alone
    EXPECT_EQ(out[3], 100 / 32768.0f);
    EXPECT_EQ(out[4], 7.0f);
    EXPECT_EQ(music_position, 443);
}

TEST_F(audio_callback_mix, seek_sets_position_and_clock_together)
{
    load_music(1000, 2, [](int, int) { return (int16_t)0; });
    // No device is open to set the buffer size, so the test does; audio_clock subtracts that many
    // frames from the time.
    audio_buffer_frames = 1024;
    seek_audio(12.5);
    EXPECT_EQ(music_position, 551250);
    EXPECT_DOUBLE_EQ(callback_time.load(), 12.5);
    // Read once and kept, because the clock runs on between calls and both bounds must judge the
    // same value. One buffer is 1024 / 44100 = 0.023 s, and the 0.05 allows for time passed since
    // the seek.
    double clock = audio_clock();
    // Just after the jump the clock reads the new time less one device buffer.
    EXPECT_NEAR(clock, 12.5 - 1024.0 / 44100, 0.05);
    EXPECT_GE(clock, 12.5 - 1024.0 / 44100);
}

TEST(audio_device, without_a_device_the_log_says_so_and_the_show_stays_silent)
{
    // A sound driver that cannot start: the log line, and no device.
    SDL_setenv("SDL_AUDIODRIVER", "nosuchdriver", 1);
    testing::internal::CaptureStderr();
    open_audio(0.0);
    std::string err = testing::internal::GetCapturedStderr();
    platform_set_env("SDL_AUDIODRIVER", nullptr);
    EXPECT_EQ(audio_device, 0u);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "nothing left started";
    EXPECT_NE(err.find("audio could not start: "), std::string::npos) << err;
    EXPECT_NE(err.find(", running silent\n"), std::string::npos) << err;
    // Pausing, seeking and closing without a device are harmless.
    pause_audio(1);
    pause_audio(0);
    close_audio();
    EXPECT_EQ(audio_device, 0u);
}

TEST(audio_device, a_damaged_or_truncated_soundtrack_is_reported_on_standard_error)
{
    size_t size = 0;
    const unsigned char* image = find_embedded("music/soundtrk.wav", &size);
    ASSERT_NE(image, nullptr);
    std::vector<unsigned char> riff_x(image, image + 200);
    // Changes the tag from RIFF to RIFX in a copy, leaving the embedded soundtrack untouched for
    // the other tests.
    riff_x[3] = 'X';
    struct damaged {
        const unsigned char* bytes;
        size_t size;
    // Cut inside the header, inside the chunk list, just before the data chunk's header; a wrong tag; none.
    } cases[] = {{image, 11}, {image, 60}, {image, 116}, {riff_x.data(), riff_x.size()}, {nullptr, 0}};
    for (const damaged& d : cases) {
        testing::internal::CaptureStderr();
        open_audio_image(d.bytes, d.size, 0.0);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "music/soundtrk.wav not found, running silent\n") << d.size;
        EXPECT_EQ(audio_device, 0u);
    }
}

TEST(audio_device, opens_the_default_device_and_starts_at_the_start_time)
{
    // SDL's dummy driver needs no sound hardware but still calls the callback from its own thread.
    SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
    open_audio(30.0);
    ASSERT_NE(audio_device, 0u) << SDL_GetError();
    EXPECT_GT(audio_buffer_frames, 0);
    // Holding the device lock keeps the callback out, so the position and the clock belong to the
    // same moment.
    SDL_LockAudioDevice(audio_device);
    int position = music_position;
    double clock = audio_clock();
    SDL_UnlockAudioDevice(audio_device);
    // The callback may have run a few whole buffers since the device opened at frame 1,323,000.
    EXPECT_GE(position, 1323000);
    EXPECT_EQ((position - 1323000) % audio_buffer_frames, 0);
    EXPECT_NEAR(clock, 30.0, 0.5);
    seek_audio(100.0);
    SDL_LockAudioDevice(audio_device);
    // 100 s is frame 4410000. The callback may have run since the seek, so the position can be
    // past it but not before it.
    EXPECT_GE(music_position, 4410000);
    SDL_UnlockAudioDevice(audio_device);
    pause_audio(1);
    close_audio();
    EXPECT_EQ(audio_device, 0u);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "the subsystem open_audio started is stopped again";
}

TEST(audio_voice, parsing_the_soundtrack_brings_the_embedded_voice_clip_for_record_mode_too)
{
    size_t voice_size = 0;
    const int16_t* voice = (const int16_t*)find_embedded("music/voice.raw", &voice_size);
    ASSERT_NE(voice, nullptr);
    ASSERT_EQ(voice_size, 2u * VOICE_CLIP_FRAMES);
    set_voice_clip(nullptr, 0);
    size_t size = 0;
    const unsigned char* image = find_embedded("music/soundtrk.wav", &size);
    ASSERT_EQ(parse_soundtrack(image, size), 0);
    live_timeline.voice_bar[0] = 30;
    live_timeline.voice_gain[0] = 0.35f;
    live_timeline.voice_count = 1;
    const int start = 2333247;
    music_position = start - 100;
    std::vector<float> out = mix(VOICE_CLIP_FRAMES + 200);
    // Each frame is the sum of music and voice, both channels times one gain: 1 but where the sum
    // would peak over the ceiling.
    int spoken = 0, turned_down = 0;
    for (int i = 0; i < VOICE_CLIP_FRAMES + 200; i++) {
        int k = i - 100, f = start + k;
        float v = (k >= 0 && k < VOICE_CLIP_FRAMES) ? voice[k] / 32768.0f * 0.35f : 0.0f;
        float left = music_samples[2 * f] / 32768.0f + v, right = music_samples[2 * f + 1] / 32768.0f + v;
        float gain = std::fabs(left) > std::fabs(right) ? out[2 * i] / left : out[2 * i + 1] / right;
        ASSERT_GT(gain, 0.7f) << "frame " << f;
        ASSERT_LE(gain, 1.0f + 1e-6f) << "frame " << f;
        ASSERT_NEAR(out[2 * i], left * gain, 1e-6f) << "frame " << f;
        ASSERT_NEAR(out[2 * i + 1], right * gain, 1e-6f) << "frame " << f;
        ASSERT_LE(std::fabs(out[2 * i]), MIX_CEILING) << "frame " << f;
        spoken += std::fabs(v) > 0.01f;
        turned_down += gain < 0.999f;
    }
    EXPECT_GT(spoken, VOICE_CLIP_FRAMES / 4);   // the clip says something
    EXPECT_GT(turned_down, 0) << "the cue enters over a loud bar";
    EXPECT_LT(turned_down, VOICE_CLIP_FRAMES / 4) << "only where the sum would peak over the ceiling";
    live_timeline.voice_count = 0;
}
