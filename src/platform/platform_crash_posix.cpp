// POSIX (Linux) signals, crash-report helpers and the folder lock.
// The fault path runs inside a signal handler: only async-signal-safe calls below "signal-safe".
#include "platform/platform.h"
#include "platform/posix_signals.h"
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <initializer_list>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

// Turns a fatal signal into a platform_fault, passes it to the one registered handler and then
// lets the process die by the same signal. What is not signal-safe to fetch (environment, path of
// the executable, the unwinder's first use) is fetched by platform_install_fault_handler and kept
// in file-level statics, so that call comes first; until it has run, box_exe is empty and
// platform_crash_box writes to standard error. A handler can then walk the stack, look up modules
// and write its report through the raw functions, which reach the kernel by syscall(). The folder
// lock at the end stands apart: it is held for as long as folder_fd is open.
extern char** environ;

// ---- alternate signal stacks -------------------------------------------------------------------

// Big enough for the report: a stack walk, the loader's lookup and a few text buffers.
static const size_t ALT_STACK_SIZE = 256 * 1024;

// The stack is registered for the calling thread alone, so a handler installed with SA_ONSTACK
// still runs on the normal stack of a thread that never called this.
int platform_thread_signal_stack()
{
    void* mem = mmap(nullptr, ALT_STACK_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) return 1;
    stack_t ss;
    std::memset(&ss, 0, sizeof ss);
    ss.ss_sp = mem;
    ss.ss_size = ALT_STACK_SIZE;
    if (sigaltstack(&ss, nullptr) != 0) {
        // Only a refused stack is unmapped. Once sigaltstack has accepted it, the kernel delivers
        // signals onto this memory, so the mapping has to stay.
        munmap(mem, ALT_STACK_SIZE);
        return 1;
    }
    return 0;
}

// ---- fatal signals ---------------------------------------------------------------------------

static platform_fault_handler fault_handler = nullptr;
static void (*abort_handler)(int) = nullptr;
static void (*end_note)(int) = nullptr;
// 0 means not looked up yet; see platform_exe_base.
static unsigned long long exe_base = 0;
static bool box_to_stderr = false;
// Path of the program that platform_crash_box starts; an empty string sends the box text to
// standard error instead.
static char box_exe[4096];

// Read twice at installation: as the signals to catch and as the signals blocked while one of them
// is handled.
static const int FAULT_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};

#if defined(__x86_64__)
// The order is that of the gregs array in the signal context, because fill_fault copies that array
// index by index into regs. Moving a name here would mislabel a register in every report.
static const char* const REGISTER_NAMES[] = {"r8",  "r9",  "r10", "r11", "r12",    "r13",     "r14", "r15",
                                             "rdi", "rsi", "rbp", "rbx", "rdx",    "rax",     "rcx", "rsp",
                                             "rip", "efl", "csgsfs", "err", "trapno", "oldmask", "cr2"};
static_assert(sizeof REGISTER_NAMES / sizeof REGISTER_NAMES[0] == NGREG, "one name per register");
#endif

const char* platform_register_name(int i)
{
#if defined(__x86_64__)
    // The bounds check lets a caller pass any index and still get a printable name.
    if (i >= 0 && i < (int)NGREG) return REGISTER_NAMES[i];
#endif
    (void)i;
    return "?";
}

const char* platform_signal_name(int signal)
{
    // A plain switch over string literals, since strsignal is not async-signal-safe.
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGTRAP: return "SIGTRAP";
    case SIGABRT: return "SIGABRT";
    case SIGHUP: return "SIGHUP";
    case SIGQUIT: return "SIGQUIT";
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGPIPE: return "SIGPIPE";
    case SIGUSR1: return "SIGUSR1";
    case SIGUSR2: return "SIGUSR2";
    default: return "signal";
    }
}

// The Windows exception code that matches a fault (the report speaks one language on every platform).
static unsigned long exception_code_of(const platform_fault& f)
{
    // Needs signal, code and stack_overflow already set, which is why fill_fault calls it last. A
    // signal outside the list gets the same code as an ordinary SIGSEGV.
    switch (f.signal) {
    case SIGSEGV: return f.stack_overflow ? 0xC00000FDul : 0xC0000005ul;
    case SIGBUS: return f.code == BUS_ADRALN ? 0x80000002ul : 0xC0000006ul;
    case SIGILL: return f.code == ILL_PRVOPC || f.code == ILL_PRVREG ? 0xC0000096ul : 0xC000001Dul;
    case SIGFPE:
        switch (f.code) {
        case FPE_INTDIV: return 0xC0000094ul;
        case FPE_INTOVF: return 0xC0000095ul;
        case FPE_FLTDIV: return 0xC000008Eul;
        case FPE_FLTOVF: return 0xC0000091ul;
        case FPE_FLTUND: return 0xC0000093ul;
        case FPE_FLTRES: return 0xC000008Ful;
        case FPE_FLTINV: return 0xC0000090ul;
        case FPE_FLTSUB: return 0xC000008Cul;
        default: return 0xC0000090ul;
        }
    case SIGTRAP: return f.code == TRAP_TRACE ? 0x80000004ul : 0x80000003ul;
    default: return 0xC0000005ul;
    }
}

static void fill_fault(int sig, const siginfo_t* si, const void* context, platform_fault* f)
{
    // Zeroing first gives the unset fields their "unknown" meaning: null pc and sp, no registers,
    // no stack overflow.
    std::memset(f, 0, sizeof *f);
    f->signal = sig;
    f->code = si ? si->si_code : 0;
    // Codes made by the kernel for a real fault are positive; those of kill (0) and tgkill (-6)
    // are not. A missing siginfo counts as not sent.
    f->sent = si && si->si_code <= 0;  // SI_USER, SI_QUEUE, SI_TKILL ...
    f->sender_pid = f->sent ? (int)si->si_pid : 0;
    // si_pid and si_addr share storage in siginfo_t, so each is read only in the case where it is
    // valid.
    f->address = si && !f->sent ? si->si_addr : nullptr;
    f->access = -1;
    f->thread_id = (int)syscall(SYS_gettid);
#if defined(__x86_64__)
    // Without a context, or on another processor, pc and sp stay null; the stack-overflow test
    // below is then skipped and platform_fault_frames returns no frames.
    if (context) {
        const ucontext_t* uc = (const ucontext_t*)context;
        const greg_t* g = uc->uc_mcontext.gregs;
        f->pc = (void*)g[REG_RIP];
        f->sp = (void*)g[REG_RSP];
        f->reg_count = NGREG;
        for (int i = 0; i < NGREG; i++) f->regs[i] = (unsigned long long)g[i];
        // Page faults (trap 14) carry the kind of access in the error code: bit 1 write, bit 4 fetch.
        if (sig == SIGSEGV && !f->sent && g[REG_TRAPNO] == 14)
            f->access = (g[REG_ERR] & 0x10) ? 8 : (g[REG_ERR] & 0x2) ? 1 : 0;
    }
#else
    (void)context;
#endif
    // An overflow faults close to the stack pointer: from 64 KB below it to 4 KB above. With sp at
    // 0x7000A000, a fault at 0x70009FF8 counts as an overflow and one at 0x1000 does not. The sum
    // is on the address side so that a small sp cannot wrap below zero.
    if (sig == SIGSEGV && !f->sent && f->sp) {
        unsigned long long a = (unsigned long long)f->address, s = (unsigned long long)f->sp;
        f->stack_overflow = a + 65536 >= s && a <= s + 4096;
    }
    f->exception_code = exception_code_of(*f);
}

// Also used by the forked child in platform_crash_box, so it keeps to sigaction, which is
// signal-safe.
static void restore_default(int sig)
{
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigaction(sig, &dfl, nullptr);
}

// Runs on the alternate stack where the thread has one. The platform_fault lives in this frame, so
// the handler must not keep the pointer after it returns.
static void on_fault(int sig, siginfo_t* si, void* context)
{
    int saved = errno;
    platform_fault f;
    fill_fault(sig, si, context, &f);
    if (fault_handler) fault_handler(&f);
    // Blocked until the handler returns; then the default action ends the process with the signal.
    restore_default(sig);
    raise(sig);
    errno = saved;
}

int platform_install_fault_handler(platform_fault_handler handler)
{
    // Stored before any sigaction call, so a fault arriving during installation already finds its
    // handler.
    fault_handler = handler;
    // Load the unwinder and the loader's symbol lookup now: done first inside a handler they would allocate.
    void* warm[4];
    backtrace(warm, 4);
    platform_module m;
    platform_module_of((const void*)&platform_install_fault_handler, &m);
    exe_base = m.base;
    // Read now because getenv is not signal-safe; a later change of the variable has no effect.
    box_to_stderr = std::getenv("GX_NOBOX") != nullptr;
    if (platform_own_exe(box_exe, sizeof box_exe) != 0) box_exe[0] = 0;

    // A failed step does not stop the rest: without an alternate stack the handlers are still
    // installed, and the caller learns of it from the non-zero result.
    int failed = platform_thread_signal_stack();
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = on_fault;
    // SA_ONSTACK makes a stack overflow reportable, since the exhausted stack has no room for a
    // handler frame.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int s : FAULT_SIGNALS) sigaddset(&sa.sa_mask, s);  // one report at a time per thread
    for (int s : FAULT_SIGNALS) failed |= sigaction(s, &sa, nullptr) != 0;
    return failed;
}

static void on_abort(int sig)
{
    int saved = errno;
    // Restored before the handler runs, so an abort() inside it ends the process instead of
    // entering this function again. The raise below stays pending until the return, as SIGABRT is
    // blocked during its own handler.
    restore_default(sig);
    if (abort_handler) abort_handler(sig);
    raise(sig);
    errno = saved;
}

// A plain handler (or SIG_IGN) for one signal; 0 on success.
static int set_handler(int sig, void (*handler)(int), int flags)
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sa.sa_flags = flags;
    sigemptyset(&sa.sa_mask);
    return sigaction(sig, &sa, nullptr) != 0;
}

int platform_install_abort_handler(void (*handler)(int signal))
{
    abort_handler = handler;
    return set_handler(SIGABRT, on_abort, SA_ONSTACK);
}

static void on_end_signal(int sig)
{
    int saved = errno;
    if (end_note) end_note(sig);
    // Addressed to the whole process, so SIGTERM takes whatever route is set for it at that
    // moment, including a stop request after platform_catch_stop_requests.
    kill(getpid(), SIGTERM);
    errno = saved;
}

int platform_install_end_signals(void (*note)(int signal))
{
    end_note = note;
    int failed = 0;
    // What the user chose to ignore stays ignored, as SDL leaves an ignored SIGINT or SIGTERM alone.
    for (int sig : {SIGHUP, SIGQUIT})
        if (!posix_ignored_at_start(sig)) failed |= set_handler(sig, on_end_signal, SA_RESTART);
    for (int sig : {SIGUSR1, SIGUSR2, SIGPIPE}) failed |= set_handler(sig, SIG_IGN, 0);
    return failed;
}

// ---- modules and frames ----------------------------------------------------------------------

bool platform_module_of(const void* addr, platform_module* out)
{
    // Cleared before the lookup: after a failure base is 0 and path is "", and both callers here
    // read base without testing the result.
    std::memset(out, 0, sizeof *out);
    out->path = "";
    Dl_info info;
    if (!addr || dladdr(addr, &info) == 0 || !info.dli_fbase) return false;
    out->path = info.dli_fname ? info.dli_fname : "";
    out->base = (unsigned long long)info.dli_fbase;
    out->symbol = info.dli_sname;
    out->symbol_address = (unsigned long long)info.dli_saddr;
    return true;
}

unsigned long long platform_exe_base()
{
    // Normally filled by platform_install_fault_handler; this lookup serves callers that come
    // earlier, and runs again as long as the base is still 0.
    if (!exe_base) {
        platform_module m;
        platform_module_of((const void*)&platform_exe_base, &m);
        exe_base = m.base;
    }
    return exe_base;
}

int platform_fault_frames(const platform_fault* fault, void** frames, int max)
{
    if (max <= 0) return 0;
    void* raw[128];
    // The 128 entries include the handler's own frames, so fewer than 128 remain for the faulting
    // code.
    int n = backtrace(raw, 128);
    // The handler's own frames and the kernel's signal frame come first: start at the faulting instruction.
    for (int i = 0; fault->pc && i < n; i++) {
        if (raw[i] != fault->pc) continue;
        int count = 0;
        for (int j = i; j < n && count < max; j++) frames[count++] = raw[j];
        return count;
    }
    if (!fault->pc) return 0;
    // The unwinder did not pass through the faulting instruction, for instance after a jump to a
    // bad address. The other frames would belong to the handler, so the report gets pc alone.
    frames[0] = fault->pc;
    return 1;
}

// ---- raw files -------------------------------------------------------------------------------
// Straight to the kernel, past the C library: a sanitizer's interceptors check the buffers that write()
// and friends are given, and the report hands them raw stack memory (redzones and all) on purpose.
// Nothing here may be intercepted, allocate or take a lock.

static long raw_open(const char* path, int flags) { return syscall(SYS_openat, AT_FDCWD, path, flags | O_CLOEXEC, 0644); }

// One attempt that may write less than asked. platform_raw_write loops over it;
// platform_raw_copy_memory needs the bare count to see where readable memory ends.
static long raw_write_some(int fd, const void* data, unsigned long long size)
{
    return syscall(SYS_write, fd, data, (size_t)size);
}

int platform_raw_create(const char* path)
{
    if (!path || !*path) return -1;
    return (int)raw_open(path, O_WRONLY | O_CREAT | O_TRUNC);
}

int platform_raw_append_open(const char* path)
{
    if (!path || !*path) return -1;
    return (int)raw_open(path, O_WRONLY | O_CREAT | O_APPEND);
}

// Continues after a short write: of 10000 bytes with 4096 taken, the next call offers 5904. After
// false, part of the data may already be in the file.
bool platform_raw_write(int fd, const void* data, unsigned long long size)
{
    const char* p = (const char*)data;
    while (size > 0) {
        long n = raw_write_some(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= (unsigned long long)n;
    }
    return true;
}

long long platform_raw_tell(int fd) { return (long long)syscall(SYS_lseek, fd, 0L, SEEK_CUR); }

// pwrite leaves the file position alone, so an earlier field can be filled in later without
// disturbing appended output. On Linux a descriptor opened with O_APPEND ignores the offset, so fd
// should come from platform_raw_create.
bool platform_raw_write_at(int fd, long long at, const void* data, unsigned long long size)
{
    const char* p = (const char*)data;
    while (size > 0) {
        long n = syscall(SYS_pwrite64, fd, p, (size_t)size, (long)at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        at += n;
        size -= (unsigned long long)n;
    }
    return true;
}

void platform_raw_close(int fd)
{
    if (fd >= 0) syscall(SYS_close, fd);
}

void platform_raw_stderr(const char* text, unsigned long long size) { platform_raw_write(2, text, size); }

long long platform_raw_copy_file(int fd, const char* path)
{
    int in = (int)raw_open(path, O_RDONLY);
    if (in < 0) return -1;
    char chunk[4096];
    long long total = 0;
    // Reads until the end is reported instead of asking for a size, because files under /proc give
    // their size as 0.
    for (;;) {
        long n = syscall(SYS_read, in, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || !platform_raw_write(fd, chunk, (unsigned long long)n)) break;
        total += n;
    }
    platform_raw_close(in);
    return total;
}

unsigned long long platform_raw_copy_memory(int fd, const void* addr, unsigned long long max, unsigned long long* first)
{
    // The kernel refuses an unreadable buffer with EFAULT instead of faulting: page by page, it finds the ends.
    const unsigned long long page = 4096;
    unsigned long long at = (unsigned long long)addr, end = at + max, written = 0;
    *first = at;
    while (at < end) {
        // The first piece runs only to the next page boundary, so that no write spans a readable
        // and an unreadable page. From 0x1F80 with max 0x2000 the pieces are 0x80, 0x1000 and
        // 0xF80 bytes, ending at 0x3F80.
        unsigned long long chunk = page - (at % page);
        if (chunk > end - at) chunk = end - at;
        long n;
        do n = raw_write_some(fd, (const void*)at, chunk);
        while (n < 0 && errno == EINTR);
        if (n <= 0) {
            // Once something is written, a gap ends the copy: the file must hold one unbroken
            // block starting at *first, or addresses worked out from it would be wrong.
            if (written) break;
            at += chunk;  // still below the readable part
            *first = at;
            continue;
        }
        written += (unsigned long long)n;
        at += (unsigned long long)n;
        if ((unsigned long long)n < chunk) break;
    }
    return written;
}

const char* platform_memory_map_path() { return "/proc/self/maps"; }

// ---- the crash message box -------------------------------------------------------------------

static size_t append_text(char* buf, size_t at, size_t size, const char* text)
{
    while (*text && at + 1 < size) buf[at++] = *text++;
    // The loop stops at size - 1 at the latest, so the terminator fits. The returned index is that
    // of the terminator, which the next append overwrites; text that does not fit is cut off.
    buf[at] = 0;
    return at;
}

void platform_crash_box(const char* title, const char* text)
{
    if (box_to_stderr || !box_exe[0]) {
        static const char prefix[] = "[message box] ";
        platform_raw_stderr(prefix, sizeof prefix - 1);
        platform_raw_stderr(title, std::strlen(title));
        platform_raw_stderr("\n", 1);
        platform_raw_stderr(text, std::strlen(text));
        platform_raw_stderr("\n", 1);
        return;
    }
    // Static, to keep roughly 10 KB off the signal stack. After its 13-byte prefix the text has
    // room for 2034 bytes, and the title after 19 bytes for 236.
    static char text_var[2048], title_var[256];
    static const char* envp[1024];
    append_text(text_var, append_text(text_var, 0, sizeof text_var, "GX_CRASH_BOX="), sizeof text_var, text);
    append_text(title_var, append_text(title_var, 0, sizeof title_var, "GX_CRASH_BOX_TITLE="), sizeof title_var,
                title);
    int n = 0;
    // Stopping at 1020 leaves room for the two variables and the closing null. The 12-character
    // comparison drops inherited values of both variables, so the copy sees only the new ones.
    for (char** e = environ; e && *e && n < 1020; e++)
        if (std::strncmp(*e, "GX_CRASH_BOX", 12) != 0) envp[n++] = *e;
    envp[n++] = title_var;
    envp[n++] = text_var;
    envp[n] = nullptr;
    const char* argv[] = {box_exe, nullptr};
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    pid_t pid = _Fork();  // no at-fork handlers: they are not safe here
#else
    pid_t pid = fork();
#endif
    if (pid < 0) return;
    if (pid == 0) {
        // Blocked signals stay blocked across execve, and this child was forked inside a handler
        // that blocks the fault signals. Ignored signals are inherited too, hence the reset of
        // every disposition below; SIGKILL and SIGSTOP refuse it, which does no harm.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int s = 1; s < NSIG; s++) restore_default(s);
        execve(box_exe, const_cast<char* const*>(argv), const_cast<char* const*>(envp));
        // Reached only when execve fails. _exit runs no exit handlers and flushes no stdio buffers
        // copied from the crashed process.
        _exit(127);
    }
    int status;
    // Waits until the copy has ended, so the crashed process stays alive while the box is open;
    // only an interrupted wait is repeated.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// ---- the folder lock -------------------------------------------------------------------------

static int folder_fd = -1;

// Closing the descriptor drops the flock. The -1 makes a second call harmless.
void platform_unlock_folder()
{
    if (folder_fd >= 0) close(folder_fd);
    folder_fd = -1;
}

int platform_lock_folder(const char* dir, int wait_ms)
{
    // The old lock goes first, even if the new folder then turns out to be busy or cannot be
    // opened: after a failure this process holds none.
    platform_unlock_folder();
    // O_CLOEXEC matters for the lock itself: flock belongs to the open file, so a started program
    // that inherited the descriptor would keep the folder locked after this process ended.
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return FOLDER_NO_LOCK;
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            folder_fd = fd;
            return FOLDER_LOCKED;
        }
        if (errno == EINTR) continue;
        // Only "held by someone else" is worth waiting for; any other error means that this folder
        // cannot be locked.
        if (errno != EWOULDBLOCK) break;
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        // The nanosecond part may be negative and still adds up: from 10.9 s to 12.1 s gives 2000
        // - 800 = 1200 ms.
        double waited_ms = (now.tv_sec - start.tv_sec) * 1000.0 + (now.tv_nsec - start.tv_nsec) / 1e6;
        // Checked after a failed attempt, so wait_ms 0 still tries once. With 120 the attempts
        // fall at about 0, 50, 100 and 150 ms, and the last one returns FOLDER_BUSY.
        if (waited_ms >= wait_ms) {
            close(fd);
            return FOLDER_BUSY;
        }
        timespec pause{0, 50 * 1000000L};
        nanosleep(&pause, nullptr);
    }
    close(fd);
    return FOLDER_NO_LOCK;
}
