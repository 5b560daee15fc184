// The soundtrack synthesizer: renders GRIM OPAL's music into a 16-bit stereo WAV image and the
// hi-hat level table, deterministically, from the score in score.cpp.
#pragma once
#include "embedded/tempo.h"
#include <cstddef>
#include <cstdint>
#include <vector>

namespace synth {

constexpr int RATE = 44100;
constexpr int FRAMES = 8618400;                      // 195.43 s
using ::FIRST_BEAT;                                  // the show's tempo grid (embedded/tempo.h)
using ::SECONDS_PER_BAR;
constexpr double SECONDS_PER_BEAT = SECONDS_PER_BAR / 4;
constexpr double SHOW_END = 193.0;                   // silence from here to the end of the file
constexpr int HAT_ENTRIES = 11726;                   // one per 1/60 s
constexpr int WAV_HEADER_BYTES = 124;                // RIFF, fmt, smpl, JUNK and data headers
constexpr double PI = 3.14159265358979323846;

// Frame of a show time, and the show time of a musical position (bar, beat within it).
inline long long frame_at(double seconds) { return (long long)(seconds * RATE + (seconds >= 0 ? 0.5 : -0.5)); }
inline double time_of(double bar, double beat = 0) { return FIRST_BEAT + (bar * 4 + beat) * SECONDS_PER_BEAT; }

// The mix buses every instrument writes into: dry stereo, and sends to the reverb and the delay.
struct buses {
    std::vector<float> left, right;
    std::vector<float> reverb_left, reverb_right;
    std::vector<float> delay_left, delay_right;
    std::vector<float> duck;      // side-chain gain (1 = none) from the kick pattern
    std::vector<float> hat;       // the hi-hat voices' summed envelope
};

// Where a rendered note goes: level, pan -1..1, send amounts, and whether the kick ducks it.
struct placement {
    float gain = 1, pan = 0, reverb = 0, delay = 0;
    bool ducked = false;
};

// Adds a rendered stereo note (interleaved, frames long) into the buses from frame start.
void mix_note(buses& b, long long start, const float* note, int frames, const placement& p);

// The arrangement: renders every instrument of the score into the buses.
void render_score(buses& b);

// The section in force at a bar, its number 0..8 (intro, groove, break, drop1, melody, build,
// drop2, wind, outro), and whether it carries a kick.
int section_at(double bar);
bool section_has_kick(int section);

// Stereo reverb (a plate-like Schroeder/Moorer network) and ping-pong delay over the send buses.
void apply_effects(buses& b);

// Integrated loudness of float stereo (BS.1770 K-weighting, gated), in LUFS.
double integrated_loudness(const float* left, const float* right, size_t frames);

// The highest inter-sample level (4x oversampled) of one channel, linear.
double true_peak(const float* x, size_t frames);

// Masters the dry buses in place: loudness to target_lufs, then a true-peak limiter at ceiling_db.
void master(std::vector<float>& left, std::vector<float>& right, double target_lufs, double ceiling_db);

// The whole render: fills the WAV image and the hi-hat table. Returns 0 on success.
int render_soundtrack(std::vector<unsigned char>& wav, std::vector<unsigned char>& hat_table);

// Builds the WAV image (fmt, smpl, JUNK, data chunks) around interleaved 16-bit stereo samples.
void build_wav_image(const std::vector<int16_t>& pcm, std::vector<unsigned char>& wav);

// The level table: the hat envelope's peak in each 1/60 s, scaled so its loudest entry is 255.
void build_hat_table(const std::vector<float>& hat, std::vector<unsigned char>& table);

}  // namespace synth
