// The shader test as a user runs it: the driver over a reduced list (the whole list takes long on a
// software driver), the second instance refused, and single compile tests with their result lines.
#include "platform/platform.h"
#include "support/run_program.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// File names relative to a run's own directory. Every run in this file is judged by what it leaves
// under these names and by its standard error.
const char* const REPORT = "grim-opal-shadertest.txt";
const char* const BINARY_TEXT = "grim-opal-nvasm.txt";

// A line shorter than the prefix compares unequal, so empty report lines need no check.
bool starts_with(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// Returns the first match at or after from, or -1. from is used as an index unchecked, so it must
// not be negative.
int index_of(const std::vector<std::string>& lines, const std::string& prefix, int from = 0)
{
    for (int i = from; i < (int)lines.size(); i++)
        if (starts_with(lines[i], prefix)) return i;
    return -1;
}

// A directory of its own for the instance lock, so that tests running side by side do not meet.
std::string lock_env(const std::string& dir) { return "XDG_RUNTIME_DIR=" + dir; }

TEST(AppShaderTest, DriverRunsEveryTestInItsOwnCopyAndWritesTheReport)
{
    std::string dir = make_run_dir();
    std::string locks = make_run_dir();
    // The filter goes by program name: lobby alone brings both its plain row and its LOWQ row,
    // which are checked below.
    program_run run = run_program({"--shadertest"}, {lock_env(locks), "GX_SHADERTEST_ONLY=info,lobby,post,prism,xfade"},
                                  240.0, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::vector<std::string> report = text_lines(read_run_file(run, REPORT));
    ASSERT_FALSE(report.empty()) << run.err;
    EXPECT_TRUE(starts_with(report[0], "GRIM OPAL ")) << report[0];
    // The header is matched to the space, so a change to the report's column layout has to be
    // repeated here.
    int header = index_of(report, "program  defines                              (each in its own process; a time "
                                  "limit kills it)");
    ASSERT_GE(header, 0) << read_run_file(run, REPORT);
    int at = index_of(report, "GL: ", header);
    EXPECT_EQ(at, header + 1) << "the info test comes first";
    EXPECT_NE(report[at].find(" | GLSL 330"), std::string::npos) << report[at];
    // Each search begins one line after the previous hit, so a row in the wrong place counts as
    // missing. The LOWQ variant is expected after the plain rows of all four programs.
    for (const char* test : {"lobby    -", "post     -", "prism    -", "xfade    -", "lobby    LOWQ"}) {
        std::string row = std::string("  ") + test;
        int found = index_of(report, row, at + 1);
        ASSERT_GT(found, at) << test << " missing or out of order\n" << read_run_file(run, REPORT);
        EXPECT_NE(report[found].find(" compile "), std::string::npos) << report[found];
        EXPECT_NE(report[found].find("   first draw "), std::string::npos) << report[found];
        // The matched row holds at least the twelve characters of its prefix, so the subtraction
        // cannot wrap below zero.
        EXPECT_EQ(report[found].substr(report[found].size() - 5), "   ok") << report[found];
        at = found;
    }
    EXPECT_EQ(report.back(), "done");
    EXPECT_EQ(index_of(report, "opening the window"), -1) << "the copies' start-up goes to standard error only";
    EXPECT_NE(run.err.find("opening the window (hidden)"), std::string::npos);

    EXPECT_TRUE(run_file_exists(run, BINARY_TEXT));
    std::string binary = read_run_file(run, BINARY_TEXT);
    // rfind with position 0 can match only at the very start, so text left in front of the lobby's
    // section would fail here.
    EXPECT_EQ(binary.rfind("\n==== lobby -: ", 0), 0u) << "emptied, then the lobby's binary\n" << binary.substr(0, 80);
    EXPECT_NE(binary.find("\n==== lobby LOWQ: "), std::string::npos);
    EXPECT_NE(run.err.find("[message box] GRIM OPAL shader test\nShader teszt: a program most egyenként lefordítja "
                           "az effekteket.\n"),
              std::string::npos)
        << run.err;
    // The box gives the report with its full path and the second file by name only, both being in
    // the same directory.
    EXPECT_NE(run.err.find("(ugyanabban a mappában vannak):\n" + dir + "/" + REPORT + "\n" + BINARY_TEXT + "\n"),
              std::string::npos)
        << run.err;
}

TEST(AppShaderTest, SecondInstanceIsRefusedWithItsBox)
{
    std::string locks = make_run_dir();
    // The lock is taken in this process, so its own environment must point to the directory that
    // the child is given through lock_env; with different directories the two would not meet.
    ASSERT_EQ(platform_set_env("XDG_RUNTIME_DIR", locks.c_str()), 0);
    ASSERT_TRUE(acquire_instance_lock("grim-opal-shadertest")) << "this test holds the driver's lock";
    platform_set_env("XDG_RUNTIME_DIR", nullptr);

    program_run run = run_program({"--shadertest"}, {lock_env(locks)}, 60.0);
    // Being refused is not an error: the second copy explains itself in the box and ends with 0.
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.err.find("[message box] GRIM OPAL shader test\nA shader teszt már fut. Várd meg, amíg a végén "
                           "szól.\n"),
              std::string::npos)
        << run.err;
    // The refusal comes before either file is created.
    EXPECT_FALSE(run_file_exists(run, REPORT));
    EXPECT_FALSE(run_file_exists(run, BINARY_TEXT));
}

// One run of a single compile test: program and defines are passed on as the two arguments, with
// "-" standing for no defines.
struct compile_case {
    const char* program;
    const char* defines;
    int exit_code;
    const char* status;    // the end of the result line
    const char* message;   // text that follows it, or null
};

class AppCompileTest : public testing::TestWithParam<compile_case> {};

TEST_P(AppCompileTest, OneResultLine)
{
    const compile_case& c = GetParam();
    program_run run = run_program({"--compile-test", c.program, c.defines}, {}, 120.0);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    std::string report = read_run_file(run, REPORT);
    std::vector<std::string> lines = text_lines(report);
    // Rebuilds the start of the result line: two spaces, the name padded to column 11, then the
    // defines. For post and main that is "  post", five spaces and "main". A name longer than nine
    // characters would be cut by the resize.
    std::string row = std::string("  ") + c.program;
    row.resize(11, ' ');
    row += c.defines;
    int found = index_of(lines, row);
    ASSERT_GE(found, 0) << report;
    const std::string& line = lines[found];
    EXPECT_EQ(line.substr(line.size() - std::string(c.status).size()), c.status) << line;
    if (c.message) {
        // The search starts at the result line, so the same text higher up in the report does not
        // count.
        EXPECT_NE(report.find(c.message, report.find(line)), std::string::npos) << report;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, AppCompileTest,
    testing::Values(compile_case{"post", "TEST_ONE,TEST_TWO", 0, "   ok", nullptr},
                    compile_case{"post", "main", 1, "first draw      0 ms   REJECTED", "\nshader post:\n"},
                    compile_case{"nosuch", "-", 1, "REJECTED", "\nno shader nosuch\n"}),
    [](const testing::TestParamInfo<compile_case>& info) {
        // Gives post_ok, post_rejected and nosuch_rejected. Test names must be unique, so a second
        // rejected case of the same program needs a different scheme.
        return std::string(info.param.program) + "_" + (info.param.exit_code ? "rejected" : "ok");
    });

TEST(AppCompileTestInfo, NamesTheDriver)
{
    program_run run = run_program({"--compile-test", "info", "-"}, {}, 60.0);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::vector<std::string> lines = text_lines(read_run_file(run, REPORT));
    int gl = index_of(lines, "GL: ");
    ASSERT_GE(gl, 0) << read_run_file(run, REPORT);
    EXPECT_NE(lines[gl].find(" | GLSL 330"), std::string::npos) << lines[gl];
}

}  // namespace

namespace {

TEST(AppCompileTestTune, ACopyThatCannotStartSaysSoInTheReport)
{
    // 999 is no GLSL version, so the copy already fails on its start-up shaders and never gets to
    // the tune test.
    program_run run = run_program({"--compile-test", "tune", "hwy"}, {"GX_GLSL=999"}, 120.0);
    EXPECT_EQ(run.exit_code, 1) << run.err;
    std::string report = read_run_file(run, REPORT);
    // The line breaks on both sides demand a whole line of its own in the report.
    EXPECT_NE(report.find("\nFATAL: Shader compile failed.\n"), std::string::npos) << report;
    EXPECT_EQ(report.find("    tune hwy"), std::string::npos) << "no test ran";
}

}  // namespace

namespace {

// The lobby is one of the programs whose binary a compile test inspects; Mesa keeps program binaries only
// while its shader cache is on.
TEST(AppCompileTestBinary, TheLobbysBinaryIsDescribedAndKept)
{
    program_run run = run_program({"--compile-test", "lobby", "-"}, {}, 120.0);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::vector<std::string> lines = text_lines(read_run_file(run, REPORT));
    // The space after "binary" matters: it keeps out the line "    binary: the driver gives none",
    // which the next test looks for.
    int binary = index_of(lines, "    binary ");
    int row = index_of(lines, "  lobby    -");
    ASSERT_GE(binary, 0) << read_run_file(run, REPORT);
    EXPECT_EQ(row, binary + 1) << "the binary is looked at before the result line";
    EXPECT_NE(lines[binary].find(" bytes (format 0x"), std::string::npos) << lines[binary];
    EXPECT_NE(lines[binary].find(", no NVIDIA assembly, "), std::string::npos) << lines[binary];
    EXPECT_EQ(read_run_file(run, BINARY_TEXT).rfind("\n==== lobby -: ", 0), 0u) << read_run_file(run, BINARY_TEXT);
}

TEST(AppCompileTestBinary, WithoutTheShaderCacheTheDriverGivesNone)
{
    // The same compile test as above with only Mesa's cache switched off, so the difference in the
    // report comes from that setting.
    program_run run = run_program({"--compile-test", "lobby", "-"}, {"MESA_SHADER_CACHE_DISABLE=true"}, 120.0);
    // A driver that hands out no binary does not fail the compile test; the report just says so
    // and no binary text is written.
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::vector<std::string> lines = text_lines(read_run_file(run, REPORT));
    EXPECT_GE(index_of(lines, "    binary: the driver gives none"), 0) << read_run_file(run, REPORT);
    EXPECT_FALSE(run_file_exists(run, BINARY_TEXT));
}

}  // namespace
