// POSIX (Linux) implementation of the operating-system services.
#include "platform/platform.h"
#include "platform/posix_signals.h"
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

// ---- small helpers ---------------------------------------------------------------------------

static int put(char* buf, size_t size, const char* text)
{
    // Returns 0 only when the whole text fitted. snprintf reports the length it needed without the
    // terminator, so a 10-character text needs a size of 11; when the text is cut, buf still holds
    // a terminated prefix although the result is 1.
    if (!buf || size == 0) return 1;
    int n = std::snprintf(buf, size, "%s", text);
    return n < 0 || (size_t)n >= size ? 1 : 0;
}

static bool is_directory(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Reads a small file whole (at most limit bytes); false when it cannot be opened.
static bool read_small_file(const std::string& path, std::string* out, size_t limit = 1 << 16)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    // A read error ends the loop just as the end of the file does, so true only says that the file
    // was opened. Callers that need content test for an empty string themselves.
    out->clear();
    char chunk[4096];
    size_t n;
    while (out->size() < limit && (n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out->append(chunk, n);
    std::fclose(f);
    return true;
}

static std::string first_line(const std::string& s)
{
    size_t end = s.find_first_of("\r\n");
    return end == std::string::npos ? s : s.substr(0, end);
}

// readdir gives names in no defined order, so sorting is what keeps the adapter list and the
// choice of battery stable between runs. A folder that cannot be opened gives an empty list, and
// dot names, "." and ".." among them, are left out.
static std::vector<std::string> sorted_entries(const char* dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir)) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// $HOME, else the home directory of the user's account entry.
static std::string home_dir()
{
    const char* h = std::getenv("HOME");
    if (h && *h) return h;
    passwd entry;
    passwd* found = nullptr;
    char buf[4096];
    // A successful call with no matching account leaves found null, hence both tests. pw_dir
    // points into buf, so it must be turned into a string before this function returns.
    if (getpwuid_r(getuid(), &entry, buf, sizeof buf, &found) == 0 && found && found->pw_dir) return found->pw_dir;
    return std::string();
}

// ---- folders and files -------------------------------------------------------------------------

int platform_own_exe(char* buf, size_t size)
{
    char path[4096];
    // readlink does not terminate what it writes; asking for one byte less than the array leaves
    // room for the zero stored below.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return 1;
    path[n] = 0;
    return put(buf, size, path);
}

int platform_program_dir(char* buf, size_t size)
{
    char exe[4096];
    if (platform_own_exe(exe, sizeof exe) != 0) return 1;
    char* slash = std::strrchr(exe, '/');
    if (!slash) return 1;
    // Cuts after the last slash and keeps it: "/opt/app/run" becomes "/opt/app/". Callers can
    // therefore append a name directly.
    slash[1] = 0;
    return put(buf, size, exe);
}

int platform_temp_dir(char* buf, size_t size)
{
    const char* t = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset, so dir has at least one character and back() is valid on
    // the next line.
    std::string dir = t && *t ? t : "/tmp";
    if (dir.back() != '/') dir += '/';
    return put(buf, size, dir.c_str());
}

// The real path of dir with a trailing "/", or empty.
static std::string real_dir(const char* dir)
{
    char resolved[PATH_MAX];
    // realpath resolves links and ".." and fails for a path that does not exist, so a missing
    // folder comes back as the empty string.
    if (!dir || !realpath(dir, resolved)) return std::string();
    std::string s = resolved;
    if (s.empty() || s.back() != '/') s += '/';
    return s;
}

bool platform_dir_inside_temp(const char* dir)
{
    char temp[4096];
    if (platform_temp_dir(temp, sizeof temp) != 0) return false;
    std::string t = real_dir(temp), d = real_dir(dir);
    if (t.empty() || d.empty()) return false;
    // Both paths end in "/", so the prefix can only match whole folder names: "/tmp/" matches
    // "/tmp/a/" but not "/tmpfiles/". The temporary folder itself counts as inside.
    return d.compare(0, t.size(), t) == 0;
}

// The line of text starting at *pos (without its "\n") into line, moving *pos past it; false at the end.
static bool next_line(const std::string& text, size_t* pos, std::string* line)
{
    // After a last line without "\n", *pos is one past the size, so the test must be >= and not
    // ==. A text ending in "\n" gives no extra empty line: "a\n" yields just "a".
    if (*pos >= text.size()) return false;
    size_t end = text.find('\n', *pos);
    if (end == std::string::npos) end = text.size();
    *line = text.substr(*pos, end - *pos);
    *pos = end + 1;
    return true;
}

// XDG_DESKTOP_DIR of a user-dirs.dirs text: "$HOME/..." or an absolute path, in double quotes.
static std::string desktop_from_user_dirs(const std::string& text, const std::string& home)
{
    size_t pos = 0;
    std::string line;
    while (next_line(text, &pos, &line)) {
        size_t i = line.find_first_not_of(" \t");
        // The npos test must come first, because compare throws when its start lies beyond the
        // string. A commented-out entry starts with "#" and so does not match; the first entry
        // that does match decides the result.
        if (i == std::string::npos || line.compare(i, 16, "XDG_DESKTOP_DIR=") != 0) continue;
        std::string v = line.substr(i + 16);
        while (!v.empty() && (v.back() == '\r' || v.back() == ' ' || v.back() == '\t')) v.pop_back();
        // The size test keeps a lone quote character from being taken as both the opening and the
        // closing one.
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        // Only a leading $HOME is expanded: with home "/home/u", "$HOME/Desk" becomes
        // "/home/u/Desk". Anything that is not absolute afterwards is refused, and the caller
        // falls back to its default.
        if (v.compare(0, 5, "$HOME") == 0) {
            if (home.empty()) return std::string();
            v = home + v.substr(5);
        }
        if (v.empty() || v[0] != '/') return std::string();
        return v;
    }
    return std::string();
}

int platform_desktop_dir(char* buf, size_t size)
{
    std::string home = home_dir();
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored in favour of .config in the home folder. With no home
    // either, config_dir stays empty and no file is read.
    std::string config_dir = config && config[0] == '/' ? std::string(config) : home.empty() ? "" : home + "/.config";
    std::string dir, text;
    if (!config_dir.empty() && read_small_file(config_dir + "/user-dirs.dirs", &text))
        dir = desktop_from_user_dirs(text, home);
    if (dir.empty() && !home.empty()) dir = home + "/Desktop";
    // The folder must exist whether it came from the settings file or from the fallback; a
    // configured folder that is missing gives 1 and does not lead to a second try with "Desktop".
    if (dir.empty() || !is_directory(dir.c_str())) return 1;
    if (dir.back() != '/') dir += '/';
    return put(buf, size, dir.c_str());
}

int platform_set_env(const char* name, const char* value)
{
    if (!name || !*name) return 1;
    // A null value removes the variable, while an empty string sets it to empty. Failure comes
    // back as -1 from the library, so callers should test for nonzero and not for 1.
    return value ? setenv(name, value, 1) : unsetenv(name);
}

static bool is_dir(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int platform_make_dirs(const char* path)
{
    if (!path || !path[0]) return 1;
    std::string p(path);
    // Each "/" and the end of the string closes a prefix to create: "/a/b" tries "/a" at i = 2 and
    // "/a/b" at i = 4. Starting at 1 skips the leading slash, which would give an empty prefix.
    for (size_t i = 1; i <= p.size(); i++) {
        if (i < p.size() && p[i] != '/') continue;
        std::string part = p.substr(0, i);
        // EEXIST is accepted because another process may create the folder between the test and
        // mkdir. It also arises when a plain file has the name; the is_dir check at the end
        // catches that.
        if (!is_dir(part.c_str()) && mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return 1;
    }
    return is_dir(path) ? 0 : 1;
}

static int kind_of(mode_t mode)
{
    if (S_ISREG(mode)) return PLATFORM_FILE_REGULAR;
    if (S_ISDIR(mode)) return PLATFORM_FILE_FOLDER;
    if (S_ISFIFO(mode)) return PLATFORM_FILE_FIFO;
    if (S_ISCHR(mode) || S_ISBLK(mode)) return PLATFORM_FILE_DEVICE;
    return PLATFORM_FILE_OTHER;
}

// Device and inode numbers identify the file itself, so a file replaced by another of the same
// size and time still gets a different stamp. Seconds and nanoseconds are joined in one number:
// 1.5 s is 1500000000.
static platform_file_stamp stamp_of(const struct stat& st)
{
    platform_file_stamp s;
    s.mtime_ns = (long long)st.st_mtim.tv_sec * 1000000000LL + (long long)st.st_mtim.tv_nsec;
    s.size = (long long)st.st_size;
    s.volume = (unsigned long long)st.st_dev;
    s.file_id = (unsigned long long)st.st_ino;
    s.kind = kind_of(st.st_mode);
    return s;
}

int platform_stat_file(const char* path, platform_file_stamp* out)
{
    struct stat st;
    *out = PLATFORM_NO_STAMP;
    // stat follows links, so the stamp describes the target. *out has already been reset here,
    // which gives callers a defined stamp on failure; out itself must not be null.
    if (!path || stat(path, &st) != 0) return 1;
    *out = stamp_of(st);
    return 0;
}

bool platform_same_stamp(const platform_file_stamp& a, const platform_file_stamp& b)
{
    return a.mtime_ns == b.mtime_ns && a.size == b.size && a.volume == b.volume && a.file_id == b.file_id &&
           a.kind == b.kind;
}

long long platform_open_regular_file(const char* path, platform_file_stamp* stamp)
{
    platform_file_stamp seen;
    // The kind is checked before opening, since merely opening a FIFO can wait and opening a
    // device can have effects. On refusal the caller still gets the stamp and can tell a missing
    // file from one of the wrong kind.
    if (platform_stat_file(path, &seen) != 0 || seen.kind != PLATFORM_FILE_REGULAR) {
        if (stamp) *stamp = seen;
        return -1;
    }
    int fd;
    // The path may have changed since the check above, so O_NONBLOCK keeps the open from waiting
    // on a FIFO put there meanwhile, and O_NOCTTY keeps a terminal from becoming the controlling
    // one.
    do fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    struct stat st;
    // The descriptor is examined again because it, unlike the path, can no longer be swapped. The
    // stamp handed out then belongs to the file that will be read.
    if (fd >= 0 && fstat(fd, &st) == 0) seen = stamp_of(st);
    if (stamp) *stamp = seen;
    if (fd >= 0 && seen.kind != PLATFORM_FILE_REGULAR) {
        close(fd);
        return -1;
    }
    return fd;
}

long long platform_read_file(long long handle, void* buf, long long size)
{
    if (handle < 0 || size < 0) return -1;
    ssize_t n;
    // The count may be less than size, and 0 means the end of the file, so a caller wanting
    // everything has to loop. Only an interruption by a signal is retried here.
    do n = read((int)handle, buf, (size_t)size);
    while (n < 0 && errno == EINTR);
    return n;
}

void platform_close_file(long long handle)
{
    if (handle >= 0) close((int)handle);
}

bool platform_is_dir(const char* path)
{
    struct stat st;
    return path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Joins up to three parts into out; false when the result does not fit.
static bool join_path(char* out, size_t size, const char* a, const char* b, const char* c)
{
    int n = std::snprintf(out, size, "%s%s%s", a, b, c);
    return n >= 0 && (size_t)n < size;
}

static bool exists_as(const char* path, bool want_dir)
{
    // Judged by the status alone: opening a FIFO or a device to see whether it is there could wait. A file
    // is anything there but a folder, so that loading a FIFO or a device says what it is.
    platform_file_stamp seen;
    if (platform_stat_file(path, &seen) != 0) return false;
    return want_dir ? seen.kind == PLATFORM_FILE_FOLDER : seen.kind != PLATFORM_FILE_FOLDER;
}

bool platform_find_near_program(const char* program_dir, const char* name, bool want_dir, char* out, size_t size)
{
    static const char* const PREFIXES[] = {"", "../", "../../"};
    char dir[1024] = "";
    if (program_dir && program_dir[0]) {
        size_t len = std::strlen(program_dir);
        bool slash = program_dir[len - 1] == '/';
        // A program folder that does not fit is dropped altogether rather than used cut short; the
        // search then goes on with paths relative to the working folder.
        if (!join_path(dir, sizeof dir, program_dir, slash ? "" : "/", "")) dir[0] = 0;
    }
    if (size) out[0] = 0;
    char path[1024];
    for (const char* prefix : PREFIXES) {
        // At each level the program folder comes before the working folder: for "/opt/app/" and
        // "data" the order is "/opt/app/data", "data", "/opt/app/../data", "../data" and so on.
        // The first hit ends the search, even when it does not fit into out.
        if (dir[0] && join_path(path, sizeof path, dir, prefix, name) && exists_as(path, want_dir))
            return join_path(out, size, path, "", "");
        if (join_path(path, sizeof path, prefix, name, "") && exists_as(path, want_dir))
            return join_path(out, size, path, "", "");
    }
    return false;
}

// ---- processes -------------------------------------------------------------------------------

enum { COMMAND_LINE_LIMIT = 2047, MAX_COPY_ARGS = COMMAND_LINE_LIMIT / 3 + 2 };

static double now_seconds()
{
    timespec ts;
    // The monotonic clock is not moved by changes to the system time, so time limits and elapsed
    // times stay right.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

static void sleep_ms(int ms)
{
    timespec ts{ms / 1000, (long)(ms % 1000) * 1000000L};
    // nanosleep writes the remaining time back into ts, so a sleep broken by a signal continues
    // with the rest and does not start over.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// Fills argv_out with the executable and the arguments; false when they do not fit the command-line limit.
static bool build_argv(int argc, const char* const* argv, char* exe, size_t exe_size, const char** argv_out)
{
    // Two slots are kept for the executable and the closing null. MAX_COPY_ARGS is 2047 / 3 + 2 =
    // 684, so at most 682 arguments pass, which keeps the writes into the caller's array within
    // bounds.
    if (argc < 0 || argc + 2 > MAX_COPY_ARGS) return false;
    if (platform_own_exe(exe, exe_size) != 0) return false;
    size_t length = std::strlen(exe) + 2;
    for (int i = 0; i < argc; i++) {
        if (!argv[i]) return false;
        // Every argument costs its length plus 3, the executable its length plus 2: a 20-character
        // path with "-a" and "file" counts 22 + 5 + 7 = 34.
        length += std::strlen(argv[i]) + 3;
    }
    if (length > COMMAND_LINE_LIMIT) return false;
    argv_out[0] = exe;
    // Only pointers are stored, so exe and the caller's strings must stay alive until the fork has
    // been made.
    for (int i = 0; i < argc; i++) argv_out[i + 1] = argv[i];
    argv_out[argc + 1] = nullptr;
    return true;
}

// The signals ignored at the start, read before main runs (and so before any handler is installed).
static sigset_t read_ignored_at_start()
{
    sigset_t set;
    sigemptyset(&set);
    for (int s = 1; s < NSIG; s++) {
        struct sigaction now;
        // A null new action makes sigaction a pure query. sa_handler is meaningful only without
        // SA_SIGINFO, and signal numbers the system refuses are skipped.
        if (sigaction(s, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_IGN)
            sigaddset(&set, s);
    }
    return set;
}
// Taken once, so a signal that this process ignores later, as ignore_broken_pipes does with
// SIGPIPE, is not passed on as ignored to a copy.
static const sigset_t ignored_at_start = read_ignored_at_start();

bool posix_ignored_at_start(int sig) { return sigismember(&ignored_at_start, sig) == 1; }

// In the new process, before exec: only async-signal-safe calls. Every descriptor above standard
// error is closed at exec, signals are unblocked and back to what this process started with: their
// defaults, or ignored where the user had them ignored (a copy of a nohup run is one too).
[[noreturn]] static void exec_copy(const char* exe, const char* const* argv, int report_fd)
{
    sigset_t none;
    sigemptyset(&none);
    // The signal mask survives exec; without this, a signal blocked in the calling thread would
    // stay blocked in the copy.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    for (int s = 1; s < NSIG; s++) {
        dfl.sa_handler = posix_ignored_at_start(s) ? SIG_IGN : SIG_DFL;
        sigaction(s, &dfl, nullptr);
    }
    // Descriptors are marked rather than closed, because report_fd has to stay usable if exec
    // fails. The loop below serves where close_range refuses, and covers descriptors up to 4095.
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
        for (int fd = 3; fd < 4096; fd++) fcntl(fd, F_SETFD, FD_CLOEXEC);
    execv(exe, const_cast<char* const*>(argv));
    // Reached only when execv failed. errno is saved at once and sent through the pipe, which the
    // waiting parent takes as failure.
    int err = errno;
    ssize_t ignored = write(report_fd, &err, sizeof err);
    (void)ignored;
    // _exit skips exit handlers and stdio flushing, which would otherwise act a second time on
    // state copied from the parent.
    _exit(127);
}

// Waits for the exec report: true when the copy runs (the pipe closed without a word).
static bool exec_succeeded(int read_fd)
{
    int err = 0;
    ssize_t n;
    // read returns 0 only once every write end is closed, so the caller must close its own first
    // or this would wait for ever. A failed exec sends an int instead, and n is then above 0.
    do n = read(read_fd, &err, sizeof err);
    while (n < 0 && errno == EINTR);
    close(read_fd);
    return n == 0;
}

bool start_copy(int argc, const char* const* argv)
{
    char exe[4096];
    const char* args[MAX_COPY_ARGS];
    if (!build_argv(argc, argv, exe, sizeof exe, args)) return false;
    int fds[2];
    // O_CLOEXEC is what makes success silent: a working exec closes the write end, and the parent
    // reads the end of the pipe.
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    // Two forks: the copy is adopted by init, so no one needs to wait for it.
    pid_t middle = fork();
    if (middle < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (middle == 0) {
        pid_t copy = fork();
        if (copy == 0) exec_copy(exe, args, fds[1]);
        // When the second fork fails, the middle process reports it through the same pipe, so the
        // caller sees it just like a failed exec.
        if (copy < 0) {
            int err = errno;
            ssize_t ignored = write(fds[1], &err, sizeof err);
            (void)ignored;
        }
        _exit(0);
    }
    close(fds[1]);
    int status;
    // The middle process exits straight after its fork, so this wait is short; it keeps a zombie
    // from being left behind.
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    return exec_succeeded(fds[0]);
}

static int exit_code_of(int status)
{
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Follows the shell convention: a child ended by SIGKILL, signal 9, gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 128;
}

// Polls for the child's end for up to limit_ms; true with *status when it ended.
static bool wait_up_to(pid_t pid, int limit_ms, int* status)
{
    double end = now_seconds() + limit_ms / 1000.0;
    for (;;) {
        // The child is asked before the clock is checked, so even a limit of 0 recognises one that
        // has already ended.
        pid_t r = waitpid(pid, status, WNOHANG);
        if (r == pid) return true;
        if (r < 0 && errno != EINTR) return false;
        if (now_seconds() >= end) return false;
        sleep_ms(2);
    }
}

// Returns the copy's exit code, -1 when it ran past the limit and was killed, or -2 when it could
// not be started. The elapsed time includes the start-up, while the limit counts only from the
// moment exec succeeded.
int run_copy_and_wait(int argc, const char* const* argv, int limit_ms, double* elapsed_seconds)
{
    double start = now_seconds();
    if (elapsed_seconds) *elapsed_seconds = 0;
    char exe[4096];
    const char* args[MAX_COPY_ARGS];
    if (!build_argv(argc, argv, exe, sizeof exe, args)) return -2;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -2;
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return -2;
    }
    if (pid == 0) exec_copy(exe, args, fds[1]);
    close(fds[1]);
    int status = 0;
    if (!exec_succeeded(fds[0])) {
        // The child that failed to exec still has to be collected, or it would remain as a zombie.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (elapsed_seconds) *elapsed_seconds = now_seconds() - start;
        return -2;
    }
    int result;
    // A negative limit is treated as 0 here, unlike in finish_fed_process, where it means waiting
    // without end.
    if (wait_up_to(pid, limit_ms < 0 ? 0 : limit_ms, &status)) {
        result = exit_code_of(status);
    } else {
        // The copy cannot be given an exit code from outside here: it is killed outright.
        kill(pid, SIGKILL);
        // Collects the killed child; the 5 seconds bound the wait in case the kernel cannot end it
        // at once.
        wait_up_to(pid, 5000, &status);
        result = -1;
    }
    if (elapsed_seconds) *elapsed_seconds = now_seconds() - start;
    return result;
}

// Leaves without running exit handlers or static destructors and without flushing stdio buffers.
void end_process_now(int code) { _exit(code); }

bool acquire_instance_lock(const char* name)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string dir = runtime && runtime[0] == '/' && is_directory(runtime) ? runtime : "/tmp";
    // A slash in the name would point into another folder, so each becomes "_": "a/b" locks the
    // file ending in "a_b". The user id in the file name keeps users apart in the shared /tmp.
    std::string safe = name ? name : "";
    for (char& c : safe)
        if (c == '/') c = '_';
    char path[4096];
    std::snprintf(path, sizeof path, "%s/grim-lock-%u-%s", dir.c_str(), (unsigned)getuid(), safe.c_str());
    // O_NOFOLLOW refuses a link standing at the lock's name. O_CLOEXEC keeps programs started from
    // here from inheriting the descriptor, which would hold the lock beyond this process.
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    // The lock counts, not the file, which stays behind; one left by a crashed run therefore does
    // no harm. LOCK_NB gives false at once when the lock is taken, also by an earlier call in this
    // same process.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    return true;  // the descriptor stays open, and the lock held, until the process ends
}

// ---- facts for the system report ---------------------------------------------------------------

// PRETTY_NAME of an os-release text, unquoted, or empty.
static std::string pretty_name(const std::string& text)
{
    size_t pos = 0;
    std::string line;
    while (next_line(text, &pos, &line)) {
        if (line.compare(0, 12, "PRETTY_NAME=") != 0) continue;
        std::string v = line.substr(12);
        while (!v.empty() && (v.back() == '\r' || v.back() == ' ')) v.pop_back();
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
        std::string out;
        for (size_t i = 0; i < v.size(); i++) {
            // A backslash is dropped and the character after it kept, so \" becomes a plain quote.
            // A backslash at the very end has nothing to escape and stays.
            if (v[i] == '\\' && i + 1 < v.size()) i++;
            out += v[i];
        }
        return out;
    }
    return std::string();
}

int platform_os_line(char* buf, size_t size, const char* os_release)
{
    std::string text, name;
    // A path given by the caller is the only file tried; the two system locations are used just
    // when it is null.
    if (os_release) {
        if (read_small_file(os_release, &text)) name = pretty_name(text);
    } else if (read_small_file("/etc/os-release", &text) || read_small_file("/usr/lib/os-release", &text)) {
        name = pretty_name(text);
    }
    utsname u;
    bool have_uname = uname(&u) == 0;
    if (name.empty() && have_uname) name = u.sysname;
    if (name.empty()) return 1;
    // With no readable name the system name stands in, giving for example "Linux, kernel 6.1.0".
    std::string line = have_uname ? name + ", kernel " + u.release : name;
    put(buf, size, line.c_str());
    return 0;
}

int platform_cpu_brand(char* buf, size_t size)
{
#if defined(__x86_64__) || defined(__i386__)
    // The brand string is 48 bytes, 3 leaves of 4 registers with 4 bytes each, plus the terminator
    // stored below.
    if (!buf || size < 49) return 1;
    unsigned highest = __get_cpuid_max(0x80000000u, nullptr);
    // The three leaves exist only if the highest extended leaf is at least 0x80000004; a processor
    // without extended leaves fails the first test.
    if (!(highest & 0x80000000u) || highest < 0x80000004u) return 1;
    unsigned regs[12] = {};
    for (unsigned i = 0; i < 3; i++) {
        unsigned* r = regs + 4 * i;
        if (!__get_cpuid(0x80000002u + i, &r[0], &r[1], &r[2], &r[3])) r[0] = r[1] = r[2] = r[3] = 0;
    }
    std::memcpy(buf, regs, 48);
    buf[48] = 0;
    return 0;
#else
    (void)buf;
    (void)size;
    return 1;
#endif
}

static unsigned read_hex_file(const std::string& path, bool* ok)
{
    std::string text;
    *ok = read_small_file(path, &text, 64) && !text.empty();
    // Base 16 accepts the "0x" prefix and stops at the newline: "0x1234\n" gives 0x1234. An
    // unreadable file also gives 0, so only *ok tells the two apart.
    return *ok ? (unsigned)std::strtoul(text.c_str(), nullptr, 16) : 0;
}

static bool hex4_at(const std::string& line, size_t at, unsigned* value)
{
    // All four characters are checked first because strtoul would also accept blanks, a sign or
    // fewer digits.
    if (line.size() < at + 4) return false;
    for (size_t i = at; i < at + 4; i++)
        if (!std::isxdigit((unsigned char)line[i])) return false;
    *value = (unsigned)std::strtoul(line.substr(at, 4).c_str(), nullptr, 16);
    return true;
}

// Vendor and device names from a pci.ids text ("vvvv  Vendor" lines, "\tdddd  Device" below them).
static void pci_names(const std::string& ids, unsigned vendor, unsigned device, std::string* vendor_name,
                      std::string* device_name)
{
    bool in_vendor = false;
    size_t pos = 0;
    std::string line;
    while (next_line(ids, &pos, &line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        unsigned id;
        // Indentation gives the level: none for a vendor, one tab for its devices, two tabs for
        // entries below a device, which are passed over.
        if (line[0] != '\t') {
            if (in_vendor) return;  // past the vendor's devices
            if (line.compare(0, 2, "C ") == 0) return;  // the device classes follow the vendors
            // The name starts at column 6, after four digits and two spaces, so a line must be
            // longer than that to hold one.
            if (hex4_at(line, 0, &id) && id == vendor && line.size() > 6) {
                *vendor_name = line.substr(6);
                in_vendor = true;
            }
        } else if (in_vendor && line.size() > 1 && line[1] != '\t' && hex4_at(line, 1, &id) && id == device &&
                   line.size() > 7) {
            *device_name = line.substr(7);
            return;
        }
    }
}

int platform_gpu_adapters(platform_gpu* out, int max, const char* pci_root, const char* pci_ids)
{
    const char* root = pci_root ? pci_root : "/sys/bus/pci/devices";
    std::string ids;
    bool have_ids = pci_ids ? read_small_file(pci_ids, &ids, 64 << 20)
                            : read_small_file("/usr/share/misc/pci.ids", &ids, 64 << 20) ||
                                  read_small_file("/usr/share/hwdata/pci.ids", &ids, 64 << 20);
    int count = 0;
    for (const std::string& entry : sorted_entries(root)) {
        if (count >= max) break;
        std::string dir = std::string(root) + "/" + entry + "/";
        bool ok_class, ok_vendor, ok_device, ok_boot;
        unsigned cls = read_hex_file(dir + "class", &ok_class);
        // The class value has three bytes with the base class on top: 0x030000 and 0x030200 both
        // shift down to 0x03, the PCI display class. Other devices are skipped before their
        // remaining files are read.
        if (!ok_class || (cls >> 16) != 0x03) continue;
        unsigned vendor = read_hex_file(dir + "vendor", &ok_vendor);
        unsigned device = read_hex_file(dir + "device", &ok_device);
        unsigned boot = read_hex_file(dir + "boot_vga", &ok_boot);
        std::string vendor_name, device_name;
        if (have_ids && ok_vendor) pci_names(ids, vendor, device, &vendor_name, &device_name);
        char name[256];
        if (!vendor_name.empty() && !device_name.empty())
            std::snprintf(name, sizeof name, "%s %s", vendor_name.c_str(), device_name.c_str());
        else if (!vendor_name.empty())
            std::snprintf(name, sizeof name, "%s device %04x", vendor_name.c_str(), device);
        else
            std::snprintf(name, sizeof name, "PCI device %04x:%04x", vendor, device);
        platform_gpu& g = out[count++];
        size_t n = std::min(std::strlen(name), sizeof g.name - 1);  // truncated to the field
        std::memcpy(g.name, name, n);
        g.name[n] = 0;
        // Devices without a boot_vga file leave ok_boot false and are not marked as primary.
        g.primary = ok_boot && boot == 1;
    }
    return count;
}

int platform_power_status(platform_power* out, const char* root)
{
    const char* dir = root ? root : "/sys/class/power_supply";
    out->has_battery = false;
    out->plugged_in = false;
    // 255 lies outside 0 to 100 and stays in place when there is no battery or its charge cannot
    // be read.
    out->percent = 255;
    if (!is_directory(dir)) return 1;
    for (const std::string& entry : sorted_entries(dir)) {
        std::string base = std::string(dir) + "/" + entry + "/";
        std::string type, value;
        if (!read_small_file(base + "type", &type, 64)) continue;
        // The values are read with their trailing newline, which has to go before the comparisons
        // below can match.
        type = first_line(type);
        // Batteries of peripherals (a wireless mouse) carry the scope "Device": not the system's.
        bool peripheral = read_small_file(base + "scope", &value, 64) && first_line(value) == "Device";
        // Only the first system battery in name order is reported. has_battery is set before the
        // charge is read, so a battery with an unreadable charge still counts.
        if (type == "Battery" && !peripheral && !out->has_battery) {
            out->has_battery = true;
            if (read_small_file(base + "capacity", &value, 64) && !value.empty()) {
                char* end = nullptr;
                long pct = std::strtol(value.c_str(), &end, 10);
                // Without the end test, a text with no digits would convert to 0 and show as an
                // empty battery.
                if (end != value.c_str() && pct >= 0 && pct <= 100) out->percent = (int)pct;
            }
        } else if (type == "Mains") {
            // One connected mains supply is enough; a later one that is offline does not clear the
            // flag.
            if (read_small_file(base + "online", &value, 64) && first_line(value) == "1") out->plugged_in = true;
        }
    }
    return 0;
}
