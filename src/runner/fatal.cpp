#include "runner/fatal.h"
#include "diagnostics/log.h"
#include "diagnostics/watchdog.h"
#include <cstdio>
#include <cstdlib>

void show_message_box(const char* title, const char* text, SDL_Window* parent)
{
    if (std::getenv("GX_NOBOX")) {
        std::fprintf(stderr, "[message box] %s\n%s\n", title, text);
        std::fflush(stderr);
        return;
    }
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, parent);
}

int fatal_report(const char* message, SDL_Window* parent)
{
    stop_watchdog();  // a box left open is no hang: nothing must restart under it
    set_log_quiet(false);  // a compile-test copy that fails to start says so in the test log
    log_line("FATAL: %s\n", message);
    char text[2400];
    std::snprintf(text, sizeof text, "%s\n\nPlease send this file:\n%s", message,
                  log_path()[0] ? log_path() : "(the log could not be written)");
    show_message_box("GRIM OPAL", text, parent);
    return 1;
}
