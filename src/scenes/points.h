// The points scene: 16,384 glowing particles morph from a star shell into rings, a trefoil knot and
// the title, splatted into float buffers and tone-mapped over the night background.
#pragma once
#include "scenes/scene.h"

enum { POINTS_COUNT = 16384 };

// Builds the four clouds, the particle table, the colour ramp and the buffers (needs the fonts); 0 on
// success, 1 when memory ran out.
int points_init();

// Draws the points scene into the 960x540 scene canvas (nothing before points_init succeeded).
void scene_points(canvas* c, float seconds, float span, const scene_clock* clock);

// The stage at bar t: 0 sphere to rings, 1 rings to knot, 2 knot to title; the morph weight v through *v.
int points_stage(float t, float* v);

// Point i of cloud k (0 sphere, 1 rings, 2 knot, 3 title), without the ripple.
void points_cloud_point(int k, int i, float* x, float* y, float* z);

// Rebuilds the title cloud from an empty mask when empty is non-zero (for tests; call points_init after).
void points_force_empty_mask(int empty);

// Which forms draw the particles and the tone map: 1 the plain ones (one particle, one pixel at a time),
// 0 the four-wide ones (the default; the same bytes).
void points_use_plain(int on);
