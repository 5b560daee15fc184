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

// Modification time of a file in seconds since 1970, or -1 when its status cannot be read.
long long platform_file_mtime(const char* path);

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
// Writes size bytes to the child's standard input; returns how many were written, fewer when the
// child stopped reading (it closed its input or ended). Never raises a broken-pipe signal.
long long feed_process(fed_process* p, const void* data, long long size);
// Closes the child's input and waits for it to end; returns its exit code (128 + the signal number
// when a signal ended it), -1 when there was no child. *p becomes none but keeps cpu_seconds.
int finish_fed_process(fed_process* p);
