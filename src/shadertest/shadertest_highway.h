// The highway's drawing test inside a compile-test copy: the terrain bake, then timed draws along the road.
#pragma once
#include "gpu/shader.h"

// Bakes the terrain, makes the sign atlas when defines name SIGNS, and times draws of the linked highway
// program u at 384x216 over the road and at three sizes at one moment, logging each. 0, or the bake's error.
int highway_draw_test(const effect_uniforms& u, const char* defines);
