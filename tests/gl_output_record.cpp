// Recording with a real GL context and frames of known colours: what ffmpeg gets and makes of them,
// and what a recording does when the encoder is missing, stops early or dies (stand-ins on PATH).
#include "output/record.h"
#include "audio/audio.h"
#include "platform/platform.h"
#include "support/files.h"
#include "support/gl_program.h"
#include "support/media_probe.h"
#include "timeline/timeline.h"
#include <gtest/gtest.h>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

// Both sizes are even, as the 4:2:0 video needs. A frame is 64 x 36 x 4 = 9,216 bytes of RGBA, and
// at 10 fps a job of 2.0 s makes 20 frames.
static const int W = 64, H = 36, FPS = 10;

// Frame i: the top half (as seen) red with a frame-numbered green, the bottom half blue.
static void draw_known_frame(void*, long i, double, double, unsigned framebuffer, int width, int height)
{
    gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl.Enable(GL_SCISSOR_TEST);
    // Scissor rows count from the bottom, so the rows from height / 2 upwards are the half seen on
    // top. An odd height gives its extra row to this half, leaving no gap.
    gl.Scissor(0, height / 2, width, height - height / 2);
    // Green is i * 8 out of 255, so the stored byte is i * 8 exactly: 0 in frame 0, 152 in frame
    // 19. From frame 32 on it clamps to 255, so tests that read the colours must stay below that.
    gl.ClearColor(1.0f, (float)(i * 8) / 255.0f, 0.0f, 1.0f);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    gl.Scissor(0, 0, width, height / 2);
    gl.ClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    // The scissor test is context state and would go on clipping later clears and blits if it
    // stayed enabled.
    gl.Disable(GL_SCISSOR_TEST);
}

// A soundtrack of noise at 44,100 Hz (whose correlation shows a shift at once), loaded as the music.
static void load_noise_soundtrack(double seconds)
{
    int frames = (int)(seconds * 44100);
    // 44 bytes of WAV header, then 4 bytes a frame: two channels of 16 bits.
    std::vector<unsigned char> image(44 + 4 * (size_t)frames);
    wav_header(image.data(), 44100, (uint32_t)frames);
    // A fixed seed gives the same noise in each run, so a failing comparison can be repeated.
    uint32_t x = 12345;
    for (int i = 0; i < 2 * frames; i++) {
        x = x * 1664525u + 1013904223u;
        // The upper 16 bits are taken because the low bits of such a generator repeat after short
        // periods. The result lies between -8000 and 7999, about a quarter of full scale, which
        // leaves the mix headroom.
        int16_t s = (int16_t)((int)(x >> 16) % 16000 - 8000);
        // WAV samples are little-endian: low byte first, then the high byte, whatever the byte
        // order of the machine.
        image[44 + 2 * i] = (unsigned char)s;
        image[45 + 2 * i] = (unsigned char)((uint16_t)s >> 8);
    }
    // A failing ASSERT leaves just this helper; the calling test carries on and fails later on its
    // own checks.
    ASSERT_EQ(load_soundtrack_image(image.data(), image.size()), 0);
}

// One GL context serves the whole suite, while each test gets its own folder and works inside it,
// so plain names such as "show.mp4" land there. A typical test builds a job, changes what it
// needs, passes it to run() and then compares the exit code, the printed text and the names left
// in the folder. PATH and the working directory are process-wide, so TearDown puts both back.
class Record : public testing::Test {
protected:
    fs::path dir;
    fs::path old_cwd;
    std::string old_path;

    static void SetUpTestSuite() { ASSERT_EQ(open_test_context(), ""); }
    static void TearDownTestSuite() { close_test_context(); }

    void SetUp() override
    {
        // The process id and the test name keep test programs running at the same time out of each
        // other's folders.
        dir = fs::temp_directory_path() / ("grim-rec-" + std::to_string(getpid()) + "-" +
                                           testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "bin");
        old_cwd = fs::current_path();
        fs::current_path(dir);
        const char* p = std::getenv("PATH");
        // The value is copied because changing PATH later may invalidate the pointer from getenv.
        // A missing PATH becomes an empty string, since a std::string cannot be built from null.
        old_path = p ? p : "";
        // Without voice cues the mix consists of the music alone, which the sound comparison
        // relies on.
        live_timeline.voice_count = 0;
    }
    void TearDown() override
    {
        platform_set_env("PATH", old_path.c_str());
        // The folder must be left before it is removed: a process standing in a deleted directory
        // gets an error when it asks for its current path, as SetUp does.
        fs::current_path(old_cwd);
        fs::remove_all(dir);
    }
    // A stand-in "ffmpeg" first on PATH.
    void fake_ffmpeg(const std::string& body)
    {
        write_file_text(dir / "bin" / "ffmpeg", "#!/bin/sh\n" + body);
        fs::permissions(dir / "bin" / "ffmpeg", fs::perms::owner_all);
        // The old PATH stays behind the new folder because the scripts call head, cat and sleep.
        // It is built from old_path, so a second call in one test replaces the script without
        // lengthening PATH.
        platform_set_env("PATH", ((dir / "bin").string() + ":" + old_path).c_str());
    }
    record_job job(const char* path, double seconds, bool sound = true, bool write_behind = true)
    {
        // Value-initialised, so fields that are not assigned below, such as the encoder limit and
        // the user pointer, hold no garbage.
        record_job j = {};
        j.output_path = path;
        j.width = W;
        j.height = H;
        j.fps = FPS;
        j.end_seconds = seconds;
        j.with_sound = sound;
        j.write_behind = write_behind;
        j.draw = draw_known_frame;
        return j;
    }
    // Frames of 640 x 360: the pipe (1 MiB at most) holds one, so an encoder that stops reading is noticed.
    static record_job larger_than_the_pipe(record_job j)
    {
        // 640 x 360 x 4 = 921,600 bytes. A pipe of 1,048,576 bytes takes the first frame, but the
        // second has to wait for a reader.
        j.width = 640;
        j.height = 360;
        return j;
    }
    // What the recording printed; its exit code in *code.
    std::string run(const record_job& j, int* code)
    {
        // The capture redirects the stderr descriptor itself, so what the encoder process prints
        // is caught along with the recorder's own messages.
        testing::internal::CaptureStderr();
        *code = record_video(j, nullptr);
        return testing::internal::GetCapturedStderr();
    }
    // Every name in the folder but the stand-in's.
    std::set<std::string> files()
    {
        // Returning the whole set lets a test demand exact contents: a forgotten audio file or a
        // stray output fails the comparison, not just a missing video.
        std::set<std::string> names;
        for (const fs::directory_entry& e : fs::directory_iterator(dir))
            if (e.path().filename() != "bin") names.insert(e.path().filename().string());
        return names;
    }
};

TEST_F(Record, FramesAndTheMixReachTheVideoTheRightWayUp)
{
    // The noise lasts longer than the 2.0 s of video, so there is music under the whole recording
    // and silence cannot pass for a match.
    load_noise_soundtrack(2.5);
    int code = -1;
    std::string err = run(job("show.mp4", 2.0), &code);
    EXPECT_EQ(code, 0) << err;
    EXPECT_NE(err.find("    0 s of 2 s rendered\n"), std::string::npos) << err;
    EXPECT_NE(err.find("show.mp4: 20 frames 64x36 @ 10 fps in "), std::string::npos) << err;
    EXPECT_NE(err.find(" s, ffmpeg ok\n"), std::string::npos) << err;
    EXPECT_EQ(files(), std::set<std::string>{"show.mp4"}) << "the audio file is gone";

    std::vector<media_stream> streams = probe_streams("show.mp4");
    media_stream v = stream_of_type(streams, "video"), a = stream_of_type(streams, "audio");
    EXPECT_EQ(v["codec_name"], "h264");
    EXPECT_EQ(v["profile"], "High");
    EXPECT_EQ(v["pix_fmt"], "yuv420p");
    EXPECT_EQ(v["r_frame_rate"], "10/1");
    EXPECT_EQ(v["nb_read_frames"], "20");
    EXPECT_EQ(v["color_space"], "bt709");
    EXPECT_EQ(v["color_primaries"], "bt709");
    EXPECT_EQ(v["color_transfer"], "bt709");
    EXPECT_EQ(v["color_range"], "tv");
    EXPECT_EQ(a["codec_name"], "aac");
    EXPECT_EQ(a["channels"], "2");
    EXPECT_EQ(a["sample_rate"], "44100");

    // Top red, bottom blue, green counting up with the frame.
    std::string rgb = decode_video_rgb("show.mp4");
    ASSERT_EQ(rgb.size(), (size_t)20 * W * H * 3);
    // The step of 19 visits just frames 0 and 19, the first and the last. Their green values, 0
    // and 152, also show that no frame was dropped or repeated at either end.
    for (int f = 0; f < 20; f += 19) {
        // Row 4, column 8 of the frame: far enough from the border between the halves that chroma
        // subsampling and compression do not mix the colours. The decoded rows run from the top
        // down.
        const unsigned char* top = (const unsigned char*)rgb.data() + (size_t)f * W * H * 3 + (4 * W + 8) * 3;
        // H - 8 = 28 rows further down, thus row 32, the same distance inside the blue half.
        const unsigned char* bottom = top + (size_t)(H - 8) * W * 3;
        EXPECT_GT(top[0], 230) << "frame " << f;
        EXPECT_NEAR(top[1], f * 8, 8) << "frame " << f;
        EXPECT_LT(top[2], 25) << "frame " << f;
        EXPECT_LT(bottom[0], 25) << "frame " << f;
        EXPECT_GT(bottom[2], 230) << "frame " << f;
    }

    // The luma the BT.709 matrix gives in video range: 16 + 219 x (0.2126 R + 0.7152 G + 0.0722 B); the
    // BT.601 one would be 81 for red and 41 for blue.
    std::string yuv = decode_video_yuv420("show.mp4");
    // 4:2:0 stores one luma byte a pixel and two chroma planes of a quarter the size: 64 x 36 x 3
    // / 2 = 3,456 bytes a frame.
    ASSERT_EQ(yuv.size(), (size_t)20 * W * H * 3 / 2);
    const unsigned char* luma = (const unsigned char*)yuv.data();
    // Frame 0 is read because its green is 0, leaving pure red: 16 + 219 x 0.2126 = 62.6. Blue
    // comes to 31.8, so a tolerance of 2 still tells the two matrices apart.
    EXPECT_NEAR(luma[4 * W + 8], 16 + 219 * 0.2126, 2.0) << "red";
    EXPECT_NEAR(luma[(H - 4) * W + 8], 16 + 219 * 0.0722, 2.0) << "blue";

    // The decoded sound is the callback's mix from the start, not shifted.
    std::vector<int16_t> decoded = decode_audio("show.mp4");
    ASSERT_GT(decoded.size(), (size_t)2 * 44100);
    // The callback plays on from music_position, so it must be set back to the start before the
    // reference mix is made.
    music_position = 0;
    // 88,200 frames of two floats are 2 s at 44,100 Hz, the length of the video.
    std::vector<float> mix(2 * 88200);
    audio_callback(nullptr, (Uint8*)mix.data(), (int)(mix.size() * 4));
    std::vector<float> heard(88200), played(88200);
    for (size_t i = 0; i < heard.size(); i++) {
        played[i] = mix[2 * i];
        // One channel is enough to find a shift. Samples missing at the end count as silence, so a
        // shorter decode lowers the peak and does not read past the data.
        heard[i] = i < decoded.size() / 2 ? decoded[2 * i] / 32768.0f : 0.0f;
    }
    double peak = 0;
    // Both results matter: a lag is found even for unrelated sounds, so the peak has to show that
    // the two really match at lag 0.
    EXPECT_EQ(best_lag(played, heard, 300, &peak), 0);
    EXPECT_GE(peak, 0.95);
}

TEST_F(Record, TheSoundOfTheVideoStaysUnderTheStreamingCeilingWhereTheVoiceEntersOverTheMusic)
{
    ASSERT_EQ(load_soundtrack(), 0);
    live_timeline.voice_count = 1;   // the show's cue, on a loud bar
    live_timeline.voice_bar[0] = 30;
    live_timeline.voice_gain[0] = 0.35f;
    int code = -1;
    std::string err = run(job("voice.mp4", 56.0), &code);   // the cue enters at 52.9 s
    // Reset before the ASSERT below, which would leave the test at once and keep the cue in the
    // shared timeline.
    live_timeline.voice_count = 0;
    ASSERT_EQ(code, 0) << err;
    loudness l = measure_loudness("voice.mp4");
    // The limit is checked on the encoded file because lossy coding can push peaks above those of
    // the mix.
    EXPECT_LE(l.true_peak_dbtp, -1.0) << "after the AAC encoder too";
}

TEST_F(Record, AwkwardNamesAreWrittenAsExactlyThatFileAndRunNoCommand)
{
    // In order: shell quotes and command substitution, a leading dash that reads like an option,
    // and two prefixes ffmpeg would take for protocols. A command that ran would leave a "pwned"
    // file and break the comparison of the folder's contents.
    const char* names[] = {"it's $(touch pwned) `touch pwned2`.mp4", "-y.mp4", "pipe:1.mp4", "tcp:x.mp4"};
    for (const char* name : names) {
        int code = -1;
        std::string err = run(job(name, 0.5, false), &code);
        EXPECT_EQ(code, 0) << name << "\n" << err;
        EXPECT_NE(err.find("music not found: the video is silent\n"), std::string::npos) << err;
        EXPECT_EQ(files(), std::set<std::string>{name}) << name;
        EXPECT_EQ(stream_of_type(probe_streams(name), "video")["nb_read_frames"], "5") << name;
        fs::remove(dir / name);
    }
}

TEST_F(Record, AnEncoderThatStopsReadingFailsTheRecordingAndTheAudioFileGoes)
{
    load_noise_soundtrack(1.0);
    // The 16th argument is the audio file, so this script depends on the order of the encoder's
    // command line. It reads 20,000 bytes, less than one large frame, and then exits with 0: the
    // failure has to come from the broken pipe and not from the exit code.
    fake_ffmpeg("test -f \"${16#file:}\" && echo audio-file-present >&2\nhead -c 20000 >/dev/null\nexit 0\n");
    for (bool behind : {false, true}) {
        int code = -1;
        std::string err = run(larger_than_the_pipe(job("short.mp4", 3.0, true, behind)), &code);
        EXPECT_EQ(code, 1);
        EXPECT_NE(err.find("audio-file-present"), std::string::npos) << err;
        EXPECT_NE(err.find("ffmpeg stopped\n"), std::string::npos) << err;
        // The summary gives the planned count, 3.0 s x 10 fps = 30, although the encoder took less
        // than one frame.
        EXPECT_NE(err.find("short.mp4: 30 frames 640x360 @ 10 fps in "), std::string::npos) << err;
        EXPECT_NE(err.find(", ffmpeg FAILED\n"), std::string::npos) << err;
        EXPECT_TRUE(files().empty());
    }
}

TEST_F(Record, AnEncoderKilledMidRunFailsTheRecordingWithoutEndingTheProgram)
{
    // $$ is the script's own process, so the encoder dies by a signal and has no exit code.
    // Writing to its pipe then raises SIGPIPE, whose default action would end this test program
    // too.
    fake_ffmpeg("head -c 50000 >/dev/null\nkill -9 $$\n");
    for (bool behind : {false, true}) {
        int code = -1;
        std::string err = run(larger_than_the_pipe(job("killed.mp4", 3.0, false, behind)), &code);
        EXPECT_EQ(code, 1);
        EXPECT_NE(err.find("ffmpeg stopped\n"), std::string::npos) << err;
        EXPECT_NE(err.find(", ffmpeg FAILED\n"), std::string::npos) << err;
    }
}

// The frames as the encoder receives them: RGBA rows, bottom row first, frame after frame.
static std::string expected_frames(int frames)
{
    std::string all;
    for (int i = 0; i < frames; i++) {
        std::string frame((size_t)W * H * 4, '\0');
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                unsigned char* p = (unsigned char*)&frame[((size_t)y * W + x) * 4];
                bool top = y >= H / 2;   // GL rows count upwards
                p[0] = top ? 255 : 0;
                // Must follow draw_known_frame, whose colours are repeated here as bytes. The cast
                // holds i * 8 up to frame 31 (248); the test asks for 20 frames.
                p[1] = top ? (unsigned char)(i * 8) : 0;
                p[2] = top ? 0 : 255;
                p[3] = 255;
            }
        all += frame;
    }
    return all;
}

// A stand-in line that writes a few bytes into the file named by the encoder's last argument.
static const char* const WRITE_THE_OUTPUT = "for last; do :; done\necho video > \"${last#file:}\"\n";

TEST_F(Record, WritingBehindHandsTheEncoderTheSameBytesAsThePlainWrite)
{
    // The script saves its input under a name taken from GRIM_MODE, which it inherits, so the two
    // runs leave separate files to compare.
    fake_ffmpeg(std::string("cat > \"frames-$GRIM_MODE.raw\"\n") + WRITE_THE_OUTPUT);
    for (bool behind : {false, true}) {
        platform_set_env("GRIM_MODE", behind ? "behind" : "plain");
        int code = -1;
        std::string err = run(job("bytes.mp4", 2.0, false, behind), &code);
        EXPECT_EQ(code, 0) << err;
    }
    platform_set_env("GRIM_MODE", nullptr);
    std::string plain = read_file_text(dir / "frames-plain.raw"), behind = read_file_text(dir / "frames-behind.raw");
    EXPECT_EQ(plain.size(), (size_t)20 * W * H * 4);
    // Compared inside EXPECT_TRUE so that a failure does not print 184,320 bytes of pixels. The
    // size check above tells a cut-off stream from a wrong picture.
    EXPECT_TRUE(plain == expected_frames(20));
    EXPECT_TRUE(behind == plain);
}

TEST_F(Record, AnEncoderFailingAtTheEndFailsTheRecording)
{
    // All input is read before the exit with 1, so no write fails and the exit code alone must
    // fail the recording. That is why "ffmpeg stopped" must be absent.
    fake_ffmpeg("cat >/dev/null\nexit 1\n");
    int code = -1;
    std::string err = run(job("late.mp4", 1.0, false), &code);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(err.find("ffmpeg stopped"), std::string::npos) << err;
    EXPECT_NE(err.find("late.mp4: 10 frames 64x36 @ 10 fps in "), std::string::npos) << err;
    EXPECT_NE(err.find(", ffmpeg FAILED\n"), std::string::npos) << err;
}

TEST_F(Record, AnEncoderThatTakesNothingMeetsTheTimeLimitAndIsStopped)
{
    load_noise_soundtrack(1.0);
    // exec puts sleep in place of the shell, so stopping the encoder's process stops the sleeper
    // itself and no orphan is left behind.
    fake_ffmpeg("exec sleep 100000\n");
    for (bool behind : {false, true}) {
        record_job j = larger_than_the_pipe(job("stuck.mp4", 30.0, true, behind));
        j.encoder_limit_ms = 500;
        int code = -1;
        auto start = std::chrono::steady_clock::now();
        std::string err = run(j, &code);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(code, 1);
        EXPECT_NE(err.find("\nffmpeg stopped reading\n  (nothing taken for 0.5 s)\n"), std::string::npos) << err;
        EXPECT_NE(err.find("stuck.mp4: 300 frames 640x360 @ 10 fps in "), std::string::npos) << err;
        EXPECT_NE(err.find(", ffmpeg FAILED\n"), std::string::npos) << err;
        EXPECT_LT(seconds, 20.0) << "the limit, then the time the encoder gets to end";
        EXPECT_TRUE(files().empty()) << "the audio file is gone";
    }
}

TEST_F(Record, AnEncoderThatEndsWellWithoutWritingTheVideoFailsTheRecording)
{
    // The exit code is 0 and all the frames are taken, so the absent file is the one sign of
    // failure.
    fake_ffmpeg("cat >/dev/null\nexit 0\n");
    int code = -1;
    std::string err = run(job("missing.mp4", 1.0, false), &code);
    EXPECT_EQ(code, 1);
    EXPECT_NE(err.find("ffmpeg ended without writing missing.mp4\n"), std::string::npos) << err;
    EXPECT_NE(err.find(", ffmpeg FAILED\n"), std::string::npos) << err;
    // Nor does a video of an earlier run count as written.
    write_file_text(dir / "old.mp4", "an earlier recording");
    err = run(job("old.mp4", 1.0, false), &code);
    EXPECT_EQ(code, 1);
    EXPECT_NE(err.find("ffmpeg ended without writing old.mp4\n"), std::string::npos) << err;
    // The earlier file must also survive untouched, since nothing was written in its place.
    EXPECT_EQ(read_file_text(dir / "old.mp4"), "an earlier recording");
    // An empty file is no video either.
    fake_ffmpeg("cat >/dev/null\nfor last; do :; done\n: > \"${last#file:}\"\n");
    err = run(job("empty.mp4", 1.0, false), &code);
    EXPECT_EQ(code, 1);
    EXPECT_NE(err.find("ffmpeg ended without writing empty.mp4\n"), std::string::npos) << err;
}

// Frame 3 of a recording asks it to stop, as a user's SIGTERM or Ctrl-C would.
static void draw_then_ask_to_stop(void* user, long i, double t, double dt, unsigned framebuffer, int width, int height)
{
    draw_known_frame(user, i, t, dt, framebuffer, width, height);
    // The signal goes out after the fourth frame is drawn. Its number comes through the job's user
    // pointer, so one callback serves both signals.
    if (i == 3) kill(getpid(), *(int*)user);
}

TEST_F(Record, AStopRequestEndsTheRecordingInOrder)
{
    load_noise_soundtrack(1.0);
    // The stand-in takes every frame and leaves the video, so only the request can fail the recording.
    fake_ffmpeg(std::string("cat > frames.raw\n") + WRITE_THE_OUTPUT);
    for (int signal : {SIGTERM, SIGINT}) {
        // Repeated for each signal: a request left over from the SIGTERM round would stop the
        // SIGINT recording before its first frame.
        ASSERT_EQ(platform_catch_stop_requests(), 0);
        record_job j = job("stopped.mp4", 30.0);
        j.draw = draw_then_ask_to_stop;
        j.user = &signal;
        int code = -1;
        std::string err = run(j, &code);
        EXPECT_EQ(code, 1);
        std::string name = signal == SIGTERM ? "SIGTERM" : "SIGINT";
        EXPECT_NE(err.find("\nrecording stopped by " + name + "\n"), std::string::npos) << err;
        EXPECT_NE(err.find("stopped.mp4: 300 frames 64x36 @ 10 fps in "), std::string::npos) << err;
        EXPECT_NE(err.find(", ffmpeg FAILED\n"), std::string::npos) << err;
        EXPECT_EQ(err.find("10 s of 30 s rendered"), std::string::npos) << "no frame after the request: " << err;
        // Frames 0 to 3 are the most that can arrive: 4 x 9,216 = 36,864 bytes.
        EXPECT_LE(fs::file_size(dir / "frames.raw"), (size_t)4 * W * H * 4);
        EXPECT_EQ(files(), (std::set<std::string>{"frames.raw", "stopped.mp4"})) << "the audio file is gone";
    }
    ASSERT_EQ(platform_catch_stop_requests(), 0);   // forget the request for the tests after this one
}

TEST_F(Record, FrameRatesOutsideOneTo240AreRefusedBeforeAnythingRuns)
{
    load_noise_soundtrack(1.0);
    // The script would leave a file named "ran" in the test's folder, so an empty folder proves
    // that neither it nor the audio export ran.
    fake_ffmpeg("touch ran\n");
    for (int fps : {0, -5, 241, 2000000000}) {
        record_job j = job("fps.mp4", 1.0);
        j.fps = fps;
        int code = -1;
        std::string err = run(j, &code);
        EXPECT_EQ(code, 1) << fps;
        EXPECT_EQ(err, "--fps " + std::to_string(fps) + ": the frame rate must be 1 to 240\n");
        EXPECT_TRUE(files().empty());
    }
}

TEST_F(Record, ANameWithoutAVideoContainersExtensionIsRefusedBeforeAnythingRuns)
{
    load_noise_soundtrack(1.0);
    fake_ffmpeg("touch ran\n");
    // The cases include an empty extension, a container name that is not the last extension, and
    // one that belongs to a folder: only the end of the file's own name counts.
    for (const char* name : {"-y", "noext", "show.", "show.webm", "show.mp4.txt", "a.mp4/noext", "show.wav"}) {
        int code = -1;
        std::string err = run(job(name, 1.0), &code);
        EXPECT_EQ(code, 1) << name;
        EXPECT_EQ(err, std::string("--record ") + name +
                           ": the name must end in the extension of a video container (.mp4 .m4v .mov .mkv .avi "
                           ".ts .m2ts .mts .flv)\n");
        EXPECT_TRUE(files().empty());
    }
}

TEST_F(Record, EveryContainerTakenHoldsTheVideoAndTheSound)
{
    load_noise_soundtrack(1.0);
    // The upper-case name checks that the extension is matched without regard to case.
    for (const char* name : {"a.mp4", "a.m4v", "a.mov", "A.MKV", "a.avi", "a.ts", "a.m2ts", "a.mts", "a.flv"}) {
        int code = -1;
        std::string err = run(job(name, 0.5), &code);
        EXPECT_EQ(code, 0) << name << "\n" << err;
        std::vector<media_stream> streams = probe_streams(name);
        EXPECT_EQ(stream_of_type(streams, "video")["nb_read_frames"], "5") << name;
        EXPECT_EQ(stream_of_type(streams, "video")["color_space"], "bt709") << name;
        EXPECT_EQ(stream_of_type(streams, "audio")["codec_name"], "aac") << name;
        fs::remove(dir / name);
    }
}

TEST_F(Record, NoEncoderOnThePathCannotStartAndLeavesNoFile)
{
    load_noise_soundtrack(1.0);
    // PATH holds nothing but the empty bin folder, which hides a real ffmpeg installed on the
    // machine.
    platform_set_env("PATH", (dir / "bin").c_str());
    int code = -1;
    std::string err = run(job("none.mp4", 1.0), &code);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(err, "cannot start ffmpeg\n");
    EXPECT_TRUE(files().empty());
}

TEST_F(Record, AnUnwritableFolderIsReportedBeforeAnythingRuns)
{
    load_noise_soundtrack(1.0);
    fake_ffmpeg("touch ran\n");
    int code = -1;
    std::string err = run(job("missing/folder/out.mp4", 1.0), &code);
    EXPECT_EQ(code, 1);
    // The message names the audio file because it is written first, beside the video, before the
    // encoder is started.
    EXPECT_EQ(err, "cannot write missing/folder/out.mp4.audio.wav\n  (No such file or directory)\n");
    EXPECT_TRUE(files().empty());
}

TEST_F(Record, AnOddOrHugeSizeIsRefusedBeforeAnythingRuns)
{
    load_noise_soundtrack(1.0);
    fake_ffmpeg("touch ran\n");
    // An odd width, a zero, a negative, and two sizes whose byte counts do not fit 32 bits: 2^20 x
    // 2^20 x 4 is 2^42.
    const int sizes[][2] = {{65, 36}, {64, 0}, {-64, 36}, {1 << 20, 1 << 20}, {2147483646, 2}};
    for (const auto& s : sizes) {
        record_job j = job("size.mp4", 1.0);
        j.width = s[0];
        j.height = s[1];
        int code = -1;
        std::string err = run(j, &code);
        EXPECT_EQ(code, 1) << s[0] << "x" << s[1];
        // rfind with position 0 can match just at the start, so this asks whether the message
        // begins with the refused size and leaves the reason open.
        EXPECT_EQ(err.rfind("--size " + std::to_string(s[0]) + "x" + std::to_string(s[1]) + ": ", 0), 0u) << err;
        EXPECT_TRUE(files().empty());
    }
}
