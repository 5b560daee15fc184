// Looking into recorded videos with ffprobe and ffmpeg: their streams, decoded sound and pictures.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One stream as ffprobe describes it: codec_type, codec_name, profile, pix_fmt, width, height,
// r_frame_rate, nb_read_frames (every frame counted), sample_rate, channels ...
typedef std::map<std::string, std::string> media_stream;

// The streams of a media file, empty when ffprobe cannot read it.
std::vector<media_stream> probe_streams(const std::string& path);
// The first stream of that codec type ("video", "audio"), or an empty record.
media_stream stream_of_type(const std::vector<media_stream>& streams, const std::string& type);

// The sound of a media file decoded to interleaved 16-bit stereo at 44,100 Hz; empty on failure.
std::vector<int16_t> decode_audio(const std::string& path);
// The pictures of a video decoded to RGB bytes, top row first, frame after frame; empty on failure.
std::string decode_video_rgb(const std::string& path);
// The pictures of a video as its planes of 8-bit Y, then Cb and Cr at half size, frame after frame; empty on failure.
std::string decode_video_yuv420(const std::string& path);

// The loudness of a media file's sound as ffmpeg's EBU R128 filter measures it, to its tenth of a unit.
struct loudness {
    double integrated_lufs;   // NaN when it could not be measured
    double true_peak_dbtp;    // the highest true peak of all channels; NaN when it could not be measured
};
loudness measure_loudness(const std::string& path);

// The normalised cross-correlation of a against b at lag (b shifted later by lag samples), over the
// samples where both exist.
double correlation_at(const std::vector<float>& a, const std::vector<float>& b, long lag);
// The lag within [-max_lag, max_lag] where the correlation is highest; *peak gets its value.
long best_lag(const std::vector<float>& a, const std::vector<float>& b, long max_lag, double* peak);
