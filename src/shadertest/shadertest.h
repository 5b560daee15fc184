// The shader test: a driver that starts a copy of the program for every shader program and variant, one
// after another and each under a time limit (a program that hangs or crashes the driver only kills its own
// copy); the copy's single compile test; the single-effect tuning copy; and what a program binary reveals.
// Results go to the test log "grim-opal-shadertest.txt" and the binary text to "grim-opal-nvasm.txt".
#pragma once
#include <cstddef>

enum {
    SHADER_TEST_LIMIT = 72,    // rows of a test list
    PLAIN_TEST_CAP = 60,       // the plain entries, "info" included, are capped here
    DEFINE_TEXT_SIZE = 256,    // the define lines of one compile test
    BINARY_LINE_CUT = 199,     // binary text lines quoted in the log are cut to this length
    BINARY_LINES_QUOTED = 8,   // at most this many of them
    BINARY_RUN_MIN = 24,       // printable runs shorter than this are not text
};

// One test: the program (or "info", "tune"), its define list ("-" for none) and its time limit in seconds.
struct shader_test {
    const char* program;
    const char* defines;
    int limit_s;
};

// The n-th program name: every effect's program and then its show program, in table order, then
// "post", "prism" and "xfade"; null past the end.
const char* program_names(int n);

// Fills list (room for max rows) with the whole test list in its order; returns the number of rows.
int shader_test_list(shader_test* list, int max);

// Keeps only the rows whose program is a word of only (comma-separated); returns the new count. For
// automation that cannot wait for the whole list (GX_SHADERTEST_ONLY).
int filter_shader_tests(shader_test* list, int count, const char* only);

// How a test's copy is run: argc arguments (without the program's own path) under limit_ms. Returns the
// copy's exit code, -1 when the limit passed (the copy was killed), -2 when it could not be started;
// *elapsed_seconds gets the time it ran.
typedef int (*test_copy_fn)(int argc, const char* const* argv, int limit_ms, double* elapsed_seconds);

// Runs the tests in order through run and logs the driver's own lines (the header, one "!!" line per test
// whose copy timed out, could not start or died); returns how many timed out.
int run_shader_tests(const shader_test* list, int count, test_copy_fn run);

// The driver mode (--shadertest), before any media layer is started: instance lock, test log, system
// report, the boxes, every test in its own copy, "done". The process's exit code (0).
int shader_test_driver();

// The define lines for a define list: "#define NAME 1" per comma-separated name, joined by line feeds,
// into out (cut to size). "-", an empty list and empty names give none. Returns the number of names.
int define_lines(const char* defines, char* out, size_t size);

// The compile-test copy (--compile-test PROGRAM DEFINES), after the window, context and entry points:
// builds, finishes and draws one program once and logs its line. "info" logs the driver's strings.
// The process's exit code: 0 ok, 1 rejected, 2 a GL error was pending at the end.
int compile_test_child(const char* program, const char* defines);

// What the single-effect tuning copy takes from the show: its frame measurement and the first timeline
// segment of an effect (0 and its start and end seconds when there is one).
struct tune_child_calls {
    double (*measure)(unsigned framebuffer, double t, int width, int height);
    int (*first_segment)(int effect, double* start, double* end);
};

// The tuning copy (--compile-test tune KEY) after the whole GPU start-up and warm-up: waits for the
// background build, inspects the effect's binary and measures it at four sizes in three places of its
// first segment. The process's exit code (0).
int tune_child(const char* key, const tune_child_calls& calls);

// What the printable text of a program binary holds.
struct binary_text_facts {
    int lines;          // line feeds in the text
    int lmem;           // occurrences of "lmem"
    bool nv_assembly;   // "!!NV" occurs
};

// The printable text of a binary: every run of at least 24 bytes of space to tilde, tab, line feed or
// carriage return, each followed by a line feed. Returns it in a malloc'ed, zero-terminated buffer
// (free() it; null when memory is short) with its length in *length.
char* extract_binary_text(const unsigned char* data, size_t size, size_t* length);

// Counts the facts of an extracted text.
binary_text_facts binary_facts(const char* text);

// Logs what the driver reveals about a linked program's binary and appends its text under a header with
// the two labels to "grim-opal-nvasm.txt"; one line when the driver gives no binary.
void inspect_program_binary(unsigned program, const char* label1, const char* label2);

// An information box with the title and text; with GX_NOBOX set, both go to standard error instead.
void information_box(const char* title, const char* text);
