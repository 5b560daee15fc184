// Drawing one frame: an effect or a scene canvas into a texture, the transition mixer, and the post pass
// that puts the picture, its accents and the overlay into the output. Main thread only (GL).
#pragma once
#include "gpu/gl.h"
#include "gpu/shader.h"

struct canvas;

// The simulations' step: one frame at 60 per second.
const float SIM_STEP = 1.0f / 60.0f;

// Everything one layer of one frame needs; filled by the frame composition, the warm-up and the tuning.
struct draw_request {
    int effect;                  // effect number 0..19, or -1: the layer is a scene canvas
    const struct canvas* canvas; // scene layer: the canvas to upload
    int prism_layer;             // scene layer: the canvas holds prism ink densities (risograph print)
    int picture_width, picture_height;  // picture size before the per-effect factors
    int viewport_x, viewport_y, viewport_width, viewport_height;  // the picture's rectangle in the output
    unsigned target_framebuffer; // output framebuffer: 0 is the window
    int target_width, target_height;    // size of the whole output
    float time;                  // effect-local time, seconds (T)
    float sim_time;              // time of the latest simulation step, seconds
    float clock[4];              // the music clock (M)
    float extras[4];             // per-segment extras (U)
    int sim_frames_due;          // 1/60 s simulation frames since the last drawn frame (0 while paused)
    float sim_budget_ms;         // the frame budget whose half a simulation's frames may take; 0: all due run
    int restart_accumulation;    // the progressive effect starts its accumulation again
    float snare;                 // snare level 0..1 (risograph mis-registration)
    const struct canvas* overlay;  // the 1280x720 overlay canvas, or null
    int overlay_changed;         // the overlay must be uploaded this frame
    float post_time;             // time of the post pass and the transition noise
    float punch, rgb_split, glitch, glitch_seed, invert, flash, fade, scanlines, hat;  // post-pass accents
    float flash_colour[3];       // colour of the flash
    float shake[2];              // picture offset
    int mirror;                  // mirror mode 0..3
    const draw_request* incoming;  // the picture blended in during a transition, or null
    float progress;              // transition progress
    int transition_kind;         // 1..6
};

// The texture holding the effect's picture (a pooled target of the tag), drawn at its own resolution.
GLuint draw_effect(const draw_request& request, int tag);
// The texture of a scene layer; *flip is 1 when it holds a canvas stored top row first.
GLuint draw_layer(const draw_request& request, int tag, int* flip);
// Advances the effect's simulation state by frames 1/60 s frames ending at time.
void run_simulation(int effect, int frames, float time, const float* clock, const float* extras);
// 1 (the default): steps use the quiet build where the extras cannot act; 0: every step with extras runs whole
// with the main program (the plain form, for comparing the two).
void split_simulation_steps(int on);
// Sets R, T, F, P, M, U, D on the program in use (clock and extras may be null: all zero).
void set_effect_uniforms(const effect_uniforms& u, int width, int height, float time, int frame,
                         const float* clock, const float* extras);
// Replaces the logo texture by a one-channel distance image of the given size.
void upload_logo_texture(const unsigned char* image, int width, int height);
// Makes the lobby sign texture (three text lines, 1024x512 coverage).
void make_lobby_sign();
// The texture of the transition's mixed picture (flip 0); a is drawn already into a_texture.
GLuint mix_transition(const draw_request& a, GLuint a_texture, int a_flip);
// Draws the complete frame into the request's target framebuffer.
void post_pass(const draw_request& request);

// Uploads the prism scene's 640x360 ink canvas into the ink texture (another size is not uploaded).
void upload_prism_ink(const canvas* ink);
// Prints the ink texture (the prism canvas uploaded by draw_layer) through the "prism" program into the
// framebuffer at its size.
void print_prism(GLuint framebuffer, int width, int height, float snare);
// Sets the progressive effect's sample count to 0 (its accumulation starts again).
void restart_accumulation_count();
// The progressive effect's sample count.
int accumulation_samples();
// Forgets the accumulation pair and the cached X location without any GL call (tests between contexts).
void forget_accumulation();
