/*
 * Checks where the diagnostics files end up and what is said about it, by running the real log
 * code on a throwaway folder tree and comparing file contents and captured standard error with
 * exact text. The log code takes its folders from the program directory and the environment, so
 * the fixture sets both first and a test changes them before it calls open_log. Folders are tried
 * in order: the program's, the per-user data folder, then the temporary one. The guard file and
 * crash dump follow a normal log wherever it goes. Log, quiet and shader message state is global,
 * so the fixture resets it around every test.
 */
#include "diagnostics/guard.h"
#include "diagnostics/log.h"
#include "platform/platform.h"
#include <gtest/gtest.h>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <functional>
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
    // Unique to one test; TearDown deletes it with everything below it.
    fs::path root;
    // Has no slash at the end. The log code is given the folder with a "/" added, and messages
    // print it that way, hence the (app() / "") in expected texts.
    fs::path app() const { return root / "app"; }

    // Sets the environment before any open_log. The "config" folder is named but not created, so
    // no desktop setting is found unless a test writes one.
    void SetUp() override
    {
        std::random_device rd;
        // Two random numbers keep test processes that run at the same time out of each other's
        // folders.
        root = scratch_base / ("grim-diag-log-" + std::to_string(rd()) + std::to_string(rd()));
        for (const char* d : {"app", "tmp", "home", "data"}) fs::create_directories(root / d);
        platform_set_env("TMPDIR", (root / "tmp").c_str());
        // TEMP is looked at before TMPDIR, so a value inherited from the machine would win over
        // the test's own folder.
        platform_set_env("TEMP", nullptr);
        platform_set_env("HOME", (root / "home").c_str());
        platform_set_env("XDG_CONFIG_HOME", (root / "config").c_str());
        platform_set_env("XDG_DATA_HOME", (root / "data").c_str());
        log_set_program_dir((app().string() + "/").c_str());
        // Quiet mode and the stored shader messages outlive a test; left over, they would hide
        // lines or use up room in the message buffer.
        set_log_quiet(false);
        clear_shader_messages();
    }
    void TearDown() override
    {
        // The log is forgotten before its folder goes, so a later log_line goes to standard error
        // and not to a path that is no longer there.
        forget_log();
        log_set_program_dir(nullptr);
        // With an error code the removal does not throw, so a leftover folder cannot fail a test
        // that passed.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // Opens the log and returns what went to standard error meanwhile.
    std::string open_log_capturing()
    {
        // Googletest allows one capture of standard error at a time, so callers must not have one
        // running.
        testing::internal::CaptureStderr();
        open_log();
        return testing::internal::GetCapturedStderr();
    }
};

// True only if the whole line, newline included, is a header of this kind and its build id is the
// running one. The kind goes into the pattern as it is, so it must hold no regex characters. The
// day may start with a space, as __DATE__ pads single digits.
static bool is_header(const std::string& line, const char* kind)
{
    std::regex re(std::string("GRIM OPAL ") + kind +
                  ", [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}, build ([^ ]+) "
                  "\\((Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123][0-9] [0-9]{4}\\)\n");
    std::smatch m;
    // Group 1 is the build id, which the pattern takes up to the next space; the month is group 2.
    return std::regex_match(line, m, re) && m[1] == build_id();
}

// Two opens in one process stand for two runs: the second must rename the first file, not copy
// part of it or add to it.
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
    // "first run 1\n" is 12 characters long, so the line has to be the very end of the first log.
    EXPECT_EQ(first.find("first run 1\n"), first.size() - 12);
}

// Both paths are fixed by open_log itself, before any line is logged or any activity set.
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

// The child mode adds to what its parent wrote, while the driver mode and the normal mode begin a
// new file. The header goes with an empty file, so "parent line\n" gets none, but an existing file
// of zero bytes does.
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
        // Cases share file names, so what the case before left has to go first.
        fs::remove(file);
        // An empty string still creates a file; only null leaves it out.
        if (c.existing) write_file_text(file, c.existing);
        open_log(c.mode);
        ASSERT_EQ(std::string(log_path()), file.string());
        log_line("after\n");
        std::string text = read_file_text(file);
        // For content that must not survive this is empty, so the text has to start directly with
        // the new header and "old run\n" would fail the match.
        std::string expected_start = c.keeps_existing ? c.existing : "";
        ASSERT_EQ(text.compare(0, expected_start.size(), expected_start), 0) << text;
        std::string rest = text.substr(expected_start.size());
        if (c.kind) {
            size_t nl = rest.find('\n');
            ASSERT_NE(nl, std::string::npos);
            EXPECT_TRUE(is_header(rest.substr(0, nl + 1), c.kind)) << rest;
            rest = rest.substr(nl + 1);
        }
        // After the header is cut off only the one line may be left, which also rules out a second
        // header.
        EXPECT_EQ(rest, "after\n");
        if (c.mode != LOG_NORMAL) {
            // Test logs have neither guard file nor crash dump; the paths are then empty strings,
            // not null.
            EXPECT_STREQ(guard_path(), "");
            EXPECT_STREQ(dump_path(), "");
        }
    }
}

// Quiet mode keeps a line out of the file but not off the screen, and switching it off brings back
// writing to the same file.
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
    // log_path_or_none gives text fit for a message where log_path gives an empty string.
    EXPECT_STREQ(log_path_or_none(), "(no log)");
}

// Takes the folders away one after the other, with a fresh open_log after each change, until none
// is left.
TEST_F(LogTest, UnwritableDirectoriesAreSkippedInOrder)
{
    // A plain file used as a parent folder: nothing can be created below it, whatever rights the
    // user running the test has.
    fs::path blocker = root / "file";
    write_file_text(blocker, "x");
    // The program's directory cannot hold files: the per-user data folder is next.
    log_set_program_dir((root / "missing" / "").c_str());
    open_log();
    // SetUp made only "data", so the two folders below it are created on demand. The program's
    // folder is not: "missing" stays missing.
    EXPECT_EQ(std::string(log_path()), (root / "data" / "vantora" / "GRIM OPAL" / "grim-opal-log.txt").string());
    EXPECT_EQ(std::string(guard_path()), (root / "data" / "vantora" / "GRIM OPAL" / "grim-opal-guard.txt").string());

    // No per-user folder either: TEMP, then TMPDIR, each with "/" added when it lacks one.
    platform_set_env("XDG_DATA_HOME", (blocker / "data").c_str());
    // HOME is blocked as well, so that no per-user folder can be made below it instead.
    platform_set_env("HOME", (blocker / "home").c_str());
    fs::create_directories(root / "temp");
    platform_set_env("TEMP", (root / "temp").c_str());
    open_log();
    EXPECT_EQ(std::string(log_path()), (root / "temp" / "grim-opal-log.txt").string());

    platform_set_env("TEMP", "");  // empty counts as not set
    // This one already ends in "/", and the expected path shows that no second one is added.
    platform_set_env("TMPDIR", (root.string() + "/tmp/").c_str());
    open_log();
    EXPECT_EQ(std::string(log_path()), (root / "tmp" / "grim-opal-log.txt").string());

    platform_set_env("TMPDIR", (root / "missing").c_str());
    std::string err = open_log_capturing();
    EXPECT_STREQ(log_path(), "");
    EXPECT_STREQ(guard_path(), "");
    EXPECT_STREQ(dump_path(), "");
    // Each folder tried says why it failed; then that there is no log, and so no guard file either.
    EXPECT_EQ(err, "cannot write the log in " + (root / "missing" / "").string() +
                       " (No such file or directory)\n"
                       "cannot write the log in " + (root / "missing" / "").string() +
                       " (No such file or directory)\n"
                       "the log could not be written anywhere\n"
                       "  (no guard file either: an effect that hangs or crashes the show is not switched off at "
                       "the next start)\n");
    EXPECT_STREQ(log_path_or_none(), "(no log)");
}

// /dev/full is a full disk in one file: it opens (even "created afresh"), and every write fails with
// ENOSPC. A link to it in place of a file makes one folder full while the others are not.
static void make_full(const fs::path& file)
{
    std::error_code ec;
    // create_symlink fails on a name that is taken, so the old file goes first; a file that was
    // never there is fine.
    fs::remove(file, ec);
    fs::create_symlink("/dev/full", file);
}

// A folder whose log is created but takes no bytes, as on a full disk. The previous log cannot be put
// aside there (a folder holds its name), so the created log is the link to /dev/full.
static void make_log_folder_full(const fs::path& dir)
{
    // The inner folder keeps the outer one from being removed as an empty folder, so the name
    // stays blocked.
    fs::create_directories(dir / "grim-opal-log.prev.txt" / "kept");
    make_full(dir / "grim-opal-log.txt");
}

// Beside the program the log needs no announcement. Anywhere else, standard error gives the reason
// and the path, and the log repeats both after its header.
TEST_F(LogTest, StandardErrorSaysWhereTheLogIsWhenItIsNotBesideTheProgram)
{
    fs::path pref = root / "data" / "vantora" / "GRIM OPAL";
    struct place {
        const char* what;
        std::function<void()> prepare;  // makes the program's folder unusable (or leaves it)
        std::string reason;             // the line about the program's folder, empty when it holds the log
    };
    std::string app_dir = (app() / "").string();
    const place places[] = {
        {"beside the program", [] {}, ""},
        {"folder missing", [&] { fs::remove_all(app()); }, "cannot write the log in " + app_dir + " (No such file or directory)\n"},
        {"disk full", [&] { make_log_folder_full(app()); }, "cannot write the log in " + app_dir + " (No space left on device)\n"},
    };
    for (const place& p : places) {
        SCOPED_TRACE(p.what);
        // The case before may have removed the folder; it has to exist before prepare spoils it
        // again.
        fs::create_directories(app());
        p.prepare();
        std::string err = open_log_capturing();
        if (p.reason.empty()) {
            EXPECT_EQ(std::string(log_path()), (app() / "grim-opal-log.txt").string());
            EXPECT_EQ(err, "");
            continue;
        }
        std::string log = (pref / "grim-opal-log.txt").string();
        ASSERT_EQ(std::string(log_path()), log);
        EXPECT_EQ(std::string(guard_path()), (pref / "grim-opal-guard.txt").string());
        EXPECT_EQ(err, p.reason + "log: " + log + "\n");
        std::string text = read_file_text(log);
        EXPECT_TRUE(is_header(text.substr(0, text.find('\n') + 1), "log")) << text;
        // The reason arises before the new log exists, so the log code has to hold it back and
        // write it once a folder accepts the file.
        EXPECT_EQ(text.substr(text.find('\n') + 1), err) << "the log says so too";
        // is_symlink looks at the link itself, so this fails if the refused log is still there,
        // even though its target always exists.
        EXPECT_FALSE(fs::is_symlink(app() / "grim-opal-log.txt")) << "no empty log is left behind";
        // Removes the link and not its target, and clears the blocking folder for the next case.
        fs::remove_all(app());
    }
}

// The move happens inside the log_line call that fails, and all three paths change together.
TEST_F(LogTest, ALineTheFolderRefusesMovesTheLogGuardAndDumpToTheNextFolder)
{
    open_log();
    ASSERT_EQ(std::string(log_path()), (app() / "grim-opal-log.txt").string());
    log_line("before %d\n", 1);
    // Replaces the file under its name. This reaches the next line only because log_line opens the
    // log by its path again instead of holding it open.
    make_full(app() / "grim-opal-log.txt");  // the disk fills up while the show plays
    testing::internal::CaptureStderr();
    log_line("after %d\n", 2);
    std::string err = testing::internal::GetCapturedStderr();

    fs::path pref = root / "data" / "vantora" / "GRIM OPAL";
    ASSERT_EQ(std::string(log_path()), (pref / "grim-opal-log.txt").string());
    EXPECT_EQ(std::string(guard_path()), (pref / "grim-opal-guard.txt").string());
    EXPECT_EQ(std::string(dump_path()), (pref / "grim-opal-crash.dmp").string());
    std::string note = "!! the log could not be written in " + (app() / "").string() +
                       " (No space left on device): the log, the guard file and the crash dump go on in " +
                       (pref / "").string() + "\n";
    // On standard error the line comes first and the note second, since the line is echoed before
    // the failed write is noticed. In the new file the order is reversed.
    EXPECT_EQ(err, "after 2\n" + note);
    std::string text = read_file_text(log_path());
    EXPECT_TRUE(is_header(text.substr(0, text.find('\n') + 1), "log")) << text;
    // "before 1" is not expected here: it was in the file that make_full deleted.
    EXPECT_EQ(text.substr(text.find('\n') + 1), note + "after 2\n") << "the refused line is not lost";
    log_line("later\n");
    EXPECT_EQ(read_file_text(log_path()), text + "later\n");
}

// The guard file cannot move alone: log and dump go with it, and here the old log is still
// readable, so its lines are carried over.
TEST_F(LogTest, AGuardFileTheFolderRefusesMovesOnWithTheLogAndKeepsTheRecord)
{
    open_log();
    log_line("earlier line\n");
    // Drops any activity left by an earlier test, so that set_activity below is the first to write
    // a record.
    guard_reset();
    make_full(app() / "grim-opal-guard.txt");
    testing::internal::CaptureStderr();
    set_activity("first frame of tun");
    std::string err = testing::internal::GetCapturedStderr();

    fs::path pref = root / "data" / "vantora" / "GRIM OPAL";
    ASSERT_EQ(std::string(guard_path()), (pref / "grim-opal-guard.txt").string());
    EXPECT_EQ(read_file_text(guard_path()), std::string("build ") + build_id() + "\nat first frame of tun\n");
    // symlink_status does not follow the link. A plain exists would ask about /dev/full and find
    // it even if only the link mattered.
    EXPECT_FALSE(fs::exists(fs::symlink_status(app() / "grim-opal-guard.txt"))) << "no stale record is left behind";
    EXPECT_EQ(std::string(log_path()), (pref / "grim-opal-log.txt").string());
    std::string note = "!! the guard file could not be written in " + (app() / "").string() +
                       " (No space left on device): the log, the guard file and the crash dump go on in " +
                       (pref / "").string() + "\n";
    // Setting an activity prints nothing itself, so the note is all there is.
    EXPECT_EQ(err, note);
    std::string text = read_file_text(log_path());
    EXPECT_TRUE(is_header(text.substr(0, text.find('\n') + 1), "log")) << text;
    // The header appears once, then the copied line, then the note about the move.
    EXPECT_EQ(text.substr(text.find('\n') + 1), "earlier line\n" + note) << "the moved log tells the whole run";
    write_guard(false);  // an orderly end there removes it as usual
    EXPECT_FALSE(fs::exists(guard_path()));
    // TearDown resets the log but not the guard, so the activity is cleared here for later tests.
    guard_reset();
}

TEST_F(LogTest, WhenNoFolderIsLeftTheLogGoesToStandardErrorAndSaysProtectionIsOff)
{
    // Only the last folder, the temporary one, takes the log; then it fills up too.
    log_set_program_dir((root / "missing" / "").c_str());
    // Program folder and per-user folder share one name, which the next line turns into a file, so
    // both fail at once.
    platform_set_env("XDG_DATA_HOME", (root / "missing").c_str());
    write_file_text(root / "missing", "a file, so nothing can be made below it");
    open_log();
    ASSERT_EQ(std::string(log_path()), (root / "tmp" / "grim-opal-log.txt").string());
    make_full(root / "tmp" / "grim-opal-log.txt");
    testing::internal::CaptureStderr();
    log_line("refused\n");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(log_path(), "");
    EXPECT_STREQ(guard_path(), "");
    EXPECT_STREQ(dump_path(), "");
    // The folder that failed was the last in the order, so the note says there is none after it
    // and adds the warning about the guard file.
    EXPECT_EQ(err, "refused\n!! the log could not be written in " + (root / "tmp" / "").string() +
                       " (No space left on device), nor in any folder after it: the log goes on on standard error "
                       "only\n  (no guard file either: an effect that hangs or crashes the show is not switched "
                       "off at the next start)\n");
    // The second line comes out alone: the failure is reported once, not with every line.
    testing::internal::CaptureStderr();
    log_line("still shown\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "still shown\n");
}

// The test modes append, so opening succeeds and only the failed header shows that the folder
// takes nothing.
TEST_F(LogTest, ATestLogThatTakesNoBytesMovesOnToo)
{
    make_full(app() / "grim-opal-shadertest.txt");  // opens for appending, reads as empty, takes no header
    open_log(LOG_TEST_CHILD);
    fs::path pref = root / "data" / "vantora" / "GRIM OPAL";
    ASSERT_EQ(std::string(log_path()), (pref / "grim-opal-shadertest.txt").string());
    EXPECT_STREQ(guard_path(), "");
}

// A program started from below the temporary directory would log to a place that may be cleaned
// up, so the desktop is used for all three files. Its name comes from user-dirs.dirs, with $HOME
// replaced by the test's home.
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

// Home is empty and there is no user-dirs.dirs, so the log stays beside the program although that
// is a temporary place.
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
    // With no log open there is no folder to put the file in, so the result is null and nothing is
    // created.
    EXPECT_EQ(open_beside_log("grim-opal-nvasm.txt", "wb"), nullptr);
    open_log();
    FILE* f = open_beside_log("grim-opal-nvasm.txt", "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("asm\n", f);
    std::fclose(f);
    EXPECT_EQ(read_file_text(app() / "grim-opal-nvasm.txt"), "asm\n");
}

// 16 messages of 1000 characters fill 16000, which leaves 16383 - 16000 = 383 for the seventeenth.
// The count starts at zero because SetUp cleared the buffer.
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
