// The instruments of the soundtrack. Every note starts at frame 0 of its buffer, so a drum's attack
// sits exactly on the frame the score places it at.
#include "instruments.h"

#include <cmath>

#include "dsp.h"

namespace synth {

// Renders each instrument of the soundtrack into its own interleaved stereo buffer and returns the
// length in frames. A call first sizes and zeroes the buffer, dropping the previous note, then
// builds its oscillators, filters and envelopes as locals and runs them once per frame. Nothing is
// kept between calls, so equal arguments give equal samples, and variation between noise hits
// comes from the seed. One extra frame is added to the length, so a zero duration still yields a
// frame.
static int prepare(note_buffer& out, double seconds)
{
    int frames = (int)(seconds * RATE) + 1;
    out.assign((size_t)frames * 2, 0.0f);
    return frames;
}

int kick(note_buffer& out, float velocity)
{
    int frames = prepare(out, 0.42);
    sine_osc body;
    body.phase = 0.25;   // start at the crest: the punch of the stroke is in its first sample
    noise click(0x51ed27u);
    svf click_filter;
    click_filter.set(3500, 0.8);
    decay sweep(0.03), sweep_fast(0.004), body_env(0.20), tail(0.03), click_env_d(0.0025);
    for (int i = 0; i < frames; i++) {
        double t = (double)i / RATE;
        // Pitch falls from 46 + 95 + 30 = 171 Hz at frame 0 towards 46 Hz; the 4 ms term is the
        // knock, the 30 ms term the audible sweep.
        double hz = 46.0 + 95.0 * sweep.next() + 30.0 * sweep_fast.next();
        // The tail envelope advances only when the condition is true, so it is still at 1 when
        // 0.30 s passes and the level has no jump there. By 0.42 s it adds a factor of about
        // exp(-4).
        float amp = body_env.next() * (t > 0.30 ? tail.next() : 1.0f);
        // The body starts at its crest, so a 0.2 ms ramp replaces what would be a bare step.
        if (t < 0.0002) amp *= (float)(t / 0.0002);
        float v = body.next(hz) * amp;
        click_filter.run(click.next());
        float click_env = click_env_d.next();
        // Only the body is saturated, which holds it within 0.85; the click is added afterwards
        // and keeps its sharp edge. Velocity comes last, so it changes loudness but not tone.
        v = soft_clip(1.6f * v) * 0.85f + click_filter.band * click_env * 0.55f;
        out[2 * i] = out[2 * i + 1] = v * velocity;
    }
    return frames;
}

int snare_accent(note_buffer& out, float velocity, unsigned seed)
{
    int frames = prepare(out, 0.45);
    sine_osc tone1, tone2;
    noise n(seed * 7919u + 17u);
    svf bright, body;
    bright.set(3800, 0.8);
    body.set(1800, 0.9);
    decay drop(0.01), tone1_env(0.07), tone2_env(0.04), rattle_env(0.13), snap_env(0.004);
    for (int i = 0; i < frames; i++) {
        float tone = tone1.next(190.0 + 60.0 * drop.next()) * tone1_env.next() * 0.55f +
                     tone2.next(330.0) * tone2_env.next() * 0.25f;
        // One noise sample per frame is shared by both filters and the snap. Calling next() for
        // each would give three unrelated noises instead of one coloured burst.
        float w = n.next();
        bright.run(w);
        body.run(w);
        float rattle = (bright.band * 1.1f + body.band * 0.7f) * rattle_env.next();
        float snap = w * snap_env.next() * 0.6f;
        float v = soft_clip(1.2f * (tone + rattle + snap)) * velocity;
        out[2 * i] = v;
        out[2 * i + 1] = v;
    }
    return frames;
}

int clap(note_buffer& out, float velocity, unsigned seed)
{
    int frames = prepare(out, 0.3);
    noise n(seed * 104729u + 3u);
    svf filter;
    filter.set(1400, 1.4);
    for (int i = 0; i < frames; i++) {
        double t = (double)i / RATE;
        // Three quick bursts then the tail, like hands a few milliseconds apart.
        double env = 0;
        for (int k = 0; k < 3; k++) {
            double tk = t - k * 0.009;
            // Bursts start at 0, 9 and 18 ms, each cut off when the next begins. The third
            // overlaps the tail: at 20 ms it gives exp(-2/3) = 0.51 and the tail about 0.78, so
            // env is about 1.29.
            if (tk >= 0 && tk < 0.009) env += std::exp(-tk / 0.003);
        }
        if (t >= 0.018) env += 0.8 * std::exp(-(t - 0.018) / 0.07);
        filter.run(n.next());
        float v = (filter.band * 1.6f) * (float)env * velocity;
        out[2 * i] = v * 0.9f;
        out[2 * i + 1] = v;
    }
    return frames;
}

// Metallic noise: white noise plus a cluster of inharmonic squares, high-passed.
static int hat(note_buffer& out, std::vector<float>& envelope, float velocity, unsigned seed, double decay_seconds,
               double seconds)
{
    int frames = prepare(out, seconds);
    // The envelope has one value per frame, while the audio has two. It receives the level
    // including velocity, not the filtered signal.
    envelope.assign((size_t)frames, 0.0f);
    noise n(seed * 2654435761u + 11u);
    static const double ratios[6] = {2.0, 3.0, 4.16, 5.43, 6.79, 8.21};
    square_osc metal[6];
    // The fundamentals run from 634 to about 2603 Hz, all below the high-pass filters, so it is
    // mainly their upper harmonics that are heard.
    for (int k = 0; k < 6; k++) metal[k].set_hz(317.0 * ratios[k]);
    svf high1, high2;
    high1.set(7200, 0.7);
    high2.set(9000, 0.6);
    synth::decay fall(decay_seconds);
    for (int i = 0; i < frames; i++) {
        double t = (double)i / RATE;
        float env = fall.next() * (float)(t < 0.0005 ? t / 0.0005 : 1.0);
        // Brings the level to zero over the last 20 ms; a closed hat of 0.14 s is at half of its
        // decay curve at 0.13 s.
        if (t > seconds - 0.02) env *= (float)((seconds - t) / 0.02);
        float m = 0;
        for (int k = 0; k < 6; k++) m += metal[k].next();
        float x = n.next() * 0.8f + m * 0.08f;
        high1.run(x);
        // The second filter takes the first one's output, which makes the low cut steeper; it must
        // run after it in the same frame.
        high2.run(high1.high);
        float v = high2.high * env * velocity;
        envelope[i] = env * velocity;
        out[2 * i] = v;
        out[2 * i + 1] = v;
    }
    return frames;
}

int hat_closed(note_buffer& out, std::vector<float>& envelope, float velocity, unsigned seed)
{
    return hat(out, envelope, velocity, seed, 0.028, 0.14);
}

int hat_open(note_buffer& out, std::vector<float>& envelope, float velocity, unsigned seed)
{
    // At 0.40 s the decay is still at about 8 percent, so unlike the closed hat this one depends
    // on the closing fade to end smoothly.
    return hat(out, envelope, velocity, seed, 0.16, 0.42);
}

int crash(note_buffer& out, float velocity, unsigned seed)
{
    int frames = prepare(out, 2.6);
    // Separate generators for left and right keep the channels unrelated, which makes the crash
    // wide.
    noise nl(seed * 31u + 5u), nr(seed * 37u + 7u);
    svf fl, fr;
    fl.set(4200, 0.8);
    fr.set(4600, 0.8);
    decay fall(0.45);
    for (int i = 0; i < frames; i++) {
        double t = (double)i / RATE;
        float env = fall.next() * (float)((t < 0.002 ? t / 0.002 : 1.0) * (t > 2.4 ? (2.6 - t) / 0.2 : 1.0));
        fl.run(nl.next());
        fr.run(nr.next());
        out[2 * i] = fl.band * env * velocity;
        out[2 * i + 1] = fr.band * env * velocity;
    }
    return frames;
}

int tom(note_buffer& out, double note, float velocity)
{
    int frames = prepare(out, 0.5);
    sine_osc s;
    double base = note_hz(note);
    decay drop(0.03), fall(0.12);
    for (int i = 0; i < frames; i++) {
        double hz = base * (1.0 + 0.6 * drop.next());
        // Velocity is applied before the soft clip here, so harder hits are also more saturated,
        // unlike in the kick and snare.
        float v = s.next(hz) * fall.next() * velocity;
        out[2 * i] = out[2 * i + 1] = soft_clip(1.3f * v);
    }
    return frames;
}

int bongo(note_buffer& out, double note, float velocity)
{
    int frames = prepare(out, 0.2);
    sine_osc s;
    double base = note_hz(note);
    decay drop(0.008), fall(0.045);
    for (int i = 0; i < frames; i++) {
        float v = s.next(base * (1.0 + 0.25 * drop.next())) * fall.next() * velocity;
        out[2 * i] = out[2 * i + 1] = v;
    }
    return frames;
}

int sub_bass(note_buffer& out, double note, double seconds, float velocity)
{
    // The extra 0.05 s is five release time constants, which leaves under 1 percent of the level
    // at the end of the buffer.
    int frames = prepare(out, seconds + 0.05);
    sine_osc s;
    double hz = note_hz(note);
    // Notes longer than half a second fade in over 30 ms; shorter ones, and one of exactly 0.5 s,
    // take 4 ms to stay rhythmic.
    gate env_gate(seconds > 0.5 ? 0.03 : 0.004, seconds, 0.01);
    for (int i = 0; i < frames; i++) {
        float env = env_gate.next();
        float v = soft_clip(1.3f * s.next(hz)) * env * velocity;
        out[2 * i] = out[2 * i + 1] = v;
    }
    return frames;
}

int pluck_bass(note_buffer& out, double note, double seconds, float velocity, double brightness)
{
    int frames = prepare(out, seconds + 0.05);
    saw_osc a, b;
    a.set_hz(note_hz(note));
    // The second saw is 0.08 semitone sharp, so the pair beats slowly: at 110 Hz the other runs at
    // about 110.5 Hz, one beat in two seconds.
    b.set_hz(note_hz(note + 0.08));
    svf f;
    gate env_gate(0.002, seconds, 0.015);
    for (int i = 0; i < frames; i++) {
        double t = (double)i / RATE;
        // Coefficients are refreshed every 16 frames to save the tangent and exponential. Frame 0
        // must be included, because a filter that was never set outputs silence. With brightness 1
        // the cutoff falls from 2780 Hz to about 1136 Hz after 60 ms.
        if ((i & 15) == 0) f.set(180 + brightness * 2600 * std::exp(-t / 0.06), 1.6);
        f.run(0.5f * (a.next() + b.next()));
        float env = env_gate.next();
        float v = f.low * env * velocity;
        out[2 * i] = out[2 * i + 1] = v;
    }
    return frames;
}

// Each chord note is rendered in a full pass over the buffer and added to the earlier ones. The
// duration must be above zero, since the cutoff sweep divides by it.
int pad(note_buffer& out, const double* notes, int count, double seconds, double cutoff_from, double cutoff_to,
        unsigned seed)
{
    const double attack = 0.35, release = 0.55;
    // Four release time constants still leave about 2 percent of the level; mix_note fades out
    // that remainder.
    int frames = prepare(out, seconds + release * 4);
    enum { VOICES = 5 };
    static const double detune[VOICES] = {-0.14, -0.06, 0.0, 0.07, 0.15};
    noise start_phase(seed * 977u + 1u);
    for (int c = 0; c < count; c++) {
        saw_osc osc[VOICES];
        for (int v = 0; v < VOICES; v++) {
            osc[v].set_hz(note_hz(notes[c] + detune[v]));
            // Maps noise from -1..1 to a phase of 0..1, so the detuned saws do not start aligned.
            // Rounding can give exactly 1, which the next line wraps to 0.
            osc[v].phase = 0.5f + 0.5f * start_phase.next();
            if (osc[v].phase >= 1.0f) osc[v].phase = 0.0f;
        }
        svf fl, fr, hl, hr;
        hl.set(260, 0.7);
        hr.set(260, 0.7);
        gate env_gate(attack, seconds, release);
        for (int i = 0; i < frames; i++) {
            double t = (double)i / RATE;
            if ((i & 31) == 0) {
                double x = t / seconds;
                // The sweep ends with the gate; during the release the cutoff stays around
                // cutoff_to.
                if (x > 1) x = 1;
                double cut = cutoff_from + (cutoff_to - cutoff_from) * x;
                // A slow wobble of 18 percent, shifted by the note's index so that the chord notes
                // do not move together. A cutoff of 800 Hz ranges from 656 to 944 Hz.
                cut *= 1.0 + 0.18 * std::sin(2 * PI * 0.23 * t + c);
                fl.set(cut, 0.9);
                fr.set(cut * 1.05, 0.9);
            }
            // The undetuned voice is stepped once and shared by both sides; the flat voices go
            // left and the sharp ones right.
            float mid = 0.5f * osc[2].next();
            float l = osc[0].next() + 0.7f * osc[1].next() + mid;
            float r = osc[4].next() + 0.7f * osc[3].next() + mid;
            fl.run(l);
            fr.run(r);
            hl.run(fl.low);
            hr.run(fr.low);
            float env = env_gate.next() / (float)count;
            // Adds to what earlier notes left, so it relies on prepare having zeroed the buffer.
            out[2 * i] += hl.high * env * 0.5f;
            out[2 * i + 1] += hr.high * env * 0.5f;
        }
    }
    return frames;
}

int arp_pluck(note_buffer& out, double note, float velocity, double cutoff)
{
    int frames = prepare(out, 0.3);
    square_osc sq;
    saw_osc sw;
    sq.set_hz(note_hz(note));
    sw.set_hz(note_hz(note + 0.05));
    svf f;
    decay fall(0.09);
    for (int i = 0; i < frames; i++) {
        double t = (double)i / RATE;
        if ((i & 15) == 0) f.set(300 + cutoff * std::exp(-t / 0.05), 1.2);
        f.run(0.5f * sq.next() + 0.4f * sw.next());
        float env = fall.next() * (float)((t < 0.002 ? t / 0.002 : 1.0) * (t > 0.26 ? (0.3 - t) / 0.04 : 1.0));
        float v = f.low * env * velocity;
        out[2 * i] = out[2 * i + 1] = v;
    }
    return frames;
}

int lead(note_buffer& out, double note, double from_note, double seconds, float velocity, double cutoff)
{
    const double release = 0.12;
    int frames = prepare(out, seconds + release * 4);
    saw_osc a, b;
    square_osc c;
    svf f, low_cut;
    low_cut.set(300, 0.7);
    gate env_gate(0.008, seconds, release);
    for (int i = 0; i < frames; i++) {
        double t = (double)i / RATE;
        if ((i & 15) == 0) {
            double pitch = note;
            // The glide is linear in semitones over 45 ms: from 60 to 64 it passes 62 at 22.5 ms.
            // Equal notes give no glide.
            if (t < 0.045) pitch = from_note + (note - from_note) * (t / 0.045);
            // Vibrato waits 0.18 s, then deepens over 0.3 s to 0.16 semitone; at 0.33 s it is at
            // 0.08. Short notes therefore stay straight.
            double vib_depth = t < 0.18 ? 0.0 : std::fmin(1.0, (t - 0.18) / 0.3) * 0.16;
            pitch += vib_depth * sine_turns(5.4 * t);
            double hz = note_hz(pitch);
            a.set_hz(hz);
            b.set_hz(hz * 1.0046);
            c.set_hz(hz * 2.0);
            f.set(cutoff * (0.55 + 0.45 * std::exp(-t / 0.25)) + 400, 1.1);
        }
        f.run(0.45f * a.next() + 0.35f * b.next() + 0.12f * c.next());
        low_cut.run(f.low);
        float env = env_gate.next();
        float v = low_cut.high * env * velocity;
        out[2 * i] = v;
        out[2 * i + 1] = v;
    }
    return frames;
}

int bell(note_buffer& out, double note, float velocity, double seconds)
{
    int frames = prepare(out, seconds);
    sine_osc carrier, modulator, shimmer;
    double hz = note_hz(note);
    decay index_fall(0.2), shimmer_fall(0.6), fall(seconds * 0.35);
    for (int i = 0; i < frames; i++) {
        double t = (double)i / RATE;
        // The modulation depth falls from 1.3 to 0.2, so the strike is bright and the ring mellow.
        double index = 1.1 * index_fall.next() + 0.2;
        double mod = modulator.next(hz * 3.5) * index;
        // Phase modulation: mod is in radians and is converted to turns, and sine_turns wraps sums
        // outside 0..1. The carrier's phase is read before the next line advances it, whose return
        // value is not needed.
        float c = sine_turns(carrier.phase + mod / (2 * PI));
        carrier.next(hz);
        float s = shimmer.next(hz * 2.0) * 0.25f * shimmer_fall.next();
        float env = fall.next() * (float)(t < 0.003 ? t / 0.003 : 1.0);
        if (t > seconds - 0.05) env *= (float)((seconds - t) / 0.05);
        float v = (c + s) * env * velocity;
        out[2 * i] = v;
        out[2 * i + 1] = v;
    }
    return frames;
}

int riser(note_buffer& out, double seconds, unsigned seed)
{
    int frames = prepare(out, seconds);
    noise n(seed * 17u + 9u);
    svf fl, fr, low_cut;
    low_cut.set(400, 0.7);
    saw_osc s1, s2;
    for (int i = 0; i < frames; i++) {
        double t = (double)i / RATE, x = t / seconds;
        if ((i & 31) == 0) {
            // The cutoff rises by equal ratios, from 500 to 7000 Hz, passing about 1871 Hz
            // halfway.
            double cut = 500.0 * std::pow(14.0, x);
            fl.set(cut, 2.5);
            fr.set(cut * 1.1, 2.5);
            // The square holds the climb back: of two octaves, only 6 semitones are covered at the
            // halfway point.
            s1.set_hz(note_hz(53 + 24 * x * x));
            s2.set_hz(note_hz(53.1 + 24 * x * x));
        }
        float w = n.next();
        fl.run(w);
        // The right side gets the same noise inverted, which spreads it wide while the tone stays
        // centred.
        fr.run(-w);
        float tone = (s1.next() + s2.next()) * 0.12f;
        low_cut.run(tone);
        // The level peaks on the last frame with no fade of its own; mix_note's closing fade ends
        // it.
        float env = (float)(x * x);
        out[2 * i] = (fl.band * 0.8f + low_cut.high) * env;
        out[2 * i + 1] = (fr.band * 0.8f + low_cut.high) * env;
    }
    return frames;
}

int downlifter(note_buffer& out, double seconds, unsigned seed)
{
    int frames = prepare(out, seconds);
    noise n(seed * 19u + 13u);
    svf fl, fr;
    for (int i = 0; i < frames; i++) {
        double t = (double)i / RATE, x = t / seconds;
        if ((i & 31) == 0) {
            double cut = 9000.0 * std::pow(1.0 / 40.0, x);
            fl.set(cut, 2.0);
            fr.set(cut * 0.9, 2.0);
        }
        float w = n.next();
        fl.run(w);
        // A second draw in the same frame, so the right channel's noise differs from the left's.
        fr.run(n.next());
        float env = (float)((1 - x) * (1 - x) * (t < 0.01 ? t / 0.01 : 1.0));
        out[2 * i] = fl.band * env;
        out[2 * i + 1] = fr.band * env;
    }
    return frames;
}

int reverse_cymbal(note_buffer& out, double seconds, unsigned seed)
{
    int frames = prepare(out, seconds);
    noise nl(seed * 23u + 1u), nr(seed * 29u + 2u);
    svf fl, fr;
    fl.set(4500, 0.9);
    fr.set(5000, 0.9);
    for (int i = 0; i < frames; i++) {
        double t = (double)i / RATE, x = t / seconds;
        fl.run(nl.next());
        fr.run(nr.next());
        // The cube keeps the first half quiet, at 0.125 by the middle; the next line then closes
        // the peak within 10 ms.
        float env = (float)std::pow(x, 3.0);
        if (t > seconds - 0.01) env *= (float)((seconds - t) / 0.01);
        out[2 * i] = fl.band * env;
        out[2 * i + 1] = fr.band * env;
    }
    return frames;
}

int swell(note_buffer& out, double seconds, double note, unsigned seed)
{
    int frames = prepare(out, seconds);
    noise n(seed * 41u + 3u);
    saw_osc a, b;
    a.set_hz(note_hz(note));
    // A fifth above the note, plus 0.08 semitone so that the interval beats slightly.
    b.set_hz(note_hz(note + 7.08));
    svf f;
    for (int i = 0; i < frames; i++) {
        double t = (double)i / RATE, x = t / seconds;
        // Brightness grows with the same square as the level: 200 Hz at the start, 825 Hz halfway
        // and 2700 Hz at the end.
        if ((i & 31) == 0) f.set(200 + 2500 * x * x, 1.0);
        f.run(0.5f * (a.next() + b.next()) + 0.3f * n.next());
        float env = (float)(x * x);
        if (t > seconds - 0.02) env *= (float)((seconds - t) / 0.02);
        out[2 * i] = f.low * env;
        out[2 * i + 1] = f.low * env;
    }
    return frames;
}

}  // namespace synth
