// The soundtrack, the voice cues and the audio callback whose time stamps give the show its clock.
// The main thread moves the music position only while it holds the device lock (seek_audio does that).
#pragma once
#include <SDL.h>
#include <atomic>
#include <cstddef>
#include <cstdint>

enum { VOICE_CLIP_FRAMES = 116584 };   // length of the embedded voice clip (2.64 s at 44.1 kHz)
// The highest true peak of the mix, 10^(-1.5 / 20) = -1.5 dBTP: the -1 dBTP streaming ceiling less what
// the AAC encoder of a recording adds. A sum of music and cues that would go higher is turned down.
constexpr float MIX_CEILING = 0.841395f;

// Music state, filled by parse_soundtrack and shared with the audio thread.
extern int16_t* music_samples;              // interleaved copy of the data chunk's frames
extern int music_frames;                    // frames in music_samples
extern int music_channels;                  // 1 or 2
extern int music_rate;                      // Hz; also the device rate
extern int music_position;                  // next frame the callback produces (may be < 0 or past the end)
extern std::atomic<uint64_t> callback_counter;  // performance counter when the callback last started
extern std::atomic<double> callback_time;       // music_position / music_rate at that moment
extern int audio_buffer_frames;             // the device's buffer in frames, as obtained
extern SDL_AudioDeviceID audio_device;      // the open playback device, 0 when none

// True when the image is at least 12 bytes long, starts with "RIFF" and has "WAVE" at offset 8.
bool is_wave_image(const unsigned char* image, size_t size);

// Walks the chunks of a RIFF/WAVE image and fills the music state; 0 on success, 1 on failure.
// On success the embedded "music/voice.raw" becomes the voice clip unless one is set already.
int parse_soundtrack(const unsigned char* image, size_t size);

// Checks (is_wave_image) and parses the embedded "music/soundtrk.wav"; 0 on success (and a usable rate).
int load_soundtrack();

// The same for a given image; 0 on success.
int load_soundtrack_image(const unsigned char* image, size_t size);

// Uses the given mono 16-bit clip (frames samples) for the voice cues; null for none.
void set_voice_clip(const int16_t* samples, int frames);

// The device callback, also called directly by record mode: writes len / 8 float stereo frames of the
// music plus the voice cues, under MIX_CEILING (the gain of a frame depends on its position alone).
void audio_callback(void* user, Uint8* stream, int len);

// Loads the soundtrack, starts SDL's audio subsystem, opens the default device and starts playing at
// start_time. On any failure (logged) the show stays on the counter clock (audio_device stays 0).
void open_audio(double start_time);

// open_audio with a given soundtrack image in place of the embedded one.
void open_audio_image(const unsigned char* image, size_t size, double start_time);

// The music clock: callback_time + seconds since callback_counter - the device buffer's duration.
double audio_clock();

// Holds the device lock, so the callback does not run until audio_unlock; nothing without a device.
void audio_lock();
// Lets the callback run again.
void audio_unlock();

// Moves the music to show time t: position, clock time and clock counter change together under the lock.
void seek_audio(double t);

// Pauses (1) or resumes (0) the device; nothing without one.
void pause_audio(int pause_on);

// Closes the device and the audio subsystem open_audio started (exit sequence); the music state stays.
void close_audio();
