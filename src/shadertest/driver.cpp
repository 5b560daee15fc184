// The shader test driver: the test list and one copy of the program per test.
#include "diagnostics/log.h"
#include "diagnostics/sysreport.h"
#include "effects/effect_table.h"
#include "platform/platform.h"
#include "shadertest/shadertest.h"
#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Runs the whole shader test: it makes a list of programs with their defines and time limits,
// starts one copy of the program for each entry in turn, and tells the user when all are done. The
// list comes from the effect table, so a new effect is tested without changes here. Separate
// processes let the run go on when a driver hangs or crashes on one shader. The instance lock is
// taken before any log is opened, and the environment can narrow the list or silence the boxes.
static const char BOX_TITLE[] = "GRIM OPAL shader test";
static const char LOCK_NAME[] = "grim-opal-shadertest";
static const char BINARY_FILE[] = "grim-opal-nvasm.txt";
static const char* const SHARED_PROGRAMS[] = {"post", "prism", "xfade"};

enum { INFO_LIMIT_S = 60, PLAIN_LIMIT_S = 90, VARIANT_LIMIT_S = 90, BAKE_LIMIT_S = 150, DRAW_LIMIT_S = 420,
       TUNE_LIMIT_S = 300 };

// The draws of a baked program: whole, and with its diagnostic switches leaving parts out.
static const char* const BAKED_DRAWS[] = {"DRAW", "DRAW,NO_CITY,NO_GROUND,NO_OBJECT", "DRAW,NO_CITY"};

// Walks the table while counting n down, so the order is each effect's program, then its show
// program if it has one, and the shared programs last. If the first effect has a show program, 1
// names that and 2 names the second effect. Null marks the end, which callers use to stop.
const char* program_names(int n)
{
    if (n < 0) return nullptr;
    for (int e = 0; e < EFFECT_COUNT; e++) {
        if (n == 0) return effect_table[e].program;
        n--;
        if (!effect_table[e].show_program) continue;
        if (n == 0) return effect_table[e].show_program;
        n--;
    }
    const int shared = (int)(sizeof SHARED_PROGRAMS / sizeof SHARED_PROGRAMS[0]);
    return n < shared ? SHARED_PROGRAMS[n] : nullptr;
}

// The variants that follow the plain entries, from the effects' traits: the low-quality build of each
// effect with a variant (a baked one's is drawn by its own tests), the bake and the draws of each baked
// effect, and the tuning copy of the effect built in the background.
static int variant_tests(shader_test* list, int count, int max)
{
    // Each append checks max for itself, so a full list drops the remaining tests without writing
    // past its end.
    for (const effect_desc& d : effect_table)
        if (d.lowq_variant && !d.bake && count < max) list[count++] = {d.program, "LOWQ", VARIANT_LIMIT_S};
    for (const effect_desc& d : effect_table) {
        if (!d.bake) continue;
        if (count < max) list[count++] = {d.program, "BAKE", BAKE_LIMIT_S};
        for (const char* draw : BAKED_DRAWS)
            if (count < max) list[count++] = {d.program, draw, DRAW_LIMIT_S};
    }
    // Here the defines field carries the effect's key, not defines; "tune" stands where a program
    // name usually does.
    for (const effect_desc& d : effect_table)
        if (d.background_build && count < max) list[count++] = {"tune", d.key, TUNE_LIMIT_S};
    return count;
}

// Whether the program is the main program of a baked effect (tested through its bake and draws only).
static bool baked_program(const char* name)
{
    for (const effect_desc& d : effect_table)
        if (d.bake && std::strcmp(d.program, name) == 0) return true;
    return false;
}

int shader_test_list(shader_test* list, int max)
{
    int count = 0;
    if (count < max) list[count++] = {"info", "-", INFO_LIMIT_S};
    // PLAIN_TEST_CAP is compared with the count including the "info" entry, which leaves room in a
    // larger list for the variants added afterwards. Skipped baked programs do not use up the cap.
    for (int n = 0; program_names(n) && count < PLAIN_TEST_CAP && count < max; n++) {
        const char* name = program_names(n);
        if (!baked_program(name)) list[count++] = {name, "-", PLAIN_LIMIT_S};
    }
    return variant_tests(list, count, max);
}

// Whether word is one of the comma-separated words of list.
static bool listed(const char* list, const char* word)
{
    size_t n = std::strlen(word);
    for (const char* p = list; *p;) {
        const char* comma = std::strchr(p, ',');
        size_t len = comma ? (size_t)(comma - p) : std::strlen(p);
        // The lengths must match too, so "post" is found in "prism,post" but "pos" is not.
        if (len == n && std::strncmp(p, word, n) == 0) return true;
        if (!comma) break;
        p = comma + 1;
    }
    return false;
}

// Keeps the matching entries in their order, moving them down within the same array; this works
// because kept never passes i. The match is on the program name, so naming an effect's program
// keeps all its variants, and an empty text keeps nothing.
int filter_shader_tests(shader_test* list, int count, const char* only)
{
    int kept = 0;
    for (int i = 0; i < count; i++)
        if (listed(only, list[i].program)) list[kept++] = list[i];
    return kept;
}

// Runs the tests strictly one after another and returns only the number of timeouts; other
// failures are logged and the run goes on.
int run_shader_tests(const shader_test* list, int count, test_copy_fn run)
{
    log_line("program  defines                              (each in its own process; a time limit kills it)\n");
    int timeouts = 0;
    for (int i = 0; i < count; i++) {
        const shader_test& t = list[i];
        const char* argv[] = {"--compile-test", t.program, t.defines};
        double elapsed = 0.0;
        // The limit goes over in milliseconds, so 90 s becomes 90000. A result of -1 means the
        // copy was killed at its limit and -2 that it never started.
        int code = run(3, argv, t.limit_s * 1000, &elapsed);
        if (code == -1) {
            timeouts++;
            log_line("  %-8s %-36s !! no answer in %d s: killed\n", t.program, t.defines, t.limit_s);
        } else if (code == -2) {
            log_line("  %-8s %-36s !! could not start the test process\n", t.program, t.defines);
        } else if (code >= 3) {
            log_line("  %-8s %-36s !! the test process died (exit code %d) after %.1f s\n", t.program, t.defines,
                     code, elapsed);
        }
    }
    return timeouts;
}

void information_box(const char* title, const char* text)
{
    // The variable only has to exist, whatever its value; the text then goes to stderr, so an
    // unattended run does not wait for a click.
    if (std::getenv("GX_NOBOX")) {
        std::fprintf(stderr, "[message box] %s\n%s\n", title, text);
        std::fflush(stderr);
        return;
    }
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title, text, nullptr);
}

int shader_test_driver()
{
    // A second copy stops here, before it opens the log or empties the binary file that the
    // running test is using.
    if (!acquire_instance_lock(LOCK_NAME)) {
        information_box(BOX_TITLE, "A shader teszt már fut. Várd meg, amíg a végén szól.");
        return 0;
    }
    open_log(LOG_TEST_DRIVER);
    write_system_report();
    information_box(BOX_TITLE, "Shader teszt: a program most egyenként lefordítja az effekteket.\n"
                               "Ez 10-30 percig is eltarthat, közben nem látszik semmi.\n"
                               "A végén szól. Addig hagyd futni.");

    static shader_test list[SHADER_TEST_LIMIT];
    int count = shader_test_list(list, SHADER_TEST_LIMIT);
    const char* only = std::getenv("GX_SHADERTEST_ONLY");
    // The filter applies to the finished list, so it can also select "info" and "tune".
    if (only) count = filter_shader_tests(list, count, only);
    // Opening for writing and closing at once leaves an empty file, so nothing from an earlier run
    // stays in it. This must come before the first test copy starts.
    FILE* binary = open_beside_log(BINARY_FILE, "wb");
    if (binary) std::fclose(binary);

    int timeouts = run_shader_tests(list, count, run_copy_and_wait);
    log_line("done%s\n", timeouts > 0 ? ", some timed out" : "");

    char text[1400];
    // snprintf cuts the message to the buffer, so a very long log path shortens the text instead
    // of overrunning it.
    std::snprintf(text, sizeof text,
                  "Kész a shader teszt. Kérlek küldd el ezt a két fájlt (ugyanabban a mappában vannak):\n%s\n%s",
                  log_path_or_none(), BINARY_FILE);
    information_box(BOX_TITLE, text);
    return 0;
}
