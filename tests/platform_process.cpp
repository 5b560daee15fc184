// Process helpers with real children: the test program starts copies of itself, which take the
// "child-..." modes below instead of running the tests.
#include "platform/platform.h"
#include "diagnostics/log.h"
#include <gtest/gtest.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>
#include "support/files.h"

namespace fs = std::filesystem;

// Set before main runs, so a test that changes the environment later does not move it.
static const fs::path scratch_base = fs::temp_directory_path();

// A global because an at-exit handler takes no arguments; it must be set before the handler can
// run.
static fs::path marker_at_exit;
static void write_marker_at_exit() { std::ofstream(marker_at_exit) << "at exit ran\n"; }

// The prefix is enough: a misspelt mode still goes to child_main and gives 100 instead of running
// the tests.
static bool is_child(int argc, char** argv) { return argc >= 2 && std::strncmp(argv[1], "child-", 6) == 0; }

// How this process handles SIGHUP, SIGQUIT and SIGUSR1: "HUP ignored, QUIT handled, USR1 default".
static std::string disposition_text()
{
    std::string text;
    // The order is fixed because the signals test compares the whole text.
    for (int sig : {SIGHUP, SIGQUIT, SIGUSR1}) {
        struct sigaction now;
        sigaction(sig, nullptr, &now);
        text += text.empty() ? "" : ", ";
        text += sig == SIGHUP ? "HUP " : sig == SIGQUIT ? "QUIT " : "USR1 ";
        text += now.sa_handler == SIG_IGN ? "ignored" : now.sa_handler == SIG_DFL ? "default" : "handled";
    }
    return text;
}

// The child modes; returns the exit code (100 for an unknown mode or a malformed argument).
static int child_main(int argc, char** argv)
{
    std::string mode = argv[1];
    // More than three characters give 100 without being converted, which lets the command line
    // test pass a very long argument and still know the child ran.
    if (mode == "child-exit" && argc == 3) return std::strlen(argv[2]) <= 3 ? std::atoi(argv[2]) : 100;
    if (mode == "child-sleep-then-write" && argc == 4) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
        std::ofstream(argv[3]) << "not killed\n";
        return 0;
    }
    if (mode == "child-args" && argc >= 3) {
        std::ofstream out(argv[2], std::ios::binary);
        // The arguments under test start at index 3, after the program, the mode and the output
        // path.
        for (int i = 3; i < argc; i++) out << argv[i] << '\n';
        return 0;
    }
    if (mode == "child-lock" && argc == 3) return acquire_instance_lock(argv[2]) ? 0 : 1;
    if (mode == "child-abort") std::abort();
    if (mode == "child-hold-folder" && argc == 5) {
        if (platform_lock_folder(argv[2], 0) != FOLDER_LOCKED) return 1;
        // Written only once the lock is held, so a parent that sees the marker knows the folder is
        // taken.
        std::ofstream(argv[3]) << "holding\n";
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[4])));
        return 0;
    }
    if (mode == "child-end-now" && argc == 3) {
        marker_at_exit = argv[2];
        std::atexit(write_marker_at_exit);
        // Does not return. The handler registered above would write the marker on an ordinary
        // exit, so a missing marker shows it was skipped.
        end_process_now(5);
    }
    if (mode == "child-signals" && argc == 3) {
        // Started with SIGHUP ignored (as nohup starts a program): the end signals as the show sets them,
        // then what a copy of it finds at its start.
        std::ofstream out(argv[2], std::ios::app);
        platform_install_end_signals(nullptr);
        out << "this process: " << disposition_text() << "\n";
        // Closed before the copy starts, so this line is in the file before the copy appends its
        // own.
        out.close();
        // The program itself is not listed: the start puts it in front, so these two arguments
        // reach the copy as argc 3.
        const char* args[] = {"child-report-signals", argv[2]};
        return run_copy_and_wait(2, args, 10000, nullptr);
    }
    if (mode == "child-report-signals" && argc == 3) {
        std::ofstream(argv[2], std::ios::app) << "its copy: " << disposition_text() << "\n";
        return 0;
    }
    if (mode == "child-start-copy" && argc == 3) {
        const char* args[] = {"child-args", argv[2], "from a copy", "two"};
        // Returns without waiting for the new copy, which may outlive this process.
        return start_copy(4, args) ? 0 : 1;
    }
    return 100;
}

int main(int argc, char** argv)
{
    // Comes before GoogleTest sees the arguments. A copy that ran the tests would start copies of
    // its own without end.
    if (is_child(argc, argv)) return child_main(argc, argv);  // a copy never runs the tests
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

struct ProcessTest : ::testing::Test {
    fs::path root;
    void SetUp() override
    {
        std::random_device rd;
        root = scratch_base / ("grim-platform-proc-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(root);
    }
    void TearDown() override
    {
        std::error_code ec;
        // With an error code, a folder that cannot be removed does not throw out of the teardown.
        fs::remove_all(root, ec);
    }
    int run(std::vector<const char*> args, int limit_ms, double* elapsed = nullptr)
    {
        return run_copy_and_wait((int)args.size(), args.data(), limit_ms, elapsed);
    }
};

TEST_F(ProcessTest, ExitCodesPassThrough)
{
    for (const char* code : {"0", "1", "3", "42", "99"}) {
        SCOPED_TRACE(code);
        // Starts below zero, so the check after the run shows that the time was really filled in.
        double elapsed = -1;
        EXPECT_EQ(run({"child-exit", code}, 10000, &elapsed), std::atoi(code));
        EXPECT_GE(elapsed, 0.0);
        EXPECT_LT(elapsed, 10.0);
    }
}

TEST_F(ProcessTest, ACopyPastItsLimitIsKilled)
{
    fs::path marker = root / "marker";
    double elapsed = 0;
    // The result -1 stands for a copy killed at its limit. It would write its marker after 1500 ms
    // but is stopped at 200.
    EXPECT_EQ(run({"child-sleep-then-write", "1500", marker.c_str()}, 200, &elapsed), -1);
    EXPECT_GE(elapsed, 0.2);
    EXPECT_LT(elapsed, 1.4) << "the kill ends the wait at once";
    // By now at least 2200 ms have passed since the start, later than a surviving copy would have
    // written.
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    EXPECT_FALSE(fs::exists(marker)) << "the copy went on after its limit";
}

TEST_F(ProcessTest, ArgumentsArriveUnaltered)
{
    fs::path out = root / "args";
    // The empty string counts too: it must arrive as an argument of its own, which the child
    // writes as a blank line.
    const char* tricky[] = {"plain", "with space", "\"quoted\"", "$HOME", "a;b && c", "*", "", "back\\slash",
                            "tab\there", "\xC2\xB7 utf-8", "--t", "12.5"};
    std::vector<const char*> args = {"child-args", out.c_str()};
    for (const char* t : tricky) args.push_back(t);
    ASSERT_EQ(run(args, 10000), 0);
    std::string expected;
    for (const char* t : tricky) expected += std::string(t) + "\n";
    EXPECT_EQ(read_file_text(out), expected);
}

TEST_F(ProcessTest, SignalsIgnoredAtTheStartStayIgnoredHereAndInACopy)
{
    char exe[4096];
    ASSERT_EQ(platform_own_exe(exe, sizeof exe), 0);
    fs::path out = root / "signals";
    // The shell's trap '' is what nohup does for SIGHUP: the ignored signal reaches the program.
    std::string cmd = "trap '' HUP; exec '" + std::string(exe) + "' child-signals '" + out.string() + "'";
    // The exec replaces the inner shell, so the program inherits the ignored SIGHUP and its exit
    // code comes back through system.
    ASSERT_EQ(std::system(("sh -c \"" + cmd + "\"").c_str()), 0);
    // A handler cannot survive exec, so QUIT is default in the copy. An ignored USR1 would
    // survive, so its default there shows that the start resets it, while the SIGHUP ignored from
    // outside is kept.
    EXPECT_EQ(read_file_text(out), "this process: HUP ignored, QUIT handled, USR1 ignored\n"
                                   "its copy: HUP ignored, QUIT default, USR1 default\n");
}

TEST_F(ProcessTest, ACrashIsAnExitCodeOfThreeOrMore)
{
    // SIGABRT is 6 on Linux, so the code is 134.
    EXPECT_EQ(run({"child-abort"}, 10000), 128 + SIGABRT);
}

TEST_F(ProcessTest, AnOverlongCommandLineStartsNothing)
{
    std::string big(2100, 'x');
    // The result -2 says that nothing was started, unlike -1 for a copy killed at its limit.
    EXPECT_EQ(run({"child-exit", big.c_str()}, 10000), -2);
    const char* args[] = {big.c_str()};
    EXPECT_FALSE(start_copy(1, args));
    // Just inside the limit still works (the executable's path counts too).
    char exe[4096];
    ASSERT_EQ(platform_own_exe(exe, sizeof exe), 0);
    // The longest argument that fits in 2047 characters, with two extra counted for the path and
    // three for each argument. A path of 40 gives 2047 - 42 - 13 - 3 = 1989.
    size_t room = 2047 - (std::strlen(exe) + 2) - (std::strlen("child-exit") + 3) - 3;
    std::string fits(room, '7');
    // The 100 comes from the child, which refuses a number that long, so it proves that the copy
    // did start.
    EXPECT_EQ(run({"child-exit", fits.c_str()}, 10000), 100);
    std::string one_more(room + 1, '7');
    EXPECT_EQ(run({"child-exit", one_more.c_str()}, 10000), -2);
}

TEST_F(ProcessTest, EndProcessNowSkipsAtExitHandlers)
{
    fs::path marker = root / "atexit";
    EXPECT_EQ(run({"child-end-now", marker.c_str()}, 10000), 5);
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(ProcessTest, StartCopyRunsADetachedCopy)
{
    fs::path out = root / "copy-args";
    EXPECT_EQ(run({"child-start-copy", out.c_str()}, 10000), 0);
    // The process waited for above is only the one in the middle, so the copy's file is polled,
    // for about five seconds at most. The whole text is compared, since the file may exist before
    // it is complete.
    for (int i = 0; i < 500 && read_file_text(out) != "from a copy\ntwo\n"; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(read_file_text(out), "from a copy\ntwo\n");
}

TEST_F(ProcessTest, TheInstanceLockIsHeldOnce)
{
    std::random_device rd;
    // A random name keeps other runs on the same machine from holding this lock.
    std::string name = "grim-test-" + std::to_string(rd());
    std::string other = name + "-other";
    // The child's lock goes when it exits, so this process can take it next.
    EXPECT_EQ(run({"child-lock", name.c_str()}, 10000), 0) << "free before anyone holds it";
    ASSERT_TRUE(acquire_instance_lock(name.c_str()));
    EXPECT_FALSE(acquire_instance_lock(name.c_str()));
    EXPECT_EQ(run({"child-lock", name.c_str()}, 10000), 1) << "another process cannot take it";
    EXPECT_EQ(run({"child-lock", other.c_str()}, 10000), 0) << "other names are separate locks";
    EXPECT_FALSE(acquire_instance_lock(name.c_str()));

    // Tidy up the lock files of this test.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    for (const char* dir : {runtime ? runtime : "/tmp", "/tmp"}) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir, ec)) {
            std::string f = e.path().filename().string();
            // Both the prefix and the random name must match, which covers the "-other" lock and
            // spares the files of other programs.
            if (f.rfind("grim-lock-", 0) == 0 && f.find(name) != std::string::npos) fs::remove(e.path(), ec);
        }
    }
}

TEST_F(ProcessTest, AFolderLockIsHeldUntilItsProcessEnds)
{
    fs::path marker = root / "holding";
    std::string dir = root.string() + "/";
    // Holds the folder for 1500 ms after the marker is written.
    const char* args[] = {"child-hold-folder", dir.c_str(), marker.c_str(), "1500"};
    ASSERT_TRUE(start_copy(4, args));
    for (int i = 0; i < 500 && !fs::exists(marker); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(marker));
    EXPECT_EQ(platform_lock_folder(dir.c_str(), 0), FOLDER_BUSY);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(platform_lock_folder(dir.c_str(), 8000), FOLDER_LOCKED) << "a restarted copy waits for its predecessor";
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // More than half a second shows that the call really waited for the child; less than seven
    // shows that it got the lock before its 8000 ms were over.
    EXPECT_GT(waited, 0.5);
    EXPECT_LT(waited, 7.0);
    platform_unlock_folder();
    // A folder that is not there is told apart from one that is busy.
    EXPECT_EQ(platform_lock_folder((root / "missing").c_str(), 0), FOLDER_NO_LOCK);
}

// The watchdog lets go of the log folder just before it starts the copy that replaces this process.
TEST_F(ProcessTest, TheLogFolderCanBeHandedOverAndTakenBack)
{
    std::string dir = root.string() + "/";
    log_set_program_dir(dir.c_str());
    set_log_quiet(true);
    // Opening the log also takes the lock on its folder, so the folder has to be set before.
    open_log();
    ASSERT_STREQ(log_path(), (dir + "grim-opal-log.txt").c_str());
    fs::path marker = root / "holding";
    // With a hold of 0 ms the child just tries the lock: exit code 0 if it got it, 1 if not.
    std::vector<const char*> try_it = {"child-hold-folder", dir.c_str(), marker.c_str(), "0"};
    EXPECT_EQ(run(try_it, 10000), 1) << "this process holds the folder";
    release_log_folder();
    EXPECT_EQ(run(try_it, 10000), 0) << "a copy can take it now";
    retake_log_folder();
    EXPECT_EQ(run(try_it, 10000), 1) << "taken back when the copy could not start";
    // The log, its folder, the quiet flag and the lock belong to the whole process, so they are
    // put back for the tests that follow.
    forget_log();
    log_set_program_dir(nullptr);
    set_log_quiet(false);
    platform_unlock_folder();
}
