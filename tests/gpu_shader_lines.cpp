// Compiler messages taken back to the author's file and line: the drivers' location forms and the
// numbering of included files, without GL.
#include "gpu/shader.h"
#include <gtest/gtest.h>
#include <string>
#include "support/fake_files.h"
#include "support/param_name.h"

namespace {

// Checks the two steps that turn a driver's log into messages with file names. The LogLocation
// cases give parse_log_location one log line each and compare the line number and the message left
// over. The LineMap tests load three fake files, where one includes the next, then ask
// source_line_of for single lines and map_shader_log for whole logs. Line numbers come in blocks
// of 100000 per file: the main file has block 0, and the included ones follow.
struct location_case {
    const char* name;
    const char* text;
    bool located;
    int line;
    const char* message;
};

class LogLocation : public ::testing::TestWithParam<location_case> {};

// The number comes back as the compiler gave it, so 100042 keeps its block. A severity that stands
// before the location is moved into the message in lower case: "ERROR: 0:42: 'foo'" gives "error:
// 'foo'".
TEST_P(LogLocation, IsFoundInEveryDriversForm)
{
    const location_case& c = GetParam();
    int line = -1;
    char message[256] = "";
    ASSERT_EQ(parse_log_location(c.text, &line, message, sizeof message), c.located) << c.text;
    // Without a location there is no line or message to compare.
    if (!c.located) return;
    EXPECT_EQ(line, c.line);
    EXPECT_STREQ(message, c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, LogLocation,
    ::testing::Values(
        location_case{"mesa", "0:42(7): error: `foo' undeclared", true, 42, "error: `foo' undeclared"},
        location_case{"mesa_string_1", "1:100042(13): warning: `x' used uninitialized", true, 100042,
                      "warning: `x' used uninitialized"},
        location_case{"nvidia", "0(42) : error C1008: undefined variable \"foo\"", true, 42,
                      "error C1008: undefined variable \"foo\""},
        location_case{"amd", "ERROR: 0:42: 'foo' : undeclared identifier", true, 42,
                      "error: 'foo' : undeclared identifier"},
        location_case{"apple_warning", "WARNING: 0:7: Overflow in implicit constant conversion", true, 7,
                      "warning: Overflow in implicit constant conversion"},
        location_case{"no_location", "error: linking with uncompiled/unspecialized shader", false, 0, ""},
        location_case{"summary", "ERROR: 2 compilation errors.  No code generated.", false, 0, ""},
        location_case{"unclosed", "0(42 : error", false, 0, ""}),
    [](const ::testing::TestParamInfo<location_case>& i) { return param_name(i.param.name, (long)i.index); });

class LineMap : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake_files = {{"shaders/crystal.glsl", "float c;\n#include \"header.glsl\"\n"},
                      {"shaders/header.glsl", "uniform float T;\n"},
                      {"shaders/kifs.frag", "#version 330 core\n#include \"crystal.glsl\"\nvoid main() {}\n"}};
        load_shader_sources_from(fake_each, fake_find);
        // Looked up after the load, since the row belongs to the table that the load fills.
        row = find_shader_row("kifs");
        ASSERT_NE(row, nullptr);
    }
    const shader_source* row = nullptr;
};

TEST_F(LineMap, EachFileHasItsBlockAndTheDriversOffsetIsTakenOff)
{
    struct {
        int compiler_line, offset;
        const char* file;
        int line;
    } cases[] = {{2, 0, "kifs.frag", 2},          {3, 1, "kifs.frag", 2},
                 {100001, 0, "crystal.glsl", 1}, {200001, 0, "header.glsl", 1},
                 {200002, 1, "header.glsl", 1}};
    for (const auto& c : cases) {
        const char* file = nullptr;
        int line = 0;
        ASSERT_TRUE(source_line_of(row, c.compiler_line, c.offset, &file, &line)) << c.compiler_line;
        EXPECT_STREQ(file, c.file) << c.compiler_line;
        EXPECT_EQ(line, c.line) << c.compiler_line;
    }
    const char* file = nullptr;
    int line = 0;
    // 300001 falls in block 3, but the three files fill blocks 0 to 2.
    EXPECT_FALSE(source_line_of(row, 300001, 0, &file, &line)) << "no fourth file";
    EXPECT_FALSE(source_line_of(row, 100000, 0, &file, &line)) << "no line 0";
    EXPECT_FALSE(source_line_of(nullptr, 2, 0, &file, &line));
}

TEST_F(LineMap, ALogIsRewrittenLineByLine)
{
    char out[1024];
    // The column in brackets is dropped, and the line without a location passes through unchanged
    // between the two rewritten ones.
    map_shader_log("0:200001(3): error: `x' undeclared\nerror: no location here\n0:5(1): warning: w\n", row, 0, out,
                   sizeof out);
    EXPECT_STREQ(out, "header.glsl:1: error: `x' undeclared\nerror: no location here\nkifs.frag:5: warning: w\n");
    map_shader_log("0(3) : error C0000: syntax error", row, 1, out, sizeof out);
    EXPECT_STREQ(out, "kifs.frag:2: error C0000: syntax error");
    map_shader_log("0:42(1): error: e\n", nullptr, 0, out, sizeof out);
    EXPECT_STREQ(out, "0:42(1): error: e\n") << "a log of no known source stays as it is";
}

}  // namespace
