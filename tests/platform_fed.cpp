// A child fed through a pipe: small shell scripts stand in for the encoder, found on a private PATH.
#include "platform/platform.h"
#include "support/files.h"
#include <gtest/gtest.h>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

// Each test gets its own folder and a PATH that starts with the folder's bin, so a script made
// there is found before an installed program of that name.
class FedProcess : public testing::Test {
protected:
    fs::path dir;
    std::string old_path;

    void SetUp() override
    {
        // The process id and the test name keep runs at the same time out of each other's folders;
        // a leftover from an earlier process with the same id is removed first.
        dir = fs::temp_directory_path() / ("grim-fed-" + std::to_string(getpid()) + "-" +
                                           testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "bin");
        const char* p = std::getenv("PATH");
        old_path = p ? p : "";
        // The old entries stay behind the private one because the scripts themselves need cat,
        // head, dd and sleep from there.
        platform_set_env("PATH", ((dir / "bin").string() + ":" + old_path).c_str());
    }
    void TearDown() override
    {
        platform_set_env("PATH", old_path.c_str());
        fs::remove_all(dir);
    }
    // An executable script of that name on the private PATH.
    void script(const std::string& name, const std::string& body)
    {
        // The body goes in as it is after the interpreter line, so it brings its own line ends.
        // The file must be executable before a test can start it by name.
        fs::path p = dir / "bin" / name;
        write_file_text(p, "#!/bin/sh\n" + body);
        fs::permissions(p, fs::perms::owner_all);
    }
};

TEST_F(FedProcess, ArgumentsArriveExactlyAsGivenWithoutAShell)
{
    fs::path out = dir / "args.txt";
    // Writes one argument per line, then reads its input to the end, so it exits once
    // finish_fed_process closes the pipe.
    script("grim-fake", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$GRIM_FED_OUT\"\ncat >/dev/null\n");
    platform_set_env("GRIM_FED_OUT", out.c_str());
    // Two of the arguments would create this file if a shell expanded them; its absence at the end
    // shows that none did.
    std::string touched = (dir / "pwned").string();
    std::vector<std::string> args = {"it's", "$(touch " + touched + ")", "`touch " + touched + "`", "-y",
                                     "pipe:1", "a b;c|d&e", "\"q\""};
    std::vector<const char*> argv = {"grim-fake"};
    // The pointers lead into the strings of args, which must not change or go away before the
    // start.
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);

    fed_process p;
    ASSERT_EQ(start_fed_process(argv.data(), &p), 0);
    EXPECT_GT(p.id, 0);
    EXPECT_EQ(finish_fed_process(&p, -1), 0);
    // Finishing sets the id back to 0, the same value a failed start leaves.
    EXPECT_EQ(p.id, 0);
    std::string expected;
    for (const std::string& a : args) expected += a + "\n";
    EXPECT_EQ(read_file_text(out), expected);
    EXPECT_FALSE(fs::exists(touched));
    platform_set_env("GRIM_FED_OUT", nullptr);
}

TEST_F(FedProcess, EveryByteReachesTheChildsStandardInput)
{
    fs::path out = dir / "in.bin";
    script("grim-fake", "cat > \"$1\"\n");
    // Far more than a Linux pipe holds by default (64 KiB), so the data has to go over in many
    // parts; the odd 17 bytes make the last part an uneven one.
    std::string data(3 * 1024 * 1024 + 17, '\0');
    // The term i * 7 alone repeats after 256 bytes; the shift adds one for each 2048 bytes, so
    // blocks in the wrong order show. Byte 0 is 0 and byte 2048 is 1.
    for (size_t i = 0; i < data.size(); i++) data[i] = (char)(i * 7 + (i >> 11));
    const char* argv[] = {"grim-fake", out.c_str(), nullptr};
    fed_process p;
    ASSERT_EQ(start_fed_process(argv, &p), 0);
    EXPECT_EQ(feed_process(&p, data.data(), (long long)data.size(), 5000), FEED_ALL);
    EXPECT_EQ(finish_fed_process(&p, -1), 0);
    // Compared as a plain truth value, so a mismatch does not print three megabytes.
    EXPECT_TRUE(read_file_text(out) == data);
}

TEST_F(FedProcess, AChildThatStopsReadingGivesAShortWriteNotABrokenPipeSignal)
{
    script("grim-fake", "head -c 1000 >/dev/null\nexit 3\n");
    const char* argv[] = {"grim-fake", nullptr};
    fed_process p;
    ASSERT_EQ(start_fed_process(argv, &p), 0);
    // Too much for the pipe to hold, so the write is still under way when the child exits and
    // cannot end as FEED_ALL.
    std::string data(8 * 1024 * 1024, 'x');
    EXPECT_EQ(feed_process(&p, data.data(), (long long)data.size(), -1), FEED_CLOSED);
    // After the short write the pipe stays broken; the process lives on.
    EXPECT_EQ(feed_process(&p, data.data(), 4096, -1), FEED_CLOSED);
    // The broken pipe does not hide the child's own exit code.
    EXPECT_EQ(finish_fed_process(&p, -1), 3);
    // A SIGPIPE that was blocked during the write and not taken back would wait here and strike
    // when unblocked.
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0) << "no SIGPIPE left pending";
}

// Milliseconds since start.
static long long ms_since(const std::chrono::steady_clock::time_point& start)
{
    // The steady clock does not jump when the system time is set. The cast drops fractions: 299.9
    // ms counts as 299.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(FedProcess, AChildThatTakesNothingStallsThePipeForTheTimeLimitOnlyAndIsEndedAfterIt)
{
    // With exec the sleep takes the place of the shell, so the signal sent to the child's id
    // reaches the sleep itself and leaves no orphan behind.
    script("grim-fake", "exec sleep 100000\n");
    const char* argv[] = {"grim-fake", nullptr};
    fed_process p;
    ASSERT_EQ(start_fed_process(argv, &p), 0);
    std::string data(8 * 1024 * 1024, 'x');   // more than the pipe holds
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(feed_process(&p, data.data(), (long long)data.size(), 300), FEED_STALLED);
    long long waited = ms_since(start);
    EXPECT_GE(waited, 300);
    EXPECT_LT(waited, 5000);
    // Closing its input does not end it: after the limit it is asked to end, which sleep does at once.
    start = std::chrono::steady_clock::now();
    // A death by signal is reported as a shell does it, 128 plus the number: 143 for SIGTERM. The
    // lower bound below shows that the child first got its full 200 ms.
    EXPECT_EQ(finish_fed_process(&p, 200), 128 + SIGTERM);
    EXPECT_GE(ms_since(start), 200);
    EXPECT_LT(ms_since(start), 5000);
}

TEST_F(FedProcess, AChildThatIgnoresTheRequestToEndIsKilled)
{
    // An ignored signal stays ignored in the sleep commands too, so SIGTERM breaks neither the
    // loop nor its pauses and SIGKILL has to end it.
    script("grim-fake", "trap '' TERM\nwhile :; do sleep 1; done\n");
    const char* argv[] = {"grim-fake", nullptr};
    fed_process p;
    ASSERT_EQ(start_fed_process(argv, &p), 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(finish_fed_process(&p, 100), 128 + SIGKILL);
    // The 100 ms limit and the two seconds of grace add up to 2100 ms.
    EXPECT_GE(ms_since(start), 2100) << "two seconds after the request to end";
    EXPECT_LT(ms_since(start), 10000);
}

TEST_F(FedProcess, ASlowReaderIsNoStallAsLongAsItTakesBytes)
{
    fs::path out = dir / "in.bin";
    // Takes the data in bites of 64 KiB with a pause of 50 ms between: each pause far below the limit, all
    // of them together (64 for 4 MiB) well above it.
    script("grim-fake", "while [ $(stat -c %s \"$1\") -lt 4194304 ]; do\n"
                        "  dd bs=65536 count=1 iflag=fullblock status=none >> \"$1\" || exit 1\n  sleep 0.05\ndone\n");
    // The file must exist before the child starts: without a size from stat the loop's test fails
    // and the script ends before it has read a byte.
    write_file_text(out, "");
    const char* argv[] = {"grim-fake", out.c_str(), nullptr};
    fed_process p;
    ASSERT_EQ(start_fed_process(argv, &p), 0);
    // The same size as the 4194304 in the script; change both together, or the loop ends too early
    // or runs on without input.
    std::string data(4 * 1024 * 1024, 'y');
    auto start = std::chrono::steady_clock::now();
    // The limit runs from the last progress, not from the start: 64 pauses of 50 ms make about 3.2
    // s, yet none comes near 1000 ms.
    EXPECT_EQ(feed_process(&p, data.data(), (long long)data.size(), 1000), FEED_ALL);
    EXPECT_GT(ms_since(start), 1000) << "the whole write took longer than the limit";
    EXPECT_EQ(finish_fed_process(&p, -1), 0);
    EXPECT_EQ(fs::file_size(out), data.size());
}

TEST_F(FedProcess, AStopRequestEndsAWaitingWriteAndIsClearedWhenCaughtAgain)
{
    // Must come before the signal is sent, since an uncaught SIGTERM would end the test program.
    ASSERT_EQ(platform_catch_stop_requests(), 0);
    EXPECT_EQ(platform_stop_request(), 0);
    script("grim-fake", "exec sleep 100000\n");
    const char* argv[] = {"grim-fake", nullptr};
    fed_process p;
    ASSERT_EQ(start_fed_process(argv, &p), 0);
    // The delay lets the main thread fill the pipe and wait in it first. The signal goes to the
    // whole process, so its handler may run in either thread and the waiting write must still
    // notice.
    std::thread signaller([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(getpid(), SIGTERM);
    });
    std::string data(8 * 1024 * 1024, 'x');
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(feed_process(&p, data.data(), (long long)data.size(), -1), FEED_STOPPED) << "no limit, but a stop";
    EXPECT_LT(ms_since(start), 5000);
    signaller.join();
    EXPECT_EQ(platform_stop_request(), SIGTERM);
    // Ten bytes are refused as well: a request once made ends later writes until it is cleared.
    EXPECT_EQ(feed_process(&p, data.data(), 10, -1), FEED_STOPPED) << "the request stays";
    EXPECT_EQ(finish_fed_process(&p, 100), 128 + SIGTERM);
    // SIGINT too; catching again forgets the earlier request.
    ASSERT_EQ(platform_catch_stop_requests(), 0);
    EXPECT_EQ(platform_stop_request(), 0);
    // With the signaller joined, the signal is handled before kill returns, so the next line can
    // look at once.
    kill(getpid(), SIGINT);
    EXPECT_EQ(platform_stop_request(), SIGINT);
    // Clears the SIGINT so that later tests do not start with a stop request.
    ASSERT_EQ(platform_catch_stop_requests(), 0);
}

TEST_F(FedProcess, AStopSignalInheritedAsIgnoredStaysIgnored)
{
    struct sigaction ignore = {}, old = {}, now = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &old);
    ASSERT_EQ(platform_catch_stop_requests(), 0);
    // A null new action only reads the current one.
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    kill(getpid(), SIGINT);
    EXPECT_EQ(platform_stop_request(), 0);
    sigaction(SIGINT, &old, nullptr);
}

TEST_F(FedProcess, AKilledChildReportsItsSignal)
{
    script("grim-fake", "kill -9 $$\n");
    const char* argv[] = {"grim-fake", nullptr};
    fed_process p;
    ASSERT_EQ(start_fed_process(argv, &p), 0);
    EXPECT_EQ(finish_fed_process(&p, -1), 128 + 9);
}

TEST_F(FedProcess, AnEndedChildReportsTheProcessorTimeItUsed)
{
    // The counting starts when the input ends, which is inside finish_fed_process; that call then
    // fills in cpu_seconds, still 0 after the start.
    script("grim-fake", "cat >/dev/null\ni=0\nwhile [ $i -lt 200000 ]; do i=$((i+1)); done\n");
    const char* argv[] = {"grim-fake", nullptr};
    fed_process p;
    ASSERT_EQ(start_fed_process(argv, &p), 0);
    EXPECT_EQ(p.cpu_seconds, 0.0);
    EXPECT_EQ(finish_fed_process(&p, -1), 0);
    EXPECT_GT(p.cpu_seconds, 0.02) << "a shell counting to 200000 keeps a processor busy";
    EXPECT_LT(p.cpu_seconds, 60.0);
}

TEST_F(FedProcess, TheSearchPathLookupFindsWhatWouldStart)
{
    script("grim-fake", "exit 0\n");
    write_file_text(dir / "bin" / "grim-plain", "not executable");
    // Folders usually carry the execute permission, so a look at the permission bits alone would
    // take this one for a program.
    fs::create_directories(dir / "bin" / "grim-folder");
    EXPECT_TRUE(program_on_search_path("grim-fake"));
    EXPECT_TRUE(program_on_search_path((dir / "bin" / "grim-fake").c_str()));
    EXPECT_FALSE(program_on_search_path("grim-plain")) << "not executable";
    EXPECT_FALSE(program_on_search_path("grim-folder")) << "a folder";
    EXPECT_FALSE(program_on_search_path("grim-no-such-program-here"));
    EXPECT_FALSE(program_on_search_path(""));
    // Three entries: a folder that does not exist, an empty one and the private bin. The search
    // has to go on past the first two.
    platform_set_env("PATH", ("/nowhere::" + (dir / "bin").string()).c_str());
    EXPECT_TRUE(program_on_search_path("grim-fake")) << "after an empty and a missing entry";
}

TEST_F(FedProcess, AMissingProgramDoesNotStart)
{
    const char* argv[] = {"grim-no-such-program-here", nullptr};
    fed_process p;
    // The failure shows at the start itself, not later as an exit code of a child; finishing such
    // a process gives -1.
    EXPECT_NE(start_fed_process(argv, &p), 0);
    EXPECT_EQ(p.id, 0);
    EXPECT_EQ(finish_fed_process(&p, -1), -1);
    const char* empty[] = {nullptr};
    EXPECT_NE(start_fed_process(empty, &p), 0);
}

TEST_F(FedProcess, TheChildInheritsNoOtherFileAndDefaultSignals)
{
    int fd = open(dir.c_str(), O_RDONLY);  // no close-on-exec flag
    ASSERT_GE(fd, 0);
    // A fixed number can be looked for in the child's list. A descriptor made by dup2 has no
    // close-on-exec flag either, so it would pass to the child unless the start closes it.
    ASSERT_EQ(dup2(fd, 57), 57);
    close(fd);
    struct sigaction old = {}, now = {};
    sigaction(SIGPIPE, nullptr, &old);
    // Unlike a handler, an ignored signal stays ignored across exec, so the start has to set it
    // back for the child.
    ignore_broken_pipes();
    sigaction(SIGPIPE, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN) << "this process ignores broken pipes";

    fs::path out = dir / "fds.txt";
    script("grim-fake", "ls /proc/$$/fd > \"$1\"\ngrep SigIgn /proc/$$/status >> \"$1\"\n");
    const char* argv[] = {"grim-fake", out.c_str(), nullptr};
    fed_process p;
    ASSERT_EQ(start_fed_process(argv, &p), 0);
    EXPECT_EQ(finish_fed_process(&p, -1), 0);
    sigaction(SIGPIPE, &old, nullptr);
    close(57);

    std::string text = read_file_text(out);
    EXPECT_EQ(text.find("57\n"), std::string::npos) << text;
    size_t at = text.find("SigIgn:");
    ASSERT_NE(at, std::string::npos);
    // The 7 skips "SigIgn:"; the rest of that line is a hexadecimal mask in which signal n is bit
    // n - 1. SIGPIPE is 13 on Linux, so its bit is 0x1000.
    unsigned long long mask = std::strtoull(text.c_str() + at + 7, nullptr, 16);
    EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << text;
}
