/*
 * Checks how a command line becomes settings. The parse helper builds an argument array as main
 * would get it and hands it to parse_options, which fills a run_options, sets fields of the shared
 * run state and leaves notes about refused values in option_notes. select_run_mode then picks the
 * mode from the options alone. Because run and option_notes are global and rewritten by each
 * parse, a test has to check them before it parses again.
 */
#include "runner/options.h"
#include "runner/run_state.h"
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

// Parses a command line given as one string list (the program name is added in front).
static run_options parse(std::vector<std::string> args)
{
    // Static because the results are read after this function returns: path options and
    // run.saved_argv are plain pointers that may lead into these strings. The next call replaces
    // the contents, so an earlier result must not be used after it.
    static std::vector<std::string> keep;
    static std::vector<char*> argv;
    keep = args;
    keep.insert(keep.begin(), "grim-opal");
    argv.clear();
    // The pointers are taken only once the program name is in, since inserting at the front moves
    // the strings and may reallocate them.
    for (std::string& a : keep) argv.push_back(&a[0]);
    // The closing null is left out of the count passed below, as with main's argv;
    // SavesTheArgumentsUnchanged looks for it.
    argv.push_back(nullptr);
    run_options o;
    o.start_time = 99.0;  // parse_options must start from the defaults
    parse_options((int)keep.size(), argv.data(), &o);
    return o;
}

// Building a std::string from a null pointer is undefined, so an option that was not given is
// turned into a readable word, and a failed check prints it instead of crashing.
static std::string text(const char* s) { return s ? s : "(none)"; }

TEST(RunnerOptions, NoArgumentsPlaysFullScreenWithSoundFromZero)
{
    run_options o = parse({});
    EXPECT_FALSE(o.windowed);
    EXPECT_TRUE(o.sound);
    EXPECT_EQ(o.start_time, 0.0);
    EXPECT_EQ(o.timeline_path, nullptr);
    EXPECT_EQ(o.record_fps, 60);
    EXPECT_STREQ(o.capture_dir, ".");
    EXPECT_EQ(o.output_width, 1280);
    EXPECT_EQ(o.output_height, 720);
    EXPECT_STREQ(o.compile_defines, "-");
    EXPECT_EQ(select_run_mode(o), MODE_PLAY);
    // These three fields live in the shared run state, not in the returned options, and must be
    // back at their defaults after any parse.
    EXPECT_FALSE(run.hud_enabled);
    EXPECT_FALSE(run.fixed_scale_enabled);
    EXPECT_EQ(run.restart_count, 0);
}

// One command line and what it must give; fields not named in the check keep their defaults.
struct parse_case {
    const char* name;
    std::vector<std::string> args;
    run_mode mode;
    // A plain function pointer, so the lambdas in the table cannot capture anything; all they need
    // comes through the argument.
    void (*check)(const run_options& o);
};

// Together the rows fix the order in which modes win when several are asked for: shader test,
// compile test, record, capture, smoke, and play when nothing else applies. They also fix how
// values are read: a number counts up to its first unreadable character (12.5s is 12.5), and an
// option short of its values is dropped without taking effect.
static const parse_case parse_cases[] = {
    {"t as the last argument is ignored", {"--window", "--t"}, MODE_PLAY,
     [](const run_options& o) { EXPECT_TRUE(o.windowed); EXPECT_EQ(o.start_time, 0.0); }},
    {"a later t overwrites an earlier one", {"--t", "30", "--t", "45"}, MODE_PLAY,
     [](const run_options& o) { EXPECT_EQ(o.start_time, 45.0); }},
    {"t is read as a real", {"--t", "12.5s"}, MODE_PLAY,
     [](const run_options& o) { EXPECT_EQ(o.start_time, 12.5); }},
    {"compile-test with one value: both skipped, plays", {"--compile-test", "kifs"}, MODE_PLAY,
     [](const run_options& o) { EXPECT_EQ(o.compile_program, nullptr); }},
    {"compile-test with two values", {"--compile-test", "kifs", "LOWQ"}, MODE_COMPILE_TEST,
     [](const run_options& o) { EXPECT_EQ(text(o.compile_program), "kifs");
                                EXPECT_EQ(text(o.compile_defines), "LOWQ"); }},
    {"record wins over capture", {"--capture", "1,2", "--record", "out.mp4"}, MODE_RECORD,
     [](const run_options& o) { EXPECT_EQ(text(o.record_path), "out.mp4"); }},
    {"capture alone", {"--capture", "1.5,20", "--out", "shots"}, MODE_CAPTURE,
     [](const run_options& o) { EXPECT_EQ(text(o.capture_times), "1.5,20");
                                EXPECT_EQ(text(o.capture_dir), "shots"); }},
    {"smoke 0 is play", {"--smoke", "0"}, MODE_PLAY,
     [](const run_options& o) { EXPECT_EQ(o.smoke_frames, 0); }},
    {"smoke 300", {"--smoke", "300"}, MODE_SMOKE,
     [](const run_options& o) { EXPECT_EQ(o.smoke_frames, 300); }},
    {"smoke with a word is 0", {"--smoke", "many"}, MODE_PLAY,
     [](const run_options& o) { EXPECT_EQ(o.smoke_frames, 0); }},
    {"size 1920x keeps the height", {"--size", "1920x"}, MODE_PLAY,
     [](const run_options& o) { EXPECT_EQ(o.output_width, 1920); EXPECT_EQ(o.output_height, 720); }},
    {"size 640x360", {"--size", "640x360"}, MODE_PLAY,
     [](const run_options& o) { EXPECT_EQ(o.output_width, 640); EXPECT_EQ(o.output_height, 360); }},
    {"size garbage keeps both", {"--size", "big"}, MODE_PLAY,
     [](const run_options& o) { EXPECT_EQ(o.output_width, 1280); EXPECT_EQ(o.output_height, 720); }},
    {"fps -5 is stored, recorded at 60", {"--fps", "-5"}, MODE_PLAY,
     [](const run_options& o) { EXPECT_EQ(o.record_fps, -5); EXPECT_EQ(record_fps_or_default(o), 60); }},
    {"fps 30", {"--fps", "30"}, MODE_PLAY,
     [](const run_options& o) { EXPECT_EQ(record_fps_or_default(o), 30); }},
    {"a non-option is skipped and the next examined", {"hello", "--nosound", "--window"}, MODE_PLAY,
     [](const run_options& o) { EXPECT_FALSE(o.sound); EXPECT_TRUE(o.windowed); }},
    {"comparison is exact and case-sensitive", {"--Window", "--window2", "--nosound=1"}, MODE_PLAY,
     [](const run_options& o) { EXPECT_FALSE(o.windowed); EXPECT_TRUE(o.sound); }},
    {"an option's value is not examined as an option", {"--timeline", "--window"}, MODE_PLAY,
     [](const run_options& o) { EXPECT_EQ(text(o.timeline_path), "--window"); EXPECT_FALSE(o.windowed); }},
    {"shader test wins over everything", {"--record", "a.mp4", "--compile-test", "a", "b", "--shadertest"},
     MODE_SHADER_TEST, [](const run_options& o) { EXPECT_TRUE(o.shader_test); }},
    {"compile test wins over record", {"--record", "a.mp4", "--compile-test", "a", "b"}, MODE_COMPILE_TEST,
     [](const run_options&) {}},
    {"capture wins over smoke", {"--smoke", "5", "--capture", "3"}, MODE_CAPTURE,
     [](const run_options&) {}},
};

TEST(RunnerOptions, Cases)
{
    for (const parse_case& c : parse_cases) {
        // Names the row in each failure message, since all rows share one test and the checks
        // inside the lambdas do not say which row they belong to.
        SCOPED_TRACE(c.name);
        run_options o = parse(c.args);
        EXPECT_EQ(select_run_mode(o), c.mode);
        c.check(o);
    }
}

TEST(RunnerOptions, SharedValues)
{
    // The returned options are not needed: these settings land in run. The second parse below
    // follows in the same process, so a value left over from this one would show.
    parse({"--hud", "--scale", "0.5", "--restarted", "2"});
    EXPECT_TRUE(run.hud_enabled);
    EXPECT_TRUE(run.fixed_scale_enabled);
    EXPECT_FLOAT_EQ(run.fixed_scale, 0.5f);
    EXPECT_EQ(run.restart_count, 2);

    parse({"--scale", "fast", "--restarted"});
    EXPECT_FALSE(run.hud_enabled) << "a new parse starts from the defaults";
    EXPECT_FALSE(run.fixed_scale_enabled) << "a malformed --scale reads as 0, which no picture can be drawn at";
    EXPECT_EQ(run.fixed_scale, 1.0f);
    EXPECT_EQ(run.restart_count, 0) << "--restarted without its value is ignored";
}

// Values a start time or a scale cannot sensibly have are ignored with a note for the log; the value before
// them (the default, or an earlier occurrence) stays. scale 0 means "no --scale in force".
struct range_case {
    const char* name;
    std::vector<std::string> args;
    double start_time;
    float scale;
    // The whole expected content of option_notes, one line per refused value in command-line
    // order; empty when nothing is refused.
    const char* notes;
};

// Both ends of each range are allowed: 0 and 3600 for the time, 0.1 and 1 for the scale. A word
// reads as 0, which is a valid time and so leaves no note, while a scale of 0 is refused. The note
// repeats the value as it was typed, such as NaN or 1e9.
static const range_case range_cases[] = {
    {"t_nan", {"--t", "nan"}, 0.0, 0, "--t nan ignored: the start time must lie from 0 to 3600 s\n"},
    {"t_minus_inf", {"--t", "-inf"}, 0.0, 0, "--t -inf ignored: the start time must lie from 0 to 3600 s\n"},
    {"t_inf_keeps_the_earlier_value", {"--t", "30", "--t", "inf"}, 30.0, 0,
     "--t inf ignored: the start time must lie from 0 to 3600 s\n"},
    {"t_negative", {"--t", "-5"}, 0.0, 0, "--t -5 ignored: the start time must lie from 0 to 3600 s\n"},
    {"t_huge", {"--t", "1e300"}, 0.0, 0, "--t 1e300 ignored: the start time must lie from 0 to 3600 s\n"},
    {"t_zero", {"--t", "0"}, 0.0, 0, ""},
    {"t_past_the_show_is_kept", {"--t", "500"}, 500.0, 0, ""},
    {"t_an_hour", {"--t", "3600"}, 3600.0, 0, ""},
    {"t_word_reads_as_zero", {"--t", "soon"}, 0.0, 0, ""},
    {"scale_zero", {"--scale", "0"}, 0.0, 0, "--scale 0 ignored: the scale must lie from 0.1 to 1.0\n"},
    {"scale_negative", {"--scale", "-0.5"}, 0.0, 0, "--scale -0.5 ignored: the scale must lie from 0.1 to 1.0\n"},
    {"scale_nan", {"--scale", "NaN"}, 0.0, 0, "--scale NaN ignored: the scale must lie from 0.1 to 1.0\n"},
    {"scale_huge", {"--scale", "1e9"}, 0.0, 0, "--scale 1e9 ignored: the scale must lie from 0.1 to 1.0\n"},
    {"scale_above_full_size", {"--scale", "1.5"}, 0.0, 0, "--scale 1.5 ignored: the scale must lie from 0.1 to 1.0\n"},
    {"scale_bad_keeps_the_earlier_value", {"--scale", "0.5", "--scale", "inf"}, 0.0, 0.5f,
     "--scale inf ignored: the scale must lie from 0.1 to 1.0\n"},
    {"scale_smallest", {"--scale", "0.1"}, 0.0, 0.1f, ""},
    {"scale_quarter", {"--scale", "0.25"}, 0.0, 0.25f, ""},
    {"scale_full", {"--scale", "1"}, 0.0, 1.0f, ""},
    {"both_noted_in_order", {"--scale", "0", "--t", "nan"}, 0.0, 0,
     "--scale 0 ignored: the scale must lie from 0.1 to 1.0\n--t nan ignored: the start time must lie from 0 to 3600 s\n"},
};

// GoogleTest finds this through the argument's type when it prints a parameter. Without it the
// struct would be shown as raw bytes. It has to stay in the namespace of range_case.
void PrintTo(const range_case& c, std::ostream* os) { *os << c.name; }

class RangeCases : public testing::TestWithParam<range_case> {};

TEST_P(RangeCases, KeepSensibleValuesAndNoteTheRest)
{
    const range_case& c = GetParam();
    run_options o = parse(c.args);
    EXPECT_EQ(o.start_time, c.start_time);
    EXPECT_EQ(run.fixed_scale_enabled, c.scale > 0);
    // With no scale in force the field still holds 1, so it must be read together with
    // fixed_scale_enabled.
    EXPECT_FLOAT_EQ(run.fixed_scale, c.scale > 0 ? c.scale : 1.0f);
    EXPECT_STREQ(option_notes, c.notes);
}

// The generated test names come from the table, so these must be unique and hold only letters,
// digits and underscores, unlike the free-text names in parse_cases.
INSTANTIATE_TEST_SUITE_P(Options, RangeCases, testing::ValuesIn(range_cases),
                         [](const testing::TestParamInfo<range_case>& i) { return std::string(i.param.name); });

TEST(RunnerOptions, NotesFillTheirBufferAndStopThere)
{
    std::vector<std::string> args;
    // Each refused nan leaves a note of 58 characters with its newline, so forty of them would
    // need 2320 characters.
    for (int i = 0; i < 40; i++) {
        args.push_back("--t");
        args.push_back("nan");
    }
    parse(args);
    // Strictly less, so that the closing null fits too. This needs option_notes to be declared as
    // an array with its size, not as a pointer.
    EXPECT_LT(std::strlen(option_notes), sizeof option_notes);
    // Searching backwards from position 0 can only match at the very start, so this checks that
    // the first note is still whole at the front.
    EXPECT_EQ(std::string(option_notes).rfind("--t nan ignored: ", 0), 0u);
}

TEST(RunnerOptions, SavesTheArgumentsUnchanged)
{
    parse({"--t", "3", "x"});
    // Three arguments and the program name make four; index 4 is the closing null, which must be
    // kept as well.
    ASSERT_EQ(run.saved_argc, 4);
    EXPECT_STREQ(run.saved_argv[0], "grim-opal");
    EXPECT_STREQ(run.saved_argv[3], "x");
    EXPECT_EQ(run.saved_argv[4], nullptr);
}
