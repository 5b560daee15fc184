// POSIX: a child process started without a shell and fed through a pipe to its standard input.
#include "platform/platform.h"
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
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

long long feed_process(fed_process* p, const void* data, long long size)
{
    if (!p || p->input < 0 || size <= 0) return 0;
    const char* bytes = (const char*)data;
    long long done = 0;
    while (done < size) {
        size_t chunk = (size_t)(size - done);
        if (chunk > (1u << 30)) chunk = 1u << 30;
        int err = 0;
        ssize_t n = write_without_sigpipe((int)p->input, bytes + done, chunk, &err);
        if (n > 0) done += n;
        else if (n < 0 && err == EINTR) continue;
        else break;
    }
    return done;
}

int finish_fed_process(fed_process* p)
{
    if (!p || p->id <= 0) return -1;
    if (p->input >= 0) close((int)p->input);
    int status = 0;
    rusage used = {};
    pid_t r;
    while ((r = wait4((pid_t)p->id, &status, 0, &used)) < 0 && errno == EINTR) {
    }
    if (r > 0)
        p->cpu_seconds = (double)used.ru_utime.tv_sec + (double)used.ru_stime.tv_sec +
                         1e-6 * (double)(used.ru_utime.tv_usec + used.ru_stime.tv_usec);
    p->id = 0;
    p->input = -1;
    if (r < 0) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 128;
}
