// The prism scene: spinning wire-edged solids, snare shards and print furniture drawn as ink densities
// (R rose, G blue, B key) for the risograph pass.
#pragma once
#include "scenes/scene.h"

struct prism_vec3 {
    float x, y, z;
};

struct prism_face {
    int a, b, c;
};

enum { PRISM_INK_ROSE = 0, PRISM_INK_BLUE = 1 };

// Draws the prism scene's ink densities into the 640x360 prism canvas.
void scene_prism(canvas* c, float seconds, float span, const scene_clock* clock);

// 3x3 matrix Rz(c) * Ry(b) * Rx(a), row-major into m.
void rotation_matrix(float a, float b, float c, float m[9]);

// One solid: vertices transformed by m, scaled and offset, faces filled with ink density, edges in key ink.
void draw_solid(canvas* cv, const prism_vec3* verts, int vert_count, const prism_face* faces, int face_count,
                const float m[9], prism_vec3 offset, float scale, int ink, float lit, float back, float edge);
