// Writing pictures to PNG files (developer tools, test fixtures).
#pragma once
#include "draw/canvas.h"

// Writes the canvas as an 8-bit RGBA PNG; 0 on success, 1 on failure.
int canvas_write_png(const canvas* c, const char* path);
// Writes a one-channel 8-bit image (rows top first) as a grey PNG; 0 on success, 1 on failure.
int grey_write_png(const unsigned char* pixels, int width, int height, const char* path);
