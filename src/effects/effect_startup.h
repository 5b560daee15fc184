// The GPU start-up: every program handed to the driver at once and collected as it completes, the
// highway compiled in the background where the driver can, the per-effect GPU objects, the warm-up
// draws that make the driver finish its work during loading, and the low-quality variants.
#pragma once
#include "gpu/shader.h"

// Where the start-up reports its progress: a finished, timed step and a long wait (the runner's loading
// bar). Without hooks only the activity is set.
void effects_set_loading_hooks(void (*step)(const char* name), void (*activity)(const char* text));

// Builds every program with the options (also used by the background build and the low-quality variants)
// and makes the textures and targets; 0 on success, 1 when a build failed (the messages are in
// shader_messages).
int gpu_startup(const build_options& options);

// Pre-rolls the simulations and draws every effect and every transition kind once at 64x36.
void warm_up();

// The effect whose background build has just completed (successfully or not) and the seconds it took,
// or -1 while none has.
int poll_late_build(double* seconds);

// Builds and uses the effect's low-quality variant; 0 when it is in use now, otherwise 1. For an effect
// still built in the background it answers 1 and builds the variant once that build has landed.
int build_lowq_variant(int effect);

// Forgets the late build (for tests between contexts).
void effect_startup_forget();

// The main loop's and the output modes' poll of the background build: logs a finished build (ready or
// refused) and gives a ready effect the smallest tuned factor of the others unless keep_scales. The effect
// or -1.
int background_compile_poll(double draw_time, bool keep_scales);
