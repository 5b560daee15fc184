#include "diagnostics/log.h"
#include "platform/platform.h"
#include <gtest/gtest.h>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <string>
#include "support/files.h"

namespace fs = std::filesystem;

// The temporary directory at start, before the tests move TMPDIR.
static const fs::path scratch_base = fs::temp_directory_path();

// Every test gets its own folders for the program, the temporary directory, home and the per-user data.
struct LogTest : ::testing::Test {
    fs::path root;
    fs::path app() const { return root / "app"; }

    void SetUp() override
    {
        std::random_device rd;
        root = scratch_base / ("grim-diag-log-" + std::to_string(rd()) + std::to_string(rd()));
        for (const char* d : {"app", "tmp", "home", "data"}) fs::create_directories(root / d);
        platform_set_env("TMPDIR", (root / "tmp").c_str());
        platform_set_env("TEMP", nullptr);
        platform_set_env("HOME", (root / "home").c_str());
        platform_set_env("XDG_CONFIG_HOME", (root / "config").c_str());
        platform_set_env("XDG_DATA_HOME", (root / "data").c_str());
        log_set_program_dir((app().string() + "/").c_str());
        set_log_quiet(false);
        clear_shader_messages();
    }
    void TearDown() override
    {
        forget_log();
        log_set_program_dir(nullptr);
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // Opens the log and returns what went to standard error meanwhile.
    std::string open_log_capturing()
    {
        testing::internal::CaptureStderr();
        open_log();
        return testing::internal::GetCapturedStderr();
    }
};

static bool is_header(const std::string& line, const char* kind)
{
    std::regex re(std::string("GRIM OPAL ") + kind +
                  ", [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}, build ([^ ]+) "
                  "\\((Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123][0-9] [0-9]{4}\\)\n");
    std::smatch m;
    return std::regex_match(line, m, re) && m[1] == build_id();
}

TEST_F(LogTest, SecondRunKeepsTheFirstLogAsPrevious)
{
    open_log();
    ASSERT_EQ(std::string(log_path()), (app() / "grim-opal-log.txt").string());
    log_line("first run %d\n", 1);
    std::string first = read_file_text(log_path());

    open_log();
    EXPECT_EQ(read_file_text(app() / "grim-opal-log.prev.txt"), first);
    std::string second = read_file_text(log_path());
    EXPECT_TRUE(is_header(second, "log")) << second;
    EXPECT_EQ(first.find("first run 1\n"), first.size() - 12);
}

TEST_F(LogTest, NormalLogFixesGuardAndDumpBesideIt)
{
    open_log();
    EXPECT_EQ(std::string(guard_path()), (app() / "grim-opal-guard.txt").string());
    EXPECT_EQ(std::string(dump_path()), (app() / "grim-opal-crash.dmp").string());
}

struct ModeCase {
    int mode;
    const char* existing;  // content before the open, null for no file
    const char* kind;      // header expected at the start of the new content, null for none
    bool keeps_existing;
};

TEST_F(LogTest, TestModesAppendOrStartAfreshAndWriteTheHeaderOnlyIntoAnEmptyFile)
{
    const ModeCase cases[] = {
        {LOG_TEST_CHILD, nullptr, "shader test", false},
        {LOG_TEST_CHILD, "", "shader test", false},
        {LOG_TEST_CHILD, "parent line\n", nullptr, true},
        {LOG_TEST_DRIVER, nullptr, "shader test", false},
        {LOG_TEST_DRIVER, "old run\n", "shader test", false},
        {LOG_NORMAL, "old run\n", "log", false},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " existing " << (c.existing ? c.existing : "(none)"));
        fs::path file = app() / (c.mode == LOG_NORMAL ? "grim-opal-log.txt" : "grim-opal-shadertest.txt");
        fs::remove(file);
        if (c.existing) write_file_text(file, c.existing);
        open_log(c.mode);
        ASSERT_EQ(std::string(log_path()), file.string());
        log_line("after\n");
        std::string text = read_file_text(file);
        std::string expected_start = c.keeps_existing ? c.existing : "";
        ASSERT_EQ(text.compare(0, expected_start.size(), expected_start), 0) << text;
        std::string rest = text.substr(expected_start.size());
        if (c.kind) {
            size_t nl = rest.find('\n');
            ASSERT_NE(nl, std::string::npos);
            EXPECT_TRUE(is_header(rest.substr(0, nl + 1), c.kind)) << rest;
            rest = rest.substr(nl + 1);
        }
        EXPECT_EQ(rest, "after\n");
        if (c.mode != LOG_NORMAL) {
            EXPECT_STREQ(guard_path(), "");
            EXPECT_STREQ(dump_path(), "");
        }
    }
}

TEST_F(LogTest, QuietLinesGoToStandardErrorOnly)
{
    open_log();
    std::string before = read_file_text(log_path());
    set_log_quiet(true);
    testing::internal::CaptureStderr();
    log_line("hidden %s\n", "line");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "hidden line\n");
    EXPECT_EQ(read_file_text(log_path()), before);
    set_log_quiet(false);
    log_line("shown\n");
    EXPECT_EQ(read_file_text(log_path()), before + "shown\n");
}

TEST_F(LogTest, LinesBeforeTheLogOpensGoToStandardErrorOnly)
{
    forget_log();
    testing::internal::CaptureStderr();
    log_line("early\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "early\n");
    EXPECT_STREQ(log_path_or_none(), "(no log)");
}

TEST_F(LogTest, UnwritableDirectoriesAreSkippedInOrder)
{
    fs::path blocker = root / "file";
    write_file_text(blocker, "x");
    // The program's directory cannot hold files: the per-user data folder is next.
    log_set_program_dir((root / "missing" / "").c_str());
    open_log();
    EXPECT_EQ(std::string(log_path()), (root / "data" / "vantora" / "GRIM OPAL" / "grim-opal-log.txt").string());
    EXPECT_EQ(std::string(guard_path()), (root / "data" / "vantora" / "GRIM OPAL" / "grim-opal-guard.txt").string());

    // No per-user folder either: TEMP, then TMPDIR, each with "/" added when it lacks one.
    platform_set_env("XDG_DATA_HOME", (blocker / "data").c_str());
    platform_set_env("HOME", (blocker / "home").c_str());
    fs::create_directories(root / "temp");
    platform_set_env("TEMP", (root / "temp").c_str());
    open_log();
    EXPECT_EQ(std::string(log_path()), (root / "temp" / "grim-opal-log.txt").string());

    platform_set_env("TEMP", "");  // empty counts as not set
    platform_set_env("TMPDIR", (root.string() + "/tmp/").c_str());
    open_log();
    EXPECT_EQ(std::string(log_path()), (root / "tmp" / "grim-opal-log.txt").string());

    platform_set_env("TMPDIR", (root / "missing").c_str());
    std::string err = open_log_capturing();
    EXPECT_STREQ(log_path(), "");
    EXPECT_STREQ(guard_path(), "");
    EXPECT_STREQ(dump_path(), "");
    EXPECT_EQ(err, "the log could not be written anywhere\n");
    EXPECT_STREQ(log_path_or_none(), "(no log)");
}

TEST_F(LogTest, ProgramInsideTheTemporaryDirectoryLogsToTheDesktop)
{
    fs::path inside = root / "tmp" / "unpacked";
    fs::create_directories(inside);
    fs::create_directories(root / "home" / "Schreibtisch");
    fs::create_directories(root / "config");
    write_file_text(root / "config" / "user-dirs.dirs", "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    log_set_program_dir((inside.string() + "/").c_str());
    open_log();
    fs::path desk = root / "home" / "Schreibtisch";
    EXPECT_EQ(std::string(log_path()), (desk / "grim-opal-log.txt").string());
    EXPECT_EQ(std::string(guard_path()), (desk / "grim-opal-guard.txt").string());
    EXPECT_EQ(std::string(dump_path()), (desk / "grim-opal-crash.dmp").string());
}

TEST_F(LogTest, ProgramInsideTheTemporaryDirectoryWithoutADesktopStaysPut)
{
    fs::path inside = root / "tmp" / "unpacked";
    fs::create_directories(inside);
    log_set_program_dir((inside.string() + "/").c_str());
    open_log();
    EXPECT_EQ(std::string(log_path()), (inside / "grim-opal-log.txt").string());
}

TEST_F(LogTest, OpenBesideLogUsesTheLogsDirectory)
{
    EXPECT_EQ(open_beside_log("grim-opal-nvasm.txt", "wb"), nullptr);
    open_log();
    FILE* f = open_beside_log("grim-opal-nvasm.txt", "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("asm\n", f);
    std::fclose(f);
    EXPECT_EQ(read_file_text(app() / "grim-opal-nvasm.txt"), "asm\n");
}

TEST_F(LogTest, ShaderMessagesKeepTheFirst16383Characters)
{
    std::string chunk(1000, 'a');
    testing::internal::CaptureStderr();
    for (int i = 0; i < 16; i++) shader_message("%s", chunk.c_str());
    shader_message("%s", std::string(1000, 'b').c_str());  // only 383 of these fit
    std::string echoed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(echoed.size(), 17000u) << "a message that is partly stored is echoed whole";
    ASSERT_EQ(std::strlen(shader_messages()), 16383u);
    EXPECT_EQ(std::string(shader_messages() + 16000), std::string(383, 'b'));

    testing::internal::CaptureStderr();
    shader_message("later %d\n", 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a full buffer neither stores nor echoes";
    EXPECT_EQ(std::strlen(shader_messages()), 16383u);
}
