// POSIX: a child process started without a shell and fed through a pipe to its standard input.
#include "platform/platform.h"
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

enum { PIPE_BYTES = 1 << 20 };

// Every catchable signal back to its default in the child (an ignored SIGPIPE would otherwise survive exec).
static void all_catchable_signals(sigset_t* set)
{
    sigemptyset(set);
    for (int s = 1; s < 32; s++)
        if (s != SIGKILL && s != SIGSTOP) sigaddset(set, s);
}

static bool executable_file(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, X_OK) == 0;
}

bool program_on_search_path(const char* name)
{
    if (!name || !name[0]) return false;
    if (std::strchr(name, '/')) return executable_file(name);
    const char* path = std::getenv("PATH");
    if (!path) path = "/bin:/usr/bin";
    size_t name_length = std::strlen(name);
    for (const char* p = path;; p++) {
        const char* end = std::strchr(p, ':');
        size_t length = end ? (size_t)(end - p) : std::strlen(p);
        char candidate[4096];
        // An empty entry is the working folder, as for the system's own lookup.
        if (length + name_length + 2 <= sizeof candidate) {
            if (length == 0) std::snprintf(candidate, sizeof candidate, "%s", name);
            else std::snprintf(candidate, sizeof candidate, "%.*s/%s", (int)length, p, name);
            if (executable_file(candidate)) return true;
        }
        if (!end) return false;
        p = end;
    }
}

int start_fed_process(const char* const* argv, fed_process* out)
{
    out->id = 0;
    out->input = -1;
    out->cpu_seconds = 0.0;
    if (!argv || !argv[0] || !argv[0][0]) return 1;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return 1;
    // A roomy pipe takes a small frame whole, so the writer need not wait for the child to be
    // scheduled several times a frame; where the system refuses, the default size serves.
    fcntl(fds[1], F_SETPIPE_SZ, PIPE_BYTES);
    // Our end does not block, so a write can give up after a time limit (the child's end is its own).
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // The read end becomes standard input (dup2 drops its close-on-exec flag); nothing else above
    // standard error survives, whatever the libraries of this process left open.
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t none, defaults;
    sigemptyset(&none);
    all_catchable_signals(&defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    int err = posix_spawnp(&pid, argv[0], &actions, &attr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(fds[0]);
    if (err != 0) {
        close(fds[1]);
        return 1;
    }
    out->id = pid;
    out->input = fds[1];
    return 0;
}

// One write with SIGPIPE held back for this thread; a SIGPIPE the write raised is taken out of the
// pending set again, so neither the process nor another thread ever sees it.
static ssize_t write_without_sigpipe(int fd, const void* data, size_t size, int* err)
{
    sigset_t pipe_only, old;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only, &old);
    sigset_t pending;
    sigpending(&pending);
    bool was_pending = sigismember(&pending, SIGPIPE) == 1;

    ssize_t n = write(fd, data, size);
    *err = n < 0 ? errno : 0;
    // The kernel also raises it with a short count when the reader went away part-way through.
    sigpending(&pending);
    if (!was_pending && sigismember(&pending, SIGPIPE) == 1) {
        timespec zero{0, 0};
        while (sigtimedwait(&pipe_only, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return n;
}

void ignore_broken_pipes()
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

static long long now_ms()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// The longest single wait, so that a stop request is seen soon whatever the limit.
enum { WAIT_SLICE_MS = 50 };

int feed_process(fed_process* p, const void* data, long long size, int limit_ms)
{
    if (!p || p->input < 0) return FEED_CLOSED;
    const char* bytes = (const char*)data;
    long long done = 0;
    long long last_progress = now_ms();
    while (done < size) {
        if (platform_stop_request() != 0) return FEED_STOPPED;
        size_t chunk = (size_t)(size - done);
        if (chunk > (1u << 30)) chunk = 1u << 30;
        int err = 0;
        ssize_t n = write_without_sigpipe((int)p->input, bytes + done, chunk, &err);
        if (n > 0) {
            done += n;
            last_progress = now_ms();
            continue;
        }
        if (n < 0 && err == EINTR) continue;
        if (n == 0 || err != EAGAIN) return FEED_CLOSED;
        // The pipe is full: wait until it takes more, the limit passes or a stop is asked for.
        long long wait = WAIT_SLICE_MS;
        if (limit_ms >= 0) {
            long long left = last_progress + limit_ms - now_ms();
            if (left <= 0) return FEED_STALLED;
            if (left < wait) wait = left;
        }
        pollfd pf = {(int)p->input, POLLOUT, 0};
        poll(&pf, 1, (int)wait);
    }
    return FEED_ALL;
}

// Waits for the child up to limit_ms (below 0: for ever); true when it ended (status and used set).
static bool wait_child(pid_t pid, int limit_ms, int* status, rusage* used)
{
    long long deadline = now_ms() + limit_ms;
    for (;;) {
        pid_t r = wait4(pid, status, limit_ms < 0 ? 0 : WNOHANG, used);
        if (r == pid) return true;
        if (r < 0 && errno != EINTR) return false;
        if (r == 0) {
            long long left = deadline - now_ms();
            if (left <= 0) return false;
            timespec pause = {0, (long)(left < 10 ? left : 10) * 1000000L};
            nanosleep(&pause, nullptr);
        }
    }
}

int finish_fed_process(fed_process* p, int limit_ms)
{
    if (!p || p->id <= 0) return -1;
    if (p->input >= 0) close((int)p->input);
    pid_t pid = (pid_t)p->id;
    int status = 0;
    rusage used = {};
    bool ended = wait_child(pid, limit_ms, &status, &used);
    if (!ended && limit_ms >= 0) {
        kill(pid, SIGTERM);
        ended = wait_child(pid, 2000, &status, &used);
        if (!ended) {
            kill(pid, SIGKILL);
            ended = wait_child(pid, -1, &status, &used);
        }
    }
    if (ended)
        p->cpu_seconds = (double)used.ru_utime.tv_sec + (double)used.ru_stime.tv_sec +
                         1e-6 * (double)(used.ru_utime.tv_usec + used.ru_stime.tv_usec);
    p->id = 0;
    p->input = -1;
    if (!ended) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 128;
}
