// Start-up: from the entry point to the first frame of the show, with the loading progress bar.
#pragma once
#include <SDL.h>
#include <SDL_opengl.h>

enum {
    LOADING_STEPS_FULL = 52,   // a full bar: twice the 20 effects plus 12
    TIMER_QUERY_RING = 4,      // GPU timer queries read up to four frames late
};

// What start-up hands to the main loop and the output modes.
extern SDL_Window* main_window;        // the program's window, null before the window opens
extern SDL_GLContext main_context;     // its OpenGL context
extern bool timer_queries_enabled;     // the driver offers timer queries; the four objects exist
extern unsigned timer_queries[TIMER_QUERY_RING];

// The optional timer-query functions, looked up at the end of loading; all null without them.
struct timer_query_calls {
    void (APIENTRY* GenQueries)(int n, unsigned* ids);
    void (APIENTRY* BeginQuery)(unsigned target, unsigned id);
    void (APIENTRY* EndQuery)(unsigned target);
    void (APIENTRY* GetQueryObjectiv)(unsigned id, unsigned pname, int* params);
    void (APIENTRY* GetQueryObjectui64v)(unsigned id, unsigned pname, Uint64* params);
};
extern timer_query_calls timer_gl;

// The whole program: parses the options, starts up and runs the selected mode; returns the exit code.
int run_program(int argc, char** argv);

// One loading step has finished: counts it, makes name the activity, logs its time, then pumps.
void loading_step(const char* name);

// A long wait inside a loading step: makes text the activity without counting a step, then pumps.
void loading_activity(const char* text);

// Publishes the window and its drawable size for the progress bar (start-up, once the first black frame is shown).
void loading_publish(SDL_Window* window, int width, int height);

// Keeps loading responsive: Esc or closing the window ends the process (exit code 0); draws the
// progress bar at most 30 times a second once the window is published.
void loading_pump();

// The progress bar in drawable pixels, y upwards from the bottom edge. The filled part and the sweep
// run along the bar from its left edge: filled is [0, filled), the sweep [sweep_from, sweep_to).
struct loading_bar {
    int x, y, width, height;
    int filled;
    int sweep_from, sweep_to;   // equal when the sweep is not on the bar
};

// The bar for a drawable of w x h after steps loading steps, with the sweep at phase 0..1.
loading_bar loading_bar_layout(int w, int h, int steps, double phase);
