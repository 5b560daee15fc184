// The developer tools refuse arguments they cannot use: a clear message, status 2, and no file written.
#include "support/run_program.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Runs one developer tool per test with an argument it must refuse, then checks the exit status,
// the text on standard error and the files left behind. The cases are rows of a table, and the
// parameterised test at the end turns each row into a test named after it. The tool runs through a
// shell in a directory from make_run_dir, so relative output names in a row land where the test
// looks for stray files.
struct bad_case {
    // Becomes the last part of the test's name, so it must be unique in the table and, as
    // GoogleTest requires, hold only letters, digits and underscores.
    const char* name;
    const char* tool;     // the tool's directory and program name under tools/
    // Goes into the shell command unquoted, so that the shell splits it into separate arguments at
    // the spaces. A character that means something to the shell would take effect there.
    const char* args;
    const char* message;  // what standard error must say
};

// A row may start with usable arguments to pin down the order of work: with "1 a.png x b.png" a
// tool that drew the first pair before it looked at the second would leave a.png behind and fail
// the test.
const bad_case bad_cases[] = {
    {"overlay_time_that_is_a_word", "overlay_render", "abc a.png", "overlay_render: not a time in seconds or an @bar 'abc'"},
    {"overlay_pairs_out_of_step", "overlay_render", "a.png 12", "overlay_render: not a time in seconds or an @bar 'a.png'"},
    {"overlay_time_as_output", "overlay_render", "1 2 3 b.png", "overlay_render: not a .png file name '2'"},
    {"overlay_bar_that_is_no_number", "overlay_render", "@x a.png", "overlay_render: not a time in seconds or an @bar '@x'"},
    {"overlay_time_with_trailing_letters", "overlay_render", "12s a.png", "overlay_render: not a time in seconds or an @bar '12s'"},
    {"overlay_time_not_finite", "overlay_render", "nan a.png", "overlay_render: not a time in seconds or an @bar 'nan'"},
    {"overlay_later_pair_checked_first", "overlay_render", "1 a.png x b.png", "overlay_render: not a time in seconds or an @bar 'x'"},
    {"scene_unknown", "scene_render", "nosuch 1 a.png", "scene_render: unknown scene 'nosuch'"},
    {"scene_time_that_is_a_word", "scene_render", "title abc a.png", "scene_render: not a time in seconds or bars (6.2b) 'abc'"},
    {"scene_output_not_png", "scene_render", "title 1 2", "scene_render: not a .png file name '2'"},
    {"scene_kick_word", "scene_render", "title 1 a.png --kick lots", "scene_render: bad value for --kick: 'lots'"},
    {"scene_fps_zero", "scene_render", "title 1 a.png --fps 0", "scene_render: bad value for --fps: '0'"},
    {"scene_span_negative", "scene_render", "outro 1 a.png --span -2b", "scene_render: bad value for --span: '-2b'"},
    {"scene_riso_with_tail", "scene_render", "prism 1 a.png --riso 64x36x", "scene_render: bad value for --riso: '64x36x'"},
    {"canvas_unknown_picture", "canvas_png", "circle a.png", "canvas_png: unknown picture 'circle'"},
    {"canvas_output_not_png", "canvas_png", "sheet 3", "canvas_png: not a .png file name '3'"},
    {"canvas_font_out_of_range", "canvas_png", "text a.png 7", "canvas_png: not a font number 0-3 '7'"},
    {"canvas_font_word", "canvas_png", "text a.png mono", "canvas_png: not a font number 0-3 'mono'"},
    {"canvas_size_word", "canvas_png", "text a.png 1 big", "canvas_png: not a size from 0 to 1000 'big'"},
    {"canvas_size_huge", "canvas_png", "text a.png 1 1e9", "canvas_png: not a size from 0 to 1000 '1e9'"},
    {"canvas_angle_word", "canvas_png", "text a.png 1 20 left", "canvas_png: not an angle in degrees 'left'"},
    {"sheet_every_word", "contact_sheet", "--every often a.png", "contact_sheet: bad value for --every: 'often'"},
    {"sheet_every_zero", "contact_sheet", "--every 0 a.png", "contact_sheet: bad value for --every: '0'"},
    {"sheet_from_word", "contact_sheet", "--from start a.png", "contact_sheet: bad value for --from: 'start'"},
    {"sheet_to_not_finite", "contact_sheet", "--to inf a.png", "contact_sheet: bad value for --to: 'inf'"},
    {"sheet_columns_huge", "contact_sheet", "--columns 1e9 a.png", "contact_sheet: bad value for --columns: '1e9'"},
    {"sheet_columns_fraction", "contact_sheet", "--columns 2.5 a.png", "contact_sheet: bad value for --columns: '2.5'"},
    {"sheet_size_huge", "contact_sheet", "--size 99999x90 a.png", "contact_sheet: bad value for --size: '99999x90'"},
    {"sheet_size_with_tail", "contact_sheet", "--size 160x90px a.png", "contact_sheet: bad value for --size: '160x90px'"},
    {"sheet_output_not_png", "contact_sheet", "--every 5 sheet", "contact_sheet: not a .png file name 'sheet'"},
    {"effect_time_word", "effect_render", "kifs a.png --time soon", "effect_render: bad value for --time: 'soon'"},
    {"effect_size_half", "effect_render", "kifs a.png --size 64x", "effect_render: bad value for --size: '64x'"},
    {"effect_clock_three", "effect_render", "kifs a.png --clock 1,2,3", "effect_render: bad value for --clock: '1,2,3'"},
    {"effect_repeat_negative", "effect_render", "kifs a.png --repeat -1", "effect_render: bad value for --repeat: '-1'"},
    {"effect_glsl_huge", "effect_render", "kifs a.png --glsl 1e9", "effect_render: bad value for --glsl: '1e9'"},
    {"effect_output_not_png", "effect_render", "kifs out.txt", "effect_render: not a .png file name 'out.txt'"},
    {"effect_show_time_word", "effect_render", "--show later a.png", "effect_render: not a show time from 0 to 3600 s 'later'"},
};

// GoogleTest finds this by the type of its argument, so it must stay in the same namespace as
// bad_case. It makes a failure show the command instead of the raw bytes of the struct.
void PrintTo(const bad_case& c, std::ostream* os) { *os << c.tool << " " << c.args; }

class ToolArguments : public testing::TestWithParam<bad_case> {};

// The checks are EXPECT and not ASSERT, so one failure still lets the others run and the directory
// gets removed at the end.
TEST_P(ToolArguments, AreRefusedWithAMessageAndNothingWritten)
{
    const bad_case& c = GetParam();
    std::string dir = make_run_dir();
    std::string tool = std::string(GRIM_BINARY_DIR) + "/tools/" + c.tool + "/" + c.tool;
    // The cd comes first so that both the redirected files and anything the tool writes under a
    // relative name end up in dir. With && the tool does not run at all if the cd fails.
    std::string cmd = "cd '" + dir + "' && '" + tool + "' " + c.args + " > out.txt 2> err.txt";
    int status = std::system(cmd.c_str());
    // std::system returns a wait status, not the exit code itself, so it has to be unpacked.
    // Anything but a normal exit counts as -1, which can never equal 2.
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 2);
    std::ifstream e(dir + "/err.txt");
    std::string err((std::istreambuf_iterator<char>(e)), std::istreambuf_iterator<char>());
    // Searches instead of comparing the whole text, because a tool may print more around the
    // message; contact_sheet prints its usage line first. The added newline demands that nothing
    // follows the message on its line.
    EXPECT_NE(err.find(std::string(c.message) + "\n"), std::string::npos) << err;
    // The shell itself creates out.txt and err.txt, so only these two are allowed. The listing
    // does not descend, but a directory the tool made would still show up under its own name.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "out.txt" || name == "err.txt") << "wrote " << name;
    }
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Tools, ToolArguments, testing::ValuesIn(bad_cases),
                         [](const testing::TestParamInfo<bad_case>& i) { return std::string(i.param.name); });

}  // namespace
