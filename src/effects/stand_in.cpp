/*
 * Fills gaps in the shader source table so that effects without a source can still be built.
 * add_stand_ins walks the effect table and hands both program names of each effect to add_one,
 * which puts the shared pattern text into the first free row and records the name. The null-ended
 * name list serves both the duplicate check and stand_in_names, until forget_stand_ins empties it.
 */
#include "effects/stand_in.h"
#include "diagnostics/log.h"
#include "effects/effect_table.h"
#include "gpu/shader.h"
#include <cstring>

enum { STAND_IN_LIMIT = 2 * EFFECT_COUNT };

// Slow diagonal bands between ink and sky, pulsing with the kick; reads P so that a state is passed along.
static const char STAND_IN_TEXT[] =
    "#version 330 core\n"
    "uniform vec2 R;\n"
    "uniform float T;\n"
    "uniform int F;\n"
    "uniform sampler2D P;\n"
    "uniform vec4 M;\n"
    "uniform vec4 U;\n"
    "uniform float D;\n"
    "out vec4 o;\n"
    "void main() {\n"
    "    vec2 uv = gl_FragCoord.xy / R;\n"
    "    float band = 0.5 + 0.5 * sin(10.0 * (uv.x + 0.6 * uv.y) - 1.5 * T + 6.2831853 * M.w);\n"
    "    vec3 ink = vec3(0.110, 0.094, 0.188), sky = vec3(0.741, 0.878, 0.996);\n"
    "    vec3 colour = mix(ink, sky, band * (0.55 + 0.35 * M.y)) + 0.05 * U.xyz;\n"
    "    vec3 last = texture(P, uv).rgb;\n"
    "    o = vec4(mix(colour, last, 0.001 * float(F > 0) + 0.0 * D), 1.0);\n"
    "}\n";

// The extra slot stays null, so the list is ended even when full.
static const char* names[STAND_IN_LIMIT + 1];
static int count;

static void add_one(const char* key, const char* name)
{
    if (!name || find_shader_source(name) || count == STAND_IN_LIMIT) return;
    for (const char* const* n = names; *n; n++)
        if (std::strcmp(*n, name) == 0) return;
    int row = 0;
    while (row < SHADER_SOURCE_LIMIT && shader_sources[row].name) row++;
    if (row == SHADER_SOURCE_LIMIT) return;
    // The row keeps the name pointer itself, so the effect table's string must outlive it.
    shader_sources[row].name = name;
    shader_sources[row].text = STAND_IN_TEXT;
    names[count++] = name;
    log_line("  %-8s stand-in for %s (the program is not written yet)\n", key, name);
}

void add_stand_ins()
{
    for (int e = 0; e < EFFECT_COUNT; e++) {
        add_one(effect_table[e].key, effect_table[e].program);
        add_one(effect_table[e].key, effect_table[e].show_program);
    }
}

const char* const* stand_in_names() { return names; }

void forget_stand_ins()
{
    for (int i = 0; i < STAND_IN_LIMIT + 1; i++) names[i] = nullptr;
    count = 0;
}
