// Small building blocks of the synthesizer: noise, band-limited oscillators, a state-variable
// filter and pitch helpers. All state is plain and seeded, so every render is identical.
#pragma once
#include <cmath>
#include <cstdint>

#include "synth.h"

namespace synth {

// MIDI note number to Hz (A4 = 69 = 440 Hz).
inline double note_hz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

// xorshift32 white noise in -1..1.
struct noise {
    uint32_t state;
    explicit noise(uint32_t seed) : state(seed ? seed : 0x9e3779b9u) {}
    float next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (float)((int32_t)state) * (1.0f / 2147483648.0f);
    }
};

// The polyBLEP correction around a phase wrap, t the phase 0..1 and dt the phase step.
inline float poly_blep(float t, float dt)
{
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0f;
    }
    if (t > 1.0f - dt) {
        t = (t - 1.0f) / dt;
        return t * t + t + t + 1.0f;
    }
    return 0.0f;
}

// Band-limited sawtooth, -1..1.
struct saw_osc {
    float phase = 0, step = 0;
    void set_hz(double hz) { step = (float)(hz / RATE); }
    float next()
    {
        float v = 2.0f * phase - 1.0f - poly_blep(phase, step);
        phase += step;
        if (phase >= 1.0f) phase -= 1.0f;
        return v;
    }
};

// Band-limited square (pulse of width 0.5), -1..1.
struct square_osc {
    float phase = 0, step = 0;
    void set_hz(double hz) { step = (float)(hz / RATE); }
    float next()
    {
        float v = phase < 0.5f ? 1.0f : -1.0f;
        v += poly_blep(phase, step);
        float t2 = phase + 0.5f;
        if (t2 >= 1.0f) t2 -= 1.0f;
        v -= poly_blep(t2, step);
        phase += step;
        if (phase >= 1.0f) phase -= 1.0f;
        return v;
    }
};

// sin(2 pi turns) for turns in 0..1, by folding to a quarter wave and an odd Taylor polynomial
// (error under 1e-7, far below 16-bit resolution).
inline float sine_turns(double turns)
{
    double x = turns - std::floor(turns);
    if (x >= 0.5) x -= 1.0;                 // -0.5 .. 0.5
    if (x > 0.25) x = 0.5 - x;
    else if (x < -0.25) x = -0.5 - x;       // -0.25 .. 0.25
    double y = 2.0 * PI * x, y2 = y * y;
    return (float)(y * (1 + y2 * (-1.0 / 6 + y2 * (1.0 / 120 + y2 * (-1.0 / 5040 + y2 * (1.0 / 362880 - y2 / 39916800.0))))));
}

// Sine by phase accumulation in double precision (for the kick, sub and bell).
struct sine_osc {
    double phase = 0;
    float next(double hz)
    {
        float v = sine_turns(phase);
        phase += hz / RATE;
        if (phase >= 1.0) phase -= 1.0;
        return v;
    }
};

// exp(-t / tau) sampled frame by frame, from 1 at frame 0, by one multiplication per frame.
struct decay {
    double value = 1, factor = 1;
    explicit decay(double tau) : factor(std::exp(-1.0 / (tau * RATE))) {}
    float next()
    {
        float v = (float)value;
        value *= factor;
        return v;
    }
};

// Attack ramp, hold, then exponential release after `gate_seconds`, frame by frame.
struct gate {
    int attack_frames, gate_frames, i = 0;
    double release_value = 1, release_factor;
    gate(double attack, double gate_seconds, double release)
        : attack_frames((int)(attack * RATE) > 0 ? (int)(attack * RATE) : 1), gate_frames((int)(gate_seconds * RATE)),
          release_factor(std::exp(-1.0 / (release * RATE)))
    {
    }
    float next()
    {
        double a = i < attack_frames ? (double)i / attack_frames : 1.0;
        if (i > gate_frames) {
            a *= release_value;
            release_value *= release_factor;
        }
        i++;
        return (float)a;
    }
};

// Trapezoidal state-variable filter (low, band and high outputs of one input).
struct svf {
    float g = 0, k = 1, a1 = 0, a2 = 0, a3 = 0;
    float ic1 = 0, ic2 = 0;
    float low = 0, band = 0, high = 0;
    void set(double hz, double q)
    {
        if (hz > RATE * 0.45) hz = RATE * 0.45;
        if (hz < 10) hz = 10;
        g = (float)std::tan(PI * hz / RATE);
        k = (float)(1.0 / q);
        a1 = 1.0f / (1.0f + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }
    void run(float x)
    {
        float v3 = x - ic2;
        float v1 = a1 * ic1 + a2 * v3;
        float v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2 * v1 - ic1;
        ic2 = 2 * v2 - ic2;
        low = v2;
        band = v1;
        high = x - k * v1 - v2;
    }
};

// One-pole low-pass, for smoothing and darkening.
struct one_pole {
    float a = 0, y = 0;
    void set(double hz) { a = (float)(1.0 - std::exp(-2.0 * PI * hz / RATE)); }
    float run(float x) { return y += a * (x - y); }
};

inline float soft_clip(float x) { return std::tanh(x); }

}  // namespace synth
