// The desert highway's own textures: the dune terrain baked once on the GPU by the "hwy" source built
// with BAKE, and the sign atlas of 32 words as one distance-field texture. Made by the GPU start-up once
// every program is built; the highway samples the terrain on unit 0 and the atlas on unit 2. Main thread.
#pragma once
#include "gpu/gl.h"

enum {
    TERRAIN_WIDTH = 2048,      // texels across the road (x)
    TERRAIN_HEIGHT = 4096,     // texels along the road (y)
    TERRAIN_STRIPS = 16,       // scissored strips per pass, each finished before the next
    SIGN_ATLAS_WIDTH = 2048,
    SIGN_ATLAS_HEIGHT = 1024,
    SIGN_CELL_WIDTH = 512,     // 4 columns of cells
    SIGN_CELL_HEIGHT = 128,    // 8 rows of cells, word i in column i % 4 and row i / 4 from the bottom
    SIGN_WORD_COUNT = 32,
    SIGN_HELIPAD_WORD = 13,    // the "H" inside a ring
};

// The world rectangle the terrain covers: x from -256 over 512 units, y (along the road) from -280 over 1000.
extern const float TERRAIN_WORLD_X, TERRAIN_WORLD_Y, TERRAIN_WORLD_WIDTH, TERRAIN_WORLD_HEIGHT;

// The 32 words of the sign atlas by index.
extern const char* const sign_words[SIGN_WORD_COUNT];

// Where the bake reports progress: a long wait (the activity text) and a finished, timed step. Either may
// be null; a null activity report sets the activity directly.
struct terrain_reports {
    void (*activity)(const char* text);
    void (*step)(const char* name);
};

// Bakes the terrain into *baked (RGBA16F, linear, mirrored beyond its edges: height, sun shadow, hollow,
// rock) at 2048x4096; 0 on success, otherwise the build's error (nothing is made then).
int terrain_bake(render_target* baked, const terrain_reports& reports);

// The same bake at another size (width x height, height a multiple of 16), for tests and tools.
int terrain_bake_sized(int width, int height, render_target* baked, const terrain_reports& reports);

// The sign atlas as 2048x1024 one-byte distance values, rows bottom first (free() it); null when the fonts
// are not loaded or memory is short. 0.5 (128) on letter edges, (value - 0.5) = signed distance / 48 px.
unsigned char* sign_atlas_image();

// Makes the sign atlas texture (GL_R8, linear) from sign_atlas_image; 0 when it could not be made.
GLuint make_sign_atlas();
