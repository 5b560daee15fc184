/*
 * Runs ffprobe and ffmpeg through the shell and parses what they print into stream records,
 * samples, raw frames or loudness figures. Every path is quoted and prefixed with "file:", so
 * spaces stay in one argument and a leading dash is not taken for an option. Failed commands raise
 * no error of their own. The last two functions run no command: they compare two sample sequences
 * to find the shift between them.
 */
#include "support/media_probe.h"
#include "support/run_program.h"
#include <cmath>
#include <cstdio>
#include <cstdlib>

// Everything a shell command writes to its standard output.
static std::string output_of(const std::string& command)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char chunk[65536];
    // Appending exactly n bytes keeps the zero bytes that raw audio and video contain.
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, p)) > 0) out.append(chunk, n);
    pclose(p);
    return out;
}

std::vector<media_stream> probe_streams(const std::string& path)
{
    std::string text = output_of("ffprobe -v error -count_frames -show_streams " + shell_quote("file:" + path));
    std::vector<media_stream> streams;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        // Each [STREAM] line opens a new record, and the key=value lines after it fill that
        // record. The split is at the first '=', so a value may contain more of them; [/STREAM]
        // has none and is skipped.
        if (line == "[STREAM]") streams.emplace_back();
        size_t eq = line.find('=');
        if (!streams.empty() && eq != std::string::npos) streams.back()[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return streams;
}

media_stream stream_of_type(const std::vector<media_stream>& streams, const std::string& type)
{
    for (const media_stream& s : streams)
        if (s.count("codec_type") && s.at("codec_type") == type) return s;
    return media_stream();
}

std::vector<int16_t> decode_audio(const std::string& path)
{
    std::string raw = output_of("ffmpeg -nostdin -v error -i " + shell_quote("file:" + path) +
                                " -vn -f s16le -acodec pcm_s16le -ac 2 -ar 44100 -");
    std::vector<int16_t> samples(raw.size() / 2);
    for (size_t i = 0; i < samples.size(); i++)
        samples[i] = (int16_t)((unsigned char)raw[2 * i] | (unsigned char)raw[2 * i + 1] << 8);
    return samples;
}

// The pictures of a video as raw bytes of that pixel format.
static std::string decode_video_as(const std::string& path, const char* pix_fmt)
{
    return output_of("ffmpeg -nostdin -v error -i " + shell_quote("file:" + path) + " -an -f rawvideo -pix_fmt " +
                     pix_fmt + " -");
}

std::string decode_video_rgb(const std::string& path) { return decode_video_as(path, "rgb24"); }

std::string decode_video_yuv420(const std::string& path) { return decode_video_as(path, "yuv420p"); }

// The number after "label" in the last occurrence of it in text; NaN when there is none.
static double number_after_last(const std::string& text, const std::string& label)
{
    size_t at = text.rfind(label);
    if (at == std::string::npos) return std::nan("");
    char* end = nullptr;
    const char* from = text.c_str() + at + label.size();
    // strtod skips the padding before the number and stops at the unit after it; end stays at from
    // when no number follows.
    double v = std::strtod(from, &end);
    return end == from ? std::nan("") : v;
}

loudness measure_loudness(const std::string& path)
{
    // The filter writes its summary on standard error; the last "I:" and "Peak:" lines are the whole file's.
    std::string text = output_of("ffmpeg -nostdin -hide_banner -nostats -i " + shell_quote("file:" + path) +
                                 " -vn -af ebur128=peak=true -f null - 2>&1");
    loudness l;
    l.integrated_lufs = number_after_last(text, "I:");
    l.true_peak_dbtp = number_after_last(text, "Peak:");
    return l;
}

double correlation_at(const std::vector<float>& a, const std::vector<float>& b, long lag)
{
    double ab = 0, aa = 0, bb = 0;
    for (long i = 0; i < (long)a.size(); i++) {
        long j = i + lag;
        // With lag 2, a[0] meets b[2]. Samples without a partner are left out of all three sums,
        // so the energies cover the same overlap as the product.
        if (j < 0 || j >= (long)b.size()) continue;
        ab += (double)a[i] * b[j];
        aa += (double)a[i] * a[i];
        bb += (double)b[j] * b[j];
    }
    // Silence or no overlap gives 0 instead of a division by zero.
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

long best_lag(const std::vector<float>& a, const std::vector<float>& b, long max_lag, double* peak)
{
    long best = 0;
    // Starts below the lowest possible correlation, -1, so the first lag tried replaces it. On a
    // tie the strict comparison keeps the earlier, more negative lag.
    double top = -2;
    for (long lag = -max_lag; lag <= max_lag; lag++) {
        double c = correlation_at(a, b, lag);
        if (c > top) {
            top = c;
            best = lag;
        }
    }
    if (peak) *peak = top;
    return best;
}
