// The title scene: 4,800 particles drift in a noise flow, gather into "GRIM OPAL", burst towards
// the viewer and scatter, leaving trails on a canvas of their own.
#pragma once
#include "scenes/scene.h"

enum { TITLE_PARTICLES = 4800 };

// Draws the title scene into the 960x540 scene canvas; rebuilds the particles when seconds runs backwards.
void scene_title(canvas* c, float seconds, float span, const scene_clock* clock);

// One burst position of particle i at burst progress l: screen point and scale; 0 when not visible.
int title_explode(int i, float l, float* x, float* y, float* scale);

// Number of restarts so far (the first call counts as one); lets tests see the restart rule.
int title_restart_count();

// Position of particle i after the last call (for tests).
void title_particle(int i, float* x, float* y);

// Target point i on the title text (for tests).
void title_target(int i, float* x, float* y);

// Rebuilds the targets on the next call from an empty mask when empty is non-zero (for tests).
void title_force_empty_mask(int empty);
