// The program with a fault trigger, for the whole-program crash and hang tests only; never shipped.
// GX_TEST_TRIGGER names what happens at the first frame whose activity is an effect that is not
// switched off (so that the guard file names that effect); "<what>=<key>" waits for that effect:
//   hang            the main thread sleeps for good, as a hung driver would
//   null-write      a write through a null pointer
//   abort           abort()
//   stack-overflow  endless recursion on the main thread
//   kill-segv       SIGSEGV sent to the own process, as "kill -SEGV" from outside does
//   thread-crash    a null write on a second thread
//   sighup, sigquit, sigusr1, sigpipe   that signal sent to the own process; the show plays on
//   slow            every frame from then on takes 50 ms more (a copy that stays a while)
#include "diagnostics/guard.h"
#include "effects/effect_table.h"
#include "runner/resilience.h"
#include "runner/startup.h"
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

static char trigger[64];
static int trigger_effect = -1;  // the effect named after "=", -1 for any
static bool fired = false;

__attribute__((noinline)) static void trigger_null_write()
{
    volatile int* volatile p = nullptr;
    *p = 1;
}

static volatile bool keep_recursing = true;

__attribute__((noinline)) static int trigger_recurse(int depth)
{
    if (!keep_recursing) return 0;
    volatile char block[4096];
    block[0] = (char)depth;
    return trigger_recurse(depth + 1) + block[0];
}

static bool is(const char* name) { return std::strcmp(trigger, name) == 0; }

static void fire()
{
    if (is("hang")) {
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    } else if (is("null-write")) {
        trigger_null_write();
    } else if (is("abort")) {
        std::abort();
    } else if (is("stack-overflow")) {
        trigger_recurse(0);
    } else if (is("kill-segv")) {
        std::raise(SIGSEGV);
    } else if (is("thread-crash")) {
        std::thread t(trigger_null_write);
        t.join();
    } else if (is("sighup")) {
        std::raise(SIGHUP);
    } else if (is("sigquit")) {
        std::raise(SIGQUIT);
    } else if (is("sigusr1")) {
        std::raise(SIGUSR1);
    } else if (is("sigpipe")) {
        std::raise(SIGPIPE);
    }
}

static void after_frame()
{
    if (fired) {
        if (is("slow")) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return;
    }
    int e = effect_in_text(activity);
    if (e < 0 || is_switched_off(e) || (trigger_effect >= 0 && e != trigger_effect)) return;
    fired = true;
    fire();
}

int main(int argc, char** argv)
{
    const char* asked = std::getenv("GX_TEST_TRIGGER");
    if (asked && *asked) {
        std::snprintf(trigger, sizeof trigger, "%s", asked);
        if (char* key = std::strchr(trigger, '=')) {
            *key = 0;
            trigger_effect = find_effect(key + 1);
        }
        after_frame_hook = after_frame;
    }
    return run_program(argc, argv);
}
