// Checks of the ray-marched effect programs: reference frames kept as PNG files, picture comparisons,
// and probe programs that call a program's own functions in place of its picture.
#pragma once
#include "support/gl_program.h"
#include <string>
#include <vector>

// The reference frame of a program: tests/fixtures/effects/<program>.png as floats, bottom row first
// (as read_target gives them); empty when the file is missing. Rewrite them with
// `build/tools/effect_render/effect_render --golden tests/fixtures/effects`.
std::vector<float> load_reference_frame(const char* program, int* width, int* height);

// The share of the colour channels (alpha left out) of a and b that lie within tolerance of each other.
double share_within(const std::vector<float>& a, const std::vector<float>& b, float tolerance);

// The mean absolute difference over the colour channels.
double mean_difference(const std::vector<float>& a, const std::vector<float>& b);

// The built-in program's source with its main renamed, so that probe_main can call its functions.
std::string probe_source(const char* program, const char* probe_main);

// Builds a program from a full fragment source under the current glsl_version(); program 0 on failure.
test_program build_program_from_text(const char* fragment);

// Draws a program already built and reads the picture back.
std::vector<float> draw_and_read(const test_program& p, const program_draw& d);
