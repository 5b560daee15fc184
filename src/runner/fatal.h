// Message boxes and the fatal start-up report.
#pragma once
#include <SDL.h>

// Shows an error message box with the title and text, parented to window (may be null). When the
// environment variable GX_NOBOX is set, no box is shown: the title and text go to standard error instead.
void show_message_box(const char* title, const char* text, SDL_Window* parent);

// The fatal report: logs "FATAL: <message>", shows the box that asks for the log file and returns
// the exit code 1 for main to return. The media layer is left as it is.
int fatal_report(const char* message, SDL_Window* parent);
