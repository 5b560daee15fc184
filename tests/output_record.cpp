// Record mode without a GPU: the exported WAV of the callback's mix, the audio file's name, the
// encoder's argument vector and the picture sizes a recording accepts.
#include "output/record.h"
#include "audio/audio.h"
#include "support/files.h"
#include "timeline/timeline.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

// Tests what a recording needs besides pictures. The mix is exported to a WAV file and compared,
// sample by sample, with what audio_callback gives for the same frames. The other tests cover the
// choice of a free audio file name, the exact argument vector for ffmpeg and the limits on picture
// size. The mix test works through state shared by the whole process (live_timeline,
// music_position, the voice clip), so it sets that up before the export and clears the cues
// afterwards. Samples are read back low byte first through unsigned char, since a negative char
// would spread its sign bits over the high byte.
static int16_t s16_at(const std::string& b, size_t at)
{
    return (int16_t)((unsigned char)b[at] | (unsigned char)b[at + 1] << 8);
}

class RecordFiles : public testing::Test {
protected:
    fs::path dir;
    void SetUp() override
    {
        // The process id and the test's name keep tests that run side by side out of each other's
        // folders; removing the folder first clears leftovers of an aborted run that had the same
        // id.
        dir = fs::temp_directory_path() / ("grim-record-" + std::to_string(getpid()) + "-" +
                                           testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
};

// ---- WAV export ----------------------------------------------------------------------------

struct frame_count_case {
    const char* name;
    int rate;
    double end;
    // -1 stands for a length whose byte count does not fit the 32-bit size fields of a WAV header.
    long long frames;
};
class WavFrameCount : public testing::TestWithParam<frame_count_case> {};
TEST_P(WavFrameCount, IsTheCeilingOfRateTimesEnd)
{
    EXPECT_EQ(wav_frame_count(GetParam().rate, GetParam().end), GetParam().frames);
}
// The fraction case is 44100 x (1/44100 + 1e-9) = 1.00004 frames, hence 2. The longest length
// comes from the RIFF size, 36 + 4 x frames, which must stay within 4294967295: (4294967295 - 36)
// / 4 = 1073741814.75, so 1073741814 frames fit. 30000 s at 44100 Hz would be 1323000000 frames,
// which is too many.
INSTANTIATE_TEST_SUITE_P(
    Cases, WavFrameCount,
    testing::Values(frame_count_case{"ThreeSeconds", 44100, 3.0, 132300},
                    frame_count_case{"TheWholeShowAt195_5", 44100, 195.5, 8621550},
                    frame_count_case{"AFractionOfAFrameRoundsUp", 44100, 1.0 / 44100 + 1e-9, 2},
                    frame_count_case{"NoTime", 44100, 0.0, 0}, frame_count_case{"NegativeTime", 44100, -2.0, 0},
                    frame_count_case{"NotANumber", 44100, std::nan(""), 0},
                    frame_count_case{"LongestThatFits", 1, 1073741814.0, 1073741814},
                    frame_count_case{"TooLongForAWavFile", 44100, 30000.0, -1}),
    [](const testing::TestParamInfo<frame_count_case>& i) { return i.param.name; });

TEST(WavHeader, HoldsTheLayoutOfA16BitStereoPcmFile)
{
    unsigned char h[WAV_HEADER_BYTES];
    wav_header(h, 44100, 132300);
    // All numbers are little-endian: 44100 = 0xAC44 is stored as 44 AC 00 00. After the format tag
    // 1 (PCM) and 2 channels come the rate, the bytes per second, 4 bytes per frame and 16 bits
    // per sample.
    const unsigned char expected[WAV_HEADER_BYTES] = {
        'R', 'I', 'F', 'F', 0x54, 0x13, 0x08, 0x00, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
        16, 0, 0, 0, 1, 0, 2, 0, 0x44, 0xAC, 0x00, 0x00, 0x10, 0xB1, 0x02, 0x00,
        4, 0, 16, 0, 'd', 'a', 't', 'a', 0x30, 0x13, 0x08, 0x00};
    // 36 + 4 x 132300 = 529236 = 0x081354; 4 x 132300 = 0x081330; 44100 x 4 = 0x02B110.
    EXPECT_EQ(std::memcmp(h, expected, sizeof h), 0);
}

struct sample_case {
    const char* name;
    float value;
    int16_t sample;
};
class WavSample : public testing::TestWithParam<sample_case> {};
TEST_P(WavSample, IsTheNearestIntegerToValueTimes32767)
{
    EXPECT_EQ(wav_sample(GetParam().value), GetParam().sample);
}
// The scale is 32767 on both sides, so -1.0 gives -32767 and not -32768. Ties go to the even
// neighbour: 0.5 x 32767 = 16383.5 becomes 16384. The two small values lie just under a tie and
// just above a half: 32767 / 65536 = 0.49998 gives 0, and 3 x 32767 / 65536 = 1.49995 gives 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, WavSample,
    testing::Values(sample_case{"Full", 1.0f, 32767}, sample_case{"FullNegative", -1.0f, -32767},
                    sample_case{"Zero", 0.0f, 0}, sample_case{"HalfIsATieToEven", 0.5f, 16384},
                    sample_case{"NegativeHalf", -0.5f, -16384}, sample_case{"UpFromThreeQuarters", 0.25f, 8192},
                    sample_case{"DownBelowAHalf", 1.0f / 65536, 0}, sample_case{"UpAboveAHalf", 3.0f / 65536, 1},
                    sample_case{"NotANumberIsSilence", std::nanf(""), 0}),
    [](const testing::TestParamInfo<sample_case>& i) { return i.param.name; });

// A 16-bit stereo soundtrack image of the given frames at rate Hz.
static std::vector<unsigned char> soundtrack_image(int rate, const std::vector<int16_t>& interleaved)
{
    std::vector<unsigned char> b(44);
    // The header counts frames, not samples, and a stereo frame is two samples, hence the division
    // by 2.
    wav_header(b.data(), rate, (uint32_t)(interleaved.size() / 2));
    for (int16_t s : interleaved) {
        b.push_back((unsigned char)s);
        b.push_back((unsigned char)((uint16_t)s >> 8));
    }
    return b;
}

TEST_F(RecordFiles, TheExportHoldsTheCallbacksMixFromTheStartWithTheVoiceCuesAndSilenceAfterTheMusic)
{
    // The music lasts 2000 / 8000 = 0.25 s, shorter than the export below, so the file must also
    // hold the silence that follows it.
    const int rate = 8000, music = 2000;
    std::vector<int16_t> pcm(2 * music);
    for (int i = 0; i < music; i++) {
        // The left channel climbs from -15000 to 1999 x 13 - 15000 = 10987, so neighbouring frames
        // differ and a shift by one frame would show up in the comparison.
        pcm[2 * i] = (int16_t)(i * 13 % 30000 - 15000);
        pcm[2 * i + 1] = (int16_t)(i % 2 ? 16384 : -16384);   // all of it under the mix's ceiling
    }
    std::vector<unsigned char> image = soundtrack_image(rate, pcm);
    ASSERT_EQ(load_soundtrack_image(image.data(), image.size()), 0);
    std::vector<int16_t> voice(VOICE_CLIP_FRAMES / 100, 8000);
    set_voice_clip(voice.data(), (int)voice.size());
    live_timeline.voice_count = 1;
    // The first term cancels the offset of the first beat, which leaves the cue 0.05 bars after
    // the start of the music. The whole clip then ends before frame 2000, which the count of cue
    // frames below relies on.
    live_timeline.voice_bar[0] = -FIRST_BEAT / SECONDS_PER_BAR + 0.05;  // frames 685 to 1849 of the music
    live_timeline.voice_gain[0] = 0.5f;
    music_position = 777;   // the export starts at frame 0 whatever the position was

    const double end = 0.30001;   // 2400.08 frames: 2401, of which 401 after the music
    long long frames = wav_frame_count(rate, end);
    ASSERT_EQ(frames, 2401);
    fs::path path = dir / "mix.wav";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    ASSERT_EQ(write_mix_wav(f, (uint32_t)frames), 0);
    // Closing flushes the buffered samples; the file is read back by its path further down.
    std::fclose(f);

    // What the callback gives from frame 0, in blocks of another size.
    music_position = 0;
    std::vector<float> expected((size_t)frames * 2);
    // The blocks are 1000, 1000 and 401 frames. Equal output shows that the mix does not depend on
    // how the frames are split up. A frame is two floats, hence 2 x at for the offset and n x 8
    // for the length in bytes.
    for (long long at = 0; at < frames; at += 1000) {
        long long n = frames - at < 1000 ? frames - at : 1000;
        audio_callback(nullptr, (Uint8*)(expected.data() + 2 * at), (int)(n * 8));
    }
    std::string wav = read_file_text(path);
    // This has to stop the test on a mismatch, because the loop below indexes the text up to the
    // last expected sample.
    ASSERT_EQ(wav.size(), 44 + 4 * (size_t)frames);
    unsigned char header[WAV_HEADER_BYTES];
    wav_header(header, rate, (uint32_t)frames);
    EXPECT_EQ(std::memcmp(wav.data(), header, 44), 0);
    for (long long i = 0; i < 2 * frames; i++) {
        // lrint rounds to nearest with ties to even in the default rounding mode, the same rule
        // the wav_sample cases set out.
        long rounded = std::lrint((double)expected[i] * 32767.0);
        ASSERT_EQ(s16_at(wav, 44 + 2 * i), rounded) << "sample " << i;
    }
    int cue_frames = 0;
    // Music alone comes out as sample / 32768, which a float holds exactly, so a left sample
    // differs only where the voice is added. The voice is a constant 8000 at gain 0.5, never zero,
    // so the count equals the clip's length only if all of it was mixed in.
    for (int i = 0; i < music; i++) cue_frames += expected[2 * i] != pcm[2 * i] / 32768.0f;
    EXPECT_EQ(cue_frames, (int)voice.size()) << "the voice cue is in the mix";
    EXPECT_EQ(s16_at(wav, 44 + 4 * 2400), 0) << "silence after the music";
    EXPECT_EQ(s16_at(wav, 44 + 4 * 1 + 2), 16384) << "16384 / 32768 x 32767 = 16383.5, to even";
    EXPECT_EQ(s16_at(wav, 44 + 2), -16384) << "-16383.5, to even";
    // The cues and the clip outlive this test, so they are taken out again before another test in
    // the same process mixes audio.
    live_timeline.voice_count = 0;
    set_voice_clip(nullptr, 0);
}

TEST_F(RecordFiles, TheAudioFileIsNewAndNeverAnExistingOne)
{
    std::string video = (dir / "show.mp4").string();
    // The 40 extra bytes leave room for the ending that is added to the video's path, such as
    // .audio-100.wav.
    char name[RECORD_PATH_MAX + 40];
    FILE* f = create_audio_file(video.c_str(), name, sizeof name);
    ASSERT_TRUE(f);
    std::fclose(f);
    EXPECT_EQ(std::string(name), video + ".audio.wav");

    // Taken names (a file, a link to a file of the user's, a dangling link) are passed over untouched.
    write_file_text(dir / "keep.txt", "the user's");
    // Opening these names for writing in the usual way would follow the links: the first would
    // empty keep.txt and the second would create the file nowhere. Both names must count as taken,
    // which makes -4 the first free one.
    fs::create_symlink(dir / "keep.txt", video + ".audio-2.wav");
    fs::create_symlink(dir / "nowhere", video + ".audio-3.wav");
    f = create_audio_file(video.c_str(), name, sizeof name);
    ASSERT_TRUE(f);
    std::fputs("new", f);
    std::fclose(f);
    EXPECT_EQ(std::string(name), video + ".audio-4.wav");
    EXPECT_EQ(read_file_text(dir / "keep.txt"), "the user's");
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
    // The file from the first call is still there and empty, so the second call neither reused it
    // nor wrote into it.
    EXPECT_EQ(read_file_text(video + ".audio.wav"), "");
}

TEST_F(RecordFiles, AnUnwritableFolderGivesNoFileAndTheNameTried)
{
    std::string video = (dir / "no" / "such" / "folder" / "show.mp4").string();
    char name[RECORD_PATH_MAX + 40];
    EXPECT_EQ(create_audio_file(video.c_str(), name, sizeof name), nullptr);
    // The name is filled in on failure too, so that a message can tell which file could not be
    // made.
    EXPECT_EQ(std::string(name), video + ".audio.wav");
    // Root may write to a folder whatever its permission bits say, so this part would fail for
    // that user.
    if (geteuid() != 0) {
        fs::create_directories(dir / "ro");
        fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
        video = (dir / "ro" / "show.mp4").string();
        EXPECT_EQ(create_audio_file(video.c_str(), name, sizeof name), nullptr);
        fs::permissions(dir / "ro", fs::perms::owner_all);
    }
}

// ---- the encoder's arguments ---------------------------------------------------------------

static std::vector<std::string> args_of(const encoder_command& c)
{
    std::vector<std::string> v;
    for (int i = 0; i < c.argc; i++) v.push_back(c.argv[i]);
    // The exec family of calls finds the end of the arguments by a null pointer, so the slot after
    // the last one must hold it.
    EXPECT_EQ(c.argv[c.argc], nullptr);
    return v;
}

struct path_case {
    const char* name;
    const char* path;
};
class EncoderArguments : public testing::TestWithParam<path_case> {};
// Turned the right way up, then converted by the BT.709 matrix to video-range 4:2:0.
static const char* const BT709_FILTERS = "vflip,scale=out_color_matrix=bt709:out_range=tv,format=yuv420p";

TEST_P(EncoderArguments, KeepTheirOrderAndPassEveryPathAsAPlainFile)
{
    std::string out = GetParam().path, audio = out + ".audio.wav";
    encoder_command c;
    ASSERT_EQ(build_encoder_command(&c, 160, 90, 10, audio.c_str(), out.c_str()), 0);
    // ffmpeg applies options to the next input or output named, so the raw format, size and rate
    // must stand before "-i -", and the codec options after the inputs. The file: prefix keeps
    // ffmpeg from reading a name as an option or a protocol.
    std::vector<std::string> expected = {
        "ffmpeg", "-y", "-loglevel", "error", "-stats", "-f", "rawvideo", "-pix_fmt", "rgba", "-s", "160x90",
        "-r", "10", "-i", "-", "-i", "file:" + audio, "-vf", BT709_FILTERS, "-c:v", "libx264", "-preset",
        "medium", "-crf", "17", "-pix_fmt", "yuv420p", "-profile:v", "high", "-colorspace", "bt709",
        "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv", "-c:a", "aac", "-b:a", "320k",
        "-aac_pns", "0", "-movflags", "+faststart", "file:" + out};
    EXPECT_EQ(args_of(c), expected);

    // A null audio path drops the second input along with the audio codec options; the rest stays
    // in the same order.
    ASSERT_EQ(build_encoder_command(&c, 1280, 720, 60, nullptr, out.c_str()), 0);
    std::vector<std::string> silent = {
        "ffmpeg", "-y", "-loglevel", "error", "-stats", "-f", "rawvideo", "-pix_fmt", "rgba", "-s", "1280x720",
        "-r", "60", "-i", "-", "-vf", BT709_FILTERS, "-c:v", "libx264", "-preset", "medium", "-crf", "17",
        "-pix_fmt", "yuv420p", "-profile:v", "high", "-colorspace", "bt709", "-color_primaries", "bt709",
        "-color_trc", "bt709", "-color_range", "tv", "-movflags", "+faststart", "file:" + out};
    EXPECT_EQ(args_of(c), silent);
}

// A path has to arrive as one unchanged argument, whatever spaces, quotes or shell signs it holds.
// "file:x.mp4" gets the prefix as well and becomes "file:file:x.mp4", which names a file really
// called file:x.mp4.
INSTANTIATE_TEST_SUITE_P(
    AwkwardPaths, EncoderArguments,
    testing::Values(path_case{"Plain", "show.mp4"}, path_case{"Apostrophe", "it's a show.mp4"},
                    path_case{"CommandSubstitution", "$(touch pwned).mp4"}, path_case{"Backquotes", "`id`.mp4"},
                    path_case{"LeadingDash", "-y.mp4"}, path_case{"PipeUrl", "pipe:1"},
                    path_case{"TcpUrl", "tcp://127.0.0.1:9/x.mp4"}, path_case{"AlreadyFilePrefixed", "file:x.mp4"},
                    path_case{"AbsoluteWithSpaces", "/tmp/a b/c d.mkv"}, path_case{"Semicolon", "a;rm -rf b.mp4"}),
    [](const testing::TestParamInfo<path_case>& i) { return i.param.name; });

TEST(EncoderCommand, RefusesAPathLongerThanTheLimitAndAnEmptyOne)
{
    std::string longest(RECORD_PATH_MAX, 'a'), too_long(RECORD_PATH_MAX + 1, 'a');
    // The audio path is 14 characters longer than the video's limit and must still be accepted,
    // since a name made from the longest video path can be that long.
    std::string audio = longest + ".audio-100.wav";
    encoder_command c;
    EXPECT_EQ(build_encoder_command(&c, 64, 36, 60, audio.c_str(), longest.c_str()), 0);
    // The longest path arrives whole, not cut off by a buffer.
    EXPECT_EQ(std::string(c.argv[c.argc - 1]), "file:" + longest);
    EXPECT_EQ(build_encoder_command(&c, 64, 36, 60, nullptr, too_long.c_str()), 1);
    EXPECT_EQ(build_encoder_command(&c, 64, 36, 60, nullptr, ""), 1);
    EXPECT_EQ(build_encoder_command(&c, 64, 36, 60, nullptr, nullptr), 1);
}

// ---- picture size --------------------------------------------------------------------------

struct size_case {
    const char* name;
    int width, height;
    bool ok;
    const char* reason;   // a piece of the message
};
class RecordSize : public testing::TestWithParam<size_case> {};

TEST_P(RecordSize, IsPositiveEvenAndWithinTheDriversLimits)
{
    // The smallest limit counts for each side: width stops at 8192 and height at 4096, which are
    // the numbers the message must show.
    const picture_limits limits = {16384, 8192, 16384, 4096};
    char msg[256] = "";
    const size_case& c = GetParam();
    EXPECT_EQ(check_record_size(c.width, c.height, limits, msg, sizeof msg), c.ok ? 0 : 1) << msg;
    if (!c.ok) {
        EXPECT_NE(std::string(msg).find(c.reason), std::string::npos) << msg;
        EXPECT_EQ(std::string(msg).find('\n'), std::string::npos);
    }
}
// 4:2:0 video halves the colour planes both ways, hence the even sides. 8194 and 4098 are even, so
// only the upper limit can refuse them. The huge size is even too, and its product would overflow
// an int, so it must be turned away side by side.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordSize,
    testing::Values(size_case{"Default", 1280, 720, true, ""}, size_case{"Preview", 160, 90, true, ""},
                    size_case{"Smallest", 2, 2, true, ""}, size_case{"AtTheLimits", 8192, 4096, true, ""},
                    size_case{"OddWidth", 161, 90, false, "even"}, size_case{"OddHeight", 160, 91, false, "even"},
                    size_case{"ZeroWidth", 0, 720, false, "above 0"},
                    size_case{"NegativeHeight", 1280, -720, false, "above 0"},
                    size_case{"WiderThanARenderbuffer", 8194, 720, false, "at most 8192x4096"},
                    size_case{"TallerThanTheViewport", 1280, 4098, false, "at most 8192x4096"},
                    size_case{"Huge", 2147483646, 2147483646, false, "at most"}),
    [](const testing::TestParamInfo<size_case>& i) { return i.param.name; });
