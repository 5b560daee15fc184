// What the ray-marched effect programs are given in tests and in the effect_render tool: the logo
// texture of "vantora" made as the show makes it, and the moments the reference frames are drawn at.
#pragma once
#include "draw/font.h"
#include "gpu/gl.h"
#include "support/gl_program.h"
#include <cstdlib>
#include <cstring>

// The distance image of the group name as a 1024x256 one-channel linear texture (0 when the fonts fail).
inline GLuint make_logo_texture()
{
    if (fonts_init() != 0) return 0;
    int w = 0, h = 0;
    unsigned char* image = text_distance_image("VANTORA", &w, &h);
    if (!image) return 0;
    GLuint t = gl_create_texture(w, h, GL_R8, GL_RED, GL_UNSIGNED_BYTE, GL_LINEAR, image);
    std::free(image);
    return t;
}

// One reference frame of one program: T, M and U.
struct effect_moment {
    const char* program;
    float time;
    float clock[4];
    float extras[4];
};

// The reference frames kept under tests/fixtures/effects/<program>.png, drawn at 160x90.
static const effect_moment EFFECT_MOMENTS[] = {
    {"kifs", 13.0f, {52.3f, 0.4f, 0.1f, 0.075f}, {0, 0, 0, 0}},
    {"bulb", 4.0f, {150.2f, 0.5f, 0.2f, 0.55f}, {0, 0, 0, 0}},
    {"vantora", 6.0f, {10.0f, 0.0f, 0.0f, 0.5f}, {1.0f, 0.6f, 0.2f, 0}},
    {"kifsin", 3.0f, {83.0f, 0.3f, 0.0f, 0.75f}, {0, 0, 0, 0}},
    {"cloud", 5.0f, {230.0f, 0.2f, 0.0f, 0.5f}, {0, 0, 0, 0}},
    {"text", 3.0f, {12.5f, 0.5f, 0.3f, 0.125f}, {0, 0, 0, 0}},
    {"meta", 24.0f, {180.0f, 0.4f, 0.2f, 0.0f}, {0, 0, 0, 0}},
    {"sdf", 12.0f, {196.0f, 0.7f, 0.3f, 0.0f}, {0, 0, 0, 0}},
    {"part", 4.0f, {168.0f, 0.5f, 0.2f, 0.0f}, {0, 0, 0, 0}},
    {"tun", 3.0f, {30.5f, 0.3f, 0.0f, 0.625f}, {0.4f, 0.2f, 3.0f, 0}},
    {"iri", 22.0f, {220.0f, 0.5f, 0.3f, 0.0f}, {0, 0, 0, 0}},
    {"rays", 7.0f, {180.5f, 0.4f, 0.1f, 0.125f}, {0, 0, 0, 0}},
};

// The moment of the program, or null.
inline const effect_moment* find_effect_moment(const char* program)
{
    for (const effect_moment& m : EFFECT_MOMENTS)
        if (std::strcmp(m.program, program) == 0) return &m;
    return nullptr;
}

// A draw request of the moment at the size; input is the logo texture for "vantora".
inline program_draw moment_draw(const effect_moment& m, int width, int height, GLuint logo)
{
    program_draw d;
    d.width = width;
    d.height = height;
    d.time = m.time;
    for (int i = 0; i < 4; ++i) d.clock[i] = m.clock[i], d.extras[i] = m.extras[i];
    if (std::strcmp(m.program, "vantora") == 0) d.input = logo;
    return d;
}
