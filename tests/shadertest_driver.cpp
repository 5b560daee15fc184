// The shader test's list, its define lines, the driver's handling of its copies' outcomes and the text
// of program binaries, without a GL context or child processes.
#include "shadertest/shadertest.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Walks the indices up to the first null, so a gap in the names would cut the list short here.
std::vector<std::string> all_program_names()
{
    std::vector<std::string> out;
    for (int n = 0; program_names(n); n++) out.push_back(program_names(n));
    return out;
}

// The order counts, because the test list below is built in the same order. An index below zero or
// far past the end gives null and must not read outside the table.
TEST(ProgramNames, EffectProgramsWithTheirShowProgramsThenTheSharedOnes)
{
    const std::vector<std::string> want = {
        "kifs", "pt",   "pt_show", "cloud",  "text",   "rd",    "rd_show", "lp",    "lp_show", "meta",
        "tun",  "sdf",  "kal",     "kal_show", "part", "vantora", "vox",   "vox_show", "hwy",   "iri",
        "rays", "kifsin", "lobby", "mosh",   "mosh_show", "bulb", "post",  "prism", "xfade"};
    EXPECT_EQ(all_program_names(), want);
    EXPECT_EQ(program_names(-1), nullptr);
    EXPECT_EQ(program_names(1000), nullptr);
}

// The 35 rows are info, 28 plain programs and six fixed variants. There are 29 names, but hwy has
// no plain row and appears only with its defines, so it is taken out before comparing.
TEST(TestList, InfoAndThePlainProgramsThenTheFixedVariants)
{
    shader_test list[SHADER_TEST_LIMIT];
    int count = shader_test_list(list, SHADER_TEST_LIMIT);
    ASSERT_EQ(count, 35);
    EXPECT_STREQ(list[0].program, "info");
    EXPECT_STREQ(list[0].defines, "-");
    EXPECT_EQ(list[0].limit_s, 60);
    std::vector<std::string> names = all_program_names();
    names.erase(std::find(names.begin(), names.end(), "hwy"));
    for (int i = 1; i <= 28; i++) {
        EXPECT_EQ(list[i].program, names[i - 1]) << i;
        EXPECT_STREQ(list[i].defines, "-");
        EXPECT_EQ(list[i].limit_s, 90);
    }
    const shader_test fixed[] = {{"lobby", "LOWQ", 90},
                                 {"hwy", "BAKE", 150},
                                 {"hwy", "DRAW", 420},
                                 {"hwy", "DRAW,NO_CITY,NO_GROUND,NO_OBJECT", 420},
                                 {"hwy", "DRAW,NO_CITY", 420},
                                 {"tune", "hwy", 300}};
    for (int i = 0; i < 6; i++) {
        EXPECT_STREQ(list[29 + i].program, fixed[i].program);
        EXPECT_STREQ(list[29 + i].defines, fixed[i].defines);
        EXPECT_EQ(list[29 + i].limit_s, fixed[i].limit_s);
    }
}

// A short array is filled from the front and the return value is the number written: info, kifs,
// pt, pt_show, cloud.
TEST(TestList, ShortRoomKeepsTheFirstRows)
{
    shader_test list[5];
    EXPECT_EQ(shader_test_list(list, 5), 5);
    EXPECT_STREQ(list[4].program, "cloud");
}

struct filter_case {
    const char* name;
    const char* only;
    std::vector<std::string> kept;  // program and defines
};

class Filter : public testing::TestWithParam<filter_case> {};

TEST_P(Filter, KeepsTheListedPrograms)
{
    shader_test list[SHADER_TEST_LIMIT];
    // The inner call fills the list before the filter runs on it. The filter then moves the kept
    // rows to the front of the same array and returns their number.
    int count = filter_shader_tests(list, shader_test_list(list, SHADER_TEST_LIMIT), GetParam().only);
    std::vector<std::string> kept;
    for (int i = 0; i < count; i++) kept.push_back(std::string(list[i].program) + " " + list[i].defines);
    EXPECT_EQ(kept, GetParam().kept);
}

// Whole names are compared, so "po" does not match post. The result keeps the order of the list
// and not of the request: "xfade,,info" gives info first. The case names become part of the test
// names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Lists, Filter,
                         testing::Values(filter_case{"two", "info,post", {"info -", "post -"}},
                                         filter_case{"with_variant", "lobby", {"lobby -", "lobby LOWQ"}},
                                         filter_case{"tuning_copy", "tune", {"tune hwy"}},
                                         filter_case{"part_of_a_name", "po", {}}, filter_case{"empty", "", {}},
                                         filter_case{"empty_word", "xfade,,info", {"info -", "xfade -"}}),
                         [](const testing::TestParamInfo<filter_case>& i) { return std::string(i.param.name); });

// ---- define lines ----------------------------------------------------------------------------

struct define_case {
    const char* name;
    const char* defines;
    const char* lines;
    // The expected return value, which counts the names written and leaves out empty ones between
    // commas.
    int names;
};

class Defines : public testing::TestWithParam<define_case> {};

TEST_P(Defines, OneLinePerName)
{
    char out[DEFINE_TEXT_SIZE];
    EXPECT_EQ(define_lines(GetParam().defines, out, sizeof out), GetParam().names);
    EXPECT_STREQ(out, GetParam().lines);
}

// A dash, an empty string and null all mean no defines. Lines are separated by a line feed with
// none after the last: "A,,B," gives two lines and one separator.
INSTANTIATE_TEST_SUITE_P(Lists, Defines,
                         testing::Values(define_case{"dash", "-", "", 0}, define_case{"empty", "", "", 0},
                                         define_case{"none", nullptr, "", 0},
                                         define_case{"one", "LOWQ", "#define LOWQ 1", 1},
                                         define_case{"two", "DRAW,NO_CITY", "#define DRAW 1\n#define NO_CITY 1", 2},
                                         define_case{"empty_names", "A,,B,", "#define A 1\n#define B 1", 2}),
                         [](const testing::TestParamInfo<define_case>& i) { return std::string(i.param.name); });

// Forty names need 709 characters, more than the buffer holds. The text must be cut with its
// terminator in place, and its beginning must be intact.
TEST(Defines, LongListsAreCutToTheBuffer)
{
    std::string many;
    for (int i = 0; i < 40; i++) many += (i ? ",NAME_" : "NAME_") + std::to_string(i);
    char out[DEFINE_TEXT_SIZE];
    define_lines(many.c_str(), out, sizeof out);
    EXPECT_EQ(std::strlen(out), (size_t)DEFINE_TEXT_SIZE - 1);
    // rfind with position 0 looks only at the start of the text, so 0 means "begins with".
    EXPECT_EQ(std::string(out).rfind("#define NAME_0 1\n#define NAME_1 1", 0), 0u);
}

// ---- the driver's lines ------------------------------------------------------------------------

struct copy_call {
    std::vector<std::string> args;
    int limit_ms;
};
// The scripted copy has no parameter for test data, so the calls it sees and the answers it gives
// are kept here.
std::vector<copy_call> calls;
std::vector<int> answers;

// Stands in for starting a child process. The call is recorded first, so its number picks the
// answer: the third call gets answers[2]. There must be at least as many answers as tests. The
// arguments are copied into strings, so they outlast the call.
int scripted_copy(int argc, const char* const* argv, int limit_ms, double* elapsed)
{
    calls.push_back({std::vector<std::string>(argv, argv + argc), limit_ms});
    *elapsed = 2.5;
    int code = answers[calls.size() - 1];
    return code;
}

// Clears the record of an earlier run, then returns what the driver wrote to stderr. The number of
// timeouts comes back through the pointer.
std::string run_scripted(const std::vector<shader_test>& list, const std::vector<int>& codes, int* timeouts)
{
    calls.clear();
    answers = codes;
    testing::internal::CaptureStderr();
    *timeouts = run_shader_tests(list.data(), (int)list.size(), scripted_copy);
    return testing::internal::GetCapturedStderr();
}

// The limit is in seconds in the list and in milliseconds for the copy, so 60 becomes 60000. The
// define list goes on as a single argument, commas included.
TEST(Driver, EachTestRunsInACopyWithItsArgumentsAndLimit)
{
    int timeouts = -1;
    run_scripted({{"info", "-", 60}, {"hwy", "DRAW,NO_CITY", 420}}, {0, 0}, &timeouts);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"--compile-test", "info", "-"}));
    EXPECT_EQ(calls[0].limit_ms, 60000);
    EXPECT_EQ(calls[1].args, (std::vector<std::string>{"--compile-test", "hwy", "DRAW,NO_CITY"}));
    EXPECT_EQ(calls[1].limit_ms, 420000);
    EXPECT_EQ(timeouts, 0);
}

// A code of -1 means the time ran out and -2 that the copy did not start. Codes 0, 1 and 2 are
// results the copy reports itself, so the driver adds nothing. Any other code, here 139 and 3,
// counts as a died process. Only -1 adds to the timeouts.
TEST(Driver, OneAlarmLinePerCopyThatFailedAndNoneForTheCopiesOwnResults)
{
    int timeouts = -1;
    std::string log = run_scripted({{"kifs", "-", 90},
                                    {"cloud", "-", 90},
                                    {"hwy", "DRAW", 420},
                                    {"post", "-", 90},
                                    {"prism", "-", 90},
                                    {"xfade", "-", 90},
                                    {"rd", "-", 90}},
                                   {-1, -2, 139, 0, 1, 2, 3}, &timeouts);
    EXPECT_EQ(log,
              "program  defines                              (each in its own process; a time limit kills it)\n"
              "  kifs     -                                    !! no answer in 90 s: killed\n"
              "  cloud    -                                    !! could not start the test process\n"
              "  hwy      DRAW                                 !! the test process died (exit code 139) after 2.5 s\n"
              "  rd       -                                    !! the test process died (exit code 3) after 2.5 s\n");
    EXPECT_EQ(timeouts, 1);
}

// ---- binary text -------------------------------------------------------------------------------

std::string extract(const std::string& bytes)
{
    size_t length = 0;
    char* text = extract_binary_text((const unsigned char*)bytes.data(), bytes.size(), &length);
    std::string out(text, length);
    EXPECT_EQ(std::strlen(text), length);
    std::free(text);
    return out;
}

// Tabs, carriage returns and line feeds count as printable. Otherwise the last run would break
// into pieces of at most 20 bytes, and all of them would be dropped.
TEST(BinaryText, RunsOfTwentyFourPrintableBytesEachEndWithALineFeed)
{
    std::string run24 = "abcdefghijklmnopqrstuvwx";   // 24
    std::string run23 = "ABCDEFGHIJKLMNOPQRSTUVW";    // 23: dropped
    // The zero byte is built by length, because a plain literal would end at it.
    std::string bytes = std::string("\x01\x02", 2) + run24 + std::string(1, '\0') + run23 + "\xff" +
                        "tab\tand\r\nline feeds count too" + std::string("\x80", 1);
    EXPECT_EQ(extract(bytes), run24 + "\n" + "tab\tand\r\nline feeds count too\n");
}

// The pieces are nine bytes each with a zero between them, and runs must not be joined across it.
// Empty text is valid input for the facts and gives zeros.
TEST(BinaryText, NoLongRunGivesNoText)
{
    std::string bytes;
    for (int i = 0; i < 50; i++) bytes += std::string("short run") + std::string(1, '\0');
    EXPECT_EQ(extract(bytes), "");
    binary_text_facts f = binary_facts("");
    EXPECT_EQ(f.lines, 0);
    EXPECT_EQ(f.lmem, 0);
    EXPECT_FALSE(f.nv_assembly);
}

// Four line feeds give four lines. The name lmem appears twice, in the declaration and in the MOV.
TEST(BinaryText, FactsCountLinesLocalMemoryAndAssembly)
{
    binary_text_facts f = binary_facts("!!NVfp5.0\nTEMP lmem[12];\nMOV lmem[0].x, R0;\n# 40 instructions, 8 R-regs\n");
    EXPECT_EQ(f.lines, 4);
    EXPECT_EQ(f.lmem, 2);
    EXPECT_TRUE(f.nv_assembly);
}

}  // namespace
