// The risograph print of the prism scene's ink densities through the "prism" program, as one
// self-contained pass: upload the 640x360 ink canvas, draw one full-screen triangle into a target.
#pragma once
#include "draw/canvas.h"
#include "gpu/gl.h"
#include "gpu/shader.h"

// Builds the "prism" program (once); 0 when it linked, 1 otherwise (messages in shader_messages).
int riso_build();

// The program and its uniform locations, valid after riso_build succeeded.
struct riso_program {
    effect_uniforms base;  // program and the standard locations (R among them)
    GLint uD, uMis, uSnare;
};
const riso_program* riso_get();

// Sets the risograph uniforms for a target of the given size and the frame's snare pulse; the program
// must be in use and the ink texture bound to unit 0.
void riso_set_uniforms(int width, int height, float snare);

// Uploads the ink canvas into the pass's own texture, draws the print into target and leaves the
// target's framebuffer bound; 0 on success, 1 when the program is missing or the canvas is not 640x360.
int riso_print(const canvas* ink, const render_target* target, float snare);
