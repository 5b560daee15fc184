/*
 * Runs the built program under the shell and gathers its exit code and output through hidden files
 * in the run directory. run_program places the executable there, builds one quoted command line,
 * waits in std::system and then reads the hidden files back. Fresh directories come from
 * make_run_dir, which notes each one in made_dirs so that an exit handler can delete it. The other
 * functions read, test or write files in such a directory, before a run or after it.
 */
#include "support/run_program.h"
#include "diagnostics/log.h"
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

// The shell expands nothing between single quotes, so the quote itself is the one character to
// handle: it's becomes 'it'\''s'. Empty text gives '', which still counts as an argument.
std::string shell_quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s) {
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

// A file that cannot be opened reads as empty text; run_program relies on this to notice a missing
// .run-rc.
static std::string read_whole(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Run directories are removed when the test program ends, unless GRIM_KEEP_RUNS is set (to look at them).
static std::vector<std::string> made_dirs;

static void remove_run_dirs()
{
    if (std::getenv("GRIM_KEEP_RUNS")) return;
    for (const std::string& d : made_dirs) {
        // With an error code a failed removal does not throw inside the exit handler, and the
        // remaining directories still get their turn.
        std::error_code ec;
        fs::remove_all(d, ec);
    }
}

std::string make_run_dir()
{
    static std::atomic<unsigned> serial{0};
    static bool cleanup_registered = false;
    if (!cleanup_registered) {
        // Exit handlers run in reverse order of registration, so one added once made_dirs exists
        // runs before that vector is destroyed.
        std::atexit(remove_run_dirs);
        cleanup_registered = true;
    }
    std::random_device rd;
    for (int attempt = 0; attempt < 100; attempt++) {
        char name[96];
        std::snprintf(name, sizeof name, "grim-run-%08x-%u", (unsigned)rd(), serial++);
        fs::path p = fs::temp_directory_path() / name;
        std::error_code ec;
        // False for a name that already exists, so a directory is never shared by accident; the
        // loop then draws another name. After 100 failures the result is empty, which run_program
        // checks for.
        if (fs::create_directory(p, ec)) {
            made_dirs.push_back(p.string());
            return p.string();
        }
    }
    return "";
}

program_run run_program(const std::vector<std::string>& args, const std::vector<std::string>& env,
                        double time_limit_s, const std::string& dir, const std::string& exe_source)
{
    program_run run;
    run.dir = dir.empty() ? make_run_dir() : dir;
    if (run.dir.empty()) return run;
    fs::path d(run.dir);
    fs::path exe = d / "grim-opal";
    std::error_code ec;
    if (!fs::exists(exe)) {  // a later run in the same directory reuses it
        std::string source = exe_source.empty() ? GRIM_EXE : exe_source;
        fs::create_hard_link(source, exe, ec);  // the program is large: link it where the file system allows
        // A hard link cannot cross file systems; then a copy takes its place and its error alone
        // decides below.
        if (ec) {
            ec.clear();
            fs::copy_file(source, exe, ec);
        }
    }
    if (ec) return run;

    // For env {"-A", "B=1"} this grows to: cd 'dir' && env -u 'A' 'B=1' timeout -s KILL 60.0
    // ./grim-opal.
    std::string cmd = "cd " + shell_quote(run.dir) + " && env";
    for (const std::string& e : env) {
        if (!e.empty() && e[0] == '-') cmd += " -u " + shell_quote(e.substr(1));
        else cmd += " " + shell_quote(e);
    }
    char limit[32];
    std::snprintf(limit, sizeof limit, "%.1f", time_limit_s);
    cmd += std::string(" timeout -s KILL ") + limit + " ./grim-opal";
    for (const std::string& a : args) cmd += " " + shell_quote(a);
    // The semicolon records the exit code of a failing program too, and /dev/null gives one that
    // reads input an immediate end of file.
    cmd += " >.run-out 2>.run-err </dev/null; echo $? >.run-rc";
    // Quoted a second time as a whole, because std::system hands the line to a shell of its own
    // first.
    std::string shell = "sh -c " + shell_quote(cmd);
    if (std::system(shell.c_str()) == -1) return run;

    std::string rc = read_whole(d / ".run-rc");
    if (rc.empty()) return run;
    run.exit_code = std::atoi(rc.c_str());
    run.timed_out = run.exit_code == 137;  // timeout's SIGKILL
    run.err = read_whole(d / ".run-err");
    run.out = read_whole(d / ".run-out");
    // Removed so that a later run in this directory cannot pick up old results.
    fs::remove(d / ".run-rc", ec);
    fs::remove(d / ".run-err", ec);
    fs::remove(d / ".run-out", ec);
    return run;
}

std::string read_run_file(const program_run& run, const std::string& name)
{
    return read_whole(fs::path(run.dir) / name);
}

bool run_file_exists(const program_run& run, const std::string& name)
{
    return fs::exists(fs::path(run.dir) / name);
}

void write_run_file(const std::string& dir, const std::string& name, const std::string& text)
{
    std::ofstream f(fs::path(dir) / name, std::ios::binary | std::ios::trunc);
    f << text;
}

std::vector<std::string> text_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Text with CRLF line ends gives the same lines as text with LF: "a\r\nb" becomes a and b.
        // Empty text gives no lines.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

const std::vector<std::string> PRE_ROLLED_EFFECTS = {"rd", "lp", "kal"};
const std::vector<std::string> SLOW_START_EFFECTS = {"rd", "lp", "kal", "hwy"};

std::string run_dir_with_effects_off(const std::vector<std::string>& keys)
{
    std::string dir = make_run_dir();
    std::string text = std::string("build ") + build_id() + "\n";
    for (const std::string& k : keys) text += "off " + k + "\n";
    write_run_file(dir, "grim-opal-guard.txt", text);
    return dir;
}
