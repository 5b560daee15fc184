// The on-screen display for the author and the notice over an effect that cannot be drawn,
// both drawn into the overlay canvas on top of a fresh painting.
#pragma once

struct canvas;
struct segment;

// Everything the display shows, read by the caller at the moment of drawing.
struct hud_values {
    double show_time;            // the frame being composed
    const char* section_name;    // the section of the frame's music clock
    int paused;                  // the composition's paused flag
    const segment* base;         // the base segment S
    const segment* shown;        // the segment of the primary layer
    float fps;                   // fps_estimate
    float gpu_ms;                // last_gpu_ms
    float budget_ms;             // frame_budget_ms
    float fixed_scale;           // fixed_scale
    int current_effect;          // the effect drawn alone in the last frame, or -1
    const char* timeline_error;  // empty when the last load succeeded
};

// The three lines of the display (buffers of 128, 128 and 160 bytes).
void hud_lines(const hud_values& v, char* line1, char* line2, char* line3);
// Draws the display box with its lines and the timeline error.
void draw_hud(canvas* c, const hud_values& v);
// The notice title for effect e ("SCENE STILL LOADING: ..." or "SCENE SKIPPED: ...", 96 bytes).
void notice_title(int effect, int late, char* title);
// Draws the notice box for effect e, late (still compiling) or switched off.
void draw_notice(canvas* c, int effect, int late);
// Draws the notice over a program that did not build while the show plays: its name and the compiler's
// first message (above the effect notice's place).
void draw_shader_notice(canvas* c, const char* program, const char* message);
