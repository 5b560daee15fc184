// The mix of the whole show as a recording exports it, measured with ffmpeg's EBU R128 filter: its true
// peak stays under the streaming ceiling of -1 dBTP, and its loudness is the plain sum's.
#include "audio/audio.h"
#include "embedded/embedded.h"
#include "output/record.h"
#include "support/media_probe.h"
#include "timeline/timeline.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

// The plain sum of music and cues, clamped to full scale: the mix as it was before it had a ceiling.
static void write_plain_sum_wav(const std::string& path, uint32_t frames)
{
    size_t voice_size = 0;
    const int16_t* voice = (const int16_t*)find_embedded("music/voice.raw", &voice_size);
    ASSERT_NE(voice, nullptr);
    // Four bytes per frame: two channels of 16-bit samples.
    std::vector<unsigned char> bytes(WAV_HEADER_BYTES + 4 * (size_t)frames);
    wav_header(bytes.data(), music_rate, frames);
    for (uint32_t i = 0; i < frames; i++)
        for (int c = 0; c < 2; c++) {
            // Past the end of the music the sum starts from zero, so a later cue still sounds. The
            // index takes the samples as interleaved stereo.
            float v = i < (uint32_t)music_frames ? music_samples[2 * (size_t)i + c] / 32768.0f : 0.0f;
            for (int j = 0; j < live_timeline.voice_count; j++) {
                // k is the position within the voice clip, signed so that frames before the cue
                // come out negative and are skipped. At 44100 Hz a cue on bar 30 starts at frame
                // 2333247, so frame 2333250 plays clip sample 3.
                long long k = (long long)i - (long long)((live_timeline.voice_bar[j] * SECONDS_PER_BAR + FIRST_BEAT) * music_rate);
                // The clip is mono 16-bit, so its byte size is halved to count samples, and both
                // channels get the same one. Overlapping cues add up.
                if (k >= 0 && k < (long long)(voice_size / 2)) v += voice[k] / 32768.0f * live_timeline.voice_gain[j];
            }
            int16_t s = wav_sample(v < -1 ? -1 : v > 1 ? 1 : v);
            // WAV data is little-endian: 0x1234 is written as 0x34, then 0x12.
            bytes[WAV_HEADER_BYTES + 4 * (size_t)i + 2 * c] = (unsigned char)s;
            bytes[WAV_HEADER_BYTES + 4 * (size_t)i + 2 * c + 1] = (unsigned char)((uint16_t)s >> 8);
        }
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
}

TEST(ShowMix, TruePeakStaysUnderTheStreamingCeilingAtTheLoudnessOfThePlainSum)
{
    size_t size = 0;
    const char* text = (const char*)find_embedded("timeline.txt", &size);
    ASSERT_NE(text, nullptr);
    // The string copy supplies the terminating zero that a C string needs, since the embedded text
    // comes with a separate size.
    ASSERT_EQ(apply_timeline_text(std::string(text, size).c_str()), 0);
    ASSERT_GE(live_timeline.voice_count, 1) << "the show's voice cue is what goes over";
    ASSERT_EQ(load_soundtrack(), 0);
    long long frames = wav_frame_count(music_rate, live_timeline.end_seconds);
    ASSERT_GT(frames, 0);

    // The process id keeps test runs going on at the same time out of each other's files.
    fs::path dir = fs::temp_directory_path() / ("grim-loudness-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::string mixed = (dir / "mix.wav").string(), plain = (dir / "plain.wav").string();
    FILE* f = std::fopen(mixed.c_str(), "wb");
    ASSERT_TRUE(f);
    ASSERT_EQ(write_mix_wav(f, (uint32_t)frames), 0);
    // Closing flushes the buffered samples, so the measurement below reads a complete file.
    std::fclose(f);
    write_plain_sum_wav(plain, (uint32_t)frames);

    loudness mix = measure_loudness(mixed), sum = measure_loudness(plain);
    fs::remove_all(dir);
    ASSERT_FALSE(std::isnan(mix.true_peak_dbtp));
    ASSERT_FALSE(std::isnan(sum.true_peak_dbtp));
    // This guards the premise: if the plain sum stayed under -1 dBTP, the next check would pass
    // without any limiting.
    EXPECT_GT(sum.true_peak_dbtp, -1.0) << "the plain sum goes over where the voice cue enters";
    EXPECT_LE(mix.true_peak_dbtp, -1.4) << "the mix keeps its ceiling of -1.5 dBTP (to a tenth)";
    EXPECT_NEAR(mix.integrated_lufs, sum.integrated_lufs, 0.1) << "as loud as before";
    EXPECT_NEAR(mix.integrated_lufs, -13.8, 0.5) << "the show's loudness";
}
