// Hangs, crashes and signals in the whole program: the test build with its fault trigger
// (GX_TEST_TRIGGER, see tests/trigger/trigger_main.cpp) run as a user runs the program.
#include "diagnostics/crash_dump.h"
#include "platform/platform.h"
#include "support/run_program.h"
#include <gtest/gtest.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

// Runs the built program as a separate process with a fault or signal set off inside it, and
// judges it by what it leaves behind: exit code, standard error, and the log, guard file and crash
// dump in its run folder. run_trigger names the fault in an environment variable and starts the
// test build in a fresh folder or in one handed on from an earlier run, which lets a test see what
// the next start makes of a crash. After a hang the started process exits while a restarted copy
// plays on, so those tests poll the log with wait_for_log_line before they read the files.
static bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

static bool starts_with(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// Stops at the first match and gives an empty string when there is none, so callers test empty()
// to learn whether something was logged at all.
static std::string line_starting(const std::string& text, const std::string& prefix)
{
    for (const std::string& line : text_lines(text))
        if (starts_with(line, prefix)) return line;
    return "";
}

// A run folder whose guard file already switches off the simulations that start-up pre-rolls: none of
// these tests looks at them, and on a software renderer their pre-roll is most of the start-up.
static std::string fresh_dir() { return run_dir_with_effects_off(PRE_ROLLED_EFFECTS); }

// True when the run's guard file says the run died doing something (an "at" line).
static bool guard_blames(const program_run& run) { return contains(read_run_file(run, "grim-opal-guard.txt"), "\nat "); }

// The limits are for a start-up with an empty shader cache on a busy two-core machine; a run that
// works ends long before them.
static program_run run_trigger(const char* trigger, std::vector<std::string> args, const std::string& dir = "",
                               double limit = 240.0)
{
    std::vector<std::string> env = {std::string("GX_TEST_TRIGGER=") + trigger};
    // An empty dir asks for a new folder. A folder passed in still holds the guard file and log of
    // its earlier run, and the new process starts from those.
    return run_program(args, env, limit, dir.empty() ? fresh_dir() : dir, GRIM_TRIGGER_EXE);
}

// Without the tuning pass: the faults are to land on the show itself, whose first segment is vantora.
static const std::vector<std::string> SMOKE = {"--window", "--nosound", "--scale", "1", "--smoke", "120"};

// Waits until the log of the run's folder holds a line starting with prefix; false after limit_s.
static bool wait_for_log_line(const program_run& run, const std::string& prefix, double limit_s)
{
    // The steady clock keeps the limit right even if the system time is changed during the wait.
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit_s);
    while (std::chrono::steady_clock::now() < end) {
        // The file is read afresh by name on every round, so the wait carries over when a
        // restarted copy puts a new log in place of the old one.
        if (!line_starting(read_run_file(run, "grim-opal-log.txt"), prefix).empty()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

// Two processes take part: the one started here hangs, logs it and exits with 3, and the copy it
// started plays the rest in the same folder. The first half of the checks reads the stuck
// process's log, the second half the copy's log and the guard file.
TEST(AppWatch, AHungEffectIsRestartedAtTheSameTimeWithoutIt)
{
    program_run run = run_trigger("hang=vantora", SMOKE);
    ASSERT_EQ(run.exit_code, 3) << run.err;
    // The copy's log has replaced the stuck process's log, which is now the previous one.
    ASSERT_TRUE(wait_for_log_line(run, "quit at ", 240)) << read_run_file(run, "grim-opal-log.txt");
    // The quit line shows that the copy is ending, not that it has ended, and run_program waited
    // for the first process alone. The pause leaves time for what is written after that line, such
    // as the guard file checked at the end.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::string first = read_run_file(run, "grim-opal-log.prev.txt");
    std::string copy = read_run_file(run, "grim-opal-log.txt");

    EXPECT_TRUE(contains(first, "  !! nothing for 5 s (vantora, seg 0, frame ")) << first;
    // The prefix stops just before the time, which differs from run to run; sscanf then repeats
    // the same words and reads the number behind them.
    std::string stuck = line_starting(first, "  !! stuck for 20 s drawing (vantora): starting again at ");
    ASSERT_FALSE(stuck.empty()) << first;
    double at = -1;
    ASSERT_EQ(std::sscanf(stuck.c_str(), "  !! stuck for 20 s drawing (vantora): starting again at %lf", &at), 1);

    EXPECT_TRUE(contains(copy, "the previous run stopped during: vantora\n")) << copy;
    EXPECT_TRUE(contains(copy, "delete grim-opal-guard.txt to try them again):\n")) << copy;
    std::string again = line_starting(copy, "started again by the previous copy after a hang (restart 1), from ");
    ASSERT_FALSE(again.empty()) << copy;
    double from = -1;
    ASSERT_EQ(std::sscanf(again.c_str(), "started again by the previous copy after a hang (restart 1), from %lf", &from),
              1);
    // The copy is given the time to a hundredth ("--t %.2f"); both lines round to a tenth on their own, so
    // a time such as 0.1501 reads 0.2 in the one and 0.1 (from 0.15) in the other.
    EXPECT_NEAR(from, at, 0.101) << "both are the show time of the hang, rounded";
    EXPECT_FALSE(contains(copy, "!! nothing for 5 s")) << "the copy plays on without the hung effect";
    EXPECT_TRUE(contains(copy, "\n  0  vantora ")) << "its segment plays on, drawn by the substitute\n" << copy;
    EXPECT_TRUE(contains(copy, "\noff vantora\n")) << copy;
    std::string guard = read_run_file(run, "grim-opal-guard.txt");
    // The guard file opens with its build line, so an "off" or "at" entry has a newline before it.
    // The searches for "\noff " and "\nat " rely on that to match whole entries and not text
    // inside a line.
    EXPECT_TRUE(starts_with(guard, "build ")) << guard;
    EXPECT_TRUE(contains(guard, "\noff vantora\n")) << guard;
    EXPECT_FALSE(contains(guard, "\nat ")) << "the copy ended in order\n" << guard;
}

TEST(AppWatch, AHangInTheWarmUpIsRestartedAtTheStartTimeWithoutIt)
{
    // The shipped program: GX_HANG stops the first drawing of tun, which the warm-up makes.
    std::string dir = fresh_dir();
    program_run run = run_program({"--window", "--nosound", "--smoke", "30", "--t", "30"}, {"GX_HANG=tun"}, 240.0, dir);
    ASSERT_EQ(run.exit_code, 3) << run.err;
    ASSERT_TRUE(wait_for_log_line(run, "quit at ", 240)) << read_run_file(run, "grim-opal-log.txt");
    std::string first = read_run_file(run, "grim-opal-log.prev.txt");
    std::string copy = read_run_file(run, "grim-opal-log.txt");
    // No segment is playing during the warm-up, so the report gives seg -1 where a hang in the
    // show gives seg 0. Show time has not moved either, which is why the restart time is exactly
    // the 30 given with --t.
    EXPECT_TRUE(contains(first, "  !! nothing for 5 s (first frame of tun, seg -1, frame ")) << first;
    EXPECT_TRUE(contains(first, "  !! stuck for 20 s drawing (first frame of tun): starting again at 30.0 s without it\n"))
        << first;
    EXPECT_TRUE(contains(copy, "the previous run stopped during: first frame of tun\n")) << copy;
    EXPECT_TRUE(contains(copy, "started again by the previous copy after a hang (restart 1), from 30.0 s\n")) << copy;
    EXPECT_TRUE(contains(copy, "\noff tun\n")) << copy;
    EXPECT_FALSE(contains(copy, "!! nothing for 5 s")) << copy;
    EXPECT_FALSE(contains(read_run_file(run, "grim-opal-guard.txt"), "\nat ")) << "the copy ended in order";
}

// One way to crash and the texts that tell it apart in the log. The checks shared by all cases,
// such as exit code 139 and the blamed effect, are in the test body.
struct crash_case {
    const char* trigger;
    const char* code;        // the exception code of the crash line
    const char* second_line; // the line after the signal line
};

// GoogleTest finds this overload by the argument's type and prints the trigger's name for a
// failing case in place of the struct's raw bytes.
static void PrintTo(const crash_case& c, std::ostream* os) { *os << c.trigger; }

class AppCrash : public ::testing::TestWithParam<crash_case> {};

TEST_P(AppCrash, IsReportedWithAStackWalkADumpAndTheBox)
{
    const crash_case& c = GetParam();
    program_run run = run_trigger(c.trigger, SMOKE);
    // 128 plus the signal number is the shell's way of reporting a death by signal: 128 + 11 = 139
    // for SIGSEGV.
    EXPECT_EQ(run.exit_code, 128 + 11) << "the process ends with the signal\n" << run.err;
    std::string log = read_run_file(run, "grim-opal-log.txt");
    // The prefix ends at " at " because the address after it changes with each build and load.
    std::string crash = line_starting(log, std::string("CRASH: exception ") + c.code + " at ");
    ASSERT_FALSE(crash.empty()) << log;
    EXPECT_TRUE(contains(crash, " (exe loaded at 0x")) << crash;
    EXPECT_TRUE(contains(log, "  SIGSEGV 11")) << log;
    EXPECT_TRUE(contains(log, " during: vantora (at ")) << log;
    // Searched for in the whole log, not at a fixed place. For the stack overflow the expected
    // text is the signal line itself, which carries the extra words.
    EXPECT_TRUE(contains(log, c.second_line)) << log;
    EXPECT_TRUE(contains(log, "\n  #0  ")) << log;
    EXPECT_TRUE(contains(log, "grim-opal+0x")) << log;
    std::string dump = run.dir + "/grim-opal-crash.dmp";
    EXPECT_TRUE(contains(log, "minidump: " + dump + "\n")) << log;
    EXPECT_EQ(line_starting(log, "CRASH:"), crash) << "reported once";

    // The box text is matched as one string, so the order of the two files and the line breaks
    // count as well as the words.
    EXPECT_TRUE(contains(run.err, "[message box] GRIM OPAL\nGRIM OPAL crashed (exception " + std::string(c.code) +
                                      ").\n\nPlease send these files:\n" + run.dir + "/grim-opal-log.txt\n" + dump + "\n"))
        << run.err;
    // The "at" entry is still there because the process died before it could finish its guard
    // file; the next start reads it as the effect to blame.
    EXPECT_TRUE(contains(read_run_file(run, "grim-opal-guard.txt"), "\nat vantora\n"))
        << "the next start switches the effect off";

    crash_dump d;
    std::string error;
    // The dump is read back with the program's own reader, which shows that the file is complete
    // enough to use and not merely present.
    ASSERT_EQ(read_crash_dump(dump.c_str(), &d, &error), 0) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(d.info.signal, 11u);
    EXPECT_STREQ(d.info.activity, "vantora");
    EXPECT_FALSE(d.frames.empty());
    EXPECT_FALSE(d.registers.empty());
    // The newline pins the name to the end of a mapped path, so a longer name such as
    // grim-opal-log.txt would not match.
    EXPECT_TRUE(contains(d.maps, "/grim-opal\n"));
    EXPECT_GT(d.stack.size(), 0u);
}

// The first two cases write through a null pointer, so both name address 0x0. A SIGSEGV sent with
// kill has no faulting address, and its line names the sending process instead. The stack overflow
// is the one case with a different exception code.
INSTANTIATE_TEST_SUITE_P(
    Faults, AppCrash,
    ::testing::Values(crash_case{"null-write", "0xC0000005", "  writing address 0x0\n"},
                      crash_case{"thread-crash", "0xC0000005", "  writing address 0x0\n"},
                      crash_case{"stack-overflow", "0xC00000FD", "  SIGSEGV 11 (stack overflow) during: vantora"},
                      crash_case{"kill-segv", "0xC0000005", "  (sent by process "}),
    [](const ::testing::TestParamInfo<crash_case>& i) {
        // GoogleTest takes letters, digits and underscores in a parameter's name, so the dashes
        // are dropped: "null-write" becomes "nullwrite". Two triggers that differ only in dashes
        // would collide.
        std::string name;
        for (const char* p = i.param.trigger; *p; p++)
            if (*p != '-') name += *p;
        return name;
    });

TEST(AppWatch, TheNextStartSwitchesTheCrashedEffectOff)
{
    program_run crashed = run_trigger("null-write", SMOKE);
    ASSERT_EQ(crashed.exit_code, 139) << crashed.err;
    // The second run gets the first one's folder and therefore its guard file with the "at
    // vantora" entry. It draws the same show without a fault and must end normally.
    program_run next = run_trigger("", SMOKE, crashed.dir);
    ASSERT_EQ(next.exit_code, 0) << next.err;
    std::string log = read_run_file(next, "grim-opal-log.txt");
    EXPECT_TRUE(contains(log, "the previous run stopped during: vantora\n")) << log;
    EXPECT_TRUE(contains(log, "\noff vantora\n")) << log;
}

TEST(AppWatch, TheDumpReaderGivesAReadableReport)
{
    program_run run = run_trigger("null-write", SMOKE);
    ASSERT_EQ(run.exit_code, 139) << run.err;
    std::string out_path = run.dir + "/report.txt";
    // The report is written into the run folder so that read_run_file can fetch it like the
    // program's own files.
    std::string cmd = std::string(GRIM_CRASH_DUMP_TOOL) + " " + run.dir + "/grim-opal-crash.dmp >" + out_path;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::string report = read_run_file(run, "report.txt");
    EXPECT_TRUE(contains(report, "SIGSEGV (signal 11, code 1): exception 0xC0000005, access violation\n")) << report;
    EXPECT_TRUE(contains(report, "  writing address 0x0\n")) << report;
    EXPECT_TRUE(contains(report, "during: vantora, at ")) << report;
    EXPECT_TRUE(contains(report, "grim-opal+0x")) << report;
    // The faulting function and the main loop must both be named: the first shows that symbols are
    // found, the second that the stack walk gets past the crash to its callers.
    EXPECT_TRUE(contains(report, "trigger_null_write()")) << "functions named from the symbol table\n" << report;
    EXPECT_TRUE(contains(report, "run_main_loop()")) << report;
    EXPECT_TRUE(contains(report, "\nregisters:\n  r8 ")) << report;
}

// An abort is treated more lightly than a crash: a log line and exit code 134 (128 + 6), but no
// exception line, dump or message box. The guard file still blames the effect.
TEST(AppWatch, AnAbortIsLoggedAndEndsWithTheSignal)
{
    program_run run = run_trigger("abort", SMOKE);
    EXPECT_EQ(run.exit_code, 128 + 6) << run.err;
    std::string log = read_run_file(run, "grim-opal-log.txt");
    EXPECT_TRUE(contains(log, "\nCRASH: SIGABRT (abort) 6 during: vantora (at ")) << log;
    EXPECT_FALSE(contains(log, "CRASH: exception")) << log;
    EXPECT_FALSE(run_file_exists(run, "grim-opal-crash.dmp"));
    EXPECT_FALSE(contains(run.err, "[message box]")) << run.err;
    EXPECT_TRUE(contains(read_run_file(run, "grim-opal-guard.txt"), "\nat vantora\n"));
}

struct end_case {
    const char* trigger;
    const char* line;  // what the log says about the signal, or empty
};

static void PrintTo(const end_case& c, std::ostream* os) { *os << c.trigger; }

// Signals after which the program must still end in order: exit code 0, the exit sequence in the
// log and no effect blamed in the guard file.
class AppEndSignal : public ::testing::TestWithParam<end_case> {};

TEST_P(AppEndSignal, SwitchesNothingOff)
{
    program_run run = run_trigger(GetParam().trigger, SMOKE);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::string log = read_run_file(run, "grim-opal-log.txt");
    // A case with an empty line skips this check, since contains() would find an empty string in
    // every log and prove nothing.
    if (*GetParam().line) {
        EXPECT_TRUE(contains(log, GetParam().line)) << log;
    }
    EXPECT_FALSE(line_starting(log, "quit at ").empty()) << "the exit sequence ran\n" << log;
    EXPECT_FALSE(guard_blames(run)) << read_run_file(run, "grim-opal-guard.txt");
    EXPECT_FALSE(contains(log, "CRASH")) << log;
}

INSTANTIATE_TEST_SUITE_P(Signals, AppEndSignal,
                         ::testing::Values(end_case{"sighup", "(SIGHUP: the show ends as on SIGTERM)\n"},
                                           end_case{"sigquit", "(SIGQUIT: the show ends as on SIGTERM)\n"},
                                           end_case{"sigusr1", ""}, end_case{"sigpipe", ""}),
                         [](const ::testing::TestParamInfo<end_case>& i) { return std::string(i.param.trigger); });

class AppIgnoredSignal : public ::testing::TestWithParam<end_case> {};

// Started as nohup starts a program (SIGHUP ignored; a shell's background job ignores SIGQUIT): the
// signal stays ignored, and the smoke test plays all its frames.
TEST_P(AppIgnoredSignal, StaysIgnored)
{
    std::string dir = fresh_dir();
    std::error_code ec;
    fs::copy_file(GRIM_TRIGGER_EXE, dir + "/grim-opal-trigger", ec);
    ASSERT_FALSE(ec) << ec.message();
    std::string wrapper = dir + "/ignoring.sh";
    write_run_file(dir, "ignoring.sh", "#!/bin/sh\ntrap '' HUP QUIT\nexec \"$(dirname \"$0\")/grim-opal-trigger\" \"$@\"\n");
    fs::permissions(wrapper, fs::perms::owner_all);
    program_run run = run_program(SMOKE, {std::string("GX_TEST_TRIGGER=") + GetParam().trigger}, 240.0, dir, wrapper);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::string log = read_run_file(run, "grim-opal-log.txt");
    EXPECT_FALSE(contains(log, GetParam().line)) << log;
    EXPECT_TRUE(contains(run.err, "\nsmoke frame 100 ")) << "the show went on\n" << run.err;
    EXPECT_FALSE(line_starting(log, "quit at ").empty()) << log;
    EXPECT_FALSE(guard_blames(run)) << read_run_file(run, "grim-opal-guard.txt");
}

INSTANTIATE_TEST_SUITE_P(Signals, AppIgnoredSignal,
                         ::testing::Values(end_case{"sighup", "(SIGHUP: "}, end_case{"sigquit", "(SIGQUIT: "}),
                         [](const ::testing::TestParamInfo<end_case>& i) { return std::string(i.param.trigger); });

TEST(AppWatch, ASecondCopyLeavesTheFirstOneAlone)
{
    std::string dir = fresh_dir();
    program_run first;
    // run_program returns when its process has ended, so the first copy needs a thread of its own
    // to be still playing when the second one starts.
    std::thread playing([&] { first = run_trigger("slow", {"--window", "--nosound", "--smoke", "200"}, dir); });
    program_run probe;
    probe.dir = dir;
    bool started = wait_for_log_line(probe, "  #  seg", 60);
    program_run second = run_trigger("", SMOKE, dir);
    // Joined before the first ASSERT: a failed ASSERT returns from the test, and destroying a
    // thread that was not joined ends the whole test program.
    playing.join();
    ASSERT_TRUE(started) << first.err;

    EXPECT_EQ(second.exit_code, 1) << second.err;
    EXPECT_TRUE(contains(second.err, "another copy of GRIM OPAL is playing from " + dir + "/")) << second.err;
    EXPECT_TRUE(contains(second.err, "[message box] GRIM OPAL\nGRIM OPAL is already playing from this folder:\n"))
        << second.err;

    EXPECT_EQ(first.exit_code, 0) << first.err;
    std::string log = read_run_file(first, "grim-opal-log.txt");
    // The folder was new, so a previous log could come only from the second copy moving the first
    // one's log away.
    EXPECT_FALSE(run_file_exists(first, "grim-opal-log.prev.txt")) << "the first copy's log was not moved aside";
    // The size is checked before the second line is taken, so a short log fails the comparison
    // instead of reading past the end. The "exe: " line in its place shows that the head of the
    // log was not overwritten.
    EXPECT_EQ(text_lines(log).size() > 2 ? text_lines(log)[1].substr(0, 5) : "", "exe: ") << log;
    EXPECT_FALSE(contains(log, "another copy")) << log;
    EXPECT_FALSE(line_starting(log, "quit at ").empty()) << log;
    EXPECT_FALSE(guard_blames(first)) << "the first copy finalised its own guard file";
}

struct lock_case {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    const char* line;  // a line of the log (or of standard error when the folder was busy)
};

static void PrintTo(const lock_case& c, std::ostream* os) { *os << c.name; }

class AppFolderLock : public ::testing::TestWithParam<lock_case> {};

// The folder is held for 3 s by this test, as by a stuck copy that is being taken down.
TEST_P(AppFolderLock, OnlyARestartedCopyWaitsForIt)
{
    const lock_case& c = GetParam();
    std::string dir = fresh_dir();
    // Taken before the program starts, so it is sure to find the folder held. The releasing thread
    // does not exist yet, so a failed ASSERT can return here without leaving one unjoined.
    ASSERT_EQ(platform_lock_folder(dir.c_str(), 0), FOLDER_LOCKED);
    std::thread release([] {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        platform_unlock_folder();
    });
    program_run run = run_trigger("", c.args, dir);
    // After the join the folder is free again, which the next case needs for its own lock.
    release.join();
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    if (c.exit_code == 0) {
        EXPECT_TRUE(contains(read_run_file(run, "grim-opal-log.txt"), c.line)) << run.err;
    } else {
        EXPECT_TRUE(contains(run.err, c.line)) << run.err;
        EXPECT_FALSE(run_file_exists(run, "grim-opal-log.txt")) << "the holder's folder is left alone";
    }
}

// The two cases differ only in --restarted 1. With it the program outlasts the 3 s and plays from
// 0.0 s, as no --t is given; without it the program gives up with exit code 1.
INSTANTIATE_TEST_SUITE_P(
    Starts, AppFolderLock,
    ::testing::Values(lock_case{"restarted", {"--window", "--nosound", "--smoke", "30", "--restarted", "1"}, 0,
                                "started again by the previous copy after a hang (restart 1), from 0.0 s\n"},
                      lock_case{"fresh", {"--window", "--nosound", "--smoke", "30"}, 1,
                                "another copy of GRIM OPAL is playing from "}),
    [](const ::testing::TestParamInfo<lock_case>& i) { return std::string(i.param.name); });
