// The instruments: each renders one note into an interleaved stereo buffer and returns its frames.
#pragma once
#include <vector>

namespace synth {

using note_buffer = std::vector<float>;   // interleaved stereo

int kick(note_buffer& out, float velocity);
int snare_accent(note_buffer& out, float velocity, unsigned seed);
int clap(note_buffer& out, float velocity, unsigned seed);
// Hats also write their amplitude envelope (mono, one value per frame) into envelope.
int hat_closed(note_buffer& out, std::vector<float>& envelope, float velocity, unsigned seed);
int hat_open(note_buffer& out, std::vector<float>& envelope, float velocity, unsigned seed);
int crash(note_buffer& out, float velocity, unsigned seed);
int tom(note_buffer& out, double note, float velocity);
int bongo(note_buffer& out, double note, float velocity);

int sub_bass(note_buffer& out, double note, double seconds, float velocity);
int pluck_bass(note_buffer& out, double note, double seconds, float velocity, double brightness);
// A wide detuned-saw chord; the filter moves from cutoff_from to cutoff_to Hz over the note.
int pad(note_buffer& out, const double* notes, int count, double seconds, double cutoff_from,
        double cutoff_to, unsigned seed);
int arp_pluck(note_buffer& out, double note, float velocity, double cutoff);
// The lead glides from from_note to note over the first 45 ms (no glide when equal).
int lead(note_buffer& out, double note, double from_note, double seconds, float velocity, double cutoff);
int bell(note_buffer& out, double note, float velocity, double seconds);

// Transitions: a rising noise-and-saw sweep, a falling one, a reversed cymbal, a soft swell.
int riser(note_buffer& out, double seconds, unsigned seed);
int downlifter(note_buffer& out, double seconds, unsigned seed);
int reverse_cymbal(note_buffer& out, double seconds, unsigned seed);
int swell(note_buffer& out, double seconds, double note, unsigned seed);

}  // namespace synth
