// Mastering (loudness, true-peak limiting), the WAV image and the hi-hat level table.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <vector>

#include "dsp.h"
#include "synth.h"

namespace synth {

// A direct-form biquad in double precision (the loudness meter's filters).
struct biquad {
    double b0, b1, b2, a1, a2, z1 = 0, z2 = 0;
    double run(double x)
    {
        double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// The K-weighting pair of BS.1770 for our rate: a high shelf and a high-pass.
static void k_weighting(biquad& shelf, biquad& high)
{
    double f0 = 1681.974450955533, gain_db = 3.999843853973347, q = 0.7071752369554196;
    double k = std::tan(PI * f0 / RATE), vh = std::pow(10.0, gain_db / 20), vb = std::pow(vh, 0.4996667741545416);
    double a0 = 1 + k / q + k * k;
    shelf = {(vh + vb * k / q + k * k) / a0, 2 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
             2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0};
    f0 = 38.13547087602444;
    q = 0.5003270373238773;
    k = std::tan(PI * f0 / RATE);
    a0 = 1 + k / q + k * k;
    high = {1, -2, 1, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0};
}

double integrated_loudness(const float* left, const float* right, size_t frames)
{
    const size_t step = RATE / 10;   // 100 ms; a block is four steps (400 ms)
    size_t steps = frames / step;
    std::vector<double> power(steps, 0.0);
    const float* channels[2] = {left, right};
    for (int c = 0; c < 2; c++) {
        biquad shelf, high;
        k_weighting(shelf, high);
        for (size_t s = 0; s < steps; s++) {
            double sum = 0;
            for (size_t i = s * step; i < (s + 1) * step; i++) {
                double y = high.run(shelf.run(channels[c][i]));
                sum += y * y;
            }
            power[s] += sum / step;
        }
    }
    std::vector<double> blocks;
    for (size_t s = 3; s < steps; s++) blocks.push_back((power[s] + power[s - 1] + power[s - 2] + power[s - 3]) / 4);
    auto lufs = [](double p) { return -0.691 + 10 * std::log10(p > 1e-30 ? p : 1e-30); };
    double sum = 0;
    int count = 0;
    for (double p : blocks)
        if (lufs(p) > -70) sum += p, count++;
    if (!count) return -70;
    double gate = lufs(sum / count) - 10;
    sum = 0;
    count = 0;
    for (double p : blocks)
        if (lufs(p) > -70 && lufs(p) > gate) sum += p, count++;
    return count ? lufs(sum / count) : -70;
}

// Windowed-sinc taps for the three in-between phases of 4x oversampling.
enum { TAPS = 24 };
static void oversampling_taps(float taps[3][TAPS])
{
    for (int p = 1; p <= 3; p++) {
        double f = p / 4.0;
        for (int k = 0; k < TAPS; k++) {
            double x = (k - TAPS / 2 + 1) - f;   // taps span x[n-11] .. x[n+12]
            double sinc = std::sin(PI * x) / (PI * x);
            double w = 0.5 + 0.5 * std::cos(PI * x / (TAPS / 2 + 1));
            taps[p - 1][k] = (float)(sinc * w);
        }
    }
}

// Peak of |signal| around every frame: the frame itself and the three points after it. Worked in blocks,
// tap by tap, so that the compiler can run many frames at once (each sum keeps its order).
static void peak_track(const float* x, size_t frames, std::vector<float>& peak)
{
    float taps[3][TAPS];
    oversampling_taps(taps);
    peak.assign(frames, 0.0f);
    for (size_t n = 0; n < frames; n++) peak[n] = std::fabs(x[n]);
    const size_t first = TAPS / 2 - 1, end = frames > TAPS / 2 ? frames - TAPS / 2 : 0;
    enum { BLOCK = 2048 };
    float sum[BLOCK];
    for (size_t from = first; from < end; from += BLOCK) {
        size_t count = std::min((size_t)BLOCK, end - from);
        const float* w = x + from - first;
        for (int p = 0; p < 3; p++) {
            for (size_t i = 0; i < count; i++) sum[i] = 0.0f;
            for (int k = 0; k < TAPS; k++) {
                float h = taps[p][k];
                const float* src = w + k;
                for (size_t i = 0; i < count; i++) sum[i] += src[i] * h;
            }
            for (size_t i = 0; i < count; i++) peak[from + i] = std::max(peak[from + i], std::fabs(sum[i]));
        }
    }
}

double true_peak(const float* x, size_t frames)
{
    std::vector<float> peak;
    peak_track(x, frames, peak);
    float m = 0;
    for (float v : peak) m = std::max(m, v);
    return m;
}

// Sliding minimum over a window of 2 * radius + 1 frames.
static void sliding_min(const std::vector<float>& in, int radius, std::vector<float>& out)
{
    size_t n = in.size();
    out.assign(n, 1.0f);
    std::deque<size_t> window;
    for (size_t i = 0; i < n + radius; i++) {
        if (i < n) {
            while (!window.empty() && in[window.back()] >= in[i]) window.pop_back();
            window.push_back(i);
        }
        if (i >= (size_t)radius) {
            size_t centre = i - radius;
            while (window.front() + radius < centre) window.pop_front();
            out[centre] = in[window.front()];
        }
    }
}

// Gain that keeps both channels' inter-sample peaks under the ceiling, with smooth attack and release.
static void limiter(std::vector<float>& left, std::vector<float>& right, float ceiling)
{
    std::vector<float> pl, pr;
    peak_track(left.data(), left.size(), pl);
    peak_track(right.data(), right.size(), pr);
    size_t n = left.size();
    std::vector<float> need(n);
    for (size_t i = 0; i < n; i++) {
        float p = std::max(pl[i], pr[i]);
        need[i] = p > ceiling ? ceiling / p : 1.0f;
    }
    const int radius = 64;   // 1.5 ms of look-ahead
    std::vector<float> low;
    sliding_min(need, radius, low);
    // A box average of half the window stays below every frame's need and rounds the attack.
    const int half = radius / 2;
    std::vector<float> gain(n);
    double sum = 0;
    for (size_t i = 0; i < n + half; i++) {
        if (i < n) sum += low[i];
        if (i >= (size_t)(2 * half + 1)) sum -= low[i - 2 * half - 1];
        if (i >= (size_t)half) {
            size_t c = i - half;
            size_t from = c >= (size_t)half ? c - half : 0, to = std::min(n - 1, c + half);
            gain[c] = (float)(sum / (double)(to - from + 1));
        }
    }
    const float recover = (float)(1.0 - std::exp(-1.0 / (0.12 * RATE)));
    float g = 1.0f;
    for (size_t i = 0; i < n; i++) {
        g += (1.0f - g) * recover;
        g = std::min(g, gain[i]);
        left[i] *= g;
        right[i] *= g;
    }
}

void master(std::vector<float>& left, std::vector<float>& right, double target_lufs, double ceiling_db)
{
    float ceiling = (float)std::pow(10.0, ceiling_db / 20);
    // Level to the target, limit, and once more when the limiter took more than a little off.
    for (int pass = 0; pass < 2; pass++) {
        double loud = integrated_loudness(left.data(), right.data(), left.size());
        if (pass == 1 && std::fabs(target_lufs - loud) < 0.1) break;
        float g = (float)std::pow(10.0, (target_lufs - loud) / 20);
        for (size_t i = 0; i < left.size(); i++) {
            left[i] *= g;
            right[i] *= g;
        }
        limiter(left, right, ceiling);
    }
    double peak = std::max(true_peak(left.data(), left.size()), true_peak(right.data(), right.size()));
    if (peak > ceiling) {
        float g = (float)(ceiling / peak);
        for (size_t i = 0; i < left.size(); i++) {
            left[i] *= g;
            right[i] *= g;
        }
    }
}

static void put_u32(std::vector<unsigned char>& out, uint32_t v)
{
    for (int i = 0; i < 4; i++) out.push_back((unsigned char)(v >> (8 * i)));
}

static void put_u16(std::vector<unsigned char>& out, uint16_t v)
{
    out.push_back((unsigned char)v);
    out.push_back((unsigned char)(v >> 8));
}

static void put_id(std::vector<unsigned char>& out, const char* id) { out.insert(out.end(), id, id + 4); }

void build_wav_image(const std::vector<int16_t>& pcm, std::vector<unsigned char>& wav)
{
    uint32_t data_bytes = (uint32_t)(pcm.size() * 2);
    wav.clear();
    wav.reserve(WAV_HEADER_BYTES + data_bytes);
    put_id(wav, "RIFF");
    put_u32(wav, WAV_HEADER_BYTES - 8 + data_bytes);
    put_id(wav, "WAVE");
    put_id(wav, "fmt ");
    put_u32(wav, 16);
    put_u16(wav, 1);              // PCM
    put_u16(wav, 2);              // channels
    put_u32(wav, RATE);
    put_u32(wav, RATE * 4);       // bytes per second
    put_u16(wav, 4);              // bytes per frame
    put_u16(wav, 16);             // bits per sample
    put_id(wav, "smpl");          // sampler chunk: no loops, unity note 60
    put_u32(wav, 36);
    put_u32(wav, 0);              // manufacturer
    put_u32(wav, 0);              // product
    put_u32(wav, 1000000000u / RATE);   // sample period in ns
    put_u32(wav, 60);             // unity note
    put_u32(wav, 0);              // pitch fraction
    put_u32(wav, 0);              // SMPTE format
    put_u32(wav, 0);              // SMPTE offset
    put_u32(wav, 0);              // loops
    put_u32(wav, 0);              // sampler data
    put_id(wav, "JUNK");
    put_u32(wav, 28);
    wav.insert(wav.end(), 28, 0);
    put_id(wav, "data");
    put_u32(wav, data_bytes);
    for (int16_t s : pcm) put_u16(wav, (uint16_t)s);
}

void build_hat_table(const std::vector<float>& hat, std::vector<unsigned char>& table)
{
    std::vector<float> level(HAT_ENTRIES, 0.0f);
    float loudest = 0;
    for (int i = 0; i < HAT_ENTRIES; i++) {
        long long from = (long long)std::ceil((i - 0.5) * RATE / 60.0), to = (long long)std::ceil((i + 0.5) * RATE / 60.0);
        from = std::max(0LL, from);
        to = std::min((long long)hat.size(), to);
        for (long long n = from; n < to; n++) level[i] = std::max(level[i], hat[n]);
        loudest = std::max(loudest, level[i]);
    }
    table.assign(HAT_ENTRIES, 0);
    for (int i = 0; i < HAT_ENTRIES; i++) {
        double v = loudest > 0 ? 255.0 * level[i] / loudest : 0.0;
        table[i] = (unsigned char)std::min(255.0, std::floor(v + 0.5));
    }
}

// The master fade of the outro: full level to 186 s, then down to silence at the show's end.
static float fade_at(long long n)
{
    double t = (double)n / RATE;
    if (t < 186.0) return 1.0f;
    if (t >= SHOW_END) return 0.0f;
    double x = (SHOW_END - t) / (SHOW_END - 186.0);
    return (float)(x * x);
}

int render_soundtrack(std::vector<unsigned char>& wav, std::vector<unsigned char>& hat_table)
{
    buses b;
    for (std::vector<float>* v : {&b.left, &b.right, &b.reverb_left, &b.reverb_right, &b.delay_left,
                                  &b.delay_right, &b.hat})
        v->assign(FRAMES, 0.0f);
    render_score(b);
    apply_effects(b);
    for (std::vector<float>* v : {&b.reverb_left, &b.reverb_right, &b.delay_left, &b.delay_right, &b.duck})
        std::vector<float>().swap(*v);
    for (long long n = 0; n < FRAMES; n++) {
        float f = fade_at(n);
        b.left[n] *= f;
        b.right[n] *= f;
        b.hat[n] *= f;
    }
    master(b.left, b.right, -13.8, -1.6);
    std::vector<int16_t> pcm((size_t)FRAMES * 2);
    for (long long n = 0; n < FRAMES; n++) {
        float s[2] = {b.left[n], b.right[n]};
        for (int c = 0; c < 2; c++) {
            float v = std::max(-1.0f, std::min(1.0f, s[c]));
            pcm[2 * n + c] = (int16_t)std::lround(v * 32767.0f);
        }
    }
    build_wav_image(pcm, wav);
    build_hat_table(b.hat, hat_table);
    return wav.size() == (size_t)WAV_HEADER_BYTES + (size_t)FRAMES * 4 && hat_table.size() == HAT_ENTRIES ? 0 : 1;
}

}  // namespace synth
