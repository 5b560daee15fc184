// Record mode as a user runs it: a short show into a video, checked with ffprobe and ffmpeg, and the
// faults a user can meet (no encoder, a dying encoder, bad folders, names and sizes).
#include "support/media_probe.h"
#include "support/run_program.h"
#include "audio/audio.h"
#include "timeline/timeline.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// The expected numbers below follow from this text: it ends at 3 s, so 10 frames a second make 30
// frames and 44100 samples a second make 132300 sample frames. Its one voice line is the cue
// counted later; change the text and those numbers must change with it.
static const char* const SHORT_SHOW =
    "section -0.862 intro kick=1 energy=0.5\nseg -1 vantora\nseg 0.5 title\nvoice 0.2 0.8\nend 3\n";
static const double LOAD_LIMIT_S = 600.0;   // loading with an empty shader cache on a busy machine

// The files of a run's folder, less the program and what every run keeps there (its log and guard file).
static std::set<std::string> folder(const std::string& dir)
{
    // A set has its own order, so the order in which the folder is read does not matter, and
    // comparing it for equality catches a missing file as well as one left behind. Folders count
    // by name; what lies inside them is not listed.
    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
        std::string n = e.path().filename().string();
        // With position 0, rfind can match only at the start of the name, so every name beginning
        // with "grim-opal-log" is left out. The other two must match in full: an unexpected
        // "grim-opal-..." file shows up and fails the comparison.
        if (n != "grim-opal" && n.rfind("grim-opal-log", 0) != 0 && n != "grim-opal-guard.txt") names.insert(n);
    }
    return names;
}

// A run folder with the short show and a bin/ folder for stand-ins, ahead of or instead of PATH.
static std::string show_folder(const std::string& timeline = SHORT_SHOW)
{
    std::string dir = run_dir_with_effects_off(SLOW_START_EFFECTS);  // the short shows need none of them
    write_run_file(dir, "show.txt", timeline);
    // Made even for tests that put nothing in it, which is why "bin" stands in the expected
    // listing of every run folder.
    fs::create_directories(fs::path(dir) / "bin");
    return dir;
}

// The directory on PATH that holds the program, or empty.
static std::string on_path(const std::string& program)
{
    // getenv gives null when PATH is not set, and a std::string must not be built from null.
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "";
    // Takes one entry off the front each turn: "/a::/b" gives "/a", then an empty entry, then
    // "/b", and the loop ends when nothing is left.
    while (!rest.empty()) {
        size_t colon = rest.find(':');
        // Without a colon the position is npos, and substr then takes all that remains: the last
        // entry.
        std::string d = rest.substr(0, colon);
        rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
        // An empty entry is skipped, or the lookup would test the bare name in the current folder.
        // Only existence is checked, not whether the file can be executed.
        if (!d.empty() && fs::exists(fs::path(d) / program)) return d;
    }
    return "";
}

static bool contains(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// Works in two halves: the program records in a process of its own, then the test plays the same
// show through the audio callback in this process and compares that mix with the sound decoded
// from the video.
TEST(AppRecord, AShortShowWithoutADisplayBecomesAVideoWithTheMix)
{
    std::string dir = show_folder();
    // A file of the user's where the audio file would go: the recording takes another name.
    write_run_file(dir, "out.mp4.audio.wav", "mine");
    program_run run = run_program({"--timeline", "show.txt", "--record", "out.mp4", "--fps", "10", "--size", "160x90"},
                                  {"-DISPLAY", "SDL_VIDEODRIVER=offscreen"}, LOAD_LIMIT_S, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The leading newline in these patterns ties the text to the start of a line, the trailing one
    // to its end.
    EXPECT_TRUE(contains(run.err, "\n    0 s of 3 s rendered\n")) << run.err;
    EXPECT_TRUE(contains(run.err, "\nout.mp4: 30 frames 160x90 @ 10 fps in ")) << run.err;
    EXPECT_TRUE(contains(run.err, " s, ffmpeg ok\n")) << run.err;
    // The "out.mp4.audio.wav" expected here is the user's own file; the recording's audio file,
    // under whatever name it took, would be one entry too many.
    EXPECT_EQ(folder(dir), (std::set<std::string>{"bin", "out.mp4", "out.mp4.audio.wav", "show.txt"}))
        << "the audio file is gone";
    EXPECT_EQ(fs::file_size(fs::path(dir) / "show.txt"), std::string(SHORT_SHOW).size());
    EXPECT_EQ(read_run_file(run, "out.mp4.audio.wav"), "mine") << "the user's file is untouched";
    // An activity is a line of its own beginning with "at ", so the search includes the newline
    // before it; the lines for switched-off effects may stay.
    std::string guard = read_run_file(run, "grim-opal-guard.txt");
    EXPECT_EQ(guard.find("\nat "), std::string::npos) << "an orderly end leaves no activity behind:\n" << guard;

    std::string video = dir + "/out.mp4";
    std::vector<media_stream> streams = probe_streams(video);
    media_stream v = stream_of_type(streams, "video"), a = stream_of_type(streams, "audio");
    EXPECT_EQ(v["codec_name"], "h264");
    EXPECT_EQ(v["profile"], "High");
    EXPECT_EQ(v["pix_fmt"], "yuv420p");
    EXPECT_EQ(v["width"], "160");
    EXPECT_EQ(v["height"], "90");
    EXPECT_EQ(v["r_frame_rate"], "10/1");
    // Counted by reading the stream instead of trusting the container's header: 3 s at 10 frames a
    // second.
    EXPECT_EQ(v["nb_read_frames"], "30");
    // Without these three tags a player has to guess the colour matrix, often from the picture
    // size, and may show other colours.
    EXPECT_EQ(v["color_space"], "bt709");
    EXPECT_EQ(v["color_primaries"], "bt709");
    EXPECT_EQ(v["color_transfer"], "bt709");
    EXPECT_EQ(a["codec_name"], "aac");
    EXPECT_EQ(a["channels"], "2");
    EXPECT_EQ(a["sample_rate"], "44100");

    // The mix of the audio callback for the same show, soundtrack and voice cue, from frame 0.
    ASSERT_EQ(apply_timeline_text(SHORT_SHOW), 0);
    // Makes sure the cue is part of the reference; without it the mix would be compared with a
    // soundtrack that lacks the voice.
    ASSERT_EQ(live_timeline.voice_count, 1);
    ASSERT_EQ(load_soundtrack(), 0);
    const int frames = 3 * 44100;
    // Two interleaved floats for each sample frame: 264600 values, left and right in turn.
    std::vector<float> mix(2 * (size_t)frames);
    // Shared with the callback, so it has to be set before the call.
    music_position = 0;
    // The length is in bytes: two channels of 4-byte floats are 8 bytes a frame, 1058400 in all.
    // Called directly, the callback needs no audio device.
    audio_callback(nullptr, (Uint8*)mix.data(), frames * 8);
    std::vector<int16_t> decoded = decode_audio(video);
    // The decoded sound may fall short by 2048 values, which is 1024 stereo frames or one AAC
    // frame, about 23 ms.
    ASSERT_GE(decoded.size(), (size_t)2 * frames - 2048);
    for (int channel = 0; channel < 2; channel++) {
        // heard starts as silence, so a tail missing within that allowance counts as zeros and
        // nothing is read past the end of decoded.
        std::vector<float> played(frames), heard(frames, 0.0f);
        for (int i = 0; i < frames; i++) {
            played[i] = mix[2 * (size_t)i + channel];
            // Frame 5 of channel 1 is value 2 * 5 + 1 = 11. Dividing by 32768 brings 16-bit
            // samples to the range of the float mix, -32768 becoming -1.0.
            if (2 * (size_t)i + channel < decoded.size()) heard[i] = decoded[2 * (size_t)i + channel] / 32768.0f;
        }
        double peak = 0;
        // Sound and picture must start together, so a shift of even one sample fails. The match
        // need only reach 0.95, since AAC is lossy and does not give the samples back exactly.
        EXPECT_EQ(best_lag(played, heard, 1000, &peak), 0) << "channel " << channel;
        EXPECT_GE(peak, 0.95) << "channel " << channel;
    }
}

TEST(AppRecord, AnEncoderKilledMidRunStopsTheRecordingAsFailed)
{
    std::string ffmpeg_dir = on_path("ffmpeg");
    ASSERT_FALSE(ffmpeg_dir.empty());
    // 120 s make 1200 frames, meant to keep the recording busy when the encoder dies.
    std::string dir = show_folder("section 0 a kick=1\nseg -1 title\nend 120\n");
    // The real encoder, killed outright three seconds after it started.
    write_run_file(dir, "bin/ffmpeg", "#!/bin/sh\n( sleep 3; kill -9 $$ ) &\nexec " + ffmpeg_dir + "/ffmpeg \"$@\"\n");
    // PATH lookup wants an executable file. In the script, $$ is the main shell's process id even
    // inside the background subshell, and exec keeps that id, so the kill hits the encoder itself.
    fs::permissions(fs::path(dir) / "bin/ffmpeg", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    program_run run = run_program({"--timeline", "show.txt", "--record", "cut.mp4", "--fps", "10", "--size", "160x90"},
                                  {"PATH=" + dir + "/bin:" + (path ? path : "")}, LOAD_LIMIT_S, dir);
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_TRUE(contains(run.err, "ffmpeg stopped\n")) << run.err;
    // The summary gives the length of the whole show, 120 s * 10 = 1200 frames, not the number the
    // encoder took.
    EXPECT_TRUE(contains(run.err, "\ncut.mp4: 1200 frames 160x90 @ 10 fps in ")) << run.err;
    EXPECT_TRUE(contains(run.err, ", ffmpeg FAILED\n")) << run.err;
    std::set<std::string> left = folder(dir);
    // Erasing a name that is not there does nothing, so the test holds whether or not a partial
    // video exists.
    left.erase("cut.mp4");  // whatever the encoder had written before it died
    EXPECT_EQ(left, (std::set<std::string>{"bin", "show.txt"}));
}

TEST(AppRecord, NoEncoderOnThePathCannotStart)
{
    std::string dir = show_folder();
    // Only what the test harness itself needs is on PATH.
    std::string timeout_dir = on_path("timeout");
    ASSERT_FALSE(timeout_dir.empty());
    // PATH is replaced below, not extended, so an ffmpeg installed on the machine cannot be found;
    // the link keeps timeout within reach.
    fs::create_symlink(fs::path(timeout_dir) / "timeout", fs::path(dir) / "bin/timeout");
    program_run run = run_program({"--timeline", "show.txt", "--record", "out.mp4", "--fps", "10", "--size", "160x90"},
                                  {"PATH=" + dir + "/bin"}, LOAD_LIMIT_S, dir);
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_TRUE(contains(run.err, "\ncannot start ffmpeg\n")) << run.err;
    EXPECT_FALSE(contains(run.err, "\nloading:\n")) << "refused before the programs are built";
    EXPECT_EQ(folder(dir), (std::set<std::string>{"bin", "show.txt"}));
}

TEST(AppRecord, AFolderThatCannotBeWrittenIsNamed)
{
    std::string dir = show_folder();
    // A plain file in the place of a folder makes the open fail for every user, root included,
    // which a folder without write permission would not.
    write_run_file(dir, "a-file", "not a folder");
    program_run run = run_program({"--timeline", "show.txt", "--record", "a-file/out.mp4", "--fps", "10", "--size",
                                   "160x90"}, {}, LOAD_LIMIT_S, dir);
    EXPECT_EQ(run.exit_code, 1) << run.err;
    // The audio file is the one named because opening it is what fails first.
    EXPECT_TRUE(contains(run.err, "\ncannot write a-file/out.mp4.audio.wav\n  (Not a directory)\n")) << run.err;
    EXPECT_FALSE(contains(run.err, "\nloading:\n")) << "refused before the programs are built";
    EXPECT_EQ(folder(dir), (std::set<std::string>{"a-file", "bin", "show.txt"}));
}

TEST(AppRecord, AwkwardFileNamesAreWrittenAsThatFileAndRunNothing)
{
    // The last one would be a network address to ffmpeg; here it is a file two folders down.
    const char* const names[] = {"-y it's $(touch pwned) `touch pwned2`.mp4", "pipe:1.mp4", "tcp://127.0.0.1:9/x.mp4"};
    // Each name gets a fresh folder. If a shell expanded the first one, "pwned" or "pwned2" would
    // appear in the listing; if ffmpeg took "pipe:1.mp4" as its pipe protocol, the video would
    // land on standard output, which is checked at the end.
    for (const char* name : names) {
        std::string dir = show_folder();
        fs::create_directories(fs::path(dir) / "tcp:/127.0.0.1:9");
        // --nosound only keeps the audio device closed: the video still carries the soundtrack.
        program_run run = run_program({"--timeline", "show.txt", "--record", name, "--fps", "10", "--size", "64x36",
                                       "--nosound"}, {}, LOAD_LIMIT_S, dir);
        EXPECT_EQ(run.exit_code, 0) << name << "\n" << run.err;
        EXPECT_TRUE(contains(run.err, std::string("\n") + name + ": 30 frames 64x36 @ 10 fps in ")) << run.err;
        // The first path component: the whole name for the first two, "tcp:" for the last, where
        // the set merges it with the folder's own entry.
        std::string top = fs::path(name).begin()->string();
        EXPECT_EQ(folder(dir), (std::set<std::string>{"bin", top, "show.txt", "tcp:"})) << name;
        if (top == "tcp:") {
            EXPECT_EQ(folder(dir + "/tcp:/127.0.0.1:9"), (std::set<std::string>{"x.mp4"}));
        }
        std::vector<media_stream> streams = probe_streams(dir + "/" + name);
        EXPECT_EQ(stream_of_type(streams, "video")["nb_read_frames"], "30") << name;
        EXPECT_EQ(stream_of_type(streams, "audio")["codec_name"], "aac") << name;
        EXPECT_TRUE(run.out.empty()) << "nothing went to standard output: " << run.out.size() << " bytes";
    }
}

TEST(AppRecord, OddOrHugeSizesAreRefused)
{
    struct size_case {
        const char* size;
        const char* message;
    };
    // yuv420p stores colour at half the width and height, which 161 does not allow. The second
    // message has no newline at its end, so it matches only the beginning of the line.
    const size_case cases[] = {{"161x90", "--size 161x90: width and height must be even for a yuv420p video\n"},
                               {"100000x100000", "--size 100000x100000: larger than this graphics driver renders"}};
    for (const size_case& c : cases) {
        std::string dir = show_folder();
        program_run run = run_program({"--timeline", "show.txt", "--record", "out.mp4", "--size", c.size}, {},
                                      LOAD_LIMIT_S, dir);
        EXPECT_EQ(run.exit_code, 1) << run.err;
        EXPECT_TRUE(contains(run.err, std::string("\n") + c.message)) << run.err;
        EXPECT_FALSE(contains(run.err, "\nloading:\n")) << "refused before the programs are built";
        EXPECT_EQ(folder(dir), (std::set<std::string>{"bin", "show.txt"}));
    }
}

// A stand-in first on PATH: the real encoder behind a script body that ends with "| ffmpeg".
static std::vector<std::string> stand_in(const std::string& dir, const std::string& body)
{
    write_run_file(dir, "bin/ffmpeg", "#!/bin/sh\n" + body);
    fs::permissions(fs::path(dir) / "bin/ffmpeg", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    return {"PATH=" + dir + "/bin:" + (path ? path : "")};
}

TEST(AppRecord, SigtermOrSigintEndsTheRecordingInOrder)
{
    std::string ffmpeg_dir = on_path("ffmpeg");
    ASSERT_FALSE(ffmpeg_dir.empty());
    for (const char* signal : {"TERM", "INT"}) {
        // The 576000 bytes in the script below are ten frames of 160 * 90 * 4 = 57600 bytes. After
        // the signal, cat keeps passing data on until the program closes the pipe, so the encoder
        // sees a normal end of input.
        std::string dir = show_folder("section 0 a kick=1\nseg -1 title\nend 120\n");
        // The real encoder; after ten frames of 160x90 have gone through it, the program gets the signal.
        std::vector<std::string> env = stand_in(
            dir, "{ head -c 576000; kill -" + std::string(signal) + " $PPID; cat; } | " + ffmpeg_dir + "/ffmpeg \"$@\"\n");
        program_run run = run_program({"--timeline", "show.txt", "--record", "cut.mp4", "--fps", "10", "--size",
                                       "160x90"}, env, LOAD_LIMIT_S, dir);
        EXPECT_EQ(run.exit_code, 1) << run.err;
        EXPECT_TRUE(contains(run.err, std::string("\nrecording stopped by SIG") + signal + "\n")) << run.err;
        EXPECT_TRUE(contains(run.err, "\ncut.mp4: 1200 frames 160x90 @ 10 fps in ")) << run.err;
        EXPECT_TRUE(contains(run.err, ", ffmpeg FAILED\n")) << run.err;
        // 10 s of show would be 100 frames, far beyond the ten after which the signal is sent.
        EXPECT_FALSE(contains(run.err, "10 s of 120 s rendered")) << "it stopped at once: " << run.err;
        EXPECT_EQ(folder(dir), (std::set<std::string>{"bin", "cut.mp4", "show.txt"})) << "the audio file is gone";
        // The encoder was stopped in order: it finished the video of what it got.
        long frames = std::atol(stream_of_type(probe_streams(dir + "/cut.mp4"), "video")["nb_read_frames"].c_str());
        // At least the ten frames that went through before the signal must be in the file, and
        // fewer than the full 1200 show that the recording was cut short.
        EXPECT_GE(frames, 10) << signal;
        EXPECT_LT(frames, 1200) << signal;
        std::string guard = read_run_file(run, "grim-opal-guard.txt");
        EXPECT_EQ(guard.find("\nat "), std::string::npos) << "an orderly end:\n" << guard;
    }
}

TEST(AppRecord, AnEncoderThatTakesNothingIsGivenUpOnAfterTheTimeLimit)
{
    std::string dir = show_folder();
    // exec keeps the process id, so the number written is that of the sleep. It never reads its
    // input, so the pipe fills up and the program's writes stall.
    std::vector<std::string> env = stand_in(dir, "echo $$ > encoder.pid\nexec sleep 100000\n");
    program_run run = run_program({"--timeline", "show.txt", "--record", "out.mp4", "--fps", "10", "--size",
                                   "640x360"}, env, LOAD_LIMIT_S, dir);
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_TRUE(contains(run.err, "\nffmpeg stopped reading\n  (nothing taken for 20 s)\n")) << run.err;
    EXPECT_TRUE(contains(run.err, ", ffmpeg FAILED\n")) << run.err;
    EXPECT_EQ(folder(dir), (std::set<std::string>{"bin", "encoder.pid", "show.txt"})) << "the audio file is gone";
    long pid = std::atol(read_run_file(run, "encoder.pid").c_str());
    // atol gives 0 for an empty or missing file; stopping here keeps the next check from passing
    // on a process that was never identified.
    ASSERT_GT(pid, 0);
    // On Linux this entry exists as long as the process does, and a sleep of 100000 s would not
    // have ended by itself.
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid))) << "the encoder was ended";
}

TEST(AppRecord, AnEncoderThatEndsWellWithoutAVideoFails)
{
    std::string dir = show_folder();
    // Takes every frame and reports success, so neither a broken pipe nor the exit code gives it
    // away: only the missing video does.
    std::vector<std::string> env = stand_in(dir, "cat >/dev/null\nexit 0\n");
    program_run run = run_program({"--timeline", "show.txt", "--record", "out.mp4", "--fps", "10", "--size",
                                   "160x90"}, env, LOAD_LIMIT_S, dir);
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_TRUE(contains(run.err, "\nffmpeg ended without writing out.mp4\n")) << run.err;
    EXPECT_TRUE(contains(run.err, "\nout.mp4: 30 frames 160x90 @ 10 fps in ")) << run.err;
    EXPECT_TRUE(contains(run.err, ", ffmpeg FAILED\n")) << run.err;
    EXPECT_EQ(folder(dir), (std::set<std::string>{"bin", "show.txt"}));
}

TEST(AppRecord, FrameRatesAndNamesARecordingCannotTakeAreRefusedUpFront)
{
    struct refusal {
        std::vector<std::string> args;
        std::string message;
    };
    const std::string containers = "(.mp4 .m4v .mov .mkv .avi .ts .m2ts .mts .flv)\n";
    // 241 is the first rate above the limit, and 2000000000 still fits a 32-bit int, so it is the
    // range that refuses it. "-y" must be taken as the name given to --record, not as an option,
    // and ".webm" shows that an extension outside the list is refused too.
    const refusal cases[] = {
        {{"--record", "out.mp4", "--fps", "2000000000"}, "--fps 2000000000: the frame rate must be 1 to 240\n"},
        {{"--record", "out.mp4", "--fps", "241"}, "--fps 241: the frame rate must be 1 to 240\n"},
        {{"--record", "-y"}, "--record -y: the name must end in the extension of a video container " + containers},
        {{"--record", "noext"}, "--record noext: the name must end in the extension of a video container " + containers},
        {{"--record", "out.webm"},
         "--record out.webm: the name must end in the extension of a video container " + containers},
    };
    for (const refusal& c : cases) {
        std::string dir = show_folder();
        std::vector<std::string> args = {"--timeline", "show.txt", "--size", "160x90"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        program_run run = run_program(args, {}, LOAD_LIMIT_S, dir);
        EXPECT_EQ(run.exit_code, 1) << run.err;
        EXPECT_TRUE(contains(run.err, "\n" + c.message)) << run.err;
        EXPECT_FALSE(contains(run.err, "\nloading:\n")) << "refused before the programs are built";
        // A refusal must leave neither a video nor an audio file behind.
        EXPECT_EQ(folder(dir), (std::set<std::string>{"bin", "show.txt"}));
    }
}
