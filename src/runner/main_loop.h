// The main loop of play mode and the smoke test: keys, show clock, presentation, and the exit sequence.
#pragma once
#include <SDL.h>

extern int display_refresh;   // refresh rate of the window's display in Hz (60 when unknown)
extern int display_picture_width, display_picture_height;  // the picture size measure_display found

// Measures the display, the frame budget and the picture size, and logs them (before the tuning pass).
void measure_display();

// Runs the show until its end, Esc, a closed window or the smoke test's last frame; the exit code.
int run_main_loop();

// The frame budget in ms for a display refresh rate in Hz (0 or less: unknown).
float frame_budget_for_refresh(int refresh);

// The show time of a jump by bars (positive forwards) from the bar under time t.
double bar_jump_target(double t, int bars);

// The key the smoke test presses before turn n, or SDLK_UNKNOWN for none.
SDL_Keycode smoke_key_for_turn(long n);
