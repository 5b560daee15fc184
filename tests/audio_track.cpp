// The rendered soundtrack as the program embeds it: its layout, its mastering (measured with ffmpeg),
// the kick and snare strokes on the tempo grid and the hi-hat table against the track's high band.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "embedded/embedded.h"
#include "timeline/timeline.h"
#include "support/run_program.h"

namespace {

const int RATE = 44100;
const int FRAMES = 8618400;

uint32_t u32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24); }

// The mono mix of the embedded track, parsed once for all tests.
const std::vector<float>& mono_track()
{
    static std::vector<float> mono;
    if (mono.empty()) {
        size_t size = 0;
        const unsigned char* image = find_embedded("music/soundtrk.wav", &size);
        if (!image || parse_soundtrack(image, size) != 0 || music_channels != 2) return mono;
        mono.resize(music_frames);
        for (int i = 0; i < music_frames; i++)
            mono[i] = (music_samples[2 * i] + music_samples[2 * i + 1]) / 65536.0f;
    }
    return mono;
}

// A second-order (RBJ) high- or low-pass run over a whole signal.
std::vector<float> filtered(const std::vector<float>& x, double hz, bool high)
{
    double w = 2 * M_PI * hz / RATE, alpha = std::sin(w) / (2 * 0.7071), c = std::cos(w);
    double b0 = high ? (1 + c) / 2 : (1 - c) / 2, b1 = high ? -(1 + c) : 1 - c, b2 = b0;
    double a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
    std::vector<float> y(x.size());
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t i = 0; i < x.size(); i++) {
        double v = (b0 * x[i] + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2) / a0;
        x2 = x1, x1 = x[i], y2 = y1, y1 = v;
        y[i] = (float)v;
    }
    return y;
}

// The same filter run forwards and then backwards: no delay, so onsets stay where they are.
std::vector<float> filtered_both_ways(const std::vector<float>& x, double hz, bool high)
{
    std::vector<float> y = filtered(x, hz, high);
    std::reverse(y.begin(), y.end());
    y = filtered(y, hz, high);
    std::reverse(y.begin(), y.end());
    return y;
}

float peak_in(const std::vector<float>& x, long from, long to)
{
    float m = 0;
    for (long i = std::max(0L, from); i < std::min((long)x.size(), to); i++) m = std::max(m, std::fabs(x[i]));
    return m;
}

// Where a stroke expected at frame k begins in a band-filtered signal, or -1 when no stroke there stands
// out at least 3 times above what sounds just before it (peaks over the 15 ms after k against the 8 ms
// before k - 4 ms): the first frame within 4 ms of k that reaches 1.5 times the level before and 30 % of
// the stroke's first `attack_ms` milliseconds.
long onset_near(const std::vector<float>& band, long k, long attack_ms = 15)
{
    const long ms = RATE / 1000;
    float stroke = peak_in(band, k, k + 15 * ms);
    float before = peak_in(band, k - 12 * ms, k - 4 * ms);
    if (stroke < 3 * before) return -1;
    float level = std::max(0.3f * peak_in(band, k, k + attack_ms * ms), 1.5f * before);
    for (long i = k - 4 * ms; i <= k + 4 * ms; i++)
        if (std::fabs(band[i]) >= level) return i;
    return -1;
}

long frame_of_time(double seconds) { return std::lround(seconds * RATE); }

struct section_span {
    double from, to;   // bars
    bool kick;
};
const section_span SECTIONS[] = {{-0.862, 7, false}, {7, 23, true},   {23, 35, true},  {35, 63, true}, {63, 73, true},
                                 {73, 75, false},    {75, 101, true}, {101, 103, true}, {103, 112, false}};

}  // namespace

TEST(audio_track, embedded_image_has_the_layout_of_the_soundtrack)
{
    size_t size = 0;
    const unsigned char* image = find_embedded("music/soundtrk.wav", &size);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(size, 34473724u);
    ASSERT_TRUE(is_wave_image(image, size));
    EXPECT_EQ(u32(image + 4), size - 8);
    struct chunk {
        const char* id;
        uint32_t length;
    } expected[] = {{"fmt ", 16}, {"smpl", 36}, {"JUNK", 28}, {"data", 34473600}};
    size_t at = 12;
    for (const chunk& c : expected) {
        ASSERT_LE(at + 8, size);
        EXPECT_EQ(std::string((const char*)image + at, 4), c.id);
        EXPECT_EQ(u32(image + at + 4), c.length) << c.id;
        at += 8 + c.length;
    }
    EXPECT_EQ(at, size);
    const unsigned char* fmt = image + 20;
    EXPECT_EQ(fmt[0] | (fmt[1] << 8), 1);             // PCM
    EXPECT_EQ(fmt[2] | (fmt[3] << 8), 2);             // stereo
    EXPECT_EQ(u32(fmt + 4), 44100u);
    EXPECT_EQ(fmt[14] | (fmt[15] << 8), 16);
    ASSERT_EQ(parse_soundtrack(image, size), 0);
    EXPECT_EQ(music_frames, FRAMES);
    EXPECT_EQ(music_channels, 2);
    EXPECT_EQ(music_rate, 44100);
}

TEST(audio_track, never_clips_and_is_silent_from_the_show_end)
{
    size_t size = 0;
    const unsigned char* image = find_embedded("music/soundtrk.wav", &size);
    ASSERT_EQ(parse_soundtrack(image, size), 0);
    long clipped = 0, loud_after_end = 0, loud_in_show = 0;
    for (long i = 0; i < 2L * music_frames; i++) {
        int s = music_samples[i];
        if (s >= 32767 || s <= -32767) clipped++;
        if (i / 2 >= 193L * RATE && s != 0) loud_after_end++;
        if (i / 2 < 190L * RATE && std::abs(s) > 1000) loud_in_show++;
    }
    EXPECT_EQ(clipped, 0);
    EXPECT_EQ(loud_after_end, 0);
    EXPECT_GT(loud_in_show, 100000);
}

TEST(audio_track, loudness_and_true_peak_measured_by_ffmpeg)
{
    size_t size = 0;
    const unsigned char* image = find_embedded("music/soundtrk.wav", &size);
    ASSERT_NE(image, nullptr);
    std::string dir = make_run_dir();  // a folder of this run's own: other test runs may measure at the same time
    ASSERT_FALSE(dir.empty());
    std::string path = dir + "/soundtrk.wav";
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(image, 1, size, f), size);
    fclose(f);
    std::string command = "ffmpeg -nostats -hide_banner -i '" + path + "' -filter_complex ebur128=peak=true -f null - 2>&1";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string report;
    char line[512];
    while (fgets(line, sizeof line, p)) report += line;
    pclose(p);
    size_t summary = report.rfind("Summary:");
    ASSERT_NE(summary, std::string::npos) << report;
    double loudness = 0, peak = 0;
    ASSERT_EQ(sscanf(report.c_str() + report.find("I:", summary), "I: %lf LUFS", &loudness), 1);
    ASSERT_EQ(sscanf(report.c_str() + report.find("Peak:", summary), "Peak: %lf dBFS", &peak), 1);
    EXPECT_GE(loudness, -16.0);
    EXPECT_LE(loudness, -12.0);
    EXPECT_LT(peak, -1.0);
}

TEST(audio_track, a_kick_starts_on_every_beat_of_the_kick_sections_and_nowhere_else)
{
    const std::vector<float>& mono = mono_track();
    ASSERT_EQ((int)mono.size(), FRAMES);
    std::vector<float> low = filtered_both_ways(mono, 250, false);
    int kicks = 0;
    std::vector<float> strokes, quiet;
    for (const section_span& s : SECTIONS) {
        for (int beat = (int)std::ceil(s.from * 4); beat < s.to * 4; beat++) {
            double t = FIRST_BEAT + beat * SECONDS_PER_BEAT;
            if (t < 0.05 || t > 192.5) continue;
            long k = frame_of_time(t);
            long at = onset_near(low, k, 3);
            if (s.kick) {
                ASSERT_GE(at, 0) << "no kick at beat " << beat << " (" << t << " s)";
                // A snare stroke a few milliseconds before the beat (there is one, at 54.1896 s) starts the
                // low band itself; there only the kick's presence can be told.
                bool snare_just_before = false;
                for (float snare : SNARE_TIMES) snare_just_before |= snare < t && snare > t - 0.006;
                if (!snare_just_before) {
                    EXPECT_LE(std::labs(at - k), RATE / 1000) << "beat " << beat << " at " << t << " s";
                }
                strokes.push_back(peak_in(low, k, k + RATE / 100));
                kicks++;
            } else if (onset_near(low, k, 3) >= 0) {
                quiet.push_back(peak_in(low, k, k + RATE / 100));
            }
        }
    }
    // Where there is no kick, nothing low starts on a beat with even a third of a kick's weight.
    std::sort(strokes.begin(), strokes.end());
    float softest_kick = strokes.empty() ? 0 : strokes[strokes.size() / 10];
    for (float q : quiet) EXPECT_LT(q, softest_kick / 3);
    EXPECT_EQ(kicks, (66 + 28) * 4);   // bars 7..73 and 75..103, four beats each
}

TEST(audio_track, an_accented_snare_starts_at_every_snare_time)
{
    const std::vector<float>& mono = mono_track();
    ASSERT_EQ((int)mono.size(), FRAMES);
    std::vector<float> high = filtered(filtered(mono, 1500, true), 1500, true);
    for (int i = 0; i < 54; i++) {
        long k = frame_of_time(SNARE_TIMES[i]);
        long at = onset_near(high, k);
        ASSERT_GE(at, 0) << "no snare stroke at " << SNARE_TIMES[i] << " s";
        EXPECT_LE(std::labs(at - k), RATE / 1000) << "snare " << i << " at " << SNARE_TIMES[i] << " s";
    }
}

TEST(audio_track, hat_table_follows_the_high_band_of_the_track)
{
    size_t size = 0;
    const unsigned char* table = find_embedded("music/hihat.bin", &size);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(size, 11726u);
    const std::vector<float>& mono = mono_track();
    ASSERT_EQ((int)mono.size(), FRAMES);
    std::vector<float> high = filtered(filtered(mono, 9000, true), 9000, true);
    // RMS of the band around each table entry's 1/60 s, against the entry.
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    int n = 0, top = 0, small = 0;
    for (int i = 0; i < 11726; i++) {
        long from = std::max(0L, (long)std::ceil((i - 0.5) * RATE / 60)), to = std::min((long)FRAMES, (long)std::ceil((i + 0.5) * RATE / 60));
        double e = 0;
        for (long j = from; j < to; j++) e += high[j] * high[j];
        double x = to > from ? std::sqrt(e / (to - from)) : 0, y = table[i];
        sx += x, sy += y, sxx += x * x, syy += y * y, sxy += x * y, n++;
        top = std::max(top, (int)table[i]);
        if (table[i] < 64) small++;
    }
    double r = (n * sxy - sx * sy) / std::sqrt((n * sxx - sx * sx) * (n * syy - sy * sy));
    EXPECT_GT(r, 0.7);
    EXPECT_EQ(top, 255);
    EXPECT_GT(small, 11726 / 2);   // mostly quiet, with peaks on the strokes
    for (int i = (int)std::ceil(193.0 * 60); i < 11726; i++) ASSERT_EQ(table[i], 0) << "entry " << i;
}
