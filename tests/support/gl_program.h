// A hidden OpenGL context for tests, and one built-in program drawn at a chosen size with chosen uniforms,
// read back as floats. For testing what a GLSL program computes without the rest of the show.
#pragma once
#include "gpu/gl.h"
#include <string>
#include <vector>

// Opens SDL video, a hidden window and a core context of the version (3.3 unless said otherwise), loads the
// entry points and the fixed state. Empty on success, otherwise what failed.
std::string open_test_context(int major = 3, int minor = 3);
// Frees the pool and closes the context and SDL.
void close_test_context();

// What one draw of a program sets; uniforms a program lacks are skipped.
struct program_draw {
    int width = 160, height = 90;
    float time = 0.0f;               // T
    int frame = 0;                   // F
    float clock[4] = {0, 0, 0, 0};   // M
    float extras[4] = {0, 0, 0, 0};  // U
    GLuint input = 0;                // texture on unit 0 (P), or none
    GLuint unit2 = 0;                // texture on unit 2 (X), or none
    GLint format = GL_RGBA32F;       // target format: GL_RGBA32F, GL_RGBA16F or GL_RGBA8
};

// A built program with its locations; program 0 when the build failed (shader_messages() says why).
struct test_program {
    GLuint program = 0;
    GLint R = -1, T = -1, F = -1, P = -1, M = -1, U = -1, D = -1, X = -1;
};

// Builds the named built-in program with extra define lines (or none), as its low-quality variant when lowq,
// under the current glsl_version().
test_program build_test_program(const char* name, const char* defines = nullptr, bool lowq = false);

// A render target drawn once with the program; the caller frees it with free_render_target.
render_target draw_test_program(const test_program& p, const program_draw& d);

// The target's pixels as RGBA floats, bottom row first.
std::vector<float> read_target(const render_target& t);

// Draws the program once into an existing target (its size is R; d's size is not used).
void draw_test_program_into(const test_program& p, const program_draw& d, const render_target& t);

// Builds, draws and reads back in one call (the target is freed); empty when the build failed.
std::vector<float> render_test_program(const char* name, const program_draw& d, const char* defines = nullptr);

// Writes RGBA floats (bottom row first, as read back) as an 8-bit PNG, top row first; 0 on success.
int write_float_png(const std::vector<float>& rgba, int width, int height, const char* path);
// RGBA floats (bottom row first) as 8-bit RGBA bytes, top row first, clamped and rounded; empty when too short.
std::vector<unsigned char> float_to_bytes(const std::vector<float>& rgba, int width, int height);
// Writes 8-bit RGBA bytes (top row first) as a PNG; 0 on success.
int write_bytes_png(const std::vector<unsigned char>& bytes, int width, int height, const char* path);
// A PNG file as 8-bit RGBA bytes, top row first, with its size; empty when it cannot be read.
std::vector<unsigned char> read_png(const char* path, int* width, int* height);

// For a test program whose tests all share one context (programs are then built once): registers a
// GoogleTest environment that opens it before the first test and closes it after the last. Call it from
// a namespace-scope initialiser.
namespace testing {
class Environment;
}
::testing::Environment* add_one_test_context();
