// Mixing notes into the buses, and the send effects: a stereo plate-like reverb and a ping-pong delay.
#include <cmath>
#include <vector>

#include "dsp.h"
#include "synth.h"

namespace synth {

void mix_note(buses& b, long long start, const float* note, int frames, const placement& p)
{
    double angle = (p.pan + 1.0) * PI / 4;
    float gl = (float)(std::cos(angle) * std::sqrt(2.0)) * p.gain;
    float gr = (float)(std::sin(angle) * std::sqrt(2.0)) * p.gain;
    long long first = start < 0 ? -start : 0;
    long long last = start + frames > FRAMES ? FRAMES - start : frames;
    // Whatever a note still sounds in its last 3 ms is faded out, so that no note ends in a click.
    const long long fade = 128, fade_from = frames - fade;
    for (long long i = first; i < last; i++) {
        long long n = start + i;
        float d = p.ducked ? b.duck[n] : 1.0f;
        if (i > fade_from) d *= (float)(frames - i) / fade;
        float l = note[2 * i] * gl * d, r = note[2 * i + 1] * gr * d;
        b.left[n] += l;
        b.right[n] += r;
        if (p.reverb > 0) {
            b.reverb_left[n] += l * p.reverb;
            b.reverb_right[n] += r * p.reverb;
        }
        if (p.delay > 0) {
            b.delay_left[n] += l * p.delay;
            b.delay_right[n] += r * p.delay;
        }
    }
}

// A feedback comb with damping in its loop, and a Schroeder all-pass.
struct comb {
    std::vector<float> line;
    size_t at = 0;
    float store = 0, feedback = 0.84f, damp = 0.3f;
    explicit comb(size_t length) : line(length, 0.0f) {}
    float run(float x)
    {
        float y = line[at];
        store = y * (1 - damp) + store * damp;
        line[at] = x + store * feedback;
        if (++at == line.size()) at = 0;
        return y;
    }
};

struct allpass {
    std::vector<float> line;
    size_t at = 0;
    explicit allpass(size_t length) : line(length, 0.0f) {}
    float run(float x)
    {
        float buffered = line[at];
        float y = buffered - x;
        line[at] = x + buffered * 0.5f;
        if (++at == line.size()) at = 0;
        return y;
    }
};

// One channel of the reverb: eight parallel combs into four all-passes; spread offsets the right.
static void reverb_channel(const std::vector<float>& in, std::vector<float>& out, int spread)
{
    static const int COMBS[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    static const int PASSES[4] = {556, 441, 341, 225};
    std::vector<comb> combs;
    std::vector<allpass> passes;
    for (int c : COMBS) combs.emplace_back((size_t)(c + spread) * 5 / 4);
    for (int a : PASSES) passes.emplace_back((size_t)(a + spread) * 5 / 4);
    const int predelay = (int)(0.018 * RATE);
    one_pole high_cut;
    high_cut.set(6500);
    svf low_cut;
    low_cut.set(180, 0.7);
    for (int n = 0; n < FRAMES; n++) {
        float x = n >= predelay ? in[n - predelay] : 0.0f;
        low_cut.run(x);
        x = low_cut.high * 0.015f;
        float y = 0;
        for (comb& c : combs) y += c.run(x);
        for (allpass& a : passes) y = a.run(y);
        out[n] += high_cut.run(y);
    }
}

// Ping-pong delay of a dotted eighth: left echoes to right and back, darker on every pass.
static void delay_bus(buses& b)
{
    const int length = (int)(0.75 * SECONDS_PER_BEAT * RATE);
    std::vector<float> dl(length, 0.0f), dr(length, 0.0f);
    one_pole tone_l, tone_r;
    tone_l.set(3500);
    tone_r.set(3500);
    svf low_cut;   // echoes stay out of the kick's and the bass's range
    low_cut.set(450, 0.7);
    int at = 0;
    for (int n = 0; n < FRAMES; n++) {
        float el = dl[at], er = dr[at];
        low_cut.run(0.5f * (b.delay_left[n] + b.delay_right[n]));
        float in = low_cut.high;
        dl[at] = in + tone_r.run(er) * 0.42f;
        dr[at] = tone_l.run(el) * 0.9f;
        if (++at == length) at = 0;
        b.left[n] += el * 0.6f;
        b.right[n] += er * 0.6f;
        // Echoes are part of the ambience too.
        b.reverb_left[n] += el * 0.15f;
        b.reverb_right[n] += er * 0.15f;
    }
}

void apply_effects(buses& b)
{
    delay_bus(b);
    std::vector<float> mono(FRAMES);
    for (int n = 0; n < FRAMES; n++) mono[n] = b.reverb_left[n] + b.reverb_right[n];
    reverb_channel(mono, b.left, 0);
    reverb_channel(mono, b.right, 23);
}

}  // namespace synth
