// Frame composition: which segment is on screen at a show time, whether a transition window is open,
// the music accents of the post pass, the layers' draw requests, the overlay, and then the post pass.
#pragma once
#include "effects/effect_draw.h"
#include "timeline/timeline.h"

// What the runner shares with the composition; it updates these before every frame.
struct compose_settings {
    bool hud_enabled;     // draw the on-screen display over the overlay
    float fixed_scale;    // picture size factor (1.0 without --scale)
    float fps;            // for the display: frames per second
    float gpu_ms;         // last GPU frame time
    float budget_ms;      // frame budget
    float sim_budget_ms;  // the budget whose half a simulation's frames may take; 0: every frame due runs
};
extern compose_settings frame_settings;

// The largest 16:9 rectangle centred in a target of width x height.
struct picture_rect {
    int x, y, width, height;
};
picture_rect picture_rectangle(int width, int height);

// The GL-free decisions of one frame.
struct frame_decision {
    const segment* base;       // S: the segment in force
    const segment* primary;    // the segment of the primary layer (A during a transition)
    const segment* incoming;   // B while a transition is open, else null
    int transition_kind;       // 1..6 while open
    float progress;            // 0..1 across the window while open
    int stutter;               // the stutter flash of the next segment is kept
    int approaching_cut;       // the next segment comes in by a hard cut
    int alert;                 // an alert word is up
    double cut_age;            // seconds since the base segment's start as remembered
    float energy;              // energy of the section in force
    float flash, glitch, invert, fade, punch, rgb_split, scanlines, hat;
    float shake[2];
    float flash_colour[3];
    int mirror;
    int sim_frames_due;        // 1..4, 0 while paused
};

// Decides the frame at show time t after a frame interval dt; remembers the base segment and the
// simulation carry like compose_frame does.
frame_decision decide_frame(double t, double dt, bool paused);

// The simulation ticks due after dt (0 while paused) with the carried fraction updated.
int sim_ticks_due(double dt, bool paused, double* carry);

// Fills the layer fields of one request for segment seg at show time t (scenes paint their canvas).
void fill_layer(draw_request* request, const segment& seg, double t, const music_clock& clock, float energy,
                int alert);

// Draws one frame of the show into framebuffer target of width x height.
void compose_frame(double t, double dt, unsigned target, int width, int height, bool paused);

// Forgets the previous segment and the honoured reset (after a timeline reload or a jump).
void forget_previous_segment();

// A pt segment with reset at index: 1 the first time it is drawn (and again after another such segment
// or forget_previous_segment), else 0.
int honour_reset(int index);

// The effect the last frame drew alone, or -1 (a scene, a transition, a substitute).
int composed_effect();
