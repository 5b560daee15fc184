// Reference pictures of effect programs, compared by tolerance: drivers round differently, so a frame
// matches when at least 99.5 % of its colour channels lie within 3/255 of the reference.
//
// The references are small PNGs in tests/fixtures/effects/. To make them again after a deliberate change
// of a program, run the test program with GX_REGENERATE=1, look at the pictures, and commit them:
//     GX_REGENERATE=1 tests/with_xvfb.sh build/tests/test_gl_hwy
// Without it, a frame that does not match is written beside the build as <name>.actual.png for review.
#pragma once
#include "support/gl_program.h"
#include <string>
#include <vector>

// The share (0..1) of channels of rgba (floats, bottom row first, as read back) within 3/255 of the
// reference, with a message; the reference is (re)written instead when GX_REGENERATE is set (result 1).
double golden_match(const std::vector<float>& rgba, int width, int height, const char* name, std::string* message);

// A draw of an effect at a moment of its segment: T at the bar, the music clock as the composition makes
// it on a steady beat (beats, kick pulse, bar hit, phase in the bar), extras zero, an 8-bit target.
program_draw effect_moment(float bar, int width, int height);

// The share of channels within 3/255 that a frame needs to match.
const double GOLDEN_SHARE = 0.995;
