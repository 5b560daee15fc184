// Operating-system services: the only interface that knows the OS (POSIX now, Win32 later).
// Paths handed out end in "/" when they name a directory. Texts are truncated to the caller's buffer.
#pragma once
#include <cstddef>

// ---- folders and files -------------------------------------------------------------------------

// Sets buf to the directory of the running executable, with a trailing "/"; 0 on success.
int platform_program_dir(char* buf, size_t size);
// Sets buf to the system's temporary directory with a trailing "/": $TMPDIR when set, else "/tmp/"; 0 on success.
int platform_temp_dir(char* buf, size_t size);
// True when dir lies inside the temporary directory. Both are resolved to real paths (links and "..")
// and compared over the temporary directory's length; false when either cannot be resolved.
// File names are case-sensitive here, so the comparison is too.
bool platform_dir_inside_temp(const char* dir);
// Sets buf to the user's desktop folder with a trailing "/": XDG_DESKTOP_DIR from
// $XDG_CONFIG_HOME/user-dirs.dirs (else ~/.config/user-dirs.dirs), else ~/Desktop; 0 on success.
int platform_desktop_dir(char* buf, size_t size);
// Sets buf to the full path of the running executable (its module file); 0 on success.
int platform_own_exe(char* buf, size_t size);
// Sets the environment variable (value null: removes it); 0 on success.
int platform_set_env(const char* name, const char* value);
// Makes the directory and its missing parents; 0 when it is a directory afterwards (also when it was one).
int platform_make_dirs(const char* path);

// What a path names.
enum platform_file_kind {
    PLATFORM_FILE_NONE = 0,     // nothing, or its status could not be read
    PLATFORM_FILE_REGULAR = 1,  // a regular file
    PLATFORM_FILE_FOLDER = 2,   // a directory
    PLATFORM_FILE_FIFO = 3,     // a FIFO or named pipe
    PLATFORM_FILE_DEVICE = 4,   // a character or block device (a terminal, /dev/zero, NUL, CON)
    PLATFORM_FILE_OTHER = 5,    // anything else (a socket)
};

// What tells one version of a file from the next: its modification time at the file system's full
// resolution, its size, and which file it is (a file renamed over the path is another file, even with the
// same time and size). Two stamps are equal when all fields are.
struct platform_file_stamp {
    long long mtime_ns;          // nanoseconds since 1970; -1 when the status could not be read
    long long size;              // bytes; -1 when the status could not be read
    unsigned long long volume;   // the file system that holds it (POSIX st_dev, Win32 the volume serial number)
    unsigned long long file_id;  // the file on that file system (POSIX st_ino, Win32 the 64-bit file index)
    int kind;                    // platform_file_kind
};
// The stamp of nothing: no status could be read.
constexpr platform_file_stamp PLATFORM_NO_STAMP = {-1, -1, 0, 0, PLATFORM_FILE_NONE};
// The stamp of what path names (links followed), without opening it for reading: never waits on a FIFO or
// a device. 0 on success, otherwise non-zero and *out = PLATFORM_NO_STAMP.
int platform_stat_file(const char* path, platform_file_stamp* out);
// True when both stamps name the same version of the same file.
bool platform_same_stamp(const platform_file_stamp& a, const platform_file_stamp& b);
// True when path names a directory.
bool platform_is_dir(const char* path);
// The first place where name exists as anything but a directory (want_dir false; judged by its status and
// never opened, so a FIFO there is found without waiting) or as a directory (want_dir true): for each of the prefixes "", "../" and "../../" in turn, first program_dir (may be null
// or empty; a missing trailing "/" is added) joined with the prefix and name, then the prefix and name
// relative to the working directory. Copied into out; false when none (out is then empty).
bool platform_find_near_program(const char* program_dir, const char* name, bool want_dir, char* out, size_t size);

// Opens a regular file for reading without ever waiting: what path names is looked at first (a folder, FIFO,
// device or socket is not opened at all), the open itself cannot wait for a writer (POSIX: O_NONBLOCK), and
// the opened file is looked at again, since the path may have been swapped in between. Returns a handle
// (>= 0) of a regular file, or -1. *stamp (may be null) gets the opened file's stamp; on failure the stamp of
// what the path named (kind PLATFORM_FILE_NONE when its status could not be read: a missing file).
long long platform_open_regular_file(const char* path, platform_file_stamp* stamp);
// Reads up to size bytes from the handle's position on; the count read (0 at the end of the file), -1 on an
// error. Interrupted reads are retried.
long long platform_read_file(long long handle, void* buf, long long size);
// Closes a handle of platform_open_regular_file (nothing for -1).
void platform_close_file(long long handle);

// ---- processes -------------------------------------------------------------------------------

// Starts the own executable with the argc arguments of argv (the arguments only: the copy's own
// first argument is the executable's path). No shell is involved, so every argument reaches the
// copy exactly as given. The copy inherits no open files beyond standard input, output and error,
// keeps the working directory and is not the caller's child (nothing to wait for). Like the Windows
// command line, the quoted executable path plus a space and the quoted text of each argument must
// fit in 2047 characters, otherwise nothing is started. Returns true when the copy runs.
bool start_copy(int argc, const char* const* argv);
// Starts the copy the same way and waits up to limit_ms. Returns its exit code (128 + the signal
// number when it was ended by a signal), -2 when it could not be started, or -1 when the limit
// passed: the copy is then killed and waited for up to 5000 ms more. *elapsed_seconds (may be null)
// gets the time from just before the start to the end of the wait.
int run_copy_and_wait(int argc, const char* const* argv, int limit_ms, double* elapsed_seconds);
// Ends the own process at once with the exit code: no at-exit handlers, no buffers flushed.
[[noreturn]] void end_process_now(int code);
// Takes the per-user lock of that name (a locked file "grim-lock-<uid>-<name>" in $XDG_RUNTIME_DIR,
// else /tmp); true when no other holder exists. Held until the process ends.
bool acquire_instance_lock(const char* name);

// ---- facts for the system report ---------------------------------------------------------------

// Operating system line without its line end: "<PRETTY_NAME of /etc/os-release>, kernel <uname release>",
// e.g. "Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64". Without os-release the uname system
// name stands first ("Linux, kernel 6.1.0-18-amd64"). os_release may be null (the system file). 0 on success.
int platform_os_line(char* buf, size_t size, const char* os_release);
// The processor's 48-byte brand string (CPUID 0x80000002..4) as the processor gives it, spaces
// included; 0 on success, non-zero when the processor lacks the brand functions. buf holds >= 49 bytes.
int platform_cpu_brand(char* buf, size_t size);

struct platform_gpu {
    char name[128];  // "vendor device" from pci.ids, else the hexadecimal ids
    bool primary;    // the device that drives the boot display (boot_vga = 1)
};
// Display-class PCI devices (class 0x03xxxx) in bus address order, at most max. pci_root (null:
// "/sys/bus/pci/devices") holds one directory per device; pci_ids (null: /usr/share/misc/pci.ids,
// else /usr/share/hwdata/pci.ids) names them. Returns the number found.
int platform_gpu_adapters(platform_gpu* out, int max, const char* pci_root, const char* pci_ids);

struct platform_power {
    bool has_battery;  // a supply of type Battery exists (batteries of scope "Device", in peripherals, do not count)
    bool plugged_in;   // a Mains supply is online
    int percent;       // capacity of the first battery, 255 when unknown
};
// Reads the power supplies below root (null: "/sys/class/power_supply"); 0 on success.
int platform_power_status(platform_power* out, const char* root);

// ---- signals, crashes and the raw calls a crash report may make --------------------------------
// Everything in this section that is marked "signal-safe" may be called from a signal handler: it
// uses only async-signal-safe system calls, no stdio and no allocation.

enum { PLATFORM_MAX_REGS = 32 };

// What a fatal signal says about the fault.
struct platform_fault {
    int signal;              // SIGSEGV, SIGBUS, SIGILL, SIGFPE or SIGTRAP
    unsigned long exception_code;  // the matching Windows exception code (table in docs/crash-handling.md)
    int code;                // the kernel's signal code (si_code)
    bool sent;               // sent by a process (kill, raise) rather than raised by an instruction
    int sender_pid;          // the sending process when sent
    void* address;           // the faulting memory address (si_addr), for faults
    void* pc;                // instruction pointer when the signal arrived, null when unknown
    void* sp;                // stack pointer when the signal arrived, null when unknown
    int access;              // page faults: 0 reading, 1 writing, 8 executing; -1 unknown
    bool stack_overflow;     // the fault hit the guard area just below the stack pointer
    int thread_id;           // the thread the signal arrived on
    int reg_count;           // registers in regs, named by platform_register_name
    unsigned long long regs[PLATFORM_MAX_REGS];
};
typedef void (*platform_fault_handler)(const platform_fault* fault);

// Installs handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGTRAP (on the alternate stack) and gives
// the calling thread its alternate signal stack. When the handler returns, the signal's default action
// is restored and the signal raised again: the process ends with it. 0 on success.
int platform_install_fault_handler(platform_fault_handler handler);
// Gives the calling thread an alternate signal stack, so that a stack overflow can still be reported.
// Every thread of ours calls it once at its start. 0 on success.
int platform_thread_signal_stack();
// Installs handler for SIGABRT: the default action is restored first, then handler runs, then the
// signal is raised again. 0 on success.
int platform_install_abort_handler(void (*handler)(int signal));
// SIGHUP and SIGQUIT end the program as SIGTERM does (they are sent on as SIGTERM, after note(signal)),
// unless the process started with them ignored (nohup): then they stay ignored. SIGUSR1, SIGUSR2 and
// SIGPIPE are ignored. 0 on success.
int platform_install_end_signals(void (*note)(int signal));
// From now on SIGINT and SIGTERM ask the program to stop instead of ending it, and clears an earlier
// request; a second such signal ends the program at once. A signal inherited as ignored stays ignored.
// 0 on success.
int platform_catch_stop_requests();
// The signal that asked to stop since platform_catch_stop_requests (SIGINT or SIGTERM), 0 while none did.
// Signal-safe.
int platform_stop_request();
// The name of a signal ("SIGSEGV"), "signal" when unknown. Signal-safe.
const char* platform_signal_name(int signal);
// The name of register i of platform_fault::regs ("rip"). Signal-safe.
const char* platform_register_name(int i);

struct platform_module {
    const char* path;        // the module's file as the loader knows it ("" when unknown)
    unsigned long long base; // where it is loaded
    const char* symbol;      // the nearest exported symbol at or below the address, null when none
    unsigned long long symbol_address;
};
// The loaded module (executable or shared library) that holds addr; false when none does.
// Reads the loader's tables (dladdr): used by crash reports, which accept that risk.
bool platform_module_of(const void* addr, platform_module* out);
// The own executable's load address.
unsigned long long platform_exe_base();
// Walks the stack of a fault from within its handler: frames[0] is the faulting instruction, then the
// return addresses of the callers; at most max. Returns the count.
int platform_fault_frames(const platform_fault* fault, void** frames, int max);

// Raw files for crash reports. Signal-safe, and made past every library wrapper a sanitizer or a
// debugging tool could intercept (the memory copy hands the system raw stack bytes on purpose).
int platform_raw_create(const char* path);          // created afresh for writing; -1 on failure
int platform_raw_append_open(const char* path);     // opened for appending (created when missing); -1
bool platform_raw_write(int fd, const void* data, unsigned long long size);  // whole or false
long long platform_raw_tell(int fd);                // position, -1 on failure
bool platform_raw_write_at(int fd, long long at, const void* data, unsigned long long size);
void platform_raw_close(int fd);
void platform_raw_stderr(const char* text, unsigned long long size);
// Copies the file at path (such as the process's memory map) to fd; the bytes copied, -1 when unreadable.
long long platform_raw_copy_file(int fd, const char* path);
// Writes the own memory from addr upwards to fd: unreadable pages at the start are skipped (a stack
// pointer in the guard page of an overflowed stack), then it stops at the first page that cannot be
// read; at most max bytes of addresses are looked at. Returns the bytes written; *first gets the
// address of the first one.
unsigned long long platform_raw_copy_memory(int fd, const void* addr, unsigned long long max, unsigned long long* first);
// The path of the own process's memory map ("/proc/self/maps"), or null.
const char* platform_memory_map_path();
// Shows an error message box from a crash handler: a fresh copy of the own executable is started with
// the text in GX_CRASH_BOX and waited for, so that nothing of the damaged process is used. With
// GX_NOBOX set when the handlers were installed, the text goes to standard error instead. Signal-safe.
void platform_crash_box(const char* title, const char* text);

// ---- one copy per folder -----------------------------------------------------------------------

enum { FOLDER_LOCKED = 0, FOLDER_BUSY = 1, FOLDER_NO_LOCK = 2 };
// Locks the folder dir for this process (a lock on the directory, released when the process ends),
// waiting up to wait_ms for another holder to let go. FOLDER_LOCKED, FOLDER_BUSY when another process
// holds it, FOLDER_NO_LOCK when the folder cannot be locked at all. A process holds one folder lock:
// taking another releases the first.
int platform_lock_folder(const char* dir, int wait_ms);
// Releases the folder lock, if any.
void platform_unlock_folder();

// ---- a child process fed through a pipe ------------------------------------------------------

// A started child whose standard input is a pipe from this process. All zero (input -1) means none.
struct fed_process {
    long long id;     // the process (POSIX: its pid), 0 when none
    long long input;  // the write end of its standard input (POSIX: a descriptor), -1 when closed
    double cpu_seconds;  // processor time the child used (user + system), set when it has ended
};
// Whether start_fed_process would find the program: a name with a '/' as that file, else the first
// executable file of that name on the search path (POSIX: PATH, or /bin:/usr/bin when it is unset).
bool program_on_search_path(const char* name);
// Starts the program argv[0], looked up on the search path, with the null-terminated argument vector
// argv. No shell is involved: every argument reaches the program exactly as given. Its standard input
// is a pipe from this process, standard output and error are this process's; it inherits no other
// open file and starts with default signal handling. 0 on success (*out set), non-zero when the
// program cannot be started (not found, not executable, no process left); *out is then none.
int start_fed_process(const char* const* argv, fed_process* out);
// From now on a write into a pipe whose reader is gone fails with an error instead of ending this
// process (POSIX: SIGPIPE ignored process-wide; children started above still get the default back).
void ignore_broken_pipes();
// How a feed_process call ended.
enum { FEED_ALL = 0, FEED_CLOSED = 1, FEED_STALLED = 2, FEED_STOPPED = 3 };
// Writes size bytes to the child's standard input. FEED_ALL when every byte went in; FEED_CLOSED when the
// child stopped reading (it closed its input or ended); FEED_STALLED when the pipe took no byte for
// limit_ms (below 0: no limit); FEED_STOPPED when a stop request (platform_stop_request) is seen first.
// Never raises a broken-pipe signal.
int feed_process(fed_process* p, const void* data, long long size, int limit_ms);
// Closes the child's input and waits for it to end. One still running limit_ms later (below 0: no limit)
// is asked to end (POSIX: SIGTERM) and, 2000 ms after that, ended (SIGKILL). Returns its exit code (128 +
// the signal number when a signal ended it), -1 when there was no child. *p becomes none but keeps
// cpu_seconds.
int finish_fed_process(fed_process* p, int limit_ms);
