// POSIX: SIGINT and SIGTERM as a request to stop, for the modes that end their work in order.
#include "platform/platform.h"
#include <csignal>
#include <cstring>
#include <initializer_list>

static volatile sig_atomic_t stop_signal = 0;

// The first signal is noted; the handler is gone after it (SA_RESETHAND), so a second one ends the program.
static void on_stop_signal(int sig)
{
    if (stop_signal == 0) stop_signal = sig;
}

int platform_catch_stop_requests()
{
    stop_signal = 0;
    int failed = 0;
    for (int sig : {SIGINT, SIGTERM}) {
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) != 0) {
            failed = 1;
            continue;
        }
        if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN) continue;   // nohup and the like
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = on_stop_signal;
        sa.sa_flags = SA_RESETHAND;   // no SA_RESTART: a wait in progress returns and looks at the request
        sigemptyset(&sa.sa_mask);
        failed |= sigaction(sig, &sa, nullptr) != 0;
    }
    return failed;
}

int platform_stop_request() { return stop_signal; }
