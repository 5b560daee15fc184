// Runs the built program (GRIM_EXE) in a fresh temporary directory of its own and collects what it left behind.
#pragma once
#include <string>
#include <vector>

struct program_run {
    std::string dir;       // the directory the program was copied to and ran in (kept for further runs)
    int exit_code = -1;    // the process's exit code; 128 + signal when a signal ended it; -1 when it could not run
    bool timed_out = false;// the time limit ended it (it was killed)
    std::string err;       // everything it wrote to standard error
    std::string out;       // everything it wrote to standard output
};

// A fresh empty directory under the system's temporary directory.
std::string make_run_dir();

// Copies exe (GRIM_EXE when empty) as "grim-opal" into dir (a fresh directory when empty; a copy already there is reused) and runs it there with args. env entries are
// "NAME=value" to set or "-NAME" to unset. After time_limit_s seconds the program is killed (SIGKILL).
program_run run_program(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                        double time_limit_s = 60.0, const std::string& dir = "", const std::string& exe = "");

// The contents of a file in the run's directory ("grim-opal-log.txt"), empty when it does not exist.
std::string read_run_file(const program_run& run, const std::string& name);

// True when a file of that name exists in the run's directory.
bool run_file_exists(const program_run& run, const std::string& name);

// Writes a file into the run's directory (a timeline.txt beside the program, ...).
void write_run_file(const std::string& dir, const std::string& name, const std::string& text);

// A fresh run directory with a guard file that switches the named effects off, as a user's earlier run
// could have left it (the build line of this build first, then "off <key>" per effect).
std::string run_dir_with_effects_off(const std::vector<std::string>& keys);

// The keys whose simulations the start-up pre-rolls (rd, lp, kal): a test that needs none of them
// starts faster without them.
extern const std::vector<std::string> PRE_ROLLED_EFFECTS;

// The pre-rolled simulations and the desert highway (its compile and terrain bake are the slowest parts of
// a start): what a run that looks at none of them switches off.
extern const std::vector<std::string> SLOW_START_EFFECTS;

// The lines of a text, without their line ends.
std::vector<std::string> text_lines(const std::string& text);

// A text as one single-quoted shell word (' becomes '\'').
std::string shell_quote(const std::string& text);
