// The built program's sound, through SDL's disk driver: what the device received is exactly the callback's
// mix from the start time, the voice cue of the default timeline included; and the silent fallbacks.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "embedded/embedded.h"
#include "support/run_program.h"
#include "timeline/timeline.h"

namespace {

std::vector<float> read_floats(const std::string& path)
{
    std::vector<float> v;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return v;
    float buf[4096];
    size_t n;
    while ((n = fread(buf, sizeof(float), 4096, f)) > 0) v.insert(v.end(), buf, buf + n);
    fclose(f);
    return v;
}

// The callback's mix of `frames` frames from show time t, with the voice cues of the embedded timeline.
std::vector<float> expected_mix(double t, size_t frames, bool with_voice)
{
    EXPECT_EQ(load_soundtrack(), 0);
    size_t n = 0;
    const char* text = (const char*)find_embedded("timeline.txt", &n);
    EXPECT_NE(text, nullptr);
    EXPECT_EQ(apply_timeline_text(text), 0);
    if (!with_voice) live_timeline.voice_count = 0;
    music_position = (int)(t * music_rate);
    std::vector<float> out(frames * 2);
    audio_callback(nullptr, (Uint8*)out.data(), (int)(frames * 8));
    return out;
}

}  // namespace

TEST(app_audio, the_device_receives_the_callback_mix_from_the_start_time_with_the_voice_at_bar_30)
{
    std::string dir = run_dir_with_effects_off(SLOW_START_EFFECTS);
    std::string file = dir + "/device.raw";
    // The voice cue on bar 30 starts at 53.365 s and lasts 2.64 s: starting at 53.3 s, it is in the mix at once.
    // Nineteen turns: the smoke test's first key (a jump) comes at turn 20.
    // The nineteen turns are short: when the audio thread was not scheduled before the program left, the
    // device took nothing. That says nothing about the mix, so such a run is made again.
    std::vector<float> got;
    for (int attempt = 0; attempt < 3 && got.size() < 2048; attempt++) {
        program_run run = run_program({"--window", "--smoke", "19", "--scale", "0.25", "--t", "53.3"},
                                      {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + file}, 180.0, dir);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.err.find("running silent"), std::string::npos) << run.err;
        got = read_floats(file);
    }
    size_t frames = got.size() / 2;
    ASSERT_GE(frames, 1024u) << "the device took no whole buffer";
    std::vector<float> want = expected_mix(53.3, frames, true);
    for (size_t i = 0; i < got.size(); i++)
        ASSERT_EQ(got[i], want[i]) << "sample " << i << " (frame " << i / 2 << ")";
    // And the voice is really there: the music alone differs.
    std::vector<float> music = expected_mix(53.3, frames, false);
    size_t differing = 0;
    for (size_t i = 0; i < got.size(); i++) differing += got[i] != music[i];
    EXPECT_GT(differing, got.size() / 4);
}

TEST(app_audio, without_sound_no_device_is_opened)
{
    std::string dir = run_dir_with_effects_off(SLOW_START_EFFECTS);
    std::string file = dir + "/device.raw";
    program_run run = run_program({"--window", "--nosound", "--smoke", "5", "--scale", "0.25"},
                                  {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + file}, 120.0, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_FALSE(run_file_exists(run, "device.raw"));
}

TEST(app_audio, a_device_that_cannot_open_leaves_the_show_on_the_counter_clock)
{
    program_run run = run_program({"--window", "--smoke", "5", "--scale", "0.25", "--t", "10"},
                                  {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=/nonexistent-dir/device.raw"}, 120.0,
                                  run_dir_with_effects_off(SLOW_START_EFFECTS));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.err.find("audio device: "), std::string::npos) << run.err;
    std::string log = read_run_file(run, "grim-opal-log.txt");
    size_t at = log.find("audio device: ");
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_NE(log.find(", running silent\n", at), std::string::npos) << log;
    // The show still moves (on the counter clock) from the start time.
    EXPECT_NE(run.err.find("smoke frame 0  t 10.000"), std::string::npos) << run.err;
}

// A sound driver that cannot start at all costs the music, never the show: with sound wanted the log says so
// and the show plays on the counter clock; without sound the driver is never asked.
TEST(app_audio, a_sound_driver_that_cannot_start_leaves_the_show_silent)
{
    program_run run = run_program({"--window", "--smoke", "5", "--scale", "0.25", "--t", "10"},
                                  {"SDL_AUDIODRIVER=nosuchdriver"}, 120.0, run_dir_with_effects_off(SLOW_START_EFFECTS));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::string log = read_run_file(run, "grim-opal-log.txt");
    size_t at = log.find("audio could not start: ");
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_NE(log.find(", running silent\n", at), std::string::npos) << log;
    EXPECT_EQ(log.find("FATAL"), std::string::npos) << log;
    EXPECT_NE(run.err.find("smoke frame 0  t 10.000"), std::string::npos) << run.err;

    program_run quiet = run_program({"--window", "--nosound", "--smoke", "5", "--scale", "0.25"},
                                    {"SDL_AUDIODRIVER=nosuchdriver"}, 120.0, run_dir_with_effects_off(SLOW_START_EFFECTS));
    ASSERT_EQ(quiet.exit_code, 0) << quiet.err;
    EXPECT_EQ(quiet.err.find("audio"), std::string::npos) << quiet.err;
}
